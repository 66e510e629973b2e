// The UI services and string tables: the scripted services' answers and
// records, message-box buttons and defaults, the file filter conversion,
// the text formatter, the wait cursor and the production helpers that need
// no modal loop.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cstdlib>
#include <stdexcept>

#include "platform/ui/qtuiservices.h"
#include "platform/ui/stringtable.h"
#include "platform/ui/tests/ui_test_support.h"

using namespace tqui;

namespace {

// Scripts the answers to message boxes, file, folder, address and list dialogs, then compares what
// callers got with the UiCall records. A scripted answer is used up by one call; without one, a
// box gives its default button and a chooser reports a cancel. The fixture supplies ui() with
// those scripts and records. Plain TEST cases cover the filter, string, help-file and ODBC helpers
// without it, and the last test builds real message boxes but inspects them without showing them.
class ServicesTest : public tquitest::UiTest {};

TEST_F(ServicesTest, MessageBoxesAnswerFromTheScriptElseTheirDefaultButton) {
  // Without a default flag the first button is the default. MB_DEFBUTTON3 on the two-button
  // retry/cancel box points past the end, so it falls back to the first button, IDRETRY.
  struct Case {
    unsigned style;
    std::vector<int> buttons;
    int def;
  };
  for (Case c : {Case{MB_OK, {IDOK}, IDOK}, Case{MB_OKCANCEL, {IDOK, IDCANCEL}, IDOK},
                 Case{MB_YESNO | MB_DEFBUTTON2, {IDYES, IDNO}, IDNO},
                 Case{MB_YESNOCANCEL | MB_DEFBUTTON3, {IDYES, IDNO, IDCANCEL}, IDCANCEL},
                 Case{MB_RETRYCANCEL | MB_DEFBUTTON3, {IDRETRY, IDCANCEL}, IDRETRY},
                 Case{MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}, IDABORT}}) {
    EXPECT_EQ(MessageBoxButtons(c.style), c.buttons) << c.style;
    EXPECT_EQ(MessageBoxDefault(c.style), c.def) << c.style;
  }
  // One answer serves two boxes: the first gets IDNO, and the second falls back to its default
  // IDOK and is counted as unanswered.
  ui().AnswerMessage(IDNO);
  EXPECT_EQ(ShowMessage("Delete it?", MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(Ui().MessageBox(nullptr, "Done", "Rizorozo", MB_OK | MB_ICONINFORMATION), IDOK);
  std::vector<UiCall> boxes = ui().CallsOf(Interaction::MessageBox);
  ASSERT_EQ(boxes.size(), 2u);
  // ShowMessage was given no caption, so the box carries the program's name.
  EXPECT_EQ(boxes[0].caption, "Test Program");
  EXPECT_EQ(boxes[0].style, MB_YESNO | MB_ICONQUESTION);
  EXPECT_TRUE(boxes[0].answered);
  EXPECT_EQ(boxes[1].caption, "Rizorozo");
  EXPECT_FALSE(boxes[1].answered);
  EXPECT_EQ(ui().Unanswered(), 1);
}

TEST_F(ServicesTest, DialogsOfTheServicesAnswerInOrderAndRecordTheirRequest) {
  // Answers are matched by kind: the second ChooseFile below gets nothing although folder, address
  // and list answers are still waiting.
  ui().AnswerFile(std::string("/data/catalog.mdb"));
  ui().AnswerFolder(MessageFolderChoice{"Mailbox - Admin", "Inbox\\Veltrane"});
  ui().AnswerAddresses(std::vector<std::string>{"Admin", "Operator"});
  ui().AnswerChoice(1);
  FileDialogRequest open;
  open.title = "Open";
  open.initialPath = "old.mdb";
  open.filter = "Microsoft Access Databases (*.mdb)|*.mdb|";
  EXPECT_EQ(Ui().ChooseFile(nullptr, open), std::optional<std::string>("/data/catalog.mdb"));
  EXPECT_EQ(Ui().ChooseFile(nullptr, open), std::nullopt);  // nothing scripted: cancelled
  std::optional<MessageFolderChoice> folder = Ui().BrowseMessageFolder(nullptr, {"MS Exchange Settings", "", ""});
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->folder, "Inbox\\Veltrane");
  EXPECT_EQ(Ui().PickAddresses(nullptr, {"Recipients", ""})->size(), 2u);
  EXPECT_EQ(Ui().ChooseFromList(nullptr, "New", "New", {"Objects", "Links"}), 1);
  // The single list answer is used up, so the result is -1, which can't be mistaken for the index
  // of an item.
  EXPECT_EQ(Ui().ChooseFromList(nullptr, "New", "New", {"Objects", "Links"}), -1);
  EXPECT_TRUE(Ui().OpenUrl(nullptr, "http://www.example.com/"));
  std::vector<UiCall> files = ui().CallsOf(Interaction::ChooseFile);
  // The record keeps the initial path in detail and the filter in extra, with the filter still in
  // its Windows form.
  EXPECT_EQ(files[0].detail, "old.mdb");
  EXPECT_EQ(files[0].extra, "Microsoft Access Databases (*.mdb)|*.mdb|");
  // The unscripted request returned no path, and its record shows that as IDCANCEL.
  EXPECT_EQ(files[1].answer, IDCANCEL);
  EXPECT_EQ(ui().CallsOf(Interaction::BrowseMessageFolder)[0].text, "MS Exchange Settings");
  EXPECT_EQ(ui().CallsOf(Interaction::OpenUrl)[0].text, "http://www.example.com/");
}

TEST_F(ServicesTest, TheWaitCursorIsRemovedOnEveryWayOut) {
  try {
    WaitCursor outer;
    {
      WaitCursor inner;
      inner.Restore();
      // The depth was 2 with both cursors alive. Restore gives up the inner one at once, while its
      // object still exists.
      EXPECT_EQ(ui().WaitDepth(), 1);
    }
    // The inner destructor has now run after Restore and must not count down again, or the outer
    // cursor would be lost.
    EXPECT_EQ(ui().WaitDepth(), 1);
    ShowMessage("while waiting");
    // Leaves the block by an exception, so only the destructor of outer can bring the depth back
    // to 0.
    throw std::runtime_error("failure");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(ui().WaitDepth(), 0);
  EXPECT_EQ(ui().MaxWaitDepth(), 2);
  EXPECT_EQ(ui().CallsOf(Interaction::MessageBox)[0].waitDepth, 1);
}

TEST(FilterTest, WindowsFiltersBecomeQtNameFilters) {
  // Descriptions and patterns alternate between bars. Qt wants ";;" between filters and spaces
  // between patterns. A description that already ends in its pattern, like "(*.nsf)", is not given
  // it twice, but "(*.bmp;*.gif)" differs from "(*.bmp *.gif)" and gets it appended. A description
  // without a pattern yields nothing.
  struct Case {
    const char* windows;
    const char* qt;
  };
  for (Case c : {Case{"", ""},
                 Case{"Lotus Notes Databases (*.nsf)|*.nsf|", "Lotus Notes Databases (*.nsf)"},
                 Case{"Text|*.txt|All Files|*.*|", "Text (*.txt);;All Files (*.*)"},
                 Case{"Pictures (*.bmp;*.gif)|*.bmp;*.gif||", "Pictures (*.bmp;*.gif) (*.bmp *.gif)"},
                 Case{"Log|*.log", "Log (*.log)"},
                 Case{"Dangling description|", ""}}) {
    EXPECT_EQ(FilterToQt(c.windows), c.qt) << c.windows;
  }
}

TEST(StringTableTest, TextsStayExactAndFormatFillsOnlyTheirMarkers) {
  // A reference to the table that LoadString, CommandPrompt, CommandTip and FormatString read
  // below, so the entries added here reach them.
  StringTable& t = AppStrings();
  t.Add({{61326, "Connection object does not exist - %s"},
         {61299, "Unable to retreive the list of tables"},
         {32777, "Configure the selected Server\nProperties"}});
  EXPECT_EQ(LoadString(61299), "Unable to retreive the list of tables");
  EXPECT_EQ(LoadString(1), "");
  EXPECT_EQ(LoadString(AFX_IDS_IDLEMESSAGE), "Ready");
  // The line break divides the text: the prompt is the part before it and the tip the part after.
  // A text without a break has an empty tip.
  EXPECT_EQ(CommandPrompt(32777), "Configure the selected Server");
  EXPECT_EQ(CommandTip(32777), "Properties");
  EXPECT_EQ(CommandTip(61299), "");
  // Inserted values are not scanned again, so the markers inside "Orders %s %d" survive as plain
  // text.
  EXPECT_EQ(FormatString(61326, {"Orders %s %d"}), "Connection object does not exist - Orders %s %d");
  // Values fill the markers from left to right, "%%" becomes one percent sign, and a marker left
  // without a value stays. "%x" and a lone "%" are not markers, so they use up no value.
  struct Case {
    const char* format;
    std::vector<std::string> values;
    const char* out;
  };
  for (const Case& c : {Case{"%s and %d", {"a", "1"}, "a and 1"}, Case{"100%% of %ld", {"7"}, "100% of 7"},
                        Case{"%s %s", {"only"}, "only %s"}, Case{"%x stays, %", {"v"}, "%x stays, %"},
                        Case{"%u%i", {"1", "2"}, "12"}}) {
    EXPECT_EQ(FormatText(c.format, c.values), c.out) << c.format;
  }
}

TEST(ProductionHelpersTest, HelpFilesAreFoundInAnyLetterCase) {
  const char* home = std::getenv("TQ_HOME");
  ASSERT_NE(home, nullptr);
  QString dir = QString::fromUtf8(home) + "/help";
  QDir().mkpath(dir);
  // The name on disk is in mixed case and the requested one in capitals, so an exact lookup on a
  // case-sensitive file system would miss it.
  QFile file(dir + "/TqServer.hlp");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  std::string wanted = dir.toStdString() + "/TQSERVER.HLP";
  // The result carries the spelling found on disk, so it can be opened as it is.
  EXPECT_EQ(FindHelpFile(wanted), dir.toStdString() + "/TqServer.hlp");
  EXPECT_EQ(FindHelpFile(dir.toStdString() + "/OTHER.HLP"), "");
  EXPECT_EQ(FindHelpFile(""), "");
  EXPECT_EQ(FindHelpFile("/no/such/dir/TQSERVER.HLP"), "");
}

TEST(ProductionHelpersTest, TheOdbcAdministratorCanBeConfigured) {
  // The last argument makes setenv replace a value that is already set.
  setenv("TQ_ODBC_ADMINISTRATOR", "/opt/odbc/admin", 1);
  EXPECT_EQ(OdbcAdministratorProgram(), "/opt/odbc/admin");
  // The environment belongs to the whole process, so the variable is removed before other tests
  // run.
  unsetenv("TQ_ODBC_ADMINISTRATOR");
}

}  // namespace

#include <QMessageBox>
#include <QPushButton>

namespace {

TEST_F(ServicesTest, TheProductionBoxCarriesTheStylesButtonsIconAndDefault) {
  std::unique_ptr<QMessageBox> box =
      BuildMessageBox(nullptr, "Delete?", "", MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2);
  EXPECT_EQ(box->windowTitle(), "Test Program");
  EXPECT_EQ(box->text(), "Delete?");
  EXPECT_EQ(box->icon(), QMessageBox::Question);
  QStringList names;
  // A button's object name is its command id in decimal: 2 is IDCANCEL, 6 is IDYES and 7 is IDNO.
  for (QAbstractButton* b : box->buttons()) names << b->objectName();
  // Sorted because the order in which Qt lists the buttons can follow the platform's layout.
  names.sort();
  EXPECT_EQ(names, (QStringList{"2", "6", "7"}));
  // MB_DEFBUTTON2 selects the second button of Yes, No, Cancel, which is No.
  EXPECT_EQ(box->defaultButton()->objectName(), "7");
  EXPECT_EQ(box->escapeButton()->objectName(), "2");

  std::unique_ptr<QMessageBox> error = BuildMessageBox(nullptr, "Failed", "Rizorozo", MB_OK | MB_ICONHAND);
  EXPECT_EQ(error->icon(), QMessageBox::Critical);
  // With OK as the sole button, Escape answers with it as well.
  EXPECT_EQ(error->escapeButton()->objectName(), "1");
  std::unique_ptr<QMessageBox> yesNo = BuildMessageBox(nullptr, "Sure?", "", MB_YESNO | MB_ICONEXCLAMATION);
  EXPECT_EQ(yesNo->icon(), QMessageBox::Warning);
  EXPECT_EQ(yesNo->defaultButton()->objectName(), "6");
}

}  // namespace
