// Loading of the setup library, which holds the connect prompt and the
// setup dialog over the windows layer. The driver itself stays free of Qt
// (isql and pyodbc load it into processes without a widget application), so
// the library is loaded only when a caller gives a window and a dialog is
// due; it is looked for beside the driver, then on the loader's path, and
// stays loaded once loaded (Qt does not survive being unloaded).
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "notesodbc/driver/driver.h"
#include "notesodbc/setup/setup_api.h"

namespace tqnsql {

std::string IsamDataDirectory();

void* SetupLibrarySymbol(const char* name) {
  static void* handle = [] {
    void* h = nullptr;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&SetupLibrarySymbol), &info) && info.dli_fname) {
      std::string path = info.dli_fname;
      size_t slash = path.rfind('/');
      if (slash != std::string::npos) h = dlopen((path.substr(0, slash + 1) + tqnsqlsetup::kLibraryName).c_str(),
                                                 RTLD_NOW | RTLD_LOCAL);
    }
    if (!h) h = dlopen(tqnsqlsetup::kLibraryName, RTLD_NOW | RTLD_LOCAL);
    return h;
  }();
  return handle ? dlsym(handle, name) : nullptr;
}

namespace {

char* Malloced(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  if (p) std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

bool ListServers(void* context, char** list) {
  std::string text;
  if (IsamListServers(*static_cast<IsamContext*>(context), &text) != 0) return false;
  return (*list = Malloced(text)) != nullptr;
}

bool ListDatabases(void* context, const char* server, char** list) {
  std::string text;
  if (IsamListDatabases(*static_cast<IsamContext*>(context), server ? server : "", &text) != 0) return false;
  return (*list = Malloced(text)) != nullptr;
}

bool DataDirectory(void*, char** path) { return (*path = Malloced(IsamDataDirectory())) != nullptr; }

void CopyCut(char* to, size_t max, const std::string& from) {
  size_t n = std::min(max, from.size());
  std::memcpy(to, from.data(), n);
  to[n] = 0;
}

}  // namespace

int ShowConnectPrompt(void* window, DbcRecord* dbc, std::string* server, std::string* database) {
  if (!window) return -1;
  auto prompt = reinterpret_cast<tqnsqlsetup::ConnectPromptFn>(SetupLibrarySymbol(tqnsqlsetup::kPromptEntry));
  if (!prompt) return -1;
  IsamContext ctx;
  ctx.connection = dbc;
  tqnsqlsetup::ConnectPromptRequest request;
  request.window = window;
  CopyCut(request.server, tqnsqlsetup::kServerMax, *server);
  CopyCut(request.database, tqnsqlsetup::kDatabaseMax, *database);
  request.notes = {&ctx, ListServers, ListDatabases, DataDirectory};
  int result = prompt(&request);
  if (result == 1) {
    *server = std::string(request.server, strnlen(request.server, tqnsqlsetup::kServerMax));
    *database = std::string(request.database, strnlen(request.database, tqnsqlsetup::kDatabaseMax));
  }
  return result;
}

}  // namespace tqnsql
