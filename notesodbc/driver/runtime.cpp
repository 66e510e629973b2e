// The runtime every entry stands on: the registry of live handles, the one
// process-wide lock, error posting, data-source settings and ODBC string
// arguments.
#include <odbcinst.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "notesodbc/driver/driver.h"

namespace tqnsql {

namespace {
// Keeps the sets of live handles that decide whether a pointer from the application may be used,
// and turns message ids into error records on a handle's list. It also reads data-source settings
// and ODBC string arguments with fixed limits. The sets do no locking of their own, so calls that
// touch them must be serialized by the caller.
std::unordered_set<void*>& Envs() {
  static std::unordered_set<void*> s;
  return s;
}
std::unordered_set<void*>& Dbcs() {
  static std::unordered_set<void*> s;
  return s;
}
std::unordered_set<void*>& Stmts() {
  static std::unordered_set<void*> s;
  return s;
}
}  // namespace

std::recursive_mutex& DriverLock() {
  static std::recursive_mutex m;
  return m;
}

// The pointer is only looked up, never dereferenced, so a freed or foreign one can be tested.
// Separate sets keep a connection handle from passing as a statement.
bool ValidEnv(void* h) { return h && Envs().count(h); }
bool ValidDbc(void* h) { return h && Dbcs().count(h); }
bool ValidStmt(void* h) { return h && Stmts().count(h); }
void RegisterEnv(EnvRecord* e) { Envs().insert(e); }
void RegisterDbc(DbcRecord* d) { Dbcs().insert(d); }
void RegisterStmt(StmtRecord* s) { Stmts().insert(s); }
void UnregisterEnv(EnvRecord* e) { Envs().erase(e); }
void UnregisterDbc(DbcRecord* d) { Dbcs().erase(d); }
void UnregisterStmt(StmtRecord* s) { Stmts().erase(s); }

// A message may begin with its SQLSTATE: "01004: Text cut" has the colon at index 5, so the state
// is "01004" and the text starts at index 7. Without that colon the state stays S1000 and the
// whole message is the text.
void PostTo(ErrorList& list, int32_t native, unsigned messageId, const std::string& argument) {
  ErrorRecord r;
  r.native = native;
  r.messageId = uint16_t(messageId);
  r.sqlState = "S1000";
  std::string message = LoadResString(messageId).substr(0, 511);
  std::string proper = message;
  if (message.size() >= 6 && message[5] == ':') {
    r.sqlState = message.substr(0, 5);
    proper = message.size() > 7 ? message.substr(7) : "";
  }
  // Only the first %s is filled in; without one the argument is dropped.
  if (auto p = proper.find("%s"); p != std::string::npos) proper.replace(p, 2, argument);
  r.text = LoadResString(61696);
  if (messageId >= 61667) r.text += LoadResString(61697);
  r.text += proper;
  if (r.text.size() > 511) r.text.resize(511);
  list.records.push_back(std::move(r));
}

void PostError(EnvRecord* env, DbcRecord* dbc, StmtRecord* stmt, int32_t native, unsigned messageId,
               const std::string& argument) {
  if (stmt) PostTo(stmt->errors, native, messageId, argument);
  else if (dbc) PostTo(dbc->errors, native, messageId, argument);
  else if (env) PostTo(env->errors, native, messageId, argument);
}

std::string GetSetting(const std::string& section, const std::string& key, const std::string& def, size_t max) {
  // An empty section would ask the installer for its list of sections instead.
  if (section.empty() || key.empty()) return def.substr(0, max);
  // Zero-filled, so the text reads as empty if the installer call writes nothing.
  std::vector<char> buf(max + 1, 0);
  int n = SQLGetPrivateProfileString(section.c_str(), key.c_str(), def.c_str(), buf.data(), int(buf.size()),
                                     LoadResString(61678).c_str());
  if (n < 0) n = 0;
  std::string out(buf.data(), strnlen(buf.data(), buf.size()));
  if (out.size() > max) out.resize(max);
  return out;
}

// The default travels as text, so a missing key parses back to def. "12abc" gives 12, and
// 3000000000 is held to 2147483647.
long GetIntSetting(const std::string& section, const std::string& key, long def) {
  std::string text = GetSetting(section, key, std::to_string(def), 254);
  if (text.empty()) return def;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str()) return 0;  // no digits: the value is 0, as an integer reading of the text
  if (errno == ERANGE || v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return long(v);
}

size_t ArgLength(const SQLCHAR* s, SQLINTEGER len) {
  if (!s) return 0;
  if (len == SQL_NTS) return std::strlen(reinterpret_cast<const char*>(s));
  return len < 0 ? 0 : size_t(len);
}

std::string ArgString(const SQLCHAR* s, SQLINTEGER len, size_t cut) {
  if (!s) return {};
  size_t n = ArgLength(s, len);
  // A given length may cover padding: "ABC" followed by two null bytes with len 5 yields "ABC".
  if (len != SQL_NTS) n = strnlen(reinterpret_cast<const char*>(s), n);
  if (n > cut) n = cut;
  return std::string(reinterpret_cast<const char*>(s), n);
}

}  // namespace tqnsql
