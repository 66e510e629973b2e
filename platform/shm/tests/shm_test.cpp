// Named shared blocks as the performance counters use them: create-or-open,
// creator-only initialisation, interlocked increments, read-only readers,
// and the block's life while holders have it.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/shm/shm.h"
#include "testsupport/tq_test_env.h"

using tqshm::SharedBlock;

namespace {

// Exercises named shared blocks within one process, across threads and across forked children.
// Children report through exit codes and pipes, because a failed gtest assertion in a child would
// not reach the parent's result; WaitAll turns those codes into a count the parent asserts on.
// PosixObjectExists looks at the system's object directly, so a test can tell a removed block from
// one that SharedBlock refuses to open. The tests that check removal must first drop the last
// hold, or reap the children that have it.
const char kCounters[] = "TQS_PERF_COUNTERS";

// Opens without O_CREAT, so the probe never makes the object itself. It ignores the holder lock
// and therefore also sees a stale block, which OpenReadOnly reports as missing.
bool PosixObjectExists(const std::string& name) {
  int fd = shm_open(SharedBlock::PosixName(name).c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Reaps each child and counts those that did not exit normally with code 0; a child killed by a
// signal, such as the one from alarm, counts as failed too.
int WaitAll(const std::vector<pid_t>& pids) {
  int failures = 0;
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failures;
  }
  return failures;
}

}  // namespace

TEST(SharedBlock, NameCarriesTheStateHome) {
  std::string a = SharedBlock::PosixName(kCounters);
  EXPECT_EQ(a.rfind("/tq-", 0), 0u);
  EXPECT_NE(a.find("-TQS_PERF_COUNTERS"), std::string::npos);
  // Slash and space both become '_', so different block names can lead to one object.
  EXPECT_EQ(SharedBlock::PosixName("a/b c"), SharedBlock::PosixName("a_b_c"));
  EXPECT_LE(SharedBlock::PosixName(std::string(400, 'n')).size(), 255u);
  std::string old = tqtest::Home();
  // The state home is read at each PosixName call, so the change shows at once. The old value goes
  // back before the comparison, so a failure cannot leave the wrong home set.
  setenv("TQ_HOME", tqtest::HomePath("other").c_str(), 1);
  std::string b = SharedBlock::PosixName(kCounters);
  setenv("TQ_HOME", old.c_str(), 1);
  EXPECT_NE(a, b);
}

TEST(SharedBlock, CreatorInitialisesLaterHoldersOpen) {
  int inits = 0;
  auto init = [&](SharedBlock& b) {
    ++inits;
    b.Store(0, 11);
  };
  std::string error;
  auto first = SharedBlock::CreateOrOpen(kCounters, 8, init, &error);
  ASSERT_TRUE(first) << error;
  EXPECT_TRUE(first->Created());
  EXPECT_EQ(first->Size(), 8u);
  EXPECT_EQ(first->Load(0), 11);
  EXPECT_EQ(first->Load(4), 0) << "a new block is zero-filled";
  auto second = SharedBlock::CreateOrOpen(kCounters, 8, init, &error);
  ASSERT_TRUE(second) << error;
  EXPECT_FALSE(second->Created());
  EXPECT_EQ(inits, 1);
  // Word 0 holds 11 from the one initialisation; the second mapping raises it to 12 and the first
  // sees that, so both map the same memory.
  EXPECT_EQ(second->Increment(0), 12);
  EXPECT_EQ(first->Load(0), 12);
}

TEST(SharedBlock, IncrementsAreInterlockedAcrossThreads) {
  auto b = SharedBlock::CreateOrOpen(kCounters, 8);
  ASSERT_TRUE(b);
  b->Store(0, 0);
  b->Store(4, 0);
  std::vector<std::thread> threads;
  // 8 threads of 10000 rounds give 80000 by ones and 160000 by twos; a plain read and write back
  // could lose updates and end lower.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        b->Increment(0);
        b->Add(4, 2);
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(b->Load(0), 80000);
  EXPECT_EQ(b->Load(4), 160000);
}

TEST(SharedBlock, RacingCreatorsInitialiseOnceAndCountEveryIncrement) {
  constexpr int kChildren = 8, kEach = 5000;
  std::string marks = tqtest::HomePath("init-marks");
  std::filesystem::create_directories(marks);
  // The children hold the block until every one has incremented, then leave.
  int go[2];
  // "go" starts the children, "done" brings one byte from each child that has finished counting,
  // and "release" lets them leave. The pipes must exist before fork so that both sides inherit
  // them.
  ASSERT_EQ(pipe(go), 0);
  int release[2];
  ASSERT_EQ(pipe(release), 0);
  int done[2];
  ASSERT_EQ(pipe(done), 0);
  std::vector<pid_t> pids;
  for (int c = 0; c < kChildren; ++c) {
    pid_t pid = fork();
    if (pid == 0) {
      alarm(60);  // never outlive a parent that gave up
      // With its own copies of the write ends closed, a child's read gets end of file instead of
      // waiting for ever once the parent's end is gone.
      close(go[1]);
      close(release[1]);
      close(done[0]);
      char x;
      if (read(go[0], &x, 1) != 1) _exit(2);  // all start together
      auto b = SharedBlock::CreateOrOpen("race", 8, [&](SharedBlock& blk) {
        // One file per initialising process, named by its pid: a counter variable would be private
        // to each child, while files can be counted by the parent.
        std::ofstream(marks + "/" + std::to_string(getpid())) << "init";
        blk.Store(4, 1000);
      });
      if (!b) _exit(3);
      for (int i = 0; i < kEach; ++i) b->Increment(0);
      if (write(done[1], "d", 1) != 1) _exit(4);
      // Hold until the parent has read the block.
      if (read(release[0], &x, 1) != 1) _exit(5);
      b.reset();  // leave as a holder does
      // _exit runs no destructors, hence the reset before it, and it keeps the child from going on
      // into the remaining tests.
      _exit(0);
    }
    pids.push_back(pid);
  }
  close(go[0]);
  close(release[0]);
  close(done[1]);
  for (int c = 0; c < kChildren; ++c) ASSERT_EQ(write(go[1], "g", 1), 1);
  for (int c = 0; c < kChildren; ++c) {
    char x;
    ASSERT_EQ(read(done[0], &x, 1), 1);
  }
  // Opened while the children still wait for "release", as a reader finds the block only while
  // someone holds it. The expected count is 8 * 5000 = 40000.
  auto reader = SharedBlock::OpenReadOnly("race", 8);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->Load(0), kChildren * kEach);
  EXPECT_EQ(reader->Load(4), 1000);
  reader.reset();
  close(go[1]);
  for (int c = 0; c < kChildren; ++c) ASSERT_EQ(write(release[1], "r", 1), 1);
  close(release[1]);
  // The children must be reaped before the object is looked for: the last one to leave removes it.
  EXPECT_EQ(WaitAll(pids), 0);
  int inits = 0;
  for (auto& e : std::filesystem::directory_iterator(marks)) ++inits, (void)e;
  EXPECT_EQ(inits, 1);
  EXPECT_FALSE(PosixObjectExists("race")) << "the last holder removes the block";
}

TEST(SharedBlock, ReaderSeesHoldersValuesAndCannotWrite) {
  auto writer = SharedBlock::CreateOrOpen(kCounters, 8);
  ASSERT_TRUE(writer);
  writer->Store(0, 5);
  writer->Store(4, 7);
  std::string error;
  auto reader = SharedBlock::OpenReadOnly(kCounters, 8, &error);
  ASSERT_TRUE(reader) << error;
  EXPECT_TRUE(reader->ReadOnly());
  EXPECT_FALSE(reader->Created());
  EXPECT_EQ(reader->Load(0), 5);
  EXPECT_EQ(reader->LoadU32(4), 7u);
  EXPECT_EQ(reader->Data(), nullptr);
  EXPECT_NE(static_cast<const SharedBlock&>(*reader).Data(), nullptr);
  EXPECT_THROW(reader->Increment(0), std::logic_error);
  EXPECT_THROW(reader->Store(0, 1), std::logic_error);
  writer->Increment(4);
  EXPECT_EQ(reader->Load(4), 8);
  // A reader does not keep the block alive.
  writer.reset();
  EXPECT_FALSE(PosixObjectExists(kCounters));
  // Removing the object takes away only its name; the memory lives on until the last mapping of it
  // goes. The value is the stored 7 plus one increment.
  EXPECT_EQ(reader->Load(4), 8) << "its mapping stays readable";
}

TEST(SharedBlock, NoHolderMeansNoBlockForReaders) {
  std::string error;
  EXPECT_FALSE(SharedBlock::OpenReadOnly("never-made", 8, &error));
  EXPECT_FALSE(error.empty());
  {
    auto b = SharedBlock::CreateOrOpen("short-lived", 8);
    ASSERT_TRUE(b);
  }
  EXPECT_FALSE(SharedBlock::OpenReadOnly("short-lived", 8));
  // A new holder after the last one left starts from zero again.
  auto again = SharedBlock::CreateOrOpen("short-lived", 8);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->Created());
  EXPECT_EQ(again->Load(0), 0);
}

TEST(SharedBlock, StaleBlockOfADeadHolderIsMadeAnew) {
  pid_t pid = fork();
  if (pid == 0) {
    auto b = SharedBlock::CreateOrOpen("stale", 8);
    if (!b) _exit(1);
    b->Store(0, 99);
    _exit(0);  // dies without closing: the object stays, the holder lock goes
  }
  // Once the child is reaped its file locks are gone, so the checks below cannot meet a holder
  // that is still dying.
  EXPECT_EQ(WaitAll({pid}), 0);
  EXPECT_TRUE(PosixObjectExists("stale"));
  EXPECT_FALSE(SharedBlock::OpenReadOnly("stale", 8)) << "no holder: a stale block counts as missing";
  auto b = SharedBlock::CreateOrOpen("stale", 8);
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->Created());
  EXPECT_EQ(b->Load(0), 0);
}

TEST(SharedBlock, SizesAndOffsetsAreChecked) {
  auto b = SharedBlock::CreateOrOpen("sized", 8);
  ASSERT_TRUE(b);
  std::string error;
  EXPECT_FALSE(SharedBlock::CreateOrOpen("sized", 16, {}, &error));
  EXPECT_NE(error.find("smaller"), std::string::npos) << error;
  EXPECT_FALSE(SharedBlock::OpenReadOnly("sized", 16));
  // Size is what this holder asked for, not the object's 8 bytes, so offset 4 is out of range here
  // while b may use it.
  auto smaller = SharedBlock::CreateOrOpen("sized", 4);
  ASSERT_TRUE(smaller);
  EXPECT_EQ(smaller->Size(), 4u);
  // Offset 2 is not a multiple of 4, and at offset 8 the word would end at byte 12 of 8.
  EXPECT_THROW(b->Increment(2), std::out_of_range);
  EXPECT_THROW(b->Increment(8), std::out_of_range);
  EXPECT_THROW(smaller->Load(4), std::out_of_range);
  EXPECT_NO_THROW(b->Increment(4));
  EXPECT_FALSE(SharedBlock::CreateOrOpen("zero", 0, {}, &error));
}

TEST(SharedBlock, ArithmeticWrapsAround) {
  auto b = SharedBlock::CreateOrOpen("wrap", 4);
  ASSERT_TRUE(b);
  b->Store(0, INT32_MAX);
  EXPECT_EQ(b->Increment(0), INT32_MIN);
  EXPECT_EQ(b->LoadU32(0), 0x80000000u);
  b->Store(0, -1);
  EXPECT_EQ(b->LoadU32(0), 0xFFFFFFFFu);
  EXPECT_EQ(b->Increment(0), 0);
}

TEST(SharedBlock, RemoveTakesTheObjectAwayAndHoldersMakeItAgain) {
  auto b = SharedBlock::CreateOrOpen("removed", 8);
  ASSERT_TRUE(b);
  b->Store(0, 3);
  EXPECT_TRUE(SharedBlock::Remove("removed"));
  EXPECT_FALSE(SharedBlock::Remove("removed"));
  // b still maps the old memory with its 3, while c gets a new zero-filled object: from here on
  // the two share nothing.
  auto c = SharedBlock::CreateOrOpen("removed", 8);
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->Created());
  EXPECT_EQ(c->Load(0), 0);
}

TEST(SharedBlock, AForkedChildLeavingDoesNotEndTheParentsHold) {
  auto b = SharedBlock::CreateOrOpen("inherited", 8);
  ASSERT_TRUE(b);
  b->Store(0, 42);
  pid_t pid = fork();
  if (pid == 0) {
    // The mapping is shared across fork, so this turns the parent's 42 into 43.
    b->Increment(0);
    b.reset();  // the child's copy goes
    _exit(0);
  }
  EXPECT_EQ(WaitAll({pid}), 0);
  EXPECT_TRUE(PosixObjectExists("inherited"));
  auto reader = SharedBlock::OpenReadOnly("inherited", 8);
  ASSERT_TRUE(reader) << "the parent still holds the block";
  EXPECT_EQ(reader->Load(0), 43);
  b.reset();
  EXPECT_FALSE(PosixObjectExists("inherited"));
}
