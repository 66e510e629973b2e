// CDataTransPropSheet: the editor of one data transformation (a row of
// "SysMapping"): General, VB Script and Transformation Table pages, the
// lookup table over the grid with its "@@" text format, and OK's checks and
// catalog write. "Create Transpose..." opens it on a new transformation
// whose table starts as the chosen one's, its two columns swapped.
//
// The pages edit the sheet's own copy; the catalog's in-memory
// transformation and its row change only when OK wrote the copy. A failed
// write keeps the sheet open.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "catalog/tqsysmapping.h"
#include "grid/sheetgrid.h"
#include "platform/ui/propertysheet.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;

namespace riz {

struct SheetRequest;
struct SheetResult;
class CDataTransPropSheet;

// The separator after each value of a lookup-table column.
inline constexpr const char* kTableSeparator = "@@";
using TableRows = std::vector<std::pair<std::string, std::string>>;
// The two column texts of the rows whose two cells are both filled.
void StoreTable(const TableRows& rows, std::string& when, std::string& to);
// The rows of two column texts, read until the first list has no separator
// left or both items of a row are empty.
TableRows LoadTable(const std::string& when, const std::string& to);

// The grid of the Transformation Table page: a double click edits the cell.
class CTransformTableGrid : public CSheetGrid {
 public:
  using CSheetGrid::CSheetGrid;
  void OnCellDoubleClick(int col, SheetRow row, SheetRect* cell, SheetPoint* point, int typeResult) override;
};

class CDataTransPage : public tqui::PropertyPage {
 public:
  CDataTransPage(CDataTransPropSheet& sheet, int templateId, const QString& caption);
  CDataTransPropSheet& TransSheet() const { return sheet_; }
  CTQSysMapping& Mapping() const;
  bool Editing() const;

 private:
  CDataTransPropSheet& sheet_;
};

class CDataTransGeneral : public CDataTransPage {
 public:
  explicit CDataTransGeneral(CDataTransPropSheet& sheet);
  void CreateControls() override;
  bool OnInitDialog() override;
  void OnOK() override;
  bool CheckName();
  int GetMappingType() const;
  std::string GetName() const { return name_; }

 private:
  QLineEdit* nameEdit_ = nullptr;
  QPlainTextEdit* comments_ = nullptr;
  QRadioButton* script_ = nullptr;
  QRadioButton* table_ = nullptr;
  std::string name_;
};

class CDataTransScript : public CDataTransPage {
 public:
  explicit CDataTransScript(CDataTransPropSheet& sheet);
  void CreateControls() override;
  bool OnInitDialog() override;
  void OnOK() override;
  bool CheckScript();
  void OnSelChangeConnection();
  void OnAddColumn();

 private:
  QPlainTextEdit* script_ = nullptr;
  QComboBox* connection_ = nullptr;
  QComboBox* tableName_ = nullptr;
};

class CDataTransTable : public CDataTransPage {
 public:
  explicit CDataTransTable(CDataTransPropSheet& sheet);
  void CreateControls() override;
  bool OnInitDialog() override;
  void OnOK() override;
  bool CheckTable();
  // False, with a message and the cell current, when a cell holds the
  // separator: such a value cannot be stored.
  bool CheckSeparators();
  void OnAppendRow();
  void OnDeleteRow();
  CTransformTableGrid* Grid() const { return grid_; }
  TableRows Rows();

 private:
  void WriteCell(int col, SheetRow row, const std::string& text);

  CTransformTableGrid* grid_ = nullptr;
  SheetHandle pen_ = 0;
};

class CDataTransPropSheet : public tqui::PropertySheet {
 public:
  // An empty name makes a new transformation; otherwise the catalog's
  // transformation of that name is copied (Found() tells whether there was one).
  CDataTransPropSheet(const std::string& mappingName, const std::string& caption, QWidget* parent = nullptr,
                      int selectPage = 0);
  // "Create Transpose...": a new transformation starting from another's table.
  CDataTransPropSheet(const CTQSysMapping& transposeFrom, const std::string& caption, QWidget* parent = nullptr,
                      int selectPage = 0);

  bool IsNew() const { return isNew_; }
  bool Found() const { return isNew_ || original_ != nullptr; }
  CTQSysMapping& Mapping() { return mapping_; }
  const CTQSysMapping* TransposeFrom() const { return hasTranspose_ ? &transposeFrom_ : nullptr; }
  // The name the transformation was saved under; empty for a new one until then.
  const std::string& MappingName() const { return mappingName_; }

  CDataTransGeneral& General() { return general_; }
  CDataTransScript& ScriptPage() { return script_; }
  CDataTransTable& TablePage() { return table_; }

  bool OnCommand(int id) override;
  bool CheckPages(bool isNew);
  // OK's save: true when the row was written (the sheet then closes).
  bool Save();

 private:
  void AddPages();

  bool isNew_;
  CTQSysMapping* original_ = nullptr;
  CTQSysMapping mapping_;
  CTQSysMapping transposeFrom_;
  bool hasTranspose_ = false;
  std::string mappingName_;
  CDataTransGeneral general_;
  CDataTransScript script_;
  CDataTransTable table_;
};

// Runs the sheet for the object tree: a new transformation, an existing one
// (a name the catalog does not have is refused with a message) or the
// transpose of one.
SheetResult ShowTransformationSheet(QWidget* parent, const SheetRequest& request);

}  // namespace riz
