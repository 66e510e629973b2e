// Capability records, table and column listing with type mapping, CREATE
// TABLE through the type fall-backs, and what tables do not offer.
#include <gtest/gtest.h>

#include <set>

#include "drivers/odbc/tests/odbc_fixture.h"
#include "foundation/ctqutils/tqresult.h"

namespace odbctest {
namespace {

// Checks what a database object reports about its data source and how its table objects list,
// describe and create tables, on SQLite and on PostgreSQL; expected values branch on IsPostgres()
// where the two differ. Tests make their tables first and then ask m_db about them, and that order
// matters: the table list is read once, so a table made after the first listing call stays unknown
// to the object. The test that cuts a connection opens a database of its own, so that m_db
// survives it.
class Catalog : public OdbcTest {};

TEST_P(Catalog, CapabilityRecord) {
  tagDBPropertyDef caps;
  ASSERT_EQ(m_db->GetDBPropertyDef(caps), TQ_SUCCESS);
  EXPECT_EQ(caps.identifierQuote, "\"");
  EXPECT_EQ(caps.dbmsName, IsPostgres() ? "POSTGRESQL" : "SQLITE");
  EXPECT_EQ(caps.dbmsKind, TQ_DBMS_OTHER);
  EXPECT_EQ(caps.catalogSeparator, ".");
  EXPECT_EQ(caps.userName, IsPostgres() ? "postgres" : "");
  EXPECT_EQ(caps.transactionCapable, 2);
  EXPECT_EQ(caps.activeConnections, 10) << "an answer of 0 reads as 10";
  EXPECT_EQ(caps.activeStatements, 10);
  EXPECT_EQ(caps.positionedStatements, 0);
  EXPECT_EQ(caps.positionedUpdateForSelect, 0);
  EXPECT_EQ(caps.readOnlyKnown, 1);
  EXPECT_EQ(caps.reservedFlag2, 1);
  // The factory only makes the object and Open is not called on it, so the two calls below have to
  // answer TQ_NOT_CONNECTED.
  CTQDatabase* closed = nullptr;
  m_factory.CreateTQDatabase(m_session, TQ_ODBC_DSN, "", m_dsn.c_str(), "", closed);
  tagDBPropertyDef none;
  EXPECT_EQ(closed->GetDBPropertyDef(none), TQ_NOT_CONNECTED);
  EXPECT_EQ(closed->BuildTableCollection(), TQ_NOT_CONNECTED);
  m_factory.ReleaseTQDatabase(closed);
}

TEST_P(Catalog, TablesAndColumnsWithTheirTypes) {
  MakeTable("cols", "i integer, s smallint, v varchar(40), d double precision, ts timestamp, t text");
  MakeTable("other", "x integer");
  // A table left by an earlier run would be in the list read below, and the lookup of odbc_later
  // would then find it.
  Exec("DROP TABLE IF EXISTS odbc_later");
  std::set<std::string> keys;
  POSITION pos = nullptr;
  // Both MakeTable calls have to come before this one, since it is the first to need the list.
  ASSERT_EQ(m_db->GetStartTablePosition(pos), TQ_SUCCESS) << m_db->GetNativeErrorText();
  CTQTable* table = nullptr;
  while (m_db->GetNextTable(pos, table) == TQ_SUCCESS) keys.insert(table->GetTableName());
  EXPECT_TRUE(keys.count(Key("odbc_cols"))) << "owner-qualified where the source has owners";
  EXPECT_TRUE(keys.count(Key("odbc_other")));
  // The list is read once: a table made afterwards is not listed.
  MakeTable("later", "x integer");
  CTQTable* later = nullptr;
  EXPECT_EQ(m_db->GetTableDef(Key("odbc_later").c_str(), later), TQ_NAME_NOT_FOUND);
  EXPECT_EQ(later, nullptr);

  ASSERT_EQ(m_db->GetTableDef(Key("odbc_cols").c_str(), table), TQ_SUCCESS);
  // One row per column of odbc_cols, with what the driver has to report for it. The float column
  // differs by backend: SQL_FLOAT on PostgreSQL, SQL_DOUBLE on SQLite.
  struct Case {
    const char* name;
    short sqlType;
    TQLong precision;  // -1: not checked
    bool isLong;
  } cases[] = {
      {"i", SQL_INTEGER, -1, false},
      {"s", SQL_SMALLINT, -1, false},
      {"v", SQL_VARCHAR, 40, false},
      {"d", static_cast<short>(IsPostgres() ? SQL_FLOAT : SQL_DOUBLE), -1, false},
      {"ts", SQL_TIMESTAMP, -1, false},
      {"t", SQL_LONGVARCHAR, -1, true},
  };
  int n = 0;
  // The loop below looks up only names it knows, so the count is what would show an extra column.
  ASSERT_EQ(table->GetFieldCollectionSize(n), TQ_SUCCESS);
  EXPECT_EQ(n, 6);
  for (const Case& c : cases) {
    CTQField* f = nullptr;
    ASSERT_EQ(table->GetField(c.name, f), TQ_SUCCESS) << c.name;
    EXPECT_EQ(f->Info().sqlType, c.sqlType) << c.name;
    // For these columns the type the source reports and the mapped one are the same; a mapping
    // that changed one of them would show here.
    EXPECT_EQ(f->Info().nativeType, c.sqlType) << c.name;
    if (c.precision >= 0) EXPECT_EQ(f->Info().precision, c.precision) << c.name;
    EXPECT_EQ(IsLongColumnInfo(f->Info()), c.isLong) << c.name;
    EXPECT_FALSE(f->Info().nativeTypeName.empty()) << c.name;
    EXPECT_EQ(f->Info().writable, 1);
  }
}

// A table is made in three steps: CreateTableDef gives an object, AddFieldToCollection fills it
// with fields, and CreateTable sends the statement. The types and sizes asked for go partly beyond
// what the source offers, so the columns reported afterwards differ from the fields put in.
TEST_P(Catalog, CreateTableThroughTheTypeFallbacks) {
  Exec("DROP TABLE IF EXISTS odbc_made");
  CTQTable* table = nullptr;
  ASSERT_EQ(m_db->CreateTableDef(Key("odbc_made").c_str(), "", table), TQ_SUCCESS);
  // The ts row asks for type 93 by number and is expected back as SQL_TIMESTAMP; v asks for 300
  // characters and comes back with 255.
  struct Column {
    const char* name;
    short sqlType;
    TQLong precision;
    TQLong scale;
  } columns[] = {
      {"i", SQL_INTEGER, 10, 0}, {"n", SQL_NUMERIC, 15, 0},   {"v", SQL_VARCHAR, 300, 0},
      {"ts", 93, 19, 0},          {"dt", SQL_DATE, 10, 0},      {"memo", SQL_LONGVARCHAR, 2000, 0},
      {"bits", SQL_BIT, 1, 0},    {"r", SQL_REAL, 7, 0},
  };
  for (const Column& c : columns) {
    tagTQFieldInfo info;
    info.name = c.name;
    info.sqlType = c.sqlType;
    info.length = info.precision = c.precision;
    info.scale = c.scale;
    CTQField field(nullptr, info);
    ASSERT_EQ(table->AddFieldToCollection(field), TQ_SUCCESS);
    // The repeated add answers success although it changes nothing, so the return value does not
    // tell a caller that the name was taken. The count of 8 after CreateTable confirms it: eight
    // columns added twice would otherwise give 16.
    EXPECT_EQ(table->AddFieldToCollection(field), TQ_SUCCESS) << "a second one of a name is ignored";
  }
  ASSERT_EQ(table->CreateTable(), TQ_SUCCESS) << table->GetNativeErrorText();
  // The fields are now the columns as the data source reports them.
  int n = 0;
  ASSERT_EQ(table->GetFieldCollectionSize(n), TQ_SUCCESS);
  EXPECT_EQ(n, 8);
  CTQField* f = nullptr;
  ASSERT_EQ(table->GetField("v", f), TQ_SUCCESS);
  EXPECT_EQ(f->Info().precision, 255) << "varchar capped at the source's largest";
  ASSERT_EQ(table->GetField("ts", f), TQ_SUCCESS);
  EXPECT_EQ(f->Info().sqlType, SQL_TIMESTAMP);
  ASSERT_EQ(table->GetField("n", f), TQ_SUCCESS);
  // Without NUMERIC the column is made FLOAT, which SQLite reports as DOUBLE.
  EXPECT_EQ(f->Info().sqlType, IsPostgres() ? SQL_NUMERIC : SQL_DOUBLE);
  EXPECT_EQ(f->Info().nativeTypeName, IsPostgres() ? "numeric" : "float");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM odbc_made"), "0");

  // Unmappable types send nothing and say why.
  CTQTable* bad = nullptr;
  // Success here does not mean that a table exists: CreateTableDef prepares the object, and the
  // failure comes only from CreateTable.
  ASSERT_EQ(m_db->CreateTableDef(Key("odbc_never").c_str(), "", bad), TQ_SUCCESS);
  tagTQFieldInfo info;
  info.name = "x";
  // No mapping exists for 99. The number appears in the message, and the text after "Statement: "
  // is empty because no statement was built.
  info.sqlType = 99;
  CTQField field(nullptr, info);
  bad->AddFieldToCollection(field);
  EXPECT_EQ(bad->CreateTable(), TQ_FAILURE);
  EXPECT_EQ(bad->GetNativeErrorText(),
            "[ODBC, Session][ODBC, Table]Data Type - <99> is not Supported by Veltrane\nStatement: ");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM odbc_never"), "<none>");

  EXPECT_EQ(table->DropTable(), TQ_NOT_SUPPORTED) << "never success without dropping";
  EXPECT_EQ(table->AlterTable(*f), TQ_NOT_SUPPORTED);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM odbc_made"), "0");
}

// Ends the server process behind one connection, then checks that listing fails as a whole, that
// the failure lasts, and that reopening recovers from it.
TEST_P(Catalog, AFailedListingLeavesNoPartialList) {
  if (!IsPostgres()) GTEST_SKIP() << "needs a connection that can be cut from outside";
  MakeTable("cut", "x integer");
  CTQDatabase* victim = OpenDatabase(TQ_ODBC_DSN, m_dsn.c_str());
  ASSERT_NE(victim, nullptr);
  std::string pid;
  {
    // The process id must be that of the victim's own connection, so the query runs on a statement
    // allocated from its connection handle rather than through the Query helper.
    auto* odbc = dynamic_cast<CTQDatabaseODBC*>(victim);
    SQLHSTMT stmt;
    SQLAllocStmt(odbc->Gethdbc(), &stmt);
    char buffer[32] = {0};
    SQLLEN ind = 0;
    SQLExecDirect(stmt, (SQLCHAR*)"SELECT pg_backend_pid()", SQL_NTS);
    SQLFetch(stmt);
    SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &ind);
    // SQL_DROP frees the statement handle itself, not just its cursor.
    SQLFreeStmt(stmt, SQL_DROP);
    pid = buffer;
  }
  Exec("SELECT pg_terminate_backend(" + pid + ")");
  EXPECT_EQ(victim->BuildTableCollection(), TQ_FAILURE);
  EXPECT_FALSE(victim->GetNativeErrorText().empty());
  int n = -1;
  EXPECT_EQ(victim->GetTableCollectionSize(n), TQ_FAILURE) << "a later call does not take a partial list";
  // The failed state lasts until the database is closed and opened again; after that the list is
  // read afresh and odbc_cut is found in it.
  victim->Close();
  ASSERT_EQ(victim->Open(), TQ_SUCCESS);
  CTQTable* table = nullptr;
  EXPECT_EQ(victim->GetTableDef(Key("odbc_cut").c_str(), table), TQ_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Backends, Catalog, testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

}  // namespace
}  // namespace odbctest
