// The scripted UI services of the tests: every call is recorded, and each
// kind of interaction takes its answer from a queue the test filled. An
// interaction without a scripted answer takes the answer a user closing it
// at once would give (the default button of a message box, Cancel for the
// dialogs, nothing chosen) and counts as unanswered. No call ever waits in a
// modal loop: the programs' own dialogs run a handler registered for their
// name, which drives the dialog through its controls and buttons.
#pragma once
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/uiservices.h"

namespace tqui {

enum class Interaction {
  MessageBox,
  ChooseFile,
  ChooseDirectory,
  BrowseMessageFolder,
  PickAddresses,
  Help,
  OpenUrl,
  ManageDataSources,
  TrackPopupMenu,
  ChooseFromList,
  RunModal,
};

// One recorded call. Which members are filled depends on the kind:
// message box: text, caption, style, answer; file dialog: text = title,
// detail = initial path, extra = filter; help: text = help file, style =
// command, data; web address: text; popup menu: items = "id" or "id
// (disabled)" per command item; list choice: caption, text = prompt, items;
// modal dialog: text = the dialog's object name, answer its result
// (recorded when the dialog ends, after what its handler caused).
struct UiCall {
  Interaction kind;
  std::string text;
  std::string caption;
  unsigned style = 0;
  unsigned long data = 0;
  std::string detail;
  std::string extra;
  std::vector<std::string> items;
  int answer = 0;
  bool answered = false;
  int waitDepth = 0;  // wait cursors shown at the time of the call
};

class ScriptedUiServices : public UiServices {
 public:
  using DialogHandler = std::function<void(QDialog&)>;

  // Answers, consumed in order per kind.
  void AnswerMessage(int buttonId) { messages_.push_back(buttonId); }
  void AnswerFile(std::optional<std::string> path) { files_.push_back(std::move(path)); }
  void AnswerDirectory(std::optional<std::string> path) { directories_.push_back(std::move(path)); }
  void AnswerFolder(std::optional<MessageFolderChoice> choice) { folders_.push_back(std::move(choice)); }
  void AnswerAddresses(std::optional<std::vector<std::string>> names) { addresses_.push_back(std::move(names)); }
  void AnswerMenu(int commandId) { menus_.push_back(commandId); }
  void AnswerChoice(int index) { choices_.push_back(index); }
  // The handler that runs when a dialog of this object name (a dialog's
  // name is its template id) is shown modally; it runs once per queued
  // entry, the last one stays for further calls.
  void OnDialog(const std::string& name, DialogHandler handler) { dialogs_[name].push_back(std::move(handler)); }
  // Whether help files are installed (without them a help call shows the
  // missing-help message box) and whether an ODBC administrator runs.
  void SetHelpInstalled(bool installed) { helpInstalled_ = installed; }
  void SetOdbcAdministrator(bool available) { odbcAdmin_ = available; }

  const std::vector<UiCall>& Calls() const { return calls_; }
  std::vector<UiCall> CallsOf(Interaction kind) const;
  // The texts of the message boxes shown, in order.
  std::vector<std::string> Messages() const;
  int Unanswered() const;
  int WaitDepth() const { return waitDepth_; }
  int MaxWaitDepth() const { return maxWaitDepth_; }
  void ClearCalls() { calls_.clear(); }

  int MessageBox(QWidget* parent, const std::string& text, const std::string& caption, unsigned style) override;
  std::optional<std::string> ChooseFile(QWidget* parent, const FileDialogRequest& request) override;
  std::optional<std::string> ChooseDirectory(QWidget* parent, const std::string& title,
                                             const std::string& initial) override;
  std::optional<MessageFolderChoice> BrowseMessageFolder(QWidget* parent, const MessageFolderRequest& request) override;
  std::optional<std::vector<std::string>> PickAddresses(QWidget* parent, const AddressBookRequest& request) override;
  bool Help(QWidget* parent, const std::string& helpFile, unsigned command, unsigned long data) override;
  bool OpenUrl(QWidget* parent, const std::string& url) override;
  void BeginWaitCursor() override;
  void EndWaitCursor() override;
  bool ManageDataSources(QWidget* parent) override;
  int TrackPopupMenu(QMenu& menu, const QPoint& globalPos) override;
  int ChooseFromList(QWidget* parent, const std::string& caption, const std::string& prompt,
                     const std::vector<std::string>& items) override;
  int RunModal(QDialog& dialog) override;

 private:
  UiCall& Record(Interaction kind);
  template <typename T>
  static bool Take(std::deque<T>& queue, T& out) {
    if (queue.empty()) return false;
    out = std::move(queue.front());
    queue.pop_front();
    return true;
  }

  std::vector<UiCall> calls_;
  std::deque<int> messages_;
  std::deque<std::optional<std::string>> files_;
  std::deque<std::optional<std::string>> directories_;
  std::deque<std::optional<MessageFolderChoice>> folders_;
  std::deque<std::optional<std::vector<std::string>>> addresses_;
  std::deque<int> menus_;
  std::deque<int> choices_;
  std::map<std::string, std::deque<DialogHandler>> dialogs_;
  bool helpInstalled_ = false;
  bool odbcAdmin_ = true;
  int waitDepth_ = 0;
  int maxWaitDepth_ = 0;
};

}  // namespace tqui
