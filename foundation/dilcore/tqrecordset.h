// CTQRecordSet: the cursor over what an access definition selected or touched.
#pragma once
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
