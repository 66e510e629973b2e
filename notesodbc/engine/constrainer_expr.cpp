// Typing of value expressions and conditions: literals, parameter markers,
// column references, arithmetic, aggregates, comparisons and the other
// predicates. Negations are pushed down into the predicates as the walk goes,
// so later phases never meet a NOT over a comparison, AND, OR or IS.
#include <cstring>

#include "notesodbc/engine/constrainer_typing.h"
#include "notesodbc/engine/type_rules.h"
#include "notesodbc/engine/values.h"

namespace tqnsql {

namespace {

// Conditions enter through ConstrainPredicate, which carries a pending negation downwards and
// hands operands to ConstrainExpr; that types literals, resolves columns and recurses into
// arithmetic and aggregates. A result is described in c.current and annotated on its node, where
// the rules above read it back. Type 0 means not known, as for a marker or NULL, and most type
// rules let it pass. Nodes may be replaced on the way, so callers go on with the id a function
// returns. Computed view columns get their type late, from the operand they meet, and this must
// happen before operand types are compared.
constexpr int16_t kChar = 1, kSqlInteger = 4, kFloat = 6, kDouble = 8, kDate = 9, kTime = 10, kTimestamp = 11,
                  kVarchar = 12, kLongVarchar = -1;
// The level given to literals. A sign hands it up from its operand, so -5 counts as a constant
// like 5.
constexpr int16_t kConstantLevel = -100;

// The comparisons that absorb a NOT by turning their operator. BETWEEN, IN, LIKE and EXISTS are
// not among them, because a NOT stays above those.
bool IsComparisonKind(int k) {
  switch (k) {
    case NK_EQ: case NK_NE: case NK_LT: case NK_NOT_LT: case NK_LE: case NK_GT: case NK_NOT_GT: case NK_GE:
      return true;
    default:
      return false;
  }
}

// Nodes of these kinds get the constant level in ConstrainExpr.
bool IsLiteralKind(int k) {
  switch (k) {
    case NK_CHAR_LIT: case NK_INT_LIT: case NK_FLOAT_LIT: case NK_DATE_LIT: case NK_TIME_LIT:
    case NK_TIMESTAMP_LIT: case NK_NULL: case NK_NUMERIC_LIT: case NK_REAL_LIT:
      return true;
    default:
      return false;
  }
}

// Starting from an empty description keeps the scale, the internal flag and the computed flag of
// the previous node from sticking to this one.
void Describe(ConstrainContext& c, NodeId n, int16_t type, int32_t len, bool null = true) {
  c.current = CurrentColumn{};
  c.current.type = type;
  // The length is cut to 16 bits at both ends: -1 becomes 0 and 70000 becomes 65535.
  c.current.len = uint16_t(len < 0 ? 0 : len > 0xFFFF ? 0xFFFF : len);
  c.current.null = null;
  AnnotateNode(c, n);
}

// The description of an already typed node back in the current column.
void Recall(ConstrainContext& c, NodeId n) {
  const ParseNode& p = c.tree.at(n);
  c.current = CurrentColumn{};
  c.current.type = p.dataType;
  c.current.null = p.nullable == 'Y';
  c.current.isSystem = p.internal == 'Y';
  // In a resolved DOT the length field is an index into columnRefs, so the column's real length
  // and scale are read from there.
  if (p.kind == NK_DOT && p.length >= 0 && size_t(p.length) < c.tree.columnRefs.size()) {
    const ColumnRef& r = c.tree.columnRefs[size_t(p.length)];
    c.current.len = uint16_t(r.columnLength);
    c.current.scale = uint16_t(r.scale);
    c.current.computed = r.attribute1 != 0;
  } else {
    c.current.len = uint16_t(p.length);
  }
}

// For a column the node's length is the number of its reference: a DOT with length 3 has the
// columnLength of columnRefs[3].
int32_t LengthOf(const ParseTree& t, NodeId n) {
  const ParseNode& p = t.at(n);
  if (p.kind == NK_DOT && p.length >= 0 && size_t(p.length) < t.columnRefs.size())
    return t.columnRefs[size_t(p.length)].columnLength;
  return p.length;
}

// Looks through a SCALAR_EXP wrapper, as the two tests below do.
bool IsMarker(const ParseTree& t, NodeId n) { return t.at(Inner(t, n)).kind == NK_QUESTION_MARK; }
bool IsNullLiteral(const ParseTree& t, NodeId n) { return t.at(Inner(t, n)).kind == NK_NULL; }

bool IsLongCharLiteral(const ParseTree& t, NodeId n) {
  NodeId i = Inner(t, n);
  // A literal of exactly kMaxComparedLiteral is still accepted.
  return t.at(i).kind == NK_CHAR_LIT && t.at(i).length > kMaxComparedLiteral;
}

bool HoldsDateTimeLiteral(const ParseTree& t, NodeId n) {
  if (!t.valid(n)) return false;
  int16_t k = t.at(n).kind;
  // A character literal counts as well, since the type rules may read its text as a date or time.
  if (k == NK_DATE_LIT || k == NK_TIME_LIT || k == NK_TIMESTAMP_LIT || k == NK_CHAR_LIT) return true;
  if (k == NK_SELECT_EXP) return false;
  for (NodeId x : KidsOf(t, n))
    if (HoldsDateTimeLiteral(t, x)) return true;
  return false;
}

// Every column reference of the subtree (not looking into subqueries).
void CollectColumns(const ParseTree& t, NodeId n, std::vector<NodeId>& out) {
  // Only qualified DOT nodes are found, so the subtree must have been constrained first; a bare
  // column name would not be counted.
  if (!t.valid(n)) return;
  if (t.at(n).kind == NK_DOT) {
    out.push_back(n);
    return;
  }
  if (t.at(n).kind == NK_SELECT_EXP) return;
  for (NodeId k : KidsOf(t, n)) CollectColumns(t, k, out);
}

// The second child of a DOT is the column name node, whose first child holds the text. The
// qualifier is reached the same way through the first child.
const std::string& ColumnNameOf(ConstrainContext& c, NodeId dot) {
  return c.Text(NodeKid(c.tree, NodeKid(c.tree, dot, 2), 1));
}
const std::string& QualifierOf(ConstrainContext& c, NodeId dot) {
  return c.Text(NodeKid(c.tree, NodeKid(c.tree, dot, 1), 1));
}

TypeOperand OperandOf(const ParseTree& t, NodeId n) {
  TypeOperand o;
  NodeId i = Inner(t, n);
  // The type comes from the operand node, the flags from what its wrapper holds. The type rules
  // also get the text of a character literal, because its content can decide how it is read.
  o.type = t.at(n).dataType;
  o.nullLiteral = t.at(i).kind == NK_NULL;
  o.charLiteral = t.at(i).kind == NK_CHAR_LIT;
  o.column = t.at(i).kind == NK_DOT;
  if (o.charLiteral) {
    const std::string* s = t.pool.Get(t.at(i).first);
    if (s) o.literal = *s;
  }
  return o;
}

// Gives an operand the type a rule read it as: the node, and the literal or
// column reference a scalar expression holds.
void ApplyRetype(ParseTree& t, NodeId n, int16_t retype) {
  // 0 means the rule left the operand's type as it was.
  if (retype == 0) return;
  t.at(n).dataType = retype;
  NodeId i = Inner(t, n);
  t.at(i).dataType = retype;
}

// The climb ends at the nearest query block, so a HAVING further out does not count. That block is
// reported through block, or kNone when there is none.
bool InsideHaving(const ParseTree& t, NodeId n, NodeId* block) {
  bool having = false;
  for (NodeId p = t.at(n).parent; p != kNone; p = t.at(p).parent) {
    if (t.at(p).kind == NK_HAVING) having = true;
    if (t.at(p).kind == NK_SELECT_EXP) {
      if (block) *block = p;
      return having;
    }
  }
  if (block) *block = kNone;
  return having;
}

// A column in the select list of a subquery is not inside the outer WHERE, because the subquery's
// own block is met first.
bool InsideWhere(const ParseTree& t, NodeId n) {
  for (NodeId p = t.at(n).parent; p != kNone; p = t.at(p).parent) {
    if (t.at(p).kind == NK_WHERE_CLAUSE) return true;
    if (t.at(p).kind == NK_SELECT_EXP) return false;
  }
  return false;
}

// The clause may exist without children, so callers that need grouping columns test for them.
NodeId GroupByOf(const ParseTree& t, NodeId block) {
  for (NodeId k : KidsOf(t, block))
    if (t.at(k).kind == NK_GROUP_BY) return k;
  return kNone;
}

// The search starts at the parent; called with a block it gives the next block outwards.
NodeId EnclosingBlock(const ParseTree& t, NodeId n) {
  for (NodeId p = t.at(n).parent; p != kNone; p = t.at(p).parent)
    if (t.at(p).kind == NK_SELECT_EXP) return p;
  return kNone;
}

// The rules for a column reference that belongs to scope entry k: an outer
// reference inside a HAVING must be a grouping column of an enclosing block;
// a column of the block itself may stand in its HAVING only inside an
// aggregate, and in its WHERE only outside one.
void CheckCorrelation(ConstrainContext& c, NodeId dot, int k) {
  ParseTree& t = c.tree;
  bool inAggregate = AggregateAbove(t, dot) != kNone;
  NodeId block = kNone;
  bool inHaving = InsideHaving(t, dot, &block);
  // Entries below c.base belong to enclosing blocks, so this is an outer reference.
  if (k < int(c.base)) {
    if (!(c.flags & kFlagSubquery)) return;
    if (!inHaving) {
      // Outside a HAVING, an aggregate over an outer column is refused.
      if (inAggregate) c.Fail(kMsgAggregateInWhere);
      return;
    }
    const std::string& relation = QualifierOf(c, dot);
    const std::string& column = ColumnNameOf(c, dot);
    // This bounds the climb: with c.count 3 and k 1, at most two blocks are searched.
    int blocks = int(c.count) - k;
    bool metGroupColumns = false;
    for (NodeId b = block; b != kNone && blocks-- > 0; b = EnclosingBlock(t, b)) {
      NodeId group = GroupByOf(t, b);
      if (group == kNone) continue;
      for (NodeId g : KidsOf(t, group)) {
        if (t.at(g).kind != NK_DOT) continue;
        // Remembers that grouping existed at all. If no grouping column is met on the way out, the
        // reference is accepted.
        metGroupColumns = true;
        if (!SameName(QualifierOf(c, g), relation)) continue;
        // Inside an aggregate it is enough that a column of the same relation is grouped; outside
        // one the column itself must be.
        if (inAggregate) return;
        if (SameName(ColumnNameOf(c, g), column)) {
          // Marks an outer reference that was matched to a grouping column.
          t.at(dot).level = -102;
          return;
        }
      }
    }
    if (metGroupColumns) c.Fail(kMsgCorrelatedNotGrouped);
    return;
  }
  if (inHaving && !inAggregate) c.Fail(kMsgHavingNeedsAggregate);
  if (!inHaving && inAggregate && InsideWhere(t, dot)) c.Fail(kMsgAggregateInWhere);
}

// ---- view column typing

bool IsViewColumn(ConstrainContext& c, NodeId n) {
  NodeId i = Inner(c.tree, n);
  if (c.tree.at(i).kind != NK_DOT) return false;
  const std::string& q = QualifierOf(c, i);
  // The first scope entry exposed under the qualifier decides, outer blocks included. The catalog
  // is asked only when no entry has that name.
  for (uint16_t e = 0; e < c.count; ++e)
    if (SameName(c.entries[e].exposed(), q)) return c.entries[e].relType == 'V';
  return c.catalog.FindView(q) >= 0;
}

// Reads the length as a reference index, which holds for a DOT only; callers ask IsViewColumn
// first.
bool IsComputed(const ParseTree& t, NodeId n) {
  NodeId i = Inner(t, n);
  int32_t ref = t.at(i).length;
  return ref >= 0 && size_t(ref) < t.columnRefs.size() && t.columnRefs[size_t(ref)].attribute1 != 0;
}

void RetypeSelectList(ConstrainContext& c, NodeId n, NodeId viewColumn, int16_t type, int32_t len);

// The type is written wherever it is kept: the current column, the DOT, its column reference, the
// name node and the parent. If one were left out, later readers would see two types for the same
// column.
void GiveType(ConstrainContext& c, NodeId n, NodeId viewColumn, int16_t type, int32_t len) {
  ParseTree& t = c.tree;
  NodeId dot = Inner(t, viewColumn);
  c.current.type = type;
  c.current.len = uint16_t(len);
  t.at(dot).dataType = type;
  int32_t ref = t.at(dot).length;
  if (ref >= 0 && size_t(ref) < t.columnRefs.size()) {
    t.columnRefs[size_t(ref)].dataType = type;
    t.columnRefs[size_t(ref)].columnLength = int16_t(len);
  }
  NodeId name = NodeKid(t, dot, 2);
  if (name != kNone) {
    t.at(name).dataType = type;
    t.at(name).length = len;
  }
  NodeId parent = t.at(dot).parent;
  if (parent != kNone) {
    t.at(parent).dataType = type;
    // A parent that is itself a DOT keeps its length, which is a reference index. The column's own
    // DOT is left with its length for the same reason.
    if (t.at(parent).kind != NK_DOT) t.at(parent).length = len;
  }
  RetypeSelectList(c, n, viewColumn, type, len);
}

// Where the typing happens in the outermost query block, the select list is
// described with the type too: references to the same column take it, and
// an expression item holding one is retyped, unless it is arithmetic of
// another type.
void RetypeSelectList(ConstrainContext& c, NodeId n, NodeId viewColumn, int16_t type, int32_t len) {
  ParseTree& t = c.tree;
  // Only numeric types are carried over to the select list, and only when an outermost list is
  // known.
  if (!IsNumericType(type) || c.outermostList == kNone) return;
  if (EnclosingBlock(t, n) != EnclosingBlock(t, c.outermostList)) return;
  NodeId dot = Inner(t, viewColumn);
  for (NodeId item : KidsOf(t, c.outermostList)) {
    std::vector<NodeId> refs;
    CollectColumns(t, item, refs);
    bool holds = false;
    for (NodeId r : refs) {
      // The reference just typed is passed over; what counts here is another reference to the same
      // column.
      if (r == dot || !SameColumn(t, r, dot)) continue;
      holds = true;
      t.at(r).dataType = type;
      int32_t ref = t.at(r).length;
      if (ref >= 0 && size_t(ref) < t.columnRefs.size()) {
        t.columnRefs[size_t(ref)].dataType = type;
        t.columnRefs[size_t(ref)].columnLength = int16_t(len);
      }
    }
    if (!holds) continue;
    NodeId e = Inner(t, item);
    if (t.at(e).kind != NK_DOT) {
      // With the column now 8, an item C + 1 typed 8 passes, while a concatenation typed 12 is
      // refused because text and number do not mix.
      if (IsArithmeticNode(t, e) && t.at(e).dataType != 0 && t.at(e).dataType != type &&
          !(IsNumericType(t.at(e).dataType) && IsNumericType(type)))
        c.Fail(kMsgExpressionTypes);
      t.at(e).dataType = type;
    }
    t.at(item).dataType = type;
  }
}

// A computed column of a Notes view takes the type its use implies: the
// other operand's, or a number's when it meets arithmetic.
void InferViewColumnType(ConstrainContext& c, NodeId n, NodeId a, NodeId b) {
  if (!c.viewFlag) return;
  ParseTree& t = c.tree;
  bool arithmetic = IsArithmeticNode(t, n);
  bool va = a != kNone && IsViewColumn(c, a), vb = b != kNone && IsViewColumn(c, b);
  // Unless one operand is a view column there is nothing to infer.
  if (!va && !vb) return;
  if (b == kNone) {  // an aggregate or a sign
    if (IsComputed(t, a)) GiveType(c, n, a, kDouble, 21);
    return;
  }
  if (va && vb) {
    // Two view columns compared with each other say nothing about their type; in arithmetic each
    // computed one becomes a number.
    if (!arithmetic) return;
    if (IsComputed(t, a)) GiveType(c, n, a, kDouble, 20);
    if (IsComputed(t, b)) GiveType(c, n, b, kDouble, 20);
    return;
  }
  NodeId view = va ? a : b, other = va ? b : a;
  // A column that is not computed keeps the type it was resolved with.
  if (!IsComputed(t, view)) return;
  NodeId o = Inner(t, other);
  // The fallback for a comparison: C = ? makes C a varchar of the maximum length.
  int16_t type = kVarchar;
  int32_t len = c.maxVarcharLen;
  int16_t ok = t.at(o).kind;
  // C = 5 gives type 8 with length 21. C = 'abc' gives the literal's type but the maximum length,
  // so that the view's values are not measured by the three characters of the literal.
  if (IsConstantNode(t, o) && ok != NK_QUESTION_MARK) {
    if (IsNumericType(t.at(o).dataType)) {
      type = kDouble;
      len = 21;
    } else {
      type = t.at(o).dataType;
      len = IsCharType(type) ? c.maxVarcharLen : t.at(o).length;
    }
  } else if (ok == NK_DOT || IsArithmeticNode(t, o) || IsAggregateNode(t, o)) {
    type = t.at(o).dataType;
    // LengthOf is used because the other operand may be a column, whose node length is an index.
    len = LengthOf(t, o);
  } else if (arithmetic) {
    type = kDouble;
    // Reached with a marker, for example: in C + ? the column becomes a number.
    len = 20;
  }
  if (type == 0) return;
  GiveType(c, n, view, type, len);
}

// ---- aggregates

NodeId ConstrainAggregate(ConstrainContext& c, NodeId n) {
  ParseTree& t = c.tree;
  int16_t kind = t.at(n).kind;
  NodeId arg = NodeKid(t, n, 1);
  // A missing argument is treated like *, so only COUNT may omit it.
  int16_t argKind = arg == kNone ? int16_t(NK_STAR) : t.at(arg).kind;
  bool sumOrAvg = kind == NK_SUM || kind == NK_AVERAGE;
  if (argKind == NK_DISTINCT) c.Fail(kMsgDistinctUnsupported);
  if (kind != NK_COUNT && argKind == NK_STAR) c.Fail(kMsgStarOnlyForCount);
  if (argKind != NK_STAR) {
    NodeId expr = NodeKid(t, arg, 1);
    if (expr == kNone) c.Fail(kMsgBadAggregateArgument);
    if (t.at(expr).kind == NK_SCALAR_EXP) {
      NodeId inner = NodeKid(t, expr, 1);
      if (inner != kNone && IsAggregateNode(t, inner)) c.Fail(kMsgNestedFunction);
    }
    // Nesting is looked for before the argument is typed, so an inner aggregate is refused before
    // it could be counted.
    if (FindAggregate(t, expr, -1) != kNone) c.Fail(kMsgNestedFunction);
    expr = ConstrainExpr(c, expr);
    AnnotateNode(c, arg);
    int16_t type = t.at(expr).dataType;
    std::vector<NodeId> columns;
    // Collected after typing, because only then are the columns qualified.
    CollectColumns(t, expr, columns);
    bool badType = type == kTruthType || (sumOrAvg && !IsNumericType(type));
    if (badType && HoldsDateTimeLiteral(t, expr)) c.Fail(kMsgBadAggregateArgument);
    if (type == kTruthType) c.Fail(kMsgBadAggregateArgument);
    // SUM(5) is refused: an aggregate must refer to a column.
    if (columns.empty()) c.Fail(kMsgAggregateWithoutColumn);
    for (NodeId col : columns) {
      const std::string& name = ColumnNameOf(c, col);
      // NoteID is the one internal field an aggregate may take, and COUNT may not take it either.
      if (t.at(col).internal == 'Y' && (kind == NK_COUNT || !SameName(name, "NoteID")))
        c.Fail(kMsgInternalFieldOperation, name);
    }
    // A computed view column may not be numeric yet. SUM and AVG give it type 8 here, ahead of the
    // numeric test on the columns below.
    if (sumOrAvg && t.at(Inner(t, expr)).kind == NK_DOT) {
      InferViewColumnType(c, n, expr, kNone);
      type = t.at(Inner(t, expr)).dataType;
      t.at(expr).dataType = type;
    }
    if (sumOrAvg)
      for (NodeId col : columns)
        if (!IsNumericType(t.at(col).dataType)) c.Fail(kMsgExpressionTypes);
    // The steps above may have overwritten the description, and MAX and MIN take their result type
    // and length from the argument.
    Recall(c, expr);
  }
  // Counts an aggregate only when its nearest block owns the current list, so one inside a nested
  // subquery is left out.
  if (c.currentList != kNone && NodeContains(t, c.currentList, n) && EnclosingBlock(t, n) != kNone &&
      SelectItemsOf(t, EnclosingBlock(t, n)) == c.currentList)
    ++c.currentAggregateCount;
  if (kind == NK_COUNT) {
    Describe(c, n, kSqlInteger, 21);
    c.current.scale = 0;
  } else {
    int16_t type = c.current.type;
    int32_t len = sumOrAvg ? 21 : int32_t(c.current.len);
    // Saved beforehand, because Describe clears the scale.
    uint16_t scale = c.current.scale;
    Describe(c, n, type, len);
    c.current.scale = scale;
  }
  return n;
}

// ---- arithmetic

NodeId ConstrainArithmetic(ConstrainContext& c, NodeId n) {
  ParseTree& t = c.tree;
  int16_t kind = t.at(n).kind;
  if (kind == NK_UNARY_MINUS || kind == NK_UNARY_PLUS) {
    NodeId x = NodeKid(t, n, 1);
    if (x == kNone) c.Fail(kMsgBadArithmetic);
    x = ConstrainExpr(c, x);
    InferViewColumnType(c, n, x, kNone);
    // A marker under a sign has no other operand to take a type from.
    if (IsMarker(t, x)) c.Fail(kMsgBadMarkerUse);
    if (!IsNumericType(t.at(x).dataType)) c.Fail(kMsgBadUnary);
    Describe(c, n, kDouble, 21);
    // Keeps a signed literal usable wherever a constant is asked for.
    t.at(n).level = t.at(x).level == kConstantLevel ? kConstantLevel : 0;
    return n;
  }
  NodeId l = NodeKid(t, n, 1), r = NodeKid(t, n, 2);
  if (l == kNone || r == kNone) c.Fail(kMsgBadArithmetic);
  // The left operand is typed first, so that markers are numbered from left to right.
  l = ConstrainExpr(c, l);
  r = ConstrainExpr(c, r);
  InferViewColumnType(c, n, l, r);
  if (IsMarker(t, l) && IsMarker(t, r)) c.Fail(kMsgBadMarkerUse);
  // Read only after the inference above, which may have changed either type.
  int16_t lt = t.at(l).dataType, rt = t.at(r).dataType;
  // One operand without a type leaves the whole result without one, and the decision passes to
  // whatever uses it.
  if (lt == 0 || rt == 0) {
    Describe(c, n, 0, 0);
    return n;
  }
  if (IsShortCharType(lt) && IsShortCharType(rt)) {
    // Two texts can only be joined, and only by +. The result takes the maximum length whatever
    // the operands measure.
    if (kind != NK_PLUS) c.Fail(kMsgExpressionTypes);
    if (IsLongCharLiteral(t, l) || IsLongCharLiteral(t, r)) c.Fail(kMsgLongLiteral);
    Describe(c, n, kVarchar, c.maxVarcharLen);
    return n;
  }
  ArithOp op = kind == NK_PLUS ? ArithOp::Plus : kind == NK_MINUS ? ArithOp::Minus : ArithOp::Other;
  // ArithmeticType may read an operand as another type, such as a literal as a date; the retype
  // fields bring that back and ApplyRetype stores it.
  TypeOperand lo = OperandOf(t, l), ro = OperandOf(t, r);
  int16_t type = ArithmeticType(op, lo, ro);
  if (type == 0) c.Fail(kMsgExpressionTypes);
  ApplyRetype(t, l, lo.retype);
  ApplyRetype(t, r, ro.retype);
  if (IsDateTimeType(lo.retype) && IsDateTimeType(ro.retype) && type == kFloat) {
    Describe(c, n, kFloat, 21);  // the difference of two dates, times or timestamps
  } else if (IsDateTimeType(type)) {
    // The lengths are those of the text forms: 10 for a date, 8 for a time and 19 for a timestamp.
    Describe(c, n, type, type == kDate ? 10 : type == kTime ? 8 : 19);
  } else {
    Describe(c, n, kDouble, 21);
  }
  return n;
}

// ---- comparisons

bool IsNoteIdColumn(ConstrainContext& c, NodeId n) {
  // The internal flag is tested too, so a form's own field called NoteID does not qualify.
  NodeId i = Inner(c.tree, n);
  return c.tree.at(i).kind == NK_DOT && c.tree.at(i).internal == 'Y' && SameName(ColumnNameOf(c, i), "NoteID");
}

// NoteID = value (or IN a value list) as the whole condition of a statement
// over one table can be answered by looking the notes up by id.
void NoteByIdRule(ConstrainContext& c, NodeId p) {
  ParseTree& t = c.tree;
  if (c.rootKind != NK_DELETE && c.rootKind != NK_UPDATE && c.rootKind != NK_SELECT) return;
  NodeId parent = t.at(p).parent;
  // The condition must hang directly under the WHERE. Below an AND there would be another
  // condition to meet as well.
  if (parent == kNone || t.at(parent).kind != NK_WHERE_CLAUSE) return;
  // One entry and no enclosing scope: a single table outside any subquery.
  if (c.base != 0 || c.count != 1) return;
  if (IsNoteIdColumn(c, NodeKid(t, p, 1))) c.byNoteId = true;
}

// Also serves LIKE, and IN without a value list. A right side wrapped as SCALAR_EXP is a plain
// value; anything else must be a query, bare or under ANY or ALL.
NodeId ConstrainComparison(ConstrainContext& c, NodeId p) {
  ParseTree& t = c.tree;
  int16_t kind = t.at(p).kind;
  bool like = kind == NK_LIKE;
  NodeId l = NodeKid(t, p, 1);
  NodeId r = NodeKid(t, p, 2);
  if (l == kNone || r == kNone) c.Fail(kMsgConditionExpected);
  l = ConstrainExpr(c, l);
  if (t.at(l).dataType == kLongVarchar && !like) c.Fail(kMsgRichTextOutsideLike);
  if (IsLongCharLiteral(t, l)) c.Fail(kMsgLongLiteral);
  NodeId value = kNone;  // the right-hand value
  if (t.at(r).kind == NK_SCALAR_EXP) {
    r = ConstrainExpr(c, r);
    if (IsLongCharLiteral(t, r)) c.Fail(kMsgLongLiteral);
    value = r;
    if (kind == NK_EQ) NoteByIdRule(c, p);
  } else {
    // Set before the query is walked, because CheckCorrelation looks at it for outer references.
    c.flags |= kFlagSubquery;
    NodeId quantifier = kNone, query = r;
    if (t.at(r).kind == NK_ANY || t.at(r).kind == NK_ALL) {
      quantifier = r;
      query = NodeKid(t, r, 1);
    }
    if (query == kNone || t.at(query).kind != NK_SELECT_EXP) c.Fail(kMsgConditionExpected);
    NodeId items = SelectItemsOf(t, query);
    NodeId group = GroupByOf(t, query);
    // X > ALL (SELECT MAX(Y) FROM T) loses its ALL here. With grouping there could be several
    // rows, so the quantifier then stays.
    if (quantifier != kNone && (group == kNone || t.at(group).kidCount == 0) && items != kNone &&
        t.at(items).kidCount > 0 && FindAggregate(t, t.at(items).first, -1) != kNone)
      NodeSplice(t, quantifier);  // the subquery yields one row
    if (items != kNone && t.at(items).kind == NK_SELECT_ITEMS && t.at(items).kidCount > 1)
      c.Fail(kMsgOneSubqueryColumn);
    ConstrainNode(c, query);
    // Fetched again because the walk may have replaced the items, and counted again because a *
    // may have grown into several columns.
    items = SelectItemsOf(t, query);
    if (items == kNone || t.at(items).kind != NK_SELECT_ITEMS || t.at(items).kidCount == 0)
      c.Fail(kMsgOneSubqueryColumn);
    if (t.at(items).kidCount > 1) c.Fail(kMsgOneSubqueryColumn);
    value = t.at(items).first;
    NodeId where = kNone;
    for (NodeId k : KidsOf(t, query))
      if (t.at(k).kind == NK_WHERE_CLAUSE) where = k;
    if (!HasColumnRef(t, items) && (where == kNone || t.at(where).kidCount == 0)) {
      // A constant subquery is its constant.
      NodeId place = NodeKid(t, p, 2);
      // The value is taken out before its old place is discarded, or it would be discarded with
      // the subquery.
      NodeUnlink(t, value);
      NodeReplace(t, place, value);
      NodeDiscardTree(t, place);
      t.at(value).marker = ' ';
    }
  }
  if (t.at(value).dataType == kLongVarchar && !like) c.Fail(kMsgRichTextOutsideLike);
  // Comes before the comparison test, so that a computed view column is compared under its
  // inferred type.
  if (!like) InferViewColumnType(c, p, l, value);
  if (IsNullLiteral(t, l) || IsNullLiteral(t, value)) c.Fail(kMsgNullOperand);
  if (!like) CheckComparable(c, l, value);
  return p;
}

NodeId ConstrainLike(ConstrainContext& c, NodeId p) {
  ParseTree& t = c.tree;
  ConstrainComparison(c, p);
  // The children are read again, since the comparison may have put new nodes in their places.
  NodeId l = Inner(t, NodeKid(t, p, 1));
  if (t.at(l).kind != NK_DOT || !IsCharType(t.at(l).dataType)) c.Fail(kMsgLikeFirstArgument);
  int16_t pk = t.at(Inner(t, NodeKid(t, p, 2))).kind;
  // The pattern may be a literal, USER or a marker; a column or a concatenation is refused.
  if (pk != NK_CHAR_LIT && pk != NK_USER && pk != NK_QUESTION_MARK) c.Fail(kMsgLikeSecondArgument);
  NodeId escape = NodeKid(t, p, 3);
  // An ESCAPE node without children means none was given.
  if (escape != kNone && t.at(escape).kidCount > 0) c.Fail(kMsgNoEscape);
  return p;
}

void CheckOperand(ConstrainContext& c, NodeId n) {
  if (c.tree.at(n).dataType == kLongVarchar) c.Fail(kMsgRichTextOutsideLike);
  if (IsLongCharLiteral(c.tree, n)) c.Fail(kMsgLongLiteral);
}

NodeId ConstrainBetween(ConstrainContext& c, NodeId p) {
  ParseTree& t = c.tree;
  std::vector<NodeId> ops = KidsOf(t, p);
  if (ops.size() != 3) c.Fail(kMsgConditionExpected);
  // Stores the returned ids, as a column operand is now a different node.
  for (NodeId& o : ops) o = ConstrainExpr(c, o);
  // The tested value takes its type from the upper bound: in C BETWEEN 1 AND 10 a computed view
  // column C becomes a number before it is compared with either bound.
  InferViewColumnType(c, p, ops[0], ops[2]);
  CheckComparable(c, ops[0], ops[2]);
  CheckComparable(c, ops[0], ops[1]);
  for (NodeId o : ops) CheckOperand(c, o);
  return p;
}

NodeId ConstrainIn(ConstrainContext& c, NodeId p) {
  ParseTree& t = c.tree;
  NodeId list = NodeKid(t, p, 2);
  // Without a comma list, as with a subquery, the comparison rules apply.
  if (list == kNone || t.at(list).kind != NK_COMMA) return ConstrainComparison(c, p);
  NodeId v = ConstrainExpr(c, NodeKid(t, p, 1));
  if (t.at(v).dataType == kLongVarchar) c.Fail(kMsgRichTextOutsideLike);
  if (IsNullLiteral(t, v)) c.Fail(kMsgNullOperand);
  // A NULL element is allowed: it never equals the value.
  for (NodeId e : KidsOf(t, list)) {
    e = ConstrainExpr(c, e);
    if (IsLongCharLiteral(t, e)) c.Fail(kMsgLongLiteral);
    // A comparison can change the type of v, and the elements that follow are then compared with
    // the new type.
    CheckComparable(c, v, e);
  }
  NoteByIdRule(c, p);
  return p;
}

NodeId ConstrainIs(ConstrainContext& c, NodeId p, bool negate) {
  ParseTree& t = c.tree;
  NodeId operand = NodeKid(t, p, 1), test = NodeKid(t, p, 2);
  if (operand == kNone || test == kNone) c.Fail(kMsgConditionExpected);
  operand = ConstrainExpr(c, operand);
  // Only a plain column may be tested for NULL, not an expression holding one.
  if (t.at(Inner(t, operand)).kind != NK_DOT) c.Fail(kMsgNullOnlyForColumn);
  // A pending negation turns IS NULL into IS NOT NULL and back, so the
  // condition keeps its meaning without a NOT above it.
  if (negate) t.at(test).kind = t.at(test).kind == NK_NULL ? NK_NOT_NULL : NK_NULL;
  // The NULL test has no type of its own and counts as a constant.
  Describe(c, test, 0, 0);
  t.at(test).level = kConstantLevel;
  return p;
}

NodeId ConstrainExists(ConstrainContext& c, NodeId p) {
  ParseTree& t = c.tree;
  c.flags |= kFlagSubquery;
  NodeId query = NodeKid(t, p, 1);
  if (query == kNone) c.Fail(kMsgConditionExpected);
  ConstrainNode(c, query);
  NodeId clause = kNone;
  for (NodeId k : KidsOf(t, query))
    if (t.at(k).kind == NK_SELECT_CLAUSE) clause = k;
  // The list sits two levels below the select clause, under the node that qualifies the selection.
  NodeId list = clause == kNone ? kNone : NodeKid(t, NodeKid(t, clause, 1), 1);
  if (list == kNone) c.Fail(kMsgColumnNotFound, "");
  // EXISTS (SELECT 5 FROM T) is refused; the list must be a * or refer to a column.
  if (t.at(list).kind != NK_STAR && !HasColumnRef(t, list)) c.Fail(kMsgColumnNotFound, "");
  return p;
}

}  // namespace

// The children are copied out so that callers can replace nodes while looping. A missing or
// invalid node gives an empty list.
std::vector<NodeId> KidsOf(const ParseTree& t, NodeId n) {
  std::vector<NodeId> kids;
  if (n == kNone || !t.valid(n)) return kids;
  for (NodeId k = t.at(n).kidCount > 0 ? t.at(n).first : kNone; k != kNone; k = t.at(k).next) kids.push_back(k);
  return kids;
}

NodeId Inner(const ParseTree& t, NodeId n) {
  // Only one wrapper is removed; an empty wrapper is returned itself.
  if (n != kNone && t.at(n).kind == NK_SCALAR_EXP && t.at(n).kidCount > 0) return t.at(n).first;
  return n;
}

bool HasColumnRef(const ParseTree& t, NodeId n) {
  std::vector<NodeId> out;
  CollectColumns(t, n, out);
  return !out.empty();
}

NodeId ConstrainColumnRef(ConstrainContext& c, NodeId n) {
  ParseTree& t = c.tree;
  bool definition = c.rootKind == NK_CREATE_TABLE || c.rootKind == NK_ALTER || c.rootKind == NK_DROP;
  if (t.at(n).kind == NK_COLUMN_NAME) {
    if (definition) {  // a CHECK condition's column carries its defined type
      // The type was put on the node by the definition's checker, so no scope is consulted.
      Describe(c, n, t.at(n).dataType, t.at(n).length);
      return n;
    }
    int i = ResolveColumn(c, n);
    // Kept aside and restored after the steps that may overwrite c.current, so that the caller
    // finds this column described there.
    CurrentColumn found = c.current;
    AnnotateNode(c, n);
    AnnotateNode(c, NodeKid(t, n, 1));
    NodeId dot = QualifyColumn(c, c.entries[size_t(i)].exposed(), n);
    c.current = found;
    CheckCorrelation(c, dot, i);
    c.current = found;
    return dot;
  }
  int i = ResolveQualifier(c, NodeKid(t, n, 1));
  NodeId column = NodeKid(t, n, 2);
  const std::string name = c.Text(NodeKid(t, column, 1));
  // With a qualifier only its relation is searched, so the same name in another table does not
  // make the reference ambiguous.
  if (!FindColumn(c, c.entries[size_t(i)].relation, name)) c.Fail(kMsgColumnNotFound, name);
  // An entry below c.base lies in an enclosing block, which makes the current query depend on it.
  if (i < c.base) c.correlated = true;
  if (c.current.isSystem && ArithmeticAbove(t, n) != kNone) c.Fail(kMsgInternalFieldOperation, name);
  CurrentColumn found = c.current;
  CheckCorrelation(c, n, i);
  c.current = found;
  AnnotateNode(c, column);
  if (NodeKid(t, column, 1) != kNone) AnnotateNode(c, NodeKid(t, column, 1));
  AnnotateNode(c, n);
  FillColumnRef(c, n);
  return n;
}

// Returns the node that now stands in the tree, which for a column name is the new DOT above it.
NodeId ConstrainExpr(ConstrainContext& c, NodeId n) {
  ParseTree& t = c.tree;
  if (n == kNone) c.Fail(kMsgBadArithmetic);
  int16_t kind = t.at(n).kind;
  // Read before Describe, which overwrites the description on the node.
  int32_t len = t.at(n).length;
  const std::string& text = c.Text(n);
  c.current = CurrentColumn{};
  switch (kind) {
    case NK_SCALAR_EXP: {
      NodeId k = NodeKid(t, n, 1);
      if (k == kNone) c.Fail(kMsgBadArithmetic);
      k = ConstrainExpr(c, k);
      // The wrapper takes the child's level, and its type too, because c.current still describes
      // the child.
      t.at(n).level = t.at(k).level;
      AnnotateNode(c, n);
      return n;
    }
    case NK_CHAR_LIT:
      Describe(c, n, kChar, len);
      break;
    case NK_INT_LIT:
      Describe(c, n, kSqlInteger, len);
      break;
    case NK_NUMERIC_LIT:
      Describe(c, n, 2, len);
      break;
    case NK_REAL_LIT:
    case NK_FLOAT_LIT: {
      double v = 0;
      // Parsed only to see that it can be represented; the node keeps its text.
      if (!ParseFloatText(text.c_str(), &v)) c.Fail(kMsgFloatOutOfRange);
      Describe(c, n, kFloat, len);
      break;
    }
    case NK_DATE_LIT:
      if (text.size() != 10 || !IsDateConstant(text.c_str())) c.Fail(kMsgBadDateConstant);
      Describe(c, n, kDate, 10);
      break;
    case NK_TIME_LIT:
      if (!IsTimeConstant(text.c_str())) c.Fail(kMsgBadDateConstant);
      Describe(c, n, kTime, 8);
      break;
    case NK_TIMESTAMP_LIT:
      if (!IsTimestampConstant(text.c_str())) c.Fail(kMsgBadDateConstant);
      Describe(c, n, kTimestamp, 19);
      break;
    case NK_NULL:
      Describe(c, n, 0, 0);
      break;
    case NK_QUESTION_MARK:
      ++c.paramCount;
      c.flags |= kFlagParameters;
      Describe(c, n, 0, 0);
      // Markers are numbered from 1 in the order they are met and carry the number negated: the
      // second marker gets level -2.
      t.at(n).level = int16_t(-int(c.paramCount));
      return n;
    case NK_USER:
      Describe(c, n, kChar, 255);
      // Returns ahead of the level assignment below, so USER is not marked as a literal.
      return n;
    case NK_COLUMN_NAME:
    case NK_DOT:
      return ConstrainColumnRef(c, n);
    case NK_COUNT: case NK_SUM: case NK_AVERAGE: case NK_MAX: case NK_MIN:
      return ConstrainAggregate(c, n);
    case NK_PLUS: case NK_MINUS: case NK_MUL: case NK_DIV: case NK_EXP: case NK_UNARY_MINUS: case NK_UNARY_PLUS:
      return ConstrainArithmetic(c, n);
    default:
      c.Fail(kMsgBadArithmetic);
  }
  if (IsLiteralKind(kind)) t.at(n).level = kConstantLevel;
  return n;
}

// The result is true whenever the function returns, as a mismatch ends the statement's check.
bool CheckComparable(ConstrainContext& c, NodeId left, NodeId right) {
  ParseTree& t = c.tree;
  int16_t lt = t.at(left).dataType, rt = t.at(right).dataType;
  // A marker against another marker or a NULL has nothing to take a type from.
  if (lt == 0 && rt == 0 && (IsMarker(t, left) || IsMarker(t, right))) c.Fail(kMsgBadMarkerUse);
  // With one type unknown there is nothing to compare yet.
  if (lt == 0 || rt == 0) return true;
  TypeOperand lo = OperandOf(t, left), ro = OperandOf(t, right);
  if (ComparisonType(lo, ro) == 0) c.Fail(kMsgComparisonTypes);
  ApplyRetype(t, left, lo.retype);
  ApplyRetype(t, right, ro.retype);
  return true;
}

// With negate set, the condition is to be rewritten as its opposite. The result is the node now
// standing for it, which differs from n when a NOT was put above it or removed.
NodeId ConstrainPredicate(ConstrainContext& c, NodeId n, bool negate) {
  ParseTree& t = c.tree;
  if (n == kNone) c.Fail(kMsgConditionExpected);
  int16_t kind = t.at(n).kind;
  NodeId result = n;
  switch (kind) {
    case NK_AND:
    case NK_OR: {
      std::vector<NodeId> kids = KidsOf(t, n);
      if (kids.size() != 2) c.Fail(kMsgConditionExpected);
      NodeId a = ConstrainPredicate(c, kids[0], negate);
      NodeId b = ConstrainPredicate(c, kids[1], negate);
      if (t.at(a).dataType != kTruthType || t.at(b).dataType != kTruthType) c.Fail(kMsgComparisonTypes);
      // The sides were negated already, so AND and OR change places: NOT (A = 1 OR B = 2) ends as
      // A <> 1 AND B <> 2.
      if (negate) NegatePredicate(t, n);
      break;
    }
    case NK_NOT: {
      Describe(c, n, kTruthType, 1);
      NodeId child = NodeKid(t, n, 1);
      if (child == kNone) c.Fail(kMsgConditionExpected);
      int16_t ck = t.at(child).kind;
      // NOT over NOT is dropped with its child's NOT, so NOT NOT p is p.
      if (ck == NK_AND || ck == NK_OR || ck == NK_IS || ck == NK_NOT || IsComparisonKind(ck)) {
        NodeSplice(t, n);
        return ConstrainPredicate(c, child, !negate);
      }
      if (ck == NK_BETWEEN || ck == NK_IN || ck == NK_LIKE || ck == NK_EXISTS) {
        if (negate) {
          // The pending negation and this NOT cancel out, so the predicate is left without either.
          NodeSplice(t, n);
          return ConstrainPredicate(c, child, false);
        }
        // Kept: the child is checked as it stands, directly under this NOT.
        ConstrainPredicate(c, child, false);
        break;
      }
      // Any other child is a value. This NOT stays, and a pending negation puts a second one
      // around the value.
      ConstrainPredicate(c, child, negate);
      break;
    }
    case NK_EQ: case NK_NE: case NK_LT: case NK_NOT_LT: case NK_LE: case NK_GT: case NK_NOT_GT: case NK_GE: {
      NodeId r = NodeKid(t, n, 2);
      if (r != kNone && t.at(r).kind == NK_SELECT_EXP) {
        NodeId group = GroupByOf(t, r), having = kNone;
        for (NodeId k : KidsOf(t, r))
          if (t.at(k).kind == NK_HAVING) having = k;
        // Clauses without children count as absent. A query under ANY or ALL is not tested here,
        // since its node is the quantifier.
        if ((group != kNone && t.at(group).kidCount > 0) || (having != kNone && t.at(having).kidCount > 0))
          c.Fail(kMsgGroupedSubquery);
      }
      ConstrainComparison(c, n);
      if (negate) {
        // The operator is turned after the checks, so they see the comparison as it was written.
        NegatePredicate(t, n);
        // NOT (x < ANY (...)) is x >= ALL (...), and NOT (x < ALL (...)) is
        // x >= ANY (...): the quantifier turns with the operator.
        NodeId q = NodeKid(t, n, 2);
        // The child is read again, because the comparison may have removed the quantifier; then
        // only the operator turns.
        if (q != kNone && (t.at(q).kind == NK_ANY || t.at(q).kind == NK_ALL))
          t.at(q).kind = t.at(q).kind == NK_ANY ? int16_t(NK_ALL) : int16_t(NK_ANY);
      }
      break;
    }
    case NK_BETWEEN:
    case NK_IN:
    case NK_LIKE:
    case NK_EXISTS:
      if (kind == NK_BETWEEN) ConstrainBetween(c, n);
      else if (kind == NK_IN) ConstrainIn(c, n);
      else if (kind == NK_LIKE) ConstrainLike(c, n);
      else ConstrainExists(c, n);
      if (negate) {
        NodeId parent = t.at(n).parent;
        // Reached when the negation came down through an AND or OR: NOT (A = 1 OR B LIKE 'x%')
        // ends as A <> 1 AND NOT B LIKE 'x%'.
        if (parent == kNone || t.at(parent).kind != NK_NOT) {
          result = NodeWrap(t, n, NK_NOT);
          Describe(c, result, kTruthType, 1);
        }
      }
      break;
    case NK_IS:
      ConstrainIs(c, n, negate);
      break;
    default: {
      // A value where a condition is expected.
      if (negate) {
        result = NodeWrap(t, n, NK_NOT);
        Describe(c, result, kTruthType, 1);
      }
      NodeId v = ConstrainExpr(c, n);
      int16_t type = t.at(v).dataType;
      // A value without a type, such as a marker, is accepted as a condition.
      if (type != kTruthType && type != 0) c.Fail(kMsgConditionExpected);
      // Without a NOT around it, the value's possibly new node is the result; otherwise the NOT
      // remains the result.
      if (result == n) result = v;
      break;
    }
  }
  // Both the predicate and a NOT around it are typed as truth values, which an AND or OR above
  // tests for.
  Describe(c, n, kTruthType, 1);
  if (result != n) Describe(c, result, kTruthType, 1);
  return result;
}

}  // namespace tqnsql
