// Set-up shared by the driver tests.
#include "drivers/odbc/tests/odbc_fixture.h"

#include <cstring>

#include "foundation/ctqutils/tqresult.h"
#include "testsupport/tq_test_env.h"

namespace odbctest {

// Gives each test an open session and database, fields with memory behind them, and plain SQL that
// goes around the driver's access definitions to prepare and check data. Tests and driver exchange
// values through the buffer and indicator a field points to. SetUp must succeed before the other
// OdbcTest helpers are used, since they work on m_session or m_db.
std::string BackendName(const testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::kSqlite ? "Sqlite" : "Postgres";
}

CTQField* FieldSet::Add(const std::string& name, TQInOut role, short cType, short sqlType, TQLong bufferLength,
                        TQLong length) {
  m_buffers.emplace_back(static_cast<std::size_t>(bufferLength) + 1, '\0');
  m_indicators.push_back(0);
  tagTQFieldInfo info;
  info.name = name;
  info.inOut = role;
  info.cType = cType;
  info.sqlType = sqlType;
  info.bufferLength = bufferLength;
  info.length = info.precision = length;
  info.value = m_buffers.back().data();
  // The field keeps this address, so m_indicators must not move its elements when later fields are
  // added.
  info.indicator = &m_indicators.back();
  m_fields.push_back(std::make_unique<CTQField>(nullptr, info));
  return m_fields.back().get();
}

// The text may have at most bufferLength bytes: with 64, the terminator lands at index 64, the
// extra byte Add allocated.
void FieldSet::SetText(CTQField* f, const std::string& text) {
  std::memcpy(f->Info().value, text.data(), text.size());
  static_cast<char*>(f->Info().value)[text.size()] = '\0';
  *f->Info().indicator = static_cast<TQLen>(text.size());
}

void FieldSet::SetInt(CTQField* f, int v) {
  std::memcpy(f->Info().value, &v, sizeof v);
  *f->Info().indicator = sizeof v;
}

void FieldSet::SetDouble(CTQField* f, double v) {
  std::memcpy(f->Info().value, &v, sizeof v);
  *f->Info().indicator = sizeof v;
}

// The indicator gives the length, so it must not exceed the buffer. NULL reads as "<null>", as in
// Query, and a stored text of that spelling looks the same.
std::string FieldSet::GetText(CTQField* f) {
  if (IsNull(f)) return "<null>";
  return std::string(static_cast<const char*>(f->Info().value), static_cast<std::size_t>(*f->Info().indicator));
}

// Ignores the indicator: for a NULL the result is whatever bytes the buffer holds.
int FieldSet::GetInt(CTQField* f) {
  int v = 0;
  std::memcpy(&v, f->Info().value, sizeof v);
  return v;
}

void OdbcTest::SetUp() {
  if (IsPostgres()) {
    m_dsn = "tq_pg";
    if (!tqtest::AddPostgresDataSource(m_dsn)) GTEST_SKIP() << "no PostgreSQL test cluster";
  } else {
    // A fresh file per test; data-source names are short by ODBC's rule.
    static int count = 0;
    m_dsn = "tq_lite_" + std::to_string(++count);
    tqtest::AddSqliteDataSource(m_dsn);
  }
  ASSERT_EQ(m_factory.CreateTQSession(TQ_CONN_ODBC, m_dsn.c_str(), "", "", m_session), TQ_SUCCESS);
  ASSERT_NE(m_session, nullptr);
  ASSERT_EQ(m_session->Open(), TQ_SUCCESS);
  m_db = OpenDatabase(TQ_ODBC_DSN, m_dsn.c_str());
  ASSERT_NE(m_db, nullptr) << m_session->GetNativeErrorText();
}

// Releases in the reverse order of creation: definitions before their databases, the session last.
void OdbcTest::TearDown() {
  for (CTQAccessDef*& d : m_defs) m_factory.ReleaseTQAccessDef(d);
  for (CTQDatabase*& d : m_otherDbs) m_factory.ReleaseTQDatabase(d);
  m_factory.ReleaseTQDatabase(m_db);
  m_factory.ReleaseTQSession(m_session);
}

CTQDatabase* OdbcTest::OpenDatabase(TQODBCType kind, const char* dataSource, const char* server,
                                    const char* database) {
  CTQDatabase* db = nullptr;
  m_factory.CreateTQDatabase(m_session, kind, server, dataSource, database, db);
  if (!db) return nullptr;
  if (db->Open() != TQ_SUCCESS) {
    m_factory.ReleaseTQDatabase(db);
    return nullptr;
  }
  // During SetUp m_db is still null, so the main database stays off this list and is not released
  // twice.
  if (m_db) m_otherDbs.push_back(db);
  return db;
}

void OdbcTest::ExecOn(CTQDatabase* db, const std::string& sql) {
  auto* odbc = dynamic_cast<CTQDatabaseODBC*>(db);
  ASSERT_NE(odbc, nullptr);
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  ASSERT_EQ(SQLAllocStmt(odbc->Gethdbc(), &stmt), SQL_SUCCESS);
  SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
  // ODBC 3 returns SQL_NO_DATA for an UPDATE or DELETE that touches no row, which is no error
  // here.
  EXPECT_TRUE(OdbcOk(rc) || rc == SQL_NO_DATA) << sql;
  SQLFreeStmt(stmt, SQL_DROP);
}

void OdbcTest::Exec(const std::string& sql) { ExecOn(m_db, sql); }

std::string OdbcTest::Query(const std::string& sql) {
  auto* odbc = dynamic_cast<CTQDatabaseODBC*>(m_db);
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  SQLAllocStmt(odbc->Gethdbc(), &stmt);
  std::string out = "<none>";
  if (OdbcOk(SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS)) && OdbcOk(SQLFetch(stmt))) {
    std::vector<char> buffer(65536, '\0');
    SQLLEN ind = 0;
    SQLGetData(stmt, 1, SQL_C_CHAR, buffer.data(), static_cast<SQLLEN>(buffer.size()), &ind);
    // A NULL leaves the buffer untouched, so without the indicator it would read as an empty
    // string. Values over 65535 characters arrive cut.
    out = ind == SQL_NULL_DATA ? "<null>" : std::string(buffer.data());
  }
  SQLFreeStmt(stmt, SQL_DROP);
  return out;
}

std::string OdbcTest::MakeTable(const std::string& base, const std::string& columns) {
  std::string name = "odbc_" + base;
  // The PostgreSQL data source is the same for every test, so a table may remain from an earlier
  // run.
  Exec("DROP TABLE IF EXISTS " + name);
  Exec("CREATE TABLE " + name + " (" + columns + ")");
  return name;
}

CTQTable* OdbcTest::Table(const std::string& name) {
  CTQTable* table = nullptr;
  // A table made after the listing is added by name.
  if (m_db->GetTableDef(Key(name).c_str(), table) != TQ_SUCCESS) {
    EXPECT_EQ(m_db->CreateTableDef(Key(name).c_str(), Key(name).c_str(), table), TQ_SUCCESS);
  }
  return table;
}

CTQAccessDef* OdbcTest::Def(CTQTable* table, TQAccessType access, const char* sql) {
  CTQAccessDef* def = nullptr;
  m_factory.CreateTQAccessDef(table, TQ_ACCESSDEF_STATEMENT, access, sql, def);
  // TearDown releases what is listed here, so a test must not release such a definition itself.
  if (def) m_defs.push_back(def);
  return def;
}

}  // namespace odbctest
