// tqexmigtools-screenshots: pictures of the migration tools' windows. Sets up
// sample state in its TQ_HOME (a Notes address book and mail files, a
// profile, mailboxes, a forms database), then opens the main window, the
// splash, each wizard page (the database analysis's work-estimate grid among
// them), the mapping dialog and the progress dialogs in turn and saves each
// as <folder>/<what it shows>.png.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <filesystem>

#include "drivers/exchange/folderpicker/folderpicker.h"
#include "migration/analysis/analysiswizard.h"
#include "migration/app/bulkwizard.h"
#include "migration/app/mainframe.h"
#include "migration/app/migapp.h"
#include "migration/app/migids.h"
#include "migration/app/progressdlg.h"
#include "migration/app/sampledata.h"
#include "migration/app/singlewizard.h"
#include "migration/formconv/formconvwizard.h"
#include "migration/formconv/formfixture.h"
#include "platform/mapi/extended/mapix.h"
#include "platform/notes/fixtures.h"
#include "platform/notes/notesapi.h"
#include "platform/ui/scripteduiservices.h"
#include "platform/ui/splashwindow.h"

using namespace migtools;

namespace {
std::string g_out;
// Pictures that could not be saved; a count above zero turns the exit code into 1.
int g_failures = 0;

// Shows the window, lets it paint and saves what it looks like. A picture that cannot be written
// is counted and the run goes on with the next.
void Shot(QWidget& w, const std::string& name) {
  w.show();
  w.raise();
  // Handling one event can queue others, such as layout and then painting, so several rounds run
  // before the window is grabbed.
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  std::string path = g_out + "/" + name + ".png";
  if (!w.grab().save(QString::fromStdString(path))) {
    std::fprintf(stderr, "tqexmigtools-screenshots: cannot write %s\n", path.c_str());
    ++g_failures;
  } else {
    std::printf("%s\n", path.c_str());
  }
}
}  // namespace

int main(int argc, char** argv) {
  // Qt needs its application object before the first widget is made.
  QApplication app(argc, argv);
  migtools::InitMigToolsResources();
  // The exit codes tell the stages apart: 2 for wrong arguments, 3 for the Notes start or the
  // sample state, 4 for the logon and 1 for a picture that was not saved.
  if (argc != 2) {
    std::fprintf(stderr, "usage: tqexmigtools-screenshots FOLDER\n");
    return 2;
  }
  g_out = argv[1];
  // A folder that exists already is no error here; one that cannot be made throws.
  std::filesystem::create_directories(g_out);
  LoadMigToolsStrings();
  InstallFolderChooser();
  auto scripted = std::make_unique<tqui::ScriptedUiServices>();
  tqui::ScriptedUiServices* ui = scripted.get();
  // The services are handed over before any window is created.
  tqui::InstallUi(std::move(scripted));
  if (tqnotes::NotesInit() != 0) return 3;
  std::string error;
  // Comes before the logon and the windows, which work on the state written here.
  if (!WriteSampleState(3, &error)) {
    std::fprintf(stderr, "tqexmigtools-screenshots: %s\n", error.c_str());
    return 3;
  }
  tqmapix::IMAPISession* session = nullptr;
  tqmapix::MAPIInitialize(nullptr);
  // Writable arrays, because MAPILogonEx takes its strings through pointers to non-const
  // characters.
  char profile[] = "Office";
  char password[] = "";
  if (tqmapix::FAILED(tqmapix::MAPILogonEx(0, profile, password, tqmapix::MAPI_NO_MAIL, &session))) return 4;
  // Hands the session to the application before the first window opens.
  App().SetSession(session);

  {
    // Each window lives in a block of its own, so it is destroyed before the next one is made.
    CMainFrame frame;
    frame.OnCreate();
    Shot(frame, "main-window");
  }
  {
    // The picture is set and the splash enabled before ShowSplash is called.
    tqui::CSplashWindow::SetPicture(":/tqexmigtools/splash.png");
    tqui::CSplashWindow::EnableSplash(true);
    QWidget owner;
    owner.resize(10, 10);
    tqui::CSplashWindow::ShowSplash(&owner);
    // When no splash is up, this picture is left out without counting as a failure.
    if (auto* splash = tqui::CSplashWindow::Current()) Shot(*splash, "splash");
  }
  {
    CMailConvertWizard wizard;
    wizard.Create();
    wizard.SetActivePage(0);
    Shot(wizard, "single-mailbox-wizard-1-notes-mail-file");
    wizard.SetActivePage(1);
    Shot(wizard, "single-mailbox-wizard-2-exchange-mailbox");
    wizard.close();
  }
  {
    CProgressDlg progress;
    progress.Create();
    progress.SetCaption("Converting mail/alee.nsf to Exchange");
    progress.SetStepText("Processing... 1250 Messages");
    progress.SetPos(40);
    Shot(progress, "progress-dialog");
    progress.close();
  }
  {
    CMailConvertBulkWizard wizard;
    wizard.Create();
    wizard.SetActivePage(0);
    Shot(wizard, "enterprise-wizard");
    // Declared before the dialog that gets its address, so it is destroyed after the dialog.
    BulkMapping mapping;
    CBulkMappingDlg mappingDlg("Local", kSampleServerDn, &mapping, &wizard);
    // The dialog is not run modally here, so its initialisation and the button's command are
    // called by hand; the picture then shows the state after the command.
    mappingDlg.OnInitDialog();
    mappingDlg.OnCommand(IDC_GUESS);
    Shot(mappingDlg, "enterprise-mailbox-mapping");
    mappingDlg.close();
    wizard.close();
  }
  {
    CBulkProgressDlg progress;
    progress.Create();
    progress.setWindowTitle("Mailbox Conversion");
    progress.overallText->setText("Converting Mailbox 2 of 3");
    progress.overall->setRange(0, 3);
    // The bar counts finished mailboxes: while the second of three is converted, one is done.
    progress.overall->setValue(1);
    progress.mailboxText->setText("Processing... 1250 Messages");
    progress.mailbox->setRange(0, 47);
    progress.mailbox->setValue(20);
    Shot(progress, "enterprise-progress");
    progress.close();
  }
  {
    // A forms database for the form conversion's pages.
    tqnotes::DBHANDLE forms = tqnotes::fx::Database("forms/orders.nsf", "Orders");
    // One form object is saved four times, first with its own title and then with each title of
    // the loop; only the title differs.
    formfx::Form form = formfx::InvoiceForm();
    formfx::SaveForm(forms, form);
    for (const char* title : {"Purchase Order", "Customer Profile", "Shipping Request"}) {
      form.title = {title};
      formfx::SaveForm(forms, form);
    }
    // Closed before the wizard is created, which then finds the finished database.
    tqnotes::NSFDbClose(forms);
    CFormConvWizard wizard;
    wizard.Create();
    wizard.SetActivePage(0);
    if (auto* database = wizard.GetActivePage()->Item<QComboBox>(IDC_FC_DATABASE)) {
      // findText answers -1 for a name that is not in the list, and the box would then show no
      // selection.
      database->setCurrentIndex(database->findText("forms/orders.nsf"));
      // Called directly, so that the page has taken up the chosen database before the list of
      // forms is used below.
      static_cast<CFormConvNotesForm*>(wizard.GetActivePage())->DatabaseChanged();
    }
    // The third entry is selected, so at least three forms must be listed; with fewer, the picture
    // shows no selection made here.
    if (auto* list = wizard.GetActivePage()->Item<QListWidget>(IDC_FC_FORMS); list && list->count() > 2)
      list->item(2)->setSelected(true);
    Shot(wizard, "form-conversion-wizard-1-notes-form");
    wizard.SetActivePage(1);
    Shot(wizard, "form-conversion-wizard-2-options");
    wizard.close();
    // The reader is reached through a function and not owned by the wizard, so it is closed
    // separately.
    FormReader().Close();
  }
  {
    dbanalysis::CNotesDBAnalysisWizard wizard;
    wizard.Create();
    wizard.SetActivePage(0);
    Shot(wizard, "database-analysis-wizard-1-notes-database");
    {
      auto* page = static_cast<dbanalysis::CNotesDBAnalysisDB*>(wizard.GetActivePage());
      page->SelectedDatabase();
      // The control comes back without its button type, so the check mark is set through the
      // property's name.
      if (auto* radio = page->GetDlgItem(dbanalysis::IDC_ANALYSIS_SELECTED)) radio->setProperty("checked", true);
      Shot(wizard, "database-analysis-wizard-1-selected-database");
    }
    wizard.SetActivePage(1);
    Shot(wizard, "database-analysis-wizard-2-options");
    wizard.SetActivePage(2);
    Shot(wizard, "database-analysis-wizard-3-work-estimate");
    wizard.close();
  }
  {
    CProgressDlg progress;
    progress.Create();
    progress.SetCaption("Converting Notes Form - Purchase Order");
    progress.SetStepText("Generating Visual Basic Project");
    progress.SetPos(20);
    Shot(progress, "form-conversion-progress");
    progress.close();
  }
  {
    CProgressDlg progress;
    progress.Create();
    progress.SetCaption("Notes Database Analysis");
    progress.SetStepText("Processing mail/alee.nsf");
    progress.SetPos(60);
    Shot(progress, "database-analysis-progress");
    progress.close();
  }
  (void)ui;
  // All windows are gone by now, since each was destroyed at the end of its block.
  App().ExitInstance();
  return g_failures ? 1 : 0;
}
