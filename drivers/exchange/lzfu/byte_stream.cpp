// The in-memory streams.
#include "drivers/exchange/lzfu/byte_stream.h"

#include <algorithm>
#include <cstring>

namespace tqlzfu {

// Seek may have left the position past the end of the bytes; take is then 0 and the call still
// answers kOk, as it does at the exact end, so a caller knows the end by the count alone.
Result MemoryStream::Read(void* buffer, std::uint32_t n, std::uint32_t* got) {
  if (!buffer && n) return kInvalidArg;
  std::size_t take = pos_ < bytes_.size() ? std::min<std::size_t>(n, bytes_.size() - pos_) : 0;
  if (take) std::memcpy(buffer, bytes_.data() + pos_, take);
  pos_ += take;
  if (got) *got = static_cast<std::uint32_t>(take);
  return kOk;
}

Result MemoryStream::Write(const void* buffer, std::uint32_t n, std::uint32_t* written) {
  if (!buffer && n) return kInvalidArg;
  // Writing inside the bytes overwrites them and keeps the size, which lets the codec fill in its
  // header at Commit. Writing past the end grows them, and resize fills a gap left by Seek with
  // zeros: 4 bytes put at position 10 of a 6-byte stream give 14 bytes, with 6 to 9 zero.
  if (pos_ + n > bytes_.size()) bytes_.resize(pos_ + n);
  if (n) std::memcpy(bytes_.data() + pos_, buffer, n);
  pos_ += n;
  if (written) *written = n;
  return kOk;
}

Result MemoryStream::Seek(std::int64_t offset, SeekOrigin origin, std::uint64_t* position) {
  std::int64_t base = origin == kSeekSet ? 0 : origin == kSeekCur ? static_cast<std::int64_t>(pos_)
                                                                  : static_cast<std::int64_t>(bytes_.size());
  if (origin > kSeekEnd) return kInvalidArg;
  std::int64_t target = base + offset;
  // Refused before pos_ changes, so a failed Seek leaves the stream where it stood; a target past
  // the end is accepted.
  if (target < 0) return static_cast<Result>(0x80030001);  // STG_E_INVALIDFUNCTION
  pos_ = static_cast<std::size_t>(target);
  if (position) *position = pos_;
  return kOk;
}

Result SpanStream::Read(void* buffer, std::uint32_t n, std::uint32_t* got) {
  if (!buffer && n) return kInvalidArg;
  std::size_t take = pos_ < size_ ? std::min<std::size_t>(n, size_ - pos_) : 0;
  if (take) std::memcpy(buffer, data_ + pos_, take);
  pos_ += take;
  if (got) *got = static_cast<std::uint32_t>(take);
  return kOk;
}

Result SpanStream::Seek(std::int64_t offset, SeekOrigin origin, std::uint64_t* position) {
  if (origin > kSeekEnd) return kInvalidArg;
  std::int64_t base = origin == kSeekSet ? 0 : origin == kSeekCur ? static_cast<std::int64_t>(pos_)
                                                                  : static_cast<std::int64_t>(size_);
  if (base + offset < 0) return static_cast<Result>(0x80030001);  // STG_E_INVALIDFUNCTION
  pos_ = static_cast<std::size_t>(base + offset);
  if (position) *position = pos_;
  return kOk;
}

}  // namespace tqlzfu
