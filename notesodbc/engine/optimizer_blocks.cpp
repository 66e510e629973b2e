// The optimizer's entry and its first stage: one query block per SELECT_EXP
// or data-changing statement, one relation header per table reference, and
// the column lists of each relation (select, equality, join, grouping and
// ordering columns, join partners). Subquery predicates are rewritten on the
// way (optimizer_rewrite.cpp) and their blocks analysed in turn.
#include <algorithm>

#include "notesodbc/engine/engine_error.h"
#include "notesodbc/engine/optimizer.h"
#include "notesodbc/engine/optimizer_rewrite.h"

namespace tqnsql {

// The whole object is overwritten, so block, header, plan and list numbers from the previous run,
// and references into those arrays, are invalid afterwards.
void StatementPlan::Reset() {
  uint16_t keep = aliasCounter;
  *this = StatementPlan();
  aliasCounter = keep;
}

void OptimizeContext::Fail(unsigned messageId) const { RaisePhaseFailure(messageId); }

const std::string& OptimizeContext::Text(PoolId id) const {
  static const std::string empty;
  const std::string* s = tree.pool.Get(id);
  return s ? *s : empty;
}

// The letters stand in the order of ClauseList, kListFrom to kListOrderBy; the slots from 7 up
// give a blank. GROUP BY columns carry 'A', which MatchOrdered compares with the key's letter, so
// grouping matches ascending index keys.
char ClauseLetter(int list) {
  static const char letters[] = {'F', 'S', 'W', 'J', 'A', 'H', 'O'};
  return list >= 0 && list < 7 ? letters[list] : ' ';
}

PoolId QualifierOf(const ParseTree& t, NodeId dot) { return NodeGrandKidValue(t, dot); }
PoolId ColumnNameOf(const ParseTree& t, NodeId dot) { return NodeSecondKidValue(t, dot); }

// The reference points into plan.lists and dies when that vector grows, so do not hold it across
// AddRelationHeader or BuildPartnerLists.
ColumnList& ListOf(OptimizeContext& c, int header, int list) {
  return c.plan.lists[c.plan.headers[size_t(header)].clauseLists + uint32_t(list)];
}

// Valid i runs from 0 to 2 * partnerCount - 1: the lower half holds the join columns toward each
// partner, the upper half the index kept for that partner. A relation without partners has
// partnerLists at kNone, so callers bound i by partnerCount first.
ColumnList& PartnerList(OptimizeContext& c, int header, int i) {
  return c.plan.lists[c.plan.headers[size_t(header)].partnerLists + uint32_t(i)];
}

// The search goes from the given block outward, so an inner correlation name hides the same name
// further out. A block's headers form one unbroken run from firstHeader, because AnalyzeQueryBlock
// adds them before it descends into subqueries; the inner loop relies on that to stop.
int FindRelationHeader(const OptimizeContext& c, PoolId correlation, int block) {
  const StatementPlan& p = c.plan;
  while (block >= 0 && size_t(block) < p.blocks.size()) {
    for (size_t h = p.blocks[size_t(block)].firstHeader; h < p.headers.size() && p.headers[h].block == block; ++h)
      if (p.headers[h].correlation == correlation) return int(h);
    block = p.blocks[size_t(block)].outer;
  }
  return -1;
}

void AddColumnEntry(OptimizeContext& c, PoolId name, NodeId node, ColumnList& list, char letter) {
  // Internal columns (NoteID, $REF, ...) are no join columns an index could serve.
  if (letter == 'J' && node != kNone && c.tree.at(node).internal == 'Y') return;
  if (letter == 'S')
    for (const ColumnEntry& e : list.entries)
      if (SameColumn(c.tree, e.node, node)) return;
  list.entries.push_back({name, letter, node});
  ++list.count;
}

namespace {

NodeId Under(const ParseTree& t, NodeId n) {
  while (n != kNone && t.at(n).kind == NK_SCALAR_EXP) n = NodeKid(t, n, 1);
  return n;
}

bool Contains(const ParseTree& t, NodeId root, int kind) {
  return root != kNone && NodeFindNext(t, root, kind, kNone) != kNone;
}

// The plan's clause nodes must already be those of the current block, since they are copied into
// the lists here. The lists are pushed in ClauseList order without a gap, which ListOf depends on.
// The maxRels limit covers the whole statement, not one block.
void AddRelationHeader(OptimizeContext& c, NodeId node) {
  StatementPlan& p = c.plan;
  ParseTree& t = c.tree;
  if (p.headers.size() >= c.maxRels) c.Fail();
  RelationHeader h;
  h.relation = NodeGrandKidValue(t, node);  // the <ID> under the TABLE NAME
  h.correlation = h.relation;
  int16_t kind = t.at(node).kind;
  NodeId alias = kind == NK_FROM_ITEM ? NodeLastKid(t, node)
                 : (kind == NK_DELETE || kind == NK_UPDATE) ? NodeKid(t, node, 2) : kNone;
  if (alias != kNone && t.at(alias).kind == NK_ALIAS && t.at(alias).kidCount > 0) h.correlation = NodeKidValue(t, alias);
  if (h.relation == kNone || h.correlation == kNone) c.Fail();
  int rel = c.catalog.FindRelation(c.Text(h.relation));
  if (rel >= 0) {
    const SysRelation& r = c.catalog.relations[size_t(rel)];
    h.formKind = r.formKind;
    h.isView = r.relType == 'V';
    h.universal = r.relType == 'U';
  }
  h.block = p.currentBlock;
  h.clauseLists = uint32_t(p.lists.size());
  const NodeId clauses[kClauseListCount] = {node,        p.selectClause, p.whereClause, p.whereClause,
                                            p.groupBy,   p.having,       p.orderItems,  kNone,
                                            kNone,       kNone,          kNone};
  for (NodeId clause : clauses) {
    ColumnList l;
    l.name = h.correlation;
    l.clause = clause;
    p.lists.push_back(l);
  }
  p.headers.push_back(h);
}

// Files each column under the relation its qualifier names, which for a correlated subquery can
// belong to an outer block. A qualifier found in no enclosing block ends the run.
void CollectColumns(OptimizeContext& c, NodeId n, int list) {
  ParseTree& t = c.tree;
  if (n == kNone) return;
  if (t.at(n).kind == NK_DOT) {
    int h = FindRelationHeader(c, QualifierOf(t, n), c.plan.currentBlock);
    if (h < 0) c.Fail();
    AddColumnEntry(c, ColumnNameOf(t, n), n, ListOf(c, h, list), ClauseLetter(list));
    return;
  }
  // A subquery's columns belong to its own block.
  if (t.at(n).kind == NK_SELECT_EXP) return;
  for (NodeId k = t.at(n).kidCount ? t.at(n).first : kNone; k != kNone; k = t.at(k).next) CollectColumns(c, k, list);
}

// An equality under OR need not hold for a row to qualify, as in a.x = 1 OR a.y = 2, so it cannot
// supply index or join keys. The climb stops at the clause or SELECT_EXP around the node, so an OR
// of an outer query does not count.
bool UnderOr(const ParseTree& t, NodeId n) {
  for (NodeId p = NodeParent(t, n); p != kNone; p = NodeParent(t, p)) {
    int16_t k = t.at(p).kind;
    if (k == NK_OR) return true;
    if (k == NK_WHERE_CLAUSE || k == NK_HAVING || k == NK_SELECT_EXP) return false;
  }
  return false;
}

bool LevelsLinkable(uint8_t parent, uint8_t child) {
  return (parent == 0 && child == 1) || (parent == 1 && child == 2) || (parent == 2 && child == 2);
}

void AddJoinPredicate(OptimizeContext& c, NodeId cmp, NodeId a, NodeId b) {
  ParseTree& t = c.tree;
  StatementPlan& p = c.plan;
  PoolId qa = QualifierOf(t, a), qb = QualifierOf(t, b);
  if (qa == qb) return;
  bool subquery = Contains(t, NodeLastKid(t, cmp), NK_SELECT_EXP);
  int ra = FindRelationHeader(c, qa, p.currentBlock);
  int rb = FindRelationHeader(c, qb, subquery ? int(p.blocks.size()) - 1 : p.currentBlock);
  if (ra < 0 || rb < 0) c.Fail();
  if (ra == rb) return;
  // A join column must stand bare on its side: a.x = b.y qualifies, while a.x > b.y adds just the
  // partner entries at the end.
  bool direct = Under(t, NodeKid(t, cmp, 1)) == a && Under(t, NodeLastKid(t, cmp)) == b;
  if (t.at(cmp).kind == NK_EQ && direct && !UnderOr(t, cmp)) {
    AddColumnEntry(c, ColumnNameOf(t, a), a, ListOf(c, ra, kListJoin), 'J');
    AddColumnEntry(c, ColumnNameOf(t, b), b, ListOf(c, rb, kListJoin), 'J');
    const std::string &ca = c.Text(ColumnNameOf(t, a)), &cb = c.Text(ColumnNameOf(t, b));
    RelationHeader &ha = p.headers[size_t(ra)], &hb = p.headers[size_t(rb)];
    int parent = -1, child = -1;
    if (SameName(ca, "NoteID") && SameName(cb, "$REF") && LevelsLinkable(ha.formKind, hb.formKind)) {
      parent = ra;
      child = rb;
    } else if (SameName(cb, "NoteID") && SameName(ca, "$REF") && !subquery &&
               LevelsLinkable(hb.formKind, ha.formKind)) {
      parent = rb;
      child = ra;
    }
    if (parent >= 0) {
      RelationHeader &hp = p.headers[size_t(parent)], &hc = p.headers[size_t(child)];
      // A relation can be parent in one link and child in one link, so the first matching
      // predicate wins. The parent must lie in the child's block or further out.
      if (hp.block <= hc.block && hp.child < 0 && hc.parent < 0) {
        hc.hierarchyPredicate = cmp;
        hp.child = int16_t(child);
        hc.parent = int16_t(parent);
        // The counts rise by two in total: with parent and child both in current block 0, that
        // block gets 2; with the parent in block 0 and the child in block 1, each gets 1.
        ++p.blocks[size_t(hc.block)].hierarchyJoins;
        if (hp.block < hc.block) ++p.blocks[size_t(hp.block)].hierarchyJoins;
        else ++p.blocks[size_t(p.currentBlock)].hierarchyJoins;
      }
    }
  }
  // Here the column field carries the partner's correlation name, not a column name, and
  // BuildPartnerLists reads it as such. Each call adds an entry, so a partner can occur more than
  // once.
  AddColumnEntry(c, qa, a, ListOf(c, rb, kListFrom), 'F');
  AddColumnEntry(c, qb, b, ListOf(c, ra, kListFrom), 'F');
}

bool IsComparison(int16_t k) {
  switch (k) {
    case NK_EQ: case NK_GE: case NK_GT: case NK_LT: case NK_LE: case NK_NE: case NK_NOT_GT: case NK_NOT_LT:
      return true;
    default: return false;
  }
}

std::vector<NodeId> DotsIn(const ParseTree& t, NodeId root) {
  std::vector<NodeId> dots;
  for (NodeId d = NodeFindNext(t, root, NK_DOT, kNone); d != kNone; d = NodeFindNext(t, root, NK_DOT, d))
    dots.push_back(d);
  return dots;
}

void MarkConstant(ParseTree& t, NodeId n) {
  if (t.at(n).level == 0) t.at(n).level = kLevelConstant;
}

void AnalyzePredicate(OptimizeContext& c, NodeId n);

void AnalyzeComparison(OptimizeContext& c, NodeId n) {
  ParseTree& t = c.tree;
  NodeId leftOperand = NodeKid(t, n, 1), rightOperand = NodeLastKid(t, n);
  NodeId left = Under(t, leftOperand), right = Under(t, rightOperand);
  if (left == kNone || right == kNone) return;
  int16_t rk = t.at(right).kind;
  if (rk == NK_ANY || rk == NK_ALL) {
    NodeId sub = NodeKid(t, right, 1);
    if (sub == kNone || t.at(sub).kind != NK_SELECT_EXP) c.Fail();
    // The rewrite comes first because AnalyzeQueryBlock reads the clauses of the subquery as soon
    // as it enters it.
    RewriteQuantified(c, right, sub);
    AnalyzeQueryBlock(c, sub);
    return;
  }
  if (rk == NK_SELECT_EXP) {
    AnalyzeQueryBlock(c, right);
    return;
  }
  std::vector<NodeId> lcols = DotsIn(t, left), rcols = DotsIn(t, right);
  // A column against an operand without columns, as in a.x = 5, is an equality an index can look
  // up: it goes to the WHERE list, and the operand, wrapper included, is marked constant. Column
  // against column, as in a.x = b.y, goes to the join lists.
  if (t.at(n).kind == NK_EQ && !UnderOr(t, n)) {
    bool leftColumn = t.at(left).kind == NK_DOT, rightColumn = t.at(right).kind == NK_DOT;
    if (leftColumn && rcols.empty()) {
      MarkConstant(t, rightOperand);
      CollectColumns(c, left, kListWhere);
    }
    if (rightColumn && lcols.empty()) {
      MarkConstant(t, leftOperand);
      CollectColumns(c, right, kListWhere);
    }
    if (leftColumn && rightColumn) AddJoinPredicate(c, n, left, right);
    return;
  }
  // Each pair of columns across the comparison links its relations: a.x + a.y > b.z yields two
  // pairs, so b is entered twice as a partner of a. No join columns arise on this path.
  for (NodeId a : lcols)
    for (NodeId b : rcols) AddJoinPredicate(c, n, a, b);
}

void AnalyzePredicate(OptimizeContext& c, NodeId n) {
  ParseTree& t = c.tree;
  if (n == kNone || t.at(n).level != 0) return;
  int16_t k = t.at(n).kind;
  if (IsComparison(k)) {
    AnalyzeComparison(c, n);
    return;
  }
  switch (k) {
    case NK_EXISTS: {
      NodeId sub = NodeKid(t, n, 1);
      if (sub == kNone || t.at(sub).kind != NK_SELECT_EXP) return;
      RewriteExists(c, n);
      AnalyzeQueryBlock(c, sub);
      return;
    }
    case NK_IN: {
      NodeId sub = NodeLastKid(t, n);
      if (sub == kNone || t.at(sub).kind != NK_SELECT_EXP) return;
      NodeId parent = NodeParent(t, n);
      // The type travels through the plan because the block record does not exist yet.
      // AnalyzeQueryBlock takes it and clears it on entry, so it has to be set right before the
      // call and does not leak into deeper blocks.
      c.plan.pendingPredicateType = parent != kNone && t.at(parent).kind == NK_NOT ? NK_NOT : NK_IN;
      AnalyzeQueryBlock(c, sub);
      return;
    }
    case NK_NOT: AnalyzePredicate(c, NodeKid(t, n, 1)); return;
    case NK_AND: case NK_OR: {
      NodeId l = NodeKid(t, n, 1), r = NodeKid(t, n, 2);
      AnalyzePredicate(c, l);
      AnalyzePredicate(c, r);
      return;
    }
    default: return;  // LIKE, IS, BETWEEN, IN with values
  }
}

// Gives each relation with partners two runs of n lists, first for join columns, then for indexes.
// With a.x = b.x AND a.y = b.y, relation a has the From entries b and b, so n is 2; both columns
// go to the first list named b and the second stays empty, which MatchUnordered turns down.
void BuildPartnerLists(OptimizeContext& c, int block) {
  StatementPlan& p = c.plan;
  ParseTree& t = c.tree;
  const SubqueryBlock& b = p.blocks[size_t(block)];
  for (size_t h = b.firstHeader; h < p.headers.size() && p.headers[h].block == block; ++h) {
    // Copied, because push_back on plan.lists below can move the lists and would leave a reference
    // dangling.
    ColumnList from = ListOf(c, int(h), kListFrom);
    uint16_t n = from.count;
    if (n == 0) continue;
    p.headers[h].partnerLists = uint32_t(p.lists.size());
    p.headers[h].partnerCount = n;
    for (int half = 0; half < 2; ++half)
      for (uint16_t i = 0; i < n; ++i) {
        ColumnList l;
        l.name = from.entries[i].column;
        p.lists.push_back(l);
      }
    ColumnList join = ListOf(c, int(h), kListJoin);
    for (const ColumnEntry& e : join.entries) {
      // The relation on the other side of the entry's comparison.
      NodeId cmp = NodeParent(t, e.node);
      while (cmp != kNone && t.at(cmp).kind == NK_SCALAR_EXP) cmp = NodeParent(t, cmp);
      if (cmp == kNone) continue;
      NodeId a = Under(t, NodeKid(t, cmp, 1)), other = a == e.node ? Under(t, NodeLastKid(t, cmp)) : a;
      if (other == kNone || t.at(other).kind != NK_DOT) continue;
      PoolId side = QualifierOf(t, other);
      for (uint16_t i = 0; i < n; ++i)
        if (PartnerList(c, int(h), i).name == side) {
          AddColumnEntry(c, e.column, e.node, PartnerList(c, int(h), i), 'J');
          break;
        }
    }
  }
}

}  // namespace

// Opens the block, adds its relations, files its columns, then analyses its predicates, which may
// re-enter this method for subqueries. Relations must come before columns, because CollectColumns
// looks them up. On leaving, the outer block is current again.
void AnalyzeQueryBlock(OptimizeContext& c, NodeId node) {
  StatementPlan& p = c.plan;
  ParseTree& t = c.tree;
  bool select = t.at(node).kind == NK_SELECT_EXP;
  uint16_t count = 1;
  if (select) {
    count = 0;
    NodeId from = NodeKid(t, node, 1);
    if (from == kNone || t.at(from).kind != NK_FROM_CLAUSE) c.Fail();
    for (NodeId k = t.at(from).kidCount ? t.at(from).first : kNone; k != kNone; k = t.at(k).next)
      if (t.at(k).kind == NK_FROM_ITEM) ++count;
  }
  // The main query counts too, so with maxSubquery at 10 the eleventh block fails.
  if (p.blocks.size() >= c.maxSubquery) c.Fail();
  int b = int(p.blocks.size());
  SubqueryBlock block;
  block.relationCount = count;
  block.outer = p.currentBlock;
  block.firstHeader = uint16_t(p.headers.size());
  block.node = node;
  block.predicateType = p.pendingPredicateType;
  p.pendingPredicateType = NK_NULL;
  p.blocks.push_back(block);
  p.outerBlock = p.currentBlock;
  p.currentBlock = int16_t(b);

  // Held in locals because a nested AnalyzeQueryBlock overwrites the plan's clause fields: by the
  // time the HAVING condition is analysed, p.having may belong to a subquery.
  NodeId where = kNone, having = kNone;
  if (select) {
    t.at(node).level = int16_t(b);
    p.fromClause = NodeKid(t, node, 1);
    p.selectClause = NodeKid(t, node, 2);
    p.whereClause = NodeKid(t, node, 3);
    p.groupBy = NodeKid(t, node, 4);
    p.having = NodeKid(t, node, 5);
    p.selectItems = SelectItemsOf(t, node);
    if (b == 0) p.outerSelectItems = p.selectItems;
    for (NodeId k = t.at(p.fromClause).kidCount ? t.at(p.fromClause).first : kNone; k != kNone; k = t.at(k).next)
      if (t.at(k).kind == NK_FROM_ITEM) AddRelationHeader(c, k);
    if (p.selectItems != kNone) CollectColumns(c, p.selectItems, kListSelect);
    // Blocks are reached by number, since nested calls append to the vector and can move it.
    p.blocks[size_t(b)].groupByCount = p.groupBy != kNone ? uint16_t(t.at(p.groupBy).kidCount) : 0;
    if (p.blocks[size_t(b)].groupByCount) CollectColumns(c, p.groupBy, kListGroupBy);
    if (p.whereClause != kNone && t.at(p.whereClause).kind == NK_WHERE_CLAUSE) where = NodeKid(t, p.whereClause, 1);
    if (p.having != kNone && t.at(p.having).kind == NK_HAVING) having = NodeKid(t, p.having, 1);
  } else {
    int16_t kind = t.at(node).kind;
    p.selectClause = p.groupBy = p.having = kNone;
    // An INSERT gets no condition of its own; a search would reach the WHERE clause of its SELECT,
    // which belongs to the next block.
    p.whereClause = kind == NK_INSERT ? kNone : NodeFindNext(t, node, NK_WHERE_CLAUSE, kNone);
    if (p.whereClause != kNone) where = NodeKid(t, p.whereClause, 1);
    AddRelationHeader(c, node);
    if (kind == NK_INSERT) {
      CollectColumns(c, NodeKid(t, node, 2), kListSelect);
      NodeId last = NodeLastKid(t, node);
      if (last != kNone && t.at(last).kind == NK_SELECT_EXP) AnalyzeQueryBlock(c, last);
    } else if (kind == NK_UPDATE) {
      CollectColumns(c, NodeKid(t, node, 3), kListSelect);
    }
  }
  if (where != kNone) {
    AnalyzePredicate(c, where);
    p.blocks[size_t(b)].where = where;
  }
  if (having != kNone) {
    AnalyzePredicate(c, having);
    p.blocks[size_t(b)].having = having;
  }
  // Runs after the predicates, nested blocks included, because a correlated comparison inside a
  // subquery adds partners to relations of this block.
  BuildPartnerLists(c, b);
  p.currentBlock = p.blocks[size_t(b)].outer;
  p.outerBlock = p.currentBlock >= 0 ? p.blocks[size_t(p.currentBlock)].outer : -1;
}

void AnalyzeOrderBy(OptimizeContext& c, NodeId items) {
  ParseTree& t = c.tree;
  StatementPlan& p = c.plan;
  if (items == kNone || t.at(items).kind != NK_ORDER_ITEMS || t.at(items).kidCount == 0) return;
  p.orderByCount = uint16_t(t.at(items).kidCount);
  for (NodeId item = t.at(items).first; item != kNone; item = t.at(item).next) {
    NodeId key = NodeKid(t, item, 1);
    if (key != kNone && t.at(key).kind == NK_INT_LIT) {
      // A result-column number sorts by that select item of the outermost query.
      const std::string* text = t.pool.Get(t.at(key).first);
      // With SELECT a.x, a.y the item ORDER BY 2 resolves to a.y; zero, or a literal without text,
      // leaves no key and ends the list below.
      int32_t k = text ? TextToInt(*text) : 0;
      key = kNone;
      if (p.outerSelectItems != kNone && k >= 1) key = Under(t, NodeKid(t, p.outerSelectItems, int(k)));
    }
    key = Under(t, key);
    // The lists end at the first key that is not a plain column. ORDER BY a.x, a.y + 1, a.z leaves
    // one entry while orderByCount stays 3, so the count can exceed the entries.
    if (key == kNone || t.at(key).kind != NK_DOT) break;
    NodeId dir = NodeLastKid(t, item);
    char letter = dir != kNone && t.at(dir).kind == NK_DESC ? 'D' : 'A';
    int h = FindRelationHeader(c, QualifierOf(t, key), 0);
    if (h < 0) c.Fail();
    AddColumnEntry(c, ColumnNameOf(t, key), key, ListOf(c, h, kListOrderBy), letter);
  }
}

// Runs the stages in a fixed order: blocks first, then index candidates, which need the column
// lists, then join order and access plans. A PhaseFailure from a stage becomes the outcome; other
// exceptions pass through.
OptimizeOutcome OptimizeStatement(OptimizeContext& c, NodeId root) {
  StatementPlan& p = c.plan;
  p.Reset();
  c.viewsLoaded = false;
  try {
    ParseTree& t = c.tree;
    int16_t kind = t.at(root).kind;
    switch (kind) {
      case NK_DELETE: case NK_INSERT: case NK_UPDATE: AnalyzeQueryBlock(c, root); break;
      case NK_SELECT: {
        NodeId last = NodeLastKid(t, root);
        p.orderItems = last != kNone && t.at(last).kind == NK_ORDER_ITEMS ? last : kNone;
        NodeId query = NodeKid(t, root, 1);
        if (query == kNone || t.at(query).kind != NK_SELECT_EXP) c.Fail();
        AnalyzeQueryBlock(c, query);
        if (!p.headers.empty() && p.orderItems != kNone && t.at(p.orderItems).kidCount > 0)
          ListOf(c, 0, kListOrderBy).clause = t.at(p.orderItems).first;
        if (p.orderItems != kNone && t.at(p.orderItems).kidCount > 0) AnalyzeOrderBy(c, p.orderItems);
        break;
      }
      default: return {};  // definition statements get no plan
    }
    PlanRelationHeaders(c);
    ChooseJoinOrder(c);
    BuildAccessPlans(c);
  } catch (const PhaseFailure& f) {
    return {f.messageId, f.argument};
  }
  return {};
}

}  // namespace tqnsql
