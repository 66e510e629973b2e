// The parse phase as the driver calls it: one statement text of one
// connection into a tree, under the connection's limits; a failure is posted
// as one error record on the statement (else the connection).
#pragma once
#include <string>

#include "notesodbc/engine/parser.h"

namespace tqnsql {

struct DbcRecord;
struct StmtRecord;

// The connection's limits as the parser applies them.
ParseLimits ParseLimitsOf(const DbcRecord& dbc);

// Parses text into tree. On failure the outcome names the message, which is
// also posted on stmt (or on dbc when stmt is null), and the tree is not to be used.
ParseOutcome ParseStatementText(DbcRecord* dbc, StmtRecord* stmt, const std::string& text, ParseTree& tree);

}  // namespace tqnsql
