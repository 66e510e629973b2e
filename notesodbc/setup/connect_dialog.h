// The connect prompt "Veltrane Notes Connect": a server (the Notes servers
// and "local") and a database (the server's databases, or a local file
// chosen with Browse). Its object name is EDRIVERCONNECT1; its controls
// carry the ids 400 (servers), 500 (databases), 800 (Browse), 1 and 2.
#pragma once
#include <string>

#include "notesodbc/setup/setup_api.h"
#include "platform/ui/dialog.h"

class QComboBox;
class QPushButton;

namespace tqnsqlsetup {

inline constexpr int kConnectServers = 400, kConnectDatabases = 500, kConnectBrowse = 800;
inline constexpr const char* kConnectDialogName = "EDRIVERCONNECT1";

class ConnectDialog : public tqui::Dialog {
  Q_OBJECT
 public:
  // server and database: the values given, filled with the chosen ones on OK.
  ConnectDialog(const NotesLists& notes, std::string* server, std::string* database, QWidget* parent = nullptr);

  bool OnInitDialog() override;
  bool OnCommand(int id) override;
  void OnOK() override;

 private:
  void ServerChanged();
  void DatabaseTextChanged();
  void Browse();
  bool IsLocal(const QString& server) const;

  NotesLists notes_;
  std::string* server_;
  std::string* database_;
  QComboBox* servers_ = nullptr;
  QComboBox* databases_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* browse_ = nullptr;
};

// Inserts an item at its place in a list sorted without regard to case;
// answers its index (the existing one when the item is already there).
int AddSorted(QComboBox* box, const QString& item);

}  // namespace tqnsqlsetup
