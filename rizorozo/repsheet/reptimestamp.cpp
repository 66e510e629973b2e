// The Timestamp page: filling the two lists from the sheet's timestamp
// columns, the buttons that add, remove and order them, and the store that
// turns the lists back into the collection.
#include "rizorozo/repsheet/reptimestamp.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "catalog/tqsysincrcol.h"
#include "catalog/tqsysreplica.h"
#include "foundation/ctqutils/tqcollection.h"
#include "platform/ui/uiservices.h"
#include "rizorozo/mapping/selectcolumndlg.h"
#include "rizorozo/repsheet/repids.h"
#include "rizorozo/repsheet/repmessages.h"
#include "rizorozo/repsheet/reppagectrls.h"
#include "rizorozo/repsheet/repsheet.h"

namespace riz {

namespace {

// Moves timestamp columns between the sheet's m_pIncrCols collection and two ordered lists, source
// and target. FillLists reads the collection when the page opens or becomes active, the buttons
// edit the lists, and SaveToReplica rebuilds the collection when the page is applied, left or
// stepped through in the wizard. The order of a list is stored as ColPos. ReplicaType decides what
// can be edited: type 3 uses both lists, type 1 just the source. Rows gathers the CTQSysIncrCol
// objects of a collection and gives an empty vector for a null one.
std::vector<CTQSysIncrCol*> Rows(CTQCollection* c) {
  std::vector<CTQSysIncrCol*> rows;
  if (!c) return rows;
  CTQObject* obj = nullptr;
  for (POSITION pos = c->GetStartObjectPosition(); pos && c->GetNextObject(pos, obj) == 0;)
    if (auto* row = dynamic_cast<CTQSysIncrCol*>(obj)) rows.push_back(row);
  return rows;
}

}  // namespace

CRepTimestamp::CRepTimestamp() : CRepPage(IDD_REP_TIMESTAMP, "Timestamp Specification", "Timestamp") {
  repmsg::RegisterStrings();
}

void CRepTimestamp::CreateControls() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(12, 52, 12, 12);
  auto* groups = new QHBoxLayout;
  // The four buttons take the numbers right after the list's id, listId + 1 to listId + 4, so
  // those ids must stay free for them.
  auto build = [&](Side& s, const char* title, int listId) {
    auto* g = new QGroupBox(title, this);
    auto* grid = new QHBoxLayout(g);
    s.list = new QListWidget(g);
    tqui::SetControlId(s.list, listId);
    grid->addWidget(s.list, 1);
    auto* buttons = new QVBoxLayout;
    auto button = [&](const char* text, int id) {
      auto* b = new QPushButton(text, g);
      tqui::SetControlId(b, id);
      buttons->addWidget(b);
      return b;
    };
    s.add = button("&Add...", listId + 1);
    s.remove = button("&Remove", listId + 2);
    s.up = button("Move &Up", listId + 3);
    s.down = button("Move &Down", listId + 4);
    buttons->addStretch();
    grid->addLayout(buttons);
    groups->addWidget(g);
  };
  build(source_, "Source TimeStamp", IDC_TS_SOURCE_LIST);
  build(target_, "Target Timestamp", IDC_TS_TARGET_LIST);
  outer->addLayout(groups, 1);
  composite_ = new QCheckBox("Replicate a record only if all Timestamp Columns have changed", this);
  tqui::SetControlId(composite_, IDC_TS_COMPOSITE);
  outer->addWidget(composite_);

  // src is captured by value because the handlers outlive the loop variable.
  for (bool src : {true, false}) {
    Side& s = side(src);
    connect(s.add, &QPushButton::clicked, this, [this, src] { OnAdd(src); });
    connect(s.remove, &QPushButton::clicked, this, [this, src] { OnRemove(src); });
    connect(s.up, &QPushButton::clicked, this, [this, src] { OnMove(src, -1); });
    connect(s.down, &QPushButton::clicked, this, [this, src] { OnMove(src, 1); });
    connect(s.list, &QListWidget::currentRowChanged, this, [this, src] { UpdateButtons(src); });
  }
}

bool CRepTimestamp::OnInitDialog() {
  FillLists();
  return true;
}

// The job type, the lock and the collection belong to the sheet and can change while another page
// is active, so the lists are read again at each activation.
bool CRepTimestamp::OnSetActive() {
  FillLists();
  return CRepPage::OnSetActive();
}

void CRepTimestamp::ReloadLists() {
  // Before the window exists there are no lists to fill; OnInitDialog reads them later.
  if (HasWindow()) FillLists();
}

std::vector<std::string> CRepTimestamp::Entries(bool source) const {
  std::vector<std::string> out;
  const QListWidget* list = side(source).list;
  if (!list) return out;
  for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
  return out;
}

// The comparison is exact, so names that differ in case count as different columns. Unlike
// Entries, it expects the lists to exist already.
bool CRepTimestamp::Holds(bool source, const std::string& name) const {
  const QListWidget* list = side(source).list;
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->text().toStdString() == name) return true;
  return false;
}

void CRepTimestamp::FillLists() {
  CRepPropSheet* sheet = RepSheet();
  if (!sheet || !source_.list) return;
  const CTQSysReplica& job = *sheet->m_pReplica;
  std::vector<CTQSysIncrCol*> rows = Rows(sheet->m_pIncrCols);
  // An empty collection leaves the lists as they stand; otherwise both are rebuilt from it.
  if (!rows.empty()) {
    source_.list->clear();
    target_.list->clear();
    // The collection's iteration order need not be the stored order, so ColPos restores it; rows
    // with equal positions keep the order they came in.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const CTQSysIncrCol* a, const CTQSysIncrCol* b) { return a->ColPos < b->ColPos; });
    for (const CTQSysIncrCol* row : rows) {
      bool src = row->IncrColType == TQ_INCRCOL_SOURCE;
      // Target rows count for type 3 alone. Being left off the list here, they are deleted at the
      // next SaveToReplica.
      if (row->IncrColType == TQ_INCRCOL_TARGET && job.ReplicaType != 3) continue;
      if (!src && row->IncrColType != TQ_INCRCOL_TARGET) continue;
      if (!Holds(src, row->IncrColName)) side(src).list->addItem(QString::fromStdString(row->IncrColName));
    }
  }
  for (QWidget* w : findChildren<QWidget*>()) w->setEnabled(false);
  // A child of a disabled parent stays disabled whatever its own flag says, so the groups must be
  // on before a list or button inside them can be.
  for (QGroupBox* g : findChildren<QGroupBox*>()) g->setEnabled(true);
  auto enableSide = [&](bool src, bool withAdd) {
    Side& s = side(src);
    const int n = s.list->count();
    s.list->setEnabled(true);
    s.add->setEnabled(withAdd);
    s.remove->setEnabled(n > 0);
    s.up->setEnabled(n > 1);
    s.down->setEnabled(n > 1);
  };
  if (!sheet->m_bHistoryLocked) {
    if (job.ReplicaType == 1 || job.ReplicaType == 3) enableSide(true, true);
    if (job.ReplicaType == 3) enableSide(false, true);
    if (job.ReplicaType == 2) enableSide(false, false);
  }
  composite_->setEnabled(!sheet->m_bHistoryLocked && (source_.list->count() > 1 || target_.list->count() > 1));
  source_.list->setCurrentRow(-1);
  target_.list->setCurrentRow(-1);
  source_.list->clearSelection();
  target_.list->clearSelection();
  // Set last, because the row changes above can run UpdateButtons and through it
  // UpdateCompositeBox, which may clear the tick.
  composite_->setChecked(job.CompositeTS != 0);
}

void CRepTimestamp::UpdateButtons(bool source) {
  Side& s = side(source);
  if (!s.list->isEnabled()) return;  // a locked list keeps its buttons off
  const int n = s.list->count(), sel = s.list->currentRow();
  s.remove->setEnabled(n >= 1);
  // With no row selected sel is -1, and both move buttons stay on for two or more entries; OnMove
  // ignores such a click. With three entries, row 0 turns Up off and row 2 turns Down off.
  s.up->setEnabled(n >= 2 && sel != 0);
  s.down->setEnabled(n >= 2 && sel != n - 1);
  UpdateCompositeBox();
}

// Clearing the tick along with disabling the box matters: SaveToReplica reads the tick alone and
// would otherwise store CompositeTS 1 for single columns.
void CRepTimestamp::UpdateCompositeBox() {
  const bool several = source_.list->count() > 1 || target_.list->count() > 1;
  composite_->setEnabled(several);
  if (!several) composite_->setChecked(false);
}

void CRepTimestamp::OnAdd(bool source) {
  CRepPropSheet* sheet = RepSheet();
  if (!sheet) return;
  CSelectColumnDlg dialog(source ? sheet->m_pSrcTable : sheet->m_pTgtTable, this);
  if (dialog.DoModal() == tqui::IDOK && !dialog.GetResult().empty()) {
    QListWidget* list = side(source).list;
    if (!Holds(source, dialog.GetResult())) {
      list->addItem(QString::fromStdString(dialog.GetResult()));
      list->setCurrentRow(list->count() - 1);
    }
  }
  UpdateButtons(source);
  // A target column is stored at once, while a source column waits for a later store: for type 3,
  // storing it while the target list is still empty would be refused.
  if (!source) SaveToReplica();
}

void CRepTimestamp::OnRemove(bool source) {
  QListWidget* list = side(source).list;
  const int sel = list->currentRow();
  if (sel >= 0 && sel < list->count()) {
    // takeItem hands the item over to the caller, so it has to be deleted here.
    delete list->takeItem(sel);
    // Selection goes to the entry above: removing row 2 selects row 1, and removing row 0 selects
    // the new row 0.
    if (list->count() > 0) list->setCurrentRow(sel > 0 ? sel - 1 : 0);
  }
  UpdateButtons(source);
}

void CRepTimestamp::OnMove(bool source, int step) {
  QListWidget* list = side(source).list;
  const int sel = list->currentRow(), to = sel + step;
  if (sel >= 0 && to >= 0 && to < list->count()) {
    QListWidgetItem* item = list->takeItem(sel);
    list->insertItem(to, item);
    list->setCurrentRow(to);
  }
  UpdateButtons(source);
}

bool CRepTimestamp::SaveToReplica() {
  CRepPropSheet* sheet = RepSheet();
  if (!sheet || !HasWindow()) return true;
  CTQSysReplica& job = *sheet->m_pReplica;
  const std::vector<std::string> sources = Entries(true), targets = Entries(false);
  // Type 3 needs columns on both sides or on neither. Returning here leaves the job and its
  // collection untouched.
  if (job.ReplicaType == 3) {
    if (!sources.empty() && targets.empty()) {
      tqui::ShowMessage(repmsg::kSourceTimestampNeedsTarget, tqui::MB_OK, this);
      return false;
    }
    if (!targets.empty() && sources.empty()) {
      tqui::ShowMessage(repmsg::kTargetTimestampNeedsSource, tqui::MB_OK, this);
      return false;
    }
  }
  // The collection is built anew: rows that a list still holds move over
  // (keeping what the catalog stored with them), the others are deleted.
  auto kept = std::make_unique<CTQCollection>(10);
  // The pointers are gathered before the collection is cleared because the steps below still use
  // them: each row ends up in kept or is deleted.
  std::vector<CTQSysIncrCol*> rows = Rows(sheet->m_pIncrCols);
  if (sheet->m_pIncrCols) sheet->m_pIncrCols->ClearCollection();
  // Matches by type and exact name, then numbers from 1. With stored rows A, B, C and a list of C,
  // A, row C gets ColPos 1, A gets 2, and B stays in rows to be deleted.
  auto place = [&](short type, const std::vector<std::string>& names) {
    for (size_t i = 0; i < names.size(); ++i) {
      auto it = std::find_if(rows.begin(), rows.end(), [&](const CTQSysIncrCol* r) {
        return r && r->IncrColType == type && r->IncrColName == names[i];
      });
      CTQSysIncrCol* row = nullptr;
      if (it != rows.end()) {
        row = *it;
        *it = nullptr;
      } else {
        row = new CTQSysIncrCol;
        row->ReplicaName = job.ReplicaName;
        row->IncrColName = names[i];
        row->IncrColType = type;
      }
      row->ColPos = static_cast<short>(i + 1);
      // A row that kept does not accept has no other owner at this point.
      if (kept->AddObject(row->GetKey().c_str(), row) != 0) delete row;
    }
  };
  place(TQ_INCRCOL_SOURCE, sources);
  place(TQ_INCRCOL_TARGET, targets);
  for (CTQSysIncrCol* r : rows) delete r;
  delete sheet->m_pIncrCols;
  sheet->m_pIncrCols = kept.release();
  job.CompositeTS = composite_->isChecked() ? 1 : 0;
  return true;
}

bool CRepTimestamp::OnApply() { return SaveToReplica() && CRepPage::OnApply(); }

bool CRepTimestamp::OnKillActive() { return SaveToReplica(); }

int CRepTimestamp::OnWizardNext() {
  if (!SaveToReplica()) return -1;
  // Without source timestamp columns the wizard passes over the conflict page.
  return source_.list->count() > 0 ? IDD_REP_CONFLICT : IDD_REP_EXEC_CONTROL;
}

int CRepTimestamp::OnWizardBack() {
  if (!SaveToReplica()) return -1;
  CRepPropSheet* sheet = RepSheet();
  return sheet && sheet->m_bResponseHierarchy ? IDD_REP_DISCUSSION : IDD_REP_PARAMS;
}

}  // namespace riz
