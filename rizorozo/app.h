// CRizorozoApp: the design program's application object. It holds the one
// system catalog every editor reads and writes, the catalog session type the
// command line chose and the program's help file, and runs the start-up
// (splash, frames, catalog open with the Options dialog's one retry) and the
// shut-down.
#pragma once
#include <memory>
#include <string>

#include "catalog/tqsyscats.h"
#include "foundation/dilmaker/tqclassfactory.h"
#include "platform/ui/mdi.h"

namespace riz {

class CMainFrame;

// The catalog session type of a command line: 3 when the whole line is
// "GroupWise" in any letter case (no trimming), else 2.
TQConnectionType SessionTypeFromCommandLine(const std::string& commandLine);
// The directory of the program file, with its trailing "/", exactly as the
// path gives it; empty when the path names no directory.
std::string ProgramDirectory(const std::string& modulePath);

class CRizorozoApp : public tqui::Application {
 public:
  CRizorozoApp();
  ~CRizorozoApp() override;

  // The application object of the process (null before one exists).
  static CRizorozoApp* Current();

  // The start-up sequence; false ends the program. commandLine is the whole
  // command line after the program name, modulePath the program file.
  bool InitInstance(const std::string& commandLine, const std::string& modulePath);
  // The shut-down sequence.
  int ExitInstance();

  TQConnectionType SessionType() const { return sessionType_; }
  CTQSysCats* Catalog() const { return catalog_.get(); }
  CTQClassFactory& Factory() { return factory_; }
  CMainFrame* Frame() const;
  const std::string& HelpFile() const { return helpFile_; }
  const std::string& ProgramDir() const { return programDir_; }

  // Closes the catalog and opens and reads a new one in its place: the
  // Refresh command. False, with the failure shown, when it did not open or
  // read; the catalog is then an unopened object without collections.
  bool ReopenCatalog();
  // The first open and read of start-up (steps 6 to 8).
  bool OpenCatalogAtStartUp();

 private:
  void RegisterTemplates();
  void RegisterCommands();

  TQConnectionType sessionType_ = TQ_CONN_EXCHANGE;
  std::string helpFile_;
  std::string previousHelpFile_;
  std::string programDir_;
  CTQClassFactory factory_;
  std::unique_ptr<CTQSysCats> catalog_;
  bool exited_ = false;
};

// The process's catalog (null before start-up opened one).
CTQSysCats* SysCats();

}  // namespace riz
