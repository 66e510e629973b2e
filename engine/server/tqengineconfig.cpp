// The configuration and catalog-list operations of the engine interface:
// the Server key read and written cell by cell, and the names of the jobs
// and connections of the system catalog.
#include <chrono>
#include <thread>
#include <vector>

#include "catalog/tqsyslink.h"
#include "catalog/tqsysreplica.h"
#include "catalog/tqsysstore.h"
#include "engine/server/tqenginecatalog.h"
#include "engine/server/tqengineroutines.h"
#include "engine/server/tqtaskmanager.h"
#include "platform/protect/protect.h"
#include "platform/registry/registry.h"

namespace tqengine {
namespace {

// The limit in bytes for a stored text with its terminator, so 1023 characters are the most that
// fit.
constexpr DWORD kValueBuffer = 1024;

// Ties one registry value to one field of a record. Either text or number is set, never both, and
// the pointers lead into the record, which must outlive the cell.
struct Cell {
  const char* value;
  std::string* text = nullptr;
  TQLong* number = nullptr;
  bool password = false;
};

// Reading and writing both walk this one table, so a value added here is handled in both
// directions under the same name.
std::vector<Cell> Cells(TQServerConfigRecord& r) {
  return {{"System Catalog Session", &r.catalogSession},
          {"System Catalog Root", &r.catalogRoot},
          {"System Catalog Path", &r.catalogPath},
          {"System Catalog Data Source", &r.catalogDataSource},
          {"System Catalog Login", &r.catalogLogin},
          {"System Catalog Password", &r.catalogPassword, nullptr, true},
          {"System Catalog Connection Type", nullptr, &r.catalogConnectionType},
          {"System Catalog ODBC Type", nullptr, &r.catalogOdbcType},
          {"Log Session", &r.logSession},
          {"Log Root", &r.logRoot},
          {"Log Path", &r.logPath},
          {"Log Data Source", &r.logDataSource},
          {"Log Login", &r.logLogin},
          {"Log Password", &r.logPassword, nullptr, true},
          {"Log Connection Type", nullptr, &r.logConnectionType},
          {"Log ODBC Type", nullptr, &r.logOdbcType},
          {"SchedulerPollinterval", nullptr, &r.schedulerPollInterval},
          {"MaximumThreads", nullptr, &r.maximumThreads},
          {"GeneratePerformanceCounters", nullptr, &r.generatePerformanceCounters}};
}

}  // namespace

TQServerConfigRecord ReadServerConfig() {
  TQServerConfigRecord r;  // the defaults: empty texts, connection types 2, other numbers 0
  HKEY key = nullptr;
  // An engine without its key is answered with the defaults, not with an error.
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, tqreg::kServerKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return r;
  for (Cell& c : Cells(r)) {
    if (c.text) {
      // The extra zero byte lies beyond the size given to the query, so even 1024 bytes stored
      // without a terminator end inside the buffer.
      std::vector<char> buf(kValueBuffer + 1, '\0');
      DWORD type = 0, size = kValueBuffer;
      // A missing value, one of another type and one too long for the buffer are all passed over,
      // and the field keeps its default.
      if (RegQueryValueEx(key, c.value, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size) != ERROR_SUCCESS ||
          (type != REG_SZ && type != REG_EXPAND_SZ))
        continue;
      // The size reported counts the terminator: "abc" gives size 4 and length 3, so 3 characters
      // are taken. Stored without a terminator it gives 3 and 3, with the same result.
      std::string stored(buf.data(), std::min<std::size_t>(size, std::char_traits<char>::length(buf.data())));
      if (c.password) {
        std::string clear, error;
        // A value that cannot be made clear is not sent: its cell stays empty.
        if (tqprotect::Unprotect(stored, clear, error)) *c.text = clear;
      } else {
        *c.text = stored;
      }
    } else {
      DWORD type = 0, value = 0, size = sizeof value;
      // The number is taken only when exactly four bytes came back; otherwise the default stays.
      if (RegQueryValueEx(key, c.value, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
          size == sizeof value)
        *c.number = static_cast<TQLong>(value);
    }
  }
  RegCloseKey(key);
  r.errorCode = 0;
  return r;
}

TQLong WriteServerConfig(const TQServerConfigRecord& record) {
  // Cells needs a record it may point into for writing, so it works on a copy and the caller's
  // record stays as it is.
  TQServerConfigRecord r = record;
  // Every text as it will be stored (passwords protected), checked before
  // anything is written: a text that ReadServerConfig could not read back
  // whole is refused (ERROR_INVALID_DATA) rather than stored and then
  // answered as empty.
  std::vector<Cell> cells = Cells(r);
  // Runs parallel to cells by index; the entries of number cells stay empty and are not used.
  std::vector<std::string> stored(cells.size());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const Cell& c = cells[i];
    if (!c.text) continue;
    stored[i] = *c.text;
    // An empty password is stored as an empty text, without going through Protect.
    if (c.password && !stored[i].empty()) {
      try {
        stored[i] = tqprotect::Protect(stored[i]);
      } catch (const std::exception&) {
        return ERROR_CANTWRITE;  // never stored in clear
      }
    }
    // The check is on the protected form, since that is what has to fit. 1023 bytes pass and 1024
    // are refused; a zero byte inside would cut the text short when it is read back.
    if (stored[i].size() + 1 > kValueBuffer || stored[i].find('\0') != std::string::npos) return ERROR_INVALID_DATA;
  }
  HKEY key = nullptr;
  // The key is not created here: an engine without one is not configured.
  LONG rc = RegOpenKeyEx(HKEY_LOCAL_MACHINE, tqreg::kServerKey, 0, KEY_ALL_ACCESS, &key);
  if (rc != ERROR_SUCCESS) return rc;
  // A failed write does not stop the loop or undo earlier ones. If the third and fifth values
  // fail, all the others are stored and the third one's code is returned.
  TQLong first = 0;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    Cell& c = cells[i];
    LONG w = ERROR_SUCCESS;
    if (c.text) {
      const std::string& value = stored[i];
      w = RegSetValueEx(key, c.value, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>(value.size() + 1));
    } else {
      DWORD v = static_cast<DWORD>(*c.number);
      w = RegSetValueEx(key, c.value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    }
    if (w != ERROR_SUCCESS && first == 0) first = w;
  }
  RegCloseKey(key);
  return first;
}

TQLong CEngineRoutines::EngQueryServerConfig(std::vector<TQServerConfigRecord>& records) {
  // The same lock is held while the configuration is set, so a query through this object does not
  // see half of a new one.
  std::lock_guard lock(m_configLock);
  records = {ReadServerConfig()};
  return 0;
}

TQLong CEngineRoutines::EngSetServerConfig(const TQServerConfigRecord& record) {
  std::lock_guard lock(m_configLock);
  return WriteServerConfig(record);
}

TQLong CEngineRoutines::ReadCatalogColumn(const char* table, const char* column, std::vector<TQStringItem>& out) {
  out.clear();
  // Waits for the engine to be running, 100 ms at a time: with engineWaitTries at 50 it gives up
  // after about 5 seconds, and with 0 it does not wait at all.
  for (int i = 0; m_manager->GetEngineState() != kEngineRunning; ++i) {
    if (i >= m_hooks.engineWaitTries) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::string error;
  auto cats = OpenCatalog(m_manager->CatalogSettings(), error);
  // As with an engine that is not running, the caller gets 0 and an empty list, so the return
  // value does not tell these cases from a catalog without entries.
  if (!cats) return 0;
  tqsysstore::SelectQuery query;
  query.table = table;
  // Compared as a string, so the characters count and not the address. The row class chosen from
  // it decides which key GetKey returns below.
  bool jobs = std::string(table) == kSysReplicationTable;
  if (jobs)
    query.make = [] { return std::make_unique<CTQSysReplica>(); };
  else
    query.make = [] { return std::make_unique<CTQSysLink>(); };
  std::vector<TQStringItem> names;
  TQLong rc = tqsysstore::Select(cats.get(), query, [&](std::unique_ptr<CTQSysCatObject> row) {
    std::string name = row->GetKey();
    // Rows without a key are left out, and once kItemListMax names are held the remaining rows are
    // read but not kept.
    if (!name.empty() && names.size() < kItemListMax) names.push_back({name});
  });
  (void)column;
  // The names are handed over only after a complete read, so a list broken off by an error is
  // never shown as the whole.
  if (rc == 0) out = std::move(names);
  return 0;
}

TQLong CEngineRoutines::EngQueryAvailableTasks(std::vector<TQStringItem>& jobNames) {
  return ReadCatalogColumn(kSysReplicationTable, "ReplicaName", jobNames);
}

TQLong CEngineRoutines::EngQueryConnections(std::vector<TQStringItem>& linkNames) {
  return ReadCatalogColumn(kSysLinkTable, "LinkName", linkNames);
}

}  // namespace tqengine
