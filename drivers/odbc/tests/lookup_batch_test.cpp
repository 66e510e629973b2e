// Reading ahead and look-up batches: a select's record set reads rows ahead
// of the current one and hands them out as if fetched then, long values
// whole; a keyed look-up answers the keys queued for it from one statement,
// each once, and looks up alone every other key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/odbc/tests/odbc_fixture.h"
#include "foundation/ctqutils/tqresult.h"

namespace odbctest {
namespace {

std::string Memo(int id) { return id % 7 == 0 ? "" : std::string(static_cast<std::size_t>(300 + id % 900), static_cast<char>('a' + id % 26)); }

class LookupBatches : public OdbcTest {
 protected:
  void SetUp() override {
    OdbcTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    m_name = MakeTable("batch_" + std::string(IsPostgres() ? "pg" : "lite"),
                       "id integer, name varchar(40), code varchar(20), memo text");
    for (int first = 1; first <= kRows; first += 100) {
      std::string values;
      for (int i = first; i < first + 100; ++i) {
        // Every 7th memo is NULL; every 11th code is NULL.
        const std::string memo = i % 7 == 0 ? "NULL" : "'" + Memo(i) + "'";
        const std::string code = i % 11 == 0 ? "NULL" : "'c" + std::to_string(i) + "'";
        values += (values.empty() ? "(" : ",(") + std::to_string(i) + ",'n" + std::to_string(i) + "'," + code +
                  "," + memo + ")";
      }
      Exec("INSERT INTO " + m_name + " VALUES " + values);
    }
    m_table = Table(m_name);
    ASSERT_NE(m_table, nullptr);
  }

  struct Row {
    CTQAccessDef* def = nullptr;
    CTQField *id = nullptr, *name = nullptr, *memo = nullptr, *key = nullptr;
  };
  // A select of every row by id, or (keyed) the look-up of one row by key.
  Row Select(bool keyed, bool textKey = false) {
    Row r;
    r.def = Def(m_table, TQ_ACCESS_SELECT);
    r.id = m_fields.Int("id", TQ_INOUT_OUT);
    r.name = m_fields.Text("name", TQ_INOUT_OUT, 41);
    r.memo = m_fields.Text("memo", TQ_INOUT_OUT, 64, -1);
    for (CTQField* f : {r.id, r.name, r.memo}) r.def->AddToFields(f);
    if (keyed) {
      r.key = textKey ? m_fields.Text("code", TQ_INOUT_SEARCH, 21) : m_fields.Int("id", TQ_INOUT_SEARCH);
      if (textKey) r.def->AddToFields(m_fields.Text("code", TQ_INOUT_OUT, 21));
      r.def->AddToSearchFields(r.key);
      EXPECT_EQ(r.def->PassPredicate(textKey ? "code = ?" : "id = ?"), 0);
      r.def->SetRowLimit(1);
    } else {
      r.id->Info().sortPosition = 1;
    }
    return r;
  }

  // The memo of the current row, read in pieces as the kernel reads it.
  static std::string ReadMemo(CTQRecordSet* rs, CTQField* memo, bool& null) {
    std::string out;
    null = false;
    TQLong rc;
    while ((rc = rs->GetValue(2)) == TQ_SUCCESS) {
      if (*memo->Info().indicator == TQ_NULL_DATA) {
        null = true;
        continue;
      }
      out += FieldSet::GetText(memo);
    }
    EXPECT_EQ(rc, TQ_NO_MORE_DATA) << rs->GetNativeErrorText();
    return out;
  }

  void ExpectRow(CTQRecordSet* rs, const Row& r, int id, const std::string& name) {
    EXPECT_EQ(FieldSet::GetInt(r.id), id);
    EXPECT_EQ(FieldSet::GetText(r.name), name) << id;
    bool null = false;
    const std::string memo = ReadMemo(rs, r.memo, null);
    EXPECT_EQ(null, id % 7 == 0) << id;
    EXPECT_EQ(memo, Memo(id)) << id;
  }

  static constexpr int kRows = 700;
  std::string m_name;
  CTQTable* m_table = nullptr;
};

TEST_P(LookupBatches, RowsReadAheadComeAsIfFetchedThen) {
  Row r = Select(false);
  CTQRecordSet* rs = nullptr;
  ASSERT_EQ(r.def->ExecuteSQL(rs), TQ_SUCCESS) << r.def->GetNativeErrorText();
  ASSERT_EQ(rs->FetchNextRecord(), TQ_SUCCESS);
  std::vector<int> visited;
  ASSERT_EQ(rs->ReadRowsAhead(300, 1 << 20, [&] { visited.push_back(FieldSet::GetInt(r.id)); }), 300);
  ASSERT_EQ(visited.size(), 300u);
  EXPECT_EQ(visited.front(), 2);
  EXPECT_EQ(visited.back(), 301);
  // The current row is back, its long value whole; nothing more is read
  // ahead while rows are kept.
  EXPECT_FALSE(rs->CurrentRowWasReadAhead());
  ExpectRow(rs, r, 1, "n1");
  EXPECT_EQ(rs->ReadRowsAhead(10, 1 << 20, [] {}), 0);
  int id = 1;
  for (; id < 301; ++id) {
    ASSERT_EQ(rs->FetchNextRecord(), TQ_SUCCESS) << id;
    EXPECT_TRUE(rs->CurrentRowWasReadAhead());
    // Kept values serve a comparison and then the pieces alike.
    if ((id + 1) % 2 == 0) {
      const std::string* kept = nullptr;
      bool null = false;
      ASSERT_EQ(rs->KeptLongValue(2, kept, null), TQ_SUCCESS);
      EXPECT_EQ(*kept, Memo(id + 1));
    }
    ExpectRow(rs, r, id + 1, "n" + std::to_string(id + 1));
  }
  // Then the cursor goes on where reading ahead left it. A bound on the
  // bytes stops reading ahead after the row that passes it.
  ASSERT_EQ(rs->FetchNextRecord(), TQ_SUCCESS);
  EXPECT_FALSE(rs->CurrentRowWasReadAhead());
  EXPECT_EQ(rs->ReadRowsAhead(50, 1, [] {}), 1);
  ExpectRow(rs, r, 302, "n302");
  ASSERT_EQ(rs->FetchNextRecord(), TQ_SUCCESS);
  ExpectRow(rs, r, 303, "n303");
  // A long value read already cannot be kept: nothing is read ahead then.
  ASSERT_EQ(rs->FetchNextRecord(), TQ_SUCCESS);
  bool null = false;
  ReadMemo(rs, r.memo, null);
  EXPECT_EQ(rs->ReadRowsAhead(50, 1 << 20, [] {}), 0);
  // The end of the result met while reading ahead comes in its turn.
  ASSERT_EQ(rs->FetchNextRecord(), TQ_SUCCESS);
  EXPECT_EQ(FieldSet::GetInt(r.id), 305);
  EXPECT_EQ(rs->ReadRowsAhead(1000, 1 << 24, [] {}), kRows - 305);
  for (int n = 306; n <= kRows; ++n) ASSERT_EQ(rs->FetchNextRecord(), TQ_SUCCESS) << n;
  EXPECT_EQ(FieldSet::GetInt(r.id), kRows);
  EXPECT_EQ(rs->FetchNextRecord(), TQ_NO_MORE_ROWS);
  EXPECT_EQ(rs->FetchNextRecord(), TQ_NO_MORE_ROWS);
  r.def->CloseRecordSet();
}

TEST_P(LookupBatches, QueuedKeysAreAnsweredOnceFromTheirBatchAndOthersAlone) {
  Row r = Select(true);
  // 300 keys (two statements), one twice, one of no row.
  std::vector<int> keys;
  for (int i = 1; i <= 300; ++i) keys.push_back(i * 2);
  keys.push_back(10);
  keys.push_back(5000);
  for (int k : keys) {
    FieldSet::SetInt(r.key, k);
    ASSERT_EQ(r.def->QueueLookupKey(), TQ_SUCCESS) << r.def->GetNativeErrorText();
  }
  ASSERT_EQ(r.def->FetchQueuedLookups(), TQ_SUCCESS) << r.def->GetNativeErrorText();
  // What the data source holds from now on shows only where a key is
  // looked up alone.
  Exec("UPDATE " + m_name + " SET name = 'later'");
  Exec("INSERT INTO " + m_name + " VALUES (5000, 'added', NULL, NULL)");
  auto look = [&](int key, TQLong& fetched) {
    FieldSet::SetInt(r.key, key);
    CTQRecordSet* rs = nullptr;
    EXPECT_EQ(r.def->ExecuteSQL(rs), TQ_SUCCESS) << r.def->GetNativeErrorText();
    fetched = rs ? rs->FetchNextRecord() : TQ_FAILURE;
    return rs;
  };
  for (int i = 1; i <= 300; ++i) {
    TQLong fetched = 0;
    CTQRecordSet* rs = look(i * 2, fetched);
    ASSERT_EQ(fetched, TQ_SUCCESS) << i;
    ExpectRow(rs, r, i * 2, "n" + std::to_string(i * 2));
    EXPECT_EQ(rs->FetchNextRecord(), TQ_NO_MORE_ROWS);
    r.def->CloseRecordSet();
  }
  struct Case {
    int key;
    TQLong fetched;
    const char* name;
  } cases[] = {
      {10, TQ_SUCCESS, "later"},        // asked for again: looked up alone
      {5000, TQ_NO_MORE_ROWS, nullptr},  // a numeric key queued without a row has none
      {5000, TQ_SUCCESS, "added"},      // and only once
      {7, TQ_SUCCESS, "later"},         // never queued
  };
  for (const Case& c : cases) {
    TQLong fetched = 0;
    look(c.key, fetched);
    EXPECT_EQ(fetched, c.fetched) << c.key;
    if (c.name) EXPECT_EQ(FieldSet::GetText(r.name), c.name) << c.key;
    r.def->CloseRecordSet();
  }
  // A batch forgotten answers nothing more.
  FieldSet::SetInt(r.key, 20);
  ASSERT_EQ(r.def->QueueLookupKey(), TQ_SUCCESS);
  ASSERT_EQ(r.def->FetchQueuedLookups(), TQ_SUCCESS);
  r.def->EndLookupBatch();
  TQLong fetched = 0;
  look(20, fetched);
  EXPECT_EQ(fetched, TQ_SUCCESS);
  EXPECT_EQ(FieldSet::GetText(r.name), "later");
  r.def->CloseRecordSet();
}

TEST_P(LookupBatches, TextKeysWithoutARowOfTheirBytesAreLookedUpAlone) {
  Row r = Select(true, true);
  for (const char* k : {"c3", "c4", "nothing"}) {
    FieldSet::SetText(r.key, k);
    ASSERT_EQ(r.def->QueueLookupKey(), TQ_SUCCESS) << r.def->GetNativeErrorText();
  }
  ASSERT_EQ(r.def->FetchQueuedLookups(), TQ_SUCCESS) << r.def->GetNativeErrorText();
  Exec("UPDATE " + m_name + " SET name = 'later'");
  Exec("INSERT INTO " + m_name + " VALUES (9000, 'added', 'nothing', NULL)");
  for (auto [key, name] : {std::pair<const char*, const char*>{"c3", "n3"}, {"nothing", "added"}, {"c4", "n4"}}) {
    FieldSet::SetText(r.key, key);
    CTQRecordSet* rs = nullptr;
    ASSERT_EQ(r.def->ExecuteSQL(rs), TQ_SUCCESS) << r.def->GetNativeErrorText();
    ASSERT_EQ(rs->FetchNextRecord(), TQ_SUCCESS) << key;
    EXPECT_EQ(FieldSet::GetText(r.name), name) << key;
    r.def->CloseRecordSet();
  }
}

TEST_P(LookupBatches, RowsPastTheBatchsBoundAreLookedUpAlone) {
  // 24 rows of a megabyte each: more than a batch keeps.
  const std::string big(1 << 20, 'b');
  for (int i = 1001; i <= 1024; ++i)
    Exec("INSERT INTO " + m_name + " VALUES (" + std::to_string(i) + ",'n" + std::to_string(i) + "',NULL,'" + big + "')");
  Row r = Select(true);
  for (int i = 1001; i <= 1024; ++i) {
    FieldSet::SetInt(r.key, i);
    ASSERT_EQ(r.def->QueueLookupKey(), TQ_SUCCESS);
  }
  ASSERT_EQ(r.def->FetchQueuedLookups(), TQ_SUCCESS) << r.def->GetNativeErrorText();
  Exec("UPDATE " + m_name + " SET name = 'later'");
  int kept = 0;
  for (int i = 1001; i <= 1024; ++i) {
    FieldSet::SetInt(r.key, i);
    CTQRecordSet* rs = nullptr;
    ASSERT_EQ(r.def->ExecuteSQL(rs), TQ_SUCCESS) << r.def->GetNativeErrorText();
    // Every key has its row, kept or read now.
    ASSERT_EQ(rs->FetchNextRecord(), TQ_SUCCESS) << i;
    kept += FieldSet::GetText(r.name) != "later";
    const std::string* memo = nullptr;
    bool null = false;
    ASSERT_EQ(rs->KeptLongValue(2, memo, null), TQ_SUCCESS) << i;
    EXPECT_EQ(*memo, big) << i;
    r.def->CloseRecordSet();
  }
  EXPECT_GT(kept, 8);
  EXPECT_LT(kept, 24);
}

TEST_P(LookupBatches, OnlyASelectOfOneRowByOneKeyTakesBatches) {
  Row all = Select(false);
  EXPECT_EQ(all.def->QueueLookupKey(), TQ_NOT_SUPPORTED);
  Row wide = Select(true);
  wide.def->SetRowLimit(0);
  EXPECT_EQ(wide.def->QueueLookupKey(), TQ_NOT_SUPPORTED);
  Row range = Select(true);
  ASSERT_EQ(range.def->PassPredicate("id > ?"), 0);
  EXPECT_EQ(range.def->QueueLookupKey(), TQ_NOT_SUPPORTED);
}

INSTANTIATE_TEST_SUITE_P(Backends, LookupBatches, testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

}  // namespace
}  // namespace odbctest
