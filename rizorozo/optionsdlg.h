// CCatalogOptionsDlg: the "Options" dialog that says where the system
// catalog lives: its database type and the fields that type needs, shown
// from and written to the design program's registry key.
#pragma once
#include <string>

#include "platform/ui/dialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace riz {

// The item data of a "Database Type:" entry: low word the connection type,
// high word the ODBC type.
inline unsigned PackType(int connectionType, int odbcType) {
  return (static_cast<unsigned>(odbcType) << 16) | (static_cast<unsigned>(connectionType) & 0xFFFF);
}

class CCatalogOptionsDlg : public tqui::Dialog {
  Q_OBJECT
 public:
  explicit CCatalogOptionsDlg(QWidget* parent);
  bool OnInitDialog() override;
  void OnOK() override;
  bool OnCommand(int id) override;

  // The type switch, after a selection change of "Database Type:".
  void OnTypeChanged();
  void OnBrowse();

 private:
  QComboBox* type_;
  QComboBox* dataSource_;
  QLineEdit *session_, *root_, *path_;
  QLabel *pathLabel_, *rootLabel_, *sessionLabel_, *dataSourceLabel_;
  QPushButton* browse_;
};

}  // namespace riz
