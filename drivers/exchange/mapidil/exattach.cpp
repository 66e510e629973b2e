// Attachments of the current message to and from files. Detached files are
// made in the current directory with the prefix "TQT"; the caller owns the
// attachment objects it receives.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "drivers/exchange/mapidil/exaccessdef.h"
#include "drivers/exchange/mapidil/exmapierror.h"
#include "drivers/exchange/mapidil/exrecordset.h"
#include "foundation/ctqutils/tqresult.h"
#include "platform/mapi/extended/internal.h"

using namespace tqmapix;
using tqmapix::impl::Ref;
using tqexchange::MapiErrorName;
using tqexchange::MapiErrorText;

namespace {

// GetProps leaves an entry with an error tag in the slot of a property it cannot supply, so the
// tag is compared before the string pointer is read. A missing name comes back as an empty string.
std::string TextProp(const SPropValue& v, ULONG tag) {
  return v.ulPropTag == tag && v.Value.lpszA ? std::string(v.Value.lpszA) : std::string();
}

// Reading tries the object property as a docfile stream first, whatever the method, and falls back
// to the binary property. Writing makes one attempt: the object property for ATTACH_OLE and the
// binary property for the other methods. The stream is set only on success, and the caller must
// release it.
HRESULT OpenData(IAttach* attach, ULONG method, bool write, IStream** stream) {
  IUnknown* unknown = nullptr;
  ULONG mode = (write ? STGM_READWRITE | STGM_CREATE : STGM_READ) | STGM_SHARE_EXCLUSIVE;
  ULONG flags = write ? MAPI_CREATE | MAPI_MODIFY | MAPI_DEFERRED_ERRORS : 0;
  // The failing start value lets the second attempt run when the first is skipped, as when writing
  // an attachment that is not OLE.
  HRESULT hr = E_FAIL;
  if (method == ATTACH_OLE || !write) hr = attach->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IStreamDocfile, mode, flags, &unknown);
  if (FAILED(hr) && (method != ATTACH_OLE || !write))
    hr = attach->OpenProperty(PR_ATTACH_DATA_BIN, &IID_IStream, mode, flags, &unknown);
  if (FAILED(hr)) return hr;
  *stream = static_cast<IStream*>(unknown);
  return S_OK;
}

// Copies the file into the stream in pieces of 4096 bytes; a short write
// means the store is full.
HRESULT CopyFileIn(const std::string& path, IStream* stream) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return MAPI_E_NOT_FOUND;
  std::fseek(f, 0, SEEK_END);
  long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  // The size is set before the first write, so a full store can refuse early and no bytes of
  // longer old data remain behind the new. An empty file gets size 0, leaves the loop at once and
  // still succeeds.
  HRESULT hr = size >= 0 ? stream->SetSize(static_cast<std::uint64_t>(size)) : E_FAIL;
  char buffer[4096];
  while (SUCCEEDED(hr)) {
    std::size_t n = std::fread(buffer, 1, sizeof buffer, f);
    if (n == 0) break;
    ULONG written = 0;
    hr = stream->Write(buffer, static_cast<ULONG>(n), &written);
    if (SUCCEEDED(hr) && written < n) hr = MAPI_E_NOT_ENOUGH_DISK;
  }
  // fread returns 0 both at the end of the file and on a read error; ferror tells them apart, so a
  // partly read file is not committed.
  if (SUCCEEDED(hr) && std::ferror(f)) hr = E_FAIL;
  std::fclose(f);
  if (SUCCEEDED(hr)) hr = stream->Commit(0);
  return hr;
}

// Used by AttachFile when the store offers no stream. On a read error the string may hold part of
// the file, so it counts only when the result is true.
bool ReadWholeFile(const std::string& path, std::string& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buffer[4096];
  out.clear();
  for (;;) {
    std::size_t n = std::fread(buffer, 1, sizeof buffer, f);
    if (n == 0) break;
    out.append(buffer, n);
  }
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

}  // namespace

// Failures before the loop end the call. Inside it, an attachment that cannot be opened or copied
// is recorded through Fail and skipped, and the result is still TQ_SUCCESS, so the array may hold
// fewer entries than the message has attachments.
TQLong CTQRecordSetEx::DetachFile(TQAttachArray& attachments) {
  if (m_entryId.empty()) {
    Fail(1, TQ_FAILURE, "Record set must be positioned first");
    return TQ_FAILURE;
  }
  Ref<IMessage> message;
  HRESULT hr = OpenCurrent(MAPI_BEST_ACCESS, message.put());
  if (FAILED(hr)) {
    Fail(hr, TQ_FAILURE, MapiErrorText(m_def->GetFolder(), hr));
    return TQ_FAILURE;
  }
  Ref<IMAPITable> table;
  hr = message->GetAttachmentTable(MAPI_DEFERRED_ERRORS, table.put());
  SizedSPropTagArray<1> numbers = {1, {PR_ATTACH_NUM}};
  SRowSet* rows = nullptr;
  if (SUCCEEDED(hr)) hr = HrQueryAllRows(table.get(), numbers.get(), nullptr, nullptr, 0, &rows);
  if (FAILED(hr)) {
    Fail(hr, TQ_FAILURE, MapiErrorText(message.get(), hr));
    return TQ_FAILURE;
  }
  std::vector<char> buffer(8192);
  for (ULONG r = 0; r < rows->cRows; ++r) {
    if (rows->aRow[r].lpProps[0].ulPropTag != PR_ATTACH_NUM) continue;
    Ref<IAttach> attach;
    hr = message->OpenAttach(rows->aRow[r].lpProps[0].Value.ul, nullptr, 0, attach.put());
    if (FAILED(hr)) {
      Fail(hr, TQ_FAILURE, MapiErrorText(message.get(), hr));
      continue;
    }
    SizedSPropTagArray<3> tags = {3, {PR_ATTACH_METHOD, PR_ATTACH_FILENAME, PR_ATTACH_LONG_FILENAME}};
    ULONG count = 0;
    SPropValue* v = nullptr;
    // A missing property does not make GetProps fail; it still returns three entries, in the order
    // of the tags. The names are copied out of the block before it is freed.
    if (FAILED(attach->GetProps(tags.get(), 0, &count, &v)) || count != 3) {
      if (v) MAPIFreeBuffer(v);
      continue;
    }
    // Without a method the value becomes NO_ATTACHMENT, which the range test below drops together
    // with unknown methods.
    ULONG method = v[0].ulPropTag == PR_ATTACH_METHOD ? v[0].Value.ul : NO_ATTACHMENT;
    std::string name = TextProp(v[2], PR_ATTACH_LONG_FILENAME);
    if (name.empty()) name = TextProp(v[1], PR_ATTACH_FILENAME);
    MAPIFreeBuffer(v);
    if (method < 1 || method > 6) continue;
    Ref<IStream> data;
    hr = OpenData(attach.get(), method, false, data.put());
    if (FAILED(hr)) {
      Fail(hr, TQ_FAILURE, MapiErrorText(attach.get(), hr));
      continue;
    }
    // mkstemp creates the file and replaces the six X characters in place, so path holds the real
    // name from here on. The array must therefore be writable.
    char path[] = "./TQTXXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
      Fail(1, TQ_FAILURE, "Could not create a temporary file for attachment <" + name + ">");
      continue;
    }
    std::FILE* out = fdopen(fd, "wb");
    bool ok = out != nullptr;
    while (ok) {
      ULONG got = 0;
      hr = data->Read(buffer.data(), static_cast<ULONG>(buffer.size()), &got);
      if (FAILED(hr) || got == 0) {
        ok = SUCCEEDED(hr);
        break;
      }
      ok = std::fwrite(buffer.data(), 1, got, out) == got;
    }
    // fclose stands first in the expression so that the file is closed even after a failed write,
    // and because flushing the last bytes can itself fail. It also closes the descriptor, which
    // needs its own close only when fdopen failed.
    if (out) ok = std::fclose(out) == 0 && ok;
    else close(fd);
    if (!ok) {
      std::remove(path);
      Fail(hr, TQ_FAILURE, "Could not copy attachment <" + name + "> " + MapiErrorName(hr));
      continue;
    }
    // Type 2 marks an OLE attachment; AttachFile tests for the same number when the object is
    // written back.
    auto* a = new CTQAttach(method == ATTACH_OLE ? 2 : TQ_ATTACH_FILE);
    a->PutAttachName(name);
    a->PutAttachPath(path);
    attachments.push_back(a);
  }
  FreeProws(rows);
  return TQ_SUCCESS;
}

// Replaces the whole set: the existing attachments are deleted, then one is created for each
// non-null entry, so an empty array leaves the message with none. Nothing becomes permanent until
// the message itself is saved near the end, which lets each earlier failure simply return.
TQLong CTQRecordSetEx::AttachFile(TQAttachArray& attachments) {
  if (m_entryId.empty()) {
    Fail(1, TQ_FAILURE, "Record set must be positioned first");
    return TQ_FAILURE;
  }
  Ref<IMessage> message;
  HRESULT hr = OpenCurrent(MAPI_MODIFY, message.put());
  if (FAILED(hr)) {
    Fail(hr, TQ_FAILURE, MapiErrorText(m_def->GetFolder(), hr));
    return TQ_FAILURE;
  }
  auto fail = [&](HRESULT code, const std::string& text) {
    Fail(code, TQ_FAILURE, text);
    return TQ_FAILURE;
  };
  Ref<IMAPITable> table;
  hr = message->GetAttachmentTable(MAPI_DEFERRED_ERRORS, table.put());
  SizedSPropTagArray<1> numbers = {1, {PR_ATTACH_NUM}};
  SRowSet* rows = nullptr;
  if (SUCCEEDED(hr)) hr = HrQueryAllRows(table.get(), numbers.get(), nullptr, nullptr, 0, &rows);
  if (FAILED(hr)) return fail(hr, "Cursor Update failed " + MapiErrorText(message.get(), hr));
  // The rows were fetched before the first deletion, so deleting does not disturb the walk. The
  // loop stops at the first failure, and the rows are freed before that failure is reported.
  for (ULONG r = 0; r < rows->cRows && SUCCEEDED(hr); ++r)
    hr = message->DeleteAttach(rows->aRow[r].lpProps[0].Value.ul, 0, nullptr, 0);
  FreeProws(rows);
  table.reset();
  if (FAILED(hr)) return fail(hr, "Cursor Update failed " + MapiErrorText(message.get(), hr));
  for (CTQAttach* a : attachments) {
    if (!a) continue;
    Ref<IAttach> attach;
    ULONG number = 0;
    hr = message->CreateAttach(nullptr, 0, &number, attach.put());
    if (FAILED(hr)) return fail(hr, "Cursor Update failed " + MapiErrorText(message.get(), hr));
    std::string name = a->GetAttachName();
    const bool ole = a->GetAttachType() == 2;
    SPropValue props[3]{};
    props[0].ulPropTag = PR_ATTACH_METHOD;
    props[0].Value.l = ole ? ATTACH_OLE : ATTACH_BY_VALUE;
    props[1].ulPropTag = PR_ATTACH_FILENAME;
    props[1].Value.lpszA = name.data();
    props[2].ulPropTag = PR_ATTACH_LONG_FILENAME;
    props[2].Value.lpszA = name.data();
    // An OLE attachment gets just its method here, as the count of 1 cuts off the two names; other
    // attachments get all three properties.
    hr = attach->SetProps(ole ? 1 : 3, props, nullptr);
    // An OLE attachment without a path is saved with no data. For the other methods the path is
    // needed: an empty one fails in CopyFileIn with MAPI_E_NOT_FOUND.
    if (SUCCEEDED(hr) && (!ole || !a->GetAttachPath().empty())) {
      Ref<IStream> data;
      hr = OpenData(attach.get(), ole ? ATTACH_OLE : ATTACH_BY_VALUE, true, data.put());
      if (SUCCEEDED(hr)) {
        // If the store cannot give a stream on the binary property, the file is read into memory
        // and set as one property value. Other errors are kept and fail the call.
        hr = CopyFileIn(a->GetAttachPath(), data.get());
      } else if (!ole && (hr == MAPI_E_NO_SUPPORT || hr == E_NOINTERFACE)) {
        std::string bytes;
        if (!ReadWholeFile(a->GetAttachPath(), bytes)) {
          hr = MAPI_E_NOT_FOUND;
        } else {
          SPropValue bin{};
          bin.ulPropTag = PR_ATTACH_DATA_BIN;
          bin.Value.bin.cb = static_cast<ULONG>(bytes.size());
          bin.Value.bin.lpb = reinterpret_cast<BYTE*>(bytes.data());
          hr = attach->SetProps(1, &bin, nullptr);
        }
      }
    }
    // The attachment must be saved before its message: MAPI keeps its changes in the open message,
    // and the message's own SaveChanges then writes them to the store.
    if (SUCCEEDED(hr)) hr = attach->SaveChanges(0);
    // One attachment that cannot be written fails the whole operation; the
    // message is not saved, so it keeps the attachments it had.
    if (FAILED(hr))
      return fail(hr, "Cursor Update failed - attachment <" + name + "> " + MapiErrorText(attach.get(), hr));
  }
  hr = message->SaveChanges(KEEP_OPEN_READWRITE);
  if (FAILED(hr)) return fail(hr, "Cursor Update failed " + MapiErrorText(message.get(), hr));
  // The written message is released and opened again, so ReadBack works from what the store now
  // holds.
  message.reset();
  Ref<IMessage> reopened;
  hr = OpenCurrent(MAPI_BEST_ACCESS, reopened.put());
  if (FAILED(hr)) return fail(hr, MapiErrorText(m_def->GetFolder(), hr));
  ReadBack(reopened.get());
  return TQ_SUCCESS;
}
