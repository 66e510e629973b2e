// Compressed pictures of RTF (\pngblip, \jpegblip) decoded into plain RGB
// rows, through libpng and libjpeg, so that they can become Notes bitmaps;
// and the 16-bit pixels those bitmaps keep them in.
#pragma once
#include <cstdint>
#include <string>

namespace nsfrtf {

// Top-down rows of red, green, blue bytes, width * 3 bytes each.
struct RgbImage {
  uint32_t width = 0, height = 0;
  std::string pixels;
};

// The largest picture decoded: either side, and the pixels in all.
constexpr uint32_t kMaxPictureSide = 16000;
constexpr uint64_t kMaxPicturePixels = uint64_t(24) << 20;

inline bool WithinPictureLimits(int64_t w, int64_t h) {
  return w > 0 && h > 0 && w <= kMaxPictureSide && h <= kMaxPictureSide && uint64_t(w) * uint64_t(h) <= kMaxPicturePixels;
}

// False (the image left empty) when the data are not a whole picture of that
// kind or it is larger than the limits above.
bool DecodePng(const std::string& data, RgbImage* out);
bool DecodeJpeg(const std::string& data, RgbImage* out);

// A Notes 16-bit pixel: a little-endian word 0RRRRRGGGGGBBBBB.
inline uint16_t Pixel16(uint8_t r, uint8_t g, uint8_t b) {
  return uint16_t((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
}
// Its red, green and blue bytes, each 5-bit value spread over 0..255.
inline void Rgb16(uint16_t p, uint8_t* r, uint8_t* g, uint8_t* b) {
  auto spread = [](unsigned v) { return uint8_t(v << 3 | v >> 2); };
  *r = spread(p >> 10 & 31);
  *g = spread(p >> 5 & 31);
  *b = spread(p & 31);
}

}  // namespace nsfrtf
