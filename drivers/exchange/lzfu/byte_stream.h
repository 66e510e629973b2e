// The stream shape the codec and the RTF reader wrap: the few IStream calls
// they make of a PR_RTF_COMPRESSED property stream. The driver adapts the
// message store's streams to it; MemoryStream serves values that came back
// whole and the tests.
#pragma once

#include <cstdint>
#include <vector>

#include "drivers/exchange/lzfu/lzfu_format.h"

namespace tqlzfu {

enum SeekOrigin : std::uint32_t { kSeekSet = 0, kSeekCur = 1, kSeekEnd = 2 };

class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Reads up to n bytes; *got (may be null) receives the count, 0 at the end.
  virtual Result Read(void* buffer, std::uint32_t n, std::uint32_t* got) = 0;
  virtual Result Write(const void* buffer, std::uint32_t n, std::uint32_t* written) = 0;
  virtual Result Seek(std::int64_t offset, SeekOrigin origin, std::uint64_t* position) = 0;
  virtual Result Commit(std::uint32_t flags) = 0;
};

// A stream over bytes in memory, read and written at one position.
class MemoryStream : public ByteStream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  Result Read(void* buffer, std::uint32_t n, std::uint32_t* got) override;
  Result Write(const void* buffer, std::uint32_t n, std::uint32_t* written) override;
  Result Seek(std::int64_t offset, SeekOrigin origin, std::uint64_t* position) override;
  Result Commit(std::uint32_t) override { return kOk; }

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// A read-only stream over bytes the caller keeps alive, such as a property
// value that came back whole.
class SpanStream : public ByteStream {
 public:
  SpanStream(const void* data, std::size_t n) : data_(static_cast<const std::uint8_t*>(data)), size_(n) {}
  Result Read(void* buffer, std::uint32_t n, std::uint32_t* got) override;
  Result Write(const void*, std::uint32_t, std::uint32_t* written) override {
    if (written) *written = 0;
    return kStgAccessDenied;
  }
  Result Seek(std::int64_t offset, SeekOrigin origin, std::uint64_t* position) override;
  Result Commit(std::uint32_t) override { return kOk; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace tqlzfu
