// The session's registration with the process Notes runtime, and databases
// opened without one.
#include "platform/notes/testing.h"

#include <gtest/gtest.h>

#include <thread>

#include "drivers/notes/nsfruntime.h"
#include "drivers/notes/tests/notes_env.h"
#include "foundation/ctqutils/tqresult.h"

// Checks that sessions opened on one thread share a single runtime record, and that a database
// without an open session or without its file fails cleanly with a known error. The first test
// follows the use count of a record through opens and closes, using the index that each session
// reports, and repeats this on a second thread. The second test works on a closed session first
// and then on an open one, whose error text it reads.
TEST(NotesSession, ThreadsRegisterOnceAndEndTheirRunTimeWithTheirLastSession) {
  nsftest::EnsureSetUp();
  nsfdil::NotesRuntime& runtime = nsfdil::NotesRuntime::Instance();
  CTQSessionNotes a(TQ_CONN_NOTES, "a", "", ""), b(TQ_CONN_NOTES, "b", "", "");
  // Read before the first Open, so the equality below also requires that this thread already has
  // its record after set-up.
  const size_t records = runtime.RecordCount();
  ASSERT_EQ(a.Open(), TQ_SUCCESS);
  const int index = a.GetThreadIndex();
  const std::uint16_t before = runtime.UseCount(index);
  EXPECT_EQ(a.Open(), TQ_SUCCESS) << "opening an open session changes nothing";
  EXPECT_EQ(runtime.UseCount(index), before);
  ASSERT_EQ(b.Open(), TQ_SUCCESS);
  EXPECT_EQ(b.GetThreadIndex(), index) << "one record per thread";
  EXPECT_EQ(runtime.UseCount(index), before + 1);
  EXPECT_EQ(runtime.RecordCount(), records);

  int otherIndex = -1, inits = 0;
  std::thread other([&] {
    int start = tqnotes::test::ThreadInitCount();
    for (int round = 0; round < 2; ++round) {
      CTQSessionNotes s(TQ_CONN_NOTES, "t", "", "");
      EXPECT_EQ(s.Open(), TQ_SUCCESS);
      otherIndex = s.GetThreadIndex();
      EXPECT_EQ(runtime.UseCount(otherIndex), 1);
      EXPECT_EQ(s.Close(), TQ_SUCCESS);
      EXPECT_EQ(runtime.UseCount(otherIndex), 0);
      EXPECT_EQ(s.Close(), TQ_SUCCESS) << "closing a closed session";
    }
    inits = tqnotes::test::ThreadInitCount() - start;
  });
  other.join();
  EXPECT_GT(otherIndex, 0);
  // The two rounds may add at most one record. With 2 records before, index 1 leaves the count at
  // 2, while index 2 makes it 3.
  EXPECT_EQ(runtime.RecordCount(), records + (otherIndex >= int(records) ? 1 : 0)) << "the record is used again";
  EXPECT_EQ(inits, 2) << "the run time starts with each first session of the thread";
  EXPECT_EQ(a.Close(), TQ_SUCCESS);
  EXPECT_EQ(b.Close(), TQ_SUCCESS);
}

TEST(NotesSession, ADatabaseNeedsAnOpenSession) {
  nsftest::FreshDatabase("session.nsf", nullptr);
  CTQSessionNotes closed(TQ_CONN_NOTES, "c", "", "");
  CTQDatabaseNotes db(&closed, "", "", "session.nsf");
  EXPECT_EQ(db.Open(), TQ_FAILURE);
  EXPECT_EQ(db.BuildTableCollection(), TQ_NOT_CONNECTED);
  CTQSessionNotes open(TQ_CONN_NOTES, "o", "", "");
  ASSERT_EQ(open.Open(), TQ_SUCCESS);
  CTQDatabaseNotes missing(&open, "", "", "nowhere.nsf");
  EXPECT_EQ(missing.Open(), TQ_FAILURE);
  EXPECT_EQ(open.GetNativeErrorText().rfind("[Lotus Notes, Database][Lotus Notes] ", 0), 0u)
      << open.GetNativeErrorText();
  EXPECT_EQ(open.GetDILErrorCode(), -9999);
  EXPECT_FALSE(tqnotes::test::ThrowModeOn());
}
