// The optimizer over a small catalog with Notes views as indexes: the access
// paths and join orders chosen for a set of queries (printed plans), the
// subquery rewrites, and statements refused for passing the connection's
// limits on query blocks and relations.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "notesodbc/engine/constrainer.h"
#include "notesodbc/engine/fixture/sample_catalog.h"
#include "notesodbc/engine/optimizer.h"
#include "notesodbc/engine/parser.h"

namespace {

using namespace tqnsql;

// Forms Orders(cust, amount, region, status), Customers(id, name, region),
// Lines(ord, item, qty); the response forms Replies (level 1) and Remarks
// (level 2); the view Topics (level 0) with its own sort order; sorted views
// ByCust (Orders.cust), ByRegionAmount (Orders.region, amount), CustById
// (Customers.id), CustByRegion (Customers.region); the universal relation
// Everything.
Catalog PlanCatalog() {
  Catalog cat;
  auto relation = [&](const char* name, char type, uint8_t kind = 0) { fixture::AddRelation(cat, name, type, kind); };
  auto fields = [&](const char* rel, std::vector<const char*> names) {
    // Amounts and quantities are numbers, the rest text.
    for (const char* n : names) {
      const bool number = std::string(n) == "amount" || std::string(n) == "qty";
      fixture::AddField(cat, rel, n, number ? 8 : 12, {uint16_t(number ? 15 : 20), true, false});
    }
  };
  auto index = [&](const char* name, const char* rel, char type, std::vector<std::pair<const char*, char>> keys) {
    cat.indexes.push_back({' ', name, rel, uint16_t(keys.size()), type, 0});
    uint16_t pos = 0;
    for (auto [k, order] : keys) cat.keys.push_back({' ', name, k, ++pos, order});
  };
  relation("Orders", 'F');
  relation("Customers", 'F');
  relation("Lines", 'F');
  relation("Replies", 'F', 1);
  relation("Remarks", 'F', 2);
  relation("Topics", 'V', 0);
  relation("Everything", 'U');
  fields("Orders", {"cust", "amount", "region", "status"});
  fields("Customers", {"id", "name", "region"});
  fields("Lines", {"ord", "item", "qty"});
  fields("Replies", {"body"});
  fields("Remarks", {"body"});
  fields("Topics", {"subject"});
  for (size_t i = 0; i < cat.relations.size(); ++i) cat.Renumber(int(i));
  cat.views.push_back({' ', "Topics", "", "", 1, false, false, 'F'});
  index("ByCust", "Orders", 'D', {{"cust", 'A'}});
  index("ByRegionAmount", "Orders", 'D', {{"region", 'A'}, {"amount", 'A'}});
  index("CustById", "Customers", 'D', {{"id", 'A'}});
  index("CustByRegion", "Customers", 'D', {{"region", 'A'}});
  index("Topics", "Topics", 'V', {{"subject", 'A'}});
  for (const char* n : {"NoteID", "$REF", "Form"}) cat.intFields.push_back({n, 12, 32, 0});
  return cat;
}

struct Limits {
  uint16_t maxRels = 30, maxSubquery = 10;
  bool lacksDesignAccess = false;
};

struct Planned {
  std::string plan;   // the printed plan, temporary names made comparable; or E<id>
  std::string where;  // the printed WHERE condition of the main query after the rewrites
  StatementPlan record;
};

Planned Plan(const std::string& sql, Limits limits = {}) {
  ParseTree tree;
  ParseOutcome parsed = ParseStatement(tree, sql, {});
  if (!parsed.ok()) return {"parse E" + std::to_string(parsed.messageId)};
  Catalog cat = PlanCatalog();
  ConstrainContext cc(tree, cat);
  cc.maxRels = limits.maxRels;
  ConstrainOutcome co = ConstrainStatement(cc, parsed.root);
  if (!co.ok()) return {"constrain E" + std::to_string(co.messageId)};
  Planned out;
  OptimizeContext c(tree, cat, out.record);
  c.maxRels = limits.maxRels;
  c.maxSubquery = limits.maxSubquery;
  c.lacksDesignAccess = limits.lacksDesignAccess;
  OptimizeOutcome o = OptimizeStatement(c, parsed.root);
  if (!o.ok()) {
    out.plan = "E" + std::to_string(o.messageId);
    return out;
  }
  out.plan = std::regex_replace(PrintPlan(c), std::regex("\\$SQL_[0-9]+"), "#");
  NodeId query = NodeKid(tree, parsed.root, 1);
  if (query != kNone && tree.at(query).kind == NK_SELECT_EXP) {
    NodeId where = NodeKid(tree, query, 3);
    if (where != kNone && tree.at(where).kidCount) out.where = PrintTree(tree, NodeKid(tree, where, 1));
  }
  return out;
}

struct Case {
  const char* sql;
  const char* plan;
};

void RunCases(const std::vector<Case>& cases, Limits limits = {}) {
  for (const Case& c : cases) EXPECT_EQ(Plan(c.sql, limits).plan, c.plan) << c.sql;
}

TEST(OptimizerTest, AccessPathsAndJoinOrders) {
  RunCases({
      {"SELECT * FROM Orders WHERE cust = 'x'",
       "block 0 [None] pred=NULL: Orders\n"
       "  Orders AP_IW index=ByCust keys=1 process=M scan=I No Join {where}\n"},
      // Two equality columns: the view matching both leading keys wins.
      {"SELECT * FROM Orders WHERE amount = 5 AND region = 'r'",
       "block 0 [None] pred=NULL: Orders\n"
       "  Orders AP_IW index=ByRegionAmount keys=2 process=M scan=I No Join {where}\n"},
      // A non-leading key alone serves nothing; an inequality no key lookup.
      {"SELECT * FROM Orders WHERE amount = 5 OR cust > 'x'",
       "block 0 [None] pred=NULL: Orders\n"
       "  Orders AP_RS process=  scan=S No Join\n"},
      {"SELECT region FROM Everything WHERE region = 'r'",
       "block 0 [None] pred=NULL: Everything\n"
       "  Everything AP_RS process=  scan=S No Join {universal}\n"},
      // Only the second relation has an index on the join column.
      {"SELECT * FROM Orders o, Customers c WHERE o.status = c.id",
       "block 0 [None] pred=NULL: o c\n"
       "  o=Orders AP_RS process=  scan=S Nested Loop\n"
       "  c=Customers AP_IJ index=CustById keys=1 process=J scan=I No Join {join outer}\n"},
      // The order is kept whichever relation the FROM list names first.
      {"SELECT * FROM Customers c, Orders o WHERE o.status = c.id",
       "block 0 [None] pred=NULL: o c\n"
       "  o=Orders AP_RS process=  scan=S Nested Loop\n"
       "  c=Customers AP_IJ index=CustById keys=1 process=J scan=I No Join {join outer}\n"},
      // Agreeing indexes on both sides: a merged sort.
      {"SELECT * FROM Orders o, Customers c WHERE o.cust = c.id",
       "block 0 [None] pred=NULL: o c\n"
       "  o=Orders AP_IJ index=ByCust keys=1 process=J scan=I Merged Sort {join}\n"
       "  c=Customers AP_IJ index=CustById keys=1 process=J scan=I No Join {join outer}\n"},
      // The WHERE index is also the join index.
      {"SELECT * FROM Customers c, Orders o WHERE o.cust = c.id AND o.cust = 'x' AND c.region = 'r'",
       "block 0 [None] pred=NULL: c o\n"
       "  c=Customers AP_IW index=CustByRegion keys=1 process=M scan=I Nested Loop {where}\n"
       "  o=Orders AP_IWJ index=ByCust keys=1 process=M scan=I No Join {where join outer}\n"},
      // The relation with an equality index leads when no join chains them.
      {"SELECT * FROM Lines l, Orders o WHERE o.cust = 'x'",
       "block 0 [None] pred=NULL: o l\n"
       "  o=Orders AP_IW index=ByCust keys=1 process=M scan=I Nested Loop {where}\n"
       "  l=Lines AP_RS process=  scan=S No Join\n"},
      // A chain through join predicates: Lines -> Orders -> Customers, with a
      // temporary index for the join that no view serves.
      {"SELECT * FROM Customers c, Lines l, Orders o WHERE l.ord = o.status AND o.cust = c.id",
       "block 0 [None] pred=NULL: c o l\n"
       "  c=Customers AP_IJ index=CustById keys=1 process=J scan=I Merged Sort {join}\n"
       "  o=Orders AP_IJ index=ByCust keys=1 process=J scan=I Nested Loop {join outer}\n"
       "  l=Lines AP_IJ index=Il# keys=1 process=I scan=I No Join {join outer}\n"},
      // An equality inside an OR makes partners but no key or join columns.
      {"SELECT * FROM Orders o, Customers c WHERE o.cust = c.id OR o.cust = 'x'",
       "block 0 [None] pred=NULL: o c\n"
       "  o=Orders AP_RS process=  scan=S Nested Loop\n"
       "  c=Customers AP_RS process=  scan=S No Join {outer}\n"},
  });
}

TEST(OptimizerTest, GroupingAndOrdering) {
  RunCases({
      {"SELECT item FROM Lines GROUP BY item",
       "block 0 [None] pred=NULL: Lines (grouped by index)\n"
       "  Lines AP_IG index=ILines# keys=1 process=I scan=I No Join {group}\n"},
      // ORDER BY a prefix of the grouping needs no ordering of its own.
      {"SELECT item FROM Lines GROUP BY item ORDER BY item",
       "block 0 [None] pred=NULL: Lines (grouped by index)\n"
       "  Lines AP_IG index=ILines# keys=1 process=I scan=I No Join {group}\n"},
      {"SELECT region FROM Orders GROUP BY region",
       "block 0 [None] pred=NULL: Orders (grouped by index)\n"
       "  Orders AP_IG index=ByRegionAmount keys=1 process=  scan=I No Join {group}\n"},
      {"SELECT * FROM Orders ORDER BY region, amount",
       "block 0 [None] pred=NULL: Orders\n"
       "  Orders AP_IO index=ByRegionAmount keys=2 process=  scan=I No Join {order}\n"
       "order by 2\n"},
      {"SELECT * FROM Orders ORDER BY region DESC",
       "block 0 [None] pred=NULL: Orders\n"
       "  Orders AP_IO index=IOrders# keys=0 process=I scan=I No Join {order}\n"
       "order by 1\n"},
      // A result-column number sorts by that select item.
      {"SELECT amount + 1, region FROM Orders ORDER BY 2",
       "block 0 [None] pred=NULL: Orders\n"
       "  Orders AP_IO index=ByRegionAmount keys=1 process=  scan=I No Join {order}\n"
       "order by 1\n"},
      // An expression ends the analysis: the sort goes through a temporary table.
      {"SELECT amount + 1, region FROM Orders ORDER BY 1, 2",
       "block 0 [None] pred=NULL: Orders\n"
       "  Orders AP_RS process=  scan=S No Join\n"
       "scratch database\n"
       "order by 2\n"},
      // Grouping over two relations goes through a temporary table.
      {"SELECT l.item, c.name FROM Lines l, Customers c GROUP BY l.item, c.name",
       "block 0 [None] pred=NULL: l c\n"
       "  l=Lines AP_RS process=  scan=S Nested Loop\n"
       "  c=Customers AP_RS process=  scan=S No Join\n"
       "scratch database\n"},
  });
  // Without design access the temporary view of a one-relation block lives
  // in the scratch database; for two relations nothing is planned. The
  // universal relation is then read through a view in the scratch database.
  RunCases({
      {"SELECT region FROM Everything WHERE region = 'r'",
       "block 0 [None] pred=NULL: Everything\n"
       "  Everything AP_RS process=  scan=S No Join {universal}\n"
       "scratch database\n"},
      {"SELECT item FROM Lines GROUP BY item",
       "block 0 [None] pred=NULL: Lines (grouped by index)\n"
       "  Lines AP_IG index=ILines# keys=1 process=I scan=I No Join {group view-in-scratch}\n"
       "scratch database\n"},
      {"SELECT l.item FROM Lines l, Customers c GROUP BY l.item",
       "block 0 [None] pred=NULL: l c\n"
       "  l=Lines AP_RS process=  scan=S Nested Loop\n"
       "  c=Customers AP_RS process=  scan=S No Join\n"
       "scratch database\n"},
  },
           Limits{30, 10, true});
}

TEST(OptimizerTest, ParentAndResponseChains) {
  RunCases({
      {"SELECT * FROM Topics t, Replies r, Remarks m WHERE t.NoteID = r.$REF AND r.NoteID = m.$REF",
       "block 0 [None] pred=NULL: t r m\n"
       "  t=Topics AP_RS index=Topics keys=0 process=  scan=S Nested Loop\n"
       "  r=Replies AP_IHJ index=Topics keys=0 process=  scan=I Nested Loop {join outer} parent=0 level=1\n"
       "  m=Remarks AP_IHJ index=Topics keys=0 process=  scan=I No Join {join outer} parent=1 level=2\n"},
      // Levels 0 and 2 do not link: an ordinary join on internal columns.
      {"SELECT * FROM Topics t, Remarks m WHERE t.NoteID = m.$REF",
       "block 0 [None] pred=NULL: t m\n"
       "  t=Topics AP_RS process=  scan=S Nested Loop\n"
       "  m=Remarks AP_RS process=  scan=S No Join {outer}\n"},
  });
}

TEST(OptimizerTest, SubqueryBlocksAndRewrites) {
  struct Rewrite {
    const char *sql, *plan, *where;
  } cases[] = {
      {"SELECT * FROM Orders o WHERE EXISTS (SELECT * FROM Customers c WHERE c.id = o.cust)",
       "block 0 [None] pred=NULL: o\n"
       "  o=Orders AP_RS process=  scan=S Nested Loop\n"
       "block 1 [Type J] pred=EXISTS: c\n"
       "  c=Customers AP_IJ index=CustById keys=1 process=J scan=I No Join {join outer}\n",
       "<(SCALAR EXP(<INT>[0]), SELECT_EXP("},
      {"SELECT * FROM Orders o WHERE o.cust = ANY (SELECT c.id FROM Customers c)",
       "block 0 [None] pred=NULL: o\n"
       "  o=Orders AP_RS process=  scan=S Nested Loop\n"
       "block 1 [Type N] pred=IN: c\n"
       "  c=Customers AP_RS process=  scan=S No Join\n",
       "IN(SCALAR EXP(DOT(TABLE NAME(<ID>[o]), COLUMN NAME(<ID>[cust]))), SELECT_EXP("},
      {"SELECT * FROM Orders o WHERE o.cust != ALL (SELECT c.id FROM Customers c)",
       "block 0 [None] pred=NULL: o\n"
       "  o=Orders AP_RS process=  scan=S Nested Loop\n"
       "block 1 [Type N] pred=NOT: c\n"
       "  c=Customers AP_RS process=  scan=S No Join\n",
       "NOT(IN(SCALAR EXP(DOT(TABLE NAME(<ID>[o]), COLUMN NAME(<ID>[cust]))), SELECT_EXP("},
      {"SELECT * FROM Orders o WHERE o.amount < ANY (SELECT l.qty FROM Lines l)", nullptr,
       "<(SCALAR EXP(DOT(TABLE NAME(<ID>[o]), COLUMN NAME(<ID>[amount]))), SELECT_EXP(FROM CLAUSE(FROM_ITEM(TABLE "
       "NAME(<ID>[Lines]), ALIAS(<ID>[l]))), SELECT_CLAUSE(SELCLS-ALL(SELECT ITEMS(SCALAR EXP(MAX(SELCLS-ALL(SCALAR "
       "EXP(DOT(TABLE NAME(<ID>[l]), COLUMN NAME(<ID>[qty]))))))))), WHERE CLAUSE, GROUP BY CLS, HAVING CLAUSE))"},
      {"SELECT * FROM Orders o WHERE o.amount > ALL (SELECT l.qty FROM Lines l)",
       "block 0 [None] pred=NULL: o\n"
       "  o=Orders AP_RS process=  scan=S Nested Loop\n"
       "block 1 [Type N] pred=ALL: l\n"
       "  l=Lines AP_RS process=  scan=S No Join\n",
       ">(SCALAR EXP(DOT(TABLE NAME(<ID>[o]), COLUMN NAME(<ID>[amount]))), SELECT_EXP(FROM CLAUSE(FROM_ITEM(TABLE "
       "NAME(<ID>[Lines]), ALIAS(<ID>[l]))), SELECT_CLAUSE(SELCLS-ALL(SELECT ITEMS(SCALAR EXP(MAX(SELCLS-ALL(SCALAR "
       "EXP(DOT(TABLE NAME(<ID>[l]), COLUMN NAME(<ID>[qty]))))))))), WHERE CLAUSE, GROUP BY CLS, HAVING CLAUSE))"},
      // A grouped subquery is left as it stands.
      {"SELECT * FROM Orders o WHERE o.amount > ALL (SELECT l.qty FROM Lines l GROUP BY l.qty)", nullptr,
       ">(SCALAR EXP(DOT(TABLE NAME(<ID>[o]), COLUMN NAME(<ID>[amount]))), ALL(SELECT_EXP("},
      // A block correlated through one relation stays correlated when a later
      // relation of it has no partner planned before it.
      {"SELECT * FROM Orders o WHERE EXISTS (SELECT * FROM Customers c, Lines l WHERE c.id = o.cust)",
       "block 0 [None] pred=NULL: o\n"
       "  o=Orders AP_RS process=  scan=S Nested Loop\n"
       "block 1 [Type J] pred=EXISTS: c l\n"
       "  c=Customers AP_IJ index=CustById keys=1 process=J scan=I Nested Loop {join outer}\n"
       "  l=Lines AP_RS process=  scan=S No Join\n",
       "<(SCALAR EXP(<INT>[0]), SELECT_EXP("},
      // A subquery over the outer table gets a correlation name of its own.
      {"SELECT * FROM Orders WHERE amount = ALL (SELECT amount FROM Orders WHERE status = 'x')",
       "block 0 [None] pred=NULL: Orders\n"
       "  Orders AP_RS process=  scan=S Nested Loop\n"
       "block 1 [Type J] pred=ALL: $SQLAA0\n"
       "  $SQLAA0=Orders AP_RS process=  scan=S No Join {outer}\n",
       "=(SCALAR EXP(<INT>[0]), SELECT_EXP(FROM CLAUSE(FROM_ITEM(TABLE NAME(<ID>[Orders]), ALIAS(<ID>[$SQLAA0]))), "
       "SELECT_CLAUSE(SELCLS-ALL(SELECT ITEMS(SCALAR EXP(COUNT(SELECT ITEMS(SCALAR EXP(DOT(TABLE NAME(<ID>[$SQLAA0]), "
       "COLUMN NAME(<ID>[amount]))))))))), WHERE CLAUSE(AND(=(SCALAR EXP(DOT(TABLE NAME(<ID>[$SQLAA0]), COLUMN "
       "NAME(<ID>[status]))), SCALAR EXP(<CHAR>[x])), !=(SCALAR EXP(DOT(TABLE NAME(<ID>[Orders]), COLUMN "
       "NAME(<ID>[amount]))), SCALAR EXP(DOT(TABLE NAME(<ID>[$SQLAA0]), COLUMN NAME(<ID>[amount])))))), GROUP BY CLS, "
       "HAVING CLAUSE))"},
  };
  for (const Rewrite& c : cases) {
    Planned p = Plan(c.sql);
    if (c.plan) EXPECT_EQ(p.plan, c.plan) << c.sql;
    EXPECT_EQ(p.where.substr(0, std::strlen(c.where)), c.where) << c.sql;
  }
}

TEST(OptimizerTest, ChangingStatements) {
  RunCases({
      {"DELETE FROM Orders WHERE cust = 'x'",
       "block 0 [None] pred=NULL: Orders\n"
       "  Orders AP_IW index=ByCust keys=1 process=M scan=I No Join {where}\n"},
      {"UPDATE Orders SET status = 'y' WHERE cust = 'x'",
       "block 0 [None] pred=NULL: Orders\n"
       "  Orders AP_IW index=ByCust keys=1 process=M scan=I No Join {where}\n"},
      // A view keyed on a changed column would move under the walk.
      {"UPDATE Orders SET cust = 'y' WHERE cust = 'x'",
       "block 0 [None] pred=NULL: Orders\n"
       "  Orders AP_RS process=  scan=S No Join\n"},
      {"INSERT INTO Lines (ord, item) SELECT o.status, o.cust FROM Orders o WHERE o.cust = 'x'",
       "block 0 [None] pred=NULL: Lines\n"
       "  Lines AP_RS process=  scan=S Nested Loop\n"
       "block 1 [Type N] pred=NULL: o\n"
       "  o=Orders AP_IW index=ByCust keys=1 process=M scan=I No Join {where}\n"},
      {"DROP TABLE Lines", ""},
  });
}

TEST(OptimizerTest, TemporaryIndexNamesAreUniquePerStatement) {
  auto indexName = [](const char* sql) {
    ParseTree tree;
    ParseOutcome parsed = ParseStatement(tree, sql, {});
    Catalog cat = PlanCatalog();
    ConstrainContext cc(tree, cat);
    EXPECT_TRUE(ConstrainStatement(cc, parsed.root).ok());
    StatementPlan plan;
    OptimizeContext c(tree, cat, plan);
    EXPECT_TRUE(OptimizeStatement(c, parsed.root).ok());
    return plan.plans.empty() ? std::string() : c.Text(plan.plans[0].index);
  };
  std::string first = indexName("SELECT item FROM Lines GROUP BY item");
  std::string second = indexName("SELECT item FROM Lines GROUP BY item");
  EXPECT_EQ(first.rfind("ILines$SQL_", 0), 0u) << first;
  EXPECT_NE(first, second);
  EXPECT_LE(first.size(), 64u);
}

TEST(OptimizerTest, StatementsBeyondTheLimitsAreRefused) {
  const char* threeBlocks =
      "SELECT * FROM Orders o WHERE EXISTS (SELECT * FROM Customers c) AND EXISTS (SELECT * FROM Lines l)";
  EXPECT_EQ(Plan(threeBlocks, {30, 2}).plan, "E61585");
  EXPECT_NE(Plan(threeBlocks, {30, 3}).plan.substr(0, 1), "E");
  // The constrainer counts the relations open at once, the plan all of them.
  EXPECT_EQ(Plan(threeBlocks, {2, 10}).plan, "E61585");
  EXPECT_NE(Plan(threeBlocks, {3, 10}).plan.substr(0, 1), "E");
}

}  // namespace
