// Transactions and row counts of the catalog's shared database, where its
// data source offers them; every other store runs without.
#include "catalog/tqsystransaction.h"

#include "catalog/tqsyscats.h"
#include "foundation/dilcore/tqaccessdef.h"
#include "foundation/dilcore/tqdatabase.h"

CTQSysTransaction::CTQSysTransaction(CTQSysCats* cats) : m_cats(cats) {
  if (!cats || cats->IsStorePerTable()) return;
  CTQDatabase* db = cats->GetDILDatabaseReplication();
  // A transaction already open belongs to an outer scope: this one joins it.
  if (!db || db->InTransaction()) return;
  if (db->BeginTransaction() == 0) {
    m_database = db;
    m_active = true;
  }
}

CTQSysTransaction::~CTQSysTransaction() { Rollback(); }

TQLong CTQSysTransaction::Commit() {
  if (!m_active) return 0;
  m_active = false;
  TQLong rc = m_database->CommitTransaction();
  if (rc != 0) {
    if (m_cats) m_cats->SetNativeErrorText(m_database->GetNativeErrorText());
    m_database->RollbackTransaction();
    m_active = true;  // the caller's memory repair must still happen
    m_rolledBack = true;
    return rc;
  }
  return 0;
}

void CTQSysTransaction::Rollback() {
  if (!m_active || m_rolledBack) return;
  m_database->RollbackTransaction();
  m_rolledBack = true;
}

long TQSysAffectedRows(CTQAccessDef* def) { return def ? def->GetLastRowCount() : -1; }
