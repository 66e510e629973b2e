// rizorozo-screenshots OUTDIR: starts the design program on a sample catalog
// in the TQ_HOME it is given and writes a picture of each window and dialog
// into OUTDIR (main window with the tree, splash, Options, the connection
// dialog in its ODBC, Notes and Exchange layouts, About, New Copy, New
// Replication, Submit Job, Tip of the Day, the links view, and every page of
// the action and data-transformation sheets).
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QMdiArea>
#include <QPixmap>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <fstream>
#include <unistd.h>

#include "platform/ui/scripteduiservices.h"
#include "platform/ui/splashwindow.h"
#include "rizorozo/app.h"
#include "rizorozo/linksview.h"
#include "rizorozo/mainframe.h"
#include "rizorozo/rizorozoids.h"
#include "rizorozo/rizorozoview.h"
#include "rizorozo/impexp/impexpshots.h"
#include "rizorozo/sample.h"
#include "rizorozo/sheets/sheetshots.h"

namespace {

QString g_out;
int g_failures = 0;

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
  return [name, setup](QDialog& d) {
    if (setup) setup(d);
    d.adjustSize();
    Save(d, name);
  };
}

void SelectType(QDialog& d, int comboId, const char* text) {
  auto* combo = d.findChild<QComboBox*>(QString::number(comboId));
  if (combo) combo->setCurrentIndex(combo->findText(text));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: rizorozo-screenshots OUTDIR\n");
    return 2;
  }
  QApplication qt(argc, argv);
  g_out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
  QDir().mkpath(g_out);
  riz::MakeSqliteCatalogSource("RizorozoSample");
  {
    CTQSysCats cats;
    std::string error;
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
  tqui::ScriptedUiServices* ui = owned.get();
  tqui::InstallUi(std::move(owned));

  riz::CRizorozoApp app;
  if (!app.InitInstance("", QCoreApplication::applicationFilePath().toStdString())) {
    std::fprintf(stderr, "rizorozo did not start\n");
    return 1;
  }
  riz::CMainFrame* frame = app.Frame();
  frame->resize(900, 620);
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
  for (int i = 0; i < 3; ++i) tqui::ExecuteCommand(*frame, riz::ID_VIEW_OPTIONS);
  view = riz::CRizorozoView::Latest();

  ui->OnDialog(std::to_string(riz::IDD_CONNECTION),
               Grab("connection-odbc", [](QDialog& d) { SelectType(d, riz::IDC_CONN_TYPE, "Other ODBC"); }));
  ui->OnDialog(std::to_string(riz::IDD_CONNECTION),
               Grab("connection-notes", [](QDialog& d) { SelectType(d, riz::IDC_CONN_TYPE, "Lotus Notes"); }));
  ui->OnDialog(std::to_string(riz::IDD_CONNECTION), Grab("connection-exchange-properties"));
  tqui::ExecuteCommand(*frame, riz::ID_CREATE_CONNECTION);
  tqui::ExecuteCommand(*frame, riz::ID_CREATE_CONNECTION);
  view->Select(riz::kKindConnection, "Support inbox");
  view->OpenSelected();

  ui->OnDialog(std::to_string(riz::IDD_ABOUTBOX), Grab("about"));
  tqui::ExecuteCommand(*frame, tqui::ID_APP_ABOUT);
  ui->OnDialog(std::to_string(riz::IDD_NEW_COPY), Grab("new-copy"));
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
  riz::GrabActionAndTransformationSheets(*ui, *view, [](QWidget& w, const char* name) { Save(w, name); });
  riz::GrabImportExportSheets(*ui, *view, [](QWidget& w, const char* name) { Save(w, name); });

  app.Templates()[1]->OpenNewDocument(*frame);
  QApplication::processEvents();
  if (auto* child = frame->MDIGetActive()) child->showMaximized();
  Save(*frame, "links-view");

  app.ExitInstance();
  delete frame;
  return g_failures == 0 ? 0 : 1;
}
