// The UI services: the one interface through which the windows programs run
// every modal interaction (message boxes, file and folder dialogs, the
// message-store folder chooser, the address book, help, web addresses, the
// wait cursor, the ODBC data-source administrator, context menus, list
// choices and the programs' own modal dialogs).
//
// The process has one current implementation (Ui()); the programs get the
// production one (QtUiServices) by default, tests install a scripted one
// (ScriptedUiServices) that answers from a script and records every call,
// so no test ever waits in a modal loop.
//
// The application's title and help file live here too: message boxes
// without a caption carry the title, and help calls without a file name go
// to the application's help file.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/uiids.h"

class QDialog;
class QMenu;
class QPoint;
class QWidget;

namespace tqui {

// A file-open or file-save dialog. The filter has the Windows form
// "Description (*.ext)|*.ext|Other|*.a;*.b|", empty for all files.
struct FileDialogRequest {
  bool open = true;
  std::string title;
  std::string initialPath;
  std::string filter;
  std::string defaultExtension;
  bool fileMustExist = false;
  bool overwritePrompt = false;
};

// The message-store folder chooser: the profile to log on with and the
// store and folder to start at; the answer is a store display name and a
// folder path (the server and database of an Exchange database).
struct MessageFolderRequest {
  std::string profile;
  std::string store;
  std::string folder;
};
struct MessageFolderChoice {
  std::string store;
  std::string folder;
};

// The address book: names picked by the user, in the order picked.
struct AddressBookRequest {
  std::string caption;
  std::string profile;
  std::vector<std::string> entries;  // the names the address book offers
};

class UiServices {
 public:
  virtual ~UiServices() = default;

  // A message box: text, caption (empty: the application's title), style
  // (MB_ buttons, icon and default button). Answers the id of the button
  // pressed (IDOK, IDCANCEL, IDYES ...).
  virtual int MessageBox(QWidget* parent, const std::string& text, const std::string& caption, unsigned style) = 0;
  // A file dialog; the chosen full path, nothing when cancelled.
  virtual std::optional<std::string> ChooseFile(QWidget* parent, const FileDialogRequest& request) = 0;
  // A directory of the file system; nothing when cancelled.
  virtual std::optional<std::string> ChooseDirectory(QWidget* parent, const std::string& title,
                                                     const std::string& initial) = 0;
  // The message-store folder chooser; nothing when cancelled or unavailable.
  virtual std::optional<MessageFolderChoice> BrowseMessageFolder(QWidget* parent,
                                                                 const MessageFolderRequest& request) = 0;
  // The address book; nothing when cancelled or unavailable.
  virtual std::optional<std::vector<std::string>> PickAddresses(QWidget* parent,
                                                                const AddressBookRequest& request) = 0;
  // Help: the help file (empty: the application's), a HELP_ command and its
  // data (the topic id for HELP_CONTEXT). False when no help was shown; the
  // user has then been told why.
  virtual bool Help(QWidget* parent, const std::string& helpFile, unsigned command, unsigned long data) = 0;
  // Opens a web address with the desktop's browser (the shell's "open").
  virtual bool OpenUrl(QWidget* parent, const std::string& url) = 0;
  // The wait cursor; calls nest.
  virtual void BeginWaitCursor() = 0;
  virtual void EndWaitCursor() = 0;
  // The ODBC data-source administrator, modal. False when none could run;
  // the user has then been told where the data sources are set up.
  virtual bool ManageDataSources(QWidget* parent) = 0;
  // A context menu at a global position: the command id chosen, 0 when
  // dismissed. The caller has brought the items' enabling up to date.
  virtual int TrackPopupMenu(QMenu& menu, const QPoint& globalPos) = 0;
  // A choice from a list (the new-document type, for one): the index chosen,
  // -1 when cancelled.
  virtual int ChooseFromList(QWidget* parent, const std::string& caption, const std::string& prompt,
                             const std::vector<std::string>& items) = 0;
  // The modal loop of one of the programs' own dialogs, already
  // initialised: answers the dialog's result (IDOK, IDCANCEL, ID_WIZFINISH).
  virtual int RunModal(QDialog& dialog) = 0;
};

// The current implementation (the production one unless one was installed).
UiServices& Ui();
// Installs an implementation and answers the one it replaces (null for the
// built-in production one); Install(nullptr) returns to the production one.
std::unique_ptr<UiServices> InstallUi(std::unique_ptr<UiServices> services);

// The application's title (message-box caption) and help file.
void SetAppTitle(const std::string& title);
const std::string& AppTitle();
void SetAppHelpFile(const std::string& path);
const std::string& AppHelpFile();

// Who serves the message-store folder chooser and the address book: the
// code that reaches message stores registers itself; without one, the
// production services tell the user that the chooser is not available.
using MessageFolderProvider =
    std::function<std::optional<MessageFolderChoice>(QWidget*, const MessageFolderRequest&)>;
using AddressBookProvider =
    std::function<std::optional<std::vector<std::string>>(QWidget*, const AddressBookRequest&)>;
void SetMessageFolderProvider(MessageFolderProvider provider);
const MessageFolderProvider& GetMessageFolderProvider();
void SetAddressBookProvider(AddressBookProvider provider);
const AddressBookProvider& GetAddressBookProvider();

// Shorthands of the programs.
int ShowMessage(const std::string& text, unsigned style = MB_OK, QWidget* parent = nullptr);
int ShowMessage(int stringId, unsigned style = MB_OK, QWidget* parent = nullptr);
// Help on a topic of the application's help file (HELP_CONTEXT).
bool ShowHelpTopic(QWidget* parent, unsigned long topic);

// The wait cursor for a scope: shown by the constructor, removed on every
// way out.
class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
  // Removes the cursor early (once).
  void Restore();

 private:
  bool shown_ = true;
};

// The button ids a message-box style offers, in their order on the box.
std::vector<int> MessageBoxButtons(unsigned style);
// The id of the style's default button.
int MessageBoxDefault(unsigned style);
// The message shown when a help file is missing.
std::string MissingHelpText(const std::string& helpFile);

}  // namespace tqui
