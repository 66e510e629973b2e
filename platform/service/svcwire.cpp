// The manager's protocol: encoding, bounded decoding and frame I/O.
#include "platform/service/svcwire.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tqsvc::wire {

// Least significant byte first on any host: 1000 becomes E8 03 00 00.
Writer& Writer::U32(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) buf_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return *this;
}

// Length, then the bytes without a terminator: "Alpha" takes 4 + 5 = 9 bytes.
Writer& Writer::Str(std::string_view s) {
  U32(static_cast<std::uint32_t>(s.size()));
  buf_.append(s);
  return *this;
}

Writer& Writer::OptStr(const char* s) {
  U32(s ? 1 : 0);
  if (s) Str(s);
  return *this;
}

// A count, then each text with its own length: {"a", "bc"} takes 4 + 5 + 6 = 15 bytes.
Writer& Writer::List(const std::vector<std::string>& list) {
  U32(static_cast<std::uint32_t>(list.size()));
  for (const auto& s : list) Str(s);
  return *this;
}

// Seven numbers, 28 bytes, in the order Reader::Status expects; change both together.
Writer& Writer::Status(const SERVICE_STATUS& s) {
  return U32(s.dwServiceType)
      .U32(s.dwCurrentState)
      .U32(s.dwControlsAccepted)
      .U32(s.dwWin32ExitCode)
      .U32(s.dwServiceSpecificExitCode)
      .U32(s.dwCheckPoint)
      .U32(s.dwWaitHint);
}

bool Reader::U32(std::uint32_t& v) {
  // pos_ never passes the end, so the subtraction cannot wrap.
  if (data_.size() - pos_ < 4) return false;
  v = 0;
  // Without the unsigned char step, a byte such as 0xFF could be sign-extended and spoil the
  // higher bytes.
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(data_[pos_ + i])) << (8 * i);
  pos_ += 4;
  return true;
}

bool Reader::Str(std::string& s) {
  std::uint32_t n = 0;
  // Compared with the bytes left rather than added to pos_, so a huge length cannot overflow the
  // check.
  if (!U32(n) || n > data_.size() - pos_) return false;
  s.assign(data_.substr(pos_, n));
  pos_ += n;
  return true;
}

bool Reader::OptStr(bool& present, std::string& s) {
  std::uint32_t flag = 0;
  if (!U32(flag) || flag > 1) return false;
  present = flag == 1;
  s.clear();
  return !present || Str(s);
}

bool Reader::List(std::vector<std::string>& list) {
  std::uint32_t n = 0;
  // Each entry takes at least its 4-byte length, which bounds the count.
  if (!U32(n) || n > (data_.size() - pos_) / 4) return false;
  // Allocates only after the count is bounded: a kMaxFrame payload with the list right after its
  // operation allows at most (1048576 - 8) / 4 = 262142 entries.
  list.assign(n, {});
  for (auto& s : list)
    if (!Str(s)) return false;
  return true;
}

bool Reader::Status(SERVICE_STATUS& s) {
  // Stops at the first missing field, leaving earlier ones already overwritten.
  return U32(s.dwServiceType) && U32(s.dwCurrentState) && U32(s.dwControlsAccepted) && U32(s.dwWin32ExitCode) &&
         U32(s.dwServiceSpecificExitCode) && U32(s.dwCheckPoint) && U32(s.dwWaitHint);
}

namespace {

bool WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    // send may take only part of the data; the loop continues with the rest.
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool ReadAll(int fd, char* p, std::size_t n) {
  while (n > 0) {
    ssize_t r = ::recv(fd, p, n, 0);
    if (r < 0 && errno == EINTR) continue;
    // Zero means the peer closed, which fails even between frames.
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

}  // namespace

bool WriteFrame(int fd, const std::string& payload) {
  if (payload.size() > kMaxFrame) return false;
  std::string frame;
  frame.reserve(payload.size() + 4);
  for (int i = 0; i < 4; ++i) frame.push_back(static_cast<char>((payload.size() >> (8 * i)) & 0xFF));
  frame += payload;
  return WriteAll(fd, frame.data(), frame.size());
}

bool ReadFrame(int fd, std::string& payload) {
  unsigned char len[4];
  if (!ReadAll(fd, reinterpret_cast<char*>(len), 4)) return false;
  // The top byte is widened first, since shifting 0x80 or more by 24 would overflow int. Bytes 00
  // 00 08 00 give 524288.
  std::size_t n = len[0] | (len[1] << 8) | (len[2] << 16) | (static_cast<std::size_t>(len[3]) << 24);
  // Refused before resize, so an oversized length costs no memory.
  if (n > kMaxFrame) return false;
  payload.resize(n);
  return n == 0 || ReadAll(fd, payload.data(), n);
}

std::vector<std::string> SplitMultiString(const char* list) {
  std::vector<std::string> out;
  if (!list) return out;
  // The first empty entry ends the list, so no empty name is ever returned.
  for (const char* p = list; *p; p += std::strlen(p) + 1) out.emplace_back(p);
  return out;
}

std::string JoinMultiString(const std::vector<std::string>& list) {
  std::string out;
  for (const auto& s : list) {
    out += s;
    out.push_back('\0');
  }
  // The closing empty entry: {"a", "b"} becomes a, 0, b, 0, 0, and an empty list a single zero.
  out.push_back('\0');
  return out;
}

}  // namespace tqsvc::wire
