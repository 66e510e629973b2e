// The exact statement texts of every access type.
#include <gtest/gtest.h>

#include "drivers/odbc/tests/odbc_fixture.h"
#include "foundation/ctqutils/tqresult.h"

namespace odbctest {
namespace {

class StatementText : public OdbcTest {
 protected:
  void SetUp() override {
    OdbcTest::SetUp();
    // A skip or fatal failure in the base set-up returns only from that function, so it has to be
    // checked before the table is made.
    if (IsSkipped() || HasFatalFailure()) return;
    m_name = MakeTable("emp", "id integer, name varchar(40), k1 integer, k2 integer, memo text, \"q\"\"t\" integer");
    m_table = Table(m_name);
  }
  // The text a definition prepares to (prepared against the real data source).
  std::string Prepared(CTQAccessDef* def) {
    // EXPECT, since a fatal ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(def->PrepareSQL(), TQ_SUCCESS) << def->GetNativeErrorText();
    return def->GetSQL();
  }
  std::string m_name;
  CTQTable* m_table = nullptr;
};

TEST_P(StatementText, EveryAccessType) {
  // The blanks around the table reference explain the double blanks in the expected texts. Apart
  // from this reference both backends must give the same statements.
  const std::string t = IsPostgres() ? " \"public\".\"odbc_emp\" " : " \"odbc_emp\" ";
  CTQAccessDef* sel = Def(m_table, TQ_ACCESS_SELECT);
  sel->AddToFields(m_fields.Int("id", TQ_INOUT_OUT));
  sel->AddToFields(m_fields.Text("name", TQ_INOUT_OUT, 41));
  EXPECT_EQ(Prepared(sel), "SELECT \"id\",\"name\" FROM " + t);

  CTQAccessDef* sorted = Def(m_table, TQ_ACCESS_SELECT);
  CTQField* a = m_fields.Int("id", TQ_INOUT_OUT);
  CTQField* b = m_fields.Text("name", TQ_INOUT_OUT, 41);
  CTQField* expr = m_fields.Int("id*2", TQ_INOUT_OUT);
  // Sort positions, not the order of adding, arrange ORDER BY: name at 1 precedes id at 2.
  // Direction 2 writes DESC, and an unset one writes no keyword.
  a->Info().sortPosition = 2;
  b->Info().sortPosition = 1;
  b->Info().sortDirection = 2;
  for (CTQField* f : {a, b, expr}) sorted->AddToFields(f);
  CTQField* s1 = m_fields.Int("k1", TQ_INOUT_SEARCH);
  CTQField* s2 = m_fields.Int("k2", TQ_INOUT_SEARCH);
  sorted->AddToSearchFields(s1);
  sorted->AddToSearchFields(s2);
  EXPECT_EQ(Prepared(sorted), "SELECT \"id\",\"name\",id*2 FROM " + t +
                                  "  WHERE  \"k1\" = ? AND  \"k2\" = ?  ORDER BY \"name\" DESC  , \"id\"");

  CTQAccessDef* cond = Def(m_table, TQ_ACCESS_SELECT);
  cond->AddToFields(m_fields.Int("id", TQ_INOUT_OUT));
  cond->AddToSearchFields(m_fields.Int("k1", TQ_INOUT_SEARCH));
  // The predicate replaces the comparison the search field would otherwise produce. Its column
  // names get quoted while the marker and the literal stay. The native predicate below is joined
  // with AND, its text unchanged.
  ASSERT_EQ(cond->PassPredicate("k1 > ? AND name = 'x'"), 0);
  cond->PassNativePredicate("k2 > 5");
  EXPECT_EQ(Prepared(cond), "SELECT \"id\" FROM " + t +
                                "  WHERE  ((\"k1\" > ? ) AND (\"name\" = 'x' ) )   AND  (k2 > 5) ");

  CTQAccessDef* ins = Def(m_table, TQ_ACCESS_INSERT);
  // Added first but written last: the long column (SQL type -1) moves behind the others. The
  // expression id*2 is left out, so three columns match three markers.
  ins->AddToFields(m_fields.Text("memo", TQ_INOUT_IN, 100, -1));
  ins->AddToFields(m_fields.Int("id", TQ_INOUT_IN));
  ins->AddToFields(m_fields.Int("id*2", TQ_INOUT_IN));
  ins->AddToFields(m_fields.Int("q\"t", TQ_INOUT_IN));
  EXPECT_EQ(Prepared(ins), "INSERT INTO " + t + "(\"id\",\"q\"\"t\",\"memo\")  VALUES (?,?,?) ");

  CTQAccessDef* upd = Def(m_table, TQ_ACCESS_UPDATE);
  upd->AddToFields(m_fields.Text("name", TQ_INOUT_IN, 41));
  upd->AddToFields(m_fields.Int("k2", TQ_INOUT_IN));
  upd->AddToSearchFields(m_fields.Int("id", TQ_INOUT_SEARCH));
  EXPECT_EQ(Prepared(upd), "UPDATE " + t + " SET \"name\" = ?,\"k2\" = ?  WHERE  \"id\" = ?");

  CTQAccessDef* del = Def(m_table, TQ_ACCESS_DELETE);
  del->AddToSearchFields(m_fields.Int("id", TQ_INOUT_SEARCH));
  EXPECT_EQ(Prepared(del), "DELETE FROM " + t + "  WHERE  \"id\" = ?");
  // Without search fields there is no WHERE, so this text covers the whole table. It is only
  // prepared here, not run.
  EXPECT_EQ(Prepared(Def(m_table, TQ_ACCESS_DELETE)), "DELETE FROM " + t);

  CTQAccessDef* cur = Def(m_table, TQ_ACCESS_SELECT);
  CTQField* key = m_fields.Int("id", TQ_INOUT_OUT);
  key->Info().keyPosition = 1;
  CTQField* inc = m_fields.Int("k1", TQ_INOUT_OUT);
  inc->Info().incrPosition = 1;
  // The input field name stays out of the select list and becomes the SET part of the cursor
  // update. The key field id forms the WHERE of the three companion statements, and k1, with its
  // increment position, is what the return select reads back.
  for (CTQField* f : {key, inc, m_fields.Text("name", TQ_INOUT_IN, 41)}) cur->AddToFields(f);
  EXPECT_EQ(Prepared(cur), "SELECT \"id\",\"k1\" FROM " + t);
  auto* odbc = dynamic_cast<CTQAccessDefODBC*>(cur);
  EXPECT_EQ(odbc->GetCursorUpdateStmt(), "UPDATE " + t + " SET \"name\" = ?  WHERE  \"id\" = ?");
  EXPECT_EQ(odbc->GetCursorDeleteStmt(), "DELETE FROM " + t + "  WHERE  \"id\" = ?");
  EXPECT_EQ(odbc->GetReturnSelectStmt(), "SELECT \"k1\" FROM " + t + "  WHERE  \"id\" = ?");

  // Cursor names count per database.
  EXPECT_EQ(dynamic_cast<CTQAccessDefODBC*>(sel)->GetCursorName(), "TQSCUR01");
  // The numbers depend on sel and sorted being the first two definitions of this test, so one
  // placed ahead of them could shift both names.
  EXPECT_EQ(dynamic_cast<CTQAccessDefODBC*>(sorted)->GetCursorName(), "TQSCUR02");
  // A text given by the caller is prepared as it stands.
  EXPECT_EQ(Prepared(Def(m_table, TQ_ACCESS_SELECT, "SELECT 1")), "SELECT 1");
}

INSTANTIATE_TEST_SUITE_P(Backends, StatementText, testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

}  // namespace
}  // namespace odbctest
