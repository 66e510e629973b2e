// End to end: two jobs designed page by page in the replication wizard
// (scripted UI services), saved, read back equal, submitted to a real
// engine (tqengine -debug) over RPC and run: a two-way job between SQLite
// and PostgreSQL with timestamp columns and a conflict rule, and a one-way
// job from a Notes database holding a discussion thread into SQLite.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "catalog/tqsysfield.h"
#include "catalog/tqsysincrcol.h"
#include "catalog/tqsyslink.h"
#include "catalog/tqsysreplica.h"
#include "engine/client/tqclientrpc.h"
#include "grid/sheetcell.h"
#include "platform/notes/fixtures.h"
#include "platform/notes/notesapi.h"
#include "platform/registry/registry.h"
#include "platform/rpc/rpcsettings.h"
#include "platform/rpc/rpcsocket.h"
#include "platform/rpc/rpctls.h"
#include "platform/ui/dialog.h"
#include "rizorozo/mainframe.h"
#include "rizorozo/mapping/columnmappingdlg.h"
#include "rizorozo/mapping/mappingids.h"
#include "rizorozo/repsheet/repids.h"
#include "rizorozo/repsheet/reppagectrls.h"
#include "rizorozo/repsheet/repside.h"
#include "rizorozo/rizorozoids.h"
#include "rizorozo/rizorozoview.h"
#include "rizorozo/submitjob.h"
#include "rizorozo/repsheet/repconflict.h"
#include "rizorozo/repsheet/repexeccontrol.h"
#include "rizorozo/repsheet/repmapping.h"
#include "rizorozo/repsheet/repparams.h"
#include "rizorozo/repsheet/repsource.h"
#include "rizorozo/repsheet/reptarget.h"
#include "rizorozo/repsheet/reptimestamp.h"
#include "rizorozo/repsheet/reptype.h"
#include "rizorozo/repsheet/repwizname.h"
#include <set>
#include "rizorozo/tests/repsheet_fixture.h"
#include "testsupport/tq_raw_odbc.h"
#include "testsupport/tq_test_env.h"

// Jobs are designed by scripted dialog handlers, stored in a catalog, and then run by an engine
// started as a child process. The fixture writes the registry settings first and starts that
// engine afterwards. Design runs the wizard, and its page script ends in Finish, which copies the
// sheet's replica, fields and timestamp columns into members. ExpectReadBackEqual compares those
// copies with what a fresh catalog session reads. Submit then hands a job over by name, and
// WaitFor polls the destination database until the expected number of rows is there.
extern char** environ;

namespace riztest {
namespace {

using namespace riz;
using Rows = std::vector<std::vector<std::string>>;

// The prefix is joined to the value name as it stands, so it must end in a space: "Log " and "Data
// Source" give "Log Data Source". Root, Path and Session are written blank, so nothing from an
// earlier setting stays in them.
void StoreSettings(const std::string& prefix, const std::string& dsn) {
  const char* key = tqreg::kServerKey;
  for (const char* v : {"Root", "Path", "Session"}) tqreg::WriteString(HKEY_LOCAL_MACHINE, key, prefix + v, "");
  tqreg::WriteString(HKEY_LOCAL_MACHINE, key, prefix + "Data Source", dsn);
  tqreg::WriteNumber(HKEY_LOCAL_MACHINE, key, prefix + "Connection Type", TQ_CONN_ODBC);
  tqreg::WriteNumber(HKEY_LOCAL_MACHINE, key, prefix + "ODBC Type", TQ_ODBC_DSN);
}

class DesignedJobs : public RizorozoTest {
 protected:
  // Runs once, ahead of any engine start. Listening on port 0 lets the system choose a free port,
  // which comes back in port; the socket is closed at once so that the number can be used again as
  // endpoint_mapper_port.
  static void SetUpTestSuite() {
    std::string err;
    int port = 0;
    int fd = tqrpc::ListenTcp("127.0.0.1", 0, port, err);
    ::close(fd);
    // Truncating replaces the whole configuration, so these three lines are all it holds. The
    // admin group is the group of the test process itself.
    std::ofstream conf(tqrpc::RpcDir() + "/rpc.conf", std::ios::trunc);
    conf << "tcp_address=127.0.0.1\nendpoint_mapper_port=" << port << "\nadmin_group=" << ::getgid() << "\n";
    conf.close();
    ASSERT_TRUE(tqrpc::CreateInstallationCredentials(tqrpc::CredentialDir(), LocalHostName(), false, err)) << err;
  }

  // The base class goes first because the catalog and m_dsn come from it. A failed ASSERT here
  // skips the test body, yet TearDown still runs, with engine_ still at -1.
  void SetUp() override {
    RizorozoTest::SetUp();
    ASSERT_TRUE(UseCatalog());
    tqtest::AddSqliteDataSource("DesignLog");
    StoreSettings("System Catalog ", m_dsn);
    StoreSettings("Log ", "DesignLog");
    const char* key = tqreg::kServerKey;
    tqreg::WriteNumber(HKEY_LOCAL_MACHINE, key, "SchedulerPollinterval", 1);
    tqreg::WriteNumber(HKEY_LOCAL_MACHINE, key, "Engine Stop Delay", 0);
    tqreg::WriteNumber(HKEY_LOCAL_MACHINE, key, "Engine Dispatcher Wait", 200);
    // The timestamp tables of two-way jobs.
    std::filesystem::create_directories(tqtest::HomePath("system"));
    tqtest::AddSqliteDataSource("TQ Access");
    tqreg::WriteString(HKEY_LOCAL_MACHINE, key, "SystemDB", tqtest::HomePath("system/design.sqlite"));
  }

  void TearDown() override {
    // The guard matters: kill with a pid of -1 would signal every process the user may signal, not
    // just an engine that was never started.
    if (engine_ > 0) {
      ::kill(engine_, SIGINT);
      int status = 0;
      // waitpid with WNOHANG gives 0 while the child is still running, so this waits for at most
      // 100 rounds of 100 ms, about 10 seconds, after the interrupt.
      for (int i = 0; i < 100 && ::waitpid(engine_, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // If the loop has already reaped the child, this call gives -1 and the kill is skipped. Only
      // a child that is still running gives 0 and is ended by force.
      if (::waitpid(engine_, &status, WNOHANG) == 0) {
        ::kill(engine_, SIGKILL);
        ::waitpid(engine_, &status, 0);
      }
    }
    // The base class cleans up last, once the engine process no longer runs against its
    // environment.
    RizorozoTest::TearDown();
  }

  // TQ_BUILD_DIR must be set, since a null pointer can't be made into a string. On a timeout the
  // result is false but engine_ keeps the pid, so TearDown still stops the process.
  bool StartEngine() {
    std::string prog = std::string(std::getenv("TQ_BUILD_DIR")) + "/bin/tqengine";
    char* argv[] = {prog.data(), const_cast<char*>("-debug"), nullptr};
    if (posix_spawn(&engine_, prog.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
    // A successful spawn says just that the process exists, not that it serves RPC. It is
    // therefore pinged up to 300 times with 100 ms between, which allows some 30 seconds plus the
    // time of the pings.
    for (int i = 0; i < 300; ++i) {
      if (RpcTQServerPing(LocalHostName().c_str()) == tqengine::kEngineAnswered) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // The wizard through the tree's New Replication command; drive designs
  // the job page by page and presses Finish.
  void Design(std::function<void(CRepPropSheet&)> drive) {
    ui().OnDialog(std::to_string(IDD_NEW_REPLICATION),
                  [](QDialog& d) { static_cast<tqui::Dialog&>(d).OnCommand(tqui::IDOK); });
    // The wizard handler is registered once and calls whatever drive_ holds at that moment.
    // Replacing drive_ is thus enough to make the second Design call run the second script.
    drive_ = std::move(drive);
    if (!registered_) {
      registered_ = true;
      ui().OnDialog("Replication Wizard", [this](QDialog& d) { drive_(static_cast<CRepPropSheet&>(d)); });
      // Define Column Mapping: the columns of one name paired, id the key.
      ui().OnDialog(std::to_string(IDD_COLUMN_MAPPING), [](QDialog& d) {
        auto& m = static_cast<CColumnMappingDlg&>(d);
        m.OnMatch();
        CMappingGrid* grid = m.MappingGrid();
        // Column 1 of the grid holds the column name and column 0 takes the key number. The row
        // named id gets 1 and the others are left as they are. The cell is read, changed and
        // written back because the change is made to a local copy.
        for (SheetRow r = 0; r < grid->GetRowCount(); ++r) {
          if (grid->CellText(1, r) != "id") continue;
          CSheetCell cell;
          grid->GetCell(0, r, &cell);
          cell.SetNumber(1);
          grid->SetCell(0, r, &cell);
        }
        m.OnCommand(tqui::IDOK);
      });
      // The timestamp column picked on either side.
      ui().OnDialog(std::to_string(IDD_SELECT_COLUMN), [](QDialog& d) {
        auto* list = d.findChild<QListWidget*>(QString::number(IDC_PICK_LIST));
        auto found = list->findItems("modified", Qt::MatchExactly);
        // Without a column called modified the selection stays as it was and OK is pressed all the
        // same. The count of timestamp columns checked in the script is what shows that both picks
        // were made.
        if (!found.empty()) list->setCurrentItem(found[0]);
        static_cast<tqui::Dialog&>(d).OnCommand(tqui::IDOK);
      });
      ui().OnDialog(std::to_string(IDD_SUBMIT_JOB),
                    [](QDialog& d) { static_cast<tqui::Dialog&>(d).OnCommand(tqui::IDOK); });
    }
    ASSERT_TRUE(tqui::ExecuteCommand(*app().Frame(), ID_CREATE_REPLICATION));
  }

  // The expected template id also proves which pages the wizard passes over. A failed ASSERT
  // leaves this helper alone, and the calling script goes on with its next step.
  static void Next(CRepPropSheet& s, int expected) {
    ASSERT_TRUE(s.PressButton(tqui::ID_WIZNEXT));
    ASSERT_EQ(s.GetActivePage()->TemplateId(), expected);
  }
  // The connection handler is called explicitly, before the table name is entered. An unknown link
  // makes findText give -1, which clears the selection. setEditText changes the text without
  // adding an entry to the list.
  static void Pick(tqui::PropertyPage* page, const std::string& link, const std::string& table) {
    auto* side = static_cast<CRepSidePage*>(page);
    side->ConnectionList()->setCurrentIndex(side->ConnectionList()->findText(QString::fromStdString(link)));
    side->OnSelectConnection();
    side->TableBox()->setEditText(QString::fromStdString(table));
  }
  // setChecked sets a state instead of toggling, so the result doesn't depend on the page's
  // default. It doesn't emit clicked, unlike the helper below.
  static void Check(tqui::PropertyPage* page, int id, bool on = true) {
    auto* box = page->Item<QCheckBox>(id);
    ASSERT_NE(box, nullptr) << id;
    box->setChecked(on);
  }
  // click() runs the connected slot before it returns, and does nothing on a disabled button. The
  // scripts rely on this when they check a count straight after the click.
  static void Click(tqui::PropertyPage* page, int id) {
    auto* button = page->Item<QPushButton>(id);
    ASSERT_NE(button, nullptr) << id;
    button->click();
  }
  void Finish(CRepPropSheet& s, const std::string& name) {
    s.m_pageWizName->findChild<QLineEdit*>()->setText(QString::fromStdString(name));
    // Clearing first means that a message found below was raised by pressing Finish and not by an
    // earlier page.
    ui().ClearCalls();
    ASSERT_TRUE(s.PressButton(tqui::ID_WIZFINISH));
    ASSERT_TRUE(ui().Messages().empty()) << ui().Messages()[0];
    // The copies are taken inside the wizard's handler, while the sheet and its collections still
    // exist. If an ASSERT above fails, the members keep the values of the job designed before.
    saved_ = *s.m_pReplica;
    savedFields_.clear();
    POSITION pos = s.m_pFields->GetStartObjectPosition();
    CTQObject* obj = nullptr;
    // The walk ends when the position runs out or a call reports an error. Objects of another type
    // are passed over by the cast.
    while (pos && s.m_pFields->GetNextObject(pos, obj) == 0)
      if (auto* f = dynamic_cast<CTQSysField*>(obj)) savedFields_.insert({f->FieldName, f->KeyPos});
    savedIncr_.clear();
    pos = s.m_pIncrCols->GetStartObjectPosition();
    while (pos && s.m_pIncrCols->GetNextObject(pos, obj) == 0)
      if (auto* c = dynamic_cast<CTQSysIncrCol*>(obj)) savedIncr_.insert({c->IncrColName, c->IncrColType});
  }

  // The job as another catalog session reads it equals what the pages saved.
  void ExpectReadBackEqual(const std::string& name) {
    auto cats = OwnCatalog();
    ASSERT_TRUE(cats);
    // Reading through a separate session makes the values come from the catalog rather than from
    // objects the main window still holds.
    ASSERT_EQ(cats->ReadReplications(), 0);
    auto* job = cats->m_replications->Find<CTQSysReplica>(name.c_str());
    ASSERT_NE(job, nullptr);
    const CTQSysReplica& s = saved_;
    EXPECT_EQ(job->SrcLinkName, s.SrcLinkName);
    EXPECT_EQ(job->SrcRelation, s.SrcRelation);
    EXPECT_EQ(job->ReplicaLinkName, s.ReplicaLinkName);
    EXPECT_EQ(job->ReplicaTableName, s.ReplicaTableName);
    EXPECT_EQ(job->ReplicaType, s.ReplicaType);
    EXPECT_EQ(job->ReplicaEvents, s.ReplicaEvents);
    EXPECT_EQ(job->IncrReplication, s.IncrReplication);
    EXPECT_EQ(job->ReplConflictOverwrite, s.ReplConflictOverwrite);
    EXPECT_EQ(job->RespHier, s.RespHier);
    EXPECT_EQ(job->ScheduleType, s.ScheduleType);
    EXPECT_EQ(job->ExecTime, s.ExecTime);
    EXPECT_EQ(job->MaxErrors, s.MaxErrors);
    EXPECT_EQ(job->MaxRetries, s.MaxRetries);
    ASSERT_EQ(job->ReadDependencies(cats.get()), 0);
    CTQCollection fields{10}, incr{10};
    job->GetSysFieldCollection(cats.get(), &fields);
    job->GetSysIncrColCollection(cats.get(), &incr);
    // Sets make the comparison independent of the order in which the catalog returns the rows.
    // Equal pairs collapse into one, so a duplicate would not show here.
    std::set<std::pair<std::string, short>> readFields, readIncr;
    POSITION pos = fields.GetStartObjectPosition();
    CTQObject* obj = nullptr;
    while (pos && fields.GetNextObject(pos, obj) == 0)
      if (auto* f = dynamic_cast<CTQSysField*>(obj)) readFields.insert({f->FieldName, f->KeyPos});
    pos = incr.GetStartObjectPosition();
    while (pos && incr.GetNextObject(pos, obj) == 0)
      if (auto* c = dynamic_cast<CTQSysIncrCol*>(obj)) readIncr.insert({c->IncrColName, c->IncrColType});
    EXPECT_EQ(readFields, savedFields_);
    EXPECT_EQ(readIncr, savedIncr_);
    // The sets hold their own copies by now, so the members can go. The comparisons above use
    // EXPECT, so a mismatch doesn't keep the code from getting here.
    fields.DeleteMembers();
    incr.DeleteMembers();
  }

  // The command acts on the tree's selection, so the job is selected first. The whole message list
  // is compared, which makes an additional message a failure too.
  void Submit(const std::string& name) {
    ASSERT_TRUE(view()->Select(kKindReplication, name)) << name;
    ui().ClearCalls();
    ASSERT_TRUE(tqui::ExecuteCommand(*app().Frame(), ID_EDIT_SUBMIT_JOB));
    ASSERT_EQ(ui().Messages(), std::vector<std::string>{"The task has been submitted to Veltrane Server"});
  }

  // Opens a new connection in each round and gives up after 600 pauses of 100 ms, about a minute.
  // It tests the number of rows, not their content, and on a timeout returns the last result, so
  // the caller's comparison shows what did arrive.
  static Rows WaitFor(const std::string& dsn, const std::string& sql, size_t count) {
    Rows rows;
    for (int i = 0; i < 600; ++i) {
      rows = tqtest::RawOdbc(dsn).Rows(sql);
      if (rows.size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return rows;
  }

  // Stays at -1 until StartEngine has spawned a process.
  pid_t engine_ = -1;
  bool registered_ = false;
  std::function<void(CRepPropSheet&)> drive_;
  CTQSysReplica saved_;
  // Pairs of field name and key position, and of timestamp column name and type.
  std::set<std::pair<std::string, short>> savedFields_, savedIncr_;
};

TEST_F(DesignedJobs, TwoJobsDesignedInTheWizardRunOnTheEngineAsTheirPagesSaid) {
  if (!tqtest::AddPostgresDataSource("DesignPg")) GTEST_SKIP() << "no PostgreSQL test cluster runs";
  // The process id keeps runs that share one PostgreSQL cluster out of each other's tables. The
  // DROP below clears a leftover of the same name.
  const std::string pgTable = "design_customers_" + std::to_string(::getpid());
  tqtest::AddSqliteDataSource("DesignShop");
  tqtest::AddSqliteDataSource("DesignArchive");
  {
    // The raw connections close at the end of this block, before the wizard or the engine works on
    // the same databases.
    tqtest::RawOdbc shop("DesignShop"), pg("DesignPg"), archive("DesignArchive");
    ASSERT_TRUE(shop.Exec("CREATE TABLE customers (id integer, name varchar(40), modified integer)"));
    ASSERT_TRUE(shop.Exec("INSERT INTO customers VALUES (1,'Ada',1),(2,'Bruno',2),(3,'Chen',3)"));
    pg.Exec("DROP TABLE IF EXISTS " + pgTable);
    ASSERT_TRUE(pg.Exec("CREATE TABLE " + pgTable + " (id integer, name varchar(40), modified integer DEFAULT 0)"));
    // The two sides share no id: 1 to 3 are in SQLite and 10 is in PostgreSQL. After a run in both
    // directions each side should hold the same 3 + 1 = 4 rows.
    ASSERT_TRUE(pg.Exec("INSERT INTO " + pgTable + " VALUES (10,'Dana',1)"));
    // The column names equal the fields of the Notes form below, so matching by name pairs all
    // three.
    ASSERT_TRUE(archive.Exec("CREATE TABLE msgs (id integer, name varchar(40), topic varchar(10))"));
  }
  // The Notes ODBC driver, through which a Notes form's columns are listed.
  {
    // Appending keeps the drivers already listed. The block closes the stream, so the entry is on
    // file before the data source that names this driver is added.
    std::ofstream inst(tqtest::HomePath("odbc/odbcinst.ini"), std::ios::app);
    std::string lib = std::string(std::getenv("TQ_BUILD_DIR")) + "/lib/libtqnsqln4.so";
    inst << "\n[TQ Lotus Notes Driver]\nDescription=Notes databases as SQL tables\nDriver=" << lib << "\nSetup=" << lib
         << "\n";
  }
  tqtest::AddDataSource("TQ Lotus Notes", "TQ Lotus Notes Driver", {});
  // A Notes database with a discussion thread: a main topic and its response.
  ASSERT_EQ(tqnotes::NotesInit(), tqnotes::NOERROR);
  const std::string nsf = "design" + std::to_string(::getpid()) + ".nsf";
  {
    using namespace tqnotes;
    // The handle is closed within this block, ahead of the wizard and the engine using the
    // database.
    DBHANDLE db = fx::Database(nsf, nsf);
    ASSERT_NE(db, 0u);
    auto field = [](const char* n, WORD t) {
      fx::FormField f;
      f.name = n;
      f.type = t;
      return f;
    };
    fx::Form(db, "Topic", {field("id", 0x0300), field("name", 0x0500), field("topic", 0x0500)});
    NOTEID topic = fx::Document(db, {{"Form", std::string("Topic")}, {"id", 1.0}, {"name", std::string("Welcome")},
                                     {"topic", std::string("T1")}});
    // The response needs the note id of its parent, so the main topic is created first. Both
    // documents carry the form Topic, the name later picked as the source table.
    fx::Response(db, topic, {{"Form", std::string("Topic")}, {"id", 2.0}, {"name", std::string("Re: Welcome")},
                             {"topic", std::string("T1")}});
    NSFDbClose(db);
  }
  AddLink("Shop", "DesignShop");
  AddLink("Ledger", "DesignPg");
  AddLink("Archive", "DesignArchive");
  {
    // This link goes into the catalog directly because it is a Notes connection that names the
    // database file, where the three above each name an ODBC data source.
    auto cats = OwnCatalog();
    ASSERT_TRUE(cats);
    CTQSysLink board;
    board.LinkName = "Board";
    board.ConnectionType = TQ_CONN_NOTES;
    board.ODBCType = 0;
    board.DatabaseName = nsf;
    ASSERT_EQ(board.Insert(cats.get()), 0) << cats->GetNativeErrorText();
  }
  ASSERT_NE(Start(), nullptr);
  ASSERT_TRUE(StartEngine()) << "the engine did not answer";

  // 1. Two way, SQLite and PostgreSQL, timestamp columns on both sides, the
  // source's values winning a conflict.
  Design([&](CRepPropSheet& s) {
    // The source page is the wizard's first, so no Next comes before it.
    Pick(s.m_pageSource, "Shop", "customers");
    Next(s, IDD_REP_TARGET);
    Pick(s.m_pageTarget, "Ledger", pgTable);
    Next(s, IDD_REP_TYPE);
    s.m_pageType->findChild<QRadioButton*>(QString::number(IDC_TYPE_TWO_WAY))->click();
    Next(s, IDD_REP_MAPPING);
    Click(s.m_pageMapping, IDC_MAPPAGE_DEFINE);
    // The three pairs are id, name and modified.
    ASSERT_EQ(s.m_pFields->GetCount(), 3);
    Next(s, IDD_REP_PARAMS);
    // The deletes box is not touched here. With inserts and updates checked, the saved
    // ReplicaEvents is expected to be 6.
    Check(s.m_pageParams, IDC_PAR_INSERTS);
    Check(s.m_pageParams, IDC_PAR_UPDATES);
    Next(s, IDD_REP_TIMESTAMP);  // no response hierarchy: the Discussion page is passed
    Click(s.m_pageTimestamp, IDC_TS_SOURCE_ADD);
    Click(s.m_pageTimestamp, IDC_TS_TARGET_ADD);
    // One column from each click: modified of the source and modified of the target.
    ASSERT_EQ(s.m_pIncrCols->GetCount(), 2);
    Next(s, IDD_REP_CONFLICT);
    Check(s.m_pageConflict, IDC_CONFL_OVERWRITE);
    Next(s, IDD_REP_EXEC_CONTROL);
    Next(s, IDD_REP_SCHEDULE);
    Next(s, IDD_REP_NOTIFICATIONS);
    Next(s, IDD_REP_WIZ_NAME);
    Finish(s, "Customers both ways");
  });
  // These values tie the saved job to the script: the two-way button, the timestamp columns, the
  // overwrite box and the two event boxes.
  EXPECT_EQ(saved_.ReplicaType, 3);
  EXPECT_EQ(saved_.IncrReplication, 1);
  EXPECT_EQ(saved_.ReplConflictOverwrite, 1);
  EXPECT_EQ(saved_.ReplicaEvents, 6);
  ExpectReadBackEqual("Customers both ways");

  // 2. One way from the Notes thread into SQLite.
  Design([&](CRepPropSheet& s) {
    ui().ClearCalls();
    Pick(s.m_pageSource, "Board", "Topic");
    // Pick alone would leave Topic in the edit field, but findText searches the list entries.
    // Finding it there shows that the form was listed through the connection.
    ASSERT_GE(s.m_pageSource->TableBox()->findText("Topic"), 0)
        << (ui().Messages().empty() ? std::string("no message") : ui().Messages()[0]);
    Next(s, IDD_REP_TARGET);
    Pick(s.m_pageTarget, "Archive", "msgs");
    // The type page is left at its default, which is expected to save ReplicaType 1.
    Next(s, IDD_REP_TYPE);
    Next(s, IDD_REP_MAPPING);
    ui().ClearCalls();
    Click(s.m_pageMapping, IDC_MAPPAGE_DEFINE);
    ASSERT_EQ(s.m_pFields->GetCount(), 3) << (ui().Messages().empty() ? std::string("no message") : ui().Messages()[0]);
    Next(s, IDD_REP_PARAMS);
    for (int id : {IDC_PAR_INSERTS, IDC_PAR_UPDATES, IDC_PAR_DELETES}) Check(s.m_pageParams, id);
    Next(s, IDD_REP_TIMESTAMP);
    Next(s, IDD_REP_EXEC_CONTROL);  // no timestamp columns: no conflicts either
    Next(s, IDD_REP_SCHEDULE);
    Next(s, IDD_REP_NOTIFICATIONS);
    Next(s, IDD_REP_WIZ_NAME);
    Finish(s, "Board archive");
  });
  EXPECT_EQ(saved_.ReplicaType, 1);
  EXPECT_EQ(saved_.IncrReplication, 0);
  ExpectReadBackEqual("Board archive");
  // Both names are looked up without regard to their order in the tree.
  auto jobs = Children(kKindReplication);
  EXPECT_NE(std::find(jobs.begin(), jobs.end(), "Customers both ways"), jobs.end());
  EXPECT_NE(std::find(jobs.begin(), jobs.end(), "Board archive"), jobs.end());

  Submit("Customers both ways");
  // The table starts with one row, so a count of 4 means that all three SQLite rows have arrived.
  // The id column is an integer, which puts 10 after 3; sorted as text it would come before 2.
  Rows both = WaitFor("DesignPg", "SELECT id, name FROM " + pgTable + " ORDER BY id", 4);
  EXPECT_EQ(both, (Rows{{"1", "Ada"}, {"2", "Bruno"}, {"3", "Chen"}, {"10", "Dana"}}));
  // This is the opposite direction: Dana was inserted in PostgreSQL alone and must turn up in
  // SQLite. The modified column is left out of both comparisons.
  Rows back = WaitFor("DesignShop", "SELECT id, name FROM customers ORDER BY id", 4);
  EXPECT_EQ(back, (Rows{{"1", "Ada"}, {"2", "Bruno"}, {"3", "Chen"}, {"10", "Dana"}}));

  Submit("Board archive");
  // The table was created empty, so two rows mean that the topic and its response have each
  // arrived as a row of their own.
  Rows thread = WaitFor("DesignArchive", "SELECT id, name, topic FROM msgs ORDER BY id", 2);
  EXPECT_EQ(thread, (Rows{{"1", "Welcome", "T1"}, {"2", "Re: Welcome", "T1"}}));
}

}  // namespace
}  // namespace riztest
