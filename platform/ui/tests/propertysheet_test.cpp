// Property sheets and wizards driven through the scripted UI services: lazy
// pages, kill-active vetoes, wizard jumps by template id, Apply, the OK pass
// and its refusing page, Cancel, and the results IDOK and ID_WIZFINISH.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QVBoxLayout>
#include <map>

#include "platform/ui/propertysheet.h"
#include "platform/ui/tests/ui_test_support.h"

using namespace tqui;

namespace {

using Log = std::vector<std::string>;

// A page that logs every notification and answers as it is told.
class LogPage : public PropertyPage {
 public:
  // Keeps a reference to the caller's log, so the log must outlive the page.
  LogPage(int id, const QString& caption, Log& log) : PropertyPage(id, caption), log_(log) {}

  // Each flag is read when its notification arrives, so a script can flip one while the sheet is
  // running. The defaults agree to everything.
  bool killOk = true, applyOk = true, setActiveOk = true, finishOk = true, queryCancelOk = true;
  // Zero moves to the neighbouring page, -1 stays, and another value is taken as the template id
  // of the page to go to.
  int nextAnswer = 0, backAnswer = 0;
  // Handed to the sheet in OnSetActive, so a change takes effect at the page's next activation.
  unsigned buttons = PSWIZB_BACK | PSWIZB_NEXT;

  void CreateControls() override {
    Note("create");
    auto* layout = new QVBoxLayout(this);
    auto* edit = new QLineEdit(this);
    // The control id derives from the page id: page 103 gets 103 * 10 + 1 = 1031, the id the
    // lazy-creation test looks up.
    SetControlId(edit, TemplateId() * 10 + 1);
    layout->addWidget(edit);
  }
  bool OnInitDialog() override { return Note("init"), true; }
  bool OnSetActive() override {
    Note("set");
    // A page that refuses activation leaves the wizard buttons as they were. Property sheets skip
    // the call too.
    if (setActiveOk && Sheet()->IsWizard()) Sheet()->SetWizardButtons(buttons);
    return setActiveOk;
  }
  bool OnKillActive() override { return Note("kill"), killOk; }
  bool OnApply() override {
    Note("apply");
    // A refusal short-circuits, so the base class's OnApply runs only when the page agrees, and
    // its result then counts as well.
    return applyOk && PropertyPage::OnApply();
  }
  void OnReset() override { Note("reset"); }
  bool OnQueryCancel() override { return Note("querycancel"), queryCancelOk; }
  int OnWizardNext() override { return Note("next"), nextAnswer; }
  int OnWizardBack() override { return Note("back"), backAnswer; }
  bool OnWizardFinish() override { return Note("finish"), finishOk; }

 private:
  // Entries read like "apply:103", so the expected logs show both the order of the calls and the
  // page that got them.
  void Note(const char* what) { log_.push_back(std::string(what) + ":" + std::to_string(TemplateId())); }
  Log& log_;
};

// Shares one log, one sheet and the list of its pages between Build, Run and the test bodies. Page
// indexes start at 0 and template ids at 101, so page(2) is the page with id 103.
class SheetTest : public tquitest::UiTest {
 protected:
  // A sheet of pages with template ids 101, 102, ...
  void Build(int pages, bool wizard) {
    sheet_ = std::make_unique<PropertySheet>(wizard ? "Sample Wizard" : "Sample Properties");
    for (int i = 0; i < pages; ++i) {
      // The fixture keeps plain pointers for the scripts to use and never deletes through them.
      pages_.push_back(new LogPage(101 + i, QString("Page %1").arg(i + 1), log_));
      sheet_->AddPage(pages_.back());
    }
    if (wizard) sheet_->SetWizardMode();
  }
  // Runs the sheet modally; the script gets the sheet.
  int Run(std::function<void(PropertySheet&)> script) {
    // The script is registered under the sheet's object name before DoModal, because DoModal
    // returns only once the sheet has ended. The script must therefore press a button that closes
    // it.
    ui().OnDialog(sheet_->objectName().toStdString(),
                  [script](QDialog& d) { script(static_cast<PropertySheet&>(d)); });
    return sheet_->DoModal();
  }
  LogPage& page(int i) { return *pages_[static_cast<std::size_t>(i)]; }

  // Declared before sheet_, so it is destroyed after it, and the pages' references to the log stay
  // valid while the sheet goes down.
  Log log_;
  std::unique_ptr<PropertySheet> sheet_;
  std::vector<LogPage*> pages_;
};

TEST_F(SheetTest, PagesAreCreatedOnFirstActivationAndOkAppliesOnlyThoseInOrder) {
  Build(3, false);
  int result = Run([&](PropertySheet& s) {
    EXPECT_TRUE(page(0).HasWindow());
    EXPECT_FALSE(page(1).HasWindow());
    // Before its first activation a page has no controls, so the lookup gives null instead of
    // creating them.
    EXPECT_EQ(page(2).GetDlgItem(1031), nullptr);
    EXPECT_TRUE(s.ClickTab(2));
    EXPECT_TRUE(page(2).HasWindow());
    EXPECT_NE(page(2).GetDlgItem(1031), nullptr);
    EXPECT_FALSE(page(1).HasWindow());
    log_.clear();
    EXPECT_TRUE(s.PressButton(IDOK));
  });
  EXPECT_EQ(result, IDOK);
  // Only the active page, 103, is asked to give up activation. Page 102 was never visited, so it
  // has no window and no OnApply call.
  EXPECT_EQ(log_, (Log{"kill:103", "apply:101", "apply:103"}));
}

TEST_F(SheetTest, FirstActivationRunsCreateInitAndSetActiveInOrder) {
  Build(2, false);
  Run([&](PropertySheet& s) {
    s.ClickTab(1);
    s.ClickTab(0);
    s.PressButton(IDCANCEL);
  });
  // Returning to page 101 logs "set" alone, since create and init happen once. Cancel sends no
  // "kill": it queries the active page, then resets the created pages in page order.
  EXPECT_EQ(log_, (Log{"create:101", "init:101", "set:101", "kill:101", "create:102", "init:102", "set:102",
                       "kill:102", "set:101", "querycancel:101", "reset:101", "reset:102"}));
}

TEST_F(SheetTest, KillActiveVetoKeepsThePageAndTheTab) {
  Build(2, false);
  Run([&](PropertySheet& s) {
    page(0).killOk = false;
    EXPECT_FALSE(s.ClickTab(1));
    EXPECT_EQ(s.GetActiveIndex(), 0);
    EXPECT_FALSE(page(1).HasWindow());
    // The tab bar must show the old page again, or the selected tab and the visible page would
    // disagree.
    EXPECT_EQ(s.findChild<QTabBar*>("tabs")->currentIndex(), 0);
    // OK asks the active page first: its veto keeps the sheet open.
    EXPECT_TRUE(s.PressButton(IDOK));
    // PressButton returned true although the sheet did not close: its result says that the button
    // could be pressed, not that the command succeeded.
    EXPECT_TRUE(s.isVisible());
    page(0).killOk = true;
    s.PressButton(IDCANCEL);
  });
  // The veto stopped OK before the apply pass began, so not even the active page was applied.
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "apply:101"), 0);
}

TEST_F(SheetTest, OkActivatesTheFirstRefusingPageAndStaysOpen) {
  Build(3, false);
  int result = Run([&](PropertySheet& s) {
    // Both other pages are visited so that all three have windows and take part in the apply pass.
    s.ClickTab(1);
    s.ClickTab(2);
    page(1).applyOk = false;
    log_.clear();
    s.PressButton(IDOK);
    EXPECT_TRUE(s.isVisible());
    // The pass stops at the refusal: 101 was applied, 102 refused and was brought to the front,
    // and 103 was not reached.
    EXPECT_EQ(s.GetActiveIndex(), 1);
    // Activation from the refusal asks no page's OnKillActive.
    EXPECT_EQ(log_, (Log{"kill:103", "apply:101", "apply:102", "set:102"}));
    page(1).applyOk = true;
    log_.clear();
    s.PressButton(IDOK);
  });
  EXPECT_EQ(result, IDOK);
  // The next OK starts over at the first page, so 101 is applied a second time. A page's OnApply
  // has to cope with being repeated.
  EXPECT_EQ(log_, (Log{"kill:102", "apply:101", "apply:102", "apply:103"}));
}

TEST_F(SheetTest, ApplyIsUsableOnlyAfterAPageIsModifiedAndKeepsTheSheetOpen) {
  Build(2, false);
  int result = Run([&](PropertySheet& s) {
    EXPECT_FALSE(s.Button(ID_APPLY_NOW)->isEnabled());
    // A disabled button can't be pressed: the call returns false and the sheet stays as it is.
    EXPECT_FALSE(s.PressButton(ID_APPLY_NOW));
    page(0).SetModified();
    EXPECT_TRUE(s.Button(ID_APPLY_NOW)->isEnabled());
    log_.clear();
    EXPECT_TRUE(s.PressButton(ID_APPLY_NOW));
    // Apply runs the same kill-active and apply steps as OK but sends no new "set", since the page
    // stays active. Page 102 has no window and is left out.
    EXPECT_EQ(log_, (Log{"kill:101", "apply:101"}));
    EXPECT_TRUE(s.isVisible());
    EXPECT_FALSE(s.Button(ID_APPLY_NOW)->isEnabled());
    EXPECT_FALSE(page(0).IsModified());
    // A refused Apply leaves it usable.
    page(0).SetModified();
    page(0).applyOk = false;
    s.PressButton(ID_APPLY_NOW);
    EXPECT_TRUE(s.Button(ID_APPLY_NOW)->isEnabled());
    s.PressButton(IDCANCEL);
  });
  EXPECT_EQ(result, IDCANCEL);
}

TEST_F(SheetTest, CancelAsksTheActivePageThenResetsEveryCreatedPage) {
  Build(3, false);
  int result = Run([&](PropertySheet& s) {
    s.ClickTab(2);
    page(2).queryCancelOk = false;
    // The active page's refusal ends the Cancel before any page is reset.
    s.PressButton(IDCANCEL);
    EXPECT_TRUE(s.isVisible());
    page(2).queryCancelOk = true;
    log_.clear();
    s.PressButton(IDCANCEL);
  });
  EXPECT_EQ(result, IDCANCEL);
  // Page 102 was never created, so it gets no OnReset.
  EXPECT_EQ(log_, (Log{"querycancel:103", "reset:101", "reset:103"}));
}

TEST_F(SheetTest, ASheetLevelOkHookDecidesAlone) {
  // A sheet that handles OK itself: it checks chosen pages with ApplyPage
  // and a page without a window is passed by.
  struct HookSheet : PropertySheet {
    using PropertySheet::PropertySheet;
    std::vector<PropertyPage*> order;
    bool OnCommand(int id) override {
      // Commands other than OK keep the base handling, so Cancel and Apply still work in this
      // sheet.
      if (id != IDOK) return PropertySheet::OnCommand(id);
      for (PropertyPage* p : order)
        if (!ApplyPage(p)) return true;
      // Reached only when no page in the list refused. After a refusal the early return reports
      // the command as handled, which keeps the sheet open.
      EndDialog(IDOK);
      return true;
    }
  };
  // Build makes a plain PropertySheet, so this test fills the fixture's members itself. The typed
  // pointer is kept to reach order, while sheet_ owns the object.
  auto* hook = new HookSheet("Hooked");
  sheet_.reset(hook);
  for (int i = 0; i < 3; ++i) {
    pages_.push_back(new LogPage(101 + i, "P", log_));
    hook->AddPage(pages_.back());
  }
  // The reversed order lets the log tell the hook's sequence from the sheet's own page order.
  hook->order = {pages_[2], pages_[1], pages_[0]};
  int result = Run([&](PropertySheet& s) {
    s.ClickTab(2);
    page(0).applyOk = false;
    log_.clear();
    s.PressButton(IDOK);
    EXPECT_EQ(s.GetActiveIndex(), 0);
    // There is no "kill" entry because the hook replaces the whole OK handling. 103 is applied,
    // 102 has no window and passes, and 101 refuses, so ApplyPage activates it.
    EXPECT_EQ(log_, (Log{"apply:103", "apply:101", "set:101"}));
    page(0).applyOk = true;
    s.PressButton(IDOK);
  });
  EXPECT_EQ(result, IDOK);
}

TEST_F(SheetTest, WizardTravelsByNextBackAndTemplateIds) {
  Build(5, true);
  // Set before the sheet runs, because the first page passes its buttons on as soon as it is
  // activated.
  page(0).buttons = PSWIZB_NEXT;
  page(4).buttons = PSWIZB_BACK | PSWIZB_FINISH;
  int result = Run([&](PropertySheet& s) {
    EXPECT_FALSE(s.Button(ID_WIZBACK)->isEnabled());
    EXPECT_FALSE(s.Button(IDOK)->isVisible());
    EXPECT_FALSE(s.PressButton(ID_WIZBACK));
    EXPECT_TRUE(s.PressButton(ID_WIZNEXT));
    EXPECT_EQ(s.GetActiveIndex(), 1);
    // A jump by template id passes the pages between: they never exist.
    page(1).nextAnswer = 104;
    s.PressButton(ID_WIZNEXT);
    // Template id 104 belongs to index 3, so the move goes from index 1 straight past index 2.
    EXPECT_EQ(s.GetActivePage()->TemplateId(), 104);
    EXPECT_FALSE(page(2).HasWindow());
    // -1 stays, and so does an id no page has.
    page(3).nextAnswer = -1;
    s.PressButton(ID_WIZNEXT);
    page(3).nextAnswer = 999;
    s.PressButton(ID_WIZNEXT);
    EXPECT_EQ(s.GetActiveIndex(), 3);
    // Back by template id.
    page(3).backAnswer = 102;
    s.PressButton(ID_WIZBACK);
    EXPECT_EQ(s.GetActiveIndex(), 1);
    // The earlier jump answer 104 is still stored in the page. Without this reset, Next would skip
    // index 2 again.
    page(1).nextAnswer = 0;
    s.PressButton(ID_WIZNEXT);
    EXPECT_EQ(s.GetActiveIndex(), 2);
    s.PressButton(ID_WIZNEXT);
    // Clears the unknown id 999 set above, which would hold the wizard on this page.
    page(3).nextAnswer = 0;
    s.PressButton(ID_WIZNEXT);
    // The last page offers Finish in Next's place.
    EXPECT_EQ(s.GetActiveIndex(), 4);
    EXPECT_FALSE(s.Button(ID_WIZNEXT)->isVisible());
    EXPECT_TRUE(s.Button(ID_WIZFINISH)->isVisible());
    // A hidden button is refused like a disabled one, so Next can't carry the wizard past its last
    // page.
    EXPECT_FALSE(s.PressButton(ID_WIZNEXT));
    page(4).finishOk = false;
    s.PressButton(ID_WIZFINISH);
    EXPECT_TRUE(s.isVisible());
    page(4).finishOk = true;
    s.PressButton(ID_WIZFINISH);
  });
  EXPECT_EQ(result, ID_WIZFINISH);
  // Pins the number as well as the name, so a changed constant is noticed.
  EXPECT_EQ(result, 12325);
}

TEST_F(SheetTest, WizardNextAsksKillActiveFirstAndBackAsksItLast) {
  Build(3, true);
  Run([&](PropertySheet& s) {
    log_.clear();
    page(0).killOk = false;
    s.PressButton(ID_WIZNEXT);
    // The veto comes before OnWizardNext, so a page that won't let go never gets to choose a
    // target.
    EXPECT_EQ(log_, (Log{"kill:101"}));
    page(0).killOk = true;
    s.PressButton(ID_WIZNEXT);
    log_.clear();
    page(1).killOk = false;
    s.PressButton(ID_WIZBACK);
    // Going back, the page names its target first and is then asked to let go. The veto still
    // holds it at index 1.
    EXPECT_EQ(log_, (Log{"back:102", "kill:102"}));
    EXPECT_EQ(s.GetActiveIndex(), 1);
    s.PressButton(IDCANCEL);
  });
}

TEST_F(SheetTest, WizardPassesOverPagesThatRefuseActivationInTheDirectionOfTravel) {
  Build(4, true);
  page(1).setActiveOk = false;
  Run([&](PropertySheet& s) {
    s.PressButton(ID_WIZNEXT);
    // Page 1 refuses, so Next carries on forward from 0 to 2. Back from 2 meets the same refusal
    // and carries on down to 0.
    EXPECT_EQ(s.GetActiveIndex(), 2);
    s.PressButton(ID_WIZBACK);
    EXPECT_EQ(s.GetActiveIndex(), 0);
    s.PressButton(IDCANCEL);
  });
}

TEST_F(SheetTest, WizardTitleIsThePageCaption) {
  Build(2, true);
  Run([&](PropertySheet& s) {
    // The caption replaces the title "Sample Wizard" given by Build. Run finds the sheet by object
    // name, so the changing title does not affect the lookup.
    EXPECT_EQ(s.windowTitle(), "Page 1");
    s.PressButton(ID_WIZNEXT);
    EXPECT_EQ(s.windowTitle(), "Page 2");
    s.PressButton(IDCANCEL);
  });
}

TEST_F(SheetTest, AnUnscriptedSheetEndsAsCancelled) {
  Build(1, false);
  EXPECT_EQ(sheet_->DoModal(), IDCANCEL);
  // The missing script is counted, so a test can notice a dialog it did not expect.
  EXPECT_EQ(ui().Unanswered(), 1);
}

// ---- A sample sheet and wizard with real controls, for the screenshots ----

class SamplePage : public PropertyPage {
 public:
  SamplePage(int id, const QString& caption, QString text) : PropertyPage(id, caption), text_(std::move(text)) {}
  void CreateControls() override {
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(Caption(), this);
    QFont f = title->font();
    f.setPointSize(18);
    title->setFont(f);
    layout->addWidget(title);
    layout->addWidget(new QLabel(text_, this));
    auto* name = new QLineEdit(this);
    SetControlId(name, 1000 + TemplateId());
    name->setPlaceholderText("Replication Name:");
    layout->addWidget(name);
    auto* box = new QGroupBox(" Replication Type ", this);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->addWidget(new QRadioButton("One way replication", box));
    auto* two = new QRadioButton("Two way replication", box);
    // Radio buttons with the same parent exclude each other in Qt, so both are created inside the
    // box and one is checked from the start.
    two->setChecked(true);
    boxLayout->addWidget(two);
    layout->addWidget(box);
    layout->addWidget(new QCheckBox("Replicate Response Hierarchy / Discussion Threads", this));
    layout->addStretch(1);
  }
  bool OnSetActive() override {
    // The choice depends on position: with three pages, index 0 gets Next, index 1 gets Back and
    // Next, and index 2 gets Back and Finish.
    if (Sheet()->IsWizard()) {
      int index = Sheet()->GetPageIndex(this);
      Sheet()->SetWizardButtons(index == 0 ? PSWIZB_NEXT
                                : index == Sheet()->GetPageCount() - 1 ? PSWIZB_BACK | PSWIZB_FINISH
                                                                       : PSWIZB_BACK | PSWIZB_NEXT);
    }
    return true;
  }

 private:
  QString text_;
};

TEST_F(SheetTest, SampleSheetAndWizardPaintAndCanBeSaved) {
  PropertySheet sheet("Replication Property Sheet");
  sheet.AddPage(new SamplePage(301, "General", "Settings of the job."));
  sheet.AddPage(new SamplePage(302, "Source", "Where the records come from."));
  sheet.AddPage(new SamplePage(303, "Schedule", "When the job runs."));
  // Capturing the local sheet by reference works because the script runs inside DoModal, while the
  // sheet is still in scope.
  ui().OnDialog("Replication Property Sheet", [&](QDialog&) {
    sheet.GetPage(0)->SetModified();
    sheet.resize(480, 400);
    QImage image = sheet.grab().toImage();
    ASSERT_FALSE(image.isNull());
    // Something is painted besides the background: the tab bar and controls.
    QColor background = image.pixelColor(2, image.height() / 2);
    int differing = 0;
    // Every fourth pixel in both directions is enough: 480 by 400 gives 120 * 100 = 12000 samples
    // at a pixel ratio of 1, of which more than 50 must differ.
    for (int y = 0; y < image.height(); y += 4)
      for (int x = 0; x < image.width(); x += 4) differing += image.pixelColor(x, y) != background;
    EXPECT_GT(differing, 50);
    tquitest::SaveScreenshot(sheet, "ui-property-sheet");
    sheet.PressButton(IDCANCEL);
  });
  sheet.DoModal();

  PropertySheet wizard("Replication Wizard");
  wizard.AddPage(new SamplePage(311, "Source", "Choose the source connection and table."));
  wizard.AddPage(new SamplePage(312, "Replication Name", "Name the new job."));
  wizard.SetWizardMode();
  ui().OnDialog("Replication Wizard", [&](QDialog&) {
    wizard.PressButton(ID_WIZNEXT);
    wizard.resize(480, 400);
    // The wizard has two pages, so one Next reaches the last page, whose OnSetActive asks for
    // Finish.
    EXPECT_TRUE(wizard.Button(ID_WIZFINISH)->isVisible());
    tquitest::SaveScreenshot(wizard, "ui-wizard");
    wizard.PressButton(ID_WIZFINISH);
  });
  EXPECT_EQ(wizard.DoModal(), ID_WIZFINISH);
}

}  // namespace

namespace {

// The pages of a program's sheet are often members of the sheet class: they
// go before the sheet's base does.
class MemberSheet : public PropertySheet {
 public:
  // The base is built first, then the two pages, so AddPage receives the addresses of finished
  // objects. They are part of the sheet and were not allocated with new.
  MemberSheet() : PropertySheet("Members"), first(201, "First"), second(202, "Second") {
    AddPage(&first);
    AddPage(&second);
  }
  PropertyPage first, second;
};

TEST_F(SheetTest, PagesThatAreMembersOfTheSheetAreNotFreedTwice) {
  auto sheet = std::make_unique<MemberSheet>();
  ui().OnDialog("Members", [](QDialog& d) {
    auto& s = static_cast<MemberSheet&>(d);
    s.ClickTab(1);
    s.PressButton(IDOK);
  });
  EXPECT_EQ(sheet->DoModal(), IDOK);
  // The page's window outlives the modal run, so its controls can still be read after OK.
  EXPECT_TRUE(sheet->second.HasWindow());
  // Destroys second, then first, then the PropertySheet base. The base must no longer hold the
  // pages by then, since deleting a member would free memory that was never allocated on its own.
  sheet.reset();
}

}  // namespace
