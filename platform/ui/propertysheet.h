// Property sheets and wizards.
//
// A sheet holds pages in the order they were added. A page's controls are
// created the first time it is activated (CreateControls, then
// OnInitDialog); until then the page has no window (HasWindow() is false),
// and the sheet's OK and Apply pass it by.
//
// Property-sheet mode: a tab per page, OK, Cancel, Apply and Help. A tab
// change asks the active page's OnKillActive (false keeps it), then
// activates the new page (OnSetActive; false keeps the old one). Apply is
// usable once a page called SetModified(true). OK asks OnKillActive of the
// active page, then the OnApply of every page that has a window, in page
// order; the first that refuses is activated and the sheet stays open;
// otherwise the sheet ends with IDOK. Apply does the same without closing
// and leaves Apply unusable again. A sheet that handles OK itself
// overrides OnCommand and uses ApplyPage for the pages it checks.
//
// Wizard mode: Back, Next or Finish, Cancel and Help, the buttons the
// active page asked for with SetWizardButtons (Finish takes Next's place).
// Next asks OnKillActive, then OnWizardNext: -1 stays, 0 goes to the
// following page, any other value is the template id of the page to go to.
// Back asks OnWizardBack (the same answers, 0 meaning the page before),
// then OnKillActive. A page whose OnSetActive refuses is passed over in the
// direction of travel. Finish asks OnKillActive and OnWizardFinish and ends
// the wizard with ID_WIZFINISH (12325).
//
// Cancel asks the active page's OnQueryCancel, then gives every page with a
// window OnReset, and ends with IDCANCEL. Setting the active page from code
// asks no page.
#pragma once
#include <QWidget>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"

class QLabel;
class QStackedWidget;
class QTabBar;
class QFrame;

namespace tqui {

class PropertySheet;

class PropertyPage : public QWidget {
  Q_OBJECT
 public:
  PropertyPage(int templateId, const QString& caption);

  int TemplateId() const { return templateId_; }
  const QString& Caption() const { return caption_; }
  // The sheet the page was added to.
  PropertySheet* Sheet() const { return sheet_; }
  bool HasWindow() const { return created_; }
  QWidget* GetDlgItem(int id) const { return FindControl(this, id); }
  template <typename T>
  T* Item(int id) const {
    return qobject_cast<T*>(GetDlgItem(id));
  }

  // Marks the page changed (Apply becomes usable) or unchanged.
  void SetModified(bool changed = true);
  bool IsModified() const { return modified_; }
  void SetHelpTopic(unsigned long topic) { helpTopic_ = topic; }
  unsigned long HelpTopic() const { return helpTopic_; }

  // Builds the page's controls (its template); called once, on the first
  // activation, before OnInitDialog.
  virtual void CreateControls() {}
  virtual bool OnInitDialog() { return true; }
  virtual bool OnSetActive() { return true; }
  virtual bool OnKillActive() { return true; }
  // Stores the page; false keeps the sheet open. The default runs OnOK and
  // marks the page unchanged.
  virtual bool OnApply();
  virtual void OnOK() {}
  virtual void OnCancel() {}
  virtual void OnReset() { OnCancel(); }
  virtual bool OnQueryCancel() { return true; }
  // -1 stay, 0 the neighbouring page, else the template id of the page to go to.
  virtual int OnWizardBack() { return 0; }
  virtual int OnWizardNext() { return 0; }
  // True ends the wizard.
  virtual bool OnWizardFinish() { return true; }
  virtual void OnHelp();

 private:
  friend class PropertySheet;
  void EnsureCreated();

  int templateId_;
  QString caption_;
  PropertySheet* sheet_ = nullptr;
  bool created_ = false;
  bool modified_ = false;
  unsigned long helpTopic_ = 0;
};

class PropertySheet : public Dialog {
  Q_OBJECT
 public:
  // The caption is also the sheet's object name (the name the scripted UI
  // services know it by); selectPage is the page shown first.
  explicit PropertySheet(const QString& caption, QWidget* parent = nullptr, int selectPage = 0);

  void AddPage(PropertyPage* page);
  int GetPageCount() const { return static_cast<int>(pages_.size()); }
  PropertyPage* GetPage(int index) const;
  int GetPageIndex(const PropertyPage* page) const;
  // The page with this template id; -1 when none.
  int FindPageByTemplate(int templateId) const;
  int GetActiveIndex() const { return active_; }
  PropertyPage* GetActivePage() const { return GetPage(active_); }
  // Activates a page from code (creating it when needed); asks no page's
  // OnKillActive. False when the index is out of range.
  bool SetActivePage(int index);
  bool SetActivePage(PropertyPage* page) { return SetActivePage(GetPageIndex(page)); }

  // Wizard mode; set before DoModal.
  void SetWizardMode();
  bool IsWizard() const { return wizard_; }
  void SetWizardButtons(unsigned flags);
  unsigned WizardButtons() const { return wizardButtons_; }
  void SetFinishText(const QString& text);

  // A button of the sheet by its id (IDOK, IDCANCEL, ID_APPLY_NOW, IDHELP,
  // ID_WIZBACK, ID_WIZNEXT, ID_WIZFINISH).
  QPushButton* Button(int id) const;
  // Presses a button as the user would: only a visible, enabled one; false
  // otherwise.
  bool PressButton(int id);
  // Clicks the tab of a page (property-sheet mode); false when refused.
  bool ClickTab(int index);

  // The sheet's commands: OK, Cancel, Apply, Help, Back, Next, Finish.
  bool OnCommand(int id) override;
  bool OnInitDialog() override;

  // The default OK and Apply passes: true when every page with a window
  // took its OnApply; else the first refusing page is active.
  bool ApplyAll();
  // One page's OnApply when it has a window (true otherwise); a refusal
  // activates the page.
  bool ApplyPage(PropertyPage* page);
  // ApplyPage for each in turn, stopping at the first refusal.
  bool ApplyPages(std::initializer_list<PropertyPage*> pages);
  // Apply is usable when a page is modified.
  void UpdateApplyButton();

 signals:
  void pageActivated(int index);

 private:
  void ShowPage(int index);
  bool Activate(int index, int direction);
  void Next();
  void Back();
  void Finish();
  void Cancel();
  void LayoutButtons();
  void ApplyWizardButtons();

  std::vector<PropertyPage*> pages_;
  int active_ = -1;
  int startPage_;
  bool wizard_ = false;
  unsigned wizardButtons_ = PSWIZB_BACK | PSWIZB_NEXT;
  QString caption_;
  QTabBar* tabs_;
  QStackedWidget* stack_;
  QFrame* line_;
  bool changingTab_ = false;
};

}  // namespace tqui
