// The process's current UI services, the application's title and help file,
// the providers of the folder chooser and the address book, and the
// shorthands built on them.
#include "platform/ui/uiservices.h"

#include "platform/ui/qtuiservices.h"
#include "platform/ui/stringtable.h"

namespace tqui {
namespace {

// Holds the process-wide UI state and the helpers built on it. Every access goes through
// Current(), and Ui() picks the installed services or, without any, the built-in production ones.
// The shorthands call Ui() afresh each time, so an implementation installed later takes effect at
// the next call. The message-box functions at the end only decode style bits and build text, and
// touch no state.
struct State {
  std::unique_ptr<UiServices> installed;
  QtUiServices production;
  std::string title;
  std::string helpFile;
  MessageFolderProvider folderProvider;
  AddressBookProvider addressProvider;
};

// Built at the first call, so the setters work even from the initialisers of other static objects.
State& Current() {
  static State state;
  return state;
}

}  // namespace

// The reference to an installed implementation lasts only as long as its owner keeps it, so fetch
// it again after InstallUi.
UiServices& Ui() {
  State& s = Current();
  if (s.installed) return *s.installed;
  return s.production;
}

std::unique_ptr<UiServices> InstallUi(std::unique_ptr<UiServices> services) {
  // Moved out before the new one goes in, because plain assignment would destroy the old services
  // instead of handing them to the caller.
  std::unique_ptr<UiServices> previous = std::move(Current().installed);
  Current().installed = std::move(services);
  return previous;
}

void SetAppTitle(const std::string& title) { Current().title = title; }
const std::string& AppTitle() { return Current().title; }
void SetAppHelpFile(const std::string& path) { Current().helpFile = path; }
const std::string& AppHelpFile() { return Current().helpFile; }

void SetMessageFolderProvider(MessageFolderProvider provider) { Current().folderProvider = std::move(provider); }
const MessageFolderProvider& GetMessageFolderProvider() { return Current().folderProvider; }
void SetAddressBookProvider(AddressBookProvider provider) { Current().addressProvider = std::move(provider); }
const AddressBookProvider& GetAddressBookProvider() { return Current().addressProvider; }

int ShowMessage(const std::string& text, unsigned style, QWidget* parent) {
  return Ui().MessageBox(parent, text, AppTitle(), style);
}

int ShowMessage(int stringId, unsigned style, QWidget* parent) {
  return ShowMessage(LoadString(stringId), style, parent);
}

bool ShowHelpTopic(QWidget* parent, unsigned long topic) {
  return Ui().Help(parent, AppHelpFile(), HELP_CONTEXT, topic);
}

WaitCursor::WaitCursor() { Ui().BeginWaitCursor(); }
WaitCursor::~WaitCursor() { Restore(); }
void WaitCursor::Restore() {
  // The flag pairs one End with the Begin: after an early Restore the destructor finds it false
  // and does nothing, which keeps nested wait cursors balanced.
  if (!shown_) return;
  shown_ = false;
  Ui().EndWaitCursor();
}

std::vector<int> MessageBoxButtons(unsigned style) {
  // Icon and default-button bits are masked off: MB_YESNO | MB_ICONWARNING is 0x34, which leaves 4
  // and so Yes and No. Button values without a case get a lone OK, so the list is never empty.
  switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
  }
}

int MessageBoxDefault(unsigned style) {
  std::vector<int> buttons = MessageBoxButtons(style);
  // Turns the default bits into a list index: MB_YESNO | MB_DEFBUTTON2 is 0x104, which gives 1 and
  // so IDNO. MB_OK | MB_DEFBUTTON3 gives 2, beyond the single button, and ends at IDOK.
  std::size_t index = (style & MB_DEFMASK) >> 8;
  // A default beyond the box's buttons falls back to the first, as on Windows.
  return index < buttons.size() ? buttons[index] : buttons.front();
}

std::string MissingHelpText(const std::string& helpFile) {
  if (helpFile.empty()) return "Help is not installed on this computer.";
  return "Help is not installed on this computer: the help file \"" + helpFile + "\" was not found.";
}

}  // namespace tqui
