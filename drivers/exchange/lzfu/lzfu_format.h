// The compressed-RTF format as message stores keep it in PR_RTF_COMPRESSED:
// the 16-byte header, the 4096-byte dictionary with its initial text, the
// token layout, the result codes the codec answers, and the format's CRC.
//
// The CRC is the reflected CRC-32 (polynomial 0xEDB88320) with initial value
// 0 and no inversion before or after, taken over every byte behind the header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tqlzfu {

// COM/MAPI result codes, with the values the message-store interfaces use.
using Result = std::int32_t;
constexpr Result kOk = 0;
constexpr Result kInvalidArg = static_cast<Result>(0x80070057);    // E_INVALIDARG
constexpr Result kCorruptData = static_cast<Result>(0x8004011B);   // MAPI_E_CORRUPT_DATA
constexpr Result kNotFound = static_cast<Result>(0x8004010F);      // MAPI_E_NOT_FOUND
constexpr Result kFail = static_cast<Result>(0x80004005);          // E_FAIL
constexpr Result kAbort = static_cast<Result>(0x80004004);         // E_ABORT
constexpr Result kAccessDenied = static_cast<Result>(0x80070005);  // E_ACCESSDENIED
constexpr Result kStgAccessDenied = static_cast<Result>(0x80030005);  // STG_E_ACCESSDENIED
constexpr Result kNotImpl = static_cast<Result>(0x80004001);       // E_NOTIMPL
constexpr Result kOutOfMemory = static_cast<Result>(0x8007000E);   // E_OUTOFMEMORY

// Creation flags, as for wrapping a PR_RTF_COMPRESSED stream.
constexpr std::uint32_t kModify = 0x1;                // a writing stream
constexpr std::uint32_t kStoreUncompressed = 0x8000;  // write "MELA" (stored) data

constexpr std::uint32_t kMagicCompressed = 0x75465A4C;  // "LZFu"
constexpr std::uint32_t kMagicStored = 0x414C454D;      // "MELA"
constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kDictSize = 4096;
constexpr std::size_t kMaxMatch = 17;  // a reference covers 2 to 17 bytes
constexpr std::size_t kMinMatch = 2;

// The dictionary's first bytes before any data; the write position starts
// behind them.
extern const std::string_view kInitialText;
constexpr std::size_t kInitialLength = 207;

struct Header {
  std::uint32_t compressedSize = 0;  // bytes behind the size field: data + 12
  std::uint32_t rawSize = 0;
  std::uint32_t magic = 0;
  std::uint32_t crc = 0;
};

void PutHeader(const Header& h, std::uint8_t out[kHeaderSize]);
Header GetHeader(const std::uint8_t in[kHeaderSize]);

// Continues a CRC of the format over n more bytes (start with 0).
std::uint32_t CrcUpdate(std::uint32_t crc, const void* data, std::size_t n);

inline std::uint32_t GetLE32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void PutLE32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

// A dictionary with the initial text in place and a mirror of its first
// kMaxMatch bytes behind its end, so that neither reading a match nor
// comparing one that crosses the end needs a wrap.
struct Dictionary {
  std::uint8_t bytes[kDictSize + kMaxMatch];
  void Reset();  // initial text, zeros behind it, mirror filled
  void Put(std::size_t pos, std::uint8_t b) {
    bytes[pos] = b;
    if (pos < kMaxMatch) bytes[kDictSize + pos] = b;
  }
};

}  // namespace tqlzfu
