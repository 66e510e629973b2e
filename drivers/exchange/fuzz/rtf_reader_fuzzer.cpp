// Fuzz target: the RTF-to-text reader over any RTF, compressed by our codec
// (or stored, by the first byte), in several output code pages, with a sync
// record and attachment positions. Reading in small pieces must give the
// text of one large read; an RTF that reads can be rewritten with new text,
// and the rewritten RTF reads too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "drivers/exchange/lzfu/codec_stream.h"
#include "drivers/exchange/rtfsync/rtf_rewrite.h"
#include "drivers/exchange/rtftext/rtf_text_reader.h"

namespace {

std::string ReadAll(const std::vector<std::uint8_t>& compressed, std::uint32_t cp, std::uint32_t piece,
                    tqlzfu::Result* result) {
  auto stream = std::make_shared<tqlzfu::MemoryStream>(compressed);
  tqrtf::SyncRecord sync;
  std::int32_t positions[3] = {0, -1, 5};
  std::unique_ptr<tqrtf::RtfTextReader> reader;
  std::string text;
  *result = tqrtf::RtfTextReader::Open(stream, &reader, &sync, cp, 3, positions);
  if (*result != tqlzfu::kOk) return text;
  std::vector<char> buf(piece);
  for (;;) {
    std::uint32_t got = 0;
    *result = reader->Read(buf.data(), piece, &got);
    text.append(buf.data(), got);
    if (*result != tqlzfu::kOk || got == 0) return text;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const std::uint32_t pages[] = {0, 1252, 1200, 932, 1250};
  std::uint32_t cp = pages[(data[0] >> 1) % 5];
  std::vector<std::uint8_t> compressed;
  if (tqlzfu::CompressRtf(data + 1, size - 1, data[0] & 1, &compressed) != tqlzfu::kOk) std::abort();
  tqlzfu::Result whole, pieces;
  std::string a = ReadAll(compressed, cp, 65536, &whole);
  std::string b = ReadAll(compressed, cp, 3, &pieces);
  if (a != b || whole != pieces) std::abort();
  if (whole == tqlzfu::kOk && !(data[0] & 1)) {
    tqlzfu::SpanStream old(compressed.data(), compressed.size());
    auto target = std::make_shared<tqlzfu::MemoryStream>();
    tqrtf::RtfInsertions insert;
    insert.front = "Re: \\{x}\xc3\xa9";
    insert.end = "\tend \xe2\x9c\x93";
    insert.positions = {0, -1, 3};
    if (tqrtf::RewriteRtf(old, target, insert) != tqlzfu::kOk) std::abort();
    tqlzfu::Result again;
    ReadAll(target->bytes(), 0, 4096, &again);
    if (again != tqlzfu::kOk) std::abort();
  }
  return 0;
}
