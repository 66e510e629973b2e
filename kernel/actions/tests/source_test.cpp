// Actions on real data sources: on PostgreSQL two stored-procedure actions
// on two links call their own functions with parameters bound from the
// document; on both sources a missing procedure and a data source that
// cannot be reached are action errors, and a file attached to a row just
// inserted through ODBC (which keeps no attachments) counts as done.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/ctqutils/tqresult.h"
#include "foundation/dilcore/tqfield.h"
#include "foundation/dilcore/tqtable.h"
#include "foundation/dilmaker/tqclassfactory.h"
#include "kernel/actions/tests/action_fixture.h"
#include "kernel/actions/tqkaction.h"
#include "testsupport/tq_test_env.h"

namespace {

using tqktest::Document;
using tqktest::MemoryCatalog;
using Raw = tqktest::RawSql;

bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

enum class Backend { Sqlite, Postgres };

// Each test gets a new fixture object, so catalog and action start empty for every backend. m_raw
// is a separate connection to the same data source, used to prepare tables and to read back what
// the actions really wrote.
class SourceActions : public ::testing::TestWithParam<Backend> {
 protected:
  // GTEST_SKIP and a failed ASSERT both return from here and keep the test body from running, so a
  // body can rely on m_dsn being set and m_raw being open.
  void SetUp() override {
    if (GetParam() == Backend::Postgres) {
      m_dsn = "kact_pg";
      if (!tqtest::AddPostgresDataSource(m_dsn)) GTEST_SKIP() << "no PostgreSQL test cluster";
    } else {
      m_dsn = "kact_lite";
      tqtest::AddSqliteDataSource(m_dsn);
    }
    m_raw = std::make_unique<Raw>(m_dsn);
    ASSERT_TRUE(m_raw->ok());
  }

  // The field count is compared because the actions append temporary fields to the document's own
  // array and have to take them off again, on failure as well as on success. EXPECT is used since
  // ASSERT cannot appear in a function that returns a value.
  TQLong Run(bool before, Document& doc) {
    std::size_t size = doc.Fields().size();
    TQLong rc = before ? action.ExecuteBefore(catalog.get(), tqk::TQ_OP_INSERT, "Job1", "Orders", doc.Fields())
                       : action.ExecuteAfter(catalog.get(), tqk::TQ_OP_INSERT, "Job1", "Orders", doc.Fields(),
                                             nullptr, nullptr);
    EXPECT_EQ(doc.Fields().size(), size);
    return rc;
  }

  std::string m_dsn;
  std::unique_ptr<Raw> m_raw;
  MemoryCatalog catalog;
  // One object serves all calls of a test, so destinations opened for the first document are
  // reused for the next one.
  CTQKAction action;
};

TEST_P(SourceActions, EachActionCallsItsOwnProcedureOnItsOwnLink) {
  if (GetParam() != Backend::Postgres) GTEST_SKIP() << "SQLite has no stored procedures";
  m_raw->Exec("DROP TABLE IF EXISTS kact_calls");
  // The serial column records the order of the calls, and n stays null for a procedure that does
  // not set it.
  m_raw->Exec("CREATE TABLE kact_calls (seq serial, proc varchar(20), a varchar(64), n double precision)");
  // The table has to exist first, because PostgreSQL checks the body of an SQL function when it is
  // created.
  m_raw->Exec("CREATE OR REPLACE FUNCTION kact_first(p_a varchar, p_n double precision) RETURNS void AS "
              "$$ INSERT INTO kact_calls (proc, a, n) VALUES ('first', p_a, p_n) $$ LANGUAGE sql");
  m_raw->Exec("CREATE OR REPLACE FUNCTION kact_second(p_a varchar) RETURNS void AS "
              "$$ INSERT INTO kact_calls (proc, a) VALUES ('second', p_a) $$ LANGUAGE sql");
  catalog.AddLink("LinkA", m_dsn);
  // Both links name the same data source, but destinations are kept by link name, so the two
  // actions still use two separate connections.
  catalog.AddLink("LinkB", m_dsn);
  // Runs after the write (no output columns).
  auto& first = catalog.AddAction("First", "Job1", "Orders", TQ_ACTION_PROCEDURE, TQ_EVENT_INSERT);
  first.StorProcLink = "LinkA";
  first.StorProcName = "kact_first";
  // Each entry is a script expression bound to the parameter at its position: an Amount of 20
  // reaches p_n as 40.
  first.StorProcInCols = "Customer;Amount * 2;";
  // Runs before the write.
  auto& second = catalog.AddAction("Second", "Job1", "Orders", TQ_ACTION_PROCEDURE, TQ_EVENT_INSERT);
  second.StorProcLink = "LinkB";
  second.StorProcName = "kact_second";
  second.StorProcInCols = "\"tag-\" & Customer;";
  // A list that is not empty is all that moves this call ahead of the write; the event is the same
  // as for the first action.
  second.StorProcOutCols = "Result;";

  // The second customer holds an apostrophe and double quotes, which would break the SQL or the
  // script if the value were pasted into the text instead of being bound.
  for (auto [customer, amount] : {std::pair{"Ann", 20}, std::pair{"O'Brien \"B\"", 7}}) {
    Document doc;
    doc.Text("Customer", customer);
    doc.Int("Amount", amount);
    ASSERT_EQ(Run(true, doc), 0) << action.GetNativeErrorText();
    ASSERT_EQ(Run(false, doc), 0) << action.GetNativeErrorText();
  }
  // For each document "second" precedes "first", although First was added to the catalog earlier,
  // because it runs in the before call. The amounts are 20 * 2 = 40 and 7 * 2 = 14.
  EXPECT_EQ(m_raw->Rows("SELECT proc, a, n FROM kact_calls ORDER BY seq"),
            "second|tag-Ann|<null>;first|Ann|40;second|tag-O'Brien \"B\"|<null>;first|O'Brien \"B\"|14");
}

TEST_P(SourceActions, MissingProceduresAndUnreachableSourcesFailTheAction) {
  catalog.AddLink("Here", m_dsn);
  // The link itself is in the catalog, so the lookup succeeds and the failure comes from opening
  // the connection, not from a missing destination.
  catalog.AddLink("Nowhere", "kact_no_such_dsn");
  auto& missing = catalog.AddAction("Missing", "Job1", "Orders", TQ_ACTION_PROCEDURE, TQ_EVENT_INSERT);
  missing.StorProcLink = "Here";
  missing.StorProcName = "kact_no_such_procedure";
  missing.StorProcInCols = "Customer;";
  // Neither action has output columns, so both run in the after call. Finding both texts in one
  // report shows that the first failure does not stop the second action.
  auto& away = catalog.AddAction("Away", "Job1", "Orders", TQ_ACTION_PROCEDURE, TQ_EVENT_INSERT);
  away.StorProcLink = "Nowhere";
  away.StorProcName = "kact_first";
  away.StorProcInCols = "Customer;";
  Document doc;
  doc.Text("Customer", "Ann");
  // Every call clears the earlier texts, so the second pass can match only what was recorded anew.
  for (int document = 0; document < 2; ++document) {
    EXPECT_EQ(Run(false, doc), -1);
    const std::string& text = action.GetNativeErrorText();
    EXPECT_TRUE(Has(text, "Problem encountered during Stored Procedure Execution: kact_no_such_procedure\r\n"
                          "Error encountered on this Action: Missing"))
        << text;
    // The failed connection is not retried; each report names the reason again.
    EXPECT_TRUE(Has(text, "Cannot connect to the Destination Data Source\r\nError encountered on this Action: Away"))
        << text;
    EXPECT_TRUE(Has(text, "The destination data source \"kact_no_such_dsn\" cannot be opened")) << text;
  }
}

TEST_P(SourceActions, AttachmentsToAnInsertedOdbcRowCountAsDone) {
  bool pg = GetParam() == Backend::Postgres;
  m_raw->Exec("DROP TABLE IF EXISTS kact_docs");
  m_raw->Exec("CREATE TABLE kact_docs (name varchar(40))");
  CTQClassFactory factory;
  CTQSession* session = nullptr;
  CTQDatabase* db = nullptr;
  CTQTable* table = nullptr;
  CTQAccessDef* insert = nullptr;
  factory.CreateTQSession(TQ_CONN_ODBC, m_dsn.c_str(), "", "", session);
  ASSERT_NE(session, nullptr);
  ASSERT_EQ(session->Open(), TQ_SUCCESS);
  factory.CreateTQDatabase(session, TQ_ODBC_DSN, "", m_dsn.c_str(), "", db);
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(db->Open(), TQ_SUCCESS) << db->GetNativeErrorText();
  // On PostgreSQL the table is looked up under its schema-qualified name.
  std::string key = pg ? "public.kact_docs" : "kact_docs";
  if (db->GetTableDef(key.c_str(), table) != TQ_SUCCESS) db->CreateTableDef(key.c_str(), key.c_str(), table);
  ASSERT_NE(table, nullptr);
  factory.CreateTQAccessDef(table, TQ_ACCESSDEF_STATEMENT, TQ_ACCESS_INSERT, "", insert);
  ASSERT_NE(insert, nullptr);

  Document doc;
  tagTQFieldInfo& name = doc.Text("name", "report.txt", TQ_INOUT_IN, 41);
  CTQField column(table, name);
  insert->AddToFields(&column);
  // The row must be written before the action runs, since the attachment goes to the record set
  // opened from this insert.
  ASSERT_EQ(insert->ExecuteSQL(), TQ_SUCCESS) << insert->GetNativeErrorText();

  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the action reads it.
  std::ofstream(tqtest::HomePath("report.txt")) << "report";
  auto& attach = catalog.AddAction("Attach", "Job1", "Orders", TQ_ACTION_ATTACH, TQ_EVENT_INSERT);
  attach.FileAttachName = "name";
  // The expression joins a quoted literal and the field: the home directory, a slash and
  // "report.txt".
  attach.FileAttachPath = "\"" + tqtest::Home() + "/\" & name";
  // Called directly rather than through Run, which passes no access definition. The null record
  // set makes the action open one from insert.
  EXPECT_EQ(action.ExecuteAfter(catalog.get(), tqk::TQ_OP_INSERT, "Job1", "Orders", doc.Fields(), insert,
                                nullptr),
            0)
      << action.GetNativeErrorText();
  // Only the document changes here, not the row. The path is evaluated again, now ends in
  // "/gone.txt", and is refused before a record set is opened.
  Document::SetText(name, "gone.txt");
  EXPECT_EQ(action.ExecuteAfter(catalog.get(), tqk::TQ_OP_INSERT, "Job1", "Orders", doc.Fields(), insert,
                                nullptr),
            -1);
  EXPECT_TRUE(Has(action.GetNativeErrorText(), "/gone.txt> does not exist or cannot be read"))
      << action.GetNativeErrorText();
  EXPECT_EQ(m_raw->Rows("SELECT name FROM kact_docs"), "report.txt");

  // Released from the inside out: the access definition before its database, and the database
  // before its session.
  factory.ReleaseTQAccessDef(insert);
  db->Close();
  factory.ReleaseTQDatabase(db);
  session->Close();
  factory.ReleaseTQSession(session);
}

INSTANTIATE_TEST_SUITE_P(Sources, SourceActions, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return info.param == Backend::Sqlite ? "Sqlite" : "Postgres"; });

}  // namespace
