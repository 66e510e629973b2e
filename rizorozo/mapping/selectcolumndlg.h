// CSelectColumnDlg: "Select Column" picks one column name of a table.
#pragma once
#include <string>

#include "platform/ui/dialog.h"

class CTQTable;
class QListWidget;
class QPushButton;

namespace riz {

class CSelectColumnDlg : public tqui::Dialog {
  Q_OBJECT
 public:
  explicit CSelectColumnDlg(CTQTable* table, QWidget* parent = nullptr);

  // The chosen column; empty when nothing was chosen.
  const std::string& GetResult() const { return result_; }

  bool OnInitDialog() override;
  void OnOK() override;

 private:
  CTQTable* table_;
  std::string result_;
  QListWidget* list_;
  QPushButton* ok_;
};

}  // namespace riz
