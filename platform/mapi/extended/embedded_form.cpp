// The encoded form of an embedded message: writing it, and reading it field
// by field with every count and length checked against what is left.
#include "platform/mapi/extended/embedded_form.h"

#include <cstring>

namespace tqmapix::impl {
namespace {

// Turns an embedded message into one byte string and back. EncodeEmbeddedForm appends part after
// part to a string; DecodeEmbeddedForm asks EmbeddedReader for the same parts in the same order
// and gives up at the first one that fails. The fields carry no names, so a change to their order
// or widths must be made on both sides.
constexpr char kEmbeddedMagic[8] = {'T', 'Q', 'E', 'M', 'S', 'G', '0', '1'};

void PutU32(std::string& out, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>(v >> (8 * k)));
}
void PutI64(std::string& out, std::int64_t v) {
  // Shifts the unsigned form, low byte first, so -1 becomes eight FF bytes.
  for (int k = 0; k < 8; ++k) out.push_back(static_cast<char>(static_cast<std::uint64_t>(v) >> (8 * k)));
}
void PutPropMap(std::string& out, const PropMap& props) {
  PutU32(out, static_cast<std::uint32_t>(props.size()));
  for (const auto& [id, v] : props) {
    std::string bytes = Encode(v);
    PutU32(out, PROP_TAG(v.type, id));
    PutU32(out, static_cast<std::uint32_t>(bytes.size()));
    out += bytes;
  }
}

// A damaged value gives false and nothing else.
class EmbeddedReader {
 public:
  explicit EmbeddedReader(std::string_view data) : m_data(data) {}
  bool Magic() {
    if (!IsEmbeddedForm(m_data)) return false;
    m_at = sizeof kEmbeddedMagic;
    return true;
  }
  bool U32(std::uint32_t& v) {
    if (m_data.size() - m_at < 4) return false;
    v = 0;
    for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(m_data[m_at + k]);
    m_at += 4;
    return true;
  }
  bool I64(std::int64_t& v) {
    if (m_data.size() - m_at < 8) return false;
    std::uint64_t u = 0;
    for (int k = 7; k >= 0; --k) u = (u << 8) | static_cast<unsigned char>(m_data[m_at + k]);
    v = static_cast<std::int64_t>(u);
    m_at += 8;
    return true;
  }
  // A count of entries each at least min bytes long.
  bool Count(std::uint32_t& n, std::size_t min) { return U32(n) && n <= (m_data.size() - m_at) / min; }
  bool Props(PropMap& out) {
    std::uint32_t n;
    // 8 is the tag and length of a property with an empty value. With 20 bytes left, a count of 3
    // is refused before the loop.
    if (!Count(n, 8)) return false;
    for (std::uint32_t k = 0; k < n; ++k) {
      std::uint32_t tag, len;
      if (!U32(tag) || !U32(len) || len > m_data.size() - m_at) return false;
      Value v;
      if (FAILED(Decode(PROP_TYPE(tag), m_data.data() + m_at, len, v))) return false;
      m_at += len;
      // A repeated id overwrites the earlier value.
      out[PROP_ID(tag)] = std::move(v);
    }
    return true;
  }
  bool AtEnd() const { return m_at == m_data.size(); }

 private:
  // Not a copy: the caller's bytes must outlive the reader.
  std::string_view m_data;
  // Stays at or below m_data.size(), because it moves after a length check; the subtractions rely
  // on that not to wrap.
  std::size_t m_at = 0;
};

}  // namespace

bool IsEmbeddedForm(std::string_view bytes) {
  return bytes.size() >= sizeof kEmbeddedMagic && std::memcmp(bytes.data(), kEmbeddedMagic, sizeof kEmbeddedMagic) == 0;
}

std::string EncodeEmbeddedForm(const PropMap& props, const std::vector<ChildRow>& recipients,
                               const std::vector<AttachRec>& attachments) {
  // The length is passed because the magic has no terminating zero.
  std::string out(kEmbeddedMagic, sizeof kEmbeddedMagic);
  PutPropMap(out, props);
  PutU32(out, static_cast<std::uint32_t>(recipients.size()));
  for (const ChildRow& r : recipients) {
    PutI64(out, r.key);
    PutPropMap(out, r.props);
  }
  PutU32(out, static_cast<std::uint32_t>(attachments.size()));
  for (const AttachRec& a : attachments) {
    PutU32(out, a.num);
    PutPropMap(out, a.props);
  }
  return out;
}

bool DecodeEmbeddedForm(std::string_view bytes, EmbeddedForm& out) {
  EmbeddedReader in(bytes);
  std::uint32_t n;
  // 12 is the 8-byte row id plus the 4-byte property count of a recipient.
  if (!in.Magic() || !in.Props(out.props) || !in.Count(n, 12)) return false;
  for (std::uint32_t k = 0; k < n; ++k) {
    ChildRow r;
    if (!in.I64(r.key) || !in.Props(r.props)) return false;
    out.recipients.push_back(std::move(r));
  }
  // 8 is the 4-byte number plus the 4-byte property count of an attachment.
  if (!in.Count(n, 8)) return false;
  for (std::uint32_t k = 0; k < n; ++k) {
    AttachRec a;
    if (!in.U32(a.num) || !in.Props(a.props)) return false;
    out.attachments.push_back(std::move(a));
  }
  // Bytes left over after the last attachment also make the form damaged.
  return in.AtEnd();
}

}  // namespace tqmapix::impl
