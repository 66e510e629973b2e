// Data sources, catalog settings, plain ODBC and job definitions of the
// kernel tests.
#include "kernel/tests/kernel_fixture.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "catalog/tqsysfield.h"
#include "catalog/tqsysincrcol.h"
#include "catalog/tqsyslink.h"
#include "kernel/tqkernel.h"
#include "platform/mapi/profiles.h"
#include "platform/registry/registry.h"
#include "testsupport/tq_raw_odbc.h"
#include "testsupport/tq_test_env.h"

namespace ktest {

namespace {


// Gives each test surroundings of its own and the steps to run a job in them. SetUp points the
// kernel's registry settings at a new catalog and system database, then names the data sources and
// tables that the other methods use. A test fills its tables through Exec, stores a job with
// SaveJob and runs it with Run or, in a child process, KillRunWhen. Each run builds a new kernel,
// so what one run leaves for the next lies in the catalog and the databases. Rows and
// RowDifferences then compare source and target as text.
int g_counter = 0;

std::string Outbox() { return tqtest::HomePath("outbox-kernel"); }

}  // namespace

// Removing the outbox folder makes SentMails start from nothing. The whole profile list is
// replaced, so profiles of an earlier test do not linger.
void WriteMailProfile(bool present) {
  std::filesystem::remove_all(Outbox());
  std::string error;
  ASSERT_TRUE(tqmapi::UpdateProfiles(
      [&](std::vector<tqmapi::Profile>& all, std::string&) {
        tqmapi::Profile p;
        p.name = "Replication";
        p.isDefault = true;
        p.senderName = "Replication";
        p.senderAddress = "repl@example.com";
        p.outbox = Outbox();
        all.clear();
        if (present) all.push_back(p);
        return true;
      },
      error))
      << error;
}

std::vector<std::string> SentMails() {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  // The folder is missing after WriteMailProfile until something writes to it; that counts as no
  // mails.
  if (fs::exists(Outbox()))
    for (const auto& e : fs::directory_iterator(Outbox())) files.push_back(e.path());
  // A directory lists its files in no fixed order. The path breaks ties between files written at
  // the same clock reading, so the order is the same on each call.
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
    auto ta = fs::last_write_time(a), tb = fs::last_write_time(b);
    return ta < tb || (ta == tb && a < b);
  });
  std::vector<std::string> texts;
  for (const auto& p : files) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    texts.push_back(s.str());
  }
  return texts;
}

// Becomes part of the test's name, where gtest accepts only letters, digits and underscores: a
// SQLite source and a PostgreSQL target give "SqliteToPostgres".
std::string BackendsName(const ::testing::TestParamInfo<Backends>& info) {
  auto n = [](Store s) { return s == Store::Sqlite ? std::string("Sqlite") : std::string("Postgres"); };
  return n(info.param.source) + "To" + n(info.param.target);
}

// The error text is written only when the caller passed a string for it; a failed connection is
// reported the same way as a failed statement.
bool Exec(const std::string& dsn, const std::string& sql, std::string* error) {
  tqtest::RawOdbc c(dsn);
  if (!c.ok()) {
    if (error) *error = "no connection to " + dsn;
    return false;
  }
  return c.Exec(sql, error);
}

// The temporary connection lives until the end of the full expression, so the rows are fetched
// before it closes.
std::vector<std::vector<std::string>> Query(const std::string& dsn, const std::string& sql) {
  return tqtest::RawOdbc(dsn).Rows(sql);
}

void KernelTest::SetUp() {
  const Backends b = GetParam();
  // Skipping returns from here before anything is set up, and gtest then leaves out the test body
  // too.
  if ((b.source == Store::Postgres || b.target == Store::Postgres) && tqtest::PostgresSocketDir().empty())
    GTEST_SKIP() << "no PostgreSQL test cluster runs";
  ++g_counter;
  // The process id keeps apart test processes that share one PostgreSQL cluster, the counter the
  // tests within a process. In process 4711 the second test gets "k4711_2" and the source table
  // "k4711_2_src".
  m_prefix = "k" + std::to_string(getpid()) + "_" + std::to_string(g_counter);
  m_catalogDsn = "KCat" + std::to_string(g_counter);
  tqtest::AddSqliteDataSource(m_catalogDsn);
  const char* key = tqreg::kServerKey;
  // Registry values outlive a test, so every catalog setting is written anew instead of relying on
  // what the previous test left.
  tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatRootValue, "");
  tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatPathValue, "");
  tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatSessionValue, "");
  tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatDataSourceValue, m_catalogDsn);
  tqreg::WriteNumber(HKEY_LOCAL_MACHINE, key, kSysCatConnectionTypeValue, TQ_CONN_ODBC);
  tqreg::WriteNumber(HKEY_LOCAL_MACHINE, key, kSysCatODBCTypeValue, TQ_ODBC_DSN);
  // Each test keeps its timestamp tables in a system database of its own.
  std::filesystem::create_directories(tqtest::HomePath("system"));
  m_systemDb = tqtest::HomePath("system/" + m_prefix + ".sqlite");
  // This data source has the same name in each test; what separates the tests is the SystemDB path
  // written next.
  tqtest::AddSqliteDataSource("TQ Access");
  tqreg::WriteString(HKEY_LOCAL_MACHINE, key, "SystemDB", m_systemDb);
  m_sourceDsn = NewDataSource(b.source);
  m_targetDsn = NewDataSource(b.target);
  // TableName builds on m_prefix, which must be set by now.
  m_sourceTable = TableName(b.source, "src");
  m_targetTable = TableName(b.target, "tgt");
}

std::string KernelTest::NewDataSource(Store store) {
  // One counter serves both stores and goes on across tests, so no name comes twice in a process:
  // a first test from SQLite to PostgreSQL gets KLite1 and KPg2.
  static int n = 0;
  std::string name = (store == Store::Sqlite ? "KLite" : "KPg") + std::to_string(++n);
  if (store == Store::Sqlite) tqtest::AddSqliteDataSource(name);
  else tqtest::AddPostgresDataSource(name);
  return name;
}

// The settings are unsigned in the registry, so a negative argument would turn into a very large
// number.
CheckpointSettings::CheckpointSettings(long intervalMs, long documents) {
  tqreg::WriteNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "CheckpointInterval", static_cast<DWORD>(intervalMs));
  tqreg::WriteNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "CheckpointDocuments", static_cast<DWORD>(documents));
}

// Deletes the values instead of putting earlier ones back. Scopes must therefore not be nested:
// the end of the inner one would also end the outer one's settings.
CheckpointSettings::~CheckpointSettings() {
  tqreg::DeleteValue(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "CheckpointInterval");
  tqreg::DeleteValue(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "CheckpointDocuments");
}

// Keeps the pointer, not a copy, because the destructor needs the name again; pass a string
// literal or something that outlives the object.
ServerNumberSetting::ServerNumberSetting(const char* name, long value) : m_name(name) {
  tqreg::WriteNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, name, static_cast<DWORD>(value));
}

ServerNumberSetting::~ServerNumberSetting() { tqreg::DeleteValue(HKEY_LOCAL_MACHINE, tqreg::kServerKey, m_name); }

// Call this before creating tables or saving jobs. It replaces the data source names with new
// databases, while tables already made stay in the old ones and links already saved keep the old
// names.
void KernelTest::UseFastSqlite() {
  static int n = 0;
  // The pairs hold pointers to the members so that the loop can change them. The first pair spells
  // out its type, from which the second one's braces take theirs.
  for (auto [store, dsn] : {std::pair<Store, std::string*>{GetParam().source, &m_sourceDsn},
                            {GetParam().target, &m_targetDsn}}) {
    if (store != Store::Sqlite) continue;
    std::string name = "KFast" + std::to_string(++n);
    // With synchronous writes off, SQLite leaves its pages to the operating system without waiting
    // for the disk. They survive the kill of a process, though not a power failure.
    tqtest::AddDataSource(name, "SQLite3",
                          {{"Database", tqtest::HomePath("db/" + name + ".sqlite")}, {"Timeout", "5000"},
                           {"SyncPragma", "OFF"}, {"StepAPI", "1"}});
    *dsn = name;
  }
}

// PostgreSQL names carry the schema, as in "public.k4711_1_tgt"; SQLite names stay "k4711_1_tgt".
std::string KernelTest::TableName(Store store, const std::string& base) const {
  std::string bare = m_prefix + "_" + base;
  return store == Store::Postgres ? "public." + bare : bare;
}

// Cuts at the first dot and returns a name without one unchanged. The plain SQL of the tests uses
// this form, which PostgreSQL finds through its search path.
std::string KernelTest::Bare(const std::string& table) const {
  auto dot = table.find('.');
  return dot == std::string::npos ? table : table.substr(dot + 1);
}

// Fills a definition in memory only, so a test can still alter fields before SaveJob stores it.
// The link names "Src" and "Tgt" must match the ones SaveJob writes.
CTQSysReplica KernelTest::ReplicationJob(const std::string& name, short type, bool incremental, short events) const {
  CTQSysReplica job;
  job.ReplicaName = name;
  job.SysCatType = TQ_SYSCAT_REPLICATION;
  job.SrcLinkName = "Src";
  job.SrcRelation = m_sourceTable;
  job.ReplicaLinkName = "Tgt";
  job.ReplicaTableName = m_targetTable;
  job.ReplicaType = type;
  job.IncrReplication = incremental ? 1 : 0;
  job.ReplicaEvents = events;
  job.RespHier = 1;
  job.MaxErrors = 10;
  job.ReplConflictOverwrite = 1;
  return job;
}

void KernelTest::SaveJob(CTQSysReplica job, const std::vector<Column>& columns,
                         const std::vector<Incremental>& incr) {
  CTQSysCats cats;
  ASSERT_EQ(cats.Open(TQ_CONN_ODBC, TQ_SYSCAT_PROGRAM_SERVER), 0) << cats.GetNativeErrorText();
  cats.ReadReplications();
  for (auto [name, dsn] : {std::pair<const char*, std::string>{"Src", m_sourceDsn}, {"Tgt", m_targetDsn}}) {
    // Jobs of one test share the two links. A later SaveJob finds them and leaves them as they
    // are, so a data source name changed in between does not reach the catalog.
    if (cats.m_links && cats.m_links->Find<CTQSysLink>(name)) continue;
    CTQSysLink link;
    link.LinkName = name;
    link.DataSourceName = dsn;
    link.ConnectionType = TQ_CONN_ODBC;
    link.ODBCType = TQ_ODBC_DSN;
    ASSERT_EQ(link.Insert(&cats), 0) << cats.GetNativeErrorText();
  }
  CTQCollection fields{10}, incrCols{10};
  for (const Column& c : columns) {
    auto* f = new CTQSysField;
    f->FieldName = c.source;
    f->TargetFieldName = c.target;
    f->FieldType = c.sqlType;
    // One number serves as both length and precision, for text columns as well as numeric ones.
    f->FieldLen = f->FieldPrecision = c.length;
    f->KeyPos = c.keyPos;
    f->UpdateFlag = c.updatable ? 1 : 0;
    f->OutMapping = c.outMapping;
    f->InMapping = c.inMapping;
    fields.AddObject(f->GetKey().c_str(), f);
  }
  for (const Incremental& i : incr) {
    auto* c = new CTQSysIncrCol;
    c->IncrColName = i.name;
    c->IncrColType = i.side;
    c->DataType = i.sqlType;
    c->FieldLength = i.length;
    incrCols.AddObject(c->GetKey().c_str(), c);
  }
  if (job.SysCatType == TQ_SYSCAT_REPLICATION && job.IncrReplication == 0) job.IncrReplication = 0;
  ASSERT_EQ(job.Insert(&cats, nullptr, nullptr, &fields, &incrCols, nullptr), 0) << cats.GetNativeErrorText();
  cats.Close();
}

// SQLite to SQLite gives text and number, SQLite to PostgreSQL only text, and PostgreSQL to SQLite
// timestamp and number.
std::vector<StampForm> KernelTest::StampForms() const {
  const bool pgSource = GetParam().source == Store::Postgres;
  std::vector<StampForm> forms = {{pgSource ? "timestamp" : "text", pgSource ? "timestamp" : "text", 11, true}};
  if (GetParam().target == Store::Sqlite) forms.push_back({"number", "integer", 4, false});
  return forms;
}

// Expects table names without a schema: the CREATE statements use them as they are, and only the
// job definition gets "public." put in front on a PostgreSQL side. The target has no modified
// column, since that column only drives the watermark and is not mapped.
void KernelTest::SaveStampedJob(const std::string& job, const StampForm& form, const std::string& source,
                                const std::string& target) {
  ASSERT_TRUE(Exec(m_sourceDsn, "CREATE TABLE " + source +
                                    " (id integer, name varchar(40), amount double precision, modified " +
                                    form.column + ")"));
  ASSERT_TRUE(Exec(m_targetDsn, "CREATE TABLE " + target + " (id integer, name varchar(40), amount double precision)"));
  CTQSysReplica def = ReplicationJob(job, 1, true, 7);
  def.SrcRelation = GetParam().source == Store::Postgres ? "public." + source : source;
  def.ReplicaTableName = GetParam().target == Store::Postgres ? "public." + target : target;
  def.ScheduleType = 1;
  // A written stamp such as 2026-03-01 00:00:01 has 19 characters.
  SaveJob(def, {{"id", "id", 4, 10, 1, false}, {"name", "name", 12, 40}, {"amount", "amount", 8, 15}},
          {{"modified", 1, form.sqlType, 19}});
}

void KernelTest::ReplicateStampedBatches(const std::string& jobPrefix, const std::vector<StampForm>& forms, int rows,
                                         int inserted,
                                         const std::function<void(const std::string&, int)>& replicate,
                                         const std::function<std::string()>& log) {
  int round = 0;
  for (const StampForm& form : forms) {
    SCOPED_TRACE(form.label);
    // The round number goes into the job and both table names, so the forms do not meet in the
    // shared catalog and databases: prefix "Kill" gives jobs "Kill1" and "Kill2".
    const std::string job = jobPrefix + std::to_string(++round);
    const std::string source = Bare(m_sourceTable) + "_" + std::to_string(round);
    const std::string target = Bare(m_targetTable) + "_" + std::to_string(round);
    SaveStampedJob(job, form, source, target);
    StampedSource changes(m_sourceDsn, source, form);
    for (int batch = 0; batch < 3; ++batch) {
      SCOPED_TRACE(batch);
      changes.ApplyBatch(batch, rows, inserted);
      replicate(job, batch);
      // An ASSERT leaves only the function it stands in, so a fatal failure inside the helpers or
      // the callback has to be asked for here. Row differences are not fatal, and the next batch
      // still runs.
      if (::testing::Test::HasFatalFailure()) return;
      // gtest evaluates the streamed part only on failure, so log() is not called for batches that
      // match.
      EXPECT_EQ(RowDifferences(Rows(m_sourceDsn, source), Rows(m_targetDsn, target)), "") << log();
    }
  }
}

void KernelTest::SaveActions(const std::vector<CTQSysAction>& actions, const std::vector<CTQSysMapping>& mappings) {
  CTQSysCats cats;
  ASSERT_EQ(cats.Open(TQ_CONN_ODBC, TQ_SYSCAT_PROGRAM_SERVER), 0) << cats.GetNativeErrorText();
  // Insert works on a copy of each element, as the caller's list is const.
  for (CTQSysAction a : actions) ASSERT_EQ(a.Insert(&cats), 0) << cats.GetNativeErrorText();
  for (CTQSysMapping m : mappings) ASSERT_EQ(m.Insert(&cats), 0) << cats.GetNativeErrorText();
  cats.Close();
}

// Replaces the previous log, so LogText and Stats speak of the latest run only. The tests take 0
// as success and -1 as a failed or cancelled run.
TQLong KernelTest::Run(const std::string& job) {
  m_log.reset(new CTQLog(job));
  CTqKernel kernel(TQ_CONN_ODBC);
  return kernel.Execute(job, 1, m_log.get());
}

std::string KernelTest::LogText() const {
  std::string out;
  // Before the first run there is no log and the text is empty; Stats, by contrast, needs a run to
  // have taken place.
  if (m_log) m_log->GetCompleteLog(out);
  return out;
}

// The markers in angle brackets tell a catalog that did not open and a column that was not found
// from a stored value, so a failed comparison shows which it was.
std::string KernelTest::StoredWatermark(const std::string& job, const std::string& column, short side) {
  CTQSysCats cats;
  if (cats.Open(TQ_CONN_ODBC, TQ_SYSCAT_PROGRAM_SERVER) != 0) return "<no catalog>";
  cats.ReadIncrCols(job);
  auto* c = cats.m_incrCols ? cats.m_incrCols->Find<CTQSysIncrCol>(CTQSysIncrCol::MakeKey(job, column, side).c_str())
                            : nullptr;
  // Copied out before Close, because the found object belongs to the catalog's collection.
  std::string v = c ? c->LastColVal : "<none>";
  cats.Close();
  return v;
}

// Returns -1 both when the catalog does not open and when the job is missing, which differs from
// the 0 and 1 the tests look for.
short KernelTest::StoredCompletionStatus(const std::string& job) {
  CTQSysCats cats;
  if (cats.Open(TQ_CONN_ODBC, TQ_SYSCAT_PROGRAM_SERVER) != 0) return -1;
  cats.ReadReplications();
  auto* r = cats.m_replications ? cats.m_replications->Find<CTQSysReplica>(job.c_str()) : nullptr;
  short v = r ? r->CompletionStatus : -1;
  cats.Close();
  return v;
}

// The table needs an id column even when other columns are asked for. Rows with equal ids come in
// no fixed order.
std::vector<std::vector<std::string>> KernelTest::Rows(const std::string& dsn, const std::string& table,
                                                       const std::string& columns) {
  auto rows = Query(dsn, "SELECT " + columns + " FROM " + Bare(table) + " ORDER BY id");
  // Numbers come back in each store's own text form.
  for (auto& row : rows)
    for (auto& v : row) {
      // Only values made of digits, dots and minus signs that contain a dot are trimmed: "3.0"
      // becomes "3" and "200.50" becomes "200.5". "200" has no dot and keeps its zeros, as does a
      // date like 2026-03-01.
      if (v.find('.') != std::string::npos && v.find_first_not_of("0123456789.-") == std::string::npos) {
        while (!v.empty() && v.back() == '0') v.pop_back();
        if (!v.empty() && v.back() == '.') v.pop_back();
      }
    }
  return rows;
}

// --- changing sources ----------------------------------------------------------

namespace {
std::string Two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }
}  // namespace

// Counts seconds from midnight for the text form: 3725 gives '2026-03-01 01:02:05', quotes
// included, ready to stand in SQL. The padding makes text order equal time order. Numbers must
// stay below 86400, or the hour passes 23.
std::string StampedSource::Stamp(int n) const {
  return m_form.text ? "'2026-03-01 " + Two(n / 3600) + ":" + Two(n / 60 % 60) + ":" + Two(n % 60) + "'"
                     : std::to_string(n);
}

// Fifty rows in turn share a stamp. Rows 1 to 120 from stamp 1 on get 1 for ids 1 to 50, 2 up to
// 100 and 3 for the rest, and m_lastStamp becomes 1 + 119 / 50 = 3. The range must hold at least
// one row, as an empty VALUES list is not valid SQL.
void StampedSource::Insert(int from, int to, int firstStamp) {
  const int perStamp = 50;
  std::string values;
  for (int i = from; i <= to; ++i)
    values += (values.empty() ? "(" : ",(") + std::to_string(i) + ",'n" + std::to_string(i) + "'," +
              std::to_string(i) + ".5," + Stamp(firstStamp + (i - from) / perStamp) + ")";
  ASSERT_TRUE(Exec(m_dsn, "INSERT INTO " + m_table + " VALUES " + values));
  m_lastStamp = firstStamp + (to - from) / perStamp;
}

// Batches must be applied in order from 0 on, since each takes its stamps from the m_lastStamp the
// one before it left.
void StampedSource::ApplyBatch(int batch, int rows, int inserted) {
  if (batch == 0) return Insert(1, rows, 1);
  const int previous = m_lastStamp, base = m_lastStamp + 1;
  const std::string b = std::to_string(batch);
  // These rows get a stamp that is not newer than what the last run has seen, so a run that read
  // only stamps above its watermark would miss them.
  ASSERT_TRUE(Exec(m_dsn, "UPDATE " + m_table + " SET amount = amount + 1, modified = " + Stamp(previous) +
                              " WHERE id % 97 = " + b));
  // Runs second, so a row that both updates hit ends with the new stamp: in batch 1, row 971 gets
  // the higher amount and the name 'b1'.
  ASSERT_TRUE(Exec(m_dsn, "UPDATE " + m_table + " SET name = 'b" + b + "', modified = " + Stamp(base) +
                              " WHERE id % 10 = " + b));
  ASSERT_TRUE(Exec(m_dsn, "DELETE FROM " + m_table + " WHERE id % 53 = " + b));
  // With 1000 rows and 20 inserted, batch 1 adds ids 1001 to 1020 and batch 2 adds 2001 to 2020.
  // `inserted` must not exceed `rows`, or the id ranges of later batches overlap.
  Insert(rows * batch + 1, rows * batch + inserted, base + 1);
}

// Takes copies because set_difference needs sorted input. A changed row counts on both sides, its
// wanted form as missing and its found form as extra. Repeated rows count too: a row held twice
// but wanted once leaves one extra.
std::string RowDifferences(std::vector<std::vector<std::string>> want, std::vector<std::vector<std::string>> got) {
  std::sort(want.begin(), want.end());
  std::sort(got.begin(), got.end());
  std::vector<std::vector<std::string>> missing, extra;
  std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(missing));
  std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(extra));
  if (missing.empty() && extra.empty()) return "";
  // "First" follows text order, in which id "10" comes before "9".
  return std::to_string(missing.size()) + " rows missing or stale, first " + (missing.empty() ? "" : missing[0][0]) +
         "; " + std::to_string(extra.size()) + " rows extra or stale, first " + (extra.empty() ? "" : extra[0][0]);
}

long KernelTest::TargetRows(tqtest::RawOdbc* watch) {
  const std::string count = "SELECT COUNT(*) FROM " + Bare(m_targetTable);
  auto rows = watch ? watch->Rows(count) : Query(m_targetDsn, count);
  // A failed query returns a row starting with "<error>"; without this test stol would throw on
  // it, for instance while the target table does not exist yet.
  return rows.empty() || rows[0].empty() || rows[0][0].rfind("<error>", 0) == 0 ? 0 : std::stol(rows[0][0]);
}

bool KernelTest::KillRunWhen(const std::string& job, const std::function<bool()>& stop,
                             std::chrono::seconds deadline) {
  pid_t child = fork();
  if (child == -1) {
    ADD_FAILURE() << "fork failed";
    return false;
  }
  if (child == 0) {
    CTqKernel kernel(TQ_CONN_ODBC);
    // _exit skips exit handlers, static destructors and the flushing of buffers copied from the
    // parent, so the child does not repeat the test program's output or clean-up.
    _exit(kernel.Execute(job, 1, nullptr) == 0 ? 0 : 1);
  }
  const auto until = std::chrono::steady_clock::now() + deadline;
  int status = 0;
  // WNOHANG returns at once, with the child's id only when it has ended. This is checked before
  // stop(), so a run already over gives false, whether it succeeded or not.
  while (waitpid(child, &status, WNOHANG) != child) {
    if (stop() || std::chrono::steady_clock::now() >= until) {
      ::kill(child, SIGKILL);
      // Waits until the child is really gone, so the caller reads the databases with no writer
      // left, and no zombie process stays behind.
      waitpid(child, &status, 0);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// The two counts together show doubles that the total alone would hide: with 30 expected, one row
// doubled and another missing still count 30, but only 29 distinct ids.
void KernelTest::ExpectTargetIsTheSourceOnce(long total) {
  auto counts = Query(m_targetDsn, "SELECT COUNT(*), COUNT(DISTINCT id) FROM " + Bare(m_targetTable));
  ASSERT_FALSE(counts.empty());
  EXPECT_EQ(counts[0][0], std::to_string(total));
  EXPECT_EQ(counts[0][1], std::to_string(total)) << "no row doubled";
  EXPECT_EQ(Rows(m_sourceDsn, m_sourceTable), Rows(m_targetDsn, m_targetTable));
}

std::vector<std::string> KernelLines(const std::string& log, const std::string& table) {
  std::vector<std::string> out;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    auto at = line.find("[Kernel]");
    if (at == std::string::npos) continue;
    line = line.substr(at);
    // The search goes on behind the "T" just written, so it comes to an end even if the table's
    // name contains a T. The name must not be empty, as an empty text is found at every position.
    for (auto n = line.find(table); n != std::string::npos; n = line.find(table, n + 1)) line.replace(n, table.size(), "T");
    out.push_back(line);
  }
  return out;
}

void KernelTest::MakeNumberedSource(long total) {
  ASSERT_TRUE(Exec(m_sourceDsn, "CREATE TABLE " + Bare(m_sourceTable) +
                                    " (id integer, name varchar(40), amount double precision, modified integer)"));
  // Inserts at most 1000 rows per statement: a total of 2500 takes three, for ids 1 to 1000, 1001
  // to 2000 and 2001 to 2500. The division by 3 gives ids 1 and 2 the value 0, then 3 to 5 the
  // value 1, so the first value has only two rows.
  for (long start = 1; start <= total; start += 1000) {
    std::string values;
    for (long i = start; i < std::min(start + 1000, total + 1); ++i)
      values += (values.empty() ? "(" : ",(") + std::to_string(i) + ",'n" + std::to_string(i) + "'," +
                std::to_string(i) + ".25," + std::to_string(i / 3) + ")";
    ASSERT_TRUE(Exec(m_sourceDsn, "INSERT INTO " + Bare(m_sourceTable) + " VALUES " + values));
  }
}

}  // namespace ktest
