// The executor of definition statements (execute_definitions.h).
#include "notesodbc/engine/execute_definitions.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

#include "notesodbc/driver/notes/notes_access.h"
#include "notesodbc/engine/diagnostic_dump.h"
#include "notesodbc/engine/engine_error.h"

namespace tqnsql {

namespace {

constexpr unsigned kMsgNoMemory = 61441;          // "Insufficient memory"
constexpr unsigned kMsgInvalidStatement = 61482;  // "Invalid SQL statement"
constexpr unsigned kMsgNameExists = 61507;        // "Table or object name already exists - %s"
constexpr unsigned kMsgViewNotFound = 61514;      // "View does not exist - %s"
constexpr unsigned kMsgViewColumnCount = 61527;   // "Number of view columns does not match number of SELECT columns"
constexpr unsigned kMsgViewColumnNames = 61528;   // "View column names must be specified"
constexpr unsigned kMsgViewTooComplex = 61562;    // "View definition can only include single table, no agg. fct, ..."
constexpr unsigned kMsgOnView = 61563;            // "No INSERT/UPDATE/ALTER/CREATE INDEX/CREATE VIEW on view"
constexpr unsigned kMsgTableNotFound = 61627;     // "S0002: Base table not found - %s"
constexpr unsigned kMsgIndexExists = 61628;       // "S0011: Index already exists - %s"
constexpr unsigned kMsgIndexNotFound = 61629;     // "S0012: Index not found - %s"
constexpr unsigned kMsgColumnExists = 61630;      // "S0021: Column already exists - %s"
constexpr unsigned kMsgColumnNotFound = 61631;    // "S0022: Column not found - %s"
constexpr unsigned kMsgCheckTooLong = 61668;      // "Check condition too long"
constexpr unsigned kMsgNotesError = 61669;        // "Notes API driver error: %s"

// What one statement's execution works on.
struct Run {
  StmtRecord* stmt;
  DbcRecord* dbc;
  ParseTree& tree;
  NodeId root;
  const std::string& text;
  const DefinitionFormulas& formulas;
  IsamContext& ctx;
  std::vector<FieldInfo> fields;  // the FieldInfos of the design write, kept for the dump
  bool withInfo = false;
};

std::vector<NodeId> Kids(const ParseTree& t, NodeId n) {
  std::vector<NodeId> kids;
  if (n == kNone) return kids;
  for (NodeId k = t.at(n).kidCount > 0 ? t.at(n).first : kNone; k != kNone; k = t.at(k).next) kids.push_back(k);
  return kids;
}

NodeId Kid(const ParseTree& t, NodeId n, int which) {
  std::vector<NodeId> kids = Kids(t, n);
  if (which < 1 || size_t(which) > kids.size()) RaisePhaseFailure(kMsgInvalidStatement);
  return kids[size_t(which) - 1];
}

// The text of a leaf, or of the <ID> under a TABLE NAME or COLUMN NAME.
std::string Name(const ParseTree& t, NodeId n) {
  if (t.at(n).kidCount == 1 && (t.at(n).kind == NK_TABLE_NAME || t.at(n).kind == NK_COLUMN_NAME))
    n = t.at(n).first;
  if (t.at(n).kidCount != 0) RaisePhaseFailure(kMsgInvalidStatement);
  const std::string* s = t.pool.Get(t.at(n).first);
  return s ? *s : std::string();
}

// The column a COLUMN NAME or a qualified DOT names.
std::string ColumnName(const ParseTree& t, NodeId n) {
  if (t.at(n).kind == NK_DOT) n = Kid(t, n, 2);
  if (t.at(n).kind != NK_COLUMN_NAME) RaisePhaseFailure(kMsgInvalidStatement);
  return Name(t, n);
}

[[noreturn]] void NotesFailure(Run& run) { RaisePhaseFailure(kMsgNotesError, run.ctx.errorText); }

// ---- column definitions

uint16_t Number(const ParseTree& t, NodeId typeNode, int which, uint16_t def) {
  std::vector<NodeId> kids = Kids(t, typeNode);
  if (size_t(which) > kids.size()) return def;
  long v = std::strtol(Name(t, kids[size_t(which) - 1]).c_str(), nullptr, 10);
  return uint16_t(std::clamp(v, 0L, 65535L));
}

ColumnDef Definition(Run& run, NodeId nameNode, NodeId typeNode) {
  const ParseTree& t = run.tree;
  ColumnDef d;
  d.name = Name(t, nameNode);
  switch (t.at(typeNode).kind) {
    case NK_TYPE_CHAR: d.dataType = ColumnDataType::Char, d.length = Number(t, typeNode, 1, 1); break;
    case NK_TYPE_VARCHAR: d.dataType = ColumnDataType::Varchar, d.length = Number(t, typeNode, 1, 1); break;
    case NK_TYPE_DECIMAL:
    case NK_TYPE_NUMERIC:
      d.dataType = t.at(typeNode).kind == NK_TYPE_DECIMAL ? ColumnDataType::Decimal : ColumnDataType::Numeric;
      d.length = Number(t, typeNode, 1, 15), d.scale = Number(t, typeNode, 2, 0);
      break;
    case NK_TYPE_INTEGER: d.dataType = ColumnDataType::Integer; break;
    case NK_TYPE_SMALLINT: d.dataType = ColumnDataType::Smallint; break;
    case NK_TYPE_FLOAT: d.dataType = ColumnDataType::Float; break;
    case NK_TYPE_REAL: d.dataType = ColumnDataType::Real; break;
    case NK_TYPE_DOUBLE: d.dataType = ColumnDataType::Double; break;
    case NK_TYPE_DATE: d.dataType = ColumnDataType::Date; break;
    case NK_TYPE_TIME: d.dataType = ColumnDataType::Time; break;
    case NK_TYPE_TIMESTAMP: d.dataType = ColumnDataType::Timestamp; break;
    default: d.dataType = ColumnDataType::LongVarchar; break;
  }
  return d;
}

bool IsTimeType(ColumnDataType t) {
  return t == ColumnDataType::Date || t == ColumnDataType::Time || t == ColumnDataType::Timestamp;
}

std::string Formula(const FormulaText& f) {
  if (!f.ok()) RaisePhaseFailure(f.messageId, f.argument);
  if (f.text.size() > kMaxFormulaText) RaisePhaseFailure(kMsgCheckTooLong);
  return f.text;
}

// The definitions of CREATE TABLE's FIELD DEFS with their DEFAULT and CHECK
// formulas. A time column's default is a formula as it stands (design writing
// compiles it unquoted); any other column's is its bare value.
std::vector<ColumnDef> FieldDefinitions(Run& run, NodeId defs) {
  const ParseTree& t = run.tree;
  std::vector<ColumnDef> out;
  for (NodeId def : Kids(t, defs)) {
    ColumnDef d = Definition(run, Kid(t, def, 1), Kid(t, def, 2));
    for (NodeId part : Kids(t, def)) {
      if (t.at(part).kind == NK_DEFAULT_VALUE && t.at(part).kidCount > 0) {
        NodeId value = t.at(part).first;
        d.defaultVal = Formula(IsTimeType(d.dataType) ? run.formulas.expression(t, value)
                                                      : run.formulas.defaultValue(t, value));
        // A number given as a text column's default is that column's text.
        const bool text = d.dataType == ColumnDataType::Char || d.dataType == ColumnDataType::Varchar ||
                          d.dataType == ColumnDataType::LongVarchar;
        if (text && !d.defaultVal.empty() && d.defaultVal[0] != '"')
          d.defaultVal = "\"" + d.defaultVal + "\"";
      }
      if (t.at(part).kind != NK_COL_CONSTRAINT) continue;
      for (NodeId c : Kids(t, part))
        if (t.at(c).kind == NK_CHECK_CLAUSE && t.at(c).kidCount > 0)
          d.validation = Formula(run.formulas.condition(t, t.at(c).first));
    }
    for (const ColumnDef& seen : out)
      if (SameName(seen.name, d.name)) RaisePhaseFailure(kMsgColumnExists, d.name);
    out.push_back(std::move(d));
  }
  return out;
}

// The FieldInfo of a new form field, from its catalog entry.
FieldInfo FormFieldInfo(const SysField& f) {
  FieldInfo fi;
  fi.fieldName = f.fieldName;
  fi.tableName = f.relName;
  fi.dataType = f.type;
  fi.length = f.len;
  fi.scale = f.scale;
  fi.title = f.label;
  fi.defaultValue = f.defaultVal;
  fi.translation = f.translation;
  fi.validation = f.validation;
  fi.keyPos = 0;
  fi.sortOrder = ' ';
  fi.hasValue = false;
  return fi;
}

void DropEntries(Catalog& cat, size_t firstField) {
  for (size_t i = firstField; i < cat.fields.size(); ++i) cat.fields[i].dropFlag = '*';
}

// ---- the statements

void ExecCreateTable(Run& run) {
  Catalog& cat = run.dbc->catalog;
  const std::string name = Name(run.tree, Kid(run.tree, run.root, 1));
  if (cat.FindRelation(name) >= 0 || cat.FindSynonym(name) >= 0) RaisePhaseFailure(kMsgNameExists, name);
  std::vector<ColumnDef> defs = FieldDefinitions(run, Kid(run.tree, run.root, 2));
  size_t relation = cat.relations.size(), firstField = cat.fields.size();
  cat.AddCreatedTable(name, defs, run.dbc->limits.maxLongVarcharLen);
  for (size_t i = firstField; i < cat.fields.size(); ++i) run.fields.push_back(FormFieldInfo(cat.fields[i]));
  if (IsamCreateTable(run.ctx, cat.relations[relation].name, run.fields, false) != 0) {
    cat.relations[relation].dropFlag = '*';
    DropEntries(cat, firstField);
    NotesFailure(run);
  }
  // With its note id the entry is the form's: design changes find it by id.
  cat.relations[relation].designNoteId = IsamDesignNoteId(run.ctx, cat.relations[relation].name, true);
}

void ExecAlterTable(Run& run) {
  Catalog& cat = run.dbc->catalog;
  const std::string name = Name(run.tree, Kid(run.tree, run.root, 1));
  int r = -1;
  // The form's columns are read first, so the new ones follow the ones it has.
  int found = CatFindRelation(run.dbc, name, &r);
  if (found == 0 || cat.relations[size_t(r)].relType == 'U') RaisePhaseFailure(kMsgTableNotFound, name);
  if (cat.relations[size_t(r)].relType == 'V') RaisePhaseFailure(kMsgOnView, name);
  if (found < 0) RaisePhaseFailure(kMsgNotesError, run.ctx.errorText);
  // The form may have changed since its columns were read: read them again,
  // so columns the form no longer has are dropped and the new ones follow the
  // fields it has now.
  if (cat.relations[size_t(r)].designNoteId != 0) {
    cat.relations[size_t(r)].fieldsLoaded = false;
    if (IsamLoadDesign(run.dbc, r, 3) != 0)
      RaisePhaseFailure(kMsgNotesError, run.ctx.errorText.empty() ? "the design of form " + name + " cannot be read"
                                                                  : run.ctx.errorText);
  }
  std::vector<ColumnDef> defs;
  for (NodeId add : Kids(run.tree, NodeLastKid(run.tree, run.root))) {
    ColumnDef d = Definition(run, Kid(run.tree, add, 1), Kid(run.tree, add, 2));
    if (cat.FindField(name, d.name) >= 0) RaisePhaseFailure(kMsgColumnExists, d.name);
    for (const ColumnDef& seen : defs)
      if (SameName(seen.name, d.name)) RaisePhaseFailure(kMsgColumnExists, d.name);
    defs.push_back(std::move(d));
  }
  const std::string form = cat.relations[size_t(r)].name;
  size_t firstField = cat.fields.size();
  cat.AddAlteredColumns(form, defs, run.dbc->limits.maxLongVarcharLen);
  for (size_t i = firstField; i < cat.fields.size(); ++i) run.fields.push_back(FormFieldInfo(cat.fields[i]));
  if (IsamAddColumns(run.ctx, form, run.fields) != 0) {
    // The form did not take the new fields: the catalog must not claim them.
    DropEntries(cat, firstField);
    cat.Renumber(r);
    NotesFailure(run);
  }
}

void ExecCreateIndex(Run& run) {
  Catalog& cat = run.dbc->catalog;
  const ParseTree& t = run.tree;
  bool unique = t.at(Kid(t, run.root, 1)).kind == NK_UNIQUE;
  const std::string name = Name(t, Kid(t, run.root, 2));
  if (cat.FindIndex(name) >= 0) RaisePhaseFailure(kMsgIndexExists, name);
  // An index is a Notes view: it must not take the name of another view.
  if (cat.FindRelation(name) >= 0) RaisePhaseFailure(kMsgNameExists, name);
  const std::string table = Name(t, Kid(t, run.root, 3));
  int r = -1;
  if (CatFindRelation(run.dbc, table, &r) == 0) RaisePhaseFailure(kMsgTableNotFound, table);
  const SysRelation rel = cat.relations[size_t(r)];
  // A Notes view selects documents by their form: a view has none of its own.
  if (rel.relType == 'V') RaisePhaseFailure(kMsgOnView, table);
  const std::string form = rel.relType == 'U' ? std::string() : rel.name;
  std::vector<SysKey> keys;
  for (NodeId key : Kids(t, Kid(t, run.root, 4))) {
    SysKey k;
    k.indexName = name;
    k.fieldName = ColumnName(t, Kid(t, key, 1));
    k.keyPos = uint16_t(keys.size() + 1);
    k.sortOrder = t.at(Kid(t, key, 2)).kind == NK_DESC ? 'D' : 'A';
    if (rel.relType != 'U' && cat.FindField(rel.name, k.fieldName) < 0)
      RaisePhaseFailure(kMsgColumnNotFound, k.fieldName);
    keys.push_back(k);
  }
  size_t index = cat.indexes.size(), firstKey = cat.keys.size();
  SysIndex ix;
  ix.name = name.substr(0, 64);
  ix.relationName = rel.name;
  ix.noKeys = uint16_t(keys.size());
  ix.idxType = unique ? 'U' : 'D';
  cat.indexes.push_back(ix);
  for (const SysKey& k : keys) {
    cat.keys.push_back(k);
    FieldInfo fi;
    fi.fieldName = fi.title = k.fieldName;
    fi.tableName = form;
    fi.keyPos = k.keyPos;
    fi.sortOrder = k.sortOrder;
    fi.hasValue = false;
    // A key sorts by its column's type (numbers as numbers, times as times).
    int f = form.empty() ? -1 : cat.FindField(form, k.fieldName);
    if (f >= 0) fi.dataType = cat.fields[size_t(f)].type, fi.length = cat.fields[size_t(f)].len,
                fi.scale = cat.fields[size_t(f)].scale;
    run.fields.push_back(fi);
  }
  if (IsamCreateIndexView(run.ctx, cat.indexes[index].name, form, "", run.fields) != 0) {
    cat.indexes[index].dropFlag = '*';
    for (size_t i = firstKey; i < cat.keys.size(); ++i) cat.keys[i].dropFlag = '*';
    NotesFailure(run);
  }
  cat.indexes[index].designNoteId = IsamDesignNoteId(run.ctx, cat.indexes[index].name, false);
  // The view made selects every document of the form.
  if (!form.empty()) cat.indexes[index].selection = 'F';
}

// The select items of a view's query as expressions: * stands for every
// column of the form in position order.
struct ViewColumn {
  std::string name;
  NodeId expr = kNone;  // kNone: the form column of that name
  int16_t type = SQL_VARCHAR;
  uint16_t len = 0, scale = 0;
};

std::vector<ViewColumn> ViewColumns(Run& run, NodeId selectExp, const SysRelation& rel) {
  const ParseTree& t = run.tree;
  const Catalog& cat = run.dbc->catalog;
  std::vector<ViewColumn> out;
  NodeId clause = kNone;
  for (NodeId k : Kids(t, selectExp))
    if (t.at(k).kind == NK_SELECT_CLAUSE) clause = k;
  if (clause == kNone) RaisePhaseFailure(kMsgInvalidStatement);
  NodeId all = Kid(t, clause, 1);
  NodeId items = Kid(t, all, 1);
  if (t.at(items).kind == NK_STAR) {
    if (rel.relType == 'U') RaisePhaseFailure(kMsgInvalidStatement);
    std::vector<const SysField*> cols;
    for (const SysField& f : cat.fields)
      if (f.live() && SameRelationName(f.relName, rel.name)) cols.push_back(&f);
    std::stable_sort(cols.begin(), cols.end(), [](auto* a, auto* b) { return a->pos < b->pos; });
    for (const SysField* f : cols) out.push_back({f->fieldName, kNone, f->type, f->len, f->scale});
    return out;
  }
  for (NodeId item : Kids(t, items)) {
    ViewColumn c;
    c.expr = item;
    NodeId e = item;
    while (t.at(e).kind == NK_SCALAR_EXP && t.at(e).kidCount == 1) e = t.at(e).first;
    c.len = run.dbc->limits.maxVarcharLen;
    if (t.at(e).kind == NK_COLUMN_NAME || t.at(e).kind == NK_DOT) {
      c.name = ColumnName(t, e);
      int f = rel.relType == 'U' ? -1 : cat.FindField(rel.name, c.name);
      if (rel.relType != 'U' && f < 0) RaisePhaseFailure(kMsgColumnNotFound, c.name);
      if (f >= 0) c.type = cat.fields[size_t(f)].type, c.len = cat.fields[size_t(f)].len,
                  c.scale = cat.fields[size_t(f)].scale;
    }
    out.push_back(c);
  }
  return out;
}

// 0, or -1 when the view's WHERE condition has no formula (its error posted).
int ExecCreateView(Run& run) {
  Catalog& cat = run.dbc->catalog;
  const ParseTree& t = run.tree;
  const std::string name = Name(t, Kid(t, run.root, 1));
  if (cat.FindView(name) >= 0 || cat.FindRelation(name) >= 0 || cat.FindIndex(name) >= 0)
    RaisePhaseFailure(kMsgNameExists, name);
  NodeId names = Kid(t, run.root, 2), query = Kid(t, run.root, 3);
  NodeId from = kNone, where = kNone;
  for (NodeId k : Kids(t, query)) {
    int16_t kind = t.at(k).kind;
    if (kind == NK_FROM_CLAUSE) from = k;
    if (kind == NK_WHERE_CLAUSE && t.at(k).kidCount > 0) where = t.at(k).first;
    // A Notes view selects documents of one form: it cannot group them.
    if ((kind == NK_GROUP_BY || kind == NK_HAVING) && t.at(k).kidCount > 0) RaisePhaseFailure(kMsgViewTooComplex);
  }
  if (from == kNone) RaisePhaseFailure(kMsgInvalidStatement);
  if (Kids(t, from).size() != 1) RaisePhaseFailure(kMsgViewTooComplex);
  for (NodeId part : Kids(t, query))
    for (int kind : {NK_SELECT_EXP, NK_COUNT, NK_SUM, NK_AVERAGE, NK_MAX, NK_MIN})
      if (NodeFindNext(t, part, kind, kNone) != kNone) RaisePhaseFailure(kMsgViewTooComplex);
  const std::string table = Name(t, Kid(t, Kid(t, from, 1), 1));
  int r = -1;
  if (CatFindRelation(run.dbc, table, &r) == 0) RaisePhaseFailure(kMsgTableNotFound, table);
  const SysRelation rel = cat.relations[size_t(r)];
  if (rel.relType == 'V') RaisePhaseFailure(kMsgOnView, table);
  const std::string form = rel.relType == 'U' ? std::string() : rel.name;

  std::vector<ViewColumn> cols = ViewColumns(run, query, rel);
  std::vector<NodeId> given = Kids(t, names);
  if (!given.empty() && given.size() != cols.size()) RaisePhaseFailure(kMsgViewColumnCount);
  for (size_t i = 0; i < cols.size(); ++i) {
    if (!given.empty()) cols[i].name = ColumnName(t, given[i]);
    // An expression, or a column selected twice, needs names given with the view.
    if (cols[i].name.empty()) RaisePhaseFailure(kMsgViewColumnNames);
    for (size_t j = 0; j < i; ++j)
      if (SameName(cols[j].name, cols[i].name))
        RaisePhaseFailure(given.empty() ? kMsgViewColumnNames : kMsgColumnExists, cols[i].name);
  }
  // The formulas come first: a view whose condition has no formula leaves
  // neither the catalog nor the design changed.
  std::vector<std::string> formulas;
  for (const ViewColumn& c : cols)
    formulas.push_back(c.expr == kNone ? c.name : Formula(run.formulas.expression(t, c.expr)));
  std::string condition;
  if (where != kNone) {
    FormulaText w = run.formulas.condition(t, where);
    if (!w.ok()) {
      PostError(nullptr, run.dbc, run.stmt, 1, w.messageId, w.argument);
      return -1;
    }
    if (w.text.size() > kMaxFormulaText + 1) {
      PostError(nullptr, run.dbc, run.stmt, 1, kMsgCheckTooLong);
      return -1;
    }
    condition = "( " + w.text + " )";
  }

  size_t relation = cat.relations.size(), firstField = cat.fields.size(), view = cat.views.size();
  SysRelation vr;
  vr.name = name.substr(0, 64);
  vr.relType = 'V';
  vr.noFields = uint16_t(cols.size());
  vr.fieldsLoaded = true;
  cat.relations.push_back(vr);
  SysView sv;
  sv.name = sv.relName = vr.name;
  sv.sqlSource = run.text;
  cat.views.push_back(sv);
  for (size_t i = 0; i < cols.size(); ++i) {
    SysField f;
    f.fieldName = f.label = cols[i].name.substr(0, 32);
    f.relName = vr.name;
    f.itemName = formulas[i].substr(0, kMaxFormulaText);
    f.pos = uint16_t(i + 1);
    f.type = cols[i].type, f.len = cols[i].len, f.scale = cols[i].scale;
    f.update = f.uniq = true;
    cat.fields.push_back(f);
    FieldInfo fi;
    fi.fieldName = fi.title = f.fieldName;
    fi.tableName = vr.name;
    fi.dataType = f.type, fi.length = f.len, fi.scale = f.scale;
    fi.itemName = f.itemName;
    fi.keyPos = 0;
    fi.sortOrder = ' ';
    fi.hasValue = false;
    run.fields.push_back(fi);
  }
  if (IsamCreateSqlView(run.ctx, vr.name, form, condition, run.fields, 0) != 0) {
    cat.relations[relation].dropFlag = '*';
    cat.views[view].dropFlag = '*';
    DropEntries(cat, firstField);
    NotesFailure(run);
  }
  cat.relations[relation].designNoteId = IsamDesignNoteId(run.ctx, vr.name, false);
  return 0;
}

// The catalog side of a DROP: the object and what depends on it, by name.
// Only a relation of the dropped kind goes: an index or view may share its
// name with a table, which stays.
void DropFromCatalog(Catalog& cat, const std::string& name, int kind) {
  char relType = kind == NK_TABLE ? 'F' : 'V';
  for (SysRelation& r : cat.relations)
    if (r.live() && r.relType == relType && SameRelationName(r.name, name)) {
      r.dropFlag = '*';
      for (SysSynonym& s : cat.synonyms)
        if (s.live() && SameRelationName(s.relName, r.name)) s.dropFlag = '*';
      cat.DropFieldsOf(r.name);
      break;
    }
  if (kind == NK_TABLE) return;
  for (SysView& v : cat.views)
    if (v.live() && SameRelationName(v.name, name)) {
      v.dropFlag = '*';
      break;
    }
  for (SysIndex& ix : cat.indexes)
    if (ix.live() && SameName(ix.name, name)) ix.dropFlag = '*';
  for (SysKey& k : cat.keys)
    if (k.live() && SameName(k.indexName, name)) k.dropFlag = '*';
}

void ExecDrop(Run& run) {
  Catalog& cat = run.dbc->catalog;
  int kind = run.tree.at(Kid(run.tree, run.root, 1)).kind;
  const std::string name = Name(run.tree, Kid(run.tree, run.root, 2));
  switch (kind) {
    case NK_TABLE: {
      int r = cat.FindRelation(name);
      if (r < 0 || cat.relations[size_t(r)].relType != 'F') RaisePhaseFailure(kMsgTableNotFound, name);
      if (IsamDeleteForm(run.ctx, cat.relations[size_t(r)].name) != 0) NotesFailure(run);
      break;
    }
    case NK_INDEX:
    case NK_VIEW: {
      int at = kind == NK_INDEX ? cat.FindIndex(name) : cat.FindView(name);
      if (at < 0) RaisePhaseFailure(kind == NK_INDEX ? kMsgIndexNotFound : kMsgViewNotFound, name);
      const std::string stored = kind == NK_INDEX ? cat.indexes[size_t(at)].name : cat.views[size_t(at)].name;
      // A view Notes no longer has is gone all the same: say so and go on.
      if (IsamDeleteView(run.ctx, stored) != 0) {
        PostError(nullptr, run.dbc, run.stmt, 0, kMsgNotesError, run.ctx.errorText);
        run.withInfo = true;
      }
      break;
    }
    default:  // DROP SYNONYM: the synonyms come from the design and stay
      return;
  }
  DropFromCatalog(cat, name, kind);
}

void Dispatch(Run& run, DefinitionOutcome* out) {
  switch (run.tree.at(run.root).kind) {
    case NK_CREATE_TABLE: ExecCreateTable(run); break;
    case NK_ALTER: ExecAlterTable(run); break;
    case NK_CREATE_INDEX: ExecCreateIndex(run); break;
    case NK_CREATE_VIEW:
      if (ExecCreateView(run) != 0) {
        // The error is posted; the outcome names it.
        const auto& recs = run.stmt->errors.records;
        out->messageId = recs.empty() ? kMsgInvalidStatement : recs.back().messageId;
      }
      break;
    case NK_DROP: ExecDrop(run); break;
    default: break;  // CREATE SYNONYM changes nothing
  }
}

}  // namespace

bool IsDefinitionStatement(int rootKind) {
  return rootKind == NK_CREATE_TABLE || rootKind == NK_ALTER || rootKind == NK_CREATE_INDEX ||
         rootKind == NK_CREATE_VIEW || rootKind == NK_DROP || rootKind == NK_CREATE_SYNONYM;
}

DefinitionOutcome ExecuteDefinition(StmtRecord* stmt, ParseTree& tree, NodeId root, const std::string& text,
                                    const DefinitionFormulas& formulas) {
  DefinitionOutcome out;
  if (!stmt || !stmt->dbc) {
    out.messageId = kMsgInvalidStatement;  // no connection to post on
    return out;
  }
  DbcRecord* dbc = stmt->dbc;
  IsamContext& ctx = stmt->isam;
  ctx.connection = dbc;
  ctx.database = dbc->notesDb;
  ctx.errorPresent = ctx.errorFlagged = false;
  ctx.errorText.clear();
  Run run{stmt, dbc, tree, root, text, formulas, ctx, {}, false};
  try {
    if (!tree.valid(root) || !IsDefinitionStatement(tree.at(root).kind)) RaisePhaseFailure(kMsgInvalidStatement);
    Dispatch(run, &out);
  } catch (const PhaseFailure& f) {
    out.messageId = f.messageId;
    out.argument = f.argument;
    PostError(nullptr, dbc, stmt, 1, f.messageId, f.argument);
  } catch (const std::bad_alloc&) {
    out.messageId = kMsgNoMemory;
    PostError(nullptr, dbc, stmt, 1, kMsgNoMemory);
  }
  out.withInfo = out.ok() && run.withInfo;
  DumpDefinition(*dbc, tree, root, run.fields, out.messageId);
  return out;
}

}  // namespace tqnsql
