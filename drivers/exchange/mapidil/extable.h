// CTQTableEx: the messages of one message class in the database's folder;
// CTQFieldEx: one property of such messages, bound to the caller's buffer,
// with the conversions between the binding and property values and the
// long values that travel in pieces.
#pragma once
#include <string>
#include "foundation/dilcore/tqfield.h"
#include "foundation/dilcore/tqtable.h"
#include "platform/mapi/extended/mapixif.h"

class CTQDatabaseEx;

namespace tqexchange {

// The conversions and long-value work of one field. It works on any field
// of the data interface (the kernel and the catalog make their own), so it
// wraps the field instead of being one.
class ExField {
 public:
  explicit ExField(CTQField* field) : m_f(field) {}
  CTQField* Field() const { return m_f; }

  // Native (property) type from the SQL type while it is 0, and back.
  void ConvertSQL2Native();
  void ConvertNative2SQL();
  // One property value (or, for a multi-valued tag, the element at the
  // multi-value position) into the caller's binding: 0, 513 when cut (the
  // more-data flag then set), -1 when the types do not convert.
  TQLong ConvertMAPI2SQL(const tqmapix::SPropValue& value);
  // The caller's value into entry `index` of values (a MAPI buffer; texts
  // are chained to it): 0, 769 for a null value, -1 with a text.
  TQLong ConvertSQL2MAPI(tqmapix::SPropValue* values, tqmapix::IMessage* message, unsigned index,
                         bool lastModified);
  // The next piece of a long value of the message: 0 with a piece, 770 when
  // nothing is left, 0x80000108 when it cannot be continued, -1 on failure.
  TQLong GetMoreData(tqmapix::IMessage* message);
  // The caller's value appended to the property of the message.
  TQLong PutMoreData(tqmapix::IMessage* message);

  void Fail(TQLong native, TQLong dil, const std::string& text);
  void ResetPositions() {
    SetDataPosition(0);
    SetmValuePos(0);
  }

  tagTQFieldInfo& Info() { return m_f->Info(); }
  const std::string& GetName() const { return m_f->GetName(); }
  unsigned long GetDataPosition() const { return m_f->GetDataPosition(); }
  void SetDataPosition(unsigned long p) { m_f->SetDataPosition(p); }
  unsigned long GetmValuePos() const { return m_f->GetmValuePos(); }
  void SetmValuePos(unsigned long p) { m_f->SetmValuePos(p); }
  bool MoreData() const { return m_f->MoreData(); }
  void SetMoreData() { m_f->SetMoreData(); }
  void UnSetMoreData() { m_f->UnSetMoreData(); }
  unsigned long GetPropertyTag() const { return m_f->GetPropertyTag(); }
  void SetPropertyTag(unsigned long t) { m_f->SetPropertyTag(t); }
  TQLong GetNativeErrorCode() const { return m_f->GetNativeErrorCode(); }
  std::string GetNativeErrorText() const { return m_f->GetNativeErrorText(); }

 private:
  TQLong ConvertSingle(const tqmapix::SPropValue& value);
  TQLong ConvertString(const char* text, std::size_t n, bool total);
  TQLong ConvertBinary(const unsigned char* data, std::size_t n, std::size_t total);
  TQLong ConvertMultiValue(tqmapix::SPropValue* values, tqmapix::IMessage* message, unsigned index);
  TQLong StringFromBinding(void* root, char** out);
  TQLong ReadBodyPiece(tqmapix::IMessage* message);
  TQLong ReadRtfPiece(tqmapix::IMessage* message);
  TQLong ReadStreamPiece(tqmapix::IMessage* message);
  TQLong WriteBody(tqmapix::IMessage* message);
  TQLong SpoolRtf();
  TQLong AppendStream(tqmapix::IMessage* message);
  CTQField* m_f;
};

}  // namespace tqexchange

// The driver's own field: a field of the base with the driver's prefix on
// its texts and its conversions at hand.
class CTQFieldEx : public CTQField {
 public:
  CTQFieldEx(CTQTable* table, tagTQFieldInfo& info) : CTQField(table, info) {}
  void SetNativeErrorText(const char* text) override;
  using CTQDILObject::SetNativeErrorText;
  void ConvertSQL2Native() { tqexchange::ExField(this).ConvertSQL2Native(); }
  void ConvertNative2SQL() { tqexchange::ExField(this).ConvertNative2SQL(); }
  TQLong ConvertMAPI2SQL(const tqmapix::SPropValue& value) { return tqexchange::ExField(this).ConvertMAPI2SQL(value); }
  TQLong ConvertSQL2MAPI(tqmapix::SPropValue* values, tqmapix::IMessage* message, unsigned index, bool lastModified) {
    return tqexchange::ExField(this).ConvertSQL2MAPI(values, message, index, lastModified);
  }
  TQLong GetMoreData(tqmapix::IMessage* message) { return tqexchange::ExField(this).GetMoreData(message); }
  TQLong PutMoreData(tqmapix::IMessage* message) { return tqexchange::ExField(this).PutMoreData(message); }
};

class CTQTableEx : public CTQTable {
 public:
  CTQTableEx(CTQDatabaseEx* database, const char* name, const char* nativeName, TQTableType type);
  ~CTQTableEx() override;
  TQLong BuildFieldCollection() override;
  TQLong CreateTable() override { return 0; }
  TQLong DropTable() override;
  TQLong AlterTable(CTQField& field) override { return AddFieldToCollection(field); }
  TQLong AddFieldToCollection(CTQField& field) override;
  // 0 with the description of the listed field of that name; otherwise -1,
  // with the native type of a folder property of that name when there is one.
  TQLong FindField(const std::string& name, tagTQFieldInfo& info);
  void SetNativeErrorText(const char* text) override;
  using CTQDILObject::SetNativeErrorText;
  CTQDatabaseEx* GetDataBase() const { return m_database; }
  std::string GetNativeTableName() const { return GetIncludeTableName(); }
  unsigned GetFormPropertyCount() const { return m_formProperties; }

  // The description of a field this driver lists.
  static tagTQFieldInfo Describe(const std::string& name, tqmapix::ULONG nativeType);

 private:
  void Fail(TQLong native, TQLong dil, const std::string& text);
  TQLong BuildOutlookForm();
  void AddListed(const tagTQFieldInfo& info);
  CTQDatabaseEx* m_database;
  unsigned m_formProperties = 0;
};
