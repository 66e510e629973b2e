// The write protocol every catalog entity shares: insert a row and file a
// copy in the entity's collection, rewrite or delete the row found by its
// key columns, delete every row of the table. Entities call these with
// their table, key columns and collection.
#pragma once
#include <initializer_list>
#include <string>
#include <vector>

#include "catalog/tqsyscats.h"
#include "catalog/tqsysstore.h"

namespace tqsysentity {

// Removes and destroys every object of a collection.
void ClearOwned(CTQCollection* collection);

// Removes and destroys the objects of a collection that the test picks.
template <class T, class Pred>
void RemoveWhere(CTQCollection* collection, Pred pick) {
  if (!collection) return;
  std::vector<std::string> keys;
  POSITION pos = collection->GetStartObjectPosition();
  CTQObject* obj = nullptr;
  while (pos && collection->GetNextObject(pos, obj) == 0) {
    if (T* e = dynamic_cast<T*>(obj); e && pick(*e)) keys.push_back(e->GetKey());
  }
  for (const auto& k : keys) collection->RemoveObject(k.c_str());
}

// Every object of a collection of the given kind that the test picks, in
// iteration order (pointers into the collection).
template <class T, class Pred>
std::vector<T*> Select(CTQCollection* collection, Pred pick) {
  std::vector<T*> out;
  if (!collection) return out;
  POSITION pos = collection->GetStartObjectPosition();
  CTQObject* obj = nullptr;
  while (pos && collection->GetNextObject(pos, obj) == 0) {
    if (T* e = dynamic_cast<T*>(obj); e && pick(*e)) out.push_back(e);
  }
  return out;
}

template <class T>
TQLong Insert(CTQSysCats* cats, T& entity, const char* table, CTQCollection* collection) {
  if (!cats || !cats->IsOpen()) return -1;
  CTQSysColumns columns;
  entity.DescribeColumns(columns);
  TQLong rc = tqsysstore::Insert(cats, table, columns).rc;
  if (rc == 0) tqsysstore::AddCopy<T>(collection, entity);
  return rc;
}

template <class T>
TQLong Update(CTQSysCats* cats, T& entity, const char* table, std::initializer_list<const char*> keys) {
  if (!cats || !cats->IsOpen()) return -1;
  CTQSysColumns columns;
  entity.DescribeColumns(columns);
  return tqsysstore::Update(cats, table, columns, tqsysstore::Pick(columns, keys)).rc;
}

// The entity may be the collection's own object: it is gone on success.
template <class T>
TQLong Delete(CTQSysCats* cats, T& entity, const char* table, std::initializer_list<const char*> keys,
              CTQCollection* collection) {
  if (!cats || !cats->IsOpen()) return -1;
  CTQSysColumns columns;
  entity.DescribeColumns(columns);
  std::string key = entity.GetKey();
  TQLong rc = tqsysstore::Delete(cats, table, tqsysstore::Pick(columns, keys)).rc;
  if (rc == 0 && collection) collection->RemoveObject(key.c_str());
  return rc;
}

inline TQLong DeleteAll(CTQSysCats* cats, const char* table, CTQCollection* collection) {
  if (!cats || !cats->IsOpen()) return -1;
  TQLong rc = tqsysstore::Delete(cats, table, {}).rc;
  if (rc == 0) ClearOwned(collection);
  return rc;
}

}  // namespace tqsysentity
