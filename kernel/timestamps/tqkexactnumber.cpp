// Decimal texts compared by value, and fields that carry exact numbers.
#include "kernel/timestamps/tqkexactnumber.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A number in normal form, so that equal values have equal parts: 007.50 becomes whole "7" and
// fraction "5", and zero has both parts empty.
struct Decimal {
  bool negative = false;
  std::string whole;     // without leading zeros
  std::string fraction;  // without trailing zeros
};

// Accepts blanks around the number, one sign and one point, so ".5" and "5." both pass. An
// exponent, an inner blank, a second point or a text without digits gives nullopt.
std::optional<Decimal> Parse(const std::string& text) {
  std::size_t at = 0, end = text.size();
  while (at < end && (text[at] == ' ' || text[at] == '\t')) ++at;
  while (end > at && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  Decimal d;
  if (at < end && (text[at] == '-' || text[at] == '+')) d.negative = text[at++] == '-';
  bool digits = false, point = false;
  for (; at < end; ++at) {
    const char c = text[at];
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      digits = true;
      (point ? d.fraction : d.whole) += c;
    } else {
      return std::nullopt;
    }
  }
  if (!digits) return std::nullopt;
  d.whole.erase(0, d.whole.find_first_not_of('0') == std::string::npos ? d.whole.size()
                                                                         : d.whole.find_first_not_of('0'));
  while (!d.fraction.empty() && d.fraction.back() == '0') d.fraction.pop_back();
  if (d.whole.empty() && d.fraction.empty()) d.negative = false;  // -0 is 0
  return d;
}

// Without leading zeros the longer whole part is the larger, so 10 beats 9. Fractions line up at
// the point, so text order is value order: "25" is below "3", and "5" below "51".
int CompareMagnitude(const Decimal& a, const Decimal& b) {
  if (a.whole.size() != b.whole.size()) return a.whole.size() < b.whole.size() ? -1 : 1;
  if (int c = a.whole.compare(b.whole)) return c < 0 ? -1 : 1;
  if (int c = a.fraction.compare(b.fraction)) return c < 0 ? -1 : 1;
  return 0;
}

bool IsNull(const tagTQFieldInfo& f) { return !f.value || !f.indicator || *f.indicator == TQ_NULL_DATA; }

}  // namespace

bool TQKIsExactNumberSqlType(short sqlType) { return sqlType == 2 || sqlType == 3 || sqlType == -5; }

bool TQKIsExactNumberField(const tagTQFieldInfo& field) {
  return field.cType == 1 && TQKIsExactNumberSqlType(static_cast<short>(field.sqlType));
}

std::optional<int> TQKCompareDecimalText(const std::string& a, const std::string& b) {
  auto x = Parse(a), y = Parse(b);
  if (!x || !y) return std::nullopt;
  // Signs decide first, which is why Parse clears the sign of zero: otherwise -0 would come out
  // below 0.
  if (x->negative != y->negative) return x->negative ? -1 : 1;
  const int c = CompareMagnitude(*x, *y);
  // For two negatives the larger magnitude is the smaller value: -5 against -3 compares as 1 and
  // is turned into -1.
  return x->negative ? -c : c;
}

std::optional<std::string> TQKDecimalTextOf(const tagTQFieldInfo& f) {
  if (IsNull(f)) return std::nullopt;
  char buffer[64];
  switch (f.cType) {
    case 1: {
      const char* text = static_cast<const char*>(f.value);
      std::size_t n = *f.indicator >= 0 ? static_cast<std::size_t>(*f.indicator) : std::strlen(text);
      if (f.bufferLength > 0) n = std::min(n, static_cast<std::size_t>(f.bufferLength));
      return std::string(text, strnlen(text, n));
    }
    // The bytes are copied out because the value's address need not be aligned for the type.
    case 4: { std::int32_t v; std::memcpy(&v, f.value, 4); return std::to_string(v); }
    case 5: { std::int16_t v; std::memcpy(&v, f.value, 2); return std::to_string(v); }
    case -6: return std::to_string(*static_cast<const std::int8_t*>(f.value));
    case -7: return std::to_string(*static_cast<const unsigned char*>(f.value));
    case -25: { std::int64_t v; std::memcpy(&v, f.value, 8); return std::to_string(v); }
    case 8: {
      double v;
      std::memcpy(&v, f.value, 8);
      // The shortest digits that give the double back.
      for (int digits = 15; digits <= 17; ++digits) {
        // 0.1 reads back at 15 digits, while the sum of 0.1 and 0.2 needs all 17.
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, v);
        if (std::strtod(buffer, nullptr) == v) break;
      }
      // Parse knows no exponent, so 1e+20 is refused here, as are inf and nan through their n.
      if (std::strpbrk(buffer, "eEn")) return std::nullopt;
      return std::string(buffer);
    }
    default: return std::nullopt;
  }
}

std::optional<int> TQKCompareExactNumbers(const tagTQFieldInfo& a, const tagTQFieldInfo& b) {
  // One exact field is enough to compare this way; with none, nullopt leaves the comparison to the
  // caller.
  if (!TQKIsExactNumberField(a) && !TQKIsExactNumberField(b)) return std::nullopt;
  const bool nullA = IsNull(a), nullB = IsNull(b);
  // NULL sorts before every value and equals another NULL.
  if (nullA || nullB) return nullA == nullB ? 0 : nullA ? -1 : 1;
  auto x = TQKDecimalTextOf(a), y = TQKDecimalTextOf(b);
  if (!x || !y) return std::nullopt;
  return TQKCompareDecimalText(*x, *y);
}
