// The codec stream: wraps a PR_RTF_COMPRESSED stream and turns it into a
// stream of plain RTF, compressing on write and decompressing on read.
//
// A writing stream puts a header of zeros where the wrapped stream stood and
// fills it in at Commit; released without Commit, the header stays zeros and
// the buffered tail is lost. A reading stream ends at the end marker and
// answers E_ABORT when the data ends before it or its CRC differs from the
// header's; the bytes delivered before stay delivered.
#pragma once

#include <cstdint>
#include <memory>

#include "drivers/exchange/lzfu/byte_stream.h"
#include "drivers/exchange/lzfu/lzfu_format.h"

namespace tqlzfu {

class Encoder;

class CodecStream {
 public:
  // flags: kModify makes a writing stream (else a reading one); with
  // kStoreUncompressed a writing stream stores the RTF as "MELA" data.
  // Reading: a short header, a type other than "LZFu"/"MELA" or a size of
  // 2 GB or more give kCorruptData. On failure *out stays empty.
  static Result Create(std::shared_ptr<ByteStream> wrapped, std::uint32_t flags, std::unique_ptr<CodecStream>* out);
  ~CodecStream();
  CodecStream(const CodecStream&) = delete;
  CodecStream& operator=(const CodecStream&) = delete;

  Result Read(void* buffer, std::uint32_t n, std::uint32_t* got);
  Result Write(const void* buffer, std::uint32_t n, std::uint32_t* written);
  // Reads this stream to its end (or cb bytes) and writes it into dest.
  Result CopyTo(ByteStream& dest, std::uint64_t cb, std::uint64_t* read, std::uint64_t* written);
  Result Commit(std::uint32_t flags);

  bool writing() const { return writing_; }
  bool stored() const { return stored_; }
  bool finished() const { return finished_; }

 private:
  CodecStream() = default;
  Result FlushBuffer();
  Result Refill(std::size_t keep);
  Result ReadStored(std::uint8_t* out, std::uint32_t n, std::uint32_t* got);
  Result Emit(const std::uint8_t* run, std::size_t n);

  std::shared_ptr<ByteStream> wrapped_;
  bool writing_ = false;
  bool stored_ = false;
  bool final_ = false;
  bool finished_ = false;
  Result error_ = kOk;  // a reading stream's lasting error
  std::uint32_t compressedSize_ = 0;
  std::uint32_t crc_ = 0;
  std::uint32_t rawSize_ = 0;
  std::uint32_t expectedCrc_ = 0;
  std::uint64_t headerPos_ = 0;
  std::uint64_t storedLeft_ = 0;  // stored data still to read
  std::uint64_t crcLeft_ = 0;     // compressed bytes the CRC has still to cover

  // I/O buffer of compressed bytes.
  std::uint8_t io_[kDictSize];
  std::size_t ioPos_ = 0, ioFill_ = 0;

  // Read mode: dictionary, control byte and the tail of a split reference.
  Dictionary dict_;
  std::size_t writePos_ = kInitialLength;
  unsigned control_ = 0, bitsLeft_ = 0;
  std::uint8_t pending_[kMaxMatch];
  std::size_t pendingPos_ = 0, pendingLen_ = 0;

  std::unique_ptr<Encoder> encoder_;
};

// The entry point by the name the driver and the mailbox writer call it.
inline Result CreateRTFCodecStream(std::shared_ptr<ByteStream> wrapped, std::uint32_t flags,
                                   std::unique_ptr<CodecStream>* out) {
  return CodecStream::Create(std::move(wrapped), flags, out);
}

// The most a stream takes in: its compressed form must stay below the 2 GB
// that a reader accepts in the header.
constexpr std::uint32_t kMaxRawSize = 0x70000000;

// Whole-buffer forms of the codec over memory.
Result CompressRtf(const void* rtf, std::size_t n, bool stored, std::vector<std::uint8_t>* out);
Result DecompressRtf(const void* data, std::size_t n, std::vector<std::uint8_t>* out);

}  // namespace tqlzfu
