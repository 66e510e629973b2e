// The node store, the statement pool, the kind names and classes, and the
// navigation and query operations of the parse tree.
#include "notesodbc/engine/parsetree.h"

#include "notesodbc/engine/engine_error.h"

namespace tqnsql {

namespace {
// The position in this array is the kind number. An empty string holds the place of a number
// without a name, so the names behind it keep their index.
const char* const kKindNames[kNodeKindCount] = {
    "ADD", "ADDS", "ALIAS", "ALL", "ALTER", "AND", "ANY", "ASC", "ASSIGN", "AVERAGE",                 // 0-9
    "BETWEEN", "CASCADE", "<CHAR>", "CHECK CLAUSE", "CHECK OPTION", "COL.CONSTRAINT", "COLUMN NAME",  // 10-16
    "COL_NAME_ORDER", "COL_NAME_ORDER LIST", "COLUMN ASSIGNS",                                        // 17-19
    "COLUMN NAMES", ",", "COUNT", "CREATE_INDEX", "CREATE_SYNONYM", "CREATE TABLE", "CREATE_VIEW",     // 20-26
    "CURSOR NAME", "<DATE>", "COLUMN REF", "", "DEFAULT VALUE", "DELETE", "DESC", "DISTINCT", "/",    // 27-35
    "DOT", "DOT*", "DROP", "DUPLICATE KEY", "=", "ESCAPE", "EXISTS", "** (EXP)", "FIELD DEF",         // 36-44
    "FIELD DEFS", "<FLOAT>", "FROM CLAUSE", "FROM_ITEM", ">=", ">", "GROUP BY CLS", "HAVING CLAUSE",  // 45-52
    "<ID>", "IN", "INDEX", "", "INSERT ITEMS", "INSERT", "<INT>", "IS", "CHAR", "DATE", "DECIMAL",    // 53-63
    "DOUBLE", "<", "<=", "FLOAT", "INTEGER", "LIKE", "", "", "NUMERIC", "REAL", "SMALLINT", "TEXT",   // 64-75
    "TIME", "TIMESTAMP", "VARCHAR", "", "MAX", "MIN", "-", "", "*(MUL)", "NULLABLE", "NOT", "!=",     // 76-87
    "!>", "!<", "NOT NULL", "NULL", "<NUMERIC>", "OR", "ORDER_ITEM", "ORDER ITEMS", "+", "", "",      // 88-98
    "QUESTION MARK", "<REAL>", "REFERENCES", "RESTRICT", "SELCLS-ALL", "SCALAR EXP", "SELECT_CLAUSE", // 99-105
    "SELECT", "SELECT_EXP", "SELECT ITEMS", "", "*", "SUM", "SYNONYM", "TABLE", "<TIME>",             // 106-114
    "<TIMESTAMP>", "TABLE NAME", "", "- (unary)", "UNION", "UNION_EXP", "UNIQUE", "UPDATE",           // 115-122
    "FOR UPDATE OF", "+ (unary)", "USER", "<VARCHAR>", "LONG VARCHAR", "VIEW", "WHERE CLAUSE",        // 123-129
    "WHERE CURRENT OF",                                                                               // 130
};

// The navigation functions test ids with this before they use them. With kNone in they give kNone
// back, so calls can be chained without a check after each step.
bool Has(const ParseTree& t, NodeId n) { return n != kNone && t.valid(n); }
}  // namespace

const char* NodeKindName(int kind) {
  return kind >= 0 && kind < kNodeKindCount ? kKindNames[kind] : "";
}

// ---- pool

PoolId StatementPool::Add(std::string_view text) {
  // Equal texts share one id, which lets SameColumn compare names by comparing numbers.
  auto it = index_.find(text);
  if (it != index_.end()) return it->second;
  PoolId id = PoolId(texts_.size());
  texts_.emplace_back(text);
  // The key must view the stored copy, since the caller's text may be gone after the call. For the
  // same reason texts_ has to keep its strings in place while it grows, or the keys in index_
  // would dangle.
  index_.emplace(std::string_view(texts_.back()), id);
  return id;
}

// An id beyond the pool gives null and no failure; NodeKidString passes that null on, so its
// callers must test for it.
const std::string* StatementPool::Get(PoolId id) const {
  return id < texts_.size() ? &texts_[id] : nullptr;
}

void StatementPool::Clear() {
  // The index goes first because its keys are views into texts_.
  index_.clear();
  texts_.clear();
}

// Ids start again from 0 afterwards, so node, column reference and pool ids kept from before would
// name other entries or none.
void ParseTree::Clear() {
  nodes.clear();
  columnRefs.clear();
  pool.Clear();
}

// ---- creation

NodeId NewNode(ParseTree& t, int kind) {
  // The limit is tested before the node is added. The id is the index in nodes, so the first node
  // gets 0, and ids follow the order of creation, not the shape of the tree.
  if (t.nodes.size() >= ParseTree::kMaxNodes) RaisePhaseFailure(kMsgTooManyNodes);
  NodeId id = NodeId(t.nodes.size());
  ParseNode& n = t.nodes.emplace_back();
  n.self = id;
  n.kind = int16_t(kind);
  if (kind == NK_DOT) {
    // A DOT node and its column reference point at each other: the reference holds the node id,
    // and the node keeps the index of the reference in its length field. On a DOT, length is
    // therefore no text length.
    uint32_t ref = NewColumnRef(t);
    t.columnRefs[ref].node = id;
    t.nodes[id].length = int32_t(ref);
  }
  return id;
}

NodeId NewTokenNode(ParseTree& t, int kind, int tokenCode) {
  NodeId id = NewNode(t, kind);
  // Number tokens type their node NUMERIC (2), except an exponent form: FLOAT (6).
  int16_t type = int16_t(tokenCode);
  if (tokenCode == 111 || tokenCode == 112 || tokenCode == 113 || tokenCode == 116) type = 2;
  else if (tokenCode == 115) type = 6;
  t.nodes[id].dataType = type;
  return id;
}

uint32_t NewColumnRef(ParseTree& t) {
  // One column reference more than the statement may hold fails it the same
  // way as one node too many, with the message the user can act on.
  if (t.columnRefs.size() >= ParseTree::kMaxColumnRefs) RaisePhaseFailure(kMsgTooManyNodes);
  uint32_t id = uint32_t(t.columnRefs.size());
  t.columnRefs.emplace_back().self = id;
  return id;
}

// Builds by hand the shape ParseColumnRef makes for t.c, DOT(TABLE_NAME(ID), COLUMN_NAME(ID)), so
// that SameColumn can compare the two. Both names must be ids from the pool of this tree.
NodeId NewQualifiedColumn(ParseTree& t, PoolId table, PoolId column) {
  NodeId dot = NewNode(t, NK_DOT);
  NodeId tableName = NewNode(t, NK_TABLE_NAME);
  NodeId tableId = NewNode(t, NK_ID);
  t.at(tableId).first = table;
  NodeAppendKid(t, tableName, tableId);
  NodeId columnName = NewNode(t, NK_COLUMN_NAME);
  NodeId columnId = NewNode(t, NK_ID);
  t.at(columnId).first = column;
  NodeAppendKid(t, columnName, columnId);
  NodeAppendKid(t, dot, tableName);
  NodeAppendKid(t, dot, columnName);
  return dot;
}

// ---- navigation

NodeId NodeParent(const ParseTree& t, NodeId n) { return Has(t, n) ? t.at(n).parent : kNone; }

NodeId NodeGrandParent(const ParseTree& t, NodeId n) { return NodeParent(t, NodeParent(t, n)); }

// Kids count from 1. The test against kidCount also protects leaves, whose first field holds a
// pool id and must not be followed as a node. Reaching kid 3 takes two steps along next, so a loop
// over many kids should walk next itself.
NodeId NodeKid(const ParseTree& t, NodeId n, int which) {
  if (!Has(t, n) || which < 1 || which > t.at(n).kidCount) return kNone;
  NodeId k = t.at(n).first;
  for (int i = 1; i < which && Has(t, k); ++i) k = t.at(k).next;
  return Has(t, k) ? k : kNone;
}

NodeId NodeLastKid(const ParseTree& t, NodeId n) {
  return Has(t, n) && t.at(n).kidCount > 0 ? NodeKid(t, n, t.at(n).kidCount) : kNone;
}

NodeId NodeLastKidKid(const ParseTree& t, NodeId n) { return NodeKid(t, NodeLastKid(t, n), 1); }

// Goes down through first kids: two steps from a select clause lead over its quantifier to the
// list. Zero or fewer steps give kNone, not n.
NodeId NodeDescend(const ParseTree& t, NodeId n, int steps) {
  if (steps <= 0) return kNone;
  for (int i = 0; i < steps && Has(t, n); ++i) n = NodeKid(t, n, 1);
  return Has(t, n) ? n : kNone;
}

// Returns the first field of the first kid. That is a pool id only if the kid is a leaf such as
// ID; for an inner kid it is the id of a node.
uint32_t NodeKidValue(const ParseTree& t, NodeId n) {
  NodeId k = NodeKid(t, n, 1);
  return Has(t, k) ? t.at(k).first : kNone;
}

const std::string* NodeKidString(const ParseTree& t, NodeId n) { return t.pool.Get(NodeKidValue(t, n)); }

// On DOT(TABLE_NAME(ID), COLUMN_NAME(ID)) this gives the pool id of the table name, and
// NodeSecondKidValue gives that of the column name.
uint32_t NodeGrandKidValue(const ParseTree& t, NodeId n) { return NodeKidValue(t, NodeKid(t, n, 1)); }

uint32_t NodeSecondKidValue(const ParseTree& t, NodeId n) { return NodeKidValue(t, NodeKid(t, n, 2)); }

// The search begins at n itself, so n can be the answer. The stop kind is tested first: when both
// kinds are the same, or n is of the stop kind, the result is kNone.
NodeId NodeFindAncestor(const ParseTree& t, NodeId n, int kind, int stopKind) {
  for (; Has(t, n); n = t.at(n).parent) {
    if (t.at(n).kind == stopKind) return kNone;
    if (t.at(n).kind == kind) return n;
  }
  return kNone;
}

// ---- queries

namespace {
// AND, OR, NOT and EXISTS are not in this list, so PredicateAbove climbs past them.
bool KindIsPredicate(int k) {
  switch (k) {
    case NK_EQ: case NK_NE: case NK_LT: case NK_NOT_LT: case NK_LE: case NK_GT: case NK_NOT_GT: case NK_GE:
    case NK_LIKE: case NK_IN: case NK_IS: case NK_BETWEEN: return true;
    default: return false;
  }
}
bool KindIsAggregate(int k) {
  return k == NK_COUNT || k == NK_SUM || k == NK_AVERAGE || k == NK_MAX || k == NK_MIN;
}
bool KindIsArithmetic(int k) {
  return k == NK_PLUS || k == NK_MINUS || k == NK_MUL || k == NK_DIV || k == NK_EXP || k == NK_UNARY_PLUS ||
         k == NK_UNARY_MINUS;
}
// Parameters, USER and NULL count as constants beside the literals.
bool KindIsConstant(int k) {
  switch (k) {
    case NK_CHAR_LIT: case NK_INT_LIT: case NK_NUMERIC_LIT: case NK_FLOAT_LIT: case NK_DATE_LIT: case NK_REAL_LIT:
    case NK_TIME_LIT: case NK_TIMESTAMP_LIT: case 30: case 109: case NK_USER: case NK_NULL:
    case NK_QUESTION_MARK: return true;
    default: return false;
  }
}
}  // namespace

bool IsPredicateNode(const ParseTree& t, NodeId n) { return Has(t, n) && KindIsPredicate(t.at(n).kind); }
bool IsAggregateNode(const ParseTree& t, NodeId n) { return Has(t, n) && KindIsAggregate(t.at(n).kind); }
bool IsArithmeticNode(const ParseTree& t, NodeId n) { return Has(t, n) && KindIsArithmetic(t.at(n).kind); }
bool IsLogicalNode(const ParseTree& t, NodeId n) {
  return Has(t, n) && (t.at(n).kind == NK_AND || t.at(n).kind == NK_OR || t.at(n).kind == NK_NOT);
}

bool IsConstantNode(const ParseTree& t, NodeId n) {
  // A signed operand is judged by what it signs; a cycle cannot arise since
  // every step goes one level down.
  while (Has(t, n) && (t.at(n).kind == NK_UNARY_PLUS || t.at(n).kind == NK_UNARY_MINUS)) n = NodeKid(t, n, 1);
  return Has(t, n) && KindIsConstant(t.at(n).kind);
}

// Starts at n and does not stop at a SELECT_EXP, so from inside a subquery it can return a
// predicate of the enclosing query.
NodeId PredicateAbove(const ParseTree& t, NodeId n) {
  for (; Has(t, n); n = t.at(n).parent)
    if (KindIsPredicate(t.at(n).kind)) return n;
  return kNone;
}

NodeId ArithmeticAbove(const ParseTree& t, NodeId n) {
  for (; Has(t, n); n = t.at(n).parent)
    if (KindIsArithmetic(t.at(n).kind)) return n;
  return kNone;
}

NodeId AggregateAbove(const ParseTree& t, NodeId n) {
  for (; Has(t, n); n = t.at(n).parent) {
    // An aggregate outside the subquery does not apply to a node within it, so the climb ends at
    // the border of the block.
    if (t.at(n).kind == NK_SELECT_EXP) return kNone;
    if (KindIsAggregate(t.at(n).kind)) return n;
  }
  return kNone;
}

// Searches downwards with parents before their kids, so the outermost aggregate of a branch is
// found first. The test for SELECT_EXP looks at kids only, which lets a caller pass a SELECT_EXP
// as n.
NodeId FindAggregate(const ParseTree& t, NodeId n, int stopKind) {
  if (!Has(t, n) || t.at(n).kind == stopKind) return kNone;
  if (KindIsAggregate(t.at(n).kind)) return n;
  for (NodeId k = NodeKid(t, n, 1); Has(t, k); k = t.at(k).next) {
    if (t.at(k).kind == NK_SELECT_EXP) break;  // an aggregate of a subquery belongs to the subquery
    NodeId found = FindAggregate(t, k, stopKind);
    if (found != kNone) return found;
  }
  return kNone;
}

namespace {
// Walks parents before kids. passedAfter is one flag shared by the whole walk, so branches visited
// later know that `after` lies behind them.
NodeId FindNextIn(const ParseTree& t, NodeId x, int kind, NodeId after, bool& passedAfter) {
  if (!Has(t, x)) return kNone;
  if (t.at(x).kind == kind && x != after) {
    if (after == kNone || passedAfter) return x;
    return kNone;  // one found before `after`: already handed out, and not searched below
  }
  if (x == after) passedAfter = true;
  for (NodeId k = NodeKid(t, x, 1); Has(t, k); k = t.at(k).next) {
    NodeId found = FindNextIn(t, k, kind, after, passedAfter);
    if (found != kNone) return found;
  }
  return kNone;
}
}  // namespace

// Pass kNone as `after` for the first match, which may be root itself, then the last result to go
// on. Over AND(p, q) with two = predicates this gives p, then q, then kNone.
NodeId NodeFindNext(const ParseTree& t, NodeId root, int kind, NodeId after) {
  bool passedAfter = false;
  return FindNextIn(t, root, kind, after, passedAfter);
}

NodeId SelectItemsOf(const ParseTree& t, NodeId selectExp) {
  // Follows the layout of ParseSelectBlock: kid 2 is the select clause, then two steps down over
  // the quantifier to the list. For SELECT * that node is a STAR, so the result is kNone and
  // callers must handle it.
  NodeId items = NodeDescend(t, NodeKid(t, selectExp, 2), 2);
  return Has(t, items) && t.at(items).kind == NK_SELECT_ITEMS ? items : kNone;
}

// Only qualified columns can match; a bare COLUMN_NAME gives false even against itself. Table and
// column are compared by pool id, and the table part is the qualifier as it stands in the tree.
bool SameColumn(const ParseTree& t, NodeId a, NodeId b) {
  if (!Has(t, a) || !Has(t, b) || t.at(a).kind != NK_DOT || t.at(b).kind != NK_DOT) return false;
  return NodeGrandKidValue(t, a) == NodeGrandKidValue(t, b) && NodeSecondKidValue(t, a) == NodeSecondKidValue(t, b);
}

namespace {
// Visits a node before its kids and returns the first match, which may be the root or the given
// column itself if it lies in this tree.
NodeId FirstSameColumn(const ParseTree& t, NodeId x, NodeId column) {
  if (!Has(t, x)) return kNone;
  if (SameColumn(t, x, column)) return x;
  for (NodeId k = NodeKid(t, x, 1); Has(t, k); k = t.at(k).next) {
    NodeId found = FirstSameColumn(t, k, column);
    if (found != kNone) return found;
  }
  return kNone;
}
}  // namespace

NodeId FindSameColumn(const ParseTree& t, NodeId root, NodeId column, NodeId except) {
  NodeId found = FirstSameColumn(t, root, column);
  return found == except ? kNone : found;
}

// Climbs from n to the top and does not search below root, so the cost is the depth of n. A node
// contains itself.
bool NodeContains(const ParseTree& t, NodeId root, NodeId n) {
  if (!Has(t, root)) return false;
  for (; Has(t, n); n = t.at(n).parent)
    if (n == root) return true;
  return false;
}

// ---- text routines

int ReverseText(std::string& text) {
  int swaps = 0;
  // The test i + 1 < j avoids taking 1 from a size of 0, so an empty text makes no swap. "abcd"
  // takes two swaps and "abc" one, as the middle character stays.
  for (size_t i = 0, j = text.size(); i + 1 < j; ++i, --j, ++swaps) std::swap(text[i], text[j - 1]);
  return swaps;
}

std::string IntToText(int32_t value, int digits) {
  if (digits <= 0) return {};
  // Widened to 64 bits before the sign is changed, because the negative of INT32_MIN does not fit
  // into 32 bits.
  int64_t v = value < 0 ? -int64_t(value) : int64_t(value);
  std::string out;
  do {
    out.push_back(char('0' + v % 10));
    v /= 10;
  } while (v > 0);
  // The limit counts digits without the sign, and a number that needs more gives an empty text,
  // not a shortened one: -45 fits into 2 digits and gives "-45", while with 1 digit the result is
  // empty.
  if (int(out.size()) > digits) return {};
  // The digits were collected from the last to the first, so -45 stands as "54" here; the sign
  // goes to the end and the reversal brings it to the front.
  if (value < 0) out.push_back('-');
  ReverseText(out);
  return out;
}

// Skips leading blanks and stops at the next blank, so " 42 7" gives 42. A sign or any other
// character gives 0, as does an empty text, so a caller cannot tell these from a real 0.
int32_t TextToInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  int64_t v = 0;
  for (; i < text.size() && text[i] != ' '; ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    v = v * 10 + (text[i] - '0');
    // Testing after each digit also keeps v far below the limit of 64 bits, however long the text
    // is.
    if (v > INT32_MAX) return 0;  // a value beyond 32 bits is no number of this routine
  }
  return int32_t(v);
}

// ---- diagnostic form

namespace {
void Print(const ParseTree& t, NodeId n, std::string& out, int depth) {
  // The depth limit, like the count in the loop below, ends the output even when the links of the
  // tree are damaged.
  if (!Has(t, n) || depth > int(ParseTree::kMaxNodes)) {
    out += "?";
    return;
  }
  const ParseNode& node = t.at(n);
  const char* name = NodeKindName(node.kind);
  out += *name ? name : "#" + std::to_string(node.kind);
  if (node.kidCount == 0) {
    // Only a node without kids may look up first in the pool; an ID leaf with the text X prints as
    // <ID>[X]. On other nodes the field is the first kid, and the kids follow in parentheses.
    if (const std::string* s = t.pool.Get(node.first)) out += "[" + *s + "]";
    return;
  }
  out += "(";
  int i = 0;
  for (NodeId k = node.first; Has(t, k) && i < node.kidCount; k = t.at(k).next, ++i) {
    if (i) out += ", ";
    Print(t, k, out, depth + 1);
  }
  out += ")";
}
}  // namespace

std::string PrintTree(const ParseTree& t, NodeId root) {
  std::string out;
  Print(t, root, out, 0);
  return out;
}

}  // namespace tqnsql
