// The parse tree: its store limits, navigation and queries, the editing
// operations (which must leave no stale link behind), NegatePredicate and
// the text routines.
#include <gtest/gtest.h>

#include <functional>

#include "notesodbc/engine/engine_error.h"
#include "notesodbc/engine/parser.h"

namespace {

using namespace tqnsql;

// A leaf with a pool text, and a node with children, for hand-made trees.
NodeId Leaf(ParseTree& t, int kind, const std::string& text = "") {
  NodeId n = NewNode(t, kind);
  if (!text.empty()) t.at(n).first = t.pool.Add(text);
  return n;
}
NodeId Node(ParseTree& t, int kind, std::initializer_list<NodeId> kids) {
  NodeId n = NewNode(t, kind);
  for (NodeId k : kids) NodeAppendKid(t, n, k);
  return n;
}

NodeId ParseOk(ParseTree& t, const std::string& text) {
  ParseOutcome out = ParseStatement(t, text, {});
  EXPECT_TRUE(out.ok()) << text << ": " << out.messageId;
  return out.root;
}

unsigned FailureOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const PhaseFailure& e) {
    return e.messageId;
  }
  return 0;
}

TEST(ParseTreeTest, KindNames) {
  int named = 0;
  for (int k = 0; k < kNodeKindCount; ++k) named += *NodeKindName(k) != '\0';
  EXPECT_EQ(named, 121);  // 131 codes, 10 of them unused
  EXPECT_STREQ(NodeKindName(NK_SCALAR_EXP), "SCALAR EXP");
  EXPECT_STREQ(NodeKindName(NK_MUL), "*(MUL)");
  EXPECT_STREQ(NodeKindName(NK_COL_NAME_ORDER_LIST), "COL_NAME_ORDER LIST");
  EXPECT_STREQ(NodeKindName(30), "");
  EXPECT_STREQ(NodeKindName(131), "");
}

TEST(ParseTreeTest, StoreLimits) {
  ParseTree t;
  for (size_t i = 0; i < ParseTree::kMaxNodes; ++i) NewNode(t, NK_ASC);
  EXPECT_EQ(FailureOf([&] { NewNode(t, NK_ASC); }), 61494u);
  EXPECT_EQ(t.nodes.size(), ParseTree::kMaxNodes);

  // Every DOT node brings its column reference; the one past the last fails
  // the statement with the same message.
  ParseTree refs;
  for (size_t i = 0; i < ParseTree::kMaxColumnRefs; ++i) {
    NodeId dot = NewNode(refs, NK_DOT);
    ASSERT_EQ(refs.columnRefs[uint32_t(refs.at(dot).length)].node, dot);
  }
  EXPECT_EQ(FailureOf([&] { NewNode(refs, NK_DOT); }), 61494u);
}

TEST(ParseTreeTest, Navigation) {
  ParseTree t;
  NodeId a = Leaf(t, NK_ID, "a"), b = Leaf(t, NK_ID, "b");
  NodeId col = Node(t, NK_COLUMN_NAME, {a});
  NodeId tab = Node(t, NK_TABLE_NAME, {b});
  NodeId dot = Node(t, NK_DOT, {tab, col});
  NodeId root = Node(t, NK_SCALAR_EXP, {dot});
  EXPECT_EQ(NodeKid(t, dot, 0), kNone);
  EXPECT_EQ(NodeKid(t, dot, 3), kNone);
  EXPECT_EQ(NodeKid(t, dot, 2), col);
  EXPECT_EQ(NodeLastKid(t, dot), col);
  EXPECT_EQ(NodeLastKid(t, a), kNone);
  EXPECT_EQ(NodeLastKidKid(t, dot), a);
  EXPECT_EQ(NodeDescend(t, root, 0), kNone);
  EXPECT_EQ(NodeDescend(t, root, 3), b);
  EXPECT_EQ(NodeDescend(t, root, 4), kNone);
  EXPECT_EQ(NodeGrandParent(t, a), dot);
  EXPECT_EQ(NodeParent(t, root), kNone);
  EXPECT_EQ(*t.pool.Get(NodeGrandKidValue(t, dot)), "b");
  EXPECT_EQ(*t.pool.Get(NodeSecondKidValue(t, dot)), "a");
  EXPECT_EQ(*NodeKidString(t, col), "a");
  EXPECT_EQ(NodeKidValue(t, a), kNone);
  // The stop test comes before the kind test, on the start node too.
  EXPECT_EQ(NodeFindAncestor(t, a, NK_DOT, NK_SELECT), dot);
  EXPECT_EQ(NodeFindAncestor(t, a, NK_SCALAR_EXP, NK_DOT), kNone);
  EXPECT_EQ(NodeFindAncestor(t, dot, NK_DOT, NK_DOT), kNone);
  EXPECT_TRUE(NodeContains(t, root, a));
  EXPECT_FALSE(NodeContains(t, col, b));
}

TEST(ParseTreeTest, Queries) {
  ParseTree t;
  NodeId root = ParseOk(t, "SELECT t.a, -1, -a FROM t WHERE t.a = 1 AND x IN (SELECT MAX(y) FROM u) "
                           "GROUP BY t.a HAVING COUNT(*) > 1");
  NodeId block = NodeKid(t, root, 1);
  NodeId items = SelectItemsOf(t, block);
  ASSERT_NE(items, kNone);
  NodeId itemDot = NodeDescend(t, items, 2);
  NodeId minusOne = NodeDescend(t, NodeKid(t, items, 2), 1), minusA = NodeDescend(t, NodeKid(t, items, 3), 1);
  EXPECT_TRUE(IsConstantNode(t, minusOne));
  EXPECT_FALSE(IsConstantNode(t, minusA));
  EXPECT_TRUE(IsArithmeticNode(t, minusA));
  NodeId where = NodeKid(t, block, 3);
  NodeId eq = NodeKid(t, NodeKid(t, where, 1), 1);
  NodeId whereDot = NodeDescend(t, eq, 2);
  EXPECT_TRUE(IsLogicalNode(t, NodeKid(t, where, 1)));
  EXPECT_TRUE(IsPredicateNode(t, eq));
  EXPECT_EQ(PredicateAbove(t, whereDot), eq);
  EXPECT_TRUE(SameColumn(t, itemDot, whereDot));
  EXPECT_EQ(FindSameColumn(t, root, whereDot, kNone), itemDot);
  EXPECT_EQ(FindSameColumn(t, root, whereDot, itemDot), kNone);  // the first one found is the exception
  // The aggregate of the subquery is not the WHERE clause's, the HAVING's COUNT is found.
  EXPECT_EQ(FindAggregate(t, where, NK_SELECT), kNone);
  NodeId count = FindAggregate(t, NodeKid(t, block, 5), NK_SELECT);
  ASSERT_NE(count, kNone);
  EXPECT_EQ(t.at(count).kind, NK_COUNT);
  EXPECT_EQ(AggregateAbove(t, NodeKid(t, count, 1)), count);
  NodeId max = NodeFindNext(t, root, NK_MAX, kNone);
  ASSERT_NE(max, kNone);
  EXPECT_EQ(AggregateAbove(t, max), max);
  EXPECT_EQ(AggregateAbove(t, NodeParent(t, NodeParent(t, max))), kNone);  // above the aggregate's own item: none
  ParseTree star;
  NodeId starRoot = ParseOk(star, "SELECT * FROM t");
  EXPECT_EQ(SelectItemsOf(star, NodeKid(star, starRoot, 1)), kNone);
}

// A node made by the parser is typed by the token current at its making:
// numbers NUMERIC (2) or, with an exponent, FLOAT (6); a column name takes
// its identifier's token code.
TEST(ParseTreeTest, TokenTypes) {
  ParseTree t;
  NodeId root = ParseOk(t, "SELECT 1, 1.5, 1E5, a, 'x' FROM t");
  NodeId items = SelectItemsOf(t, NodeKid(t, root, 1));
  std::vector<int> types;
  for (int i = 1; i <= 5; ++i) types.push_back(t.at(NodeDescend(t, NodeKid(t, items, i), 1)).dataType);
  EXPECT_EQ(types, (std::vector<int>{2, 2, 6, 110, 119}));
  EXPECT_EQ(t.at(NewNode(t, NK_ASC)).dataType, 0);
}

// A walk hands out the nodes of a kind one per call; each call stands alone,
// so an ended walk or one over another tree changes nothing for the next.
TEST(ParseTreeTest, FindNextWalks) {
  ParseTree t, u;
  NodeId root = ParseOk(t, "SELECT a, b FROM t WHERE c = 1");
  NodeId other = ParseOk(u, "SELECT x FROM t");
  std::vector<std::string> names;
  NodeId last = kNone;
  std::vector<NodeId> found;
  for (NodeId n = NodeFindNext(t, root, NK_COLUMN_NAME, kNone); n != kNone;
       n = NodeFindNext(t, root, NK_COLUMN_NAME, n)) {
    names.push_back(*NodeKidString(t, n));
    found.push_back(n);
    // an interleaved walk over another tree
    NodeId x = NodeFindNext(u, other, NK_COLUMN_NAME, kNone);
    EXPECT_EQ(NodeFindNext(u, other, NK_COLUMN_NAME, x), kNone);
    last = n;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(NodeFindNext(t, root, NK_COLUMN_NAME, last), kNone);
  // After the walk ended, a walk restarted from b still goes on to c.
  EXPECT_EQ(NodeFindNext(t, root, NK_COLUMN_NAME, found[1]), found[2]);
}

// Moving nodes between lists keeps every list, parent link and count exact.
TEST(ParseTreeTest, AppendAndUnlinkLeaveNoStaleLinks) {
  ParseTree t;
  NodeId a = Leaf(t, NK_ID, "a"), b = Leaf(t, NK_ID, "b"), c = Leaf(t, NK_ID, "c");
  NodeId p = Node(t, NK_COLUMN_NAMES, {a, b, c});
  NodeId q = NewNode(t, NK_GROUP_BY);

  NodeUnlink(t, b);
  EXPECT_EQ(t.at(b).parent, kNone);
  EXPECT_EQ(t.at(b).next, kNone);
  EXPECT_EQ(PrintTree(t, p), "COLUMN NAMES(<ID>[a], <ID>[c])");
  ASSERT_TRUE(NodeAppendKid(t, q, b));
  EXPECT_EQ(PrintTree(t, q), "GROUP BY CLS(<ID>[b])");
  EXPECT_EQ(NodeLastKid(t, q), b);

  // Appending a node still in a list moves it out of that list.
  ASSERT_TRUE(NodeAppendKid(t, q, a));
  EXPECT_EQ(PrintTree(t, p), "COLUMN NAMES(<ID>[c])");
  EXPECT_EQ(PrintTree(t, q), "GROUP BY CLS(<ID>[b], <ID>[a])");
  EXPECT_EQ(t.at(a).next, kNone);
  NodeUnlink(t, c);
  EXPECT_EQ(t.at(p).kidCount, 0);
  EXPECT_EQ(NodeKid(t, p, 1), kNone);
  EXPECT_EQ(PrintTree(t, p), "COLUMN NAMES");

  // No node becomes its own descendant.
  NodeId top = Node(t, NK_SCALAR_EXP, {q});
  EXPECT_FALSE(NodeAppendKid(t, q, top));
  EXPECT_FALSE(NodeAppendKid(t, q, q));
  EXPECT_FALSE(NodeAppendKid(t, q, kNone));
  EXPECT_EQ(PrintTree(t, top), "SCALAR EXP(GROUP BY CLS(<ID>[b], <ID>[a]))");
}

TEST(ParseTreeTest, SpliceReplaceWrap) {
  ParseTree t;
  NodeId x = Leaf(t, NK_ID, "x"), y = Leaf(t, NK_ID, "y");
  NodeId a = Leaf(t, NK_ID, "a"), b = Leaf(t, NK_ID, "b");
  NodeId no = Node(t, NK_NOT, {x});
  NodeId p = Node(t, NK_COLUMN_NAMES, {a, no, b});
  ASSERT_TRUE(NodeSplice(t, no));
  EXPECT_EQ(PrintTree(t, p), "COLUMN NAMES(<ID>[a], <ID>[x], <ID>[b])");
  EXPECT_EQ(t.at(p).kidCount, 3);
  EXPECT_EQ(t.at(x).parent, p);
  EXPECT_EQ(t.at(no).marker, '*');
  // Two children take the place of one.
  NodeId pair = Node(t, NK_AND, {y, Leaf(t, NK_ID, "z")});
  NodeAppendKid(t, p, pair);
  ASSERT_TRUE(NodeSplice(t, pair));
  EXPECT_EQ(PrintTree(t, p), "COLUMN NAMES(<ID>[a], <ID>[x], <ID>[b], <ID>[y], <ID>[z])");
  EXPECT_EQ(NodeLastKid(t, p), NodeKid(t, p, 5));
  EXPECT_FALSE(NodeSplice(t, p));  // no parent

  NodeId w = NodeWrap(t, x, NK_COLUMN_NAME);
  EXPECT_EQ(PrintTree(t, p), "COLUMN NAMES(<ID>[a], COLUMN NAME(<ID>[x]), <ID>[b], <ID>[y], <ID>[z])");
  EXPECT_EQ(t.at(w).parent, p);
  NodeId r = NodeWrap(t, p, NK_SCALAR_EXP);  // wrapping the root gives a new parentless root
  EXPECT_EQ(t.at(r).parent, kNone);
  EXPECT_EQ(NodeKid(t, r, 1), p);
  EXPECT_EQ(t.at(p).parent, r);

  NodeId fresh = Leaf(t, NK_ID, "n");
  NodeReplace(t, b, fresh);
  EXPECT_EQ(PrintTree(t, p), "COLUMN NAMES(<ID>[a], COLUMN NAME(<ID>[x]), <ID>[n], <ID>[y], <ID>[z])");
  EXPECT_EQ(t.at(b).parent, kNone);
  EXPECT_EQ(t.at(b).next, kNone);
  EXPECT_EQ(t.at(b).marker, '*');
  // A replacement taken from elsewhere in the tree leaves its old place.
  NodeReplace(t, fresh, a);
  EXPECT_EQ(PrintTree(t, p), "COLUMN NAMES(COLUMN NAME(<ID>[x]), <ID>[a], <ID>[y], <ID>[z])");
  EXPECT_EQ(t.at(p).kidCount, 4);

  NodeDiscardTree(t, w);
  EXPECT_EQ(t.at(w).marker, '*');
  EXPECT_EQ(t.at(x).marker, '*');
}

TEST(ParseTreeTest, NegatePredicate) {
  struct Case {
    int kind, becomes;
  } cases[] = {{NK_AND, NK_OR},     {NK_OR, NK_AND},     {NK_EQ, NK_NE},  {NK_NE, NK_EQ},
               {NK_GE, NK_LT},      {NK_NOT_LT, NK_LT},  {NK_LT, NK_NOT_LT}, {NK_LE, NK_GT},
               {NK_NOT_GT, NK_GT},  {NK_GT, NK_NOT_GT},  {NK_IS, NK_IS},  {NK_EXISTS, NK_EXISTS},
               {NK_NOT, NK_NOT}};
  for (const auto& c : cases) {
    ParseTree t;
    NodeId n = Node(t, c.kind, {Leaf(t, NK_ID, "l"), Leaf(t, NK_ID, "r")});
    NodeId w = Node(t, NK_WHERE_CLAUSE, {n});
    EXPECT_EQ(NegatePredicate(t, n), n);
    EXPECT_EQ(t.at(n).kind, c.becomes) << NodeKindName(c.kind);
    EXPECT_EQ(NodeKid(t, w, 1), n);
    EXPECT_EQ(PrintTree(t, NodeKid(t, n, 1)), "<ID>[l]");  // children untouched
  }
  for (int kind : {NK_BETWEEN, NK_IN, NK_LIKE}) {
    ParseTree t;
    NodeId n = Node(t, kind, {Leaf(t, NK_ID, "v")});
    NodeId w = Node(t, NK_WHERE_CLAUSE, {n});
    NodeId no = NegatePredicate(t, n);
    EXPECT_EQ(PrintTree(t, w), std::string("WHERE CLAUSE(NOT(") + NodeKindName(kind) + "(<ID>[v])))");
    EXPECT_EQ(NodeKid(t, w, 1), no);
  }
}

TEST(ParseTreeTest, Copies) {
  ParseTree t;
  NodeId dot = NewQualifiedColumn(t, t.pool.Add("t"), t.pool.Add("c"));
  ColumnRef& ref = t.columnRefs[uint32_t(t.at(dot).length)];
  ref.dataType = 12;
  ref.columnLength = 40;
  ref.scale = 2;
  ref.attribute1 = 7;
  ref.attribute2 = 8;
  for (int i = 0; i < 4; ++i) ref.nameLink[i] = uint32_t(100 + i);
  t.at(dot).nullable = 'N';
  NodeId copy = NodeCopy(t, dot);
  const ColumnRef& from = t.columnRefs[uint32_t(t.at(dot).length)];
  const ColumnRef& to = t.columnRefs[uint32_t(t.at(copy).length)];
  EXPECT_NE(t.at(copy).length, t.at(dot).length);
  EXPECT_EQ(to.node, copy);
  EXPECT_EQ(to.dataType, 12);
  EXPECT_EQ(to.columnLength, 40);
  EXPECT_EQ(to.scale, 2);
  EXPECT_EQ(to.attribute1, 7);
  EXPECT_EQ(to.attribute2, 0);
  EXPECT_EQ(to.nameLink[0], 100u);
  EXPECT_EQ(to.nameLink[1], 101u);
  EXPECT_EQ(to.nameLink[2], kNone);
  EXPECT_EQ(to.nameLink[3], 103u);
  EXPECT_EQ(from.node, dot);
  EXPECT_EQ(t.at(copy).nullable, 'N');
  EXPECT_EQ(t.at(copy).kidCount, 0);
  EXPECT_EQ(t.at(copy).first, kNone);

  ParseTree p;
  NodeId root = ParseOk(p, "SELECT a FROM t WHERE t.b BETWEEN 1 AND 'x' OR NOT c IS NULL");
  NodeId where = NodeKid(p, NodeKid(p, root, 1), 3);
  NodeId whole = NodeCopyTree(p, where);
  EXPECT_EQ(PrintTree(p, whole), PrintTree(p, where));
  EXPECT_EQ(p.at(whole).parent, kNone);
  EXPECT_FALSE(NodeContains(p, where, NodeKid(p, whole, 1)));
}

TEST(ParseTreeTest, TextRoutines) {
  struct IntCase {
    int32_t value;
    int digits;
    const char* text;
  } ints[] = {{12345, 5, "12345"}, {12345, 4, ""}, {-7, 1, "-7"}, {0, 1, "0"}, {5, 0, ""},
              {INT32_MIN, 10, "-2147483648"}};
  for (const auto& c : ints) EXPECT_EQ(IntToText(c.value, c.digits), c.text) << c.value << "/" << c.digits;
  struct TextCase {
    const char* text;
    int32_t value;
  } texts[] = {{"  42  ", 42}, {"4 2", 4}, {"-42", 0}, {"42a", 0}, {"", 0}, {"99999999999", 0}};
  for (const auto& c : texts) EXPECT_EQ(TextToInt(c.text), c.value) << c.text;
  std::string s = "abcde";
  EXPECT_EQ(ReverseText(s), 2);
  EXPECT_EQ(s, "edcba");
}

}  // namespace
