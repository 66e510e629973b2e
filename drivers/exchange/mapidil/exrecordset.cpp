// The Exchange record set: fetching messages, long values in pieces,
// cursor updates and deletes, and the compressed RTF written in pieces.
#include "drivers/exchange/mapidil/exrecordset.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "drivers/exchange/lzfu/codec_stream.h"
#include "drivers/exchange/mapidil/exaccessdef.h"
#include "drivers/exchange/mapidil/exdatabase.h"
#include "drivers/exchange/mapidil/exmapierror.h"
#include "drivers/exchange/mapidil/exstreams.h"
#include "drivers/exchange/mapidil/extable.h"
#include "drivers/exchange/rtfsync/sync_rtf_and_body.h"
#include "drivers/exchange/rtftext/rtf_text_reader.h"
#include "foundation/ctqutils/tqresult.h"
#include "platform/mapi/extended/internal.h"

using namespace tqmapix;
using tqmapix::impl::Ref;
using tqexchange::MapiErrorName;
using tqexchange::MapiErrorText;

namespace {
// Keeps a cursor on one current message and moves data between it and the statement's fields. The
// state shared by the methods is m_entryId, the message's identifier; OpenCurrent opens the
// message anew for each operation. FetchNextRecord sets it and fills the fields,
// GetNeededDataColumn names a field that still has data pending, and GetValue or PutValue moves
// its next piece. UpdateValue completes a write, including RTF gathered in a temporary file.
// CursorUpdate and CursorDelete act on the same message, so a message must be current before they
// are called.
constexpr const char* kParentColumn = "PR_PARENT_CONVERSATION";
// These two properties are moved by the fields' GetMoreData and PutMoreData instead of the plain
// value conversions, and ReadBack leaves them out.
bool IsLongTag(ULONG tag) { return tag == PR_BODY || tag == PR_RTF_COMPRESSED; }
}  // namespace

// For a select, m_tags and m_tagFields run in parallel: the property m_tags[k] belongs to the
// field with index m_tagFields[k]. If fields 0 and 3 are outputs, 1 is the parent column and 2 is
// an input, m_tagFields holds 0 and 3, and m_parentColumn is 1.
CTQRecordSetEx::CTQRecordSetEx(CTQAccessDefEx* def) : CTQRecordSet(def), m_def(def) {
  if (def->GetAccessType() == TQ_ACCESS_SELECT) {
    m_columns = def->GetNumofSelectField();
    for (int k = 0; k < static_cast<int>(m_columns); ++k) {
      CTQField* f = def->GetFieldFromFields(k);
      if (!f) continue;
      // The parent is worked out from the message's conversation index in FetchNextRecord, so it
      // is kept out of the list handed to GetProps.
      if (f->GetName() == kParentColumn) {
        m_parentColumn = k;
        continue;
      }
      if (f->Info().inOut != TQ_INOUT_OUT) continue;
      m_tags.push_back(static_cast<ULONG>(f->GetPropertyTag()));
      m_tagFields.push_back(k);
    }
  } else {
    m_columns = def->GetNumofUpdateField();
  }
}

CTQRecordSetEx::~CTQRecordSetEx() = default;

void CTQRecordSetEx::SetNativeErrorText(const char* text) {
  std::string full = "[Exchange Driver, RecordSet] ";
  full += text ? text : "";
  CTQDILObject::SetNativeErrorText(full.c_str());
}

void CTQRecordSetEx::Fail(TQLong native, TQLong dil, const std::string& text) {
  SetNativeErrorCode(native);
  SetDILErrorCode(dil);
  SetNativeErrorText(text.c_str());
}

tqexchange::ExField* CTQRecordSetEx::FieldAt(int i) const { return m_def->FieldAt(i); }

// Makes a message current without a fetch. An empty identifier is refused and the previous one
// stays.
TQLong CTQRecordSetEx::SetCursorPointer(const std::string& entryId) {
  if (entryId.empty()) return TQ_FAILURE;
  m_entryId = entryId;
  return TQ_SUCCESS;
}

// On success the caller owns the reference. The string holds raw bytes that may include zeros, so
// its size and not a terminator gives the length.
HRESULT CTQRecordSetEx::OpenCurrent(ULONG flags, IMessage** message) {
  *message = nullptr;
  IMsgStore* store = m_def->GetDatabaseEx() ? m_def->GetDatabaseEx()->GetMAPIStore() : nullptr;
  if (!store) return MAPI_E_INVALID_OBJECT;
  ULONG type = 0;
  IUnknown* opened = nullptr;
  HRESULT hr = store->OpenEntry(static_cast<ULONG>(m_entryId.size()), reinterpret_cast<const ENTRYID*>(m_entryId.data()),
                                nullptr, flags, &type, &opened);
  if (FAILED(hr)) return hr;
  if (type != MAPI_MESSAGE) {
    opened->Release();
    return MAPI_E_NOT_FOUND;
  }
  *message = static_cast<IMessage*>(opened);
  return S_OK;
}

// An insert stays on its message, and an update runs its statement again. A select reads one row,
// opens that message, asks for the m_tags properties in one call and converts them field by field,
// then derives the parent column.
TQLong CTQRecordSetEx::FetchNextRecord() {
  IMAPITable* contents = m_def->GetMAPITable();
  if (!contents) {
    Fail(0, TQ_END_OF_COLLECTION, "Statement not prepare or executed.");
    return TQ_END_OF_COLLECTION;
  }
  const TQAccessType type = m_def->GetAccessType();
  if (type == TQ_ACCESS_INSERT) {
    // The inserted message stays current for its further pieces.
    return m_entryId.empty() ? TQ_NO_MORE_ROWS : TQ_SUCCESS;
  }
  if (type != TQ_ACCESS_UPDATE && type != TQ_ACCESS_SELECT) return TQ_NO_MORE_ROWS;
  // Cleared before reading, so after the end of the set or a failed read no message is current,
  // and GetValue, PutValue and the cursor calls refuse to work on the previous one.
  m_entryId.clear();
  m_nextNeeded = 0;
  if (type == TQ_ACCESS_UPDATE) {
    TQLong rc = m_def->ExecuteSQL(0);
    // Taken over whatever the return code is, so the definition decides which message is current
    // after an update step.
    m_entryId = m_def->GetCurrentEntryId();
    return rc;
  }
  SetHasParent(false);
  SRowSet* rows = nullptr;
  // The table keeps its own position, so asking for one row each time walks through the set.
  HRESULT hr = contents->QueryRows(1, 0, &rows);
  if (FAILED(hr)) {
    // A read that failed is an error: answered as the end of the set, a
    // caller would take the messages not read for messages not there.
    Fail(hr, TQ_END_OF_COLLECTION, MapiErrorText(contents, hr, tqexchange::ErrorForm::kDashed));
    SetRowCount(0);
    return TQ_FAILURE;
  }
  if (rows->cRows == 0 || rows->aRow[0].lpProps[0].ulPropTag != PR_ENTRYID) {
    FreeProws(rows);
    SetCurrentRow(static_cast<unsigned>(-1));
    SetRowCount(0);
    return TQ_END_OF_COLLECTION;
  }
  const SBinary& eid = rows->aRow[0].lpProps[0].Value.bin;
  // The identifier lies inside the row set, so it has to be copied before the rows are freed.
  m_entryId.assign(reinterpret_cast<char*>(eid.lpb), eid.cb);
  FreeProws(rows);
  Ref<IMessage> message;
  hr = OpenCurrent(MAPI_BEST_ACCESS, message.put());
  if (FAILED(hr)) {
    Fail(hr, TQ_FAILURE, "Error retrieving Exchange Document");
    SetRowCount(0);
    return TQ_FAILURE;
  }
  TQLong result = TQ_SUCCESS;
  bool cut = false;
  if (!m_tags.empty()) {
    void* buffer = nullptr;
    if (FAILED(MAPIAllocateBuffer(static_cast<ULONG>(CbNewSPropTagArray(static_cast<ULONG>(m_tags.size()))), &buffer))) {
      Fail(1, TQ_FAILURE, "Could not Allocate Memory");
      SetRowCount(0);
      return TQ_FAILURE;
    }
    auto* tags = static_cast<SPropTagArray*>(buffer);
    tags->cValues = static_cast<ULONG>(m_tags.size());
    std::memcpy(tags->aulPropTag, m_tags.data(), sizeof(ULONG) * m_tags.size());
    ULONG count = 0;
    SPropValue* values = nullptr;
    hr = message->GetProps(tags, 0, &count, &values);
    MAPIFreeBuffer(tags);
    // GetProps answers in the order of the tags asked for, a missing property included as an error
    // entry. With equal counts, values[k] therefore belongs to m_tags[k].
    if (FAILED(hr) || count != m_tags.size()) {
      if (values) MAPIFreeBuffer(values);
      Fail(hr, TQ_FAILURE, "Could not retrieve or convert column " + MapiErrorText(message.get(), hr));
      SetRowCount(0);
      return TQ_FAILURE;
    }
    for (std::size_t k = 0; k < m_tags.size(); ++k) {
      tqexchange::ExField* f = FieldAt(m_tagFields[k]);
      if (!f) continue;
      tagTQFieldInfo& info = f->Info();
      const SPropValue& v = values[k];
      f->ResetPositions();
      f->UnSetMoreData();
      TQLong rc = TQ_SUCCESS;
      const bool error = PROP_TYPE(v.ulPropTag) == PT_ERROR;
      // A short property that is not there is null. Long ones, and short ones with another error
      // such as a value too large for GetProps, are read through GetMoreData, and its "no data" or
      // "not supported" then also becomes null.
      if (error && v.Value.err == MAPI_E_NOT_FOUND && !IsLongTag(m_tags[k])) {
        if (info.indicator) *info.indicator = TQ_NULL_DATA;
      } else if (IsLongTag(m_tags[k]) || error) {
        rc = f->GetMoreData(message.get());
        if (rc == TQ_NO_MORE_DATA || rc == TQ_NOT_SUPPORTED) {
          if (info.indicator) *info.indicator = TQ_NULL_DATA;
          rc = TQ_SUCCESS;
        }
      } else {
        // Clears the buffer so that a short value leaves no remains of the previous row behind it.
        if (info.value && info.bufferLength > 0) std::memset(info.value, 0, static_cast<std::size_t>(info.bufferLength));
        rc = f->ConvertMAPI2SQL(v);
        if (rc == TQ_NO_MORE_ROWS) rc = TQ_SUCCESS;  // an empty binary reads as null
      }
      // Result 513 does not fail the column. It is remembered in cut, the other columns are still
      // read, and the fetch as a whole then answers TQ_SUCCESS_WITH_INFO.
      if (rc == 513) {
        cut = true;
        rc = TQ_SUCCESS;
      }
      if (rc == TQ_FAILURE) {
        Fail(hr, TQ_FAILURE, "Could not retrieve or convert column [" + f->GetName() + "] " + f->GetNativeErrorText());
        result = TQ_FAILURE;
        break;
      }
    }
    MAPIFreeBuffer(values);
  }
  if (result != TQ_FAILURE && m_parentColumn >= 0) {
    tqexchange::ExField* f = FieldAt(m_parentColumn);
    SPropValue* v = nullptr;
    f->ResetPositions();
    f->UnSetMoreData();
    if (FAILED(HrGetOneProp(message.get(), PR_CONVERSATION_INDEX, &v)) || v->ulPropTag != PR_CONVERSATION_INDEX) {
      if (f->Info().indicator) *f->Info().indicator = TQ_NULL_DATA;
    } else if (v->Value.bin.cb > 22) {
      SetHasParent(true);
      ULONG n = v->Value.bin.cb;
      if ((n - 22) % 5 != 0) {
        Fail(0, TQ_FAILURE, "Invalid Conversation Index encountered: size = " + std::to_string(n));
        result = TQ_FAILURE;
      } else {
        // A shallow copy: only the length differs and the bytes still belong to v, so the
        // conversion has to come before v is freed.
        SPropValue parent = *v;
        parent.Value.bin.cb = n - 5;
        f->ConvertMAPI2SQL(parent);
      }
    } else {
      if (f->Info().indicator) *f->Info().indicator = TQ_NULL_DATA;
    }
    if (v) MAPIFreeBuffer(v);
  }
  // A conversion failure in a column also moves the row on, since the message was reached; the
  // earlier error returns leave the row number as it was.
  SetCurrentRow(GetCurrentRow() + 1);
  SetRowCount(result == TQ_FAILURE ? 0 : 1);
  if (result == TQ_SUCCESS && cut) result = TQ_SUCCESS_WITH_INFO;
  return result;
}

// Only tells whether some field still has data pending; the pieces themselves are moved by
// GetValue and PutValue.
TQLong CTQRecordSetEx::GetMoreData() {
  for (int k = 0; k < m_def->GetFieldSize(); ++k) {
    CTQField* f = m_def->GetFieldFromFields(k);
    if (f && f->MoreData()) return TQ_SUCCESS;
  }
  return TQ_NO_MORE_ROWS;
}

// Remembers the column found, not the one after it, so the same column is named until its pending
// mark goes. With fields 2 and 5 pending it answers 2 until that one is done, then 5. The column
// argument is left alone when nothing is pending.
TQLong CTQRecordSetEx::GetNeededDataColumn(unsigned& column) {
  if (m_nextNeeded > static_cast<unsigned>(m_def->GetFieldSize())) return TQ_END_OF_COLLECTION;
  for (int k = static_cast<int>(m_nextNeeded); k < m_def->GetFieldSize(); ++k) {
    CTQField* f = m_def->GetFieldFromFields(k);
    if (f && f->MoreData()) {
      m_nextNeeded = static_cast<unsigned>(k);
      column = static_cast<unsigned>(k);
      return TQ_SUCCESS;
    }
  }
  return TQ_NO_MORE_ROWS;
}

// Reads the next piece of a field that a fetch left pending. The message is reopened on each call,
// so the progress between pieces has to be kept by the field.
TQLong CTQRecordSetEx::GetValue(unsigned column) {
  if (m_def->GetAccessType() != TQ_ACCESS_SELECT) {
    Fail(1, TQ_NOT_SUPPORTED, "GetValue only supported in Select context");
    return TQ_NOT_SUPPORTED;
  }
  if (m_entryId.empty()) {
    Fail(1, TQ_NOT_SUPPORTED, "Must Fetch first before GetValue()");
    return TQ_NOT_SUPPORTED;
  }
  if (column >= static_cast<unsigned>(m_def->GetFieldSize())) {
    Fail(1, TQ_NOT_SUPPORTED, "Column Index out of Range for GetValue()");
    return TQ_NOT_SUPPORTED;
  }
  tqexchange::ExField* f = FieldAt(static_cast<int>(column));
  if (!f || !f->MoreData()) {
    // Nothing is left to read, which the caller sees as a length of 0.
    if (f && f->Info().indicator) *f->Info().indicator = 0;
    return TQ_NO_MORE_DATA;
  }
  Ref<IMessage> message;
  HRESULT hr = OpenCurrent(MAPI_BEST_ACCESS, message.put());
  if (FAILED(hr)) {
    // Dropping the mark keeps GetNeededDataColumn from naming this column again, so a caller
    // looping over pending columns comes to an end.
    f->UnSetMoreData();
    Fail(0, TQ_NOT_SUPPORTED, "Could not open Exchange Message.");
    return TQ_NOT_SUPPORTED;
  }
  TQLong rc = f->GetMoreData(message.get());
  if (rc == TQ_FAILURE || rc == TQ_NOT_SUPPORTED) f->UnSetMoreData();
  return rc;
}

TQLong CTQRecordSetEx::PutValue(unsigned column) {
  const TQAccessType t = m_def->GetAccessType();
  // A select is let through as well, so pieces can be written to the message a fetch made current.
  if (t != TQ_ACCESS_INSERT && t != TQ_ACCESS_UPDATE && t != TQ_ACCESS_SELECT) {
    Fail(1, TQ_NOT_SUPPORTED, "PutValue only supported in Insert/Update context");
    return TQ_NOT_SUPPORTED;
  }
  if (m_entryId.empty()) {
    Fail(1, TQ_NOT_SUPPORTED, "Must Fetch first before PutValue()");
    return TQ_NOT_SUPPORTED;
  }
  if (column >= static_cast<unsigned>(m_def->GetFieldSize())) {
    Fail(1, TQ_NOT_SUPPORTED, "Column Index out of Range for PutValue()");
    return TQ_NOT_SUPPORTED;
  }
  tqexchange::ExField* f = FieldAt(static_cast<int>(column));
  if (!f || !f->MoreData()) return TQ_NOT_SUPPORTED;
  Ref<IMessage> message;
  HRESULT hr = OpenCurrent(MAPI_MODIFY, message.put());
  if (FAILED(hr)) {
    Fail(0, TQ_NOT_SUPPORTED, "Could not open Exchange Message.");
    return TQ_NOT_SUPPORTED;
  }
  TQLong rc = f->PutMoreData(message.get());
  // The message is released on return and opened anew for the next piece, so body text not saved
  // here would be lost. Compressed RTF written from a temporary file is saved by WriteRtf.
  if (rc == TQ_SUCCESS && f->GetPropertyTag() == PR_BODY) {
    hr = message->SaveChanges(KEEP_OPEN_READWRITE);
    if (FAILED(hr)) {
      Fail(hr, TQ_FAILURE, "PutValue - saving - " + MapiErrorText(message.get(), hr));
      return TQ_FAILURE;
    }
  }
  if (rc == TQ_FAILURE) Fail(f->GetNativeErrorCode(), TQ_FAILURE, f->GetNativeErrorText());
  return rc;
}

// Refreshes the output fields after a save, so that values set by the store, such as the
// modification time, reach the caller. A property that cannot be read leaves its field as it was.
void CTQRecordSetEx::ReadBack(IMessage* message) {
  for (int k = 0; k < m_def->GetFieldSize(); ++k) {
    tqexchange::ExField* f = FieldAt(k);
    if (!f || f->Info().inOut != TQ_INOUT_OUT || f->GetName() == kParentColumn || IsLongTag(f->GetPropertyTag()))
      continue;
    SPropValue* v = nullptr;
    if (SUCCEEDED(HrGetOneProp(message, f->GetPropertyTag(), &v)) && PROP_TYPE(v->ulPropTag) != PT_ERROR) {
      f->ResetPositions();
      f->ConvertMAPI2SQL(*v);
    }
    if (v) MAPIFreeBuffer(v);
  }
}

// Writes the selected fields into the current message: nulls delete, long values are streamed, the
// rest is set one by one. Recipients follow from the collected values, then the save, then
// ReadBack.
TQLong CTQRecordSetEx::CursorUpdate() {
  if (GetCurrentRow() == 0) {
    Fail(1, 0, "Must Fetch first before update");
    SetRowCount(0);
    return TQ_FAILURE;
  }
  if (m_entryId.empty()) {
    Fail(1, 0, "Error Invalid Cursor state for Update");
    SetRowCount(0);
    return TQ_FAILURE;
  }
  Ref<IMessage> message;
  HRESULT hr = OpenCurrent(MAPI_MODIFY, message.put());
  if (FAILED(hr)) {
    Fail(hr, TQ_FAILURE, "Cursor Update - can not open message - " + MapiErrorName(hr));
    SetRowCount(0);
    return TQ_FAILURE;
  }
  TQLong result = TQ_SUCCESS;
  void* root = nullptr;
  if (FAILED(MAPIAllocateBuffer(static_cast<ULONG>(sizeof(SPropValue) * (m_columns + 1)), &root))) {
    Fail(1, TQ_FAILURE, "Could not Allocate Memory");
    return TQ_FAILURE;
  }
  auto* values = static_cast<SPropValue*>(root);
  // BuildRecipients later looks at the whole array, so the slots of skipped columns must hold
  // zeros and not leftover memory.
  std::memset(values, 0, sizeof(SPropValue) * (m_columns + 1));
  // A selection that holds fields going into the store (the kernel's: the
  // other side's new values beside the found message's current ones, under
  // the same names) writes those alone; writing the fetched ones too would
  // put the message's old values back, or delete a property fetched as
  // null. A selection of fetched fields only writes what the caller put
  // into their buffers.
  bool incoming = false;
  for (unsigned k = 0; k < m_columns && !incoming; ++k)
    if (tqexchange::ExField* f = FieldAt(static_cast<int>(k))) incoming = f->Info().inOut == TQ_INOUT_IN;
  for (unsigned k = 0; k < m_columns && result == TQ_SUCCESS; ++k) {
    tqexchange::ExField* f = FieldAt(static_cast<int>(k));
    if (!f) continue;
    if (incoming && f->Info().inOut != TQ_INOUT_IN) continue;
    f->ResetPositions();
    const ULONG tag = f->GetPropertyTag();
    // The store keeps the times and the thread; every other selected
    // column carries the caller's new value.
    if (tag == PR_CREATION_TIME || tag == PR_LAST_MODIFICATION_TIME || tag == PR_NULL) continue;
    tagTQFieldInfo& info = f->Info();
    if (info.indicator && *info.indicator == TQ_NULL_DATA) {
      SizedSPropTagArray<2> del = {1, {tag, 0}};
      // Body and compressed RTF are two forms of the same text, so a null in either removes both;
      // the one left behind would otherwise still supply the old text.
      if (tag == PR_BODY || tag == PR_RTF_COMPRESSED) del = {2, {PR_BODY, PR_RTF_COMPRESSED}};
      message->DeleteProps(reinterpret_cast<const SPropTagArray*>(&del), nullptr);
      continue;
    }
    if (IsLongTag(tag)) {
      f->UnSetMoreData();
      if (f->PutMoreData(message.get()) == TQ_FAILURE) {
        Fail(f->GetNativeErrorCode(), TQ_FAILURE, "Cursor Update field [" + f->GetName() + "] " + f->GetNativeErrorText());
        result = TQ_FAILURE;
      }
      continue;
    }
    values[k].ulPropTag = tag;
    TQLong rc = f->ConvertSQL2MAPI(values, message.get(), k, false);
    if (rc == TQ_FAILURE) {
      Fail(1, TQ_FAILURE, "Cursor Update field [" + f->GetName() + "] " + f->GetNativeErrorText());
      result = TQ_FAILURE;
      break;
    }
    // The conversion produced nothing to store. Marking the slot PR_NULL keeps BuildRecipients
    // from taking it for a real value.
    if (rc == TQ_NO_MORE_ROWS) {
      values[k].ulPropTag = PR_NULL;
      continue;
    }
    // The store computes these display lists from the recipient table, so they are not set as
    // properties. Their values stay in the array for BuildRecipients below.
    if (tag == PR_DISPLAY_TO || tag == PR_DISPLAY_CC || tag == PR_DISPLAY_BCC) continue;
    SPropProblemArray* problems = nullptr;
    hr = message->SetProps(1, &values[k], &problems);
    // SetProps can return success and still reject the property, which shows only in the problem
    // array.
    bool problem = problems && problems->cProblem > 0;
    if (problems) MAPIFreeBuffer(problems);
    if (FAILED(hr) || problem) {
      Fail(hr, result, "Cursor Update field [" + f->GetName() + "]" +
                           tqexchange::LastErrorOf(message.get(), hr, tqexchange::ErrorForm::kDashed) + MapiErrorName(hr));
      result = TQ_FAILURE;
    }
  }
  if (result == TQ_SUCCESS) {
    ADRLIST* recipients = nullptr;
    hr = CTQAccessDefEx::BuildRecipients(values, m_columns, &recipients);
    // Only S_OK comes with a list to apply; another success code leaves the recipients as they
    // are. With flags 0, ModifyRecipients replaces the existing recipients by the list.
    if (hr == S_OK) {
      hr = message->ModifyRecipients(0, recipients);
      FreePadrlist(recipients);
    }
    if (FAILED(hr)) {
      Fail(hr, TQ_FAILURE, "Cursor Update recipients " + MapiErrorText(message.get(), hr));
      result = TQ_FAILURE;
    }
  }
  MAPIFreeBuffer(root);
  // Saved only when the columns and the recipients have gone in; otherwise the message is released
  // without this save, and properties set on it so far are dropped.
  if (result == TQ_SUCCESS) {
    hr = message->SaveChanges(KEEP_OPEN_READWRITE);
    if (FAILED(hr)) {
      Fail(hr, TQ_FAILURE, "Cursor Update - saving - " + MapiErrorText(message.get(), hr));
      result = TQ_FAILURE;
    } else {
      ReadBack(message.get());
    }
  }
  SetRowCount(result == TQ_FAILURE ? 0 : 1);
  return result;
}

// Deletes through the folder and not the message, so nothing has to be opened. The entry list
// points straight into m_entryId, which must stay unchanged until the call returns.
TQLong CTQRecordSetEx::CursorDelete() {
  if (m_entryId.empty()) {
    Fail(1, TQ_FAILURE, "Must Fetch first before update");
    SetRowCount(0);
    return TQ_FAILURE;
  }
  IMAPIFolder* folder = m_def->GetFolder();
  SBinary eid{static_cast<ULONG>(m_entryId.size()), reinterpret_cast<BYTE*>(m_entryId.data())};
  ENTRYLIST list{1, &eid};
  HRESULT hr = folder ? folder->DeleteMessages(&list, 0, nullptr, 0) : MAPI_E_INVALID_OBJECT;
  if (FAILED(hr)) {
    Fail(hr, TQ_FAILURE, "Cursor Update failed " + MapiErrorText(folder, hr, tqexchange::ErrorForm::kDashed));
    SetRowCount(0);
    return TQ_FAILURE;
  }
  // The identifier now names a deleted message; clearing it makes a second delete or an update
  // fail until another message becomes current.
  m_entryId.clear();
  SetRowCount(1);
  return TQ_SUCCESS;
}

// Packs the temporary file into the compressed RTF property, reads the plain text back out of it,
// stores that as the body, synchronises the two and saves. Each step needs the one before it to be
// committed, and the first failure ends the work.
TQLong CTQRecordSetEx::WriteRtf(IMessage* message, tqexchange::ExField* rtf) {
  const std::string path = rtf->Info().tempFile;
  auto fatal = [&](HRESULT hr, const std::string& text) {
    Fail(hr, TQ_FAILURE, text);
    return TQ_FAILURE;
  };
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return fatal(1, "Fatal Error: Temporary RTF File open failed");
  // Closes the file on each return path, so that UpdateValue can remove it afterwards; an open
  // file could not be deleted on Windows.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, &std::fclose);
  std::shared_ptr<tqexchange::PropertyStream> stream;
  HRESULT hr = tqexchange::OpenPropertyStream(message, PR_RTF_COMPRESSED, true, true, &stream);
  if (FAILED(hr)) return fatal(hr, "Fatal Error: Could not open Interface to RTF stream");
  std::unique_ptr<tqlzfu::CodecStream> writer;
  hr = tqlzfu::CreateRTFCodecStream(stream, tqlzfu::kModify, &writer);
  if (FAILED(hr)) return fatal(hr, "Fatal Error: Uncompress stream open failed");
  char buffer[4096];
  for (;;) {
    std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
    if (n == 0) break;
    std::uint32_t written = 0;
    hr = writer->Write(buffer, static_cast<std::uint32_t>(n), &written);
    // A write that takes fewer bytes than offered is a failure too, even with a success code, as
    // the RTF would be missing a part.
    if (FAILED(hr) || written != n) return fatal(FAILED(hr) ? hr : MAPI_E_NOT_ENOUGH_DISK, "Fatal Error: writing the RTF failed");
  }
  if (std::ferror(file)) return fatal(1, "Fatal Error: Temporary RTF File read failed");
  // The order matters: the codec passes its remaining output to the property stream first, and
  // only then is that stream committed. Both are closed before the property is opened again for
  // reading.
  hr = writer->Commit(0);
  writer.reset();
  if (SUCCEEDED(hr)) hr = stream->Commit(0);
  stream.reset();
  if (FAILED(hr)) return fatal(hr, "Fatal Error: committing the RTF failed " + MapiErrorName(hr));
  // The body follows the new RTF.
  std::shared_ptr<tqexchange::PropertyStream> rtfIn;
  hr = tqexchange::OpenPropertyStream(message, PR_RTF_COMPRESSED, false, false, &rtfIn);
  std::unique_ptr<tqrtf::RtfTextReader> reader;
  if (SUCCEEDED(hr)) hr = tqrtf::OpenRTFReadStream(rtfIn, &reader);
  std::string text;
  if (SUCCEEDED(hr)) hr = tqrtf::RtfTextReader::ReadAllText(*reader, &text);
  if (FAILED(hr)) return fatal(hr, "Fatal Error: the new RTF could not be read " + MapiErrorName(hr));
  std::shared_ptr<tqexchange::PropertyStream> body;
  hr = tqexchange::OpenPropertyStream(message, PR_BODY, true, true, &body);
  std::uint32_t written = 0;
  // An RTF without text skips the write but still commits the body stream.
  if (SUCCEEDED(hr) && !text.empty()) hr = body->Write(text.data(), static_cast<std::uint32_t>(text.size()), &written);
  if (SUCCEEDED(hr)) hr = body->Commit(0);
  body.reset();
  if (FAILED(hr)) return fatal(hr, "Fatal Error: the body could not be written " + MapiErrorName(hr));
  tqexchange::MessageSync sync(message);
  bool updated = false;
  hr = tqrtf::SyncRTFAndBody(sync, tqrtf::kSyncRtfChanged, &updated);
  if (FAILED(hr)) return fatal(hr, "Fatal Error: RTF and body synchronisation failed " + MapiErrorName(hr));
  // The streams have changed only the open message; this call makes the result permanent. A
  // failure further up therefore leaves the stored message as it was.
  hr = message->SaveChanges(KEEP_OPEN_READWRITE);
  if (FAILED(hr)) return fatal(hr, "Fatal Error: saving the message failed " + MapiErrorText(message, hr));
  return TQ_SUCCESS;
}

// Ends a write done in pieces: turns a gathered RTF file into the property, then gives the caller
// the message's modification time.
TQLong CTQRecordSetEx::UpdateValue() {
  if (m_entryId.empty()) {
    Fail(1, TQ_FAILURE, "Fatal Error: UpdateValue without Insert/Update Context");
    return TQ_FAILURE;
  }
  tqexchange::ExField* modified = nullptr;
  tqexchange::ExField* rtf = nullptr;
  for (int k = 0; k < m_def->GetFieldSize(); ++k) {
    tqexchange::ExField* f = FieldAt(k);
    if (!f) continue;
    // The two fields are told apart by direction: the modification time counts only as an output,
    // the RTF only when it is not a pure output.
    if (f->Info().inOut == TQ_INOUT_OUT && f->GetPropertyTag() == PR_LAST_MODIFICATION_TIME) modified = f;
    if (f->Info().inOut != TQ_INOUT_OUT && f->GetPropertyTag() == PR_RTF_COMPRESSED) rtf = f;
  }
  Ref<IMessage> message;
  HRESULT hr = OpenCurrent(MAPI_MODIFY, message.put());
  if (FAILED(hr)) {
    Fail(hr, TQ_FAILURE, "Fatal Error: the message could not be opened " + MapiErrorName(hr));
    return TQ_FAILURE;
  }
  TQLong result = TQ_SUCCESS;
  if (rtf && !rtf->Info().tempFile.empty()) {
    result = WriteRtf(message.get(), rtf);
    // Removed and forgotten whether the write succeeded or not, so a second call neither finds the
    // file nor writes it again.
    std::remove(rtf->Info().tempFile.c_str());
    rtf->Info().tempFile.clear();
  }
  if (modified) {
    SizedSPropTagArray<2> times = {2, {PR_LAST_MODIFICATION_TIME, PR_CREATION_TIME}};
    ULONG count = 0;
    SPropValue* v = nullptr;
    // Read after WriteRtf has saved, so the time reflects that save. The count of 2 is what makes
    // v[0] and v[1] both usable below.
    if (SUCCEEDED(message->GetProps(times.get(), 0, &count, &v)) && count == 2) {
      // Falls back to the creation time when the modification time is missing or zero. If the
      // creation time is missing as well, the field keeps its content and the call does not fail
      // for it.
      const SPropValue& use =
          v[0].ulPropTag == PR_LAST_MODIFICATION_TIME && FileTimeTicks(v[0].Value.ft) != 0 ? v[0] : v[1];
      modified->ResetPositions();
      if (PROP_TYPE(use.ulPropTag) != PT_ERROR) modified->ConvertMAPI2SQL(use);
    }
    if (v) MAPIFreeBuffer(v);
  }
  return result;
}
