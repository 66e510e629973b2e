// Result codes of the data interface layer. Every operation of the layer and
// of its drivers answers one of these as a TQLong.
#pragma once
#include "foundation/ctqutils/tqtypes.h"

inline constexpr TQLong TQ_SUCCESS = 0;
inline constexpr TQLong TQ_SUCCESS_WITH_INFO = 514;
inline constexpr TQLong TQ_NO_MORE_ROWS = 769;
inline constexpr TQLong TQ_NO_MORE_DATA = 770;
inline constexpr TQLong TQ_FAILURE = -1;
inline constexpr TQLong TQ_END_OF_COLLECTION = TQCode(0x80000101u);
inline constexpr TQLong TQ_NAME_NOT_FOUND = TQCode(0x80000102u);
inline constexpr TQLong TQ_NOT_CONNECTED = TQCode(0x80000103u);
inline constexpr TQLong TQ_NOT_LOGGED_ON = TQCode(0x80000104u);
inline constexpr TQLong TQ_NO_VALUE_CONVERSION = TQCode(0x80000106u);
inline constexpr TQLong TQ_ALREADY_PRESENT = TQCode(0x80000107u);
inline constexpr TQLong TQ_NAME_ALREADY_PRESENT = TQ_ALREADY_PRESENT;
inline constexpr TQLong TQ_NOT_SUPPORTED = TQCode(0x80000108u);

// Marker a driver puts into an error record for a failure it found itself,
// as opposed to one reported by the data source.
inline constexpr TQLong TQ_DRIVER_MARKER = -9999;
inline constexpr TQLong TQ_DRIVER_MARKER_POSITIVE = 9999;

// 0 and 514 both count as success wherever a result is tested.
constexpr bool TQSucceeded(TQLong rc) { return rc == TQ_SUCCESS || rc == TQ_SUCCESS_WITH_INFO; }
