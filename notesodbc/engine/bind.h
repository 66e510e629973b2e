// Binding of a planned statement before it runs: every expression and
// predicate node gets the loop level at which its inputs are complete (10 +
// the index of the access plan whose current row completes them, -100 for a
// constant), every distinct column of an access plan one FieldInfo whose value
// slot the Notes layer fills, every aggregate one accumulator, every parameter
// marker its checked value, index plans their key values, and each relation
// its share of the WHERE conjuncts: those Notes evaluates in the selection
// formula, those the engine evaluates, and those over subqueries.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "notesodbc/engine/aggregate.h"
#include "notesodbc/engine/catalog.h"
#include "notesodbc/engine/evaluate.h"
#include "notesodbc/engine/field_info.h"
#include "notesodbc/engine/optimizer.h"
#include "notesodbc/engine/parsetree.h"

namespace tqnsql {

// Message ids the binding raises.
constexpr unsigned kMsgInsufficientMemory = 61441;
constexpr unsigned kMsgWrongParameterCount = 61596;  // 07001
constexpr unsigned kMsgNullParameter = 61561;
constexpr unsigned kMsgTextTooLong = 7;
constexpr unsigned kMsgBadDateValue = 61607;  // 22008

// Levels other than a plan's.
constexpr int16_t kLevelGroupColumn = -102;
constexpr int16_t kFirstPlanLevel = 10;

// SQL type codes the binding and the result rows name.
constexpr int16_t kSqlChar = 1, kSqlVarchar = 12, kSqlLongVarchar = -1, kSqlInteger = 4, kSqlSmallint = 5,
                  kSqlReal = 7, kSqlFloat = 6, kSqlDouble = 8, kSqlNumeric = 2, kSqlDecimal = 3, kSqlDate = 9,
                  kSqlTime = 10, kSqlTimestamp = 11;

// One parameter value as execution received it: its C and SQL types, the
// length indicator (SQL_NULL_DATA -1, SQL_NTS -3, or a byte count) and its
// value converted to an engine text.
struct ExecParameter {
  int16_t cType = 1;
  int16_t sqlType = 12;
  int32_t lengthIndicator = -3;
  std::string text;
};

// The share of one access plan: its column FieldInfos (read from each row),
// its key values (for a lookup through a Notes view) and its conditions.
struct PlanBinding {
  std::vector<FieldInfo*> columns;
  // Key values of a lookup, in key order; a key that follows an outer row
  // names the outer column it copies before each lookup.
  std::vector<FieldInfo> keys;
  std::vector<FieldInfo*> keySources;  // per key: the outer column, or null for a constant
  // The conjuncts of the WHERE condition placed at this plan.
  std::vector<NodeId> formulaPart;   // Notes can evaluate them
  std::vector<NodeId> enginePart;    // the engine evaluates them
  std::vector<NodeId> subqueryPart;  // they compare with a subquery
  // For a plan of an IN subquery's block: pairs of the outer operand and the
  // select item that must be equal for the row to count, tested as soon as
  // the plan's row is read, so the block stops at the first row that answers.
  std::vector<std::pair<NodeId, NodeId>> correlations;
  // The selection formula the scan carries; empty for none.
  std::string formulaText;
  bool formulaPushed = false;  // formulaPart is carried by formulaText
};

// One aggregate function of a query block with its running result.
struct AggregateRecord {
  NodeId node = kNone;
  int block = 0;
  AggregateAccumulator accumulator{AggregateKind::Count, false};
};

// What binding makes for one execution of a statement.
struct BoundStatement {
  std::vector<std::unique_ptr<FieldInfo>> fields;  // infoLink of a DOT indexes this
  std::vector<PlanBinding> plans;                  // one per access plan
  std::vector<AggregateRecord> aggregates;         // infoLink of an aggregate indexes this
  std::vector<ExecParameter> parameters;
  bool hasMarkers = false;
};

struct BindContext {
  ParseTree& tree;
  StatementPlan& plan;
  const Catalog& catalog;
  BoundStatement& bound;
  EvalLimits limits;
  // The name USER stands for, for key values.
  std::string userName;
  // The select items of block 0 are an UPDATE's SET values (ExecOptions).
  bool setValues = false;
  BindContext(ParseTree& t, StatementPlan& p, const Catalog& c, BoundStatement& b)
      : tree(t), plan(p), catalog(c), bound(b) {}
};

// Binds the query block's select items, WHERE and HAVING conditions and the
// query blocks of its subqueries (recursively). Failures raise the phase
// failure with their message id.
void BindQueryBlock(BindContext& c, int block);

int16_t BindExpression(BindContext& c, int block, NodeId n, char clause);
int16_t BindPredicate(BindContext& c, int block, NodeId p);
// The level of the relation with that correlation name in the block or its
// outer blocks (the innermost one); 61586 when none has it.
int16_t FindRelationLevel(BindContext& c, int block, PoolId alias);
// The FieldInfo of a column reference, made on first use for its plan.
FieldInfo* RegisterColumn(BindContext& c, NodeId dot);
// Checks a parameter marker's value against its use and the text limits.
void BindParameter(BindContext& c, NodeId marker);
// The lookup keys of an index plan from the comparisons the optimizer matched.
void SetKeyValues(BindContext& c, int plan);
// Places the WHERE conjuncts of the block at its plans.
void SplitPredicates(BindContext& c, int block);
// For the block of an IN subquery whose select item has no aggregate: the
// outer operand equal to the select item becomes a condition of the plan at
// the item's level. A NOT IN gets none: it needs every row of the block.
void AddCorrelationPredicate(BindContext& c, int block);
// 1 when the predicate, placed at level k, can be carried by a Notes
// selection formula with the engine's meaning.
bool CanUseInFormula(BindContext& c, NodeId p, int16_t k);

// The SQL type of a bound expression, as the cells of a result row carry it:
// a column's type, a literal's kind, FLOAT for arithmetic and SUM/AVG,
// INTEGER for COUNT, the argument's type for MAX and MIN.
int16_t ExpressionType(const BindContext& c, NodeId n);

// The top-level conjuncts of a condition (AND trees flattened), in order.
std::vector<NodeId> Conjuncts(const ParseTree& tree, NodeId condition);
bool ContainsSubquery(const ParseTree& tree, NodeId n);

}  // namespace tqnsql
