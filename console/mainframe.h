// The console's application object and main frame: the five document
// templates, menus, toolbar and status bar, the commands the frame itself
// handles (activity windows, help, web links, About), the enabling of the
// Service menu and the main window's saved placement.
#pragma once
#include <string>
#include <vector>

#include "platform/ui/mdi.h"

namespace hostconsole {

class CServersView;

// The console's registry key (placements) under HKEY_LOCAL_MACHINE.
inline constexpr const char* kConsoleKey = "Software\\Tormex Technology, Inc.\\Veltrane\\HostConsole";

class CMainFrame : public tqui::MdiMainFrame {
  Q_OBJECT
 public:
  explicit CMainFrame(tqui::Application& app);

  // The servers window's view, null when it is not open.
  CServersView* ServersView() const;
  // Opens or reuses the activity window of that template and kind for the
  // server selected in the servers tree; the document shown, null when none.
  class CServerActivityDoc* OpenActivityWindow(int templateId, int kind);
  // Whether the frame is closing (the servers window may close then).
  bool Closing() const { return closing_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void ActivityDetails();
  bool closing_ = false;
};

class CHostConsoleApp : public tqui::Application {
 public:
  CHostConsoleApp();
  ~CHostConsoleApp() override;
  // Start-up: the command line (program name first), templates, main frame,
  // servers window, help file and placement. False when start-up fails.
  bool InitInstance(const std::vector<std::string>& args);
  // Empties every servers document's list.
  void ExitInstance();
  CMainFrame* Frame() const { return frame_; }
  tqui::DocTemplate* Template(int resourceId) const;
  const std::string& HelpFilePath() const { return helpFile_; }

  // The help file beside a program path: what stands before
  // "HOSTCONSOLE.EXE" (compared in upper case) + "TQSERVER.HLP", or the
  // bare name when the program is named otherwise.
  static std::string HelpFileFor(const std::string& programPath);

 private:
  CMainFrame* frame_ = nullptr;
  std::string helpFile_;
};

// The running application.
CHostConsoleApp* ConsoleApp();

}  // namespace hostconsole
