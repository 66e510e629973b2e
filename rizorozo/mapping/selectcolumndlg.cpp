// Select Column: the table's column names, sorted; OK once one is selected.
#include "rizorozo/mapping/selectcolumndlg.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/dilcore/tqfield.h"
#include "foundation/dilcore/tqtable.h"
#include "rizorozo/mapping/mappingids.h"

namespace riz {

// Lets the user pick one column name from a table's sorted list. The constructor builds the list
// and buttons, OnInitDialog fills the list and disables OK, and a change of the current item
// enables it. A click on OK and a double-click both end in OnOK, which stores the name before
// closing.
CSelectColumnDlg::CSelectColumnDlg(CTQTable* table, QWidget* parent)
    : tqui::Dialog(IDD_SELECT_COLUMN, parent), table_(table) {
  setWindowTitle("Select Column");
  auto* outer = new QVBoxLayout(this);
  list_ = new QListWidget(this);
  tqui::SetControlId(list_, IDC_PICK_LIST);
  list_->setSortingEnabled(true);
  list_->setMinimumSize(220, 200);
  outer->addWidget(list_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  ok_ = AddButton(tqui::IDOK, "OK", true);
  buttons->addWidget(ok_);
  buttons->addWidget(AddButton(tqui::IDCANCEL, "Cancel"));
  outer->addLayout(buttons);
  connect(list_, &QListWidget::currentItemChanged, this, [this] { ok_->setEnabled(list_->currentItem()); });
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] { OnOK(); });
}

bool CSelectColumnDlg::OnInitDialog() {
  list_->clear();
  if (table_) {
    POSITION pos = nullptr;
    if (table_->GetStartFieldPosition(pos) == 0)
      for (CTQField* field = nullptr; pos && table_->GetNextField(pos, field) == 0 && field;)
        list_->addItem(QString::fromStdString(field->GetName()));
  }
  // No row starts as current, so the user has to choose deliberately.
  list_->setCurrentRow(-1);
  // Set explicitly because currentItemChanged is not emitted when the list had no current item to
  // begin with.
  ok_->setEnabled(false);
  return true;
}

void CSelectColumnDlg::OnOK() {
  QListWidgetItem* item = list_->currentItem();
  if (!item) return;  // OK is disabled until a column is selected
  // The text is copied out, so the result does not depend on the list item afterwards.
  result_ = item->text().toStdString();
  EndDialog(tqui::IDOK);
}

}  // namespace riz
