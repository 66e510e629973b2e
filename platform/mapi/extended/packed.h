// One record per stored message holding its small property values together,
// kept beside the property rows (which stay complete) and rewritten in the
// same transaction as they are. Contents tables read one record per message
// instead of one row per property; a value the record does not hold in full
// (multi-valued, or longer than kPackedValueMax) is named in it and read from
// the property rows.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "platform/mapi/extended/internal.h"

namespace tqmapix::impl {

// The longest stored value a record holds in full.
inline constexpr std::size_t kPackedValueMax = 256;

std::string PackProps(const PropMap& props);

// Reads a record into row: the values of the ids marked in asked (indexed by
// property id) are decoded into row, reusing its entries, and entries of row
// not in the record are removed. held is set when an asked value is named
// but not held. False when the record is damaged; row is then unspecified.
bool UnpackProps(const void* data, std::size_t size, const std::vector<char>& asked, PropMap& row, bool& held);

}  // namespace tqmapix::impl
