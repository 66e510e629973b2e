// The action sheet against a real catalog on SQLite: each page's checks and
// stores, the kinds' checks of the save, the parse-only syntax test, script
// literals from the address book and the file dialog, the argument list,
// and that Cancel and a failed write change nothing and lose nothing.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <filesystem>

#include "catalog/tqsysaction.h"
#include "kernel/mail/sendmail.h"
#include "platform/mapi/profiles.h"
#include "rizorozo/editors.h"
#include "rizorozo/rizorozoids.h"
#include "rizorozo/rizorozoview.h"
#include "rizorozo/sheets/actionsheet.h"
#include "rizorozo/sheets/scriptcolumns.h"
#include "rizorozo/sheets/sheetids.h"
#include "rizorozo/tests/rizorozo_fixture.h"
#include "testsupport/tq_test_env.h"

namespace riztest {
namespace {

using namespace riz;

// Drives the action sheet through its controls, found by id, and compares what comes out in three
// places: the messages recorded by ui(), the program's own action from FindAction, and the row
// read back through a separate catalog session. The fixture first lays down a connection, a job
// and its table; a test then stores the actions it needs, calls Start() and only afterwards builds
// or opens a sheet. FillGeneral takes a new sheet past its first page, and Ok presses OK with an
// emptied message record, so the messages read next belong to that press.
void Check(tqui::PropertyPage& page, int id, bool on = true) { Ctl<QCheckBox>(page, id)->setChecked(on); }

class ActionSheetTest : public RizorozoTest {
 protected:
  // The base class is set up first, since the catalog, the connection and the job build on it. A
  // fatal failure in here makes the test framework skip the test body, so the tests can rely on
  // the link, the job and the table without checking them again.
  void SetUp() override {
    RizorozoTest::SetUp();
    ASSERT_TRUE(UseCatalog());
    AddLink("Orders db", m_dsn);  // the catalog's own database holds the job's table
    AddJob("Orders job", 2, "Orders db", "Orders db");
    auto cats = OwnCatalog();
    ASSERT_TRUE(cats);
    // "Unit Price" holds a blank and so needs quotes in SQL; in scripts the tests expect it as
    // Unit_Price_alias. The table has the order id, Unit Price, Price, but the sheet's column list
    // is expected as id, Price, Unit Price, so choice 2 means Unit Price and choice 1 means Price.
    ASSERT_TRUE(RunSql(*cats, "CREATE TABLE orders (id INTEGER, \"Unit Price\" INTEGER, Price INTEGER)"));
  }

  // Stores an action through a session of the test's own.
  void StoreAction(const CTQSysAction& action) {
    // Insert works on a copy, so the caller's object stays a clean pattern for the next row, as
    // sqlAction is for sqlFilled. A failed ASSERT leaves only this helper: the test is marked as
    // failed but goes on.
    auto cats = OwnCatalog();
    ASSERT_TRUE(cats);
    CTQSysAction copy = action;
    ASSERT_EQ(copy.Insert(cats.get()), 0) << cats->GetNativeErrorText();
  }
  // Gives an action with a filled General part but no content for its kind, so a test sets the
  // columns its kind needs, or leaves them empty to provoke a refusal. The comment "as stored" and
  // the single Insert event are the values later compared to show that nothing was changed.
  static CTQSysAction Existing(const std::string& name, short type) {
    CTQSysAction a;
    a.ActionName = name;
    a.ActivityName = "Orders job";
    a.RelationName = "orders";
    a.ActionEvent = TQ_EVENT_INSERT;
    a.ActionType = type;
    a.TQComments = "as stored";
    return a;
  }
  // The stored row, read by a session of the test's own.
  std::unique_ptr<CTQSysAction> StoredRow(const std::string& name) {
    auto cats = OwnCatalog();
    // Null stands alike for a missing session, a failed read and a name that is not there.
    if (!cats || cats->ReadActions() != 0) return nullptr;
    CTQSysAction* a = cats->m_actions->Find<CTQSysAction>(name.c_str());
    // The row is copied because the pointer leads into the session's own list, and the session
    // goes out of scope on return.
    return a ? std::make_unique<CTQSysAction>(*a) : nullptr;
  }
  // A new sheet with a valid General page: name, context, Insert and the kinds given.
  void FillGeneral(CActionPropSheet& sheet, const char* name, std::initializer_list<int> kinds) {
    // The sheet is not run modally here, so its initialization is called by hand; a test that uses
    // this helper must not call it again.
    sheet.OnInitDialog();
    auto& g = sheet.General();
    Ctl<QLineEdit>(g, IDC_ACT_NAME)->setText(name);
    Choose(Ctl<QComboBox>(g, IDC_ACT_CONTEXT), "Orders job");
    Check(g, IDC_ACT_INSERT);
    for (int id : kinds) Check(g, id);
  }
  bool Ok(CActionPropSheet& sheet) {
    // Cleared before the press, so messages from earlier steps cannot mix with those of this one.
    ui().ClearCalls();
    sheet.OnCommand(tqui::IDOK);
    return sheet.result() == tqui::IDOK;
  }
};

TEST_F(ActionSheetTest, ANewActionDesignedThroughTheTreeIsWrittenAndListed) {
  ASSERT_TRUE(Start());
  // The handler has to be registered before NewAction, which runs the modal dialog inside its own
  // call; the handler then plays the user and closes the sheet with OK.
  ui().OnDialog("Action", [this](QDialog& d) {
    auto& sheet = static_cast<CActionPropSheet&>(d);
    auto& g = sheet.General();
    Ctl<QLineEdit>(g, IDC_ACT_NAME)->setText("Mail on insert");
    Ctl<QPlainTextEdit>(g, IDC_ACT_COMMENTS)->setPlainText("tell sales");
    Choose(Ctl<QComboBox>(g, IDC_ACT_CONTEXT), "Orders job");
    // The table was not chosen by the test: picking the job as context brings it along.
    EXPECT_EQ(Ctl<QComboBox>(g, IDC_ACT_TABLE)->currentText(), "orders");
    Check(g, IDC_ACT_INSERT);
    Check(g, IDC_ACT_DELETE);
    Ctl<QLineEdit>(g, IDC_ACT_CONDITION)->setText("Price > 10");
    Check(g, IDC_ACT_DO_MAIL);
    Check(g, IDC_ACT_DO_SCRIPT);
    // isVisibleTo asks whether the box would show if the page did, so the answer holds whichever
    // tab is in front.
    EXPECT_FALSE(Ctl<QCheckBox>(g, IDC_ACT_DO_SQL)->isVisibleTo(&g));
    ASSERT_TRUE(sheet.ClickTab(1));
    Ctl<QLineEdit>(sheet.SendMailPage(), IDC_MAIL_TO)->setText("\"sales\"");
    // The boxes hold script expressions, not plain text, so the quotes belong to the value: a
    // literal joined with the column id.
    Ctl<QLineEdit>(sheet.SendMailPage(), IDC_MAIL_SUBJECT)->setText("\"New order \" & id");
    ASSERT_TRUE(sheet.ClickTab(2));
    Ctl<QPlainTextEdit>(sheet.ScriptPage(), IDC_SCRIPT_TEXT)->setPlainText("Price = Price * 2");
    EXPECT_TRUE(sheet.PressButton(tqui::IDOK));
  });
  view()->NewAction();
  EXPECT_EQ(ui().Messages(), std::vector<std::string>{});
  auto row = StoredRow("Mail on insert");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->TQComments, "tell sales");
  EXPECT_EQ(row->ActivityName, "Orders job");
  EXPECT_EQ(row->RelationName, "orders");
  EXPECT_EQ(row->SearchCondition, "Price > 10");
  // Each checked box adds one bit, so Insert and Delete together are stored as one combined value;
  // the kinds below work the same way.
  EXPECT_EQ(row->ActionEvent, TQ_EVENT_INSERT | TQ_EVENT_DELETE);
  EXPECT_EQ(row->ActionType, TQ_ACTION_MAIL | TQ_ACTION_SCRIPT);
  EXPECT_EQ(row->MailTo, "\"sales\"");
  EXPECT_EQ(row->MailSubject, "\"New order \" & id");
  EXPECT_EQ(row->ActionScript, "Price = Price * 2");
  EXPECT_EQ(row->Enabled, 1);
  EXPECT_EQ(Children(kKindAction), std::vector<std::string>{"Mail on insert"});
  ASSERT_NE(FindAction("Mail on insert"), nullptr);
}

TEST_F(ActionSheetTest, TheGeneralPageRefusesWhatIsMissingAndKeepsTheSheetOpen) {
  StoreAction(Existing("Taken", TQ_ACTION_SCRIPT));
  ASSERT_TRUE(Start());
  // A case leaves out or spoils exactly one thing and names the message and the control that must
  // get the focus. With the flags true, true, false, for example, the name, context and event are
  // good and only the kind of action is missing.
  struct Case {
    const char* name;
    bool context, event, kind;
    const char* message;
    int focus;
  } cases[] = {
      {"", true, true, true, "You did not enter a name for this object", IDC_ACT_NAME},
      {"Taken", true, true, true,
       "Another Action with this name already exists. Please enter a unique name for Action.", IDC_ACT_NAME},
      {"Fresh", false, true, true, "You did not specify Replication or Import/Export context for this Action",
       IDC_ACT_CONTEXT},
      {"Fresh", true, false, true, "You did not select any event (Insert/Update/Delete) for Action", IDC_ACT_INSERT},
      {"Fresh", true, true, false, "You did not select any type of Action to be triggered (e.g. Send Mail)",
       IDC_ACT_DO_MAIL},
  };
  for (const Case& c : cases) {
    CActionPropSheet sheet("", "Action");
    sheet.OnInitDialog();
    // Shown and activated so that the focus moved by a refusal can be read from the sheet at the
    // end of the loop.
    sheet.show();
    sheet.activateWindow();
    auto& g = sheet.General();
    Ctl<QLineEdit>(g, IDC_ACT_NAME)->setText(c.name);
    if (c.context) Choose(Ctl<QComboBox>(g, IDC_ACT_CONTEXT), "Orders job");
    // Update is checked here, though the case without an event expects the focus on the Insert
    // box, the first of the event boxes in the message.
    if (c.event) Check(g, IDC_ACT_UPDATE);
    if (c.kind) Check(g, IDC_ACT_DO_SCRIPT);
    ui().ClearCalls();
    EXPECT_FALSE(sheet.ClickTab(2)) << c.message;  // the page cannot be left either
    // Exactly one message per attempt: the list is compared as a whole, so a second box would fail
    // the test. Ok empties the record before its own press, which is why the same text is expected
    // once again below and not twice.
    EXPECT_EQ(ui().Messages(), std::vector<std::string>{c.message});
    EXPECT_FALSE(Ok(sheet)) << c.message;
    EXPECT_EQ(ui().Messages(), std::vector<std::string>{c.message});
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.focusWidget(), g.GetDlgItem(c.focus)) << c.message;
  }
  EXPECT_FALSE(StoredRow("Fresh"));
}

TEST_F(ActionSheetTest, EachKindNeedsItsPageOrItsStoredColumn) {
  // The SQL kind is set but ActionSQL stays empty, while the script is filled, so only the SQL
  // part can cause the refusal. The copy made below differs in its name and its statement and must
  // be accepted.
  CTQSysAction sqlAction = Existing("Has SQL", TQ_ACTION_SQL | TQ_ACTION_SCRIPT);
  sqlAction.ActionScript = "x = 1";
  StoreAction(sqlAction);
  CTQSysAction sqlFilled = sqlAction;
  sqlFilled.ActionName = "SQL filled";
  sqlFilled.ActionSQL = "UPDATE orders SET Price = 0";
  StoreAction(sqlFilled);
  CTQSysAction attach = Existing("Attach", TQ_ACTION_ATTACH);
  attach.FileAttachPath = "\"/tmp/report.txt\"";
  StoreAction(attach);
  ASSERT_TRUE(Start());

  {  // a new mail action: first the tab, then the To box
    CActionPropSheet sheet("", "Action");
    FillGeneral(sheet, "Mail", {IDC_ACT_DO_MAIL});
    EXPECT_FALSE(Ok(sheet));
    EXPECT_EQ(ui().Messages(), std::vector<std::string>{"You did not specify parameters for Send Mail option"});
    // Opening the tab changes the refusal: before it the sheet complains that the option has no
    // parameters at all, after it that the To field is empty.
    ASSERT_TRUE(sheet.ClickTab(1));
    EXPECT_FALSE(Ok(sheet));
    EXPECT_EQ(ui().Messages(), std::vector<std::string>{"You did not enter recipients To field for Mail"});
  }
  {  // the hidden SQL kind: kept, and refused while its statement is empty
    CActionPropSheet sheet("Has SQL", "Action Properties for - Has SQL");
    sheet.OnInitDialog();
    // The box is hidden from the user but still carries the stored kind; if it were not checked,
    // saving the sheet would drop the SQL bit from the action.
    EXPECT_TRUE(Ctl<QCheckBox>(sheet.General(), IDC_ACT_DO_SQL)->isChecked());
    EXPECT_FALSE(Ok(sheet));
    EXPECT_EQ(ui().Messages(), std::vector<std::string>{"You did not specify parameters for SQL Query option"});
    CActionPropSheet filled("SQL filled", "Action Properties for - SQL filled");
    filled.OnInitDialog();
    EXPECT_TRUE(Ok(filled)) << ::testing::PrintToString(ui().Messages());
    auto row = StoredRow("SQL filled");
    ASSERT_TRUE(row);
    // Saved without an edit, the action must keep both kinds and its statement, although the user
    // cannot see the SQL box.
    EXPECT_EQ(row->ActionType, TQ_ACTION_SQL | TQ_ACTION_SCRIPT);
    EXPECT_EQ(row->ActionSQL, "UPDATE orders SET Price = 0");
  }
  {  // an attachment needs its name once stored; a new one only its path
    CActionPropSheet sheet("Attach", "Action Properties for - Attach");
    sheet.OnInitDialog();
    EXPECT_FALSE(Ok(sheet));
    EXPECT_EQ(ui().Messages(), std::vector<std::string>{"You did not specify parameters for File Attachment option"});
    CActionPropSheet fresh("", "Action");
    FillGeneral(fresh, "New attach", {IDC_ACT_DO_ATTACH});
    // Tab numbers used in these tests: 0 General, 1 Send Mail, 2 script, 3 stored procedure, 4
    // file attachment.
    ASSERT_TRUE(fresh.ClickTab(4));
    EXPECT_FALSE(Ok(fresh));
    EXPECT_EQ(ui().Messages(), std::vector<std::string>{"You did not enter path of file to be attached by Action"});
    Ctl<QLineEdit>(fresh.AttachPage(), IDC_ATTACH_PATH)->setText("\"/tmp/a.txt\"");
    EXPECT_TRUE(Ok(fresh)) << ::testing::PrintToString(ui().Messages());
    ASSERT_TRUE(StoredRow("New attach"));
    EXPECT_EQ(StoredRow("New attach")->FileAttachName, "");
  }
  {  // a stored procedure needs a connection and a name
    CActionPropSheet sheet("", "Action");
    FillGeneral(sheet, "Proc", {IDC_ACT_DO_PROC});
    ASSERT_TRUE(sheet.ClickTab(3));
    EXPECT_FALSE(Ok(sheet));
    EXPECT_EQ(ui().Messages(), std::vector<std::string>{"You did not specify Connection name for Stored Procedure option"});
    // The first refusal asks for the connection; once that is typed in, the next press gets as far
    // as the missing procedure name.
    Ctl<QComboBox>(sheet.ProcPage(), IDC_PROC_LINK)->setEditText("Orders db");
    EXPECT_FALSE(Ok(sheet));
    EXPECT_EQ(ui().Messages(), std::vector<std::string>{"You did not specify name of Stored Procedure to execute"});
  }
}

TEST_F(ActionSheetTest, TheSyntaxTestParsesAndNeverRunsTheScripts) {
  ASSERT_TRUE(Start());
  // A file at this path would be the trace of a script that was really run, as the second script
  // line creates it.
  const std::string marker = tqtest::HomePath("ran.txt");
  {  // a script that would fail and write a file when run is only parsed
    CActionPropSheet sheet("", "Action");
    FillGeneral(sheet, "Parsed only", {IDC_ACT_DO_SCRIPT});
    ASSERT_TRUE(sheet.ClickTab(2));
    // The text is valid VBScript but would fail at the division by zero when run, after having
    // created the marker file. An accepted sheet together with a missing file therefore shows that
    // the script was parsed and not executed.
    Ctl<QPlainTextEdit>(sheet.ScriptPage(), IDC_SCRIPT_TEXT)
        ->setPlainText(QString::fromStdString("Set fs = CreateObject(\"Scripting.FileSystemObject\")\n"
                                              "fs.CreateTextFile(\"" + marker + "\")\nx = 1 / 0\nErr.Raise 5"));
    EXPECT_TRUE(Ok(sheet)) << ::testing::PrintToString(ui().Messages());
    EXPECT_FALSE(std::filesystem::exists(marker));
  }
  struct Case {
    int box;
    const char* message;
  } cases[] = {
      {IDC_MAIL_TO, "Error encountered during VB Script evaulation for Mail To field"},
      {IDC_MAIL_CC, "Error encountered during VB Script evaulation for Mail Cc field"},
      {IDC_MAIL_SUBJECT, "Error encountered during VB Script evaulation for Mail Subject field"},
  };
  for (const Case& c : cases) {
    CActionPropSheet sheet("", "Action");
    FillGeneral(sheet, "Bad mail", {IDC_ACT_DO_MAIL});
    ASSERT_TRUE(sheet.ClickTab(1));
    // To gets a valid value first, so that only the box under test is wrong; in the To case the
    // next line overwrites it with the unclosed string.
    Ctl<QLineEdit>(sheet.SendMailPage(), IDC_MAIL_TO)->setText("\"ok\"");
    Ctl<QLineEdit>(sheet.SendMailPage(), c.box)->setText("\"unclosed");
    EXPECT_FALSE(Ok(sheet));
    auto messages = ui().Messages();
    // Two boxes are expected in this order: the parser's own text, then the sheet's sentence
    // naming the field.
    ASSERT_EQ(messages.size(), 2u) << c.message;
    EXPECT_NE(messages[0].find("VBScript compilation error"), std::string::npos) << messages[0];
    EXPECT_EQ(messages[1], c.message);
  }
  {  // the body (multi-line) and the script: the parser's text, then the sheet's
    CActionPropSheet sheet("", "Action");
    FillGeneral(sheet, "Bad body", {IDC_ACT_DO_MAIL, IDC_ACT_DO_SCRIPT});
    ASSERT_TRUE(sheet.ClickTab(1));
    Ctl<QLineEdit>(sheet.SendMailPage(), IDC_MAIL_TO)->setText("\"ok\"");
    // The & lacks its right operand, and the script below has an If block without End If, so both
    // fields are wrong at once and the order of the checks becomes visible.
    Ctl<QPlainTextEdit>(sheet.SendMailPage(), IDC_MAIL_BODY)->setPlainText("\"a\" & ");
    ASSERT_TRUE(sheet.ClickTab(2));
    Ctl<QPlainTextEdit>(sheet.ScriptPage(), IDC_SCRIPT_TEXT)->setPlainText("If x Then");
    EXPECT_FALSE(Ok(sheet));
    auto messages = ui().Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1], "Error encountered during VB Script evaluation");  // the script comes first
    // With its statement on the same line the If needs no End If, so the script now parses and the
    // next press reaches the fault in the mail body.
    Ctl<QPlainTextEdit>(sheet.ScriptPage(), IDC_SCRIPT_TEXT)->setPlainText("If x Then y = 1");
    EXPECT_FALSE(Ok(sheet));
    messages = ui().Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1], "Error encountered during VB Script evaulation for Mail Body field");
  }
  EXPECT_FALSE(StoredRow("Bad mail"));
  EXPECT_FALSE(StoredRow("Bad body"));
}

TEST_F(ActionSheetTest, CancelAfterEditsLeavesTheCatalogAndItsObjectAsTheyWere) {
  CTQSysAction stored = Existing("Existing", TQ_ACTION_MAIL);
  stored.MailTo = "\"before\"";
  StoreAction(stored);
  ASSERT_TRUE(Start());
  // Registered under the full caption, which contains the action's name, because OpenActionSheet
  // runs the sheet modally and returns only after this handler has pressed Cancel.
  ui().OnDialog("Action Properties for - Existing", [](QDialog& d) {
    auto& sheet = static_cast<CActionPropSheet&>(d);
    Ctl<QPlainTextEdit>(sheet.General(), IDC_ACT_COMMENTS)->setPlainText("changed");
    Check(sheet.General(), IDC_ACT_DELETE);
    ASSERT_TRUE(sheet.ClickTab(1));  // leaving General stores it (into the copy)
    Ctl<QLineEdit>(sheet.SendMailPage(), IDC_MAIL_TO)->setText("\"after\"");
    EXPECT_TRUE(sheet.PressButton(tqui::IDCANCEL));
  });
  SheetResult r = OpenActionSheet(nullptr, {"Existing", "Action Properties for - Existing"});
  EXPECT_EQ(r.result, tqui::IDCANCEL);
  // The program's own object is checked as well as the row: an edit that reached it would show up
  // in the program even though nothing was written.
  CTQSysAction* inMemory = FindAction("Existing");
  ASSERT_NE(inMemory, nullptr);
  EXPECT_EQ(inMemory->TQComments, "as stored");
  EXPECT_EQ(inMemory->ActionEvent, TQ_EVENT_INSERT);
  EXPECT_EQ(inMemory->MailTo, "\"before\"");
  EXPECT_EQ(StoredRow("Existing")->TQComments, "as stored");
}

TEST_F(ActionSheetTest, AFailedWriteIsShownAndTheSheetStaysOpenWithTheEdits) {
  StoreAction(Existing("Existing", TQ_ACTION_SCRIPT));
  // Only UPDATE is blocked, and only after the row was inserted, so the stored action opens as
  // usual and the failure comes at the save.
  BlockWrites(kSysActionTable, "UPDATE");
  ASSERT_TRUE(Start());
  CActionPropSheet sheet("Existing", "Action Properties for - Existing");
  sheet.OnInitDialog();
  sheet.show();
  Ctl<QPlainTextEdit>(sheet.General(), IDC_ACT_COMMENTS)->setPlainText("edited");
  ASSERT_TRUE(sheet.ClickTab(2));
  Ctl<QPlainTextEdit>(sheet.ScriptPage(), IDC_SCRIPT_TEXT)->setPlainText("x = 2");
  EXPECT_FALSE(Ok(sheet));
  auto boxes = ui().CallsOf(tqui::Interaction::MessageBox);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Rizorozo");
  EXPECT_NE(boxes[0].text.find("blocked"), std::string::npos) << boxes[0].text;
  EXPECT_TRUE(sheet.isVisible());
  EXPECT_EQ(Ctl<QPlainTextEdit>(sheet.ScriptPage(), IDC_SCRIPT_TEXT)->toPlainText(), "x = 2");
  // The edits stay in the sheet's controls, while the object in memory keeps its old comment. Were
  // it changed before the write succeeded, the program would show data that the catalog does not
  // hold.
  EXPECT_EQ(FindAction("Existing")->TQComments, "as stored");
  EXPECT_TRUE(sheet.ActionName() == "Existing");
}

TEST_F(ActionSheetTest, TheArgumentListKeepsItsOrderAndRoundTrips) {
  // A semicolon follows each argument, the last one too, so three arguments give three semicolons.
  // SplitArguments must not turn that final one into an extra empty argument, and an empty text
  // gives an empty list.
  EXPECT_EQ(JoinArguments({"id", "42", "Unit_Price_alias"}), "id;42;Unit_Price_alias;");
  EXPECT_EQ(SplitArguments("id;42;Unit_Price_alias;"), (std::vector<std::string>{"id", "42", "Unit_Price_alias"}));
  EXPECT_EQ(SplitArguments(""), std::vector<std::string>{});

  CTQSysAction stored = Existing("Proc", TQ_ACTION_PROCEDURE);
  stored.StorProcLink = "Orders db";
  stored.StorProcName = "archive_order";
  // Deliberately not in alphabetical order, so a list that sorted its items would be noticed.
  stored.StorProcInCols = "zeta;Alpha;";
  StoreAction(stored);
  ASSERT_TRUE(Start());
  CActionPropSheet sheet("Proc", "Action Properties for - Proc");
  sheet.OnInitDialog();
  ASSERT_TRUE(sheet.ClickTab(3));
  auto& page = sheet.ProcPage();
  EXPECT_EQ(page.Arguments(), (std::vector<std::string>{"zeta", "Alpha"}));  // as stored, not sorted
  // A value typed in the Value dialog; one that begins an item (any case) adds nothing.
  ui().OnDialog(std::to_string(IDD_STOREDPROC_VALUE), [](QDialog& d) {
    d.findChild<QLineEdit*>(QString::number(IDC_VALUE_TEXT))->setText("'fixed'");
    static_cast<tqui::Dialog&>(d).OnCommand(tqui::IDOK);
  });
  Ctl<QPushButton>(page, IDC_PROC_ADD_VALUE)->click();
  // "ALP" begins "Alpha" when case is ignored, and "'FIXED'" matches the value just added, so both
  // calls leave the list at three items.
  page.AddArgument("ALP");
  page.AddArgument("'FIXED'");
  // A column under its script name.
  ui().AnswerChoice(2);  // the columns: id, Price, Unit Price
  Ctl<QPushButton>(page, IDC_PROC_ADD_COLUMN)->click();
  EXPECT_EQ(page.Arguments(), (std::vector<std::string>{"zeta", "Alpha", "'fixed'", "Unit_Price_alias"}));
  auto* list = Ctl<QListWidget>(page, IDC_PROC_ARGS);
  // Starting from zeta, Alpha, 'fixed', Unit_Price_alias: Up does nothing on row 0, Down swaps the
  // first two and the selection follows zeta to row 1. Removing row 3 takes out the column, which
  // leaves Alpha, zeta, 'fixed' to be saved.
  list->setCurrentRow(0);
  Ctl<QPushButton>(page, IDC_PROC_UP)->click();  // at the top: nothing
  Ctl<QPushButton>(page, IDC_PROC_DOWN)->click();
  EXPECT_EQ(list->currentRow(), 1);
  list->setCurrentRow(3);
  Ctl<QPushButton>(page, IDC_PROC_REMOVE)->click();
  EXPECT_TRUE(Ok(sheet)) << ::testing::PrintToString(ui().Messages());
  EXPECT_EQ(StoredRow("Proc")->StorProcInCols, "Alpha;zeta;'fixed';");
  EXPECT_EQ(FindAction("Proc")->StorProcInCols, "Alpha;zeta;'fixed';");

  // A second sheet reads the saved list again, which closes the round trip from control to catalog
  // and back.
  CActionPropSheet again("Proc", "Action Properties for - Proc");
  again.OnInitDialog();
  ASSERT_TRUE(again.ClickTab(3));
  EXPECT_EQ(again.ProcPage().Arguments(), (std::vector<std::string>{"Alpha", "zeta", "'fixed'"}));
  auto* remove = Ctl<QPushButton>(again.ProcPage(), IDC_PROC_REMOVE);
  // Row 0 is removed three times, once per argument, since the remaining items move up; with the
  // list empty the Remove button must be disabled.
  for (int i = 0; i < 3; ++i) {
    Ctl<QListWidget>(again.ProcPage(), IDC_PROC_ARGS)->setCurrentRow(0);
    remove->click();
  }
  EXPECT_FALSE(remove->isEnabled());
}

TEST_F(ActionSheetTest, NamesAndPathsBecomeScriptLiteralsWithTheirQuotesDoubled) {
  std::string error;
  ASSERT_TRUE(tqmapi::UpdateProfiles(
      [&](std::vector<tqmapi::Profile>& all, std::string&) {
        tqmapi::Profile office;
        office.name = "Office";
        office.isDefault = true;
        office.outbox = tqtest::HomePath("outbox");
        office.addressBook = {{"Ann \"Al\" Lee", "ann@example.com"}, {"Bob Roe", "bob@example.com"}};
        all = {office};
        return true;
      },
      error))
      << error;
  // Stands in for the address dialog and returns names that contain quotes, plus one blind-copy
  // recipient, who must not turn up in the To or Cc box.
  tqmapi::SetAddressChooser([](const std::vector<tqmapi::AddressBookEntry>&, TQULong editFields,
                               std::vector<tqmapi::ChosenRecipient>& chosen) {
    EXPECT_EQ(editFields, 2u);
    chosen = {{tqmapi::kTo, "Ann \"Al\" Lee", "ann@example.com"}, {tqmapi::kTo, "Bob Roe", "bob@example.com"},
              {tqmapi::kBcc, "Hidden", "h@example.com"}};
    return true;
  });
  ASSERT_TRUE(Start());
  CActionPropSheet sheet("", "Action");
  FillGeneral(sheet, "Literals", {IDC_ACT_DO_MAIL, IDC_ACT_DO_ATTACH});
  ASSERT_TRUE(sheet.ClickTab(1));
  auto& mail = sheet.SendMailPage();
  Ctl<QLineEdit>(mail, IDC_MAIL_CC)->setText("\"old cc\"");
  Ctl<QPushButton>(mail, IDC_MAIL_TO_BROWSE)->click();
  // The chooser is set for the whole process, so it is reset as soon as the click has used it;
  // otherwise it would still answer in later tests.
  tqmapi::SetAddressChooser({});
  std::string to = Ctl<QLineEdit>(mail, IDC_MAIL_TO)->text().toStdString();
  // The names are joined with a semicolon, each inner quote is doubled and one pair of quotes
  // encloses the whole: Ann "Al" Lee becomes Ann ""Al"" Lee inside the literal.
  EXPECT_EQ(to, "\"Ann \"\"Al\"\" Lee;Bob Roe\"");
  // The choice replaces the old Cc text even when nobody was chosen for it, and the result is an
  // empty script literal, not an empty box.
  EXPECT_EQ(Ctl<QLineEdit>(mail, IDC_MAIL_CC)->text(), "\"\"");  // no copy recipients chosen
  EXPECT_EQ(ScriptSyntaxError("MailTo = " + to), "");

  ASSERT_TRUE(sheet.ClickTab(4));
  // The path has quotes in the folder and in the file name, so both the full path and the name cut
  // from it after the last slash have to double them.
  ui().AnswerFile("/data/say \"hi\"/rep\"ort.txt");
  Ctl<QPushButton>(sheet.AttachPage(), IDC_ATTACH_BROWSE)->click();
  std::string path = Ctl<QLineEdit>(sheet.AttachPage(), IDC_ATTACH_PATH)->text().toStdString();
  EXPECT_EQ(path, "\"/data/say \"\"hi\"\"/rep\"\"ort.txt\"");
  EXPECT_EQ(Ctl<QLineEdit>(sheet.AttachPage(), IDC_ATTACH_NAME)->text(), "\"rep\"\"ort.txt\"");
  EXPECT_EQ(ScriptSyntaxError("p = " + path), "");
  EXPECT_TRUE(Ok(sheet)) << ::testing::PrintToString(ui().Messages());
  EXPECT_EQ(StoredRow("Literals")->MailTo, to);
}

TEST_F(ActionSheetTest, ColumnsAreInsertedUnderTheirScriptNames) {
  ASSERT_TRUE(Start());
  CActionPropSheet sheet("", "Action");
  FillGeneral(sheet, "Columns", {IDC_ACT_DO_SCRIPT, IDC_ACT_DO_MAIL});
  ASSERT_TRUE(sheet.ClickTab(2));
  auto* script = Ctl<QPlainTextEdit>(sheet.ScriptPage(), IDC_SCRIPT_TEXT);
  script->setPlainText("x =");
  // Answers are used up in the order they are queued: the first click gets 2, Unit Price, and the
  // second gets 1, Price.
  ui().AnswerChoice(2);
  ui().AnswerChoice(1);
  Ctl<QPushButton>(sheet.ScriptPage(), IDC_SCRIPT_ADD_COLUMN)->click();
  Ctl<QPushButton>(sheet.ScriptPage(), IDC_SCRIPT_ADD_COLUMN)->click();
  // Each insertion puts a blank before the name, so "x =" grows to "x = Unit_Price_alias" and then
  // gets " Price".
  EXPECT_EQ(script->toPlainText(), "x = Unit_Price_alias Price");
  auto picks = ui().CallsOf(tqui::Interaction::ChooseFromList);
  ASSERT_EQ(picks.size(), 2u);
  EXPECT_EQ(picks[0].items, (std::vector<std::string>{"id", "Price", "Unit Price"}));

  // Send Mail: into the box that last had the focus.
  ASSERT_TRUE(sheet.ClickTab(1));
  // The sheet must be shown and the events processed so that the subject box really receives the
  // focus, because the page inserts the column into the box that had it last.
  sheet.show();
  auto* subject = Ctl<QLineEdit>(sheet.SendMailPage(), IDC_MAIL_SUBJECT);
  subject->setFocus();
  QApplication::processEvents();
  ui().AnswerChoice(0);
  Ctl<QPushButton>(sheet.SendMailPage(), IDC_MAIL_ADD_COLUMN)->click();
  EXPECT_EQ(subject->text(), " id");

  // The condition's Fields & Keywords list.
  ASSERT_TRUE(sheet.ClickTab(0));
  ui().AnswerChoice(1);
  Ctl<QPushButton>(sheet.General(), IDC_ACT_CONDITION_BROWSE)->click();
  // The condition box gets the blank after the word, unlike the script and mail boxes, where it
  // comes before.
  EXPECT_EQ(Ctl<QLineEdit>(sheet.General(), IDC_ACT_CONDITION)->text(), "Price ");
}

TEST_F(ActionSheetTest, AnActionTheCatalogDoesNotHaveIsRefusedWithAMessage) {
  ASSERT_TRUE(Start());
  SheetResult r = OpenActionSheet(nullptr, {"Gone", "Action Properties for - Gone"});
  EXPECT_EQ(r.result, tqui::IDCANCEL);
  EXPECT_EQ(ui().Messages(), std::vector<std::string>{"Error: Selected Action does not have definition"});
  // The refusal comes before the sheet is run: the message is the only thing the user sees, and
  // the caller gets the same result as for Cancel.
  EXPECT_TRUE(ui().CallsOf(tqui::Interaction::RunModal).empty());
}

}  // namespace
}  // namespace riztest
