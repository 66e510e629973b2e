// The optimizer's plan of one statement and its entry: query blocks (the main
// query, each subquery, the target of a data-changing statement), relation
// headers with the column lists that tell which columns each clause uses and
// which Notes views (the engine's indexes) could serve them, the join order
// of each block and one access plan per relation. Records refer to each other
// by index, so the arrays may grow while a record is in use.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "notesodbc/engine/catalog.h"
#include "notesodbc/engine/parsetree.h"

namespace tqnsql {

// 61585 "Internal optimizer error": a name that cannot be resolved, a missing
// join partner, or a statement beyond the connection's MaxSubquery or MaxRels.
constexpr unsigned kMsgInternalOptimizer = 61585;

// Level marks the optimizer leaves on nodes for the binder and the evaluator.
constexpr int16_t kLevelConstant = -100;
constexpr int16_t kLevelHierarchy = -101;  // a parent/child comparison carried by the scan

// One column of a column list.
struct ColumnEntry {
  PoolId column = kNone;  // the column name, for index candidates the key name
  char letter = ' ';      // clause letter, 'A'/'D' for keys, 'T' once matched
  NodeId node = kNone;    // the column's DOT node
};

// A column list: a clause's columns of one relation, the join columns toward
// one partner, or an index candidate with its keys in order.
struct ColumnList {
  PoolId name = kNone;  // correlation name, partner name or index name
  uint16_t count = 0;   // entries (for a kept index: its key count)
  uint16_t matched = 0;
  NodeId clause = kNone;
  std::vector<ColumnEntry> entries;
  bool empty() const { return count == 0; }
};

// The clause lists of a relation, by number.
enum ClauseList : int {
  kListFrom = 0, kListSelect = 1, kListWhere = 2, kListJoin = 3, kListGroupBy = 4, kListHaving = 5,
  kListOrderBy = 6, kSlotWhere = 7, kSlotJoin = 8, kSlotGroupBy = 9, kSlotOrderBy = 10, kClauseListCount = 11,
};
char ClauseLetter(int list);

enum SubqueryType : uint16_t { kSubqNone = 0, kSubqTypeN = 1, kSubqTypeA = 2, kSubqTypeJ = 3, kSubqTypeJA = 4 };

struct SubqueryBlock {
  uint16_t relationCount = 0;
  uint16_t firstPlan = 0;
  uint16_t firstHeader = 0;
  int16_t outer = -1;
  NodeId node = kNone, where = kNone, having = kNone;
  uint16_t aggInitFlag = 1, groupByCount = 0, aggCount = 0;
  uint32_t aggList = kNone;
  NodeId groupTable = kNone;
  int16_t groupPlan = -1;
  bool interestingInGB = false;
  bool initFlag = false, nullFlag = true;
  int16_t predicateType = NK_NULL;  // NULL none, EXISTS, IN, NOT, ALL, ANY
  uint16_t subqueryType = kSubqNone;
  uint16_t hierarchyJoins = 0;
};

struct RelationHeader {
  PoolId relation = kNone, correlation = kNone;
  uint32_t clauseLists = 0;        // first of the relation's 11 lists
  uint32_t partnerLists = kNone;   // first of its 2 x partnerCount lists
  uint16_t partnerCount = 0;
  int16_t plan = -1, block = 0;
  bool isView = false, universal = false;
  bool indexForGroupBy = false, indexForOrderBy = false, joinIndex = false, indexForWhere = false;
  bool placedByHierarchy = false;
  NodeId hierarchyPredicate = kNone;
  uint8_t formKind = 0;
  int16_t parent = -1, child = -1;
};

enum AccessMethod : uint16_t {
  AP_NONE = 0, AP_CW = 1, AP_RW = 2, AP_CJ = 3, AP_RJ = 4, AP_IJ = 5, AP_IW = 6, AP_IWJ = 7, AP_RWJ = 8,
  AP_RS = 9, AP_RG = 10, AP_IG = 11, AP_RO = 12, AP_IO = 13, AP_IHJ = 14,
};
const char* AccessMethodName(uint16_t method);
enum JoinMethod : uint16_t { kNoJoin = 0, kNestedLoop = 1, kMergedSort = 2 };
const char* JoinMethodName(uint16_t method);

// How one relation is read; the executor fills the fields after the marker.
struct AccessPlan {
  PoolId relation = kNone, alias = kNone;
  bool isView = false, scratchCopy = false, viewInScratch = false, universal = false;
  int16_t sequence = 10;
  uint16_t method = AP_RS;
  PoolId index = kNone;
  uint16_t matchingKeys = 0, matchingKeyValues = 0;
  uint16_t joinMethod = kNoJoin;
  bool inGroupBy = false, inOrderBy = false, inJoin = false, localPredicate = false, joinWithOuter = false;
  char processType = ' ';  // ' ', 'M' WHERE keys, 'J' join, 'I' temporary index view to create
  char scanMethod = 'S';   // 'S' sequential, 'I' through an index view
  int16_t header = -1;
  std::string nameText;
  uint16_t relationNo = 0, block = 0, responseLevel = 0;
  int16_t parentPlan = -1, childPlan = -1;
  // ---- filled at execution
  NodeId formulaPart = kNone, predicatePart1 = kNone, predicatePart2 = kNone, localPart = kNone;
  uint16_t scanOrigin = 0;
  bool tableOpen = false;
  uint32_t currentRecord = 0;
};

// The plan of one statement; rebuilt by every OptimizeStatement.
struct StatementPlan {
  std::vector<SubqueryBlock> blocks;
  std::vector<RelationHeader> headers;
  std::vector<AccessPlan> plans;
  std::vector<ColumnList> lists;
  std::vector<PoolId> bestOrder;  // correlation names, block after block
  uint16_t bestLength = 0, bestEnd = 0;
  int16_t currentBlock = -1, outerBlock = -1;
  bool scratchDatabase = false;  // the plan needs the statement's scratch Notes database
  bool hierarchy = false;
  // Clause nodes of the block being analysed.
  NodeId selectClause = kNone, fromClause = kNone, whereClause = kNone, whereCondition = kNone,
         groupBy = kNone, having = kNone, orderItems = kNone, selectItems = kNone, outerSelectItems = kNone;
  uint16_t orderByCount = 0;
  // The subquery whose block is created next (for its predicate type).
  int16_t pendingPredicateType = NK_NULL;
  // Counter of the correlation names made for subqueries; kept for the
  // statement's life so names stay distinct across prepares.
  uint16_t aliasCounter = 0;
  void Reset();
};

// What the optimizer needs from the connection.
struct OptimizeContext {
  ParseTree& tree;
  const Catalog& catalog;
  StatementPlan& plan;
  uint16_t maxRels = 30, maxSubquery = 10;
  // The user may not change the database design: temporary index views then
  // live in the statement's scratch database.
  bool lacksDesignAccess = false;
  // Reads every Notes view of the database not yet read into the catalog's
  // indexes; called once, before the first index is matched for a join,
  // grouping or ordering. Null: the catalog is complete.
  std::function<void()> loadViews;
  bool viewsLoaded = false;
  OptimizeContext(ParseTree& t, const Catalog& c, StatementPlan& p) : tree(t), catalog(c), plan(p) {}
  [[noreturn]] void Fail(unsigned messageId = kMsgInternalOptimizer) const;
  const std::string& Text(PoolId id) const;
};

struct OptimizeOutcome {
  unsigned messageId = 0;
  std::string argument;
  bool ok() const { return messageId == 0; }
};

// Plans the constrained statement under root (SELECT, INSERT, UPDATE,
// DELETE; a definition statement gets no plan). The first problem ends the
// run with its message; the partial plan is then not to be used.
OptimizeOutcome OptimizeStatement(OptimizeContext& c, NodeId root);

// ---- stages (optimizer_blocks.cpp, optimizer_indexes.cpp, optimizer_join.cpp)
void AnalyzeQueryBlock(OptimizeContext& c, NodeId node);
void AnalyzeOrderBy(OptimizeContext& c, NodeId orderItems);
void PlanRelationHeaders(OptimizeContext& c);
void ChooseJoinOrder(OptimizeContext& c);
void BuildAccessPlans(OptimizeContext& c);

// ---- shared helpers
// The relation header with that correlation name in the block or, failing
// that, its outer blocks; -1 for none.
int FindRelationHeader(const OptimizeContext& c, PoolId correlation, int block);
ColumnList& ListOf(OptimizeContext& c, int header, int list);
ColumnList& PartnerList(OptimizeContext& c, int header, int i);
void AddColumnEntry(OptimizeContext& c, PoolId name, NodeId node, ColumnList& list, char letter);
// The clause list is a prefix of the candidate's keys, in order and direction:
// the candidate's matched count and key nodes then record the match.
bool MatchOrdered(const OptimizeContext& c, const ColumnList& clause, ColumnList& candidate);
// Copies the candidate into the slot when it is the better index.
void KeepBetterIndex(ColumnList& slot, ColumnList& candidate);
// The qualifier and column name of a DOT node.
PoolId QualifierOf(const ParseTree& t, NodeId dot);
PoolId ColumnNameOf(const ParseTree& t, NodeId dot);

// A diagnostic form of the plan: one line per block, relation and access plan.
std::string PrintPlan(const OptimizeContext& c);

}  // namespace tqnsql
