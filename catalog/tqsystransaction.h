// A transaction over the catalog's shared database, where the data source
// offers one: the combined writes of a job and its dependants either all
// land or none does. Without transactions (a store per table, or a driver
// without them) the scope does nothing and every write stands on its own.
#pragma once
#include "foundation/ctqutils/tqtypes.h"

class CTQAccessDef;
class CTQDatabase;
class CTQSysCats;

class CTQSysTransaction {
 public:
  explicit CTQSysTransaction(CTQSysCats* cats);
  // Rolls back what was not committed.
  ~CTQSysTransaction();
  CTQSysTransaction(const CTQSysTransaction&) = delete;
  CTQSysTransaction& operator=(const CTQSysTransaction&) = delete;

  // True when the writes of this scope run (or ran) in a transaction, so a
  // rollback undid them all.
  bool Active() const { return m_active; }
  // 0 on success; a failed commit leaves the scope rolled back.
  TQLong Commit();
  void Rollback();

 private:
  CTQSysCats* m_cats;
  CTQDatabase* m_database = nullptr;
  bool m_active = false;
  bool m_rolledBack = false;
};

// Rows the last execution of the access definition touched; -1 when the
// driver cannot tell.
long TQSysAffectedRows(CTQAccessDef* def);
