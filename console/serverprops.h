// The server property sheet: one engine's configuration (its catalog and
// job log stores, thread limit, polling interval and counter switch), read
// over the engine interface when the sheet opens and sent back on OK, with
// the restart of the engine's service offered afterwards.
//
// Passwords: the stored login password is never put into a control. The
// password fields stay empty; what the user types there replaces the stored
// one, and an empty field sends the stored one back unchanged.
#pragma once
#include <chrono>
#include <string>

#include "engine/client/tqclientconfig.h"
#include "platform/ui/propertysheet.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace hostconsole {

class CServerPropSheet;

class CServerPropGeneral : public tqui::PropertyPage {
  Q_OBJECT
 public:
  explicit CServerPropGeneral(CServerPropSheet& sheet);
  void CreateControls() override;
  bool OnInitDialog() override;
  bool OnApply() override;

 private:
  CServerPropSheet& sheet_;
  QLineEdit* server_ = nullptr;
  QLineEdit* threads_ = nullptr;
  QLineEdit* poll_ = nullptr;
  QCheckBox* counters_ = nullptr;
};

// The System Catalog and Log pages: one layout, their own ids.
class CServerPropStore : public tqui::PropertyPage {
  Q_OBJECT
 public:
  struct Ids {
    int type, typeLabel, dataSource, dataSourceLabel, profile, profileLabel, store, storeLabel, folder, folderLabel,
        browse, login, loginLabel, password, passwordLabel;
  };
  CServerPropStore(CServerPropSheet& sheet, bool catalog);
  void CreateControls() override;
  bool OnInitDialog() override;
  bool OnApply() override;
  // Lays the page out for the selected type (or keeps every field when none).
  void LayOut();
  QComboBox* TypeList() const { return type_; }

 private:
  void Browse();
  // The selected type's connection and ODBC type; false when none is selected.
  bool SelectedType(TQConnectionType& type, TQODBCType& odbc) const;

  CServerPropSheet& sheet_;
  bool catalog_;
  Ids ids_;
  QComboBox* type_ = nullptr;
  QComboBox* dataSource_ = nullptr;
  QLineEdit* profile_ = nullptr;
  QLineEdit* store_ = nullptr;
  QLineEdit* folder_ = nullptr;
  QLineEdit* login_ = nullptr;
  QLineEdit* password_ = nullptr;
  QPushButton* browse_ = nullptr;
  QLabel* storeLabel_ = nullptr;
  QLabel* folderLabel_ = nullptr;
  QWidget* loginBox_ = nullptr;
  std::vector<QWidget*> fields_;
  // What the group held when read: kept for a type that matches none, and
  // the password, which no control ever shows.
  TQConnectionType readType_ = TQ_CONN_NONE;
  TQODBCType readOdbc_ = TQ_ODBC_NONE;
  std::string readPassword_;
};

class CServerPropSheet : public tqui::PropertySheet {
  Q_OBJECT
 public:
  CServerPropSheet(std::string server, QWidget* parent = nullptr);
  // Reads the configuration from the engine (messages on failure).
  void ReadConfiguration();
  bool OnCommand(int id) override;
  CTQConfig& Config() { return config_; }
  const std::string& Server() const { return server_; }
  CServerPropGeneral* General() const { return general_; }
  CServerPropStore* Catalog() const { return catalog_; }
  CServerPropStore* Log() const { return log_; }

 private:
  std::string server_;
  CTQConfig config_;
  CServerPropGeneral* general_;
  CServerPropStore* catalog_;
  CServerPropStore* log_;
};

// The Properties command for a server: ping, the engine's error text, the
// sheet, and on OK the restart offered. The pauses around the restart's stop
// and start (5 s each) can be shortened by tests.
void RunServerProperties(QWidget* parent, const std::string& server);
void SetRestartPause(std::chrono::milliseconds pause);

// The ODBC data sources of this computer, in the driver manager's order.
std::vector<std::string> OdbcDataSourceNames();

}  // namespace hostconsole
