// The pull decoder's rounds, refills and final check.
#include "drivers/exchange/lzfu/pull_decoder.h"

#include <algorithm>
#include <cstring>

namespace tqlzfu {

namespace {
// Decodes a stream on demand, with the dictionary doubling as the output buffer. Open checks the
// header, Fill runs a round and hands out its first byte, and Finish decodes what is left and
// compares the CRC. When a round yields nothing, Refill brings more input and adds it to the CRC
// as it arrives. A round stays below the dictionary size so that it can't overwrite its own output
// before that is taken.
constexpr std::size_t kRoundLimit = kDictSize - 1;
}

Result PullDecoder::Open(ByteStream* source) {
  if (!source) return kInvalidArg;
  source_ = source;
  dict_.Reset();
  std::uint32_t got = 0;
  do {
    if (Result r = source_->Read(in_ + inFill_, static_cast<std::uint32_t>(sizeof in_ - inFill_), &got); r != kOk)
      return r;
    inFill_ += got;
  } while (got && inFill_ < sizeof in_);
  if (got == 0) inputEnded_ = true;
  if (inFill_ == 0) return kNotFound;
  if (inFill_ < kHeaderSize) return kCorruptData;
  Header h = GetHeader(in_);
  // Sizes below 12 would make the subtraction for crcLeft_ wrap; a size of 30 leaves 18 bytes to
  // sum.
  if ((h.magic != kMagicCompressed && h.magic != kMagicStored) || h.compressedSize >= 0x80000000u ||
      h.compressedSize < 12)
    return kCorruptData;
  stored_ = h.magic == kMagicStored;
  storedLeft_ = h.rawSize;
  expectedCrc_ = h.crc;
  crcLeft_ = stored_ ? 0 : h.compressedSize - 12;
  inPos_ = kHeaderSize;
  std::uint64_t counted = std::min<std::uint64_t>(inFill_ - inPos_, crcLeft_);
  crc_ = CrcUpdate(0, in_ + inPos_, counted);
  crcLeft_ -= counted;
  return kOk;
}

Result PullDecoder::Refill() {
  // Callers come here only after an empty round, so at most one byte is kept, the first half of a
  // reference. It was summed when first read, so only new bytes enter the CRC below.
  std::size_t keep = inFill_ - inPos_;
  if (keep) std::memmove(in_, in_ + inPos_, keep);
  inPos_ = 0;
  inFill_ = keep;
  std::uint32_t got = 0;
  if (Result r = source_->Read(in_ + keep, static_cast<std::uint32_t>(sizeof in_ - keep), &got); r != kOk)
    return error_ = r;
  if (got == 0) inputEnded_ = true;
  std::uint64_t counted = std::min<std::uint64_t>(got, crcLeft_);
  crc_ = CrcUpdate(crc_, in_ + keep, counted);
  crcLeft_ -= counted;
  inFill_ += got;
  return kOk;
}

std::size_t PullDecoder::DecodeRound() {
  std::size_t produced = 0;
  if (stored_) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>({inFill_ - inPos_, kRoundLimit, storedLeft_}));
    for (std::size_t i = 0; i < n; ++i) {
      dict_.Put(wp_, in_[inPos_ + i]);
      wp_ = (wp_ + 1) & (kDictSize - 1);
    }
    inPos_ += n;
    storedLeft_ -= n;
    if (!storedLeft_) finished_ = true;
    return n;
  }
  // Leaves room for a longest match: at 4078 bytes one more still fits (4095), at 4079 the round
  // ends.
  while (!finished_ && produced + kMaxMatch <= kRoundLimit) {
    if (bits_ == 0) {
      if (inPos_ == inFill_) break;
      control_ = in_[inPos_++];
      bits_ = 8;
    }
    if (control_ & 1) {
      // Nothing is consumed yet, and control_ and bits_ stand, so the next round retries this same
      // token.
      if (inFill_ - inPos_ < 2) break;
      unsigned token = (in_[inPos_] << 8) | in_[inPos_ + 1];
      inPos_ += 2;
      std::size_t offset = token >> 4, length = (token & 15) + kMinMatch;
      // Bytes 00 F3 give offset 15 and length 5; an offset equal to the write position is the end
      // marker instead.
      if (offset == wp_) {
        finished_ = true;
        break;
      }
      // Goes byte by byte because source and target may overlap: an offset one behind wp_ repeats
      // the last byte.
      for (std::size_t i = 0; i < length; ++i) {
        dict_.Put(wp_, dict_.bytes[offset + i]);
        wp_ = (wp_ + 1) & (kDictSize - 1);
      }
      produced += length;
    } else {
      if (inPos_ == inFill_) break;
      dict_.Put(wp_, in_[inPos_++]);
      wp_ = (wp_ + 1) & (kDictSize - 1);
      ++produced;
    }
    control_ >>= 1;
    --bits_;
  }
  return produced;
}

int PullDecoder::Fill() {
  for (;;) {
    if (error_ != kOk) return kError;
    if (finished_) return kEnd;
    std::size_t n = DecodeRound();
    if (n) {
      // The mask undoes the wrap: with wp_ at 10 and n at 20, the round began at 4086.
      ringPos_ = (wp_ - n) & (kDictSize - 1);
      ringAvail_ = n - 1;
      int c = dict_.bytes[ringPos_];
      ringPos_ = (ringPos_ + 1) & (kDictSize - 1);
      return c;
    }
    if (finished_) return kEnd;
    if (inputEnded_) return kEnd;  // cut short: Finish reports it
    if (Refill() != kOk) return kError;
  }
}

Result PullDecoder::Finish() {
  if (error_ != kOk) return error_;
  // Output not yet taken is dropped, as the rounds below overwrite it.
  ringAvail_ = 0;
  while (!finished_) {
    std::size_t n = DecodeRound();
    if (n) continue;
    if (finished_) break;
    if (inputEnded_) return error_ = kCorruptData;  // no end marker
    if (Refill() != kOk) return error_;
  }
  if (stored_) return kOk;
  // Bytes the header counts behind the end marker still enter the CRC.
  while (crcLeft_) {
    std::uint32_t got = 0;
    std::uint8_t buf[4096];
    if (Result r = source_->Read(buf, static_cast<std::uint32_t>(std::min<std::uint64_t>(sizeof buf, crcLeft_)), &got);
        r != kOk)
      return error_ = r;
    // An early end of input is no error in itself; the CRC comparison decides.
    if (!got) break;
    crc_ = CrcUpdate(crc_, buf, got);
    crcLeft_ -= got;
  }
  if (crc_ != expectedCrc_) return error_ = kCorruptData;
  return kOk;
}

}  // namespace tqlzfu
