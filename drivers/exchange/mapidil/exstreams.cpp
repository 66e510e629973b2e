// Property streams as byte streams, and a message as the synchronisation sees it.
#include "drivers/exchange/mapidil/exstreams.h"

#include <algorithm>

#include "platform/mapi/extended/internal.h"

using namespace tqmapix;
using tqmapix::impl::Ref;

namespace tqexchange {

// Wraps MAPI property streams as byte streams and shows one open message to the body
// synchronisation. Streams for the compressed RTF and the plain body come from OpenPropertyStream,
// whose PropertyStream owns the reference and releases it here. Sync values and attachment
// positions go through property calls on the borrowed message pointer instead. Results are
// HRESULTs handed on, except where a missing property has a meaning of its own. The message itself
// is not saved, so the caller must save it to keep the changes.
PropertyStream::~PropertyStream() {
  if (m_stream) m_stream->Release();
}

// The end of the stream shows as a count below n, not in the result. The local count is there
// because got may be null.
tqlzfu::Result PropertyStream::Read(void* buffer, std::uint32_t n, std::uint32_t* got) {
  ULONG read = 0;
  HRESULT hr = m_stream->Read(buffer, n, &read);
  if (got) *got = read;
  // S_FALSE is a success code; folding it into S_OK lets callers compare with S_OK.
  return hr == S_FALSE ? S_OK : hr;
}

tqlzfu::Result PropertyStream::Write(const void* buffer, std::uint32_t n, std::uint32_t* written) {
  ULONG done = 0;
  HRESULT hr = m_stream->Write(buffer, n, &done);
  if (written) *written = done;
  return hr;
}

// The cast passes the origin's number straight on, so SeekOrigin must keep the numbering of
// STREAM_SEEK_SET, STREAM_SEEK_CUR and STREAM_SEEK_END.
tqlzfu::Result PropertyStream::Seek(std::int64_t offset, tqlzfu::SeekOrigin origin, std::uint64_t* position) {
  return m_stream->Seek(offset, static_cast<ULONG>(origin), position);
}

tqlzfu::Result PropertyStream::Commit(std::uint32_t flags) { return m_stream->Commit(flags); }

// The result pointer is cleared first and set last, so after a failure the caller holds no stream.
HRESULT OpenPropertyStream(IMAPIProp* object, ULONG tag, bool write, bool truncate,
                           std::shared_ptr<PropertyStream>* out) {
  out->reset();
  IUnknown* unknown = nullptr;
  HRESULT hr;
  if (!write) {
    // With deferred errors the provider may report a failure at a later call on the stream rather
    // than here.
    hr = object->OpenProperty(tag, &IID_IStream, STGM_READ | STGM_SHARE_EXCLUSIVE, MAPI_DEFERRED_ERRORS, &unknown);
  } else {
    ULONG flags = MAPI_MODIFY | (truncate ? MAPI_CREATE : 0);
    hr = object->OpenProperty(tag, &IID_IStream, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, flags, &unknown);
    // MAPI_CREATE discards an existing value, so without truncate the first try leaves it out.
    // Only a property that is really missing is opened again with it.
    if (hr == MAPI_E_NOT_FOUND && !truncate)
      hr = object->OpenProperty(tag, &IID_IStream, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, flags | MAPI_CREATE,
                                &unknown);
  }
  if (FAILED(hr)) return hr;
  // From here the wrapper owns the reference, so the early return below releases it.
  auto stream = std::make_shared<PropertyStream>(static_cast<IStream*>(unknown));
  if (write && truncate) {
    // Without this, writing 10 bytes over an old value of 100 could leave 90 old bytes behind.
    hr = stream->get()->SetSize(0);
    if (FAILED(hr)) return hr;
  }
  *out = std::move(stream);
  return S_OK;
}

namespace {

// The order is a contract: ReadSyncProperties reads its results by these positions, and
// DeleteSyncProperties takes entries 1 to 5, leaving out the in-sync flag at 0.
const ULONG kSyncTags[] = {PR_RTF_IN_SYNC, PR_RTF_SYNC_BODY_CRC, PR_RTF_SYNC_BODY_COUNT, PR_RTF_SYNC_BODY_TAG,
                           PR_RTF_SYNC_PREFIX_COUNT, PR_RTF_SYNC_TRAILING_COUNT};

}  // namespace

// GetProps answers in the order asked and puts an error-typed tag where a value is missing, which
// is still a success. Comparing each tag therefore tells a stored value from an absent one, and
// the has flags pass that on.
tqlzfu::Result MessageSync::ReadSyncProperties(tqrtf::StoredSync* out) {
  *out = tqrtf::StoredSync{};
  SizedSPropTagArray<6> tags = {6, {kSyncTags[0], kSyncTags[1], kSyncTags[2], kSyncTags[3], kSyncTags[4], kSyncTags[5]}};
  ULONG count = 0;
  SPropValue* v = nullptr;
  HRESULT hr = m_message->GetProps(tags.get(), 0, &count, &v);
  if (FAILED(hr)) return hr;
  if (count == 6) {
    if (v[0].ulPropTag == PR_RTF_IN_SYNC) out->hasInSync = true, out->inSync = v[0].Value.b != 0;
    if (v[1].ulPropTag == PR_RTF_SYNC_BODY_CRC) out->hasCrc = true, out->crc = v[1].Value.ul;
    if (v[2].ulPropTag == PR_RTF_SYNC_BODY_COUNT) out->hasCount = true, out->count = v[2].Value.ul;
    if (v[3].ulPropTag == PR_RTF_SYNC_BODY_TAG) {
      out->hasTag = true;
      out->tag = v[3].Value.lpszA;
    } else if (PROP_TYPE(v[3].ulPropTag) == PT_ERROR) {
      // Only the body tag keeps its error code, so the caller can see why it could not be read.
      out->tagError = v[3].Value.err;
    }
    if (v[4].ulPropTag == PR_RTF_SYNC_PREFIX_COUNT) out->hasPrefix = true, out->prefixCount = v[4].Value.ul;
    if (v[5].ulPropTag == PR_RTF_SYNC_TRAILING_COUNT) out->hasTrailing = true, out->trailingCount = v[5].Value.ul;
  }
  MAPIFreeBuffer(v);
  return S_OK;
}

tqlzfu::Result MessageSync::WriteSyncProperties(const tqrtf::SyncRecord& record) {
  // The property value needs a mutable char pointer; this copy supplies it and must live until
  // SetProps returns.
  std::string tag = record.tag;
  SPropValue v[6]{};
  v[0].ulPropTag = PR_RTF_IN_SYNC, v[0].Value.b = 1;
  v[1].ulPropTag = PR_RTF_SYNC_BODY_CRC, v[1].Value.ul = record.crc;
  v[2].ulPropTag = PR_RTF_SYNC_BODY_COUNT, v[2].Value.ul = record.count;
  v[3].ulPropTag = PR_RTF_SYNC_BODY_TAG, v[3].Value.lpszA = tag.data();
  v[4].ulPropTag = PR_RTF_SYNC_PREFIX_COUNT, v[4].Value.ul = record.prefixCount;
  v[5].ulPropTag = PR_RTF_SYNC_TRAILING_COUNT, v[5].Value.ul = record.trailingCount;
  return m_message->SetProps(6, v, nullptr);
}

tqlzfu::Result MessageSync::SetInSync(bool inSync) {
  SPropValue v{};
  v.ulPropTag = PR_RTF_IN_SYNC;
  v.Value.b = inSync ? 1 : 0;
  return m_message->SetProps(1, &v, nullptr);
}

// PR_RTF_IN_SYNC stays on the message; SetInSync is the way to change it.
tqlzfu::Result MessageSync::DeleteSyncProperties() {
  SizedSPropTagArray<5> tags = {5, {kSyncTags[1], kSyncTags[2], kSyncTags[3], kSyncTags[4], kSyncTags[5]}};
  return m_message->DeleteProps(tags.get(), nullptr);
}

tqlzfu::Result MessageSync::OpenRtf(std::shared_ptr<tqlzfu::ByteStream>* out) {
  std::shared_ptr<PropertyStream> s;
  HRESULT hr = OpenPropertyStream(m_message, PR_RTF_COMPRESSED, false, false, &s);
  // Absent RTF gets the codec's own code, so the synchronisation can tell it from a real failure.
  if (FAILED(hr)) return hr == MAPI_E_NOT_FOUND ? tqlzfu::kNotFound : hr;
  *out = s;
  return S_OK;
}

tqlzfu::Result MessageSync::CreateRtf(std::shared_ptr<tqlzfu::ByteStream>* out) {
  std::shared_ptr<PropertyStream> s;
  HRESULT hr = OpenPropertyStream(m_message, PR_RTF_COMPRESSED, true, true, &s);
  if (FAILED(hr)) return hr;
  *out = s;
  return S_OK;
}

tqlzfu::Result MessageSync::DeleteRtf() {
  SizedSPropTagArray<1> tags = {1, {PR_RTF_COMPRESSED}};
  return m_message->DeleteProps(tags.get(), nullptr);
}

// A message without a body gives an empty string and success. After a failed read the string holds
// the pieces read so far.
tqlzfu::Result MessageSync::ReadBody(std::string* body) {
  body->clear();
  std::shared_ptr<PropertyStream> s;
  HRESULT hr = OpenPropertyStream(m_message, PR_BODY, false, false, &s);
  if (hr == MAPI_E_NOT_FOUND) return S_OK;
  if (FAILED(hr)) return hr;
  char buffer[4096];
  for (;;) {
    std::uint32_t got = 0;
    hr = s->Read(buffer, sizeof buffer, &got);
    if (FAILED(hr)) return hr;
    // Only a count of zero ends the loop, as a short read need not be the last. A body of 5000
    // bytes can arrive as 4096, 904 and 0.
    if (got == 0) break;
    body->append(buffer, got);
  }
  return S_OK;
}

tqlzfu::Result MessageSync::CreateBody(std::shared_ptr<tqlzfu::ByteStream>* out) {
  std::shared_ptr<PropertyStream> s;
  HRESULT hr = OpenPropertyStream(m_message, PR_BODY, true, true, &s);
  if (FAILED(hr)) return hr;
  *out = s;
  return S_OK;
}

tqlzfu::Result MessageSync::ReadAttachments(std::vector<Attachment>* out, bool* kept) {
  out->clear();
  *kept = false;
  Ref<IMAPITable> table;
  HRESULT hr = m_message->GetAttachmentTable(0, table.put());
  if (FAILED(hr)) return hr;
  SizedSPropTagArray<2> columns = {2, {PR_ATTACH_NUM, PR_RENDERING_POSITION}};
  SRowSet* rows = nullptr;
  hr = HrQueryAllRows(table.get(), columns.get(), nullptr, nullptr, 0, &rows);
  if (FAILED(hr)) return hr;
  // kept ends true only when there is at least one attachment and each row has both columns. With
  // two attachments, one lacking a position, the list has one entry and kept is false.
  bool all = rows->cRows > 0;
  for (ULONG k = 0; k < rows->cRows; ++k) {
    const SPropValue* p = rows->aRow[k].lpProps;
    if (p[0].ulPropTag != PR_ATTACH_NUM || p[1].ulPropTag != PR_RENDERING_POSITION) {
      all = false;
      continue;
    }
    out->push_back({p[0].Value.l, p[1].Value.l});
  }
  FreeProws(rows);
  // Attachments at equal positions keep their table order: numbers 0, 1, 2 at positions 30, 10, 10
  // come out as 1, 2, 0.
  std::stable_sort(out->begin(), out->end(),
                   [](const Attachment& a, const Attachment& b) { return a.position < b.position; });
  *kept = all;
  return S_OK;
}

// The number is the PR_ATTACH_NUM that ReadAttachments returned, not an index into its sorted
// list.
tqlzfu::Result MessageSync::SetRenderingPosition(std::int32_t number, std::int32_t position) {
  Ref<IAttach> attach;
  HRESULT hr = m_message->OpenAttach(static_cast<ULONG>(number), nullptr, MAPI_MODIFY, attach.put());
  if (FAILED(hr)) return hr;
  SPropValue v{};
  v.ulPropTag = PR_RENDERING_POSITION;
  v.Value.l = position;
  hr = attach->SetProps(1, &v, nullptr);
  // The attachment needs its own save before the save of the message can carry the new position.
  if (SUCCEEDED(hr)) hr = attach->SaveChanges(0);
  return hr;
}

}  // namespace tqexchange
