// Start-up and exit of the migration tools, and their string table.
#include "migration/app/migapp.h"

#include <QtGlobal>

#include "migration/app/migids.h"
#include "platform/mapi/extended/mapix.h"
#include "platform/notes/notesapi.h"
#include "platform/ui/stringtable.h"
#include "platform/ui/uiservices.h"

using namespace tqmapix;

// The pictures live in the static library: their registration is called by name.
static void InitResources() { Q_INIT_RESOURCE(tqexmigtools); }

namespace migtools {

// Q_INIT_RESOURCE cannot be used inside a namespace, so this forwards to the helper at file scope.
void InitMigToolsResources() { InitResources(); }

// The single instance is built on the first call, and later calls return the same object.
CTQExMigToolsApp& App() {
  static CTQExMigToolsApp app;
  return app;
}

void LoadMigToolsStrings() {
  tqui::SetAppTitle(kAppTitle);
  tqui::AppStrings().Add({
      {AFX_IDS_APP_TITLE, kAppTitle},
      {IDR_MAINFRAME,
       "TQ.Quorvane Migration and Co-existence Tools\n\nTQExMi\n\n\nTQExMigTools.Document\nTQExMi Document"},
      {ID_TOOLS_FORMCONVERSION, "Notes to Exchange Form Conversion\n Notes Form Conversion"},
      {ID_TOOLS_SINGLEMAILBOX, "Single Mailbox Conversion Wizard\nSingle Mailbox Conversion Wizard"},
      {ID_TOOLS_ENTERPRISEMAILBOX, "Enterprise Mailbox Conversion\nEnterprise Mailbox Conversion"},
      {ID_TOOLS_DBANALYSIS, "Notes Database Design Analysis\nNotes Database Analysis"},
      {tqui::ID_APP_EXIT, "Quit the application; prompts to save documents\nExit"},
      {tqui::ID_APP_ABOUT, "Display program information, version number and copyright\nAbout"},
      {tqui::ID_HELP_FINDER, "List Help topics\nHelp Topics"},
      {tqui::ID_VIEW_TOOLBAR, "Show or hide the toolbar\nToggle ToolBar"},
      {tqui::ID_VIEW_STATUS_BAR, "Show or hide the status bar\nToggle StatusBar"},
      {IDS_NO_MAILBOX, "You did not enter Mailbox name to convert"},
      {IDS_NO_EXSERVER, "You did not enter Exchange Server for Mailbox"},
      {IDS_NO_MAILFILE, "You did not enter/select Notes Mail File"},
  });
}

// Each flag is set only once its step has succeeded, so ExitInstance can undo a partial start.
// main calls ExitInstance even when this returns false.
bool CTQExMigToolsApp::InitInstance() {
  tqui::WaitCursor wait;
  if (tqnotes::NotesInit() != 0) {
    // The wait cursor is put back first, so it does not stay up while the message waits for an
    // answer.
    wait.Restore();
    tqui::ShowMessage(
        "Unable to initialize Notes subsystem. Make sure NOTES.INI and Notes executables directories are in System "
        "Path");
    return false;
  }
  notes_ = true;
  HRESULT hr = MAPIInitialize(nullptr);
  if (SUCCEEDED(hr)) {
    mapi_ = true;
    // MAPI_USE_DEFAULT with no profile name picks the default profile. MAPI_NEW_SESSION avoids
    // joining a shared session that already exists, and MAPI_ALLOW_OTHERS lets other clients share
    // this one.
    hr = MAPILogonEx(0, nullptr, nullptr, MAPI_NO_MAIL | MAPI_USE_DEFAULT | MAPI_ALLOW_OTHERS | MAPI_NEW_SESSION,
                     &session_);
  }
  // If MAPIInitialize failed, the logon was skipped and hr still holds that failure, so both cases
  // give this message.
  if (FAILED(hr) || !session_) {
    wait.Restore();
    tqui::ShowMessage("Unable to Logon to Exchange/Outlook Profile");
    return false;
  }
  return true;
}

// Undoes the start in reverse: the session must be logged off and released before MAPI is
// uninitialized, and Notes ends last. Each member is reset, so a second call does nothing. A
// session given through SetSession is released here too.
void CTQExMigToolsApp::ExitInstance() {
  if (session_) {
    session_->Logoff(0, 0, 0);
    session_->Release();
    session_ = nullptr;
  }
  if (mapi_) MAPIUninitialize();
  mapi_ = false;
  if (notes_) tqnotes::NotesTerm();
  notes_ = false;
}

}  // namespace migtools
