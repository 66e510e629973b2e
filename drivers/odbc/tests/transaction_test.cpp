// Transactions on a database object; everything else commits automatically.
#include <gtest/gtest.h>

#include "drivers/odbc/tests/odbc_fixture.h"
#include "foundation/ctqutils/tqresult.h"

namespace odbctest {
namespace {

class Transaction : public OdbcTest {};

TEST_P(Transaction, BeginCommitAndRollBack) {
  std::string t = MakeTable("txn", "id integer");
  auto* db = dynamic_cast<CTQDatabaseODBC*>(m_db);
  CTQAccessDef* ins = Def(Table(t), TQ_ACCESS_INSERT);
  CTQField* id = m_fields.Int("id", TQ_INOUT_IN);
  ins->AddToFields(id);
  auto insert = [&](int v) {
    FieldSet::SetInt(id, v);
    ASSERT_EQ(ins->ExecuteSQL(), TQ_SUCCESS) << ins->GetNativeErrorText();
  };

  insert(1);  // automatic commit
  ASSERT_EQ(db->BeginTransaction(), TQ_SUCCESS);
  EXPECT_TRUE(db->InTransaction());
  EXPECT_EQ(db->BeginTransaction(), TQ_ALREADY_PRESENT);
  insert(2);
  ASSERT_EQ(db->RollbackTransaction(), TQ_SUCCESS);
  EXPECT_FALSE(db->InTransaction());
  EXPECT_EQ(Query("SELECT COUNT(*) FROM " + t), "1");

  ASSERT_EQ(db->BeginTransaction(), TQ_SUCCESS);
  insert(3);
  insert(4);
  ASSERT_EQ(db->CommitTransaction(), TQ_SUCCESS);
  insert(5);  // automatic commit again
  EXPECT_EQ(Query("SELECT COUNT(*) FROM " + t), "4");
  EXPECT_EQ(db->CommitTransaction(), TQ_FAILURE);
  EXPECT_NE(db->GetNativeErrorText().find("No transaction is open"), std::string::npos);

  // Closing with a transaction open does not commit it.
  ASSERT_EQ(db->BeginTransaction(), TQ_SUCCESS);
  insert(6);
  db->Close();
  ASSERT_EQ(db->Open(), TQ_SUCCESS);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM " + t), "4");
  // The definition's statements went with the old connection: using it again
  // is an error with its text, not a call on a freed handle.
  FieldSet::SetInt(id, 7);
  EXPECT_EQ(ins->ExecuteSQL(), TQ_FAILURE);
  EXPECT_FALSE(ins->GetNativeErrorText().empty());
  EXPECT_EQ(Query("SELECT COUNT(*) FROM " + t), "4");
  EXPECT_EQ(db->BeginTransaction(), TQ_SUCCESS);
  CTQDatabase* closed = nullptr;
  m_factory.CreateTQDatabase(m_session, TQ_ODBC_DSN, "", m_dsn.c_str(), "", closed);
  EXPECT_EQ(dynamic_cast<CTQDatabaseODBC*>(closed)->BeginTransaction(), TQ_NOT_CONNECTED);
  m_factory.ReleaseTQDatabase(closed);
}

INSTANTIATE_TEST_SUITE_P(Backends, Transaction, testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

}  // namespace
}  // namespace odbctest
