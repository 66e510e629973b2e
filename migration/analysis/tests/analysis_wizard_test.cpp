// The analysis wizard offscreen, driven through the scripted UI services:
// its defaults, the database choice, the weights as typed, the
// work-estimate grid kept for the program's run, and the Tools command.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "grid/sheetcell.h"
#include "grid/sheetcellview.h"
#include "migration/analysis/analysiswizard.h"
#include "migration/analysis/statstable.h"
#include "migration/analysis/tests/design_fixture.h"
#include "migration/app/mainframe.h"
#include "migration/app/migapp.h"
#include "migration/app/migids.h"
#include "platform/notes/fixtures.h"
#include "platform/ui/command.h"
#include "platform/ui/scripteduiservices.h"

using namespace dbanalysis;
using namespace tqnotes;

namespace {

// Runs the three-page analysis wizard without a user: each test registers a handler for the dialog
// title, and that handler presses the buttons and reads the controls while the wizard is up.
// Anything a test needs after the wizard has closed is copied out of the handler into locals. The
// ui pointer must point at the installed services, and the estimate table, which is shared by the
// whole process, is reset before each test. An ASSERT inside a handler leaves only the handler, so
// the checks after the wizard still run.
class AnalysisWizard : public ::testing::Test {
 protected:
  // Qt needs an application object before the first widget, and another suite in the same program
  // may already have made one. QApplication keeps referring to argc and argv, which is why they
  // are static and not locals.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "dbanalysis_tests";
    static char* argv[] = {name, nullptr};
    if (!qApp) new QApplication(argc, argv);
    migtools::InitMigToolsResources();
    migtools::LoadMigToolsStrings();
    ASSERT_EQ(NotesInit(), NOERROR);
  }
  void SetUp() override {
    auto services = std::make_unique<tqui::ScriptedUiServices>();
    // The raw pointer has to be taken before the move, which leaves the unique_ptr null.
    ui = services.get();
    tqui::InstallUi(std::move(services));
    // The table is a function-local static, so without this reset the edits of one test would show
    // up in the next.
    WorkEstimates() = DefaultWorkEstimates();
  }
  void TearDown() override { tqui::InstallUi(nullptr); }
  template <class T>
  static T* Control(tqui::PropertySheet& sheet, int id) {
    // Looks on the active page only, so fetch controls again after Next or Back. The result is
    // null when the id belongs to a control of another class.
    return qobject_cast<T*>(sheet.GetActivePage()->GetDlgItem(id));
  }
  // Row -1 addresses the column headings and row 0 the first estimate.
  static std::string CellText(CSheetGrid* grid, int col, long row) {
    CSheetCell cell;
    grid->GetCell(col, row, &cell);
    return cell.Text();
  }
  tqui::ScriptedUiServices* ui = nullptr;
};

// Counting stops at the first character that is not a digit, so "7x" gives 7. A leading blank
// already stops it: " 3" gives 0, where atoi would give 3.
TEST_F(AnalysisWizard, WeightsCountTheirLeadingDigits) {
  const std::pair<const char*, int> cases[] = {{"2", 2}, {"7x", 7}, {"", 0}, {"x7", 0}, {"12", 12}, {" 3", 0}};
  for (const auto& [text, value] : cases) EXPECT_EQ(WeightValue(text), value) << text;
}

TEST_F(AnalysisWizard, FinishingWithTheDefaultsAnalysesTheLocalDirectory) {
  DBHANDLE db = fx::Database("apps/wizard.nsf", "Wizard sample");
  fx::Form(db, "Order", {antest::Field("Customer")});
  NSFDbClose(db);
  AnalysisOptions seen;
  // The handler only runs once the command below opens the wizard; until then it is just
  // registered.
  ui->OnDialog("Notes Database Analysis", [&](QDialog& d) {
    auto& sheet = static_cast<CNotesDBAnalysisWizard&>(d);
    auto* server = Control<QComboBox>(sheet, IDC_ANALYSIS_SERVER);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->currentText(), "Local");
    EXPECT_TRUE(Control<QRadioButton>(sheet, IDC_ANALYSIS_ALL)->isChecked());
    EXPECT_FALSE(sheet.GetActivePage()->GetDlgItem(IDC_ANALYSIS_DATABASE)->isEnabled());
    EXPECT_FALSE(sheet.GetActivePage()->GetDlgItem(IDC_ANALYSIS_BROWSE)->isEnabled());
    // Typed while "all databases" is chosen; the empty seen.database further down proves that this
    // text is not used.
    Control<QComboBox>(sheet, IDC_ANALYSIS_DATABASE)->setEditText("ignored.nsf");
    ASSERT_TRUE(sheet.PressButton(tqui::ID_WIZNEXT));
    // The five check boxes for the kinds of design element have consecutive ids.
    for (int id = IDC_ANALYSIS_FORMS; id < IDC_ANALYSIS_FORMS + 5; ++id)
      EXPECT_TRUE(Control<QCheckBox>(sheet, id)->isChecked()) << id;
    EXPECT_EQ(Control<QLineEdit>(sheet, IDC_ANALYSIS_GAP_WEIGHT)->text(), "2");
    EXPECT_EQ(Control<QLineEdit>(sheet, IDC_ANALYSIS_MANUAL_WEIGHT)->text(), "1");
    EXPECT_EQ(Control<QLineEdit>(sheet, IDC_ANALYSIS_AUTO_WEIGHT)->text(), "1");
    EXPECT_EQ(Control<QLineEdit>(sheet, IDC_ANALYSIS_GAP_WEIGHT)->maxLength(), 2);
    ASSERT_TRUE(sheet.PressButton(tqui::ID_WIZNEXT));
    ASSERT_TRUE(sheet.PressButton(tqui::ID_WIZFINISH));
    seen = sheet.options;
  });
  // Answers the one message expected from the run, so it must be queued before the command is
  // executed.
  ui->AnswerMessage(tqui::IDNO);
  migtools::CMainFrame frame;
  ASSERT_TRUE(frame.OnCreate());
  tqui::CmdUI command(migtools::ID_TOOLS_DBANALYSIS);
  EXPECT_TRUE(tqui::UpdateCommand(frame, migtools::ID_TOOLS_DBANALYSIS, command));
  EXPECT_TRUE(command.IsEnabled());
  ASSERT_TRUE(tqui::ExecuteCommand(frame, migtools::ID_TOOLS_DBANALYSIS));
  EXPECT_EQ(seen.server, "Local");
  EXPECT_EQ(seen.database, "");
  EXPECT_TRUE(seen.forms && seen.views && seen.agents && seen.scriptLibraries && seen.navigators);
  EXPECT_EQ(seen.gapWeight, 2);
  EXPECT_EQ(seen.manualWeight, 1);
  EXPECT_EQ(seen.autoWeight, 1);
  EXPECT_FALSE(seen.silent);
  // The first message is added to the failure text, guarded because the list may be empty.
  ASSERT_EQ(ui->Messages().size(), 1u) << (ui->Messages().empty() ? "" : ui->Messages()[0]);
  // The analysis covers the whole local directory, so the query picks out the database made here.
  auto rows = antest::SqliteRows(StatsDatabaseFile(),
                                 "SELECT NotesServer, NotesDBName FROM TQNotesDBStats WHERE NotesDB = 'apps/wizard.nsf'");
  EXPECT_EQ(rows, (std::vector<std::string>{"Local|Wizard sample"}));
}

TEST_F(AnalysisWizard, TheDatabaseChoiceAndTheTypedWeights) {
  ui->OnDialog("Notes Database Analysis", [&](QDialog& d) {
    auto& sheet = static_cast<CNotesDBAnalysisWizard&>(d);
    auto* server = Control<QComboBox>(sheet, IDC_ANALYSIS_SERVER);
    server->setEditText("Srv9");
    // click() raises the clicked signal as a user would; setChecked() would change the state
    // without it.
    Control<QRadioButton>(sheet, IDC_ANALYSIS_SELECTED)->click();
    EXPECT_TRUE(sheet.GetActivePage()->GetDlgItem(IDC_ANALYSIS_DATABASE)->isEnabled());
    EXPECT_TRUE(sheet.GetActivePage()->GetDlgItem(IDC_ANALYSIS_BROWSE)->isEnabled());  // also for a remote server
    Control<QComboBox>(sheet, IDC_ANALYSIS_DATABASE)->setEditText("");
    ASSERT_TRUE(sheet.PressButton(tqui::ID_WIZNEXT));
    // Read straight after Next, so the page has to store its choices when it is left, not at
    // Finish.
    EXPECT_EQ(sheet.options.server, "Srv9");
    EXPECT_EQ(sheet.options.database, "");  // an empty box covers every database
    // "3x" must come out as 3 and the emptied manual weight as 0, by the leading-digit rule.
    Control<QLineEdit>(sheet, IDC_ANALYSIS_GAP_WEIGHT)->setText("3x");
    Control<QLineEdit>(sheet, IDC_ANALYSIS_MANUAL_WEIGHT)->setText("");
    // Third box in the row of consecutive ids, the one behind options.agents.
    Control<QCheckBox>(sheet, IDC_ANALYSIS_FORMS + 2)->setChecked(false);
    Control<QCheckBox>(sheet, IDC_ANALYSIS_SILENT)->setChecked(true);
    ASSERT_TRUE(sheet.PressButton(tqui::ID_WIZNEXT));
    EXPECT_EQ(sheet.options.gapWeight, 3);
    EXPECT_EQ(sheet.options.manualWeight, 0);
    EXPECT_FALSE(sheet.options.agents);
    EXPECT_TRUE(sheet.options.silent);
    // Back and Next again keep the choices as they are.
    ASSERT_TRUE(sheet.PressButton(tqui::ID_WIZBACK));
    ASSERT_TRUE(sheet.PressButton(tqui::ID_WIZNEXT));
    EXPECT_EQ(sheet.options.gapWeight, 3);
    ASSERT_TRUE(sheet.PressButton(tqui::IDCANCEL));
  });
  RunDatabaseAnalysisWizard(nullptr);
  // Cancelling ends without any message, since no analysis was run.
  EXPECT_TRUE(ui->Messages().empty());
}

TEST_F(AnalysisWizard, EditedEstimatesLastForTheProgramRun) {
  DBHANDLE db = fx::Database("estimate.nsf", "Estimate");
  fx::View(db, "Orders", "", {antest::Column("Customer")}, {});
  NSFDbClose(db);
  ui->OnDialog("Notes Database Analysis", [&](QDialog& d) {
    auto& sheet = static_cast<CNotesDBAnalysisWizard&>(d);
    Control<QRadioButton>(sheet, IDC_ANALYSIS_SELECTED)->click();
    Control<QComboBox>(sheet, IDC_ANALYSIS_DATABASE)->setEditText("estimate.nsf");
    ASSERT_TRUE(sheet.PressButton(tqui::ID_WIZNEXT));
    ASSERT_TRUE(sheet.PressButton(tqui::ID_WIZNEXT));
    auto* page = static_cast<CNotesDBAnalysisWorkEst*>(sheet.GetActivePage());
    CSheetGrid* grid = page->Grid();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(CellText(grid, 0, -1), "Notes Design Element");
    EXPECT_EQ(CellText(grid, 1, -1), "Estimated Hours");
    EXPECT_EQ(CellText(grid, 2, -1), "Cost ($/hr)");
    // Row 16 is the element kLaunchOle; rows follow the order of the estimate table.
    EXPECT_EQ(CellText(grid, 0, 16), "Launch OLE Objects on Document Create, Open, and Read");
    EXPECT_EQ(CellText(grid, 1, 0), "0.05");
    EXPECT_EQ(CellText(grid, 2, 18), "60.00");
    // A double click edits the cell under it.
    grid->GotoCell(2, 3);
    grid->OnCellDoubleClick(2, 3, nullptr, nullptr, 0);
    EXPECT_TRUE(grid->CellView()->Editing());
    grid->CellView()->setFocus();
    QTest::keyClick(grid->CellView()->Editor(), Qt::Key_Escape);
    // Row 0 is the view column element, the only one this database uses.
    grid->SetCellText(1, 0, "1.5");
    grid->SetCellText(2, 0, "100");
    ASSERT_TRUE(sheet.PressButton(tqui::ID_WIZFINISH));
  });
  ui->AnswerMessage(tqui::IDNO);
  RunDatabaseAnalysisWizard(nullptr);
  // The edit has reached the shared table itself, not just the wizard's grid.
  EXPECT_DOUBLE_EQ(WorkEstimates()[0].hours, 1.5);
  // One view column (a view that selects every document has no selection formula).
  auto rows = antest::SqliteRows(StatsDatabaseFile(), "SELECT ManualHours, TotalCost FROM TQNotesDBStats");
  // There is no WHERE clause, so one row means that only the selected database was analysed.
  ASSERT_EQ(rows.size(), 1u);
  // One column at 1.5 hours gives 1.5 manual hours, and 1.5 times the rate of 100 gives 150.0.
  EXPECT_EQ(rows[0], "1.5|150.0");

  // Fresh scripted answers for the next run of the wizard; the table stays.
  auto services = std::make_unique<tqui::ScriptedUiServices>();
  ui = services.get();
  tqui::InstallUi(std::move(services));
  std::string shown;
  ui->OnDialog("Notes Database Analysis", [&](QDialog& d) {
    auto& sheet = static_cast<CNotesDBAnalysisWizard&>(d);
    sheet.SetActivePage(2);
    // Copied into a local because the grid goes away with the wizard.
    shown = CellText(static_cast<CNotesDBAnalysisWorkEst*>(sheet.GetActivePage())->Grid(), 1, 0);
    sheet.PressButton(tqui::IDCANCEL);
  });
  RunDatabaseAnalysisWizard(nullptr);
  // The grid shows two decimals, so the 1.5 typed in the first run returns as 1.50.
  EXPECT_EQ(shown, "1.50");
}

}  // namespace
