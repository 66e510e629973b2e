// CTQTableODBC: one table, view, synonym or alias of an ODBC data source: its
// columns from the catalog, and CREATE TABLE from a caller's field list.
#pragma once
#include <string>

#include "drivers/odbc/odbcapi.h"
#include "foundation/dilcore/tqtable.h"

class CTQDatabaseODBC;
struct tagTQFieldInfo;

// A column read and written in pieces: longer than 255, or a long type whose
// data source reports no size at all.
bool IsLongColumnInfo(const tagTQFieldInfo& column);
// Whether a select-list field of a long column is read in pieces after the
// fetch: only a text or binary buffer takes pieces, and an incremental
// column's value is needed whole at the fetch. Any other field is bound.
bool ReadInPieces(const tagTQFieldInfo& field, const tagTQFieldInfo& column);

class CTQTableODBC : public CTQTable {
 public:
  CTQTableODBC(CTQDatabase* database, const char* name, const char* includeName);
  ~CTQTableODBC() override;

  TQLong BuildFieldCollection() override;
  TQLong CreateTable() override;
  // Dropping and altering tables are not offered: 0x80000108.
  TQLong DropTable() override;
  TQLong AlterTable(CTQField& field) override;
  TQLong AddFieldToCollection(CTQField& field) override;
  // Prefixes "[ODBC, Table]" and hands the text to the session.
  void SetNativeErrorText(const char* text) override;
  using CTQDILObject::SetNativeErrorText;

  CTQDatabaseODBC* GetODBCDatabase() const;

 private:
  void SetError(SQLHANDLE handle, SQLSMALLINT handleType, const std::string& statement);
  void RemoveAllFields();
  TQLong GetODBCDataTypeInfo(SQLHSTMT stmt, tagTQFieldInfo& info, std::string& typeText,
                             const std::string& statement);

  std::string m_tableName;
};
