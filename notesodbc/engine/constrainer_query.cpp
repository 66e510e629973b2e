// Query blocks: the select list with DISTINCT, GROUP BY and HAVING, ORDER BY,
// the result column descriptions, CREATE VIEW's rules, and the cursor a
// SELECT declares with the checks of a positioned DELETE or UPDATE.
#include <string>

#include "notesodbc/engine/constrainer_typing.h"
#include "notesodbc/engine/values.h"

namespace tqnsql {

namespace {

// These marks share the level field with select item numbers. They are negative, so they can't be
// mistaken for a position, which starts at 1.
constexpr int16_t kGroupedLevel = -102, kConstantLevel = -100, kExpressionLevel = -106;

struct Block {
  NodeId from = kNone, clause = kNone, where = kNone, group = kNone, having = kNone, currentOf = kNone;
};

// Looks at the direct kids only, so a clause inside a subquery is not picked up. A clause the
// query lacks stays kNone.
Block PartsOf(const ParseTree& t, NodeId selectExp) {
  Block b;
  for (NodeId k : KidsOf(t, selectExp)) {
    switch (t.at(k).kind) {
      case NK_FROM_CLAUSE: b.from = k; break;
      case NK_SELECT_CLAUSE: b.clause = k; break;
      case NK_WHERE_CLAUSE: b.where = k; break;
      case NK_WHERE_CURRENT_OF: b.currentOf = k; break;
      case NK_GROUP_BY: b.group = k; break;
      case NK_HAVING: b.having = k; break;
      default: break;
    }
  }
  return b;
}

// A clause node can be present but empty, and that counts as absent here. Callers that need to
// tell the two apart test for kNone themselves.
bool HasKids(const ParseTree& t, NodeId n) { return n != kNone && t.at(n).kidCount > 0; }

// A dot node holds the qualifier as kid 1 and the column as kid 2, and the text of each sits one
// level further down.
const std::string& ColumnName(ConstrainContext& c, NodeId dot) {
  return c.Text(NodeKid(c.tree, NodeKid(c.tree, dot, 2), 1));
}
const std::string& Qualifier(ConstrainContext& c, NodeId dot) {
  return c.Text(NodeKid(c.tree, NodeKid(c.tree, dot, 1), 1));
}

// Collects the column references below n in tree order. It stops at a nested select, whose
// references belong to that block, so callers judge only the columns of their own list.
void Refs(const ParseTree& t, NodeId n, std::vector<NodeId>& out) {
  if (n == kNone) return;
  if (t.at(n).kind == NK_DOT) {
    out.push_back(n);
    return;
  }
  if (t.at(n).kind == NK_SELECT_EXP) return;
  for (NodeId k : KidsOf(t, n)) Refs(t, k, out);
}

bool HasKind(const ParseTree& t, NodeId n, int kind) {
  return n != kNone && NodeFindNext(t, n, kind, kNone) != kNone;
}

// The number of the first select item holding a reference to the same column
// (0 when none); every such reference still unmarked takes the level.
uint16_t FindInSelectList(ConstrainContext& c, NodeId column, NodeId list, int16_t level) {
  ParseTree& t = c.tree;
  uint16_t found = 0, number = 0;
  for (NodeId item : KidsOf(t, list)) {
    ++number;
    std::vector<NodeId> refs;
    Refs(t, item, refs);
    for (NodeId r : refs) {
      if (!SameColumn(t, r, column)) continue;
      // The first match fixes the number, but the walk goes on so that repeats are marked too. For
      // SELECT A, B, A with GROUP BY A the result is 1 and both A references take the level.
      if (found == 0) found = number;
      // A mark already set is kept. ORDER BY passes level 0, which makes this a pure lookup that
      // changes nothing.
      if (t.at(r).level == 0) t.at(r).level = level;
    }
  }
  return found;
}

// Returns the 1-based number of the first item that uses a column without grouping it, or 0 when
// there is none. It relies on the marks ConstrainGroupBy has put on the list. An item holding an
// aggregate is skipped whole, so SUM(A) + B passes here and is left to CheckGroupedSelectList,
// which looks at B itself.
uint16_t FirstUngroupedItem(ConstrainContext& c, NodeId list) {
  ParseTree& t = c.tree;
  uint16_t number = 0;
  for (NodeId item : KidsOf(t, list)) {
    ++number;
    NodeId e = Inner(t, item);
    if (t.at(e).level == kGroupedLevel || IsConstantNode(t, e) || FindAggregate(t, item, -1) != kNone) continue;
    std::vector<NodeId> refs;
    Refs(t, item, refs);
    for (NodeId r : refs)
      if (t.at(r).level != kGroupedLevel) return number;
  }
  return 0;
}

// Outside aggregates, a grouped select list holds only grouping columns.
void CheckGroupedSelectList(ConstrainContext& c, NodeId n) {
  ParseTree& t = c.tree;
  int16_t k = t.at(n).kind;
  // The argument of an aggregate may name ungrouped columns, and a nested select is checked when
  // its own block is constrained, so the walk ends at both.
  if (IsAggregateNode(t, n) || k == NK_SELECT_EXP) return;
  if (k == NK_QUESTION_MARK) c.Fail(kMsgMarkerInSelectList);
  if (k == NK_DOT) {
    if (t.at(n).level != kGroupedLevel) c.Fail(kMsgGroupByNeeded);
    return;
  }
  for (NodeId x : KidsOf(t, n)) CheckGroupedSelectList(c, x);
}

void CheckPlainSelectList(ConstrainContext& c, NodeId list) {
  NodeId m = NodeFindNext(c.tree, list, NK_QUESTION_MARK, kNone);
  if (m != kNone) c.Fail(kMsgMarkerInSelectList);
}

// A * list becomes the list of every column of the block's tables.
NodeId ExpandStar(ConstrainContext& c, NodeId star) {
  ParseTree& t = c.tree;
  // The entries from base up to count are the tables of the current block; those of enclosing
  // blocks lie below base and must not add columns.
  for (uint16_t i = c.base; i < c.count; ++i) {
    ScopeEntry e = c.entries[i];
    if (e.relType == 'U') c.Fail(kMsgStarOnUniversal);
    ExpandColumns(c, e.relation, e.exposed(), star);
  }
  // The star node itself turns into the list, so the quantifier above it and the callers holding
  // its id need no relinking.
  t.at(star).kind = NK_SELECT_ITEMS;
  return star;
}

// Types the items of the list and settles how many there are. After the star forms are expanded,
// currentItemCount holds the number of real columns, which the DISTINCT test and the ORDER BY
// range check build on.
void ConstrainSelectList(ConstrainContext& c, NodeId list, bool outermost) {
  ParseTree& t = c.tree;
  if (t.at(list).kind == NK_STAR) {
    if (c.flags & kFlagSubquery) {  // EXISTS (SELECT * ...) reads no column
      c.currentList = kNone;
      return;
    }
    ExpandStar(c, list);
  }
  c.currentList = list;
  // Counting starts afresh for each list, because ConstrainSelectClause compares this count with
  // the number of items in the same list.
  c.currentAggregateCount = 0;
  std::vector<NodeId> stars;
  for (NodeId item : KidsOf(t, list)) {
    if (t.at(item).kind == NK_DOT_STAR) {
      ConstrainNode(c, item);
      stars.push_back(item);
    } else {
      ConstrainExpr(c, item);
    }
  }
  // Qualified stars are dissolved only after the loop, so that the list keeps its shape while its
  // items are typed. One that brought in no columns is taken out altogether.
  for (NodeId s : stars)
    if (t.at(s).kidCount > 0) NodeSplice(t, s);
    else NodeUnlink(t, s);
  // Taken after the splicing: a list of T.* and one constant, with three columns in T, counts four
  // items, not two.
  c.currentItemCount = uint16_t(t.at(list).kidCount);
  if (outermost) {
    c.outermostList = list;
    c.selectItemCount = c.currentItemCount;
  }
}

// Constrains the list and then gets rid of DISTINCT, either by turning it into grouping or by
// dropping it, and fails where neither applies. It must run before ConstrainGroupBy, because it
// may fill the GROUP BY node.
void ConstrainSelectClause(ConstrainContext& c, NodeId clause, NodeId group, bool outermost) {
  ParseTree& t = c.tree;
  NodeId quantifier = NodeKid(t, clause, 1);
  if (quantifier == kNone) c.Fail(kMsgNoSelectItem);
  NodeId list = NodeKid(t, quantifier, 1);
  if (list == kNone) c.Fail(kMsgNoSelectItem);
  ConstrainSelectList(c, list, outermost);
  list = NodeKid(t, quantifier, 1);
  if (t.at(quantifier).kind == NK_DISTINCT && t.at(list).kind == NK_SELECT_ITEMS) {
    std::vector<NodeId> items = KidsOf(t, list);
    bool allColumns = !items.empty();
    for (NodeId item : items)
      if (t.at(Inner(t, item)).kind != NK_DOT) allColumns = false;
    // Needs a GROUP BY node that is present but empty. SELECT DISTINCT A, B fills it with copies
    // of A and B, which ConstrainGroupBy then resolves like written ones. From here on the block
    // counts as grouped, so its cursor is not updatable and a view can't be defined by it.
    if (!HasKids(t, group) && allColumns && group != kNone) {
      // SELECT DISTINCT over plain columns is grouping by them.
      for (NodeId item : items) NodeAppendKid(t, group, NodeCopyTree(t, Inner(t, item)));
      t.at(quantifier).kind = NK_SELCLS_ALL;
    } else if (HasKids(t, group) || c.currentItemCount == c.currentAggregateCount || !HasColumnRef(t, list)) {
      t.at(quantifier).kind = NK_SELCLS_ALL;
    } else {
      // Reached, for example, by SELECT DISTINCT A + 1 without GROUP BY: the item is no plain
      // column, no aggregate, and does refer to a column.
      c.Fail(kMsgDistinctUnsupported);
    }
  } else if (t.at(quantifier).kind == NK_DISTINCT && t.at(list).kind == NK_STAR) {
    t.at(quantifier).kind = NK_SELCLS_ALL;  // EXISTS does not care for duplicates
  }
  // The list can be empty even though items were written, since qualified stars without columns
  // have been unlinked.
  if (outermost && t.at(list).kind == NK_SELECT_ITEMS && t.at(list).kidCount == 0) c.Fail(kMsgNoSelectItem);
}

// Ties each grouping column to the select list in both directions: the column node takes the
// item's number, and the matching references in the list take kGroupedLevel. For SELECT B, A with
// GROUP BY A, B the grouping nodes get 2 and 1.
void ConstrainGroupBy(ConstrainContext& c, NodeId group, NodeId list) {
  ParseTree& t = c.tree;
  if (!HasKids(t, group)) return;
  c.byNoteId = false;
  for (NodeId k : KidsOf(t, group)) {
    NodeId dot = ConstrainColumnRef(c, k);
    uint16_t number = list == kNone ? 0 : FindInSelectList(c, dot, list, kGroupedLevel);
    // A grouping column must be selected. A block without an item list, such as EXISTS (SELECT *
    // ...), therefore can't group.
    if (number == 0) c.Fail(kMsgGroupByNotSelected);
    t.at(dot).level = int16_t(number);
    const std::string& name = ColumnName(c, dot);
    // Of the internal columns only NoteID may be grouped by.
    if (t.at(dot).internal == 'Y' && !SameName(name, "NoteID")) c.Fail(kMsgInternalFieldOperation, name);
  }
  // Has to wait until the loop has marked every grouping column; inside the loop, a column grouped
  // later would still look ungrouped.
  if (list != kNone && FirstUngroupedItem(c, list) != 0) c.Fail(kMsgUngroupedItem);
}

void ConstrainHaving(ConstrainContext& c, NodeId having, NodeId group, NodeId list) {
  ParseTree& t = c.tree;
  if (!HasKids(t, having)) return;
  c.byNoteId = false;
  NodeId condition = NodeKid(t, having, 1);
  if (FindAggregate(t, condition, -1) == kNone) c.Fail(kMsgHavingNeedsAggregate);
  // Without GROUP BY no reference carries the grouped mark, so SELECT A, SUM(B) fails here on its
  // first item.
  if (!HasKids(t, group) && list != kNone && FirstUngroupedItem(c, list) != 0) c.Fail(kMsgSelectNotInAggregate);
  ConstrainPredicate(c, condition, false);
  // Typing the condition leaves its own result in c.current. It is replaced by a truth value of
  // length 1 before the clause node is annotated from it.
  c.current = CurrentColumn{};
  c.current.type = kTruthType;
  c.current.len = 1;
  AnnotateNode(c, having);
}

// Checks the shape a view's query may have and completes the view's column list. It works on the
// constrained tree, so stars are already expanded and a DISTINCT turned into grouping is refused
// as grouping.
void ConstrainViewColumns(ConstrainContext& c, NodeId query, NodeId columns) {
  ParseTree& t = c.tree;
  Block b = PartsOf(t, query);
  NodeId list = SelectItemsOf(t, query);
  bool oneTable = b.from != kNone && t.at(b.from).kidCount == 1;
  bool whereSubquery = b.where != kNone && HasKind(t, b.where, NK_SELECT_EXP);
  bool aggregate = (list != kNone && FindAggregate(t, list, -1) != kNone) ||
                   (b.where != kNone && FindAggregate(t, b.where, -1) != kNone);
  if (!oneTable || HasKids(t, b.group) || HasKids(t, b.having) || whereSubquery || aggregate)
    c.Fail(kMsgViewDefinition);
  std::vector<NodeId> items = KidsOf(t, list);
  bool named = HasKids(t, columns);
  // Makes the pairing by position further down valid, as names and items are then equally many.
  if (named && size_t(t.at(columns).kidCount) != items.size()) c.Fail(kMsgViewColumnCount);
  for (NodeId item : items) {
    NodeId e = Inner(t, item);
    if (t.at(e).kind == NK_DOT) continue;
    // Items that are not plain columns are marked as constant or expression, on both the item and
    // its inner node. The flag set with them also rules out deriving the column names below.
    int16_t level = IsConstantNode(t, e) ? kConstantLevel : kExpressionLevel;
    t.at(e).level = level;
    t.at(item).level = level;
    c.flags |= kFlagViewExpression;
  }
  if (named) {
    std::vector<NodeId> names = KidsOf(t, columns);
    for (size_t i = 0; i < names.size(); ++i) {
      // The view's own name takes over the type, nullability and level of the item in the same
      // position.
      ParseNode& n = t.at(names[i]);
      const ParseNode& item = t.at(items[i]);
      n.dataType = item.dataType;
      n.internal = item.internal;
      n.nullable = item.nullable;
      n.level = item.level;
    }
    return;
  }
  // Without a name list the names come from the selected columns. An expression has none to give,
  // so it fails at once, and the loop that reads column names is never entered for it.
  bool distinct = !(c.flags & kFlagViewExpression);
  for (size_t i = 0; distinct && i < items.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (SameName(ColumnName(c, Inner(t, items[i])), ColumnName(c, Inner(t, items[j])))) distinct = false;
  if (!distinct) c.Fail(kMsgViewColumnNames);
  // Copies only the column part of each reference, without its qualifier.
  for (NodeId item : items) NodeAppendKid(t, columns, NodeCopyTree(t, NodeKid(t, Inner(t, item), 2)));
}

// The result columns of the outermost select list, described while its
// table references are still in scope.
void FillResultColumns(ConstrainContext& c, NodeId list) {
  c.results.clear();
  size_t number = 0;
  for (NodeId item : KidsOf(c.tree, list)) c.results.push_back(DescribeResultColumn(c, item, ++number));
}

// Builds the literal that stands for a select item in ORDER BY. Number 12 gives the text "12",
// length 2 and level 12.
NodeId MakePositionLiteral(ConstrainContext& c, uint16_t number) {
  ParseTree& t = c.tree;
  NodeId lit = NewNode(t, NK_INT_LIT);
  std::string text = std::to_string(number);
  t.at(lit).first = t.pool.Add(text);
  t.at(lit).length = int32_t(text.size());
  t.at(lit).level = int16_t(number);
  t.at(lit).dataType = 4;
  return lit;
}

// Reduces the order items to positions in the outermost select list. A column must be selected to
// be ordered by, and items on internal columns are removed once they have been read.
void ConstrainOrderBy(ConstrainContext& c, NodeId order) {
  ParseTree& t = c.tree;
  if (!HasKids(t, order)) return;
  c.byNoteId = false;
  std::vector<NodeId> items = KidsOf(t, order);
  // Goes backwards because items may be unlinked on the way. In an order by some other internal
  // column and then NoteID DESC, going forwards would remove the first and make NoteID look like
  // the leading item.
  for (size_t i = items.size(); i-- > 0;) {
    NodeId item = items[i];
    NodeId x = NodeKid(t, item, 1);
    if (x == kNone) c.Fail(kMsgOrderByNotSelected);
    if (t.at(x).kind == NK_INT_LIT) {
      TQLong number = 0;
      // The bounds are tested before the number is narrowed to 16 bits and used as an index. With
      // three items selected, 1 to 3 pass and 0 or 4 fail.
      if (ParseIntText(c.Text(x).c_str(), &number) != kInteger || number < 1 || number > c.selectItemCount)
        c.Fail(kMsgBadOrderNumber);
      t.at(x).level = int16_t(number);
      t.at(item).level = int16_t(number);
      NodeId selected = KidsOf(t, c.outermostList)[size_t(number - 1)];
      // The literal and its order item take the type and length of the selected column, not those
      // of an integer.
      c.current = CurrentColumn{};
      c.current.type = t.at(selected).dataType;
      c.current.len = uint16_t(t.at(selected).length);
      AnnotateNode(c, x);
      AnnotateNode(c, item);
      continue;
    }
    NodeId dot = ConstrainColumnRef(c, x);
    uint16_t number = FindInSelectList(c, dot, c.outermostList, 0);
    if (number == 0) c.Fail(kMsgOrderByNotSelected);
    if (t.at(dot).internal == 'Y') {
      // The internal columns give no order of their own, except that
      // NoteID DESC first is the order in which note ids are read back.
      bool first = t.at(order).first == item;
      NodeId direction = NodeKid(t, item, 2);
      if (SameName(ColumnName(c, dot), "NoteID") && first && direction != kNone && t.at(direction).kind == NK_DESC)
        c.descendingNoteId = true;
      // If this removes the last item, the order node is left empty and DeclareCursor treats the
      // query as unordered, so the cursor can still be updatable.
      NodeUnlink(t, item);
      continue;
    }
    NodeId lit = MakePositionLiteral(c, number);
    // From here on a named column looks like a written position: SELECT A, B with ORDER BY B
    // becomes ORDER BY 2.
    NodeReplace(t, dot, lit);
    t.at(item).level = int16_t(number);
  }
}

// Appends NoteID to the select list and to the result descriptions behind the columns the
// statement asked for. It must follow FillResultColumns, which clears the descriptions. The
// selectItemCount stays as it was.
void AddNoteIdColumn(ConstrainContext& c, const std::string& exposed) {
  ParseTree& t = c.tree;
  NodeId dot = NewQualifiedColumn(t, t.pool.Add(exposed), t.pool.Add("NoteID"));
  // Called for its effect on c.current, from which the new nodes and the column reference are
  // filled below.
  FindColumn(c, c.cursorTable, "NoteID");
  c.current.isSystem = true;
  AnnotateNode(c, dot);
  for (NodeId k : KidsOf(t, dot)) AnnotateNode(c, k);
  // In a dot node the length field is an index into columnRefs, not a length.
  ColumnRef& r = t.columnRefs[size_t(t.at(dot).length)];
  r.dataType = c.current.type;
  r.columnLength = int16_t(c.current.len);
  NodeId item = NewNode(t, NK_SCALAR_EXP);
  NodeAppendKid(t, item, dot);
  AnnotateNode(c, item);
  NodeAppendKid(t, c.outermostList, item);
  ResultColumnDesc d;
  d.name = "NoteID";
  d.tableName = c.cursorTable;
  d.sqlType = 6;
  d.typeName = "NUMBER";
  d.cellWidth = 8;
  d.precision = 20;
  d.scale = 0;
  d.displaySize = 22;
  d.nullable = false;
  d.searchable = 2;
  d.node = item;
  c.results.push_back(d);
  // A 1-based position: with two selected columns, the hidden one is number 3.
  c.hiddenNoteIdColumn = uint16_t(c.results.size());
}

// Decides whether rows read through the cursor can be updated in place, names the cursor and
// records its FOR UPDATE OF columns. It runs after ORDER BY has been constrained, because it looks
// at which order items are left.
void DeclareCursor(ConstrainContext& c, NodeId root, NodeId query, const std::string& exposed) {
  ParseTree& t = c.tree;
  Block b = PartsOf(t, query);
  NodeId order = kNone, forUpdate = kNone;
  for (NodeId k : KidsOf(t, root)) {
    if (t.at(k).kind == NK_ORDER_ITEMS) order = k;
    if (t.at(k).kind == NK_FOR_UPDATE_OF) forUpdate = k;
  }
  NodeId quantifier = b.clause == kNone ? kNone : NodeKid(t, b.clause, 1);
  bool distinct = quantifier != kNone && t.at(quantifier).kind == NK_DISTINCT;
  bool aggregate = c.outermostList != kNone && FindAggregate(t, c.outermostList, -1) != kNone;
  bool whereSubquery = b.where != kNone && HasKind(t, b.where, NK_SELECT_EXP);
  // Updatable means one table that is not a view, with no grouping, HAVING, DISTINCT, aggregate or
  // remaining order. A subquery in WHERE rules it out only when the statement is correlated.
  c.cursorUpdatable = c.catalog.FindView(c.cursorTable) < 0 && b.from != kNone && t.at(b.from).kidCount == 1 &&
                      !HasKids(t, b.group) && !HasKids(t, b.having) && !distinct && !aggregate &&
                      !(whereSubquery && c.correlated) && !HasKids(t, order);
  if (c.cursorUpdatable) AddNoteIdColumn(c, exposed);
  // The number is kept to 16 bits, so 65537 gives SQL_CUR_1.
  if (c.cursorName.empty()) c.cursorName = "SQL_CUR_" + std::to_string(c.defaultCursorNumber & 0xFFFFu);
  c.forUpdateOf = kNone;
  if (forUpdate != kNone) {
    if (!c.cursorUpdatable) c.Fail(kMsgCursorNotUpdatable, c.cursorName);
    c.forUpdateOf = forUpdate;
    for (NodeId k : KidsOf(t, forUpdate)) c.forUpdateColumns.push_back(ColumnName(c, k));
  }
}

}  // namespace

int16_t DisplaySize(const CurrentColumn& col) {
  switch (col.type) {
    case 1: case 12: case -1: return int16_t(col.len);
    // Two more than the digits, for a sign and a decimal point: length 10 shows in 12.
    case 2: case 3: return int16_t(col.len + 2);
    case 4: return 11;
    case 5: return 6;
    case 6: case 8: return 22;
    case 7: return 13;
    case 9: return 10;
    case 10: return 8;
    // A fraction adds its digits and a separator to the basic 19 characters, so scale 3 gives 23.
    case 11: return col.scale != 0 ? int16_t(col.scale + 20) : 19;
    case kTruthType: case -7: return 1;
    case -6: return 4;
    case -5: return 20;
    // Each byte shows as two hexadecimal digits.
    case -2: case -3: return int16_t(2 * col.len);
    default: return 30;
  }
}

// Describes one result column, starting from the item's own type and length and refining them by
// what the item holds. The number serves to name columns that have no name of their own, such as
// EXP2 or AGGFCT3. It needs the block's scope open and can overwrite c.current.
ResultColumnDesc DescribeResultColumn(ConstrainContext& c, NodeId item, size_t number) {
  ParseTree& t = c.tree;
  ResultColumnDesc d;
  NodeId e = Inner(t, item);
  int16_t kind = t.at(e).kind;
  CurrentColumn col;
  col.type = t.at(item).dataType;
  col.len = uint16_t(t.at(item).length);
  const std::string n = std::to_string(number);
  if (kind == NK_DOT) {
    d.name = ColumnName(c, e);
    d.tableName = Qualifier(c, e);
    for (uint16_t i = c.base; i < c.count; ++i)
      if (SameName(c.entries[i].exposed(), d.tableName) && FindColumn(c, c.entries[i].relation, d.name)) {
        // FindColumn leaves the column it found in c.current; only its update setting is taken
        // from there.
        col.update = c.current.update;
        break;
      }
    // The length and scale of a plain column come from its reference entry, since the node's
    // length field holds the index of that entry.
    const ColumnRef& r = t.columnRefs[size_t(t.at(e).length)];
    col.type = t.at(e).dataType;
    col.len = uint16_t(r.columnLength);
    col.scale = uint16_t(r.scale);
  } else if (IsAggregateNode(t, e)) {
    d.name = "AGGFCT" + n;
    col.type = t.at(e).dataType;
    col.len = uint16_t(t.at(e).length);
  } else if (kind == NK_USER) {
    d.name = "USER";
  } else if (IsArithmeticNode(t, e) || IsConstantNode(t, e)) {
    d.name = "EXP" + n;
  }
  d.sqlType = col.type;
  switch (col.type) {
    case 0: case 1: case 12: d.typeName = "Text"; break;
    case 2: case 3: case 4: case 5: case 6: case 7: case 8: d.typeName = "Number"; break;
    case 9: case 10: case 11: d.typeName = "Time"; break;
    case -1: case -4: d.typeName = "Rich Text"; break;
    default: break;
  }
  switch (col.type) {
    case 0: d.sqlType = 12; d.cellWidth = 254; d.precision = 254; d.isUnsigned = true; break;
    case 2: case 3: d.cellWidth = int16_t(col.len + 2); d.precision = int16_t(col.len); break;
    case 4: d.cellWidth = 4; d.precision = 10; break;
    case 5: d.cellWidth = 2; d.precision = 5; break;
    case 6: case 8: d.cellWidth = 8; d.precision = 15; break;
    case 7: d.cellWidth = 4; d.precision = 7; break;
    case 9: d.cellWidth = 10; d.precision = 10; d.isUnsigned = true; break;
    case 10: d.cellWidth = 8; d.precision = 8; d.isUnsigned = true; break;
    case 11: d.cellWidth = 19; d.precision = 19; d.isUnsigned = true; break;
    case 1: case 12: case -1:
      d.cellWidth = int16_t(col.len);
      d.precision = int16_t(col.len);
      d.isUnsigned = d.caseSensitive = true;
      break;
    default: break;
  }
  d.scale = int16_t(col.scale);
  d.displaySize = DisplaySize(col);
  d.nullable = true;
  d.updatable = col.update;
  if (IsNumericType(col.type) || IsDateTimeType(col.type)) d.searchable = 2;
  else if (col.type == 1 || col.type == 12) d.searchable = 3;
  else if (col.type == -1 || col.type == -4) d.searchable = 1;
  d.node = item;
  return d;
}

// Constrains one query block, whether it is a statement's own or nested. FROM comes first, as it
// brings the tables into scope. The select list precedes GROUP BY, which marks it, and HAVING and
// the final list checks read those marks.
void ConstrainQueryBlock(ConstrainContext& c, NodeId query) {
  ParseTree& t = c.tree;
  NodeId parent = t.at(query).parent;
  int16_t parentKind = parent == kNone ? -1 : t.at(parent).kind;
  // For these blocks the scope stays open on return, so that the caller can still resolve ORDER BY
  // or FOR UPDATE OF columns. The caller must then pop it.
  bool statementBlock = parentKind == NK_SELECT || parentKind == NK_CREATE_VIEW;
  bool outermost = parentKind == NK_SELECT && c.rootKind == NK_SELECT && c.outermostList == kNone;
  // A nested block is constrained while the enclosing one is still in progress and overwrites
  // these fields, so they are put back at the end.
  NodeId savedList = c.currentList;
  uint16_t savedItems = c.currentItemCount, savedAggregates = c.currentAggregateCount;

  PushScope(c);
  Block b = PartsOf(t, query);
  if (b.from != kNone) ConstrainNode(c, b.from);
  if (b.clause != kNone) ConstrainSelectClause(c, b.clause, b.group, outermost);
  NodeId list = SelectItemsOf(t, query);
  // The star left unexpanded in a subquery counts as no list, which switches off the list checks
  // below.
  if (list != kNone && t.at(list).kind != NK_SELECT_ITEMS) list = kNone;
  if (HasKids(t, b.where)) {
    ConstrainPredicate(c, NodeKid(t, b.where, 1), false);
    c.current = CurrentColumn{};
    c.current.type = kTruthType;
    c.current.len = 1;
    AnnotateNode(c, b.where);
  }
  if (b.currentOf != kNone) c.Fail(kMsgInternalConstrainer);  // a query reads no cursor
  ConstrainGroupBy(c, b.group, list);
  ConstrainHaving(c, b.having, b.group, list);
  if (parentKind == NK_CREATE_VIEW) {
    ConstrainViewColumns(c, query, NodeKid(t, parent, 2));
    c.outermostList = list;
    c.selectItemCount = list == kNone ? 0 : uint16_t(t.at(list).kidCount);
  }
  if (list != kNone) {
    // With an aggregate present, each column outside aggregates must be grouped. Otherwise only
    // parameter markers are looked for, and the outermost list may hold them if the context allows
    // it.
    if (FindAggregate(t, list, -1) != kNone) CheckGroupedSelectList(c, list);
    else if (!(outermost && c.markersInSelectList)) CheckPlainSelectList(c, list);
  }
  if (outermost && list != kNone) FillResultColumns(c, list);
  if (!statementBlock) PopScope(c);
  c.currentList = savedList;
  c.currentItemCount = savedItems;
  c.currentAggregateCount = savedAggregates;
}

// Runs the query block, then the clauses that follow it while its tables are still in scope, and
// declares the cursor last.
void ConstrainSelectStatement(ConstrainContext& c, NodeId root) {
  ParseTree& t = c.tree;
  NodeId query = NodeKid(t, root, 1);
  if (query == kNone || t.at(query).kind == NK_UNION) c.Fail(kMsgUnionUnsupported);
  ConstrainQueryBlock(c, query);
  // The cursor's table and exposed name while the block's scope is open.
  c.cursorTable = c.entries[c.base].relation;
  // Kept as a string of its own, because DeclareCursor needs the name after the scope has been
  // popped.
  std::string exposed = c.entries[c.base].exposed();
  for (NodeId k : KidsOf(t, root)) {
    if (k == query) continue;
    if (t.at(k).kind == NK_ORDER_ITEMS) ConstrainOrderBy(c, k);
    else if (t.at(k).kind == NK_FOR_UPDATE_OF)
      for (NodeId x : KidsOf(t, k)) ConstrainColumnRef(c, x);
  }
  // Closes the scope ConstrainQueryBlock left open.
  PopScope(c);
  DeclareCursor(c, root, query, exposed);
}

void ConstrainCreateView(ConstrainContext& c, NodeId root) {
  ParseTree& t = c.tree;
  const std::string name = c.Text(NodeKid(t, root, 1));
  const Catalog& cat = c.catalog;
  // Views, tables and synonyms share one set of names, so the new name must be free in all three.
  if (cat.FindView(name) >= 0 || cat.FindRelation(name) >= 0 || cat.FindSynonym(name) >= 0)
    c.Fail(kMsgNameInUse, name);
  NodeId query = NodeLastKid(t, root);
  if (query == kNone || t.at(query).kind != NK_SELECT_EXP) c.Fail(kMsgViewDefinition);
  ConstrainQueryBlock(c, query);
  PopScope(c);
}

// Links a positioned DELETE or UPDATE to a declared cursor. The cursor must exist, read the
// statement's target table and be updatable; targetTable has to be set beforehand.
void ConstrainCurrentOf(ConstrainContext& c, NodeId root, NodeId currentOf) {
  ParseTree& t = c.tree;
  const std::string name = c.Text(NodeKid(t, NodeKid(t, currentOf, 1), 1));
  int found = -1;
  for (size_t i = 0; i < c.cursors.size() && found < 0; ++i)
    if (c.cursors[i].name == name) found = int(i);
  if (found < 0) c.Fail(kMsgCursorNotDeclared, name);
  const DeclaredCursor& cursor = c.cursors[size_t(found)];
  if (cursor.table != c.targetTable) c.Fail(kMsgOtherCursorTable, name);
  if (!cursor.updatable) c.Fail(kMsgCursorNotUpdatable, name);
  // Stores the index in c.cursors, not the name. A DELETE is finished after this, while an UPDATE
  // still has its assigned columns checked.
  c.cursorStatement = found;
  c.flags |= kFlagCurrentOf;
  if (t.at(root).kind != NK_UPDATE) return;
  if (!cursor.hasForUpdateOf) c.Fail(kMsgNoForUpdateOf, name);
  NodeId assigns = kNone;
  for (NodeId k : KidsOf(t, root))
    if (t.at(k).kind == NK_COLUMN_ASSIGNS) assigns = k;
  for (NodeId a : KidsOf(t, assigns)) {
    NodeId column = NodeKid(t, a, 1);
    // The assigned column may be written with or without a qualifier; both forms lead to the same
    // name node.
    NodeId nameNode = t.at(column).kind == NK_DOT ? NodeKid(t, column, 2) : column;
    const std::string& assigned = c.Text(NodeKid(t, nameNode, 1));
    bool listed = false;
    for (const std::string& s : cursor.forUpdateColumns) listed = listed || s == assigned;
    // Every assigned column must be in the cursor's list. With FOR UPDATE OF A, setting A and B
    // fails at B, and the message names the cursor.
    if (!listed) c.Fail(kMsgColumnNotInCursor, name);
  }
}

}  // namespace tqnsql
