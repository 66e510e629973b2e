// The format's constants, header layout and CRC.
#include "drivers/exchange/lzfu/lzfu_format.h"

#include <zlib.h>

#include <array>
#include <cstring>

namespace tqlzfu {

// Supplies the text that Dictionary::Reset preloads, turns the header into little-endian bytes and
// back, and adapts zlib's checksum. The header conversions check nothing, so a reader must judge
// magic and sizes itself, as PullDecoder::Open does.
const std::string_view kInitialText{
    "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss \\fmodern \\fscript "
    "\\fdecor MS Sans SerifSymbolArialTimes New RomanCourier{\\colortbl\\red0\\green0\\blue0"
    "\r\n\\par \\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx"};

// Reset copies kInitialLength bytes out of this literal, so the two must agree; the 1 taken off is
// the terminating null.
static_assert(sizeof("{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss \\fmodern \\fscript "
                     "\\fdecor MS Sans SerifSymbolArialTimes New RomanCourier{\\colortbl\\red0\\green0\\blue0"
                     "\r\n\\par \\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx") -
                  1 ==
              kInitialLength);

// zlib's CRC-32 inverts before and after; undoing both gives the format's.
std::uint32_t CrcUpdate(std::uint32_t crc, const void* data, std::size_t n) {
  const auto* p = static_cast<const Bytef*>(data);
  uLong c = ~crc & 0xFFFFFFFFul;
  while (n) {
    // zlib takes the length as uInt, which can be narrower than size_t, so long data goes in
    // pieces.
    uInt piece = static_cast<uInt>(n < (1u << 30) ? n : (1u << 30));
    c = crc32(c, p, piece);
    p += piece;
    n -= piece;
  }
  return ~static_cast<std::uint32_t>(c);
}

void PutHeader(const Header& h, std::uint8_t out[kHeaderSize]) {
  PutLE32(out, h.compressedSize);
  PutLE32(out + 4, h.rawSize);
  PutLE32(out + 8, h.magic);
  PutLE32(out + 12, h.crc);
}

Header GetHeader(const std::uint8_t in[kHeaderSize]) {
  return Header{GetLE32(in), GetLE32(in + 4), GetLE32(in + 8), GetLE32(in + 12)};
}

void Dictionary::Reset() {
  std::memset(bytes, 0, sizeof bytes);
  std::memcpy(bytes, kInitialText.data(), kInitialLength);
  // Comes after the text is in place, since the mirror copies its first 17 bytes.
  std::memcpy(bytes + kDictSize, bytes, kMaxMatch);
}

}  // namespace tqlzfu
