// CColumnMappingDlg: "Define Column Mapping" pairs the columns of a source
// table with those of a target table, marks key columns and, for a job's
// own mapping, attaches input and output data transformations. The same
// dialog picks the key-column pairs of discussion threads (purposes 2 to
// 7). Its result is a new collection of CTQSysField records; the caller
// takes the collection back after every run (OK replaces it, Cancel leaves
// the one it passed).
#pragma once
#include <string>

#include "platform/ui/dialog.h"
#include "rizorozo/mapping/mappinggrid.h"

class CTQCollection;
class CTQDatabase;
class CTQSession;
class CTQTable;
class QLabel;
class QPushButton;

namespace riz {

class CColumnMappingDlg : public tqui::Dialog {
  Q_OBJECT
 public:
  // fields: the existing mappings (may be null); keysLocked: key columns
  // show but cannot change; purpose 1 a job's columns, 2..7 thread keys.
  CColumnMappingDlg(CTQSession* srcSession, CTQDatabase* srcDatabase, CTQTable* srcTable, CTQSession* tgtSession,
                    CTQDatabase* tgtDatabase, CTQTable* tgtTable, CTQCollection* fields, bool keysLocked,
                    int purpose, QWidget* parent = nullptr);

  // The mapping collection after the dialog: a new one after OK.
  CTQCollection* GetFields() const { return fields_; }
  int Purpose() const { return purpose_; }
  bool KeysLocked() const { return keysLocked_; }

  bool OnInitDialog() override;
  bool OnCommand(int id) override;
  void OnOK() override;

  void OnAdd();
  void OnAddWithTransformation();
  void OnRemove();
  void OnClearAll();
  void OnMatch();
  void OnShowAll(bool source);
  // One mapping row; nothing when that pair is mapped already. updateLists:
  // take the pair's columns off the lists as Add does.
  void AddMapping(const std::string& source, const std::string& target, const std::string& input,
                  const std::string& output, bool updateLists);

  CMappingGrid* SourceList() const { return sourceList_; }
  CMappingGrid* TargetList() const { return targetList_; }
  CMappingGrid* MappingGrid() const { return mappings_; }
  // Whether mapping row r marks a key column.
  bool IsKeyRow(SheetRow row);

 private:
  enum FillMode { kAllColumns = 1, kUnmappedColumns = 2 };
  void FillList(bool source, int mode);
  void FillListByButton(bool source);
  bool ShowsUnmapped(bool source) const;
  void LoadMappings();
  void SetMappingRow(SheetRow row, bool key, const std::string& source, const std::string& target,
                     const std::string& input, const std::string& output);
  void SetupGrid(CMappingGrid* grid, const std::vector<std::pair<std::string, int>>& columns);
  // The pair of Add: the current names of both lists, one standing in for
  // the other when a side has none; false when both are empty.
  bool ResolvePair(std::string& source, std::string& target);
  void SortMappings();

  CTQSession* srcSession_;
  CTQDatabase* srcDatabase_;
  CTQTable* srcTable_;
  CTQSession* tgtSession_;
  CTQDatabase* tgtDatabase_;
  CTQTable* tgtTable_;
  CTQCollection* fields_;
  bool keysLocked_;
  int purpose_;
  SheetHandle borderPen_ = 0, sourcePen_ = 0, targetPen_ = 0;

  QLabel *sourceLabel_, *targetLabel_;
  CMappingGrid *sourceList_, *targetList_, *mappings_;
  QPushButton *addTransform_, *showAllSource_, *showAllTarget_;
};

}  // namespace riz
