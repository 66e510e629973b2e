// What the Notes ODBC driver and its setup library share: the name of the
// library, which the driver loads only when it has a window to show a
// dialog over, and the connect prompt's request. The driver keeps no Qt of
// its own; the library carries the connect prompt and the data-source
// setup dialog (and ConfigDSN for the installer's Setup= line).
#pragma once
#include <cstddef>

namespace tqnsqlsetup {

inline constexpr const char* kLibraryName = "libtqnsqlsetup.so";
inline constexpr const char* kPromptEntry = "TqnsqlConnectPrompt";
inline constexpr size_t kServerMax = 64, kDatabaseMax = 144;

// The Notes side the prompt needs, answered by the driver. Each list is
// comma-separated; a list call answers false when the list cannot be had.
struct NotesLists {
  void* context = nullptr;
  bool (*listServers)(void* context, char** list) = nullptr;  // *list malloc'ed, freed by the caller
  bool (*listDatabases)(void* context, const char* server, char** list) = nullptr;
  bool (*dataDirectory)(void* context, char** path) = nullptr;
};

struct ConnectPromptRequest {
  size_t size = sizeof(ConnectPromptRequest);  // checked by the library
  void* window = nullptr;                      // the caller's window (a QWidget*, or any handle)
  char server[kServerMax + 1] = {0};           // in: the server given; out: the one chosen
  char database[kDatabaseMax + 1] = {0};       // in: the database given; out: the one chosen
  NotesLists notes;
};

// The prompt: 1 OK (server and database filled), 0 cancelled, -1 cannot be
// shown (no display, no widget application possible).
using ConnectPromptFn = int (*)(ConnectPromptRequest* request);

}  // namespace tqnsqlsetup
