// The pull decoder: decompresses a PR_RTF_COMPRESSED stream round by round
// into its dictionary ring, for a caller that takes the bytes one at a time
// (the RTF-to-text reader). A round decodes whole tokens from the input
// buffer and stops when the input runs out or when close to 4095 bytes were
// produced, so that the ring never overwrites bytes not yet taken. Stored
// ("MELA") data passes through the same ring.
#pragma once

#include <cstddef>
#include <cstdint>

#include "drivers/exchange/lzfu/byte_stream.h"
#include "drivers/exchange/lzfu/lzfu_format.h"

namespace tqlzfu {

class PullDecoder {
 public:
  static constexpr int kEnd = -1;    // no more decoded bytes
  static constexpr int kError = -2;  // error() tells which

  // Reads the first input and checks the header: kNotFound when the stream
  // holds nothing at all, kCorruptData for a short header or an unknown
  // compression type. The stream must outlive the decoder.
  Result Open(ByteStream* source);

  // The next decoded byte, kEnd or kError.
  int Get() {
    if (ringAvail_) {
      --ringAvail_;
      int c = dict_.bytes[ringPos_];
      ringPos_ = (ringPos_ + 1) & (kDictSize - 1);
      return c;
    }
    return Fill();
  }

  // Decodes what is left to the end marker and checks the CRC: kCorruptData
  // when the data ends before its end marker or the CRC differs.
  Result Finish();

  Result error() const { return error_; }
  bool stored() const { return stored_; }

 private:
  int Fill();
  std::size_t DecodeRound();
  Result Refill();

  ByteStream* source_ = nullptr;
  Dictionary dict_;
  std::size_t wp_ = kInitialLength;
  unsigned control_ = 0, bits_ = 0;
  std::uint8_t in_[kDictSize];
  std::size_t inFill_ = 0, inPos_ = 0;
  std::size_t ringPos_ = 0, ringAvail_ = 0;
  bool finished_ = false;    // end marker met, or all stored bytes taken
  bool inputEnded_ = false;  // the source gave no more bytes
  bool stored_ = false;
  std::uint64_t storedLeft_ = 0;
  std::uint32_t crc_ = 0, expectedCrc_ = 0;
  std::uint64_t crcLeft_ = 0;
  Result error_ = kOk;
};

}  // namespace tqlzfu
