// The driver's entry to the parse phase: limits from the connection, the
// failure posted with the driver's message table.
#include "notesodbc/engine/parse_entry.h"

#include "notesodbc/driver/driver.h"

namespace tqnsql {

ParseLimits ParseLimitsOf(const DbcRecord& dbc) {
  ParseLimits limits;
  limits.maxStmtLen = dbc.limits.maxStmtLen;
  limits.maxVarcharLen = dbc.limits.maxVarcharLen;
  limits.maxLongVarcharLen = dbc.limits.maxLongVarcharLen;
  return limits;
}

ParseOutcome ParseStatementText(DbcRecord* dbc, StmtRecord* stmt, const std::string& text, ParseTree& tree) {
  if (!dbc && stmt) dbc = stmt->dbc;
  ParseOutcome outcome = ParseStatement(tree, text, dbc ? ParseLimitsOf(*dbc) : ParseLimits{});
  if (!outcome.ok()) PostError(nullptr, dbc, stmt, 1, outcome.messageId, outcome.argument);
  return outcome;
}

}  // namespace tqnsql
