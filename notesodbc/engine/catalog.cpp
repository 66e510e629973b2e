// Lookups and maintenance of the per-connection catalog (catalog.h).
#include "notesodbc/engine/catalog.h"

#include <strings.h>

namespace tqnsql {

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

int Catalog::FindRelation(const std::string& name) const {
  for (size_t i = 0; i < relations.size(); ++i)
    if (relations[i].live() && SameName(relations[i].name, name)) return int(i);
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
    if (views[i].live() && SameName(views[i].name, name)) return int(i);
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
    if (fields[i].live() && !fields[i].relName.empty() && SameName(fields[i].relName, rel) &&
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
    if (f.live() && !f.relName.empty() && SameName(f.relName, rel)) f.dropFlag = '*';
}

void Catalog::Renumber(int relation) {
  if (relation < 0) return;
  SysRelation& r = relations[size_t(relation)];
  uint16_t n = 0;
  for (auto& f : fields)
    if (f.live() && !f.relName.empty() && SameName(f.relName, r.name)) f.pos = ++n;
  r.noFields = n;
}

}  // namespace tqnsql
