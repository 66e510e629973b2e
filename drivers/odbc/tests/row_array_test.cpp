// Insert arrays: queued rows are written together, all or none; a refused
// array leaves each row to be written alone with its own error, and a
// queued row's values can be put back into the fields. Arrays larger than
// one statement of several rows keep every value of every kind.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <thread>

#include "drivers/odbc/tests/odbc_fixture.h"
#include "foundation/ctqutils/tqresult.h"

namespace odbctest {
namespace {

class RowArrays : public OdbcTest {
 protected:
  void SetUp() override {
    OdbcTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    m_name = MakeTable("rows_" + std::string(IsPostgres() ? "pg" : "lite"),
                       "id integer CHECK (id <> 13), name varchar(40)");
    m_table = Table(m_name);
    ASSERT_NE(m_table, nullptr);
    m_ins = Def(m_table, TQ_ACCESS_INSERT);
    m_id = m_fields.Int("id", TQ_INOUT_IN);
    m_text = m_fields.Text("name", TQ_INOUT_IN, 41);
    for (CTQField* f : {m_id, m_text}) m_ins->AddToFields(f);
    ASSERT_EQ(m_ins->BeginRowArray(100), TQ_SUCCESS) << m_ins->GetNativeErrorText();
  }

  void Queue(int id, const char* name) {
    FieldSet::SetInt(m_id, id);
    name ? FieldSet::SetText(m_text, name) : FieldSet::SetNull(m_text);
    ASSERT_EQ(m_ins->ExecuteSQL(), TQ_SUCCESS) << m_ins->GetNativeErrorText();
  }

  std::string m_name;
  CTQTable* m_table = nullptr;
  CTQAccessDef* m_ins = nullptr;
  CTQField* m_id = nullptr;
  CTQField* m_text = nullptr;
};

TEST_P(RowArrays, QueuedRowsAreWrittenTogether) {
  Queue(1, "one");
  Queue(2, nullptr);
  Queue(3, "three");
  EXPECT_EQ(m_ins->QueuedRows(), 3u);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM " + m_name), "0") << "queued, not written";
  ASSERT_EQ(m_ins->WriteRowArray(), TQ_SUCCESS) << m_ins->GetNativeErrorText();
  EXPECT_EQ(m_ins->QueuedRows(), 0u);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM " + m_name), "3");
  EXPECT_EQ(Query("SELECT name FROM " + m_name + " WHERE id = 3"), "three");
  EXPECT_EQ(Query("SELECT name FROM " + m_name + " WHERE id = 2"), "<null>");
}

TEST_P(RowArrays, ARefusedArrayWritesNothingAndEachRowCanBeWrittenAlone) {
  Queue(12, "twelve");
  Queue(13, "refused");
  Queue(14, "fourteen");
  EXPECT_NE(m_ins->WriteRowArray(), TQ_SUCCESS);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM " + m_name), "0") << "all or none";
  ASSERT_EQ(m_ins->QueuedRows(), 3u);
  const TQLong expected[] = {TQ_SUCCESS, TQ_FAILURE, TQ_SUCCESS};
  for (unsigned row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    ASSERT_EQ(m_ins->LoadQueuedRow(row), TQ_SUCCESS);
    EXPECT_EQ(FieldSet::GetInt(m_id), 12 + static_cast<int>(row)) << "the row's own values are back";
    EXPECT_EQ(m_ins->WriteQueuedRow(row), expected[row]);
  }
  std::string error = m_ins->GetNativeErrorText();
  for (char& c : error) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_NE(error.find("check"), std::string::npos) << "the refused row's own diagnostics: " << error;
  EXPECT_EQ(Query("SELECT COUNT(*) FROM " + m_name), "2");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM " + m_name + " WHERE id = 13"), "0");
}

// A handed array is written on another thread while the next is queued;
// the queue and the handed array stay apart, and a refused handed array is
// written row by row with the values of the row being queued kept aside.
TEST_P(RowArrays, AHandedArrayIsWrittenWhileTheNextIsQueued) {
  Queue(1, "one");
  Queue(13, "refused");
  ASSERT_EQ(m_ins->HandOffRowArray(), TQ_SUCCESS);
  EXPECT_EQ(m_ins->QueuedRows(), 0u);
  EXPECT_EQ(m_ins->HandedRows(), 2u);
  EXPECT_EQ(m_ins->HandOffRowArray(), TQ_FAILURE) << "one handed array at a time";
  TQLong written = TQ_SUCCESS;
  std::thread writer([&] { written = m_ins->WriteHandedRows(); });
  Queue(3, "three");
  Queue(4, nullptr);
  writer.join();
  EXPECT_NE(written, TQ_SUCCESS) << "the refused row refuses its array";
  EXPECT_EQ(Query("SELECT COUNT(*) FROM " + m_name), "0");
  ASSERT_EQ(m_ins->QueuedRows(), 2u) << "the rows queued meanwhile stay queued";

  // The row now in the buffers (as if a document were being read).
  FieldSet::SetInt(m_id, 99);
  FieldSet::SetText(m_text, "current");
  ASSERT_EQ(m_ins->KeepCurrentRow(), TQ_SUCCESS);
  const TQLong expected[] = {TQ_SUCCESS, TQ_FAILURE};
  for (unsigned row = 0; row < 2; ++row) {
    SCOPED_TRACE(row);
    ASSERT_EQ(m_ins->LoadHandedRow(row), TQ_SUCCESS);
    EXPECT_EQ(FieldSet::GetInt(m_id), row ? 13 : 1);
    EXPECT_EQ(m_ins->WriteHandedRow(row), expected[row]);
  }
  ASSERT_EQ(m_ins->RestoreKeptRow(), TQ_SUCCESS);
  EXPECT_EQ(FieldSet::GetInt(m_id), 99);
  EXPECT_EQ(FieldSet::GetText(m_text), "current");
  m_ins->ClearHandedRows();
  EXPECT_EQ(m_ins->HandedRows(), 0u);

  ASSERT_EQ(m_ins->WriteRowArray(), TQ_SUCCESS) << m_ins->GetNativeErrorText();
  EXPECT_EQ(Query("SELECT COUNT(*) FROM " + m_name), "3");
  EXPECT_EQ(Query("SELECT name FROM " + m_name + " WHERE id = 4"), "<null>");
  ASSERT_EQ(m_ins->HandOffRowArray(), TQ_SUCCESS);
  EXPECT_EQ(m_ins->WriteHandedRows(), TQ_SUCCESS) << "an empty handed array writes nothing";
}

// Rows of every kind of value, many more than one statement holds: NULLs,
// empty and quoted text, binary with zero bytes, long text, numbers.
class LargeRowArrays : public OdbcTest {
 protected:
  static constexpr int kRows = 1100;
  static constexpr int kRefused = 600;  // inside the second statement of rows

  void SetUp() override {
    OdbcTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    m_name = MakeTable("bulk_" + std::string(IsPostgres() ? "pg" : "lite"),
                       "id integer CHECK (id <> " + std::to_string(kRefused) +
                           "), name varchar(40), amount double precision, data " +
                           (IsPostgres() ? "bytea" : "blob") + ", memo text");
    CTQTable* table = Table(m_name);
    ASSERT_NE(table, nullptr);
    m_ins = Def(table, TQ_ACCESS_INSERT);
    m_id = m_fields.Int("id", TQ_INOUT_IN);
    m_text = m_fields.Text("name", TQ_INOUT_IN, 41);
    m_amount = m_fields.Double("amount", TQ_INOUT_IN);
    m_data = m_fields.Add("data", TQ_INOUT_IN, -2, -3, 16, 16);
    m_memo = m_fields.Text("memo", TQ_INOUT_IN, 4096, -1);
    for (CTQField* f : {m_id, m_text, m_amount, m_data, m_memo}) m_ins->AddToFields(f);
    ASSERT_EQ(m_ins->BeginRowArray(2000), TQ_SUCCESS) << m_ins->GetNativeErrorText();
  }

  static std::string Name(int i) {
    if (i % 7 == 0) return "";
    return i % 5 == 0 ? "O'Neil \"" + std::to_string(i) + "\"; --" : "n" + std::to_string(i);
  }
  static std::string Memo(int i) { return std::string(static_cast<std::size_t>(300 + i % 700), 'a' + i % 26); }

  // Queues row i; every third value of a kind is NULL.
  void Queue(int i) {
    FieldSet::SetInt(m_id, i);
    i % 3 == 1 ? FieldSet::SetNull(m_text) : FieldSet::SetText(m_text, Name(i));
    i % 3 == 2 ? FieldSet::SetNull(m_amount) : FieldSet::SetDouble(m_amount, i + 0.25);
    if (i % 3 == 0) {
      FieldSet::SetNull(m_data);
    } else {
      const unsigned char bytes[4] = {0, static_cast<unsigned char>(i % 256), 0, 0xFF};
      std::memcpy(m_data->Info().value, bytes, sizeof bytes);
      *m_data->Info().indicator = sizeof bytes;
    }
    i % 3 == 1 ? FieldSet::SetNull(m_memo) : FieldSet::SetText(m_memo, Memo(i));
    CTQRecordSet* rs = nullptr;
    ASSERT_EQ(m_ins->ExecuteSQL(rs), TQ_SUCCESS) << m_ins->GetNativeErrorText();
    // The long value goes with the row once the row is complete.
    ASSERT_EQ(rs->UpdateValue(), TQ_SUCCESS) << rs->GetNativeErrorText();
    m_ins->CloseRecordSet();
  }

  void ExpectRow(int i) {
    SCOPED_TRACE(i);
    const std::string where = " FROM " + m_name + " WHERE id = " + std::to_string(i);
    EXPECT_EQ(Query("SELECT name" + where), i % 3 == 1 ? "<null>" : Name(i));
    EXPECT_EQ(Query("SELECT amount" + where), i % 3 == 2 ? "<null>" : std::to_string(i) + ".25");
    char hex[9];
    std::snprintf(hex, sizeof hex, "00%02X00FF", i % 256);
    const std::string asHex = IsPostgres() ? "upper(encode(data, 'hex'))" : "CASE WHEN data IS NULL THEN NULL ELSE hex(data) END";
    EXPECT_EQ(Query("SELECT " + asHex + where), i % 3 == 0 ? "<null>" : hex);
    EXPECT_EQ(Query("SELECT memo" + where), i % 3 == 1 ? "<null>" : Memo(i));
  }

  std::string m_name;
  CTQAccessDef* m_ins = nullptr;
  CTQField *m_id = nullptr, *m_text = nullptr, *m_amount = nullptr, *m_data = nullptr, *m_memo = nullptr;
};

TEST_P(LargeRowArrays, EveryValueOfEveryRowIsWritten) {
  for (int i = 1; i <= kRows; ++i) {
    if (i == kRefused) continue;
    ASSERT_NO_FATAL_FAILURE(Queue(i));
  }
  ASSERT_EQ(m_ins->WriteRowArray(), TQ_SUCCESS) << m_ins->GetNativeErrorText();
  EXPECT_EQ(m_ins->GetLastRowCount(), kRows - 1);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM " + m_name), std::to_string(kRows - 1));
  EXPECT_EQ(Query("SELECT COUNT(*) FROM " + m_name + " WHERE name IS NULL"), "367");  // 1, 4, ..., 1099
  for (int i : {1, 2, 3, 5, 7, 35, 511, 512, 513, 1024, 1097, kRows}) ExpectRow(i);
}

TEST_P(LargeRowArrays, ARefusedRowAmongManyWritesNothingUntilEachRowGoesAlone) {
  // Each row written alone commits alone: SQLite is told not to wait for the disk.
  if (!IsPostgres()) Exec("PRAGMA synchronous = OFF");
  for (int i = 1; i <= kRows; ++i) ASSERT_NO_FATAL_FAILURE(Queue(i));
  EXPECT_NE(m_ins->WriteRowArray(), TQ_SUCCESS);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM " + m_name), "0") << "rows of statements before the refused one are undone";
  ASSERT_EQ(m_ins->QueuedRows(), static_cast<unsigned>(kRows));
  int refused = 0;
  for (unsigned row = 0; row < static_cast<unsigned>(kRows); ++row) {
    ASSERT_EQ(m_ins->LoadQueuedRow(row), TQ_SUCCESS);
    if (m_ins->WriteQueuedRow(row) != TQ_SUCCESS) {
      ++refused;
      EXPECT_EQ(FieldSet::GetInt(m_id), kRefused);
    }
  }
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM " + m_name), std::to_string(kRows - 1));
  for (int i : {2, 599, 601, 1098}) ExpectRow(i);
}

// An array one statement does not hold (into SQLite one statement takes a
// whole array of up to 2,048 rows, outside a transaction) goes in several
// statements inside one transaction: still all rows or none.
TEST_P(LargeRowArrays, AnArrayBeyondOneStatementIsAllOrNone) {
  constexpr int kMany = 2 * kRows;
  for (int i = 1; i <= kMany; ++i) ASSERT_NO_FATAL_FAILURE(Queue(i));
  EXPECT_NE(m_ins->WriteRowArray(), TQ_SUCCESS);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM " + m_name), "0") << "the statements before the refused row are undone";
  m_ins->ClearRowArray();
  for (int i = 1; i <= kMany; ++i)
    if (i != kRefused) ASSERT_NO_FATAL_FAILURE(Queue(i));
  ASSERT_EQ(m_ins->WriteRowArray(), TQ_SUCCESS) << m_ins->GetNativeErrorText();
  EXPECT_EQ(Query("SELECT COUNT(*) FROM " + m_name), std::to_string(kMany - 1));
  for (int i : {1, 2047, 2048, 2049, kMany}) ExpectRow(i);
}

INSTANTIATE_TEST_SUITE_P(Backends, LargeRowArrays, testing::Values(Backend::kSqlite, Backend::kPostgres),
                         BackendName);

INSTANTIATE_TEST_SUITE_P(Backends, RowArrays, testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

}  // namespace
}  // namespace odbctest
