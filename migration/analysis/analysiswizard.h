// The Tools command "Notes Database Analysis...": a three-page wizard (the
// Notes server and the databases to analyse; the design elements and the
// complexity weights; the work-estimate grid of hours and hourly costs),
// then the analysis with the choices under the program's progress dialog.
#pragma once
#include <QString>
#include <cstdint>
#include <string>

#include "grid/sheetgrid.h"
#include "migration/analysis/dbanalyzer.h"
#include "platform/ui/propertysheet.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

namespace dbanalysis {

// Dialogs and controls of the wizard.
inline constexpr int IDD_ANALYSIS_DB = 136;
inline constexpr int IDD_ANALYSIS_OPTIONS = 142;
inline constexpr int IDD_ANALYSIS_WORKEST = 144;
inline constexpr int IDC_ANALYSIS_SERVER = 1000;
inline constexpr int IDC_ANALYSIS_DATABASE = 1001;
inline constexpr int IDC_ANALYSIS_BROWSE = 1002;
inline constexpr int IDC_ANALYSIS_ALL = 1014;
inline constexpr int IDC_ANALYSIS_SELECTED = 1015;
inline constexpr int IDC_ANALYSIS_FORMS = 1030;   // 1030..1034: forms, views, agents, script libraries, navigators
inline constexpr int IDC_ANALYSIS_GAP_WEIGHT = 1035;
inline constexpr int IDC_ANALYSIS_MANUAL_WEIGHT = 1036;
inline constexpr int IDC_ANALYSIS_AUTO_WEIGHT = 1037;
inline constexpr int IDC_ANALYSIS_GRID = 1044;
inline constexpr int IDC_ANALYSIS_SILENT = 1045;

// A weight as typed: the decimal digits it starts with (of its first 10
// characters), 0 when none.
uint16_t WeightValue(const QString& text);

class CNotesDBAnalysisWizard;

class CNotesDBAnalysisDB : public tqui::PropertyPage {
  Q_OBJECT
 public:
  explicit CNotesDBAnalysisDB(CNotesDBAnalysisWizard* wizard);
  void CreateControls() override;
  bool OnInitDialog() override;
  bool OnSetActive() override;
  int OnWizardNext() override;
  void ServerChanged();
  void AllDatabases();
  void SelectedDatabase();
  void Browse();

 private:
  CNotesDBAnalysisWizard* wizard_;
  QComboBox *server_ = nullptr, *database_ = nullptr;
  QRadioButton *all_ = nullptr, *selected_ = nullptr;
  QWidget* browse_ = nullptr;
};

class CNotesDBAnalysisOptions : public tqui::PropertyPage {
  Q_OBJECT
 public:
  explicit CNotesDBAnalysisOptions(CNotesDBAnalysisWizard* wizard);
  void CreateControls() override;
  bool OnInitDialog() override;
  bool OnSetActive() override;
  int OnWizardNext() override;

 private:
  CNotesDBAnalysisWizard* wizard_;
  QCheckBox* elements_[5] = {};
  QLineEdit *gap_ = nullptr, *manual_ = nullptr, *auto_ = nullptr;
  QCheckBox* silent_ = nullptr;
};

// The grid of the work-estimate page: a double click edits the cell.
class CWorkEstimateGrid : public CSheetGrid {
 public:
  using CSheetGrid::CSheetGrid;
  void OnCellDoubleClick(int col, SheetRow row, SheetRect* cell, SheetPoint* point, int typeResult) override;
};

class CNotesDBAnalysisWorkEst : public tqui::PropertyPage {
  Q_OBJECT
 public:
  explicit CNotesDBAnalysisWorkEst(CNotesDBAnalysisWizard* wizard);
  void CreateControls() override;
  bool OnInitDialog() override;
  bool OnSetActive() override;
  bool OnWizardFinish() override;
  CWorkEstimateGrid* Grid() const { return grid_; }

 private:
  CNotesDBAnalysisWizard* wizard_;
  CWorkEstimateGrid* grid_ = nullptr;
};

class CNotesDBAnalysisWizard : public tqui::PropertySheet {
  Q_OBJECT
 public:
  explicit CNotesDBAnalysisWizard(QWidget* parent = nullptr);
  // The choices the pages store; the analysis runs with them.
  AnalysisOptions options;
};

// The command: the wizard, then on Finish the analysis.
void RunDatabaseAnalysisWizard(QWidget* frame);

}  // namespace dbanalysis
