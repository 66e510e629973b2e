// The timestamp table of a two-way job in an SQLite system database: the
// file named by SystemDB is used, the table is created, widened, checked,
// updated and dropped, NULLs and the document's own indicators are kept,
// and job names cannot reach the SQL.
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "foundation/tqserverutil/tqvalue.h"
#include "kernel/timestamps/tqktschk.h"
#include "kernel/timestamps/tqktsname.h"
#include "platform/registry/registry.h"
#include "testsupport/tq_test_env.h"

namespace fs = std::filesystem;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Reads and writes the system database behind the module's back.
Rows Query(const std::string& file, const std::string& sql) {
  Rows rows;
  sqlite3* db = nullptr;
  // A file that does not exist yet opens as an empty database, which lets a test seed tables
  // before the module connects. The checks here are EXPECT because ASSERT cannot be used in a
  // function that returns a value.
  EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  // Only the first statement of the text is compiled, so callers pass one statement per call. On
  // failure st stays null, the loop is skipped and no rows come back.
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(db);
  while (st && sqlite3_step(st) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
      // The pointer is valid only until the next step, so the text is copied at once. NULL becomes
      // the word "NULL", which the tests compare against.
      const unsigned char* t = sqlite3_column_text(st, i);
      row.push_back(t ? reinterpret_cast<const char*>(t) : "NULL");
    }
    rows.push_back(row);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

std::vector<std::string> Tables(const std::string& file) {
  std::vector<std::string> names;
  for (auto& r : Query(file, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name")) names.push_back(r[0]);
  return names;
}

// name and declared type of each column, in order
std::vector<std::string> Columns(const std::string& file, const std::string& table) {
  // Name and type are joined with one blank here, whatever spacing the CREATE TABLE statement
  // used.
  std::vector<std::string> out;
  for (auto& r : Query(file, "SELECT name, type FROM pragma_table_info('" + table + "')"))
    out.push_back(r[0] + " " + r[1]);
  return out;
}

// A document as the kernel hands it over: a timestamp (incremental column
// 1), a text key (key 1) and a number key (key 2), each with its own value
// and indicator cell.
struct Document {
  TQTimestamp stamp{2024, 5, 1, 10, 0, 0, 0};
  // Zero means not NULL here; a timestamp has a fixed size, so no length is needed.
  TQLen stampLength = 0;
  char key[32] = "alpha";
  TQLen keyLength = TQ_NTS;
  std::int32_t number = 7;
  TQLen numberLength = 0;
  tagTQFieldInfo fields[3];
  TQKFieldPtrArray list;

  Document() {
    Set(fields[0], "Modified", 0, 1, TQ_TYPE_TIMESTAMP, TQ_TYPE_TIMESTAMP, &stamp, sizeof stamp, &stampLength);
    Set(fields[1], "Name", 1, 0, TQ_TYPE_CHAR, TQ_TYPE_VARCHAR, key, sizeof key, &keyLength);
    Set(fields[2], "Number", 2, 0, TQ_TYPE_INTEGER, TQ_TYPE_INTEGER, &number, sizeof number, &numberLength);
    list = {&fields[0], &fields[1], &fields[2]};
  }
  // The fields hold the addresses of this object's own values and indicators, so a copy would
  // still point into the original.
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  static void Set(tagTQFieldInfo& f, const char* name, TQLong key, TQLong incr, short cType, short sqlType, void* value,
                  TQLong size, TQLen* indicator) {
    f.name = name;
    f.keyPosition = key;
    f.incrPosition = incr;
    f.cType = cType;
    f.sqlType = sqlType;
    f.value = value;
    f.bufferLength = size;
    f.indicator = indicator;
    f.inOut = TQ_INOUT_OUT;
  }
};

// SetUp stores SystemDB before the test body runs, because a CTQKTSChk already knows after
// construction whether it is connected.
class TimestampTable : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tqtest::HomePath("system"));
    // One system database per test: the test process shares its TQ_HOME.
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Parameterised tests have names such as CreatedCheckedAndUpdated/0, and the slash would
    // otherwise name a directory that does not exist.
    for (char& c : test)
      if (c == '/') c = '_';
    systemDb = tqtest::HomePath("system/" + test + ".sqlite");
    // The data source's own file is not the system database.
    dataSourceDb = tqtest::AddSqliteDataSource("TQ Access");
    ASSERT_TRUE(tqreg::WriteString(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "SystemDB", systemDb));
  }

  // Check's answer and state, failing the test on -1.
  TS_STATE CheckState(CTQKTSChk& ts) {
    TS_STATE state = TS_CHANGED;
    EXPECT_EQ(ts.Check(state), 0) << Messages(ts);
    return state;
  }
  static std::string Messages(CTQKTSChk& ts) {
    // Reading the messages of a failed statement also removes them. The assertions stream this
    // call, and gtest evaluates streamed text only when the check fails, so passing checks leave
    // the messages in place.
    std::string text;
    ERRORLEVEL level = 0;
    ts.GetNativeError(text, level);
    return text;
  }

  std::string systemDb;
  std::string dataSourceDb;
};

// The environment the object is given (and then owns), or its own.
SQLHENV Environment(int odbcVersion) {
  if (odbcVersion == 0) return SQL_NULL_HENV;
  SQLHENV env = SQL_NULL_HENV;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  // ODBC wants the version set before a connection is allocated on the environment. The number
  // itself travels in the pointer argument, hence the widening to SQLLEN before the cast.
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(static_cast<SQLLEN>(odbcVersion)), 0);
  return env;
}

class TimestampTableLife : public TimestampTable, public ::testing::WithParamInterface<int> {};

// One object is taken through its whole life: unbound, bound, table created, record added, record
// updated. The document is changed in place between calls, and the object sees that without a new
// Bind because it was given the address of the list.
TEST_P(TimestampTableLife, CreatedCheckedAndUpdated) {
  Document doc;
  CTQKTSChk ts(Environment(GetParam()));
  ASSERT_TRUE(ts.IsConnected()) << Messages(ts);
  EXPECT_EQ(ts.Delete(), -1);  // not bound yet
  ts.SetDirection(TQK_REPLICATE_SOURCE_TO_TARGET);
  ASSERT_EQ(ts.Bind("Two Words", &doc.list), 0);
  EXPECT_EQ(ts.GetTableName(), "TQTwo_Words");
  EXPECT_EQ(ts.Delete(), 0);

  // Check creates the missing table itself; the columns are there before any Update has run.
  EXPECT_EQ(CheckState(ts), TS_NO_RECORD);
  EXPECT_EQ(Columns(systemDb, "TQTwo_Words"),
            (std::vector<std::string>{"TS_DST_1 DATETIME", "KEY_1 VARCHAR(254)", "KEY_2 LONG"}));
  EXPECT_EQ(ts.Update(), 0) << Messages(ts);
  EXPECT_EQ(Query(systemDb, "SELECT count(*) FROM TQTwo_Words")[0][0], "1");
  EXPECT_EQ(CheckState(ts), TS_UNCHANGED);
  // The stored stamp is 10:00, so 10:05 is newer and counts as a change. After the Update 10:05 is
  // stored, and 10:01 further down is older and does not.
  doc.stamp.minute = 5;
  EXPECT_EQ(CheckState(ts), TS_CHANGED);
  EXPECT_EQ(ts.Update(), 0) << Messages(ts);
  EXPECT_EQ(Query(systemDb, "SELECT count(*) FROM TQTwo_Words")[0][0], "1");  // updated, not added
  EXPECT_EQ(CheckState(ts), TS_UNCHANGED);
  doc.stamp.minute = 1;  // older than stored: not a change
  EXPECT_EQ(CheckState(ts), TS_UNCHANGED);
  doc.number = 8;  // another key
  EXPECT_EQ(CheckState(ts), TS_NO_RECORD);

  // Only the file SystemDB names was written.
  EXPECT_TRUE(!fs::exists(dataSourceDb) || Tables(dataSourceDb).empty());
}

// The value 0 makes Environment return a null handle, so the object has to make its own.
INSTANTIATE_TEST_SUITE_P(Environments, TimestampTableLife, ::testing::Values(0, SQL_OV_ODBC2, SQL_OV_ODBC3));

TEST_F(TimestampTable, FractionsCompareAtThePrecisionTheStoreKept) {
  Document doc;
  doc.stamp.fraction = 123456789;  // finer than the store keeps
  CTQKTSChk ts;
  ts.Bind("fractions", &doc.list);
  ASSERT_EQ(ts.Update(), 0) << Messages(ts);
  EXPECT_EQ(CheckState(ts), TS_UNCHANGED);
  // This differs from the stored fraction in the third digit, which the store keeps. The later
  // 124000001 differs only in the ninth, so it must compare as equal.
  doc.stamp.fraction = 124000000;
  EXPECT_EQ(CheckState(ts), TS_CHANGED);
  ASSERT_EQ(ts.Update(), 0) << Messages(ts);
  doc.stamp.fraction = 124000001;
  EXPECT_EQ(CheckState(ts), TS_UNCHANGED);
  doc.stamp.second = 1;
  EXPECT_EQ(CheckState(ts), TS_CHANGED);
}

// The direction picks the timestamp column, TS_DST_ or TS_SRC_, while the key columns are shared.
// Both sides of a job therefore meet in one row.
TEST_F(TimestampTable, TheOtherSideAddsItsColumnsToTheSameTable) {
  Document doc;
  {
    // This object is gone before the next one starts, so the second side must find the table and
    // row in the database and not in memory.
    CTQKTSChk ts;
    ts.SetDirection(TQK_REPLICATE_SOURCE_TO_TARGET);
    ts.Bind("job", &doc.list);
    ASSERT_EQ(ts.Update(), 0) << Messages(ts);
  }
  CTQKTSChk ts;
  ts.SetDirection(TQK_REPLICATE_TARGET_TO_SOURCE);
  ts.Bind("job", &doc.list);
  EXPECT_EQ(CheckState(ts), TS_CHANGED);  // the row is there, this side's value is not yet
  EXPECT_EQ(Columns(systemDb, "TQjob"), (std::vector<std::string>{"TS_DST_1 DATETIME", "KEY_1 VARCHAR(254)",
                                                                   "KEY_2 LONG", "TS_SRC_1 DATETIME"}));
  ASSERT_EQ(ts.Update(), 0) << Messages(ts);
  EXPECT_EQ(CheckState(ts), TS_UNCHANGED);

  // One object whose direction changes gets the columns it now needs.
  Document other;
  CTQKTSChk both;
  both.SetDirection(TQK_REPLICATE_TARGET_TO_SOURCE);
  both.Bind("second job", &other.list);
  EXPECT_EQ(CheckState(both), TS_NO_RECORD);
  // The direction changes after Bind and after the table was made with TS_SRC_1 only. Update must
  // add TS_DST_1 on its own, since no Check runs in between.
  both.SetDirection(TQK_REPLICATE_SOURCE_TO_TARGET);
  ASSERT_EQ(both.Update(), 0) << Messages(both);
  EXPECT_EQ(CheckState(both), TS_UNCHANGED);
}

TEST_F(TimestampTable, NullsAndTheDocumentsIndicatorsAreKept) {
  Document doc;
  doc.stampLength = TQ_NULL_DATA;
  // The length must be measured from the text, giving the five characters of "alpha", and the cell
  // must still hold 0 afterwards.
  doc.keyLength = 0;  // a text key whose length the kernel left unset
  CTQKTSChk ts;
  ts.SetDirection(TQK_REPLICATE_SOURCE_TO_TARGET);
  ts.Bind("nulls", &doc.list);
  ASSERT_EQ(ts.Update(), 0) << Messages(ts);
  EXPECT_EQ(doc.stampLength, TQ_NULL_DATA);
  EXPECT_EQ(doc.keyLength, 0);
  EXPECT_EQ(doc.numberLength, 0);
  EXPECT_EQ(Query(systemDb, "SELECT TS_DST_1, KEY_1 FROM TQnulls"), (Rows{{"NULL", "alpha"}}));
  // A NULL stamp against a stored NULL is no change, whereas a real stamp against a stored NULL is
  // one, as checked further down.
  EXPECT_EQ(CheckState(ts), TS_UNCHANGED);
  ASSERT_EQ(ts.Update(), 0) << Messages(ts);
  EXPECT_EQ(doc.stampLength, TQ_NULL_DATA);

  doc.stampLength = 0;  // the document now has a timestamp
  EXPECT_EQ(CheckState(ts), TS_CHANGED);

  // A NULL key finds its own row instead of adding one at every update.
  doc.numberLength = TQ_NULL_DATA;
  // In SQL a comparison with NULL is never true, so a plain equality on KEY_2 would miss the
  // stored row and the two updates below would leave two rows.
  EXPECT_EQ(CheckState(ts), TS_NO_RECORD);
  ASSERT_EQ(ts.Update(), 0) << Messages(ts);
  ASSERT_EQ(ts.Update(), 0) << Messages(ts);
  EXPECT_EQ(doc.numberLength, TQ_NULL_DATA);
  EXPECT_EQ(Query(systemDb, "SELECT count(*) FROM TQnulls WHERE KEY_2 IS NULL")[0][0], "1");
  EXPECT_EQ(CheckState(ts), TS_UNCHANGED);
}

TEST_F(TimestampTable, ClearingHistoryDropsOnlyAnExistingTable) {
  Document doc;
  Query(systemDb, "CREATE TABLE keep(x INTEGER)");
  {
    CTQKTSChk ts;
    ts.Bind("clear me", &doc.list);
    // With no table there is nothing to drop, yet the answer is 0. This call does not use up the
    // object's one clearing, because the call after Update still drops the table.
    EXPECT_EQ(ts.ClearReplicationHistory(), 0);
    EXPECT_EQ(Tables(systemDb), (std::vector<std::string>{"keep"}));
    ASSERT_EQ(ts.Update(), 0) << Messages(ts);
    EXPECT_EQ(ts.ClearReplicationHistory(), 0) << "the table exists now";
    EXPECT_EQ(Tables(systemDb), (std::vector<std::string>{"keep"}));
    // The same object builds the table again for the next document.
    EXPECT_EQ(CheckState(ts), TS_NO_RECORD);
    ASSERT_EQ(ts.Update(), 0) << Messages(ts);
    // The table was already dropped once by this object, so this call succeeds without touching
    // the rebuilt one. A job can thus clear its history again without losing records written
    // since.
    EXPECT_EQ(ts.ClearReplicationHistory(), 0) << "once per object";
  }
  // SQLite orders names by byte value, so the capital T comes before the small k.
  EXPECT_EQ(Tables(systemDb), (std::vector<std::string>{"TQclear_me", "keep"}));
}

// The names carry double quotes, single quotes, brackets and whole statements. Each round drops
// its own table, so finding only victim at the end shows that it survived and that no stray table
// was left.
TEST_F(TimestampTable, JobNamesCannotChangeTheSql) {
  Query(systemDb, "CREATE TABLE victim(x INTEGER)");
  const std::string names[] = {"x\"; DROP TABLE victim; --", "x'); DROP TABLE victim; --", "a\"b", "[x]"};
  for (const std::string& job : names) {
    SCOPED_TRACE(job);
    Document doc;
    CTQKTSChk ts;
    ts.Bind(job, &doc.list);
    EXPECT_EQ(CheckState(ts), TS_NO_RECORD);
    ASSERT_EQ(ts.Update(), 0) << Messages(ts);
    EXPECT_EQ(CheckState(ts), TS_UNCHANGED);
    EXPECT_EQ(ts.ClearReplicationHistory(), 0);
  }
  EXPECT_EQ(Tables(systemDb), (std::vector<std::string>{"victim"}));
}

TEST_F(TimestampTable, JobsSharingTheFirst61CharactersKeepSeparateTables) {
  const std::string prefix(61, 'p');
  Document a, b;
  CTQKTSChk first, second;
  first.Bind(prefix + " first", &a.list);
  second.Bind(prefix + " second", &b.list);
  ASSERT_EQ(first.Update(), 0) << Messages(first);
  // Both documents hold the same keys, alpha and 7, so a shared table would have answered
  // TS_UNCHANGED. This Check also creates the second table counted below.
  EXPECT_EQ(CheckState(second), TS_NO_RECORD);
  EXPECT_NE(first.GetTableName(), second.GetTableName());
  EXPECT_EQ(Tables(systemDb).size(), 2u);
}

TEST_F(TimestampTable, TablesOfTheOldNameAreStillRead) {
  // A name cut at 61 characters, and one with a character not safe in an identifier.
  const std::string jobs[] = {std::string(61, 'o') + " long name", "old-style job"};
  for (const std::string& job : jobs) {
    SCOPED_TRACE(job);
    const std::string legacy = TQKLegacyTimestampTableName(job);
    Query(systemDb, "CREATE TABLE \"" + legacy + "\"(TS_DST_1  DATETIME,KEY_1  VARCHAR(254),KEY_2  LONG,"
                    "TS_SRC_1  DATETIME) ");
    // The two sides get different hours, 10:00 for TS_DST_1 and 09:00 for TS_SRC_1, so a mix-up of
    // the columns would change the answers below.
    Query(systemDb, "INSERT INTO \"" + legacy + "\" VALUES ('2024-05-01 10:00:00', 'alpha', 7, "
                    "'2024-05-01 09:00:00')");
    Document doc;
    {
      CTQKTSChk ts;
      ts.SetDirection(TQK_REPLICATE_SOURCE_TO_TARGET);
      ts.Bind(job, &doc.list);
      EXPECT_NE(ts.GetTableName(), legacy);
      EXPECT_EQ(CheckState(ts), TS_UNCHANGED);
      doc.number = 8;
      EXPECT_EQ(CheckState(ts), TS_NO_RECORD);
      // The key is put back because the next block uses the same document and must find the old
      // row again.
      doc.number = 7;
    }
    {
      CTQKTSChk ts;  // the other side's history came along
      ts.SetDirection(TQK_REPLICATE_TARGET_TO_SOURCE);
      ts.Bind(job, &doc.list);
      // The document's 10:00 is newer than the 09:00 kept for this side; with the hour set to 9
      // the two are equal.
      EXPECT_EQ(CheckState(ts), TS_CHANGED);
      doc.stamp.hour = 9;
      EXPECT_EQ(CheckState(ts), TS_UNCHANGED);
      EXPECT_EQ(ts.ClearReplicationHistory(), 0);
    }
    EXPECT_TRUE(Tables(systemDb).empty()) << "clearing forgets the old table too";
  }
}

TEST_F(TimestampTable, ConnectionFailuresAreReportedAtErrorLevel) {
  struct Case {
    const char* systemDbValue;  // nullptr: no value
    const char* message;
  } cases[] = {
      {nullptr, "Veltrane System Database is not defined in the Registry"},
      {"", "Veltrane System Database is not defined in the Registry"},
      {"/nonexistent/dir/system.sqlite", "Unable to connect to the Veltrane System Database"},
      {"/tmp/x.sqlite;LoadExt=/tmp/evil", "Unable to connect to the Veltrane System Database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    if (c.systemDbValue)
      tqreg::WriteString(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "SystemDB", c.systemDbValue);
    else
      tqreg::DeleteValue(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "SystemDB");
    Document doc;
    CTQKTSChk ts;
    EXPECT_FALSE(ts.IsConnected());
    ts.Bind("job", &doc.list);
    TS_STATE state;
    EXPECT_EQ(ts.Check(state), -1);
    EXPECT_EQ(ts.Update(), -1);
    EXPECT_EQ(ts.Delete(), -1);
    // A connection failure stays readable for as long as the object is asked, unlike a statement
    // failure, which is handed over once.
    for (int i = 0; i < 2; ++i) {  // asked again, the reason is still given
      std::string text;
      ERRORLEVEL level = 0;
      ts.GetNativeError(text, level);
      EXPECT_NE(text.find(c.message), std::string::npos) << text;
      EXPECT_EQ(level, 4);
    }
  }
  // In an ODBC connection string a semicolon ends one attribute and starts the next. The value
  // must be refused as a whole, and not opened as a file with that odd name either.
  EXPECT_FALSE(fs::exists("/tmp/x.sqlite;LoadExt=/tmp/evil"));
}

TEST_F(TimestampTable, StatementFailuresNameTheirCause) {
  Document doc;
  // The second key is the second parameter of the lookup, which is why the message names marker 2.
  // The cause comes first, then the step that failed.
  doc.fields[2].cType = TQ_TYPE_BIGINT;  // not a type a parameter is bound from
  CTQKTSChk ts;
  ts.Bind("bad type", &doc.list);
  TS_STATE state;
  EXPECT_EQ(ts.Check(state), -1);
  std::string text;
  ERRORLEVEL level = 0;
  ts.GetNativeError(text, level);
  EXPECT_EQ(text, "Invalid Data Type for Parameter Marker 2\r\nUnable to locate the Internal Timestamp Record");
  EXPECT_EQ(level, 1);
  ts.GetNativeError(text, level);
  EXPECT_EQ(text, "") << "handed over once";

  doc.fields[2].cType = TQ_TYPE_INTEGER;
  // The C type is valid again, so now the SQL type is refused. Update reports the same failed
  // lookup as Check, since it has to find the record before it can write.
  doc.fields[2].sqlType = -5;
  EXPECT_EQ(ts.Update(), -1);
  ts.GetNativeError(text, level);
  EXPECT_EQ(text, "Invalid SQL Data Type for Parameter Marker 2\r\nUnable to locate the Internal Timestamp Record");

  Document keyless;
  // Only the timestamp is left in the list. Without a key no record can be located, so Check fails
  // instead of answering TS_NO_RECORD.
  keyless.list = {&keyless.fields[0]};
  CTQKTSChk noKey;
  noKey.Bind("no key", &keyless.list);
  EXPECT_EQ(noKey.Check(state), -1);
  noKey.GetNativeError(text, level);
  EXPECT_NE(text.find("Unable to locate the Internal Timestamp Record"), std::string::npos);
}

}  // namespace
