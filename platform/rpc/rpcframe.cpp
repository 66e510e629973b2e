// Writing and reading call frames with bounded lengths.
#include "platform/rpc/rpcframe.h"

#include <algorithm>
#include <cstring>

namespace tqrpc {
namespace {

// Bytes of the body read per step: memory follows what the peer really sent.
constexpr std::size_t kReadStep = 64 * 1024;

// Returns false, leaving frame untouched, when head and payload together exceed what the 32-bit
// length can hold. The length counts neither the mark nor itself: a 4-byte head and a 10-byte
// payload announce 14 and make a 22-byte frame.
bool EncodeFrame(const char (&mark)[4], const Bytes& head, const Bytes& payload, Bytes& frame) {
  std::size_t total = head.size() + payload.size();
  if (total > 0xffffffffu) return false;
  Writer w;
  w.PutULong(static_cast<TQULong>(total));
  frame.assign(mark, mark + 4);
  frame.insert(frame.end(), w.Data().begin(), w.Data().end());
  frame.insert(frame.end(), head.begin(), head.end());
  frame.insert(frame.end(), payload.begin(), payload.end());
  return true;
}

bool WriteFrame(Channel& ch, const char (&mark)[4], const Bytes& head, const Bytes& payload) {
  Bytes frame;
  return EncodeFrame(mark, head, payload, frame) && ch.Write(frame.data(), frame.size());
}

// Both bounds apply to the announced body length, not to the 8 bytes before it. minBytes lets
// callers decode their fixed fields without further size checks. After any result but Ok the
// channel may stand in the middle of a frame, so it cannot simply be read again.
FrameResult ReadFrame(Channel& ch, const char (&mark)[4], std::size_t minBytes, std::size_t maxBytes,
                      Bytes& body) {
  std::uint8_t head[8];
  if (!ch.Read(head, sizeof head)) return FrameResult::Closed;
  if (std::memcmp(head, mark, 4) != 0) return FrameResult::BadMark;
  TQULong len = Reader(head + 4, 4).GetULong();
  if (len > maxBytes) return FrameResult::TooLarge;
  if (len < minBytes) return FrameResult::Malformed;
  body.clear();
  while (body.size() < len) {
    std::size_t have = body.size();
    // The last step takes only the remainder: a length of 150000 is read as 65536, 65536 and 18928
    // bytes.
    std::size_t step = std::min<std::size_t>(kReadStep, len - have);
    body.resize(have + step);
    if (!ch.Read(body.data() + have, step)) return FrameResult::Closed;
  }
  return FrameResult::Ok;
}

}  // namespace

bool WriteRequest(Channel& ch, const RpcInterfaceId& id, TQULong opnum, const Bytes& payload) {
  Bytes head(id.uuid.bytes.begin(), id.uuid.bytes.end());
  Writer w;
  w.PutShort(static_cast<std::int16_t>(id.major)).PutShort(static_cast<std::int16_t>(id.minor)).PutULong(opnum);
  head.insert(head.end(), w.Data().begin(), w.Data().end());
  return WriteFrame(ch, kRequestMark, head, payload);
}

bool WriteReply(Channel& ch, RPC_STATUS status, const Bytes& payload) {
  Writer w;
  w.PutLong(status);
  return WriteFrame(ch, kReplyMark, w.Data(), payload);
}

FrameResult ReadRequest(Channel& ch, std::size_t maxBytes, Request& out) {
  Bytes body;
  // A body of at least 24 bytes keeps the fixed reads below in range, and an empty payload is
  // valid. Decoding starts only after the whole body arrived, so out is unchanged on failure.
  FrameResult r = ReadFrame(ch, kRequestMark, kRequestHeaderBytes, maxBytes, body);
  if (r != FrameResult::Ok) return r;
  std::memcpy(out.id.uuid.bytes.data(), body.data(), 16);
  Reader rd(body.data() + 16, body.size() - 16);
  out.id.major = static_cast<std::uint16_t>(rd.GetShort());
  out.id.minor = static_cast<std::uint16_t>(rd.GetShort());
  out.opnum = rd.GetULong();
  out.payload.assign(body.begin() + kRequestHeaderBytes, body.end());
  return FrameResult::Ok;
}

FrameResult ReadReply(Channel& ch, std::size_t maxBytes, RPC_STATUS& status, Bytes& payload) {
  Bytes body;
  FrameResult r = ReadFrame(ch, kReplyMark, 4, maxBytes, body);
  if (r != FrameResult::Ok) return r;
  status = Reader(body.data(), 4).GetLong();
  payload.assign(body.begin() + 4, body.end());
  return FrameResult::Ok;
}

Bytes EncodeReply(RPC_STATUS status, const Bytes& payload) {
  Writer w;
  w.PutLong(status);
  Bytes frame;
  // A refused size leaves frame empty, and the caller gets no bytes.
  EncodeFrame(kReplyMark, w.Data(), payload, frame);
  return frame;
}

bool MemoryChannel::Read(void* buf, size_t n) {
  // pos_ never passes size_, so the subtraction cannot wrap. A short read fails whole and consumes
  // nothing.
  if (n > size_ - pos_) return false;
  std::memcpy(buf, data_ + pos_, n);
  pos_ += n;
  return true;
}

bool MemoryChannel::Write(const void* buf, size_t n) {
  auto* p = static_cast<const std::uint8_t*>(buf);
  output_.insert(output_.end(), p, p + n);
  return true;
}

}  // namespace tqrpc
