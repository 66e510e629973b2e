// CTQRecordSet: the cursor over what an access definition selected or touched.
#pragma once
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
