// Long values: read in pieces longer than the buffer, written in pieces at
// execution time, NULLs and empty values, and the order the data source asks in.
#include <gtest/gtest.h>

#include <string>

#include "drivers/odbc/tests/odbc_fixture.h"
#include "foundation/ctqutils/tqresult.h"

namespace odbctest {
namespace {

class LongData : public OdbcTest {
 protected:
  void SetUp() override {
    OdbcTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    m_name = MakeTable("long_" + std::string(IsPostgres() ? "pg" : "lite"), "id integer, memo text, note text");
    m_table = Table(m_name);
    ASSERT_NE(m_table, nullptr);
  }

  // Inserts through the driver, sending each given piece of memo with PutValue.
  void InsertInPieces(int id, const std::vector<std::string>& pieces, bool memoNull = false) {
    CTQAccessDef* ins = Def(m_table, TQ_ACCESS_INSERT);
    CTQField* fid = m_fields.Int("id", TQ_INOUT_IN);
    CTQField* memo = m_fields.Text("memo", TQ_INOUT_IN, 4096, -1);
    CTQField* note = m_fields.Text("note", TQ_INOUT_IN, 64, -1);
    for (CTQField* f : {fid, memo, note}) ins->AddToFields(f);
    FieldSet::SetInt(fid, id);
    FieldSet::SetText(note, "n" + std::to_string(id));
    *memo->Info().indicator = 0;
    CTQRecordSet* rs = nullptr;
    ASSERT_EQ(ins->ExecuteSQL(rs), TQ_SUCCESS) << ins->GetNativeErrorText();
    ASSERT_EQ(rs->FetchNextRecord(), TQ_SUCCESS);
    for (const std::string& p : pieces) {
      FieldSet::SetText(memo, p);
      ASSERT_EQ(rs->PutValue(1), TQ_SUCCESS) << rs->GetNativeErrorText();
    }
    if (memoNull) {
      FieldSet::SetNull(memo);
      ASSERT_EQ(rs->PutValue(1), TQ_SUCCESS) << rs->GetNativeErrorText();
    }
    for (unsigned i = 0; i < 3; ++i) ASSERT_EQ(rs->UpdateValue(i), TQ_SUCCESS) << i << rs->GetNativeErrorText();
    ASSERT_EQ(rs->UpdateValue(), TQ_SUCCESS) << rs->GetNativeErrorText();
    EXPECT_EQ(ins->GetRowCount(), 1u);
    ins->CloseRecordSet();
  }

  std::string m_name;
  CTQTable* m_table = nullptr;
};

TEST_P(LongData, LongerThanTheBufferIsReadInPieces) {
  std::string big(10000, 'x');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  Exec("INSERT INTO " + m_name + " VALUES (1, '" + big + "', 'n')");
  Exec("INSERT INTO " + m_name + " VALUES (2, NULL, '')");
  CTQAccessDef* sel = Def(m_table, TQ_ACCESS_SELECT);
  CTQField* memo = m_fields.Text("memo", TQ_INOUT_OUT, 4096, -1);
  CTQField* id = m_fields.Int("id", TQ_INOUT_OUT);
  CTQField* note = m_fields.Text("note", TQ_INOUT_OUT, 64, -1);
  id->Info().sortPosition = 1;
  for (CTQField* f : {memo, id, note}) sel->AddToFields(f);
  CTQRecordSet* rs = nullptr;
  ASSERT_EQ(sel->ExecuteSQL(rs), TQ_SUCCESS) << sel->GetNativeErrorText();
  // The long columns come last in the select, after every bound column.
  EXPECT_EQ(sel->GetSQL().find("SELECT \"id\",\"memo\",\"note\""), 0u) << sel->GetSQL();
  EXPECT_EQ(rs->GetMoreData(), TQ_SUCCESS);
  ASSERT_EQ(rs->FetchNextRecord(), TQ_SUCCESS);
  EXPECT_EQ(FieldSet::GetInt(id), 1);
  unsigned column = 99;
  ASSERT_EQ(rs->GetNeededDataColumn(column), TQ_SUCCESS);
  EXPECT_EQ(column, 0u);
  std::string read;
  std::vector<TQLen> lengths;
  TQLong rc;
  while ((rc = rs->GetValue(column)) == TQ_SUCCESS) {
    lengths.push_back(*memo->Info().indicator);
    read += FieldSet::GetText(memo);
  }
  EXPECT_EQ(rc, TQ_NO_MORE_DATA);
  EXPECT_EQ(lengths, (std::vector<TQLen>{4095, 4095, 1810}));
  EXPECT_EQ(read, big);
  ASSERT_EQ(rs->GetNeededDataColumn(column), TQ_SUCCESS);
  EXPECT_EQ(column, 2u);
  ASSERT_EQ(rs->GetValue(column), TQ_SUCCESS);
  EXPECT_EQ(FieldSet::GetText(note), "n");
  EXPECT_EQ(rs->GetNeededDataColumn(column), TQ_NO_MORE_ROWS);

  ASSERT_EQ(rs->FetchNextRecord(), TQ_SUCCESS);
  EXPECT_EQ(*memo->Info().indicator, 0) << "a new row starts every long column empty";
  ASSERT_EQ(rs->GetNeededDataColumn(column), TQ_SUCCESS);
  ASSERT_EQ(rs->GetValue(column), TQ_SUCCESS);
  EXPECT_EQ(*memo->Info().indicator, TQ_NULL_DATA);
  EXPECT_EQ(rs->FetchNextRecord(), TQ_NO_MORE_ROWS);
}

// Values around the piece size of a 4096-byte buffer (4095 characters and the
// terminator): each read gives the pieces of the value and then, as often as
// asked, that no data is left.
TEST_P(LongData, PiecesEndWhereTheValueEnds) {
  struct Case {
    int length;  // -1: NULL
    std::vector<TQLen> pieces;
  };
  const std::vector<Case> cases = {
      {0, {0}},           {1, {1}},           {4094, {4094}},           {4095, {4095}},
      {4096, {4095, 1}},  {8190, {4095, 4095}}, {8191, {4095, 4095, 1}}, {-1, {TQ_NULL_DATA}},
  };
  auto valueOf = [](int length) {
    std::string v(static_cast<std::size_t>(length), ' ');
    for (int i = 0; i < length; ++i) v[i] = static_cast<char>('a' + i % 23);
    return v;
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::string memo = cases[i].length < 0 ? "NULL" : "'" + valueOf(cases[i].length) + "'";
    Exec("INSERT INTO " + m_name + " VALUES (" + std::to_string(i) + ", " + memo + ", NULL)");
  }
  CTQAccessDef* sel = Def(m_table, TQ_ACCESS_SELECT);
  CTQField* id = m_fields.Int("id", TQ_INOUT_OUT);
  CTQField* memo = m_fields.Text("memo", TQ_INOUT_OUT, 4096, -1);
  id->Info().sortPosition = 1;
  for (CTQField* f : {id, memo}) sel->AddToFields(f);
  CTQRecordSet* rs = nullptr;
  ASSERT_EQ(sel->ExecuteSQL(rs), TQ_SUCCESS) << sel->GetNativeErrorText();
  for (const Case& c : cases) {
    SCOPED_TRACE("length " + std::to_string(c.length));
    ASSERT_EQ(rs->FetchNextRecord(), TQ_SUCCESS) << rs->GetNativeErrorText();
    std::vector<TQLen> pieces;
    std::string read;
    while (rs->GetValue(1) == TQ_SUCCESS) {
      pieces.push_back(*memo->Info().indicator);
      if (pieces.back() > 0) read += FieldSet::GetText(memo);
    }
    EXPECT_EQ(pieces, c.pieces);
    EXPECT_EQ(*memo->Info().indicator, 0);
    EXPECT_EQ(rs->GetValue(1), TQ_NO_MORE_DATA);
    if (c.length >= 0) {
      EXPECT_EQ(read, valueOf(c.length));
    }
  }
  EXPECT_EQ(rs->FetchNextRecord(), TQ_NO_MORE_ROWS);
}

TEST_P(LongData, WrittenInPiecesWithNullsAndEmptyValues) {
  InsertInPieces(1, {std::string(3000, 'a'), std::string(3000, 'b'), "end"});
  InsertInPieces(2, {}, true);
  InsertInPieces(3, {});
  EXPECT_EQ(Query("SELECT memo FROM " + m_name + " WHERE id = 1"),
            std::string(3000, 'a') + std::string(3000, 'b') + "end");
  EXPECT_EQ(Query("SELECT note FROM " + m_name + " WHERE id = 1"), "n1") << "the value the caller moved past";
  EXPECT_EQ(Query("SELECT memo FROM " + m_name + " WHERE id = 2"), "<null>");
  EXPECT_EQ(Query("SELECT memo FROM " + m_name + " WHERE id = 3"), "");
}

TEST_P(LongData, WholeValuesOnCompletionAndUnfinishedRowsAreNotWritten) {
  CTQAccessDef* ins = Def(m_table, TQ_ACCESS_INSERT);
  CTQField* fid = m_fields.Int("id", TQ_INOUT_IN);
  CTQField* memo = m_fields.Text("memo", TQ_INOUT_IN, 4096, -1);
  CTQField* note = m_fields.Text("note", TQ_INOUT_IN, 64, -1);
  for (CTQField* f : {fid, memo, note}) ins->AddToFields(f);
  FieldSet::SetInt(fid, 1);
  FieldSet::SetText(memo, "whole memo");
  FieldSet::SetText(note, "whole note");
  CTQRecordSet* rs = nullptr;
  ASSERT_EQ(ins->ExecuteSQL(rs), TQ_SUCCESS) << ins->GetNativeErrorText();
  EXPECT_EQ(rs->PutValue(0), TQ_FAILURE) << "a column the data source does not ask for";
  ASSERT_EQ(rs->UpdateValue(), TQ_SUCCESS) << rs->GetNativeErrorText();
  ins->CloseRecordSet();
  EXPECT_EQ(Query("SELECT memo || note FROM " + m_name + " WHERE id = 1"), "whole memowhole note");

  // An execution still waiting for its long values blocks the next one, and
  // closing the record set without completing writes nothing.
  FieldSet::SetInt(fid, 2);
  ASSERT_EQ(ins->ExecuteSQL(), TQ_SUCCESS);
  EXPECT_EQ(ins->ExecuteSQL(), TQ_FAILURE);
  ASSERT_EQ(ins->OpenRecordSet(rs), TQ_SUCCESS);
  ins->CloseRecordSet();
  EXPECT_EQ(Query("SELECT COUNT(*) FROM " + m_name), "1");
  FieldSet::SetInt(fid, 3);
  ASSERT_EQ(ins->ExecuteSQL(rs), TQ_SUCCESS) << ins->GetNativeErrorText();
  ASSERT_EQ(rs->UpdateValue(), TQ_SUCCESS);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM " + m_name), "2");
}

TEST_P(LongData, PuttingALaterColumnSendsTheEarlierOneWhole) {
  CTQAccessDef* ins = Def(m_table, TQ_ACCESS_INSERT);
  CTQField* fid = m_fields.Int("id", TQ_INOUT_IN);
  CTQField* memo = m_fields.Text("memo", TQ_INOUT_IN, 4096, -1);
  CTQField* note = m_fields.Text("note", TQ_INOUT_IN, 64, -1);
  for (CTQField* f : {fid, memo, note}) ins->AddToFields(f);
  FieldSet::SetInt(fid, 5);
  FieldSet::SetText(memo, "first");
  FieldSet::SetText(note, "second");
  CTQRecordSet* rs = nullptr;
  ASSERT_EQ(ins->ExecuteSQL(rs), TQ_SUCCESS);
  ASSERT_EQ(rs->PutValue(2), TQ_SUCCESS) << rs->GetNativeErrorText();
  FieldSet::SetText(note, "+more");
  ASSERT_EQ(rs->PutValue(2), TQ_SUCCESS);
  EXPECT_EQ(rs->PutValue(1), TQ_FAILURE) << "going back is out of sequence";
  EXPECT_NE(rs->GetNativeErrorText().find("Unable to set long data value in memo"), std::string::npos);
  ASSERT_EQ(rs->UpdateValue(), TQ_SUCCESS);
  EXPECT_EQ(Query("SELECT memo || '|' || note FROM " + m_name + " WHERE id = 5"), "first|second+more");
}

// A caller that fetched the first piece of each long value with its row has
// it in the field's buffer and reads the next piece into that buffer before
// PutValue: the value UpdateValue moves on to starts with what its buffer
// held then, as the first one did at execution.
TEST_P(LongData, EachLongValueStartsWithTheBufferItWasAskedForWith) {
  CTQAccessDef* ins = Def(m_table, TQ_ACCESS_INSERT);
  CTQField* fid = m_fields.Int("id", TQ_INOUT_IN);
  CTQField* memo = m_fields.Text("memo", TQ_INOUT_IN, 4096, -1);
  CTQField* note = m_fields.Text("note", TQ_INOUT_IN, 64, -1);
  for (CTQField* f : {fid, memo, note}) ins->AddToFields(f);
  FieldSet::SetInt(fid, 7);
  FieldSet::SetText(memo, "memo one,");
  FieldSet::SetText(note, "note one,");
  CTQRecordSet* rs = nullptr;
  ASSERT_EQ(ins->ExecuteSQL(rs), TQ_SUCCESS) << ins->GetNativeErrorText();
  ASSERT_EQ(rs->FetchNextRecord(), TQ_SUCCESS);
  FieldSet::SetText(memo, "memo two");
  ASSERT_EQ(rs->PutValue(1), TQ_SUCCESS) << rs->GetNativeErrorText();
  ASSERT_EQ(rs->UpdateValue(1), TQ_SUCCESS) << rs->GetNativeErrorText();
  FieldSet::SetText(note, "note two");
  ASSERT_EQ(rs->PutValue(2), TQ_SUCCESS) << rs->GetNativeErrorText();
  ASSERT_EQ(rs->UpdateValue(2), TQ_SUCCESS) << rs->GetNativeErrorText();
  ASSERT_EQ(rs->UpdateValue(), TQ_SUCCESS) << rs->GetNativeErrorText();
  ins->CloseRecordSet();
  EXPECT_EQ(Query("SELECT memo || '|' || note FROM " + m_name + " WHERE id = 7"),
            "memo one,memo two|note one,note two");

  // A piece whose length is the whole value's, longer than the buffer that
  // holds its start: only the buffer's text goes out, never bytes past it.
  FieldSet::SetInt(fid, 8);
  FieldSet::SetText(memo, "m");
  FieldSet::SetText(note, std::string(63, 'z'));
  *note->Info().indicator = 10000;
  ASSERT_EQ(ins->ExecuteSQL(rs), TQ_SUCCESS) << ins->GetNativeErrorText();
  ASSERT_EQ(rs->UpdateValue(), TQ_SUCCESS) << rs->GetNativeErrorText();
  ins->CloseRecordSet();
  EXPECT_EQ(Query("SELECT note FROM " + m_name + " WHERE id = 8"), std::string(63, 'z'));
  const std::string bytes = IsPostgres() ? "length(note)" : "length(CAST(note AS BLOB))";
  EXPECT_EQ(Query("SELECT " + bytes + " FROM " + m_name + " WHERE id = 8"), "63");
}

// A column whose size the data source does not know (SQLite's BLOB reports
// a binary column of size 0) holds values of any length: they are read in
// pieces like long ones, never cut to a bound buffer.
TEST_P(LongData, ColumnsOfUnknownSizeAreReadWhole) {
  if (IsPostgres()) GTEST_SKIP() << "PostgreSQL reports the sizes of its columns";
  const std::string name = MakeTable("unsized_lite", "id integer, data blob");
  CTQTable* table = Table(name);
  ASSERT_NE(table, nullptr);
  std::string big(6000, 'x');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  Exec("INSERT INTO " + name + " VALUES (1, '" + big + "')");
  CTQAccessDef* sel = Def(table, TQ_ACCESS_SELECT);
  CTQField* data = m_fields.Text("data", TQ_INOUT_OUT, 4096, -2);
  CTQField* id = m_fields.Int("id", TQ_INOUT_OUT);
  for (CTQField* f : {data, id}) sel->AddToFields(f);
  CTQRecordSet* rs = nullptr;
  ASSERT_EQ(sel->ExecuteSQL(rs), TQ_SUCCESS) << sel->GetNativeErrorText();
  ASSERT_EQ(rs->FetchNextRecord(), TQ_SUCCESS) << rs->GetNativeErrorText();
  unsigned column = 99;
  ASSERT_EQ(rs->GetNeededDataColumn(column), TQ_SUCCESS) << "the column is read in pieces";
  std::string read;
  while (rs->GetValue(column) == TQ_SUCCESS) read += FieldSet::GetText(data);
  EXPECT_EQ(read, big);
}

// A long value kept whole for a comparison, row after row, whatever the
// size of the value before it: far longer (more than the largest piece
// asked for), far shorter, empty and NULL. What GetValue then hands out
// piece by piece is the same value.
TEST_P(LongData, KeptValuesArriveWholeWhateverTheRowBeforeHeld) {
  auto pattern = [](std::size_t size, char from) {
    std::string s(size, ' ');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(from + i % 23);
    return s;
  };
  const std::vector<std::string> values = {pattern(2000, 'a'), pattern(3, 'b'),   pattern(1500000, 'c'),
                                           pattern(10, 'd'),   "",                "NULL",
                                           pattern(700, 'e'),  pattern(876, 'f'), pattern(300, 'g')};
  for (std::size_t i = 0; i < values.size(); ++i)
    Exec("INSERT INTO " + m_name + " VALUES (" + std::to_string(i) + ", " +
         (values[i] == "NULL" ? values[i] : "'" + values[i] + "'") + ", 'n')");
  CTQAccessDef* sel = Def(m_table, TQ_ACCESS_SELECT);
  CTQField* memo = m_fields.Text("memo", TQ_INOUT_OUT, 4096, -1);
  CTQField* id = m_fields.Int("id", TQ_INOUT_OUT);
  id->Info().sortPosition = 1;
  for (CTQField* f : {memo, id}) sel->AddToFields(f);
  CTQRecordSet* rs = nullptr;
  ASSERT_EQ(sel->ExecuteSQL(rs), TQ_SUCCESS) << sel->GetNativeErrorText();
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    ASSERT_EQ(rs->FetchNextRecord(), TQ_SUCCESS) << rs->GetNativeErrorText();
    const std::string* kept = nullptr;
    bool null = false;
    ASSERT_EQ(rs->KeptLongValue(0, kept, null), TQ_SUCCESS) << rs->GetNativeErrorText();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(null, values[i] == "NULL");
    if (!null) EXPECT_TRUE(*kept == values[i]) << kept->size() << " characters kept of " << values[i].size();
    std::string read;
    TQLong rc;
    while ((rc = rs->GetValue(0)) == TQ_SUCCESS && *memo->Info().indicator != TQ_NULL_DATA)
      read += FieldSet::GetText(memo);
    if (!null) EXPECT_TRUE(read == values[i]) << read.size() << " characters handed out";
  }
  EXPECT_EQ(rs->FetchNextRecord(), TQ_NO_MORE_ROWS);
}

INSTANTIATE_TEST_SUITE_P(Backends, LongData, testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

}  // namespace
}  // namespace odbctest
