// Update arrays written on a second connection to the target. A pass that
// updates the rows it finds looks up the next documents' rows while the
// updates of the documents before them are written: on one connection the
// two wait for each other, on two the server does both at once. Only the
// updates of several rows in one statement go there, and the array is
// handed off with its rows and statement texts, so that the writing thread
// touches nothing else of this definition. Its transaction is its own: a
// look-up on this connection, in automatic commit mode, sees its rows once
// it has committed (the pass waits for it before looking up a key it
// holds). An array that does not go in cleanly is rolled back there, and
// its rows are then written alone on this connection.
#include <algorithm>

#include "drivers/odbc/odbcaccessdef.h"
#include "drivers/odbc/odbcdatabase.h"
#include "drivers/odbc/odbcerror.h"
#include "foundation/ctqutils/tqresult.h"

CTQAccessDefODBC::UpdateWriter::~UpdateWriter() {
  // Its statements go before its connection.
  for (auto& [rows, stmt] : statements)
    if (stmt) SQLFreeStmt(stmt, SQL_DROP);
}

TQLong CTQAccessDefODBC::HandOffUpdates() {
  if (m_multiRowLimit < 2 || m_writerUnavailable || (m_writer && m_writer->refused) || m_queue.rows == 0)
    return TQ_NOT_SUPPORTED;
  if (m_handed.rows != 0) return TQ_FAILURE;
  if (!m_writer) {
    CTQDatabaseODBC* db = GetODBCDatabase();
    auto writer = std::make_unique<UpdateWriter>();
    if (db) writer->db = db->OpenAnother();
    if (!writer->db) {
      // The arrays are then written here, as they were queued.
      m_writerUnavailable = true;
      return TQ_NOT_SUPPORTED;
    }
    m_writer = std::move(writer);
  }
  UpdateWriter& w = *m_writer;
  w.chunks = MultiRowUpdateChunks(m_queue.rows);
  for (const auto& [rows, size] : w.chunks)
    if (!w.texts.count(size)) w.texts.emplace(size, MultiRowUpdateText(size));
  // The emptied array keeps its storage for the next rows queued.
  std::swap(m_queue, m_handed);
  m_queue.Clear();
  return TQ_SUCCESS;
}

TQLong CTQAccessDefODBC::WriteHandedUpdates() {
  if (!m_writer || !m_writer->db) return TQ_FAILURE;
  UpdateWriter& w = *m_writer;
  const SQLHDBC hdbc = w.db->Gethdbc();
  // The transaction through the connection itself: the database's own
  // calls report a failure to the session the pass's thread shares.
  if (!OdbcOk(SQLSetConnectAttr(hdbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0)))
    return TQ_FAILURE;
  bool clean = true;
  unsigned first = 0;
  for (const auto& [rows, size] : w.chunks) {
    SQLHSTMT& stmt = w.statements[size];
    if (!stmt) {
      const std::string& text = w.texts[size];
      if (SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &stmt) != SQL_SUCCESS) stmt = SQL_NULL_HSTMT;
      if (stmt && !OdbcOk(SQLPrepare(stmt, (SQLCHAR*)text.c_str(), SQL_NTS))) {
        SQLFreeStmt(stmt, SQL_DROP);
        stmt = SQL_NULL_HSTMT;
      }
      if (!stmt) w.refused = true;
    }
    clean = stmt && WriteMultiRowUpdate(stmt, m_handed, first, rows, size, w.columns);
    if (!clean) break;
    first += rows;
  }
  // A commit that fails leaves the rows to be written alone, as a refused
  // array's are.
  clean = OdbcOk(SQLEndTran(SQL_HANDLE_DBC, hdbc, clean ? SQL_COMMIT : SQL_ROLLBACK)) && clean;
  SQLSetConnectAttr(hdbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
  return clean ? TQ_SUCCESS : TQ_FAILURE;
}
