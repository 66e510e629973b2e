// Bounded reading and writing of payload fields.
#include "platform/rpc/rpcwire.h"

#include <cstring>

namespace tqrpc {

// Turns payload fields into little-endian bytes and back. Writer appends to one growing buffer,
// and variable-length fields start with a 32-bit count. Reader takes fields in the order they were
// written, moving its position through Need, and throws RpcMarshalError when a field does not fit.
Writer& Writer::PutULong(TQULong v) {
  for (int i = 0; i < 4; ++i) data_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return *this;
}

Writer& Writer::PutShort(std::int16_t v) {
  // Shifting the unsigned form keeps the bit pattern: -2 becomes 0xfffe and goes out as fe, ff.
  auto u = static_cast<std::uint16_t>(v);
  data_.push_back(static_cast<std::uint8_t>(u));
  data_.push_back(static_cast<std::uint8_t>(u >> 8));
  return *this;
}

Writer& Writer::PutString(std::string_view s) {
  if (s.size() > kMaxTextBytes) throw RpcMarshalError("text too long to send");
  if (s.find('\0') != std::string_view::npos) throw RpcMarshalError("text holds a zero byte");
  PutULong(static_cast<TQULong>(s.size()));
  data_.insert(data_.end(), s.begin(), s.end());
  return *this;
}

Writer& Writer::PutBytes(const Bytes& b) {
  PutULong(static_cast<TQULong>(b.size()));
  data_.insert(data_.end(), b.begin(), b.end());
  return *this;
}

const std::uint8_t* Reader::Need(std::size_t n) {
  // pos_ stays at or below size_, so the subtraction cannot wrap, while pos_ + n could for a huge
  // n. A throw leaves pos_ unmoved.
  if (n > size_ - pos_) throw RpcMarshalError("payload ends inside a field");
  const std::uint8_t* p = data_ + pos_;
  pos_ += n;
  return p;
}

TQULong Reader::GetULong() {
  const std::uint8_t* p = Need(4);
  return static_cast<TQULong>(p[0]) | static_cast<TQULong>(p[1]) << 8 |
         static_cast<TQULong>(p[2]) << 16 | static_cast<TQULong>(p[3]) << 24;
}

std::int16_t Reader::GetShort() {
  const std::uint8_t* p = Need(2);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
}

std::string Reader::GetString(std::size_t maxBytes) {
  TQULong n = GetULong();
  if (n > maxBytes) throw RpcMarshalError("text longer than its bound");
  const std::uint8_t* p = Need(n);
  if (std::memchr(p, 0, n)) throw RpcMarshalError("text holds a zero byte");
  return std::string(reinterpret_cast<const char*>(p), n);
}

Bytes Reader::GetBytes(std::size_t maxBytes) {
  TQULong n = GetULong();
  if (n > maxBytes) throw RpcMarshalError("block longer than its bound");
  const std::uint8_t* p = Need(n);
  return Bytes(p, p + n);
}

std::size_t Reader::GetCount(std::size_t maxItems, std::size_t minItemBytes) {
  TQULong n = GetULong();
  if (n > maxItems) throw RpcMarshalError("list longer than its bound");
  // Dividing avoids an overflowing product. With 10 bytes left and items of at least 4, 10 / 4 is
  // 2, so a count of 3 is refused before GetList reserves room.
  if (minItemBytes > 0 && n > Remaining() / minItemBytes)
    throw RpcMarshalError("list count exceeds the payload");
  return n;
}

void Reader::End() const {
  if (pos_ != size_) throw RpcMarshalError("bytes left after the last field");
}

}  // namespace tqrpc
