// Start-up: the command line's session type, the help path, the catalog's
// open with the Options dialog's one retry, the frames' menus and toolbar.
#include <QLineEdit>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QTreeWidget>

#include "platform/registry/registry.h"
#include "platform/ui/dialog.h"
#include "platform/ui/stringtable.h"
#include "rizorozo/mainframe.h"
#include "rizorozo/rizorozoids.h"
#include "rizorozo/rizorozoview.h"
#include "rizorozo/tests/rizorozo_fixture.h"

namespace riztest {
namespace {

using namespace riz;

// Checks two plain functions on their own, then whole program starts on the RizorozoTest fixture,
// whose UI services record messages and help calls and let a handler work a dialog. A start test
// prepares the catalog and registry, and a dialog handler where one is needed, before it calls
// Start(), because the catalog is opened in there. Start() returns null when start-up was given
// up, and the recorded messages then tell why.
TEST(CommandLine, OnlyTheWholeWordGroupWiseSelectsSessionType3) {
  struct Case {
    const char* line;
    TQConnectionType type;
  } cases[] = {{"GroupWise", TQ_CONN_GROUPWISE}, {"groupwise", TQ_CONN_GROUPWISE}, {"GROUPWISE", TQ_CONN_GROUPWISE},
               {"GroupWise ", TQ_CONN_EXCHANGE}, {" GroupWise", TQ_CONN_EXCHANGE}, {"", TQ_CONN_EXCHANGE},
               {"GroupWise x", TQ_CONN_EXCHANGE}};
  // The comparison ignores case but trims nothing: "GROUPWISE" selects GroupWise, while a single
  // leading or trailing blank already falls back to Exchange.
  for (const Case& c : cases) EXPECT_EQ(SessionTypeFromCommandLine(c.line), c.type) << '"' << c.line << '"';
}

TEST(HelpPath, TheProgramsDirectoryIsUsedAsItStands) {
  // Never upper-cased: on a file system that tells cases apart an upper-cased
  // directory is another directory.
  EXPECT_EQ(ProgramDirectory("/opt/Veltrane/bin/rizorozo"), "/opt/Veltrane/bin/");
  // Only what follows the last slash is dropped, so the dot in the directory's name does no harm;
  // a name without a slash gives an empty directory.
  EXPECT_EQ(ProgramDirectory("/home/ann/Rizorozo.Build/rizorozo"), "/home/ann/Rizorozo.Build/");
  EXPECT_EQ(ProgramDirectory("rizorozo"), "");
}

class StartUpTest : public RizorozoTest {};

TEST_F(StartUpTest, StartsOnTheCatalogAndSetsTheHelpFileBesideTheProgram) {
  ASSERT_TRUE(UseCatalog());
  // The link is stored before Start() so that the program finds it when it reads the catalog.
  AddLink("Orders");
  ASSERT_NE(Start(), nullptr);
  EXPECT_EQ(app().SessionType(), TQ_CONN_EXCHANGE);
  EXPECT_EQ(app().HelpFile(), "/opt/Veltrane/bin/TQRIZOROZO.HLP");
  EXPECT_EQ(tqui::AppHelpFile(), "/opt/Veltrane/bin/TQRIZOROZO.HLP");
  EXPECT_EQ(Children(kKindConnection), std::vector<std::string>{"Orders"});
  EXPECT_TRUE(ui().Messages().empty());
  EXPECT_EQ(app().Frame()->CurrentMenuId(), IDR_RIZORTYPE);
  // The help commands reach the help file through the UI services.
  ASSERT_TRUE(tqui::ExecuteCommand(*app().Frame(), tqui::ID_HELP_FINDER));
  ASSERT_TRUE(tqui::ExecuteCommand(*app().Frame(), ID_HELP_PRODUCT_GUIDE));
  auto help = ui().CallsOf(tqui::Interaction::Help);
  // Fatal, because the checks below index both entries; they stand in the order the two commands
  // were executed.
  ASSERT_EQ(help.size(), 2u);
  EXPECT_EQ(help[0].style, tqui::HELP_FINDER);
  EXPECT_EQ(help[1].text, "/opt/Veltrane/bin/TQGUIDE.HLP");
  EXPECT_EQ(help[1].style, tqui::HELP_CONTENTS);
}

TEST_F(StartUpTest, AFailedOpenShowsOptionsAndRetriesOnceWithTheNewValues) {
  ASSERT_TRUE(UseCatalog());
  // The working name is kept for the handler, which types it into the dialog after the registry
  // has been given a wrong one.
  std::string good = m_dsn;
  AddLink("Orders");
  tqreg::WriteString(HKEY_LOCAL_MACHINE, tqreg::kRizorozoKey, kSysCatDataSourceValue, "NoSuchSource");
  // Registered ahead of Start(), since the dialog opens and closes inside that call.
  ui().OnDialog(std::to_string(IDD_CATALOG_OPTIONS), [&](QDialog& d) {
    d.findChild<QComboBox*>(QString::number(IDC_OPT_DATASOURCE))->setEditText(QString::fromStdString(good));
    static_cast<tqui::Dialog&>(d).OnCommand(tqui::IDOK);
  });
  ASSERT_NE(Start(), nullptr);
  ASSERT_FALSE(ui().Messages().empty());
  EXPECT_EQ(ui().Messages()[0], tqui::LoadString(IDS_CATALOG_UNREADABLE));
  // The link can only come from the real catalog, which shows that the second open used the name
  // typed in the dialog.
  EXPECT_EQ(Children(kKindConnection), std::vector<std::string>{"Orders"});
}

TEST_F(StartUpTest, CancelledOptionsShowTheNativeTextThenEndTheProgram) {
  ASSERT_TRUE(UseCatalog());
  tqreg::WriteString(HKEY_LOCAL_MACHINE, tqreg::kRizorozoKey, kSysCatDataSourceValue, "NoSuchSource");
  // No handler presses OK in the options dialog here, so it ends as cancelled and no second open
  // follows.
  EXPECT_EQ(Start(), nullptr);
  std::vector<std::string> m = ui().Messages();
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0], tqui::LoadString(IDS_CATALOG_UNREADABLE));
  EXPECT_FALSE(m[1].empty());  // the data source's own text
  EXPECT_EQ(m[2], "Unable to start Veltrane Rizorozo");
}

TEST_F(StartUpTest, MenusToolbarAndCommandIds) {
  ASSERT_TRUE(UseCatalog());
  ASSERT_NE(Start(), nullptr);
  CMainFrame* frame = app().Frame();
  std::vector<int> toolbar;
  // Separators become 0, so the comparison covers the grouping of the buttons as well as their
  // order.
  for (QAction* a : frame->ToolBar()->actions()) toolbar.push_back(a->isSeparator() ? 0 : a->data().toInt());
  EXPECT_EQ(toolbar, ToolBarIds());
  // The literal list pins the ids themselves; the comparison above would still pass if the table
  // and the toolbar changed together.
  EXPECT_EQ(ToolBarIds(), (std::vector<int>{57635, 57634, 57637, 0, 32782, 32784, 32783, 102, 32788, 0, 32795, 32794,
                                            0, 57664}));
  // Menu 129's popups and the commands they carry.
  std::vector<std::string> titles;
  for (QAction* a : frame->menuBar()->actions()) titles.push_back(a->text().toStdString());
  EXPECT_EQ(titles, (std::vector<std::string>{"&File", "&Edit", "&View", "&Create", "&Window", "&Help"}));
  for (int id : {32779, 57665, 57635, 57634, 32791, 32794, 32795, 32790, 59392, 59393, 32792, 32793, 32796, 102,
                 32788, 32782, 32783, 32784, 57667, 57668, 32798, 32800, 32810, 57664}) {
    bool found = false;
    // The 6 is the number of titles checked above. An id may sit in any popup, and a missing one
    // is reported without ending the loop.
    for (int i = 0; i < 6 && !found; ++i) found = tqui::FindCommandAction(frame->MenuBarPopup(i), id) != nullptr;
    EXPECT_TRUE(found) << id;
  }
  // Cut has no handler; Copy has one.
  tqui::CmdUI cut(tqui::ID_EDIT_CUT), copy(tqui::ID_EDIT_COPY);
  EXPECT_FALSE(tqui::UpdateCommand(*frame, tqui::ID_EDIT_CUT, cut));
  EXPECT_TRUE(tqui::UpdateCommand(*frame, tqui::ID_EDIT_COPY, copy));
  // Without a document window: menu 128.
  tqui::MenuResource main = MainMenu();
  EXPECT_EQ(main.id, 128);
  // Fatal, because the next check reads the fourth popup.
  ASSERT_EQ(main.items.size(), 4u);
  EXPECT_EQ(main.items[3].children[1].text, "Ti&p of the Day...");
}

}  // namespace
}  // namespace riztest
