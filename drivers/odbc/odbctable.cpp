// The ODBC table: column listing, CREATE TABLE with the type fall-backs.
#include "drivers/odbc/odbctable.h"

#include <optional>
#include <vector>

#include "drivers/odbc/odbcdatabase.h"
#include "drivers/odbc/odbcerror.h"
#include "drivers/odbc/odbcinfo.h"
#include "drivers/odbc/odbcsqltext.h"
#include "drivers/odbc/odbctypemap.h"
#include "foundation/ctqutils/tqresult.h"
#include "foundation/ctqutils/tqutf8.h"
#include "foundation/dilcore/tqfield.h"

// Keeps a table's columns as a collection of fields, read from the data source's catalog or used
// to create the table. CreateTable asks GetODBCDataTypeInfo for the type text of each field, which
// tries fall-back types until the data source offers one. BuildFieldCollection does nothing while
// fields are present, so CreateTable empties the collection first to have the new table's real
// columns read. The two functions at the top decide from length and type whether a column is long
// and whether its value is read in pieces.
bool IsLongColumnInfo(const tagTQFieldInfo& column) {
  // Above 255 the type no longer matters; a length of exactly 255 is still not long.
  if (column.length > 255) return true;
  if (column.length > 0) return false;
  // A text or binary column whose size the data source does not know (SQLite
  // reports its BLOB columns so) may hold a value of any length.
  switch (column.sqlType) {
    case SQL_LONGVARCHAR: case SQL_LONGVARBINARY: case SQL_VARCHAR: case SQL_CHAR: case SQL_BINARY:
    case SQL_VARBINARY: case SQL_WCHAR: case SQL_WVARCHAR: case SQL_WLONGVARCHAR:
      return true;
    default:
      return false;
  }
}

// Only text, binary or untyped fields can be put together from pieces; a number or date has to
// arrive converted in one go.
bool ReadInPieces(const tagTQFieldInfo& field, const tagTQFieldInfo& column) {
  if (!IsLongColumnInfo(column)) return false;
  // Incremental columns are read back through bound buffers, so they are never read in pieces.
  if (field.incrPosition != 0) return false;
  return field.cType == 0 || field.cType == SQL_C_CHAR || field.cType == SQL_C_BINARY;
}

CTQTableODBC::CTQTableODBC(CTQDatabase* database, const char* name, const char* includeName)
    : CTQTable(database, name, includeName), m_tableName(name ? name : "") {}

CTQTableODBC::~CTQTableODBC() = default;  // the collection deletes the fields

// Gives null when the parent is not an ODBC database; BuildFieldCollection and CreateTable answer
// that with TQ_NOT_CONNECTED.
CTQDatabaseODBC* CTQTableODBC::GetODBCDatabase() const { return dynamic_cast<CTQDatabaseODBC*>(GetParent()); }

void CTQTableODBC::SetNativeErrorText(const char* text) {
  std::string full = "[ODBC, Table]";
  full += text ? text : "";
  CTQDILObject::SetNativeErrorText(full.c_str());
}

void CTQTableODBC::SetError(SQLHANDLE handle, SQLSMALLINT handleType, const std::string& statement) {
  // Read before anything else is called on the handle, since a further ODBC call would replace the
  // diagnostics.
  TQOdbcDiagnostics diag = ReadDiagnostics(handleType, handle, false);
  SetNativeErrorCode(diag.native);
  SetDILErrorCode(TQ_DRIVER_MARKER_POSITIVE);
  SetNativeErrorText((diag.text + statement).c_str());
}

void CTQTableODBC::RemoveAllFields() {
  // The names are collected first and removed afterwards, so that the collection does not change
  // under the position walking through it.
  std::vector<std::string> names;
  POSITION pos = Fields().GetStartObjectPosition();
  CTQObject* obj = nullptr;
  while (Fields().GetNextObject(pos, obj) == TQ_SUCCESS) names.push_back(static_cast<CTQField*>(obj)->GetName());
  for (const std::string& n : names) Fields().RemoveObject(n.c_str());
}

TQLong CTQTableODBC::DropTable() { return TQ_NOT_SUPPORTED; }

TQLong CTQTableODBC::AlterTable(CTQField&) { return TQ_NOT_SUPPORTED; }

// Stores a copy, so the caller keeps its own field. A name already present counts as success and
// leaves the earlier field as it is.
TQLong CTQTableODBC::AddFieldToCollection(CTQField& field) {
  tagTQFieldInfo info;
  field.GetFieldInfo(info);
  auto* copy = new CTQField(this, info);
  TQLong rc = Fields().AddObject(info.name.c_str(), copy);
  if (rc == TQ_ALREADY_PRESENT) {
    delete copy;
    return TQ_SUCCESS;
  }
  // The collection owns the copy only once the add succeeded; until then it is deleted here.
  if (rc != TQ_SUCCESS) delete copy;
  return rc;
}

TQLong CTQTableODBC::BuildFieldCollection() {
  if (Fields().GetCount() > 0) return TQ_SUCCESS;
  CTQDatabaseODBC* db = GetODBCDatabase();
  if (!db || !db->Gethdbc()) return TQ_NOT_CONNECTED;
  SQLHDBC hdbc = db->Gethdbc();
  std::string separator = db->TableKeySeparator();
  std::string dbms;
  GetInfoText(hdbc, SQL_DBMS_NAME, 32, dbms);
  // Upper case, because the product name is compared with an upper-case word below.
  dbms = UpperAscii(dbms);

  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (SQLAllocStmt(hdbc, &stmt) != SQL_SUCCESS) return TQ_FAILURE;

  std::string owner, table = m_tableName;
  // The name is split at the first separator: with ".", sales.orders gives owner sales and table
  // orders.
  std::size_t at = separator.empty() ? std::string::npos : m_tableName.find(separator);
  SQLRETURN rc;
  if (at != std::string::npos) {
    owner = m_tableName.substr(0, at);
    table = m_tableName.substr(at + separator.size());
    rc = SQLColumns(stmt, nullptr, 0, (SQLCHAR*)owner.c_str(), static_cast<SQLSMALLINT>(owner.size()),
                    (SQLCHAR*)table.c_str(), SQL_NTS, nullptr, 0);
  } else {
    // Without an owner the catalog may list same-named tables of several owners.
    rc = SQLColumns(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)table.c_str(), SQL_NTS, nullptr, 0);
  }

  char name[512] = {0};
  char typeName[512] = {0};
  SQLINTEGER precision = 0;
  SQLSMALLINT scale = 0, dataType = 0;
  // One indicator per column: a NULL scale must not keep the previous row's value.
  SQLLEN nameInd = 0, typeInd = 0, precInd = 0, scaleInd = 0, dataInd = 0;
  auto fail = [&]() {
    SetError(stmt, SQL_HANDLE_STMT, "");
    SQLFreeStmt(stmt, SQL_DROP);
    // A partial column list is never left for a later call to take as whole.
    RemoveAllFields();
    return TQ_FAILURE;
  };
  if (rc == SQL_ERROR || SQLBindCol(stmt, 4, SQL_C_CHAR, name, sizeof name, &nameInd) == SQL_ERROR ||
      SQLBindCol(stmt, 5, SQL_C_SHORT, &dataType, 0, &dataInd) == SQL_ERROR ||
      SQLBindCol(stmt, 6, SQL_C_CHAR, typeName, sizeof typeName, &typeInd) == SQL_ERROR ||
      SQLBindCol(stmt, 7, SQL_C_LONG, &precision, 0, &precInd) == SQL_ERROR ||
      SQLBindCol(stmt, 9, SQL_C_SHORT, &scale, 0, &scaleInd) == SQL_ERROR) {
    return fail();
  }
  for (;;) {
    rc = SQLFetch(stmt);
    if (rc == SQL_ERROR) return fail();
    // Any other outcome, normally the end of the rows, finishes the list.
    if (!OdbcOk(rc)) break;
    tagTQFieldInfo info;
    info.name = tqutf8::Truncate(name, sizeof name - 1);
    info.nativeTypeName = typeInd == SQL_NULL_DATA ? "" : tqutf8::Truncate(typeName, sizeof typeName - 1);
    // An unknown size becomes 0, which IsLongColumnInfo takes as possibly long for text and binary
    // types.
    info.length = info.precision = precInd == SQL_NULL_DATA ? 0 : precision;
    info.scale = scaleInd == SQL_NULL_DATA ? 0 : scale;
    info.nativeType = info.sqlType = dataInd == SQL_NULL_DATA ? 0 : dataType;
    info.multiValue = 0;
    info.writable = 1;
    info.update = 1;
    auto* field = new CTQField(this, info);
    // A column name listed twice keeps its first entry; the refused field is still owned here and
    // is deleted.
    if (Fields().AddObject(info.name.c_str(), field) != TQ_SUCCESS) delete field;
  }
  SQLFreeStmt(stmt, SQL_DROP);

  if (dbms.find("LOTUS_NOTES") != std::string::npos) {
    tagTQFieldInfo info;
    info.name = "$Modified";
    info.sqlType = info.nativeType = 11;
    info.length = info.precision = 19;
    info.nativeTypeName = "TIME";
    info.writable = 1;
    info.update = 1;
    auto* field = new CTQField(this, info);
    if (Fields().AddObject(info.name.c_str(), field) != TQ_SUCCESS) delete field;
  }
  return TQ_SUCCESS;
}

TQLong CTQTableODBC::CreateTable() {
  CTQDatabaseODBC* db = GetODBCDatabase();
  if (!db || !db->Gethdbc()) return TQ_NOT_CONNECTED;
  tagDBPropertyDef props;
  db->GetDBPropertyDef(props);
  const std::string& q = props.identifierQuote;

  std::string sql = "CREATE TABLE  ";
  std::size_t dot = m_tableName.find('.');
  if (dot == std::string::npos) {
    sql += QuoteIdentifier(m_tableName, q);
  } else {
    sql += QuoteIdentifier(m_tableName.substr(0, dot), q) + "." + QuoteIdentifier(m_tableName.substr(dot + 1), q);
  }
  sql += " (";

  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (SQLAllocStmt(db->Gethdbc(), &stmt) != SQL_SUCCESS) {
    // There is no statement handle to ask, so the error comes from the connection.
    SetError(db->Gethdbc(), SQL_HANDLE_DBC, "\nStatement: ");
    return TQ_FAILURE;
  }
  bool first = true;
  POSITION pos = Fields().GetStartObjectPosition();
  CTQObject* obj = nullptr;
  while (Fields().GetNextObject(pos, obj) == TQ_SUCCESS) {
    auto* field = static_cast<CTQField*>(obj);
    if (!first) sql += " , ";
    first = false;
    sql += QuoteIdentifier(field->GetName(), q) + " ";
    std::string typeText;
    // This may also rewrite the field's size, scale and type to match the text. Only TQ_FAILURE
    // stops the loop; a result with information goes on. The handle is the one that later runs the
    // CREATE TABLE.
    if (GetODBCDataTypeInfo(stmt, field->Info(), typeText, "\nStatement: ") == TQ_FAILURE) {
      SQLFreeStmt(stmt, SQL_DROP);
      return TQ_FAILURE;
    }
    sql += typeText + " ";
  }
  sql += ") ";

  TQLong result = TQ_SUCCESS;
  SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
  if (rc != SQL_SUCCESS) {
    SetError(stmt, SQL_HANDLE_STMT, "\nStatement: " + sql);
    // A warning is recorded with the statement, but the table exists, so the work goes on.
    result = rc == SQL_SUCCESS_WITH_INFO ? TQ_SUCCESS_WITH_INFO : TQ_FAILURE;
  }
  SQLFreeStmt(stmt, SQL_CLOSE);
  SQLFreeStmt(stmt, SQL_DROP);
  if (result == TQ_FAILURE) return result;
  if (Fields().GetCount() > 0) {
    RemoveAllFields();
    // The caller gets the result of reading the columns, not that of the statement.
    return BuildFieldCollection();
  }
  return result;
}

namespace {

// One type offered by the data source. createParams tells a NULL (nullopt) from an empty text, and
// FormatTypeText receives it that way.
struct TypeRow {
  std::string name;
  SQLINTEGER maxSize = 0;
  std::optional<std::string> createParams;
  SQLSMALLINT maxScale = 0;
};

// Without withScale the row keeps the scale read before, so a later, larger type row still carries
// the first row's maxScale.
void ReadTypeRow(SQLHSTMT stmt, TypeRow& row, bool withScale) {
  char name[512] = {0};
  char params[33] = {0};
  SQLLEN ind = 0, paramsInd = 0;
  SQLGetData(stmt, 1, SQL_C_CHAR, name, sizeof name, &ind);
  row.name = ind == SQL_NULL_DATA ? "" : tqutf8::Truncate(name, sizeof name - 1);
  row.maxSize = 0;
  SQLGetData(stmt, 3, SQL_C_LONG, &row.maxSize, 0, &ind);
  if (ind == SQL_NULL_DATA) row.maxSize = 0;
  SQLGetData(stmt, 6, SQL_C_CHAR, params, sizeof params, &paramsInd);
  row.createParams = paramsInd == SQL_NULL_DATA ? std::nullopt : std::optional<std::string>(params);
  if (withScale) {
    row.maxScale = 0;
    SQLGetData(stmt, 15, SQL_C_SHORT, &row.maxScale, 0, &ind);
    if (ind == SQL_NULL_DATA) row.maxScale = 0;
  }
}

// The numeric type the data source offers: 2, else 3, else 0.
short NumericFallback(SQLHSTMT stmt) {
  short found = 0;
  for (short type : {short(2), short(3)}) {
    if (!OdbcOk(SQLGetTypeInfo(stmt, type))) break;
    SQLRETURN rc = SQLFetch(stmt);
    // Closed at once, because the next round queries on the same statement.
    SQLFreeStmt(stmt, SQL_CLOSE);
    if (OdbcOk(rc)) {
      found = type;
      break;
    }
    // Only an empty answer moves on to the next type; an error ends the search with 0.
    if (rc != SQL_NO_DATA) break;
  }
  SQLFreeStmt(stmt, SQL_CLOSE);
  return found;
}

}  // namespace

// Finds a type of the data source for the field and writes its SQL text into typeText. It asks for
// the wanted type, steps along the fall-back chain while no row comes, then looks for a row large
// enough. When the text carries a size, info is changed to what will really be created.
TQLong CTQTableODBC::GetODBCDataTypeInfo(SQLHSTMT stmt, tagTQFieldInfo& info, std::string& typeText,
                                         const std::string& statement) {
  const short original = info.sqlType;
  const short t = Odbc2Type(original);
  // Asked first, since it uses the same statement as the type query below.
  const short numeric = NumericFallback(stmt);

  if (!OdbcOk(SQLGetTypeInfo(stmt, t))) {
    SetError(stmt, SQL_HANDLE_STMT, statement);
    return TQ_FAILURE;
  }
  // c moves along the chain while t stays the wanted type, for the messages and FormatTypeText.
  short c = t, previous = 0;
  SQLRETURN rc = SQL_SUCCESS;
  // The chain ends within a few steps for any type; the bound guards against
  // a data source whose type list contradicts itself.
  for (int step = 0;; ++step) {
    rc = SQLFetch(stmt);
    // Both a row and an error leave the loop; only a type without rows leads to the next
    // fall-back.
    if (rc != SQL_NO_DATA) break;
    SQLFreeStmt(stmt, SQL_CLOSE);
    TQTypeFallback next = NextFallbackType(c, previous, numeric);
    if (next.error || step > 16) {
      SetNativeErrorCode(TQ_DRIVER_MARKER);
      bool unsupported = (c == -5 || c == 0 || c < -7 || c > 12);
      std::string text = unsupported ? "Data Type - <" + std::to_string(t) + "> is not Supported by Veltrane"
                                     : "Unable to convert datatype " + std::to_string(t) + " to a valid type.";
      SetNativeErrorText((text + statement).c_str());
      return TQ_FAILURE;
    }
    c = next.next;
    previous = next.previous;
    if (!OdbcOk(SQLGetTypeInfo(stmt, c))) {
      SetError(stmt, SQL_HANDLE_STMT, statement);
      return TQ_FAILURE;
    }
  }
  if (rc == SQL_ERROR) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    return TQ_FAILURE;
  }

  TypeRow row;
  ReadTypeRow(stmt, row, true);
  bool sizeMatters = original == 2 || original == 3 || original == 1 || original == 12 || original == -2 ||
                     original == -3 || original == 11 || original == 93;
  // A data source may list several types under one code. For a precision of 500 and rows of at
  // most 255 and 65535, the second is taken. If none is large enough, the last row read stays. A
  // row named timestamp is passed over for the next one whatever its size.
  if ((sizeMatters && info.precision > row.maxSize) || EqualsIgnoreCase(row.name, "timestamp")) {
    do {
      if (!OdbcOk(SQLFetch(stmt))) break;
      ReadTypeRow(stmt, row, false);
    } while (info.precision > row.maxSize);
  }
  SQLFreeStmt(stmt, SQL_CLOSE);

  TQTypeText out = FormatTypeText(row.name, row.createParams, c, t, info.precision, info.scale, row.maxSize,
                                  row.maxScale);
  typeText = out.text;
  if (out.sized) {
    info.precision = out.size;
    info.scale = out.scale;
    info.nativeTypeName = row.name;
    info.multiValue = 0;
    info.sqlType = c;
  }
  SQLFreeStmt(stmt, SQL_UNBIND);
  SQLFreeStmt(stmt, SQL_CLOSE);
  // 1 reports information from the type query, which CreateTable does not treat as a failure.
  return rc == SQL_SUCCESS_WITH_INFO ? 1 : TQ_SUCCESS;
}
