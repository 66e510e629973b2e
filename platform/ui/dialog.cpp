// Dialogs: control ids, commands of push buttons, the modal loop and the
// keyboard rules.
#include "platform/ui/dialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPushButton>

#include "platform/ui/uiservices.h"

namespace tqui {

// Stores control ids in Qt object names and turns clicks and keys into calls of the virtual
// Dialog::OnCommand, which leads on to OnOK, OnCancel or OnHelp. DoModal and Create share one
// flag, so that OnInitDialog runs once however often the dialog is shown. Escape and the close box
// take the same way as a Cancel button, so a subclass changes them all by overriding OnCommand or
// OnCancel.
void SetControlId(QWidget* control, int id) { control->setObjectName(QString::number(id)); }

int ControlId(const QObject* control) {
  bool ok = false;
  int id = control->objectName().toInt(&ok);
  return ok ? id : -1;
}

QWidget* FindControl(const QWidget* parent, int id) {
  return parent->findChild<QWidget*>(QString::number(id), Qt::FindChildrenRecursively);
}

Dialog::Dialog(int templateId, QWidget* parent) : QDialog(parent), templateId_(templateId) {
  setObjectName(QString::number(templateId));
}

int Dialog::DoModal() {
  if (!initialised_) {
    initialised_ = true;
    OnInitDialog();
  }
  return Ui().RunModal(*this);
}

void Dialog::EndDialog(int result) { done(result); }

void Dialog::Create() {
  if (!initialised_) {
    initialised_ = true;
    OnInitDialog();
  }
  setModal(false);
  show();
}

void PaintPendingWindows() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

QPushButton* Dialog::AddButton(int id, const QString& text, bool isDefault) {
  auto* button = new QPushButton(text, this);
  SetControlId(button, id);
  // Qt makes push buttons in a dialog auto-default, and these can become the default just by
  // taking the focus; DefaultButton would then find the wrong one.
  button->setAutoDefault(false);
  if (isDefault) button->setDefault(true);
  ConnectButton(button);
  return button;
}

void Dialog::ConnectButton(QAbstractButton* button) {
  // The id is read at the click, so a later SetControlId counts. A name that is not a number gives
  // -1, which the base OnCommand leaves unhandled.
  connect(button, &QAbstractButton::clicked, this, [this, button] { OnCommand(ControlId(button)); });
}

bool Dialog::OnCommand(int id) {
  switch (id) {
    case IDOK: OnOK(); return true;
    case IDCANCEL: OnCancel(); return true;
    case IDHELP: OnHelp(); return true;
    default: return false;
  }
}

void Dialog::OnHelp() {
  if (helpTopic_ != 0) ShowHelpTopic(this, helpTopic_);
}

QPushButton* Dialog::DefaultButton() const {
  for (QPushButton* b : findChildren<QPushButton*>())
    if (b->isDefault() && b->isVisible()) return b;
  return nullptr;
}

void Dialog::keyPressEvent(QKeyEvent* event) {
  // Keys with Ctrl, Alt or Meta are no dialog keys. They go to QWidget's handler, not QDialog's,
  // which has its own treatment of Return and Escape.
  if (event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) {
    QWidget::keyPressEvent(event);
    return;
  }
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      // The focused push button is the default while it has the focus.
      if (auto* focused = qobject_cast<QPushButton*>(focusWidget()); focused && focused->isEnabled()) {
        focused->click();
      } else if (QPushButton* def = DefaultButton()) {
        // A disabled default button still uses up the key; falling through to IDOK would get round
        // it.
        if (def->isEnabled()) def->click();
      } else {
        OnCommand(IDOK);
      }
      event->accept();
      return;
    }
    case Qt::Key_Escape:
      OnCommand(IDCANCEL);
      event->accept();
      return;
    case Qt::Key_F1:
      OnCommand(IDHELP);
      event->accept();
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

void Dialog::closeEvent(QCloseEvent* event) {
  // The title bar's close box is Cancel; a dialog whose OnCancel refuses
  // stays open.
  if (isVisible()) {
    // Ignored first, so that hiding the dialog is left to OnCancel, which by default gets there
    // through EndDialog and done.
    event->ignore();
    OnCommand(IDCANCEL);
    return;
  }
  QDialog::closeEvent(event);
}

}  // namespace tqui
