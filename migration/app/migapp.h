// The migration tools application: the Notes run time and one message-store
// session (the default profile) kept for the whole run, the start-up and
// exit sequence, and the program's texts.
#pragma once
#include <string>

#include "platform/mapi/extended/mapixif.h"

namespace migtools {

class CTQExMigToolsApp {
 public:
  // Notes, then the default profile's logon; false with the user told why.
  bool InitInstance();
  void ExitInstance();
  tqmapix::IMAPISession* Session() const { return session_; }
  // Tests and the screenshot companion hand in a session of their own
  // (the application releases it at exit).
  void SetSession(tqmapix::IMAPISession* session) { session_ = session; }
  bool NotesReady() const { return notes_; }

 private:
  tqmapix::IMAPISession* session_ = nullptr;
  bool notes_ = false;
  bool mapi_ = false;
};

CTQExMigToolsApp& App();

// The program's string table, title and resources.
void LoadMigToolsStrings();
// Registers the program's pictures (the splash and the wizards').
void InitMigToolsResources();
inline constexpr const char* kAppTitle = "TQ.Quorvane Migration and Co-existence Tools";

}  // namespace migtools
