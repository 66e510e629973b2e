// Dialogs as the programs know them: a dialog has a template id (its object
// name), its controls carry their control ids as object names, push buttons
// send their id as a command, OK and Cancel end the dialog with IDOK and
// IDCANCEL through OnOK and OnCancel, and DoModal runs OnInitDialog and the
// modal loop through the UI services.
//
// Keyboard rules of a Windows dialog: Tab and Shift+Tab walk the focus
// chain (the order the controls were created in); Return presses the push
// button that has the focus, else the default push button, and with no
// default button it sends IDOK; a disabled default button takes no Return;
// Escape sends IDCANCEL. A control that wants Return or Tab for itself (a
// multi-line edit, a grid) takes the key before the dialog sees it. F1 asks
// for the dialog's help topic.
#pragma once
#include <QDialog>
#include <string>

#include "platform/ui/uiids.h"

class QAbstractButton;
class QPushButton;

namespace tqui {

// Object names as control ids.
void SetControlId(QWidget* control, int id);
// The control id of a widget; -1 when its name is not a number.
int ControlId(const QObject* control);
// The control of this id below parent (parent itself excluded).
QWidget* FindControl(const QWidget* parent, int id);
// Lets modeless windows repaint while the user-interface thread is busy
// with a long task; user input stays queued.
void PaintPendingWindows();

class Dialog : public QDialog {
  Q_OBJECT
 public:
  explicit Dialog(int templateId, QWidget* parent = nullptr);

  int TemplateId() const { return templateId_; }
  // OnInitDialog (once), then the modal loop; the result of EndDialog.
  int DoModal();
  // Ends the modal loop with this result.
  void EndDialog(int result);
  // Modeless use (a progress dialog): OnInitDialog (once), then shown; the
  // program goes on working and calls PaintPendingWindows to keep it drawn.
  void Create();

  QWidget* GetDlgItem(int id) const { return FindControl(this, id); }
  template <typename T>
  T* Item(int id) const {
    return qobject_cast<T*>(GetDlgItem(id));
  }
  // A push button with this id and text; its clicks reach OnCommand.
  QPushButton* AddButton(int id, const QString& text, bool isDefault = false);
  // Routes a button's clicks to OnCommand with its control id.
  void ConnectButton(QAbstractButton* button);

  // The help topic F1 and the Help button ask for (0: none).
  void SetHelpTopic(unsigned long topic) { helpTopic_ = topic; }
  unsigned long HelpTopic() const { return helpTopic_; }

  // The command of a push button: IDOK runs OnOK, IDCANCEL OnCancel, IDHELP
  // OnHelp; true when handled.
  virtual bool OnCommand(int id);
  virtual bool OnInitDialog() { return true; }
  virtual void OnOK() { EndDialog(IDOK); }
  virtual void OnCancel() { EndDialog(IDCANCEL); }
  virtual void OnHelp();

  // The default push button of the dialog, if any.
  QPushButton* DefaultButton() const;

 public slots:
  void accept() override { OnCommand(IDOK); }
  void reject() override { OnCommand(IDCANCEL); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  int templateId_;
  unsigned long helpTopic_ = 0;
  bool initialised_ = false;
};

}  // namespace tqui
