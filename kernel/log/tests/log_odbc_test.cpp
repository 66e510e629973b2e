// The job log on real ODBC stores (SQLite and PostgreSQL) through the class
// factory: the row's PR_BODY holds every message of the run, is readable by
// another connection while the run writes it, and LogEndTime is written with
// the statistics; a run's kernel messages reach the row and the event log.
#include <gtest/gtest.h>


#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "foundation/dilmaker/tqclassfactory.h"
#include "kernel/errors/tqklogerror.h"
#include "kernel/log/tqeventreport.h"
#include "kernel/log/tqlog.h"
#include "platform/eventlog/eventlog.h"
#include "testsupport/tq_raw_odbc.h"
#include "testsupport/tq_test_env.h"

namespace {

// A plain ODBC connection of the test's own, apart from the data interface
// layer, to make the table and to read the row as another reader would.
using RawConnection = tqtest::RawOdbc;

enum class Backend { kSqlite, kPostgres };

class LogStoreTest : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (GetParam() == Backend::kPostgres) {
      m_dsn = "tq_log_pg";
      if (!tqtest::AddPostgresDataSource(m_dsn)) GTEST_SKIP() << "no PostgreSQL test cluster";
    } else {
      static int count = 0;
      m_dsn = "tq_log_lite" + std::to_string(++count);
      tqtest::AddSqliteDataSource(m_dsn);
    }
    m_raw = std::make_unique<RawConnection>(m_dsn);
    ASSERT_TRUE(m_raw->ok());
    m_raw->Exec("DROP TABLE \"TQLog\"");
    ASSERT_TRUE(m_raw->Exec("CREATE TABLE \"TQLog\" (\"LogTaskName\" VARCHAR(255), \"LogStartTime\" VARCHAR(64), "
                            "\"PR_BODY\" TEXT, \"LogEndTime\" TEXT)"));
    ASSERT_EQ(m_factory.CreateTQSession(TQ_CONN_ODBC, m_dsn.c_str(), "", "", m_session), 0);
    ASSERT_NE(m_session, nullptr) << "no ODBC driver in this build";
    ASSERT_EQ(m_session->Open(), 0) << m_session->GetNativeErrorText();
    ASSERT_EQ(m_factory.CreateTQDatabase(m_session, TQ_ODBC_DSN, "", m_dsn.c_str(), "", m_db), 0);
    ASSERT_NE(m_db, nullptr);
    ASSERT_EQ(m_db->Open(), 0) << m_session->GetNativeErrorText();
  }
  void TearDown() override {
    if (m_db) {
      m_db->Close();
      m_factory.ReleaseTQDatabase(m_db);
    }
    if (m_session) {
      m_session->Close();
      m_factory.ReleaseTQSession(m_session);
    }
  }

  std::vector<std::vector<std::string>> Row(const std::string& task, const std::string& start) {
    return m_raw->Rows("SELECT \"PR_BODY\", \"LogEndTime\" FROM \"TQLog\" WHERE \"LogTaskName\" = '" + task +
                       "' AND \"LogStartTime\" = '" + start + "'");
  }

  std::string m_dsn;
  std::unique_ptr<RawConnection> m_raw;
  CTQClassFactory m_factory;
  CTQSession* m_session = nullptr;
  CTQDatabase* m_db = nullptr;
};

std::string Joined(const CTQLog& log) {
  std::vector<std::string> m;
  log.GetLogMessages(0, m);
  std::string all;
  for (const auto& s : m) all += s;
  return all;
}

}  // namespace

TEST_P(LogStoreTest, RowHoldsEveryMessageAndIsReadableWhileTheRunWrites) {
  CTQLog log("Nightly 'copy'");
  log.SetStartTime("06/30/98 14:05:09");
  ASSERT_EQ(log.WriteLogKeys(TQ_CONN_ODBC, &m_factory, m_db), 0) << m_session->GetNativeErrorText();
  // The same job started later has a row of its own.
  CTQLog later("Nightly 'copy'");
  later.SetStartTime("06/30/98 15:00:00");
  ASSERT_EQ(later.WriteLogKeys(TQ_CONN_ODBC, &m_factory, m_db), 0);

  auto row = Row("Nightly ''copy''", "06/30/98 14:05:09");
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0][0], "Task : Nightly 'copy'");

  // After each message the task waits until a reader on another thread,
  // through a connection of its own, has read the row; meanwhile a second
  // reader walks the list in memory without pause.
  constexpr int kMessages = 60;
  std::atomic<int> written{0}, checked{0}, badRows{0}, badLists{0};
  std::atomic<bool> done{false};
  std::thread rowReader([&] {
    RawConnection own(m_dsn);
    while (checked < kMessages) {
      int n = written;
      if (n == checked) {
        std::this_thread::yield();
        continue;
      }
      auto r = own.Rows("SELECT \"PR_BODY\" FROM \"TQLog\" WHERE \"LogStartTime\" = '06/30/98 14:05:09'");
      if (r.size() != 1 || r[0][0] != Joined(log)) ++badRows;
      checked = n;
    }
  });
  std::thread listReader([&] {
    while (!done) {
      std::vector<std::string> m;
      log.GetLogMessages(0, m);
      for (std::size_t i = 0; i < m.size(); ++i)
        if (m[i].find("step " + std::to_string(i) + " ") == std::string::npos) ++badLists;
    }
  });
  for (int i = 0; i < kMessages; ++i) {
    log.LogAMessage(TQLOG_INFORMATION, "step " + std::to_string(i) + " \xc3\xa9");
    written = i + 1;
    while (checked != i + 1) std::this_thread::yield();
  }
  done = true;
  rowReader.join();
  listReader.join();
  EXPECT_EQ(badRows, 0);
  EXPECT_EQ(badLists, 0);

  row = Row("Nightly ''copy''", "06/30/98 14:05:09");
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0][0], Joined(log));
  EXPECT_TRUE(row[0][1] == "" || row[0][1] == "<null>") << row[0][1];

  log.LogAMessage(CTQStatistics(1, 0, 2, 3, 0, 4, "SRC", "TGT"));
  row = Row("Nightly ''copy''", "06/30/98 14:05:09");
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0][0], Joined(log));
  EXPECT_EQ(row[0][1], log.GetEndTime());
  EXPECT_EQ(Row("Nightly ''copy''", "06/30/98 15:00:00")[0][0], "Task : Nightly 'copy'");
}

TEST_P(LogStoreTest, RunMessagesReachTheRowAndErrorsTheEventLog) {
  std::int64_t before = tqevent::LastRecordNumber();
  CTQLog log("Job B");
  log.SetStartTime("01/02/99 03:04:05");
  ASSERT_EQ(log.WriteLogKeys(TQ_CONN_ODBC, &m_factory, m_db), 0);
  {
    CTQKLogError run(&log);
    run.SetError(53u, 0);
    run.SetErrorArgs(98, {"Target"}, 4);
    run.SetError("Mail failed", 2);
  }
  auto row = Row("Job B", "01/02/99 03:04:05");
  ASSERT_EQ(row.size(), 1u);
  const std::string& body = row[0][0];
  EXPECT_EQ(body, Joined(log));
  EXPECT_NE(body.find(" Connecting ......"), std::string::npos);
  EXPECT_NE(body.find(" [Kernel]Connection Target does not exist"), std::string::npos);
  EXPECT_NE(body.find(" [Kernel]Mail failed"), std::string::npos);
  auto events = tqevent::ReadEvents({TQ_ENGINE_EVENT_SOURCE, 0, before, 0});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].strings.at(1), "[Kernel]Connection Target does not exist");
}

TEST_P(LogStoreTest, AStoreWithoutTheLogTableGetsOne) {
  ASSERT_TRUE(m_raw->Exec("DROP TABLE \"TQLog\""));
  // The database listed its tables while TQLog still existed: start afresh.
  m_db->Close();
  m_factory.ReleaseTQDatabase(m_db);
  ASSERT_EQ(m_factory.CreateTQDatabase(m_session, TQ_ODBC_DSN, "", m_dsn.c_str(), "", m_db), 0);
  ASSERT_EQ(m_db->Open(), 0) << m_session->GetNativeErrorText();
  CTQLog log("Fresh store");
  log.SetStartTime("02/03/04 05:06:07");
  ASSERT_EQ(log.WriteLogKeys(TQ_CONN_ODBC, &m_factory, m_db), 0) << m_session->GetNativeErrorText();
  log.LogAMessage(TQLOG_INFORMATION, std::string(70000, 'x'));
  auto row = Row("Fresh store", "02/03/04 05:06:07");
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0][0], Joined(log)) << "the long text is kept whole";
}

INSTANTIATE_TEST_SUITE_P(Stores, LogStoreTest, testing::Values(Backend::kSqlite, Backend::kPostgres),
                         [](const testing::TestParamInfo<Backend>& i) {
                           return i.param == Backend::kSqlite ? "SQLite" : "PostgreSQL";
                         });
