// Define Column Mapping: the two column lists, the mapping grid, the
// buttons that add, match and remove pairs, and OK's checks and result.
#include "rizorozo/mapping/columnmappingdlg.h"

#include <QFontMetrics>
#include <QFrame>
#include <algorithm>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "catalog/tqsysfield.h"
#include "catalog/tqsyskey.h"
#include "foundation/ctqutils/tqcollection.h"
#include "foundation/dilcore/tqdatabase.h"
#include "foundation/dilcore/tqfield.h"
#include "foundation/dilcore/tqtable.h"
#include "platform/ui/stringtable.h"
#include "platform/ui/uiservices.h"
#include "rizorozo/mapping/addmappingdlg.h"
#include "rizorozo/mapping/mappingids.h"

namespace riz {

namespace {

// Edits the pairs of source and target columns of two tables and returns them as a collection of
// CTQSysField objects. The mapping grid is the working state: LoadMappings fills it from the
// collection passed in, the buttons change it, and OnOK builds a new collection from it. The two
// column lists derive from the tables and, in unmapped mode, leave out what the grid already
// holds, so they are refilled after the grid changes. The texts of the two Show buttons are the
// only record of each list's mode. The purpose decides whether keys and transformations can be
// edited.
constexpr const char* kShowAll = "Show All";
constexpr const char* kShowUnmapped = "Show Unmapped";
// IsKeyRow compares a locked key cell with this exact text, so the spaces count.
constexpr const char* kKeyMark = " X ";

// Reserves a place in the layout under a control id; OnInitDialog later attaches a grid to that
// id.
QFrame* Placeholder(QWidget* parent, int id) {
  auto* f = new QFrame(parent);
  tqui::SetControlId(f, id);
  return f;
}

std::string TableName(CTQTable* table) { return table ? table->GetTableName() : std::string(); }

}  // namespace

// Only builds the controls; the tables and the collection are not read until OnInitDialog. The
// pointers are kept as given, so the tables must outlive the dialog, and OnOK deletes the
// collection passed as fields.
CColumnMappingDlg::CColumnMappingDlg(CTQSession* srcSession, CTQDatabase* srcDatabase, CTQTable* srcTable,
                                     CTQSession* tgtSession, CTQDatabase* tgtDatabase, CTQTable* tgtTable,
                                     CTQCollection* fields, bool keysLocked, int purpose, QWidget* parent)
    : tqui::Dialog(IDD_COLUMN_MAPPING, parent),
      srcSession_(srcSession),
      srcDatabase_(srcDatabase),
      srcTable_(srcTable),
      tgtSession_(tgtSession),
      tgtDatabase_(tgtDatabase),
      tgtTable_(tgtTable),
      fields_(fields),
      keysLocked_(keysLocked),
      purpose_(purpose) {
  setWindowTitle("Define Column Mapping");
  SetHelpTopic(kColumnMappingHelpTopic);
  auto* outer = new QVBoxLayout(this);

  auto* lists = new QGridLayout;
  sourceLabel_ = new QLabel(this);
  tqui::SetControlId(sourceLabel_, IDC_MAP_SOURCE_LABEL);
  targetLabel_ = new QLabel(this);
  tqui::SetControlId(targetLabel_, IDC_MAP_TARGET_LABEL);
  lists->addWidget(sourceLabel_, 0, 0);
  lists->addWidget(targetLabel_, 0, 2);
  auto* sourceHolder = Placeholder(this, IDC_MAP_SOURCE_LIST);
  auto* targetHolder = Placeholder(this, IDC_MAP_TARGET_LIST);
  // A list shows its two columns (100 + 50) beside a scroll bar.
  sourceHolder->setMinimumSize(190, 180);
  targetHolder->setMinimumSize(190, 180);
  lists->addWidget(sourceHolder, 1, 0);
  lists->addWidget(targetHolder, 1, 2);

  auto* middle = new QVBoxLayout;
  middle->addWidget(AddButton(IDC_MAP_ADD, "&Add"));
  addTransform_ = AddButton(IDC_MAP_ADD_TRANSFORM, "Add with &Data Transformation...");
  middle->addWidget(addTransform_);
  middle->addWidget(AddButton(IDC_MAP_MATCH, "&Match"));
  middle->addStretch();
  lists->addLayout(middle, 1, 1);
  showAllSource_ = AddButton(IDC_MAP_SHOW_ALL_SOURCE, kShowAll);
  showAllTarget_ = AddButton(IDC_MAP_SHOW_ALL_TARGET, kShowAll);
  // The buttons name what the next click does; both texts must fit.
  const int showWidth = fontMetrics().horizontalAdvance(kShowUnmapped) + 24;
  showAllSource_->setMinimumWidth(showWidth);
  showAllTarget_->setMinimumWidth(showWidth);
  lists->addWidget(showAllSource_, 2, 0, Qt::AlignLeft);
  lists->addWidget(showAllTarget_, 2, 2, Qt::AlignLeft);
  lists->setColumnStretch(0, 1);
  lists->setColumnStretch(2, 1);
  outer->addLayout(lists);

  auto* lower = new QHBoxLayout;
  auto* mappingHolder = Placeholder(this, IDC_MAP_GRID);
  mappingHolder->setMinimumSize(640, 200);
  lower->addWidget(mappingHolder, 1);
  auto* side = new QVBoxLayout;
  side->addWidget(AddButton(IDC_MAP_REMOVE, "&Remove"));
  side->addWidget(AddButton(IDC_MAP_CLEAR_ALL, "Clear A&ll"));
  side->addStretch();
  side->addWidget(AddButton(tqui::IDOK, "OK", true));
  side->addWidget(AddButton(tqui::IDCANCEL, "Cancel"));
  side->addWidget(AddButton(tqui::IDHELP, "&Help"));
  lower->addLayout(side);
  outer->addLayout(lower, 1);

  sourceList_ = new CMappingGrid(this);
  targetList_ = new CMappingGrid(this);
  mappings_ = new CMappingGrid(this);
  // The grids stay hidden until OnInitDialog attaches them to their placeholders.
  for (CMappingGrid* g : {sourceList_, targetList_, mappings_}) g->hide();
}

// The order of steps matters: grids are attached, then given pens and columns, then the mappings
// are loaded, and only then are the lists filled, because FillList looks in the mapping grid to
// see which columns are taken.
bool CColumnMappingDlg::OnInitDialog() {
  const std::string sourceName = TableName(srcTable_), targetName = TableName(tgtTable_);
  sourceLabel_->setText(QString::fromStdString(sourceName));
  targetLabel_->setText(QString::fromStdString(targetName));
  tqui::WaitCursor wait;
  sourceList_->AttachToDlgItem(this, IDC_MAP_SOURCE_LIST);
  targetList_->AttachToDlgItem(this, IDC_MAP_TARGET_LIST);
  mappings_->AttachToDlgItem(this, IDC_MAP_GRID);
  // The grids keep the room their placeholders asked for.
  sourceList_->setMinimumSize(190, 180);
  targetList_->setMinimumSize(190, 180);
  mappings_->setMinimumSize(640, 200);
  // AddPen returns a number for one grid, so each grid gets its own even though the colour is the
  // same.
  borderPen_ = mappings_->AddPen(QColor(192, 192, 192));
  sourcePen_ = sourceList_->AddPen(QColor(192, 192, 192));
  targetPen_ = targetList_->AddPen(QColor(192, 192, 192));
  SetupGrid(sourceList_, {{"Name", 100}, {"Type", 50}});
  SetupGrid(targetList_, {{"Name", 100}, {"Type", 50}});
  // Without job columns the key column is still there with width 0. That keeps source names in
  // column 1 and target names in column 2 for the methods that read the grid.
  if (purpose_ == kMapJobColumns)
    SetupGrid(mappings_, {{"Key", 30},
                          {sourceName, 100},
                          {targetName, 100},
                          {"Input Data Transformation", 100},
                          {"Output Data Transformation", 100}});
  else
    SetupGrid(mappings_, {{"", 0}, {sourceName, 185}, {targetName, 185}});
  if (fields_) LoadMappings();
  FillList(true, kUnmappedColumns);
  FillList(false, kUnmappedColumns);
  // The other purposes map key or lookup columns and have no transformation columns. Purposes up
  // to 3 get the parent title, 4 and 5 the reference or child title, and higher ones the lookup
  // title.
  if (purpose_ != kMapJobColumns) {
    addTransform_->setEnabled(false);
    if (purpose_ <= 3)
      setWindowTitle("Mapping Parent Discussion Key Columns");
    else if (purpose_ <= 5)
      setWindowTitle("Mapping Reference / Child Discussion Key Columns");
    else
      setWindowTitle("Mapping Lookup/Reference Column in Child to Parent");
  }
  return true;
}

// Sets up headings and widths and leaves the grid with no rows. Row -1 is the heading row.
void CColumnMappingDlg::SetupGrid(CMappingGrid* grid, const std::vector<std::pair<std::string, int>>& columns) {
  grid->SetSideHeadingWidth(0);
  grid->SetSelectionMode(1);
  grid->SetColCount(static_cast<int>(columns.size()));
  const QFontMetrics metrics(font());
  for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
    // A heading wider than its column's width widens the column so it
    // reads whole; a hidden column stays hidden.
    int width = columns[c].second;
    // A heading that measures 130 pixels over a width of 100 gives a column of 138. A width of 0
    // skips this, as it marks a hidden column.
    if (width > 0) width = std::max(width, metrics.horizontalAdvance(QString::fromStdString(columns[c].first)) + 8);
    grid->SetColWidth(c, width);
    grid->SetCellText(c, -1, columns[c].first.c_str());
    grid->SetCellAlignment(c, -1, SheetAlignLeft);
  }
  grid->SetRowCount(0);
}

// The caption names the next click, not the present state: a button that reads Show All belongs to
// a list that now shows only unmapped columns.
bool CColumnMappingDlg::ShowsUnmapped(bool source) const {
  return (source ? showAllSource_ : showAllTarget_)->text() == kShowAll;
}

// Writes a whole row, which must already exist in the grid. The key cell takes one of two forms,
// text when keys are locked and a check box otherwise, and IsKeyRow has to read the same form
// back.
void CColumnMappingDlg::SetMappingRow(SheetRow row, bool key, const std::string& source, const std::string& target,
                                      const std::string& input, const std::string& output) {
  CSheetCell cell;
  cell.SetBorderPen(borderPen_);
  if (keysLocked_) {
    cell.SetText(key ? kKeyMark : "");
    cell.SetReadOnly(1);
  } else {
    cell.SetCellType(SheetTypeCheckBox);
    cell.SetCellTypeEx(0x200);
    cell.SetNumber(key ? 1 : 0);
  }
  mappings_->SetCell(0, row, &cell);
  auto text = [&](int col, const std::string& value) {
    CSheetCell c;
    c.SetBorderPen(borderPen_);
    c.SetText(value);
    mappings_->SetCell(col, row, &c);
  };
  text(1, source);
  text(2, target);
  // Columns 3 and 4 exist only in the grid for job columns.
  if (purpose_ == kMapJobColumns) {
    text(3, input);
    text(4, output);
  }
}

// Turns the collection into grid rows; any nonzero KeyPos marks the row as a key.
void CColumnMappingDlg::LoadMappings() {
  int n = 0;
  fields_->GetCollectionSize(n);
  mappings_->SetRowCount(n);
  SheetRow row = 0;
  CTQObject* obj = nullptr;
  for (POSITION pos = fields_->GetStartObjectPosition(); pos && fields_->GetNextObject(pos, obj) == 0;) {
    auto* f = dynamic_cast<CTQSysField*>(obj);
    // Members of another type are skipped, so row counts only the rows really written.
    if (!f) continue;
    SetMappingRow(row++, f->KeyPos != 0, f->FieldName, f->TargetFieldName, f->InMapping, f->OutMapping);
  }
  // Drops the spare rows at the end: with five members of which one is skipped, row ends at 4 and
  // the grid shrinks from 5 to 4.
  if (row != n) mappings_->SetRowCount(row);
  SortMappings();
}

// Orders the rows by source column name. OnOK numbers fields and keys in the grid's order, so
// sorting also affects the saved positions.
void CColumnMappingDlg::SortMappings() {
  const int col = 1;
  mappings_->SortBy(&col, 1);
  mappings_->RedrawAll();
}

// Reads the columns from the table anew each time, leaves out mapped ones if asked, and sorts by
// name. It does not touch the Show button, so the caller must pass a mode that agrees with the
// caption or change the caption afterwards.
void CColumnMappingDlg::FillList(bool source, int mode) {
  CTQTable* table = source ? srcTable_ : tgtTable_;
  CMappingGrid* list = source ? sourceList_ : targetList_;
  // Without a table the list stays as it is, and no message appears.
  if (!table) return;
  std::vector<std::pair<std::string, std::string>> rows;
  POSITION pos = nullptr;
  if (table->GetStartFieldPosition(pos) != 0) {
    std::string error = table->GetNativeErrorText();
    // The table's own error text comes first; the database's is used only when the table has none.
    if (error.empty() && table->GetDatabase()) error = table->GetDatabase()->GetNativeErrorText();
    tqui::ShowMessage(error, tqui::MB_OK, this);
    tqui::ShowMessage(tqui::FormatText("Could not connect to table <%s>", {table->GetTableName()}), tqui::MB_OK, this);
    list->SetRowCount(0);
    return;
  }
  for (CTQField* field = nullptr; pos && table->GetNextField(pos, field) == 0 && field;) {
    tagTQFieldInfo info;
    field->GetFieldInfo(info);
    if (mode == kUnmappedColumns) {
      bool mapped = false;
      // A source column is looked up in grid column 1 and a target column in column 2. The
      // comparison is exact, including upper and lower case.
      for (SheetRow r = 0; r < mappings_->GetRowCount() && !mapped; ++r)
        mapped = mappings_->CellText(source ? 1 : 2, r) == info.name;
      if (mapped) continue;
    }
    rows.emplace_back(info.name, info.nativeTypeName);
  }
  // Going through zero rows discards the old cells before the new ones are written.
  list->SetRowCount(0);
  list->SetRowCount(static_cast<SheetRow>(rows.size()));
  for (SheetRow r = 0; r < static_cast<SheetRow>(rows.size()); ++r) {
    for (int c = 0; c < 2; ++c) {
      CSheetCell cell;
      cell.SetBorderPen(source ? sourcePen_ : targetPen_);
      cell.SetText(c == 0 ? rows[r].first : rows[r].second);
      list->SetCell(c, r, &cell);
    }
  }
  // The data source's type names read whole.
  const QFontMetrics metrics(font());
  // The type column is at least 50 wide and grows with the longest name: 70 pixels of text give
  // 82.
  int typeWidth = 50;
  for (const auto& row : rows)
    typeWidth = std::max(typeWidth, metrics.horizontalAdvance(QString::fromStdString(row.second)) + 12);
  list->SetColWidth(1, typeWidth);
  const int col = 0;
  list->SortBy(&col, 1);
  list->RedrawAll();
}

// Refills a list in the mode it already has, for use after the mappings have changed.
void CColumnMappingDlg::FillListByButton(bool source) {
  FillList(source, ShowsUnmapped(source) ? kUnmappedColumns : kAllColumns);
}

// Takes the current row of each list as a pair. If one side gives no name, it borrows the other's:
// source "City" with an empty target list gives City to City. It returns false only when both
// sides are empty.
bool CColumnMappingDlg::ResolvePair(std::string& source, std::string& target) {
  // The current row is read only if the list has rows, as an empty list has no cell to read.
  source = sourceList_->GetRowCount() > 0 ? sourceList_->CellText(0, sourceList_->GetCurrentRow()) : "";
  target = targetList_->GetRowCount() > 0 ? targetList_->CellText(0, targetList_->GetCurrentRow()) : "";
  if (source.empty() && target.empty()) return false;
  if (target.empty()) target = source;
  if (source.empty()) source = target;
  return true;
}

// Appends one pair, not marked as key. With updateLists the column lists follow and the grid is
// sorted; without it the caller must refill the lists and sort, as OnMatch does.
void CColumnMappingDlg::AddMapping(const std::string& source, const std::string& target, const std::string& input,
                                   const std::string& output, bool updateLists) {
  // The same pair is not added twice, and the lists then do not move either. One source column may
  // still be mapped to several targets.
  for (SheetRow r = 0; r < mappings_->GetRowCount(); ++r)
    if (mappings_->CellText(1, r) == source && mappings_->CellText(2, r) == target) return;
  mappings_->AppendRow();
  SetMappingRow(mappings_->GetRowCount() - 1, false, source, target, input, output);
  if (!updateLists) return;
  for (bool side : {true, false}) {
    CMappingGrid* list = side ? sourceList_ : targetList_;
    if (list->GetRowCount() == 0) continue;
    const SheetRow current = list->GetCurrentRow();
    // A list of unmapped columns loses the row just used. A list of all columns moves to the next
    // row instead, so that pressing Add again takes the next pair, and it stays put on the last
    // row.
    if (ShowsUnmapped(side))
      list->DeleteRow(current);
    else if (current + 1 < list->GetRowCount())
      list->GotoRow(current + 1);
  }
  SortMappings();
}

void CColumnMappingDlg::OnAdd() {
  std::string source, target;
  if (ResolvePair(source, target)) AddMapping(source, target, "", "", true);
}

void CColumnMappingDlg::OnAddWithTransformation() {
  std::string source, target;
  if (!ResolvePair(source, target)) return;
  // A cancelled dialog adds nothing; the pair is stored only together with the chosen
  // transformations.
  CAddMappingDlg dialog(TableName(srcTable_), source, this);
  if (dialog.DoModal() != tqui::IDOK) return;
  AddMapping(source, target, dialog.InputTransformation(), dialog.OutputTransformation(), true);
}

void CColumnMappingDlg::OnRemove() {
  if (mappings_->GetRowCount() == 0) return;
  mappings_->DeleteRow(mappings_->GetCurrentRow());
  // The removed columns may be free again, so lists of unmapped columns are refilled. A list that
  // shows all columns is not affected.
  for (bool side : {true, false})
    if (ShowsUnmapped(side)) FillList(side, kUnmappedColumns);
}

void CColumnMappingDlg::OnClearAll() {
  // Deleting from the last row up keeps the numbers of the remaining rows valid.
  for (SheetRow r = mappings_->GetRowCount() - 1; r >= 0; --r) mappings_->DeleteRow(r);
  FillListByButton(true);
  FillListByButton(false);
}

// Pairs every listed source column with the target columns of the same name, ignoring case. Only
// what the lists show takes part, so in unmapped mode columns already mapped are left out.
void CColumnMappingDlg::OnMatch() {
  const SheetRow sources = sourceList_->GetRowCount();
  // The lists must not change during the loops, which is why AddMapping is called with updateLists
  // false; the refills and the sort come once at the end.
  for (SheetRow s = 0; s < sources; ++s) {
    const std::string name = sourceList_->CellText(0, s);
    // With an empty target list, each source column is mapped to a target of its own name.
    if (targetList_->GetRowCount() == 0) {
      AddMapping(name, name, "", "", false);
      continue;
    }
    const QString q = QString::fromStdString(name);
    for (SheetRow t = 0; t < targetList_->GetRowCount(); ++t) {
      const std::string other = targetList_->CellText(0, t);
      // Both spellings are kept as they are: "custid" and "CustID" are paired as (custid, CustID).
      // The inner loop goes on after a hit, so targets that differ only in case are each added.
      if (q.compare(QString::fromStdString(other), Qt::CaseInsensitive) == 0) AddMapping(name, other, "", "", false);
    }
  }
  FillListByButton(true);
  FillListByButton(false);
  SortMappings();
}

// Fills the list in the mode that the caption offers, then changes the caption to offer the other
// one.
void CColumnMappingDlg::OnShowAll(bool source) {
  QPushButton* button = source ? showAllSource_ : showAllTarget_;
  if (button->text() == kShowAll) {
    FillList(source, kAllColumns);
    button->setText(kShowUnmapped);
  } else {
    FillList(source, kUnmappedColumns);
    button->setText(kShowAll);
  }
}

bool CColumnMappingDlg::IsKeyRow(SheetRow row) {
  // For the other purposes each mapped column counts as a key, as the key column is hidden there.
  if (purpose_ != kMapJobColumns) return true;
  if (keysLocked_) return mappings_->CellText(0, row) == kKeyMark;
  CSheetCell cell;
  mappings_->GetCell(0, row, &cell);
  return cell.GetNumber() != 0;
}

// A job mapping needs at least one pair and one key. A failed check returns before the collection
// is touched, so the dialog stays open with the old result intact.
void CColumnMappingDlg::OnOK() {
  const SheetRow rows = mappings_->GetRowCount();
  if (purpose_ == kMapJobColumns) {
    if (rows == 0) {
      tqui::ShowMessage(
          "You did not specify any mapping between Source and Target columns. Press Add button to create a column "
          "mapping",
          tqui::MB_OK, this);
      return;
    }
    bool anyKey = false;
    for (SheetRow r = 0; r < rows && !anyKey; ++r) anyKey = IsKeyRow(r);
    if (!anyKey) {
      tqui::ShowMessage(
          "You did not select any column as key column. You must specify one or more columns that can uniquely "
          "identify each row in the Target database of replication",
          tqui::MB_OK, this);
      return;
    }
  }
  // The old collection goes with its members, since DeleteMembers runs before the delete. A caller
  // that still holds the pointer it passed to the constructor must not use it after OK.
  if (fields_) {
    fields_->DeleteMembers();
    delete fields_;
  }
  fields_ = new CTQCollection(10);
  // Keys are numbered from 1 in grid order, apart from the field positions. With rows 1 and 3 of
  // three marked, FieldPos runs 1, 2, 3 and KeyPos 1, 0, 2.
  short keyPos = 0;
  for (SheetRow r = 0; r < rows; ++r) {
    auto f = std::make_unique<CTQSysField>();
    f->FieldName = mappings_->CellText(1, r);
    f->RelationName.clear();
    f->TargetFieldName = mappings_->CellText(2, r);
    if (purpose_ == kMapJobColumns) {
      f->InMapping = mappings_->CellText(3, r);
      f->OutMapping = mappings_->CellText(4, r);
    }
    f->FieldPos = static_cast<short>(r + 1);
    f->FieldType = 0;
    f->NativeDataType = 0;
    f->FieldLen = 0;
    f->FieldScale = 0;
    f->FieldPrecision = 0;
    f->UpdateFlag = 0;
    f->MultiValue = 0;
    f->KeyPos = IsKeyRow(r) ? ++keyPos : 0;
    // The two names are joined with their lengths, so (A, BC) and (AB, C)
    // stay two mappings.
    const std::string key = TQSysJoinKey({f->FieldName, f->TargetFieldName});
    // The collection takes over the field only if AddObject returns 0; otherwise the unique_ptr
    // still owns it and frees it.
    if (fields_->AddObject(key.c_str(), f.get()) == 0) f.release();
  }
  EndDialog(tqui::IDOK);
}

bool CColumnMappingDlg::OnCommand(int id) {
  switch (id) {
    case IDC_MAP_ADD: OnAdd(); return true;
    case IDC_MAP_ADD_TRANSFORM: OnAddWithTransformation(); return true;
    case IDC_MAP_REMOVE: OnRemove(); return true;
    case IDC_MAP_CLEAR_ALL: OnClearAll(); return true;
    case IDC_MAP_MATCH: OnMatch(); return true;
    case IDC_MAP_SHOW_ALL_SOURCE: OnShowAll(true); return true;
    case IDC_MAP_SHOW_ALL_TARGET: OnShowAll(false); return true;
    // OK, Cancel and Help are not handled here and go on to the base class.
    default: return tqui::Dialog::OnCommand(id);
  }
}

}  // namespace riz
