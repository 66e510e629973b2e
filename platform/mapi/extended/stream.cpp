// Property streams: a copy of one property's bytes that Commit hands back to
// the object; releasing the stream without Commit drops its writes.
#include <algorithm>
#include <cstring>

#include "platform/mapi/extended/objects.h"

namespace tqmapix::impl {
namespace {

// Serves IStream over m_data, a private byte string that reads, writes and resizes change in
// memory alone. Commit turns those bytes back into a Value and passes it to the owner, while
// m_committed keeps the bytes Revert goes back to. Unicode properties arrive as UTF-8 text but are
// exposed as UTF-16, so one converter runs when the stream is built and the other at Commit; other
// types pass unchanged. Methods that touch the data or the owner test m_token first, because
// m_owner is a raw pointer that may have died.
std::string ToStreamBytes(ULONG type, const std::string& s) {
  if (type != PT_UNICODE) return s;
  std::u16string w = Utf8ToUtf16(s);
  std::string out(w.size() * 2, '\0');
  for (std::size_t k = 0; k < w.size(); ++k) {
    // Low byte first: U+20AC becomes the bytes AC 20, whatever the byte order of the host.
    out[2 * k] = static_cast<char>(w[k] & 0xFF);
    out[2 * k + 1] = static_cast<char>(w[k] >> 8);
  }
  return out;
}

std::string FromStreamBytes(ULONG type, const std::string& bytes) {
  if (type != PT_UNICODE) return bytes;
  std::u16string w;
  // The last byte of an odd length is dropped: 5 bytes give two units. Each byte passes through
  // unsigned char, since a signed 0xAC would extend its sign and overwrite the high half.
  for (std::size_t k = 0; k + 1 < bytes.size(); k += 2)
    w += static_cast<char16_t>(static_cast<unsigned char>(bytes[k]) | static_cast<unsigned char>(bytes[k + 1]) << 8);
  // A value ends at its first terminating zero, as a string property does.
  auto zero = w.find(u'\0');
  if (zero != std::u16string::npos) w.resize(zero);
  return Utf16ToUtf8(w.c_str());
}

class PropStream : public Object<IStream> {
 public:
  // The type comes from the initial value, not from the tag. Both buffers start equal, so a Revert
  // before the first Commit restores the bytes the stream was opened with.
  PropStream(PropOwner* owner, ULONG tag, Value initial, bool writable)
      : m_owner(owner), m_token(owner->Token()), m_tag(tag), m_type(initial.type), m_writable(writable) {
    m_data = ToStreamBytes(m_type, initial.s);
    m_committed = m_data;
  }

  HRESULT Read(void* buffer, ULONG cb, ULONG* read) override {
    if (read) *read = 0;
    if (m_token.expired()) return E_UNEXPECTED;
    if (!buffer && cb) return STG_E_INVALIDFUNCTION;
    // Seek may leave the position past the end; the comparison keeps the unsigned subtraction from
    // wrapping, and such a read gives 0 bytes with S_OK. With 10 bytes, position 8 and cb 5, n is
    // 2.
    std::size_t n = m_pos < m_data.size() ? std::min<std::size_t>(cb, m_data.size() - m_pos) : 0;
    if (n) std::memcpy(buffer, m_data.data() + m_pos, n);
    m_pos += n;
    if (read) *read = static_cast<ULONG>(n);
    return S_OK;
  }

  HRESULT Write(const void* buffer, ULONG cb, ULONG* written) override {
    if (written) *written = 0;
    if (m_token.expired()) return E_UNEXPECTED;
    if (!m_writable) return STG_E_ACCESSDENIED;
    if (!buffer && cb) return STG_E_INVALIDFUNCTION;
    HRESULT hr = Injected("IStream::Write");
    if (hr != S_OK) return hr;
    // A cap below cb gives a partial write: with cb 100 and a cap of 40, 40 bytes are stored, the
    // position moves by 40, and the call still returns MAPI_E_NOT_ENOUGH_DISK.
    ULONG allowed = ShortWriteBytes();
    ULONG n = std::min(cb, allowed);
    if (m_pos + n > (1ull << 31)) return MAPI_E_NOT_ENOUGH_DISK;
    // Writing past the end fills the gap with zeros: size 4, position 10 and n 2 grow the data to
    // 12, with bytes 4 to 9 zero.
    if (m_data.size() < m_pos + n) m_data.resize(m_pos + n, '\0');
    if (n) std::memcpy(&m_data[m_pos], buffer, n);
    m_pos += n;
    if (written) *written = n;
    return n < cb ? MAPI_E_NOT_ENOUGH_DISK : S_OK;
  }

  HRESULT Seek(std::int64_t move, ULONG origin, std::uint64_t* position) override {
    if (m_token.expired()) return E_UNEXPECTED;
    // An unknown origin maps to -1, which no real base can be, so one test below rejects it.
    std::int64_t base = origin == STREAM_SEEK_SET ? 0
                        : origin == STREAM_SEEK_CUR ? static_cast<std::int64_t>(m_pos)
                        : origin == STREAM_SEEK_END ? static_cast<std::int64_t>(m_data.size())
                                                    : -1;
    if (base < 0) return STG_E_INVALIDFUNCTION;
    std::int64_t to = base + move;
    if (to < 0 || to > (std::int64_t(1) << 31)) return STG_E_INVALIDFUNCTION;
    // A position past the end is accepted without growing the data; a later Write does that.
    m_pos = static_cast<std::size_t>(to);
    if (position) *position = m_pos;
    return S_OK;
  }

  HRESULT SetSize(std::uint64_t size) override {
    if (m_token.expired()) return E_UNEXPECTED;
    if (!m_writable) return STG_E_ACCESSDENIED;
    if (size > (1ull << 31)) return MAPI_E_NOT_ENOUGH_DISK;
    // The position stays where it was, even when the data is cut to below it.
    m_data.resize(static_cast<std::size_t>(size), '\0');
    return S_OK;
  }

  HRESULT CopyTo(IStream* target, std::uint64_t cb, std::uint64_t* read, std::uint64_t* written) override {
    if (read) *read = 0;
    if (written) *written = 0;
    if (m_token.expired()) return E_UNEXPECTED;
    if (!target) return STG_E_INVALIDFUNCTION;
    std::uint64_t done = 0, put = 0;
    HRESULT hr = S_OK;
    while (done < cb && m_pos < m_data.size()) {
      // Chunks hold at most 65536 bytes, so the cast to ULONG cannot lose bits: 150000 bytes go
      // out as 65536, 65536 and 18928.
      ULONG chunk = static_cast<ULONG>(std::min<std::uint64_t>({cb - done, m_data.size() - m_pos, 65536}));
      ULONG w = 0;
      hr = target->Write(m_data.data() + m_pos, chunk, &w);
      m_pos += chunk;
      done += chunk;
      put += w;
      if (FAILED(hr)) break;
    }
    if (read) *read = done;
    if (written) *written = put;
    return hr;
  }

  HRESULT Commit(ULONG flags) override {
    if (m_token.expired()) return E_UNEXPECTED;
    if (flags > STGC_OVERWRITE) return STG_E_INVALIDFUNCTION;
    if (!m_writable) return STG_E_ACCESSDENIED;
    Value v;
    v.type = m_type;
    v.s = FromStreamBytes(m_type, m_data);
    HRESULT hr = m_owner->StreamCommit(m_tag, std::move(v));
    if (FAILED(hr)) return hr;
    // Moved forward only once the owner has accepted the value, so after a failed Commit Revert
    // still goes back to the last good state.
    m_committed = m_data;
    return S_OK;
  }

  HRESULT Revert() override {
    if (m_token.expired()) return E_UNEXPECTED;
    m_data = m_committed;
    // The restored data may be shorter than the current position, which is then pulled back to its
    // end.
    m_pos = std::min(m_pos, m_data.size());
    return S_OK;
  }

  HRESULT LockRegion(std::uint64_t, std::uint64_t, ULONG) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(std::uint64_t, std::uint64_t, ULONG) override { return STG_E_INVALIDFUNCTION; }

  HRESULT Stat(STATSTG* stat, ULONG flags) override {
    if (m_token.expired()) return E_UNEXPECTED;
    if (!stat) return STG_E_INVALIDFUNCTION;
    // Clearing the whole structure leaves the name pointer null, so a caller has no name to free,
    // whatever flags it passed.
    std::memset(stat, 0, sizeof *stat);
    stat->type = 2;  // a stream
    stat->cbSize = m_data.size();
    return S_OK;
  }

  HRESULT Clone(IStream** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }

 protected:
  bool Accepts(const IID& iid) const override {
    // The docfile interface is granted only for a stream on PR_ATTACH_DATA_OBJ.
    return iid == IID_IStream || (m_tag == PR_ATTACH_DATA_OBJ && iid == IID_IStreamDocfile);
  }

 private:
  // Not owned; it may be used only while m_token has not expired.
  PropOwner* m_owner;
  std::weak_ptr<int> m_token;
  ULONG m_tag;
  ULONG m_type;
  bool m_writable;
  std::string m_data, m_committed;
  std::size_t m_pos = 0;
};

}  // namespace

// Both owner and out must be non-null: the constructor calls owner->Token(), and the result is
// stored without a test.
HRESULT NewPropStream(PropOwner* owner, ULONG tag, Value initial, bool writable, IStream** out) {
  *out = new PropStream(owner, tag, std::move(initial), writable);
  return S_OK;
}

}  // namespace tqmapix::impl
