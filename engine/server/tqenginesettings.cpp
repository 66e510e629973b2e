// Reading the engine's store locations and waits from the Server key.
#include "engine/server/tqenginesettings.h"

#include <vector>

#include "platform/registry/registry.h"

namespace tqengine {
namespace {

// Values are read through a 1024-byte buffer: one that does not fit (with
// its terminating zero) counts as missing.
constexpr DWORD kValueBuffer = 1024;

// Changes out only on success, so a caller's earlier value survives a missing, over-long or
// non-text value.
bool ReadText(HKEY key, const char* name, std::string& out) {
  // The extra zeroed byte lies beyond the size offered to the registry, so text stored without a
  // terminator still ends inside the buffer.
  std::vector<char> buf(kValueBuffer + 1, '\0');
  DWORD type = 0, size = kValueBuffer;
  if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size) != ERROR_SUCCESS)
    return false;
  // Expandable strings are accepted but not expanded: a %NAME% part reaches the caller as written.
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  // Up to the first zero or the byte count, whichever comes first.
  out.assign(buf.data(), std::min<std::size_t>(size, std::char_traits<char>::length(buf.data())));
  return true;
}

bool ReadDword(HKEY key, const char* name, DWORD& out) {
  DWORD type = 0, value = 0, size = sizeof value;
  if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS)
    return false;
  if (size != sizeof value) return false;
  out = value;
  return true;
}

// Filled by position from the brace lists below; as the members share one type, a swapped pair
// would compile and read the wrong value.
struct StoreValueNames {
  const char* session;
  const char* root;
  const char* path;
  const char* dataSource;
  const char* connectionType;
  const char* odbcType;
};

// On failure out is left untouched; error, when given, receives the result of opening the key even
// on success.
bool ReadStore(const StoreValueNames& names, StoreSettings& out, LONG* error) {
  HKEY key = nullptr;
  LONG rc = RegOpenKeyEx(HKEY_LOCAL_MACHINE, tqreg::kServerKey, 0, KEY_ALL_ACCESS, &key);
  if (error) *error = rc;
  if (rc != ERROR_SUCCESS) return false;
  // Clears what an earlier read left, so the ignored ReadText results below mean empty fields, not
  // stale ones.
  out = StoreSettings{};
  ReadText(key, names.session, out.session);
  ReadText(key, names.root, out.root);
  ReadText(key, names.path, out.path);
  ReadText(key, names.dataSource, out.dataSource);
  DWORD n = 0;
  // A number that names no kind counts as missing.
  out.connectionType = ReadDword(key, names.connectionType, n) && KnownConnectionType(static_cast<long>(n))
                           ? static_cast<TQConnectionType>(n)
                           : TQ_CONN_EXCHANGE;
  // n may still hold the connection type here; the && keeps it from being used when the ODBC value
  // is missing.
  out.odbcType = ReadDword(key, names.odbcType, n) && KnownODBCType(static_cast<long>(n)) ? static_cast<TQODBCType>(n)
                                                                                          : TQ_ODBC_NONE;
  RegCloseKey(key);
  return true;
}

}  // namespace

// With path "Store", an Exchange store gives "Store\Replication" and other kinds give "Store".
std::string StoreSettings::ReplicationPath() const {
  return connectionType == TQ_CONN_EXCHANGE ? path + "\\Replication" : path;
}

Timings ReadTimings() {
  Timings t;
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, tqreg::kServerKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return t;
  auto take = [&](const char* name, int& field) {
    DWORD v = 0;
    // The limit is one day, 86400000 ms, which fits an int. A larger value is ignored rather than
    // clamped, so the default stays; 0 is accepted.
    if (ReadDword(key, name, v) && v <= 24u * 3600u * 1000u) field = static_cast<int>(v);
  };
  take("Engine Dispatcher Wait", t.dispatcherWaitMs);
  take("Engine Lock Wait", t.lockWaitMs);
  take("Engine Finished Retention", t.finishedRetentionMs);
  take("Engine Stop Delay", t.stopDelayMs);
  take("Engine Stop Join", t.stopJoinMs);
  take("Engine Scheduler Poll", t.schedulerPollMs);
  RegCloseKey(key);
  return t;
}

bool ReadLogSettings(StoreSettings& out, LONG* error) {
  return ReadStore({"Log Session", "Log Root", "Log Path", "Log Data Source", "Log Connection Type", "Log ODBC Type"},
                   out, error);
}

// True means only that the key opened: with no catalog values set, the result is empty strings and
// the default types, and a bad location shows only when the store is opened.
bool ReadCatalogSettings(StoreSettings& out, LONG* error) {
  return ReadStore({"System Catalog Session", "System Catalog Root", "System Catalog Path",
                    "System Catalog Data Source", "System Catalog Connection Type", "System Catalog ODBC Type"},
                   out, error);
}

// A stored 0 and a failed read look the same to the caller.
TQLong GetSchedulerPollInterval() {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, tqreg::kServerKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return 0;
  DWORD v = 0;
  bool ok = ReadDword(key, "SchedulerPollinterval", v);
  RegCloseKey(key);
  return ok ? static_cast<TQLong>(v) : 0;
}

TQLong GetMaximumThreads() {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, tqreg::kServerKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  DWORD v = 0;
  bool ok = ReadDword(key, "MaximumThreads", v);
  RegCloseKey(key);
  // Above 4096 the value counts as unreadable: 4096 is returned as it is, 4097 gives 0.
  return ok && v <= 4096 ? static_cast<TQLong>(v) : 0;
}

}  // namespace tqengine
