// The store layer of the catalog: every read and write of a catalog table
// goes through here, over the data interface layer and the catalog session's
// own factory. No SQL text is built: the drivers build it from the column
// lists, search fields and conditions given here.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalog/tqsyscatobject.h"
#include "foundation/ctqutils/tqcollection.h"
#include "foundation/tqserverutil/tqvalue.h"

class CTQAccessDef;
class CTQSysCats;
class CTQTable;

namespace tqsysstore {

// The table object of a catalog table in its store, made when the store
// does not list it yet. -1 when there is none.
TQLong GetTable(CTQSysCats* cats, const char* tableName, CTQTable*& table);

// Makes the physical table when the store has none of that name (the shared
// database layout): the entity's columns, then the extra text columns, then
// PR_LAST_MODIFIED. 0 when the table exists or was made.
TQLong EnsureTable(CTQSysCats* cats, const char* tableName, CTQSysCatObject& prototype,
                   const std::vector<std::string>& extraTextColumns = {});

struct WriteResult {
  TQLong rc = 0;
  long rows = -1;  // rows the statement touched; -1 when the driver cannot tell
};

// One row inserted from the values; PR_LAST_MODIFIED is added unless the
// catalog keeps one store per table.
WriteResult Insert(CTQSysCats* cats, const char* tableName, const CTQSysColumns& values);

// The rows found by the keys (all rows when keys is empty) get the values.
// stamp adds PR_LAST_MODIFIED as the last value (never on a store per table).
WriteResult Update(CTQSysCats* cats, const char* tableName, const CTQSysColumns& values, const CTQSysColumns& keys,
                   bool stamp = true);

// As Update, where a key named in nullMatches also finds the rows in which
// its column is NULL (a row another tool wrote without it).
WriteResult UpdateMatchingNull(CTQSysCats* cats, const char* tableName, const CTQSysColumns& values,
                               const CTQSysColumns& keys, const std::vector<std::string>& nullMatches);

// The rows found by the keys are deleted (all rows when keys is empty).
WriteResult Delete(CTQSysCats* cats, const char* tableName, const CTQSysColumns& keys);

// Only the listed columns of an entity's column list, in that order.
CTQSysColumns Pick(const CTQSysColumns& all, std::initializer_list<const char*> names);
// Every column of the list but the listed ones.
CTQSysColumns Omit(const CTQSysColumns& all, std::initializer_list<const char*> names);

struct SelectQuery {
  const char* table = nullptr;
  // Makes a fresh entity for each row (its defaults stand for NULL columns).
  std::function<std::unique_ptr<CTQSysCatObject>()> make;
  // Columns whose values select the rows (equality), in this order.
  CTQSysColumns search;
  // Column names sorted on, ascending, in this order.
  std::vector<const char*> sortColumns;
  // Incremental read: the rows whose PR_LAST_MODIFIED is not older than the
  // watermark; the watermark takes the newest value seen.
  TQTimestamp* watermark = nullptr;
  // Rows this rejects are neither handed over nor move the watermark.
  std::function<bool(CTQSysCatObject&)> accept;
};

// Reads the selected rows and hands each, whole, to the handler (which takes
// ownership). Long texts are read completely; a row in which a text came back
// cut is not handed over, and the read reports it. 0 when every row was read.
TQLong Select(CTQSysCats* cats, const SelectQuery& query,
              const std::function<void(std::unique_ptr<CTQSysCatObject>)>& handler);

// Merges a row read into a collection: an object already filed under the
// key takes the row's values (assign), otherwise the row joins the collection.
template <class T>
void MergeInto(CTQCollection* collection, std::unique_ptr<CTQSysCatObject> row) {
  if (!collection) return;
  T* fresh = dynamic_cast<T*>(row.get());
  if (!fresh) return;
  std::string key = fresh->GetKey();
  if (T* existing = collection->Find<T>(key.c_str())) {
    *existing = *fresh;
    return;
  }
  if (collection->AddObject(key.c_str(), fresh) == 0) row.release();
}

// Adds a copy of an entity to a collection unless its key is there already.
template <class T>
void AddCopy(CTQCollection* collection, const T& entity) {
  if (!collection) return;
  auto copy = std::make_unique<T>();
  *copy = entity;
  std::string key = copy->GetKey();
  if (collection->AddObject(key.c_str(), copy.get()) == 0) copy.release();
}

// Local time now, to the second.
TQTimestamp Now();

}  // namespace tqsysstore
