// Command routing by command id.
//
// A command target keeps a map of command handlers and update handlers by
// id. A command goes along a chain of targets (active view, its document,
// its frame, the main frame, the application); the first target with a
// handler runs it. Menus, toolbars, accelerators and context menus share
// one enabling rule: an update handler anywhere in the chain decides; when
// none set the state, the command is enabled exactly when some target of
// the chain handles it. A disabled command never runs, whichever source
// sent it.
#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>

class QAction;
class QMenu;
class QString;
class QPoint;
class QWidget;

namespace tqui {

// What an update handler sets for one command.
class CmdUI {
 public:
  explicit CmdUI(int id) : id_(id) {}
  int Id() const { return id_; }
  void Enable(bool on = true) { enabled_ = on; }
  // 0 unchecked, 1 checked, 2 indeterminate.
  void SetCheck(int check = 1) { check_ = check; }
  void SetRadio(bool on = true) { check_ = on ? 1 : 0; }
  void SetText(const std::string& text) { text_ = text; }

  const std::optional<bool>& Enabled() const { return enabled_; }
  const std::optional<int>& Check() const { return check_; }
  const std::optional<std::string>& Text() const { return text_; }
  // The state the update pass settles on: an unset enabling is decided by
  // whether a handler exists.
  bool IsEnabled() const { return enabled_.value_or(false); }

 private:
  friend bool UpdateCommand(class CommandTarget& root, int id, CmdUI& ui);
  int id_;
  std::optional<bool> enabled_;
  std::optional<int> check_;
  std::optional<std::string> text_;
};

class CommandTarget {
 public:
  // What a routing pass asks of a target.
  enum class Pass { Execute, Update, Probe };

  virtual ~CommandTarget() = default;

  void OnCommand(int id, std::function<void()> handler);
  void OnCommandRange(int first, int last, std::function<void(int)> handler);
  void OnUpdateCommand(int id, std::function<void(CmdUI&)> handler);

  // Offers the command to this target and the targets it routes to; true
  // when one of them took it. Probe only asks whether a handler exists;
  // Update runs the first update handler (ui is then set).
  virtual bool OnCmdMsg(int id, Pass pass, CmdUI* ui);

 protected:
  // This target's own maps alone.
  bool HandleOwn(int id, Pass pass, CmdUI* ui);

 private:
  std::map<int, std::function<void()>> commands_;
  std::map<std::pair<int, int>, std::function<void(int)>> ranges_;
  std::map<int, std::function<void(CmdUI&)>> updates_;
};

// The enabling of a command along the chain that starts at root; true when
// it is enabled.
bool UpdateCommand(CommandTarget& root, int id, CmdUI& ui);
// Runs a command along the chain when it is enabled; true when it ran.
bool ExecuteCommand(CommandTarget& root, int id);

// A QAction that carries a command: its data is the id, its object name
// the id's digits, and triggering it runs the command along the chain.
QAction* MakeCommandAction(QWidget* owner, CommandTarget& root, int id, const QString& text);
// Applies the update pass to an action (enabled, checked, text).
void UpdateAction(CommandTarget& root, QAction* action);
// Applies it to every command action of a menu and its submenus.
void UpdateMenu(CommandTarget& root, QMenu* menu);
// A context menu: its items updated, shown through the UI services, and
// the chosen command run along the chain; the id run, 0 when none.
int TrackPopupMenu(CommandTarget& root, QMenu& menu, const QPoint& globalPos);

}  // namespace tqui
