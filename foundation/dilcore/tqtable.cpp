// The abstract table: field list built on first use.
#include "foundation/dilcore/tqtable.h"

#include "foundation/ctqutils/tqresult.h"
#include "foundation/dilcore/tqdatabase.h"
#include "foundation/dilcore/tqfield.h"

CTQTable::CTQTable(CTQDatabase* database, const char* name, const char* includeName)
    : m_name(name ? name : ""), m_includeName(includeName ? includeName : "") {
  SetParent(database);
}

CTQTable::~CTQTable() = default;  // the collection deletes the fields

CTQDatabase* CTQTable::GetDatabase() const { return dynamic_cast<CTQDatabase*>(GetParent()); }

// Only a build result of 0 counts for tables: a partial field list is never
// taken as the table's columns.
TQLong CTQTable::GetFieldCollectionSize(int& n) {
  TQLong rc = BuildFieldCollection();
  if (rc != TQ_SUCCESS) return rc;
  return m_fields.GetCollectionSize(n);
}

TQLong CTQTable::GetStartFieldPosition(POSITION& pos) {
  TQLong rc = BuildFieldCollection();
  if (rc != TQ_SUCCESS) return rc;
  pos = m_fields.GetStartObjectPosition();
  return TQ_SUCCESS;
}

TQLong CTQTable::GetNextField(POSITION& pos, CTQField*& field) {
  TQLong rc = BuildFieldCollection();
  if (rc != TQ_SUCCESS) return rc;
  CTQObject* obj = nullptr;
  rc = m_fields.GetNextObject(pos, obj);
  field = rc == TQ_SUCCESS ? static_cast<CTQField*>(obj) : nullptr;
  return rc;
}

TQLong CTQTable::GetField(const char* name, CTQField*& field) {
  TQLong rc = BuildFieldCollection();
  if (rc != TQ_SUCCESS) return rc;
  CTQObject* obj = nullptr;
  rc = m_fields.GetObjectA(name, obj);
  field = rc == TQ_SUCCESS ? static_cast<CTQField*>(obj) : nullptr;
  return rc;
}
