// The abstract database: table list built on first use, capability record.
#include "foundation/dilcore/tqdatabase.h"

#include "foundation/ctqutils/tqresult.h"
#include "foundation/dilcore/tqsession.h"
#include "foundation/dilcore/tqtable.h"

// Gives access to the tables of one database and to its capability record. Each table accessor
// first calls BuildTableCollection, which the driver implements, and goes on to m_tables only when
// that succeeded, so callers need no separate loading step. CreateTableDef lets the driver create
// the table and then finds it through GetTableDef. The session becomes the parent object, which is
// how errors reach its record.
CTQDatabase::CTQDatabase(CTQSession* session, TQODBCType kind, const char* server,
                         const char* dataSource, const char* database)
    : CTQDatabase(session, server, dataSource, database) {
  m_odbcType = kind;
}

CTQDatabase::CTQDatabase(CTQSession* session, const char* server, const char* dataSource,
                         const char* database)
    : m_dataSource(dataSource ? dataSource : ""),
      m_server(server ? server : ""),
      m_database(database ? database : "") {
  SetParent(session);
  // Built after the initialisers have turned null names into empty ones: server "srv" and database
  // "db" give "srv", the 0x1f separator, then "db".
  m_keyString = m_server + kKeySeparator + m_database;
}

CTQDatabase::~CTQDatabase() = default;  // the collection deletes the tables

TQLong CTQDatabase::GetTableCollectionSize(int& n) {
  TQLong rc = BuildTableCollection();
  // When the build fails, n keeps the caller's value.
  if (TQSucceeded(rc)) m_tables.GetCollectionSize(n);
  return rc;
}

TQLong CTQDatabase::GetStartTablePosition(POSITION& pos) {
  TQLong rc = BuildTableCollection();
  if (!TQSucceeded(rc)) return rc;
  pos = m_tables.GetStartObjectPosition();
  return TQ_SUCCESS;
}

TQLong CTQDatabase::GetNextTable(POSITION& pos, CTQTable*& table) {
  TQLong rc = BuildTableCollection();
  if (!TQSucceeded(rc)) return rc;
  CTQObject* obj = nullptr;
  rc = m_tables.GetNextObject(pos, obj);
  // The cast is unchecked, so a driver may put only CTQTable objects into this collection.
  table = rc == TQ_SUCCESS ? static_cast<CTQTable*>(obj) : nullptr;
  return rc;
}

TQLong CTQDatabase::GetTableDef(const char* name, CTQTable*& table) {
  TQLong rc = BuildTableCollection();
  if (!TQSucceeded(rc)) return rc;
  CTQObject* obj = nullptr;
  rc = m_tables.GetObjectA(name, obj);
  table = rc == TQ_SUCCESS ? static_cast<CTQTable*>(obj) : nullptr;
  return rc;
}

TQLong CTQDatabase::CreateTableDef(const char* name, const char* includeName, CTQTable*& table) {
  TQLong rc = CreateTQTableObject(name, includeName);
  if (rc != TQ_SUCCESS) return rc;
  return GetTableDef(name, table);
}

TQLong CTQDatabase::GetDBPropertyDef(tagDBPropertyDef& out) const {
  if (!IsConnected()) return TQ_NOT_CONNECTED;
  out = m_properties;
  return TQ_SUCCESS;
}
