// Fall-back chain and type text of CREATE TABLE.
#include "drivers/odbc/odbctypemap.h"

#include <algorithm>

#include "drivers/odbc/odbcinfo.h"

// Steps a requested SQL type towards one the data source offers, then builds the chosen type's
// text. The next and previous of one fall-back step are the arguments of the following one, until
// a type is found or error is set. Nothing is kept between calls. Both halves test for 9, 10 and
// 11, so codes 91 to 93 must be converted first.
short Odbc2Type(short type) {
  switch (type) {
    case 91: return 9;
    case 92: return 10;
    case 93: return 11;
    default: return type;
  }
}

TQTypeFallback NextFallbackType(short c, short p, short numericFallback) {
  TQTypeFallback r;
  r.previous = p;
  switch (c) {
    case -7:
    case -6: r.next = 6; break;
    case -3: r.next = 12; break;
    case -2: r.next = 1; break;
    case -1: r.next = 12; break;
    case 1:
      // 12 and 1 replace each other once: 12 leads to 1 with previous 12, which ends here.
      if (p == 12) r.error = true;
      r.next = 12;
      r.previous = 1;
      break;
    case 2: case 3: case 4: case 5: case 7: case 8:
      if (p == 6) {
        // From 4 the chain runs 6, 8, then numericFallback, say 2; that 2 returns with previous
        // still 6 and stops.
        if (numericFallback == 0 || numericFallback == c) r.error = true;  // tried already
        r.next = numericFallback;
      } else {
        r.next = 6;
        r.previous = c;
      }
      break;
    case 6:
      if (p == 8) r.error = true;
      r.next = 8;
      r.previous = 6;
      break;
    case 9:
    case 10: r.next = 11; break;
    case 11: r.next = 1; break;
    case 12:
      if (p == 1) r.error = true;
      r.next = 1;
      r.previous = 12;
      break;
    default: r.error = true; break;
  }
  return r;
}

TQTypeText FormatTypeText(const std::string& typeName, const std::optional<std::string>& createParams, short c,
                          short t, long precision, long scale, long maxSize, long maxScale) {
  TQTypeText out;
  std::size_t open = typeName.find('(');
  out.text = typeName.substr(0, open);
  bool sizable = c == 12 || c == 1 || c == -2 || c == -3 || c == 3 || c == 2;
  if (c == -3 && EqualsIgnoreCase(typeName, "timestamp")) sizable = false;
  if (!createParams || !sizable) return out;

  out.text += "(";
  bool isChar = c == 1 || c == 12;
  if ((t == -2 || t == -3) && isChar) {
    // Two characters per byte: precision 20 needs 40, if maxSize allows.
    out.size = std::min(2 * precision, maxSize);
    out.text += std::to_string(out.size);
  } else if (t == 11 && isChar) {
    out.size = 29;
    out.text += " 29 ";
  } else if (isChar) {
    out.size = std::min(precision, maxSize);
    out.text += std::to_string(out.size);
  } else {
    out.size = precision > 10 ? maxSize : std::min(precision, maxSize);
    out.text += std::to_string(out.size);
  }
  if (c == 2 || c == 3) {
    // A zero scale counts as unspecified: precision 15 gives 10, capped by maxScale.
    long s = scale != 0 ? scale : precision > 10 ? 10 : precision == 7 ? 5 : 0;
    s = std::min(s, maxScale);
    out.scale = s;
    out.text += "," + std::to_string(s);
  }
  out.text += ")";
  // Text after the parentheses is kept: "char() for bit data" at size 20 becomes "char(20) for bit
  // data".
  if (open != std::string::npos) {
    std::size_t close = typeName.find(')');
    if (close != std::string::npos) out.text += typeName.substr(close + 1);
  }
  out.sized = true;
  return out;
}
