// The Notes colour palette (240 entries), shared by both directions of the
// converter so a colour index survives Notes -> RTF -> Notes.
#pragma once
#include <cstdint>

namespace nsfrtf {

struct Rgb { uint8_t r, g, b; };
constexpr int kPaletteSize = 240;

const Rgb& NotesColour(int index);  // index must be below kPaletteSize
// The first palette index with exactly this colour, or -1.
int NotesColourOf(uint8_t r, uint8_t g, uint8_t b);

}  // namespace nsfrtf
