// The value index of a store file: for each stored message, one key per
// value (per element of a multi-valued one) of each property that has been
// looked up by value, a 64-bit hash of a form that values equal under
// restrictions share. An equality restriction finds
// its candidate messages by key instead of reading every message; each
// candidate is then judged by the whole restriction, so a hash collision or a
// key shared by unequal values costs one read, never a wrong row.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/mapi/extended/internal.h"

namespace tqmapix::impl {

// The property of the marker row of a message whose property rows do not
// decode: lookups always count it as a candidate, so the damage is reported
// as a full read would report it.
inline constexpr std::int64_t kUnindexedProp = -1;

// Appends the keys of a stored value (one per element of a multi-valued one);
// types the index does not cover add none.
void ValueKeys(const Value& v, std::vector<std::int64_t>& out);

// An equality the index can answer: every message holding a value of propId
// equal to the restriction's value has key among its keys.
struct IndexedEquality {
  ULONG propId = 0;
  std::int64_t key = 0;
};

// The equalities every row passing r must meet (r itself, or members of an
// AND, or of an OR of one member, at any depth); empty when the index cannot
// narrow r.
void RequiredEqualities(const Res& r, std::vector<IndexedEquality>& out);

}  // namespace tqmapix::impl
