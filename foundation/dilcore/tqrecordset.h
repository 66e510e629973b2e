// CTQRecordSet: the cursor over what an access definition selected or touched.
#pragma once
#include <cstddef>
#include <functional>
#include <string>

#include "foundation/dilcore/tqattach.h"
#include "foundation/dilcore/tqdilobject.h"

class CTQAccessDef;
class CTQField;

class CTQRecordSet : public CTQDILObject {
 public:
  explicit CTQRecordSet(CTQAccessDef* def);
  ~CTQRecordSet() override;

  virtual TQLong FetchNextRecord() = 0;
  virtual TQLong CursorUpdate() = 0;
  virtual TQLong CursorDelete() = 0;
  virtual TQLong GetMoreData();
  virtual TQLong AttachFile(TQAttachArray& attachments);
  virtual TQLong DetachFile(TQAttachArray& attachments);
  virtual TQLong GetNeededDataColumn(unsigned& column);
  virtual TQLong GetValue(unsigned column);
  virtual TQLong PutValue(unsigned column);
  virtual TQLong UpdateValue();
  virtual TQLong UpdateValue(unsigned column);
  virtual TQLong HasParent() { return m_hasParent; }
  // The whole long value of one select-list column of the current row,
  // read once and kept (a forward-only cursor cannot read it twice), so
  // that it can be compared before it is written; GetValue then hands the
  // kept value out in pieces as before. null tells a NULL value. Drivers
  // that cannot keep values answer TQ_NOT_SUPPORTED.
  virtual TQLong KeptLongValue(unsigned column, const std::string*& value, bool& null);

  // Reads up to rows rows past the current one (fewer once their values
  // pass bytes, or at the end of the result) and keeps them, long values
  // whole, to be handed out by the fetches that follow as if read then.
  // visit runs for each row read, with the row's values in the fields'
  // buffers; afterwards the current row's values are back in them. Only
  // when no row is kept already. Answers the rows read, or TQ_NOT_SUPPORTED
  // (as a negative count) where the cursor cannot read ahead.
  virtual long ReadRowsAhead(unsigned rows, std::size_t bytes, const std::function<void()>& visit);
  // Whether the current row was handed out from the rows read ahead.
  virtual bool CurrentRowWasReadAhead() const { return false; }

  void SetRowCount(unsigned n) { m_rowCount = n; }
  unsigned GetRowCount() const { return m_rowCount; }
  void SetCurrentRow(unsigned n) { m_currentRow = n; }
  unsigned GetCurrentRow() const { return m_currentRow; }
  CTQAccessDef* GetAccessDef() const;
  // The i-th field of the access definition's column list.
  CTQField* GetFieldFromOutArray(int i) const;

 protected:
  void SetHasParent(bool hasParent) { m_hasParent = hasParent ? 1 : 0; }

 private:
  unsigned m_rowCount = 0;
  unsigned m_currentRow = 0;
  TQLong m_hasParent = 0;
};
