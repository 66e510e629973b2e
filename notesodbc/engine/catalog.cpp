// Lookups and maintenance of the per-connection catalog (catalog.h).
#include "notesodbc/engine/catalog.h"

#include <strings.h>

namespace tqnsql {

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Relation names are exact: two forms whose names differ in letter case are
// two tables (the Notes layer finds a design note by its exact name first).
bool SameRelationName(const std::string& a, const std::string& b) { return a == b; }

int Catalog::FindRelation(const std::string& name) const {
  for (size_t i = 0; i < relations.size(); ++i)
    if (relations[i].live() && SameRelationName(relations[i].name, name)) return int(i);
  return -1;
}

int Catalog::FindRelationByNote(uint32_t noteId, char relType) const {
  for (size_t i = 0; i < relations.size(); ++i)
    if (relations[i].live() && relations[i].designNoteId == noteId && relations[i].relType == relType) return int(i);
  return -1;
}

int Catalog::FindIndex(const std::string& name) const {
  for (size_t i = 0; i < indexes.size(); ++i)
    if (indexes[i].live() && SameName(indexes[i].name, name)) return int(i);
  return -1;
}

int Catalog::FindView(const std::string& name) const {
  for (size_t i = 0; i < views.size(); ++i)
    if (views[i].live() && SameRelationName(views[i].name, name)) return int(i);
  return -1;
}

int Catalog::FindSynonym(const std::string& name) const {
  for (size_t i = 0; i < synonyms.size(); ++i)
    if (synonyms[i].live() && SameName(synonyms[i].synonym, name) && !SameName(synonyms[i].relName, name))
      return int(i);
  return -1;
}

int Catalog::FindField(const std::string& rel, const std::string& field) const {
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i].live() && !fields[i].relName.empty() && SameRelationName(fields[i].relName, rel) &&
        SameName(fields[i].fieldName, field))
      return int(i);
  return -1;
}

int Catalog::FindSharedDef(const std::string& field) const {
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i].live() && fields[i].isSharedDef && SameName(fields[i].fieldName, field)) return int(i);
  return -1;
}

void Catalog::DropFieldsOf(const std::string& rel) {
  for (auto& f : fields)
    if (f.live() && !f.relName.empty() && SameRelationName(f.relName, rel)) f.dropFlag = '*';
}

void Catalog::Renumber(int relation) {
  if (relation < 0) return;
  SysRelation& r = relations[size_t(relation)];
  uint16_t n = 0;
  for (auto& f : fields)
    if (f.live() && !f.relName.empty() && SameRelationName(f.relName, r.name)) f.pos = ++n;
  r.noFields = n;
}

}  // namespace tqnsql

namespace tqnsql {

int Catalog::FindRelationWithColumns(const std::string& name, const std::function<int(int)>& load, int* index) {
  int r = FindRelation(name);
  if (r < 0) return 0;
  *index = r;
  if (relations[size_t(r)].fieldsLoaded) return 1;
  if (load(r) != 0 || !relations[size_t(r)].fieldsLoaded) {
    // Whatever the failed reading entered is not the relation's column list.
    DropFieldsOf(relations[size_t(r)].name);
    return -1;
  }
  return 1;
}

namespace {

// The catalog type, length and scale of a defined column.
void TypeOf(const ColumnDef& d, uint16_t maxLongVarcharLen, SysField* f) {
  f->scale = 0;
  switch (d.dataType) {
    case ColumnDataType::Char: f->type = 1, f->len = d.length; break;
    case ColumnDataType::Varchar: f->type = 12, f->len = d.length; break;
    case ColumnDataType::Decimal: f->type = 3, f->len = d.length, f->scale = d.scale; break;
    case ColumnDataType::Numeric: f->type = 2, f->len = d.length, f->scale = d.scale; break;
    case ColumnDataType::Integer: f->type = 4, f->len = 20; break;
    case ColumnDataType::Smallint: f->type = 5, f->len = 20; break;
    case ColumnDataType::Float:
    case ColumnDataType::Real: f->type = 6, f->len = 20; break;
    case ColumnDataType::Double: f->type = 8, f->len = 20; break;
    case ColumnDataType::Date: f->type = 9, f->len = 10; break;
    case ColumnDataType::Time: f->type = 10, f->len = 8; break;
    case ColumnDataType::Timestamp: f->type = 11, f->len = 19; break;
    // A long text is what a rich-text field reads back as: LONG VARCHAR with
    // the connection's limit, so its values have room in a row.
    case ColumnDataType::LongVarchar: f->type = -1, f->len = maxLongVarcharLen; break;
  }
}

SysField ColumnEntry(const std::string& rel, const ColumnDef& d, uint16_t pos, uint16_t maxLongVarcharLen) {
  SysField f;
  f.fieldName = d.name.substr(0, 32);
  f.relName = rel;
  f.itemName = f.fieldName;
  f.label = f.fieldName;
  f.pos = pos;
  TypeOf(d, maxLongVarcharLen, &f);
  f.update = true;
  f.uniq = true;
  f.defaultVal = d.defaultVal;
  f.validation = d.validation;
  return f;
}

}  // namespace

void Catalog::AddCreatedTable(const std::string& name, const std::vector<ColumnDef>& columns,
                              uint16_t maxLongVarcharLen) {
  SysRelation r;
  r.name = name.substr(0, 64);
  r.relType = 'F';
  r.noFields = uint16_t(columns.size());
  r.fieldsLoaded = true;
  relations.push_back(r);
  uint16_t pos = 0;
  for (const ColumnDef& d : columns) fields.push_back(ColumnEntry(r.name, d, ++pos, maxLongVarcharLen));
}

bool Catalog::AddAlteredColumns(const std::string& name, const std::vector<ColumnDef>& columns,
                                uint16_t maxLongVarcharLen) {
  int r = FindRelation(name);
  if (r < 0) return false;
  SysRelation& rel = relations[size_t(r)];
  uint16_t pos = rel.noFields;
  rel.noFields = uint16_t(rel.noFields + columns.size());
  std::string relName = rel.name;
  for (const ColumnDef& d : columns) fields.push_back(ColumnEntry(relName, d, ++pos, maxLongVarcharLen));
  return true;
}

}  // namespace tqnsql
