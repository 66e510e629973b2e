// The plain unixODBC loop across two data sources: select with bound
// columns on one connection, prepared insert with bound parameters on the
// other, both in automatic commit mode.
#include "bench/replicate/cross_copy.h"

namespace bench {

// Copies the rows of bench_src from one connection into the named table on the other, one fetch
// and one insert at a time, and returns the number inserted. Select and insert are bound to the
// same variables, so a fetch fills just what the next execute sends and nothing is moved in
// between.
long CrossCopy(SQLHDBC from, SQLHDBC to, const std::string& table) {
  SQLHSTMT sel = SQL_NULL_HSTMT, ins = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_STMT, from, &sel);
  SQLAllocHandle(SQL_HANDLE_STMT, to, &ins);
  Check(SQLExecDirect(sel, (SQLCHAR*)"SELECT id, qty, name, code, changed, memo FROM bench_src", SQL_NTS),
        SQL_HANDLE_STMT, sel, "select");
  std::string insert = "INSERT INTO " + table + " (id, qty, name, code, changed, memo) VALUES (?,?,?,?,?,?)";
  Check(SQLPrepare(ins, (SQLCHAR*)insert.c_str(), SQL_NTS), SQL_HANDLE_STMT, ins, "prepare insert");
  SQLINTEGER id = 0, qty = 0;
  // One byte more than the 60 and 20 characters declared for the parameters, for the terminator.
  char name[61], code[21];
  // Static storage keeps 64 KB off the stack; calls share the buffer, so they must not overlap.
  static char memo[65536];
  TIMESTAMP_STRUCT ts{};
  SQLLEN idInd = 0, qtyInd = 0, nameInd = 0, codeInd = 0, tsInd = 0, memoInd = 0;
  SQLBindCol(sel, 1, SQL_C_LONG, &id, 0, &idInd);
  SQLBindCol(sel, 2, SQL_C_LONG, &qty, 0, &qtyInd);
  SQLBindCol(sel, 3, SQL_C_CHAR, name, sizeof name, &nameInd);
  SQLBindCol(sel, 4, SQL_C_CHAR, code, sizeof code, &codeInd);
  SQLBindCol(sel, 5, SQL_C_TIMESTAMP, &ts, sizeof ts, &tsInd);
  SQLBindCol(sel, 6, SQL_C_CHAR, memo, sizeof memo, &memoInd);
  // The indicators are shared as well: a fetched NULL leaves SQL_NULL_DATA there and the insert
  // sends NULL.
  SQLBindParameter(ins, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, &idInd);
  SQLBindParameter(ins, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &qty, 0, &qtyInd);
  SQLBindParameter(ins, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 60, 0, name, sizeof name, &nameInd);
  SQLBindParameter(ins, 4, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, code, sizeof code, &codeInd);
  SQLBindParameter(ins, 5, SQL_PARAM_INPUT, SQL_C_TIMESTAMP, SQL_TIMESTAMP, 19, 0, &ts, 0, &tsInd);
  SQLBindParameter(ins, 6, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, sizeof memo, 0, memo, sizeof memo, &memoInd);
  long rows = 0;
  SQLRETURN rc;
  while (SQL_SUCCEEDED(rc = SQLFetch(sel))) {
    Check(SQLExecute(ins), SQL_HANDLE_STMT, ins, "insert");
    ++rows;
  }
  // The loop ends on any unsuccessful fetch; only SQL_NO_DATA is the normal end.
  if (rc != SQL_NO_DATA) Check(rc, SQL_HANDLE_STMT, sel, "fetch");
  SQLFreeHandle(SQL_HANDLE_STMT, ins);
  SQLFreeHandle(SQL_HANDLE_STMT, sel);
  return rows;
}

}  // namespace bench
