// The constrainer's entry, dispatch and walk: the name-resolution cases and
// the checks of INSERT, UPDATE, DELETE and the definition statements.
#include "notesodbc/engine/constrainer.h"

#include <cstdlib>

#include "notesodbc/engine/constrainer_typing.h"
#include "notesodbc/engine/engine_error.h"

namespace tqnsql {

namespace {

// Statement checking starts in ConstrainStatement, which resets the context, notes the statement
// kind and passes the root to the checker for that kind. The checkers open a scope, add the tables
// they work on and then walk the tree through ConstrainNode, which picks a rule by node kind and
// otherwise visits the children. Tables in reach are the scope entries from c.base up to c.count.
// The last node handled is described in c.current, which the next visit overwrites, so a caller
// reads it at once. The walk rewrites the tree in place, so a child's id must be fetched again
// after its visit. A failed check throws out of the walk and becomes a message at the entry.
constexpr unsigned kMsgNotUpdatable = 61531;   // "Column is not updatable - %s"
constexpr unsigned kMsgInvalidInsertItem = 61550;  // "Invalid INSERT item"
constexpr unsigned kMsgViewNotFound = 61514;       // "View does not exist - %s"
constexpr unsigned kMsgDropModeUnsupported = 61566;  // "CASCADE or RESTRICT DROP not supported"
constexpr unsigned kMsgIndexNotFound = 61629;      // "S0012: Index not found - %s"

// The children of n as they stand now: the walk may put new nodes in their places.
std::vector<NodeId> Kids(const ParseTree& t, NodeId n) {
  // The list is a snapshot. A node's first field is followed only when kidCount is positive,
  // because in a childless literal that field refers to its text in the pool.
  std::vector<NodeId> kids;
  for (NodeId k = t.at(n).kidCount > 0 ? t.at(n).first : kNone; k != kNone; k = t.at(k).next) kids.push_back(k);
  return kids;
}

// Nodes that a visit inserts, such as the columns a * expands to, are not visited by this loop.
void ConstrainKids(ConstrainContext& c, NodeId n) {
  for (NodeId k : Kids(c.tree, n)) ConstrainNode(c, k);
}

// For these kinds c.targetTable is filled, so a FROM item can be compared with the table being
// changed.
bool ChangesTable(int16_t kind) { return kind == NK_INSERT || kind == NK_UPDATE || kind == NK_DELETE; }

void ConstrainStar(ConstrainContext& c, NodeId n) {
  int16_t parent = c.tree.at(c.tree.at(n).parent).kind;
  if (parent != NK_SELCLS_ALL && parent != NK_DISTINCT) return;  // COUNT(*) counts rows
  // Starting at c.base keeps the tables of enclosing blocks out of the expansion.
  for (uint16_t i = c.base; i < c.count; ++i) {
    ScopeEntry e = c.entries[i];
    if (e.relType == 'U') c.Fail(kMsgStarOnUniversal);
    ExpandColumns(c, e.relation, e.exposed(), n);
  }
}

// The column goes first and its updatable flag is tested at once, because visiting the assigned
// value overwrites c.current.
void ConstrainAssign(ConstrainContext& c, NodeId n) {
  ParseTree& t = c.tree;
  NodeId column = NodeKid(t, n, 1);
  ConstrainNode(c, column);
  column = NodeKid(t, n, 1);  // now the qualified DOT
  if (!c.current.update) c.Fail(kMsgNotUpdatable, c.Text(NodeKid(t, NodeKid(t, column, 2), 1)));
  // This list is taken after the column was replaced, so the comparison meets the new DOT and does
  // not resolve it a second time.
  for (NodeId k : Kids(t, n))
    if (k != column) ConstrainNode(c, k);
}

void ConstrainInsert(ConstrainContext& c, NodeId root) {
  ParseTree& t = c.tree;
  // The column list has already been walked by the caller, so its members are qualified DOT nodes,
  // or the table's own columns when the statement named none.
  NodeId columns = NodeKid(t, root, 2);
  NodeId values = NodeKid(t, root, 3);
  const std::string table = c.entries[c.base].relation;
  int rel = c.catalog.FindRelation(table);
  int n = t.at(columns).kidCount;
  // A list longer than the table is refused before the values are counted: five names for a
  // relation with noFields 4 fail here.
  if (rel < 0 || c.catalog.relations[size_t(rel)].noFields < n) c.Fail(kMsgTooManyInsertValues);
  bool query = t.at(values).kind == NK_SELECT_EXP;
  if (query) {
    // The query is walked before its items are counted, since a * among them first has to be
    // expanded. INSERT INTO T (A, B) SELECT * FROM S is thus measured by the columns of S.
    ConstrainNode(c, values);
    values = SelectItemsOf(t, values);
  }
  if (values == kNone || t.at(values).kidCount != n) c.Fail(kMsgInsertCountMismatch);
  std::vector<NodeId> items = Kids(t, values), cols = Kids(t, columns);
  for (size_t i = 0; i < cols.size(); ++i) {
    // Columns and items pair by position. In a VALUES list an item must be a constant or NULL; the
    // items of a query were already typed by its own walk.
    if (!query && !IsConstantNode(t, items[i]) && t.at(items[i]).kind != NK_NULL) c.Fail(kMsgInvalidInsertItem);
    if (!query) ConstrainExpr(c, items[i]);
    const std::string name = c.Text(NodeKid(t, NodeKid(t, cols[i], 2), 1));
    // The lookup follows the typing of the item because both write c.current, and the tests below
    // are about the column.
    FindColumn(c, table, name);
    if (c.current.isSystem) c.Fail(kMsgInternalFieldOperation, name);
    // Type -1 is long text; such a column may be inserted even when it is not flagged updatable.
    if (!c.current.update && c.current.type != -1) c.Fail(kMsgNotUpdatable, name);
  }
}

void ConstrainTargetStatement(ConstrainContext& c, NodeId root) {
  ParseTree& t = c.tree;
  NodeId table = NodeKid(t, root, 1);
  int16_t kind = t.at(root).kind;
  PushScope(c);
  if (kind == NK_INSERT) {
    AddScopeTable(c, table, kNone);
    // The target is the first entry of the new scope. Its relation name is kept before anything
    // else is walked, because the FROM items of a nested query are compared with it.
    c.targetTable = c.entries[c.base].relation;
    // This qualifies the named columns, or fills an empty list with the table's columns, before
    // ConstrainInsert counts them.
    ConstrainNode(c, NodeKid(t, root, 2));
    ConstrainInsert(c, root);
  } else {
    AddScopeTable(c, table, NodeKid(t, root, 2));
    c.targetTable = c.entries[c.base].relation;
    for (NodeId k : Kids(t, root)) {
      // Visiting the table name again would add the table to the scope twice.
      if (k == table || t.at(k).kind == NK_ALIAS) continue;
      if (t.at(k).kind == NK_WHERE_CURRENT_OF) ConstrainCurrentOf(c, root, k);
      else ConstrainNode(c, k);
    }
  }
  PopScope(c);
}

constexpr unsigned kMsgColumnExists = 61630;        // "S0021: Column already exists - %s"
constexpr unsigned kMsgInvalidColumnName = 61583;   // "Invalid column name: %s"
constexpr unsigned kMsgInvalidDecimal = 61577;      // "Invalid decimal length"
constexpr unsigned kMsgInvalidStringLength = 61578;  // "Invalid string length for comparison"
constexpr unsigned kMsgUnsupportedConstraint = 61569;
constexpr unsigned kMsgSelectInCheck = 61574;       // "Check Clause cannot have SELECT expression"

// A defined column name becomes a Notes item name: no leading digit, no white space.
bool IsPlainName(const std::string& name) {
  // "1st" and "Unit Price" are refused, "Price1" passes.
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char ch : name)
    if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') return false;
  return true;
}

// The result is the SQL type number kept on the column's identifier. Numeric definitions such as
// DECIMAL and NUMERIC reach the default, 8, which is double.
int16_t DefinedType(int16_t typeKind) {
  switch (typeKind) {
    case NK_TYPE_CHAR: return 1;
    case NK_TYPE_DATE: return 9;
    case NK_TYPE_TIME: return 10;
    case NK_TYPE_TIMESTAMP: return 11;
    case NK_TYPE_VARCHAR: return 12;
    default: return 8;
  }
}

// Reads a length, precision or scale from a child of the type node. A missing child gives the
// caller's default and text that does not begin with a number gives -1. A number too large for a
// long saturates, so an upper limit still refuses it.
long KidNumber(ConstrainContext& c, NodeId typeNode, int which, long absent) {
  NodeId k = NodeKid(c.tree, typeNode, which);
  if (k == kNone) return absent;
  const std::string& text = c.Text(k);
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  return end == text.c_str() ? -1 : v;
}

void CheckColumnType(ConstrainContext& c, NodeId typeNode) {
  int16_t kind = c.tree.at(typeNode).kind;
  if (kind == NK_TYPE_DECIMAL || kind == NK_TYPE_NUMERIC) {
    // Without a scale the column holds whole numbers.
    long p = KidNumber(c, typeNode, 1, 15), s = KidNumber(c, typeNode, 2, 0);
    // DECIMAL(10,2) passes, DECIMAL(2,5) fails because the scale exceeds the precision, and
    // DECIMAL(16) fails on the limit of 15. DECIMAL alone reads as 15 and 0.
    if (s > p || p > 15 || p < 0 || s < 0) c.Fail(kMsgInvalidDecimal);
  } else if (kind == NK_TYPE_CHAR || kind == NK_TYPE_VARCHAR) {
    // A missing length reads as 0 and passes.
    if (KidNumber(c, typeNode, 1, 0) > long(c.maxVarcharLen)) c.Fail(kMsgInvalidStringLength);
  }
}

// A CHECK condition is typed as a condition over the table's own columns,
// each taking the type its definition gives.
void ConstrainCheckConditions(ConstrainContext& c, NodeId defs) {
  ParseTree& t = c.tree;
  // The definitions are searched as a whole for each name in a condition, so a CHECK may refer to
  // a column defined further on.
  std::vector<NodeId> all = Kids(t, defs);
  for (NodeId def : all)
    for (NodeId part : Kids(t, def)) {
      if (t.at(part).kind != NK_COL_CONSTRAINT) continue;
      for (NodeId check : Kids(t, part)) {
        if (t.at(check).kind != NK_CHECK_CLAUSE || t.at(check).kidCount == 0) continue;
        // The search resumes behind the last name found until the condition holds no more.
        for (NodeId col = NodeFindNext(t, check, NK_COLUMN_NAME, kNone); col != kNone;
             col = NodeFindNext(t, check, NK_COLUMN_NAME, col)) {
          const std::string& name = c.Text(NodeKid(t, col, 1));
          for (NodeId other : all)
            if (SameName(c.Text(NodeKid(t, other, 1)), name)) {
              // The type comes from the identifier of the matching definition, where
              // ConstrainCreateTable put it. ConstrainColumnRef later takes it from this node,
              // since the new table is not in the catalog yet.
              t.at(col).dataType = t.at(NodeKid(t, other, 1)).dataType;
              t.at(col).length = int32_t(KidNumber(c, NodeKid(t, other, 2), 1, 0));
            }
        }
        ConstrainPredicate(c, t.at(check).first, false);
      }
    }
}

// The names, types and constraints of CREATE TABLE's columns; the default
// values and CHECK conditions are typed by the typing stage of the walk.
void ConstrainCreateTable(ConstrainContext& c, NodeId root) {
  ParseTree& t = c.tree;
  const std::string table = c.Text(NodeKid(t, root, 1));
  // A synonym blocks the name as well, because a table reference could mean either.
  if (c.catalog.FindRelation(table) >= 0 || c.catalog.FindSynonym(table) >= 0) c.Fail(kMsgNameInUse, table);
  std::vector<std::string> seen;
  for (NodeId def : Kids(t, NodeKid(t, root, 2))) {
    NodeId id = NodeKid(t, def, 1), type = NodeKid(t, def, 2);
    const std::string name = c.Text(id);
    // Stored for the CHECK conditions, which are typed after the loop.
    t.at(id).dataType = DefinedType(t.at(type).kind);
    if (!IsPlainName(name)) c.Fail(kMsgInvalidColumnName, name);
    for (const std::string& s : seen)
      if (SameName(s, name)) c.Fail(kMsgColumnExists, name);
    seen.push_back(name);
    CheckColumnType(c, type);
    if (IsInternalColumn(name)) c.Fail(kMsgInternalFieldOperation, name);
    for (NodeId part : Kids(t, def)) {
      // DEFAULT NULL is refused; other default values pass this test.
      if (t.at(part).kind == NK_DEFAULT_VALUE && t.at(part).kidCount > 0 &&
          t.at(t.at(part).first).kind == NK_NULL)
        c.Fail(kMsgUnsupportedConstraint);
      if (t.at(part).kind != NK_COL_CONSTRAINT) continue;
      if (NodeFindNext(t, part, NK_SELECT_EXP, kNone) != kNone) c.Fail(kMsgSelectInCheck);
      NodeId n = NodeKid(t, part, 1), d = NodeKid(t, part, 2), r = NodeKid(t, part, 3);
      // A constraint passes only in one shape: a nullable part, a duplicate-key part and a
      // REFERENCES part without children. A REFERENCES that names something has children and is
      // refused.
      if (n == kNone || t.at(n).kind != NK_NULLABLE || d == kNone || t.at(d).kind != NK_DUPLICATE_KEY ||
          r == kNone || t.at(r).kind != NK_REFERENCES || t.at(r).kidCount != 0)
        c.Fail(kMsgUnsupportedConstraint);
    }
  }
  // Runs last because it needs the type of every column, those defined after the CHECK included.
  ConstrainCheckConditions(c, NodeKid(t, root, 2));
}

// ALTER TABLE ADD: new names, unknown to the form even among its dropped columns.
void ConstrainAlter(ConstrainContext& c, NodeId root) {
  ParseTree& t = c.tree;
  PushScope(c);
  AddScopeTable(c, NodeKid(t, root, 1), kNone);
  // Taken from the scope entry, so a table named by a synonym is compared under its relation name.
  const std::string table = c.entries[c.base].relation;
  std::vector<std::string> seen;
  for (NodeId add : Kids(t, NodeKid(t, root, 2))) {
    const std::string name = c.Text(NodeKid(t, add, 1));
    if (!IsPlainName(name)) c.Fail(kMsgInvalidColumnName, name);
    for (const std::string& s : seen)
      if (SameName(s, name)) c.Fail(kMsgColumnExists, name);
    seen.push_back(name);
    CheckColumnType(c, NodeKid(t, add, 2));
    // Entries are not tested with live(), which is how names of dropped columns stay taken. An
    // empty relName marks a shared-field definition, which belongs to no table and is passed over.
    for (const SysField& f : c.catalog.fields)
      if (!f.relName.empty() && SameRelationName(f.relName, table) && SameName(f.fieldName, name))
        c.Fail(kMsgColumnExists, name);
    if (IsInternalColumn(name)) c.Fail(kMsgInternalFieldOperation, name);
  }
  PopScope(c);
}

// CREATE INDEX: a new name over a form's own columns, never a unique index.
void ConstrainCreateIndex(ConstrainContext& c, NodeId root) {
  ParseTree& t = c.tree;
  PushScope(c);
  if (t.at(NodeKid(t, root, 1)).kind == NK_UNIQUE) c.Fail(kMsgUniqueIndex);
  const std::string name = c.Text(NodeKid(t, root, 2));
  // Tested ahead of the general name check so that an existing index gets its own message.
  if (c.catalog.FindIndex(name) >= 0) c.Fail(kMsgIndexExists, name);
  if (c.catalog.FindView(name) >= 0 || c.catalog.FindRelation(name) >= 0) c.Fail(kMsgNameInUse, name);
  NodeId table = NodeKid(t, root, 3);
  AddScopeTable(c, table, kNone);
  const std::string tableName = c.entries[c.base].relation;
  // Tested on the resolved relation, so a synonym that leads to a view is refused too.
  if (c.catalog.FindView(tableName) >= 0) c.Fail(kMsgViewNotIndexable, tableName);
  for (NodeId key : Kids(t, NodeKid(t, root, 4))) {
    // The returned DOT must be used, since the key's column name was replaced; its internal flag
    // comes from the resolved column.
    NodeId dot = ConstrainColumnRef(c, NodeKid(t, key, 1));
    if (t.at(dot).internal == 'Y') c.Fail(kMsgInternalFieldOperation, c.Text(NodeKid(t, NodeKid(t, dot, 2), 1)));
  }
  PopScope(c);
}

// DROP names an object of its kind; the scan the connection may hold open on
// a dropped view is closed by the statement's execution, which owns the scan.
void ConstrainDrop(ConstrainContext& c, NodeId root) {
  ParseTree& t = c.tree;
  const Catalog& cat = c.catalog;
  // A drop mode, when given, is the last child. It is refused before the name is looked up.
  int16_t last = t.at(NodeLastKid(t, root)).kind;
  if (last == NK_CASCADE || last == NK_RESTRICT) c.Fail(kMsgDropModeUnsupported);
  const std::string name = c.Text(NodeKid(t, root, 2));
  int rel = cat.FindRelation(name);
  switch (t.at(NodeKid(t, root, 1)).kind) {
    case NK_INDEX:
      // An index has to be known both as a relation and as an index.
      if (rel < 0 || cat.FindIndex(name) < 0) c.Fail(kMsgIndexNotFound, name);
      break;
    case NK_TABLE:
      // A view's name is a relation too, but its type is not 'F', so DROP TABLE on it reports that
      // the table was not found.
      if (rel < 0 || cat.relations[size_t(rel)].relType != 'F') c.Fail(kMsgTableNotFound, name);
      break;
    case NK_VIEW:
      if (rel < 0 || cat.FindView(name) < 0) c.Fail(kMsgViewNotFound, name);
      break;
    default:  // a synonym needs no check
      break;
  }
}

}  // namespace

// Clearing c.current first keeps the description of an earlier node from being read as this one's.
// Nothing is returned, so a caller that needs a replaced child takes it from the parent again.
void ConstrainNode(ConstrainContext& c, NodeId n) {
  ParseTree& t = c.tree;
  c.current = CurrentColumn{};
  switch (t.at(n).kind) {
    case NK_SELECT_EXP:
      ConstrainQueryBlock(c, n);
      return;
    case NK_WHERE_CLAUSE:
      // An empty clause is accepted as it is. Otherwise c.current is rebuilt as a truth value
      // before the clause is annotated, since the condition left its own description there.
      if (t.at(n).kidCount > 0) {
        ConstrainPredicate(c, t.at(n).first, false);
        c.current = CurrentColumn{};
        c.current.type = kTruthType;
        c.current.len = 1;
        AnnotateNode(c, n);
      }
      return;
    case NK_SCALAR_EXP:
    case NK_CHAR_LIT: case NK_INT_LIT: case NK_FLOAT_LIT: case NK_DATE_LIT: case NK_TIME_LIT:
    case NK_TIMESTAMP_LIT: case NK_NULL: case NK_QUESTION_MARK: case NK_USER:
    case NK_COUNT: case NK_SUM: case NK_AVERAGE: case NK_MAX: case NK_MIN:
    case NK_PLUS: case NK_MINUS: case NK_MUL: case NK_DIV: case NK_EXP: case NK_UNARY_MINUS: case NK_UNARY_PLUS:
      ConstrainExpr(c, n);
      return;
    case NK_FROM_ITEM: {
      // Compared once added, so a synonym of the target is caught as the target.
      AddScopeTable(c, NodeKid(t, n, 1), NodeKid(t, n, 2));
      // The entry just added is the last one. DELETE FROM T WHERE A IN (SELECT A FROM T) fails
      // here.
      if (ChangesTable(c.rootKind) && SameRelationName(c.entries[c.count - 1u].relation, c.targetTable))
        c.Fail(kMsgIllegalSubselectTable, c.targetTable);
      return;
    }
    case NK_TABLE_NAME:
      AddScopeTable(c, n, kNone);
      return;
    case NK_COLUMN_NAME:
    case NK_DOT:
      ConstrainColumnRef(c, n);
      return;
    case NK_DOT_STAR: {
      NodeId qualifier = NodeKid(t, n, 1);
      int i = ResolveQualifier(c, qualifier);
      ScopeEntry e = c.entries[size_t(i)];
      if (e.relType == 'U') c.Fail(kMsgStarOnUniversal);
      // The columns are expanded under the qualifier as written, so an alias stays in their names.
      ExpandColumns(c, e.relation, c.Text(NodeKid(t, qualifier, 1)), n);
      return;
    }
    case NK_STAR:
      ConstrainStar(c, n);
      return;
    case NK_COLUMN_NAMES:
      // An empty list stands for the columns of each table in the current scope.
      if (t.at(n).kidCount == 0) {
        for (uint16_t i = c.base; i < c.count; ++i) {
          ScopeEntry e = c.entries[i];
          ExpandColumns(c, e.relation, e.exposed(), n);
        }
      } else if (t.at(t.at(n).parent).kind != NK_CREATE_VIEW) {
        // The list of a CREATE VIEW is left alone, as it gives new names and refers to no existing
        // column.
        ConstrainKids(c, n);
      }
      return;
    case NK_ASSIGN:
      ConstrainAssign(c, n);
      return;
    default:
      ConstrainKids(c, n);
  }
}

ConstrainOutcome ConstrainStatement(ConstrainContext& c, NodeId root) {
  ConstrainOutcome out;
  try {
    // The reset comes first, so the kind and target set next are not lost and nothing remains of
    // an earlier statement.
    ResetConstrainState(c);
    c.rootKind = c.tree.at(root).kind;
    c.targetTable.clear();
    switch (c.rootKind) {
      case NK_SELECT:
        ConstrainSelectStatement(c, root);
        break;
      case NK_CREATE_VIEW:
        ConstrainCreateView(c, root);
        break;
      case NK_ALTER:
        ConstrainAlter(c, root);
        break;
      case NK_CREATE_INDEX:
        ConstrainCreateIndex(c, root);
        break;
      case NK_INSERT:
      case NK_UPDATE:
      case NK_DELETE:
        ConstrainTargetStatement(c, root);
        break;
      case NK_CREATE_TABLE:
        ConstrainCreateTable(c, root);
        break;
      case NK_DROP:
        ConstrainDrop(c, root);
        break;
      default:  // any other kind, CREATE SYNONYM among them, is refused
        c.Fail(kMsgInternalConstrainer);
    }
  } catch (const PhaseFailure& f) {
    // The exception skipped the PopScope calls of the interrupted checkers, so the reset is needed
    // to clear the scopes they left open.
    out.messageId = f.messageId;
    out.argument = f.argument;
    ResetConstrainState(c);
  } catch (const std::bad_alloc&) {
    out.messageId = kMsgNoMemory;
    ResetConstrainState(c);
  }
  return out;
}

}  // namespace tqnsql
