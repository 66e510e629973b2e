// Command routing and update-UI: the chain view -> document -> child frame
// -> main frame -> application, the enabling rule, and one rule for menus,
// toolbars, accelerators and context menus.
#include <gtest/gtest.h>

#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QToolBar>

#include "platform/ui/mdi.h"
#include "platform/ui/stringtable.h"
#include "platform/ui/tests/ui_test_support.h"

using namespace tqui;

namespace {

// Command ids of the test program.
constexpr int kViewOnly = 32001, kEverywhere = 32002, kAppOnly = 32003, kFrameOnly = 32004, kDocOnly = 32005,
              kNobody = 32006, kVetoedByApp = 32007, kChecked = 32008, kMainOnly = 32009;

// Checks which target runs a command and when a command is enabled, with a small program of one
// document type. Each handler appends the name of its level to ran_, so a test reads there who ran
// and how often. kEverywhere is handled on all five levels, kNobody on none, and the other ids
// mostly on a single one. Until a test calls OnFileNew there is no document window, and only the
// main frame and the application can answer. Tests that send several commands clear ran_ in
// between.
class RoutingTest : public tquitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    app_ = std::make_unique<Application>("Routing");
    main_ = new MdiMainFrame(*app_);
    app_->SetMainFrame(main_);
    MenuResource docMenu{129, {MenuItem::Popup("&Object", {{"&View only", kViewOnly, {}},
                                                           {"&Everywhere", kEverywhere, {}},
                                                           MenuItem::Separator(),
                                                           {"&Nobody", kNobody, {}},
                                                           {"&Checked", kChecked, {}}})}};
    // These three factories make the document, its child frame and its view. They capture the
    // fixture, which therefore has to outlive every window made through them.
    app_->AddDocTemplate(std::make_unique<DocTemplate>(
        129, "\nObjects\nObjects\n\n\nTest.Document\nObjects Document", docMenu,
        [this] {
          auto* d = new Document;
          d->OnCommand(kDocOnly, [this] { ran_.push_back("doc"); });
          d->OnCommand(kEverywhere, [this] { ran_.push_back("doc"); });
          return d;
        },
        [this] {
          auto* f = new ChildFrame;
          f->OnCommand(kFrameOnly, [this] { ran_.push_back("frame"); });
          f->OnCommand(kEverywhere, [this] { ran_.push_back("frame"); });
          return f;
        },
        [this] {
          view_ = new View;
          view_->OnCommand(kViewOnly, [this] { ran_.push_back("view"); });
          view_->OnCommand(kEverywhere, [this] { ran_.push_back("view"); });
          // The view can run this command, but the application's update handler below turns it
          // off; the veto tests rest on this pair.
          view_->OnCommand(kVetoedByApp, [this] { ran_.push_back("view"); });
          view_->OnCommand(kChecked, [this] { ran_.push_back("view"); });
          // Sets a check mark and a new text but says nothing about enabling, so the menu test can
          // see both changes on the item.
          view_->OnUpdateCommand(kChecked, [](CmdUI& ui) {
            ui.SetCheck(1);
            ui.SetText("&Checked now");
          });
          return view_;
        }));
    main_->SetDefaultMenu(MenuResource{128, {MenuItem::Popup("&File", {{"E&xit", ID_APP_EXIT, {}}})}});
    main_->OnCommand(kMainOnly, [this] { ran_.push_back("main"); });
    main_->OnCommand(kEverywhere, [this] { ran_.push_back("main"); });
    app_->OnCommand(kAppOnly, [this] { ran_.push_back("app"); });
    app_->OnCommand(kEverywhere, [this] { ran_.push_back("app"); });
    app_->OnUpdateCommand(kVetoedByApp, [](CmdUI& ui) { ui.Enable(false); });
    main_->resize(640, 480);
    main_->show();
  }
  void TearDown() override {
    // The frame was built with a reference to the application, so it has to go first.
    delete main_;
    app_.reset();
    UiTest::TearDown();
  }
  // Asks from the main frame, as the menus and toolbars do, and returns the answer of the whole
  // chain.
  bool Enabled(int id) {
    CmdUI ui(id);
    return UpdateCommand(*main_, id, ui);
  }

  std::unique_ptr<Application> app_;
  // Owned by the fixture through TearDown; a test that replaces the frame must delete the old one
  // itself.
  MdiMainFrame* main_ = nullptr;
  View* view_ = nullptr;
  // Names of the levels whose handlers ran, in order; two runs leave two entries.
  std::vector<std::string> ran_;
};

TEST_F(RoutingTest, TheFirstTargetOfTheChainThatHandlesACommandRunsIt) {
  // Opens a document window, so that view, document and child frame take part in the routing.
  ASSERT_NE(app_->OnFileNew(), nullptr);
  struct Case {
    int id;
    const char* ranIn;
  };
  for (Case c : {Case{kViewOnly, "view"}, Case{kEverywhere, "view"}, Case{kDocOnly, "doc"}, Case{kFrameOnly, "frame"},
                 Case{kMainOnly, "main"}, Case{kAppOnly, "app"}}) {
    ran_.clear();
    EXPECT_TRUE(ExecuteCommand(*main_, c.id)) << c.id;
    // Comparing the whole list also proves that no later target ran: kEverywhere must leave "view"
    // alone, not "view", "doc" and so on.
    EXPECT_EQ(ran_, std::vector<std::string>{c.ranIn}) << c.id;
  }
  ran_.clear();
  // A command without a handler is reported as not executed.
  EXPECT_FALSE(ExecuteCommand(*main_, kNobody));
  EXPECT_TRUE(ran_.empty());
}

TEST_F(RoutingTest, WithoutAChildWindowOnlyFrameAndApplicationCommandsAreEnabled) {
  EXPECT_FALSE(Enabled(kViewOnly));
  EXPECT_FALSE(Enabled(kFrameOnly));
  EXPECT_TRUE(Enabled(kMainOnly));
  EXPECT_TRUE(Enabled(kAppOnly));
  ran_.clear();
  // With the first three levels absent, the main frame comes before the application, which handles
  // this command too.
  EXPECT_TRUE(ExecuteCommand(*main_, kEverywhere));
  EXPECT_EQ(ran_, std::vector<std::string>{"main"});
}

TEST_F(RoutingTest, AnUpdateHandlerAnywhereInTheChainDecidesOverAHandlerBeforeIt) {
  app_->OnFileNew();
  // The view comes first in the chain and has a handler, yet the update handler at its far end
  // decides.
  EXPECT_FALSE(Enabled(kVetoedByApp));
  ran_.clear();
  // Executing obeys the same veto, so a disabled command cannot be run by sending it directly.
  EXPECT_FALSE(ExecuteCommand(*main_, kVetoedByApp));
  EXPECT_TRUE(ran_.empty());
}

TEST_F(RoutingTest, MenusToolbarsAcceleratorsAndContextMenusShareTheEnabling) {
  // The part before the line break is expected as the status tip, the part after it as the tool
  // tip.
  AppStrings().Add(kViewOnly, "Act on the selected object\nAct");
  // The 0 takes a place among the toolbar's actions: kViewOnly is at index 0 and kVetoedByApp at
  // index 2, which is used below.
  main_->SetToolBar({kViewOnly, 0, kVetoedByApp, kAppOnly});
  main_->AddAccelerator(QKeySequence("F5"), kViewOnly);
  main_->AddAccelerator(QKeySequence("F6"), kVetoedByApp);
  QAction* tool = main_->ToolBar()->actions().at(0);
  EXPECT_EQ(tool->toolTip(), "Act");
  EXPECT_EQ(tool->statusTip(), "Act on the selected object");

  // No document window: the view's command is off on the toolbar and its
  // accelerator does nothing.
  main_->UpdateCommandUI();
  EXPECT_FALSE(tool->isEnabled());
  // An accelerator's shortcut carries its command id in decimal as object name.
  auto* f5 = main_->findChild<QShortcut*>(QString::number(kViewOnly));
  ASSERT_NE(f5, nullptr);
  ran_.clear();
  // The signal is emitted directly, so the test does not depend on which window has the keyboard
  // focus.
  emit f5->activated();
  EXPECT_TRUE(ran_.empty());

  app_->OnFileNew();
  // The toolbar's state is brought up to date explicitly here, without waiting for any idle
  // processing.
  main_->UpdateCommandUI();
  EXPECT_TRUE(tool->isEnabled());
  EXPECT_FALSE(main_->ToolBar()->actions().at(2)->isEnabled());
  emit f5->activated();
  emit main_->findChild<QShortcut*>(QString::number(kVetoedByApp))->activated();
  tool->trigger();
  // F5 and the toolbar button account for the two entries; the vetoed F6 adds none.
  EXPECT_EQ(ran_, (std::vector<std::string>{"view", "view"}));

  // The document's menu: updated when it opens.
  EXPECT_EQ(main_->CurrentMenuId(), 129);
  QMenu* popup = main_->MenuBarPopup(0);
  ASSERT_NE(popup, nullptr);
  // Stands for the user opening the menu: the items are updated on this signal, before they are
  // looked at.
  emit popup->aboutToShow();
  EXPECT_TRUE(FindCommandAction(popup, kViewOnly)->isEnabled());
  EXPECT_FALSE(FindCommandAction(popup, kNobody)->isEnabled());
  QAction* checked = FindCommandAction(popup, kChecked);
  EXPECT_TRUE(checked->isChecked());
  EXPECT_EQ(checked->text(), "&Checked now");

  // A context menu: a disabled item cannot be chosen; an enabled one runs once.
  QMenu context;
  BuildMenu(&context, {{"Act", kViewOnly, {}}, MenuItem::Popup("More", {{"Vetoed", kVetoedByApp, {}}})}, *main_);
  // The answers are used in order: the first tracking picks the vetoed item, the second the
  // enabled one.
  ui().AnswerMenu(kVetoedByApp);
  ui().AnswerMenu(kViewOnly);
  ran_.clear();
  // Choosing the disabled item counts as choosing nothing: 0 comes back and no handler runs.
  EXPECT_EQ(TrackPopupMenu(*main_, context, QPoint(10, 10)), 0);
  EXPECT_EQ(TrackPopupMenu(*main_, context, QPoint(10, 10)), kViewOnly);
  EXPECT_EQ(ran_, std::vector<std::string>{"view"});
  // The record lists the submenu's item after the top-level one, in one flat list and without the
  // "More" entry itself.
  EXPECT_EQ(ui().CallsOf(Interaction::TrackPopupMenu).front().items,
            (std::vector<std::string>{std::to_string(kViewOnly), std::to_string(kVetoedByApp) + " (disabled)"}));
}

TEST_F(RoutingTest, FrameworkCommandsToggleTheBarsAndShowTheirState) {
  main_->SetToolBar({kAppOnly});
  // The fixture registers nothing for this id; its check mark and its toggling come from the
  // framework.
  CmdUI ui(ID_VIEW_TOOLBAR);
  UpdateCommand(*main_, ID_VIEW_TOOLBAR, ui);
  EXPECT_EQ(ui.Check(), 1);
  EXPECT_TRUE(ExecuteCommand(*main_, ID_VIEW_TOOLBAR));
  EXPECT_TRUE(main_->ToolBar()->isHidden());
  // A fresh object, so that the check state of the first query cannot carry over.
  CmdUI after(ID_VIEW_TOOLBAR);
  UpdateCommand(*main_, ID_VIEW_TOOLBAR, after);
  EXPECT_EQ(after.Check(), 0);
}

TEST_F(RoutingTest, TheProgramsPopupHookRunsAfterTheUpdatePass) {
  // A frame that turns off an item its view handles, as a program's own
  // enabling of a submenu does.
  struct HookFrame : MdiMainFrame {
    using MdiMainFrame::MdiMainFrame;
    void OnInitMenuPopup(QMenu* popup, int index) override {
      // The view handles kViewOnly, so the update pass enables it; it ends up disabled only if
      // this hook runs afterwards.
      if (index == 0) FindCommandAction(popup, kViewOnly)->setEnabled(false);
    }
  };
  // The replacement has none of the handlers or the default menu SetUp gave the old frame, but the
  // document template belongs to the application and still works. TearDown deletes the new frame.
  delete main_;
  main_ = new HookFrame(*app_);
  app_->SetMainFrame(main_);
  app_->OnFileNew();
  QMenu* popup = main_->MenuBarPopup(0);
  ASSERT_NE(popup, nullptr);
  emit popup->aboutToShow();
  EXPECT_FALSE(FindCommandAction(popup, kViewOnly)->isEnabled());
  // An item the hook leaves alone keeps the result of the update pass.
  EXPECT_TRUE(FindCommandAction(popup, kEverywhere)->isEnabled());
}

TEST(CommandTargetTest, RangesAndOwnMapsAreFoundAndAHandlerMayReplaceTheMap) {
  CommandTarget target;
  std::vector<int> seen;
  // Both ends belong to the range: 105 is found below, while 110 is just outside.
  target.OnCommandRange(100, 109, [&](int id) { seen.push_back(id); });
  target.OnCommand(200, [&] {
    // Replacing the map from inside a handler must not pull the handler away.
    target.OnCommand(200, [&] { seen.push_back(-200); });
    // Runs after the replacement and still uses the captured reference, so the running handler
    // must have been kept alive.
    seen.push_back(200);
  });
  EXPECT_TRUE(ExecuteCommand(target, 105));
  EXPECT_FALSE(ExecuteCommand(target, 110));
  EXPECT_TRUE(ExecuteCommand(target, 200));
  // Only this second call reaches the new handler: the list grows from 105, 200 to 105, 200, -200.
  EXPECT_TRUE(ExecuteCommand(target, 200));
  EXPECT_EQ(seen, (std::vector<int>{105, 200, -200}));
}

}  // namespace
