// The kernel replicating between a message store folder and ODBC data
// sources through the class factory, as it does between data sources.
#include <filesystem>

#include "catalog/tqsyslink.h"
#include "drivers/exchange/mapidil/exdatabase.h"
#include "drivers/exchange/mapidil/exsession.h"
#include "kernel/tests/kernel_fixture.h"
#include "kernel/tqkernel.h"
#include "platform/host/host.h"
#include "platform/mapi/extended/fixtures.h"
#include "platform/mapi/extended/mapixtest.h"

namespace ktest {
namespace {

using namespace tqmapix;

// Runs whole replication jobs with a mail folder at one end and an ODBC table at the other. A test
// fills the source, saves a link to the folder and a job, calls Run, and compares the counters and
// the data at the far end; a second run shows how unchanged rows are treated. The link's name
// decides the folder's end, "Src" or "Tgt", and the message class IPM.Note serves as its table
// name. These columns lead from folder to table; the second test lists its own for the way back.
const std::vector<Column> kColumns = {
    {"Subject", "subject", 12, 64, 1, false},
    {"PR_CONVERSATION_TOPIC", "topic", 12, 64},
};

class ExchangeRun : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    // A skip in the base ends just the base's SetUp, so it has to be checked here before going on.
    if (IsSkipped()) return;
    // With UTC, local times equal the stored ones, so no zone or daylight shift enters the
    // comparison of modification times.
    setenv("TZ", "UTC", 1);
    tzset();
    mapixtest::Reset();
    std::filesystem::remove_all(tqhost::StatePath("mapi"));
    std::string error;
    ASSERT_TRUE(fx::Profile("Office", "", true, {{"Mailbox - Jane Doe", "private", "jane.db", true}},
                            {"Jane Doe", "/o=Acme/ou=Site/cn=Recipients/cn=jdoe", "EX", ""}, {}, false, error))
        << error;
    ASSERT_TRUE(fx::Store("jane.db", "private", {"Top of Information Store\\Orders"}, {}, {}, error)) << error;
  }
  // The class IPM.Note must match the table name given to the job, and the folder must match the
  // one in the link.
  void AddMessage(const std::string& subject, const std::string& topic) {
    std::string error;
    ASSERT_NE(fx::Message("jane.db", "Top of Information Store\\Orders",
                          {fx::S(PR_MESSAGE_CLASS, "IPM.Note"), fx::S(PR_SUBJECT, subject),
                           fx::S(PR_CONVERSATION_TOPIC, topic)},
                          {}, {}, false, error),
              0)
        << error;
  }
  // The link names the folder of the profile's default store.
  void SaveExchangeLink(const char* name = "Src") {
    // The catalog itself is opened over ODBC; just the link it stores is of the Exchange type. It
    // is closed here, before the job runs.
    CTQSysCats cats;
    ASSERT_EQ(cats.Open(TQ_CONN_ODBC, TQ_SYSCAT_PROGRAM_SERVER), 0) << cats.GetNativeErrorText();
    CTQSysLink link;
    link.LinkName = name;
    link.SessionName = "Office";
    link.DatabaseName = "Orders";
    link.ConnectionType = TQ_CONN_EXCHANGE;
    link.ODBCType = 0;
    ASSERT_EQ(link.Insert(&cats), 0) << cats.GetNativeErrorText();
    cats.Close();
  }
};

TEST_P(ExchangeRun, IncrementalByModificationTime) {
  // Subjects run from "order 101" to "order 120". With equal digit counts, sorting as text gives
  // number order, so rows[0] and rows[19] are the first and last message.
  for (int i = 1; i <= 20; ++i) AddMessage("order " + std::to_string(100 + i), "topic " + std::to_string(i));
  SaveExchangeLink();
  m_sourceTable = "IPM.Note";
  CTQSysReplica job = ReplicationJob("FromStore", 1, true, 7);
  // The modification time is named as the column by which a later run finds what has changed.
  SaveJob(job, kColumns, {{"PR_LAST_MODIFIED", 1, 11, 23}});
  ASSERT_EQ(Run("FromStore"), 0) << LogText();
  EXPECT_EQ(Stats()->InsertsOnTarget(), 20) << LogText();
  auto rows = Query(m_targetDsn, "SELECT subject, topic FROM " + m_targetTable + " ORDER BY subject");
  ASSERT_EQ(rows.size(), 20u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"order 101", "topic 1"}));
  EXPECT_EQ(rows[19], (std::vector<std::string>{"order 120", "topic 20"}));
  // Nothing changed: nothing copied.
  mapixtest::AdvanceClock(2000);
  // The test clock has been moved on, so this run falls later than the first without waiting. Both
  // counters must be zero, since copying the messages again could show up as inserts or as
  // updates.
  ASSERT_EQ(Run("FromStore"), 0) << LogText();
  EXPECT_EQ(Stats()->InsertsOnTarget(), 0) << LogText();
  EXPECT_EQ(Stats()->UpdatesOnTarget(), 0) << LogText();
}

// Ten rows become ten messages, then one row changes. The second run must give one update and no
// insert, which means the existing message was matched and the other nine were left alone.
TEST_P(ExchangeRun, FromDataSourceIntoTheStore) {
  ASSERT_TRUE(Exec(m_sourceDsn, "CREATE TABLE " + Bare(m_sourceTable) + " (subject varchar(64), topic varchar(64))"));
  for (int i = 1; i <= 10; ++i)
    ASSERT_TRUE(Exec(m_sourceDsn, "INSERT INTO " + Bare(m_sourceTable) + " VALUES ('item " + std::to_string(i) +
                                      "', 'first " + std::to_string(i) + "')"));
  SaveExchangeLink("Tgt");
  m_targetTable = "IPM.Note";
  // The reverse of kColumns: table columns come first and message properties second, with the
  // subject again carrying the extra settings.
  const std::vector<Column> columns = {{"subject", "Subject", 12, 64, 1, false}, {"topic", "PR_CONVERSATION_TOPIC", 12, 64}};
  SaveJob(ReplicationJob("IntoStore", 1, false, 7), columns, {});
  ASSERT_EQ(Run("IntoStore"), 0) << LogText();
  EXPECT_EQ(Stats()->InsertsOnTarget(), 10) << LogText();
  ASSERT_TRUE(Exec(m_sourceDsn, "UPDATE " + Bare(m_sourceTable) + " SET topic = 'changed' WHERE subject = 'item 3'"));
  ASSERT_EQ(Run("IntoStore"), 0) << LogText();
  EXPECT_EQ(Stats()->InsertsOnTarget(), 0) << LogText();
  EXPECT_EQ(Stats()->UpdatesOnTarget(), 1) << LogText();
  // What the store holds, read back through the driver's own session.
  CTQSessionEx session(TQ_CONN_EXCHANGE, "Office", "", "");
  ASSERT_EQ(session.Open(), 0);
  CTQDatabaseEx db(&session, "", "", "Orders");
  ASSERT_EQ(db.Open(), 0);
  SRowSet* rows = nullptr;
  {
    // The inner block releases the contents table before the database and session close. The rows
    // are separate MAPI memory, so they stay readable until FreeProws.
    impl::Ref<IMAPITable> table;
    ASSERT_EQ(db.GetMAPIFolder()->GetContentsTable(0, table.put()), S_OK);
    SizedSPropTagArray<2> cols = {2, {PR_SUBJECT, PR_CONVERSATION_TOPIC}};
    ASSERT_EQ(HrQueryAllRows(table.get(), cols.get(), nullptr, nullptr, 0, &rows), S_OK);
  }
  // Still ten: the update changed a message and did not add an eleventh.
  ASSERT_EQ(rows->cRows, 10u);
  int changed = 0;
  // Properties stand in the order of cols, subject at 0 and topic at 1. A row counts just if it is
  // "item 3" and its topic is "changed".
  for (ULONG k = 0; k < rows->cRows; ++k)
    if (std::string(rows->aRow[k].lpProps[0].Value.lpszA) == "item 3")
      changed += std::string(rows->aRow[k].lpProps[1].Value.lpszA) == "changed";
  EXPECT_EQ(changed, 1);
  FreeProws(rows);
  // The database was opened on the session, so it closes first.
  db.Close();
  session.Close();
}

// Each test runs twice, once with SQLite for both data sources and once with SQLite paired with
// PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Stores, ExchangeRun,
                         ::testing::Values(Backends{Store::Sqlite, Store::Sqlite},
                                           Backends{Store::Sqlite, Store::Postgres}),
                         BackendsName);

}  // namespace
}  // namespace ktest
