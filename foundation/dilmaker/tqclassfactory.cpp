// Dispatch on the connection type to the drivers of this build. A type whose
// driver is not built answers like a type that no driver serves.
#include "foundation/dilmaker/tqclassfactory.h"

#include "foundation/ctqutils/tqresult.h"
#include "foundation/dilcore/tqtable.h"
#include "foundation/dilmaker/tqdriverregistry.h"

// The Notes driver's headers come first: the ODBC headers define BOOL as a macro.
#ifdef TQ_HAVE_NOTES_DRIVER
#include "drivers/notes/nsfdriver.h"
#endif
#ifdef TQ_HAVE_ODBC_DRIVER
#include "drivers/odbc/odbcdriver.h"
#endif
#ifdef TQ_HAVE_EXCHANGE_DRIVER
#include "drivers/exchange/mapidil/exdriver.h"
#endif

// Creates and deletes sessions, databases and access definitions for the driver that serves a
// connection type. Each creation asks the driver registry first and falls back to the drivers
// compiled in. The session's type decides for the objects below it: a database takes it from the
// session passed in, an access definition from the session above its table. TQ_SUCCESS does not
// prove that an object was made, so callers set their pointer to null beforehand and test it
// afterwards, or ask IsServed.
bool CTQClassFactory::IsServed(TQConnectionType type) {
  TQDriverMakers registered;
  // An entry without a session maker does not count as serving the type; the compiled-in drivers
  // are then considered.
  if (tqdrivers::Find(type, registered) && registered.session) return true;
  switch (type) {
#ifdef TQ_HAVE_ODBC_DRIVER
    case TQ_CONN_ODBC:
      return true;
#endif
#ifdef TQ_HAVE_NOTES_DRIVER
    case TQ_CONN_NOTES:
      return true;
#endif
#ifdef TQ_HAVE_EXCHANGE_DRIVER
    case TQ_CONN_EXCHANGE:
      return true;
#endif
    default:
      return false;
  }
}

TQLong CTQClassFactory::CreateTQSession(TQConnectionType type, const char* sessionName, const char* userId,
                                        const char* password, CTQSession*& session) {
  TQDriverMakers registered;
  // A registered maker wins over a compiled-in driver of the same type.
  if (tqdrivers::Find(type, registered) && registered.session) {
    session = registered.session(type, sessionName, userId, password);
    return TQ_SUCCESS;
  }
  switch (type) {
    case TQ_CONN_ODBC:
#ifdef TQ_HAVE_ODBC_DRIVER
      session = new CTQSessionODBC(type, sessionName, userId, password);
#endif
      // Stands outside the #ifdef, so a build without this driver still answers TQ_SUCCESS and
      // leaves session as the caller set it.
      return TQ_SUCCESS;
    case TQ_CONN_NOTES:
#ifdef TQ_HAVE_NOTES_DRIVER
      session = new CTQSessionNotes(type, sessionName, userId, password);
#endif
      return TQ_SUCCESS;
    case TQ_CONN_EXCHANGE:
#ifdef TQ_HAVE_EXCHANGE_DRIVER
      session = tqexchange::NewSession(type, sessionName, userId, password);
#endif
      return TQ_SUCCESS;
    case TQ_CONN_GROUPWISE:
      return TQ_SUCCESS;
    // Takes TQ_CONN_NONE, TQ_CONN_SAP and any unknown number, as the enumeration can hold values
    // read from a catalog row.
    default:
      return TQ_NOT_SUPPORTED;
  }
}

TQLong CTQClassFactory::ReleaseTQSession(CTQSession*& session) {
  // Deleting null does nothing, and the pointer is cleared through the reference, so releasing the
  // same variable twice is harmless.
  delete session;
  session = nullptr;
  return TQ_SUCCESS;
}

TQLong CTQClassFactory::CreateTQDatabase(CTQSession* session, TQODBCType kind, const char* server,
                                         const char* dataSource, const char* database, CTQDatabase*& db) {
  if (!session) return TQ_SUCCESS;
  TQDriverMakers registered;
  // Makers are tested one by one: a driver registered with a session maker but no database maker
  // falls through to the switch below.
  if (tqdrivers::Find(session->GetTQConnectionType(), registered) && registered.database) {
    db = registered.database(session, kind, server, dataSource, database);
    return TQ_SUCCESS;
  }
  switch (session->GetTQConnectionType()) {
#ifdef TQ_HAVE_ODBC_DRIVER
    case TQ_CONN_ODBC:
      db = new CTQDatabaseODBC(session, kind, server, dataSource, database);
      break;
#endif
#ifdef TQ_HAVE_NOTES_DRIVER
    case TQ_CONN_NOTES:
      // Only the registered maker and the ODBC driver receive kind; it has no meaning for this
      // constructor.
      db = new CTQDatabaseNotes(session, server, dataSource, database);
      break;
#endif
#ifdef TQ_HAVE_EXCHANGE_DRIVER
    case TQ_CONN_EXCHANGE:
      db = tqexchange::NewDatabase(session, server, dataSource, database);
      break;
#endif
    // A type without a driver in this build ends here, with db unchanged and TQ_SUCCESS returned.
    default:
      break;
  }
  return TQ_SUCCESS;
}

TQLong CTQClassFactory::ReleaseTQDatabase(CTQDatabase*& db) {
  delete db;
  db = nullptr;
  return TQ_SUCCESS;
}

TQLong CTQClassFactory::CreateTQAccessDef(CTQTable* table, TQAccessDefType defType, TQAccessType access,
                                          const char* sql, CTQAccessDef*& def) {
  // Climbs from table to database to session; a null table or a missing link at either step leaves
  // session null, and def is then not touched.
  CTQDatabase* database = table ? table->GetDatabase() : nullptr;
  CTQSession* session = database ? database->FindSession() : nullptr;
  if (!session) return TQ_SUCCESS;
  TQDriverMakers registered;
  if (tqdrivers::Find(session->GetTQConnectionType(), registered) && registered.accessDef) {
    // The makers take defType before table, the reverse of this method's own parameter order.
    def = registered.accessDef(defType, table, access, sql);
    return TQ_SUCCESS;
  }
  switch (session->GetTQConnectionType()) {
#ifdef TQ_HAVE_ODBC_DRIVER
    case TQ_CONN_ODBC:
      def = new CTQAccessDefODBC(defType, table, access, sql);
      break;
#endif
#ifdef TQ_HAVE_NOTES_DRIVER
    case TQ_CONN_NOTES:
      def = new CTQAccessDefNotes(defType, table, access, sql);
      break;
#endif
#ifdef TQ_HAVE_EXCHANGE_DRIVER
    case TQ_CONN_EXCHANGE:
      def = tqexchange::NewAccessDef(defType, table, access, sql);
      break;
#endif
    default:
      break;
  }
  return TQ_SUCCESS;
}

TQLong CTQClassFactory::ReleaseTQAccessDef(CTQAccessDef*& def) {
  delete def;
  def = nullptr;
  return TQ_SUCCESS;
}
