// CTQRecordSetODBC: the cursor an ODBC access definition hands out. For a
// select it fetches rows into the bound buffers, reads long columns in
// pieces and updates or deletes the current row; for an insert or update it
// sends long parameter values in pieces and completes the statement.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "drivers/odbc/odbcapi.h"
#include "foundation/dilcore/tqrecordset.h"

class CTQAccessDefODBC;
class CTQField;

class CTQRecordSetODBC : public CTQRecordSet {
 public:
  explicit CTQRecordSetODBC(CTQAccessDefODBC* def);
  ~CTQRecordSetODBC() override;

  TQLong FetchNextRecord() override;
  TQLong CursorUpdate() override;
  TQLong CursorDelete() override;
  TQLong GetMoreData() override;
  TQLong GetNeededDataColumn(unsigned& column) override;
  TQLong GetValue(unsigned column) override;
  TQLong PutValue(unsigned column) override;
  TQLong UpdateValue() override;
  TQLong UpdateValue(unsigned column) override;
  TQLong KeptLongValue(unsigned column, const std::string*& value, bool& null) override;
  // Prefixes "[ODBC, RecordSet]" and hands the text to the session.
  void SetNativeErrorText(const char* text) override;
  using CTQDILObject::SetNativeErrorText;

  bool IsCompleted() const { return m_completed != 0; }

 private:
  void SetError(SQLHSTMT stmt, const std::string& statement);
  void SetDriverError(const std::string& text);
  void SetLongDataReturnValues();
  // The statement whose long parameters this record set sends.
  std::string LongStatementText() const;
  // Ends the long value waited for; after the last one the statement runs
  // and its row count is taken. Returns SQL_NEED_DATA while values remain.
  SQLRETURN FinishCurrentParameter();
  TQLong Completed(SQLRETURN rc);

  CTQAccessDefODBC* m_def;
  TQLong m_paramIndex;
  TQLong m_needData;
  TQLong m_completed = 0;
  // Per field: the long value of the current row has been read to its end.
  std::vector<bool> m_valueComplete;
  // Reads every long column of the current row into m_kept, in the order
  // of the result's columns; TQ_FAILURE when one was read in part already.
  TQLong KeepLongValues();
  // The long values of the current row once kept, and how far GetValue has
  // handed each out.
  struct Kept {
    bool held = false;
    bool null = false;
    std::string value;
    std::size_t offset = 0;
    // The size of the column's value in the row before: the room the next
    // row's first piece asks for.
    std::size_t lastSize = 0;
  };
  std::vector<Kept> m_kept;
  bool m_keptRow = false;
};
