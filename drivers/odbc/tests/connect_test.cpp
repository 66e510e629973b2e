// Connecting by data-source name and through the fixed data sources of each
// kind, failed connects and their texts, and values that try to add attributes.
#include <gtest/gtest.h>

#include "drivers/odbc/tests/odbc_fixture.h"
#include "foundation/ctqutils/tqresult.h"
#include "testsupport/tq_test_env.h"

namespace odbctest {
namespace {

class Connect : public OdbcTest {};

TEST_P(Connect, FailedConnectsCarryTheDriverManagersTextButNoPassword) {
  CTQSession* session = nullptr;
  m_factory.CreateTQSession(TQ_CONN_ODBC, "x", "someone", "s3cret-pw", session);
  ASSERT_EQ(session->Open(), TQ_SUCCESS);
  struct Case {
    TQODBCType kind;
    const char* dataSource;
    const char* expected;
  } cases[] = {
      {TQ_ODBC_DSN, "no such source", "[ODBC, Session][ODBC DIL][unixODBC][Driver Manager]Data source name not found"},
      {TQ_ODBC_NONE, "", "[ODBC, Session][ODBC DIL][unixODBC][Driver Manager]"},
      {static_cast<TQODBCType>(14), "", "[ODBC, Session][ODBC DIL][unixODBC][Driver Manager]"},
      {TQ_ODBC_ORACLE7, "", "[ODBC, Session][ODBC DIL][unixODBC][Driver Manager]Data source name not found"},
  };
  for (const Case& c : cases) {
    CTQDatabase* db = nullptr;
    m_factory.CreateTQDatabase(session, c.kind, "srv", c.dataSource, "db", db);
    EXPECT_EQ(db->Open(), TQ_FAILURE) << c.kind;
    EXPECT_FALSE(db->IsConnected());
    EXPECT_EQ(session->GetNativeErrorText().rfind(c.expected, 0), 0u) << session->GetNativeErrorText();
    EXPECT_EQ(session->GetNativeErrorText().find("s3cret-pw"), std::string::npos);
    m_factory.ReleaseTQDatabase(db);
  }
  m_factory.ReleaseTQSession(session);
}

TEST_P(Connect, FixedDataSourcesPerKind) {
  if (IsPostgres()) {
    // "TQ SQL Server" names the PostgreSQL database; the password holds an
    // attribute that would point the connect at a database that does not
    // exist, and stays a plain value.
    ASSERT_TRUE(tqtest::AddPostgresDataSource("TQ SQL Server"));
    CTQSession* session = nullptr;
    m_factory.CreateTQSession(TQ_CONN_ODBC, "x", "postgres", "pw;DATABASE=nowhere;", session);
    session->Open();
    CTQDatabase* db = nullptr;
    m_factory.CreateTQDatabase(session, TQ_ODBC_SQLSERVER, tqtest::PostgresSocketDir().c_str(), "ignored", "tqtest",
                               db);
    EXPECT_EQ(db->Open(), TQ_SUCCESS) << session->GetNativeErrorText();
    m_factory.ReleaseTQDatabase(db);
    // A database value with an attribute of its own is taken whole, so the
    // connect fails on that name instead of reaching tqtest.
    m_factory.CreateTQDatabase(session, TQ_ODBC_SQLSERVER, tqtest::PostgresSocketDir().c_str(), "",
                               "nowhere;DATABASE=tqtest", db);
    EXPECT_EQ(db->Open(), TQ_FAILURE);
    EXPECT_NE(session->GetNativeErrorText().find("nowhere"), std::string::npos) << session->GetNativeErrorText();
    EXPECT_EQ(session->GetNativeErrorText().find("pw;DATABASE"), std::string::npos);
    m_factory.ReleaseTQDatabase(db);
    m_factory.ReleaseTQSession(session);
    return;
  }
  std::string file = tqtest::AddSqliteDataSource("TQ Access");
  CTQDatabase* db = OpenDatabase(TQ_ODBC_ACCESS, "ignored", "", file.c_str());
  ASSERT_NE(db, nullptr) << m_session->GetNativeErrorText();
  EXPECT_TRUE(db->IsConnected());
  EXPECT_EQ(db->GetODBCType(), TQ_ODBC_ACCESS);
  EXPECT_EQ(db->Close(), TQ_SUCCESS);
  EXPECT_FALSE(db->IsConnected());
  EXPECT_EQ(db->Open(), TQ_SUCCESS) << "a database opens again after Close";
}

INSTANTIATE_TEST_SUITE_P(Backends, Connect, testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

}  // namespace
}  // namespace odbctest
