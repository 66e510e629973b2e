// Update arrays: the cursor updates of a select, queued instead of run, are
// written together, all or none; an array refused by a row, or whose rows
// did not each update exactly one row, leaves each row to be written alone
// with its own error and row count, and a queued row's values can be put
// back into the fields. Written together, the updates end as written alone.
// On PostgreSQL an array can be handed off and written on a connection of
// its own, in its own transaction, all or none.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "drivers/odbc/tests/odbc_fixture.h"
#include "foundation/ctqutils/tqresult.h"
#include "foundation/dilcore/tqdatabase.h"

namespace odbctest {
namespace {

class UpdateArrays : public OdbcTest {
 protected:
  void SetUp() override {
    OdbcTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // No primary key: a key may stand for several rows.
    m_name = MakeTable("upd_" + std::string(IsPostgres() ? "pg" : "lite"),
                       "id integer, name varchar(40) CHECK (name <> 'refused'), memo text");
    for (int i = 1; i <= 4; ++i)
      Exec("INSERT INTO " + m_name + " VALUES (" + std::to_string(i) + ", 'old', 'old memo')");
    m_table = Table(m_name);
    ASSERT_NE(m_table, nullptr);
    m_sel = Def(m_table, TQ_ACCESS_SELECT);
    m_id = m_fields.Int("id", TQ_INOUT_OUT);
    m_id->Info().keyPosition = 1;
    m_name2 = m_fields.Text("name", TQ_INOUT_IN, 41);
    m_memo = m_fields.Text("memo", TQ_INOUT_IN, 4096, -1);
    for (CTQField* f : {m_id, m_name2, m_memo}) m_sel->AddToFields(f);
    m_search = m_fields.Int("id", TQ_INOUT_SEARCH);
    m_sel->AddToSearchFields(m_search);
    ASSERT_EQ(m_sel->PassPredicate("id = ?"), 0);
    ASSERT_EQ(m_sel->BeginRowArray(100), TQ_SUCCESS) << m_sel->GetNativeErrorText();
  }

  // Queues the update of the row with key id, as the kernel does for a
  // document found: the row looked up by key, the new values in the fields,
  // the long value completing the update.
  void Queue(int id, const char* name) {
    FieldSet::SetInt(m_search, id);
    CTQRecordSet* rs = nullptr;
    ASSERT_EQ(m_sel->ExecuteSQL(rs), TQ_SUCCESS) << m_sel->GetNativeErrorText();
    ASSERT_EQ(rs->FetchNextRecord(), TQ_SUCCESS) << rs->GetNativeErrorText();
    ASSERT_EQ(FieldSet::GetInt(m_id), id);
    FieldSet::SetText(m_name2, name);
    FieldSet::SetText(m_memo, std::string("memo of ") + name);
    ASSERT_EQ(rs->CursorUpdate(), TQ_SUCCESS) << rs->GetNativeErrorText();
    ASSERT_EQ(rs->UpdateValue(), TQ_SUCCESS) << rs->GetNativeErrorText();
    EXPECT_EQ(rs->GetRowCount(), 1u) << "a queued update counts as the row it finds";
    m_sel->CloseRecordSet();
  }

  std::string Names() {
    std::string all;
    for (int i = 1; i <= 4; ++i)
      all += Query("SELECT name FROM " + m_name + " WHERE id = " + std::to_string(i)) + (i < 4 ? "," : "");
    return all;
  }

  std::string m_name;
  CTQTable* m_table = nullptr;
  CTQAccessDef* m_sel = nullptr;
  CTQField* m_id = nullptr;
  CTQField* m_name2 = nullptr;
  CTQField* m_memo = nullptr;
  CTQField* m_search = nullptr;
};

TEST_P(UpdateArrays, QueuedUpdatesAreWrittenTogether) {
  Queue(1, "one");
  Queue(3, "three");
  EXPECT_EQ(m_sel->QueuedRows(), 2u);
  EXPECT_EQ(Names(), "old,old,old,old") << "queued, not written";
  ASSERT_EQ(m_sel->WriteRowArray(), TQ_SUCCESS) << m_sel->GetNativeErrorText();
  EXPECT_EQ(m_sel->QueuedRows(), 0u);
  EXPECT_EQ(m_sel->GetLastRowCount(), 2);
  EXPECT_EQ(Names(), "one,old,three,old");
  EXPECT_EQ(Query("SELECT memo FROM " + m_name + " WHERE id = 3"), "memo of three") << "the long value went along";
  m_sel->EndRowArray();
  Queue(2, "two");
  EXPECT_EQ(Names(), "one,two,three,old") << "without the array an update runs at once";
}

// Each refused array is undone whole; its rows written alone then give each
// its own result and row count, with the values of the row being read kept
// aside meanwhile.
TEST_P(UpdateArrays, ARefusedArrayLeavesEachRowToBeWrittenAlone) {
  struct Case {
    const char* what;
    int key;             // of the second of three updates
    const char* name;
    bool gone;           // its row is deleted before the array is written
    TQLong alone;        // its result written alone (-2: either, as the data source tells no row)
    long rows;           // and its row count
  };
  const Case cases[] = {
      {"refused by the table", 2, "refused", false, TQ_FAILURE, 0},
      {"a key whose row is gone", 2, "gone", true, -2, 0},
      {"a key that stands for two rows", 4, "both", false, TQ_SUCCESS, 2},
  };
  Exec("INSERT INTO " + m_name + " VALUES (4, 'old', 'old memo')");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Queue(1, "first");
    Queue(c.key, c.name);
    Queue(3, "third");
    if (c.gone) Exec("DELETE FROM " + m_name + " WHERE id = " + std::to_string(c.key));
    const std::string before = Names();
    EXPECT_NE(m_sel->WriteRowArray(), TQ_SUCCESS);
    EXPECT_EQ(Names(), before) << "all or none";
    ASSERT_EQ(m_sel->QueuedRows(), 3u);

    // The row now in the buffers (as if a document were being read).
    FieldSet::SetInt(m_id, 99);
    FieldSet::SetText(m_name2, "current");
    ASSERT_EQ(m_sel->KeepCurrentRow(), TQ_SUCCESS);
    const int keys[] = {1, c.key, 3};
    for (unsigned row = 0; row < 3; ++row) {
      SCOPED_TRACE(row);
      ASSERT_EQ(m_sel->LoadQueuedRow(row), TQ_SUCCESS);
      EXPECT_EQ(FieldSet::GetInt(m_id), keys[row]) << "the row's own key is back";
      const TQLong status = m_sel->WriteQueuedRow(row);
      const TQLong expected = row == 1 ? c.alone : TQ_SUCCESS;
      if (expected == -2) {
        EXPECT_TRUE(status == TQ_SUCCESS || status == TQ_FAILURE) << status;
      } else {
        EXPECT_EQ(status, expected) << m_sel->GetNativeErrorText();
      }
      EXPECT_EQ(m_sel->GetLastRowCount(), row == 1 ? c.rows : 1);
    }
    if (c.alone == TQ_FAILURE) {
      std::string error = m_sel->GetNativeErrorText();
      for (char& ch : error) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      EXPECT_NE(error.find("check"), std::string::npos) << "the refused row's own diagnostics: " << error;
    }
    EXPECT_EQ(Query("SELECT name FROM " + m_name + " WHERE id = 3"), "third") << "the others are written";
    ASSERT_EQ(m_sel->RestoreKeptRow(), TQ_SUCCESS);
    EXPECT_EQ(FieldSet::GetInt(m_id), 99);
    EXPECT_EQ(FieldSet::GetText(m_name2), "current");
    m_sel->ClearRowArray();
    Exec("DELETE FROM " + m_name + " WHERE id = 2");
    Exec("INSERT INTO " + m_name + " VALUES (2, 'old', 'old memo')");
    Exec("UPDATE " + m_name + " SET name = 'old'");
  }
}

// Each update of an array must find one row: a key that found two rows
// and one that found none add up to the right total (which is all SQLite's
// driver counts). A column of a type that the updates of several rows do
// not cast (name) keeps PostgreSQL's updates on the parameter arrays.
TEST_P(UpdateArrays, EachUpdateMustFindOneRow) {
  const std::string t = MakeTable("updsets_" + std::string(IsPostgres() ? "pg" : "lite"),
                                  std::string("id integer, label ") + (IsPostgres() ? "name" : "varchar(64)"));
  for (int id : {1, 2, 2, 3}) Exec("INSERT INTO " + t + " VALUES (" + std::to_string(id) + ", 'old')");
  CTQAccessDef* sel = Def(Table(t), TQ_ACCESS_SELECT);
  CTQField* id = m_fields.Int("id", TQ_INOUT_OUT);
  id->Info().keyPosition = 1;
  CTQField* label = m_fields.Text("label", TQ_INOUT_IN, 64);
  sel->AddToFields(id);
  sel->AddToFields(label);
  CTQField* search = m_fields.Int("id", TQ_INOUT_SEARCH);
  sel->AddToSearchFields(search);
  ASSERT_EQ(sel->PassPredicate("id = ?"), 0);
  ASSERT_EQ(sel->BeginRowArray(100), TQ_SUCCESS) << sel->GetNativeErrorText();
  for (int key : {1, 2, 3}) {
    FieldSet::SetInt(search, key);
    CTQRecordSet* rs = nullptr;
    ASSERT_EQ(sel->ExecuteSQL(rs), TQ_SUCCESS) << sel->GetNativeErrorText();
    ASSERT_EQ(rs->FetchNextRecord(), TQ_SUCCESS) << rs->GetNativeErrorText();
    FieldSet::SetText(label, "new");
    ASSERT_EQ(rs->CursorUpdate(), TQ_SUCCESS) << rs->GetNativeErrorText();
    sel->CloseRecordSet();
  }
  Exec("DELETE FROM " + t + " WHERE id = 3");
  EXPECT_NE(sel->WriteRowArray(), TQ_SUCCESS);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM " + t + " WHERE label = 'new'"), "0") << "all or none";
  if (IsPostgres())
    EXPECT_EQ(Query("SELECT COUNT(*) FROM pg_prepared_statements WHERE statement LIKE 'UPDATE %FROM (VALUES %'"), "0")
        << "written through the parameter arrays";
}

// Two updates of one key in one array: the later one stands, whether the
// array was written whole or its rows alone.
TEST_P(UpdateArrays, OfTwoUpdatesOfOneKeyTheLaterStands) {
  Queue(1, "first");
  Queue(1, "again");
  Queue(3, "three");
  if (m_sel->WriteRowArray() != TQ_SUCCESS) {
    for (unsigned row = 0; row < 3; ++row) {
      ASSERT_EQ(m_sel->LoadQueuedRow(row), TQ_SUCCESS);
      EXPECT_EQ(m_sel->WriteQueuedRow(row), TQ_SUCCESS) << m_sel->GetNativeErrorText();
      EXPECT_EQ(m_sel->GetLastRowCount(), 1);
    }
  }
  EXPECT_EQ(Names(), "again,old,three,old");
}

// Updates written together on a padded text key, with values that their
// columns round and convert, end as the same update written alone. On
// PostgreSQL they go in one statement of several rows.
TEST_P(UpdateArrays, WrittenTogetherTheyEndAsWrittenAlone) {
  const std::string t = MakeTable("updtyped_" + std::string(IsPostgres() ? "pg" : "lite"),
                                  "code char(5), amount numeric(10,2), at timestamp, note varchar(8)");
  const int rows = 72;
  for (int i = 0; i < rows; ++i)
    Exec("INSERT INTO " + t + " VALUES ('k" + std::to_string(i) + "', 0, '2000-01-01 00:00:00', 'old')");
  CTQAccessDef* sel = Def(Table(t), TQ_ACCESS_SELECT);
  CTQField* code = m_fields.Text("code", TQ_INOUT_OUT, 6, 1);
  code->Info().keyPosition = 1;
  CTQField* amount = m_fields.Text("amount", TQ_INOUT_IN, 20);
  CTQField* at = m_fields.Text("at", TQ_INOUT_IN, 20);
  CTQField* note = m_fields.Text("note", TQ_INOUT_IN, 9);
  for (CTQField* f : {code, amount, at, note}) sel->AddToFields(f);
  CTQField* search = m_fields.Text("code", TQ_INOUT_SEARCH, 6);
  sel->AddToSearchFields(search);
  ASSERT_EQ(sel->PassPredicate("code = ?"), 0);
  for (int i = 0; i < rows; ++i) {
    // The first row alone, the others in one array.
    if (i == 1) ASSERT_EQ(sel->BeginRowArray(100), TQ_SUCCESS) << sel->GetNativeErrorText();
    FieldSet::SetText(search, "k" + std::to_string(i));
    CTQRecordSet* rs = nullptr;
    ASSERT_EQ(sel->ExecuteSQL(rs), TQ_SUCCESS) << sel->GetNativeErrorText();
    ASSERT_EQ(rs->FetchNextRecord(), TQ_SUCCESS) << rs->GetNativeErrorText();
    FieldSet::SetText(amount, "12.345");
    FieldSet::SetText(at, "2001-02-03 04:05:06");
    FieldSet::SetText(note, "new");
    ASSERT_EQ(rs->CursorUpdate(), TQ_SUCCESS) << rs->GetNativeErrorText();
    sel->CloseRecordSet();
  }
  ASSERT_EQ(sel->QueuedRows(), static_cast<unsigned>(rows - 1));
  ASSERT_EQ(sel->WriteRowArray(), TQ_SUCCESS) << sel->GetNativeErrorText();
  EXPECT_EQ(sel->GetLastRowCount(), rows - 1);
  const std::string alone = " (SELECT %s FROM " + t + " WHERE code = 'k0')";
  auto sameAsAlone = [&](const char* column) {
    std::string sub = alone;
    sub.replace(sub.find("%s"), 2, column);
    return std::string(column) + " =" + sub;
  };
  EXPECT_EQ(Query("SELECT COUNT(*) FROM " + t + " WHERE " + sameAsAlone("amount") + " AND " + sameAsAlone("at") +
                  " AND " + sameAsAlone("note")),
            std::to_string(rows));
  EXPECT_EQ(Query("SELECT note FROM " + t + " WHERE code = 'k0'"), "new");
  if (IsPostgres())
    EXPECT_EQ(Query("SELECT COUNT(*) FROM pg_prepared_statements WHERE statement LIKE 'UPDATE %FROM (VALUES %'"), "1")
        << "one statement of 128 rows";
}

// Where an update cannot wait, the select's cursor update runs at once.
TEST_P(UpdateArrays, UpdatesThatCannotWaitAreNotQueued) {
  m_sel->EndRowArray();
  ASSERT_EQ(m_db->BeginTransaction(), TQ_SUCCESS);
  EXPECT_EQ(m_sel->BeginRowArray(100), TQ_NOT_SUPPORTED) << "the array's transaction would end the caller's";
  ASSERT_EQ(m_db->CommitTransaction(), TQ_SUCCESS);
  EXPECT_EQ(m_sel->BeginRowArray(1), TQ_NOT_SUPPORTED) << "one row is no array";

  CTQAccessDef* readOnly = Def(m_table, TQ_ACCESS_SELECT);
  CTQField* id = m_fields.Int("id", TQ_INOUT_OUT);
  id->Info().keyPosition = 1;
  readOnly->AddToFields(id);
  EXPECT_EQ(readOnly->BeginRowArray(100), TQ_NOT_SUPPORTED) << "a select that updates nothing";

  CTQAccessDef* readBack = Def(m_table, TQ_ACCESS_SELECT);
  CTQField* key = m_fields.Int("id", TQ_INOUT_OUT);
  key->Info().keyPosition = 1;
  CTQField* stamp = m_fields.Text("memo", TQ_INOUT_OUT, 100);
  stamp->Info().incrPosition = 1;
  readBack->AddToFields(key);
  readBack->AddToFields(stamp);
  readBack->AddToFields(m_fields.Text("name", TQ_INOUT_IN, 41));
  EXPECT_EQ(readBack->BeginRowArray(100), TQ_NOT_SUPPORTED) << "values read back after each update";
}

TEST_P(UpdateArrays, AnArrayHandedOffIsWrittenOnAConnectionOfItsOwn) {
  Queue(1, "one");
  Queue(3, "three");
  if (!IsPostgres()) {
    // Written where it was queued: no second connection then.
    EXPECT_EQ(m_sel->HandOffRowArray(), TQ_NOT_SUPPORTED);
    return;
  }
  ASSERT_EQ(m_sel->HandOffRowArray(), TQ_SUCCESS);
  EXPECT_EQ(m_sel->QueuedRows(), 0u);
  EXPECT_EQ(m_sel->HandedRows(), 2u);
  // The next rows queue while the handed ones wait.
  Queue(2, "two");
  EXPECT_EQ(Names(), "old,old,old,old");
  ASSERT_EQ(m_sel->WriteHandedRows(), TQ_SUCCESS);
  EXPECT_EQ(m_sel->HandedRows(), 0u);
  EXPECT_EQ(Names(), "one,old,three,old") << "committed, and seen from the first connection";
  EXPECT_EQ(Query("SELECT memo FROM " + m_name + " WHERE id = 3"), "memo of three");
  ASSERT_EQ(m_sel->WriteRowArray(), TQ_SUCCESS) << m_sel->GetNativeErrorText();
  EXPECT_EQ(Names(), "one,two,three,old");

  // A key whose row is gone: the handed array is undone whole, and its rows
  // can still be written alone on the first connection.
  Queue(1, "uno");
  Queue(2, "dos");
  Exec("DELETE FROM " + m_name + " WHERE id = 2");
  ASSERT_EQ(m_sel->HandOffRowArray(), TQ_SUCCESS);
  EXPECT_NE(m_sel->WriteHandedRows(), TQ_SUCCESS);
  EXPECT_EQ(Query("SELECT name FROM " + m_name + " WHERE id = 1"), "one") << "all or none";
  ASSERT_EQ(m_sel->HandedRows(), 2u);
  ASSERT_EQ(m_sel->LoadHandedRow(0), TQ_SUCCESS);
  EXPECT_EQ(m_sel->WriteHandedRow(0), TQ_SUCCESS) << m_sel->GetNativeErrorText();
  EXPECT_EQ(m_sel->GetLastRowCount(), 1);
  EXPECT_EQ(Query("SELECT name FROM " + m_name + " WHERE id = 1"), "uno");
  m_sel->ClearHandedRows();
}

INSTANTIATE_TEST_SUITE_P(Backends, UpdateArrays, testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

}  // namespace
}  // namespace odbctest
