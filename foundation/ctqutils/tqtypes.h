// Fixed-width types that cross library, file and wire boundaries.
//
// The system's result codes and stored numbers are 32-bit signed values
// (0x80000101 is negative); TQLong keeps that width and sign on every machine.
#pragma once
#include <cstdint>

using TQLong = std::int32_t;
using TQULong = std::uint32_t;

// Builds a TQLong from the hexadecimal form in which codes are documented,
// so 0x80000101 keeps its bit pattern instead of overflowing.
constexpr TQLong TQCode(TQULong bits) { return static_cast<TQLong>(bits); }

// Length and null indicator of a value buffer: the width of the ODBC SQLLEN
// of this platform (the ODBC driver checks the two agree).
using TQLen = long;
inline constexpr TQLen TQ_NULL_DATA = -1;
