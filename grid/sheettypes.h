// Small value types shared by the grid core, its cell types and its widgets:
// rectangles and points in pixels, colours, the handle slots of a cell record,
// the key record of the key notifications and the enumerations of parts,
// move kinds and move sources. Nothing here depends on a window system.
#pragma once

#include <cstdint>

// A rectangle as the grid measures cells: right and bottom are one past the
// last pixel.
struct SheetRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const SheetRect&) const = default;
};

// Rows are 32-bit, as every row count the system stores.
using SheetRow = std::int32_t;

struct SheetPoint {
  int x = 0, y = 0;
};

// Colours are 0x00BBGGRR values; -1 in a cell record means "not set".
using SheetColor = int;
constexpr SheetColor SheetRGB(int r, int g, int b) { return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16); }
constexpr int SheetRed(SheetColor c) { return c & 0xFF; }
constexpr int SheetGreen(SheetColor c) { return (c >> 8) & 0xFF; }
constexpr int SheetBlue(SheetColor c) { return (c >> 16) & 0xFF; }

// Pens, fonts and bitmaps are handles the record carries but does not own; the
// widget layer keeps the objects they stand for. 0 means none.
using SheetHandle = std::uint32_t;

enum SheetPart { SheetPartCells = 1, SheetPartColHeadings = 2, SheetPartRowHeadings = 3, SheetPartCorner = 4 };

enum SheetMoveKind {
  SheetMoveBack = 0,
  SheetMoveForward = 1,
  SheetMovePageBack = 2,
  SheetMovePageForward = 3,
  SheetMoveFirst = 4,
  SheetMoveLast = 5
};

enum SheetMoveSource {
  SheetSourceProgram = 0,
  SheetSourceKey = 1,
  SheetSourceMouseButton = 2,
  SheetSourceMouseDrag = 3,
  SheetSourceRightButton = 4
};

// The three values of a key message: key or character code, repeat count and
// flags. A cell type or the owner consumes a key by writing 0 into code.
struct SheetKeyRecord {
  int code = 0;
  int repeat = 1;
  int flags = 0;
};

// Key codes the grid acts on (the virtual-key numbering its owners use).
enum SheetKey {
  SheetKeyBack = 8,
  SheetKeyTab = 9,
  SheetKeyReturn = 13,
  SheetKeyEscape = 27,
  SheetKeySpace = 32,
  SheetKeyPageUp = 33,
  SheetKeyPageDown = 34,
  SheetKeyEnd = 35,
  SheetKeyHome = 36,
  SheetKeyLeft = 37,
  SheetKeyUp = 38,
  SheetKeyRight = 39,
  SheetKeyDown = 40
};

// Modifier bits in SheetKeyRecord::flags and in mouse notifications.
enum SheetModifier { SheetModShift = 1, SheetModCtrl = 2 };

// Result codes of grid operations.
enum SheetResult { SheetOk = 0, SheetOutOfRange = 1, SheetRefused = 2, SheetUnknownKind = 3 };
