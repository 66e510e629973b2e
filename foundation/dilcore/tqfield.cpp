// Columns: description copy with derived alias, spool-file clean-up.
#include "foundation/dilcore/tqfield.h"

#include <cstdio>

#include "foundation/dilcore/tqtable.h"

CTQField::CTQField(CTQTable* table, tagTQFieldInfo& info) {
  SetParent(table);
  info.alias.clear();
  CopyFieldInfo(m_info, info);
}

CTQField& CTQField::operator=(const CTQField& other) {
  if (this == &other) return *this;
  CTQObject::operator=(other);
  m_info = other.m_info;  // every member, the spare ones included
  m_dataPosition = other.m_dataPosition;
  m_valuePosition = other.m_valuePosition;
  m_moreData = other.m_moreData;
  m_propertyTag = other.m_propertyTag;
  return *this;
}

CTQField::~CTQField() {
  if (!m_info.tempFile.empty()) std::remove(m_info.tempFile.c_str());
}
