// Full replication by key and import/export jobs: the synchronization pass
// brings the target in line (also when the two stores sort text keys
// differently), import and export follow their ImportOptions.
#include <algorithm>
#include <string>
#include <tuple>

#include "kernel/tests/kernel_fixture.h"

namespace ktest {
namespace {

// Runs jobs that are saved without watermark columns over small tables with known differences,
// then checks the final rows and, in most places, the counts of inserts, updates and deletes. A
// test creates and fills both tables, saves a job definition, runs it by name, and only then reads
// the statistics, which belong to the latest run. Several tests run the job again on unchanged
// data, where a count above zero means that equal rows were taken for different ones. The tables
// declare no key constraint, so matching by id rests on the job's column list alone.
const std::vector<Column> kTextKeyColumns = {
    {"id", "id", 12, 10, 1, false},
    {"name", "name", 12, 40},
    {"amount", "amount", 8, 15},
};

class FullAndImport : public KernelTest {
 protected:
  // With no primary key or unique constraint on id, a row written twice stays visible as a
  // duplicate instead of failing the insert. The function returns void because the ASSERT macros
  // need that.
  void Table(const std::string& dsn, const std::string& table, const std::string& rows) {
    ASSERT_TRUE(Exec(dsn, "CREATE TABLE " + Bare(table) + " (id varchar(10), name varchar(40), amount double precision)"));
    // An empty list leaves the table empty; without the check the statement would end after VALUES
    // and be invalid SQL.
    if (!rows.empty()) ASSERT_TRUE(Exec(dsn, "INSERT INTO " + Bare(table) + " VALUES " + rows));
  }
  // Orders the rows here, by their text column by column, so that comparisons don't depend on how
  // either store sorts. Duplicates are kept, and hand-written expected rows must be in this same
  // order: {"1","a"} comes before {"1","old"}.
  std::vector<std::vector<std::string>> Sorted(const std::string& dsn, const std::string& table) {
    auto rows = Rows(dsn, table);
    std::sort(rows.begin(), rows.end());
    return rows;
  }
};

TEST_P(FullAndImport, FullReplicationByKeyMatchesTheTargetToTheSource) {
  Table(m_sourceDsn, m_sourceTable, "('a','one',1),('B','two',2),('c','three',3),('D','four',4),('e','five',5)");
  Table(m_targetDsn, m_targetTable, "('a','one',1),('B','old',2),('x','gone',9),('e','five',7)");
  SaveJob(ReplicationJob("Full", 1, false, 7), kTextKeyColumns, {});
  ASSERT_EQ(Run("Full"), 0) << LogText();
  EXPECT_EQ(Sorted(m_sourceDsn, m_sourceTable), Sorted(m_targetDsn, m_targetTable)) << LogText();
  // c and D are missing from the target, which gives two inserts; B has another name and e another
  // amount, two updates; x exists only there, one delete. The row a is equal and must not be
  // counted.
  EXPECT_EQ(Stats()->InsertsOnTarget(), 2);
  EXPECT_EQ(Stats()->UpdatesOnTarget(), 2);
  EXPECT_EQ(Stats()->DeletesOnTarget(), 1);
  EXPECT_EQ(Stats()->InsertsOnSource() + Stats()->UpdatesOnSource() + Stats()->DeletesOnSource(), 0);

  ASSERT_EQ(Run("Full"), 0) << LogText();
  EXPECT_EQ(Stats()->InsertsOnTarget() + Stats()->UpdatesOnTarget() + Stats()->DeletesOnTarget(), 0) << LogText();
  EXPECT_EQ(Sorted(m_sourceDsn, m_sourceTable), Sorted(m_targetDsn, m_targetTable));
}

TEST_P(FullAndImport, UnchangedLongValuesAreComparedAndNotWritten) {
  // The comparison with m_sourceDsn picks the table name, so the two data source names must differ
  // even when both stores are of the same kind.
  for (const std::string& dsn : {m_sourceDsn, m_targetDsn})
    ASSERT_TRUE(Exec(dsn, "CREATE TABLE " + Bare(dsn == m_sourceDsn ? m_sourceTable : m_targetTable) +
                              " (id integer, body text, amount double precision)"));
  std::string values;
  // The lengths grow by 40 with each row, so the values cover many sizes: row 1 has 140 letters
  // plus " end", row 60 has 2500 plus " end".
  for (int i = 1; i <= 60; ++i)
    values += (values.empty() ? "(" : ",(") + std::to_string(i) + ",'" + std::string(100 + i * 40, 'a' + i % 26) +
              " end','" + std::to_string(i) + "')";
  // NULL and the empty string are separate cases: if either were read differently from the two
  // stores, the second run would count an update.
  values += ",(61, NULL, 61), (62, '', 62)";
  ASSERT_TRUE(Exec(m_sourceDsn, "INSERT INTO " + Bare(m_sourceTable) + " VALUES " + values));
  SaveJob(ReplicationJob("Long", 1, false, 7),
          {{"id", "id", 4, 10, 1, false}, {"body", "body", -1, 8000}, {"amount", "amount", 8, 15}}, {});
  const std::string shown = "id, body, amount";
  ASSERT_EQ(Run("Long"), 0) << LogText();
  EXPECT_EQ(Stats()->InsertsOnTarget(), 62);
  EXPECT_EQ(Rows(m_sourceDsn, m_sourceTable, shown), Rows(m_targetDsn, m_targetTable, shown));

  ASSERT_EQ(Run("Long"), 0) << LogText();
  EXPECT_EQ(Stats()->UpdatesOnTarget(), 0) << "no row changed";

  // A change at the end of one long value, one to NULL, one from NULL.
  ASSERT_TRUE(Exec(m_sourceDsn, "UPDATE " + Bare(m_sourceTable) + " SET body = body || '!' WHERE id = 30"));
  ASSERT_TRUE(Exec(m_sourceDsn, "UPDATE " + Bare(m_sourceTable) + " SET body = NULL WHERE id = 31"));
  ASSERT_TRUE(Exec(m_sourceDsn, "UPDATE " + Bare(m_sourceTable) + " SET body = 'now' WHERE id = 61"));
  ASSERT_EQ(Run("Long"), 0) << LogText();
  // Row 30 grows from 1304 to 1305 characters with only the last one new, so a comparison of a
  // leading part alone would miss it and count two.
  EXPECT_EQ(Stats()->UpdatesOnTarget(), 3);
  EXPECT_EQ(Rows(m_sourceDsn, m_sourceTable, shown), Rows(m_targetDsn, m_targetTable, shown));
}

// Two long columns, each several times the kernel's buffer: both arrive
// whole, on an insert and on an update of the row.
TEST_P(FullAndImport, TwoLongColumnsEachLongerThanTheBufferArriveWhole) {
  for (const std::string& dsn : {m_sourceDsn, m_targetDsn})
    ASSERT_TRUE(Exec(dsn, "CREATE TABLE " + Bare(dsn == m_sourceDsn ? m_sourceTable : m_targetTable) +
                              " (id integer, first text, second text)"));
  // The characters repeat every 23 positions, so a piece that is lost, doubled or out of place
  // shifts the pattern unless the shift is a multiple of 23. None of the three starting characters
  // leads to a quote, which would end the SQL literal early.
  auto pattern = [](char from, std::size_t size) {
    std::string s(size, ' ');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(from + i % 23);
    return s;
  };
  ASSERT_TRUE(Exec(m_sourceDsn, "INSERT INTO " + Bare(m_sourceTable) + " VALUES (1, '" + pattern('a', 20000) +
                                    "', '" + pattern('A', 21000) + "'), (2, NULL, '" + pattern('0', 9000) + "')"));
  // Both text columns are declared with 2000 here, while row 1 holds 20000 and 21000 characters,
  // so neither value fits in one piece of that size.
  SaveJob(ReplicationJob("TwoLong", 1, false, 7),
          {{"id", "id", 4, 10, 1, false}, {"first", "first", -1, 2000}, {"second", "second", -1, 2000}}, {});
  const std::string shown = "id, first, second";
  ASSERT_EQ(Run("TwoLong"), 0) << LogText();
  EXPECT_EQ(Stats()->InsertsOnTarget(), 2);
  EXPECT_EQ(Rows(m_sourceDsn, m_sourceTable, shown), Rows(m_targetDsn, m_targetTable, shown)) << LogText();

  // SQL takes the right-hand sides from the old row, so this swaps the columns. Row 1 ends with
  // 21001 and 20000 characters; in row 2 the NULL moves to second and first gets 9001, so a column
  // changes to NULL and another from it.
  ASSERT_TRUE(Exec(m_sourceDsn, "UPDATE " + Bare(m_sourceTable) + " SET first = second || 'x', second = first"));
  ASSERT_EQ(Run("TwoLong"), 0) << LogText();
  EXPECT_EQ(Stats()->UpdatesOnTarget(), 2);
  EXPECT_EQ(Rows(m_sourceDsn, m_sourceTable, shown), Rows(m_targetDsn, m_targetTable, shown)) << LogText();
}

// Text keys that differ only in case or accents, where PostgreSQL sorts by
// a linguistic collation and SQLite by bytes, with NULL, empty and long
// values: the written side ends equal to the side read, each change is
// counted once, and a second run writes nothing. Both directions.
TEST_P(FullAndImport, FullRunOverMixedTextKeysWritesExactlyWhatDiffers) {
  // The two bodies with amount 5 share these 3000 characters and differ only in the one after
  // them.
  const std::string longText(3000, 'q');
  // The body "NULL" goes in without quotes and becomes an SQL NULL, while an empty body becomes
  // ''. Nothing is escaped, so keys and bodies must not contain a quote.
  auto row = [](const std::string& key, const std::string& body, int amount) {
    return "('" + key + "'," + (body == "NULL" ? body : "'" + body + "'") + "," + std::to_string(amount) + ")";
  };
  // The side read: every key; the side written: some rows equal, one with
  // another amount, one whose long value changed at its end, one NULL where
  // the read side has a long value, one long value where it has NULL, three
  // rows missing and two of its own.
  std::vector<std::string> read = {
      row("a", longText, 1),         row("A", longText + "A", 2), row("b", "", 3),   row("B", "bee", 4),
      row("\xc3\xa9", longText + "e", 5), row("\xc3\x89", "NULL", 6),   row("e", "e", 7),  row("z", "zed", 8),
      row("Z", longText, 9),         row("\xc3\x9f", "sz", 10),    row("\xc3\xa4", "NULL", 11),
      row("\xe6\x97\xa5\xe6\x9c\xac", longText, 12), row("10", "ten", 13), row("9", "nine", 14)};
  std::vector<std::string> written = {
      row("a", longText, 1),         row("A", "NULL", 2),         row("b", "", 3),   row("B", "bee", 40),
      row("\xc3\xa9", longText + "f", 5), row("\xc3\x89", "NULL", 6),   row("e", "e", 7),  row("z", "zed", 8),
      row("\xc3\xa4", longText, 11), row("10", "ten", 13),        row("9", "nine", 14),
      row("x", "gone", 99),          row("\xc3\x96", "gone too", 98)};
  auto values = [](const std::vector<std::string>& rows) {
    std::string v;
    for (const std::string& r : rows) v += (v.empty() ? "" : ",") + r;
    return v;
  };
  struct Case {
    const char* job;
    short mode;
  } cases[] = {{"MixedForward", 1}, {"MixedBackward", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.job);
    // Both cases work in the same databases, so the prefix has to grow before the TableName calls;
    // otherwise CREATE TABLE would meet the tables of the case before.
    m_prefix += "m";
    m_sourceTable = TableName(GetParam().source, "src");
    m_targetTable = TableName(GetParam().target, "tgt");
    for (auto [dsn, table, store] : {std::tuple{m_sourceDsn, m_sourceTable, GetParam().source},
                                     std::tuple{m_targetDsn, m_targetTable, GetParam().target}}) {
      // This makes the two orders really disagree: by bytes B comes before a, by the linguistic
      // collation a comes before B. A pass that relied on one common order would pair the wrong
      // rows and count needless inserts and deletes.
      const std::string collation = store == Store::Postgres ? " COLLATE \"en-x-icu\"" : "";
      ASSERT_TRUE(Exec(dsn, "CREATE TABLE " + Bare(table) + " (id varchar(20)" + collation +
                                ", body text, amount double precision)"));
      // Mode 1 reads the source and writes the target, mode 2 the reverse. In mode 2 the source
      // table gives true == false, so it gets the written rows, and the target gets the read ones.
      const bool readSide = (table == m_sourceTable) == (c.mode == 1);
      ASSERT_TRUE(Exec(dsn, "INSERT INTO " + Bare(table) + " VALUES " + values(readSide ? read : written)));
    }
    SaveJob(ReplicationJob(c.job, c.mode, false, 7),
            {{"id", "id", 12, 20, 1, false}, {"body", "body", -1, 8000}, {"amount", "amount", 8, 15}}, {});
    const std::string shown = "id, body, amount";
    auto sorted = [&](const std::string& dsn, const std::string& table) {
      auto rows = Rows(dsn, table, shown);
      std::sort(rows.begin(), rows.end());
      return rows;
    };
    ASSERT_EQ(Run(c.job), 0) << LogText();
    EXPECT_EQ(RowDifferences(sorted(m_sourceDsn, m_sourceTable), sorted(m_targetDsn, m_targetTable)), "")
        << LogText();
    auto stats = Stats();
    const bool forward = c.mode == 1;
    // By their amounts: rows 9, 10 and 12 are missing on the written side, three inserts; rows 2,
    // 4, 5 and 11 differ, four updates; 98 and 99 exist only there, two deletes.
    EXPECT_EQ(forward ? stats->InsertsOnTarget() : stats->InsertsOnSource(), 3) << LogText();
    EXPECT_EQ(forward ? stats->UpdatesOnTarget() : stats->UpdatesOnSource(), 4) << LogText();
    EXPECT_EQ(forward ? stats->DeletesOnTarget() : stats->DeletesOnSource(), 2) << LogText();
    EXPECT_EQ(forward ? stats->InsertsOnSource() + stats->UpdatesOnSource() + stats->DeletesOnSource()
                      : stats->InsertsOnTarget() + stats->UpdatesOnTarget() + stats->DeletesOnTarget(),
              0);

    ASSERT_EQ(Run(c.job), 0) << LogText();
    stats = Stats();
    EXPECT_EQ(stats->InsertsOnTarget() + stats->UpdatesOnTarget() + stats->DeletesOnTarget() +
                  stats->InsertsOnSource() + stats->UpdatesOnSource() + stats->DeletesOnSource(),
              0)
        << LogText();
  }
}

// Rows found on one side only are copied to the other and not deleted: c goes to the target and x
// to the source. For b, which differs, the side named by the order overwrites the other, so both
// tables end equal.
TEST_P(FullAndImport, FullTwoWayJoinsBothTablesAndTheFirstSideWinsADifference) {
  struct Case {
    short order;
    std::vector<std::vector<std::string>> expected;
  } cases[] = {
      {0, {{"a", "one", "1"}, {"b", "src", "2"}, {"c", "three", "3"}, {"x", "only", "9"}}},
      {1, {{"a", "one", "1"}, {"b", "tgt", "2"}, {"c", "three", "3"}, {"x", "only", "9"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    m_prefix += "x";
    m_sourceTable = TableName(GetParam().source, "src");
    m_targetTable = TableName(GetParam().target, "tgt");
    Table(m_sourceDsn, m_sourceTable, "('a','one',1),('b','src',2),('c','three',3)");
    Table(m_targetDsn, m_targetTable, "('a','one',1),('b','tgt',2),('x','only',9)");
    const std::string job = "FullTwoWay" + std::to_string(c.order);
    CTQSysReplica definition = ReplicationJob(job, 3, false, 6);
    // Despite its name the field also matters in this full job: 0 lets the source's b win, 1 the
    // target's.
    definition.IncrReplicaOrder = c.order;
    SaveJob(definition, kTextKeyColumns, {});
    ASSERT_EQ(Run(job), 0) << LogText();
    EXPECT_EQ(Sorted(m_sourceDsn, m_sourceTable), c.expected) << LogText();
    EXPECT_EQ(Sorted(m_targetDsn, m_targetTable), c.expected) << LogText();
    EXPECT_EQ(Stats()->InsertsOnTarget(), 1) << LogText();
    EXPECT_EQ(Stats()->InsertsOnSource(), 1) << LogText();
    // The single update is on the losing side, the target for order 0 and the source for order 1,
    // so only the sum is the same in both cases.
    EXPECT_EQ(Stats()->UpdatesOnTarget() + Stats()->UpdatesOnSource(), 1) << LogText();
    ASSERT_EQ(Run(job), 0) << LogText();
    EXPECT_EQ(Stats()->InsertsOnTarget() + Stats()->InsertsOnSource() + Stats()->UpdatesOnTarget() +
                  Stats()->UpdatesOnSource(),
              0)
        << LogText();
  }
}

TEST_P(FullAndImport, ImportAndExportFollowTheirOptions) {
  struct Case {
    const char* name;
    short impExpType;
    short options;
    std::vector<std::vector<std::string>> expected;
  } cases[] = {
      {"DeleteInsert", 1, 1, {{"1", "a", "1"}, {"2", "b", "2"}, {"3", "c", "3"}}},
      {"InsertOnly", 1, 2,
       {{"1", "a", "1"}, {"1", "old", "7"}, {"2", "b", "2"}, {"2", "old", "7"}, {"3", "c", "3"}, {"9", "kept", "9"}}},
      {"UpdateByKey", 1, 3, {{"1", "a", "1"}, {"2", "b", "2"}, {"3", "c", "3"}, {"9", "kept", "9"}}},
      {"Export", 2, 3, {{"1", "a", "1"}, {"2", "b", "2"}, {"3", "c", "3"}, {"9", "kept", "9"}}},
  };
  Table(m_sourceDsn, m_sourceTable, "('1','a',1),('2','b',2),('3','c',3)");
  Table(m_targetDsn, m_targetTable, "");
  for (const Case& c : cases) {
    // All cases share one target table, so each starts again from the same three rows: two whose
    // keys are in the source and one, 9, that shows whether unmatched rows survive.
    ASSERT_TRUE(Exec(m_targetDsn, "DELETE FROM " + Bare(m_targetTable)));
    ASSERT_TRUE(Exec(m_targetDsn, "INSERT INTO " + Bare(m_targetTable) +
                                      " VALUES ('1','old',7),('2','old',7),('9','kept',9)"));
    CTQSysReplica job = ReplicationJob(c.name, 1, false, 6);
    job.SysCatType = TQ_SYSCAT_IMPORT_EXPORT;
    job.ImpExpType = c.impExpType;
    job.ImportOptions = c.options;
    SaveJob(job, kTextKeyColumns, {});
    ASSERT_EQ(Run(c.name), 0) << c.name << LogText();
    EXPECT_EQ(Sorted(m_targetDsn, m_targetTable), c.expected) << c.name << LogText();
    EXPECT_EQ(Stats()->DeletesOnTarget(), 0) << c.name << ": an import deletes by emptying, not by document";
  }
}

// The TEST_P bodies above run only through this instantiation, once for each pair of stores in the
// list.
INSTANTIATE_TEST_SUITE_P(Stores, FullAndImport, KERNEL_BACKENDS);

}  // namespace
}  // namespace ktest
