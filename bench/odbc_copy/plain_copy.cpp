// The reference loop, straight on the driver manager: a prepared select with
// bound columns and a prepared insert with bound parameters. The long column
// is read as any loop must read a value of unknown length, with SQLGetData
// into a buffer that grows, and is sent whole.
#include <algorithm>
#include <vector>

#include "bench/odbc_copy/copy.h"

namespace bench {

CopyStatements PlainStatements() {
  return {"SELECT id, qty, name, code, changed, memo FROM bench_src",
          "INSERT INTO bench_dst_plain (id, qty, name, code, changed, memo) VALUES (?,?,?,?,?,?)"};
}

namespace {

// Reads the whole long value of column into memo; SQL_NULL_DATA or its length.
SQLLEN ReadLong(SQLHSTMT sel, SQLUSMALLINT column, std::vector<char>& memo) {
  SQLLEN total = 0, length = 0;
  for (;;) {
    SQLRETURN rc = SQLGetData(sel, column, SQL_C_CHAR, memo.data() + total,
                              static_cast<SQLLEN>(memo.size()) - total, &length);
    if (rc == SQL_NO_DATA) return total;
    Check(rc, SQL_HANDLE_STMT, sel, "read long value");
    if (length == SQL_NULL_DATA) return SQL_NULL_DATA;
    if (rc == SQL_SUCCESS) return total + length;
    // Truncated: keep what came (without its terminator) and make room for the rest.
    std::size_t need = length == SQL_NO_TOTAL ? 0 : static_cast<std::size_t>(total + length + 1);
    total = static_cast<SQLLEN>(memo.size()) - 1;
    memo.resize(std::max(need, memo.size() * 2));
  }
}

}  // namespace

long PlainCopy(SQLHDBC dbc, const CopyStatements& statements) {
  SQLHSTMT sel = SQL_NULL_HSTMT, ins = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &sel);
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &ins);
  Check(SQLPrepare(sel, (SQLCHAR*)statements.select.c_str(), SQL_NTS), SQL_HANDLE_STMT, sel, "prepare select");
  Check(SQLPrepare(ins, (SQLCHAR*)statements.insert.c_str(), SQL_NTS), SQL_HANDLE_STMT, ins, "prepare insert");
  // The buffers are those the driver's copy gives its fields.
  SQLINTEGER id = 0, qty = 0;
  char name[61], code[21];
  std::vector<char> memo(4096);
  TIMESTAMP_STRUCT ts{};
  SQLLEN idInd = 0, qtyInd = 0, nameInd = 0, codeInd = 0, tsInd = 0, memoInd = 0;
  SQLBindCol(sel, 1, SQL_C_LONG, &id, 0, &idInd);
  SQLBindCol(sel, 2, SQL_C_LONG, &qty, 0, &qtyInd);
  SQLBindCol(sel, 3, SQL_C_CHAR, name, sizeof name, &nameInd);
  SQLBindCol(sel, 4, SQL_C_CHAR, code, sizeof code, &codeInd);
  SQLBindCol(sel, 5, SQL_C_TIMESTAMP, &ts, sizeof ts, &tsInd);
  SQLBindParameter(ins, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, &idInd);
  SQLBindParameter(ins, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &qty, 0, &qtyInd);
  SQLBindParameter(ins, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 60, 0, name, sizeof name, &nameInd);
  SQLBindParameter(ins, 4, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, code, sizeof code, &codeInd);
  SQLBindParameter(ins, 5, SQL_PARAM_INPUT, SQL_C_TIMESTAMP, SQL_TIMESTAMP, 19, 0, &ts, 0, &tsInd);
  const char* boundMemo = nullptr;
  std::size_t boundSize = 0;
  Check(SQLExecute(sel), SQL_HANDLE_STMT, sel, "select");
  long rows = 0;
  SQLRETURN rc;
  while (SQL_SUCCEEDED(rc = SQLFetch(sel))) {
    memoInd = ReadLong(sel, 6, memo);
    if (boundMemo != memo.data() || boundSize != memo.size()) {
      boundMemo = memo.data();
      boundSize = memo.size();
      SQLBindParameter(ins, 6, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, memo.size(), 0, memo.data(),
                       static_cast<SQLLEN>(memo.size()), &memoInd);
    }
    Check(SQLExecute(ins), SQL_HANDLE_STMT, ins, "insert");
    ++rows;
  }
  if (rc != SQL_NO_DATA) Check(rc, SQL_HANDLE_STMT, sel, "fetch");
  SQLFreeHandle(SQL_HANDLE_STMT, ins);
  SQLFreeHandle(SQL_HANDLE_STMT, sel);
  return rows;
}

}  // namespace bench
