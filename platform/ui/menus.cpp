// Building menus and toolbars from their resources.
#include "platform/ui/menus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include "platform/ui/command.h"
#include "platform/ui/stringtable.h"

namespace tqui {

// Submenus recurse through this function, so each popup at every depth connects its own update and
// refreshes just when it opens itself.
void BuildMenu(QMenu* menu, const std::vector<MenuItem>& items, CommandTarget& root) {
  for (const MenuItem& item : items) {
    // Tested before the children, and the text plays no part: an item with id 0, no children and
    // some text still becomes a separator.
    if (item.IsSeparator()) {
      menu->addSeparator();
    } else if (!item.children.empty()) {
      QMenu* sub = menu->addMenu(QString::fromStdString(item.text));
      BuildMenu(sub, item.children, root);
    } else {
      QAction* action = MakeCommandAction(menu, root, item.id, QString::fromStdString(item.text));
      action->setStatusTip(QString::fromStdString(CommandPrompt(item.id)));
      menu->addAction(action);
    }
  }
  // The lambda keeps a plain pointer to root, so root must outlive the menu. Passing the menu as
  // context ends the connection when the menu is destroyed.
  CommandTarget* target = &root;
  QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, target] { UpdateMenu(*target, menu); });
}

void BuildMenuBar(QMenuBar* bar, const MenuResource& resource, CommandTarget& root) {
  bar->clear();
  bar->setObjectName(QString::number(resource.id));
  for (const MenuItem& popup : resource.items) {
    // A childless item with an id sits on the bar as a direct command. A childless item with id 0
    // becomes an empty popup here, not a separator as inside BuildMenu.
    if (popup.children.empty() && popup.id != 0) {
      bar->addAction(MakeCommandAction(bar, root, popup.id, QString::fromStdString(popup.text)));
      continue;
    }
    QMenu* menu = bar->addMenu(QString::fromStdString(popup.text));
    BuildMenu(menu, popup.children, root);
  }
}

void BuildToolBar(QToolBar* bar, const std::vector<int>& ids, CommandTarget& root) {
  bar->clear();
  for (int id : ids) {
    if (id == 0) {
      bar->addSeparator();
      continue;
    }
    std::string tip = CommandTip(id);
    // Without a tip the button text falls back to the id in digits, so id 120 shows "120".
    QAction* action = MakeCommandAction(bar, root, id, QString::fromStdString(tip.empty() ? std::to_string(id) : tip));
    action->setToolTip(QString::fromStdString(tip));
    action->setStatusTip(QString::fromStdString(CommandPrompt(id)));
    bar->addAction(action);
  }
}

// Searches depth first in menu order, so the first of several actions with the same id wins. An
// entry that opens a submenu is searched but never returned itself.
QAction* FindCommandAction(QMenu* menu, int id) {
  for (QAction* action : menu->actions()) {
    if (QMenu* sub = action->menu()) {
      if (QAction* found = FindCommandAction(sub, id)) return found;
      continue;
    }
    if (!action->isSeparator() && action->data().toInt() == id) return action;
  }
  return nullptr;
}

}  // namespace tqui
