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

class CTQFieldEx : public CTQField {
 public:
  CTQFieldEx(CTQTable* table, tagTQFieldInfo& info) : CTQField(table, info) {}
  void SetNativeErrorText(const char* text) override;
  using CTQDILObject::SetNativeErrorText;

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
