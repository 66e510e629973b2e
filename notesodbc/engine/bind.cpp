// Binding: loop levels of expressions and predicates, the FieldInfo of each
// distinct column of a plan, aggregate records, parameter checks, the key
// values of index lookups and the placement of WHERE conjuncts at plans.
#include "notesodbc/engine/bind.h"

#include <algorithm>
#include <cstring>

#include "notesodbc/engine/engine_error.h"
#include "notesodbc/engine/values.h"

namespace tqnsql {

namespace {

bool IsLiteralKind(int kind) {
  switch (kind) {
    case NK_INT_LIT: case NK_FLOAT_LIT: case NK_NUMERIC_LIT: case NK_REAL_LIT: case NK_CHAR_LIT:
    case NK_VARCHAR_LIT: case NK_DATE_LIT: case NK_TIME_LIT: case NK_TIMESTAMP_LIT: case NK_NULL: case NK_USER:
      return true;
    default:
      return false;
  }
}

bool IsComparison(int kind) {
  switch (kind) {
    case NK_EQ: case NK_NE: case NK_LT: case NK_LE: case NK_GT: case NK_GE: case NK_NOT_LT: case NK_NOT_GT:
      return true;
    default:
      return false;
  }
}

int16_t Max(int16_t a, int16_t b) { return std::max(a, b); }

const SubqueryBlock& Block(const BindContext& c, int block) {
  if (block < 0 || size_t(block) >= c.plan.blocks.size()) RaisePhaseFailure(kMsgCodeGen);
  return c.plan.blocks[size_t(block)];
}

int16_t LastLevel(const BindContext& c, int block) {
  const SubqueryBlock& b = Block(c, block);
  return int16_t(kFirstPlanLevel + b.firstPlan + std::max<int>(b.relationCount, 1) - 1);
}

int16_t FirstLevel(const BindContext& c, int block) {
  return int16_t(kFirstPlanLevel + Block(c, block).firstPlan);
}

// The query block of a subquery's SELECT_EXP: the block whose node it is.
int BlockOfQuery(const BindContext& c, NodeId selectExp) {
  for (size_t b = 0; b < c.plan.blocks.size(); ++b)
    if (c.plan.blocks[b].node == selectExp) return int(b);
  RaisePhaseFailure(kMsgCodeGen);
}

// The SELECT_EXP on the right side of a subquery predicate, or kNone.
NodeId SubqueryOf(const ParseTree& t, NodeId predicate) {
  const ParseNode& p = t.at(predicate);
  if (p.kind == NK_EXISTS) return NodeKid(t, predicate, 1);
  if (p.kidCount < 2) return kNone;
  NodeId right = NodeLastKid(t, predicate);
  if (t.at(right).kind == NK_SELECT_EXP) return right;
  if (t.at(right).kind == NK_ANY || t.at(right).kind == NK_ALL) {
    NodeId q = NodeKid(t, right, 1);
    if (q != kNone && t.at(q).kind == NK_SELECT_EXP) return q;
  }
  return kNone;
}

// The column of the catalog a DOT of the plan's relation names.
void DescribeColumn(const BindContext& c, const AccessPlan& plan, NodeId dot, FieldInfo& f) {
  const ParseTree& t = c.tree;
  const std::string* column = t.pool.Get(ColumnNameOf(t, dot));
  const std::string* relation = t.pool.Get(plan.relation);
  if (!column) RaisePhaseFailure(kMsgCodeGen);
  f.fieldName = *column;
  f.tableName = relation ? *relation : std::string();
  const SysField* found = nullptr;
  int i = relation ? c.catalog.FindField(*relation, *column) : -1;
  if (i >= 0) found = &c.catalog.fields[size_t(i)];
  if (!found && plan.universal)
    for (const SysField& sf : c.catalog.fields)
      if (sf.live() && !sf.relName.empty() && SameName(sf.fieldName, *column)) {
        found = &sf;
        break;
      }
  if (found) {
    f.fieldName = found->fieldName;
    f.dataType = found->type;
    f.length = found->len;
    f.scale = found->scale;
    f.itemName = found->itemName == found->fieldName ? std::string() : found->itemName;
    f.multiValue = found->multiValue;
    f.notesKind = found->notesKind;
    f.computed = found->computed;
    f.defaultValue = found->defaultVal;
    f.nullable = !found->null;
    return;
  }
  for (const SysIntField& in : c.catalog.intFields)
    if (SameName(in.name, *column)) {
      f.fieldName = in.name;
      f.dataType = in.type;
      f.length = in.len;
      f.scale = in.scale;
      return;
    }
  // A column the constrainer resolved but the catalog lost: its node's type.
  const ParseNode& n = t.at(dot);
  f.dataType = n.dataType;
  f.length = uint16_t(std::max<int32_t>(n.length, 0));
}

}  // namespace

bool ContainsSubquery(const ParseTree& tree, NodeId n) {
  return n != kNone && NodeFindNext(tree, n, NK_SELECT_EXP, kNone) != kNone;
}

std::vector<NodeId> Conjuncts(const ParseTree& tree, NodeId condition) {
  std::vector<NodeId> out;
  std::vector<NodeId> stack;
  if (condition != kNone) stack.push_back(condition);
  while (!stack.empty()) {
    NodeId n = stack.back();
    stack.pop_back();
    if (tree.at(n).kind == NK_AND && tree.at(n).kidCount == 2) {
      stack.push_back(NodeKid(tree, n, 2));
      stack.push_back(NodeKid(tree, n, 1));
    } else {
      out.push_back(n);
    }
  }
  return out;
}

int16_t FindRelationLevel(BindContext& c, int block, PoolId alias) {
  for (int b = block; b >= 0; b = c.plan.blocks[size_t(b)].outer) {
    const SubqueryBlock& q = Block(c, b);
    for (int i = 0; i < q.relationCount; ++i) {
      const AccessPlan& p = c.plan.plans[size_t(q.firstPlan + i)];
      if (p.alias == alias) return int16_t(kFirstPlanLevel + q.firstPlan + i);
    }
    if (q.outer == b) break;
  }
  RaisePhaseFailure(kMsgCodeGen);
}

FieldInfo* RegisterColumn(BindContext& c, NodeId dot) {
  ParseNode& n = c.tree.at(dot);
  int planIndex = n.level - kFirstPlanLevel;
  if (planIndex < 0 || size_t(planIndex) >= c.bound.plans.size()) RaisePhaseFailure(kMsgCodeGen);
  PlanBinding& pb = c.bound.plans[size_t(planIndex)];
  const std::string* name = c.tree.pool.Get(ColumnNameOf(c.tree, dot));
  if (!name) RaisePhaseFailure(kMsgCodeGen);
  for (size_t i = 0; i < c.bound.fields.size(); ++i) {
    FieldInfo* f = c.bound.fields[i].get();
    if (std::find(pb.columns.begin(), pb.columns.end(), f) != pb.columns.end() && SameName(f->fieldName, *name)) {
      n.infoLink = uint32_t(i);
      return f;
    }
  }
  auto f = std::make_unique<FieldInfo>();
  DescribeColumn(c, c.plan.plans[size_t(planIndex)], dot, *f);
  n.infoLink = uint32_t(c.bound.fields.size());
  pb.columns.push_back(f.get());
  c.bound.fields.push_back(std::move(f));
  return c.bound.fields.back().get();
}

void BindParameter(BindContext& c, NodeId marker) {
  c.bound.hasMarkers = true;
  int number = MarkerNumber(c.tree, marker);
  if (number < 1 || size_t(number) > c.bound.parameters.size()) RaisePhaseFailure(kMsgWrongParameterCount);
  const ExecParameter& p = c.bound.parameters[size_t(number - 1)];
  if (p.lengthIndicator == -1) {
    // A query has no INSERT item or UPDATE assignment a NULL could go to.
    NodeId parent = NodeParent(c.tree, marker);
    bool insertItem = parent != kNone && c.tree.at(parent).kind == NK_INSERT_ITEMS;
    bool assignment = NodeFindAncestor(c.tree, marker, NK_ASSIGN, NK_SELECT_EXP) != kNone;
    bool setValue = c.setValues && !c.plan.blocks.empty() &&
                    NodeFindAncestor(c.tree, marker, NK_SELECT_ITEMS, NK_SELECT_EXP) != kNone &&
                    NodeFindAncestor(c.tree, marker, NK_SELECT_EXP, -1) == c.plan.blocks[0].node;
    if (!insertItem && !assignment && !setValue) RaisePhaseFailure(kMsgNullParameter);
    return;
  }
  if (IsNumericType(p.sqlType)) return;
  uint32_t limit = p.sqlType == -1 ? c.limits.maxLongVarcharLen : c.limits.maxVarcharLen;
  uint32_t length = p.lengthIndicator == -3 ? uint32_t(p.text.size()) : uint32_t(uint16_t(p.lengthIndicator));
  if (length > limit) RaisePhaseFailure(kMsgTextTooLong);
  if (p.cType == 1) {
    const char* s = p.text.c_str();
    bool ok = true;
    if (p.sqlType == kSqlDate) ok = p.text.size() == 10 && IsDateConstant(s);
    else if (p.sqlType == kSqlTime) ok = p.text.size() == 8 && IsTimeConstant(s);
    else if (p.sqlType == kSqlTimestamp) ok = p.text.size() == 19 && IsDateConstant(s);
    if (!ok) RaisePhaseFailure(kMsgBadDateValue);
  }
}

int16_t BindExpression(BindContext& c, int block, NodeId n, char clause) {
  if (n == kNone) return kLevelConstant;
  ParseTree& t = c.tree;
  ParseNode& node = t.at(n);
  switch (node.kind) {
    case NK_AVERAGE: case NK_COUNT: case NK_SUM: case NK_MAX: case NK_MIN: {
      NodeId arg = NodeKid(t, n, 1);
      int16_t level = kLevelConstant;
      if (arg != kNone && t.at(arg).kind != NK_STAR) level = BindExpression(c, block, arg, clause);
      level = std::max<int16_t>(level, kLevelConstant);
      AggregateRecord rec;
      rec.node = n;
      rec.block = block;
      rec.accumulator = AggregateAccumulator::For(t, n);
      t.at(n).infoLink = uint32_t(c.bound.aggregates.size());
      c.bound.aggregates.push_back(std::move(rec));
      t.at(n).level = level;
      return level;
    }
    case NK_QUESTION_MARK:
      BindParameter(c, n);
      return kLevelConstant;
    case NK_DOT: {
      int16_t level = FindRelationLevel(c, block, QualifierOf(t, n));
      t.at(n).level = level;
      RegisterColumn(c, n);
      return level;
    }
    case NK_SELECT_EXP:
      // A subquery inside an expression is bound with its block.
      BindQueryBlock(c, BlockOfQuery(c, n));
      return kLevelConstant;
    default:
      break;
  }
  if (IsLiteralKind(node.kind)) {
    node.level = kLevelConstant;
    return kLevelConstant;
  }
  int16_t level = kLevelConstant;
  for (NodeId k = node.kidCount > 0 ? node.first : kNone; k != kNone; k = t.at(k).next)
    level = Max(level, BindExpression(c, block, k, clause));
  if (node.kind == NK_SCALAR_EXP || IsArithmeticNode(t, n) || node.kind == NK_UNARY_MINUS ||
      node.kind == NK_UNARY_PLUS)
    t.at(n).level = level;
  return level;
}

int16_t BindPredicate(BindContext& c, int block, NodeId p) {
  if (p == kNone) return kLevelConstant;
  ParseTree& t = c.tree;
  int kind = t.at(p).kind;
  int16_t level = kLevelConstant;
  // A hierarchy comparison is carried by the response scan.
  if (t.at(p).level == kLevelHierarchy) return kLevelHierarchy;
  NodeId sub = (kind == NK_EXISTS || kind == NK_IN || IsComparison(kind)) ? SubqueryOf(t, p) : kNone;
  if (sub != kNone) {
    // The subquery may name columns of any relation of this block, so it is
    // answered once the block's last relation stands on a row.
    if (kind != NK_EXISTS) BindExpression(c, block, NodeKid(t, p, 1), 'W');
    int inner = BlockOfQuery(c, sub);
    BindQueryBlock(c, inner);
    level = LastLevel(c, block);
  } else if (kind == NK_AND || kind == NK_OR) {
    level = Max(BindPredicate(c, block, NodeKid(t, p, 1)), BindPredicate(c, block, NodeKid(t, p, 2)));
  } else if (kind == NK_NOT) {
    level = BindPredicate(c, block, NodeKid(t, p, 1));
  } else {
    for (NodeId k = t.at(p).kidCount > 0 ? t.at(p).first : kNone; k != kNone; k = t.at(k).next) {
      int kk = t.at(k).kind;
      if (kk == NK_ESCAPE) {
        t.at(k).level = kLevelConstant;
        BindExpression(c, block, k, 'W');
        continue;
      }
      level = Max(level, BindExpression(c, block, k, 'W'));
    }
  }
  t.at(p).level = level;
  return level;
}

void BindQueryBlock(BindContext& c, int block) {
  const SubqueryBlock& b = Block(c, block);
  ParseTree& t = c.tree;
  NodeId items = SelectItemsOf(t, b.node);
  if (items != kNone)
    for (NodeId k = t.at(items).kidCount > 0 ? t.at(items).first : kNone; k != kNone; k = t.at(k).next)
      BindExpression(c, block, k, 'S');
  NodeId where = NodeKid(t, b.node, 3);
  if (where != kNone && t.at(where).kind == NK_WHERE_CLAUSE && t.at(where).kidCount > 0)
    BindPredicate(c, block, NodeKid(t, where, 1));
  NodeId groupBy = NodeKid(t, b.node, 4);
  if (groupBy != kNone && t.at(groupBy).kind == NK_GROUP_BY)
    for (NodeId k = t.at(groupBy).kidCount > 0 ? t.at(groupBy).first : kNone; k != kNone; k = t.at(k).next)
      BindExpression(c, block, k, 'W');
  NodeId having = NodeKid(t, b.node, 5);
  if (having != kNone && t.at(having).kind == NK_HAVING && t.at(having).kidCount > 0)
    BindPredicate(c, block, NodeKid(t, having, 1));
  for (int i = 0; i < b.relationCount; ++i) SetKeyValues(c, b.firstPlan + i);
  SplitPredicates(c, block);
  if (block > 0) AddCorrelationPredicate(c, block);
}

void AddCorrelationPredicate(BindContext& c, int block) {
  const SubqueryBlock& b = Block(c, block);
  const ParseTree& t = c.tree;
  NodeId in = NodeParent(t, b.node);
  if (in == kNone || t.at(in).kind != NK_IN || b.groupByCount > 0) return;
  NodeId above = NodeParent(t, in);
  if (above != kNone && t.at(above).kind == NK_NOT) return;
  NodeId items = SelectItemsOf(t, b.node);
  NodeId item = items == kNone ? kNone : NodeKid(t, items, 1);
  if (item == kNone || FindAggregate(t, item, NK_SELECT_EXP) != kNone) return;
  int16_t level = t.at(item).level;
  if (level < FirstLevel(c, block) || level > LastLevel(c, block)) return;
  c.bound.plans[size_t(level - kFirstPlanLevel)].correlations.emplace_back(NodeKid(t, in, 1), item);
}

void SetKeyValues(BindContext& c, int planIndex) {
  AccessPlan& a = c.plan.plans[size_t(planIndex)];
  PlanBinding& pb = c.bound.plans[size_t(planIndex)];
  pb.keys.clear();
  pb.keySources.clear();
  // A temporary index view is made only in the connected database; one the
  // scratch database would hold is not made, and its relation is searched.
  if (!(a.localPredicate || a.inJoin) || a.index == kNone || a.universal) return;
  if (a.processType == 'I' && (a.viewInScratch || a.scratchCopy || a.isView)) return;
  int list;
  switch (a.method) {
    case AP_IJ: list = kSlotJoin; break;
    case AP_IW: case AP_IWJ: list = kSlotWhere; break;
    default: return;
  }
  if (a.header < 0) return;
  const ColumnList& keys = c.plan.lists[c.plan.headers[size_t(a.header)].clauseLists + uint32_t(list)];
  const ParseTree& t = c.tree;
  int16_t level = int16_t(kFirstPlanLevel + planIndex);
  for (const ColumnEntry& e : keys.entries) {
    if (e.letter != 'T' || e.node == kNone) break;
    NodeId k = e.node;
    NodeId p = PredicateAbove(t, k);
    if (p == kNone || t.at(p).kind != NK_EQ || t.at(p).kidCount != 2) break;
    NodeId l = NodeKid(t, p, 1), r = NodeKid(t, p, 2);
    auto under = [&](NodeId x) {
      while (x != kNone && t.at(x).kind == NK_SCALAR_EXP) x = NodeKid(t, x, 1);
      return x;
    };
    NodeId other = NodeContains(t, l, k) ? under(r) : under(l);
    if (other == kNone || t.at(k).kind != NK_DOT || t.at(k).level != level) break;
    FieldInfo key = *c.bound.fields[t.at(k).infoLink];
    key.keyPos = uint16_t(pb.keys.size() + 1);
    key.sortOrder = 'A';
    FieldInfo* source = nullptr;
    const ParseNode& o = t.at(other);
    if (o.kind == NK_DOT) {
      if (o.level >= level || o.level < kFirstPlanLevel) break;
      source = c.bound.fields[o.infoLink].get();
    } else if (o.kind == NK_QUESTION_MARK) {
      int number = MarkerNumber(t, other);
      const ExecParameter& prm = c.bound.parameters[size_t(number - 1)];
      if (prm.lengthIndicator == -1) break;
      double d = 0;
      if (IsNumericType(key.dataType)) {
        if (!ParseFloatText(prm.text.c_str(), &d)) break;
        key.value.SetNumber(d);
      } else {
        key.value.SetText(prm.text);
      }
    } else if (o.kind == NK_USER) {
      if (c.userName.empty()) break;
      key.value.SetText(c.userName.substr(0, key.length ? key.length : c.userName.size()));
    } else if (IsLiteralKind(o.kind) && o.kind != NK_NULL) {
      const std::string* text = t.pool.Get(o.first);
      if (!text) break;
      double d = 0;
      if (IsNumericType(key.dataType)) {
        if (!ParseFloatText(text->c_str(), &d)) break;
        key.value.SetNumber(d);
      } else {
        if (IsNumericType(ExpressionType(c, other))) break;
        key.value.SetText(*text);
      }
    } else {
      break;
    }
    pb.keys.push_back(std::move(key));
    pb.keySources.push_back(source);
  }
}

bool CanUseInFormula(BindContext& c, NodeId p, int16_t k) {
  const ParseTree& t = c.tree;
  if (p == kNone || t.at(p).level != k) return false;
  int kind = t.at(p).kind;
  if (kind == NK_NOT) return CanUseInFormula(c, NodeKid(t, p, 1), k);
  if (kind == NK_AND || kind == NK_OR)
    return CanUseInFormula(c, NodeKid(t, p, 1), k) && CanUseInFormula(c, NodeKid(t, p, 2), k);
  if (!(IsComparison(kind) || kind == NK_BETWEEN || kind == NK_IN || kind == NK_LIKE || kind == NK_IS)) return false;
  if (ContainsSubquery(t, p)) return false;
  // Every column the predicate names must be a plain item of one value:
  // a formula compares a list element by element, an internal or rich-text
  // column is no item, and a computed column has no stored value.
  for (NodeId d = NodeFindNext(t, p, NK_DOT, kNone); d != kNone; d = NodeFindNext(t, p, NK_DOT, d)) {
    const ParseNode& n = t.at(d);
    if (n.level != k) return false;
    if (n.infoLink >= c.bound.fields.size()) return false;
    const FieldInfo& f = *c.bound.fields[n.infoLink];
    if (n.internal == 'Y' || f.dataType == -1 || f.multiValue || f.computed || f.notesKind == 3) return false;
    if (n.length >= 0 && size_t(n.length) < t.columnRefs.size() && t.columnRefs[size_t(n.length)].attribute1 == 1)
      return false;
    for (const SysIntField& in : c.catalog.intFields)
      if (SameName(in.name, f.fieldName)) return false;
  }
  return true;
}

void SplitPredicates(BindContext& c, int block) {
  const SubqueryBlock& b = Block(c, block);
  const ParseTree& t = c.tree;
  NodeId where = NodeKid(t, b.node, 3);
  if (where == kNone || t.at(where).kind != NK_WHERE_CLAUSE || t.at(where).kidCount == 0) return;
  int16_t first = FirstLevel(c, block), last = LastLevel(c, block);
  for (NodeId conj : Conjuncts(t, NodeKid(t, where, 1))) {
    int16_t level = t.at(conj).level;
    if (level == kLevelHierarchy) continue;
    bool sub = ContainsSubquery(t, conj);
    // Constants and conditions on outer rows only are tested at the block's
    // first relation; conditions over subqueries at its last.
    if (sub) level = last;
    else if (level < first) level = first;
    if (level > last) level = last;
    PlanBinding& pb = c.bound.plans[size_t(level - kFirstPlanLevel)];
    if (sub) pb.subqueryPart.push_back(conj);
    else if (t.at(conj).level == level && CanUseInFormula(c, conj, level)) pb.formulaPart.push_back(conj);
    else pb.enginePart.push_back(conj);
  }
}

int16_t ExpressionType(const BindContext& c, NodeId n) {
  const ParseTree& t = c.tree;
  if (n == kNone) return kSqlChar;
  const ParseNode& node = t.at(n);
  switch (node.kind) {
    case NK_SCALAR_EXP: case NK_UNARY_PLUS: case NK_UNARY_MINUS: case NK_SELCLS_ALL:
      return ExpressionType(c, NodeKid(t, n, 1));
    case NK_DOT:
      if (node.infoLink < c.bound.fields.size()) return c.bound.fields[node.infoLink]->dataType;
      return node.dataType ? node.dataType : kSqlChar;
    case NK_INT_LIT: return 4;
    case NK_FLOAT_LIT: case NK_REAL_LIT: case NK_NUMERIC_LIT: return 8;
    case NK_DATE_LIT: return kSqlDate;
    case NK_TIME_LIT: return kSqlTime;
    case NK_TIMESTAMP_LIT: return kSqlTimestamp;
    case NK_CHAR_LIT: case NK_VARCHAR_LIT: case NK_USER: return 12;
    case NK_NULL: return 12;
    case NK_COUNT: return 4;
    case NK_SUM: case NK_AVERAGE: return 8;
    case NK_MAX: case NK_MIN: {
      NodeId arg = NodeKid(t, n, 1);
      return arg == kNone ? 8 : ExpressionType(c, arg);
    }
    case NK_QUESTION_MARK: {
      int number = MarkerNumber(t, n);
      if (number >= 1 && size_t(number) <= c.bound.parameters.size()) {
        int16_t s = c.bound.parameters[size_t(number - 1)].sqlType;
        return IsNumericType(s) ? 8 : IsDateTimeType(s) ? s : 12;
      }
      return 12;
    }
    case NK_PLUS: case NK_MINUS: {
      int16_t l = ExpressionType(c, NodeKid(t, n, 1)), r = ExpressionType(c, NodeKid(t, n, 2));
      if (IsDateTimeType(l) && IsNumericType(r)) return l;
      if (IsNumericType(l) && IsDateTimeType(r)) return r;
      if (IsDateTimeType(l) && IsDateTimeType(r)) return 8;
      if (!IsNumericType(l) || !IsNumericType(r)) return 12;
      return 8;
    }
    case NK_MUL: case NK_DIV: return 8;
    default:
      return node.dataType > 0 ? node.dataType : 12;
  }
}

}  // namespace tqnsql
