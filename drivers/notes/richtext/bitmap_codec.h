// Notes bitmap data in both directions: the run-length form of bitmap
// segments (decoded with a bound on the output, encoded row by row), and the
// device-independent bitmap header that RTF \dibitmap pictures carry.
#pragma once
#include <cstdint>
#include <string>

namespace nsfrtf {

// Appends the decoded bytes of one segment's data to out. Patterns come from
// the pattern table data (24 bytes per entry, the first 8 used). False when
// the data are malformed or would make out longer than maxOut.
bool DecodeBitmapData(const std::string& in, const std::string& patterns, size_t maxOut, std::string* out);
// Appends the run-length form of one row.
void EncodeBitmapRow(const uint8_t* row, size_t n, std::string* out);

// Row length of a DIB: rows padded to whole DWORDs.
inline size_t DibStride(uint32_t width, uint32_t bpp) { return ((size_t(width) * bpp + 31) / 32) * 4; }
// Row length of a Notes bitmap: whole bytes.
inline size_t NotesStride(uint32_t width, uint32_t bpp) { return (size_t(width) * bpp + 7) / 8; }

struct DibHeader {
  int32_t width = 0, height = 0;
  uint16_t bpp = 0;
  uint32_t compression = 0, colours = 0;
  uint32_t headerSize = 40;
};
std::string DibHeaderBytes(const DibHeader& h, uint32_t imageSize);
bool ParseDibHeader(const std::string& data, DibHeader* h);

// The colours device-dependent bitmaps mean here, as red, green, blue
// triples: the 16-colour default palette (4 bits per pixel) and a fixed
// 256-entry table (8 bits: the 20 system colours at 0-9 and 246-255, a
// 6x6x6 cube at 10-225, greys at 226-245).
std::string DdbPalette(int bpp);

void AppendHex(std::string& out, const void* data, size_t n);

}  // namespace nsfrtf
