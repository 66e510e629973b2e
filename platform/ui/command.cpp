// Command maps, the routing passes and the command actions.
#include "platform/ui/command.h"

#include <QAction>
#include <QMenu>
#include <QSignalBlocker>
#include <QWidget>
#include <memory>
#include <vector>

#include "platform/ui/uiservices.h"

namespace tqui {

// Keeps the handlers of a target by id and sends a command through them in separate passes.
// UpdateCommand lets the first update handler fill the CmdUI and probes for a command handler when
// the enabling is still open; ExecuteCommand asks it first, so a disabled command does not run.
// The action and menu functions build on these two. Registering the same id or the same range
// again replaces the earlier handler.
void CommandTarget::OnCommand(int id, std::function<void()> handler) { commands_[id] = std::move(handler); }

void CommandTarget::OnCommandRange(int first, int last, std::function<void(int)> handler) {
  ranges_[{first, last}] = std::move(handler);
}

void CommandTarget::OnUpdateCommand(int id, std::function<void(CmdUI&)> handler) {
  updates_[id] = std::move(handler);
}

bool CommandTarget::HandleOwn(int id, Pass pass, CmdUI* ui) {
  if (pass == Pass::Update) {
    auto it = updates_.find(id);
    if (it == updates_.end()) return false;
    it->second(*ui);
    return true;
  }
  if (auto it = commands_.find(id); it != commands_.end()) {
    if (pass == Pass::Execute) {
      // A copy: the handler may replace this target's maps.
      std::function<void()> handler = it->second;
      handler();
    }
    return true;
  }
  // Reached only without an exact handler for the id. Ranges are tried in order of their first id,
  // then their last: with 100-200 and 150-160 both present, 155 goes to 100-200.
  for (const auto& [range, handler] : ranges_) {
    if (id < range.first || id > range.second) continue;
    if (pass == Pass::Execute) {
      std::function<void(int)> copy = handler;
      copy(id);
    }
    return true;
  }
  return false;
}

bool CommandTarget::OnCmdMsg(int id, Pass pass, CmdUI* ui) { return HandleOwn(id, pass, ui); }

bool UpdateCommand(CommandTarget& root, int id, CmdUI& ui) {
  // The answer is not used: an update handler that sets only the text or the check mark leaves
  // enabled_ empty, and the probe still decides.
  root.OnCmdMsg(id, CommandTarget::Pass::Update, &ui);
  if (!ui.enabled_) ui.enabled_ = root.OnCmdMsg(id, CommandTarget::Pass::Probe, nullptr);
  return *ui.enabled_;
}

bool ExecuteCommand(CommandTarget& root, int id) {
  CmdUI ui(id);
  if (!UpdateCommand(root, id, ui)) return false;
  return root.OnCmdMsg(id, CommandTarget::Pass::Execute, nullptr);
}

QAction* MakeCommandAction(QWidget* owner, CommandTarget& root, int id, const QString& text) {
  auto* action = new QAction(text, owner);
  action->setData(id);
  action->setObjectName(QString::number(id));
  // The connection keeps a bare pointer, so root must live as long as owner and the action can
  // trigger.
  CommandTarget* target = &root;
  QObject::connect(action, &QAction::triggered, owner, [target, id] { ExecuteCommand(*target, id); });
  return action;
}

void UpdateAction(CommandTarget& root, QAction* action) {
  if (action->isSeparator() || action->menu()) return;
  bool ok = false;
  int id = action->data().toInt(&ok);
  if (!ok || id == 0) return;
  CmdUI ui(id);
  action->setEnabled(UpdateCommand(root, id, ui));
  if (ui.Check()) {
    action->setCheckable(true);
    // An indeterminate 2 shows as checked, since a QAction knows only two states.
    action->setChecked(*ui.Check() != 0);
  }
  if (ui.Text()) action->setText(QString::fromStdString(*ui.Text()));
}

void UpdateMenu(CommandTarget& root, QMenu* menu) {
  for (QAction* action : menu->actions()) {
    if (QMenu* sub = action->menu()) {
      UpdateMenu(root, sub);
      continue;
    }
    UpdateAction(root, action);
  }
}

int TrackPopupMenu(CommandTarget& root, QMenu& menu, const QPoint& globalPos) {
  UpdateMenu(root, &menu);
  // The items' own triggering is held back so that the chosen command runs
  // once, here, whichever services showed the menu.
  std::vector<std::unique_ptr<QSignalBlocker>> blocked;
  std::function<void(QMenu*)> block = [&](QMenu* m) {
    for (QAction* a : m->actions()) {
      blocked.push_back(std::make_unique<QSignalBlocker>(a));
      if (a->menu()) block(a->menu());
    }
  };
  block(&menu);
  int id = Ui().TrackPopupMenu(menu, globalPos);
  // Unblocked before the command runs, because its handler may delete or rebuild these actions.
  blocked.clear();
  if (id == 0) return 0;
  return ExecuteCommand(root, id) ? id : 0;
}

}  // namespace tqui
