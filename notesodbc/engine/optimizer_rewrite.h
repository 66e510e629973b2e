// The optimizer's rewrites of subquery predicates into the forms the executor
// runs: EXISTS as a count compared with 0, quantified comparisons as IN, as
// MIN or MAX of the subquery, or as EXISTS over a correlated condition.
#pragma once
#include "notesodbc/engine/optimizer.h"

namespace tqnsql {

// EXISTS (q) becomes 0 < (SELECT COUNT(...) ...), NOT EXISTS (q) 0 = (...).
void RewriteExists(OptimizeContext& c, NodeId exists);
// x op ANY/ALL (q), with quantifier the ANY or ALL node over subquery q.
void RewriteQuantified(OptimizeContext& c, NodeId quantifier, NodeId subquery);

}  // namespace tqnsql
