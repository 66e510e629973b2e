// The kernel replicating between Notes databases and ODBC data sources
// through this driver: SQLite into a Notes form the run creates, with
// inserts, updates and deletions on later runs; a Notes form into SQLite
// incrementally by $Modified; Notes to Notes both ways with conflicts;
// response threads; runs killed half way and run again.
#include "platform/notes/notesapi.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include "catalog/tqsysfield.h"
#include "catalog/tqsysincrcol.h"
#include "catalog/tqsyscats.h"
#include "catalog/tqsyslink.h"
#include "catalog/tqsysreplica.h"
#include "catalog/tqsysthreadcol.h"
#include "drivers/notes/tests/notes_env.h"
#include "foundation/dilmaker/tqclassfactory.h"
#include "kernel/log/tqlog.h"
#include "kernel/tqkernel.h"
#include "platform/notes/lnnotes.h"
#include "platform/notes/testing.h"
#include "platform/registry/registry.h"
#include "testsupport/tq_raw_odbc.h"
#include "testsupport/tq_test_env.h"

using namespace tqnotes;

namespace {

struct Col {
  std::string name;
  short sqlType, length, keyPos;
};

class KernelRun : public ::testing::Test {
 protected:
  void SetUp() override {
    nsftest::EnsureSetUp();
    static int n = 0;
    ++n;
    m_catalog = "NCat" + std::to_string(n);
    m_linksSaved = false;
    tqtest::AddSqliteDataSource(m_catalog);
    const char* key = tqreg::kServerKey;
    tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatRootValue, "");
    tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatPathValue, "");
    tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatSessionValue, "");
    tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatDataSourceValue, m_catalog);
    tqreg::WriteNumber(HKEY_LOCAL_MACHINE, key, kSysCatConnectionTypeValue, TQ_CONN_ODBC);
    tqreg::WriteNumber(HKEY_LOCAL_MACHINE, key, kSysCatODBCTypeValue, TQ_ODBC_DSN);
    std::filesystem::create_directories(tqtest::HomePath("system"));
    tqtest::AddSqliteDataSource("TQ Access");
    tqreg::WriteString(HKEY_LOCAL_MACHINE, key, "SystemDB", tqtest::HomePath("system/n" + std::to_string(n) + ".sqlite"));
    m_sqlite = "NLite" + std::to_string(n);
    tqtest::AddSqliteDataSource(m_sqlite);
    m_nsf = "kernel" + std::to_string(n) + ".nsf";
  }

  void SaveJob(const std::string& name, bool sqliteToNotes, const std::string& srcTable, const std::string& tgtTable,
               const std::vector<Col>& cols, const std::vector<Col>& incr, bool incremental) {
    CTQSysCats cats;
    ASSERT_EQ(cats.Open(TQ_CONN_ODBC, TQ_SYSCAT_PROGRAM_SERVER), 0) << cats.GetNativeErrorText();
    cats.ReadReplications();
    CTQSysLink lite, notes;
    lite.LinkName = (sqliteToNotes ? "Src" : "Tgt") + m_linkSuffix;
    lite.DataSourceName = m_sqlite;
    lite.ConnectionType = TQ_CONN_ODBC;
    lite.ODBCType = TQ_ODBC_DSN;
    notes.LinkName = (sqliteToNotes ? "Tgt" : "Src") + m_linkSuffix;
    notes.DatabaseName = m_nsf;
    notes.ConnectionType = TQ_CONN_NOTES;
    notes.ODBCType = 0;
    if (!m_otherNsf.empty()) {
      // Notes on both sides.
      lite.DataSourceName.clear();
      lite.DatabaseName = m_otherNsf;
      lite.ConnectionType = TQ_CONN_NOTES;
      lite.ODBCType = 0;
    }
    if (!m_linksSaved) {
      ASSERT_EQ(lite.Insert(&cats), 0) << cats.GetNativeErrorText();
      ASSERT_EQ(notes.Insert(&cats), 0) << cats.GetNativeErrorText();
      m_linksSaved = true;
    }
    CTQCollection fields{10}, incrCols{10};
    for (const Col& c : cols) {
      auto* f = new CTQSysField;
      f->FieldName = f->TargetFieldName = c.name;
      f->FieldType = c.sqlType;
      f->FieldLen = f->FieldPrecision = c.length;
      f->KeyPos = c.keyPos;
      f->UpdateFlag = c.keyPos ? 0 : 1;
      fields.AddObject(f->GetKey().c_str(), f);
    }
    for (const Col& c : incr) {
      auto* i = new CTQSysIncrCol;
      i->IncrColName = c.name;
      i->IncrColType = c.keyPos ? c.keyPos : 1;  // the side
      i->DataType = c.sqlType;
      i->FieldLength = c.length;
      incrCols.AddObject(i->GetKey().c_str(), i);
    }
    CTQSysReplica job;
    job.ReplicaName = name;
    job.SysCatType = TQ_SYSCAT_REPLICATION;
    job.SrcLinkName = "Src" + m_linkSuffix;
    job.SrcRelation = srcTable;
    job.ReplicaLinkName = "Tgt" + m_linkSuffix;
    job.ReplicaTableName = tgtTable;
    job.ReplicaType = m_twoWay ? 3 : 1;
    job.IncrReplication = incremental ? 1 : 0;
    job.ReplicaEvents = m_twoWay ? 6 : 7;
    job.RespHier = m_respHier;
    job.MaxErrors = 10;
    job.ReplConflictOverwrite = m_conflictRule;
    job.IncrReplicaOrder = m_order;
    ASSERT_EQ(job.Insert(&cats, nullptr, nullptr, &fields, &incrCols, nullptr), 0) << cats.GetNativeErrorText();
    if (!m_parentJob.empty()) {
      // A response carries its topic's "topic" value.
      CTQSysThreadCol thread;
      thread.ActivityName = thread.RelationName = name;
      thread.FieldName = thread.TargetFieldName = "topic";
      thread.FieldClass = TQ_THREAD_SOURCE_PARENT;
      thread.ParentReplica = m_parentJob;
      thread.FieldType = 12;
      thread.FieldLen = thread.FieldPrecision = 10;
      ASSERT_EQ(thread.Insert(&cats), 0) << cats.GetNativeErrorText();
    }
    cats.Close();
  }

  void FromNotes(bool postgres);

  TQLong Run(const std::string& job) {
    m_log.reset(new CTQLog(job));
    CTqKernel kernel(TQ_CONN_ODBC);
    return kernel.Execute(job, 1, m_log.get());
  }
  std::string LogText() const {
    std::string out;
    if (m_log) m_log->GetCompleteLog(out);
    return out;
  }

  // id, name and amount of every document of the form, sorted.
  std::vector<std::vector<std::string>> NotesRows(const std::string& form, std::string nsf = "") {
    nsftest::Open o(nsf.empty() ? m_nsf : nsf);
    LNNoteArray notes;
    LNDatabase db = o.db->GetNotesDB();
    db.Search(LNFormula("Form = \"" + form + "\""), &notes);
    std::vector<std::vector<std::string>> rows;
    for (LNINT i = 0; i < notes.GetCount(); ++i) {
      notes[i].Open();
      std::vector<std::string> row;
      for (const char* item : {"id", "name", "amount"}) {
        LNItem value;
        if (notes[i].GetItem(item, &value)) {
          row.push_back("<none>");
        } else if (value.IsType(LNITEMTYPE_NUMBERS)) {
          char buf[64];
          snprintf(buf, sizeof buf, "%g", LNNumbers(value)[0]);
          row.push_back(buf);
        } else {
          LNText t(value);
          row.push_back(t.GetCount() ? t[0] : "");
        }
      }
      rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  std::vector<std::vector<std::string>> SqliteRows(const std::string& table) {
    auto rows = tqtest::RawOdbc(m_sqlite).Rows("SELECT id, name, amount FROM " + table);
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  // Sets a text item of the document whose id is given, in a database.
  void Rename(const std::string& nsf, int id, const std::string& name) {
    nsftest::Open o(nsf);
    LNNoteArray notes;
    LNDatabase db = o.db->GetNotesDB();
    ASSERT_EQ(db.Search(LNFormula("id = " + std::to_string(id)), &notes), 0u);
    notes[0].Open();
    LNText t;
    t.SetValue(name);
    notes[0].CreateItem("name", t.ToItem("name"));
    ASSERT_EQ(notes[0].Save(), 0u);
  }

  std::string m_catalog, m_sqlite, m_nsf, m_otherNsf;
  bool m_twoWay = false;
  short m_conflictRule = 1;
  short m_order = 0;
  short m_respHier = 1;
  std::string m_parentJob;  // the parent job of a thread column, none when empty
  bool m_linksSaved = false;
  std::string m_linkSuffix;  // a second pair of links, for a job the other way
  std::unique_ptr<CTQLog, void (*)(CTQLog*)> m_log{nullptr, [](CTQLog* l) { if (l) l->ReleaseRef(); }};
};

const std::vector<Col> kCols = {{"id", 4, 10, 1}, {"name", 12, 40, 0}, {"amount", 8, 15, 0}};

}  // namespace

TEST_F(KernelRun, SqliteIntoANewNotesFormThenItsChanges) {
  nsftest::FreshDatabase(m_nsf, nullptr);
  tqtest::RawOdbc lite(m_sqlite);
  ASSERT_TRUE(lite.Exec("CREATE TABLE src (id integer, name varchar(40), amount double precision)"));
  ASSERT_TRUE(lite.Exec("INSERT INTO src VALUES (1,'one',1.5),(2,'two \"quoted\"',2.5),(3,'three',3.5)"));
  SaveJob("ToNotes", true, "src", "Target", kCols, {}, false);
  ASSERT_EQ(Run("ToNotes"), 0) << LogText();
  EXPECT_EQ(NotesRows("Target"), (std::vector<std::vector<std::string>>{
                                     {"1", "one", "1.5"}, {"2", "two \"quoted\"", "2.5"}, {"3", "three", "3.5"}}))
      << LogText();
  ASSERT_EQ(Run("ToNotes"), 0) << LogText();
  EXPECT_EQ(NotesRows("Target").size(), 3u) << "a second run writes nothing twice";

  ASSERT_TRUE(lite.Exec("UPDATE src SET name = 'changed' WHERE id = 2"));
  ASSERT_TRUE(lite.Exec("DELETE FROM src WHERE id = 3"));
  ASSERT_TRUE(lite.Exec("INSERT INTO src VALUES (4,'four',4.5)"));
  ASSERT_EQ(Run("ToNotes"), 0) << LogText();
  EXPECT_EQ(NotesRows("Target"), (std::vector<std::vector<std::string>>{
                                     {"1", "one", "1.5"}, {"2", "changed", "2.5"}, {"4", "four", "4.5"}}))
      << LogText();
}

// The initial copy into an empty form asks the database to key the job's
// key item before its first insert, so every document it writes has its
// key, and the next run's look-ups read only the documents of their keys
// instead of building the keys over the whole form first.
TEST_F(KernelRun, TheInitialCopyLeavesTheKeyItemKeyed) {
  nsftest::FreshDatabase(m_nsf, nullptr);
  tqtest::RawOdbc lite(m_sqlite);
  ASSERT_TRUE(lite.Exec("CREATE TABLE src (id integer, name varchar(40), amount double precision)"));
  ASSERT_TRUE(lite.Exec("INSERT INTO src VALUES (1,'one',1.5),(2,'two',2.5),(3,'three',3.5),(4,'four',4.5)"));
  SaveJob("Keyed", true, "src", "Target", kCols, {}, false);
  ASSERT_EQ(Run("Keyed"), 0) << LogText();
  ASSERT_EQ(NotesRows("Target").size(), 4u) << LogText();
  auto keysOf = [&](const char* nameKey) {
    sqlite3* sql = nullptr;
    const std::string file = tqtest::HomePath("notes/data/" + m_nsf);
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &sql, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK) << file;
    sqlite3_stmt* st = nullptr;
    long n = -1;
    if (sqlite3_prepare_v2(sql, "SELECT count(*) FROM item_keys WHERE name_key=?", -1, &st, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(st, 1, nameKey, -1, SQLITE_STATIC);
      if (sqlite3_step(st) == SQLITE_ROW) n = long(sqlite3_column_int64(st, 0));
    }
    sqlite3_finalize(st);
    sqlite3_close(sql);
    return n;
  };
  EXPECT_EQ(keysOf("id"), 4) << "one key of id per document written";
  EXPECT_EQ(keysOf("name"), 0) << "only what a look-up compares is keyed";
}

// A Notes form into an ODBC table incrementally by $Modified: all, then
// nothing, then the one document changed.
void KernelRun::FromNotes(bool postgres) {
  std::string table = "tgt";
  if (postgres) {
    if (tqtest::PostgresSocketDir().empty()) GTEST_SKIP() << "no PostgreSQL test cluster runs";
    m_sqlite = "NPg" + m_nsf.substr(6, m_nsf.size() - 10);
    ASSERT_TRUE(tqtest::AddPostgresDataSource(m_sqlite));
    table = "notes_tgt_" + std::to_string(getpid()) + "_" + m_nsf.substr(6, m_nsf.size() - 10);
  }
  TIMEDATE start;
  OSCurrentTIMEDATE(&start);
  test::PinClock(start);
  nsftest::FreshDatabase(m_nsf, [](DBHANDLE db) {
    auto field = [](const char* n, WORD t) {
      fx::FormField f;
      f.name = n;
      f.type = t;
      return f;
    };
    fx::Form(db, "Source", {field("id", 0x0300), field("name", 0x0500), field("amount", 0x0300)});
    for (int i = 1; i <= 3; ++i)
      fx::Document(db, {{"Form", std::string("Source")}, {"id", double(i)}, {"name", "n" + std::to_string(i)},
                        {"amount", i + 0.5}});
  });
  tqtest::RawOdbc lite(m_sqlite);
  ASSERT_TRUE(lite.Exec("CREATE TABLE " + table + " (id integer, name varchar(40), amount double precision)"));
  SaveJob("FromNotes", false, "Source", postgres ? "public." + table : table, kCols, {{"$Modified", 11, 19, 0}}, true);
  test::AdvanceClock(300);
  ASSERT_EQ(Run("FromNotes"), 0) << LogText();
  EXPECT_EQ(SqliteRows(table), (std::vector<std::vector<std::string>>{
                                   {"1", "n1", "1.5"}, {"2", "n2", "2.5"}, {"3", "n3", "3.5"}}))
      << LogText();
  test::AdvanceClock(300);
  ASSERT_EQ(Run("FromNotes"), 0) << LogText();
  EXPECT_EQ(m_log->GetStatistics()->UpdatesOnTarget() + m_log->GetStatistics()->InsertsOnTarget(), 0) << LogText();

  test::AdvanceClock(300);
  Rename(m_nsf, 2, "changed");
  test::AdvanceClock(300);
  ASSERT_EQ(Run("FromNotes"), 0) << LogText();
  EXPECT_EQ(SqliteRows(table), (std::vector<std::vector<std::string>>{
                                   {"1", "n1", "1.5"}, {"2", "changed", "2.5"}, {"3", "n3", "3.5"}}))
      << LogText();
  EXPECT_EQ(m_log->GetStatistics()->UpdatesOnTarget(), 1) << LogText();
  test::UnpinClock();
}

TEST_F(KernelRun, ANotesFormIntoSqliteIncrementallyByModificationTime) { FromNotes(false); }
TEST_F(KernelRun, ANotesFormIntoPostgresIncrementallyByModificationTime) { FromNotes(true); }

TEST_F(KernelRun, TheJobLogIsAFormOfANotesDatabase) {
  nsftest::FreshDatabase(m_nsf, [](DBHANDLE db) {
    auto field = [](const char* n, WORD t) {
      fx::FormField f;
      f.name = n;
      f.type = t;
      return f;
    };
    fx::Form(db, "TQLog", {field("LogTaskName", 0x0500), field("LogStartTime", 0x0500), field("LogEndTime", 0x0500),
                           field("PR_BODY", 0x0001)});
  });
  CTQClassFactory factory;
  CTQSession* session = nullptr;
  CTQDatabase* database = nullptr;
  ASSERT_EQ(factory.CreateTQSession(TQ_CONN_NOTES, "log", "", "", session), TQ_SUCCESS);
  ASSERT_NE(session, nullptr);
  ASSERT_EQ(session->Open(), TQ_SUCCESS);
  factory.CreateTQDatabase(session, TQ_ODBC_NONE, "", "", m_nsf.c_str(), database);
  ASSERT_NE(database, nullptr);
  ASSERT_EQ(database->Open(), TQ_SUCCESS) << session->GetNativeErrorText();
  {
    std::unique_ptr<CTQLog, void (*)(CTQLog*)> log(new CTQLog("Nightly"), [](CTQLog* l) { l->ReleaseRef(); });
    log->SetStartTime("12/17/26 05:00:00");
    ASSERT_EQ(log->WriteLogKeys(TQ_CONN_NOTES, &factory, database), 0) << session->GetNativeErrorText();
    log->LogAMessage(TQLOG_INFORMATION, "first line");
    log->LogAMessage(TQLOG_INFORMATION, "second line");
  }
  factory.ReleaseTQDatabase(database);
  session->Close();
  factory.ReleaseTQSession(session);

  nsftest::Open o(m_nsf);
  LNNoteArray notes;
  LNDatabase db = o.db->GetNotesDB();
  ASSERT_EQ(db.Search(LNFormula("Form = \"TQLog\""), &notes), 0u);
  ASSERT_EQ(notes.GetCount(), 1) << "one document per run";
  notes[0].Open();
  LNItem item;
  notes[0].GetItem("LogTaskName", &item);
  EXPECT_EQ(LNText(item)[0], "Nightly");
  notes[0].GetItem("LogStartTime", &item);
  EXPECT_EQ(LNText(item)[0], "12/17/26 05:00:00");
  notes[0].GetItem("PR_BODY", &item);
  std::string body;
  LNRichText(item).GetText(&body);
  EXPECT_EQ(body.rfind("Task : Nightly", 0), 0u) << body;
  EXPECT_NE(body.find("first line"), std::string::npos) << body;
  EXPECT_NE(body.find("second line"), std::string::npos) << body;
  EXPECT_LT(body.find("first line"), body.find("second line"));
}

// The Notes clock pinned for a test and moved by hand: modification times of
// successive steps differ by seconds, those of one step's edits by
// hundredths, as two-way runs tell their own writes from others' by them.
struct PinnedClock {
  PinnedClock() {
    TIMEDATE now;
    OSCurrentTIMEDATE(&now);
    test::PinClock(now);
  }
  ~PinnedClock() { test::UnpinClock(); }
  static void Tick() { test::AdvanceClock(300); }
  static void Step() { test::AdvanceClock(7); }
};

void SourceForm(DBHANDLE db) {
  auto field = [](const char* n, WORD t) {
    fx::FormField f;
    f.name = n;
    f.type = t;
    return f;
  };
  fx::Form(db, "Doc", {field("id", 0x0300), field("name", 0x0500), field("amount", 0x0300)});
}

// Both rules of a conflict, each side's pass first: rule 1 carries the
// source's value to the target, rule 2 leaves each side its own.
TEST_F(KernelRun, NotesToNotesBothWaysSettlesAConflictByTheJobsRule) {
  struct Case {
    const char* name;
    short order;  // 0: the source's pass first, 1: the target's
    short rule;   // ReplConflictOverwrite
    const char* sourceRow4;
    const char* targetRow4;
  } cases[] = {
      {"SourceFirstOverwrite", 0, 1, "src4", "src4"},
      {"SourceFirstKeep", 0, 2, "src4", "tgt4"},
      {"TargetFirstOverwrite", 1, 1, "src4", "src4"},
      {"TargetFirstKeep", 1, 2, "src4", "tgt4"},
  };
  using Rows = std::vector<std::vector<std::string>>;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PinnedClock clock;
    SetUp();  // a catalog and databases of the case's own
    m_conflictRule = c.rule;
    m_order = c.order;
    m_otherNsf = "other" + m_nsf;
    m_twoWay = true;
    // m_nsf is the source ("Src"), the other database the target ("Tgt").
    nsftest::FreshDatabase(m_nsf, [](DBHANDLE db) {
      SourceForm(db);
      for (int i = 1; i <= 4; ++i)
        fx::Document(db, {{"Form", std::string("Doc")}, {"id", double(i)}, {"name", "n" + std::to_string(i)},
                          {"amount", double(i)}});
    });
    nsftest::FreshDatabase(m_otherNsf, SourceForm);
    SaveJob(c.name, false, "Doc", "Doc", kCols, {{"$Modified", 11, 19, 1}, {"$Modified", 11, 19, 2}}, true);
    PinnedClock::Tick();
    ASSERT_EQ(Run(c.name), 0) << LogText();
    const Rows first = {{"1", "n1", "1"}, {"2", "n2", "2"}, {"3", "n3", "3"}, {"4", "n4", "4"}};
    EXPECT_EQ(NotesRows("Doc", m_otherNsf), first) << LogText();
    PinnedClock::Tick();
    ASSERT_EQ(Run(c.name), 0) << LogText();
    EXPECT_EQ(NotesRows("Doc", m_nsf), first) << "nothing comes back: " << LogText();

    PinnedClock::Tick();
    Rename(m_nsf, 2, "src2");
    PinnedClock::Step();
    Rename(m_otherNsf, 3, "tgt3");
    PinnedClock::Step();
    Rename(m_nsf, 4, "src4");
    PinnedClock::Step();
    Rename(m_otherNsf, 4, "tgt4");
    PinnedClock::Tick();
    ASSERT_EQ(Run(c.name), 0) << LogText();
    EXPECT_NE(LogText().find("Replication Conflict on this document with Key Field [id] = [4]"), std::string::npos)
        << LogText();
    Rows expected = {{"1", "n1", "1"}, {"2", "src2", "2"}, {"3", "tgt3", "3"}, {"4", c.sourceRow4, "4"}};
    EXPECT_EQ(NotesRows("Doc", m_nsf), expected) << LogText();
    expected[3][1] = c.targetRow4;
    EXPECT_EQ(NotesRows("Doc", m_otherNsf), expected) << LogText();

    // Settled: a further run moves nothing either way.
    PinnedClock::Tick();
    ASSERT_EQ(Run(c.name), 0) << LogText();
    auto stats = m_log->GetStatistics();
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->UpdatesOnTarget() + stats->InsertsOnTarget() + stats->UpdatesOnSource() +
                  stats->InsertsOnSource(),
              0)
        << LogText();
    expected[3][1] = c.sourceRow4;
    EXPECT_EQ(NotesRows("Doc", m_nsf), expected);
    expected[3][1] = c.targetRow4;
    EXPECT_EQ(NotesRows("Doc", m_otherNsf), expected);
  }
}

namespace {

const std::vector<Col> kThreadCols = {{"id", 4, 10, 1}, {"name", 12, 40, 0}, {"topic", 12, 10, 0}};

// Topics, and replies that name their topic: one reply to each, one whose
// topic is nowhere.
struct Message {
  int id;
  const char *form, *name, *topic;
};
const Message kMessages[] = {{1, "Topic", "first", "T1"},       {2, "Topic", "second", "T2"},
                             {11, "Reply", "re first", "T1"},   {12, "Reply", "re second", "T2"},
                             {13, "Reply", "stray", "T9"}};

void MessageForms(DBHANDLE db) {
  auto field = [](const char* n, WORD t) {
    fx::FormField f;
    f.name = n;
    f.type = t;
    return f;
  };
  for (const char* form : {"Topic", "Reply"})
    fx::Form(db, form, {field("id", 0x0300), field("name", 0x0500), field("topic", 0x0500)});
}

// The name of each document of the database, and the name of the document
// its $REF names ("" for a main document).
std::map<std::string, std::string> ParentsByName(const std::string& nsf, const std::string& form = "") {
  nsftest::Open o(nsf);
  LNNoteArray notes;
  LNDatabase db = o.db->GetNotesDB();
  const std::string formula = form.empty() ? "Form = \"Topic\" | Form = \"Reply\"" : "Form = \"" + form + "\"";
  EXPECT_EQ(db.Search(LNFormula(formula), &notes), 0u);
  std::map<std::string, std::string> nameByUnid, parentByName;
  for (LNINT i = 0; i < notes.GetCount(); ++i) {
    notes[i].Open();
    LNItem item;
    notes[i].GetItem("name", &item);
    const std::string name = LNText(item)[0];
    nameByUnid[notes[i].GetUniversalID().GetText()] = name;
    std::string parent;
    if (notes[i].HasItem("$REF")) {
      notes[i].GetItem("$REF", &item);
      const std::string& v = item.GetValue();  // count word, then the UNIDs
      UNID u;
      if (v.size() >= 2 + sizeof u) {
        std::memcpy(&u, v.data() + 2, sizeof u);
        parent = LNUniversalID(u).GetText();
      }
    }
    parentByName[name] = parent;
  }
  for (auto& [name, unid] : parentByName)
    if (!unid.empty()) unid = nameByUnid.count(unid) ? nameByUnid[unid] : "?";
  return parentByName;
}

}  // namespace

// RespHier 4 from Notes forms into Notes forms: each reply inserted becomes
// a response of its topic's copy, found through the topics job's form; a
// reply whose topic is nowhere stays a main document.
TEST_F(KernelRun, RepliesBecomeResponsesOfTheirTopicsCopies) {
  nsftest::FreshDatabase(m_nsf, nullptr);
  // The messages database is the source, m_nsf the target.
  m_otherNsf = "messages" + m_nsf;
  nsftest::FreshDatabase(m_otherNsf, [](DBHANDLE db) {
    MessageForms(db);
    for (const Message& m : kMessages)
      fx::Document(db, {{"Form", std::string(m.form)}, {"id", double(m.id)}, {"name", std::string(m.name)},
                        {"topic", std::string(m.topic)}});
  });
  SaveJob("Topics", true, "Topic", "Topic", kThreadCols, {}, false);
  m_respHier = 4;
  m_parentJob = "Topics";
  SaveJob("Replies", true, "Reply", "Reply", kThreadCols, {}, false);
  ASSERT_EQ(Run("Topics"), 0) << LogText();
  ASSERT_EQ(Run("Replies"), 0) << LogText();
  EXPECT_EQ(ParentsByName(m_nsf), (std::map<std::string, std::string>{{"first", ""},
                                                                      {"second", ""},
                                                                      {"re first", "first"},
                                                                      {"re second", "second"},
                                                                      {"stray", ""}}))
      << LogText();
}

// From SQLite, which keeps no threads, a document's parent is searched
// among the job's own documents: a reply finds its topic, inserted before
// it, while the topic, which matches its own search, is never made a
// response of itself.
TEST_F(KernelRun, FromSqliteARepliesParentIsFoundAmongTheJobsOwnDocuments) {
  nsftest::FreshDatabase(m_nsf, nullptr);
  tqtest::RawOdbc lite(m_sqlite);
  ASSERT_TRUE(lite.Exec("CREATE TABLE msgs (id integer, name varchar(40), topic varchar(10))"));
  for (const Message& m : kMessages)
    ASSERT_TRUE(lite.Exec("INSERT INTO msgs VALUES (" + std::to_string(m.id) + ",'" + m.name + "','" + m.topic + "')"));
  m_respHier = 4;
  m_parentJob = "Msgs";
  SaveJob("Msgs", true, "msgs", "Msgs", kThreadCols, {}, false);
  ASSERT_EQ(Run("Msgs"), 0) << LogText();
  EXPECT_EQ(ParentsByName(m_nsf, "Msgs"), (std::map<std::string, std::string>{{"first", ""},
                                                                              {"second", ""},
                                                                              {"re first", "first"},
                                                                              {"re second", "second"},
                                                                              {"stray", ""}}))
      << LogText();
}

namespace {

constexpr int kKilledRunDocuments = 400;

long NotesCount(const std::string& nsf, const std::string& form) {
  nsftest::Open o(nsf);
  LNNoteArray notes;
  LNDatabase db = o.db->GetNotesDB();
  if (db.Search(LNFormula("Form = \"" + form + "\""), &notes) != 0) return 0;
  return notes.GetCount();
}

long SqliteCount(const std::string& dsn, const std::string& table) {
  auto rows = tqtest::RawOdbc(dsn).Rows("SELECT COUNT(*) FROM " + table);
  return rows.empty() || rows[0].empty() ? 0 : std::atol(rows[0][0].c_str());
}

}  // namespace

// A run killed half way (SIGKILL while it writes) and run again loses and
// doubles nothing, Notes as the target and as the source.
TEST_F(KernelRun, AKilledRunRunAgainLosesAndDoublesNothing) {
  // Rows written one by one (no insert arrays), so the run is cut mid-way.
  struct OneByOne {
    OneByOne() { tqreg::WriteNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "InsertArraySize", 1); }
    ~OneByOne() { tqreg::DeleteValue(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "InsertArraySize"); }
  } oneByOne;
  for (bool intoNotes : {true, false}) {
    SCOPED_TRACE(intoNotes ? "into Notes" : "from Notes");
    // A few hundred rows can all be written (and committed at once) before
    // another process sees the first, most of all on a loaded machine where
    // each look at the target is slow: both directions copy enough rows that
    // the kill lands mid-way.
    constexpr int documents = 3 * kKilledRunDocuments;
    SetUp();
    tqtest::RawOdbc lite(m_sqlite);
    if (intoNotes) {
      nsftest::FreshDatabase(m_nsf, nullptr);
      ASSERT_TRUE(lite.Exec("CREATE TABLE src (id integer, name varchar(40), amount double precision, modified integer)"));
      std::string values;
      for (int i = 1; i <= documents; ++i)
        values += (values.empty() ? "(" : ",(") + std::to_string(i) + ",'n" + std::to_string(i) + "'," +
                  std::to_string(i) + ".5," + std::to_string(i / 3) + ")";
      ASSERT_TRUE(lite.Exec("INSERT INTO src VALUES " + values));
      SaveJob("Killed", true, "src", "Target", kCols, {{"modified", 4, 10, 1}}, true);
    } else {
      nsftest::FreshDatabase(m_nsf, [](DBHANDLE db) {
        SourceForm(db);
        for (int i = 1; i <= documents; ++i)
          fx::Document(db, {{"Form", std::string("Doc")}, {"id", double(i)}, {"name", "n" + std::to_string(i)},
                            {"amount", i + 0.5}});
      });
      ASSERT_TRUE(lite.Exec("CREATE TABLE tgt (id integer, name varchar(40), amount double precision)"));
      SaveJob("Killed", false, "Doc", "tgt", kCols, {{"$Modified", 11, 19, 1}}, true);
    }
    auto written = [&] { return intoNotes ? NotesCount(m_nsf, "Target") : SqliteCount(m_sqlite, "tgt"); };

    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      CTqKernel kernel(TQ_CONN_ODBC);
      _exit(kernel.Execute("Killed", 1, nullptr) == 0 ? 0 : 1);
    }
    int status = 0;
    bool exited = false;
    // Killed at its first written row (or after a moment, should the count
    // read nothing while the child writes); a run so quick that it ended
    // before it could be killed still has its rerun checked.
    const auto started = std::chrono::steady_clock::now();
    while (written() == 0 && std::chrono::steady_clock::now() - started < std::chrono::milliseconds(300)) {
      if (waitpid(child, &status, WNOHANG) == child) {
        exited = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!exited) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      EXPECT_LT(written(), documents) << "the run was not interrupted";
    }

    ASSERT_EQ(Run("Killed"), 0) << LogText();
    std::vector<std::vector<std::string>> expected;
    for (int i = 1; i <= documents; ++i) {
      char amount[32];
      snprintf(amount, sizeof amount, "%g", i + 0.5);
      expected.push_back({std::to_string(i), "n" + std::to_string(i), amount});
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(intoNotes ? NotesRows("Target") : SqliteRows("tgt"), expected) << "nothing lost, nothing doubled";
  }
}

// RespHier 4 from a Notes form into SQLite, which keeps no threads: every
// document arrives, in the order the documents were made (a topic before
// its replies, whatever their keys), and the run says threads stay behind.
TEST_F(KernelRun, ThreadedDocumentsIntoSqliteArriveInTheOrderTheyWereMade) {
  PinnedClock clock;
  nsftest::FreshDatabase(m_nsf, [](DBHANDLE db) {
    MessageForms(db);
    // Keys run against the order of making.
    NOTEID topic = fx::Document(db, {{"Form", std::string("Topic")}, {"id", 9.0}, {"name", std::string("topic")},
                                     {"topic", std::string("T1")}});
    for (int i = 0; i < 3; ++i) {
      PinnedClock::Step();
      fx::Response(db, topic, {{"Form", std::string("Topic")}, {"id", double(8 - i)},
                               {"name", "reply " + std::to_string(i)}, {"topic", std::string("T1")}});
    }
  });
  tqtest::RawOdbc lite(m_sqlite);
  ASSERT_TRUE(lite.Exec("CREATE TABLE msgs (id integer, name varchar(40), topic varchar(10))"));
  m_respHier = 4;
  m_parentJob = "Msgs";
  SaveJob("Msgs", false, "Topic", "msgs", kThreadCols, {}, false);
  ASSERT_EQ(Run("Msgs"), 0) << LogText();
  EXPECT_EQ(lite.Rows("SELECT id, name FROM msgs ORDER BY rowid"),
            (std::vector<std::vector<std::string>>{{"9", "topic"}, {"8", "reply 0"}, {"7", "reply 1"}, {"6", "reply 2"}}))
      << LogText();
  EXPECT_NE(LogText().find("Discussion threads are not supported by this data source"), std::string::npos)
      << LogText();
}

// Text values longer than a row's buffer arrive in pieces: each reaches its
// Notes text field whole, up to the Notes field length; a longer one is cut
// there and the job log says so. Back into SQLite they come as stored.
TEST_F(KernelRun, LongTextValuesReachNotesTextFieldsWholeAndBack) {
  nsftest::FreshDatabase(m_nsf, nullptr);
  tqtest::RawOdbc lite(m_sqlite);
  ASSERT_TRUE(lite.Exec("CREATE TABLE src (id integer, body varchar(100000))"));
  ASSERT_TRUE(lite.Exec("CREATE TABLE back (id integer, body varchar(100000))"));
  const std::vector<std::size_t> lengths = {256, 6144, 6145, 100000};
  auto valueOf = [](std::size_t n, int id) {
    std::string v;
    for (std::size_t i = 0; i < n; ++i) v += char('a' + (i * 7 + std::size_t(id)) % 26);
    return v;
  };
  for (std::size_t k = 0; k < lengths.size(); ++k)
    ASSERT_TRUE(lite.Exec("INSERT INTO src VALUES (" + std::to_string(k + 1) + ", '" + valueOf(lengths[k], int(k + 1)) +
                          "')"));
  const std::vector<Col> cols = {{"id", 4, 10, 1}, {"body", 12, 30000, 0}};
  SaveJob("LongToNotes", true, "src", "Target", cols, {}, false);
  ASSERT_EQ(Run("LongToNotes"), 0) << LogText();
  const std::size_t limit = 6144;
  {
    nsftest::Open o(m_nsf);
    LNNoteArray notes;
    LNDatabase db = o.db->GetNotesDB();
    ASSERT_EQ(db.Search(LNFormula("Form = \"Target\""), &notes), 0u);
    ASSERT_EQ(notes.GetCount(), 4);
    for (LNINT i = 0; i < notes.GetCount(); ++i) {
      notes[i].Open();
      LNItem item;
      ASSERT_EQ(notes[i].GetItem("id", &item), 0u);
      const int id = int(LNNumbers(item)[0]);
      ASSERT_EQ(notes[i].GetItem("body", &item), 0u) << "row " << id << " lost its text";
      const std::size_t n = lengths[std::size_t(id - 1)];
      EXPECT_EQ(LNText(item)[0], valueOf(n, id).substr(0, std::min(n, limit))) << "row " << id;
    }
  }
  const std::string log = LogText();
  EXPECT_NE(log.find("body (6145 bytes)"), std::string::npos) << log;
  EXPECT_NE(log.find("body (100000 bytes)"), std::string::npos) << log;
  EXPECT_EQ(log.find("(256 bytes)"), std::string::npos) << log;

  ASSERT_EQ(Run("LongToNotes"), 0) << LogText();
  EXPECT_EQ(m_log->GetStatistics()->InsertsOnTarget(), 0) << LogText();

  // Back: the Notes form into a SQLite table of the same shape.
  m_linksSaved = false;
  m_linkSuffix = "Back";
  SaveJob("LongBack", false, "Target", "back", cols, {}, false);
  ASSERT_EQ(Run("LongBack"), 0) << LogText();
  auto rows = lite.Rows("SELECT id, body FROM back ORDER BY id");
  ASSERT_EQ(rows.size(), 4u) << LogText();
  for (std::size_t k = 0; k < rows.size(); ++k)
    EXPECT_EQ(rows[k][1], valueOf(lengths[k], int(k + 1)).substr(0, std::min(lengths[k], limit))) << "row " << k + 1;
}
