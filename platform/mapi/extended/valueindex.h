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

// Ordered keys: beside the value keys, each integer or time value (each
// element of a multi-valued one) of a property that has been restricted by a
// range is kept by its value, in a B-tree, so a range reads only the messages
// inside it. Restrictions compare these types by that value (an integer or a
// time against an integer or a time), so the order of the keys is the order
// of the restriction. A floating value compares as a double: its message is
// kept as a candidate of every range (kUnorderedKey). Texts and binary values
// never compare with these types and have no keys.
inline constexpr std::int64_t kUnorderedKey = 0;
inline constexpr std::int64_t kOrderedKey = 1;

// Appends the ordered keys of a stored value; unordered is set for a
// floating value (or element).
void OrderedKeys(const Value& v, std::vector<std::int64_t>& out, bool& unordered);

// A range the index can answer: every message passing holds a value of
// propId between lo and hi (both included) among its ordered keys, or is an
// unordered candidate.
struct IndexedRange {
  ULONG propId = 0;
  std::int64_t lo = 0, hi = 0;
};

// The ranges every row passing r must meet (comparisons of an integer or time
// value under LT, LE, GT, GE, and EQ for a time, alone or in an AND, or an OR
// of one member, at any depth). Two ranges of one property are kept apart:
// each may be met by another element of a multi-valued value. A range that
// holds no value has lo > hi.
void RequiredRanges(const Res& r, std::vector<IndexedRange>& out);

}  // namespace tqmapix::impl
