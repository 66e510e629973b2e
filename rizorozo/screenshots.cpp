// rizorozo-screenshots OUTDIR: starts the design program on a sample catalog
// in the TQ_HOME it is given and writes a picture of each window and dialog
// into OUTDIR (main window with the tree, splash, Options, the connection
// dialog in its ODBC, Notes and Exchange layouts, About, New Copy, New
// Replication, Submit Job, Tip of the Day and the links view), every page of
// the action, data-transformation and import/export sheets, the address
// book, the column mapping dialogs and the replication sheet's pages.
#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QRadioButton>
#include <QDialog>
#include <QDir>
#include <QMdiArea>
#include <QPixmap>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <fstream>
#include <unistd.h>

#include "catalog/tqsysfield.h"
#include "catalog/tqsysincrcol.h"
#include "catalog/tqsyskey.h"
#include "catalog/tqsysreplica.h"
#include "foundation/ctqutils/tqcollection.h"
#include "foundation/dilcore/tqaccessdef.h"
#include "foundation/dilcore/tqdatabase.h"
#include "foundation/dilcore/tqsession.h"
#include "foundation/dilcore/tqtable.h"
#include "platform/ui/scripteduiservices.h"
#include "rizorozo/mapping/addmappingdlg.h"
#include "rizorozo/mapping/columnmappingdlg.h"
#include "rizorozo/mapping/fieldskeywordsdlg.h"
#include "rizorozo/mapping/mappingids.h"
#include "rizorozo/mapping/selectcolumndlg.h"
#include "rizorozo/repsheet/repdiscussion.h"
#include "rizorozo/repsheet/repmapping.h"
#include "rizorozo/repsheet/repparams.h"
#include "rizorozo/repsheet/repsheet.h"
#include "rizorozo/repsheet/reptimestamp.h"
#include "platform/ui/splashwindow.h"
#include "rizorozo/app.h"
#include "rizorozo/linksview.h"
#include "rizorozo/mainframe.h"
#include "rizorozo/rizorozoids.h"
#include "rizorozo/rizorozoview.h"
#include "rizorozo/impexp/impexpshots.h"
#include "rizorozo/sample.h"
#include "rizorozo/sheets/sheetshots.h"
#include "rizorozo/editors.h"
#include "rizorozo/repsheet/repcontrols.h"
#include "rizorozo/repsheet/repids.h"
#include "rizorozo/repsheet/repsheet.h"

namespace {

// Runs the design program unattended and saves pictures of its windows. main prepares the data
// sources, stores the sample catalog, installs a scripted UI and then starts the program. For a
// modal dialog it first queues a handler and then issues the command that opens the dialog, so the
// number and order of handlers must match the commands that follow. Pictures go through Save,
// which writes into the shared output directory and adds failures to a shared count that becomes
// the exit code.
QString g_out;
// Failed pictures and sample tables are counted instead of ending the run, so one run reports them
// together. Startup failures in main return at once.
int g_failures = 0;

// Pending events are processed first so that layout changes made just before the call show in the
// picture. The directory must already exist, which main sees to.
void Save(QWidget& w, const char* name) {
  QApplication::processEvents();
  QString path = g_out + "/" + name + ".png";
  if (!w.grab().save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    ++g_failures;
  } else {
    std::printf("%s\n", qPrintable(path));
  }
}

// A handler that shows the dialog at its own size, lets a step set it up,
// grabs it and cancels it.
tqui::ScriptedUiServices::DialogHandler Grab(const char* name, std::function<void(QDialog&)> setup = {}) {
  // The name is captured as a bare pointer and read when the dialog opens, so it must outlive the
  // queue; string literals do.
  return [name, setup](QDialog& d) {
    // Calling an empty std::function would throw, hence the test.
    if (setup) setup(d);
    // The size is fitted after the setup step, because that step may switch the dialog to another
    // layout.
    d.adjustSize();
    Save(d, name);
  };
}

// Controls are looked up by object name, which is the control id in decimal. A missing combo box
// leaves the dialog as it is, and a text that is not in the list clears the selection, since
// findText then gives -1.
void SelectType(QDialog& d, int comboId, const char* text) {
  auto* combo = d.findChild<QComboBox*>(QString::number(comboId));
  if (combo) combo->setCurrentIndex(combo->findText(text));
}

// Every page of a replication sheet or wizard, one picture each, named by
// the prefix and the page's caption.
void SaveSheetPages(QDialog& d, const std::string& prefix) {
  // The cast is unchecked, so this handler may be queued only for captions that belong to a
  // replication sheet or wizard.
  auto& sheet = static_cast<riz::CRepPropSheet&>(d);
  for (int i = 0; i < sheet.GetPageCount(); ++i) {
    sheet.SetActivePage(i);
    // With the prefix "repsheet", a page captioned "Column Mapping" is saved as
    // "repsheet-column-mapping".
    std::string name = prefix + "-" + sheet.GetPage(i)->Caption().toLower().replace(' ', '-').toStdString();
    Save(sheet, name.c_str());
    if (sheet.GetPage(i)->TemplateId() == riz::IDD_REP_SCHEDULE) {
      // The daily schedule that repeats within a window shows every detail.
      if (auto* daily = sheet.GetPage(i)->Item<QRadioButton>(riz::IDC_SCHED_DAILY)) daily->click();
      // click() emits the clicked signal, which setChecked() would not, so handlers tied to that
      // signal run too.
      if (auto* repeat = sheet.GetPage(i)->Item<QRadioButton>(riz::IDC_SCHED_REPEAT_EVERY)) repeat->click();
      Save(sheet, (name + "-daily").c_str());
    }
  }
}

// The column-mapping dialogs and the Timestamp, Column Mapping,
// Parameters and Discussion pages, on two sample tables of the catalog's
// own data source.
void ShootMappingDialogsAndPages(tqui::ScriptedUiServices& ui, riz::CRizorozoApp& app, const std::string& dsn) {
  // The catalog must already be stored in this data source, because its SysLink table is opened
  // below to run the CREATE statements through.
  CTQClassFactory& factory = app.Factory();
  struct Side {
    CTQSession* session = nullptr;
    CTQDatabase* database = nullptr;
    CTQTable* table = nullptr;
  };
  // Returns whatever was opened so far when a step fails. The table pointer is set only if
  // session, database and table definition all succeeded, so callers test that alone.
  auto open = [&](const char* name) {
    Side s;
    factory.CreateTQSession(TQ_CONN_ODBC, "", "", "", s.session);
    if (!s.session || s.session->Open() != 0) return s;
    factory.CreateTQDatabase(s.session, TQ_ODBC_DSN, "", dsn.c_str(), "", s.database);
    if (!s.database || s.database->Open() != 0) return s;
    if (s.database->GetTableDef(name, s.table) != 0) s.table = nullptr;
    return s;
  };
  // Takes a half-filled side as well, since null members are skipped. The database goes before the
  // session it was created on.
  auto close = [&](Side& s) {
    if (s.database) {
      s.database->Close();
      factory.ReleaseTQDatabase(s.database);
    }
    if (s.session) {
      s.session->Close();
      factory.ReleaseTQSession(s.session);
    }
  };
  {
    Side raw = open("SysLink");
    // The first two columns of both tables differ only in letter case, while Amount, Changed and
    // Note have no namesake in the second table. IF NOT EXISTS lets the program run again on the
    // same file.
    const char* statements[] = {
        "CREATE TABLE IF NOT EXISTS orders (OrderID INTEGER, Customer VARCHAR(40), Amount NUMERIC(10,2), "
        "Changed TIMESTAMP, Note VARCHAR(200))",
        "CREATE TABLE IF NOT EXISTS orders_archive (OrderId INTEGER, customer VARCHAR(40), Total NUMERIC(10,2), "
        "Modified TIMESTAMP, Remark VARCHAR(200))"};
    for (const char* sql : statements) {
      // Reset for each statement, so that a failed creation leaves nothing to release. If SysLink
      // did not open, both statements are reported as failures.
      CTQAccessDef* def = nullptr;
      if (raw.table) factory.CreateTQAccessDef(raw.table, TQ_ACCESSDEF_STATEMENT, TQ_ACCESS_DELETE, sql, def);
      if (!def || def->PrepareSQL() != 0 || def->ExecuteSQL() != 0) {
        std::fprintf(stderr, "sample tables not made\n");
        ++g_failures;
      }
      if (def) factory.ReleaseTQAccessDef(def);
    }
    close(raw);
  }
  // Source and target get a session and a database of their own, although both lie in the same
  // data source.
  Side src = open("orders"), tgt = open("orders_archive");
  if (!src.table || !tgt.table) {
    std::fprintf(stderr, "sample tables do not open\n");
    ++g_failures;
    // One side may have opened fully while the other failed, so both are closed.
    close(src);
    close(tgt);
    return;
  }
  // Builds a new collection on each call, because runMapping deletes the one it used. Two of the
  // five columns are mapped; the second names the "Upper-case names" transformation of the sample
  // catalog.
  auto mappings = [] {
    auto* c = new CTQCollection(10);
    auto add = [c](const char* s, const char* t, short key, const char* in) {
      auto* f = new CTQSysField;
      f->FieldName = s;
      f->TargetFieldName = t;
      f->KeyPos = key;
      f->InMapping = in;
      c->AddObject(TQSysJoinKey({s, t}).c_str(), f);
    };
    add("OrderID", "OrderId", 1, "");
    add("Customer", "customer", 0, "Upper-case names");
    return c;
  };
  // Handlers of one dialog are queued together: each runs once, in order.
  for (const char* name : {"column-mapping", "column-mapping-keys-locked", "column-mapping-reference-keys"})
    ui.OnDialog(std::to_string(riz::IDD_COLUMN_MAPPING), Grab(name));
  auto runMapping = [&](bool locked, int purpose) {
    CTQCollection* fields = mappings();
    riz::CColumnMappingDlg dialog(src.session, src.database, src.table, tgt.session, tgt.database, tgt.table, fields,
                                  locked, purpose, nullptr);
    dialog.DoModal();
    // The collection is fetched from the dialog again rather than assumed to be the one passed in.
    // Its members are deleted first, then the collection itself.
    fields = dialog.GetFields();
    fields->DeleteMembers();
    delete fields;
  };
  // These three calls use up the three handlers queued above in the same order: unlocked keys,
  // locked keys, then reference keys.
  runMapping(false, riz::kMapJobColumns);
  runMapping(true, riz::kMapJobColumns);
  runMapping(false, 4);

  ui.OnDialog(std::to_string(riz::IDD_ADD_MAPPING), Grab("add-mapping-with-transformation", [](QDialog& d) {
                auto* in = d.findChild<QComboBox*>(QString::number(riz::IDC_ADDMAP_INPUT));
                if (in) in->setCurrentIndex(0);
              }));
  riz::CAddMappingDlg add("orders", "Customer");
  add.DoModal();
  ui.OnDialog(std::to_string(riz::IDD_FIELDS_KEYWORDS), Grab("fields-and-keywords"));
  ui.OnDialog(std::to_string(riz::IDD_FIELDS_KEYWORDS), Grab("fields-and-keywords-keywords", [](QDialog& d) {
                if (auto* k = d.findChild<QRadioButton*>(QString::number(riz::IDC_FK_KEYWORDS))) k->click();
              }));
  // The first dialog meets the plain handler and the second the one that clicks the keywords
  // button, so two instances are needed.
  riz::CFieldsKeywordsDlg fields(src.table);
  fields.DoModal();
  riz::CFieldsKeywordsDlg keywords(src.table);
  keywords.DoModal();
  ui.OnDialog(std::to_string(riz::IDD_SELECT_COLUMN), Grab("select-column", [](QDialog& d) {
                // Rows count from zero, so this selects the second column of the target table.
                if (auto* l = d.findChild<QListWidget*>(QString::number(riz::IDC_PICK_LIST))) l->setCurrentRow(1);
              }));
  riz::CSelectColumnDlg select(tgt.table);
  select.DoModal();

  // The pages, in the property sheet and in the wizard.
  for (bool wizard : {false, true}) {
    riz::CRepPropSheet sheet(wizard ? "Replication Wizard" : "Replication Property Sheet", wizard);
    if (wizard) sheet.SetWizardMode();
    // The job belongs to the sheet and is filled in place. This has to happen before OnInitDialog
    // below, so that the pages start with these values.
    CTQSysReplica& job = *sheet.m_pReplica;
    job.ReplicaName = "Orders to archive";
    job.SrcLinkName = "Customer mail";
    job.ReplicaLinkName = "Customer mail";
    job.SrcRelation = "orders";
    job.ReplicaTableName = "orders_archive";
    job.ReplicaType = 3;
    job.ReplicaEvents = 6;
    job.RespHier = 4;
    job.SearchCondition = "Amount > 100 ";
    sheet.m_bResponseHierarchy = 1;
    // The sessions, databases and tables are only lent to the sheet; the same ones serve both
    // rounds of the loop.
    sheet.m_pSrcSession = src.session;
    sheet.m_pSrcDatabase = src.database;
    sheet.m_pSrcTable = src.table;
    sheet.m_pTgtSession = tgt.session;
    sheet.m_pTgtDatabase = tgt.database;
    sheet.m_pTgtTable = tgt.table;
    // "Changed" is a column of the source table and carries type 1; "Modified" is one of the
    // target table and carries type 2.
    for (auto [column, type] : {std::pair<const char*, short>{"Changed", 1}, {"Modified", 2}}) {
      auto* c = new CTQSysIncrCol;
      c->ReplicaName = job.ReplicaName;
      c->IncrColName = column;
      c->IncrColType = type;
      c->ColPos = 1;
      // The key is taken after the fields are filled, so it is formed from their final values.
      sheet.m_pIncrCols->AddObject(c->GetKey().c_str(), c);
    }
    // Called directly because this sheet is shown without DoModal, so no queued handler takes
    // part.
    sheet.OnInitDialog();
    sheet.resize(560, 440);
    sheet.show();
    const char* prefix = wizard ? "replication-wizard-" : "replication-sheet-";
    // Names are given by hand here: the wizard round saves the last page as
    // "replication-wizard-timestamp".
    struct P {
      tqui::PropertyPage* page;
      const char* name;
    } pages[] = {{sheet.m_pageMapping, "column-mapping"},
                 {sheet.m_pageParams, "parameters"},
                 {sheet.m_pageDiscussion, "discussion"},
                 {sheet.m_pageTimestamp, "timestamp"}};
    for (const P& p : pages) {
      sheet.SetActivePage(p.page);
      Save(sheet, (std::string(prefix) + p.name).c_str());
    }
    sheet.hide();
    // The sides belong to this function.
    sheet.m_pSrcSession = sheet.m_pTgtSession = nullptr;
    // The pointers are dropped before the sheet is destroyed, as the next round lends them again
    // and close() releases the objects at the end.
    sheet.m_pSrcDatabase = sheet.m_pTgtDatabase = nullptr;
    sheet.m_pSrcTable = sheet.m_pTgtTable = nullptr;
  }
  close(src);
  close(tgt);
}

}  // namespace

// Exits with 2 on wrong usage, 1 when startup fails or a failure was counted, and 0 otherwise.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: rizorozo-screenshots OUTDIR\n");
    return 2;
  }
  QApplication qt(argc, argv);
  // Made absolute now, because the chdir below would make a relative OUTDIR point somewhere else.
  g_out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
  QDir().mkpath(g_out);
  // The sample jobs' data sources (empty SQLite files), then the catalog's,
  // which the program's key names.
  riz::MakeSqliteCatalogSource("Sales");
  riz::MakeSqliteCatalogSource("Archive");
  // Must stay the last of the three calls: each one rewrites the registry key, and the catalog
  // opened next has to be this one.
  riz::MakeSqliteCatalogSource("RizorozoSample");
  {
    // The block ends this catalog object before the program starts up.
    CTQSysCats cats;
    std::string error;
    // Objects are stored only if the catalog opened. After a failed open the second text is empty
    // and the catalog's own text tells the reason.
    if (cats.Open(TQ_CONN_EXCHANGE, TQ_SYSCAT_PROGRAM_DESIGN) != 0 || !riz::StoreSampleObjects(cats, error)) {
      std::fprintf(stderr, "sample catalog not made: %s %s\n", cats.GetNativeErrorText().c_str(), error.c_str());
      return 1;
    }
  }
  riz::MakeImportExportSampleSources();
  // The tips file is read from the current directory: the sample home's.
  if (const char* home = std::getenv("TQ_HOME"); home && *home && chdir(home) != 0) return 1;
  std::ofstream("tips.txt") << "; sample tips\nRight-click an item of the tree for everything you can do with it.\n";

  auto owned = std::make_unique<tqui::ScriptedUiServices>();
  // Kept because InstallUi takes over the ownership, while handlers are still queued through this
  // pointer to the end of the run.
  tqui::ScriptedUiServices* ui = owned.get();
  tqui::InstallUi(std::move(owned));

  riz::CRizorozoApp app;
  if (!app.InitInstance("", QCoreApplication::applicationFilePath().toStdString())) {
    std::fprintf(stderr, "rizorozo did not start\n");
    return 1;
  }
  riz::CMainFrame* frame = app.Frame();
  frame->resize(900, 620);
  // The splash window can be caught only while it is up. When there is none, the picture is left
  // out and no failure is counted.
  if (auto* splash = tqui::CSplashWindow::Current()) Save(*splash, "splash");
  QApplication::processEvents();
  if (auto* child = frame->MDIGetActive()) child->showMaximized();
  riz::CRizorozoView* view = riz::CRizorozoView::Latest();
  view->Select(riz::kKindReplication, "Orders to archive");
  Save(*frame, "main-window");

  // Handlers of one dialog are queued together: each runs once, in order.
  ui->OnDialog(std::to_string(riz::IDD_CATALOG_OPTIONS), Grab("options-odbc"));
  ui->OnDialog(std::to_string(riz::IDD_CATALOG_OPTIONS),
               Grab("options-exchange", [](QDialog& d) { SelectType(d, riz::IDC_OPT_TYPE, "Exchange"); }));
  ui->OnDialog(std::to_string(riz::IDD_CATALOG_OPTIONS),
               Grab("options-notes", [](QDialog& d) { SelectType(d, riz::IDC_OPT_TYPE, "Lotus Notes"); }));
  // One run of the command for each of the three handlers queued above.
  for (int i = 0; i < 3; ++i) tqui::ExecuteCommand(*frame, riz::ID_VIEW_OPTIONS);
  // Fetched again so that the steps below do not depend on the view from before the Options
  // commands.
  view = riz::CRizorozoView::Latest();

  ui->OnDialog(std::to_string(riz::IDD_CONNECTION),
               Grab("connection-odbc", [](QDialog& d) { SelectType(d, riz::IDC_CONN_TYPE, "Other ODBC"); }));
  ui->OnDialog(std::to_string(riz::IDD_CONNECTION),
               Grab("connection-notes", [](QDialog& d) { SelectType(d, riz::IDC_CONN_TYPE, "Lotus Notes"); }));
  // This third handler is left for OpenSelected below. It needs no setup, since the "Support
  // inbox" link already has the connection type to be shown.
  ui->OnDialog(std::to_string(riz::IDD_CONNECTION), Grab("connection-exchange-properties"));
  tqui::ExecuteCommand(*frame, riz::ID_CREATE_CONNECTION);
  tqui::ExecuteCommand(*frame, riz::ID_CREATE_CONNECTION);
  view->Select(riz::kKindConnection, "Support inbox");
  view->OpenSelected();

  ui->OnDialog(std::to_string(riz::IDD_ABOUTBOX), Grab("about"));
  tqui::ExecuteCommand(*frame, tqui::ID_APP_ABOUT);
  ui->OnDialog(std::to_string(riz::IDD_NEW_COPY), Grab("new-copy"));
  // CopySelected works on the tree's selection, so the item has to be selected first.
  view->Select(riz::kKindAction, "Mail the sales team");
  view->CopySelected();
  ui->OnDialog(std::to_string(riz::IDD_NEW_REPLICATION), Grab("new-replication"));
  view->NewReplication();
  ui->OnDialog(std::to_string(riz::IDD_NEW_IMPORT_EXPORT), Grab("new-import-export"));
  view->NewImportExport();
  ui->OnDialog(std::to_string(riz::IDD_SUBMIT_JOB), Grab("submit-job"));
  view->Select(riz::kKindReplication, "Orders to archive");
  view->SubmitSelectedJob();
  ui->OnDialog(std::to_string(riz::IDD_TIP_OF_THE_DAY), Grab("tip-of-the-day"));
  tqui::ExecuteCommand(*frame, riz::ID_TIP_OF_THE_DAY_CHILD);
  // The sheet helpers get Save as a callback, since it is local to this file; their pictures share
  // the same directory and failure count.
  riz::GrabActionAndTransformationSheets(*ui, *view, [](QWidget& w, const char* name) { Save(w, name); });
  riz::GrabImportExportSheets(*ui, *view, [](QWidget& w, const char* name) { Save(w, name); });

  // The replication sheet on a job, and the wizard of a new one.
  ui->OnDialog("Replication Properties for - Orders to archive", [](QDialog& d) { SaveSheetPages(d, "repsheet"); });
  // The handler above is queued under the window caption instead of a dialog id, and that caption
  // contains this job's name.
  view->Select(riz::kKindReplication, "Orders to archive");
  view->OpenSelected();
  // The text must equal the caption passed to OpenReplicationSheet below.
  ui->OnDialog("Replication Wizard", [](QDialog& d) { SaveSheetPages(d, "repwizard"); });
  riz::OpenReplicationSheet(nullptr, {"", "Replication Wizard", true});
  ShootMappingDialogsAndPages(*ui, app, "RizorozoSample");

  // Opens a document of the second registered template, whose window is saved as the links view;
  // changing the order of the templates would change this picture.
  app.Templates()[1]->OpenNewDocument(*frame);
  QApplication::processEvents();
  if (auto* child = frame->MDIGetActive()) child->showMaximized();
  Save(*frame, "links-view");

  app.ExitInstance();
  // The frame is deleted here by hand, after ExitInstance has run.
  delete frame;
  return g_failures == 0 ? 0 : 1;
}
