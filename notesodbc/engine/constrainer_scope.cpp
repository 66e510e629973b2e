// The scope table of a statement and the resolution of table, correlation,
// synonym and column names against it and the connection's catalog.
#include "notesodbc/engine/constrainer_scope.h"

#include "notesodbc/engine/engine_error.h"

namespace tqnsql {

namespace {

// Table references live in one flat array used as a stack of scopes: entries[base..count) is the
// innermost scope, and its first entry remembers the base of the scope around it. A statement is
// reset, a scope pushed, its tables added, names resolved against it, and the scope popped. Adding
// a table also loads its columns when needed, so it must come before any column lookup on that
// table. Lookups leave their result in c.current, which the annotating and qualifying functions
// read, so no other lookup may come between. Refusals leave through Fail, which does not return.
const std::string kEmpty;

// Synonyms may name synonyms; the chain ends at a name that is no synonym.
// A chain longer than the synonym table is a loop and stands for no relation.
std::string RelationOfSynonym(const Catalog& cat, std::string name) {
  // The bound is inclusive because the last pass only confirms that the name reached is no
  // synonym. With two synonyms, A for B and B for T, passes 0 and 1 follow the links and pass 2
  // returns T.
  for (size_t hops = 0; hops <= cat.synonyms.size(); ++hops) {
    int s = cat.FindSynonym(name);
    if (s < 0) return name;
    name = cat.synonyms[size_t(s)].relName;
  }
  return {};
}

// Outer references are not allowed from a select list, so lookups need to know
// whether the name stands in one of its own query block.
bool InsideSelectItems(const ParseTree& t, NodeId n) {
  // The nearest SELECT EXP ends the climb, so a name in the WHERE of a subquery that itself stands
  // in an outer select list yields false.
  for (NodeId p = t.at(n).parent; p != kNone; p = t.at(p).parent) {
    if (t.at(p).kind == NK_SELECT_ITEMS) return true;
    if (t.at(p).kind == NK_SELECT_EXP) return false;
  }
  return false;
}

NodeId IdOf(const ParseTree& t, NodeId n) { return t.at(n).kind == NK_ID ? n : NodeKid(t, n, 1); }

}  // namespace

// A missing leaf or pool text reads as empty. The result is a reference, so the empty case needs a
// string that outlives the call.
const std::string& ConstrainContext::Text(NodeId leaf) const {
  const std::string* s = leaf == kNone ? nullptr : tree.pool.Get(tree.at(leaf).first);
  return s ? *s : kEmpty;
}

void ConstrainContext::Fail(unsigned messageId, const std::string& name) const {
  RaisePhaseFailure(messageId, name);
}

bool IsInternalColumn(const std::string& name) {
  for (const char* n : {"NoteID", "$REF", "$FILE", "Form", "FormType"})
    if (SameName(name, n)) return true;
  return false;
}

// Clears what the walk produces. What the caller supplies, such as rootKind, targetTable, the
// limits, loadColumns, cursorName and the declared cursors, is kept.
void ResetConstrainState(ConstrainContext& c) {
  c.entries.assign(c.maxRels, ScopeEntry{});
  c.base = c.count = 0;
  c.relationType = ' ';
  c.viewFlag = c.correlated = false;
  c.current = CurrentColumn{};
  c.flags = 0;
  c.paramCount = c.selectItemCount = 0;
  c.byNoteId = c.descendingNoteId = false;
  c.outermostList = c.currentList = kNone;
  c.currentItemCount = c.currentAggregateCount = 0;
  c.results.clear();
  c.hiddenNoteIdColumn = 0;
  c.cursorTable.clear();
  c.cursorUpdatable = false;
  c.forUpdateOf = kNone;
  c.forUpdateColumns.clear();
  c.cursorStatement = -1;
}

// Only reserves the first slot of the new scope, without raising count. With base 0 and count 2,
// entries[2] saves enclosing base 0 and base becomes 2; the first AddScopeTable then fills
// entries[2].
void PushScope(ConstrainContext& c) {
  if (c.entries.size() < c.maxRels) c.entries.resize(c.maxRels);
  if (c.count >= c.maxRels) c.Fail(kMsgScopeOverflow);
  // A nested scope cannot be answered by note ids alone.
  if (c.count > 0) c.byNoteId = false;
  ScopeEntry& e = c.entries[c.count];
  e = ScopeEntry{};
  e.enclosingBase = c.base;
  c.base = c.count;
}

// The saved base is read from the first slot of the closing scope, so each pop must match one
// push. The outermost scope saved 0 and returns to 0.
void PopScope(ConstrainContext& c) {
  uint16_t old = c.base;
  c.count = old;
  c.base = c.entries[old].enclosingBase;
}

// The entry is built apart and appended last, so a refused table never counts as part of the
// scope.
void AddScopeTable(ConstrainContext& c, NodeId tableNode, NodeId aliasNode) {
  if (c.count >= c.maxRels) c.Fail(kMsgScopeOverflow);
  ParseTree& t = c.tree;
  const Catalog& cat = c.catalog;
  NodeId id = IdOf(t, tableNode);
  const std::string name = c.Text(id);
  ScopeEntry e;
  int rel = cat.FindRelation(name);
  if (rel >= 0) {
    const SysRelation& r = cat.relations[size_t(rel)];
    t.at(tableNode).dataType = r.formKind;
    bool changesTable = c.rootKind == NK_UPDATE || c.rootKind == NK_INSERT || c.rootKind == NK_CREATE_VIEW ||
                        c.rootKind == NK_CREATE_INDEX || c.rootKind == NK_ALTER;
    if (r.relType == 'V') {
      // A scope nested under at least one table has a base above 0, so a view read in the FROM of
      // a subquery passes this check.
      if (changesTable && c.base == 0) c.Fail(kMsgNoChangeOnView, name);
      c.viewFlag = true;
    }
    if (r.relType == 'U' && c.rootKind != NK_SELECT && c.rootKind != NK_CREATE_VIEW)
      c.Fail(kMsgOnlySelectOnUniversal, name);
  } else if (cat.FindSynonym(name) >= 0) {
    rel = cat.FindRelation(RelationOfSynonym(cat, name));
    if (rel < 0) c.Fail(kMsgTableNotFound, name);
    e.synonym = name;
    // A view keeps the synonym as its correlation name, so its columns stay
    // named as the statement named them.
    if (c.rootKind == NK_CREATE_VIEW && aliasNode != kNone && t.at(aliasNode).kidCount == 0)
      NodeAppendKid(t, aliasNode, NodeCopy(t, id));
    // The leaf now reads as the catalog's table name. The synonym must be saved and copied under
    // the alias before this, or both would carry the table name.
    t.at(id).first = t.pool.Add(cat.relations[size_t(rel)].name);
  } else {
    c.Fail(kMsgTableNotFound, name);
  }
  // Columns are read on first use. The relation is indexed again afterwards, so no reference to it
  // is held across the load.
  if (!cat.relations[size_t(rel)].fieldsLoaded && c.loadColumns && c.loadColumns(rel) != 0)
    c.Fail(kMsgUnableToConnect);
  const SysRelation& r = cat.relations[size_t(rel)];
  e.relation = r.name;
  e.relType = r.relType;
  c.relationType = r.relType;

  // This also picks up the synonym just placed under the alias node for a CREATE VIEW.
  if (aliasNode != kNone && t.at(aliasNode).kidCount > 0) {
    const std::string alias = c.Text(NodeKid(t, aliasNode, 1));
    // Only the current scope is searched, so a subquery may reuse an outer alias. FROM t x, u t is
    // refused because t already names a relation there.
    for (uint16_t i = c.base; i < c.count; ++i)
      if (SameName(c.entries[i].alias, alias) || SameRelationName(c.entries[i].relation, alias))
        c.Fail(kMsgAliasExists, alias);
    // An alias equal to the table's own name counts as none, so FROM t t, t is still refused below
    // as a self-join without alias.
    if (!SameRelationName(alias, e.relation)) e.alias = alias;
  }
  // One of the two references needs an alias: FROM t, t fails, while FROM t x, t and FROM t, t x
  // pass.
  if (e.alias.empty())
    for (uint16_t i = c.base; i < c.count; ++i)
      if (c.entries[i].alias.empty() && SameRelationName(c.entries[i].relation, e.relation))
        c.Fail(kMsgNoSelfJoinAlias, name);
  // Starts at 0 rather than base, so universal and ordinary relations cannot mix across nested
  // scopes either.
  for (uint16_t i = 0; i < c.count; ++i)
    if ((c.entries[i].relType == 'U') != (e.relType == 'U')) c.Fail(kMsgOnlySelfJoinUniversal, name);

  // The first entry overwrites the slot where PushScope saved the enclosing base, so that value is
  // carried over. With bases 0, 1 and 2, losing it would make the innermost pop return to 0
  // instead of 1.
  e.enclosingBase = c.count == c.base ? c.entries[c.base].enclosingBase : 0;
  c.entries[c.count++] = e;
}

int ResolveQualifier(ConstrainContext& c, NodeId tableName) {
  const Catalog& cat = c.catalog;
  NodeId id = IdOf(c.tree, tableName);
  const std::string q = c.Text(id);
  std::string target = q;
  if (cat.FindView(q) < 0 && cat.FindSynonym(q) >= 0) target = RelationOfSynonym(cat, q);
  bool inItems = InsideSelectItems(c.tree, tableName);
  bool namedByTable = false;
  // Runs from the innermost scope outwards. An entry with an alias answers to that alias alone:
  // with FROM t x, the qualifier t only sets namedByTable, which selects the "alias needed"
  // message if nothing else matches.
  for (int i = int(c.count) - 1; i >= 0; --i) {
    if (i < c.base && inItems) break;
    const ScopeEntry& e = c.entries[size_t(i)];
    if (!e.alias.empty()) {
      if (SameName(e.alias, q)) return i;
      if (SameRelationName(e.relation, q)) namedByTable = true;
    } else if (!e.synonym.empty() && SameName(e.synonym, q)) {
      c.tree.at(id).first = c.tree.pool.Add(e.relation);
      return i;
    } else if (SameRelationName(e.relation, target)) {
      return i;
    }
  }
  // A qualifier in another letter case than a table of the statement names
  // that table when no table has its exact name; it then reads as the
  // table's own name, as the scans are named.
  for (int i = int(c.count) - 1; i >= 0; --i) {
    if (i < c.base && inItems) break;
    const ScopeEntry& e = c.entries[size_t(i)];
    if (e.alias.empty() && e.synonym.empty() && SameName(e.relation, target)) {
      c.tree.at(id).first = c.tree.pool.Add(e.relation);
      return i;
    }
  }
  c.Fail(namedByTable ? kMsgAliasNeeded : kMsgTableNotInStatement, q);
}

// Internal fields are tried first and match for any relation, so an unqualified one is ambiguous
// when its scope holds two tables. On false, c.current is unchanged.
bool FindColumn(ConstrainContext& c, const std::string& relation, const std::string& column) {
  const Catalog& cat = c.catalog;
  for (const SysIntField& f : cat.intFields)
    if (SameName(f.name, column)) {
      c.current = CurrentColumn{0, f.type, f.len, f.scale, false, true, false};
      return true;
    }
  int rel = cat.FindRelation(relation);
  if (rel < 0) return false;
  bool universal = cat.relations[size_t(rel)].relType == 'U';
  for (const SysField& f : cat.fields) {
    if (!f.live() || !SameName(f.fieldName, column)) continue;
    if (!universal && (f.relName.empty() || !SameRelationName(f.relName, relation))) continue;
    c.current = CurrentColumn{f.pos, f.type, f.len, f.scale, f.null, f.isSystem, f.update};
    // The index comes from the element's address, so f must remain a reference into cat.fields.
    // FillColumnRef uses it to reach the field's texts.
    c.current.fieldIndex = int(&f - cat.fields.data());
    c.current.computed = f.computed;
    c.current.multiValue = f.multiValue;
    c.current.notesKind = f.notesKind;
    // For the universal relation the match is just the first live field of that name in any
    // relation, so its own type and length are not reported.
    if (universal && !f.isSystem) {
      c.current.type = 12;
      c.current.len = c.maxVarcharLen;
    }
    return true;
  }
  return false;
}

int ResolveColumn(ConstrainContext& c, NodeId columnName) {
  const std::string name = c.Text(NodeKid(c.tree, columnName, 1));
  bool inItems = InsideSelectItems(c.tree, columnName);
  // The nearest scope that holds the column decides; within it the column
  // must belong to exactly one table reference, whatever the references are
  // called (FROM t x, t holds c twice even though both are table t).
  uint16_t from = c.base, to = c.count;
  for (;;) {
    int found = -1;
    CurrentColumn first;
    for (int i = int(to) - 1; i >= int(from); --i) {
      if (!FindColumn(c, c.entries[size_t(i)].relation, name)) continue;
      if (found >= 0) c.Fail(kMsgAmbiguousColumn, name);
      found = i;
      first = c.current;
    }
    if (found >= 0) {
      c.current = first;
      // Set when an enclosing scope supplied the column, and not cleared by later local matches.
      if (from != c.base) c.correlated = true;
      return found;
    }
    if (inItems || from == 0) break;
    // Scopes lie end to end, so the enclosing one stops where this one starts. With bases 0 and 2
    // and count 3, the search covers [2,3) and then [0,2).
    to = from;
    from = c.entries[from].enclosingBase;
  }
  c.Fail(kMsgColumnNotFound, name);
}

void AnnotateNode(ConstrainContext& c, NodeId n) {
  ParseNode& p = c.tree.at(n);
  p.dataType = c.current.type;
  // In a DOT, length holds the index of its column-reference record; storing the column length
  // there would lose the record.
  p.length = p.kind == NK_DOT ? p.length : int32_t(c.current.len);
  p.internal = c.current.isSystem ? 'Y' : 'N';
  p.nullable = c.current.null ? 'Y' : 'N';
}

namespace {
// Gives a DOT its column-reference record and every node of it the current column.
void AnnotateDot(ConstrainContext& c, NodeId dot) {
  ParseTree& t = c.tree;
  FillColumnRef(c, dot);
  AnnotateNode(c, dot);
  for (NodeId k = t.at(dot).first; k != kNone; k = t.at(k).next) {
    AnnotateNode(c, k);
    if (t.at(k).kidCount > 0) AnnotateNode(c, t.at(k).first);
  }
}
}  // namespace

void FillColumnRef(ConstrainContext& c, NodeId dot) {
  ParseTree& t = c.tree;
  int32_t ref = t.at(dot).length;
  // An index is reused only if its record points back to this DOT. A DOT whose length is 0 while
  // record 0 belongs to another node gets a new record.
  if (ref < 0 || size_t(ref) >= t.columnRefs.size() || t.columnRefs[size_t(ref)].node != dot) {
    ref = int32_t(NewColumnRef(t));
    t.at(dot).length = ref;
  }
  ColumnRef& r = t.columnRefs[size_t(ref)];
  const CurrentColumn& cur = c.current;
  r.node = dot;
  r.dataType = cur.type;
  r.columnLength = int16_t(cur.len);
  r.scale = int16_t(cur.scale);
  r.attribute1 = cur.computed ? 1 : 0;
  r.attribute2 = cur.multiValue ? 1 : 0;
  r.attribute4 = uint8_t(cur.notesKind);
  for (uint32_t& link : r.nameLink) link = kNone;
  // Internal fields and values have index -1 and so keep all name links empty.
  if (cur.fieldIndex < 0 || size_t(cur.fieldIndex) >= c.catalog.fields.size()) return;
  const SysField& f = c.catalog.fields[size_t(cur.fieldIndex)];
  auto link = [&](const std::string& text) { return text.empty() ? kNone : t.pool.Add(text); };
  switch (c.rootKind) {
    case NK_INSERT:
    case NK_UPDATE:
      r.nameLink[0] = link(f.defaultVal);
      r.nameLink[1] = link(f.validation);
      r.nameLink[2] = link(f.translation);
      if (c.rootKind == NK_UPDATE) r.attribute3 = uint8_t(f.computeOption);
      break;
    case NK_SELECT:
      r.nameLink[0] = link(f.defaultVal);
      r.nameLink[3] = link(f.itemName);
      r.attribute5 = uint8_t(cur.null ? 'Y' : 'N');
      break;
    default:
      break;
  }
}

NodeId QualifyColumn(ConstrainContext& c, const std::string& exposed, NodeId columnName) {
  ParseTree& t = c.tree;
  if (c.current.isSystem && ArithmeticAbove(t, columnName) != kNone)
    c.Fail(kMsgInternalFieldOperation, c.Text(NodeKid(t, columnName, 1)));
  NodeId dot = NewNode(t, NK_DOT);
  NodeId tableName = NewNode(t, NK_TABLE_NAME);
  NodeId tableId = NewNode(t, NK_ID);
  t.at(tableId).first = t.pool.Add(exposed);
  NodeAppendKid(t, tableName, tableId);
  // The DOT takes the column's place in the parent before the column becomes its second kid.
  // Callers must continue with the returned DOT.
  NodeReplace(t, columnName, dot);
  t.at(columnName).marker = ' ';
  NodeAppendKid(t, dot, tableName);
  NodeAppendKid(t, dot, columnName);
  AnnotateDot(c, dot);
  return dot;
}

uint16_t ExpandColumns(ConstrainContext& c, const std::string& relation, const std::string& exposed, NodeId n) {
  ParseTree& t = c.tree;
  const Catalog& cat = c.catalog;
  int rel = cat.FindRelation(relation);
  // The returned count is the catalog's, not the number appended: five fields with one system
  // column return 5 but add four references.
  uint16_t count = rel < 0 ? 0 : cat.relations[size_t(rel)].noFields;
  if (t.at(n).kind == NK_DOT_STAR && t.at(n).kidCount > 0) NodeUnlink(t, t.at(n).first);
  // Looking up each position in turn gives the columns in table order, whatever order the catalog
  // stores them in.
  for (uint16_t pos = 1; pos <= count; ++pos) {
    const SysField* field = nullptr;
    for (const SysField& f : cat.fields)
      if (f.live() && f.pos == pos && !f.relName.empty() && SameRelationName(f.relName, relation)) {
        field = &f;
        break;
      }
    if (!field || field->isSystem) continue;
    c.current = CurrentColumn{field->pos, field->type, field->len, field->scale, field->null, false, field->update};
    c.current.fieldIndex = int(field - cat.fields.data());
    c.current.computed = field->computed;
    c.current.multiValue = field->multiValue;
    c.current.notesKind = field->notesKind;
    NodeId dot = NewQualifiedColumn(t, t.pool.Add(exposed), t.pool.Add(field->fieldName));
    AnnotateDot(c, dot);
    if (t.at(n).kind == NK_COLUMN_NAMES) {
      NodeAppendKid(t, n, dot);
    } else {
      NodeId item = NewNode(t, NK_SCALAR_EXP);
      NodeAppendKid(t, item, dot);
      // The wrapping item carries the real column length, which its DOT cannot.
      AnnotateNode(c, item);
      NodeAppendKid(t, n, item);
    }
  }
  return count;
}

}  // namespace tqnsql
