// Menu and toolbar resources: a menu bar or popup written as a tree of
// items (text with its "&" mnemonic and "\t" accelerator text, command id,
// separators, submenus) and a toolbar as a list of command ids with 0 for a
// separator. Built into Qt menus and toolbars whose items are command
// actions (see command.h); item texts of the string table give each
// command's status-bar prompt and tool tip.
#pragma once
#include <QString>
#include <initializer_list>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QToolBar;
class QWidget;

namespace tqui {

class CommandTarget;

struct MenuItem {
  std::string text;  // empty with id 0 and no children: a separator
  int id = 0;
  std::vector<MenuItem> children;  // a submenu when not empty

  static MenuItem Separator() { return MenuItem{}; }
  static MenuItem Popup(std::string text, std::vector<MenuItem> children) {
    return MenuItem{std::move(text), 0, std::move(children)};
  }
  bool IsSeparator() const { return id == 0 && children.empty(); }
};

struct MenuResource {
  int id = 0;
  std::vector<MenuItem> items;  // the menu bar's popups
};

// Fills a menu bar (cleared first) or a popup menu; every popup updates its
// items from the chain of root when it opens.
void BuildMenuBar(QMenuBar* bar, const MenuResource& menu, CommandTarget& root);
void BuildMenu(QMenu* menu, const std::vector<MenuItem>& items, CommandTarget& root);
// Fills a toolbar with command actions in this order (0: a separator); the
// button text is the tool tip, the status tip the prompt.
void BuildToolBar(QToolBar* bar, const std::vector<int>& ids, CommandTarget& root);
// The action of a command in a menu tree; null when none.
QAction* FindCommandAction(QMenu* menu, int id);

}  // namespace tqui
