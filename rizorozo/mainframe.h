// The design program's frames and document: the MDI main frame with menu
// 128, toolbar 128 and the status bar; the child frame of every document
// window with menu 129 and the help commands; the tree's document.
#pragma once
#include "platform/ui/mdi.h"

namespace riz {

// Menu 128 (no document window) and menu 129 (a document window is open).
tqui::MenuResource MainMenu();
tqui::MenuResource ChildMenu();
// Toolbar 128: command ids, 0 for a separator.
const std::vector<int>& ToolBarIds();
// The picture of a command's toolbar button (a Qt resource path).
QString ToolBarPicture(int id);

class CMainFrame : public tqui::MdiMainFrame {
  Q_OBJECT
 public:
  explicit CMainFrame(tqui::Application& app);
  // Loads the string and shows it in the status bar's message pane.
  void SetStatusText(int stringId) { SetMessageText(stringId); }
};

class CChildFrame : public tqui::ChildFrame {
  Q_OBJECT
 public:
  CChildFrame();
};

// The tree's document: no data, stores nothing.
class CRizorozoDoc : public tqui::Document {
  Q_OBJECT
 public:
  bool OnNewDocument() override {
    SetTitle("Rizorozo Objects");
    return true;
  }
};

}  // namespace riz
