// Frames: menus, toolbar, status bar, placements and the child frame's
// commands (Options, help, Tip of the Day).
#include "rizorozo/mainframe.h"

#include <QAction>
#include <QIcon>
#include <QToolBar>

#include "platform/registry/registry.h"
#include "platform/ui/uiservices.h"
#include "rizorozo/app.h"
#include "rizorozo/optionsdlg.h"
#include "rizorozo/rizorozoids.h"
#include "rizorozo/rizorozoview.h"
#include "rizorozo/tipofday.h"

namespace riz {

using tqui::MenuItem;

namespace {

// Builds the menus, toolbar and shortcuts of the MDI frames and connects the document window's
// commands to dialogs and help. The menu functions return plain descriptions made of command ids,
// and the main frame's constructor installs the one for the state without documents. The toolbar
// list supplies ids both for the buttons and for the names of their pictures. Child frame handlers
// reach the tree view and the application through Latest and Current, either of which may be null.
std::vector<MenuItem> WindowMenu() {
  return {{"&New Window", tqui::ID_WINDOW_NEW, {}},
          {"&Cascade", tqui::ID_WINDOW_CASCADE, {}},
          {"&Tile", tqui::ID_WINDOW_TILE_HORZ, {}},
          {"&Arrange Icons", tqui::ID_WINDOW_ARRANGE, {}}};
}

}  // namespace

// The Window popup comes from WindowMenu, which ChildMenu uses too, so a change there shows in
// both menus.
tqui::MenuResource MainMenu() {
  return {IDR_MAINFRAME,
          {MenuItem::Popup("&File", {{"E&xit", tqui::ID_APP_EXIT, {}}}),
           MenuItem::Popup("&View", {{"&Toolbar", tqui::ID_VIEW_TOOLBAR, {}},
                                     {"&Status Bar", tqui::ID_VIEW_STATUS_BAR, {}}}),
           MenuItem::Popup("&Window", WindowMenu()),
           MenuItem::Popup("&Help", {{"&About Rizorozo...", tqui::ID_APP_ABOUT, {}},
                                     {"Ti&p of the Day...", ID_TIP_OF_THE_DAY, {}}})}};
}

// The command ids link these entries to their handlers: ID_VIEW_OPTIONS, for example, is handled
// in CChildFrame's constructor. Text after a tab in a label only displays a shortcut; the key
// itself has to be registered with AddAccelerator.
tqui::MenuResource ChildMenu() {
  return {IDR_RIZORTYPE,
          {MenuItem::Popup("&File", {{"&Properties...", ID_FILE_PROPERTIES, {}},
                                     MenuItem::Separator(),
                                     {"E&xit", tqui::ID_APP_EXIT, {}}}),
           MenuItem::Popup("&Edit", {{"Cu&t\tCtrl+X", tqui::ID_EDIT_CUT, {}},
                                     {"&Copy...\tCtrl+C", tqui::ID_EDIT_COPY, {}},
                                     {"&Delete", ID_EDIT_DELETE, {}},
                                     MenuItem::Separator(),
                                     {"Clear Replication &History", ID_EDIT_CLEAR_HISTORY, {}},
                                     {"&Submit Job", ID_EDIT_SUBMIT_JOB, {}}}),
           MenuItem::Popup("&View", {{"&Refresh", ID_VIEW_REFRESH, {}},
                                     MenuItem::Separator(),
                                     {"&Toolbar", tqui::ID_VIEW_TOOLBAR, {}},
                                     {"&Status Bar", tqui::ID_VIEW_STATUS_BAR, {}},
                                     MenuItem::Separator(),
                                     {"&Expand All", ID_VIEW_EXPAND_ALL, {}},
                                     {"&Collapse All", ID_VIEW_COLLAPSE_ALL, {}},
                                     MenuItem::Separator(),
                                     {"&Options...", ID_VIEW_OPTIONS, {}}}),
           MenuItem::Popup("&Create", {{"&Replication...", ID_CREATE_REPLICATION, {}},
                                       {"&Import/Export...", ID_CREATE_IMPORT_EXPORT, {}},
                                       MenuItem::Popup("Component", {{"&Connection...", ID_CREATE_CONNECTION, {}},
                                                                     {"&Action...", ID_CREATE_ACTION, {}},
                                                                     {"&Data Transformation...",
                                                                      ID_CREATE_TRANSFORMATION,
                                                                      {}}})}),
           MenuItem::Popup("&Window", WindowMenu()),
           MenuItem::Popup("&Help", {{"&Contents and Index...", tqui::ID_HELP_FINDER, {}},
                                     {"&Using Help...", tqui::ID_HELP_USING, {}},
                                     MenuItem::Separator(),
                                     MenuItem::Popup("Tormex &Web Links ", {{"&Home Page", ID_WEB_HOME_PAGE, {}},
                                                                            {"&FTP Site", ID_WEB_FTP_SITE, {}},
                                                                            {"&Technical Support", ID_WEB_SUPPORT,
                                                                             {}}}),
                                     MenuItem::Separator(),
                                     {"&About Rizorozo...", tqui::ID_APP_ABOUT, {}}})}};
}

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference. It holds eleven buttons and three zeros that split them into groups of three, five,
// two and one.
const std::vector<int>& ToolBarIds() {
  static const std::vector<int> ids = {tqui::ID_EDIT_CUT,       tqui::ID_EDIT_COPY,    tqui::ID_EDIT_PASTE,
                                       0,                       ID_CREATE_CONNECTION,  ID_CREATE_TRANSFORMATION,
                                       ID_CREATE_ACTION,        ID_CREATE_REPLICATION, ID_CREATE_IMPORT_EXPORT,
                                       0,                       ID_EDIT_SUBMIT_JOB,    ID_EDIT_CLEAR_HISTORY,
                                       0,                       tqui::ID_APP_ABOUT};
  return ids;
}

// The picture is found by the number of the command id: id 500 would give
// ":/rizorozo/toolbar/500.png". Renumbering a toolbar command therefore means renaming its picture
// in the resources.
QString ToolBarPicture(int id) { return QString(":/rizorozo/toolbar/%1.png").arg(id); }

// The order matters for the toolbar: SetToolBar must create the actions before the loop below can
// give them their icons.
CMainFrame::CMainFrame(tqui::Application& app) : tqui::MdiMainFrame(app) {
  setObjectName("mainframe");
  SetDefaultMenu(MainMenu());
  SetToolBar(ToolBarIds());
  ToolBar()->setIconSize(QSize(16, 15));
  for (QAction* action : ToolBar()->actions()) {
    // A separator stands for a 0 in ToolBarIds and has no picture to load.
    if (action->isSeparator()) continue;
    // The action's data holds its command id, which is what ToolBarPicture needs to name the file.
    action->setIcon(QIcon(ToolBarPicture(action->data().toInt())));
  }
  SetIndicators({"CAP", "NUM", "SCRL"});
  setWindowIcon(QIcon(":/rizorozo/icons/128.png"));
  // The child frame saves under the same registry key with another value name, so the two
  // placements do not overwrite each other.
  SetPlacementValue(tqreg::kRizorozoKey, "RizorozoWindowPlacement");
  AddAccelerator(QKeySequence(Qt::CTRL | Qt::Key_C), tqui::ID_EDIT_COPY);
  // Copy has two shortcuts, Ctrl+C and Ctrl+Insert, and both send the same command.
  AddAccelerator(QKeySequence(Qt::CTRL | Qt::Key_Insert), tqui::ID_EDIT_COPY);
  AddAccelerator(QKeySequence(Qt::CTRL | Qt::Key_N), tqui::ID_FILE_NEW);
  AddAccelerator(QKeySequence(Qt::CTRL | Qt::Key_O), tqui::ID_FILE_OPEN);
  AddAccelerator(QKeySequence(Qt::CTRL | Qt::Key_S), tqui::ID_FILE_SAVE);
  // Ti&p of the Day of menu 128 stays greyed; the dialog is reached by command.
  OnUpdateCommand(ID_TIP_OF_THE_DAY, [this](tqui::CmdUI& ui) { ui.Enable(MDIGetActive() != nullptr); });
  resize(900, 640);
}

// The handlers capture this frame and use it as the parent of the dialogs and help windows they
// open.
CChildFrame::CChildFrame() {
  SetPlacementValue(tqreg::kRizorozoKey, "RizorozoTreeWindowPlacement");
  setWindowIcon(QIcon(":/rizorozo/icons/128.png"));
  OnCommand(ID_VIEW_OPTIONS, [this] {
    CCatalogOptionsDlg options(this);
    // Leaving the dialog other than with OK skips the reload, so the catalog on screen stays as it
    // was.
    if (options.DoModal() != tqui::IDOK) return;
    // An existing tree view reloads through itself. Without one, the application reopens the
    // catalog instead, and if there is no application object either, nothing more happens.
    if (auto* view = CRizorozoView::Latest()) {
      view->RefreshCatalog();
    } else if (auto* app = CRizorozoApp::Current()) {
      app->ReopenCatalog();
    }
  });
  OnCommand(tqui::ID_HELP_FINDER, [this] { tqui::Ui().Help(this, "", tqui::HELP_FINDER, 0); });
  OnCommand(tqui::ID_HELP_INDEX, [this] { tqui::Ui().Help(this, "", tqui::HELP_INDEX, 0); });
  OnCommand(tqui::ID_HELP_USING, [this] { tqui::Ui().Help(this, "", tqui::HELP_HELPONHELP, 0); });
  OnCommand(ID_HELP_PRODUCT_GUIDE, [this] {
    auto* app = CRizorozoApp::Current();
    // The file name is appended with no separator in between, so ProgramDir has to end with one.
    // Without an application object the bare file name is passed.
    std::string dir = app ? app->ProgramDir() : std::string();
    tqui::Ui().Help(this, dir + "TQGUIDE.HLP", tqui::HELP_CONTENTS, 0);
  });
  // This is a different id from the ID_TIP_OF_THE_DAY entry in the main menu, whose enabling is
  // handled by the main frame.
  OnCommand(ID_TIP_OF_THE_DAY_CHILD, [this] {
    CTipOfDayDlg tip(this);
    tip.DoModal();
  });
}

}  // namespace riz
