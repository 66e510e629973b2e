// The constrainer's entry and its walk over a parsed statement: the dispatch
// on the statement kind, the scopes each query block opens, the name checks
// and the checks of the definition statements. Typing, aggregates, grouping,
// ordering, views and cursors are the walk's typing stage (constrainer_typing.h).
#pragma once
#include <string>

#include "notesodbc/engine/constrainer_scope.h"

namespace tqnsql {

struct ConstrainOutcome {
  unsigned messageId = 0;  // 0 on success
  std::string argument;    // the text for a "%s" of the message
  bool ok() const { return messageId == 0; }
};

// Checks the statement under root against the catalog and rewrites it: every
// column reference qualified, * lists expanded, synonyms replaced, every
// expression typed, negations pushed into the predicates; the result columns,
// parameter markers and cursor are left in the context. The first problem
// ends the check; the context is then reset and the tree must be parsed again
// before use.
ConstrainOutcome ConstrainStatement(ConstrainContext& c, NodeId root);

void ConstrainNode(ConstrainContext& c, NodeId n);

}  // namespace tqnsql
