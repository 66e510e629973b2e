// Data sources, registry values and raw statements of the catalog tests.
#include "catalog/tests/catalog_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "catalog/tqsysaction.h"
#include "catalog/tqsysfield.h"
#include "catalog/tqsysincrcol.h"
#include "catalog/tqsyslink.h"
#include "catalog/tqsysmapping.h"
#include "catalog/tqsysrelation.h"
#include "catalog/tqsysreplica.h"
#include "catalog/tqsysthreadcol.h"
#include "foundation/dilcore/tqaccessdef.h"
#include "foundation/dilcore/tqtable.h"
#include "platform/registry/registry.h"
#include "testsupport/tq_test_env.h"

namespace {

// Prepares the catalog a test runs on and runs raw SQL against it. SetUp chooses a data source for
// the backend, points the registry values of both program keys at it and, on PostgreSQL, empties
// the shared tables; OpenCatalog opens sessions from those values, so it depends on SetUp having
// run. RawStatement sends SQL through the data layer, and BlockInserts uses it to install triggers
// that make chosen inserts fail. The tables listed here are those whose triggers SetUp drops
// before a PostgreSQL test.
const char* const kBlockedTables[] = {kSysReplicationTable, kSysIncrColTable, kSysFieldTable, kSysRelationTable};

// The SQL travels in an access definition, which is created on a table definition; one named
// tq_raw is looked up and made when missing. The result is -1 when no access definition comes
// back, the code of PrepareSQL when that fails, and otherwise that of ExecuteSQL.
TQLong RawStatement(CTQClassFactory& factory, CTQDatabase* db, const std::string& sql) {
  CTQTable* table = nullptr;
  if (db->GetTableDef("tq_raw", table) != 0 || !table) db->CreateTableDef("tq_raw", "tq_raw", table);
  CTQAccessDef* def = nullptr;
  factory.CreateTQAccessDef(table, TQ_ACCESSDEF_STATEMENT, TQ_ACCESS_DELETE, sql.c_str(), def);
  if (!def) return -1;
  TQLong rc = def->PrepareSQL();
  if (rc == 0) rc = def->ExecuteSQL();
  factory.ReleaseTQAccessDef(def);
  return rc;
}

TQLong RawStatement(CTQSysCats& cats, const std::string& sql) {
  return RawStatement(*cats.GetDILFactory(), cats.GetDILDatabaseLink(), sql);
}

std::string ReadTrimmed(const std::string& path) {
  std::ifstream in(path);
  std::string s;
  std::getline(in, s);
  return s;
}

// The PostgreSQL data source on a database of the catalog tests' own, so
// other suites sharing the cluster never see these tables.
bool AddCatalogPostgres(const std::string& dsn) {
  // Limits the creation of the database to one attempt per process, whether or not it succeeds.
  static bool made = false;
  if (!tqtest::AddPostgresDataSource("CatalogPgBase")) return false;
  if (!made) {
    // A plain connection to the shared database, which gets no catalog tables.
    CTQClassFactory factory;
    CTQSession* session = nullptr;
    CTQDatabase* db = nullptr;
    factory.CreateTQSession(TQ_CONN_ODBC, "", nullptr, nullptr, session);
    if (session && session->Open() == 0) {
      factory.CreateTQDatabase(session, TQ_ODBC_DSN, "", "CatalogPgBase", "", db);
      // PostgreSQL has no IF NOT EXISTS for databases, so the statement's result is ignored.
      if (db && db->Open() == 0) RawStatement(factory, db, "CREATE DATABASE tqcatalog");  // fails when it exists
      if (db) db->Close();
      // The database goes before the session it was created on.
      factory.ReleaseTQDatabase(db);
      session->Close();
    }
    factory.ReleaseTQSession(session);
    made = true;
  }
  // Used when the build directory is not set or holds no port file.
  std::string port = "5432";
  if (const char* b = std::getenv("TQ_BUILD_DIR"); b && *b) {
    std::string f = std::string(b) + "/pgtest/port";
    if (std::filesystem::exists(f)) port = ReadTrimmed(f);
  }
  tqtest::AddDataSource(dsn, "PostgreSQL",
                        {{"Servername", tqtest::PostgresSocketDir()}, {"Port", port}, {"Database", "tqcatalog"},
                         {"Username", "postgres"}, {"UseServerSidePrepare", "1"}});
  static bool fresh = false;
  if (!fresh) {
    // The cluster may outlive a run: every run starts from tables made anew.
    CTQSysCats old;
    // Opened by naming the data source, because SetUp writes the registry values only after this
    // function returns.
    if (old.Open("", "", "", dsn, TQ_CONN_ODBC, TQ_ODBC_DSN) == 0) {
      for (const char* t : {kSysLinkTable, kSysReplicationTable, kSysRelationTable, kSysFieldTable, kSysMappingTable,
                            kSysActionTable, kSysIncrColTable, kSysThreadColTable})
        RawStatement(old, std::string("DROP TABLE IF EXISTS \"") + t + "\"");
      old.Close();
    }
    fresh = true;
  }
  return true;
}

// Writes the empty values too, so that no older setting under the key takes part in the next open.
void WriteSettings(const char* key, const std::string& dsn) {
  tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatRootValue, "");
  tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatPathValue, "");
  tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatSessionValue, "");
  tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatDataSourceValue, dsn);
  tqreg::WriteNumber(HKEY_LOCAL_MACHINE, key, kSysCatConnectionTypeValue, TQ_CONN_ODBC);
  tqreg::WriteNumber(HKEY_LOCAL_MACHINE, key, kSysCatODBCTypeValue, TQ_ODBC_DSN);
}

}  // namespace

// GoogleTest appends this to the test's name and accepts only letters, digits and underscores in
// it.
std::string CatalogBackendName(const ::testing::TestParamInfo<CatalogBackend>& info) {
  return info.param == CatalogBackend::Sqlite ? "Sqlite" : "Postgres";
}

void CatalogTest::SetUp() {
  static int counter = 0;
  if (IsPostgres()) {
    // The skip returns from SetUp, and the test body does not run.
    if (tqtest::PostgresSocketDir().empty()) GTEST_SKIP() << "no PostgreSQL test cluster runs";
    m_dsn = "CatalogPg";
    ASSERT_TRUE(AddCatalogPostgres(m_dsn));
  } else {
    // The first SQLite test gets CatalogSqlite1 and the next CatalogSqlite2, so they share neither
    // rows nor triggers.
    m_dsn = "CatalogSqlite" + std::to_string(++counter);
    tqtest::AddSqliteDataSource(m_dsn);
  }
  WriteSettings(tqreg::kServerKey, m_dsn);
  WriteSettings(tqreg::kRizorozoKey, m_dsn);
  if (IsPostgres()) {
    // One database serves every test: each starts from empty tables.
    auto cats = OpenCatalog();
    ASSERT_TRUE(cats) << "the catalog does not open";
    // Triggers from BlockInserts outlive their test in the shared database and would make later
    // inserts fail. The drop needs the tables, hence the open before it.
    for (const char* t : kBlockedTables) {
      RunSql(*cats, std::string("DROP TRIGGER IF EXISTS tq_block_") + t + " ON \"" + t + "\"");
    }
    EXPECT_EQ(CTQSysLink().DeleteAll(cats.get()), 0) << cats->GetNativeErrorText();
    EXPECT_EQ(CTQSysReplica().DeleteAll(cats.get()), 0);
    EXPECT_EQ(CTQSysRelation().DeleteAll(cats.get()), 0);
    EXPECT_EQ(CTQSysMapping().DeleteAll(cats.get()), 0);
    EXPECT_EQ(CTQSysAction().DeleteAll(cats.get()), 0);
    EXPECT_EQ(CTQSysIncrCol().DeleteAll(cats.get()), 0);
    EXPECT_EQ(CTQSysThreadCol().DeleteAll(cats.get()), 0);
  }
}

void CatalogTest::TearDown() {}

// A failed open is recorded without ending the test, and null comes back; the caller has to check
// the pointer before using it.
std::unique_ptr<CTQSysCats> CatalogTest::OpenCatalog(unsigned short program) {
  auto cats = std::make_unique<CTQSysCats>();
  TQLong rc = cats->Open(TQ_CONN_EXCHANGE, program);
  EXPECT_EQ(rc, 0) << cats->GetNativeErrorText();
  if (rc != 0) return nullptr;
  return cats;
}

TQLong CatalogTest::RunSql(CTQSysCats& cats, const std::string& sql) { return RawStatement(cats, sql); }

// The trigger's name comes from the table alone, so a table can carry one block at a time.
void CatalogTest::BlockInserts(CTQSysCats& cats, const std::string& table, const std::string& column,
                               const std::string& value) {
  std::string name = "tq_block_" + table;
  if (IsPostgres()) {
    // A PostgreSQL trigger runs a separate function; RETURN NEW lets other rows through. OR
    // REPLACE is needed because SetUp drops the triggers but leaves their functions behind.
    ASSERT_EQ(RunSql(cats, "CREATE OR REPLACE FUNCTION " + name + "() RETURNS trigger AS $$ BEGIN IF NEW.\"" + column +
                               "\" = '" + value + "' THEN RAISE EXCEPTION 'blocked'; END IF; RETURN NEW; END $$ " +
                               "LANGUAGE plpgsql"),
              0)
        << cats.GetDILSession()->GetNativeErrorText() << " / " << cats.GetDILDatabaseLink()->GetNativeErrorText();
    ASSERT_EQ(RunSql(cats, "CREATE TRIGGER " + name + " BEFORE INSERT ON \"" + table +
                               "\" FOR EACH ROW EXECUTE FUNCTION " + name + "()"),
              0)
        << cats.GetDILSession()->GetNativeErrorText() << " / " << cats.GetDILDatabaseLink()->GetNativeErrorText();
  } else {
    // SQLite keeps condition and action in the trigger itself. RAISE(ABORT) makes the insert fail
    // and undoes what that statement changed.
    ASSERT_EQ(RunSql(cats, "CREATE TRIGGER " + name + " BEFORE INSERT ON \"" + table + "\" WHEN NEW.\"" + column +
                               "\" = '" + value + "' BEGIN SELECT RAISE(ABORT, 'blocked'); END"),
              0)
        << cats.GetDILSession()->GetNativeErrorText() << " / " << cats.GetDILDatabaseLink()->GetNativeErrorText();
  }
}
