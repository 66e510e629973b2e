// The frames of one call: a request (interface, version, operation, payload)
// and its reply (status, payload).
//
// Each frame is a 4-byte mark, the body's length as a 32-bit little-endian
// number, then the body:
//   request "TQRQ": interface uuid (16 bytes), major (16-bit), minor (16-bit),
//                   operation number (32-bit), payload
//   reply   "TQRP": status (32-bit, signed), payload
// A length above the reader's bound is refused before anything is allocated.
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

}  // namespace tqrpc
