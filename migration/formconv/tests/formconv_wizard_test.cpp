// The form conversion wizard offscreen, driven through the scripted UI
// services: its pages and checks, the run over the chosen forms with the
// compiler of the settings, and titles that must not leave the output folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "migration/app/migapp.h"
#include "migration/formconv/formconvwizard.h"
#include "migration/formconv/formfixture.h"
#include "migration/formconv/tests/vbcheck.h"
#include "platform/host/host.h"
#include "platform/notes/fixtures.h"
#include "platform/ui/profile.h"
#include "platform/ui/scripteduiservices.h"

namespace fs = std::filesystem;
using namespace migtools;

namespace {

// QApplication keeps references to argc and argv for as long as it lives, so they are static like
// the application itself, which is not deleted. If qApp is already set, nothing is created.
void EnsureApplication() {
  static int argc = 1;
  static char name[] = "formconv_wizard_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = qApp ? nullptr : new QApplication(argc, argv);
  (void)app;
}

// Binary mode keeps the CR LF pairs that the tests compare. An absent file gives an empty string
// rather than an error, so it shows up as a failed comparison.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Both backslashes, the CR, the LF and the slash are expected to become underscores in the folder
// name, while the quote stays: .._.._Evil"Form___x.
const std::string kEvilTitle = "..\\..\\Evil\"Form\r\n/x";
// A database path of more than 64 characters.
const std::string kLongPath = "forms/" + std::string(70, 'l') + ".nsf";

// The databases are built once and shared by the suite, so a test must not change them; the
// scripted UI, the output folder and the compiler setting are renewed for each test. A dialog
// handler has to be registered, by Script or by the test itself, before RunFormConversion, since
// it runs while the dialog is up.
class FormConvWizardTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    EnsureApplication();
    InitMigToolsResources();
    LoadMigToolsStrings();
    ASSERT_EQ(tqnotes::NotesInit(), 0);
    tqnotes::DBHANDLE db = tqnotes::fx::Database("forms.nsf", "Forms");
    ASSERT_NE(db, 0u);
    ASSERT_NE(formfx::SaveForm(db, formfx::InvoiceForm()), 0u);
    formfx::Form f;
    f.body = {formfx::Paragraph() + formfx::Text("Item") + formfx::Field("Item")};
    // With Invoice these make four forms in forms.nsf. The counts of 4 in Script and in the first
    // page test depend on that number.
    for (const std::string& t : {std::string("Purchase Order"), kEvilTitle, std::string("..")}) {
      f.title = {t};
      ASSERT_NE(formfx::SaveForm(db, f), 0u);
    }
    tqnotes::NSFDbClose(db);
    db = tqnotes::fx::Database(kLongPath, "Long");
    f.title = {"Deep"};
    ASSERT_NE(formfx::SaveForm(db, f), 0u);
    tqnotes::NSFDbClose(db);
    // Gives the server list an entry after Local, which the first page test selects by index 1.
    fs::create_directories(tqhost::StatePath("notes/servers/Hub"));  // a server the workstation knows
  }
  void SetUp() override {
    auto services = std::make_unique<tqui::ScriptedUiServices>();
    ui = services.get();
    tqui::InstallUi(std::move(services));
    out = tqhost::StatePath("out/") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(out);
    fs::create_directories(out);
    // The setting is kept in a profile outside the fixture, so a compiler named by an earlier test
    // would otherwise carry over into this one.
    SetCompiler("");
  }
  void TearDown() override { tqui::InstallUi(nullptr); }

  static void SetCompiler(const std::string& program) {
    auto profile = tqui::ProfileFile::ForProgram("tqexmigtools");
    if (program.empty()) profile.DeleteKey(kFormConvSection, "Compiler");
    else profile.WriteString(kFormConvSection, "Compiler", program);
  }
  // Looks on the active page alone, so a control of page 2 can be had only after Next has turned
  // the page. The result is null if the id is absent or its control is not a T.
  template <class T>
  static T* Control(tqui::PropertySheet& sheet, int id) {
    return qobject_cast<T*>(sheet.GetActivePage()->GetDlgItem(id));
  }
  // Page 1: the forms database and the forms of these titles; page 2: the
  // output folder and the version.
  void Script(const std::vector<std::string>& titles, int vb, int* pages = nullptr) {
    // The handler runs inside RunFormConversion, after Script has returned. The [=] capture
    // therefore copies titles, which came in by reference and may be a temporary; pages is copied
    // as a pointer, so the counter must outlive the run.
    ui->OnDialog("Form Conversion Wizard", [=, this](QDialog& d) {
      auto& sheet = static_cast<tqui::PropertySheet&>(d);
      // A failing ASSERT leaves this handler but not the test. The count at the very end shows the
      // caller that the whole script was gone through.
      ASSERT_EQ(sheet.GetActiveIndex(), 0);
      auto* server = Control<QComboBox>(sheet, IDC_FC_SERVER);
      EXPECT_EQ(server->itemText(0), "Local");
      auto* database = Control<QComboBox>(sheet, IDC_FC_DATABASE);
      EXPECT_NE(database->findText("forms.nsf"), -1);
      database->setEditText("forms.nsf");
      static_cast<QPushButton*>(sheet.GetActivePage()->GetDlgItem(IDC_FC_REFRESH))->click();
      auto* forms = Control<QListWidget>(sheet, IDC_FC_FORMS);
      EXPECT_EQ(forms->count(), 4);
      for (int i = 0; i < forms->count(); ++i) {
        auto* item = forms->item(i);
        // Sets the state of every item, so an earlier selection does not linger. The match is on
        // the full text, so a title with a line break has to come through the list unchanged.
        item->setSelected(std::find(titles.begin(), titles.end(), item->text().toStdString()) != titles.end());
      }
      ASSERT_TRUE(sheet.PressButton(tqui::ID_WIZNEXT));
      ASSERT_EQ(sheet.GetActiveIndex(), 1);
      // Back and Next again choose the same forms once.
      ASSERT_TRUE(sheet.PressButton(tqui::ID_WIZBACK));
      ASSERT_TRUE(sheet.PressButton(tqui::ID_WIZNEXT));
      EXPECT_FALSE(Control<QLineEdit>(sheet, IDC_FC_DIRECTORY)->text().isEmpty());
      EXPECT_TRUE(Control<QRadioButton>(sheet, IDC_FC_VB4)->isChecked());
      Control<QLineEdit>(sheet, IDC_FC_DIRECTORY)->setText(QString::fromStdString(out));
      Control<QRadioButton>(sheet, vb ? IDC_FC_VB5 : IDC_FC_VB4)->setChecked(true);
      ASSERT_TRUE(sheet.PressButton(tqui::ID_WIZFINISH));
      if (pages) ++*pages;
    });
  }
  std::vector<std::string> Folders() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  tqui::ScriptedUiServices* ui = nullptr;
  std::string out;
};

TEST_F(FormConvWizardTest, AVisualBasic4RunStartsTheConfiguredCompilerWithItsArguments) {
  std::string script = tqhost::StatePath("fakevb.sh");
  std::string argsFile = tqhost::StatePath("compiler-args");
  // The script writes its arguments one to a line, quoted so that a path with spaces stays whole.
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before it is started.
  std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << argsFile << "'\n";
  fs::permissions(script, fs::perms::owner_all);
  SetCompiler(script);
  int pages = 0;
  Script({"Invoice"}, 0, &pages);
  RunFormConversion(nullptr);
  EXPECT_EQ(pages, 1);
  std::string dir = out + "/Invoice";
  EXPECT_EQ(ui->Messages(), (std::vector<std::string>{"Exchange Form Generation completed. Please Install the form "
                                                      "Invoice in the required Exchange/Outlook folder"}));
  // The arguments are read straight after the run, so this holds only if the compiler has finished
  // by the time RunFormConversion returns.
  EXPECT_EQ(ReadFile(argsFile), "/make\n" + dir + "/Invoice.VBP\n" + dir + "/Invoice.Exe\n");
  for (const char* f : {"Window1.frm", "Invoice.VBP", "Invoice.CFG", "Invoice.CLS", "TQVar.bas", "dws25.ico",
                        "dws27.ico", "invar.res"})
    EXPECT_TRUE(fs::is_regular_file(dir + "/" + f)) << f;
  EXPECT_EQ(ReadFile(dir + "/dws25.ico").substr(0, 4), std::string("\0\0\1\0", 4));
  EXPECT_FALSE(FormReader().IsOpen());
  EXPECT_EQ(FormReader().GetSelectedFormCount(), 0u);
}

TEST_F(FormConvWizardTest, WithoutAUsableCompilerTheProjectIsLeftToCompile) {
  struct Case {
    std::string compiler, says;
  } cases[] = {{"", "No Visual Basic compiler is configured (Compiler in [Form Conversion] of "},
               {"/nonexistent/vb", "The Visual Basic compiler /nonexistent/vb could not be started ("}};
  for (const auto& c : cases) {
    SetCompiler(c.compiler);
    fs::remove_all(out);
    fs::create_directories(out);
    // Drops the messages of the previous case; otherwise the count of 2 and the indexes below
    // would take them in.
    ui->ClearCalls();
    Script({"Invoice"}, 0);
    RunFormConversion(nullptr);
    auto messages = ui->Messages();
    ASSERT_EQ(messages.size(), 2u) << c.compiler;
    // rfind from position 0 can match only at the start, which makes this a prefix test. The end
    // of the message, such as the reason for a failed start, is left open.
    EXPECT_EQ(messages[0].rfind(c.says, 0), 0u) << messages[0];
    EXPECT_NE(messages[0].find(out + "/Invoice/Invoice.VBP is left for you to compile."), std::string::npos);
    EXPECT_EQ(messages[1].rfind("Exchange Form Generation completed.", 0), 0u);
    EXPECT_TRUE(fs::is_regular_file(out + "/Invoice/Window1.frm"));
  }
}

TEST_F(FormConvWizardTest, EachChosenFormBecomesOneProjectNamedForVisualBasic4) {
  Script({"Invoice", "Purchase Order"}, 0);
  RunFormConversion(nullptr);
  auto folders = Folders();
  ASSERT_EQ(folders.size(), 2u);  // Back then Next did not choose them twice
  EXPECT_EQ(folders[0], "Invoice");
  // The Visual Basic 4 name keeps the first five characters of "Purchase Order" and adds a number
  // of one to three digits, which the test does not fix.
  EXPECT_TRUE(std::regex_match(folders[1], std::regex("Purch[0-9]{1,3}"))) << folders[1];
  EXPECT_EQ(ui->Messages().size(), 4u);  // no compiler, completed; twice
}

TEST_F(FormConvWizardTest, TitlesThatNameOtherFoldersStayInsideTheOutputFolder) {
  Script({"Invoice", kEvilTitle, ".."}, 1);
  RunFormConversion(nullptr);
  auto folders = Folders();
  EXPECT_EQ(folders, (std::vector<std::string>{".._.._Evil\"Form___x", "Form", "Invoice"}));
  // Every file is a project file of this run's folder; nothing landed beside it.
  for (const auto& e : fs::recursive_directory_iterator(tqhost::StatePath("out"))) {
    if (!e.is_regular_file()) continue;
    std::string p = e.path().string();
    // The walk covers the folders of other tests too. A file of this run must lie exactly one
    // project folder below out, so its grandparent is out; a file elsewhere must not carry the
    // crafted title in its path.
    if (p.rfind(out + "/", 0) == 0)
      EXPECT_EQ(e.path().parent_path().parent_path(), fs::path(out)) << p;
    else
      EXPECT_EQ(p.find("Evil"), std::string::npos) << p;
  }
  for (const auto& e : fs::directory_iterator(tqhost::StatePath("out"))) EXPECT_TRUE(e.is_directory()) << e.path();
  std::string dir = out + "/.._.._Evil\"Form___x";
  std::string vbp = ReadFile(dir + "/.._.._Evil\"Form___x.VBP");
  // Inside the project file the title is a quoted string, so its quote is doubled there, whereas
  // the folder and file names keep a single one.
  EXPECT_NE(vbp.find("Title=\".._.._Evil\"\"Form___x\"\r\n"), std::string::npos);
  EXPECT_TRUE(vbcheck::Check(ReadFile(dir + "/Window1.frm")).empty());
  EXPECT_EQ(ui->Messages().back(),
            "Exchange Form Generation completed. Make manual changes to generate VB Executable for Invoice");
  // Visual Basic 5 keeps the space and Visual Basic 4 replaces it. At six characters the name is
  // not shortened or numbered, unlike "Purchase Order" above.
  EXPECT_EQ(ProjectNameOf("A Form", 1), "A Form");
  EXPECT_EQ(ProjectNameOf("A Form", 0), "A_Form");
}

TEST_F(FormConvWizardTest, TheFirstPageKeepsItsPlaceUntilAFormIsChosen) {
  ui->OnDialog("Form Conversion Wizard", [&](QDialog& d) {
    auto& sheet = static_cast<tqui::PropertySheet&>(d);
    EXPECT_TRUE(sheet.GetActivePage()->GetDlgItem(IDC_FC_BROWSE)->isEnabled());
    auto* database = Control<QComboBox>(sheet, IDC_FC_DATABASE);
    database->setEditText("forms.nsf");
    static_cast<QPushButton*>(sheet.GetActivePage()->GetDlgItem(IDC_FC_REFRESH))->click();
    Control<QListWidget>(sheet, IDC_FC_FORMS)->clearSelection();
    sheet.PressButton(tqui::ID_WIZNEXT);
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    Control<QListWidget>(sheet, IDC_FC_FORMS)->item(0)->setSelected(true);
    // A form is selected by now, so the empty database name is the one thing left to hold the page
    // back, and it brings the second of the two messages.
    database->setEditText("");
    sheet.PressButton(tqui::ID_WIZNEXT);
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    // A database that does not open leaves the list as it was.
    database->setEditText("missing.nsf");
    static_cast<QPushButton*>(sheet.GetActivePage()->GetDlgItem(IDC_FC_REFRESH))->click();
    EXPECT_EQ(Control<QListWidget>(sheet, IDC_FC_FORMS)->count(), 4);
    // A long path is listed whole and opens.
    int longLine = database->findText(QString::fromStdString(kLongPath));
    // findText matches the whole line by default, so a shortened path in the list would give -1
    // here.
    ASSERT_NE(longLine, -1);
    database->setCurrentIndex(longLine);
    // A selection made by setCurrentIndex does not emit activated, the signal Qt sends for a
    // user's choice, so the page's handler is called directly.
    static_cast<CFormConvNotesForm*>(sheet.GetActivePage())->DatabaseChanged();
    ASSERT_EQ(Control<QListWidget>(sheet, IDC_FC_FORMS)->count(), 1);
    EXPECT_EQ(Control<QListWidget>(sheet, IDC_FC_FORMS)->item(0)->text(), "Deep");
    // Another server than Local has no file dialog.
    auto* server = Control<QComboBox>(sheet, IDC_FC_SERVER);
    ASSERT_GE(server->count(), 2);
    server->setCurrentIndex(1);
    static_cast<CFormConvNotesForm*>(sheet.GetActivePage())->ServerChanged();
    EXPECT_FALSE(sheet.GetActivePage()->GetDlgItem(IDC_FC_BROWSE)->isEnabled());
    sheet.PressButton(tqui::IDCANCEL);
  });
  RunFormConversion(nullptr);
  // The list is compared whole, so it also shows that the failed refresh with missing.nsf added no
  // message.
  EXPECT_EQ(ui->Messages(), (std::vector<std::string>{"Please select a Notes form to convert",
                                                      "Please enter/select Notes database for form to convert"}));
  EXPECT_TRUE(Folders().empty());
}

}  // namespace
