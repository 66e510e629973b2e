// The frames of one call: a request (interface, version, operation, payload)
// and its reply (status, payload).
//
// Each frame is a 4-byte mark, the body's length as a 32-bit little-endian
// number, then the body:
//   request "TQRQ": interface uuid (16 bytes), major (16-bit), minor (16-bit),
//                   operation number (32-bit), payload
//   reply   "TQRP": status (32-bit, signed), payload
// A length above the reader's bound is refused before anything is allocated;
// within the bound, the body's buffer grows as its bytes arrive, so a length
// announced and never sent costs nothing.
#pragma once
#include <cstdint>

#include "platform/rpc/rpcinterface.h"
#include "platform/rpc/rpcsocket.h"
#include "platform/rpc/tqrpcstatus.h"

namespace tqrpc {

inline constexpr char kRequestMark[4] = {'T', 'Q', 'R', 'Q'};
inline constexpr char kReplyMark[4] = {'T', 'Q', 'R', 'P'};
inline constexpr std::size_t kRequestHeaderBytes = 16 + 2 + 2 + 4;

struct Request {
  RpcInterfaceId id;
  TQULong opnum = 0;
  Bytes payload;
};

enum class FrameResult { Ok, Closed, BadMark, TooLarge, Malformed };

bool WriteRequest(Channel& ch, const RpcInterfaceId& id, TQULong opnum, const Bytes& payload);
bool WriteReply(Channel& ch, RPC_STATUS status, const Bytes& payload);
FrameResult ReadRequest(Channel& ch, std::size_t maxBytes, Request& out);
FrameResult ReadReply(Channel& ch, std::size_t maxBytes, RPC_STATUS& status, Bytes& payload);
// The bytes of a reply frame, as WriteReply sends them.
Bytes EncodeReply(RPC_STATUS status, const Bytes& payload);

// A channel over bytes in memory: reads take from input, writes append to
// output (frame decoding without a socket).
class MemoryChannel : public Channel {
 public:
  MemoryChannel(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Read(void* buf, size_t n) override;
  bool Write(const void* buf, size_t n) override;
  const Bytes& Output() const { return output_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  Bytes output_;
};

}  // namespace tqrpc
