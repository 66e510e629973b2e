// CTQRecordSetEx: the cursor over the messages an access definition
// selected, restricted and sorted: fetching, long values in pieces, cursor
// updates and deletes, attachments to and from files, and the compressed
// RTF body written in pieces.
#pragma once
#include <string>
#include <vector>
#include "foundation/dilcore/tqrecordset.h"
#include "platform/mapi/extended/mapixif.h"

class CTQAccessDefEx;
namespace tqexchange {
class ExField;
}

class CTQRecordSetEx : public CTQRecordSet {
 public:
  explicit CTQRecordSetEx(CTQAccessDefEx* def);
  ~CTQRecordSetEx() override;
  TQLong FetchNextRecord() override;
  TQLong CursorUpdate() override;
  TQLong CursorDelete() override;
  TQLong GetMoreData() override;
  TQLong AttachFile(TQAttachArray& attachments) override;
  TQLong DetachFile(TQAttachArray& attachments) override;
  TQLong GetNeededDataColumn(unsigned& column) override;
  TQLong GetValue(unsigned column) override;
  TQLong PutValue(unsigned column) override;
  TQLong UpdateValue() override;
  TQLong UpdateValue(unsigned) override { return UpdateValue(); }
  void SetNativeErrorText(const char* text) override;
  using CTQDILObject::SetNativeErrorText;

  // Makes the message of that entry identifier current.
  TQLong SetCursorPointer(const std::string& entryId);
  const std::string& GetCurrentEntryId() const { return m_entryId; }

 private:
  void Fail(TQLong native, TQLong dil, const std::string& text);
  CTQAccessDefEx* Def() const { return m_def; }
  tqexchange::ExField* FieldAt(int i) const;
  tqmapix::HRESULT OpenCurrent(tqmapix::ULONG flags, tqmapix::IMessage** message);
  // Every select field of role out read again from the message.
  void ReadBack(tqmapix::IMessage* message);
  TQLong WriteRtf(tqmapix::IMessage* message, tqexchange::ExField* rtf);

  CTQAccessDefEx* m_def;
  unsigned m_columns = 0;
  unsigned m_nextNeeded = 0;
  int m_parentColumn = -1;
  std::vector<tqmapix::ULONG> m_tags;  // select fields of role out, in order
  std::vector<int> m_tagFields;        // the field index of each tag
  std::string m_entryId;
  bool m_fetched = false;
};
