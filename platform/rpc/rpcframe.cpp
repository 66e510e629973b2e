// Writing and reading call frames with bounded lengths.
#include "platform/rpc/rpcframe.h"

#include <cstring>

namespace tqrpc {
namespace {

bool WriteFrame(Channel& ch, const char (&mark)[4], const Bytes& head, const Bytes& payload) {
  std::size_t total = head.size() + payload.size();
  if (total > 0xffffffffu) return false;
  Writer w;
  w.PutULong(static_cast<TQULong>(total));
  Bytes frame(mark, mark + 4);
  frame.insert(frame.end(), w.Data().begin(), w.Data().end());
  frame.insert(frame.end(), head.begin(), head.end());
  frame.insert(frame.end(), payload.begin(), payload.end());
  return ch.Write(frame.data(), frame.size());
}

FrameResult ReadFrame(Channel& ch, const char (&mark)[4], std::size_t minBytes, std::size_t maxBytes,
                      Bytes& body) {
  std::uint8_t head[8];
  if (!ch.Read(head, sizeof head)) return FrameResult::Closed;
  if (std::memcmp(head, mark, 4) != 0) return FrameResult::BadMark;
  TQULong len = Reader(head + 4, 4).GetULong();
  if (len > maxBytes) return FrameResult::TooLarge;
  if (len < minBytes) return FrameResult::Malformed;
  body.resize(len);
  if (len > 0 && !ch.Read(body.data(), len)) return FrameResult::Closed;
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

}  // namespace tqrpc
