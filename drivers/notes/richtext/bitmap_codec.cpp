// Run-length coding of Notes bitmap segments and the DIB header.
#include "drivers/notes/richtext/bitmap_codec.h"

#include <vector>

namespace nsfrtf {

// Turns run-length bitmap bytes into raw pixels and back, and builds or reads the header and
// palette of a device-independent bitmap. Decoding takes one opcode at a time: low values copy
// literals, 0x40 repeats an 8-byte pattern, and 0x80 upwards repeats a single byte. Bounds are
// checked before each append, so out never grows past maxOut, though bytes decoded before a
// failure stay in it. EncodeBitmapRow emits just literals and short runs, which the decoder reads
// back unchanged. No state is kept between calls.
bool DecodeBitmapData(const std::string& in, const std::string& patterns, size_t maxOut, std::string* out) {
  size_t i = 0;
  auto byte = [&](uint8_t* b) {
    if (i >= in.size()) return false;
    *b = uint8_t(in[i++]);
    return true;
  };
  while (i < in.size()) {
    uint8_t op = uint8_t(in[i++]);
    if (op < 0x40) {
      // i never exceeds in.size() here, so the subtraction cannot wrap.
      if (op > in.size() - i || out->size() + op > maxOut) return false;
      out->append(in, i, op);
      i += op;
    } else if (op == 0x40) {
      uint8_t count, index;
      if (!byte(&count) || !byte(&index)) return false;
      size_t at = size_t(index) * 24;
      if (at + 8 > patterns.size()) return false;  // pattern index beyond the table
      if (out->size() + size_t(count) * 8 > maxOut) return false;
      for (int k = 0; k < count; ++k) out->append(patterns, at, 8);
    } else if (op < 0x80) {
      // Opcodes 0x41 to 0x7F stop decoding and later bytes are ignored. Input that simply ends at
      // an opcode boundary also succeeds.
      return true;  // end of the data
    } else {
      uint8_t second = 0, fill;
      size_t count = op & 0x3F;
      if (op < 0xC0) {
        if (!byte(&second)) return false;
        // The opcode gives the count in units of 64 and the second byte is added: 0x82 0x10 means
        // 2 * 64 + 16 = 144 repeats.
        count = count * 64 + second;
      }
      if (!byte(&fill) || out->size() + count > maxOut) return false;
      out->append(count, char(fill));
    }
  }
  return true;
}

void EncodeBitmapRow(const uint8_t* row, size_t n, std::string* out) {
  size_t i = 0;
  while (i < n) {
    size_t run = 1;
    while (i + run < n && row[i + run] == row[i] && run < 63) ++run;
    // The cap of 63 keeps 0xC0 + run within one byte: 100 equal bytes become 0xFF for 63, then
    // 0xE5 for 37.
    if (run >= 3) {
      out->push_back(char(0xC0 + run));
      out->push_back(char(row[i]));
      i += run;
      continue;
    }
    // Literal bytes up to the next run of three or 63 bytes.
    size_t start = i, len = 0;
    while (i < n && len < 63) {
      // This cannot stop on the first byte, since run was below three, so len is at least 1 and
      // the outer loop advances.
      if (i + 2 < n && row[i] == row[i + 1] && row[i] == row[i + 2]) break;
      ++i;
      ++len;
    }
    out->push_back(char(len));
    out->append(reinterpret_cast<const char*>(row + start), len);
  }
}

namespace {
void PutW(std::string& s, uint32_t v) { s.push_back(char(v & 0xFF)); s.push_back(char(v >> 8 & 0xFF)); }
void PutD(std::string& s, uint32_t v) { PutW(s, v & 0xFFFF); PutW(s, v >> 16); }
// No bounds check: off + 4 must lie within s.
uint32_t D(const std::string& s, size_t off) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data() + off);
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
}  // namespace

// The result is 40 bytes whatever h.headerSize holds, and compression is written as 0.
std::string DibHeaderBytes(const DibHeader& h, uint32_t imageSize) {
  std::string s;
  PutD(s, 40);
  PutD(s, uint32_t(h.width));
  PutD(s, uint32_t(h.height));
  PutW(s, 1);
  PutW(s, h.bpp);
  PutD(s, 0);
  PutD(s, imageSize);
  PutD(s, 0);
  PutD(s, 0);
  PutD(s, h.colours);
  PutD(s, 0);
  return s;
}

bool ParseDibHeader(const std::string& data, DibHeader* h) {
  if (data.size() < 40) return false;
  h->headerSize = D(data, 0);
  // The header may be longer than 40 bytes but must fit in data; on failure h is already partly
  // written.
  if (h->headerSize < 40 || h->headerSize > data.size()) return false;
  h->width = int32_t(D(data, 4));
  h->height = int32_t(D(data, 8));
  h->bpp = uint16_t(D(data, 14) & 0xFFFF);
  h->compression = D(data, 16);
  h->colours = D(data, 32);
  return true;
}

std::string DdbPalette(int bpp) {
  static const uint32_t k16[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
                                   0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  static const uint32_t kSystem[20] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080,
                                       0xC0C0C0, 0xC0DCC0, 0xA6CAF0, 0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000,
                                       0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  std::vector<uint32_t> colours;
  if (bpp == 4) {
    colours.assign(k16, k16 + 16);
  } else {
    colours.assign(kSystem, kSystem + 10);
    // A cube colour sits at 10 + 36r + 6g + b, so (5, 0, 0), pure red, is entry 190.
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int b = 0; b < 6; ++b) colours.push_back(uint32_t(r * 51) << 16 | uint32_t(g * 51) << 8 | uint32_t(b * 51));
    for (int k = 1; k <= 20; ++k) colours.push_back(uint32_t(k * 12) * 0x010101u);
    colours.insert(colours.end(), kSystem + 10, kSystem + 20);
  }
  std::string out;
  for (uint32_t c : colours) {
    out.push_back(char(c >> 16));
    out.push_back(char(c >> 8 & 0xFF));
    out.push_back(char(c & 0xFF));
  }
  return out;
}

void AppendHex(std::string& out, const void* data, size_t n) {
  static const char kHex[] = "0123456789ABCDEF";
  const auto* p = static_cast<const uint8_t*>(data);
  size_t at = out.size();
  out.resize(at + 2 * n);
  for (size_t k = 0; k < n; ++k) {
    out[at + 2 * k] = kHex[p[k] >> 4];
    out[at + 2 * k + 1] = kHex[p[k] & 15];
  }
}

}  // namespace nsfrtf
