// CTQField: one column of a table: its description, the state of a long or
// multi-valued value being read in pieces, and an optional spool file.
#pragma once
#include "foundation/dilcore/tqdilobject.h"
#include "foundation/dilcore/tqfieldinfo.h"

class CTQTable;

class CTQField : public CTQDILObject {
 public:
  CTQField() = default;
  // Derives the alias from the name, in the caller's record too.
  CTQField(CTQTable* table, tagTQFieldInfo& info);
  CTQField(const CTQField& other) { *this = other; }
  CTQField& operator=(const CTQField& other);
  // Deletes the spool file of a long value, if any.
  ~CTQField() override;

  void GetFieldInfo(tagTQFieldInfo& out) { CopyFieldInfo(out, m_info); }
  void SetFieldInfo(tagTQFieldInfo& in) { CopyFieldInfo(m_info, in); }
  // Direct access to the live description (the drivers and kernel bind buffers through it).
  tagTQFieldInfo& Info() { return m_info; }
  const tagTQFieldInfo& Info() const { return m_info; }
  const std::string& GetName() const { return m_info.name; }

  unsigned long GetDataPosition() const { return m_dataPosition; }
  void SetDataPosition(unsigned long pos) { m_dataPosition = pos; }
  unsigned long GetmValuePos() const { return m_valuePosition; }
  void SetmValuePos(unsigned long pos) { m_valuePosition = pos; }
  bool MoreData() const { return m_moreData != 0; }
  void SetMoreData() { m_moreData = 1; }
  void UnSetMoreData() { m_moreData = 0; }
  unsigned long GetPropertyTag() const { return m_propertyTag; }
  void SetPropertyTag(unsigned long tag) { m_propertyTag = tag; }

 private:
  tagTQFieldInfo m_info;
  unsigned long m_dataPosition = 0;
  unsigned long m_valuePosition = 0;
  TQLong m_moreData = 0;
  unsigned long m_propertyTag = 0;
};
