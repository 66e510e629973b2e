// The console's small dialogs: Register Server, Submit Task, Ping Database
// Connection and About.
#pragma once
#include <string>

#include "platform/ui/dialog.h"

class QLineEdit;
class QListWidget;

namespace hostconsole {

class CRegisterServerDlg : public tqui::Dialog {
  Q_OBJECT
 public:
  explicit CRegisterServerDlg(QWidget* parent = nullptr);
  void OnOK() override;
  std::string machineName, serverName;

 private:
  QLineEdit* machine_;
  QLineEdit* server_;
};

// The job list of the engine's catalog; the chosen job in chosen.
class CSubmitTaskDlg : public tqui::Dialog {
  Q_OBJECT
 public:
  CSubmitTaskDlg(std::string server, QWidget* parent = nullptr);
  bool OnInitDialog() override;
  void OnOK() override;
  QListWidget* List() const { return list_; }
  std::string server, chosen;

 private:
  QListWidget* list_;
};

// The connection list of the engine's catalog; the chosen one in chosen.
class CPingConnectionDlg : public tqui::Dialog {
  Q_OBJECT
 public:
  CPingConnectionDlg(std::string server, QWidget* parent = nullptr);
  bool OnInitDialog() override;
  void OnOK() override;
  QListWidget* List() const { return list_; }
  std::string server, chosen;

 private:
  QListWidget* list_;
};

class CAboutDlg : public tqui::Dialog {
  Q_OBJECT
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace hostconsole
