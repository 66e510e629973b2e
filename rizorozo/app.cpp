// The application object: start-up, shut-down, the catalog and its reopening.
#include "rizorozo/app.h"

#include <QApplication>
#include <strings.h>

#include "drivers/exchange/folderpicker/folderpicker.h"
#include "platform/ui/splashwindow.h"
#include "platform/ui/stringtable.h"
#include "platform/ui/uiservices.h"
#include "rizorozo/linksview.h"
#include "rizorozo/mainframe.h"
#include "rizorozo/optionsdlg.h"
#include "rizorozo/rizorozoids.h"
#include "rizorozo/rizorozoview.h"
#include "rizorozo/smalldialogs.h"
#include "rizorozo/strings.h"
#include "rizorozo/tipofday.h"

// The pictures are linked in from a static library: their initialiser is
// called by name, or the linker would drop it.
static void InitRizorozoResources() { Q_INIT_RESOURCE(rizorozo); }

namespace riz {

namespace {
// Set by the constructor and cleared by the destructor of the same object, so Current() and
// SysCats() give null outside the application object's lifetime.
CRizorozoApp* g_app = nullptr;
}

TQConnectionType SessionTypeFromCommandLine(const std::string& commandLine) {
  return strcasecmp(commandLine.c_str(), "GroupWise") == 0 ? TQ_CONN_GROUPWISE : TQ_CONN_EXCHANGE;
}

std::string ProgramDirectory(const std::string& modulePath) {
  // For "/opt/riz/prog" the last slash is at index 8, and substr(0, 9) gives "/opt/riz/". Keeping
  // the slash lets InitInstance append the help file's name directly.
  std::size_t slash = modulePath.rfind('/');
  return slash == std::string::npos ? std::string() : modulePath.substr(0, slash + 1);
}

CRizorozoApp::CRizorozoApp() : tqui::Application("Rizorozo") {
  g_app = this;
  InitRizorozoResources();
  RegisterStrings();
  // An unopened catalog object, so Catalog() is not null before OpenCatalogAtStartUp replaces it.
  // Code that needs a usable catalog has to test IsOpen() as well as the pointer.
  catalog_ = std::make_unique<CTQSysCats>();
}

CRizorozoApp::~CRizorozoApp() {
  // Covers the case that the shut-down was not run explicitly; after an earlier call exited_ makes
  // this one do nothing.
  ExitInstance();
  if (g_app == this) g_app = nullptr;
}

CRizorozoApp* CRizorozoApp::Current() { return g_app; }

CTQSysCats* SysCats() { return g_app ? g_app->Catalog() : nullptr; }

// The cast is unchecked: it relies on InitInstance handing SetMainFrame a CMainFrame. Before that
// a null frame passes through as null, which OpenCatalogAtStartUp tests for.
CMainFrame* CRizorozoApp::Frame() const { return static_cast<CMainFrame*>(MainFrame()); }

void CRizorozoApp::RegisterTemplates() {
  // This template has to be registered before the Links one, because InitInstance opens the tree
  // window through Templates()[0].
  AddDocTemplate(std::make_unique<tqui::DocTemplate>(
      IDR_RIZORTYPE, "\nRizorozo Objects\nRizorozo Objects\n\n\nRizorozo.Document\nRizorozo Document", ChildMenu(),
      [] { return new CRizorozoDoc; }, [] { return new CChildFrame; }, [] { return new CRizorozoView; }));
  AddDocTemplate(std::make_unique<tqui::DocTemplate>(
      IDR_RIZORTYPE, "\nLinks\nLinks\n\n\nLinks.Document\nLinks Document", ChildMenu(),
      [] { return new CLinksDoc; }, [] { return new CChildFrame; }, [] { return new CLinksView; }));
}

void CRizorozoApp::RegisterCommands() {
  OnCommand(tqui::ID_APP_ABOUT, [this] {
    CRizorozoAboutDlg about(MainFrame());
    about.DoModal();
  });
  OnCommand(ID_TIP_OF_THE_DAY, [this] {
    CTipOfDayDlg tip(MainFrame());
    tip.DoModal();
  });
  OnCommand(tqui::ID_FILE_NEW, [this] { OnFileNew(); });
  // The program keeps no files: Open lets the user pick one and opens nothing.
  OnCommand(tqui::ID_FILE_OPEN, [this] {
    tqui::FileDialogRequest request;
    request.title = "Open";
    request.fileMustExist = true;
    tqui::Ui().ChooseFile(MainFrame(), request);
  });
}

bool CRizorozoApp::InitInstance(const std::string& commandLine, const std::string& modulePath) {
  // 1. The splash is shown whatever the command line says.
  tqui::CSplashWindow::SetPicture(":/rizorozo/splash.png");
  tqui::CSplashWindow::EnableSplash(true);
  InstallFolderChooser();
  tqui::SetAppTitle("Rizorozo");
  // 3. The two document types.
  RegisterTemplates();
  RegisterCommands();
  // 4. The main frame; its creation shows the splash.
  auto* frame = new CMainFrame(*this);
  // The frame is set before the catalog is opened, since OpenCatalogAtStartUp writes its progress
  // text through Frame().
  SetMainFrame(frame);
  frame->show();
  tqui::CSplashWindow::ShowSplash(frame);
  // 5.-8. The catalog.
  sessionType_ = SessionTypeFromCommandLine(commandLine);
  // A failure leaves before the help file is set. helpFile_ is then still empty, which tells
  // ExitInstance that there is nothing to put back.
  if (!OpenCatalogAtStartUp()) return false;
  // 9. The document window with the tree.
  Templates()[0]->OpenNewDocument(*frame);
  // 10. The main frame's placement.
  frame->RestorePlacement();
  // 11. The help files lie beside the program.
  programDir_ = ProgramDirectory(modulePath);
  // Kept so that ExitInstance can restore the help file that was in force before this one.
  previousHelpFile_ = tqui::AppHelpFile();
  helpFile_ = programDir_ + "TQRIZOROZO.HLP";
  tqui::SetAppHelpFile(helpFile_);
  frame->UpdateCommandUI();
  return true;
}

bool CRizorozoApp::OpenCatalogAtStartUp() {
  tqui::WaitCursor wait;
  catalog_ = std::make_unique<CTQSysCats>();
  if (Frame()) Frame()->SetMessageText(IDS_READING_CATALOG);
  if (catalog_->Open(sessionType_, TQ_SYSCAT_PROGRAM_DESIGN) != 0) {
    wait.Restore();
    tqui::ShowMessage(IDS_CATALOG_UNREADABLE);
    CCatalogOptionsDlg options(nullptr);
    bool confirmed = options.DoModal() == tqui::IDOK;
    // The retry uses the same catalog object. If the Options dialog is cancelled, the || skips the
    // second Open, and the error text shown below is still that of the first attempt.
    if (!confirmed || catalog_->Open(sessionType_, TQ_SYSCAT_PROGRAM_DESIGN) != 0) {
      tqui::ShowMessage(catalog_->GetNativeErrorText());
      tqui::ShowMessage(IDS_CANNOT_START);
      return false;
    }
  }
  // The reads stop at the first one that fails, so the text shown belongs to that read. Unlike a
  // failed Open this does not end start-up: the function still returns true.
  if (catalog_->ReadReplications() != 0 || catalog_->ReadMappings() != 0 || catalog_->ReadActions() != 0)
    tqui::ShowMessage(catalog_->GetNativeErrorText());
  if (Frame()) Frame()->SetMessageText(tqui::AFX_IDS_IDLEMESSAGE);
  return true;
}

bool CRizorozoApp::ReopenCatalog() {
  // The old catalog is closed and destroyed before the new one is opened, so a pointer taken from
  // Catalog() or SysCats() earlier must not be used after this call.
  if (catalog_) catalog_->Close();
  catalog_ = std::make_unique<CTQSysCats>();
  bool ok = catalog_->Open(sessionType_, TQ_SYSCAT_PROGRAM_DESIGN) == 0 && catalog_->ReadReplications() == 0 &&
            catalog_->ReadMappings() == 0 && catalog_->ReadActions() == 0;
  if (!ok) {
    tqui::ShowMessage(catalog_->GetNativeErrorText());
    tqui::ShowMessage(IDS_CATALOG_UNREADABLE);
  }
  return ok;
}

int CRizorozoApp::ExitInstance() {
  if (exited_) return 0;
  exited_ = true;
  if (catalog_) catalog_->Close();
  catalog_.reset();
  if (!helpFile_.empty()) tqui::SetAppHelpFile(previousHelpFile_);
  return 0;
}

}  // namespace riz
