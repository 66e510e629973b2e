// Property sheets and wizards: lazy pages, vetoes, wizard travel, Apply and OK.
#include "platform/ui/propertysheet.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include "platform/ui/uiservices.h"

namespace tqui {

// Runs a set of pages as a tabbed sheet or a wizard. AddPage gives a page the same index in
// pages_, stack_ and tabs_. Activation goes through Activate, which creates the page's controls on
// demand, asks its OnSetActive and then lets ShowPage move active_, the stack and the tab bar
// together. Commands reach OnCommand, which starts the apply, travel, finish or cancel step, and
// the dialog ends only once the pages asked have agreed. changingTab_ marks the sheet's own tab
// moves, so that they are not taken for user clicks.
PropertyPage::PropertyPage(int templateId, const QString& caption)
    : QWidget(nullptr), templateId_(templateId), caption_(caption) {
  setObjectName(QString::number(templateId));
}

// Before AddPage there is no sheet to tell, so only the flag is kept; a tabbed sheet picks it up
// in OnInitDialog.
void PropertyPage::SetModified(bool changed) {
  modified_ = changed;
  if (sheet_) sheet_->UpdateApplyButton();
}

bool PropertyPage::OnApply() {
  OnOK();
  modified_ = false;
  return true;
}

void PropertyPage::OnHelp() {
  if (helpTopic_ != 0) ShowHelpTopic(this, helpTopic_);
}

void PropertyPage::EnsureCreated() {
  if (created_) return;
  // Set before the two hooks run, so a hook that activates this page again does not build the
  // controls twice. HasWindow() is therefore already true inside them.
  created_ = true;
  CreateControls();
  OnInitDialog();
}

PropertySheet::PropertySheet(const QString& caption, QWidget* parent, int selectPage)
    : Dialog(0, parent), startPage_(selectPage), caption_(caption) {
  setObjectName(caption);
  setWindowTitle(caption);
  tabs_ = new QTabBar(this);
  tabs_->setObjectName("tabs");
  tabs_->setDrawBase(true);
  tabs_->setExpanding(false);
  stack_ = new QStackedWidget(this);
  line_ = new QFrame(this);
  line_->setFrameShape(QFrame::HLine);
  line_->setFrameShadow(QFrame::Sunken);
  line_->hide();
  AddButton(ID_WIZBACK, "< &Back");
  AddButton(ID_WIZNEXT, "&Next >");
  AddButton(ID_WIZFINISH, "Finish");
  AddButton(IDOK, "OK", true);
  AddButton(IDCANCEL, "Cancel");
  AddButton(ID_APPLY_NOW, "&Apply");
  AddButton(IDHELP, "Help");
  // Must follow the AddButton calls: the layout looks up every button by id and uses the result
  // unchecked.
  LayoutButtons();
  // A tab the user picks goes through ClickTab, which may veto: the bar
  // follows the page the sheet shows, not the other way round.
  connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
    // active_ is still -1 until the first page is shown, so tab changes before that activate
    // nothing.
    if (!changingTab_ && active_ >= 0 && index != active_) ClickTab(index);
  });
}

void PropertySheet::LayoutButtons() {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_);
  layout->addWidget(stack_, 1);
  layout->addWidget(line_);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  for (int id : {ID_WIZBACK, ID_WIZNEXT, ID_WIZFINISH, IDOK, IDCANCEL, ID_APPLY_NOW, IDHELP}) row->addWidget(Button(id));
  layout->addLayout(row);
  Button(ID_WIZBACK)->hide();
  Button(ID_WIZNEXT)->hide();
  Button(ID_WIZFINISH)->hide();
  Button(ID_APPLY_NOW)->setEnabled(false);
}

void PropertySheet::AddPage(PropertyPage* page) {
  page->sheet_ = this;
  // The three containers must grow together, because one index addresses the page, its stack entry
  // and its tab.
  pages_.push_back(page);
  stack_->addWidget(page);
  // Adding the first tab makes it current: that is no activation.
  changingTab_ = true;
  tabs_->addTab(page->Caption());
  changingTab_ = false;
}

PropertyPage* PropertySheet::GetPage(int index) const {
  // Also covers active_ == -1, which is how GetActivePage returns null before the first
  // activation.
  if (index < 0 || index >= GetPageCount()) return nullptr;
  return pages_[static_cast<std::size_t>(index)];
}

int PropertySheet::GetPageIndex(const PropertyPage* page) const {
  for (std::size_t i = 0; i < pages_.size(); ++i)
    if (pages_[i] == page) return static_cast<int>(i);
  return -1;
}

int PropertySheet::FindPageByTemplate(int templateId) const {
  for (std::size_t i = 0; i < pages_.size(); ++i)
    if (pages_[i]->TemplateId() == templateId) return static_cast<int>(i);
  return -1;
}

QPushButton* PropertySheet::Button(int id) const {
  // The search stops at direct children, so a button inside a page that carries the same id is not
  // mistaken for the sheet's own.
  return findChild<QPushButton*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

void PropertySheet::SetWizardMode() {
  wizard_ = true;
  tabs_->hide();
  line_->show();
  Button(IDOK)->hide();
  Button(IDOK)->setDefault(false);
  Button(ID_APPLY_NOW)->hide();
  Button(ID_WIZBACK)->show();
  ApplyWizardButtons();
}

void PropertySheet::SetWizardButtons(unsigned flags) {
  wizardButtons_ = flags;
  if (wizard_) ApplyWizardButtons();
}

void PropertySheet::ApplyWizardButtons() {
  // Either finish flag replaces Next. With PSWIZB_BACK | PSWIZB_DISABLEDFINISH, Back is enabled,
  // Next is hidden, and Finish is visible but disabled.
  bool finish = (wizardButtons_ & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH)) != 0;
  Button(ID_WIZBACK)->setEnabled((wizardButtons_ & PSWIZB_BACK) != 0);
  Button(ID_WIZNEXT)->setVisible(!finish);
  Button(ID_WIZNEXT)->setEnabled((wizardButtons_ & PSWIZB_NEXT) != 0);
  Button(ID_WIZFINISH)->setVisible(finish);
  Button(ID_WIZFINISH)->setEnabled((wizardButtons_ & PSWIZB_FINISH) != 0);
  Button(ID_WIZNEXT)->setDefault(!finish);
  Button(ID_WIZFINISH)->setDefault(finish);
}

void PropertySheet::SetFinishText(const QString& text) { Button(ID_WIZFINISH)->setText(text); }

bool PropertySheet::PressButton(int id) {
  QPushButton* b = Button(id);
  if (!b || !b->isVisible() || !b->isEnabled()) return false;
  b->click();
  return true;
}

void PropertySheet::ShowPage(int index) {
  PropertyPage* page = pages_[static_cast<std::size_t>(index)];
  // Updated before the tab bar moves and before pageActivated is emitted, so listeners already see
  // the new active page.
  active_ = index;
  stack_->setCurrentWidget(page);
  changingTab_ = true;
  tabs_->setCurrentIndex(index);
  changingTab_ = false;
  if (wizard_) setWindowTitle(page->Caption().isEmpty() ? caption_ : page->Caption());
  Button(IDHELP)->setEnabled(page->HelpTopic() != 0);
  emit pageActivated(index);
}

// Direction 0 tries one page only; 1 or -1 walks on past refusals. From page 0 with direction 1
// and index 1, a refusal by page 1 leads to page 2. Running off either end returns false and
// leaves active_ unchanged. Pages that refuse have had their controls created all the same.
bool PropertySheet::Activate(int index, int direction) {
  while (index >= 0 && index < GetPageCount()) {
    PropertyPage* page = pages_[static_cast<std::size_t>(index)];
    page->EnsureCreated();
    if (page->OnSetActive()) {
      ShowPage(index);
      return true;
    }
    if (direction == 0) return false;
    index += direction;
  }
  return false;
}

bool PropertySheet::SetActivePage(int index) {
  if (index < 0 || index >= GetPageCount()) return false;
  return Activate(index, 0);
}

bool PropertySheet::ClickTab(int index) {
  if (wizard_ || index < 0 || index >= GetPageCount() || index == active_) return false;
  PropertyPage* current = GetActivePage();
  if (current && !current->OnKillActive()) return false;
  bool shown = Activate(index, 0);
  // Qt may already have moved the bar; it follows the page actually shown.
  changingTab_ = true;
  tabs_->setCurrentIndex(active_);
  changingTab_ = false;
  return shown;
}

bool PropertySheet::OnInitDialog() {
  if (GetPageCount() == 0) return true;
  int start = startPage_ >= 0 && startPage_ < GetPageCount() ? startPage_ : 0;
  // Searches forward from the start page, then backward. With three pages and start 1 the order is
  // 1, 2, then 1, 0, so the start page's OnSetActive can run twice.
  if (!Activate(start, 1)) Activate(start, -1);
  if (!wizard_) UpdateApplyButton();
  return true;
}

bool PropertySheet::OnCommand(int id) {
  switch (id) {
    case IDOK:
      // A wizard swallows OK here, so that command cannot close it past OnWizardFinish.
      if (wizard_) return true;
      if (ApplyAll()) EndDialog(IDOK);
      return true;
    case IDCANCEL: Cancel(); return true;
    case ID_APPLY_NOW:
      if (!wizard_) ApplyAll();
      return true;
    case IDHELP:
      if (PropertyPage* page = GetActivePage()) page->OnHelp();
      return true;
    case ID_WIZBACK: Back(); return true;
    case ID_WIZNEXT: Next(); return true;
    case ID_WIZFINISH: Finish(); return true;
    default: return Dialog::OnCommand(id);
  }
}

bool PropertySheet::ApplyPage(PropertyPage* page) {
  if (!page || !page->HasWindow()) return true;
  if (page->OnApply()) return true;
  SetActivePage(page);
  return false;
}

bool PropertySheet::ApplyPages(std::initializer_list<PropertyPage*> pages) {
  for (PropertyPage* page : pages)
    if (!ApplyPage(page)) return false;
  return true;
}

bool PropertySheet::ApplyAll() {
  if (PropertyPage* current = GetActivePage(); current && !current->OnKillActive()) return false;
  // Pages before the refusing one have already stored their data; nothing is rolled back.
  for (PropertyPage* page : pages_)
    if (!ApplyPage(page)) return false;
  // An OnApply override need not clear the flag itself, so it is cleared here once all pages have
  // accepted.
  for (PropertyPage* page : pages_) page->modified_ = false;
  UpdateApplyButton();
  return true;
}

void PropertySheet::UpdateApplyButton() {
  bool any = false;
  for (PropertyPage* page : pages_) any = any || page->IsModified();
  Button(ID_APPLY_NOW)->setEnabled(any);
}

void PropertySheet::Next() {
  PropertyPage* page = GetActivePage();
  if (!page || !page->OnKillActive()) return;
  int answer = page->OnWizardNext();
  if (answer == -1) return;
  // On page 1 an answer of 0 gives target 2. An unknown template id gives -1 and the last page
  // gives the page count; both stay put.
  int target = answer == 0 ? active_ + 1 : FindPageByTemplate(answer);
  if (target < 0 || target >= GetPageCount()) return;
  // Refusing pages are skipped forward even when a template id led to an earlier page.
  Activate(target, 1);
}

void PropertySheet::Back() {
  PropertyPage* page = GetActivePage();
  if (!page) return;
  int answer = page->OnWizardBack();
  if (answer == -1) return;
  int target = answer == 0 ? active_ - 1 : FindPageByTemplate(answer);
  if (target < 0 || target >= GetPageCount()) return;
  // Asked only once a target exists, so Back on the first page never runs OnKillActive.
  if (!page->OnKillActive()) return;
  Activate(target, -1);
}

void PropertySheet::Finish() {
  PropertyPage* page = GetActivePage();
  if (!page || !page->OnKillActive()) return;
  // No page's OnApply runs on this path, so a wizard has to store its results in its own hooks.
  if (!page->OnWizardFinish()) return;
  EndDialog(ID_WIZFINISH);
}

void PropertySheet::Cancel() {
  if (PropertyPage* page = GetActivePage(); page && !page->OnQueryCancel()) return;
  // Resets run before the dialog ends, and pages never activated are left out because they have no
  // controls to reset.
  for (PropertyPage* page : pages_)
    if (page->HasWindow()) page->OnReset();
  EndDialog(IDCANCEL);
}

}  // namespace tqui
