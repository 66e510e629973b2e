// The diagnostic dump: the engine's state as readable text for its developers
// (catalog tables, the statement's strings, parse trees, FieldInfo lists,
// result rows, parameters and, through a hook the planner fills, query blocks
// and access plans). Every line ends with CR LF. Nothing is written unless the
// data source asks for it with the ODBC.INI key "DiagnosticDump": "1" writes
// under $TQ_HOME/notesodbc-dump, any other text names the directory; empty or
// "0" writes nothing. The files ("debug.out", "debug1.out") are made with
// mode 0600, and parameter values are never written, only their numbers and
// types.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "notesodbc/engine/catalog.h"
#include "notesodbc/engine/field_info.h"
#include "notesodbc/engine/parsetree.h"

namespace tqnsql {

struct DbcRecord;
struct StmtRecord;

// The directory the connection's data source dumps into; empty when off.
std::string DumpDirectory(const DbcRecord& dbc);

// ---- the dump file "debug.out": one process-wide handle
// Creates (or empties) dir/debug.out, making dir (mode 0700) when missing;
// false when it cannot. An open dump is closed first.
bool DumpOpen(const std::string& dir);
void DumpClose();
bool DumpIsOpen();
// Writes text to the open dump; nothing when none is open.
void DumpWrite(const std::string& text);

// ---- the texts the dump writes
std::string DumpTitle(const std::string& title);
std::string DumpSysRelation(const Catalog& cat);
std::string DumpSysField(const Catalog& cat);
std::string DumpSysIndex(const Catalog& cat);
std::string DumpSysKey(const Catalog& cat);
std::string DumpSysView(const Catalog& cat);
std::string DumpSysSynonym(const Catalog& cat);
std::string DumpSysIntField(const Catalog& cat);
// All seven catalog tables.
std::string DumpCatalog(const Catalog& cat);
// The statement's string pool, one line per string with its running offset.
std::string DumpSymbolStrings(const StatementPool& pool);
// The tree under root in pre-order, depth dots before each line.
std::string DumpTree(const ParseTree& t, NodeId root, int depth = 0);
std::string DumpFields(const std::vector<FieldInfo>& fields, bool keys);
// The result rows a statement holds, under a line of its column names.
std::string DumpResult(const StmtRecord& stmt);

// One bound parameter as the dump shows it: its number and SQL type; its
// value is masked whatever it is.
struct DumpedParam {
  long number = 0;
  int16_t sqlType = 0;
};
std::string DumpParams(const std::vector<DumpedParam>& params);

// Query blocks and access plans: the planner sets the writer of a statement's
// plans; without one the dump says there are none.
using PlanDumper = std::function<std::string(const StmtRecord&)>;
void SetPlanDumper(PlanDumper dumper);
std::string DumpPlans(const StmtRecord& stmt);

// ---- the log file "debug1.out" beside the dump, appended to by each call
// 0, or -1 when the file cannot be opened (nothing is written).
int DebugLog(const std::string& dir, const std::string& text);
int DebugLog2(const std::string& dir, const std::string& text, const std::string* second);

// The dump of one definition statement, when the connection's data source
// asks for dumps: its tree, the FieldInfos it wrote and the catalog after it.
void DumpDefinition(const DbcRecord& dbc, const ParseTree& tree, NodeId root, const std::vector<FieldInfo>& fields,
                    unsigned messageId);

}  // namespace tqnsql
