// The data-transformation sheet: its three pages, the lookup table's text
// format, OK's checks and write, and the seam the object tree opens it
// through.
#include "rizorozo/sheets/transsheet.h"

#include <QComboBox>
#include <QGroupBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "catalog/tqsyslink.h"
#include "foundation/dilcore/tqdatabase.h"
#include "foundation/dilcore/tqsession.h"
#include "foundation/dilcore/tqtable.h"
#include "grid/sheetcell.h"
#include "grid/sheetcellview.h"
#include "platform/ui/stringtable.h"
#include "platform/ui/uiservices.h"
#include "rizorozo/app.h"
#include "rizorozo/editors.h"
#include "rizorozo/rizorozoids.h"
#include "rizorozo/rizorozoview.h"
#include "rizorozo/sheets/scriptcolumns.h"
#include "rizorozo/sheets/sheetids.h"

namespace riz {

namespace {

// Edits one data transformation through three pages that share the sheet's private copy, mapping_.
// Each page fills its controls from that copy in OnInitDialog and writes them back in OnOK. Save
// first collects the pages that have a window, then checks them, then inserts or updates the row,
// and only after success touches the catalog's object in memory. The lookup table travels as two
// parallel texts, which StoreTable builds and LoadTable splits. ShowTransformationSheet picks the
// new, existing or transposed form and returns the saved name.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Shows the message first and moves the focus after it, so that the user lands on the control to
// correct once the box is closed. A null focus leaves the focus alone.
void Refuse(QWidget* parent, const std::string& text, QWidget* focus) {
  tqui::ShowMessage(text, tqui::MB_OK, parent);
  if (focus) focus->setFocus();
}

// Takes the item before the next separator of a list; false when the list
// has no separator left.
bool NextItem(const std::string& list, std::size_t& at, std::string& item) {
  std::size_t end = list.find(kTableSeparator, at);
  // On false both at and item keep their old values, so the caller must clear an item it reuses.
  // Text after the last separator is not returned: "A@@B" yields only "A".
  if (end == std::string::npos) return false;
  item = list.substr(at, end - at);
  // The 2 is the length of kTableSeparator and must change together with it.
  at = end + 2;
  return true;
}

}  // namespace

// Both texts get an item for the same rows, which keeps them parallel. The rows (A,1), (B,empty),
// (C,3) give "A@@C@@" and "1@@3@@": the half-filled row is left out of both, since an item in just
// one would shift all later pairs.
void StoreTable(const TableRows& rows, std::string& when, std::string& to) {
  when.clear();
  to.clear();
  for (const auto& [first, second] : rows) {
    if (first.empty() || second.empty()) continue;
    when += first + kTableSeparator;
    to += second + kTableSeparator;
  }
}

// Pairs the items by position, and the first list sets the length. "A@@B@@" with "1@@" gives (A,1)
// and (B,empty), while extra items in the second list are ignored.
TableRows LoadTable(const std::string& when, const std::string& to) {
  TableRows rows;
  std::size_t atWhen = 0, atTo = 0;
  std::string first, second;
  while (NextItem(when, atWhen, first)) {
    // second still holds the previous row's item when the second list runs out, so it is cleared
    // here and not repeated.
    if (!NextItem(to, atTo, second)) second.clear();
    // A row empty on both sides ends the table, even if more items follow it.
    if (first.empty() && second.empty()) break;
    rows.emplace_back(first, second);
  }
  return rows;
}

void CTransformTableGrid::OnCellDoubleClick(int, SheetRow, SheetRect*, SheetPoint*, int) { StartEdit(); }

// --- the page base ---------------------------------------------------------

CDataTransPage::CDataTransPage(CDataTransPropSheet& sheet, int templateId, const QString& caption)
    : tqui::PropertyPage(templateId, caption), sheet_(sheet) {
  SetHelpTopic(HelpTopicOf(templateId));
}

// All pages get the same object, the sheet's copy, so what one page's OnOK writes is visible to
// the others and to CheckPages.
CTQSysMapping& CDataTransPage::Mapping() const { return sheet_.Mapping(); }
bool CDataTransPage::Editing() const { return !sheet_.IsNew(); }

// --- General ---------------------------------------------------------------

CDataTransGeneral::CDataTransGeneral(CDataTransPropSheet& sheet)
    : CDataTransPage(sheet, IDD_DATATRANS_GENERAL, "General") {}

// The controls exist only after this has run. Until then the pointers are null, which is why the
// sheet asks HasWindow before it calls a page's OnOK or checks.
void CDataTransGeneral::CreateControls() {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Data Transformation Name:", this));
  nameEdit_ = new QLineEdit(this);
  tqui::SetControlId(nameEdit_, IDC_DT_NAME);
  nameEdit_->setMaxLength(254);
  layout->addWidget(nameEdit_);
  layout->addWidget(new QLabel("Comments:", this));
  comments_ = new QPlainTextEdit(this);
  tqui::SetControlId(comments_, IDC_DT_COMMENTS);
  // QPlainTextEdit has no length limit of its own, so the text is cut back to 1024 characters
  // after each change. The blocker keeps setPlainText from raising textChanged again, and the
  // cursor is moved because setPlainText puts it at the start.
  connect(comments_, &QPlainTextEdit::textChanged, this, [this] {
    if (comments_->toPlainText().size() <= 1024) return;
    QSignalBlocker block(comments_);
    comments_->setPlainText(comments_->toPlainText().left(1024));
    comments_->moveCursor(QTextCursor::End);
  });
  layout->addWidget(comments_, 1);
  // The two radio buttons share this box as parent, which makes them exclude each other.
  auto* kind = new QGroupBox("Data Transformation Specified As:", this);
  auto* kindRow = new QHBoxLayout(kind);
  script_ = new QRadioButton("VB Script", kind);
  table_ = new QRadioButton("Transformation Table", kind);
  tqui::SetControlId(script_, IDC_DT_KIND_SCRIPT);
  tqui::SetControlId(table_, IDC_DT_KIND_TABLE);
  kindRow->addWidget(script_);
  kindRow->addWidget(table_);
  kindRow->addStretch(1);
  layout->addWidget(kind);
}

bool CDataTransGeneral::OnInitDialog() {
  if (Editing()) {
    // The name is fixed once the transformation exists. CheckName relies on this and skips its
    // tests for an existing one.
    nameEdit_->setReadOnly(true);
    nameEdit_->setText(Q(Mapping().MappingName));
    comments_->setPlainText(Q(Mapping().TQComments));
    script_->setChecked((Mapping().MappingType & TQ_MAPPING_SCRIPT) != 0);
    table_->setChecked((Mapping().MappingType & TQ_MAPPING_TABLE) != 0);
  } else if (TransSheet().TransposeFrom()) {
    // A transpose carries over only table values, so the table kind is preselected.
    table_->setChecked(true);
  } else {
    script_->setChecked(true);
  }
  return true;
}

void CDataTransGeneral::OnOK() {
  name_ = nameEdit_->text().toStdString();
  Mapping().MappingName = name_;
  Mapping().TQComments = comments_->toPlainText().toStdString();
  Mapping().MappingType = static_cast<short>(GetMappingType());
}

// Returns the chosen kind as a bit, or 0 when neither button is checked, as can happen for a
// stored type with neither bit. CheckPages tests the bits separately.
int CDataTransGeneral::GetMappingType() const {
  return (script_->isChecked() ? TQ_MAPPING_SCRIPT : 0) | (table_->isChecked() ? TQ_MAPPING_TABLE : 0);
}

// The name is tested only for a new transformation, because an existing one would always find
// itself. An empty name or one that FindMapping already knows is refused with the focus on the
// name field.
bool CDataTransGeneral::CheckName() {
  if (!TransSheet().IsNew()) return true;
  std::string name = nameEdit_->text().toStdString();
  if (name.empty()) return Refuse(this, tqui::LoadString(IDS_NO_NAME), nameEdit_), false;
  if (FindMapping(name)) return Refuse(this, tqui::LoadString(IDS_TRANSFORMATION_EXISTS), nameEdit_), false;
  return true;
}

// --- VB Script -------------------------------------------------------------

CDataTransScript::CDataTransScript(CDataTransPropSheet& sheet)
    : CDataTransPage(sheet, IDD_DATATRANS_SCRIPT, "VB Script") {}

void CDataTransScript::CreateControls() {
  auto* layout = new QVBoxLayout(this);
  auto* intro = new QLabel(
      "Enter VB Script you want to use to perform Data Transformation. You do not need to Dim the fields that are "
      "part of current record. You can modify the values of those fields using the following script before the "
      "record is written to the database",
      this);
  intro->setWordWrap(true);
  layout->addWidget(intro);
  script_ = new QPlainTextEdit(this);
  tqui::SetControlId(script_, IDC_DT_SCRIPT);
  script_->setLineWrapMode(QPlainTextEdit::NoWrap);
  script_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  script_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  layout->addWidget(script_, 1);
  auto* row = new QGridLayout;
  connection_ = new QComboBox(this);
  tableName_ = new QComboBox(this);
  tqui::SetControlId(connection_, IDC_DT_CONNECTION);
  tqui::SetControlId(tableName_, IDC_DT_TABLE_NAME);
  row->addWidget(new QLabel("Connection:", this), 0, 0);
  row->addWidget(connection_, 0, 1);
  row->addWidget(new QLabel("Table Name:", this), 1, 0);
  row->addWidget(tableName_, 1, 1);
  auto* add = new QPushButton("&Add Column...", this);
  tqui::SetControlId(add, IDC_DT_ADD_COLUMN);
  add->setAutoDefault(false);
  row->addWidget(add, 1, 2);
  row->setColumnStretch(1, 1);
  layout->addLayout(row);
  connect(connection_, &QComboBox::activated, this, [this] { OnSelChangeConnection(); });
  connect(add, &QPushButton::clicked, this, [this] { OnAddColumn(); });
}

// Offers the connections of types 1 to 4, sorted by name. Without a catalog the list just stays
// empty.
bool CDataTransScript::OnInitDialog() {
  std::vector<std::string> names;
  if (CTQSysCats* cats = SysCats(); cats && cats->m_links) {
    POSITION pos = cats->m_links->GetStartObjectPosition();
    CTQObject* obj = nullptr;
    while (pos && cats->m_links->GetNextObject(pos, obj) == 0)
      if (auto* link = dynamic_cast<CTQSysLink*>(obj); link && link->ConnectionType >= 1 && link->ConnectionType <= 4)
        names.push_back(link->LinkName);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) connection_->addItem(Q(n));
  // A combo box selects its first item by itself when items are added. Clearing that makes the
  // user choose, and only the user's choice raises activated, which loads the tables.
  connection_->setCurrentIndex(-1);
  if (Editing()) script_->setPlainText(Q(Mapping().MappingScript));
  return true;
}

// Only the script is stored. Connection and table name serve to look up columns and are not part
// of the transformation.
void CDataTransScript::OnOK() { Mapping().MappingScript = script_->toPlainText().toStdString(); }

bool CDataTransScript::CheckScript() {
  if (script_->toPlainText().isEmpty())
    return Refuse(this, "You did not enter the VB Script for Data Transformation", script_), false;
  return true;
}

// Reads the table names of the chosen connection into the second list.
void CDataTransScript::OnSelChangeConnection() {
  if (connection_->currentIndex() < 0) return;
  tqui::WaitCursor wait;
  // Cleared before the lookup and the connection attempt, so a failure leaves an empty list and
  // not the tables of the connection chosen before.
  tableName_->clear();
  CTQSysLink* link = FindLink(connection_->currentText().toStdString());
  if (!link) return;
  WithConnection(this, *link, {"Could not open connection to %s", ""}, [&](CTQDatabase& db, CTQSession& session) {
    std::vector<std::string> tables;
    POSITION pos{};
    if (db.GetStartTablePosition(pos) != 0) {
      tqui::ShowMessage(session.GetNativeErrorText(), tqui::MB_OK, this);
      return;
    }
    CTQTable* table = nullptr;
    while (pos && db.GetNextTable(pos, table) == 0 && table) tables.push_back(table->GetTableName());
    std::sort(tables.begin(), tables.end());
    for (const std::string& t : tables) tableName_->addItem(Q(t));
    // With no tables the index is -1, which OnAddColumn refuses.
    tableName_->setCurrentIndex(tableName_->count() > 0 ? 0 : -1);
  });
}

// Opens the connection again, reads the chosen table's definition and lets the user pick a column
// from it.
void CDataTransScript::OnAddColumn() {
  if (connection_->currentIndex() < 0 || tableName_->currentIndex() < 0) {
    Refuse(this, "You have not selected a Connection or Table to add columns.", connection_);
    return;
  }
  CTQSysLink* link = FindLink(connection_->currentText().toStdString());
  if (!link) return;
  const std::string tableName = tableName_->currentText().toStdString();
  bool haveTable = false;
  ConnectionOutcome outcome =
      WithConnection(this, *link, {"Could not open connection to %s", "Rizorozo"}, [&](CTQDatabase& db, CTQSession&) {
    CTQTable* table = nullptr;
    if (db.GetTableDef(tableName.c_str(), table) != 0 || !table) return;
    // Set before the picker opens, so leaving the picker without a column does not bring up the
    // message about an unreadable definition.
    haveTable = true;
    std::string column = PickColumn(this, *table);
    // The column goes to the end of the script after a blank, wherever the cursor is. An empty
    // result leaves the script as it was.
    if (!column.empty()) script_->setPlainText(script_->toPlainText() + " " + Q(column));
  });
  if (!haveTable && outcome != ConnectionOutcome::NoSession)
    tqui::ShowMessage("Unable to read table or form definition", tqui::MB_OK, this);
}

// --- Transformation Table --------------------------------------------------

CDataTransTable::CDataTransTable(CDataTransPropSheet& sheet)
    : CDataTransPage(sheet, IDD_DATATRANS_TABLE, "Transformation Table") {}

void CDataTransTable::CreateControls() {
  auto* layout = new QVBoxLayout(this);
  auto* placeholder = new QWidget(this);
  tqui::SetControlId(placeholder, IDC_DT_GRID);
  placeholder->setMinimumSize(280, 200);
  layout->addWidget(placeholder, 1);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* append = new QPushButton("&Append Row", this);
  auto* remove = new QPushButton("&Delete Row", this);
  tqui::SetControlId(append, IDC_DT_APPEND_ROW);
  tqui::SetControlId(remove, IDC_DT_DELETE_ROW);
  append->setAutoDefault(false);
  remove->setAutoDefault(false);
  row->addWidget(append);
  row->addWidget(remove);
  layout->addLayout(row);
  connect(append, &QPushButton::clicked, this, [this] { OnAppendRow(); });
  connect(remove, &QPushButton::clicked, this, [this] { OnDeleteRow(); });
}

// Writes a whole cell, with border and type as well as text. It uses pen_, so OnInitDialog must
// have added the pen first.
void CDataTransTable::WriteCell(int col, SheetRow row, const std::string& text) {
  CSheetCell cell;
  cell.SetBorderPen(pen_);
  cell.SetCellType(0);
  cell.SetCellTypeEx(1);
  cell.SetText(text);
  grid_->SetCell(col, row, &cell);
}

bool CDataTransTable::OnInitDialog() {
  grid_ = new CTransformTableGrid(this);
  // The grid takes the place of the placeholder that CreateControls made under this id.
  grid_->AttachToDlgItem(this, IDC_DT_GRID);
  pen_ = grid_->AddPen(QColor(192, 192, 192));
  grid_->SetColCount(2);
  grid_->SetColWidth(0, 132);
  grid_->SetColWidth(1, 132);
  grid_->SetSideHeadingWidth(0);
  grid_->SetSelectionMode(1);
  // Row -1 is the heading row; the data rows start at 0.
  grid_->SetCellText(0, -1, "When Field Value is");
  grid_->SetCellText(1, -1, "Transform it to");
  grid_->SetCellAlignment(0, -1, 1);
  grid_->SetCellAlignment(1, -1, 1);
  TableRows rows;
  if (Editing()) {
    rows = LoadTable(Mapping().MappingTableWhen, Mapping().MappingTableTo);
  } else if (const CTQSysMapping* from = TransSheet().TransposeFrom()) {
    // The two texts are passed in swapped order. A source with "A@@B@@" to "1@@2@@" therefore
    // starts here as 1 to A and 2 to B.
    rows = LoadTable(from->MappingTableTo, from->MappingTableWhen);
  } else {
    // Twenty blank rows to type into. Those left blank cost nothing, since StoreTable drops them.
    rows.assign(20, {});
  }
  grid_->SetRowCount(static_cast<SheetRow>(rows.size()));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    WriteCell(0, static_cast<SheetRow>(r), rows[r].first);
    WriteCell(1, static_cast<SheetRow>(r), rows[r].second);
  }
  return true;
}

// Reads every grid row, blank and half-filled ones included, so that an index in the result is
// also the grid row. CheckSeparators uses this to go to the cell.
TableRows CDataTransTable::Rows() {
  TableRows rows;
  for (SheetRow r = 0; r < grid_->GetRowCount(); ++r) {
    CSheetCell first, second;
    grid_->GetCell(0, r, &first);
    grid_->GetCell(1, r, &second);
    rows.emplace_back(first.text, second.text);
  }
  return rows;
}

void CDataTransTable::OnOK() {
  // A value still in the cell editor (OK pressed from the keyboard) counts.
  if (CSheetCellView* view = grid_->CellView(); view && view->Editing()) view->Editor()->Commit();
  StoreTable(Rows(), Mapping().MappingTableWhen, Mapping().MappingTableTo);
}

// One row with both cells filled is enough, the same condition under which StoreTable keeps a row.
bool CDataTransTable::CheckTable() {
  for (const auto& [first, second] : Rows())
    if (!first.empty() && !second.empty()) return true;
  Refuse(this, "You did not enter values in the table for Data Transformation", grid_);
  return false;
}

// Looks at half-filled rows too, although StoreTable would drop them, and stops at the first cell
// found.
bool CDataTransTable::CheckSeparators() {
  TableRows rows = Rows();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::string* cells[] = {&rows[r].first, &rows[r].second};
    for (int c = 0; c < 2; ++c) {
      if (cells[c]->find(kTableSeparator) == std::string::npos) continue;
      grid_->GotoCell(c, static_cast<SheetRow>(r));
      Refuse(this, "A value of the Transformation Table cannot contain \"@@\": it separates the values.", grid_);
      return false;
    }
  }
  return true;
}

void CDataTransTable::OnAppendRow() {
  if (grid_->AppendRow() != 0) return;
  // The new row is the last one. Its cells are written empty to give them the same border and type
  // as the others.
  SheetRow row = grid_->GetRowCount() - 1;
  WriteCell(0, row, "");
  WriteCell(1, row, "");
}

void CDataTransTable::OnDeleteRow() { grid_->DeleteRow(grid_->GetCurrentRow()); }

// --- the sheet -------------------------------------------------------------

CDataTransPropSheet::CDataTransPropSheet(const std::string& mappingName, const std::string& caption, QWidget* parent,
                                         int selectPage)
    : tqui::PropertySheet(Q(caption), parent, selectPage),
      isNew_(mappingName.empty()),
      general_(*this),
      script_(*this),
      table_(*this) {
  if (!isNew_) {
    // Kept as a pointer into the catalog, because Save copies the result back through it. If the
    // name is unknown it stays null and Found() is false, which the caller must test before
    // running the sheet.
    original_ = FindMapping(mappingName);
    if (original_) {
      mapping_ = *original_;
      mappingName_ = mappingName;
    }
  }
  AddPages();
}

// Takes its own copy of the source transformation, so the sheet only reads from it and the source
// is never written.
CDataTransPropSheet::CDataTransPropSheet(const CTQSysMapping& transposeFrom, const std::string& caption,
                                         QWidget* parent, int selectPage)
    : tqui::PropertySheet(Q(caption), parent, selectPage),
      isNew_(true),
      transposeFrom_(transposeFrom),
      hasTranspose_(true),
      general_(*this),
      script_(*this),
      table_(*this) {
  AddPages();
}

void CDataTransPropSheet::AddPages() {
  AddPage(&general_);
  AddPage(&script_);
  AddPage(&table_);
  // Apply is hidden because writing goes through OK alone, which also closes the sheet.
  if (QPushButton* apply = Button(tqui::ID_APPLY_NOW)) apply->hide();
  resize(520, 440);
}

// OK never reaches the base class: Save itself ends the dialog on success, and after a refusal the
// sheet stays open.
bool CDataTransPropSheet::OnCommand(int id) {
  if (id != tqui::IDOK) return tqui::PropertySheet::OnCommand(id);
  Save();
  return true;
}

bool CDataTransPropSheet::CheckPages(bool isNew) {
  if (general_.HasWindow() && !general_.CheckName()) return false;
  // A page that was never opened has no controls to ask, so the kind then comes from the copy.
  int kind = general_.HasWindow() ? general_.GetMappingType() : mapping_.MappingType;
  if (kind & TQ_MAPPING_SCRIPT) {
    // A new transformation needs the page to have been opened. An existing one may rely on its
    // stored script, so switching a table transformation to VB Script without entering a script is
    // refused here.
    if (isNew ? !script_.HasWindow() : mapping_.MappingScript.empty()) {
      tqui::ShowMessage("You did not specify parameters for VB Script option", tqui::MB_OK, this);
      return false;
    }
    if (script_.HasWindow() && !script_.CheckScript()) return false;
  }
  // A value holding the separator would split into two on the next read,
  // whichever kind is chosen: it is refused before anything is stored.
  if (table_.HasWindow() && !table_.CheckSeparators()) return false;
  if (kind & TQ_MAPPING_TABLE) {
    // For a transpose this matters as well: the swapped rows are loaded by the page's
    // OnInitDialog, so without opening the page there is no table to store.
    if (isNew ? !table_.HasWindow() : mapping_.MappingTableWhen.empty()) {
      tqui::ShowMessage("You did not specify parameters for Transformation Table option", tqui::MB_OK, this);
      return false;
    }
    if (table_.HasWindow() && !table_.CheckTable()) return false;
  }
  return true;
}

bool CDataTransPropSheet::Save() {
  CTQSysCats* cats = SysCats();
  if (!cats) return false;
  // This must come before CheckPages, which reads the copy for an existing transformation. A
  // refused check leaves the copy changed but the catalog untouched.
  for (tqui::PropertyPage* page : std::initializer_list<tqui::PropertyPage*>{&general_, &script_, &table_})
    if (page->HasWindow()) page->OnOK();
  if (!CheckPages(isNew_)) return false;
  TQLong rc = isNew_ ? mapping_.Insert(cats) : mapping_.Update(cats);
  if (rc != 0) {
    // Nothing was lost: the sheet stays open with what the user entered.
    tqui::Ui().MessageBox(this, cats->GetNativeErrorText(), "Rizorozo", tqui::MB_OK);
    return false;
  }
  if (original_) *original_ = mapping_;  // a new one's copy went into the collection with Insert
  mappingName_ = mapping_.MappingName;
  EndDialog(tqui::IDOK);
  return true;
}

SheetResult ShowTransformationSheet(QWidget* parent, const SheetRequest& request) {
  if (request.transpose) {
    CTQSysMapping* from = FindMapping(request.name);
    if (!from) {
      tqui::ShowMessage("Error: Selected Data Transformation does not have definition", tqui::MB_OK, parent);
      return SheetResult{tqui::IDCANCEL, {}, false};
    }
    CDataTransPropSheet sheet(*from, request.caption, parent);
    int result = sheet.DoModal();
    return SheetResult{result, result == tqui::IDOK ? sheet.MappingName() : std::string(), false};
  }
  CDataTransPropSheet sheet(request.name, request.caption, parent);
  // Only the form for an existing name can fail this; an empty name makes a new transformation and
  // counts as found.
  if (!sheet.Found()) {
    tqui::ShowMessage("Error: Selected Data Transformation does not have definition", tqui::MB_OK, parent);
    return SheetResult{tqui::IDCANCEL, {}, false};
  }
  int result = sheet.DoModal();
  // The name is returned only on OK, since for an existing transformation MappingName() is set
  // from the start and would also be there after Cancel.
  return SheetResult{result, result == tqui::IDOK ? sheet.MappingName() : std::string(), false};
}

}  // namespace riz
