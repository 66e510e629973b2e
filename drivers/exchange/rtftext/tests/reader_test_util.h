// Reading RTF text through the reader as the driver does: compressed (or
// stored) into a PR_RTF_COMPRESSED-like stream first.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "drivers/exchange/lzfu/codec_stream.h"
#include "drivers/exchange/rtftext/rtf_text_reader.h"

namespace rtftest {

// Turns an RTF string into a compressed stream and drains a reader over it into one string.
// ReadRtf compresses and hands on to ReadText, which opens the reader, then reads piece by piece
// until a read fails or brings nothing. Both results come back beside the text, so a test can tell
// a failed open from a failed read.
inline std::shared_ptr<tqlzfu::MemoryStream> CompressedStream(const std::string& rtf, bool stored = false) {
  std::vector<std::uint8_t> c;
  tqlzfu::CompressRtf(rtf.data(), rtf.size(), stored, &c);
  return std::make_shared<tqlzfu::MemoryStream>(std::move(c));
}

struct ReadResult {
  tqlzfu::Result open = tqlzfu::kOk;
  tqlzfu::Result read = tqlzfu::kOk;
  std::string text;
};

inline ReadResult ReadText(std::shared_ptr<tqlzfu::ByteStream> stream, std::uint32_t cp = 0,
                           tqrtf::SyncRecord* sync = nullptr, std::vector<std::int32_t>* positions = nullptr,
                           std::uint32_t piece = 4096) {
  ReadResult r;
  std::unique_ptr<tqrtf::RtfTextReader> reader;
  r.open = tqrtf::RtfTextReader::Open(std::move(stream), &reader, sync, cp,
                                      positions ? static_cast<std::int32_t>(positions->size()) : 0,
                                      positions ? positions->data() : nullptr);
  // After a failed open, read still holds its initial kOk and text is empty, so only open tells of
  // the failure.
  if (r.open != tqlzfu::kOk) return r;
  std::vector<char> buf(piece);
  for (;;) {
    std::uint32_t got = 0;
    r.read = reader->Read(buf.data(), piece, &got);
    // Appending before the check keeps what a failing read still delivered.
    r.text.append(buf.data(), got);
    if (r.read != tqlzfu::kOk || got == 0) return r;
  }
}

inline ReadResult ReadRtf(const std::string& rtf, std::uint32_t cp = 0, tqrtf::SyncRecord* sync = nullptr,
                          std::vector<std::int32_t>* positions = nullptr, std::uint32_t piece = 4096) {
  return ReadText(CompressedStream(rtf), cp, sync, positions, piece);
}

}  // namespace rtftest
