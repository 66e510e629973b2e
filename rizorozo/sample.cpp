// The sample catalog of the screenshots and the benchmark.
#include "rizorozo/sample.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "catalog/tqsysaction.h"
#include "catalog/tqsyscats.h"
#include "catalog/tqsyslink.h"
#include "catalog/tqsysmapping.h"
#include "catalog/tqsysreplica.h"
#include "platform/registry/registry.h"

namespace riz {

// Sets up an SQLite data source through the ODBC ini files and fills a catalog with a fixed set of
// objects. The source function runs first: it writes the driver and data source entries, then
// points the registry key at the new name, so the last call decides which source the key names.
// The store function works on a catalog its caller has already opened and stops at the first
// failed insert. Links go in before the jobs, which refer to them by name.
std::string MakeSqliteCatalogSource(const std::string& dsn) {
  const char* home = std::getenv("TQ_HOME");
  // An environment variable that is set but empty counts as unset, here and for the two ini
  // locations below.
  std::string dir = home && *home ? home : "/tmp";
  const char* sys = std::getenv("ODBCSYSINI");
  const char* user = std::getenv("ODBCINI");
  std::string sysDir = sys && *sys ? sys : dir;
  std::filesystem::create_directories(sysDir);
  std::string inst = sysDir + "/odbcinst.ini";
  std::ifstream existing(inst);
  // A missing file reads as empty text, so the driver section is then added.
  std::string text((std::istreambuf_iterator<char>(existing)), std::istreambuf_iterator<char>());
  if (text.find("[SQLite3]") == std::string::npos)
    std::ofstream(inst, std::ios::app) << "[SQLite3]\nDescription=SQLite3 ODBC Driver\nDriver=libsqlite3odbc.so\n\n";
  std::string file = dir + "/" + dsn + ".db";
  std::string ini = user && *user ? user : sysDir + "/odbc.ini";
  // Appending keeps the sections of earlier calls: Sales, Archive and RizorozoSample end up side
  // by side in one file.
  std::ofstream(ini, std::ios::app) << "[" << dsn << "]\nDriver=SQLite3\nDatabase=" << file << "\nTimeout=5000\n\n";
  const char* key = tqreg::kRizorozoKey;
  tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatRootValue, "");
  tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatPathValue, "");
  tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatSessionValue, "");
  tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatDataSourceValue, dsn);
  tqreg::WriteNumber(HKEY_LOCAL_MACHINE, key, kSysCatConnectionTypeValue, TQ_CONN_ODBC);
  tqreg::WriteNumber(HKEY_LOCAL_MACHINE, key, kSysCatODBCTypeValue, TQ_ODBC_DSN);
  // The database file is named here but not created.
  return file;
}

bool StoreSampleObjects(CTQSysCats& cats, std::string& error) {
  // The error text is read right at the failed insert, before another catalog call can replace it.
  // Rows inserted earlier are not taken back here.
  auto fail = [&] {
    error = cats.GetNativeErrorText();
    return false;
  };
  struct L {
    const char* name;
    int type, odbc;
    const char* dsn;
    const char* server;
    const char* database;
  } links[] = {{"Sales orders", TQ_CONN_ODBC, TQ_ODBC_DSN, "Sales", "", ""},
               {"Archive", TQ_CONN_ODBC, TQ_ODBC_DSN, "Archive", "", ""},
               {"Customer mail", TQ_CONN_NOTES, 0, "", "", "customers.nsf"},
               {"Support inbox", TQ_CONN_EXCHANGE, 0, "", "Mailbox - Support", "Inbox\\Cases"}};
  for (const L& l : links) {
    CTQSysLink link;
    link.LinkName = l.name;
    link.ConnectionType = l.type;
    link.ODBCType = l.odbc;
    link.DataSourceName = l.dsn;
    link.ServerName = l.server;
    link.DatabaseName = l.database;
    if (link.Insert(&cats) != 0) return fail();
  }
  // Both link names must match entries of the links table exactly: "Cases to orders" reads from
  // "Support inbox" and writes to "Sales orders".
  struct J {
    const char* name;
    int type;
    const char* src;
    const char* dst;
  } jobs[] = {{"Orders to archive", TQ_SYSCAT_REPLICATION, "Sales orders", "Archive"},
              {"Customers both ways", TQ_SYSCAT_REPLICATION, "Customer mail", "Sales orders"},
              {"Cases to orders", TQ_SYSCAT_IMPORT_EXPORT, "Support inbox", "Sales orders"}};
  for (const J& j : jobs) {
    CTQSysReplica job;
    job.ReplicaName = j.name;
    job.SysCatType = j.type;
    job.SrcLinkName = j.src;
    job.ReplicaLinkName = j.dst;
    job.SrcRelation = "orders";
    job.ReplicaTableName = "orders";
    job.ReplicaType = 1;
    job.ReplicaEvents = 7;
    if (job.Insert(&cats) != 0) return fail();
  }
  // Naming std::pair in the first element fixes the list's type, so the second can be plain
  // braces. One action is enabled and one disabled.
  for (auto [name, enabled] : {std::pair{"Mail the sales team", 1}, {"Log large orders", 0}}) {
    CTQSysAction action;
    action.ActionName = name;
    action.ActionType = 1;
    action.ActionScript = "TQResult = 1";
    action.Enabled = enabled;
    if (action.Insert(&cats) != 0) return fail();
  }
  for (auto [name, type, enabled] : {std::tuple{"Country codes", TQ_MAPPING_TABLE, 1},
                                     {"Upper-case names", TQ_MAPPING_SCRIPT, 0}}) {
    CTQSysMapping mapping;
    mapping.MappingName = name;
    mapping.MappingType = type;
    mapping.Enabled = enabled;
    if (mapping.Insert(&cats) != 0) return fail();
  }
  return true;
}

}  // namespace riz
