// CFieldsKeywordsDlg: "Fields & Keywords" offers the column names of one
// table, or SQL keywords and operators, for insertion into a search
// condition, a script or an SQL text; the caller inserts the chosen entry.
#pragma once
#include <string>
#include <vector>

#include "platform/ui/dialog.h"

class CTQTable;
class QListWidget;
class QRadioButton;

namespace riz {

class CFieldsKeywordsDlg : public tqui::Dialog {
  Q_OBJECT
 public:
  // table: the table whose columns are offered; may be null.
  explicit CFieldsKeywordsDlg(CTQTable* table, QWidget* parent = nullptr);

  // The chosen entry; empty when nothing was selected.
  const std::string& GetResult() const { return result_; }
  const std::vector<std::string>& Keywords() const { return keywords_; }

  bool OnInitDialog() override;
  bool OnCommand(int id) override;
  void OnOK() override;
  void ShowFields();
  void ShowKeywords();

 private:
  CTQTable* table_;
  std::vector<std::string> keywords_;
  std::string result_;
  QRadioButton *fields_, *keywordsButton_;
  QListWidget* list_;
};

}  // namespace riz
