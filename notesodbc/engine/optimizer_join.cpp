// Join order and access plans: for each query block the order in which its
// relations are read (parent/child chains first, then the longest chain of
// join predicates, ties broken by the indexes each order can use), and one
// access plan per relation in that order: which Notes view reads it and why,
// the temporary index views to build, and how it joins the one before it.
#include <algorithm>

#include "notesodbc/engine/optimizer.h"
#include "notesodbc/engine/values.h"

namespace tqnsql {

namespace {

// Tries join orders for one block at a time and keeps the best in the plan. PlaceHierarchy fixes a
// parent/child chain at the front. Extend then grows a chain of join partners behind it, depth
// first, and Evaluate completes the candidate and hands it to Compare, which may copy it to
// bestOrder. The candidate lives in work, which has the same positions as bestOrder, so the block
// field and the start passed along must belong to the same block. The index tests PartnerIndex and
// JoinIndexesAgree do not touch work, so Planner uses them too.
struct Orderer {
  OptimizeContext& c;
  // Correlation names by position across the whole statement, with kNone for a free position. A
  // block owns the slice from start to start + n - 1.
  std::vector<PoolId> work;
  int block = 0;

  StatementPlan& p() { return c.plan; }
  const SubqueryBlock& B() { return c.plan.blocks[size_t(block)]; }

  bool Placed(PoolId name, int start, int n) {
    for (int i = start; i < start + n; ++i)
      if (work[size_t(i)] == name) return true;
    return false;
  }

  int HeaderAt(const std::vector<PoolId>& order, int pos) {
    int h = FindRelationHeader(c, order[size_t(pos)], block);
    if (h < 0) c.Fail();
    return h;
  }

  // Climbs the parent links, which may lead into an outer block, and tells whether the topmost
  // relation is a view. The guard ends the climb after a bounded number of steps, so links that
  // form a circle give false instead of an endless loop.
  bool HierarchyTopIsView(int h) {
    for (int guard = 0; h >= 0 && guard <= int(p().headers.size()); ++guard) {
      const RelationHeader& r = p().headers[size_t(h)];
      if (r.parent < 0) return r.isView;
      h = r.parent;
    }
    return false;
  }

  // Returns how many positions the chain takes, 0 when the block has no chain. The search for
  // other relations then starts behind these positions and leaves them as they are.
  int PlaceHierarchy(int start) {
    StatementPlan& sp = p();
    const SubqueryBlock& b = B();
    int top = -1;
    // The headers of a block lie side by side from firstHeader on, so the loop may stop at the
    // first header of another block.
    for (size_t h = b.firstHeader; h < sp.headers.size() && sp.headers[h].block == block && top < 0; ++h) {
      const RelationHeader& r = sp.headers[h];
      // A chain starts at a view that has a child, or at a relation whose parent belongs to an
      // earlier block (an index below firstHeader) when that chain leads up to a view.
      if ((r.isView && r.child >= 0) || (r.parent >= 0 && r.parent < b.firstHeader && HierarchyTopIsView(int(h))))
        top = int(h);
    }
    if (top < 0) {
      sp.bestLength = sp.bestEnd = 0;
      return 0;
    }
    int placed = 0;
    auto place = [&](int h) {
      // The name goes into both orders: a block filled by the chain alone is never passed to
      // Compare, so bestOrder must already be right here.
      work[size_t(start + placed)] = sp.bestOrder[size_t(start + placed)] = sp.headers[size_t(h)].correlation;
      sp.headers[size_t(h)].placedByHierarchy = true;
      ++placed;
    };
    place(top);
    int last = top;
    while (placed < b.relationCount) {
      int next = -1;
      for (size_t h = b.firstHeader; h < sp.headers.size() && sp.headers[h].block == block; ++h)
        if (sp.headers[h].parent == last) next = int(h);
      // Stops at the end of the chain, or when the links lead back to a relation already placed.
      if (next < 0 || sp.headers[size_t(next)].placedByHierarchy) break;
      place(next);
      NodeId pred = sp.headers[size_t(next)].hierarchyPredicate;
      // Marks the predicate that ties the child to its parent with the hierarchy level. The top
      // relation's own predicate is not marked here.
      if (pred != kNone) c.tree.at(pred).level = kLevelHierarchy;
      last = next;
    }
    sp.bestLength = sp.bestEnd = uint16_t(placed);
    return placed;
  }

  // Puts r's still unplaced partners of the same block at the next position and recurses from
  // there. Scoring happens at the root level alone, which is position start + h, the first one
  // behind the hierarchy chain.
  void Extend(int r, int start, int n, int pos, int h) {
    bool root = pos == start + h;
    const ColumnList partners = ListOf(c, r, kListFrom);
    for (size_t i = 0; i < partners.entries.size(); ++i) {
      int partner = FindRelationHeader(c, partners.entries[i].column, p().headers[size_t(r)].block);
      if (partner >= 0 && p().headers[size_t(partner)].block == p().headers[size_t(r)].block &&
          !Placed(p().headers[size_t(partner)].correlation, start, n) && pos + 1 < start + n) {
        work[size_t(pos + 1)] = p().headers[size_t(partner)].correlation;
        Extend(partner, start, n, pos + 1, h);
        // Scores this branch before the next partner is tried. Evaluate also empties the positions
        // behind the root, so the next branch does not find its partners taken by this one.
        if (root && i + 1 < partners.entries.size()) Evaluate(start, n, h);
      }
    }
    if (root) Evaluate(start, n, h);
  }

  void Evaluate(int start, int n, int h) {
    int m = 0;
    while (m < n && work[size_t(start + m)] != kNone) ++m;
    // The chain did not reach every relation, so the rest follow in header order. With A, B, C, D
    // and the chain C, A, the candidate becomes C, A, B, D with m = 2.
    if (m != n) {
      int at = start + m;
      const SubqueryBlock& b = B();
      for (size_t x = b.firstHeader; x < p().headers.size() && p().headers[x].block == block && at < start + n; ++x) {
        PoolId name = p().headers[x].correlation;
        if (std::find(work.begin() + start, work.begin() + start + m, name) == work.begin() + start + m)
          work[size_t(at++)] = name;
      }
    }
    Compare(start, n, m);
    // The root stays in place, while the chain and the fillers behind it are cleared for the next
    // branch.
    for (int i = start + h + 1; i < start + n; ++i) work[size_t(i)] = kNone;
  }

  // Whether the relation at position i of an order can use an index there.
  bool IndexAt(const std::vector<PoolId>& order, int start, int i, int m, int* pred, int* rel, ColumnList* slot) {
    *rel = HeaderAt(order, start + i);
    *pred = -1;
    // A first relation, or one behind the chain, has no joined predecessor to supply key values,
    // so its WHERE index is what counts.
    if (i == 0 || i >= m) return p().headers[size_t(*rel)].indexForWhere;
    *pred = HeaderAt(order, start + i - 1);
    return PartnerIndex(*rel, p().headers[size_t(*pred)].correlation, slot) == 1;
  }

  // A longer chain wins outright and a shorter one loses. With equal lengths the first position
  // where index use differs decides, and a full tie keeps the order found earlier. If the best
  // order can use indexes as yes, no, yes and the candidate as yes, yes, no, position 1 decides
  // for the candidate.
  void Compare(int start, int n, int m) {
    StatementPlan& sp = p();
    if (m < sp.bestLength) return;
    if (n > 1 && m == sp.bestLength) {
      bool wins = false, differs = false;
      for (int i = 0; i < n && !differs; ++i) {
        int sPred, sRel, cPred, cRel;
        ColumnList sSlot, cSlot;
        bool s = IndexAt(sp.bestOrder, start, i, m, &sPred, &sRel, &sSlot);
        bool cv = IndexAt(work, start, i, m, &cPred, &cRel, &cSlot);
        // Both orders have a join index here, so the test is sharpened: it now counts only if the
        // predecessor has an index over the same comparisons, which is what Run needs for a merge
        // join.
        if (i > 0 && i < m && s && cv) {
          ColumnList out;
          s = JoinIndexesAgree(sPred, sRel, sSlot, &out);
          cv = JoinIndexesAgree(cPred, cRel, cSlot, &out);
        }
        if (s != cv) {
          differs = true;
          wins = cv;
        }
      }
      if (!wins) return;
    }
    std::copy(work.begin() + start, work.begin() + start + n, sp.bestOrder.begin() + start);
    sp.bestLength = uint16_t(m);
    sp.bestEnd = uint16_t(start + n);
  }

  // 1 when the relation's index toward the partner matches keys (copied to
  // *slot); 0 with the join columns copied when it has no such index; 0 and
  // nothing copied when the name is no partner.
  int PartnerIndex(int r, PoolId partner, ColumnList* slot) {
    const RelationHeader& h = p().headers[size_t(r)];
    for (uint16_t i = 0; i < h.partnerCount; ++i) {
      if (PartnerList(c, r, i).name != partner) continue;
      // The lists hold the join columns of all partners first and then their indexes in the same
      // order. With 3 partners, the columns toward partner 1 are list 1 and the index is list 4.
      const ColumnList& index = PartnerList(c, r, h.partnerCount + i);
      if (index.name != kNone && index.matched > 0) {
        *slot = index;
        return 1;
      }
      *slot = PartnerList(c, r, i);
      return 0;
    }
    return 0;
  }

  // Climbs over the scalar expression nodes around an operand to the node that holds it. Two
  // operands belong to the same comparison when this gives the same node.
  NodeId ComparisonOf(NodeId n) {
    NodeId k = NodeParent(c.tree, n);
    while (k != kNone && c.tree.at(k).kind == NK_SCALAR_EXP) k = NodeParent(c.tree, k);
    return k;
  }

  // The predecessor's index toward the relation pairs up the same comparisons
  // as the relation's own index toward the predecessor.
  bool JoinIndexesAgree(int pred, int rel, const ColumnList& relSlot, ColumnList* out) {
    ColumnList predSlot;
    if (PartnerIndex(pred, p().headers[size_t(rel)].correlation, &predSlot) != 1) return false;
    if (predSlot.matched != relSlot.matched) return false;
    size_t n = std::min(predSlot.entries.size(), relSlot.entries.size());
    // Keeps the loop below inside both entry lists, since matched is a separate number and not the
    // size of the list.
    if (n < relSlot.matched) return false;
    for (size_t i = 0; i < relSlot.matched; ++i) {
      NodeId a = predSlot.entries[i].node, b = relSlot.entries[i].node;
      if (a == kNone || b == kNone || ComparisonOf(a) != ComparisonOf(b)) return false;
    }
    *out = predSlot;
    return true;
  }
};

// The GROUP BY or ORDER BY list is an ordered prefix of the slot's index.
bool OrderedPrefix(const OptimizeContext& c, const ColumnList& list, const ColumnList& slot) {
  ColumnList copy = slot;
  // The copy offers all index columns with no key matched yet, so the test does not depend on how
  // many keys the slot's own predicates match. The slot itself stays unchanged.
  copy.count = uint16_t(copy.entries.size());
  copy.matched = 0;
  return MatchOrdered(c, list, copy);
}

// Turns bestOrder into access plans. Run builds them from front to back, because the join tests
// for plan k look at plans 0 to k - 1, and hierarchy links and ORDER BY follow once the plans
// exist.
struct Planner {
  OptimizeContext& c;
  Orderer order;

  StatementPlan& p() { return c.plan; }

  // Tells whether r joins a relation already planned, in this block or an outer one, and settles
  // the block's subquery type on the way.
  bool JoinsWithOuter(int block, int r, int k) {
    StatementPlan& sp = p();
    for (const ColumnEntry& e : ListOf(c, r, kListFrom).entries)
      for (int q = 0; q < k; ++q)
        if (sp.plans[size_t(q)].alias == e.column) {
          // The partner belongs to another block, so this subquery depends on an outer row and is
          // marked as correlated.
          if (sp.plans[size_t(q)].block != block) sp.blocks[size_t(block)].subqueryType = kSubqTypeJ;
          return true;
        }
    // A block that one relation already ties to an outer row stays correlated:
    // a block taken as uncorrelated may have its value computed once only.
    if (block != 0 && sp.blocks[size_t(block)].subqueryType != kSubqTypeJ)
      sp.blocks[size_t(block)].subqueryType = kSubqTypeN;
    return false;
  }

  // Picks one access path in the order WHERE index, join index, GROUP BY index, ORDER BY index,
  // scan. The plan's flags and the slots must be final before the call, and a join method set
  // earlier is lost.
  void ChooseAccessMethod(AccessPlan& plan, int r) {
    int slot = plan.localPredicate ? kSlotWhere : plan.inJoin ? kSlotJoin : plan.inGroupBy ? kSlotGroupBy
               : plan.inOrderBy ? kSlotOrderBy : -1;
    auto process = [&](char t) {
      // The mark 'I' of a planned temporary index must survive, since this method runs after
      // PlanTemporaryIndex.
      if (plan.processType != 'I') plan.processType = t;
    };
    switch (slot) {
      case kSlotWhere:
        // One index named by both slots serves the local predicate and the join together.
        plan.method = plan.inJoin && ListOf(c, r, kSlotJoin).name == ListOf(c, r, kSlotWhere).name ? AP_IWJ : AP_IW;
        process('M');
        break;
      case kSlotJoin: plan.method = AP_IJ; process('J'); break;
      case kSlotGroupBy: plan.method = AP_IG; process(' '); break;
      case kSlotOrderBy: plan.method = AP_IO; process(' '); break;
      default:
        plan.method = AP_RS;
        plan.scanMethod = 'S';
        plan.index = kNone;
        process(' ');
    }
    if (slot >= 0) {
      const ColumnList& s = ListOf(c, r, slot);
      plan.index = s.name;
      plan.matchingKeys = s.matched;
      plan.scanMethod = 'I';
    }
    plan.matchingKeyValues = 0;
    plan.joinMethod = kNoJoin;
  }

  // A temporary index view over the columns of list: 0 planned, 100 not.
  int PlanTemporaryIndex(AccessPlan& plan, int r, const ColumnList& list, int slot) {
    if (list.empty()) return 100;
    // Without design access the view can go to the scratch database, but not for a join or a block
    // of several relations. These refusals come before any change, so on 100 the plan and the slot
    // are as before.
    if (c.lacksDesignAccess) {
      if (slot == kSlotJoin || p().blocks[plan.block].relationCount > 1) return 100;
      p().scratchDatabase = true;
      if (!plan.isView) plan.viewInScratch = true;
    }
    // "I" and the correlation name, then a part unique across statements,
    // connections and processes, so two statements never build one view.
    std::string name = "I" + c.Text(p().headers[size_t(r)].correlation);
    // The readable part is cut before the unique part is added, so a long correlation name cannot
    // push the unique part out.
    if (name.size() > 32) name.resize(32);
    name += MakeTempName(32);
    ColumnList& s = ListOf(c, r, slot);
    s.name = c.tree.pool.Add(name);
    s.count = s.matched = list.count;
    s.entries = list.entries;
    if (slot == kSlotJoin)
      for (ColumnEntry& e : s.entries) e.letter = 'T';
    plan.index = s.name;
    plan.processType = 'I';
    return 0;
  }

  // Decides whether the block's first relation can deliver rows in GROUP BY order; where it
  // cannot, the scratch database is requested. Run calls this before the access method is chosen,
  // because it may plan an index or withdraw the GROUP BY flag.
  void Grouping(AccessPlan& plan, int r, const SubqueryBlock& b, int block) {
    StatementPlan& sp = p();
    const RelationHeader& h = sp.headers[size_t(r)];
    const ColumnList& gb = ListOf(c, r, kListGroupBy);
    auto set = [&](bool on) {
      plan.inGroupBy = on;
      sp.blocks[size_t(block)].interestingInGB = on;
    };
    // One index can deliver the groups only if this relation holds all grouping columns. With 3
    // grouping columns and 2 of them here, the scratch database is needed.
    if (gb.count != b.groupByCount || b.hierarchyJoins != 0 || h.placedByHierarchy) {
      set(false);
      sp.scratchDatabase = true;
      return;
    }
    if (!plan.localPredicate && !plan.inGroupBy && !plan.inJoin) {
      ColumnList list = gb;
      // A correlated block gets no temporary index for its grouping and goes to the scratch
      // database instead.
      if (b.subqueryType == kSubqTypeJ || PlanTemporaryIndex(plan, r, list, kSlotGroupBy) != 0) {
        sp.scratchDatabase = true;
      } else {
        set(true);
        if (plan.isView) {
          plan.scratchCopy = true;
          sp.scratchDatabase = true;
        }
      }
    } else if (!plan.inGroupBy) {
      sp.scratchDatabase = true;
    } else if ((!plan.localPredicate && !plan.inJoin) ||
               (OrderedPrefix(c, gb, ListOf(c, r, kSlotWhere)) && OrderedPrefix(c, gb, ListOf(c, r, kSlotJoin)))) {
      set(true);
    } else {
      set(false);
      sp.scratchDatabase = true;
    }
  }

  // Searches the relations already planned, nearest first, and takes the first one toward which r
  // has a matching index. If none is found, a temporary index is planned, except for views.
  void JoinIndex(AccessPlan& plan, int r, int k) {
    StatementPlan& sp = p();
    ColumnList found, lastColumns;
    bool haveColumns = false;
    for (int q = k - 1; q >= 0; --q) {
      ColumnList copy;
      int got = order.PartnerIndex(r, sp.bestOrder[size_t(q)], &copy);
      if (got == 1) {
        KeepBetterIndex(ListOf(c, r, kSlotJoin), copy);
        sp.headers[size_t(r)].joinIndex = true;
        plan.inJoin = true;
        return;
      }
      if (!copy.entries.empty() || copy.name != kNone) {
        // Later rounds overwrite this, so the partner earliest in the order supplies the columns.
        // For k = 3 with partners at 2 and 0, both without an index, the columns toward 0 are
        // used.
        lastColumns = copy;
        haveColumns = true;
      }
    }
    if (!plan.isView && haveColumns && PlanTemporaryIndex(plan, r, lastColumns, kSlotJoin) == 0) {
      sp.headers[size_t(r)].joinIndex = true;
      plan.inJoin = true;
    }
  }

  // Looks at the first plan alone, as the outermost relation sets the order of the rows. It runs
  // after ChooseAccessMethod and therefore sets the method itself when it plans an index.
  void OrderBy() {
    StatementPlan& sp = p();
    if (sp.orderByCount == 0 || sp.plans.empty()) return;
    AccessPlan& plan = sp.plans[0];
    int r = plan.header;
    const ColumnList& ob = ListOf(c, r, kListOrderBy);
    if (OrderedPrefix(c, ob, ListOf(c, r, kListGroupBy))) {
      sp.orderByCount = 0;  // the grouping delivers the order
      return;
    }
    if (plan.inOrderBy && (plan.inGroupBy || plan.localPredicate || plan.inJoin) &&
        !(OrderedPrefix(c, ob, ListOf(c, r, kSlotWhere)) && OrderedPrefix(c, ob, ListOf(c, r, kSlotJoin))))
      plan.inOrderBy = false;
    // A scan leaves room for a temporary index, provided all ORDER BY columns belong to this first
    // relation.
    if (plan.scanMethod == 'S' && ob.count == sp.orderByCount) {
      ColumnList list = ob;
      if (PlanTemporaryIndex(plan, r, list, kSlotOrderBy) == 0) {
        plan.inOrderBy = true;
        plan.method = AP_IO;
        plan.scanMethod = 'I';
        if (plan.isView) {
          plan.scratchCopy = true;
          sp.scratchDatabase = true;
        }
      } else {
        sp.scratchDatabase = true;
      }
    } else if (!plan.inOrderBy) {
      sp.scratchDatabase = true;
    }
  }

  // Ties each hierarchy child to its parent's plan and cuts the links of relations that were not
  // placed as part of a chain. It needs the plan numbers that Run stores in the headers.
  void LinkHierarchyPlans() {
    StatementPlan& sp = p();
    for (size_t k = 0; k < sp.plans.size(); ++k) {
      AccessPlan& plan = sp.plans[k];
      if (plan.header < 0) continue;
      RelationHeader& r = sp.headers[size_t(plan.header)];
      if (r.parent >= 0) {
        if (r.placedByHierarchy) {
          int pp = sp.headers[size_t(r.parent)].plan;
          if (pp < 0) c.Fail();
          AccessPlan& parent = sp.plans[size_t(pp)];
          plan.parentPlan = int16_t(pp);
          // Parents stand before their children in plan order, so the parent's level is already
          // final: below a parent at level 1 the child gets 2.
          plan.responseLevel = uint16_t(parent.responseLevel + 1);
          plan.inJoin = true;
          plan.scanMethod = 'I';
          plan.method = AP_IHJ;
          if (parent.isView) parent.index = parent.relation;
          // The child reads through its parent's index. A view parent has just had its own name
          // set as index, and this passes down the chain.
          plan.index = parent.index;
        } else {
          r.parent = -1;
        }
      }
      if (r.child >= 0) {
        if (r.placedByHierarchy) plan.childPlan = sp.headers[size_t(r.child)].plan;
        else r.child = -1;
      }
    }
  }

  void Run() {
    StatementPlan& sp = p();
    sp.plans.assign(sp.headers.size(), AccessPlan());
    int k = 0;
    for (size_t b = 0; b < sp.blocks.size(); ++b) {
      SubqueryBlock& block = sp.blocks[b];
      order.block = int(b);
      // k runs on across blocks and matches the positions of bestOrder, while j restarts in each
      // block and marks its first relation.
      for (int j = 0; j < block.relationCount; ++j, ++k) {
        if (size_t(k) >= sp.plans.size()) c.Fail();
        if (j == 0) block.firstPlan = uint16_t(k);
        int r = FindRelationHeader(c, sp.bestOrder[size_t(k)], int(b));
        if (r < 0) c.Fail();
        RelationHeader& h = sp.headers[size_t(r)];
        h.plan = int16_t(k);
        AccessPlan& plan = sp.plans[size_t(k)];
        plan.relation = h.relation;
        plan.alias = h.correlation;
        plan.isView = h.isView;
        plan.universal = h.universal;
        plan.sequence = int16_t(k + 10);
        plan.localPredicate = h.indexForWhere;
        plan.inJoin = h.joinIndex;
        plan.inGroupBy = h.indexForGroupBy;
        plan.inOrderBy = h.indexForOrderBy;
        plan.block = uint16_t(b);
        plan.joinWithOuter = JoinsWithOuter(int(b), r, k);
        plan.nameText = c.Text(h.correlation);
        if (plan.universal && c.lacksDesignAccess) sp.scratchDatabase = true;
        if (j == 0 && block.groupByCount > 0) Grouping(plan, r, block, int(b));
        if (plan.joinWithOuter && !h.placedByHierarchy) JoinIndex(plan, r, k);
        else if (plan.joinWithOuter) sp.hierarchy = true;
        ChooseAccessMethod(plan, r);
        plan.header = int16_t(r);
        plan.relationNo = uint16_t(r);
        // If the previous relation was to be scanned but has an index over the same comparisons,
        // it is changed to read that index, and the two are joined by merging. Its plan is chosen
        // again first, because that call clears the join method.
        if (j != 0 && plan.inJoin) {
          AccessPlan& prev = sp.plans[size_t(k - 1)];
          ColumnList agreeing;
          if (prev.scanMethod == 'S' &&
              order.JoinIndexesAgree(prev.header, r, ListOf(c, r, kSlotJoin), &agreeing)) {
            prev.inJoin = true;
            KeepBetterIndex(ListOf(c, prev.header, kSlotJoin), agreeing);
            ChooseAccessMethod(prev, prev.header);
            prev.joinMethod = kMergedSort;
          }
        }
        // The join method describes the join to the next plan, so the last one has none. Of three
        // plans, 0 and 1 start as nested loops, and the next round may turn one into a merge.
        if (sp.headers.size() > 1 && size_t(k) + 1 < sp.headers.size()) plan.joinMethod = kNestedLoop;
      }
    }
    if (sp.hierarchy) LinkHierarchyPlans();
    OrderBy();
  }
};

}  // namespace

void ChooseJoinOrder(OptimizeContext& c) {
  StatementPlan& p = c.plan;
  size_t total = 0;
  for (const SubqueryBlock& b : p.blocks) total += b.relationCount;
  // The slices must cover the headers exactly, or the positions used below would not fit the
  // vectors.
  if (total != p.headers.size()) c.Fail();
  p.bestOrder.assign(total, kNone);
  Orderer o{c, std::vector<PoolId>(total, kNone), 0};
  int start = 0;
  for (size_t b = 0; b < p.blocks.size(); ++b) {
    o.block = int(b);
    int n = p.blocks[b].relationCount;
    // Chain lengths are compared within one block, so the previous block's best must not carry
    // over.
    p.bestLength = 0;
    int h = p.blocks[b].hierarchyJoins ? o.PlaceHierarchy(start) : 0;
    for (size_t x = p.blocks[b].firstHeader; x < p.headers.size() && p.headers[x].block == int(b); ++x) {
      // Relations in the hierarchy chain keep their places. The others each get a turn as root,
      // unless the chain already fills the block.
      if (o.Placed(p.headers[x].correlation, start, n) || h >= n) continue;
      o.work[size_t(start + h)] = p.headers[x].correlation;
      o.Extend(int(x), start, n, start + h, h);
    }
    start += n;
  }
}

// Needs the order left by ChooseJoinOrder. The Orderer gets an empty work list, since planning
// uses just its index tests.
void BuildAccessPlans(OptimizeContext& c) {
  Planner planner{c, Orderer{c, {}, 0}};
  planner.Run();
}

}  // namespace tqnsql
