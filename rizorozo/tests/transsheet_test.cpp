// The data-transformation sheet against a real catalog on SQLite: the
// lookup table's text format, the table page's store and load over the grid
// (offscreen), the checks of the save, "@@" in a cell, the transpose, the
// script page's connections and columns, and that Cancel and a failed write
// change nothing and lose nothing.
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "catalog/tqsyslink.h"
#include "catalog/tqsysmapping.h"
#include "grid/sheetcell.h"
#include "grid/sheetcellview.h"
#include "rizorozo/editors.h"
#include "rizorozo/rizorozoids.h"
#include "rizorozo/rizorozoview.h"
#include "rizorozo/sheets/sheetids.h"
#include "rizorozo/sheets/transsheet.h"
#include "rizorozo/tests/rizorozo_fixture.h"

namespace riztest {
namespace {

using namespace riz;


// Works the data transformation sheet through its controls and compares three places: the grid,
// the program's mapping in memory and the row in the catalog. A table is kept as two parallel
// strings, one for each column, with "@@" after each value; it is split into rows on loading and
// joined again on storing. Tests either build the sheet and call OnInitDialog themselves, or
// register a handler under the sheet's title and let the view open it. A test opens tab 1 for the
// script or tab 2 for the table before it works that page, because the save treats an unopened
// page differently.
TableRows GridRows(CDataTransTable& page) { return page.Rows(); }
// Column and row both count from 0, with the column first as in the grid's own call.
void SetCell(CDataTransTable& page, int col, SheetRow row, const char* text) {
  page.Grid()->SetCellText(col, row, text);
}

TEST(TransformationTableText, OnlyCompleteRowsAreStoredAndReadBackInOrder) {
  std::string when, to;
  // A row with either side empty is dropped whole, so the two strings stay in step: A still pairs
  // with 1 and C with 3.
  StoreTable({{"A", "1"}, {"", "2"}, {"B", ""}, {"C", "3"}}, when, to);
  EXPECT_EQ(when, "A@@C@@");
  EXPECT_EQ(to, "1@@3@@");
  struct Case {
    const char* when;
    const char* to;
    TableRows rows;
  } cases[] = {
      {"A@@C@@", "1@@3@@", {{"A", "1"}, {"C", "3"}}},
      {"", "", {}},
      {"A@@B@@", "1@@", {{"A", "1"}, {"B", ""}}},  // the second list ran out
      {"A@@@@B@@", "1@@@@2@@", {{"A", "1"}}},      // an empty row ends the table
      {"A@@tail", "1@@tail", {{"A", "1"}}},        // a rest without its separator
  };
  // Reading is more lenient than storing: for "A@@B@@" and "1@@" it gives B an empty partner, a
  // row StoreTable would not write. In "A@@@@B@@" with "1@@@@2@@" the second pair is empty on both
  // sides, so B and 2 are not reached.
  for (const Case& c : cases) EXPECT_EQ(LoadTable(c.when, c.to), c.rows) << c.when;
}

class TransSheetTest : public RizorozoTest {
 protected:
  void SetUp() override {
    RizorozoTest::SetUp();
    ASSERT_TRUE(UseCatalog());
  }
  // Inserts a row through a catalog handle of its own. Tests call it before Start() so that the
  // program loads the row; the comment "as stored" later shows whether anything overwrote it.
  void StoreMapping(const std::string& name, short type, const std::string& when, const std::string& to,
                    const std::string& script = "") {
    auto cats = OwnCatalog();
    ASSERT_TRUE(cats);
    CTQSysMapping m;
    m.MappingName = name;
    m.MappingType = type;
    m.MappingTableWhen = when;
    m.MappingTableTo = to;
    m.MappingScript = script;
    m.TQComments = "as stored";
    ASSERT_EQ(m.Insert(cats.get()), 0) << cats->GetNativeErrorText();
  }
  // Opens the catalog anew and reads the mappings again, so the result is what the database holds
  // and not the program's memory. It returns a copy, because the collection goes away with the
  // local handle; null means that the read failed or the name is absent.
  std::unique_ptr<CTQSysMapping> StoredRow(const std::string& name) {
    auto cats = OwnCatalog();
    if (!cats || cats->ReadMappings() != 0) return nullptr;
    CTQSysMapping* m = cats->m_mappings->Find<CTQSysMapping>(name.c_str());
    return m ? std::make_unique<CTQSysMapping>(*m) : nullptr;
  }
  // Presses OK and tells whether the sheet accepted it. The recorded calls are cleared first, so
  // afterwards Messages() holds what this one save showed.
  bool Ok(CDataTransPropSheet& sheet) {
    ui().ClearCalls();
    sheet.OnCommand(tqui::IDOK);
    return sheet.result() == tqui::IDOK;
  }
};

TEST_F(TransSheetTest, ANewTableIsStoredFromItsCompleteRowsAndReopensWithThem) {
  ASSERT_TRUE(Start());
  // Registered first, because NewTransformation runs the sheet and this handler within the call.
  ui().OnDialog("Data Transformation", [](QDialog& d) {
    auto& sheet = static_cast<CDataTransPropSheet&>(d);
    Ctl<QLineEdit>(sheet.General(), IDC_DT_NAME)->setText("Country codes");
    // A new transformation starts out as a script, so the table kind has to be chosen explicitly.
    EXPECT_TRUE(Ctl<QRadioButton>(sheet.General(), IDC_DT_KIND_SCRIPT)->isChecked());
    Ctl<QRadioButton>(sheet.General(), IDC_DT_KIND_TABLE)->setChecked(true);
    ASSERT_TRUE(sheet.ClickTab(2));
    CDataTransTable& table = sheet.TablePage();
    EXPECT_EQ(table.Grid()->GetRowCount(), 20);
    EXPECT_EQ(table.Grid()->GetColCount(), 2);
    EXPECT_EQ(table.Grid()->GetColWidth(0), 132);
    CSheetCell head;
    // Row -1 addresses the column headings.
    table.Grid()->GetCell(1, -1, &head);
    EXPECT_EQ(head.text, "Transform it to");
    // Rows 0 and 3 are complete, row 1 lacks its first value and row 2 its second, so only A/1 and
    // C/3 may reach the catalog.
    SetCell(table, 0, 0, "A");
    SetCell(table, 1, 0, "1");
    SetCell(table, 1, 1, "2");
    SetCell(table, 0, 2, "B");
    SetCell(table, 0, 3, "C");
    SetCell(table, 1, 3, "3");
    EXPECT_TRUE(sheet.PressButton(tqui::IDOK));
  });
  view()->NewTransformation();
  EXPECT_EQ(ui().Messages(), std::vector<std::string>{});
  auto row = StoredRow("Country codes");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->MappingType, TQ_MAPPING_TABLE);
  EXPECT_EQ(row->MappingTableWhen, "A@@C@@");
  EXPECT_EQ(row->MappingTableTo, "1@@3@@");
  EXPECT_EQ(row->Enabled, 1);
  EXPECT_EQ(Children(kKindTransformation), std::vector<std::string>{"Country codes"});

  CDataTransPropSheet again("Country codes", "Data Transformation Properties for - Country codes");
  again.OnInitDialog();
  EXPECT_TRUE(Ctl<QLineEdit>(again.General(), IDC_DT_NAME)->isReadOnly());
  EXPECT_TRUE(Ctl<QRadioButton>(again.General(), IDC_DT_KIND_TABLE)->isChecked());
  ASSERT_TRUE(again.ClickTab(2));
  // The gaps are gone: C was entered in row 3 and comes back in row 1, and the grid has just the
  // two stored rows.
  EXPECT_EQ(GridRows(again.TablePage()), (TableRows{{"A", "1"}, {"C", "3"}}));
  Ctl<QPushButton>(again.TablePage(), IDC_DT_APPEND_ROW)->click();
  EXPECT_EQ(again.TablePage().Grid()->GetRowCount(), 3);
  // The delete button acts on the current row, so the cursor is put on A first. Of the three rows,
  // C and the appended empty one remain.
  again.TablePage().Grid()->GotoCell(0, 0);
  Ctl<QPushButton>(again.TablePage(), IDC_DT_DELETE_ROW)->click();
  EXPECT_EQ(GridRows(again.TablePage()), (TableRows{{"C", "3"}, {"", ""}}));
}

TEST_F(TransSheetTest, TheSaveRefusesWhatIsMissingAndValuesHoldingTheSeparator) {
  StoreMapping("Taken", TQ_MAPPING_SCRIPT, "", "", "x = 1");
  ASSERT_TRUE(Start());
  // The cases follow the order of the checks: each one satisfies the conditions before its own, so
  // its message can only come from the check it names.
  struct Case {
    const char* name;
    bool script;       // kind: script, else table
    bool openPage;     // the kind's page was opened
    const char* cell;  // table: the first row's first cell
    const char* message;
  } cases[] = {
      {"", true, false, "", "You did not enter a name for this object"},
      {"Taken", true, false, "",
       "Another Data Transformation with this name already exists. Please enter a unique name for Data "
       "Transformation."},
      {"Fresh", true, false, "", "You did not specify parameters for VB Script option"},
      {"Fresh", true, true, "", "You did not enter the VB Script for Data Transformation"},
      {"Fresh", false, false, "", "You did not specify parameters for Transformation Table option"},
      {"Fresh", false, true, "", "You did not enter values in the table for Data Transformation"},
      {"Fresh", false, true, "A@@B",
       "A value of the Transformation Table cannot contain \"@@\": it separates the values."},
  };
  for (const Case& c : cases) {
    // Each case gets a new sheet, so pages opened or cells filled by one case cannot influence the
    // next.
    CDataTransPropSheet sheet("", "Data Transformation");
    sheet.OnInitDialog();
    Ctl<QLineEdit>(sheet.General(), IDC_DT_NAME)->setText(c.name);
    Ctl<QRadioButton>(sheet.General(), c.script ? IDC_DT_KIND_SCRIPT : IDC_DT_KIND_TABLE)->setChecked(true);
    if (c.openPage) ASSERT_TRUE(sheet.ClickTab(c.script ? 1 : 2));
    if (*c.cell) {
      SetCell(sheet.TablePage(), 0, 0, c.cell);
      // Completes the row, so that the refusal is due to the separator and not to a missing value.
      SetCell(sheet.TablePage(), 1, 0, "1");
    }
    EXPECT_FALSE(Ok(sheet)) << c.message;
    // Exactly one message: the save stops at the first check that fails.
    EXPECT_EQ(ui().Messages(), std::vector<std::string>{c.message});
  }
  {  // the separator is refused in a script transformation's table too
    CDataTransPropSheet sheet("", "Data Transformation");
    sheet.OnInitDialog();
    Ctl<QLineEdit>(sheet.General(), IDC_DT_NAME)->setText("Fresh");
    ASSERT_TRUE(sheet.ClickTab(1));
    Ctl<QPlainTextEdit>(sheet.ScriptPage(), IDC_DT_SCRIPT)->setPlainText("x = 1");
    ASSERT_TRUE(sheet.ClickTab(2));
    // Row 4 has no first value and would not be stored, yet its cell is checked as well. Stored as
    // it stands, such a value would split into several on reading.
    SetCell(sheet.TablePage(), 1, 4, "@@");
    EXPECT_FALSE(Ok(sheet));
    // The refusal puts the cursor on the offending cell, row 4 and column 1.
    EXPECT_EQ(sheet.TablePage().Grid()->GetCurrentRow(), 4);
    EXPECT_EQ(sheet.TablePage().Grid()->GetCurrentCol(), 1);
  }
  EXPECT_FALSE(StoredRow("Fresh"));
}

TEST_F(TransSheetTest, EditingWithoutOpeningTheTableKeepsItAndCancelChangesNothing) {
  StoreMapping("Codes", TQ_MAPPING_TABLE, "A@@B@@", "1@@2@@");
  ASSERT_TRUE(Start());
  {  // Cancel after edits on every page
    ui().OnDialog("Data Transformation Properties for - Codes", [](QDialog& d) {
      auto& sheet = static_cast<CDataTransPropSheet&>(d);
      Ctl<QPlainTextEdit>(sheet.General(), IDC_DT_COMMENTS)->setPlainText("changed");
      ASSERT_TRUE(sheet.ClickTab(2));
      sheet.TablePage().Grid()->SetCellText(0, 0, "Z");
      // A refused OK stores the pages into the sheet's copy first.
      Ctl<QRadioButton>(sheet.General(), IDC_DT_KIND_SCRIPT)->setChecked(true);
      // The script kind is chosen but its page was never opened, so this OK is refused and the
      // sheet stays open for the Cancel that follows.
      sheet.OnCommand(tqui::IDOK);
      EXPECT_TRUE(sheet.PressButton(tqui::IDCANCEL));
    });
    view()->Select(kKindTransformation, "Codes");
    view()->OpenSelected();
    // The object in memory is checked besides the stored row, because a sheet that edited it
    // directly would leave changes behind even without a write.
    CTQSysMapping* inMemory = FindMapping("Codes");
    ASSERT_NE(inMemory, nullptr);
    EXPECT_EQ(inMemory->TQComments, "as stored");
    EXPECT_EQ(inMemory->MappingType, TQ_MAPPING_TABLE);
    EXPECT_EQ(inMemory->MappingTableWhen, "A@@B@@");
    EXPECT_EQ(StoredRow("Codes")->TQComments, "as stored");
  }
  {  // OK with the table page never opened
    CDataTransPropSheet sheet("Codes", "Data Transformation Properties for - Codes");
    sheet.OnInitDialog();
    Ctl<QPlainTextEdit>(sheet.General(), IDC_DT_COMMENTS)->setPlainText("new comment");
    // For an existing table the unopened page is no reason to refuse, unlike for a new one; the
    // stored strings are written back as they were.
    EXPECT_TRUE(Ok(sheet)) << ::testing::PrintToString(ui().Messages());
    EXPECT_EQ(sheet.MappingName(), "Codes");
    auto row = StoredRow("Codes");
    EXPECT_EQ(row->TQComments, "new comment");
    EXPECT_EQ(row->MappingTableWhen, "A@@B@@");
    EXPECT_EQ(row->MappingTableTo, "1@@2@@");
    // A successful save also brings the program's object in memory up to date.
    EXPECT_EQ(FindMapping("Codes")->TQComments, "new comment");
  }
}

TEST_F(TransSheetTest, AFailedWriteIsShownAndTheSheetStaysOpen) {
  StoreMapping("Codes", TQ_MAPPING_TABLE, "A@@", "1@@");
  // Only updates are blocked, and only after the insert above, so the sheet can load the row but
  // not write it back.
  BlockWrites(kSysMappingTable, "UPDATE");
  ASSERT_TRUE(Start());
  CDataTransPropSheet sheet("Codes", "Data Transformation Properties for - Codes");
  sheet.OnInitDialog();
  // Shown explicitly because isVisible is checked after the failed save.
  sheet.show();
  Ctl<QPlainTextEdit>(sheet.General(), IDC_DT_COMMENTS)->setPlainText("kept on screen");
  EXPECT_FALSE(Ok(sheet));
  auto boxes = ui().CallsOf(tqui::Interaction::MessageBox);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Rizorozo");
  // The database's own error text must reach the user, not just a general message.
  EXPECT_NE(boxes[0].text.find("blocked"), std::string::npos) << boxes[0].text;
  EXPECT_TRUE(sheet.isVisible());
  EXPECT_EQ(Ctl<QPlainTextEdit>(sheet.General(), IDC_DT_COMMENTS)->toPlainText(), "kept on screen");
  // The object in memory may change only after the write has succeeded.
  EXPECT_EQ(FindMapping("Codes")->TQComments, "as stored");
}

TEST_F(TransSheetTest, TheTransposeStartsAsANewTableWithTheColumnsSwapped) {
  StoreMapping("Codes", TQ_MAPPING_TABLE, "A@@B@@", "1@@2@@");
  ASSERT_TRUE(Start());
  // The title is that of a new transformation, without the name of the one it was derived from.
  ui().OnDialog("Data Transformation", [](QDialog& d) {
    auto& sheet = static_cast<CDataTransPropSheet&>(d);
    EXPECT_TRUE(sheet.IsNew());
    EXPECT_EQ(Ctl<QLineEdit>(sheet.General(), IDC_DT_NAME)->text(), "");
    EXPECT_TRUE(Ctl<QRadioButton>(sheet.General(), IDC_DT_KIND_TABLE)->isChecked());
    ASSERT_TRUE(sheet.ClickTab(2));
    EXPECT_EQ(GridRows(sheet.TablePage()), (TableRows{{"1", "A"}, {"2", "B"}}));
    // The sheet opens without a name, and a save without one would be refused.
    Ctl<QLineEdit>(sheet.General(), IDC_DT_NAME)->setText("Codes back");
    EXPECT_TRUE(sheet.PressButton(tqui::IDOK));
  });
  view()->Select(kKindTransformation, "Codes");
  view()->CreateTransposeTable();
  auto row = StoredRow("Codes back");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->MappingTableWhen, "1@@2@@");
  EXPECT_EQ(row->MappingTableTo, "A@@B@@");
  EXPECT_EQ(row->MappingScript, "");
}

TEST_F(TransSheetTest, DoubleClickingACellOpensItsEditorWhoseValueIsStored) {
  ASSERT_TRUE(Start());
  CDataTransPropSheet sheet("", "Data Transformation");
  sheet.OnInitDialog();
  sheet.resize(520, 440);
  // The grid needs a size and a finished layout before cell rectangles and mouse positions mean
  // anything, hence the resize, the show and the processed events.
  sheet.show();
  ASSERT_TRUE(sheet.ClickTab(2));
  QApplication::processEvents();
  CTransformTableGrid* grid = sheet.TablePage().Grid();
  SheetRect cell{};
  ASSERT_EQ(grid->GetCellRect(1, 2, &cell), 0);
  QPoint at((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
  // The single click comes first, as it would from a real mouse, and the double click at the same
  // point then opens the editor.
  QTest::mouseClick(grid->CellView(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(grid->CellView(), Qt::LeftButton, {}, at);
  ASSERT_TRUE(grid->CellView()->Editing());
  EXPECT_EQ(grid->GetCurrentRow(), 2);
  EXPECT_EQ(grid->GetCurrentCol(), 1);
  // What is still in the editor when the page is stored counts.
  grid->SetCellText(0, 2, "K");
  // The V is still in the open editor and not yet in the cell. If OnOK did not take it over, the
  // row would be K with an empty partner and would be dropped.
  QTest::keyClicks(grid->CellView()->Editor(), "V");
  sheet.TablePage().OnOK();
  EXPECT_EQ(sheet.Mapping().MappingTableWhen, "K@@");
  EXPECT_EQ(sheet.Mapping().MappingTableTo, "V@@");
}

TEST_F(TransSheetTest, TheScriptPageListsTablesAndAddsColumnsUnderTheirScriptNames) {
  // The link points at the catalog's own data source, so the orders table created below can be
  // listed through it.
  AddLink("Orders db", m_dsn);
  {
    auto cats = OwnCatalog();
    ASSERT_TRUE(cats);
    ASSERT_TRUE(RunSql(*cats, "CREATE TABLE orders (\"Unit Price\" INTEGER, Price INTEGER)"));
    CTQSysLink gw;
    gw.LinkName = "Old post office";
    gw.ConnectionType = TQ_CONN_GROUPWISE;  // listed, but no driver serves it
    ASSERT_EQ(gw.Insert(cats.get()), 0);
    CTQSysLink sap;
    sap.LinkName = "Ledger";
    sap.ConnectionType = TQ_CONN_SAP;  // not offered
    ASSERT_EQ(sap.Insert(cats.get()), 0);
  }
  ASSERT_TRUE(Start());
  CDataTransPropSheet sheet("", "Data Transformation");
  sheet.OnInitDialog();
  ASSERT_TRUE(sheet.ClickTab(1));
  auto& page = sheet.ScriptPage();
  auto* connection = Ctl<QComboBox>(page, IDC_DT_CONNECTION);
  auto* tables = Ctl<QComboBox>(page, IDC_DT_TABLE_NAME);
  // The SAP link is left out, and the list is not in the order of insertion: "Old post office"
  // comes first although "Orders db" was added before it.
  ASSERT_EQ(connection->count(), 2);
  EXPECT_EQ(connection->itemText(0), "Old post office");
  EXPECT_EQ(connection->itemText(1), "Orders db");

  ui().ClearCalls();
  Ctl<QPushButton>(page, IDC_DT_ADD_COLUMN)->click();
  EXPECT_EQ(ui().Messages(), std::vector<std::string>{"You have not selected a Connection or Table to add columns."});

  ui().ClearCalls();
  connection->setCurrentIndex(0);
  // Called directly, because setCurrentIndex does not emit the signal Qt sends for a user's
  // choice.
  page.OnSelChangeConnection();
  EXPECT_EQ(ui().Messages(), std::vector<std::string>{"Could not open connection to Old post office"});
  // After a failed open the table list is empty, so no table of another connection can be picked.
  EXPECT_EQ(tables->count(), 0);

  connection->setCurrentIndex(1);
  page.OnSelChangeConnection();
  ASSERT_GE(tables->findText("orders"), 0);
  tables->setCurrentIndex(tables->findText("orders"));
  auto* script = Ctl<QPlainTextEdit>(page, IDC_DT_SCRIPT);
  script->setPlainText("x =");
  // The answers are queued and used up one for each click. Price is offered at index 0 although
  // the table declares it second.
  ui().AnswerChoice(1);  // Unit Price
  ui().AnswerChoice(0);  // Price
  Ctl<QPushButton>(page, IDC_DT_ADD_COLUMN)->click();
  Ctl<QPushButton>(page, IDC_DT_ADD_COLUMN)->click();
  // A VBScript name cannot hold a blank, so "Unit Price" appears as Unit_Price_alias, while Price
  // needs no change. Each name is added after a blank.
  EXPECT_EQ(script->toPlainText(), "x = Unit_Price_alias Price");
}

TEST_F(TransSheetTest, ATransformationTheCatalogDoesNotHaveIsRefusedWithAMessage) {
  ASSERT_TRUE(Start());
  // The plain and the transposed opening both have to look the name up, and they must refuse in
  // the same way.
  for (bool transpose : {false, true}) {
    ui().ClearCalls();
    SheetRequest request{"Gone", "Data Transformation Properties for - Gone"};
    request.transpose = transpose;
    EXPECT_EQ(OpenTransformationSheet(nullptr, request).result, tqui::IDCANCEL);
    EXPECT_EQ(ui().Messages(),
              std::vector<std::string>{"Error: Selected Data Transformation does not have definition"});
    // The refusal comes before any sheet is run.
    EXPECT_TRUE(ui().CallsOf(tqui::Interaction::RunModal).empty());
  }
}

}  // namespace
}  // namespace riztest
