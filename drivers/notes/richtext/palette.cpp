// The Notes palette table and the exact-colour lookup.
#include "drivers/notes/richtext/palette.h"

namespace nsfrtf {

namespace {
const Rgb kPalette[kPaletteSize] = {
#include "drivers/notes/richtext/notes_palette.inc"
};
}  // namespace

const Rgb& NotesColour(int index) { return kPalette[index]; }

int NotesColourOf(uint8_t r, uint8_t g, uint8_t b) {
  for (int i = 0; i < kPaletteSize; ++i)
    if (kPalette[i].r == r && kPalette[i].g == g && kPalette[i].b == b) return i;
  return -1;
}

}  // namespace nsfrtf
