// Rewrites of subquery predicates (optimizer_rewrite.h). A block keeps the
// quantifier as its predicate type, so the evaluator still answers an ALL
// comparison over no rows with true when it compares with MAX or MIN.
#include "notesodbc/engine/optimizer_rewrite.h"

#include <algorithm>
#include <cstdio>

namespace tqnsql {

namespace {

constexpr int16_t kInteger = 4;

NodeId FirstSelectItem(const ParseTree& t, NodeId sub) {
  NodeId items = SelectItemsOf(t, sub);
  return items != kNone ? NodeKid(t, items, 1) : kNone;
}

bool HasGroupBy(const ParseTree& t, NodeId sub) {
  NodeId g = NodeKid(t, sub, 4);
  return g != kNone && t.at(g).kind == NK_GROUP_BY && t.at(g).kidCount > 0;
}

bool IsConstantItem(const ParseTree& t, NodeId item) {
  if (item == kNone) return false;
  if (t.at(item).level == kLevelConstant) return true;
  NodeId e = item;
  while (e != kNone && t.at(e).kind == NK_SCALAR_EXP) e = NodeKid(t, e, 1);
  return e != kNone && IsConstantNode(t, e);
}

bool HasAggregate(const ParseTree& t, NodeId item) {
  return item != kNone && FindAggregate(t, item, NK_SELECT_EXP) != kNone;
}

void SetType(ParseTree& t, NodeId n, int16_t type, int32_t length) {
  t.at(n).dataType = type;
  t.at(n).length = length;
}

std::vector<PoolId> QualifiersIn(const ParseTree& t, NodeId root) {
  std::vector<PoolId> q;
  for (NodeId d = NodeFindNext(t, root, NK_DOT, kNone); d != kNone; d = NodeFindNext(t, root, NK_DOT, d)) {
    PoolId id = QualifierOf(t, d);
    if (std::find(q.begin(), q.end(), id) == q.end()) q.push_back(id);
  }
  return q;
}

// The FROM item of a query that names the table q without an alias.
bool HasUnaliasedTable(const ParseTree& t, NodeId selectExp, PoolId q) {
  NodeId from = NodeKid(t, selectExp, 1);
  for (NodeId f = from != kNone && t.at(from).kidCount ? t.at(from).first : kNone; f != kNone; f = t.at(f).next) {
    NodeId alias = NodeLastKid(t, f);
    bool aliased = alias != kNone && t.at(alias).kind == NK_ALIAS && t.at(alias).kidCount > 0;
    if (!aliased && NodeGrandKidValue(t, f) == q) return true;
  }
  return false;
}

// Renames the qualifier q in the subtree; a nested query that opens its own
// table q ends the walk of the node holding it.
void RenameQualifier(ParseTree& t, NodeId n, PoolId q, PoolId name) {
  for (NodeId k = t.at(n).kidCount ? t.at(n).first : kNone; k != kNone; k = t.at(k).next) {
    if (t.at(k).kind == NK_SELECT_EXP && HasUnaliasedTable(t, k, q)) return;
    if (t.at(k).kind == NK_DOT) {
      if (QualifierOf(t, k) == q) t.at(NodeKid(t, NodeKid(t, k, 1), 1)).first = name;
      continue;
    }
    RenameQualifier(t, k, q, name);
  }
}

// Gives the subquery's own table a correlation name of its own where the
// outer operand and the select item use the same qualifier, so the outer
// operand keeps meaning the outer table once it stands inside the subquery.
void RenameSubqueryTable(OptimizeContext& c, NodeId outer, NodeId sub, NodeId item) {
  ParseTree& t = c.tree;
  std::vector<PoolId> outerQ = QualifiersIn(t, outer), itemQ = QualifiersIn(t, item);
  for (PoolId q : outerQ) {
    if (!itemQ.empty() && std::find(itemQ.begin(), itemQ.end(), q) == itemQ.end()) continue;
    char buf[24];
    std::snprintf(buf, sizeof buf, "$SQLAA%-d", int(c.plan.aliasCounter));
    PoolId name = t.pool.Add(buf);
    bool renamed = false;
    NodeId from = NodeKid(t, sub, 1);
    for (NodeId f = t.at(from).kidCount ? t.at(from).first : kNone; f != kNone; f = t.at(f).next) {
      NodeId alias = NodeLastKid(t, f);
      if (alias == kNone || t.at(alias).kind != NK_ALIAS) continue;
      if (t.at(alias).kidCount > 0) {
        if (NodeKidValue(t, alias) == q) {
          t.at(NodeKid(t, alias, 1)).first = name;
          renamed = true;
        }
      } else if (NodeGrandKidValue(t, f) == q) {
        NodeId id = NewNode(t, NK_ID);
        t.at(id).first = name;
        NodeAppendKid(t, alias, id);
        renamed = true;
      }
    }
    if (!renamed) continue;
    ++c.plan.aliasCounter;
    RenameQualifier(t, sub, q, name);
  }
}

// Puts the aggregate over the subquery's first select item.
void WrapSelectItem(OptimizeContext& c, int kind, NodeId sub) {
  ParseTree& t = c.tree;
  NodeId item = FirstSelectItem(t, sub);
  if (item == kNone) c.Fail();
  int16_t type = t.at(item).dataType;
  int32_t length = t.at(item).length;
  NodeId all = NodeWrap(t, item, NK_SELCLS_ALL);
  NodeId agg = NodeWrap(t, all, kind);
  NodeId scalar = NodeWrap(t, agg, NK_SCALAR_EXP);
  for (NodeId n : {all, agg, scalar}) SetType(t, n, type, length);
}

// x != ANY (q) as EXISTS (q WHERE ... AND x != c); x = ALL (q) as
// NOT EXISTS (q WHERE ... AND x != c).
void RewriteToExists(OptimizeContext& c, NodeId cmp, NodeId quantifier, NodeId sub) {
  ParseTree& t = c.tree;
  bool all = t.at(quantifier).kind == NK_ALL;
  t.at(quantifier).kind = NK_EXISTS;
  NodeUnlink(t, quantifier);
  NodeReplace(t, cmp, quantifier);
  t.at(quantifier).marker = ' ';
  t.at(cmp).marker = ' ';
  if (all) {
    t.at(cmp).kind = NK_NE;
    NodeWrap(t, quantifier, NK_NOT);
  }
  NodeId item = FirstSelectItem(t, sub);
  if (item == kNone) c.Fail();
  RenameSubqueryTable(c, NodeKid(t, cmp, 1), sub, item);
  NodeId copy = NodeCopyTree(t, item);
  for (NodeId d = NodeFindNext(t, copy, NK_DOT, kNone); d != kNone; d = NodeFindNext(t, copy, NK_DOT, d))
    t.at(d).level = 0;
  if (t.at(copy).kind == NK_SCALAR_EXP) t.at(copy).level = 0;
  NodeAppendKid(t, cmp, copy);
  NodeId where = NodeKid(t, sub, 3);
  if (where == kNone || t.at(where).kind != NK_WHERE_CLAUSE) c.Fail();
  NodeId old = NodeKid(t, where, 1);
  if (old != kNone) {
    NodeId both = NodeWrap(t, old, NK_AND);
    NodeAppendKid(t, both, cmp);
  } else {
    NodeAppendKid(t, where, cmp);
  }
  RewriteExists(c, quantifier);
}

}  // namespace

void RewriteExists(OptimizeContext& c, NodeId exists) {
  ParseTree& t = c.tree;
  c.plan.pendingPredicateType = NK_EXISTS;
  NodeId sub = NodeKid(t, exists, 1);
  NodeId zero = NewNode(t, NK_INT_LIT);
  t.at(zero).first = t.pool.Add("0");
  SetType(t, zero, kInteger, 10);
  t.at(zero).level = kLevelConstant;
  NodeId zeroOperand = NewNode(t, NK_SCALAR_EXP);
  NodeAppendKid(t, zeroOperand, zero);
  SetType(t, zeroOperand, kInteger, 10);
  t.at(zeroOperand).level = kLevelConstant;
  // The select list is counted: SELECT ITEMS(SCALAR EXP(COUNT(old list))).
  NodeId items = NodeDescend(t, NodeKid(t, sub, 2), 2);
  if (items != kNone) {
    NodeId count = NodeWrap(t, items, NK_COUNT);
    NodeId scalar = NodeWrap(t, count, NK_SCALAR_EXP);
    NodeWrap(t, scalar, NK_SELECT_ITEMS);
    SetType(t, count, kInteger, 10);
    SetType(t, scalar, kInteger, 10);
  }
  NodeId parent = NodeParent(t, exists);
  if (parent != kNone && t.at(parent).kind == NK_NOT) {
    t.at(exists).kind = NK_EQ;
    NodeSplice(t, parent);
  } else {
    t.at(exists).kind = NK_LT;
  }
  NodeUnlink(t, sub);
  NodeAppendKid(t, exists, zeroOperand);
  NodeAppendKid(t, exists, sub);
}

void RewriteQuantified(OptimizeContext& c, NodeId quantifier, NodeId sub) {
  ParseTree& t = c.tree;
  NodeId cmp = NodeParent(t, quantifier);
  if (cmp == kNone) c.Fail();
  bool all = t.at(quantifier).kind == NK_ALL;
  int16_t type = t.at(quantifier).kind;
  int16_t op = t.at(cmp).kind;
  NodeId item = FirstSelectItem(t, sub);
  bool constant = IsConstantItem(t, item);
  // An aggregate over the item needs one plain value per row.
  bool plainRows = item != kNone && !HasGroupBy(t, sub) && !HasAggregate(t, item);
  switch (op) {
    case NK_EQ:
      if (!all) {
        t.at(cmp).kind = NK_IN;
        NodeSplice(t, quantifier);
        type = NK_IN;
      } else if (!constant && item != kNone) {
        RewriteToExists(c, cmp, quantifier, sub);
      }
      break;
    case NK_GE: case NK_GT: case NK_NOT_LT: case NK_LT: case NK_LE: case NK_NOT_GT:
      if (!plainRows) break;
      {
        // x > ANY: above the smallest value; x > ALL: above the largest.
        bool greater = op == NK_GE || op == NK_GT || op == NK_NOT_LT;
        WrapSelectItem(c, greater != all ? NK_MIN : NK_MAX, sub);
        NodeSplice(t, quantifier);
      }
      break;
    case NK_NE:
      if (!all) {
        if (!constant && item != kNone) RewriteToExists(c, cmp, quantifier, sub);
      } else {
        NodeWrap(t, cmp, NK_NOT);
        t.at(cmp).kind = NK_IN;
        NodeSplice(t, quantifier);
        type = NK_NOT;
      }
      break;
    default: break;
  }
  c.plan.pendingPredicateType = type;
}

}  // namespace tqnsql
