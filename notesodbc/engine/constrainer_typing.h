// The typing stage of the constrainer's walk: value expressions, conditions,
// aggregates, query blocks, views and cursors. Shared by constrainer.cpp
// (the dispatch), constrainer_expr.cpp (expressions and conditions) and
// constrainer_query.cpp (query blocks, result columns, views and cursors).
#pragma once
#include <vector>

#include "notesodbc/engine/constrainer.h"

namespace tqnsql {

// Message ids of the typing stage.
enum TypingMessage : unsigned {
  kMsgNoMemory = 61441,                // "Insufficient memory"
  kMsgFloatOutOfRange = 61486,         // "Float value out of range"
  kMsgStarOnlyForCount = 61509,        // "* allowed for COUNT function only"
  kMsgBadOrderNumber = 61511,          // "Invalid column number in ORDER BY clause"
  kMsgLikeFirstArgument = 61517,       // "First argument of LIKE clause must be a CHAR column"
  kMsgLikeSecondArgument = 61518,      // "Second argument of LIKE clause must be a character string"
  kMsgGroupByNotSelected = 61519,      // "GROUP BY column(s) not specified in SELECT clause"
  kMsgOrderByNotSelected = 61520,      // "ORDER BY column(s) not specified in SELECT clause"
  kMsgNestedFunction = 61521,          // "Nested function not allowed"
  kMsgBadAggregateArgument = 61522,    // "Invalid argument for aggregate function"
  kMsgUngroupedItem = 61523,           // "All SELECT items must be GROUP BY columns or aggregate functions"
  kMsgOneSubqueryColumn = 61524,       // "Only one column may be SELECTed in a subquery"
  kMsgAggregateInWhere = 61526,        // "Aggregate function allowed in WHERE clause only if ..."
  kMsgViewColumnCount = 61527,         // "Number of view columns does not match number of SELECT columns"
  kMsgViewColumnNames = 61528,         // "View column names must be specified"
  kMsgHavingNeedsAggregate = 61533,    // "HAVING clause must include aggregate functions"
  kMsgViewNotIndexable = 61534,        // "Views cannot be INDEXed"
  kMsgCursorNotUpdatable = 61535,      // "Cursor not updatable - %s"
  kMsgCursorNotDeclared = 61536,       // "Cursor not declared - %s"
  kMsgColumnNotInCursor = 61537,       // "UPDATE column(s) not defined in cursor declaration - %s"
  kMsgNoForUpdateOf = 61538,           // "Cursor declaration does not include the FOR UPDATE OF clause - %s"
  kMsgOtherCursorTable = 61539,        // "Different table name is specified in cursor declaration - %s"
  kMsgGroupByNeeded = 61540,           // "GROUP BY clause needed"
  kMsgAggregateWithoutColumn = 61541,  // "Column name missing in AVG, MAX, MIN, or SUM function"
  kMsgExpressionTypes = 61542,         // "Incompatible data types in expression"
  kMsgComparisonTypes = 61543,         // "Incompatible data types in comparison"
  kMsgConditionExpected = 61545,       // "Comparison operator or keyword expected"
  kMsgBadArithmetic = 61546,           // "Invalid arithmetic expression"
  kMsgBadUnary = 61551,                // "Invalid unary operator"
  kMsgSelectNotInAggregate = 61553,    // "Select columns have to be in agg. fct."
  kMsgGroupedSubquery = 61555,         // "No GROUP BY or HAVING in a nested subquery of a basic predicate"
  kMsgDistinctUnsupported = 61558,     // "DISTINCT is not supported"
  kMsgUniqueIndex = 61559,             // "Unique index is not supported"
  kMsgUnionUnsupported = 61560,        // "UNION is not supported"
  kMsgNullOperand = 61561,             // "NULL can only be used in INSERT item or UPDATE assignment"
  kMsgViewDefinition = 61562,          // "View definition can only include single table, ..."
  kMsgNoEscape = 61567,                // "No ESCAPE clause in LIKE predicate"
  kMsgBadDateConstant = 61568,         // "Invalid date constant"
  kMsgCorrelatedNotGrouped = 61575,    // "Correlated column must be a Group By column"
  kMsgNoSelectItem = 61576,            // "No select item is available"
  kMsgLongLiteral = 61578,             // "Invalid string length for comparison"
  kMsgMarkerInSelectList = 61579,      // "Parameter markers not allowed in the SELECT list"
  kMsgBadMarkerUse = 61580,            // "Illegal use of parameter marker"
  kMsgRichTextOutsideLike = 61582,     // "Rich Text field can only be used in a WHERE clause with the LIKE predicate"
  kMsgNullOnlyForColumn = 61584,       // "Only column may be compared with null"
  kMsgIndexExists = 61628,             // "S0011: Index already exists - %s"
  kMsgNameInUse = 61626,               // "S0001: Base table or view already exists - %s"
};

// A character literal longer than this cannot take part in a comparison.
constexpr int32_t kMaxComparedLiteral = 254;

std::vector<NodeId> KidsOf(const ParseTree& t, NodeId n);

// ---- expressions and conditions (constrainer_expr.cpp); each returns the
// node that stands in n's place afterwards.
NodeId ConstrainExpr(ConstrainContext& c, NodeId n);
NodeId ConstrainPredicate(ConstrainContext& c, NodeId n, bool negate);
// A COLUMN NAME or DOT resolved, qualified and annotated; the resulting DOT.
NodeId ConstrainColumnRef(ConstrainContext& c, NodeId n);
bool CheckComparable(ConstrainContext& c, NodeId left, NodeId right);
// True when a column reference lies in the subtree (not looking into subqueries).
bool HasColumnRef(const ParseTree& t, NodeId n);
// The expression a SCALAR EXP holds (the node itself for any other kind).
NodeId Inner(const ParseTree& t, NodeId n);

// ---- query blocks (constrainer_query.cpp)
void ConstrainQueryBlock(ConstrainContext& c, NodeId selectExp);
void ConstrainSelectStatement(ConstrainContext& c, NodeId root);
void ConstrainCreateView(ConstrainContext& c, NodeId root);
// WHERE CURRENT OF of a DELETE or UPDATE; the UPDATE's assignments are checked
// against the cursor's FOR UPDATE OF list.
void ConstrainCurrentOf(ConstrainContext& c, NodeId root, NodeId currentOf);
// Fills the result column record for select item expression e.
ResultColumnDesc DescribeResultColumn(ConstrainContext& c, NodeId e, size_t number);
int16_t DisplaySize(const CurrentColumn& col);

}  // namespace tqnsql
