// The production UI services: Qt's message boxes, file dialogs, desktop
// services and override cursor, the registered folder chooser and address
// book, and the ODBC administrator as an external program.
#pragma once
#include <memory>
#include <string>

#include "platform/ui/uiservices.h"

class QMessageBox;

namespace tqui {

class QtUiServices : public UiServices {
 public:
  int MessageBox(QWidget* parent, const std::string& text, const std::string& caption, unsigned style) override;
  std::optional<std::string> ChooseFile(QWidget* parent, const FileDialogRequest& request) override;
  std::optional<std::string> ChooseDirectory(QWidget* parent, const std::string& title,
                                             const std::string& initial) override;
  std::optional<MessageFolderChoice> BrowseMessageFolder(QWidget* parent, const MessageFolderRequest& request) override;
  std::optional<std::vector<std::string>> PickAddresses(QWidget* parent, const AddressBookRequest& request) override;
  bool Help(QWidget* parent, const std::string& helpFile, unsigned command, unsigned long data) override;
  bool OpenUrl(QWidget* parent, const std::string& url) override;
  void BeginWaitCursor() override;
  void EndWaitCursor() override;
  bool ManageDataSources(QWidget* parent) override;
  int TrackPopupMenu(QMenu& menu, const QPoint& globalPos) override;
  int ChooseFromList(QWidget* parent, const std::string& caption, const std::string& prompt,
                     const std::vector<std::string>& items) override;
  int RunModal(QDialog& dialog) override;
};

// The box MessageBox shows: icon, caption (empty: the application's
// title), the style's buttons named by their ids, default and Escape button.
std::unique_ptr<QMessageBox> BuildMessageBox(QWidget* parent, const std::string& text, const std::string& caption,
                                             unsigned style);

// A Windows file filter ("Text (*.txt)|*.txt|All|*.*|") as Qt's name filter
// list ("Text (*.txt);;All (*.*)").
std::string FilterToQt(const std::string& windowsFilter);
// The help file a call means: the file as given when it exists, else the
// same name in any letter case in its directory; empty when there is none.
std::string FindHelpFile(const std::string& helpFile);
// The program run as the ODBC administrator: TQ_ODBC_ADMINISTRATOR when set,
// else the first of unixODBC's graphical administrators on the PATH; empty
// when there is none.
std::string OdbcAdministratorProgram();

}  // namespace tqui
