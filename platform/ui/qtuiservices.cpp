// The production UI services over Qt Widgets.
#include "platform/ui/qtuiservices.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>
#include <cstdlib>

namespace tqui {
namespace {

// Carries out the program's UI requests with real Qt dialogs, the desktop's URL handler and an
// external ODBC tool. Requests come in as std::string and Windows style flags, are translated to
// Qt by the helpers here, and the outcome goes back as a button id, an index, a bool or an
// optional that is empty on cancel. Message box buttons carry their id as object name, which is
// how a click becomes an answer. Most failures to find or open something are reported through
// MessageBox before the method returns.
QString Q(const std::string& s) { return QString::fromStdString(s); }

const char* ButtonText(int id) {
  switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "&Abort";
    case IDRETRY: return "&Retry";
    case IDIGNORE: return "&Ignore";
    case IDYES: return "&Yes";
    case IDNO: return "&No";
    default: return "?";
  }
}

// The role steers where the platform places a button, not what it answers. Abort, Retry and Ignore
// all share ActionRole.
QMessageBox::ButtonRole ButtonRole(int id) {
  switch (id) {
    case IDOK: return QMessageBox::AcceptRole;
    case IDCANCEL: return QMessageBox::RejectRole;
    case IDYES: return QMessageBox::YesRole;
    case IDNO: return QMessageBox::NoRole;
    default: return QMessageBox::ActionRole;
  }
}

QMessageBox::Icon BoxIcon(unsigned style) {
  // The mask drops the button and default-button bits that share the style word with the icon.
  switch (style & MB_ICONMASK) {
    case MB_ICONHAND: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONASTERISK: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

// Reverses the naming done in BuildMessageBox; a name that is not a number gives 0.
int ControlIdOf(const QObject* button) { return button->objectName().toInt(); }

}  // namespace

std::unique_ptr<QMessageBox> BuildMessageBox(QWidget* parent, const std::string& text, const std::string& caption,
                                             unsigned style) {
  // Starts with NoButton so that the box holds only the buttons added below, each with its id.
  auto box = std::make_unique<QMessageBox>(BoxIcon(style), Q(caption.empty() ? AppTitle() : caption), Q(text),
                                           QMessageBox::NoButton, parent);
  std::vector<int> ids = MessageBoxButtons(style);
  int defaultId = MessageBoxDefault(style);
  for (int id : ids) {
    QPushButton* b = box->addButton(QString::fromLatin1(ButtonText(id)), ButtonRole(id));
    // This name is the only link from the clicked button back to its id; without it ControlIdOf
    // would return 0.
    b->setObjectName(QString::number(id));
    if (id == defaultId) box->setDefaultButton(b);
    // Escape answers Cancel where the box has one, else its only button.
    if (id == IDCANCEL || ids.size() == 1) box->setEscapeButton(b);
  }
  return box;
}

int QtUiServices::MessageBox(QWidget* parent, const std::string& text, const std::string& caption, unsigned style) {
  std::unique_ptr<QMessageBox> box = BuildMessageBox(parent, text, caption, style);
  box->exec();
  if (QAbstractButton* clicked = box->clickedButton()) return ControlIdOf(clicked);
  // Reached when the box closed without a clicked button: a lone OK still answers IDOK, anything
  // else IDCANCEL.
  std::vector<int> ids = MessageBoxButtons(style);
  return ids.size() == 1 ? ids.front() : IDCANCEL;
}

// Splits at the bars and joins the parts in pairs. "Images|*.png;*.jpg||" gives "Images",
// "*.png;*.jpg" and an empty part; the first two become "Images (*.png *.jpg)" and the unpaired
// last one is dropped.
std::string FilterToQt(const std::string& windowsFilter) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : windowsFilter) {
    if (c == '|') {
      parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) parts.push_back(current);
  std::string out;
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::string patterns = parts[i + 1];
    for (char& c : patterns)
      if (c == ';') c = ' ';
    std::string entry = parts[i];
    // Qt takes the patterns from the last parentheses of an entry, so the
    // description keeps its own text and the patterns follow it.
    std::string tail = "(" + patterns + ")";
    // The size test must come first: for an entry shorter than the tail the unsigned subtraction
    // would wrap and compare would throw.
    if (entry.size() < tail.size() || entry.compare(entry.size() - tail.size(), tail.size(), tail) != 0)
      entry += " " + tail;
    if (!out.empty()) out += ";;";
    out += entry;
  }
  return out;
}

std::optional<std::string> QtUiServices::ChooseFile(QWidget* parent, const FileDialogRequest& request) {
  QFileDialog dialog(parent, Q(request.title), QString(), Q(FilterToQt(request.filter)));
  dialog.setAcceptMode(request.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  // ExistingFile makes the dialog reject names that do not exist, so it applies only to opening
  // with fileMustExist; saving must accept new names.
  dialog.setFileMode(request.open && request.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  if (!request.overwritePrompt) dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  if (!request.defaultExtension.empty()) dialog.setDefaultSuffix(Q(request.defaultExtension));
  if (!request.initialPath.empty()) {
    QFileInfo info(Q(request.initialPath));
    // A directory is only opened; any other path is split, so that its folder is opened and its
    // name preselected.
    if (info.isDir()) {
      dialog.setDirectory(info.absoluteFilePath());
    } else {
      // If the folder is missing, the dialog stays in its default directory but still offers the
      // file name.
      if (info.dir().exists()) dialog.setDirectory(info.dir());
      dialog.selectFile(info.fileName());
    }
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return QDir::toNativeSeparators(dialog.selectedFiles().front()).toStdString();
}

std::optional<std::string> QtUiServices::ChooseDirectory(QWidget* parent, const std::string& title,
                                                         const std::string& initial) {
  QString dir = QFileDialog::getExistingDirectory(parent, Q(title), Q(initial));
  if (dir.isEmpty()) return std::nullopt;
  return dir.toStdString();
}

std::optional<MessageFolderChoice> QtUiServices::BrowseMessageFolder(QWidget* parent,
                                                                     const MessageFolderRequest& request) {
  // A registered provider takes over the whole request. Without one the user is told, and the
  // caller gets the same empty result as for no choice.
  if (const MessageFolderProvider& provider = GetMessageFolderProvider()) return provider(parent, request);
  MessageBox(parent, "The message store folder chooser is not available in this program.", AppTitle(),
             MB_OK | MB_ICONEXCLAMATION);
  return std::nullopt;
}

std::optional<std::vector<std::string>> QtUiServices::PickAddresses(QWidget* parent,
                                                                    const AddressBookRequest& request) {
  if (const AddressBookProvider& provider = GetAddressBookProvider()) return provider(parent, request);
  MessageBox(parent, "The address book is not available in this program.", AppTitle(), MB_OK | MB_ICONEXCLAMATION);
  return std::nullopt;
}

std::string FindHelpFile(const std::string& helpFile) {
  if (helpFile.empty()) return {};
  QFileInfo info(Q(helpFile));
  // The exact name wins; the directory is scanned only when it fails. "docs/APP.HLP" can then find
  // "docs/app.hlp", and a bare name is looked for in the current directory.
  if (info.isFile()) return info.absoluteFilePath().toStdString();
  // Help file names are built upper-case; the installed file may not be.
  QDir dir = info.dir();
  if (!dir.exists()) return {};
  for (const QFileInfo& entry : dir.entryInfoList(QDir::Files))
    if (entry.fileName().compare(info.fileName(), Qt::CaseInsensitive) == 0)
      return entry.absoluteFilePath().toStdString();
  return {};
}

bool QtUiServices::Help(QWidget* parent, const std::string& helpFile, unsigned command, unsigned long data) {
  // Quitting help needs no file, so it succeeds without a lookup or a message.
  if (command == HELP_QUIT) return true;
  std::string file = helpFile.empty() ? AppHelpFile() : helpFile;
  std::string found = FindHelpFile(file);
  if (found.empty()) {
    MessageBox(parent, MissingHelpText(file), AppTitle(), MB_OK | MB_ICONINFORMATION);
    return false;
  }
  QUrl url = QUrl::fromLocalFile(Q(found));
  // The topic travels as the URL fragment: data 120 appends "#120". Other commands open the file
  // without one.
  if (command == HELP_CONTEXT || command == HELP_CONTEXTPOPUP) url.setFragment(QString::number(data));
  if (!QDesktopServices::openUrl(url)) {
    MessageBox(parent, "Unable to show the help file \"" + found + "\".", AppTitle(), MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  return true;
}

bool QtUiServices::OpenUrl(QWidget* parent, const std::string& url) {
  if (QDesktopServices::openUrl(QUrl(Q(url)))) return true;
  MessageBox(parent, "Unable to open " + url, AppTitle(), MB_OK | MB_ICONEXCLAMATION);
  return false;
}

// Qt keeps override cursors on a stack, so nested waits work as long as each Begin has its own
// End.
void QtUiServices::BeginWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
void QtUiServices::EndWaitCursor() {
  if (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}

std::string OdbcAdministratorProgram() {
  // A variable set to an empty string counts as unset. A configured value is returned as it
  // stands, without checking that the program exists.
  if (const char* configured = std::getenv("TQ_ODBC_ADMINISTRATOR"); configured && *configured) return configured;
  for (const char* name : {"ODBCManageDataSourcesQ5", "ODBCManageDataSourcesQ4"}) {
    QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
    if (!path.isEmpty()) return path.toStdString();
  }
  return {};
}

bool QtUiServices::ManageDataSources(QWidget* parent) {
  std::string program = OdbcAdministratorProgram();
  // execute blocks until the program exits and gives a negative value when it could not start or
  // crashed. A nonzero exit code such as 1 still counts as success.
  if (!program.empty() && QProcess::execute(Q(program), {}) >= 0) return true;
  const char* sys = std::getenv("ODBCSYSINI");
  const char* user = std::getenv("ODBCINI");
  // With neither variable set, the text names /etc/odbc.ini and ~/.odbc.ini.
  std::string where = std::string("the system data sources in ") + (sys ? sys : "/etc") + "/odbc.ini and the user data sources in " +
                      (user ? user : "~/.odbc.ini");
  MessageBox(parent, "No ODBC data source administrator is installed. Set up " + where + ".", AppTitle(),
             MB_OK | MB_ICONINFORMATION);
  return false;
}

int QtUiServices::TrackPopupMenu(QMenu& menu, const QPoint& globalPos) {
  QAction* chosen = menu.exec(globalPos);
  // A dismissed menu gives 0, as does an action without data, so 0 cannot serve as a command id.
  return chosen ? chosen->data().toInt() : 0;
}

int QtUiServices::ChooseFromList(QWidget* parent, const std::string& caption, const std::string& prompt,
                                 const std::vector<std::string>& items) {
  QStringList list;
  for (const std::string& item : items) list << Q(item);
  bool ok = false;
  QString chosen = QInputDialog::getItem(parent, Q(caption), Q(prompt), list, 0, false, &ok);
  // The ok flag alone tells a cancel from a choice. The list is not editable, so an accepted text
  // comes from the items and can be looked up again.
  if (!ok) return -1;
  return static_cast<int>(list.indexOf(chosen));
}

int QtUiServices::RunModal(QDialog& dialog) { return dialog.exec(); }

}  // namespace tqui
