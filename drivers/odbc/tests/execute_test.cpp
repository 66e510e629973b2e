// Insert, select, update and delete with bound parameters, NULLs, row counts,
// cursor update and delete of the current row, and the statement sequence.
#include <gtest/gtest.h>

#include <cstring>

#include "drivers/odbc/tests/odbc_fixture.h"
#include "foundation/ctqutils/tqresult.h"
#include "foundation/tqserverutil/tqvalue.h"

namespace odbctest {
namespace {

// Runs insert, select, update and delete through access definitions on a four-column table that
// SetUp makes for each test. A test adds fields to a definition, sets values in the fields'
// buffers and executes; fetched rows arrive in the buffers of the output fields. Since values are
// taken at execution, one definition can run again with new ones. An open record set blocks the
// next execution until CloseRecordSet. Results are mostly checked with separate queries through
// the Query helper.
class Execute : public OdbcTest {
 protected:
  void SetUp() override {
    OdbcTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so without this
    // check the code below would run without a usable database.
    if (IsSkipped() || HasFatalFailure()) return;
    m_name = MakeTable("exec_" + std::string(IsPostgres() ? "pg" : "lite"),
                       "id integer, name varchar(40), amount double precision, ts timestamp");
    m_table = Table(m_name);
    ASSERT_NE(m_table, nullptr);
  }

  // Inserts one row through a definition of its own; a null name stores NULL. The ASSERT leaves
  // only this helper, so a test goes on after a failed insert unless a later check stops it.
  void Insert(int id, const char* name, double amount) {
    CTQAccessDef* ins = Def(m_table, TQ_ACCESS_INSERT);
    CTQField* fid = m_fields.Int("id", TQ_INOUT_IN);
    // 41 leaves room for the 40 characters of the column and a terminating zero.
    CTQField* fname = m_fields.Text("name", TQ_INOUT_IN, 41);
    CTQField* famount = m_fields.Double("amount", TQ_INOUT_IN);
    CTQField* fts = m_fields.Stamp("ts", TQ_INOUT_IN);
    for (CTQField* f : {fid, fname, famount, fts}) ins->AddToFields(f);
    FieldSet::SetInt(fid, id);
    name ? FieldSet::SetText(fname, name) : FieldSet::SetNull(fname);
    FieldSet::SetDouble(famount, amount);
    // The id becomes the seconds, so each row has its own time: id 3 gives 10:00:03. Tests rely on
    // this, and ids have to stay below 60.
    TQTimestamp ts{1998, 1, 2, 10, 0, static_cast<std::uint16_t>(id), 0};
    std::memcpy(fts->Info().value, &ts, sizeof ts);
    *fts->Info().indicator = sizeof ts;
    ASSERT_EQ(ins->ExecuteSQL(), TQ_SUCCESS) << ins->GetNativeErrorText();
    EXPECT_EQ(ins->GetRowCount(), 1u);
  }

  std::string m_name;
  CTQTable* m_table = nullptr;
};

TEST_P(Execute, InsertSelectUpdateDeleteWithParameters) {
  Insert(1, "one", 1.5);
  Insert(2, nullptr, 2.5);
  Insert(3, "three", 3.5);

  CTQAccessDef* sel = Def(m_table, TQ_ACCESS_SELECT);
  CTQField* id = m_fields.Int("id", TQ_INOUT_OUT);
  CTQField* name = m_fields.Text("name", TQ_INOUT_OUT, 41);
  CTQField* ts = m_fields.Stamp("ts", TQ_INOUT_OUT);
  // Sorting by id makes the fetch order certain: row 2 comes first, then row 3.
  id->Info().sortPosition = 1;
  for (CTQField* f : {id, name, ts}) sel->AddToFields(f);
  // The id column is used twice, by one field that receives it and by this one that supplies the
  // value for the marker in "id > ?". With 1 in it, rows 2 and 3 qualify.
  CTQField* low = m_fields.Int("id", TQ_INOUT_SEARCH);
  FieldSet::SetInt(low, 1);
  sel->AddToSearchFields(low);
  ASSERT_EQ(sel->PassPredicate("id > ?"), 0);
  CTQRecordSet* rs = nullptr;
  ASSERT_EQ(sel->ExecuteSQL(rs), TQ_SUCCESS) << sel->GetNativeErrorText();
  ASSERT_NE(rs, nullptr);
  ASSERT_EQ(rs->FetchNextRecord(), TQ_SUCCESS);
  EXPECT_EQ(FieldSet::GetInt(id), 2);
  EXPECT_TRUE(FieldSet::IsNull(name));
  ASSERT_EQ(rs->FetchNextRecord(), TQ_SUCCESS);
  EXPECT_EQ(FieldSet::GetInt(id), 3);
  EXPECT_EQ(FieldSet::GetText(name), "three");
  TQTimestamp got{};
  std::memcpy(&got, ts->Info().value, sizeof got);
  EXPECT_EQ(got.year, 1998);
  EXPECT_EQ(got.second, 3);
  EXPECT_EQ(rs->FetchNextRecord(), TQ_NO_MORE_ROWS);
  // The end of the rows can also be read from the access definition, not only from the fetch's
  // return value.
  EXPECT_EQ(sel->GetDILErrorCode(), TQ_NO_MORE_ROWS);
  // Needed for the second run of sel further down: executing while a record set is open is
  // refused.
  EXPECT_EQ(sel->CloseRecordSet(), TQ_SUCCESS);

  CTQAccessDef* upd = Def(m_table, TQ_ACCESS_UPDATE);
  CTQField* newName = m_fields.Text("name", TQ_INOUT_IN, 41);
  upd->AddToFields(newName);
  // No predicate is passed for this update; the search field alone limits it to the row with that
  // id.
  CTQField* key = m_fields.Int("id", TQ_INOUT_SEARCH);
  upd->AddToSearchFields(key);
  FieldSet::SetText(newName, "two");
  FieldSet::SetInt(key, 2);
  ASSERT_EQ(upd->ExecuteSQL(), TQ_SUCCESS) << upd->GetNativeErrorText();
  EXPECT_EQ(upd->GetRowCount(), 1u);
  // Only the buffer changes before the definition runs again. Matching no row is a success with a
  // count of 0, so a caller has to look at the count to know whether anything was updated.
  FieldSet::SetInt(key, 99);
  ASSERT_EQ(upd->ExecuteSQL(), TQ_SUCCESS);
  EXPECT_EQ(upd->GetRowCount(), 0u) << "the count the engine uses to claim a row";
  EXPECT_EQ(Query("SELECT name FROM " + m_name + " WHERE id = 2"), "two");

  CTQAccessDef* del = Def(m_table, TQ_ACCESS_DELETE);
  CTQField* delKey = m_fields.Int("id", TQ_INOUT_SEARCH);
  del->AddToSearchFields(delKey);
  FieldSet::SetInt(delKey, 1);
  ASSERT_EQ(del->ExecuteSQL(), TQ_SUCCESS) << del->GetNativeErrorText();
  EXPECT_EQ(del->GetRowCount(), 1u);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM " + m_name), "2");

  // Executing again (the sequence the kernel uses for every row) runs again.
  ASSERT_EQ(sel->ExecuteSQL(rs), TQ_SUCCESS);
  int rows = 0;
  while (rs->FetchNextRecord() == TQ_SUCCESS) ++rows;
  EXPECT_EQ(rows, 2);
}

TEST_P(Execute, CursorUpdateAndDeleteTouchOnlyTheCurrentRow) {
  // All three names are equal, so a statement that picked its row by name would change every row;
  // only the id tells them apart.
  for (int i = 1; i <= 3; ++i) Insert(i, "same", i);
  CTQAccessDef* sel = Def(m_table, TQ_ACCESS_SELECT);
  CTQField* id = m_fields.Int("id", TQ_INOUT_OUT);
  // Marks id as the key by which the cursor statements find the current row.
  id->Info().keyPosition = 1;
  id->Info().sortPosition = 1;
  CTQField* name = m_fields.Text("name", TQ_INOUT_OUT, 41);
  // A second field on the same column: the output field receives the fetched name, while this one
  // holds the new value for CursorUpdate.
  CTQField* newName = m_fields.Text("name", TQ_INOUT_IN, 41);
  for (CTQField* f : {id, name, newName}) sel->AddToFields(f);
  CTQRecordSet* rs = nullptr;
  ASSERT_EQ(sel->ExecuteSQL(rs), TQ_SUCCESS) << sel->GetNativeErrorText();
  ASSERT_EQ(rs->FetchNextRecord(), TQ_SUCCESS);
  ASSERT_EQ(rs->FetchNextRecord(), TQ_SUCCESS);
  ASSERT_EQ(FieldSet::GetInt(id), 2);
  FieldSet::SetText(newName, "changed");
  ASSERT_EQ(rs->CursorUpdate(), TQ_SUCCESS) << rs->GetNativeErrorText();
  EXPECT_EQ(rs->GetRowCount(), 1u);
  // The record set stays usable after a cursor update, and the next fetch goes on to row 3.
  ASSERT_EQ(rs->FetchNextRecord(), TQ_SUCCESS);
  ASSERT_EQ(FieldSet::GetInt(id), 3);
  ASSERT_EQ(rs->CursorDelete(), TQ_SUCCESS) << rs->GetNativeErrorText();
  EXPECT_EQ(rs->GetRowCount(), 1u);
  sel->CloseRecordSet();
  EXPECT_EQ(Query("SELECT COUNT(*) FROM " + m_name), "2");
  EXPECT_EQ(Query("SELECT name FROM " + m_name + " WHERE id = 2"), "changed");
  EXPECT_EQ(Query("SELECT name FROM " + m_name + " WHERE id = 1"), "same");
}

// No field has a keyPosition here, and both rows have the same name, so the current row could not
// be singled out. Both cursor calls must fail before they change anything; the final count of 2
// rows still named "a" shows that they did.
TEST_P(Execute, CursorStatementsNeedAKeyColumn) {
  Insert(1, "a", 1);
  Insert(2, "a", 2);
  CTQAccessDef* sel = Def(m_table, TQ_ACCESS_SELECT);
  CTQField* name = m_fields.Text("name", TQ_INOUT_OUT, 41);
  CTQField* newName = m_fields.Text("name", TQ_INOUT_IN, 41);
  sel->AddToFields(name);
  sel->AddToFields(newName);
  CTQRecordSet* rs = nullptr;
  ASSERT_EQ(sel->ExecuteSQL(rs), TQ_SUCCESS) << sel->GetNativeErrorText();
  ASSERT_EQ(rs->FetchNextRecord(), TQ_SUCCESS);
  FieldSet::SetText(newName, "b");
  EXPECT_EQ(rs->CursorUpdate(), TQ_FAILURE);
  EXPECT_NE(rs->GetNativeErrorText().find("No key column"), std::string::npos) << rs->GetNativeErrorText();
  EXPECT_EQ(rs->CursorDelete(), TQ_FAILURE);
  sel->CloseRecordSet();
  EXPECT_EQ(Query("SELECT COUNT(*) FROM " + m_name + " WHERE name = 'a'"), "2");
}

// Follows the allowed order of calls. Execution without a record set may be repeated; once
// OpenRecordSet has succeeded, a second open and a new execution are both refused until
// CloseRecordSet.
TEST_P(Execute, StatementSequenceErrors) {
  Insert(1, "a", 1);
  CTQAccessDef* sel = Def(m_table, TQ_ACCESS_SELECT);
  sel->AddToFields(m_fields.Int("id", TQ_INOUT_OUT));
  ASSERT_EQ(sel->ExecuteSQL(), TQ_SUCCESS);
  ASSERT_EQ(sel->ExecuteSQL(), TQ_SUCCESS) << "twice without a record set";
  CTQRecordSet* rs = nullptr;
  ASSERT_EQ(sel->OpenRecordSet(rs), TQ_SUCCESS);
  // Starts as a non-null value that must not be dereferenced, so the nullptr check below proves
  // that the failing call resets the pointer.
  CTQRecordSet* second = reinterpret_cast<CTQRecordSet*>(0x1);
  EXPECT_EQ(sel->OpenRecordSet(second), TQ_FAILURE);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(sel->GetNativeErrorText(), "[ODBC, Session][ODBC, AccessDef]Result Set is still pending");
  EXPECT_EQ(sel->ExecuteSQL(), TQ_FAILURE);
  EXPECT_EQ(sel->GetNativeErrorText(), "[ODBC, Session][ODBC, AccessDef]Function Sequence error");
  EXPECT_EQ(sel->GetNativeErrorCode(), TQ_DRIVER_MARKER);
  EXPECT_EQ(sel->CloseRecordSet(), TQ_SUCCESS);
  EXPECT_EQ(sel->ExecuteSQL(), TQ_SUCCESS);
}

TEST_P(Execute, BadDefinitionsAreRefusedWithTheirMessages) {
  // Each row spoils one thing, and PrepareSQL refuses it before anything is executed: the first an
  // unknown column, the second a C type, the third an SQL type. The marker number is 1 because the
  // definition has a single field.
  struct Case {
    const char* name;
    short cType;
    short sqlType;
    const char* message;
  } cases[] = {
      {"nope", 4, 4, "Column nope is not found in table "},
      {"id", 2, 4, "Invalid Data Type for Parameter Marker 1"},
      {"id", 4, -5, "Invalid SQL Data Type for Parameter Marker 1"},
  };
  for (const Case& c : cases) {
    CTQAccessDef* ins = Def(m_table, TQ_ACCESS_INSERT);
    ins->AddToFields(m_fields.Add(c.name, TQ_INOUT_IN, c.cType, c.sqlType, 8));
    EXPECT_EQ(ins->PrepareSQL(), TQ_FAILURE) << c.message;
    EXPECT_NE(ins->GetNativeErrorText().find(c.message), std::string::npos) << ins->GetNativeErrorText();
    EXPECT_EQ(ins->GetNativeErrorCode(), TQ_DRIVER_MARKER);
  }
  CTQAccessDef* sel = Def(m_table, TQ_ACCESS_SELECT);
  // This definition has no fields yet, and a select needs at least one.
  EXPECT_EQ(sel->PrepareSQL(), TQ_FAILURE);
  EXPECT_NE(sel->GetNativeErrorText().find("No columns specified for select statement"), std::string::npos);
  EXPECT_EQ(Def(m_table, TQ_ACCESS_CREATE)->PrepareSQL(), TQ_NOT_SUPPORTED);
  EXPECT_EQ(Def(m_table, TQ_ACCESS_ALTER)->PrepareSQL(), TQ_NOT_SUPPORTED);

  // A data-source failure carries its diagnostics and the statement text.
  CTQAccessDef* bad = Def(m_table, TQ_ACCESS_SELECT, "SELECT NOPE FROM nowhere_at_all");
  EXPECT_EQ(bad->ExecuteSQL(), TQ_FAILURE);
  EXPECT_NE(bad->GetNativeErrorText().find("\nStatement: SELECT NOPE FROM nowhere_at_all"), std::string::npos)
      << bad->GetNativeErrorText();
  EXPECT_EQ(bad->GetDILErrorCode(), TQ_DRIVER_MARKER_POSITIVE);
}

// Conditions holding literals in place of markers must reach the source with their meaning intact.
// The quote in "it's" comes in through a bound parameter and needs no doubling.
TEST_P(Execute, ConditionsWithLiteralsRunAsWritten) {
  Insert(1, "it's", 1);
  Insert(2, "b", 2);
  // Each condition matches one of the two rows. Row 1 has the time 10:00:01 and the amount 1, so
  // it alone is before 10:00:02 and above 0.5; in the last one, (2 + 1) * 2 = 6 picks row 2.
  struct Case {
    const char* condition;
    int expectedId;
  } cases[] = {
      {"name = 'b'", 2},
      {"ts < {ts '1998-01-02 10:00:02'} AND amount > 0.5", 1},
      {"amount >= 2 OR name LIKE 'x%'", 2},
      {"(id + 1) * 2 = 6", 2},
  };
  for (const Case& c : cases) {
    CTQAccessDef* sel = Def(m_table, TQ_ACCESS_SELECT);
    CTQField* id = m_fields.Int("id", TQ_INOUT_OUT);
    sel->AddToFields(id);
    ASSERT_EQ(sel->PassPredicate(c.condition), 0) << c.condition;
    CTQRecordSet* rs = nullptr;
    ASSERT_EQ(sel->ExecuteSQL(rs), TQ_SUCCESS) << c.condition << ": " << sel->GetNativeErrorText();
    ASSERT_EQ(rs->FetchNextRecord(), TQ_SUCCESS) << c.condition << ": " << sel->GetSQL();
    EXPECT_EQ(FieldSet::GetInt(id), c.expectedId) << sel->GetSQL();
    // The second fetch shows that the condition matched no other row, which a condition lost on
    // the way would do.
    EXPECT_EQ(rs->FetchNextRecord(), TQ_NO_MORE_ROWS) << sel->GetSQL();
  }
}

TEST_P(Execute, IncrementalColumnsAreReadBackByKey) {
  Insert(7, "x", 1);
  // The 42 is written outside the definition, and the update below sets only the name. Finding 42
  // in the amount field therefore proves that it was read back.
  Exec("UPDATE " + m_name + " SET amount = 42 WHERE id = 7");
  CTQAccessDef* upd = Def(m_table, TQ_ACCESS_UPDATE);
  upd->SetAccessDefType(TQ_ACCESSDEF_PROCEDURE);  // reads back on execution
  CTQField* name = m_fields.Text("name", TQ_INOUT_IN, 41);
  // An output field that is nevertheless given a value before execution: it is the key for reading
  // back, while the search field below chooses the row to update.
  CTQField* key = m_fields.Int("id", TQ_INOUT_OUT);
  key->Info().keyPosition = 1;
  CTQField* amount = m_fields.Double("amount", TQ_INOUT_OUT);
  // Marks amount as a column to fetch again after the update.
  amount->Info().incrPosition = 1;
  for (CTQField* f : {name, key, amount}) upd->AddToFields(f);
  CTQField* search = m_fields.Int("id", TQ_INOUT_SEARCH);
  upd->AddToSearchFields(search);
  FieldSet::SetText(name, "y");
  FieldSet::SetInt(search, 7);
  FieldSet::SetInt(key, 7);
  ASSERT_EQ(upd->ExecuteSQL(), TQ_SUCCESS) << upd->GetNativeErrorText();
  double got = 0;
  std::memcpy(&got, amount->Info().value, sizeof got);
  EXPECT_EQ(got, 42.0);
  // The search field still holds 7, so the update has a row to match, but reading back looks for
  // id 8 and finds none; that alone makes the execution fail.
  FieldSet::SetInt(key, 8);
  EXPECT_EQ(upd->ExecuteSQL(), TQ_FAILURE) << "a key that finds no row";
}

INSTANTIATE_TEST_SUITE_P(Backends, Execute, testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

}  // namespace
}  // namespace odbctest
