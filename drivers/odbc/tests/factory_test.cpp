// The class factory creates this driver's objects for connection type 1.
#include <gtest/gtest.h>

#include "drivers/odbc/tests/odbc_fixture.h"
#include "foundation/ctqutils/tqresult.h"

namespace odbctest {
namespace {

// Checks that the factory hands back the ODBC classes behind its general interface, and in what
// state: the session with an environment handle, the database without a connection, the access
// definition with a statement handle but closed. The fixture has already opened m_session and
// m_db.
class Factory : public OdbcTest {};

TEST_P(Factory, CreatesTheOdbcClassesForTypeOne) {
  EXPECT_TRUE(CTQClassFactory::IsServed(TQ_CONN_ODBC));
  EXPECT_NE(dynamic_cast<CTQSessionODBC*>(m_session), nullptr);
  EXPECT_NE(dynamic_cast<CTQSessionODBC*>(m_session)->Gethenv(), nullptr);
  CTQDatabase* db = nullptr;
  ASSERT_EQ(m_factory.CreateTQDatabase(m_session, TQ_ODBC_INFORMIX9, "S", "D", "B", db), TQ_SUCCESS);
  auto* odbc = dynamic_cast<CTQDatabaseODBC*>(db);
  ASSERT_NE(odbc, nullptr);
  EXPECT_EQ(odbc->GetODBCType(), TQ_ODBC_INFORMIX9);
  EXPECT_EQ(odbc->GetParent(), m_session);
  EXPECT_EQ(odbc->Gethdbc(), nullptr) << "created closed";
  // This database did not come from OpenDatabase, so TearDown does not know it and the test
  // releases it.
  ASSERT_EQ(m_factory.ReleaseTQDatabase(db), TQ_SUCCESS);
  EXPECT_EQ(db, nullptr);

  std::string t = MakeTable("factory", "x integer");
  CTQAccessDef* def = nullptr;
  ASSERT_EQ(m_factory.CreateTQAccessDef(Table(t), TQ_ACCESSDEF_STATEMENT, TQ_ACCESS_SELECT, "", def), TQ_SUCCESS);
  auto* odbcDef = dynamic_cast<CTQAccessDefODBC*>(def);
  ASSERT_NE(odbcDef, nullptr);
  EXPECT_NE(odbcDef->GetStatementHandle(), nullptr);
  EXPECT_TRUE(odbcDef->bIsClosed());
  EXPECT_EQ(def->GetAssociatedDB(), m_db);
  // A session's error record is shared by its objects.
  def->SetNativeErrorCode(77);
  EXPECT_EQ(m_db->GetNativeErrorCode(), 77);
  EXPECT_EQ(m_session->GetNativeErrorCode(), 77);
  // Created without Def, so it is not in m_defs and has to be released here, before TearDown
  // releases m_db.
  m_factory.ReleaseTQAccessDef(def);
  EXPECT_EQ(def, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Backends, Factory, testing::Values(Backend::kSqlite), BackendName);

}  // namespace
}  // namespace odbctest
