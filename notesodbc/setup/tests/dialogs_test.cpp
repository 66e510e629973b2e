// The connect prompt and the data-source setup dialog of the Notes driver,
// shown over a window of this process and driven through the scripted UI
// services: the prompt through the driver manager's SQLDriverConnect, the
// setup dialog through the installer's SQLConfigDataSource.
// The Notes headers come first: the ODBC headers define BOOL as a macro.
#include "platform/notes/fixtures.h"
#include "platform/notes/notesapi.h"

#include <gtest/gtest.h>
#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "platform/ui/scripteduiservices.h"
#include "testsupport/tq_test_env.h"

namespace {

// The section name in odbcinst.ini, by which the installer and the data sources find the driver.
const char* kDriver = "TQ Lotus Notes Driver";
const char* kPrompt = "EDRIVERCONNECT1";

// Prepares what the tests share for the whole process: the application, the driver's registration,
// the Notes databases and two data sources. The flag is set first, so a failed step is reported
// once and not tried again by each test.
void SetUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  // QApplication keeps a reference to argc and uses argv for its whole life, so both must be
  // static.
  static int argc = 1;
  static char name[] = "tqnsqlsetup_tests";
  static char* argv[] = {name, nullptr};
  // Not deleted, since widgets of every later test need it.
  new QApplication(argc, argv);
  std::string lib = std::string(getenv("TQ_BUILD_DIR")) + "/lib/";
  // Appending keeps the drivers already registered, and the line break written first puts the
  // section header on a line of its own.
  std::ofstream inst(tqtest::HomePath("odbc/odbcinst.ini"), std::ios::app);
  inst << "\n[" << kDriver << "]\nDriver=" << lib << "libtqnsqln4.so\nSetup=" << lib << "libtqnsqlsetup.so\n";
  // Flushes the file before the first installer call below can read it.
  inst.close();
  ASSERT_EQ(tqnotes::NotesInit(), tqnotes::NOERROR);
  // The server's directory must be there before the loop makes a database on Hub.
  std::filesystem::create_directories(tqtest::HomePath("notes/servers/Hub"));
  for (const char* path : {"sales.nsf", "Hub!!orders.nsf"}) {
    tqnotes::DBHANDLE db = tqnotes::fx::Database(path, "Sales");
    ASSERT_NE(db, 0u) << path;
    tqnotes::NSFDbClose(db);
  }
  // One source lacks a database, so connecting through it has something to ask; the other is
  // complete.
  ASSERT_TRUE(SQLWriteDSNToIni("nodb", kDriver));
  ASSERT_TRUE(SQLWriteDSNToIni("withdb", kDriver));
  ASSERT_TRUE(SQLWritePrivateProfileString("withdb", "Database", "sales.nsf", "ODBC.INI"));
}

// The text from "[name]" up to the next line that starts with a bracket, or "" when there is no
// such section. For the last section the search finds nothing and substr runs to the end of the
// text.
std::string Section(const std::string& name) {
  std::string text = tqtest::ReadFile(getenv("ODBCINI"));
  size_t at = text.find("[" + name + "]");
  if (at == std::string::npos) return "";
  return text.substr(at, text.find("\n[", at + 1) - at);
}

// Controls carry their id in decimal as object name: id 400 is found as "400". A wrong id or type
// gives null, which the tests would then dereference.
template <typename T>
T* Control(QDialog& d, int id) {
  return d.findChild<T*>(QString::number(id));
}

// A literal with its inner zeros (an attribute list).
template <size_t N>
std::string Lit(const char (&s)[N]) {
  // Drops only the zero the compiler adds: Lit("DSN=bad]2\0\0") keeps 11 characters, the last two
  // of them zeros.
  return std::string(s, N - 1);
}

// A click on a disabled button does nothing, so this cannot force an OK the dialog does not offer.
void Press(QDialog& d, int id) { Control<QPushButton>(d, id)->click(); }

// Gives each test fresh scripted UI services and a window of its own, so queued handlers and
// recorded calls do not carry over. A test queues its handlers first and then connects or
// configures, because those calls return only after the dialog.
class DialogsTest : public testing::Test {
 protected:
  void SetUp() override {
    SetUpOnce();
    auto scripted = std::make_unique<tqui::ScriptedUiServices>();
    // Ownership goes to InstallUi on the next line; this pointer is for queuing answers and
    // reading the calls while the services are installed.
    ui = scripted.get();
    tqui::InstallUi(std::move(scripted));
    // Never shown; it only serves as the owner handle. It needs the application that SetUpOnce
    // makes.
    window = std::make_unique<QWidget>();
  }
  void TearDown() override {
    tqui::InstallUi(nullptr);
    // A connection must be freed before its environment. Tests that free the handles themselves
    // set them to null, so nothing is freed twice here.
    if (dbc) {
      SQLDisconnect(dbc);
      SQLFreeConnect(dbc);
    }
    if (env) SQLFreeEnv(env);
  }
  // SQLDriverConnect through the driver manager with this test's window.
  SQLRETURN DriverConnect(const std::string& in, SQLUSMALLINT completion, bool withWindow = true) {
    // EXPECT and not ASSERT, as ASSERT returns without a value and cannot stand in a function that
    // has one.
    EXPECT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
    EXPECT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
    SQLSMALLINT len = 0;
    SQLRETURN rc = SQLDriverConnect(dbc, withWindow ? reinterpret_cast<SQLHWND>(window.get()) : nullptr,
                                    (SQLCHAR*)in.c_str(), SQL_NTS, out, sizeof out, &len, completion);
    // The length counts only after success; otherwise the text is emptied so no earlier result
    // remains.
    outText.assign(reinterpret_cast<char*>(out), rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO ? len : 0);
    return rc;
  }
  // Counts the modal dialogs recorded since the test began or since the last ClearCalls.
  int Prompts() const { return int(ui->CallsOf(tqui::Interaction::RunModal).size()); }
  bool Config(WORD request, const char* attributes) {
    return SQLConfigDataSource(reinterpret_cast<HWND>(window.get()), request, kDriver, attributes);
  }

  tqui::ScriptedUiServices* ui = nullptr;
  std::unique_ptr<QWidget> window;
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLCHAR out[512] = {0};
  std::string outText;
};

TEST_F(DialogsTest, PromptFillsTheMissingDatabaseAndConnects) {
  ui->OnDialog(kPrompt, [](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), "Veltrane Notes Connect");
    auto* servers = Control<QComboBox>(d, 400);
    EXPECT_EQ(servers->currentText(), "local");
    EXPECT_NE(servers->findText("Hub"), -1);
    // With no database named, OK is off while the browse button (800) is on for the local server;
    // typing a name turns OK on.
    EXPECT_FALSE(Control<QPushButton>(d, 1)->isEnabled());
    EXPECT_TRUE(Control<QPushButton>(d, 800)->isEnabled());
    Control<QComboBox>(d, 500)->setEditText("sales.nsf");
    EXPECT_TRUE(Control<QPushButton>(d, 1)->isEnabled());
    Press(d, 1);
  });
  ASSERT_EQ(DriverConnect("DSN=nodb;UID=me", SQL_DRIVER_COMPLETE), SQL_SUCCESS);
  // The string is built anew from what was chosen: UID=me does not come back.
  EXPECT_EQ(outText, "DSN=nodb;DATABASE=sales.nsf;SERVER=local");
  EXPECT_EQ(Prompts(), 1);
  SQLHSTMT stmt = nullptr;
  ASSERT_EQ(SQLAllocStmt(dbc, &stmt), SQL_SUCCESS);
  // A catalog call shows that the connection really serves requests.
  EXPECT_EQ(SQLTables(stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_SUCCESS);
  SQLFreeStmt(stmt, SQL_DROP);
}

TEST_F(DialogsTest, ServerChoiceListsItsDatabases) {
  ui->OnDialog(kPrompt, [](QDialog& d) {
    auto* servers = Control<QComboBox>(d, 400);
    servers->setCurrentIndex(servers->findText("Hub"));
    auto* databases = Control<QComboBox>(d, 500);
    // Choosing the server fills the list and selects its one database, so OK is on without typing.
    // Browsing is off, as it picks local files only.
    EXPECT_EQ(databases->currentText(), "orders.nsf");
    EXPECT_FALSE(Control<QPushButton>(d, 800)->isEnabled());
    EXPECT_TRUE(Control<QPushButton>(d, 1)->isEnabled());
    Press(d, 1);
  });
  ASSERT_EQ(DriverConnect("DSN=nodb", SQL_DRIVER_COMPLETE_REQUIRED), SQL_SUCCESS);
  EXPECT_EQ(outText, "DSN=nodb;DATABASE=orders.nsf;SERVER=Hub");
}

TEST_F(DialogsTest, BrowsePicksALocalFile) {
  std::string path = tqtest::HomePath("notes/data/sales.nsf");
  ASSERT_TRUE(std::filesystem::exists(path)) << path;
  // Queued first, because the file dialog opens from inside the prompt's handler.
  ui->AnswerFile(path);
  ui->OnDialog(kPrompt, [](QDialog& d) {
    Press(d, 800);
    EXPECT_TRUE(Control<QPushButton>(d, 1)->isEnabled());
    Press(d, 1);
  });
  ASSERT_EQ(DriverConnect("DSN=nodb", SQL_DRIVER_COMPLETE), SQL_SUCCESS);
  // The chosen file goes into the string with its full path, not as a name below the data
  // directory.
  EXPECT_EQ(outText, "DSN=nodb;DATABASE=" + path + ";SERVER=local");
  // The file dialog must have been asked for once, with this title and this filter of label and
  // pattern pairs.
  auto files = ui->CallsOf(tqui::Interaction::ChooseFile);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].text, "Choose local Notes database");
  EXPECT_EQ(files[0].extra, "Notes Databases|*.NSF|All Files|*.*|");
}

TEST_F(DialogsTest, PromptAlwaysShowsWhatTheStringGave) {
  ui->OnDialog(kPrompt, [](QDialog& d) {
    EXPECT_EQ(Control<QComboBox>(d, 500)->currentText(), "sales.nsf");
    EXPECT_TRUE(Control<QPushButton>(d, 1)->isEnabled());
    Press(d, 1);
  });
  // SQL_DRIVER_PROMPT asks even though the source has its database; the prompt starts from that
  // value.
  ASSERT_EQ(DriverConnect("DSN=withdb", SQL_DRIVER_PROMPT), SQL_SUCCESS);
  EXPECT_EQ(outText, "DSN=withdb;DATABASE=sales.nsf;SERVER=local");
  EXPECT_EQ(Prompts(), 1);
}

TEST_F(DialogsTest, CancelOrNoWindowGivesNoDataAndPostsNothing) {
  struct Case {
    const char* name;
    bool withWindow;
    SQLUSMALLINT completion;
    int prompts;
  } cases[] = {{"cancel", true, SQL_DRIVER_COMPLETE, 1},
               {"no window", false, SQL_DRIVER_COMPLETE, 0}};
  std::vector<QWidget*> owners;
  // This one handler answers both prompts of the test, the one for the foreign handle and the one
  // of the cancel case, and notes who owned each.
  ui->OnDialog(kPrompt, [&owners](QDialog& d) {
    owners.push_back(d.parentWidget());
    Press(d, 2);
  });
  ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
  // 0x10 is no widget of this process. It must not be used as one, but still counts as a window,
  // so the prompt appears and is cancelled.
  EXPECT_EQ(SQLDriverConnect(dbc, reinterpret_cast<SQLHWND>(0x10), (SQLCHAR*)"DSN=nodb", SQL_NTS, nullptr, 0, nullptr,
                             SQL_DRIVER_COMPLETE),
            SQL_NO_DATA_FOUND);
  SQLFreeConnect(dbc);
  SQLFreeEnv(env);
  // Cleared so that DriverConnect starts with new handles and TearDown does not free the old ones
  // again.
  dbc = nullptr;
  env = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Makes Prompts() count this case alone: 1 for cancel, 0 without a window.
    ui->ClearCalls();
    EXPECT_EQ(DriverConnect("DSN=nodb", c.completion, c.withWindow), SQL_NO_DATA_FOUND);
    EXPECT_EQ(Prompts(), c.prompts);
    SQLCHAR state[6] = {0}, text[256] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    // SQL_NO_DATA_FOUND means that no error record was left on the connection: a cancel is an
    // answer, not an error.
    EXPECT_EQ(SQLError(nullptr, dbc, nullptr, state, &native, text, sizeof text, &len), SQL_NO_DATA_FOUND) << text;
    SQLFreeConnect(dbc);
    SQLFreeEnv(env);
    dbc = nullptr;
    env = nullptr;
  }
  // The dialog is owned by the caller's window when it is a widget here; a
  // handle that is none shows it unowned.
  ASSERT_EQ(owners.size(), 2u);
  EXPECT_EQ(owners[0], nullptr);
  EXPECT_EQ(owners[1], window.get());
  // A complete string needs no prompt, window or not.
  ASSERT_EQ(DriverConnect("DSN=withdb", SQL_DRIVER_COMPLETE), SQL_SUCCESS);
  // Still 0, since the last case cleared the calls and showed no prompt.
  EXPECT_EQ(Prompts(), 0);
}

TEST_F(DialogsTest, SetupDialogAddsEveryKey) {
  ui->OnDialog("1001", [](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), "32-Bit Lotus Notes Interface setup");
    EXPECT_EQ(Control<QLineEdit>(d, 400)->text(), "dlg_new");
    EXPECT_EQ(Control<QLineEdit>(d, 403)->text(), "Hub");      // from the attribute list
    // The list names only DSN and Server, so this comes from the dialog's defaults.
    EXPECT_EQ(Control<QLineEdit>(d, 407)->text(), "5120");     // shown for an absent key
    EXPECT_EQ(Control<QLineEdit>(d, 400)->maxLength(), 32);
    Control<QLineEdit>(d, 402)->setText("orders.nsf");
    Press(d, 1);
  });
  ASSERT_TRUE(Config(ODBC_ADD_DSN, "DSN=dlg_new\0Server=Hub\0\0"));
  std::string s = Section("dlg_new");
  // KeepTempIdx has no control in the dialog and yet must be in the section; Driver comes from the
  // installer's own write.
  for (const char* line : {"Driver", "Description", "Server", "Database", "MaxVarcharLen", "MaxSubquery",
                           "MaxStmtLen", "MaxRels", "KeepTempIdx", "MaxLongVarcharLen"})
    EXPECT_NE(s.find(line), std::string::npos) << line << "\n" << s;
  EXPECT_NE(s.find("orders.nsf"), std::string::npos) << s;
  EXPECT_NE(s.find("5120"), std::string::npos) << s;
  EXPECT_NE(s.find("Hub"), std::string::npos) << s;
  // The data source just written connects through the driver manager.
  ASSERT_EQ(DriverConnect("DSN=dlg_new", SQL_DRIVER_NOPROMPT, false), SQL_SUCCESS);
  EXPECT_EQ(outText, "DSN=dlg_new;DATABASE=orders.nsf;SERVER=Hub");
}

TEST_F(DialogsTest, SetupDialogRenamesAndRemoves) {
  // A null window takes the silent path: the section is made without a dialog, with just the key
  // given.
  ASSERT_TRUE(SQLConfigDataSource(nullptr, ODBC_ADD_DSN, kDriver, "DSN=dlg_old\0Database=sales.nsf\0\0"));
  ui->OnDialog("1001", [](QDialog& d) {
    EXPECT_EQ(Control<QLineEdit>(d, 402)->text(), "sales.nsf");  // read from the section
    Control<QLineEdit>(d, 400)->setText("dlg_renamed");
    Press(d, 1);
  });
  // The list says dlg_old and the edit dlg_renamed; that difference makes the write remove the old
  // section.
  ASSERT_TRUE(Config(ODBC_CONFIG_DSN, "DSN=dlg_old\0\0"));
  EXPECT_EQ(Section("dlg_old"), "");
  EXPECT_NE(Section("dlg_renamed").find("sales.nsf"), std::string::npos);
  // Removing needs no dialog, even with a window given, and fails when the list names no source.
  EXPECT_TRUE(Config(ODBC_REMOVE_DSN, "DSN=dlg_renamed\0\0"));
  EXPECT_EQ(Section("dlg_renamed"), "");
  EXPECT_FALSE(Config(ODBC_REMOVE_DSN, "Database=x\0\0"));
}

TEST_F(DialogsTest, SetupDialogCancelEmptyNameAndDefault) {
  // One handler per dialog shown, in order.
  ui->OnDialog("1001", [](QDialog& d) {
    Control<QLineEdit>(d, 402)->setText("sales.nsf");
    Press(d, 2);
  });
  // Without a name OK stays disabled, so nothing is reported as added.
  ui->OnDialog("1001", [](QDialog& d) {
    // The handler's press has no effect on the disabled button, so the dialog does not end with OK
    // and the call below answers false.
    EXPECT_FALSE(Control<QPushButton>(d, 1)->isEnabled());
    Press(d, 1);
  });
  ui->OnDialog("1001", [](QDialog& d) {
    // Written "default" in the list: the name is matched in any case, then fixed together with its
    // label.
    EXPECT_FALSE(Control<QLineEdit>(d, 400)->isEnabled());
    EXPECT_FALSE(Control<QLabel>(d, 401)->isEnabled());
    Control<QLineEdit>(d, 402)->setText("sales.nsf");
    Press(d, 1);
  });
  // The three calls follow the order of the handlers above: cancelled, without a name, then the
  // default source.
  EXPECT_FALSE(Config(ODBC_ADD_DSN, "DSN=dlg_cancel\0\0"));
  EXPECT_EQ(Section("dlg_cancel"), "");
  EXPECT_FALSE(Config(ODBC_ADD_DSN, "Database=sales.nsf\0\0"));
  EXPECT_TRUE(Config(ODBC_ADD_DSN, "DSN=default\0\0"));
  // The section keeps the caller's spelling, "default".
  EXPECT_NE(Section("default").find("sales.nsf"), std::string::npos);
}

TEST_F(DialogsTest, AttributesThatWouldBreakTheIniAreRefused) {
  struct Case {
    const char* name;
    std::string attributes;
    const char* section;
  } cases[] = {
      {"line break in a value", Lit("DSN=bad1\0Description=x\n[evil]\0\0"), "evil"},
      {"bracket in the name", Lit("DSN=bad]2\0\0"), "bad]2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a window there is nobody to tell, so the refusal is only the false result.
    EXPECT_FALSE(SQLConfigDataSource(nullptr, ODBC_ADD_DSN, kDriver, c.attributes.c_str()));
    EXPECT_EQ(Section(c.section), "");
  }
  // The dialog says why nothing was written.
  ui->AnswerMessage(tqui::IDOK);
  ui->OnDialog("1001", [](QDialog& d) {
    // Short enough for the edit, but a bracket cannot be in a section name, so the write is
    // refused after OK and the call fails.
    Control<QLineEdit>(d, 400)->setText("a[b");
    Press(d, 1);
  });
  EXPECT_FALSE(Config(ODBC_ADD_DSN, "DSN=x\0\0"));
  EXPECT_EQ(ui->Messages().size(), 1u);
  // A string without '=' ends the list; a long key is skipped.
  std::string list = Lit("DSN=cut\0") + std::string(40, 'K') + Lit("=1\0Server=Hub\0broken\0Database=lost.nsf\0\0");
  ASSERT_TRUE(SQLConfigDataSource(nullptr, ODBC_ADD_DSN, kDriver, list.c_str()));
  std::string s = Section("cut");
  EXPECT_NE(s.find("Hub"), std::string::npos) << s;
  EXPECT_EQ(s.find("lost.nsf"), std::string::npos) << s;
  EXPECT_EQ(s.find("KKKK"), std::string::npos) << s;
}

// A C program with no widget application passes a window: with no display
// to show a dialog on (or only the offscreen platform, where nobody could
// answer one), the prompt answers as cancelled and the setup call fails, at
// once.
TEST_F(DialogsTest, WithoutADisplayNothingIsShownAndNothingWaits) {
  // Run as a process of its own, since this one already has a widget application.
  std::string script = tqtest::HomePath("nodisplay.py");
  // In the raw literal \0 stays two characters, which Python then reads as a zero byte. The
  // unnamed stream closes at the end of the statement, so the script is complete before it is run.
  std::ofstream(script) << R"(import ctypes, sys
odbc = ctypes.CDLL("libodbc.so.2")
inst = ctypes.CDLL("libodbcinst.so.2")
env, dbc = ctypes.c_void_p(), ctypes.c_void_p()
odbc.SQLAllocEnv(ctypes.byref(env))
odbc.SQLAllocConnect(env, ctypes.byref(dbc))
out, n = ctypes.create_string_buffer(256), ctypes.c_short()
rc = odbc.SQLDriverConnect(dbc, ctypes.c_void_p(1), b"DSN=nodb", -3, out, 256, ctypes.byref(n), 1)
ok = inst.SQLConfigDataSource(ctypes.c_void_p(1), 1, b"TQ Lotus Notes Driver", b"DSN=nodisplay\0Database=x\0\0")
print("connect", rc, "config", ok)
)";
  // The empty entry removes QT_QPA_PLATFORM, leaving the choice of platform to Qt.
  for (const char* platform : {"", "offscreen"}) {
    SCOPED_TRACE(platform);
    // If a dialog did wait, timeout would end the process after 60 seconds with a status other
    // than 0, which the pclose check reports instead of the test hanging.
    std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY ") +
                          (*platform ? std::string("QT_QPA_PLATFORM=") + platform : "-u QT_QPA_PLATFORM") +
                          " timeout 60 /usr/bin/python3 " + script + " 2>&1";
#ifdef TQ_SANITIZER_PRELOAD
    // Put in front of env, which passes both variables on to Python.
    command = std::string("LD_PRELOAD=") + TQ_SANITIZER_PRELOAD + " ASAN_OPTIONS=detect_leaks=0 " + command;
#endif
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string text;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    // Python's errors come through the same pipe and are shown when this fails.
    EXPECT_EQ(pclose(p), 0) << text;
    // 100 is SQL_NO_DATA_FOUND, the same answer as a cancelled prompt; 0 is the failed setup call.
    EXPECT_NE(text.find("connect 100 config 0"), std::string::npos) << text;
  }
  EXPECT_EQ(Section("nodisplay"), "");
}

}  // namespace
