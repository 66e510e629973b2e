// Submission end to end: two connections made with the connection dialog, a
// replication job, the Submit Job command handing it to a real engine
// (tqengine -debug) over RPC, and the rows arriving in the target; and the
// messages when no engine answers.
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <csignal>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "catalog/tqsysfield.h"
#include "catalog/tqsysreplica.h"
#include "engine/client/tqclientrpc.h"
#include "platform/registry/registry.h"
#include "platform/rpc/rpcsettings.h"
#include "platform/rpc/rpcsocket.h"
#include "platform/rpc/rpctls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/stringtable.h"
#include "grid/sheetcell.h"
#include "rizorozo/editors.h"
#include "rizorozo/impexp/impexpids.h"
#include "rizorozo/impexp/impexppages.h"
#include "rizorozo/impexp/impexpsheet.h"
#include "rizorozo/mapping/columnmappingdlg.h"
#include "rizorozo/mapping/mappingids.h"
#include "rizorozo/mainframe.h"
#include "rizorozo/rizorozoids.h"
#include "rizorozo/rizorozoview.h"
#include "rizorozo/submitjob.h"
#include "rizorozo/tests/rizorozo_fixture.h"
#include "testsupport/tq_raw_odbc.h"
#include "testsupport/tq_test_env.h"

// Submits jobs from the program to a separately running tqengine process and judges the outcome by
// the target table or by the messages shown. The two processes meet in the registry's server key,
// the catalog data source and the RPC port, so these are written before StartEngine. A test that
// runs a job then makes its connections, stores or designs the job, selects it in the view and
// executes the submit command. The engine works on its own time, so the target is polled instead
// of read once. TearDown ends the engine before the fixture cleans up.
extern char** environ;

namespace riztest {
namespace {

using namespace riz;

// Writes one group of connection settings whose value names are the prefix plus a fixed ending:
// "Log " and "Data Source" give "Log Data Source". The prefix must bring its own trailing blank.
void StoreSettings(const std::string& prefix, const std::string& dsn) {
  const char* key = tqreg::kServerKey;
  for (const char* v : {"Root", "Path", "Session"}) tqreg::WriteString(HKEY_LOCAL_MACHINE, key, prefix + v, "");
  tqreg::WriteString(HKEY_LOCAL_MACHINE, key, prefix + "Data Source", dsn);
  tqreg::WriteNumber(HKEY_LOCAL_MACHINE, key, prefix + "Connection Type", TQ_CONN_ODBC);
  tqreg::WriteNumber(HKEY_LOCAL_MACHINE, key, prefix + "ODBC Type", TQ_ODBC_DSN);
}

class SubmitTest : public RizorozoTest {
 protected:
  // GoogleTest calls this once, before the first test of the suite, so all the tests share one
  // port and one set of credentials.
  static void SetUpTestSuite() {
    std::string err;
    int port = 0;
    // Port 0 lets the system pick a free port and return it in port. The socket is closed straight
    // away, because the engine has to bind that number itself.
    int fd = tqrpc::ListenTcp("127.0.0.1", 0, port, err);
    ::close(fd);
    std::ofstream conf(tqrpc::RpcDir() + "/rpc.conf", std::ios::trunc);
    conf << "tcp_address=127.0.0.1\nendpoint_mapper_port=" << port << "\nadmin_group=" << ::getgid() << "\n";
    // Closing flushes the stream, so the settings are on disk before anything reads them.
    conf.close();
    // The credentials are made for the same host name that StartEngine pings and the jobs are
    // submitted to.
    ASSERT_TRUE(tqrpc::CreateInstallationCredentials(tqrpc::CredentialDir(), LocalHostName(), false, err)) << err;
  }

  void SetUp() override {
    RizorozoTest::SetUp();
    ASSERT_TRUE(UseCatalog());
    tqtest::AddSqliteDataSource("SubmitLog");
    // The engine gets the catalog the program works on, which is how it finds a job by the name
    // submitted; its log goes to a data source of its own.
    StoreSettings("System Catalog ", m_dsn);
    StoreSettings("Log ", "SubmitLog");
    // These go in before StartEngine, so the new process finds them when it comes up.
    tqreg::WriteNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "SchedulerPollinterval", 1);
    tqreg::WriteNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "Engine Stop Delay", 0);
    tqreg::WriteNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "Engine Dispatcher Wait", 200);
  }

  void TearDown() override {
    // engine_ stays -1 in tests that start no engine. The check matters, because kill with pid -1
    // signals every process the user may signal.
    if (engine_ > 0) {
      ::kill(engine_, SIGINT);
      int status = 0;
      // waitpid with WNOHANG returns 0 while the child still runs, so the loop waits up to 100 *
      // 100 ms = 10 s and stops as soon as the child is reaped.
      for (int i = 0; i < 100 && ::waitpid(engine_, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // A child reaped in the loop makes this call return -1, not 0, so SIGKILL goes only to one
      // that is still running. The blocking waitpid then collects it and leaves no zombie.
      if (::waitpid(engine_, &status, WNOHANG) == 0) {
        ::kill(engine_, SIGKILL);
        ::waitpid(engine_, &status, 0);
      }
    }
    RizorozoTest::TearDown();
  }

  // Spawns the engine and returns true once it answers a ping. On a timeout engine_ still holds
  // the pid, so TearDown ends the process in that case too.
  bool StartEngine() {
    // TQ_BUILD_DIR must be set: getenv returns null otherwise, and a std::string cannot be built
    // from a null pointer.
    std::string prog = std::string(std::getenv("TQ_BUILD_DIR")) + "/bin/tqengine";
    char* argv[] = {prog.data(), const_cast<char*>("-debug"), nullptr};
    // posix_spawn returns an error number directly, with 0 for success. Passing environ gives the
    // engine this process's environment.
    if (posix_spawn(&engine_, prog.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
    // 300 attempts with 100 ms between them allow at least 30 s for the engine to come up.
    for (int i = 0; i < 300; ++i) {
      if (RpcTQServerPing(LocalHostName().c_str()) == tqengine::kEngineAnswered) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // Makes a connection through the real dialog, so the program must have been started. The values
  // travel in name_ and dsn_, because the dialog is filled by a handler that runs inside
  // ExecuteCommand.
  void CreateConnection(const std::string& name, const std::string& dsn) {
    name_ = name;
    dsn_ = dsn;
    // The handler is registered on the first call only and serves later ones. It captures this and
    // reads the members when the dialog opens; references to the parameters would dangle by the
    // second call.
    if (!handler_) ui().OnDialog(std::to_string(IDD_CONNECTION), [this](QDialog& d) {
      const std::string& name = name_;
      const std::string& dsn = dsn_;
      d.findChild<QLineEdit*>(QString::number(IDC_CONN_NAME))->setText(QString::fromStdString(name));
      auto* type = d.findChild<QComboBox*>(QString::number(IDC_CONN_TYPE));
      type->setCurrentIndex(type->findText("Other ODBC"));
      d.findChild<QComboBox*>(QString::number(IDC_CONN_DATASOURCE))->setEditText(QString::fromStdString(dsn));
      static_cast<tqui::Dialog&>(d).OnCommand(tqui::IDOK);
    });
    handler_ = true;
    ASSERT_TRUE(tqui::ExecuteCommand(*app().Frame(), ID_CREATE_CONNECTION));
    ASSERT_NE(FindLink(name), nullptr) << name;
  }
  // What the registered handler types into the next connection dialog; set before the command is
  // executed.
  std::string name_, dsn_;
  bool handler_ = false;

  // Stores a job that copies customers from link "Shop" to link "Vault" through the program's own
  // catalog, so Start() must have succeeded. With an empty servers the submit command asks for an
  // engine; otherwise it takes the one named.
  void StoreJob(const std::string& name, const std::string& servers) {
    CTQCollection fields{10};
    struct Column {
      const char* name;
      short type, length, keyPos;
    } columns[] = {{"id", 4, 10, 1}, {"name", 12, 40, 0}};
    for (const Column& c : columns) {
      auto* f = new CTQSysField;
      f->FieldName = f->TargetFieldName = c.name;
      f->FieldType = c.type;
      f->FieldLen = f->FieldPrecision = c.length;
      f->KeyPos = c.keyPos;
      f->UpdateFlag = c.keyPos ? 0 : 1;
      fields.AddObject(f->GetKey().c_str(), f);
    }
    CTQSysReplica job;
    job.ReplicaName = name;
    job.SysCatType = TQ_SYSCAT_REPLICATION;
    job.SrcLinkName = "Shop";
    job.SrcRelation = "customers";
    job.ReplicaLinkName = "Vault";
    job.ReplicaTableName = "customers";
    job.ReplicaType = 1;
    job.ReplicaEvents = 7;
    job.MaxErrors = 10;
    job.ReplConflictOverwrite = 1;
    job.TQServers = servers;
    CTQSysCats* cats = app().Catalog();
    ASSERT_EQ(job.Insert(cats, nullptr, nullptr, &fields, nullptr, nullptr), 0) << cats->GetNativeErrorText();
  }

  // The engine's process id, or -1 as long as none was spawned.
  pid_t engine_ = -1;
};

TEST_F(SubmitTest, AJobMadeInTheProgramRunsOnTheEngineItIsSubmittedTo) {
  tqtest::AddSqliteDataSource("Shop");
  tqtest::AddSqliteDataSource("Vault");
  {
    // The raw connections live only in this block, so they are closed before the engine and the
    // program open the same databases.
    tqtest::RawOdbc shop("Shop"), vault("Vault");
    ASSERT_TRUE(shop.Exec("CREATE TABLE customers (id integer, name varchar(40))"));
    ASSERT_TRUE(shop.Exec("INSERT INTO customers VALUES (1,'Ada'),(2,'Bruno'),(3,'Chen')"));
    ASSERT_TRUE(vault.Exec("CREATE TABLE customers (id integer, name varchar(40))"));
  }
  ASSERT_TRUE(StartEngine()) << "the engine did not answer";
  ASSERT_NE(Start(), nullptr);
  CreateConnection("Shop", "Shop");
  CreateConnection("Vault", "Vault");
  EXPECT_EQ(Children(kKindConnection), (std::vector<std::string>{"Shop", "Vault"}));
  StoreJob("Customers to vault", "");
  // StoreJob writes past the view, so without the refresh there would be no item to select.
  ASSERT_TRUE(tqui::ExecuteCommand(*app().Frame(), ID_VIEW_REFRESH));
  ASSERT_TRUE(view()->Select(kKindReplication, "Customers to vault"));
  // No preferred engine: the dialog offers this computer, and OK takes it.
  std::string offered;
  ui().OnDialog(std::to_string(IDD_SUBMIT_JOB), [&](QDialog& d) {
    offered = d.findChild<QLineEdit*>(QString::number(IDC_SUBMIT_SERVER))->text().toStdString();
    static_cast<tqui::Dialog&>(d).OnCommand(tqui::IDOK);
  });
  // Drops what making the connections recorded, so the single message compared below belongs to
  // the submission.
  ui().ClearCalls();
  ASSERT_TRUE(tqui::ExecuteCommand(*app().Frame(), ID_EDIT_SUBMIT_JOB));
  EXPECT_EQ(offered, LocalHostName());
  ASSERT_EQ(ui().Messages(), std::vector<std::string>{"The task has been submitted to Veltrane Server"});
  std::vector<std::vector<std::string>> rows;
  // Waits up to 600 * 100 ms = 60 s for the engine to finish, reading over a new connection each
  // time.
  for (int i = 0; i < 600 && rows.size() < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    rows = tqtest::RawOdbc("Vault").Rows("SELECT id, name FROM customers ORDER BY id");
  }
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2], (std::vector<std::string>{"3", "Chen"}));
  // A submission the engine does not take after a good ping is reported as
  // such (a name longer than the interface carries never reaches it).
  ui().ClearCalls();
  SubmitJobTo(LocalHostName(), std::string(300, 'x'));
  EXPECT_EQ(ui().Messages(), std::vector<std::string>{tqui::LoadString(IDS_SUBMIT_FAILED)});
}

TEST_F(SubmitTest, AnImportJobDesignedInTheWizardRunsOnTheEngine) {
  tqtest::AddSqliteDataSource("WizShop");
  tqtest::AddSqliteDataSource("WizVault");
  {
    tqtest::RawOdbc shop("WizShop"), vault("WizVault");
    ASSERT_TRUE(shop.Exec("CREATE TABLE customers (id integer, name varchar(40))"));
    ASSERT_TRUE(shop.Exec("INSERT INTO customers VALUES (1,'Ada'),(2,'Bruno'),(3,'Chen')"));
    ASSERT_TRUE(vault.Exec("CREATE TABLE customers (id integer, name varchar(40))"));
    ASSERT_TRUE(vault.Exec("INSERT INTO customers VALUES (9,'stale')"));  // the import deletes first
  }
  // The program makes the catalog's tables before the engine reads them.
  ASSERT_NE(Start(), nullptr) << (ui().Messages().empty() ? std::string() : ui().Messages()[0]);
  ASSERT_TRUE(StartEngine()) << "the engine did not answer";
  CreateConnection("Web shop", "WizShop");
  CreateConnection("Vault copy", "WizVault");
  // Both handlers are registered before the wizard opens. This one runs nested in the other, when
  // the wizard's handler calls OnDefineMapping.
  ui().OnDialog(std::to_string(IDD_COLUMN_MAPPING), [](QDialog& d) {
    auto& dialog = static_cast<CColumnMappingDlg&>(d);
    dialog.AddMapping("id", "id", "", "", true);
    dialog.AddMapping("name", "name", "", "", true);
    CMappingGrid* grid = dialog.MappingGrid();
    // The row is found by its text, so the test does not depend on the order of the mappings. Cell
    // 0 of that row receives the number 1 and marks id as the key.
    for (SheetRow row = 0; row < grid->GetRowCount(); ++row)
      if (grid->CellText(1, row) == "id") {
        CSheetCell key;
        key.SetNumber(1);
        grid->SetCell(0, row, &key);
      }
    static_cast<tqui::Dialog&>(d).OnCommand(tqui::IDOK);
  });
  ui().OnDialog("Import Wizard", [](QDialog& d) {
    auto& s = static_cast<CImportExportPropSheet&>(d);
    auto pick = [](tqui::PropertyPage* page, const char* link) {
      auto* list = page->Item<QComboBox>(IDC_IE_CONNECTION);
      list->setCurrentIndex(list->findText(link));
      // setCurrentIndex does not emit activated, which Qt reserves for a user's choice, so the
      // signal is sent by hand. The table name is entered afterwards, once the reaction to the new
      // connection is over.
      emit list->activated(list->currentIndex());
      page->Item<QComboBox>(IDC_IE_TABLE)->setEditText("customers");
    };
    pick(s.m_pageSource, "Web shop");
    s.PressButton(tqui::ID_WIZNEXT);
    pick(s.m_pageTarget, "Vault copy");
    s.PressButton(tqui::ID_WIZNEXT);
    s.m_pageMapping->OnDefineMapping();
    // Presses Next until the name page is active; the limit of 8 keeps a page that refuses to be
    // left from looping forever.
    for (int i = 0; i < 8 && s.GetActivePage() != s.m_pageName; ++i) s.PressButton(tqui::ID_WIZNEXT);
    s.m_pageName->Item<QLineEdit>(IDC_IE_WIZ_NAME)->setText("Customers import");
    s.PressButton(tqui::ID_WIZFINISH);
  });
  // The title passed here is the key under which the wizard's handler was registered; the two must
  // match.
  riz::SheetResult made = OpenImportExportSheet(nullptr, {"", "Import Wizard", true, 1});
  ASSERT_EQ(made.result, tqui::ID_WIZFINISH) << (ui().Messages().empty() ? "" : ui().Messages()[0]);
  // Read back as stored: the job the wizard described.
  CTQSysReplica* job = FindJob("Customers import");
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->SysCatType, TQ_SYSCAT_IMPORT_EXPORT);
  EXPECT_EQ(job->ImpExpType, 1);
  EXPECT_EQ(job->ImportOptions, 1);
  // The sheet was opened directly and not through the view, so its item has to be added before it
  // can be selected.
  view()->AddObjectItem(kKindImportExport, "Customers import");
  ASSERT_TRUE(view()->Select(kKindImportExport, "Customers import"));
  ui().OnDialog(std::to_string(IDD_SUBMIT_JOB),
                [](QDialog& d) { static_cast<tqui::Dialog&>(d).OnCommand(tqui::IDOK); });
  ui().ClearCalls();
  ASSERT_TRUE(tqui::ExecuteCommand(*app().Frame(), ID_EDIT_SUBMIT_JOB));
  ASSERT_EQ(ui().Messages(), std::vector<std::string>{"The task has been submitted to Veltrane Server"});
  std::vector<std::vector<std::string>> rows;
  // The target begins with one row, so the loop waits for exactly three; had the import kept the
  // stale row, the count would reach four and the wait would run out.
  for (int i = 0; i < 600 && rows.size() != 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    rows = tqtest::RawOdbc("WizVault").Rows("SELECT id, name FROM customers ORDER BY id");
  }
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"1", "Ada"}));
  // Sorted by id, a stale row 9 would stand last, so finding Chen here also shows that it was
  // deleted.
  EXPECT_EQ(rows[2], (std::vector<std::string>{"3", "Chen"}));
}

TEST_F(SubmitTest, NoEngineAnswersAndNothingIsSent) {
  AddLink("Shop");
  AddLink("Vault");
  ASSERT_NE(Start(), nullptr);
  StoreJob("Unreachable", LocalHostName());  // a preferred engine: no dialog
  view()->AddObjectItem(kKindReplication, "Unreachable");
  ASSERT_TRUE(view()->Select(kKindReplication, "Unreachable"));
  view()->SubmitSelectedJob();
  // No modal dialog ran, so the engine came from the job's own setting.
  EXPECT_TRUE(ui().CallsOf(tqui::Interaction::RunModal).empty());
  EXPECT_EQ(ui().Messages(), std::vector<std::string>{tqui::LoadString(IDS_SERVER_UNREACHABLE)});
  // A job whose target connection is gone is not submitted.
  StoreJob("Halfway", "");
  // Removes the link from the collection in memory only, after the program has loaded it. "Shop"
  // stays, so the message has to name the target.
  app().Catalog()->m_links->RemoveObject("Vault");
  view()->AddObjectItem(kKindReplication, "Halfway");
  ASSERT_TRUE(view()->Select(kKindReplication, "Halfway"));
  ui().ClearCalls();
  view()->SubmitSelectedJob();
  EXPECT_EQ(ui().Messages(), std::vector<std::string>{"Target Connection <Vault> is not defined.\nCannot Submit Job"});
}

TEST_F(SubmitTest, AnEmptyServerNameIsRefusedAndTheDialogStays) {
  CSubmitJobDlg d(nullptr);
  ui().OnDialog(std::to_string(IDD_SUBMIT_JOB), [](QDialog& dialog) {
    dialog.findChild<QLineEdit*>(QString::number(IDC_SUBMIT_SERVER))->clear();
    static_cast<tqui::Dialog&>(dialog).OnCommand(tqui::IDOK);
    // The handler returns with the dialog still open, and DoModal below then ends with IDCANCEL,
    // not IDOK.
    EXPECT_TRUE(dialog.isVisible());
  });
  EXPECT_EQ(d.DoModal(), tqui::IDCANCEL);
  EXPECT_EQ(ui().Messages(), std::vector<std::string>{tqui::LoadString(IDS_NO_SERVER_NAME)});
}

}  // namespace
}  // namespace riztest
