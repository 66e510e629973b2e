// CConnectionDlg: the "Connection" dialog that creates or edits one
// connection of the catalog (a SysLink row): its name, comments, database
// type and the fields that type needs. OK tests the connection by opening
// it, asks whether to save anyway when the test fails, and writes the row.
#pragma once
#include <string>

#include "platform/ui/dialog.h"

class CTQDatabase;
class CTQSysLink;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace riz {

class CConnectionDlg : public tqui::Dialog {
  Q_OBJECT
 public:
  explicit CConnectionDlg(QWidget* parent);

  // Edits the connection of that name (read again from the catalog) when the
  // name is not empty; an open database of it, when connected, spares the
  // test at OK.
  void SetLink(const std::string& name, CTQDatabase* openDatabase);
  const std::string& GetResultName() const { return resultName_; }

  bool OnInitDialog() override;
  void OnOK() override;
  bool OnCommand(int id) override;
  void OnTypeChanged();
  void OnBrowse();
  void OnManageOdbc();

 private:
  void ResetFields();
  void FillDataSources();
  // Connection type and ODBC type of the selected entry (0 and -1 for none).
  std::pair<int, int> SelectedType() const;
  // Opens the connection through the class factory; true when it opened.
  bool TestConnection(const CTQSysLink& link);

  CTQSysLink* link_ = nullptr;
  std::string linkName_;
  std::string resultName_;
  CTQDatabase* openDatabase_ = nullptr;

  QLineEdit* name_;
  QPlainTextEdit* comments_;
  QComboBox* type_;
  QGroupBox *infoGroup_, *loginGroup_;
  QComboBox* dataSource_;
  QLabel *dataSourceLabel_, *sessionLabel_, *serverLabel_, *databaseLabel_, *loginLabel_, *passwordLabel_;
  QLineEdit *session_, *server_, *database_, *login_, *password_;
  QPushButton *browse_, *manageOdbc_;
};

}  // namespace riz
