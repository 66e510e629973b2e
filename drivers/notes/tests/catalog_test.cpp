// The system catalog kept in a Notes database: its eight tables are forms
// made on first use; connections, jobs with their fields, relations,
// incremental and thread columns, actions and transformations written and
// read back by another session; and a job run from it.
#include "platform/notes/notesapi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "catalog/tqsysaction.h"
#include "catalog/tqsyscats.h"
#include "catalog/tqsysentity.h"
#include "catalog/tqsysfield.h"
#include "catalog/tqsysincrcol.h"
#include "catalog/tqsyslink.h"
#include "catalog/tqsysmapping.h"
#include "catalog/tqsysrelation.h"
#include "catalog/tqsysreplica.h"
#include "catalog/tqsysthreadcol.h"
#include "drivers/notes/tests/notes_env.h"
#include "kernel/log/tqlog.h"
#include "kernel/tqkernel.h"
#include "platform/notes/lnnotes.h"
#include "platform/registry/registry.h"
#include "testsupport/tq_raw_odbc.h"
#include "testsupport/tq_test_env.h"

using namespace tqnotes;

namespace {

class NotesCatalog : public ::testing::Test {
 protected:
  void SetUp() override {
    nsftest::EnsureSetUp();
    // The counter is shared by the tests of this process, so each gets its own Notes database,
    // system database and SQLite source, and counts of stored definitions are not disturbed by
    // earlier tests.
    static int n = 0;
    ++n;
    m_nsf = "catalog" + std::to_string(n) + ".nsf";
    nsftest::FreshDatabase(m_nsf, nullptr);
    // The engine's and the design program's settings name the same database.
    for (const char* key : {tqreg::kServerKey, tqreg::kRizorozoKey}) {
      // The unused settings are written as empty strings so that values left in the registry by an
      // earlier test can't take effect.
      tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatRootValue, "");
      tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatPathValue, m_nsf);
      tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatSessionValue, "");
      tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatDataSourceValue, "");
      tqreg::WriteNumber(HKEY_LOCAL_MACHINE, key, kSysCatConnectionTypeValue, TQ_CONN_NOTES);
      tqreg::WriteNumber(HKEY_LOCAL_MACHINE, key, kSysCatODBCTypeValue, 0);
    }
    const char* key = tqreg::kServerKey;
    std::filesystem::create_directories(tqtest::HomePath("system"));
    tqtest::AddSqliteDataSource("TQ Access");
    tqreg::WriteString(HKEY_LOCAL_MACHINE, key, "SystemDB", tqtest::HomePath("system/c" + std::to_string(n) + ".sqlite"));
    m_sqlite = "CLite" + std::to_string(n);
    tqtest::AddSqliteDataSource(m_sqlite);
  }

  // A failed Open is reported but the object is still returned, because the ASSERT macros can't be
  // used in a function that returns a value. Callers that depend on an open catalog check for
  // themselves.
  std::unique_ptr<CTQSysCats> OpenCatalog(unsigned short program = TQ_SYSCAT_PROGRAM_SERVER) {
    auto cats = std::make_unique<CTQSysCats>();
    EXPECT_EQ(cats->Open(TQ_CONN_NOTES, program), 0) << cats->GetNativeErrorText();
    return cats;
  }

  // An incremental SQLite-to-SQLite job kept in the catalog, with a thread
  // column that a job with response threads (RespHier 4) keeps.
  void SaveCopyJob(CTQSysCats& cats, short respHier = 1) {
    // The connection is inserted before the job that names it. The job uses "Lite" as both its
    // source and its target, so one connection is enough.
    CTQSysLink lite;
    lite.LinkName = "Lite";
    lite.DataSourceName = m_sqlite;
    lite.ConnectionType = TQ_CONN_ODBC;
    lite.ODBCType = TQ_ODBC_DSN;
    ASSERT_EQ(lite.Insert(&cats), 0) << cats.GetNativeErrorText();
    CTQCollection fields{10}, incr{10}, threads{10};
    struct {
      const char* name;
      short type, length, key;
    } columns[] = {{"id", 4, 10, 1}, {"name", 12, 40, 0}, {"stamp", 4, 10, 0}};
    // The columns match the src and tgt tables that the run test creates. id is the key and is
    // left out of updates; name and stamp are updated.
    for (const auto& c : columns) {
      auto* f = new CTQSysField;
      f->FieldName = f->TargetFieldName = c.name;
      f->FieldType = c.type;
      f->FieldLen = f->FieldPrecision = c.length;
      f->KeyPos = c.key;
      f->UpdateFlag = c.key ? 0 : 1;
      // The key is taken after the names are set. The object is passed on as a raw pointer and not
      // freed in this method.
      fields.AddObject(f->GetKey().c_str(), f);
    }
    auto* i = new CTQSysIncrCol;
    // stamp is the column whose highest copied value marks where the next incremental run starts.
    i->IncrColName = "stamp";
    i->IncrColType = TQ_INCRCOL_SOURCE;
    i->DataType = 4;
    i->FieldLength = 10;
    incr.AddObject(i->GetKey().c_str(), i);
    auto* t = new CTQSysThreadCol;
    t->FieldName = "name";
    t->TargetFieldName = "name";
    t->FieldClass = TQ_THREAD_SOURCE_PARENT;
    t->ParentReplica = "Copy";
    t->RelationName = "src";
    threads.AddObject(t->GetJobKey().c_str(), t);
    CTQSysReplica job;
    job.ReplicaName = "Copy";
    job.SysCatType = TQ_SYSCAT_REPLICATION;
    job.SrcLinkName = "Lite";
    job.SrcRelation = "src";
    job.ReplicaLinkName = "Lite";
    job.ReplicaTableName = "tgt";
    job.ReplicaType = 1;
    job.IncrReplication = 1;
    job.ReplicaEvents = 7;
    job.RespHier = respHier;
    job.MaxErrors = 10;
    job.ExecTime = "06/30/98 14:05:09";
    // The job and its three lists are written by one call. A failed assertion leaves only this
    // helper, so the calling test goes on after it.
    ASSERT_EQ(job.Insert(&cats, nullptr, nullptr, &fields, &incr, &threads), 0) << cats.GetNativeErrorText();
  }

  std::string m_nsf, m_sqlite;
};

// Incremental columns hold their job's name in ReplicaName and the other types in ActivityName.
// The choice is made at compile time because the branch not taken would not compile for the type
// at hand.
template <class T>
int Count(CTQCollection* c, const std::string& job) {
  return static_cast<int>(tqsysentity::Select<T>(c, [&](const T& e) {
                            if constexpr (std::is_same_v<T, CTQSysIncrCol>)
                              return e.ReplicaName == job;
                            else
                              return e.ActivityName == job;
                          }).size());
}

}  // namespace

TEST_F(NotesCatalog, DefinitionsWrittenAndReadBackBySession) {
  {
    // The writer lives in this block only, so its session has ended before the reader opens and
    // what is read must come from the database.
    auto writer = OpenCatalog(TQ_SYSCAT_PROGRAM_DESIGN);
    ASSERT_TRUE(writer->IsOpen());
    CTQSysLink link;
    link.LinkName = "Orders";
    link.DataSourceName = "OrdersDsn";
    link.DatabaseName = "orders.nsf";
    link.ServerName = "srv";
    link.LoginName = "user";
    link.LoginPassword = "pw";
    link.ConnectionType = TQ_CONN_NOTES;
    // Long texts, 900 characters here and 3000 in the mail body below, must come back whole and
    // not cut to a column's width.
    link.TQComments = std::string(900, 'c');
    ASSERT_EQ(link.Insert(writer.get()), 0) << writer->GetNativeErrorText();
    CTQSysAction action;
    action.ActionName = "Notify";
    action.ActivityName = "Copy";
    action.RelationName = "src";
    action.ActionType = TQ_ACTION_MAIL;
    // Two events are combined as bits in one number; the reader must get both back.
    action.ActionEvent = TQ_EVENT_INSERT | TQ_EVENT_DELETE;
    action.MailTo = "\"a@b\"";
    action.MailBody = std::string(3000, 'm');
    action.Enabled = 0;
    ASSERT_EQ(action.Insert(writer.get()), 0) << writer->GetNativeErrorText();
    CTQSysMapping mapping;
    mapping.MappingName = "Lookup";
    mapping.MappingType = TQ_MAPPING_TABLE;
    // Both lists hold two items, each followed by @@, and the closing @@ has to survive storage
    // too.
    mapping.MappingTableWhen = "A@@B@@";
    mapping.MappingTableTo = "Alpha@@Beta@@";
    ASSERT_EQ(mapping.Insert(writer.get()), 0) << writer->GetNativeErrorText();
    // The value 4 makes the job keep its thread column, which the count of thread columns further
    // down relies on.
    SaveCopyJob(*writer, 4);
  }
  // The tables are forms of the catalog's database.
  {
    nsftest::Open o(m_nsf);
    LNFormArray forms;
    ASSERT_EQ(o.db->GetNotesDB().GetForms(&forms), 0u);
    // At least eight and not exactly eight, so further forms in the database do no harm.
    EXPECT_GE(forms.GetCount(), 8);
  }

  auto reader = OpenCatalog();
  ASSERT_TRUE(reader);
  ASSERT_EQ(reader->ReadReplications(), 0) << reader->GetNativeErrorText();
  ASSERT_EQ(reader->ReadActions(), 0) << reader->GetNativeErrorText();
  ASSERT_EQ(reader->ReadMappings(), 0) << reader->GetNativeErrorText();
  // ReadLinks has not been called in this session, yet the connections must be loaded by now. The
  // pointers found here belong to the reader's collections, so reader has to outlive their use.
  auto* l = reader->m_links->Find<CTQSysLink>("Orders");
  auto* a = reader->m_actions->Find<CTQSysAction>("Notify");
  auto* m = reader->m_mappings->Find<CTQSysMapping>("Lookup");
  auto* job = reader->m_replications->Find<CTQSysReplica>("Copy");
  ASSERT_TRUE(l && a && m && job);
  EXPECT_EQ(l->DatabaseName, "orders.nsf");
  EXPECT_EQ(l->LoginPassword, "pw");
  EXPECT_EQ(l->ConnectionType, TQ_CONN_NOTES);
  EXPECT_EQ(l->TQComments, std::string(900, 'c'));
  EXPECT_EQ(a->ActionEvent, TQ_EVENT_INSERT | TQ_EVENT_DELETE);
  EXPECT_EQ(a->MailBody, std::string(3000, 'm'));
  EXPECT_EQ(a->Enabled, 0);
  EXPECT_EQ(m->MappingTableTo, "Alpha@@Beta@@");
  EXPECT_EQ(job->ReplicaTableName, "tgt");
  EXPECT_EQ(job->IncrReplication, 1);
  EXPECT_EQ(job->ExecTime, "06/30/98 14:05:09");
  // The job's fields, relations, incremental and thread columns are loaded by this call, so it
  // must come before the counts below.
  ASSERT_EQ(job->ReadDependencies(reader.get()), 0) << reader->GetNativeErrorText();
  EXPECT_EQ(Count<CTQSysField>(reader->m_fields, "Copy"), 6) << "three fields under each relation";
  // SaveCopyJob passes no relations of its own; the two found here, the job's and the source's,
  // come from inserting the job.
  EXPECT_EQ(Count<CTQSysRelation>(reader->m_relations, "Copy"), 2);
  EXPECT_EQ(Count<CTQSysIncrCol>(reader->m_incrCols, "Copy"), 1);
  // The parent lookup under the job's relation and the source's.
  EXPECT_EQ(Count<CTQSysThreadCol>(reader->m_threadCols, "Copy"), 2);
  // This finds the copy of the id field stored under the relation that bears the job's name; the
  // other copy belongs to src.
  auto* key = reader->m_fields->Find<CTQSysField>(CTQSysField::MakeKey("Copy", "Copy", "id", "id").c_str());
  ASSERT_TRUE(key);
  EXPECT_EQ(key->KeyPos, 1);
  auto* incr = reader->m_incrCols->Find<CTQSysIncrCol>(CTQSysIncrCol::MakeKey("Copy", "stamp", 1).c_str());
  ASSERT_TRUE(incr);
  EXPECT_EQ(incr->DataType, 4);

  // Rewrites reach another session's next read.
  l->ServerName = "srv2";
  // The reader stays open while a new session reads the connection, so the update has to be in the
  // database at once, not when the session closes.
  ASSERT_EQ(l->Update(reader.get()), 0) << reader->GetNativeErrorText();
  auto other = OpenCatalog();
  ASSERT_EQ(other->ReadLinks(), 0) << other->GetNativeErrorText();
  EXPECT_EQ(other->m_links->Find<CTQSysLink>("Orders")->ServerName, "srv2");
  // Orders and Lite: the update replaced the stored connection and did not add a third.
  EXPECT_EQ(other->m_links->GetCount(), 2);
}

// The kernel reads its job from the Notes catalog and writes the job's
// watermark back there: a second run after one new row copies that row only.
TEST_F(NotesCatalog, AJobRunsFromIt) {
  // Both tables live in the same SQLite database, since the job's source and target share one
  // connection.
  tqtest::RawOdbc lite(m_sqlite);
  ASSERT_TRUE(lite.Exec("CREATE TABLE src (id integer, name varchar(40), stamp integer)"));
  ASSERT_TRUE(lite.Exec("CREATE TABLE tgt (id integer, name varchar(40), stamp integer)"));
  ASSERT_TRUE(lite.Exec("INSERT INTO src VALUES (1,'one',1),(2,'two',2)"));
  {
    auto cats = OpenCatalog(TQ_SYSCAT_PROGRAM_DESIGN);
    SaveCopyJob(*cats);
  }
  auto run = [](TQLong& inserts) {
    // The log is reference counted, so the smart pointer gives it up through ReleaseRef and not
    // through delete.
    std::unique_ptr<CTQLog, void (*)(CTQLog*)> log(new CTQLog("Copy"), [](CTQLog* l) { l->ReleaseRef(); });
    CTqKernel kernel(TQ_CONN_NOTES);
    TQLong rc = kernel.Execute("Copy", 1, log.get());
    auto stats = log->GetStatistics();
    // Missing statistics give -1, which can't be mistaken for a run that inserted nothing.
    inserts = stats ? stats->InsertsOnTarget() : -1;
    std::string text;
    log->GetCompleteLog(text);
    // The full log is added to the failure message, since the return code alone does not say what
    // went wrong.
    EXPECT_EQ(rc, 0) << text;
  };
  TQLong inserts = 0;
  run(inserts);
  EXPECT_EQ(inserts, 2);
  ASSERT_TRUE(lite.Exec("INSERT INTO src VALUES (3,'three',3)"));
  run(inserts);
  // The first run left the mark at stamp 2, so the second takes only the row with stamp 3. A lost
  // mark would have offered all three rows again.
  EXPECT_EQ(inserts, 1);
  auto rows = lite.Rows("SELECT id, name FROM tgt ORDER BY id");
  EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"1", "one"}, {"2", "two"}, {"3", "three"}}));
  // A fresh session reads the mark, so it must have been written to the database and not just kept
  // by the kernel. It is stored as text, hence "3".
  auto cats = OpenCatalog();
  ASSERT_EQ(cats->ReadReplications(), 0);
  auto* job = cats->m_replications->Find<CTQSysReplica>("Copy");
  ASSERT_TRUE(job);
  ASSERT_EQ(job->ReadDependencies(cats.get()), 0);
  auto* incr = cats->m_incrCols->Find<CTQSysIncrCol>(CTQSysIncrCol::MakeKey("Copy", "stamp", 1).c_str());
  ASSERT_TRUE(incr);
  EXPECT_EQ(incr->LastColVal, "3");
}
