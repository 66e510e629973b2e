// The scripted UI services: answers from queues, every call recorded.
#include "platform/ui/scripteduiservices.h"

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <functional>

#include "platform/ui/menus.h"

namespace tqui {

// Plays the user's part without one: requests are logged in calls_ and answered from queues filled
// beforehand. A typical method has Record append an entry stamped with the current wait depth,
// fills it in through the returned reference, lets Take fetch the next scripted answer and falls
// back to a default or cancel result when there is none. The wait cursor is not logged but only
// counted. RunModal differs in showing the real dialog and letting a scripted handler operate it.
UiCall& ScriptedUiServices::Record(Interaction kind) {
  calls_.push_back(UiCall{});
  calls_.back().kind = kind;
  calls_.back().waitDepth = waitDepth_;
  return calls_.back();
}

std::vector<UiCall> ScriptedUiServices::CallsOf(Interaction kind) const {
  std::vector<UiCall> out;
  for (const UiCall& c : calls_)
    if (c.kind == kind) out.push_back(c);
  return out;
}

std::vector<std::string> ScriptedUiServices::Messages() const {
  std::vector<std::string> out;
  for (const UiCall& c : calls_)
    if (c.kind == Interaction::MessageBox) out.push_back(c.text);
  return out;
}

// Counts requests that found no scripted answer, including dialogs run without a handler, so a
// script can be checked for gaps.
int ScriptedUiServices::Unanswered() const {
  int n = 0;
  for (const UiCall& c : calls_)
    if (!c.answered && c.kind != Interaction::Help && c.kind != Interaction::OpenUrl &&
        c.kind != Interaction::ManageDataSources)
      ++n;
  return n;
}

int ScriptedUiServices::MessageBox(QWidget*, const std::string& text, const std::string& caption, unsigned style) {
  UiCall& call = Record(Interaction::MessageBox);
  call.text = text;
  call.caption = caption.empty() ? AppTitle() : caption;
  call.style = style;
  int answer = 0;
  call.answered = Take(messages_, answer);
  // With no scripted answer the box behaves as if the user had pressed its default button.
  if (!call.answered) answer = MessageBoxDefault(style);
  call.answer = answer;
  return answer;
}

std::optional<std::string> ScriptedUiServices::ChooseFile(QWidget*, const FileDialogRequest& request) {
  UiCall& call = Record(Interaction::ChooseFile);
  call.text = request.title;
  call.detail = request.initialPath;
  call.extra = request.filter;
  call.style = request.open ? 1 : 0;
  std::optional<std::string> answer;
  call.answered = Take(files_, answer);
  // The log shows only whether something was chosen; the path itself goes to the caller.
  call.answer = answer ? IDOK : IDCANCEL;
  return answer;
}

std::optional<std::string> ScriptedUiServices::ChooseDirectory(QWidget*, const std::string& title,
                                                               const std::string& initial) {
  UiCall& call = Record(Interaction::ChooseDirectory);
  call.text = title;
  call.detail = initial;
  std::optional<std::string> answer;
  call.answered = Take(directories_, answer);
  call.answer = answer ? IDOK : IDCANCEL;
  return answer;
}

std::optional<MessageFolderChoice> ScriptedUiServices::BrowseMessageFolder(QWidget*,
                                                                           const MessageFolderRequest& request) {
  UiCall& call = Record(Interaction::BrowseMessageFolder);
  call.text = request.profile;
  call.detail = request.store;
  call.extra = request.folder;
  std::optional<MessageFolderChoice> answer;
  call.answered = Take(folders_, answer);
  call.answer = answer ? IDOK : IDCANCEL;
  return answer;
}

std::optional<std::vector<std::string>> ScriptedUiServices::PickAddresses(QWidget*,
                                                                          const AddressBookRequest& request) {
  UiCall& call = Record(Interaction::PickAddresses);
  call.caption = request.caption;
  call.text = request.profile;
  call.items = request.entries;
  std::optional<std::vector<std::string>> answer;
  call.answered = Take(addresses_, answer);
  call.answer = answer ? IDOK : IDCANCEL;
  return answer;
}

bool ScriptedUiServices::Help(QWidget* parent, const std::string& helpFile, unsigned command, unsigned long data) {
  UiCall& call = Record(Interaction::Help);
  call.text = helpFile.empty() ? AppHelpFile() : helpFile;
  call.style = command;
  call.data = data;
  call.answered = true;
  call.answer = helpInstalled_ ? IDOK : IDCANCEL;
  // Copied before MessageBox appends its own entry to calls_, after which the call reference is no
  // longer used. The log thus holds the Help call first and the message second.
  std::string file = call.text;
  // Without help files the user is told so, as the production services do.
  if (!helpInstalled_ && command != HELP_QUIT) MessageBox(parent, MissingHelpText(file), AppTitle(), MB_OK | MB_ICONINFORMATION);
  return helpInstalled_ || command == HELP_QUIT;
}

bool ScriptedUiServices::OpenUrl(QWidget*, const std::string& url) {
  UiCall& call = Record(Interaction::OpenUrl);
  call.text = url;
  call.answered = true;
  return true;
}

void ScriptedUiServices::BeginWaitCursor() {
  ++waitDepth_;
  // Keeps the deepest nesting reached, which remains readable after the waits have ended.
  if (waitDepth_ > maxWaitDepth_) maxWaitDepth_ = waitDepth_;
}

void ScriptedUiServices::EndWaitCursor() {
  // A surplus End is ignored, so the depth never goes negative.
  if (waitDepth_ > 0) --waitDepth_;
}

bool ScriptedUiServices::ManageDataSources(QWidget*) {
  UiCall& call = Record(Interaction::ManageDataSources);
  call.answered = true;
  return odbcAdmin_;
}

int ScriptedUiServices::TrackPopupMenu(QMenu& menu, const QPoint&) {
  UiCall& call = Record(Interaction::TrackPopupMenu);
  // A std::function so that the lambda can call itself for submenus. Their items are listed in
  // place, without an entry for the submenu itself: ids 10 and 11, the latter disabled, are logged
  // as "10" and "11 (disabled)".
  std::function<void(QMenu*)> list = [&](QMenu* m) {
    for (QAction* a : m->actions()) {
      if (a->isSeparator()) continue;
      if (a->menu()) {
        list(a->menu());
        continue;
      }
      call.items.push_back(std::to_string(a->data().toInt()) + (a->isEnabled() ? "" : " (disabled)"));
    }
  };
  list(&menu);
  int answer = 0;
  call.answered = Take(menus_, answer);
  // A disabled item cannot be chosen: the menu is dismissed instead.
  if (answer != 0) {
    QAction* item = FindCommandAction(&menu, answer);
    // An id that is not in the menu is treated like a disabled item, and the log keeps the
    // corrected 0, not the scripted id.
    if (!item || !item->isEnabled()) answer = 0;
  }
  call.answer = answer;
  return answer;
}

int ScriptedUiServices::ChooseFromList(QWidget*, const std::string& caption, const std::string& prompt,
                                       const std::vector<std::string>& items) {
  UiCall& call = Record(Interaction::ChooseFromList);
  call.caption = caption;
  call.text = prompt;
  call.items = items;
  int answer = -1;
  call.answered = Take(choices_, answer);
  // With three items a scripted 3 is out of range and becomes -1, the cancel answer.
  if (answer >= static_cast<int>(items.size())) answer = -1;
  call.answer = answer;
  return answer;
}

int ScriptedUiServices::RunModal(QDialog& dialog) {
  std::string name = dialog.objectName().toStdString();
  bool finished = false;
  QMetaObject::Connection c = QObject::connect(&dialog, &QDialog::finished, [&finished] { finished = true; });
  // Clears a result left by an earlier run of the same dialog object.
  dialog.setResult(0);
  dialog.show();
  auto it = dialogs_.find(name);
  bool answered = false;
  if (it != dialogs_.end() && !it->second.empty()) {
    // Copied out because pop_front destroys the queued handler before it is called.
    DialogHandler handler = it->second.front();
    // The last handler stays queued and serves every later run: with A and B queued, three runs
    // use A, B, B.
    if (it->second.size() > 1) it->second.pop_front();
    answered = true;
    handler(dialog);
  }
  // A dialog the handler left open is closed as Escape would close it.
  if (!finished) dialog.reject();
  // A dialog may override reject and stay open; done ends it so that the run always terminates.
  if (!finished) dialog.done(IDCANCEL);
  QObject::disconnect(c);
  dialog.hide();
  // Recorded only now, so requests made while the dialog was open come before it in the log, and
  // no reference into calls_ is held while the handler adds entries.
  UiCall& call = Record(Interaction::RunModal);
  call.text = name;
  call.answered = answered;
  call.answer = dialog.result();
  return dialog.result();
}

}  // namespace tqui
