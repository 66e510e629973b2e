// The job log in memory and in its row: message lines, statistics, the
// complete text, the row of replacing and appending stores, failures of
// each write step, critical events, sharing and concurrent readers.
#include <gtest/gtest.h>

#include <algorithm>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/dilmaker/tqclassfactory.h"
#include "kernel/log/tests/fake_log_store.h"
#include "kernel/log/tqeventreport.h"
#include "kernel/log/tqlog.h"
#include "platform/eventlog/eventlog.h"

namespace {

// Checks the job log from both sides: what its readers get from memory, and what its writes leave
// in a row of the fake store. Most tests bind a log through BoundLog, add messages and compare the
// row with the joined message list. A replacing store must hold exactly that list, an appending
// one the task line followed by it. Further tests cover failing steps, the event log, the
// reference count and readers running beside the writer.
const std::regex kLine("\r\n\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d (.*)");

// Strips the line end and the time, which vary from run to run: "\r\n06/30/98 14:05:09 first"
// gives "first". The whole line must match and "." stops at line ends, so two lines run together
// come back as the "<not a log line" text and fail the comparison.
std::string TextOf(const std::string& line) {
  std::smatch m;
  return std::regex_match(line, m, kLine) ? m[1].str() : "<not a log line: " + line + ">";
}

// Starts from an empty vector because GetLogMessages adds to what it is given.
std::vector<std::string> Messages(const CTQLog& log, int from = 0) {
  std::vector<std::string> out;
  log.GetLogMessages(from, out);
  return out;
}

std::string Joined(const CTQLog& log) {
  std::string all;
  for (const auto& m : Messages(log)) all += m;
  return all;
}

// A log with a fake store of its own. The members are declared in order of dependence: the
// database needs session and store, the source needs the store, and the log, declared last, is
// destroyed first. Nothing is written until Bind is called.
struct BoundLog {
  explicit BoundLog(TQConnectionType type, const std::string& name = "Job A")
      : session(type), database(&session, store), source(store), log(name) {
    log.SetStartTime("06/30/98 14:05:09");
  }
  TQLong Bind() { return log.WriteLogKeys(session.GetTQConnectionType(), &source, &database); }
  // Looks up the fixed key "Job A", so it throws std::out_of_range for a BoundLog given another
  // name or when no row was inserted.
  const FakeRow& Row() { return store.rows.at({"Job A", "06/30/98 14:05:09"}); }
  FakeLogStore store;
  FakeLogSession session;
  FakeLogDatabase database;
  FakeLogSource source;
  CTQLog log;
};

}  // namespace

TEST(JobLog, MessagesAreTimedLinesInOrderAndEmptyTextsAddNothing) {
  CTQLog log("Job A");
  log.LogAMessage(TQLOG_INFORMATION, "first");
  log.LogAMessage(TQLOG_KERNEL, "");
  log.LogAMessage(TQLOG_KERNEL, "[Kernel]second");
  ASSERT_EQ(log.GetMessageCount(), 2);
  EXPECT_EQ(TextOf(Messages(log)[0]), "first");
  EXPECT_EQ(TextOf(Messages(log)[1]), "[Kernel]second");
  EXPECT_EQ(log.GetMessageTypeAt(1), TQLOG_KERNEL);
  EXPECT_EQ(log.WriteCurrentLog(), 0);  // never bound: memory only

  // A negative start counts as 0, so -3 gives both messages; a start at or past the end, 2 or 7
  // here, gives none.
  struct Case {
    int from;
    std::size_t count;
  } cases[] = {{-3, 2}, {0, 2}, {1, 1}, {2, 0}, {7, 0}};
  for (const auto& c : cases) EXPECT_EQ(Messages(log, c.from).size(), c.count) << "from " << c.from;
}

TEST(JobLog, StatisticsAddSixCountLinesAnEndTimeAndTheCompleteLogHeader) {
  CTQLog log("Job A");
  std::string text;
  log.GetCompleteLog(text);
  EXPECT_EQ(text, "Task : Job A\r\n");

  log.LogAMessage(TQLOG_INFORMATION, "run");
  {
    // The "%s" inside the source name shows that a name is not taken for a placeholder, and -5
    // that a count is printed with its sign.
    CTQStatistics stats(1, 2, 3, 4, -5, 6, "SRC 100%s", "TGT");
    log.LogAMessage(stats);
  }  // the log keeps its own copy
  std::vector<std::string> m = Messages(log);
  // One plain message and six count lines make seven, so count line i is message i + 1.
  ASSERT_EQ(m.size(), 7u);
  const char* expected[] = {
      "\r\nNumber of Inserts on SRC 100%s (source) : 1", "\r\nNumber of Deletes on SRC 100%s (source) : 2",
      "\r\nNumber of Updates on SRC 100%s (source) : 3", "\r\nNumber of Inserts on TGT (target) : 4",
      "\r\nNumber of Deletes on TGT (target) : -5",      "\r\nNumber of Updates on TGT (target) : 6",
  };
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(m[i + 1], expected[i]);
    EXPECT_EQ(log.GetMessageTypeAt(i + 1), TQLOG_STATISTICS);
  }
  EXPECT_TRUE(std::regex_match(log.GetEndTime(), std::regex("\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d")));
  ASSERT_NE(log.GetStatistics(), nullptr);
  EXPECT_EQ(log.GetStatistics()->TargetName(), "TGT");

  log.GetCompleteLog(text);
  // The header's count lines carry no table names. The lines with names follow as part of the
  // message list, so each count appears twice in the complete text.
  EXPECT_EQ(text,
            "Task : Job A"
            "\r\nNumber of Inserts to source : 1\r\nNumber of Deletes on source : 2"
            "\r\nNumber of Updates on source : 3\r\nNumber of Inserts to target : 4"
            "\r\nNumber of Deletes on target : -5\r\nNumber of Updates on target : 6\r\n" +
                Joined(log));
}

TEST(JobLog, ReplacingStoreRowHoldsTheWholeListAndEndTimeOnlyAfterStatistics) {
  BoundLog b(TQ_CONN_ODBC);
  ASSERT_EQ(b.Bind(), 0);
  EXPECT_EQ(b.Row().body, "Task : Job A");
  // The insert writes the two key columns and the body; the updates below write body and end time
  // and use the keys only to find the row.
  EXPECT_EQ(b.store.columnNames, (std::vector<std::string>{"LogTaskName", "LogStartTime", "PR_BODY"}));

  b.log.LogAMessage(TQLOG_INFORMATION, "one");
  b.log.LogAMessage(TQLOG_KERNEL, "[Kernel]two");
  EXPECT_EQ(b.Row().body, Joined(b.log));  // the insert's "Task : " line is gone
  // The end time column is part of the update from the start, but stays an empty text, not a null,
  // until the statistics set it.
  EXPECT_EQ(b.Row().endTime, "");
  EXPECT_EQ(b.store.columnNames, (std::vector<std::string>{"PR_BODY", "LogEndTime"}));
  EXPECT_EQ(b.store.searchNames, (std::vector<std::string>{"LogTaskName", "LogStartTime"}));
  EXPECT_EQ(b.store.accessTypes.back(), TQ_ACCESS_UPDATE);

  b.log.LogAMessage(CTQStatistics(0, 0, 0, 1, 0, 0, "S", "T"));
  EXPECT_EQ(b.Row().body, Joined(b.log));
  EXPECT_EQ(b.Row().endTime, b.log.GetEndTime());
  EXPECT_EQ(b.store.created, b.store.released);
}

TEST(JobLog, AppendingStoreRowGetsTheTaskLineThenEachPieceInOrder) {
  for (TQConnectionType type : {TQ_CONN_NOTES, TQ_CONN_EXCHANGE}) {
    BoundLog b(type);
    ASSERT_EQ(b.Bind(), 0);
    b.log.LogAMessage(TQLOG_INFORMATION, "one");
    b.log.LogAMessage(TQLOG_INFORMATION, "two");
    // An appended piece has no line end or time of its own. The store receives " and more" alone,
    // and the list holds it as the end of "two", so the row and the joined list still agree.
    b.log.AppendMessage(" and more");
    EXPECT_EQ(b.Row().body, "Task : Job A" + Joined(b.log)) << type;
    EXPECT_EQ(b.store.accessTypes.back(), TQ_ACCESS_UPDATE_APPEND);
  }
}

TEST(JobLog, AppendedPieceReachesAReplacingRowWithItsOwnWrite) {
  BoundLog b(TQ_CONN_ODBC);
  ASSERT_EQ(b.Bind(), 0);
  b.log.AppendMessage("opening piece");  // no message yet: starts one
  b.log.LogAMessage(TQLOG_INFORMATION, "line");
  b.log.AppendMessage(" continued");
  ASSERT_EQ(b.log.GetMessageCount(), 2);
  // Compared directly, without TextOf, because a message begun by AppendMessage has no time in
  // front.
  EXPECT_EQ(Messages(b.log)[0], "opening piece");
  EXPECT_EQ(TextOf(Messages(b.log)[1]), "line continued");
  EXPECT_EQ(b.Row().body, Joined(b.log));
}

TEST(JobLog, StoresWithoutTableOrDriverKeepNothingAndAnswerSuccess) {
  // Type 3 has a table name but no driver: the class factory makes no
  // access definition for its session.
  FakeLogStore store;
  FakeLogSession session(TQ_CONN_GROUPWISE);
  FakeLogDatabase database(&session, store);
  CTQClassFactory factory;
  CTQLog log("Job A");
  // This type passes the log's own check for a table name, so the write is attempted and ends in
  // success only because no definition comes back.
  EXPECT_EQ(log.WriteLogKeys(TQ_CONN_GROUPWISE, &factory, &database), 0);
  log.LogAMessage(TQLOG_INFORMATION, "kept in memory");
  EXPECT_EQ(log.WriteCurrentLog(), 0);
  EXPECT_EQ(log.GetMessageCount(), 1);

  struct Case {
    TQConnectionType type;
    bool withDatabase;
    bool withSource;
  } cases[] = {{TQ_CONN_NONE, true, true}, {TQ_CONN_SAP, true, true}, {TQ_CONN_ODBC, false, true},
               {TQ_CONN_ODBC, true, false}};
  for (const auto& c : cases) {
    BoundLog b(c.type);
    // The conditional gives the null a type, FakeLogSource*, which selects the overload taking an
    // access source; a bare nullptr would fit both overloads.
    EXPECT_EQ(b.log.WriteLogKeys(c.type, c.withSource ? &b.source : nullptr, c.withDatabase ? &b.database : nullptr),
              0);
    b.log.LogAMessage(TQLOG_INFORMATION, "x");
    EXPECT_TRUE(b.store.rows.empty());
    EXPECT_EQ(b.store.created, 0);
  }
}

TEST(JobLog, FailedWriteStepsAreAnsweredByWriteLogKeysAndLoseNoMessage) {
  // Each case breaks one step of the write, in the order the steps run, and names the code that
  // has to come back unchanged.
  struct Case {
    const char* what;
    void (*arrange)(FakeLogStore&);
    TQLong expected;
  } cases[] = {
      {"table definition", [](FakeLogStore& s) { s.tableExists = false; s.createTableResult = -1; }, -1},
      {"prepare", [](FakeLogStore& s) { s.prepareResult = -1; }, -1},
      {"execute", [](FakeLogStore& s) { s.executeResult = TQ_NOT_CONNECTED; }, TQ_NOT_CONNECTED},
      {"long value", [](FakeLogStore& s) { s.updateValueResult = 770; }, 770},
  };
  for (const auto& c : cases) {
    BoundLog b(TQ_CONN_ODBC);
    c.arrange(b.store);
    EXPECT_EQ(b.Bind(), c.expected) << c.what;
    // LogAMessage returns nothing, so a failed write shows only in the result of WriteLogKeys or
    // WriteCurrentLog. The knob is still set, so the second attempt fails the same way.
    b.log.LogAMessage(TQLOG_INFORMATION, "still here");
    EXPECT_EQ(b.log.WriteCurrentLog(), c.expected) << c.what;
    EXPECT_EQ(b.log.GetMessageCount(), 1) << c.what;
    // A failed step must still give its definition back.
    EXPECT_EQ(b.store.created, b.store.released) << c.what;
  }

  // A missing table is made as a table object and written to.
  BoundLog b(TQ_CONN_ODBC);
  b.store.tableExists = false;
  EXPECT_EQ(b.Bind(), 0);
  EXPECT_EQ(b.Row().body, "Task : Job A");
}

TEST(JobLog, CriticalMessageIsOneEventAndOneLine) {
  // Taken before the log is used, so that events already in the event log are not counted.
  std::int64_t before = tqevent::LastRecordNumber();
  CTQLog log("Job A");
  log.LogAMessage(TQLOG_INFORMATION, "plain");
  log.LogAMessage(TQLOG_CRITICAL, "disk full");
  auto events = tqevent::ReadEvents({TQ_ENGINE_EVENT_SOURCE, 0, before, 0});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, EVENTLOG_ERROR_TYPE);
  EXPECT_EQ(events[0].eventId, 0u);
  ASSERT_EQ(events[0].strings.size(), 2u);
  EXPECT_EQ(events[0].strings[0], "VeltraneEngine Critical Error:");
  // The message is the stored line with its leading line end and time. Nothing separates the task
  // name from "Message", hence "Job AMessage".
  EXPECT_EQ(events[0].strings[1], "Task : Job AMessage : " + Messages(log)[1]);
  EXPECT_EQ(log.GetMessageCount(), 2);
}

TEST(JobLog, LastHolderToLetGoFreesTheLogWhileReadersKeepItAlive) {
  // Allocated with new because the last ReleaseRef deletes the object. Construction counts as the
  // first reference, so AddRef answers 2.
  auto* log = new CTQLog("Job A");
  EXPECT_TRUE(log->IsReferenced());
  EXPECT_EQ(log->AddRef(), 2);  // a reader takes its copy
  log->LogAMessage(TQLOG_INFORMATION, "written by the task");
  EXPECT_EQ(log->ReleaseRef(), 1);  // the task lets go first: the reader's copy stays valid
  // From here on the reader holds the only reference, so this thread must not touch the log again.
  std::thread reader([log] {
    std::vector<std::string> out;
    log->GetLogMessages(0, out);
    EXPECT_EQ(out.size(), 1u);
    EXPECT_EQ(log->ReleaseRef(), 0);  // the last holder frees it
  });
  reader.join();
}

TEST(JobLog, ReadersOnOtherThreadsSeeWholeMessagesWhileTheTaskWrites) {
  BoundLog b(TQ_CONN_ODBC);
  ASSERT_EQ(b.Bind(), 0);
  constexpr int kMessages = 400;
  std::atomic<bool> done{false};
  // Readers count what goes wrong and the main thread checks the sum once they have ended.
  std::atomic<int> badReads{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&] {
      std::size_t seen = 0;
      while (!done) {
        std::vector<std::string> out;
        b.log.GetLogMessages(0, out);
        // Messages are only ever added, so a list shorter than the one read before would be an
        // error.
        if (out.size() < seen) ++badReads;
        seen = out.size();
        for (std::size_t i = 0; i < out.size(); ++i)
          if (TextOf(out[i]) != "message " + std::to_string(i)) ++badReads;
        // The result is not checked; the call makes a second kind of reader compete for the lock.
        std::string all;
        b.log.GetCompleteLog(all);
      }
    });
  for (int i = 0; i < kMessages; ++i) b.log.LogAMessage(TQLOG_INFORMATION, "message " + std::to_string(i));
  done = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(badReads, 0);
  EXPECT_EQ(b.log.GetMessageCount(), kMessages);
  EXPECT_EQ(b.Row().body, Joined(b.log));
}

// A job name is the user's text: a line end in it cannot forge a line of
// the job's log.
TEST(JobLog, AJobNameCannotBeginALineOfItsOwn) {
  CTQLog log("Orders\r\n06/30/98 14:05:09 Replication completed successfully");
  log.LogAMessage(TQLOG_INFORMATION, "first");
  std::string complete;
  log.GetCompleteLog(complete);
  // Searching backwards from position 0 can match only at the start, so this asks whether the text
  // begins with the escaped name.
  EXPECT_EQ(complete.rfind("Task : Orders\\r\\n06/30/98 14:05:09 Replication completed successfully\r\n", 0), 0u)
      << complete;
  EXPECT_EQ(std::count(complete.begin(), complete.end(), '\n'), 2);  // the header's end and the message's line
}
