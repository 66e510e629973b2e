// Fields & Keywords: the two radio buttons, the sorted list and the choice.
#include "rizorozo/mapping/fieldskeywordsdlg.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "foundation/dilcore/tqfield.h"
#include "foundation/dilcore/tqtable.h"
#include "rizorozo/mapping/mappingids.h"

namespace riz {

// Offers a sorted pick list that holds either a table's column names or a fixed set of SQL
// keywords and operators. The constructor only builds the widgets and their connections;
// OnInitDialog supplies the keywords and shows the columns first. A click on either radio button
// refills the one shared list, and OnOK copies the chosen text into the result before closing.
// ShowKeywords gives an empty list until OnInitDialog has run.
CFieldsKeywordsDlg::CFieldsKeywordsDlg(CTQTable* table, QWidget* parent)
    : tqui::Dialog(IDD_FIELDS_KEYWORDS, parent), table_(table) {
  setWindowTitle("Fields & Keywords");
  auto* outer = new QVBoxLayout(this);
  auto* radios = new QHBoxLayout;
  fields_ = new QRadioButton("&Fields", this);
  tqui::SetControlId(fields_, IDC_FK_FIELDS);
  keywordsButton_ = new QRadioButton("&Keywords", this);
  tqui::SetControlId(keywordsButton_, IDC_FK_KEYWORDS);
  radios->addWidget(fields_);
  radios->addWidget(keywordsButton_);
  radios->addStretch();
  outer->addLayout(radios);
  list_ = new QListWidget(this);
  tqui::SetControlId(list_, IDC_PICK_LIST);
  list_->setSortingEnabled(true);
  list_->setMinimumSize(220, 200);
  outer->addWidget(list_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(AddButton(tqui::IDOK, "OK", true));
  buttons->addWidget(AddButton(tqui::IDCANCEL, "Cancel"));
  outer->addLayout(buttons);
  connect(fields_, &QRadioButton::clicked, this, [this] { ShowFields(); });
  connect(keywordsButton_, &QRadioButton::clicked, this, [this] { ShowKeywords(); });
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] { OnOK(); });
}

bool CFieldsKeywordsDlg::OnInitDialog() {
  // "IS NOT " and "NOT LIKE " end in a blank that travels through the item text into the result
  // unchanged. The order here does not matter for display, as the list sorts itself.
  keywords_ = {"AND", "IS", "IS NOT ", "LIKE", "NULL", "NOT NULL", "OR", "USER", "=", "<",
               ">",   "+",  "-",       "*",    "/",    "NOT LIKE ", "<=", ">=",   "<>"};
  // setChecked does not emit clicked, so the list has to be filled by the explicit call that
  // follows.
  fields_->setChecked(true);
  ShowFields();
  return true;
}

void CFieldsKeywordsDlg::ShowFields() {
  // Clearing comes before the early returns, so a null table or a failed start leaves an empty
  // list, not stale keywords.
  list_->clear();
  if (!table_) return;
  POSITION pos = nullptr;
  if (table_->GetStartFieldPosition(pos) != 0) return;
  // Zero means success; the walk ends at a null position, a nonzero result or a null field.
  for (CTQField* field = nullptr; pos && table_->GetNextField(pos, field) == 0 && field;)
    list_->addItem(QString::fromStdString(field->GetName()));
}

void CFieldsKeywordsDlg::ShowKeywords() {
  list_->clear();
  for (const std::string& k : keywords_) list_->addItem(QString::fromStdString(k));
}

void CFieldsKeywordsDlg::OnOK() {
  QListWidgetItem* item = list_->currentItem();
  // In Qt an item can be current without being selected; that case gives an empty result, yet the
  // dialog still closes with IDOK, so callers must test the text too.
  result_ = item && item->isSelected() ? item->text().toStdString() : "";
  EndDialog(tqui::IDOK);
}

bool CFieldsKeywordsDlg::OnCommand(int id) { return tqui::Dialog::OnCommand(id); }

}  // namespace riz
