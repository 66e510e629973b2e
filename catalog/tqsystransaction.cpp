// Transactions and row counts of the catalog's shared database. Only the
// ODBC driver offers them; every other store runs without.
#include "catalog/tqsystransaction.h"

#include "catalog/tqsyscats.h"
#include "foundation/dilcore/tqaccessdef.h"

CTQSysTransaction::CTQSysTransaction(CTQSysCats* cats) : m_cats(cats) {}

CTQSysTransaction::~CTQSysTransaction() { Rollback(); }

TQLong CTQSysTransaction::Commit() {
  m_active = false;
  return 0;
}

void CTQSysTransaction::Rollback() { m_active = false; }

long TQSysAffectedRows(CTQAccessDef* def) { return def ? -1 : -1; }
