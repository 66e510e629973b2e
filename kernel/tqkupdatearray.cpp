// Queued documents of a document pass's update arrays and the keys they
// were looked up by.
#include "kernel/tqkupdatearray.h"

#include <algorithm>
#include <cstring>

#include "foundation/ctqutils/tqresult.h"
#include "foundation/dilcore/tqaccessdef.h"
#include "foundation/dilcore/tqfield.h"

namespace {

constexpr short kCChar = 1;
constexpr short kCBinary = -2;
constexpr TQLen kNullTerminated = -3;  // the text's length is where its terminator is

// Bytes of the value in a field's buffer: text and binary by their length,
// every other type its whole buffer.
std::size_t ValueBytes(const tagTQFieldInfo& info) {
  // A field without a buffer counts as zero bytes, which lets KeptKey write its header alone and
  // PutKey step over it without copying a value.
  if (!info.value) return 0;
  const std::size_t room = info.bufferLength > 0 ? static_cast<std::size_t>(info.bufferLength) : 0;
  if (info.cType != kCChar && info.cType != kCBinary) return room;
  // Without an indicator the value is taken as null-terminated, so text must then carry its
  // terminator within the buffer; binary data with no usable length counts as the whole buffer.
  const TQLen length = info.indicator ? *info.indicator : kNullTerminated;
  std::size_t bytes = length >= 0 ? static_cast<std::size_t>(length)
                      : info.cType == kCChar ? std::strlen(static_cast<const char*>(info.value))
                                             : room;
  // A length beyond the buffer is cut to it, so a length of 300 in a 256-byte buffer gives 256. A
  // room of 0 means no size is known, and the length stands as it is.
  return room > 0 ? std::min(bytes, room) : bytes;
}

void Append(std::string& out, const void* data, std::size_t bytes) {
  out.append(static_cast<const char*>(data), bytes);
}

}  // namespace

bool TQKUpdateArray::Begin(CTQAccessDef* lookup, unsigned capacity, std::vector<CTQSysIncrCol*> columns,
                           bool background) {
  // The lookup is adopted only after its row array has begun, so after a refusal on an inactive
  // object Active() stays false. A capacity below 2 is refused, as one row makes no array.
  if (!lookup || capacity < 2 || lookup->BeginRowArray(capacity) != TQ_SUCCESS) return false;
  m_lookup = lookup;
  m_capacity = capacity;
  m_background = background;
  m_columns = std::move(columns);
  Clear(false);
  Clear(true);
  return true;
}

void TQKUpdateArray::End() {
  // The write uses the lookup definition, so it must be over before EndRowArray. Rows still queued
  // are forgotten here, not written.
  m_write.Wait();
  if (m_lookup) m_lookup->EndRowArray();
  m_lookup = nullptr;
  m_queued.Clear();
  m_handed.Clear();
}

// Must run while the search fields still hold this document's key, since KeptKey and KeyValue both
// read them now. The document and its kept key are added together, so one row index serves both.
void TQKUpdateArray::Queued(long number, const std::map<CTQSysIncrCol*, std::string>& before) {
  m_queued.docs.Add(number, before, m_columns);
  m_queued.kept.push_back(KeptKey());
  m_queued.pending.insert(KeyValue());
}

void TQKUpdateArray::RestoreWatermarksOf(unsigned row, bool handed) const {
  Rows(handed).docs.Restore(row, m_columns);
}

bool TQKUpdateArray::Pending() const {
  // Spares building the key when nothing waits.
  if (m_queued.pending.empty() && m_handed.pending.empty()) return false;
  const std::string key = KeyValue();
  return m_queued.pending.count(key) != 0 || m_handed.pending.count(key) != 0;
}

bool TQKUpdateArray::PendingHanded() const {
  return !m_handed.pending.empty() && m_handed.pending.count(KeyValue()) != 0;
}

bool TQKUpdateArray::StartWrite() {
  // The handed rows block a new hand-off even after their write has finished; Clear(true) has to
  // release them first.
  if (!m_lookup || !m_background || m_write.Writing() || m_handed.docs.Size() != 0 || m_queued.docs.Size() == 0)
    return false;
  // The definition hands its rows over before the swap, so a failure leaves the queue and its
  // bookkeeping untouched.
  if (m_lookup->HandOffRowArray() != TQ_SUCCESS) return false;
  std::swap(m_queued, m_handed);
  m_queued.Clear();
  m_write.Start(m_lookup, m_columns);
  return true;
}

// Each value is preceded by its length, so the fields "ab" and "c" give another key than "a" and
// "bc". Text "AB  " of length 4 is stored as V, 2, AB; an all-blank text becomes V with length 0
// and stays apart from the N of a NULL.
std::string TQKUpdateArray::KeyValue() const {
  std::string key;
  for (int i = 0; i < m_lookup->GetSearchFieldSize(); ++i) {
    const CTQField* f = m_lookup->GetFieldFromSearchFields(i);
    if (!f) continue;
    const tagTQFieldInfo& info = f->Info();
    if (!info.value || (info.indicator && *info.indicator == TQ_NULL_DATA)) {
      key += 'N';
      continue;
    }
    std::size_t bytes = ValueBytes(info);
    // Text compares without its trailing blanks: a key is looked up with
    // the padding of a fixed-length column taken off, or with it.
    if (info.cType == kCChar)
      while (bytes > 0 && static_cast<const char*>(info.value)[bytes - 1] == ' ') --bytes;
    key += 'V';
    Append(key, &bytes, sizeof bytes);
    Append(key, info.value, bytes);
  }
  return key;
}

// Unlike KeyValue this keeps trailing blanks and the raw indicator, because PutKey has to restore
// the buffers and not just compare them. Each field is stored as indicator, byte count, bytes.
std::string TQKUpdateArray::KeptKey() const {
  std::string kept;
  for (int i = 0; i < m_lookup->GetSearchFieldSize(); ++i) {
    const CTQField* f = m_lookup->GetFieldFromSearchFields(i);
    if (!f) continue;
    const tagTQFieldInfo& info = f->Info();
    const TQLen indicator = info.indicator ? *info.indicator : 0;
    const std::size_t bytes = ValueBytes(info);
    Append(kept, &indicator, sizeof indicator);
    Append(kept, &bytes, sizeof bytes);
    if (info.value) Append(kept, info.value, bytes);
  }
  return kept;
}

// Reads the layout KeptKey writes, field by field, so it needs the same search fields in the same
// order with buffers at least as large. An empty string changes nothing.
void TQKUpdateArray::PutKey(const std::string& kept) const {
  std::size_t at = 0;
  for (int i = 0; i < m_lookup->GetSearchFieldSize() && at < kept.size(); ++i) {
    CTQField* f = m_lookup->GetFieldFromSearchFields(i);
    if (!f) continue;
    tagTQFieldInfo& info = f->Info();
    TQLen indicator = 0;
    std::size_t bytes = 0;
    std::memcpy(&indicator, kept.data() + at, sizeof indicator);
    std::memcpy(&bytes, kept.data() + at + sizeof indicator, sizeof bytes);
    at += sizeof indicator + sizeof bytes;
    if (info.indicator) *info.indicator = indicator;
    if (info.value) {
      std::memcpy(info.value, kept.data() + at, bytes);
      // Text ends at its terminator where the buffer has room for one.
      if (info.cType == kCChar && bytes < static_cast<std::size_t>(info.bufferLength))
        static_cast<char*>(info.value)[bytes] = '\0';
      at += bytes;
    }
  }
}

void TQKUpdateArray::Clear(bool handed) {
  (handed ? m_handed : m_queued).Clear();
  // Without a lookup definition only the bookkeeping is emptied; otherwise the definition's own
  // rows go too, so that row numbers on both sides keep matching.
  if (!m_lookup) return;
  if (handed) {
    m_lookup->ClearHandedRows();
  } else {
    m_lookup->ClearRowArray();
  }
}
