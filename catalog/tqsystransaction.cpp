// Transactions and row counts of the catalog's shared database. Only the
// ODBC driver offers them; every other store runs without.
#include "catalog/tqsystransaction.h"

#include "catalog/tqsyscats.h"
#include "foundation/dilcore/tqaccessdef.h"

#ifdef TQ_HAVE_ODBC_DRIVER
#include "drivers/odbc/odbcaccessdef.h"
#include "drivers/odbc/odbcdatabase.h"
#endif

CTQSysTransaction::CTQSysTransaction(CTQSysCats* cats) : m_cats(cats) {
#ifdef TQ_HAVE_ODBC_DRIVER
  if (!cats || cats->IsStorePerTable()) return;
  auto* db = dynamic_cast<CTQDatabaseODBC*>(cats->GetDILDatabaseReplication());
  // A transaction already open belongs to an outer scope: this one joins it.
  if (!db || db->InTransaction()) return;
  if (db->BeginTransaction() == 0) {
    m_database = db;
    m_active = true;
  }
#endif
}

CTQSysTransaction::~CTQSysTransaction() { Rollback(); }

TQLong CTQSysTransaction::Commit() {
  if (!m_active) return 0;
  m_active = false;
#ifdef TQ_HAVE_ODBC_DRIVER
  auto* db = static_cast<CTQDatabaseODBC*>(m_database);
  TQLong rc = db->CommitTransaction();
  if (rc != 0) {
    if (m_cats) m_cats->SetNativeErrorText(db->GetNativeErrorText());
    db->RollbackTransaction();
    m_active = true;  // the caller's memory repair must still happen
    m_rolledBack = true;
    return rc;
  }
#endif
  return 0;
}

void CTQSysTransaction::Rollback() {
  if (!m_active || m_rolledBack) return;
#ifdef TQ_HAVE_ODBC_DRIVER
  static_cast<CTQDatabaseODBC*>(m_database)->RollbackTransaction();
#endif
  m_rolledBack = true;
}

long TQSysAffectedRows(CTQAccessDef* def) {
#ifdef TQ_HAVE_ODBC_DRIVER
  if (auto* odbc = dynamic_cast<CTQAccessDefODBC*>(def)) return static_cast<long>(odbc->GetLastRowCount());
#endif
  return def ? -1 : -1;
}
