// The parse tree of one statement: the node kinds every phase speaks, the node
// and column-reference records, the statement's string pool, and the small
// library that creates, navigates, queries and edits nodes. Nodes are kept in
// one array per statement and refer to each other by index, so the array may
// grow while a node is in use; a node, once made, is never moved or reused.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tqnsql {

// Index of a node, a column-reference record or a pool string; kNone for none.
using NodeId = uint32_t;
using PoolId = uint32_t;
constexpr uint32_t kNone = 0xFFFFFFFF;

// The node kinds; the printed names are given by NodeKindName.
enum NodeKind : int16_t {
  NK_ADD = 0, NK_ADDS = 1, NK_ALIAS = 2, NK_ALL = 3, NK_ALTER = 4, NK_AND = 5, NK_ANY = 6, NK_ASC = 7,
  NK_ASSIGN = 8, NK_AVERAGE = 9, NK_BETWEEN = 10, NK_CASCADE = 11, NK_CHAR_LIT = 12, NK_CHECK_CLAUSE = 13,
  NK_CHECK_OPTION = 14, NK_COL_CONSTRAINT = 15, NK_COLUMN_NAME = 16, NK_COL_NAME_ORDER = 17,
  NK_COL_NAME_ORDER_LIST = 18, NK_COLUMN_ASSIGNS = 19, NK_COLUMN_NAMES = 20, NK_COMMA = 21, NK_COUNT = 22,
  NK_CREATE_INDEX = 23, NK_CREATE_SYNONYM = 24, NK_CREATE_TABLE = 25, NK_CREATE_VIEW = 26, NK_CURSOR_NAME = 27,
  NK_DATE_LIT = 28, NK_COLUMN_REF = 29, NK_DEFAULT_VALUE = 31, NK_DELETE = 32, NK_DESC = 33, NK_DISTINCT = 34,
  NK_DIV = 35, NK_DOT = 36, NK_DOT_STAR = 37, NK_DROP = 38, NK_DUPLICATE_KEY = 39, NK_EQ = 40, NK_ESCAPE = 41,
  NK_EXISTS = 42, NK_EXP = 43, NK_FIELD_DEF = 44, NK_FIELD_DEFS = 45, NK_FLOAT_LIT = 46, NK_FROM_CLAUSE = 47,
  NK_FROM_ITEM = 48, NK_GE = 49, NK_GT = 50, NK_GROUP_BY = 51, NK_HAVING = 52, NK_ID = 53, NK_IN = 54,
  NK_INDEX = 55, NK_INSERT_ITEMS = 57, NK_INSERT = 58, NK_INT_LIT = 59, NK_IS = 60, NK_TYPE_CHAR = 61,
  NK_TYPE_DATE = 62, NK_TYPE_DECIMAL = 63, NK_TYPE_DOUBLE = 64, NK_LT = 65, NK_LE = 66, NK_TYPE_FLOAT = 67,
  NK_TYPE_INTEGER = 68, NK_LIKE = 69, NK_TYPE_NUMERIC = 72, NK_TYPE_REAL = 73, NK_TYPE_SMALLINT = 74,
  NK_TYPE_TEXT = 75, NK_TYPE_TIME = 76, NK_TYPE_TIMESTAMP = 77, NK_TYPE_VARCHAR = 78, NK_MAX = 80, NK_MIN = 81,
  NK_MINUS = 82, NK_MUL = 84, NK_NULLABLE = 85, NK_NOT = 86, NK_NE = 87, NK_NOT_GT = 88, NK_NOT_LT = 89,
  NK_NOT_NULL = 90, NK_NULL = 91, NK_NUMERIC_LIT = 92, NK_OR = 93, NK_ORDER_ITEM = 94, NK_ORDER_ITEMS = 95,
  NK_PLUS = 96, NK_QUESTION_MARK = 99, NK_REAL_LIT = 100, NK_REFERENCES = 101, NK_RESTRICT = 102,
  NK_SELCLS_ALL = 103, NK_SCALAR_EXP = 104, NK_SELECT_CLAUSE = 105, NK_SELECT = 106, NK_SELECT_EXP = 107,
  NK_SELECT_ITEMS = 108, NK_STAR = 110, NK_SUM = 111, NK_SYNONYM = 112, NK_TABLE = 113, NK_TIME_LIT = 114,
  NK_TIMESTAMP_LIT = 115, NK_TABLE_NAME = 116, NK_UNARY_MINUS = 118, NK_UNION = 119, NK_UNION_EXP = 120,
  NK_UNIQUE = 121, NK_UPDATE = 122, NK_FOR_UPDATE_OF = 123, NK_UNARY_PLUS = 124, NK_USER = 125,
  NK_VARCHAR_LIT = 126, NK_TYPE_LONG_VARCHAR = 127, NK_VIEW = 128, NK_WHERE_CLAUSE = 129,
  NK_WHERE_CURRENT_OF = 130,
};
constexpr int kNodeKindCount = 131;

// The kind's name ("SCALAR EXP", "<ID>", ...); "" for a number no node uses.
const char* NodeKindName(int kind);

struct ParseNode {
  char marker = ' ';  // '*' once an editing operation detached or discarded it
  NodeId self = kNone;
  int16_t kind = 0;
  int16_t kidCount = 0;
  int16_t level = 0;     // marks of the constrainer, loop levels of the binding
  int16_t dataType = 0;  // the token code at creation, later the SQL type
  uint32_t infoLink = kNone;
  NodeId parent = kNone;
  NodeId next = kNone;
  char internal = 'N';
  char nullable = 'Y';
  // First child when kidCount > 0; for a leaf the pool id of its name or text.
  uint32_t first = kNone;
  // A literal's text length; a DOT node's column-reference record; later the
  // value's length or precision.
  int32_t length = 0;
};

// The companion record of every DOT node, filled by the constrainer.
struct ColumnRef {
  char marker = ' ';
  uint32_t self = kNone;
  int16_t kind = NK_COLUMN_REF;
  uint8_t attribute1 = 0, attribute2 = 0;
  int16_t dataType = 0;
  int16_t columnLength = 0;
  int16_t scale = 0;
  uint32_t nameLink[4] = {kNone, kNone, kNone, kNone};
  NodeId node = kNone;
  uint8_t attribute3 = 0, attribute4 = 0, attribute5 = 0;
};

// Interns the names and literals of one statement: equal texts get the same
// id, so names are compared by id.
class StatementPool {
 public:
  PoolId Add(std::string_view text);
  // The text of an id; null for kNone or an unknown id.
  const std::string* Get(PoolId id) const;
  size_t size() const { return texts_.size(); }
  void Clear();

 private:
  std::deque<std::string> texts_;  // a deque keeps every text in place as it grows
  std::unordered_map<std::string_view, PoolId> index_;
};

// The node store, the column-reference store and the pool of one statement.
struct ParseTree {
  // A statement may hold this many nodes and column references; the next one
  // fails it with 61494.
  static constexpr size_t kMaxNodes = 2600;
  static constexpr size_t kMaxColumnRefs = 1900;

  std::vector<ParseNode> nodes;
  std::vector<ColumnRef> columnRefs;
  StatementPool pool;

  ParseNode& at(NodeId n) { return nodes[n]; }
  const ParseNode& at(NodeId n) const { return nodes[n]; }
  bool valid(NodeId n) const { return n < nodes.size(); }
  void Clear();
};

// ---- creation (the store limits throw the 61494 failure)
NodeId NewNode(ParseTree& t, int kind);
// NewNode, with dataType from the code of the scanner's current token.
NodeId NewTokenNode(ParseTree& t, int kind, int tokenCode);
uint32_t NewColumnRef(ParseTree& t);
NodeId NewQualifiedColumn(ParseTree& t, PoolId table, PoolId column);

// ---- navigation
NodeId NodeParent(const ParseTree& t, NodeId n);
NodeId NodeGrandParent(const ParseTree& t, NodeId n);
NodeId NodeKid(const ParseTree& t, NodeId n, int which);  // counted from 1
NodeId NodeLastKid(const ParseTree& t, NodeId n);
NodeId NodeLastKidKid(const ParseTree& t, NodeId n);
NodeId NodeDescend(const ParseTree& t, NodeId n, int steps);
uint32_t NodeKidValue(const ParseTree& t, NodeId n);
const std::string* NodeKidString(const ParseTree& t, NodeId n);
uint32_t NodeGrandKidValue(const ParseTree& t, NodeId n);
uint32_t NodeSecondKidValue(const ParseTree& t, NodeId n);
NodeId NodeFindAncestor(const ParseTree& t, NodeId n, int kind, int stopKind);

// ---- queries
bool IsPredicateNode(const ParseTree& t, NodeId n);
bool IsAggregateNode(const ParseTree& t, NodeId n);
bool IsArithmeticNode(const ParseTree& t, NodeId n);
bool IsLogicalNode(const ParseTree& t, NodeId n);
bool IsConstantNode(const ParseTree& t, NodeId n);
NodeId PredicateAbove(const ParseTree& t, NodeId n);
NodeId ArithmeticAbove(const ParseTree& t, NodeId n);
NodeId AggregateAbove(const ParseTree& t, NodeId n);
NodeId FindAggregate(const ParseTree& t, NodeId n, int stopKind);
// The next node of the kind in root's subtree after `after` (the first when
// after is kNone), in pre-order, not looking below a node of the kind. Each
// call keeps its own state, so walks may be interleaved.
NodeId NodeFindNext(const ParseTree& t, NodeId root, int kind, NodeId after);
NodeId SelectItemsOf(const ParseTree& t, NodeId selectExp);
bool SameColumn(const ParseTree& t, NodeId a, NodeId b);
NodeId FindSameColumn(const ParseTree& t, NodeId root, NodeId column, NodeId except);
bool NodeContains(const ParseTree& t, NodeId root, NodeId n);

// ---- editing
// Makes child the parent's last child, first taking it out of any list it is
// in; false for none, or when child is the parent or one of its ancestors.
bool NodeAppendKid(ParseTree& t, NodeId parent, NodeId child);
// Takes the node out of its parent's child list; its children stay below it.
void NodeUnlink(ParseTree& t, NodeId n);
// Puts the children of a node in its place; false when it has no parent or no child.
bool NodeSplice(ParseTree& t, NodeId n);
void NodeReplace(ParseTree& t, NodeId oldNode, NodeId newNode);
NodeId NodeWrap(ParseTree& t, NodeId n, int kind);
NodeId NodeCopy(ParseTree& t, NodeId n);
NodeId NodeCopyTree(ParseTree& t, NodeId n);
// Turns a predicate or AND/OR node into its negation in place; the children
// of AND and OR are left to the caller. Returns the node that now stands in
// the node's place (a new NOT for BETWEEN, IN and LIKE).
NodeId NegatePredicate(ParseTree& t, NodeId n);
void NodeDiscardTree(ParseTree& t, NodeId n);

// ---- text routines
// The decimal text of value in at most `digits` digits (a leading '-' not
// counted); empty when more would be needed or digits is 0.
std::string IntToText(int32_t value, int digits);
int ReverseText(std::string& text);
int32_t TextToInt(std::string_view text);

// ---- diagnostic form: kind(children) with leaf values in brackets, e.g.
// SELECT_CLAUSE(SELCLS-ALL(SELECT ITEMS(SCALAR EXP(COLUMN NAME(<ID>[a])))))
std::string PrintTree(const ParseTree& t, NodeId root);

}  // namespace tqnsql
