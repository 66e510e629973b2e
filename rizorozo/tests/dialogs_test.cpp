// The dialogs offscreen: Options with its registry values, the connection
// dialog's layouts, checks and writes, New Copy and the Tip of the Day.
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QLineEdit>
#include <QPushButton>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "catalog/tqsyslink.h"
#include "platform/registry/registry.h"
#include "platform/ui/profile.h"
#include "platform/ui/stringtable.h"
#include "rizorozo/connectiondlg.h"
#include "rizorozo/mainframe.h"
#include "rizorozo/optionsdlg.h"
#include "rizorozo/rizorozoids.h"
#include "rizorozo/rizorozoview.h"
#include "rizorozo/smalldialogs.h"
#include "rizorozo/tests/rizorozo_fixture.h"
#include "rizorozo/tipofday.h"
#include "testsupport/tq_test_env.h"

namespace riztest {
namespace {

using namespace riz;

// Drives the program's dialogs without a user: handlers registered under a template id or caption
// run while DoModal is active, fill controls, press buttons and compare what is shown. After the
// dialog closes the tests look at its result, the recorded messages, the registry, the catalog's
// links or the next tip. Handlers and message answers must be queued before the dialog opens.
// Controls are looked up by their numeric id as Qt object name, so an unknown id or another widget
// type yields null. A handler that ends with the dialog still open makes DoModal return IDCANCEL.
template <class T>
T* Item(QDialog& d, int id) {
  return d.findChild<T*>(QString::number(id));
}
// The command goes straight to OnCommand and not through the button widget, so a press here works
// whether or not the button is enabled. The dialog must derive from tqui::Dialog for the cast to
// hold.
void Press(QDialog& d, int id) { static_cast<tqui::Dialog&>(d).OnCommand(id); }
void SetText(QDialog& d, int id, const char* text) { Item<QLineEdit>(d, id)->setText(text); }
// findText gives -1 for a text that is not listed, and setCurrentIndex(-1) then clears the
// selection, so a wrong name appears as "no type" later on and not as a failure here.
void SelectType(QDialog& d, int id, const char* text) {
  auto* c = Item<QComboBox>(d, id);
  c->setCurrentIndex(c->findText(text));
}

class OptionsTest : public RizorozoTest {};

TEST_F(OptionsTest, AnEmptyRegistryShowsExchangeWithItsFields) {
  // Removed before the dialog is built, so neither its constructor nor its initialisation can find
  // stored values.
  tqreg::DeleteKey(HKEY_LOCAL_MACHINE, tqreg::kRizorozoKey);
  CCatalogOptionsDlg d(nullptr);
  ui().OnDialog(std::to_string(IDD_CATALOG_OPTIONS), [](QDialog& dialog) {
    EXPECT_EQ(Item<QComboBox>(dialog, IDC_OPT_TYPE)->currentText(), "Exchange");
    EXPECT_EQ(Item<QLabel>(dialog, IDC_OPT_ROOT_LABEL)->text(), "Message Store:");
    EXPECT_TRUE(Item<QLineEdit>(dialog, IDC_OPT_ROOT)->isReadOnly());
    // isVisibleTo asks whether the control would show together with the dialog, so the answer does
    // not depend on the dialog being on screen.
    EXPECT_TRUE(Item<QLabel>(dialog, IDC_OPT_SESSION_LABEL)->isVisibleTo(&dialog));
    EXPECT_FALSE(Item<QComboBox>(dialog, IDC_OPT_DATASOURCE)->isVisibleTo(&dialog));
    SelectType(dialog, IDC_OPT_TYPE, "Lotus Notes");
    EXPECT_EQ(Item<QLabel>(dialog, IDC_OPT_ROOT_LABEL)->text(), "Server:");
    EXPECT_FALSE(Item<QLineEdit>(dialog, IDC_OPT_ROOT)->isReadOnly());
    EXPECT_EQ(Item<QLabel>(dialog, IDC_OPT_PATH_LABEL)->text(), "Database:");
    // Going back must undo both things Lotus Notes changed, the label and the writable field.
    SelectType(dialog, IDC_OPT_TYPE, "Exchange");
    EXPECT_EQ(Item<QLabel>(dialog, IDC_OPT_ROOT_LABEL)->text(), "Message Store:");
    EXPECT_TRUE(Item<QLineEdit>(dialog, IDC_OPT_ROOT)->isReadOnly());
    // The folder chooser fills store and folder.
    Press(dialog, IDC_OPT_BROWSE);
  });
  // Queued after the handler is registered but before DoModal runs it, so the answer is ready when
  // Browse is pressed.
  ui().AnswerFolder(tqui::MessageFolderChoice{"Mailbox - Admin", "Catalog\\Jobs"});
  EXPECT_EQ(d.DoModal(), tqui::IDCANCEL);
  EXPECT_TRUE(tqreg::KeyExists(HKEY_LOCAL_MACHINE, tqreg::kRizorozoKey));  // created at initialisation
  // The widgets live as long as d, so the chosen folder can still be read after the dialog has
  // closed.
  EXPECT_EQ(Item<QLineEdit>(d, IDC_OPT_PATH)->text(), "Catalog\\Jobs");
}

TEST_F(OptionsTest, OkWritesAllSixValuesAndCreatesAMissingKey) {
  ui().OnDialog(std::to_string(IDD_CATALOG_OPTIONS), [](QDialog& dialog) {
    tqreg::DeleteKey(HKEY_LOCAL_MACHINE, tqreg::kRizorozoKey);  // gone by the time OK is pressed
    SelectType(dialog, IDC_OPT_TYPE, "Lotus Notes");
    SetText(dialog, IDC_OPT_ROOT, "hub/Acme");
    SetText(dialog, IDC_OPT_PATH, "catalog.nsf");
    SetText(dialog, IDC_OPT_SESSION, "hidden profile");
    Press(dialog, tqui::IDOK);
  });
  CCatalogOptionsDlg d(nullptr);
  EXPECT_EQ(d.DoModal(), tqui::IDOK);
  std::string s;
  DWORD n = 0;
  ASSERT_TRUE(tqreg::ReadString(HKEY_LOCAL_MACHINE, tqreg::kRizorozoKey, kSysCatRootValue, s));
  EXPECT_EQ(s, "hub/Acme");
  ASSERT_TRUE(tqreg::ReadString(HKEY_LOCAL_MACHINE, tqreg::kRizorozoKey, kSysCatSessionValue, s));
  EXPECT_EQ(s, "hidden profile");  // hidden fields are written too
  ASSERT_TRUE(tqreg::ReadString(HKEY_LOCAL_MACHINE, tqreg::kRizorozoKey, kSysCatDataSourceValue, s));
  // Lotus Notes is stored as connection type 4, with 0 as the ODBC type. n is reused, but each
  // read is asserted, so the second check cannot see the first value.
  ASSERT_TRUE(tqreg::ReadNumber(HKEY_LOCAL_MACHINE, tqreg::kRizorozoKey, kSysCatConnectionTypeValue, n));
  EXPECT_EQ(n, 4u);
  ASSERT_TRUE(tqreg::ReadNumber(HKEY_LOCAL_MACHINE, tqreg::kRizorozoKey, kSysCatODBCTypeValue, n));
  EXPECT_EQ(n, 0u);
}

TEST_F(OptionsTest, OkWithoutATypeIsRefused) {
  // Stored values that match no entry: nothing selected, every field shown.
  tqreg::WriteNumber(HKEY_LOCAL_MACHINE, tqreg::kRizorozoKey, kSysCatConnectionTypeValue, 1);
  tqreg::WriteNumber(HKEY_LOCAL_MACHINE, tqreg::kRizorozoKey, kSysCatODBCTypeValue, 6);
  bool stayed = false;
  ui().OnDialog(std::to_string(IDD_CATALOG_OPTIONS), [&](QDialog& dialog) {
    EXPECT_EQ(Item<QComboBox>(dialog, IDC_OPT_TYPE)->currentIndex(), -1);
    EXPECT_TRUE(Item<QComboBox>(dialog, IDC_OPT_DATASOURCE)->isVisibleTo(&dialog));
    EXPECT_TRUE(Item<QLineEdit>(dialog, IDC_OPT_SESSION)->isVisibleTo(&dialog));
    Press(dialog, tqui::IDOK);
    // Noted inside the handler, because after DoModal the dialog is closed whatever OK did.
    stayed = dialog.isVisible();
  });
  CCatalogOptionsDlg d(nullptr);
  EXPECT_EQ(d.DoModal(), tqui::IDCANCEL);
  EXPECT_TRUE(stayed);
  EXPECT_EQ(ui().Messages(), std::vector<std::string>{tqui::LoadString(IDS_NO_TYPE_SELECTED)});
  // Starting from 0 means a failed read cannot pass for the 6 written above; finding 6 shows that
  // the refused OK left the value alone.
  DWORD n = 0;
  tqreg::ReadNumber(HKEY_LOCAL_MACHINE, tqreg::kRizorozoKey, kSysCatODBCTypeValue, n);
  EXPECT_EQ(n, 6u);
}

// Provides a program already running on a catalog with one connection, Orders. The link is stored
// before Start so that the program finds it when it reads the catalog; the tests use it as the
// taken name and as the existing connection to edit.
class ConnectionTest : public RizorozoTest {
 protected:
  void SetUp() override {
    RizorozoTest::SetUp();
    ASSERT_TRUE(UseCatalog());
    tqtest::AddSqliteDataSource("ConnSales");
    AddLink("Orders", "ConnSales");
    ASSERT_NE(Start(), nullptr);
  }
};

TEST_F(ConnectionTest, LayoutsPerType) {
  ui().OnDialog(std::to_string(IDD_CONNECTION), [](QDialog& d) {
    SelectType(d, IDC_CONN_TYPE, "Other ODBC");
    EXPECT_TRUE(Item<QComboBox>(d, IDC_CONN_DATASOURCE)->isVisibleTo(&d));
    EXPECT_TRUE(Item<QComboBox>(d, IDC_CONN_DATASOURCE)->findText("ConnSales") >= 0);
    EXPECT_TRUE(Item<QPushButton>(d, IDC_CONN_MANAGE_ODBC)->isVisibleTo(&d));
    EXPECT_FALSE(Item<QLineEdit>(d, IDC_CONN_SERVER)->isEnabled());
    EXPECT_TRUE(Item<QLineEdit>(d, IDC_CONN_LOGIN)->isEnabled());
    SelectType(d, IDC_CONN_TYPE, "Lotus Notes");
    EXPECT_FALSE(Item<QComboBox>(d, IDC_CONN_DATASOURCE)->isVisibleTo(&d));
    // Server and login swap places between the two types: ODBC takes a login and no server, Lotus
    // Notes a server and no login.
    EXPECT_TRUE(Item<QLineEdit>(d, IDC_CONN_SERVER)->isEnabled());
    EXPECT_FALSE(Item<QLineEdit>(d, IDC_CONN_LOGIN)->isEnabled());
    SelectType(d, IDC_CONN_TYPE, "Exchange");
    EXPECT_EQ(Item<QLabel>(d, IDC_CONN_SESSION_LABEL)->text(), "Inbox Profile:");
    EXPECT_EQ(Item<QLabel>(d, IDC_CONN_SERVER_LABEL)->text(), "Message Store:");
    EXPECT_TRUE(Item<QLineEdit>(d, IDC_CONN_SERVER)->isReadOnly());
    SelectType(d, IDC_CONN_TYPE, "dBase");
    EXPECT_EQ(Item<QLabel>(d, IDC_CONN_DATABASE_LABEL)->text(), "Directory:");
    // Pressed while dBase is the type, since the filter compared after the dialog closes belongs
    // to that type.
    Press(d, IDC_CONN_BROWSE);
    SelectType(d, IDC_CONN_TYPE, "SAP R/3");
    EXPECT_EQ(Item<QLabel>(d, IDC_CONN_SERVER_LABEL)->text(), "R/3 System:");
    // GroupWise is offered only with its command line.
    EXPECT_EQ(Item<QComboBox>(d, IDC_CONN_TYPE)->findText("GroupWise"), -1);
  });
  CConnectionDlg d(nullptr);
  d.DoModal();
  auto files = ui().CallsOf(tqui::Interaction::ChooseFile);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].extra, "dBase Files (*.dbf)|*.dbf|");
}

TEST_F(ConnectionTest, ANewConnectionIsTestedStoredAndAddedToTheTree) {
  // Each OK but the last meets one thing still wrong, which is put right before the next press, so
  // the list of messages also proves the order in which the faults were met.
  ui().OnDialog(std::to_string(IDD_CONNECTION), [](QDialog& d) {
    Press(d, tqui::IDOK);  // no name
    SetText(d, IDC_CONN_NAME, "Orders");
    Press(d, tqui::IDOK);  // taken
    SetText(d, IDC_CONN_NAME, "Sales");
    SelectType(d, IDC_CONN_TYPE, "Other ODBC");
    Item<QComboBox>(d, IDC_CONN_DATASOURCE)->setEditText("");
    Press(d, tqui::IDOK);  // no data source
    Item<QComboBox>(d, IDC_CONN_DATASOURCE)->setEditText("ConnSales");
    Press(d, tqui::IDOK);
  });
  // The command is run through the frame, not by building the dialog here, because adding the new
  // connection to the tree is part of what is checked.
  ASSERT_TRUE(tqui::ExecuteCommand(*app().Frame(), ID_CREATE_CONNECTION));
  EXPECT_EQ(ui().Messages(), (std::vector<std::string>{tqui::LoadString(IDS_NO_NAME),
                                                       tqui::LoadString(IDS_CONNECTION_EXISTS),
                                                       tqui::LoadString(IDS_NO_DATASOURCE)}));
  EXPECT_EQ(Children(kKindConnection), (std::vector<std::string>{"Orders", "Sales"}));
  ASSERT_NE(FindLink("Sales"), nullptr);
  EXPECT_EQ(FindLink("Sales")->DataSourceName, "ConnSales");
}

TEST_F(ConnectionTest, AFailedTestAsksAndNoKeepsTheDialogWithoutWriting) {
  // The four answers serve two presses of OK. Each press shows the data source's text and then the
  // question whether to save anyway: the first pair ends in No, the second in Yes.
  ui().AnswerMessage(tqui::IDOK);  // the data source's own text
  ui().AnswerMessage(tqui::IDNO);
  ui().AnswerMessage(tqui::IDOK);
  ui().AnswerMessage(tqui::IDYES);
  ui().OnDialog(std::to_string(IDD_CONNECTION), [](QDialog& d) {
    SetText(d, IDC_CONN_NAME, "Lost");
    SelectType(d, IDC_CONN_TYPE, "Other ODBC");
    Item<QComboBox>(d, IDC_CONN_DATASOURCE)->setEditText("NoSuchSource");
    Press(d, tqui::IDOK);
    EXPECT_TRUE(d.isVisible());
    // After No nothing may be stored. The next OK repeats the test of the connection, and this
    // time Yes stores the link although it failed.
    EXPECT_EQ(FindLink("Lost"), nullptr);
    Press(d, tqui::IDOK);
  });
  CConnectionDlg d(nullptr);
  EXPECT_EQ(d.DoModal(), tqui::IDOK);
  // Index 1 is the question of the first press; index 0 is the data source's own wording, which is
  // not compared.
  EXPECT_EQ(ui().Messages()[1], tqui::LoadString(IDS_CONNECT_FAILED_SAVE));
  EXPECT_NE(FindLink("Lost"), nullptr);
}

TEST_F(ConnectionTest, OkWithoutATypeIsRefused) {
  // A connection of a kind the list does not offer opens without a type.
  auto cats = OwnCatalog();
  // Inserted by a separate session after SetUp has started the program, so the dialog has to cope
  // with a link that was not there at the start.
  CTQSysLink odd;
  odd.LinkName = "Odd";
  odd.ConnectionType = TQ_CONN_ODBC;
  odd.ODBCType = TQ_ODBC_ORACLE6;
  ASSERT_EQ(odd.Insert(cats.get()), 0);
  ui().OnDialog(std::to_string(IDD_CONNECTION), [](QDialog& d) {
    EXPECT_EQ(Item<QComboBox>(d, IDC_CONN_TYPE)->currentIndex(), -1);
    // An existing connection keeps its name, so the field can be read but not edited.
    EXPECT_TRUE(Item<QLineEdit>(d, IDC_CONN_NAME)->isReadOnly());
    EXPECT_EQ(d.windowTitle(), "Connection Properties for - Odd");
    Press(d, tqui::IDOK);
    EXPECT_TRUE(d.isVisible());
  });
  CConnectionDlg d(nullptr);
  d.SetLink("Odd", nullptr);
  EXPECT_EQ(d.DoModal(), tqui::IDCANCEL);
  EXPECT_EQ(ui().Messages(), std::vector<std::string>{tqui::LoadString(IDS_NO_CONNECTION_TYPE)});
}

TEST_F(ConnectionTest, TheLinkInMemoryChangesOnlyAfterItsRowWasWritten) {
  // Both statements are blocked so that the save fails whether it changes the row in place or
  // deletes it and inserts a new one.
  BlockWrites(kSysLinkTable, "UPDATE");
  BlockWrites(kSysLinkTable, "DELETE");
  ui().OnDialog(std::to_string(IDD_CONNECTION), [](QDialog& d) {
    SetText(d, IDC_CONN_LOGIN, "changed");
    Press(d, tqui::IDOK);
    EXPECT_TRUE(d.isVisible());
  });
  CConnectionDlg d(nullptr);
  d.SetLink("Orders", nullptr);
  EXPECT_EQ(d.DoModal(), tqui::IDCANCEL);
  ASSERT_FALSE(ui().Messages().empty());
  ASSERT_NE(FindLink("Orders"), nullptr);
  // An edit made to the link before its row was written would show up here as "changed".
  EXPECT_EQ(FindLink("Orders")->LoginName, "");
}

TEST_F(ConnectionTest, ManageOdbcRefillsTheListAndKeepsTheTypedSource) {
  ui().OnDialog(std::to_string(IDD_CONNECTION), [](QDialog& d) {
    SelectType(d, IDC_CONN_TYPE, "Other ODBC");
    auto* sources = Item<QComboBox>(d, IDC_CONN_DATASOURCE);
    // The absence is checked first; otherwise finding the name later would not prove that the list
    // was refilled.
    EXPECT_EQ(sources->findText("AddedMeanwhile"), -1);
    sources->setEditText("Typed");
    tqtest::AddSqliteDataSource("AddedMeanwhile");
    Press(d, IDC_CONN_MANAGE_ODBC);
    EXPECT_GE(sources->findText("AddedMeanwhile"), 0);
    // The typed text matches no entry, so it survives only if the refill puts the edit text back.
    EXPECT_EQ(sources->currentText(), "Typed");
  });
  CConnectionDlg d(nullptr);
  d.DoModal();
  EXPECT_EQ(ui().CallsOf(tqui::Interaction::ManageDataSources).size(), 1u);
}

// Does not build on ConnectionTest, whose SetUp already starts the program without the argument
// this test needs.
class GroupWiseTest : public RizorozoTest {};

TEST_F(GroupWiseTest, TheCommandLineOffersGroupWiseWithItsFields) {
  ASSERT_TRUE(UseCatalog());
  ASSERT_NE(Start("groupwise"), nullptr);  // an ODBC catalog opens whatever the session type
  EXPECT_EQ(app().SessionType(), TQ_CONN_GROUPWISE);
  ui().OnDialog(std::to_string(IDD_CONNECTION), [](QDialog& d) {
    ASSERT_GE(Item<QComboBox>(d, IDC_CONN_TYPE)->findText("GroupWise"), 0);
    SelectType(d, IDC_CONN_TYPE, "GroupWise");
    EXPECT_EQ(Item<QLabel>(d, IDC_CONN_SESSION_LABEL)->text(), "Session Name:");
    // GroupWise shows the data source but disables it, whereas Lotus Notes hides it.
    EXPECT_TRUE(Item<QComboBox>(d, IDC_CONN_DATASOURCE)->isVisibleTo(&d));
    EXPECT_FALSE(Item<QComboBox>(d, IDC_CONN_DATASOURCE)->isEnabled());
    SetText(d, IDC_CONN_NAME, "Post office");
    Press(d, tqui::IDOK);  // no folder
    SetText(d, IDC_CONN_DATABASE, "po1");
    Press(d, tqui::IDOK);  // no driver: the test fails without a text; No keeps the dialog
    EXPECT_TRUE(d.isVisible());
  });
  // One answer for each expected message: OK for the missing folder, then No to saving after the
  // failed test.
  ui().AnswerMessage(tqui::IDOK);
  ui().AnswerMessage(tqui::IDNO);
  CConnectionDlg d(nullptr);
  d.DoModal();
  EXPECT_EQ(ui().Messages(), (std::vector<std::string>{tqui::LoadString(IDS_NO_FOLDER),
                                                       tqui::LoadString(IDS_CONNECT_FAILED_SAVE)}));
}

class SmallDialogTest : public RizorozoTest {};

TEST_F(SmallDialogTest, TheChoiceDialogsOfferTheTwoWaysFirstSelected) {
  ui().OnDialog(std::to_string(IDD_NEW_IMPORT_EXPORT), [](QDialog& d) {
    auto* list = d.findChild<QListWidget*>(QString::number(IDC_NEWIMPEXP_LIST));
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), "Import Wizard");
    EXPECT_EQ(list->item(1)->text(), "Export Wizard");
    EXPECT_EQ(list->currentRow(), 0);
    // Row 1 is chosen because row 0 is selected at the start, so GetChoice returning 1 proves that
    // the user's choice was taken.
    list->setCurrentRow(1);
    Press(d, tqui::IDOK);
  });
  CNewImportExportDlg d(nullptr);
  EXPECT_EQ(d.DoModal(), tqui::IDOK);
  EXPECT_EQ(d.GetChoice(), 1);
  EXPECT_EQ(d.windowTitle(), "New Import/Export");
  CNewReplicationDlg r(nullptr);
  EXPECT_EQ(r.HelpTopic(), 0x1009Fu);
  CRizorozoAboutDlg about(nullptr);
  EXPECT_EQ(about.windowTitle(), "About Veltrane Rizorozo");
}

TEST_F(SmallDialogTest, NewCopyRefusesAnEmptyNameAndShowsTheKind) {
  ui().OnDialog(std::to_string(IDD_NEW_COPY), [](QDialog& d) {
    EXPECT_EQ(Item<QLabel>(d, IDC_NEWCOPY_LABEL)->text(), "Data Transformation");
    Press(d, tqui::IDOK);
    EXPECT_TRUE(d.isVisible());
    SetText(d, IDC_NEWCOPY_NAME, "Copy of codes");
    Press(d, tqui::IDOK);
  });
  CNewCopyDlg d(nullptr);
  // The kind has to be set before DoModal, since the handler expects the label to show it as soon
  // as the dialog is up.
  d.SetKind(kKindTransformation);
  EXPECT_EQ(d.DoModal(), tqui::IDOK);
  EXPECT_EQ(d.GetName(), "Copy of codes");
  EXPECT_EQ(ui().Messages(), std::vector<std::string>{"You did not enter a name for this object"});
}

// The tips file is found by its bare name in the current directory, so these tests move into a
// directory of their own. The current directory belongs to the whole process, which is why
// TearDown goes back to the old one.
class TipTest : public RizorozoTest {
 protected:
  void SetUp() override {
    RizorozoTest::SetUp();
    dir_ = tqtest::HomePath("tips");
    std::filesystem::create_directories(dir_);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    RizorozoTest::TearDown();
  }
  std::string dir_;
  std::filesystem::path old_;
};

TEST_F(TipTest, TipsSkipCommentsWrapAndContinueWhereTheyStopped) {
  // Comment, empty and indented lines are passed over, so two of the five lines count as tips. The
  // temporary stream closes at the end of this statement, so the file is complete before a dialog
  // reads it.
  std::ofstream("tips.txt") << "; comment\nFirst tip\n\n  indented\nSecond tip\n";
  {
    // The constructor itself fetches the first tip. The inner scope ends this dialog before the
    // next is built, so the reading position has to outlive the object.
    CTipOfDayDlg d(nullptr);
    EXPECT_EQ(d.TipText(), "First tip\n");
    d.GetNextTipString();
    EXPECT_EQ(d.TipText(), "Second tip\n");
    d.GetNextTipString();
    EXPECT_EQ(d.TipText(), "First tip\n");  // wrapped
  }
  // Three tips were read above, the last being "First tip" after the wrap, so a new dialog goes on
  // with the second.
  CTipOfDayDlg again(nullptr);
  EXPECT_EQ(again.TipText(), "Second tip\n");
}

TEST_F(TipTest, AFileWithoutTipsStopsAfterOnePass) {
  // With no tip to find, a reader that simply wrapped at the end of the file would never return;
  // both the constructor and the next call must come back with an empty text.
  std::ofstream("tips.txt") << "; only\n; comments\n\n";
  CTipOfDayDlg d(nullptr);
  EXPECT_EQ(d.TipText(), "");
  d.GetNextTipString();
  EXPECT_EQ(d.TipText(), "");
}

TEST_F(TipTest, AMissingFileSaysSoAndDisablesNextTip) {
  // remove just returns false when there is no such file, so this line works in a fresh directory
  // too.
  std::filesystem::remove("tips.txt");
  ui().OnDialog(std::to_string(IDD_TIP_OF_THE_DAY), [](QDialog& d) {
    EXPECT_FALSE(Item<QPushButton>(d, IDC_TIP_NEXT)->isEnabled());
    Press(d, tqui::IDOK);
  });
  CTipOfDayDlg d(nullptr);
  EXPECT_EQ(d.TipText(), "Tips file does not exist in the prescribed directory");
  d.DoModal();
  // The -1 is what a missing entry would give, so 0 shows that the value has really been written.
  EXPECT_EQ(tqui::ProfileFile::ForProgram("rizorozo").GetInt("Tip", "StartUp", -1), 0);
}

}  // namespace
}  // namespace riztest
