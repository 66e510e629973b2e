// The column-mapping dialogs offscreen on real tables: pairs added,
// matched and removed, the lists of unmapped columns, OK's checks and the
// records it builds, the key column cell (a check box, or a locked mark),
// and the small pickers.
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest/QTest>
#include <map>

#include "catalog/tqsysfield.h"
#include "catalog/tqsyskey.h"
#include "catalog/tqsysmapping.h"
#include "foundation/ctqutils/tqcollection.h"
#include "foundation/dilcore/tqtable.h"
#include "grid/sheetcellview.h"
#include "rizorozo/mapping/addmappingdlg.h"
#include "rizorozo/mapping/columnmappingdlg.h"
#include "rizorozo/mapping/fieldskeywordsdlg.h"
#include "rizorozo/mapping/mappingids.h"
#include "rizorozo/mapping/selectcolumndlg.h"
#include "rizorozo/tests/pages_fixture.h"

namespace riztest {
namespace {

using namespace riz;

// Drives the column-mapping dialog and the small pickers through scripted handlers on two real
// tables. A test registers a handler for a dialog id; the modal run calls it, so the checks inside
// the lambda see the open dialog and the checks after the run see what it handed back. The
// mappings go in through Run's reference argument and come back through the same variable, whether
// OK or Cancel ended the dialog. Fields then puts the records in position order for comparison,
// and Free releases the collection with its members.
const std::string kDialog = std::to_string(IDD_COLUMN_MAPPING);
// Compared character for character with the message the dialog shows, so a change of wording there
// has to be made here as well.
const char* kNoMappingText =
    "You did not specify any mapping between Source and Target columns. Press Add button to create a column mapping";
const char* kNoKeyText =
    "You did not select any column as key column. You must specify one or more columns that can uniquely identify "
    "each row in the Target database of replication";

// Gives the records in FieldPos order, because the order in which the collection walks its members
// says nothing about the grid's rows. A null collection gives an empty vector. The pointers are
// borrowed and end with the collection, and the members must be CTQSysField objects, since the
// sort reads through the cast result.
std::vector<CTQSysField*> Fields(CTQCollection* c) {
  std::vector<CTQSysField*> out;
  CTQObject* obj = nullptr;
  // GetNextObject returns 0 on success and advances pos; a null pos ends the walk, and a null
  // collection starts with one.
  for (POSITION pos = c ? c->GetStartObjectPosition() : nullptr; pos && c->GetNextObject(pos, obj) == 0;)
    out.push_back(dynamic_cast<CTQSysField*>(obj));
  std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->FieldPos < b->FieldPos; });
  return out;
}

// Builds the mappings a dialog is opened with, from rows of source name, target name and KeyPos,
// where 0 means no key column. FieldPos is not set here. The caller owns the result and releases
// it with Free.
CTQCollection* Collection(std::initializer_list<std::tuple<const char*, const char*, short>> rows) {
  auto* c = new CTQCollection(10);
  for (auto [s, t, key] : rows) {
    auto* f = new CTQSysField;
    f->FieldName = s;
    f->TargetFieldName = t;
    f->KeyPos = key;
    c->AddObject(TQSysJoinKey({s, t}).c_str(), f);
  }
  return c;
}

// Deletes the member records before the container that lists them. Null is accepted, since a
// mapping that was never defined is a null pointer.
void Free(CTQCollection* c) {
  if (!c) return;
  c->DeleteMembers();
  delete c;
}

// Keeps one source side and one target side open for the length of a test. They come straight from
// Open, so the base fixture does not track them and this class has to close them itself.
class MappingDlgTest : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    // A failed ASSERT in the base SetUp leaves only that function, so without this check Open
    // would go on with a program that never started.
    if (HasFatalFailure()) return;
    src_ = Open("src");
    tgt_ = Open("tgt");
  }
  // Close works through the running program's class factory, so both sides go before the base
  // class takes the program down. A side that was never opened holds null pointers and is skipped.
  void TearDown() override {
    Close(src_);
    Close(tgt_);
    PagesTest::TearDown();
  }
  // Runs the dialog on the two tables; the handler drives it.
  int Run(CTQCollection*& fields, bool locked, int purpose, std::function<void(CColumnMappingDlg&)> handler,
          CTQTable* target = nullptr) {
    // The handler is captured by copy because the fixture keeps the lambda in its map after Run
    // has returned. The cast relies on this dialog id belonging to CColumnMappingDlg.
    Handle(IDD_COLUMN_MAPPING, [handler](QDialog& d) {
      // The dialog is shown, sized and activated, and pending events are handled, before the
      // handler runs. ToggleKey needs real cell rectangles and a window that takes mouse and key
      // events.
      d.show();
      d.adjustSize();
      d.activateWindow();
      QApplication::processEvents();
      handler(static_cast<CColumnMappingDlg&>(d));
    });
    // A target passed to Run replaces just the table; the session and database are still those of
    // tgt_.
    CColumnMappingDlg dialog(src_.session, src_.database, src_.table, tgt_.session, tgt_.database,
                             target ? target : tgt_.table, fields, locked, purpose, nullptr);
    int result = dialog.DoModal();
    // The caller's pointer is overwritten here, so after a run the test must go on with this
    // collection and read its records anew.
    fields = dialog.GetFields();
    return result;
  }
  // Makes the named row of a list current.
  static void Pick(CMappingGrid* list, const std::string& name) {
    // Does not stop at the first hit, so of several equal names the last one becomes current. If
    // nothing matches, the current row stays where it was and no failure is reported.
    for (SheetRow r = 0; r < list->GetRowCount(); ++r)
      if (list->CellText(0, r) == name) list->GotoRow(r);
  }
  // The user's way to toggle a key: a click on the row's name makes it
  // current, Space toggles its key cell.
  static void ToggleKey(CMappingGrid* grid, SheetRow row) {
    // Works from the cell's rectangle in column 1 and clicks its middle: a cell from 30 to 130 is
    // clicked at 80.
    SheetRect r;
    grid->GetCellRect(1, row, &r);
    QTest::mouseClick(grid->CellView(), Qt::LeftButton, {}, QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    // The click left the current cell in the name column; Space acts on the current cell, so the
    // key column has to be entered first.
    grid->GotoCol(0);
    QTest::keyClick(grid->CellView(), Qt::Key_Space);
  }
  Side src_, tgt_;
};

TEST_F(MappingDlgTest, OpensWithTheTablesColumnsAndTheGivenMappings) {
  CTQCollection* fields = Collection({{"ID", "id", 1}, {"Name", "name", 0}});
  Run(fields, false, kMapJobColumns, [](CColumnMappingDlg& d) {
    EXPECT_EQ(d.windowTitle(), "Define Column Mapping");
    EXPECT_EQ(Item<QLabel>(d, IDC_MAP_SOURCE_LABEL)->text(), "src");
    EXPECT_EQ(Item<QLabel>(d, IDC_MAP_TARGET_LABEL)->text(), "tgt");
    CMappingGrid& m = *d.MappingGrid();
    EXPECT_EQ(m.GetColCount(), 5);
    // Row -1 addresses the heading, so the source column is headed by the source table's name.
    EXPECT_EQ(m.CellText(1, -1), "src");
    EXPECT_EQ(m.CellText(3, -1), "Input Data Transformation");
    EXPECT_EQ(m.GetColWidth(0), 30);
    // Sorted by the source column; the lists hold the unmapped columns only.
    EXPECT_EQ(Column(m, 1), (std::vector<std::string>{"ID", "Name"}));
    EXPECT_TRUE(d.IsKeyRow(0));
    EXPECT_FALSE(d.IsKeyRow(1));
    // Each table has five columns and two are mapped, which leaves three on either side.
    EXPECT_EQ(Column(*d.SourceList(), 0), (std::vector<std::string>{"Changed", "Note", "Stamp2"}));
    EXPECT_EQ(Column(*d.TargetList(), 0), (std::vector<std::string>{"Extra", "Modified", "Touched"}));
    EXPECT_FALSE(Column(*d.SourceList(), 1)[0].empty());  // the native type name
    Press(d, tqui::IDCANCEL);
  });
  EXPECT_EQ(fields->GetCount(), 2);  // Cancel hands back what was given
  Free(fields);
}

TEST_F(MappingDlgTest, AddKeepsOnePairOnceAndTheListsShowOnlyWhatIsUnmapped) {
  CTQCollection* fields = nullptr;
  Run(fields, false, kMapJobColumns, [](CColumnMappingDlg& d) {
    Pick(d.SourceList(), "Note");
    Pick(d.TargetList(), "Extra");
    Press(d, IDC_MAP_ADD);
    EXPECT_EQ(Column(*d.SourceList(), 0), (std::vector<std::string>{"Changed", "ID", "Name", "Stamp2"}));
    // The order is by character code, so capitals come before small letters: Modified and Touched
    // stand ahead of id and name.
    EXPECT_EQ(Column(*d.TargetList(), 0), (std::vector<std::string>{"Modified", "Touched", "id", "name"}));
    d.AddMapping("Note", "Extra", "", "", false);  // the same pair again
    d.AddMapping("Note", "name", "", "", false);   // one source, another target
    // Three adds have been made by now, but the repeated pair was ignored. Note with Extra and
    // Note with name both stay, since a pair counts as a duplicate only if both names agree.
    EXPECT_EQ(d.MappingGrid()->GetRowCount(), 2);
    // Show All lists every column and then names the way back.
    Press(d, IDC_MAP_SHOW_ALL_SOURCE);
    EXPECT_EQ(Item<QPushButton>(d, IDC_MAP_SHOW_ALL_SOURCE)->text(), "Show Unmapped");
    EXPECT_EQ(d.SourceList()->GetRowCount(), 5);
    Press(d, IDC_MAP_SHOW_ALL_SOURCE);
    EXPECT_EQ(Item<QPushButton>(d, IDC_MAP_SHOW_ALL_SOURCE)->text(), "Show All");
    // Remove brings a column back into the unmapped list.
    d.MappingGrid()->GotoRow(0);
    // The second press is made without choosing a row again, so it also checks that a row is
    // current after the first removal.
    Press(d, IDC_MAP_REMOVE);
    Press(d, IDC_MAP_REMOVE);
    EXPECT_EQ(d.SourceList()->GetRowCount(), 5);
    EXPECT_EQ(d.TargetList()->GetRowCount(), 5);
    Press(d, tqui::IDCANCEL);
  });
  // No collection was given, and Cancel must not create one.
  EXPECT_EQ(fields, nullptr);
}

// ID meets id and Name meets name, while the grid keeps the spelling of either table. The other
// three source columns have no namesake and stay unmapped until Clear All frees the two pairs as
// well.
TEST_F(MappingDlgTest, MatchPairsNamesIgnoringCaseAndEachSideKeepsItsOwn) {
  CTQCollection* fields = nullptr;
  Run(fields, false, kMapJobColumns, [](CColumnMappingDlg& d) {
    Press(d, IDC_MAP_MATCH);
    EXPECT_EQ(Column(*d.MappingGrid(), 1), (std::vector<std::string>{"ID", "Name"}));
    EXPECT_EQ(Column(*d.MappingGrid(), 2), (std::vector<std::string>{"id", "name"}));
    EXPECT_EQ(d.SourceList()->GetRowCount(), 3);
    Press(d, IDC_MAP_CLEAR_ALL);
    EXPECT_EQ(d.MappingGrid()->GetRowCount(), 0);
    EXPECT_EQ(d.SourceList()->GetRowCount(), 5);
    Press(d, tqui::IDCANCEL);
  });
}

TEST_F(MappingDlgTest, ATargetWithoutColumnsTakesTheSourceNames) {
  // The store has no such table, so Open creates a table object without columns, which gives the
  // dialog an empty target list.
  Side fresh = Open("not_there_yet");
  CTQCollection* fields = nullptr;
  Run(
      fields, false, kMapJobColumns,
      [](CColumnMappingDlg& d) {
        EXPECT_EQ(d.TargetList()->GetRowCount(), 0);
        Pick(d.SourceList(), "Name");
        Press(d, IDC_MAP_ADD);
        // Name is mapped already, so Match adds the other four source columns and the grid ends
        // with five rows.
        Press(d, IDC_MAP_MATCH);  // every remaining source column, to itself
        EXPECT_EQ(Column(*d.MappingGrid(), 1), Column(*d.MappingGrid(), 2));
        EXPECT_EQ(d.MappingGrid()->GetRowCount(), 5);
        Press(d, tqui::IDCANCEL);
      },
      fresh.table);
  Close(fresh);
}

// A refused OK leaves the dialog open, which is why one handler can press it twice and then
// cancel. The first press fails for want of rows, the second for want of a key.
TEST_F(MappingDlgTest, OkRefusesWithoutMappingsOrKeysAndKeepsTheGivenCollection) {
  CTQCollection* given = Collection({});
  CTQCollection* fields = given;
  ui().ClearCalls();
  Run(fields, false, kMapJobColumns, [](CColumnMappingDlg& d) {
    Press(d, tqui::IDOK);
    // The true in the last argument does not make the row a key column: the next OK still reports
    // that no key was selected.
    d.AddMapping("ID", "id", "", "", true);
    Press(d, tqui::IDOK);
    Press(d, tqui::IDCANCEL);
  });
  EXPECT_EQ(ui().Messages(), (std::vector<std::string>{kNoMappingText, kNoKeyText}));
  // Compares the pointer itself: after refused OKs and a Cancel the very collection that was given
  // comes back, still empty.
  EXPECT_EQ(fields, given);
  EXPECT_EQ(fields->GetCount(), 0);
  Free(fields);
}

TEST_F(MappingDlgTest, OkBuildsOneRecordPerRowWhoseNamesNeverShareAKey) {
  // (A, BC) and (AB, C) join to the same text; both mappings stay.
  CTQCollection* fields = Collection({{"ID", "id", 1}});
  Run(fields, false, kMapJobColumns, [](CColumnMappingDlg& d) {
    d.AddMapping("A", "BC", "Upper", "", false);
    d.AddMapping("AB", "C", "", "Codes", false);
    ToggleKey(d.MappingGrid(), 1);  // rows in the order added: ID, A, AB
    Press(d, tqui::IDOK);
  });
  std::vector<CTQSysField*> rows = Fields(fields);
  ASSERT_EQ(rows.size(), 3u);
  struct Want {
    const char *source, *target, *in, *out;
    // FieldPos numbers the rows from 1, and KeyPos numbers the key columns, with 0 for a row that
    // is no key. ID and A are keys 1 and 2, AB is none.
    short pos, key;
  } want[] = {{"ID", "id", "", "", 1, 1}, {"A", "BC", "Upper", "", 2, 2}, {"AB", "C", "", "Codes", 3, 0}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i]->FieldName, want[i].source);
    EXPECT_EQ(rows[i]->TargetFieldName, want[i].target);
    EXPECT_EQ(rows[i]->InMapping, want[i].in);
    EXPECT_EQ(rows[i]->OutMapping, want[i].out);
    EXPECT_EQ(rows[i]->FieldPos, want[i].pos);
    EXPECT_EQ(rows[i]->KeyPos, want[i].key);
    EXPECT_EQ(rows[i]->MultiValue, 0);
    EXPECT_EQ(rows[i]->UpdateFlag, 0);
    EXPECT_TRUE(rows[i]->RelationName.empty());
  }
  Free(fields);
}

TEST_F(MappingDlgTest, TheKeyCheckBoxTogglesAndLockedKeysNeverChange) {
  CTQCollection* fields = Collection({{"ID", "id", 1}});
  Run(fields, false, kMapJobColumns, [](CColumnMappingDlg& d) {
    d.AddMapping("Name", "name", "", "", false);
    ToggleKey(d.MappingGrid(), 1);
    EXPECT_TRUE(d.IsKeyRow(1));
    ToggleKey(d.MappingGrid(), 0);
    EXPECT_FALSE(d.IsKeyRow(0));
    Press(d, tqui::IDOK);
  });
  std::vector<CTQSysField*> rows = Fields(fields);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]->KeyPos, 0);
  // Name is the second row but the first key, which shows that KeyPos counts keys and not rows.
  EXPECT_EQ(rows[1]->KeyPos, 1);

  // With the job's history, key cells read " X " and take no click; a new
  // row can never become a key.
  Run(fields, true, kMapJobColumns, [](CColumnMappingDlg& d) {
    EXPECT_EQ(Column(*d.MappingGrid(), 0), (std::vector<std::string>{"", " X "}));
    d.AddMapping("Note", "Extra", "", "", true);
    // Tries the toggle on a plain row, on the locked key and on the new row; none of the three
    // marks may change.
    for (SheetRow r = 0; r < 3; ++r) ToggleKey(d.MappingGrid(), r);
    CSheetCell cell;
    d.MappingGrid()->GetCell(0, 0, &cell);
    EXPECT_EQ(cell.readOnly, 1);
    EXPECT_EQ(Column(*d.MappingGrid(), 1), (std::vector<std::string>{"ID", "Name", "Note"}));
    EXPECT_EQ(Column(*d.MappingGrid(), 0), (std::vector<std::string>{"", " X ", ""}));
    Press(d, tqui::IDOK);
  });
  rows = Fields(fields);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1]->FieldName, "Name");
  EXPECT_EQ(rows[1]->KeyPos, 1);
  // One sum covers both rows without a mark, ID and the new Note.
  EXPECT_EQ(rows[0]->KeyPos + rows[2]->KeyPos, 0);
  Free(fields);
}

// For these purposes the key column is hidden by a width of 0 and the two transformation columns
// are absent, leaving three. OK on an empty grid is accepted and gives an empty collection, not a
// null one.
TEST_F(MappingDlgTest, ThreadKeyPurposesAcceptAnEmptyMappingAndMakeEveryRowAKey) {
  struct Case {
    int purpose;
    const char* title;
  } cases[] = {{2, "Mapping Parent Discussion Key Columns"},
               {4, "Mapping Reference / Child Discussion Key Columns"},
               {7, "Mapping Lookup/Reference Column in Child to Parent"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purpose);
    CTQCollection* fields = nullptr;
    Run(fields, false, c.purpose, [&](CColumnMappingDlg& d) {
      EXPECT_EQ(d.windowTitle(), c.title);
      EXPECT_FALSE(Item<QPushButton>(d, IDC_MAP_ADD_TRANSFORM)->isEnabled());
      EXPECT_EQ(d.MappingGrid()->GetColCount(), 3);
      EXPECT_EQ(d.MappingGrid()->GetColWidth(0), 0);
      Press(d, tqui::IDOK);
    });
    ASSERT_NE(fields, nullptr);
    EXPECT_EQ(fields->GetCount(), 0);
    // The empty collection from the first run goes in again. Neither row is toggled, yet they come
    // out as keys 1 and 2.
    Run(fields, false, c.purpose, [](CColumnMappingDlg& d) {
      d.AddMapping("ID", "id", "", "", false);
      d.AddMapping("Name", "name", "", "", false);
      Press(d, tqui::IDOK);
    });
    std::vector<CTQSysField*> rows = Fields(fields);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->KeyPos, 1);
    EXPECT_EQ(rows[1]->KeyPos, 2);
    Free(fields);
  }
}

TEST_F(MappingDlgTest, AddWithDataTransformationTakesTheTwoChosenTransformations) {
  AddMapping("Upper", TQ_MAPPING_SCRIPT);
  AddMapping("Codes", TQ_MAPPING_TABLE);
  // The transformations were written to the store, so the program's catalog has to read them
  // before the dialog can offer them.
  SysCats()->ReadMappings();
  // This dialog opens from inside the column mapping dialog, so its handler must be in place
  // before Run starts.
  Handle(IDD_ADD_MAPPING, [](QDialog& d) {
    EXPECT_EQ(Item<QLabel>(d, IDC_ADDMAP_INPUT_LABEL)->text(), "[src].Name");
    auto* in = Item<QComboBox>(d, IDC_ADDMAP_INPUT);
    auto* out = Item<QComboBox>(d, IDC_ADDMAP_OUTPUT);
    EXPECT_EQ(in->count(), 2);
    EXPECT_EQ(in->currentIndex(), -1);
    // No transformation editor in this program yet: its buttons are off.
    EXPECT_FALSE(Item<QPushButton>(d, IDC_ADDMAP_CREATE_NEW)->isEnabled());
    in->setCurrentIndex(in->findText("Upper"));
    (void)out;  // nothing chosen: stays empty
    Press(d, tqui::IDOK);
  });
  CTQCollection* fields = Collection({{"ID", "id", 1}});
  Run(fields, false, kMapJobColumns, [](CColumnMappingDlg& d) {
    Pick(d.SourceList(), "Name");
    Pick(d.TargetList(), "name");
    Press(d, IDC_MAP_ADD_TRANSFORM);
    // The first entry belongs to the ID row that was given without a transformation; the new row
    // follows it.
    EXPECT_EQ(Column(*d.MappingGrid(), 3), (std::vector<std::string>{"", "Upper"}));
    Press(d, tqui::IDOK);
  });
  std::vector<CTQSysField*> rows = Fields(fields);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1]->InMapping, "Upper");
  EXPECT_EQ(rows[1]->OutMapping, "");
  Free(fields);
}

TEST_F(MappingDlgTest, FieldsAndKeywordsAndSelectColumnReturnTheChosenEntry) {
  {
    CFieldsKeywordsDlg none(nullptr);
    Handle(IDD_FIELDS_KEYWORDS, [](QDialog& d) {
      auto* list = Item<QListWidget>(d, IDC_PICK_LIST);
      EXPECT_TRUE(Item<QRadioButton>(d, IDC_FK_FIELDS)->isChecked());
      EXPECT_EQ(list->count(), 0);  // no table, no fields
      Item<QRadioButton>(d, IDC_FK_KEYWORDS)->click();
      EXPECT_EQ(list->count(), 19);
      EXPECT_TRUE(SelectInList(d, IDC_PICK_LIST, "IS NOT "));
      // A double click must end the dialog as OK does, which the return value below proves, since
      // the handler presses no button. The entry's trailing blank is part of the result.
      emit list->itemDoubleClicked(list->currentItem());
    });
    EXPECT_EQ(none.DoModal(), tqui::IDOK);
    EXPECT_EQ(none.GetResult(), "IS NOT ");
  }
  {
    CFieldsKeywordsDlg fields(src_.table);
    Handle(IDD_FIELDS_KEYWORDS, [](QDialog& d) {
      auto* list = Item<QListWidget>(d, IDC_PICK_LIST);
      ASSERT_EQ(list->count(), 5);
      EXPECT_EQ(list->item(0)->text(), "Changed");  // sorted
      Press(d, tqui::IDOK);                         // nothing selected
    });
    EXPECT_EQ(fields.DoModal(), tqui::IDOK);
    // This picker accepts OK without a selection and answers with an empty text, unlike the column
    // picker below, whose OK is off until an entry is selected.
    EXPECT_EQ(fields.GetResult(), "");
  }
  {
    CSelectColumnDlg pick(tgt_.table);
    Handle(IDD_SELECT_COLUMN, [](QDialog& d) {
      auto* ok = static_cast<tqui::Dialog&>(d).findChild<QPushButton*>(QString::number(tqui::IDOK));
      EXPECT_FALSE(ok->isEnabled());
      EXPECT_TRUE(SelectInList(d, IDC_PICK_LIST, "Modified"));
      EXPECT_TRUE(ok->isEnabled());
      Press(d, tqui::IDOK);
    });
    EXPECT_EQ(pick.DoModal(), tqui::IDOK);
    EXPECT_EQ(pick.GetResult(), "Modified");
  }
}

}  // namespace
}  // namespace riztest
