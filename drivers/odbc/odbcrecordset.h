// CTQRecordSetODBC: the cursor an ODBC access definition hands out. For a
// select it fetches rows into the bound buffers, reads long columns in
// pieces and updates or deletes the current row; for an insert or update it
// sends long parameter values in pieces and completes the statement.
#pragma once
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "drivers/odbc/odbcapi.h"
#include "drivers/odbc/odbcrowimage.h"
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

  // Rows read ahead of the current one (odbcreadahead.cpp).
  long ReadRowsAhead(unsigned rows, std::size_t bytes, const std::function<void()>& visit) override;
  bool CurrentRowWasReadAhead() const override { return m_servedAhead; }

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
    TQOdbcLongValue whole;
    std::size_t offset = 0;
    // The size of the column's value in the row before: the room the next
    // row's first piece asks for.
    std::size_t lastSize = 0;
  };
  std::vector<Kept> m_kept;
  bool m_keptRow = false;
  // The last fetch gave a row (its values are in the buffers).
  bool m_onRow = false;

  // Rows read ahead, handed out by the fetches that follow; then what
  // ended the reading: the end of the result or a failed fetch, with its
  // diagnostics.
  void TakeRowImage(TQOdbcRowImage& image) const;
  void PutRowImage(const TQOdbcRowImage& image);
  // Lets go of what the row before left (values read, values kept).
  void ForgetRow();
  // The next row read ahead, or what ended the reading ahead, as the fetch
  // would have answered; false when nothing was read ahead.
  bool FetchReadAhead(TQLong& result);
  // A row of a look-up answered from its batch (the definition holds it).
  bool FetchServedLookup(TQLong& result);
  struct AheadRow {
    TQOdbcRowImage image;
    bool withInfo = false;
    TQLong nativeCode = 0;
    std::string infoText;
  };
  std::deque<AheadRow> m_ahead;
  enum class AheadEnd { None, EndOfData, Failure };
  AheadEnd m_aheadEnd = AheadEnd::None;
  TQLong m_aheadErrorCode = 0;
  std::string m_aheadErrorText;
  bool m_servedAhead = false;
};
