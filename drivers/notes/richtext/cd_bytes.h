// Little-endian field access and record builders for the Notes composite
// (CD) records the converter reads and writes. Reads take the record's
// length and never look past it: a field outside the record reads as 0 and
// marks the reader bad, so the caller can refuse the record.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>

namespace nsfrtf {

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;

// A bounded view of one record.
struct RecordView {
  const BYTE* data = nullptr;
  size_t size = 0;
  mutable bool bad = false;

  BYTE B(size_t off) const {
    if (off + 1 > size) { bad = true; return 0; }
    return data[off];
  }
  WORD W(size_t off) const {
    if (off + 2 > size) { bad = true; return 0; }
    return WORD(data[off] | (data[off + 1] << 8));
  }
  DWORD D(size_t off) const {
    if (off + 4 > size) { bad = true; return 0; }
    return DWORD(data[off]) | DWORD(data[off + 1]) << 8 | DWORD(data[off + 2]) << 16 | DWORD(data[off + 3]) << 24;
  }
  // Bytes [off, off + n) or nothing (bad) when they run past the record.
  std::string Bytes(size_t off, size_t n) const {
    if (off > size || n > size - off) { bad = true; return {}; }
    return std::string(reinterpret_cast<const char*>(data + off), n);
  }
};

inline void PutB(std::string& s, BYTE v) { s.push_back(char(v)); }
inline void PutW(std::string& s, WORD v) { s.push_back(char(v & 0xFF)); s.push_back(char(v >> 8)); }
inline void PutD(std::string& s, DWORD v) { PutW(s, WORD(v & 0xFFFF)); PutW(s, WORD(v >> 16)); }
inline void SetW(std::string& s, size_t off, WORD v) { s[off] = char(v & 0xFF); s[off + 1] = char(v >> 8); }

// Whole records (header included), padded to even length.
inline std::string WordRecord(WORD sig, const std::string& body) {
  std::string r;
  PutW(r, sig);
  PutW(r, WORD(4 + body.size()));
  r += body;
  if (r.size() & 1) r.push_back('\0');
  return r;
}
inline std::string ByteRecord(BYTE sig, const std::string& body) {
  std::string r;
  PutB(r, sig);
  PutB(r, BYTE(2 + body.size()));
  r += body;
  if (r.size() & 1) r.push_back('\0');
  return r;
}
inline std::string LongRecord(BYTE sig, const std::string& body) {
  std::string r;
  PutW(r, sig);
  PutD(r, DWORD(6 + body.size()));
  r += body;
  if (r.size() & 1) r.push_back('\0');
  return r;
}

// Record signatures as the Notes layer's walk reports them.
enum : WORD {
  SIG_PARAGRAPH = 0x81, SIG_PABREFERENCE = 0x83, SIG_PABDEFINITION = 0xFF82, SIG_TEXT = 0xFF85,
  SIG_FONTTABLE = 0xFF8B, SIG_LINK = 0xFF91, SIG_LINKEXPORT = 0xFF92, SIG_GRAPHIC = 0x99,
  SIG_BITMAPHEADER = 0x95, SIG_BITMAPSEGMENT = 0x96, SIG_COLORTABLE = 0x97, SIG_PATTERNTABLE = 0x98,
  SIG_METAHEADER = 0x9F, SIG_METASEG = 0x9B, SIG_TABLEBEGIN = 0xA3, SIG_TABLECELL = 0xA4, SIG_TABLEEND = 0xA5,
  SIG_OLEBEGIN = 0xFFA7, SIG_OLEEND = 0xFFA8, SIG_HOTSPOTBEGIN = 0xFFA9, SIG_HOTSPOTBEGIN_EXT = 0xFFAD,
  SIG_HOTSPOTEND = 0xAA,
};

// Paragraph definition fields (offsets from the record start).
enum : size_t {
  PAB_ID = 4, PAB_JUSTIFY = 6, PAB_SPACING = 8, PAB_LEFT = 14, PAB_RIGHT = 16, PAB_FIRST = 18, PAB_FLAGS = 62,
  PAB_SIZE = 70,
};
enum : WORD { PAB_BULLET = 0x0400, PAB_NUMBERED = 0x1000 };

}  // namespace nsfrtf
