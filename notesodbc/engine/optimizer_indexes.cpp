// Index candidates of each relation: every Notes view of the catalog that
// sorts the relation is matched against its equality, join, grouping and
// ordering columns, and the best match for each use is kept in the
// relation's index slots.
#include <algorithm>

#include "notesodbc/engine/optimizer.h"

namespace tqnsql {

namespace {

bool SameColumnName(const OptimizeContext& c, PoolId a, PoolId b) {
  return a == b || SameName(c.Text(a), c.Text(b));
}

// Columns the statement changes: an index keyed on one of them could lose
// its place while the statement walks it.
std::vector<PoolId> UpdatedColumns(const OptimizeContext& c, NodeId root) {
  const ParseTree& t = c.tree;
  // Stays empty for DELETE, INSERT and a SELECT without FOR UPDATE OF, so no index is ruled out
  // for them.
  std::vector<PoolId> cols;
  NodeId list = kNone;
  if (t.at(root).kind == NK_UPDATE) {
    list = NodeKid(t, root, 3);
    for (NodeId a = list != kNone && t.at(list).kidCount ? t.at(list).first : kNone; a != kNone; a = t.at(a).next) {
      NodeId target = NodeKid(t, a, 1);
      if (target != kNone) cols.push_back(t.at(target).kind == NK_DOT ? ColumnNameOf(t, target) : NodeKidValue(t, target));
    }
  } else if (t.at(root).kind == NK_SELECT) {
    list = NodeLastKid(t, root);
    if (list != kNone && t.at(list).kind == NK_FOR_UPDATE_OF)
      for (NodeId k = t.at(list).kidCount ? t.at(list).first : kNone; k != kNone; k = t.at(k).next)
        cols.push_back(t.at(k).kind == NK_DOT ? ColumnNameOf(t, k) : NodeKidValue(t, k));
  }
  return cols;
}

// Index keys are matched from the first one without a gap, whatever the order of the clause: with
// keys x, y, z and a clause on z and x, x matches, y does not, and matched ends at 1. Key
// direction is ignored. The candidate must come in with matched at 0.
bool MatchUnordered(const OptimizeContext& c, const ColumnList& clause, ColumnList& candidate) {
  if (clause.empty() || candidate.empty()) return false;
  for (ColumnEntry& key : candidate.entries) {
    auto hit = std::find_if(clause.entries.begin(), clause.entries.end(), [&](const ColumnEntry& e) {
      return e.letter != 'T' && SameColumnName(c, e.column, key.column);
    });
    if (hit == clause.entries.end()) break;
    ++candidate.matched;
    key.node = hit->node;
    key.letter = 'T';
  }
  return candidate.matched != 0;
}

void MatchIndexes(OptimizeContext& c, int h, const std::vector<PoolId>& updated) {
  StatementPlan& p = c.plan;
  bool equality = !ListOf(c, h, kListWhere).empty(), join = !ListOf(c, h, kListJoin).empty(),
       group = !ListOf(c, h, kListGroupBy).empty(), order = !ListOf(c, h, kListOrderBy).empty();
  if (!equality && !join && !group && !order) return;
  // An equality alone does not trigger the load and is matched against the indexes already in the
  // catalog. The load has to precede the loop, which walks catalog.indexes while loadViews may add
  // to it.
  if ((join || group || order) && !c.viewsLoaded && c.loadViews) {
    c.loadViews();
    c.viewsLoaded = true;
  }
  const std::string relation = c.Text(p.headers[size_t(h)].relation);
  for (const SysIndex& ix : c.catalog.indexes) {
    if (!ix.live() || !SameRelationName(ix.relationName, relation)) continue;
    bool isView = p.headers[size_t(h)].isView;
    if (isView != (ix.idxType == 'V')) continue;
    ColumnList cand;
    cand.name = c.tree.pool.Add(ix.name);
    std::vector<const SysKey*> keys;
    for (const SysKey& k : c.catalog.keys)
      if (k.live() && SameName(k.indexName, ix.name)) keys.push_back(&k);
    std::stable_sort(keys.begin(), keys.end(), [](const SysKey* a, const SysKey* b) { return a->keyPos < b->keyPos; });
    for (const SysKey* k : keys) {
      cand.entries.push_back({c.tree.pool.Add(k->fieldName), k->sortOrder == 'D' ? 'D' : 'A', kNone});
      ++cand.count;
    }
    bool keyUpdated = std::any_of(cand.entries.begin(), cand.entries.end(), [&](const ColumnEntry& e) {
      return std::any_of(updated.begin(), updated.end(), [&](PoolId u) { return SameColumnName(c, u, e.column); });
    });
    if (keyUpdated || cand.empty()) continue;
    RelationHeader& r = p.headers[size_t(h)];
    // Each match works on a fresh copy of the candidate's keys.
    auto fresh = [&cand]() { return cand; };
    ColumnList k = fresh();
    // Grouping and ordering come first because a match clears universal, and the WHERE match below
    // is tried only when that flag is off. Once cleared, it stays off for the indexes that follow.
    if (MatchOrdered(c, ListOf(c, h, kListGroupBy), k)) {
      r.universal = false;
      r.indexForGroupBy = true;
      KeepBetterIndex(ListOf(c, h, kSlotGroupBy), k);
    }
    k = fresh();
    if (MatchOrdered(c, ListOf(c, h, kListOrderBy), k)) {
      r.universal = false;
      r.indexForOrderBy = true;
      KeepBetterIndex(ListOf(c, h, kSlotOrderBy), k);
    }
    k = fresh();
    if (!r.universal && MatchUnordered(c, ListOf(c, h, kListWhere), k)) {
      r.indexForWhere = true;
      KeepBetterIndex(ListOf(c, h, kSlotWhere), k);
    }
    // With two partners, the join columns toward the second are in list 1 and its best index goes
    // to list 3.
    for (uint16_t i = 0; i < r.partnerCount; ++i) {
      k = fresh();
      if (MatchUnordered(c, PartnerList(c, h, i), k)) KeepBetterIndex(PartnerList(c, h, r.partnerCount + i), k);
    }
  }
}

}  // namespace

// A clause of x descending, y ascending matches the keys x 'D', y 'A', z 'A' with matched at 2,
// but fails when x is 'A'. A failure midway leaves matched and the key nodes partly set, so the
// caller must discard that candidate.
bool MatchOrdered(const OptimizeContext& c, const ColumnList& clause, ColumnList& candidate) {
  if (clause.empty() || candidate.empty() || candidate.count < clause.count) return false;
  for (size_t i = 0; i < clause.entries.size(); ++i) {
    if (i >= candidate.entries.size()) return false;
    const ColumnEntry& l = clause.entries[i];
    ColumnEntry& k = candidate.entries[i];
    // Pool texts are interned as written; Notes names ignore case.
    if (l.letter != k.letter || !SameColumnName(c, l.column, k.column)) return false;
    k.node = l.node;
    ++candidate.matched;
  }
  return true;
}

void KeepBetterIndex(ColumnList& slot, ColumnList& candidate) {
  // The count decides, as an unused slot already carries a correlation or partner name.
  bool held = slot.name != kNone && slot.count > 0;
  // More matched keys win, then fewer keys in total; a full tie keeps the held index. A slot with
  // 1 of 3 keys matched gives way to a candidate with 1 of 1.
  if (held && (candidate.matched < slot.matched || (candidate.matched == slot.matched && slot.count <= candidate.count))) {
    candidate.matched = 0;
    return;
  }
  slot.name = candidate.name;
  slot.count = candidate.count;
  slot.matched = candidate.matched;
  // Just the matched keys are copied while count keeps the index's full key count, so entries can
  // be shorter than count.
  slot.entries.assign(candidate.entries.begin(),
                      candidate.entries.begin() + std::min<size_t>(candidate.matched, candidate.entries.size()));
  for (size_t i = 0; i < slot.entries.size(); ++i) candidate.entries[i].node = kNone;
  candidate.matched = 0;
}

void PlanRelationHeaders(OptimizeContext& c) {
  StatementPlan& p = c.plan;
  NodeId root = kNone;
  // Block 0 may start at a SELECT_EXP, whereas FOR UPDATE OF hangs on the SELECT above it, hence
  // the climb to the root.
  if (!p.blocks.empty()) {
    root = p.blocks[0].node;
    while (NodeParent(c.tree, root) != kNone) root = NodeParent(c.tree, root);
  }
  std::vector<PoolId> updated = root != kNone ? UpdatedColumns(c, root) : std::vector<PoolId>{};
  // Relations linked as parent or child get no index candidates, so their index slots stay empty.
  for (size_t h = 0; h < p.headers.size(); ++h)
    if (p.headers[h].parent < 0 && p.headers[h].child < 0) MatchIndexes(c, int(h), updated);
}

}  // namespace tqnsql
