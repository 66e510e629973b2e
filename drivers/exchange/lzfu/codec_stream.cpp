// The codec stream: creation, the writing side (compressor output through one
// 4096-byte buffer, the header written at Commit) and the reading side (token
// decoding in place in the dictionary, the CRC checked at the end marker).
#include "drivers/exchange/lzfu/codec_stream.h"

#include <algorithm>
#include <cstring>

#include "drivers/exchange/lzfu/encoder.h"

namespace tqlzfu {

// Defined here because the unique_ptr to Encoder needs the complete type to delete it, and the
// header only declares that class.
CodecStream::~CodecStream() = default;

Result CodecStream::Create(std::shared_ptr<ByteStream> wrapped, std::uint32_t flags,
                           std::unique_ptr<CodecStream>* out) {
  if (!out) return kInvalidArg;
  out->reset();
  if (!wrapped) return kInvalidArg;
  std::unique_ptr<CodecStream> s(new CodecStream);
  s->wrapped_ = wrapped;
  s->dict_.Reset();
  if (flags & kModify) {
    s->writing_ = true;
    s->stored_ = (flags & kStoreUncompressed) != 0;
    if (!s->stored_) s->encoder_ = std::make_unique<Encoder>();
    // The header goes where the wrapped stream stands now, which need not be its start; Commit
    // seeks back to this position.
    if (Result r = wrapped->Seek(0, kSeekCur, &s->headerPos_); r != kOk) return r;
    std::uint8_t zeros[kHeaderSize] = {};
    std::uint32_t written = 0;
    if (Result r = wrapped->Write(zeros, kHeaderSize, &written); r != kOk) return r;
    if (written != kHeaderSize) return kFail;
  } else {
    std::uint8_t raw[kHeaderSize];
    std::uint32_t got = 0, total = 0;
    // A stream may hand out fewer bytes than asked before its end.
    do {
      if (Result r = wrapped->Read(raw + total, kHeaderSize - total, &got); r != kOk) return r;
      total += got;
    } while (got && total < kHeaderSize);
    if (total < kHeaderSize) return kCorruptData;
    Header h = GetHeader(raw);
    // The size field also counts the 12 header bytes that follow it, so a value below 12 would
    // wrap around in the subtraction below. A field of 17 leaves 5 bytes of data.
    if ((h.magic != kMagicCompressed && h.magic != kMagicStored) || h.compressedSize >= 0x80000000u ||
        h.compressedSize < 12)
      return kCorruptData;
    s->stored_ = h.magic == kMagicStored;
    s->compressedSize_ = h.compressedSize - 12;
    s->rawSize_ = h.rawSize;
    s->expectedCrc_ = h.crc;
    if (s->stored_)
      s->storedLeft_ = h.rawSize;
    else
      s->crcLeft_ = s->compressedSize_;
  }
  *out = std::move(s);
  return kOk;
}

// ---- writing ----

Result CodecStream::FlushBuffer() {
  if (!ioFill_) return kOk;
  std::uint32_t written = 0;
  if (Result r = wrapped_->Write(io_, static_cast<std::uint32_t>(ioFill_), &written); r != kOk) return r;
  if (written != ioFill_) return kFail;
  // Size and CRC take in the bytes only once the wrapped stream has accepted them all, so the
  // header that Commit builds from them describes what was written.
  compressedSize_ += static_cast<std::uint32_t>(ioFill_);
  crc_ = CrcUpdate(crc_, io_, ioFill_);
  ioFill_ = 0;
  return kOk;
}

// Runs are whole in the buffer: one that does not fit sends the buffer first.
Result CodecStream::Emit(const std::uint8_t* runs, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    // A run is its control byte and up to eight tokens, lowest bit first: a set bit stands for a
    // two-byte reference, a clear one for a single literal. Control 0x05 gives 1 + 2 + 1 + 2 + 5 =
    // 11 bytes. The last run may hold fewer tokens and ends at n. The caller must pass whole runs,
    // as the encoder hands them out.
    std::size_t runLen = 1;
    for (unsigned bit = 0, control = runs[i]; bit < 8 && i + runLen < n; ++bit)
      runLen += (control >> bit) & 1 ? 2 : 1;
    runLen = std::min(runLen, n - i);
    if (ioFill_ + runLen > sizeof io_)
      if (Result r = FlushBuffer(); r != kOk) return r;
    std::memcpy(io_ + ioFill_, runs + i, runLen);
    ioFill_ += runLen;
    i += runLen;
  }
  return kOk;
}

Result CodecStream::Write(const void* buffer, std::uint32_t n, std::uint32_t* written) {
  if (written) *written = 0;
  // After the first Commit the end marker is in place, so no more text can follow it.
  if (!writing_ || final_) return kAccessDenied;
  if (!buffer || n == 0 || n >= 0x80000000u) return kInvalidArg;
  if (error_ != kOk) return error_;
  // Written as a subtraction because rawSize_ + n could overflow; rawSize_ never passes
  // kMaxRawSize, so the difference cannot wrap.
  if (n > kMaxRawSize - rawSize_) return kInvalidArg;
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  if (stored_) {
    std::uint32_t put = 0;
    if (Result r = wrapped_->Write(p, n, &put); r != kOk) return r;
    if (put != n) return kFail;
    crc_ = CrcUpdate(crc_, p, n);  // not stored in the header; kept for symmetry
    rawSize_ += n;
    if (written) *written = n;
    return kOk;
  }
  std::vector<std::uint8_t> runs;
  runs.reserve(4096 + 4096 / 8 + 32);
  for (std::uint32_t done = 0; done < n;) {
    std::uint32_t piece = std::min<std::uint32_t>(n - done, 4096);
    runs.clear();
    encoder_->Feed(p + done, piece, &runs);
    // The encoder has already taken this piece into its dictionary, so it cannot be fed again. The
    // error is kept, and later calls to Write and Commit return it; *written still tells the
    // pieces finished before.
    if (Result r = Emit(runs.data(), runs.size()); r != kOk) return error_ = r;
    done += piece;
    rawSize_ += piece;
    if (written) *written = done;
  }
  return kOk;
}

Result CodecStream::Commit(std::uint32_t flags) {
  if (!writing_) return kOk;
  if (error_ != kOk) return error_;
  // The encoder is finished once only, since a second end marker would change the data and its
  // CRC. A repeated Commit just writes the same header again and commits the wrapped stream.
  if (!final_) {
    final_ = true;
    if (!stored_) {
      std::vector<std::uint8_t> runs;
      encoder_->Finish(&runs);
      if (Result r = Emit(runs.data(), runs.size()); r != kOk) return error_ = r;
      if (Result r = FlushBuffer(); r != kOk) return error_ = r;
    }
  }
  // Both sizes include or omit the 12 header bytes as Create expects: three stored bytes give the
  // sizes 15 and 3. Stored data carries a CRC of 0, and ReadStored checks none.
  Header h = stored_ ? Header{rawSize_ + 12, rawSize_, kMagicStored, 0}
                     : Header{compressedSize_ + 12, rawSize_, kMagicCompressed, crc_};
  std::uint8_t raw[kHeaderSize];
  PutHeader(h, raw);
  std::uint64_t here = 0;
  // The position behind the data is kept and restored, so that whoever uses the wrapped stream
  // next goes on after the data and not after the header.
  if (Result r = wrapped_->Seek(0, kSeekCur, &here); r != kOk) return r;
  if (Result r = wrapped_->Seek(static_cast<std::int64_t>(headerPos_), kSeekSet, nullptr); r != kOk) return r;
  std::uint32_t put = 0;
  if (Result r = wrapped_->Write(raw, kHeaderSize, &put); r != kOk) return r;
  if (put != kHeaderSize) return kFail;
  if (Result r = wrapped_->Seek(static_cast<std::int64_t>(here), kSeekSet, nullptr); r != kOk) return r;
  return wrapped_->Commit(flags);
}

// ---- reading ----

// Moves the `keep` unread bytes to the front and reads behind them. The CRC
// covers the compressed data the header announces.
Result CodecStream::Refill(std::size_t keep) {
  if (keep) std::memmove(io_, io_ + ioPos_, keep);
  ioPos_ = 0;
  ioFill_ = keep;
  std::uint32_t got = 0;
  if (Result r = wrapped_->Read(io_ + keep, static_cast<std::uint32_t>(sizeof io_ - keep), &got); r != kOk)
    return r;
  if (got == 0) return kAbort;  // the data ends before its end marker
  // The buffer may take in bytes that lie behind the announced data; they stay out of the CRC.
  // With 10 bytes left to cover and 4096 read, only the first 10 count.
  std::uint64_t counted = std::min<std::uint64_t>(got, crcLeft_);
  crc_ = CrcUpdate(crc_, io_ + keep, counted);
  crcLeft_ -= counted;
  ioFill_ += got;
  return kOk;
}

Result CodecStream::ReadStored(std::uint8_t* out, std::uint32_t n, std::uint32_t* got) {
  std::uint32_t total = 0;
  while (total < n && storedLeft_) {
    // Never asks for more than the header announces, so bytes behind the stored data stay unread
    // in the wrapped stream.
    std::uint32_t want = static_cast<std::uint32_t>(std::min<std::uint64_t>(n - total, storedLeft_));
    std::uint32_t part = 0;
    if (Result r = wrapped_->Read(out + total, want, &part); r != kOk) return error_ = r;
    if (part == 0) {
      if (got) *got = total;
      return error_ = kAbort;  // shorter than its header says
    }
    total += part;
    storedLeft_ -= part;
  }
  if (!storedLeft_) finished_ = true;
  if (got) *got = total;
  return kOk;
}

// Gives out the tail of a split reference first, then decodes until the buffer is full or the end
// marker comes. The state between calls may stand in the middle of a run. The marker is seen only
// while there is room left, so a caller must read until it gets 0 bytes to have the CRC checked.
Result CodecStream::Read(void* buffer, std::uint32_t n, std::uint32_t* got) {
  if (got) *got = 0;
  if (writing_) return kAccessDenied;
  if (n >= 0x80000000u || (!buffer && n)) return kInvalidArg;
  auto* out = static_cast<std::uint8_t*>(buffer);
  if (error_ != kOk) return error_;
  if (stored_) return finished_ ? kOk : ReadStored(out, n, got);

  std::uint32_t produced = 0;
  while (pendingPos_ < pendingLen_ && produced < n) out[produced++] = pending_[pendingPos_++];
  if (pendingPos_ == pendingLen_) pendingPos_ = pendingLen_ = 0;
  Result result = kOk;
  while (produced < n && !finished_) {
    // A whole run in the buffer and room for all it can give: no checks per token.
    if (bitsLeft_ == 0 && ioFill_ - ioPos_ >= 1 + 2 * 8 && n - produced >= 8 * kMaxMatch) {
      unsigned control = io_[ioPos_];
      std::size_t at = ioPos_ + 1;
      std::uint8_t* d = dict_.bytes;
      int bit = 0;
      for (; bit < 8; ++bit, control >>= 1) {
        if (control & 1) {
          std::size_t offset = (io_[at] << 4) | (io_[at + 1] >> 4), length = (io_[at + 1] & 15) + kMinMatch;
          // Leaving before the shift keeps the marker's bit lowest in control and at on its two
          // bytes.
          if (offset == writePos_) break;  // the end marker: the careful path below takes it
          at += 2;
          std::uint8_t* o = out + produced;
          // The direct copy is only for a target that neither wraps nor touches the first
          // kMaxMatch positions; other targets go through Put byte by byte.
          if (writePos_ >= kMaxMatch && writePos_ + length <= kDictSize) {
            std::uint8_t* w = d + writePos_;
            const std::uint8_t* r = d + offset;
            for (std::size_t i = 0; i < length; ++i) o[i] = w[i] = r[i];  // forward: overlaps repeat
            writePos_ = (writePos_ + length) & (kDictSize - 1);
          } else {
            for (std::size_t i = 0; i < length; ++i) {
              std::uint8_t c = d[offset + i];
              dict_.Put(writePos_, c);
              writePos_ = (writePos_ + 1) & (kDictSize - 1);
              o[i] = c;
            }
          }
          produced += static_cast<std::uint32_t>(length);
        } else {
          std::uint8_t c = io_[at++];
          dict_.Put(writePos_, c);
          writePos_ = (writePos_ + 1) & (kDictSize - 1);
          out[produced++] = c;
        }
      }
      // Only the end marker leads here. As the third token it stops the loop at bit 2, with
      // control shifted twice and 6 bits left.
      if (bit < 8) {
        control_ = control;
        bitsLeft_ = 8 - bit;
      }
      ioPos_ = at;
      continue;
    }
    if (bitsLeft_ == 0) {
      if (ioPos_ == ioFill_)
        if ((result = Refill(0)) != kOk) break;
      control_ = io_[ioPos_++];
      bitsLeft_ = 8;
    }
    if (control_ & 1) {
      // The two bytes of a reference may come from different reads. With none left in the buffer
      // and a wrapped stream that gives one byte at a time, two refills are needed; each one that
      // succeeds adds at least a byte, so two are enough.
      if (ioFill_ - ioPos_ < 2)
        if ((result = Refill(ioFill_ - ioPos_)) != kOk) break;
      if (ioFill_ - ioPos_ < 2)
        if ((result = Refill(ioFill_ - ioPos_)) != kOk) break;
      unsigned token = (io_[ioPos_] << 8) | io_[ioPos_ + 1];
      ioPos_ += 2;
      std::size_t offset = token >> 4, length = (token & 15) + kMinMatch;
      // A reference to the write position itself cannot be a match, so it serves as the end
      // marker; Encoder::Finish writes it that way.
      if (offset == writePos_) {
        finished_ = true;
        // Bytes the header counts but the decoder did not need still enter the CRC.
        while (crcLeft_ && result == kOk) {
          std::uint32_t part = 0;
          result = wrapped_->Read(io_, static_cast<std::uint32_t>(std::min<std::uint64_t>(sizeof io_, crcLeft_)), &part);
          if (part == 0) break;
          crc_ = CrcUpdate(crc_, io_, part);
          crcLeft_ -= part;
        }
        if (result == kOk && crc_ != expectedCrc_) result = kAbort;
        break;
      }
      // The whole reference enters the dictionary even when the caller's buffer is full, because
      // later offsets count on it. With room for 3 bytes and a length of 10, 7 go to pending_.
      // That buffer is empty here, since leftover bytes would mean produced == n and the loop
      // would not run.
      for (std::size_t i = 0; i < length; ++i) {
        std::uint8_t c = dict_.bytes[offset + i];
        dict_.Put(writePos_, c);
        writePos_ = (writePos_ + 1) & (kDictSize - 1);
        if (produced < n)
          out[produced++] = c;
        else
          pending_[pendingLen_++] = c;
      }
    } else {
      if (ioPos_ == ioFill_)
        if ((result = Refill(0)) != kOk) break;
      std::uint8_t c = io_[ioPos_++];
      dict_.Put(writePos_, c);
      writePos_ = (writePos_ + 1) & (kDictSize - 1);
      out[produced++] = c;
    }
    control_ >>= 1;
    --bitsLeft_;
  }
  // The bytes decoded before an error are reported together with it; the next call returns the
  // error alone.
  if (got) *got = produced;
  if (result != kOk) error_ = result;
  return result;
}

Result CodecStream::CopyTo(ByteStream& dest, std::uint64_t cb, std::uint64_t* read, std::uint64_t* written) {
  if (read) *read = 0;
  if (written) *written = 0;
  std::uint8_t buf[8192];
  std::uint64_t total = 0;
  while (total < cb) {
    std::uint32_t got = 0;
    Result r = Read(buf, static_cast<std::uint32_t>(std::min<std::uint64_t>(sizeof buf, cb - total)), &got);
    // Read can deliver bytes along with an error, so they are written out before the error is
    // returned.
    if (got) {
      std::uint32_t put = 0;
      if (Result w = dest.Write(buf, got, &put); w != kOk) return w;
      if (read) *read += got;
      if (written) *written += put;
      if (put != got) return kFail;
    }
    total += got;
    if (r != kOk) return r;
    if (got == 0) break;
  }
  return kOk;
}

// ---- whole buffers ----

Result CompressRtf(const void* rtf, std::size_t n, bool stored, std::vector<std::uint8_t>* out) {
  if (!out || (!rtf && n)) return kInvalidArg;
  auto mem = std::make_shared<MemoryStream>();
  std::unique_ptr<CodecStream> s;
  if (Result r = CodecStream::Create(mem, kModify | (stored ? kStoreUncompressed : 0), &s); r != kOk) return r;
  const auto* p = static_cast<const std::uint8_t*>(rtf);
  // With no input Write is not called, as it refuses a length of 0. Commit alone then gives a
  // valid result: for compressed data the header and three bytes, a control byte and the end
  // marker.
  for (std::size_t done = 0; done < n;) {
    std::uint32_t piece = static_cast<std::uint32_t>(std::min<std::size_t>(n - done, 1u << 30));
    if (Result r = s->Write(p + done, piece, nullptr); r != kOk) return r;
    done += piece;
  }
  if (Result r = s->Commit(0); r != kOk) return r;
  *out = std::move(mem->bytes());
  return kOk;
}

Result DecompressRtf(const void* data, std::size_t n, std::vector<std::uint8_t>* out) {
  if (!out || (!data && n)) return kInvalidArg;
  out->clear();
  auto span = std::make_shared<SpanStream>(data, n);
  std::unique_ptr<CodecStream> s;
  if (Result r = CodecStream::Create(span, 0, &s); r != kOk) return r;
  // Room for what the header announces, within what the data can give: a
  // two-byte reference gives at most 17 bytes.
  std::size_t expected = n >= kHeaderSize ? GetLE32(static_cast<const std::uint8_t*>(data) + 4) : 0;
  // The announced size is only a hint, so a wrong one cannot ask for a huge buffer: 1,000,000
  // announced over 100 bytes in all gives min(1,000,000, 964), raised to 4096.
  out->resize(std::max<std::size_t>(std::min(expected, n * 9 + 64), 4096));
  std::size_t len = 0;
  for (;;) {
    // Read must always get some room, since a call for 0 bytes would return 0 and look like the
    // end. The size is at least 4096, so doubling it is enough.
    if (out->size() - len < 4096) out->resize(out->size() * 2);
    std::uint32_t got = 0;
    Result r = s->Read(out->data() + len, static_cast<std::uint32_t>(std::min<std::size_t>(out->size() - len, 1u << 30)), &got);
    len += got;
    if (r != kOk || got == 0) {
      // On an error too, out is cut to the bytes decoded before it, and the caller gets both.
      out->resize(len);
      return r;
    }
  }
}

}  // namespace tqlzfu
