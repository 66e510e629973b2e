// Insert arrays: queued rows are written by one execution, all or none; a
// refused array leaves each row to be written alone with its own error,
// and a queued row's values can be put back into the fields.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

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

INSTANTIATE_TEST_SUITE_P(Backends, RowArrays, testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

}  // namespace
}  // namespace odbctest
