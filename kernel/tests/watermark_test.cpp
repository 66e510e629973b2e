// Watermarks of incremental jobs in every form a source keeps them: text
// stamps with and without fractions (SQLite), numbers, PostgreSQL
// timestamps. The rows at the stored watermark are read again by every run,
// so rows a killed run had not reached and rows written in the watermark's
// own second after the last run are carried, and only what really changed
// is written and counted. Text values keep their trailing blanks unless a
// fixed-width column padded them.
#include <string>

#include "kernel/tests/kernel_fixture.h"

namespace ktest {
namespace {

const std::vector<Column> kColumns = {
    {"id", "id", 4, 10, 1, false},
    {"name", "name", 12, 40},
    {"amount", "amount", 8, 15},
};

// One form of stamp: the column's declared type, its catalog type and the
// literal of the n-th stamp.
struct StampForm {
  const char* label;
  const char* columnType;
  short sqlType;
  std::string (*stamp)(int n);
};

std::string Two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }
std::string TextStamp(int n) { return "'2026-03-01 10:" + Two(n / 60) + ":" + Two(n % 60) + "'"; }
std::string FractionStamp(int n) { return "'2026-03-01 10:" + Two(n / 60) + ":" + Two(n % 60) + ".250'"; }
std::string NumberStamp(int n) { return std::to_string(1767000000 + n); }

class Watermarks : public KernelTest {
 protected:
  std::vector<StampForm> Forms() const {
    if (GetParam().source == Store::Sqlite)
      return {{"text", "text", 11, TextStamp},
              {"text with fractions", "timestamp", 11, FractionStamp},
              {"number", "integer", 4, NumberStamp}};
    return {{"timestamp", "timestamp", 11, TextStamp},
            {"timestamp with fractions", "timestamp(3)", 11, FractionStamp},
            {"integer", "bigint", 4, NumberStamp}};
  }
  // Rows from..to, four to a stamp.
  void Insert(const std::string& table, const StampForm& form, int from, int to) {
    std::string values;
    for (int i = from; i <= to; ++i)
      values += (values.empty() ? "(" : ",(") + std::to_string(i) + ",'n" + std::to_string(i) + "'," +
                std::to_string(i) + ".5," + form.stamp(i / 4) + ")";
    ASSERT_TRUE(Exec(m_sourceDsn, "INSERT INTO " + table + " VALUES " + values));
  }
};

TEST_P(Watermarks, RowsAtTheWatermarkAreReadAgainAndOnlyRealChangesCount) {
  int round = 0;
  for (const StampForm& form : Forms()) {
    SCOPED_TRACE(form.label);
    const std::string job = "Mark" + std::to_string(++round);
    const std::string source = Bare(m_sourceTable) + "_" + std::to_string(round);
    const std::string target = Bare(m_targetTable) + "_" + std::to_string(round);
    ASSERT_TRUE(Exec(m_sourceDsn, "CREATE TABLE " + source + " (id integer, name varchar(40), amount double precision,"
                                  " modified " + form.columnType + ")"));
    ASSERT_TRUE(Exec(m_targetDsn, "CREATE TABLE " + target + " (id integer, name varchar(40), amount double precision)"));
    CTQSysReplica def = ReplicationJob(job, 1, true, 7);
    def.SrcRelation = GetParam().source == Store::Postgres ? "public." + source : source;
    def.ReplicaTableName = GetParam().target == Store::Postgres ? "public." + target : target;
    SaveJob(def, kColumns, {{"modified", 1, form.sqlType, 23}});

    // Rows 1..21: the last stamp (5) holds rows 20 and 21 only.
    Insert(source, form, 1, 21);
    ASSERT_EQ(Run(job), 0) << LogText();
    EXPECT_EQ(Stats()->InsertsOnTarget(), 21);
    // The watermark is the newest stamp read, in whatever form it was stored.
    const std::string mark = StoredWatermark(job, "modified", 1);
    EXPECT_NE(mark.find(form.sqlType == 4 ? "1767000005" : "2026-03-01 10:00:05"), std::string::npos) << mark;

    // Rows 22 and 23 carry the watermark's own stamp, as rows a killed pass
    // had not reached or rows written later in the same second; row 21
    // changes without a new stamp; rows 24..40 are newer.
    Insert(source, form, 22, 40);
    ASSERT_TRUE(Exec(m_sourceDsn, "UPDATE " + source + " SET name = 'same second' WHERE id = 21"));
    ASSERT_EQ(Run(job), 0) << LogText();
    EXPECT_EQ(Rows(m_sourceDsn, source), Rows(m_targetDsn, target));
    EXPECT_EQ(Stats()->InsertsOnTarget(), 19);
    EXPECT_EQ(Stats()->UpdatesOnTarget(), 1) << "rows read again but unchanged are not counted";

    ASSERT_EQ(Run(job), 0) << LogText();
    EXPECT_EQ(Stats()->InsertsOnTarget(), 0);
    EXPECT_EQ(Stats()->UpdatesOnTarget(), 0);
  }
}

TEST_P(Watermarks, OnlyTheFixedWidthPaddingIsCut) {
  const std::string source = Bare(m_sourceTable), target = Bare(m_targetTable);
  ASSERT_TRUE(Exec(m_sourceDsn, "CREATE TABLE " + source + " (id integer, name varchar(40), code char(6),"
                                " note text, modified integer)"));
  ASSERT_TRUE(Exec(m_sourceDsn, "INSERT INTO " + source + " VALUES (1, 'ab  ', 'cd', 'note ', 1), (2, ' x', 'e', '  ', 2)"));
  ASSERT_TRUE(Exec(m_targetDsn, "CREATE TABLE " + target + " (id integer, name varchar(40), code varchar(6),"
                                " note text)"));
  const std::vector<Column> columns = {{"id", "id", 4, 10, 1, false}, {"name", "name", 12, 40},
                                       {"code", "code", 1, 6}, {"note", "note", 12, 40}};
  SaveJob(ReplicationJob("Blanks", 1, true, 7), columns, {{"modified", 1, 4}});
  ASSERT_EQ(Run("Blanks"), 0) << LogText();
  const std::string shown = "id, name || '|', code || '|', note || '|'";
  EXPECT_EQ(Rows(m_targetDsn, target, shown),
            (std::vector<std::vector<std::string>>{{"1", "ab  |", "cd|", "note |"}, {"2", " x|", "e|", "  |"}}));
}

INSTANTIATE_TEST_SUITE_P(Stores, Watermarks, KERNEL_BACKENDS);

}  // namespace
}  // namespace ktest
