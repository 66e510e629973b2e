// The analysis wizard's pages, the work-estimate grid and the command.
#include "migration/analysis/analysiswizard.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "grid/sheetcell.h"
#include "migration/app/notesdirectory.h"
#include "migration/app/progressdlg.h"
#include "migration/app/singlewizard.h"
#include "platform/ui/uiservices.h"

namespace dbanalysis {

// Reads the leading digits and stops at the first other character: "12a" gives 12, while an empty
// text or "x5" gives 0. The result is narrowed to 16 bits, which the two-character limit of the
// weight boxes keeps far from its bound.
uint16_t WeightValue(const QString& text) {
  std::string s = text.left(10).toStdString();
  unsigned value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    value = value * 10 + unsigned(c - '0');
  }
  return uint16_t(value);
}


// ---- page 136: the server and the databases

CNotesDBAnalysisDB::CNotesDBAnalysisDB(CNotesDBAnalysisWizard* wizard)
    : tqui::PropertyPage(IDD_ANALYSIS_DB, "Notes Database Analysis - Database"), wizard_(wizard) {}

void CNotesDBAnalysisDB::CreateControls() {
  auto* column = migtools::WizardColumn(this, "Notes Database");
  auto* serverLabel = new QLabel("&Notes Server:", this);
  server_ = new QComboBox(this);
  server_->setEditable(true);
  tqui::SetControlId(server_, IDC_ANALYSIS_SERVER);
  serverLabel->setBuddy(server_);
  column->addWidget(serverLabel);
  column->addWidget(server_);
  auto* group = new QGroupBox("Generate Reports For:", this);
  auto* g = new QGridLayout(group);
  all_ = new QRadioButton("&All databases on selected Notes Server", group);
  selected_ = new QRadioButton("&Selected database", group);
  tqui::SetControlId(all_, IDC_ANALYSIS_ALL);
  tqui::SetControlId(selected_, IDC_ANALYSIS_SELECTED);
  database_ = new QComboBox(group);
  database_->setEditable(true);
  // Governs only where text the user enters is inserted in the list; names chosen with the browse
  // button go into the edit text and add no entry.
  database_->setInsertPolicy(QComboBox::InsertAlphabetically);
  tqui::SetControlId(database_, IDC_ANALYSIS_DATABASE);
  auto* browse = new QPushButton("...", group);
  browse->setFixedWidth(32);
  tqui::SetControlId(browse, IDC_ANALYSIS_BROWSE);
  browse_ = browse;
  g->addWidget(all_, 0, 0, 1, 2);
  g->addWidget(selected_, 1, 0, 1, 2);
  g->addWidget(database_, 2, 0);
  g->addWidget(browse, 2, 1);
  g->setColumnStretch(0, 1);
  column->addWidget(group);
  column->addStretch(1);
  // The activated signal comes from the user's choice and not from setCurrentIndex, which is why
  // OnInitDialog calls ServerChanged itself. The same holds for clicked and setChecked on the
  // radio buttons.
  connect(server_, &QComboBox::activated, this, [this] { ServerChanged(); });
  connect(all_, &QRadioButton::clicked, this, [this] { AllDatabases(); });
  connect(selected_, &QRadioButton::clicked, this, [this] { SelectedDatabase(); });
  connect(browse, &QPushButton::clicked, this, [this] { Browse(); });
}

bool CNotesDBAnalysisDB::OnInitDialog() {
  migtools::ListNotesServers(server_);
  server_->setCurrentIndex(0);
  // Runs before "All databases" is checked, because ServerChanged returns at once when it is. In
  // this order the database list is already filled for the first server, and AllDatabases then
  // only disables it.
  ServerChanged();
  all_->setChecked(true);
  AllDatabases();
  return true;
}

void CNotesDBAnalysisDB::ServerChanged() {
  // With all databases chosen the list is not used, so the lookup is skipped. SelectedDatabase
  // calls this function again, which brings the list up to date with a server changed in the
  // meantime.
  if (all_->isChecked()) return;
  // Shows the wait cursor until the function returns, as listing a server's databases can take
  // time.
  tqui::WaitCursor wait;
  std::string server = server_->currentText().toStdString();
  migtools::ListNotesDatabases(server, database_);
  if (database_->count()) database_->setCurrentIndex(0);
  browse_->setEnabled(server == "Local");
}

void CNotesDBAnalysisDB::AllDatabases() {
  database_->setEnabled(false);
  browse_->setEnabled(false);
}

void CNotesDBAnalysisDB::SelectedDatabase() {
  // By the time clicked is emitted the radio buttons have already switched, so ServerChanged sees
  // "All databases" unchecked and fills the list. It also sets the browse button, so the enabling
  // below has to follow it.
  ServerChanged();
  database_->setEnabled(true);
  browse_->setEnabled(true);  // also for a remote server; the file dialog reaches local files only
}

void CNotesDBAnalysisDB::Browse() {
  tqui::FileDialogRequest request;
  request.open = true;
  request.defaultExtension = "NSF";
  request.filter = "NSF Files (*.nsf)|*.nsf|All Files (*.*)|*.*||";
  request.overwritePrompt = true;
  // A cancelled dialog returns no path and leaves the database text as it was.
  if (auto path = tqui::Ui().ChooseFile(this, request)) database_->setEditText(QString::fromStdString(*path));
}

bool CNotesDBAnalysisDB::OnSetActive() {
  Sheet()->SetWizardButtons(tqui::PSWIZB_NEXT);
  return true;
}

// Copies the page into the wizard's shared options on each Next, so going back, changing something
// and moving on again overwrites the earlier choice.
int CNotesDBAnalysisDB::OnWizardNext() {
  wizard_->options.server = server_->currentText().toStdString();
  // An empty name stands for all databases, whatever text the disabled box still shows.
  wizard_->options.database = all_->isChecked() ? std::string() : database_->currentText().toStdString();
  return 0;
}

// ---- page 142: design elements and weights

CNotesDBAnalysisOptions::CNotesDBAnalysisOptions(CNotesDBAnalysisWizard* wizard)
    : tqui::PropertyPage(IDD_ANALYSIS_OPTIONS, "Notes Database Analysis - Options"), wizard_(wizard) {}

void CNotesDBAnalysisOptions::CreateControls() {
  auto* column = migtools::WizardColumn(this, "Options");
  auto* elements = new QGroupBox("Design Elements to Analyze:", this);
  auto* e = new QGridLayout(elements);
  // The order is fixed by OnWizardNext, which reads the boxes by index, and by the control ids,
  // which must run consecutively from IDC_ANALYSIS_FORMS. A new element has to be added in all
  // these places.
  const char* names[5] = {"Forms", "Views", "Agents", "Script Libraries", "Navigators"};
  for (int i = 0; i < 5; ++i) {
    elements_[i] = new QCheckBox(names[i], elements);
    tqui::SetControlId(elements_[i], IDC_ANALYSIS_FORMS + i);
    // Fills three rows downwards before starting the next column: Forms, Views and Agents at the
    // left, then index 3 (Script Libraries) at row 0, column 1 and index 4 at row 1, column 1.
    e->addWidget(elements_[i], i % 3, i / 3);
  }
  column->addWidget(elements);
  auto* weights = new QGroupBox("Database Complexity Calculation Weights:", this);
  auto* w = new QGridLayout(weights);
  // Takes the address of the member so that the new edit box is stored in gap_, manual_ or auto_
  // for the later methods. Two characters are accepted, so a weight typed as digits is at most 99.
  auto weight = [&](int row, const char* label, int id, QLineEdit** edit) {
    auto* l = new QLabel(label, weights);
    *edit = new QLineEdit(weights);
    (*edit)->setMaxLength(2);
    (*edit)->setFixedWidth(48);
    tqui::SetControlId(*edit, id);
    l->setBuddy(*edit);
    w->addWidget(l, row, 0);
    w->addWidget(*edit, row, 1);
  };
  weight(0, "Feature Gap:", IDC_ANALYSIS_GAP_WEIGHT, &gap_);
  weight(1, "Manual Conversion:", IDC_ANALYSIS_MANUAL_WEIGHT, &manual_);
  weight(2, "Auto Conversion:", IDC_ANALYSIS_AUTO_WEIGHT, &auto_);
  w->setColumnStretch(2, 1);
  column->addWidget(weights);
  silent_ = new QCheckBox("Silent Mode (Log all errors instead of interactively reporting them)", this);
  tqui::SetControlId(silent_, IDC_ANALYSIS_SILENT);
  column->addWidget(silent_);
  column->addStretch(1);
}

bool CNotesDBAnalysisOptions::OnInitDialog() {
  for (auto* box : elements_) box->setChecked(true);
  // By default a feature gap weighs twice as much as a manual or an automatic conversion.
  gap_->setText("2");
  manual_->setText("1");
  auto_->setText("1");
  return true;
}

bool CNotesDBAnalysisOptions::OnSetActive() {
  Sheet()->SetWizardButtons(tqui::PSWIZB_BACK | tqui::PSWIZB_NEXT);
  return true;
}

int CNotesDBAnalysisOptions::OnWizardNext() {
  AnalysisOptions& o = wizard_->options;
  o.forms = elements_[0]->isChecked();
  o.views = elements_[1]->isChecked();
  o.agents = elements_[2]->isChecked();
  o.scriptLibraries = elements_[3]->isChecked();
  o.navigators = elements_[4]->isChecked();
  // WeightValue never fails, so a box left empty becomes weight 0 and the wizard moves on without
  // a message.
  o.gapWeight = WeightValue(gap_->text());
  o.manualWeight = WeightValue(manual_->text());
  o.autoWeight = WeightValue(auto_->text());
  o.silent = silent_->isChecked();
  return 0;
}

// ---- page 144: the work-estimate grid

void CWorkEstimateGrid::OnCellDoubleClick(int, SheetRow, SheetRect*, SheetPoint*, int) { StartEdit(); }

CNotesDBAnalysisWorkEst::CNotesDBAnalysisWorkEst(CNotesDBAnalysisWizard* wizard)
    : tqui::PropertyPage(IDD_ANALYSIS_WORKEST, "Notes Database Analysis - Work Effort Estimate"), wizard_(wizard) {}

void CNotesDBAnalysisWorkEst::CreateControls() {
  auto* column = migtools::WizardColumn(this, "Work Effort Estimate Options");
  // Only reserves the space and the control id; OnInitDialog finds it by that id and attaches the
  // grid there. The minimum size keeps room for the grid in the page's layout.
  auto* placeholder = new QWidget(this);
  tqui::SetControlId(placeholder, IDC_ANALYSIS_GRID);
  placeholder->setMinimumSize(380, 250);
  column->addWidget(placeholder, 1);
  auto* hint = new QLabel("Double click on Estimated Hours or Cost column to change default value", this);
  hint->setWordWrap(true);
  column->addWidget(hint);
}

bool CNotesDBAnalysisWorkEst::OnInitDialog() {
  grid_ = new CWorkEstimateGrid;
  grid_->AttachToDlgItem(this, IDC_ANALYSIS_GRID);
  grid_->SetSideHeadingWidth(0);
  grid_->SetSelectionMode(1);
  grid_->SetColCount(3);
  const char* headings[3] = {"Notes Design Element", "Estimated Hours", "Cost ($/hr)"};
  // The base widths, widened to what the headings and names need in the grid's font.
  int widths[3] = {200, 83, 60};
  QFontMetrics metrics(grid_->GridFont());
  // The fixed widths are lower bounds. With a heading 90 pixels wide, the second column becomes
  // max(83, 90 + 16) = 106; with one of 60 it stays 83. The first column is widened further by the
  // longest element name.
  for (int c = 0; c < 3; ++c) widths[c] = std::max(widths[c], metrics.horizontalAdvance(headings[c]) + 16);
  for (const auto& e : WorkEstimates())
    widths[0] = std::max(widths[0], metrics.horizontalAdvance(QString::fromStdString(e.name)) + 16);
  for (int c = 0; c < 3; ++c) {
    // Row -1 is the heading row; the data rows start at 0.
    grid_->SetCellText(c, -1, headings[c]);
    grid_->SetCellAlignment(c, -1, 1);
    grid_->SetColWidth(c, widths[c]);
  }
  grid_->SetRowCount(kWorkEstimateElements);
  const WorkEstimateTable& table = WorkEstimates();
  for (int i = 0; i < kWorkEstimateElements; ++i) {
    CSheetCell cell;
    // The cell is read, changed and written back, so whatever else GetCell delivers for it goes
    // back unchanged with the new text.
    grid_->GetCell(0, i, &cell);
    cell.SetText(table[i].name);
    grid_->SetCell(0, i, &cell);
    for (int c = 1; c <= 2; ++c) {
      CSheetCell number;
      grid_->GetCell(c, i, &number);
      // Stored as numbers, since OnWizardFinish reads these cells back with GetNumber. Column 1
      // holds the hours and column 2 the rate, and both methods depend on that.
      number.SetNumber(c == 1 ? table[i].hours : table[i].rate);
      grid_->SetCell(c, i, &number);
    }
  }
  return true;
}

bool CNotesDBAnalysisWorkEst::OnSetActive() {
  Sheet()->SetWizardButtons(tqui::PSWIZB_BACK | tqui::PSWIZB_FINISH);
  return true;
}

// Writes the edited figures into the table that WorkEstimates() returns by reference, not into the
// wizard's options. Grid row i belongs to table entry i, as filled by OnInitDialog. Edits are
// stored only here, so leaving the wizard without Finish keeps the table's former values.
bool CNotesDBAnalysisWorkEst::OnWizardFinish() {
  WorkEstimateTable& table = WorkEstimates();
  for (int i = 0; i < kWorkEstimateElements; ++i) {
    CSheetCell hours, rate;
    grid_->GetCell(1, i, &hours);
    grid_->GetCell(2, i, &rate);
    table[i].hours = hours.GetNumber();
    table[i].rate = rate.GetNumber();
  }
  return true;
}

// ---- the wizard and the command

CNotesDBAnalysisWizard::CNotesDBAnalysisWizard(QWidget* parent)
    : tqui::PropertySheet("Notes Database Analysis", parent) {
  SetWizardMode();
  // Wider than the mailbox wizards: the grid's three columns fit whole.
  setMinimumWidth(migtools::kWizardWidth + 80);
  // The pages appear in the order they are added, which their buttons rely on: the first offers
  // only Next, the last Finish. Each gets the wizard's pointer to reach the shared options.
  AddPage(new CNotesDBAnalysisDB(this));
  AddPage(new CNotesDBAnalysisOptions(this));
  AddPage(new CNotesDBAnalysisWorkEst(this));
}

namespace {
// The program's progress dialog as the analysis's progress; each change is
// painted at once (the user-interface thread is busy).
class DialogProgress : public AnalysisProgress {
 public:
  explicit DialogProgress(QWidget* parent) : parent_(parent) {}
  void Open(const std::string& caption) override {
    // The dialog exists only between Open and Close. The other methods test for it, so progress
    // reported outside that span is ignored instead of reaching a null pointer.
    dialog_ = std::make_unique<migtools::CProgressDlg>(parent_);
    dialog_->Create();
    dialog_->SetCaption(QString::fromStdString(caption));
  }
  void SetRange(int low, int high) override {
    if (dialog_) dialog_->Bar()->setRange(low, high);
  }
  void SetPos(int pos) override {
    if (dialog_) dialog_->SetPos(pos);
  }
  void SetStepText(const std::string& text) override {
    if (dialog_) dialog_->SetStepText(QString::fromStdString(text));
  }
  void Close() override {
    if (dialog_) dialog_->close();
    dialog_.reset();
  }

 private:
  QWidget* parent_;
  std::unique_ptr<migtools::CProgressDlg> dialog_;
};
}  // namespace

void RunDatabaseAnalysisWizard(QWidget* frame) {
  AnalysisOptions options;
  {
    // The inner block destroys the wizard and its pages before the analysis starts, so the options
    // are copied out first. Any ending other than Finish returns without analyzing.
    CNotesDBAnalysisWizard wizard;
    if (wizard.DoModal() != tqui::ID_WIZFINISH) return;
    options = wizard.options;
  }
  // Declared before the analyzer, which holds a pointer to it: locals are destroyed in reverse
  // order, so the progress object outlives its user.
  DialogProgress progress(frame);
  tqui::WaitCursor wait;
  CNotesDBAnalyzer analyzer(frame, options, &progress);
  analyzer.RunAnalysis();
}

}  // namespace dbanalysis
