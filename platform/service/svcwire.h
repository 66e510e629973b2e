// The manager's protocol: frames of a 4-byte little-endian length and a
// payload, the payload an operation number and its fields. Every length read
// is checked against what is left, so a short or hostile frame is refused,
// never read past.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/service/service.h"

namespace tqsvc::wire {

// The largest frame either side accepts.
inline constexpr std::size_t kMaxFrame = 1u << 20;

enum Op : std::uint32_t {
  // Client to manager; every request has one reply that starts with the
  // Win32 code of the outcome.
  kOpenManager = 1,  // access, database?            -> code
  kCreate = 2,       // config fields, access         -> code, handle
  kOpen = 3,         // name, access                  -> code, handle
  kClose = 4,        // handle                        -> code
  kDelete = 5,       // handle                        -> code
  kStart = 6,        // handle, args                  -> code
  kControl = 7,      // handle, control               -> code, status
  kQueryStatus = 8,  // handle                        -> code, status
  kQueryConfig = 9,  // handle                        -> code, config
  kChange = 10,      // handle, optional fields       -> code
  // Service program and manager over the inherited socket.
  kHello = 100,        // program -> manager: pid
  kRun = 101,          // manager -> program: service name, args
  kStatus = 102,       // program -> manager: status  (answered by kStatusAck)
  kStatusAck = 103,    // manager -> program: code
  kControlReq = 104,   // manager -> program: sequence, control
  kControlDone = 105,  // program -> manager: sequence
};

class Writer {
 public:
  explicit Writer(std::uint32_t op) { U32(op); }
  Writer& U32(std::uint32_t v);
  Writer& Str(std::string_view s);
  // A flag and, when present, the text: the NULL of the Win32 calls.
  Writer& OptStr(const char* s);
  Writer& List(const std::vector<std::string>& list);
  Writer& Status(const SERVICE_STATUS& s);
  const std::string& Bytes() const { return buf_; }

 private:
  std::string buf_;
};

class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  bool U32(std::uint32_t& v);
  bool Str(std::string& s);
  bool OptStr(bool& present, std::string& s);
  bool List(std::vector<std::string>& list);
  bool Status(SERVICE_STATUS& s);
  bool AtEnd() const { return pos_ == data_.size(); }

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
};

// Whole-frame I/O on a stream socket; false when the peer is gone or the
// frame is larger than kMaxFrame. Writes never raise SIGPIPE.
bool WriteFrame(int fd, const std::string& payload);
bool ReadFrame(int fd, std::string& payload);

// A list of zero-terminated names ended by an empty one (Win32's multi-string)
// and back.
std::vector<std::string> SplitMultiString(const char* list);
std::string JoinMultiString(const std::vector<std::string>& list);

}  // namespace tqsvc::wire
