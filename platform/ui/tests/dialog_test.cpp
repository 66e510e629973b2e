// Dialogs: controls found by their ids, the keyboard rules of a Windows
// dialog (Tab through the focus chain, Return to the focused or default
// push button, Escape to Cancel) and F1 help with the missing-help message.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "platform/ui/dialog.h"
#include "platform/ui/propertysheet.h"
#include "platform/ui/tests/ui_test_support.h"

using namespace tqui;

namespace {

// Drives dialogs by simulated keys and by scripted handlers, and checks which commands they send
// and how they end. This sample dialog has an edit, a multi-line edit and three buttons; it logs
// each command before the base class acts on it. Keyboard tests first show and activate the dialog
// through the fixture, since keys and focus need an active window. Modal tests instead register a
// handler under the dialog's name before calling DoModal.
class SampleDialog : public Dialog {
 public:
  SampleDialog() : Dialog(185) {
    auto* layout = new QVBoxLayout(this);
    name = new QLineEdit(this);
    SetControlId(name, 1166);
    notes = new QPlainTextEdit(this);
    SetControlId(notes, 1167);
    browse = AddButton(1017, "...");
    // The last argument makes OK the default button, which Return in the single-line edit presses.
    ok = AddButton(IDOK, "OK", true);
    cancel = AddButton(IDCANCEL, "Cancel");
    // The layout follows the order of creation; the Tab test expects that same order.
    for (QWidget* w : std::initializer_list<QWidget*>{name, notes, browse, ok, cancel}) layout->addWidget(w);
    // The topic is 65536 plus the dialog id, here 65721, and the F1 test expects exactly this
    // number.
    SetHelpTopic(65536 + 185);
  }
  bool OnCommand(int id) override {
    // Logged before the base class handles it, so a command that closes the dialog is recorded
    // too.
    commands.push_back(id);
    return Dialog::OnCommand(id);
  }
  QLineEdit* name;
  QPlainTextEdit* notes;
  QPushButton *browse, *ok, *cancel;
  std::vector<int> commands;
};

class DialogTest : public tquitest::UiTest {
 protected:
  // Returns nothing because ASSERT_TRUE can only be used in a function returning void.
  void Show(QDialog& d) {
    d.show();
    QApplication::setActiveWindow(&d);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
  }
};

TEST_F(DialogTest, ControlsCarryTheirIdsAsObjectNames) {
  SampleDialog d;
  // The id in decimal is the object name, and a scripted handler is registered under that same
  // text.
  EXPECT_EQ(d.objectName(), "185");
  EXPECT_EQ(d.Item<QLineEdit>(1166), d.name);
  EXPECT_EQ(d.GetDlgItem(IDOK), d.ok);
  EXPECT_EQ(d.GetDlgItem(4242), nullptr);
  EXPECT_EQ(ControlId(d.browse), 1017);
  EXPECT_EQ(ControlId(&d), 185);
}

TEST_F(DialogTest, ReturnAndEscapeFollowTheDialogRules) {
  // One row per situation: where the focus is, what is changed on the OK button, and the commands
  // and closing that Return must cause.
  struct Case {
    const char* name;
    int focus;           // control id that has the focus
    bool disableDefault;
    bool noDefault;
    std::vector<int> commands;
    bool closed;
  };
  // An empty command list means Return must not reach OnCommand at all, either because the control
  // uses it or because the default button is disabled.
  const Case cases[] = {
      {"edit: the default button", 1166, false, false, {IDOK}, true},
      {"focused push button", 1017, false, false, {1017}, false},
      {"multi-line edit keeps Return", 1167, false, false, {}, false},
      {"disabled default takes nothing", 1166, true, false, {}, false},
      {"no default button sends IDOK", 1166, false, true, {IDOK}, true},
  };
  for (const Case& c : cases) {
    // A new dialog per row, since a closed dialog or a changed button would distort the next one.
    SampleDialog d;
    if (c.disableDefault) d.ok->setEnabled(false);
    if (c.noDefault) d.ok->setDefault(false);
    Show(d);
    QWidget* focus = d.GetDlgItem(c.focus);
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key_Return);
    EXPECT_EQ(d.commands, c.commands) << c.name;
    EXPECT_EQ(d.isVisible(), !c.closed) << c.name;
    // The result is compared only for rows that close the dialog.
    if (c.closed) EXPECT_EQ(d.result(), IDOK) << c.name;
  }
  SampleDialog d;
  Show(d);
  d.name->setFocus();
  QTest::keyClick(d.name, Qt::Key_Escape);
  // Exactly one command: Escape goes through OnCommand as Cancel and is not sent twice.
  EXPECT_EQ(d.commands, std::vector<int>{IDCANCEL});
  EXPECT_EQ(d.result(), IDCANCEL);
}

TEST_F(DialogTest, TabWalksTheControlsInTheirOrder) {
  SampleDialog d;
  // A plain text edit normally inserts a tab character; with this set, Tab moves on to the next
  // control.
  d.notes->setTabChangesFocus(true);
  Show(d);
  d.name->setFocus();
  std::vector<int> order;
  // Each round notes the focused control and then leaves it, so the fifth Tab wraps from Cancel
  // back to 1166.
  for (int i = 0; i < 5; ++i) {
    order.push_back(ControlId(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  EXPECT_EQ(order, (std::vector<int>{1166, 1167, 1017, IDOK, IDCANCEL}));
  EXPECT_EQ(ControlId(QApplication::focusWidget()), 1166);
  // Stepping back from the first control wraps to the last.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  EXPECT_EQ(ControlId(QApplication::focusWidget()), IDCANCEL);
}

TEST_F(DialogTest, ReturnInAWizardPressesNextOrFinish) {
  PropertySheet wizard("Keys");
  wizard.AddPage(new PropertyPage(1, "One"));
  wizard.AddPage(new PropertyPage(2, "Two"));
  wizard.SetWizardMode();
  // The sheet's title serves as its dialog name here. The handler runs inside DoModal, so it has
  // to be registered before that call.
  ui().OnDialog("Keys", [&](QDialog&) {
    QTest::keyClick(&wizard, Qt::Key_Return);
    EXPECT_EQ(wizard.GetActiveIndex(), 1);
    // With Finish in place of Next, the second Return ends the wizard rather than turning a page.
    wizard.SetWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
    QTest::keyClick(&wizard, Qt::Key_Return);
  });
  // The result shows that the second Return pressed Finish.
  EXPECT_EQ(wizard.DoModal(), ID_WIZFINISH);
}

TEST_F(DialogTest, F1AsksForTheTopicAndSaysSoWhenNoHelpIsInstalled) {
  SetAppHelpFile("/opt/veltrane/TQRIZOROZO.HLP");
  SampleDialog d;
  Show(d);
  QTest::keyClick(d.name, Qt::Key_F1);
  // The help request is recorded even though no help is installed, which is the default of the
  // scripted services.
  ASSERT_EQ(ui().CallsOf(Interaction::Help).size(), 1u);
  UiCall help = ui().CallsOf(Interaction::Help).front();
  EXPECT_EQ(help.text, "/opt/veltrane/TQRIZOROZO.HLP");
  EXPECT_EQ(help.style, HELP_CONTEXT);
  EXPECT_EQ(help.data, 65536u + 185u);
  EXPECT_EQ(ui().Messages(), std::vector<std::string>{
                                 "Help is not installed on this computer: the help file "
                                 "\"/opt/veltrane/TQRIZOROZO.HLP\" was not found."});
  EXPECT_TRUE(d.isVisible());

  // Forgets the first message box, so that the check below sees only the second key press.
  ui().ClearCalls();
  ui().SetHelpInstalled(true);
  QTest::keyClick(d.name, Qt::Key_F1);
  EXPECT_TRUE(ui().Messages().empty());
}

TEST_F(DialogTest, AScriptedDialogIsDrivenThroughItsControls) {
  SampleDialog d;
  ui().OnDialog("185", [](QDialog& dialog) {
    // The cast is valid because the only dialog shown under the name "185" in this test is d.
    auto& s = static_cast<SampleDialog&>(dialog);
    s.Item<QLineEdit>(1166)->setText("MS Exchange Settings");
    s.Item<QPushButton>(IDOK)->click();
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(d.name->text(), "MS Exchange Settings");
  // A dialog with a registered handler counts as answered.
  EXPECT_EQ(ui().Unanswered(), 0);
}

}  // namespace

namespace {

// Create may be called again on an open modeless dialog: the initialisation count stays at 1, and
// no modal call is recorded at any point.
TEST_F(DialogTest, AModelessDialogIsInitialisedOnceAndStaysOpenWhileTheProgramWorks) {
  struct Progress : Dialog {
    Progress() : Dialog(135) {}
    int inits = 0;
    // The comma expression counts the call and then returns true.
    bool OnInitDialog() override { return ++inits, true; }
  } progress;
  progress.Create();
  EXPECT_TRUE(progress.isVisible());
  EXPECT_FALSE(progress.isModal());
  PaintPendingWindows();
  EXPECT_TRUE(ui().Calls().empty());  // no modal interaction
  progress.Create();
  EXPECT_EQ(progress.inits, 1);
  // Ending a modeless dialog hides it, although no modal loop is there to return from.
  progress.EndDialog(IDCANCEL);
  EXPECT_FALSE(progress.isVisible());
}

}  // namespace

namespace {

// A control that keeps Tab and Return for itself, as a grid does while it
// moves between its cells: the dialog must not take them.
class GreedyControl : public QWidget {
 public:
  // A plain QWidget accepts no focus from Tab or a click by default.
  explicit GreedyControl(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
  std::vector<int> keys;

 protected:
  // Overrides event rather than keyPressEvent, because QWidget::event uses Tab to move the focus
  // before keyPressEvent is called.
  bool event(QEvent* e) override {
    if (e->type() == QEvent::KeyPress) {
      auto* k = static_cast<QKeyEvent*>(e);
      if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Return) {
        keys.push_back(k->key());
        // Marks the key as handled, so it is not passed on to the parent dialog.
        return true;
      }
    }
    return QWidget::event(e);
  }
};

TEST_F(DialogTest, AControlThatWantsTabAndReturnKeepsThem) {
  SampleDialog d;
  auto* grid = new GreedyControl(&d);
  SetControlId(grid, 1099);
  d.layout()->addWidget(grid);
  Show(d);
  grid->setFocus();
  QTest::keyClick(grid, Qt::Key_Tab);
  QTest::keyClick(grid, Qt::Key_Return);
  EXPECT_EQ(grid->keys, (std::vector<int>{Qt::Key_Tab, Qt::Key_Return}));
  // The focus has not moved and no command was sent, so the dialog took neither key for its own
  // rules.
  EXPECT_EQ(QApplication::focusWidget(), grid);
  EXPECT_TRUE(d.commands.empty());
  EXPECT_TRUE(d.isVisible());
}

}  // namespace
