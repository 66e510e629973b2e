// Walking the records of an enhanced metafile for its one bitmap; every
// record size and every offset into a record is checked.
#include "drivers/notes/richtext/emf_bitmap.h"

#include <cstdint>

namespace nsfrtf {

namespace {

uint32_t D(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
         uint32_t(uint8_t(s[at + 3])) << 24;
}

constexpr uint32_t kHeader = 1, kEof = 14, kSetDiBitsToDevice = 0x50, kStretchDiBits = 0x51;
constexpr uint32_t kDibColours = 0;  // DIB_RGB_COLORS: the colours are in the header
constexpr uint32_t kEmfSignature = 0x464D4520;  // " EMF"

}  // namespace

EmfBitmap EmfSingleBitmap(const std::string& emf, std::string* dib) {
  dib->clear();
  if (emf.size() < 88 || D(emf, 0) != kHeader || D(emf, 40) != kEmfSignature) return EmfBitmap::kMalformed;
  int found = 0;
  for (size_t at = 0; at < emf.size();) {
    if (emf.size() - at < 8) return EmfBitmap::kMalformed;
    const uint32_t type = D(emf, at), size = D(emf, at + 4);
    if (size < 8 || size % 4 != 0 || size > emf.size() - at) return EmfBitmap::kMalformed;
    if (type == kStretchDiBits || type == kSetDiBitsToDevice) {
      // Offsets and sizes of the header and the bits, from the record's start.
      const size_t fixed = type == kStretchDiBits ? 80 : 76;
      if (size < fixed) return EmfBitmap::kMalformed;
      const uint32_t offBmi = D(emf, at + 48), cbBmi = D(emf, at + 52), offBits = D(emf, at + 56),
                     cbBits = D(emf, at + 60), usage = D(emf, at + 64);
      if (offBmi > size || cbBmi > size - offBmi || offBits > size || cbBits > size - offBits || cbBmi < 40)
        return EmfBitmap::kMalformed;
      if (++found > 1 || usage != kDibColours) return EmfBitmap::kNone;
      *dib = emf.substr(at + offBmi, cbBmi) + emf.substr(at + offBits, cbBits);
    }
    at += size;
    if (type == kEof) break;
  }
  if (found != 1) {
    dib->clear();
    return EmfBitmap::kNone;
  }
  return EmfBitmap::kFound;
}

}  // namespace nsfrtf
