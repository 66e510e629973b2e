// The migration tools' windows offscreen, driven through the scripted UI
// services: the single mailbox wizard's pages and run, the enterprise
// conversion with its mapping dialog, the identity queries and the frame.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <filesystem>

#include "migration/app/bulkwizard.h"
#include "migration/app/mainframe.h"
#include "migration/app/mapiidentity.h"
#include "migration/app/migapp.h"
#include "migration/app/migids.h"
#include "migration/app/sampledata.h"
#include "migration/app/singlewizard.h"
#include "migration/tests/mailbox_reader.h"
#include "platform/host/host.h"
#include "platform/mapi/extended/mapix.h"
#include "platform/notes/notesapi.h"
#include "platform/ui/command.h"
#include "platform/ui/scripteduiservices.h"

using namespace migtools;
using tqui::Interaction;

namespace {

// QApplication keeps references to argc and argv, so they are static and live as long as it does.
// An application that already exists is used as it is, and the one made here is never deleted.
void EnsureApplication() {
  static int argc = 1;
  static char name[] = "tqexmigtools_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = qApp ? nullptr : new QApplication(argc, argv);
  (void)app;
}

// The sample state and the MAPI session are shared by the whole suite, while the scripted UI is
// new for each test. Mail converted by one test is therefore still in the mailboxes when the next
// one runs.
class WizardTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    EnsureApplication();
    migtools::InitMigToolsResources();
    LoadMigToolsStrings();
    ASSERT_EQ(tqnotes::NotesInit(), 0);
    std::string work = tqhost::StatePath("work");
    std::filesystem::create_directories(work);
    // From here on, relative paths of the whole process resolve in the work directory, temporary
    // files included.
    ASSERT_EQ(chdir(work.c_str()), 0);
    std::string error;
    ASSERT_TRUE(WriteSampleState(3, &error)) << error;
    tqmapix::MAPIInitialize(nullptr);
    tqmapix::IMAPISession* session = nullptr;
    // Writable arrays, because the logon takes its profile and password as non-const char
    // pointers.
    char profile[] = "Office", password[] = "";
    ASSERT_EQ(tqmapix::MAPILogonEx(0, profile, password, tqmapix::MAPI_NO_MAIL, &session), tqmapix::S_OK);
    // The application object only holds the pointer; the reference obtained by the logon is given
    // back in TearDownTestSuite.
    App().SetSession(session);
  }
  static void TearDownTestSuite() {
    // The session may be missing when the setup stopped at an ASSERT. Otherwise it is logged off
    // and released before MAPI itself is shut down.
    if (App().Session()) {
      App().Session()->Logoff(0, 0, 0);
      App().Session()->Release();
      App().SetSession(nullptr);
    }
    tqmapix::MAPIUninitialize();
  }
  void SetUp() override {
    auto services = std::make_unique<tqui::ScriptedUiServices>();
    // The raw pointer is taken before ownership moves to InstallUi. It is valid until TearDown
    // installs nullptr, so tests read Messages() before they return.
    ui = services.get();
    tqui::InstallUi(std::move(services));
  }
  void TearDown() override { tqui::InstallUi(nullptr); }

  template <class T>
  static T* Control(tqui::PropertySheet& sheet, int id) {
    // Looks only on the page that is active at the time, so a control has to be fetched again
    // after Next. The result is null when the id is absent or the widget has another type.
    return qobject_cast<T*>(sheet.GetActivePage()->GetDlgItem(id));
  }
  tqui::ScriptedUiServices* ui = nullptr;
};

TEST_F(WizardTest, TheSingleWizardConvertsOneMailFile) {
  // An ASSERT inside the handler leaves only the handler, and a dialog that never opens would run
  // no check at all. The count of 2 proves that both pages were passed.
  int pagesSeen = 0;
  // The handler is registered first and runs while RunSingleMailboxWizard has its dialog open,
  // standing in for the user.
  ui->OnDialog("Mailbox Conversion Wizard", [&](QDialog& d) {
    auto& sheet = static_cast<tqui::PropertySheet&>(d);
    ASSERT_EQ(sheet.GetActiveIndex(), 0);
    auto* server = Control<QComboBox>(sheet, IDC_SERVER);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->itemText(0), "Local");
    auto* file = Control<QComboBox>(sheet, IDC_MAILFILE);
    EXPECT_NE(file->findText("mail/alee.nsf"), -1);
    EXPECT_TRUE(sheet.GetActivePage()->GetDlgItem(IDC_BROWSE)->isEnabled());
    // Back on the first page may be either hidden or disabled; only visible and enabled together
    // is wrong.
    EXPECT_FALSE(sheet.Button(tqui::ID_WIZBACK)->isVisible() && sheet.Button(tqui::ID_WIZBACK)->isEnabled());
    file->setEditText("mail/alee.nsf");
    ASSERT_TRUE(sheet.PressButton(tqui::ID_WIZNEXT));
    ASSERT_EQ(sheet.GetActiveIndex(), 1);
    ++pagesSeen;
    EXPECT_EQ(Control<QLineEdit>(sheet, IDC_EXSERVER)->text().toStdString(), kSampleServerDn);
    // The page starts with the logged-on user's own mailbox, jdoe. It is replaced below to show
    // that the mail goes to the mailbox typed in.
    EXPECT_EQ(Control<QLineEdit>(sheet, IDC_MAILBOX)->text().toStdString(), "/o=Acme/ou=Site/cn=Recipients/cn=jdoe");
    EXPECT_EQ(Control<QLineEdit>(sheet, IDC_PASSWORD)->echoMode(), QLineEdit::Password);
    Control<QLineEdit>(sheet, IDC_MAILBOX)->setText("/o=Acme/ou=Site/cn=Recipients/cn=alee");
    ASSERT_TRUE(sheet.PressButton(tqui::ID_WIZFINISH));
    ++pagesSeen;
  });
  RunSingleMailboxWizard(nullptr);
  EXPECT_EQ(pagesSeen, 2);
  // "0 already converted" holds only while nothing has been converted into alee before, since the
  // sample state is written once for the suite.
  EXPECT_EQ(ui->Messages(),
            (std::vector<std::string>{"Mailbox Conversion of mail/alee.nsf Completed\n"
                                      "3 messages converted, 0 already converted, 0 failed"}));
  EXPECT_EQ(mboxtest::ReadMailbox("alee").size(), 3u);
}

// Each press with an empty field must add one message and keep the page, so the order of the
// messages at the end follows the order of the presses.
TEST_F(WizardTest, RequiredFieldsKeepTheirPage) {
  ui->OnDialog("Mailbox Conversion Wizard", [&](QDialog& d) {
    auto& sheet = static_cast<tqui::PropertySheet&>(d);
    Control<QComboBox>(sheet, IDC_MAILFILE)->setEditText("");
    sheet.PressButton(tqui::ID_WIZNEXT);
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    Control<QComboBox>(sheet, IDC_MAILFILE)->setEditText("mail/bray.nsf");
    sheet.PressButton(tqui::ID_WIZNEXT);
    ASSERT_EQ(sheet.GetActiveIndex(), 1);
    Control<QLineEdit>(sheet, IDC_EXSERVER)->setText("");
    sheet.PressButton(tqui::ID_WIZFINISH);
    // The server is filled in again so that the next Finish gets past that check and reaches the
    // one for the mailbox.
    Control<QLineEdit>(sheet, IDC_EXSERVER)->setText("Archive");
    Control<QLineEdit>(sheet, IDC_MAILBOX)->setText("");
    sheet.PressButton(tqui::ID_WIZFINISH);
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    // Leaving by Cancel means no conversion starts, which is why no completion text follows the
    // three messages.
    sheet.PressButton(tqui::IDCANCEL);
  });
  RunSingleMailboxWizard(nullptr);
  EXPECT_EQ(ui->Messages(), (std::vector<std::string>{"You did not enter/select Notes Mail File",
                                                      "You did not enter Exchange Server for Mailbox",
                                                      "You did not enter Mailbox name to convert"}));
}

TEST_F(WizardTest, TheFolderChooserPicksAStoreFolder) {
  // The answer has to be in place before the click below, which asks for it at once.
  ui->AnswerFolder(tqui::MessageFolderChoice{"Archive", "Notes Mail"});
  ui->OnDialog("Mailbox Conversion Wizard", [&](QDialog& d) {
    auto& sheet = static_cast<tqui::PropertySheet&>(d);
    Control<QComboBox>(sheet, IDC_MAILFILE)->setEditText("mail/bray.nsf");
    sheet.PressButton(tqui::ID_WIZNEXT);
    // Both pages have a control with this id; on the second it opens the folder chooser, whose
    // store and folder land in the server and mailbox fields.
    static_cast<QPushButton*>(sheet.GetActivePage()->GetDlgItem(IDC_BROWSE))->click();
    EXPECT_EQ(Control<QLineEdit>(sheet, IDC_EXSERVER)->text(), "Archive");
    EXPECT_EQ(Control<QLineEdit>(sheet, IDC_MAILBOX)->text(), "Notes Mail");
    sheet.PressButton(tqui::ID_WIZFINISH);
  });
  RunSingleMailboxWizard(nullptr);
  ASSERT_EQ(ui->CallsOf(Interaction::BrowseMessageFolder).size(), 1u);
  // With an empty user the store is found by its display name, and the chosen folder lies below
  // that store's own top folder.
  auto stored = mboxtest::ReadFolders("", "Archive", {"Top of Personal Folders\\Notes Mail"});
  EXPECT_EQ(stored.size(), 3u);
}

// The wizard accepts a file name that does not exist; the error appears only when the conversion
// tries to open it.
TEST_F(WizardTest, AFailedConversionShowsItsErrorThenTheCompletion) {
  ui->OnDialog("Mailbox Conversion Wizard", [&](QDialog& d) {
    auto& sheet = static_cast<tqui::PropertySheet&>(d);
    Control<QComboBox>(sheet, IDC_MAILFILE)->setEditText("mail/none.nsf");
    sheet.PressButton(tqui::ID_WIZNEXT);
    sheet.PressButton(tqui::ID_WIZFINISH);
  });
  RunSingleMailboxWizard(nullptr);
  // The completion text comes even after the failure, but without the line of counts that a
  // successful run adds.
  EXPECT_EQ(ui->Messages(), (std::vector<std::string>{"MBox Error[Error Opening Notes Mail file <\\mail/none.nsf>\n]",
                                                      "Mailbox Conversion of mail/none.nsf Completed"}));
}

// Two dialogs are nested here: the wizard's Browse button opens the mapping dialog, whose handler
// runs to its end inside click(), before Finish is pressed.
TEST_F(WizardTest, TheEnterpriseConversionMapsAndConvertsEveryUser) {
  int mappings = 0;
  ui->OnDialog("141", [&](QDialog& d) {
    auto& dlg = static_cast<CBulkMappingDlg&>(d);
    // The lists are found by object name, which is the control's number written as text.
    auto* notes = dlg.findChild<QListWidget*>(QString::number(IDC_NOTES_LIST));
    auto* mapped = dlg.findChild<QListWidget*>(QString::number(IDC_MAPPED_LIST));
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->count(), 3);
    // The refused OK accounts for the first of the two messages expected below.
    dlg.OnCommand(tqui::IDOK);  // nothing mapped: the dialog stays
    dlg.OnCommand(IDC_GUESS);
    dlg.OnCommand(IDC_GUESS);  // twice adds nothing twice
    EXPECT_EQ(mapped->count(), 3);
    // A row shows the Notes name on the left and its Exchange match on the right; the two differ
    // in case, so the guess does not depend on it.
    EXPECT_EQ(mapped->item(1)->text(), "Bob Ray  >>  bob ray");
    ++mappings;
    dlg.OnCommand(tqui::IDOK);
  });
  ui->OnDialog("Mailbox Conversion Wizard", [&](QDialog& d) {
    auto& sheet = static_cast<tqui::PropertySheet&>(d);
    EXPECT_EQ(Control<QLineEdit>(sheet, IDC_EXSERVER)->text().toStdString(), kSampleServerDn);
    static_cast<QPushButton*>(sheet.GetActivePage()->GetDlgItem(IDC_BROWSE))->click();
    sheet.PressButton(tqui::ID_WIZFINISH);
  });
  // The count is 0 or 3, depending on whether the single wizard test has run before. Converting
  // again must not add copies, so alee has 3 messages afterwards in both cases.
  size_t aleeBefore = mboxtest::ReadMailbox("alee").size();
  RunEnterpriseConversion(nullptr);
  EXPECT_EQ(mappings, 1);
  EXPECT_EQ(ui->Messages(), (std::vector<std::string>{"You did not mapped any Notes and Exchange Mailboxes",
                                                      "Mailbox Conversion Process Completed"}));
  for (const char* user : {"alee", "bray", "cfox"}) EXPECT_EQ(mboxtest::ReadMailbox(user).size(), 3u) << user;
  EXPECT_TRUE(aleeBefore == 0 || aleeBefore == 3);
}

// The guess fills the list before Cancel, so this shows that the pairs are thrown away. Finish
// then ends silently, with neither the completion text nor the complaint about missing mappings.
TEST_F(WizardTest, CancellingTheMappingLeavesNothingToConvert) {
  ui->OnDialog("141", [&](QDialog& d) {
    static_cast<CBulkMappingDlg&>(d).OnCommand(IDC_GUESS);
    static_cast<CBulkMappingDlg&>(d).OnCommand(tqui::IDCANCEL);
  });
  ui->OnDialog("Mailbox Conversion Wizard", [&](QDialog& d) {
    auto& sheet = static_cast<tqui::PropertySheet&>(d);
    static_cast<QPushButton*>(sheet.GetActivePage()->GetDlgItem(IDC_BROWSE))->click();
    sheet.PressButton(tqui::ID_WIZFINISH);
  });
  RunEnterpriseConversion(nullptr);
  EXPECT_TRUE(ui->Messages().empty());
}

// Only the last cn part is cut off, whatever its case: "/o=Acme/cn=SRV1/cN=x" gives
// "/o=Acme/cn=SRV1", keeping the earlier cn. A text without such a part is refused, and its output
// is then not looked at.
TEST_F(WizardTest, HomeServerAndIdentity) {
  struct Case {
    const char* agent;
    bool ok;
    const char* server;
  } cases[] = {{"/o=Acme/ou=Site/cn=Configuration/cn=Servers/cn=SRV1/CN=Microsoft MTA", true,
                "/o=Acme/ou=Site/cn=Configuration/cn=Servers/cn=SRV1"},
               {"/o=Acme/cn=SRV1/cN=x", true, "/o=Acme/cn=SRV1"},
               {"/o=Acme/ou=Site/o=Other", false, ""},
               {"no slash at all", false, ""}};
  for (const Case& c : cases) {
    std::string server;
    EXPECT_EQ(HomeServerOfAgent(c.agent, &server), c.ok) << c.agent;
    if (c.ok) EXPECT_EQ(server, c.server);
  }
  char* text = nullptr;
  ASSERT_EQ(ReadHomeServerName(App().Session(), &text), tqmapix::S_OK);
  EXPECT_STREQ(text, "/o=Acme/ou=Site/cn=Configuration/cn=Servers/cn=SRV1");
  // The text is a MAPI buffer that the caller owns, so it is freed before the same pointer
  // receives the next one.
  tqmapix::MAPIFreeBuffer(text);
  ASSERT_EQ(ReadIdentityAddress(App().Session(), &text), tqmapix::S_OK);
  EXPECT_STREQ(text, "/o=Acme/ou=Site/cn=Recipients/cn=jdoe");
  tqmapix::MAPIFreeBuffer(text);
  EXPECT_EQ(HomeExchangeServer(), kSampleServerDn);
}

// The frame is created but never shown. UpdateCommand returning true is what counts as offering a
// command here; the state left in the CmdUI objects is not examined.
TEST_F(WizardTest, TheFrameOffersTheMailboxCommands) {
  CMainFrame frame;
  ASSERT_TRUE(frame.OnCreate());
  tqui::CmdUI single(ID_TOOLS_SINGLEMAILBOX), forms(ID_TOOLS_FORMCONVERSION);
  EXPECT_TRUE(tqui::UpdateCommand(frame, ID_TOOLS_SINGLEMAILBOX, single));
  EXPECT_TRUE(tqui::UpdateCommand(frame, ID_TOOLS_FORMCONVERSION, forms));
  EXPECT_EQ(frame.windowTitle().toStdString(), kAppTitle);
  // QPixmap reports a missing resource only by being null. These paths exist because the suite's
  // setup registered the resources.
  EXPECT_FALSE(QPixmap(":/tqexmigtools/splash.png").isNull());
  EXPECT_FALSE(QPixmap(":/tqexmigtools/wizard.png").isNull());
}

}  // namespace
