// Built-in string functions. Positions and lengths count characters, so a
// cut never splits a multi-byte character.
#include <algorithm>
#include <cstdio>

#include "platform/vbscript/vbsbuiltins.h"
#include "platform/vbscript/vbscoerce.h"
#include "platform/vbscript/vbserrors.h"
#include "platform/vbscript/vbstext.h"

namespace tqvbs {
namespace {

using Args = std::vector<Variant>;

// Tests only the first count arguments, and fewer if fewer were passed. Callers use it to return
// Null before converting anything.
bool AnyNull(const Args& a, std::size_t count) {
  for (std::size_t i = 0; i < count && i < a.size(); ++i)
    if (ValueOf(a[i]).IsNull()) return true;
  return false;
}

// For counts and lengths. The check makes the callers' cast to an unsigned size safe from turning
// a negative number into a huge one.
std::int32_t NonNegative(const Variant& v) {
  std::int32_t n = ToLong(v);
  if (n < 0) ThrowRuntime(kErrInvalidCall);
  return n;
}

// Character-indexed substring: start 0-based, count characters.
std::string SubChars(const std::string& s, std::size_t start, std::size_t count) {
  // In pure ASCII a byte is a character, so the decoding can be skipped. A start at or past the
  // end gives an empty string; std::string::substr would throw for one past it.
  if (IsAscii(s)) return start >= s.size() ? std::string() : s.substr(start, count);
  std::u32string u = DecodeUtf8(s);
  if (start >= u.size()) return std::string();
  return EncodeUtf8(std::u32string_view(u).substr(start, count));
}

// Index (0-based, in characters) of needle in hay at or after from; npos when absent.
std::size_t FindChars(const std::u32string& hay, const std::u32string& needle, std::size_t from, bool text) {
  if (!text) return hay.find(needle, from);
  std::u32string h = hay, n = needle;
  // Lowering replaces one character by exactly one, so a position in the lowered copy is valid in
  // the original text.
  for (char32_t& c : h) c = LowerChar(c);
  for (char32_t& c : n) c = LowerChar(c);
  return h.find(n, from);
}

// Like FindChars but searching backwards; from is the last index at which a match may start.
std::size_t RFindChars(const std::u32string& hay, const std::u32string& needle, std::size_t from, bool text) {
  std::u32string h = hay, n = needle;
  if (text) {
    for (char32_t& c : h) c = LowerChar(c);
    for (char32_t& c : n) c = LowerChar(c);
  }
  return h.rfind(n, from);
}

Variant Len(Interpreter&, Args& a) {
  Variant v = ValueOf(a[0]);
  if (v.IsNull()) return v;
  // The count is of characters, not of UTF-8 bytes.
  return Variant::Long(static_cast<std::int32_t>(CharCount(ToString(v))));
}

Variant Left(Interpreter&, Args& a) {
  if (AnyNull(a, 1)) return Variant::Null();
  std::string s = ToString(a[0]);
  return Variant::String(SubChars(s, 0, static_cast<std::size_t>(NonNegative(a[1]))));
}

Variant Right(Interpreter&, Args& a) {
  if (AnyNull(a, 1)) return Variant::Null();
  std::string s = ToString(a[0]);
  std::size_t n = static_cast<std::size_t>(NonNegative(a[1]));
  std::size_t len = CharCount(s);
  // Returned early, because len - n would wrap around for n greater than len.
  if (n >= len) return Variant::String(s);
  return Variant::String(SubChars(s, len - n, n));
}

Variant Mid(Interpreter&, Args& a) {
  if (AnyNull(a, 1)) return Variant::Null();
  std::string s = ToString(a[0]);
  std::int32_t start = ToLong(a[1]);
  if (start < 1) ThrowRuntime(kErrInvalidCall);
  // Without a length the cut runs to the end of the string; npos stands for that.
  std::size_t count = std::string::npos;
  if (HasArg(a, 2)) count = static_cast<std::size_t>(NonNegative(a[2]));
  return Variant::String(SubChars(s, static_cast<std::size_t>(start - 1), count));
}

// The optional start comes first, so the number of arguments decides where the strings are. With
// three or more, the first is the start and base moves the rest along by one; a compare mode can
// therefore only be given together with a start.
Variant InStr(Interpreter&, Args& a) {
  // InStr([start,] string1, string2[, compare])
  std::size_t base = 0;
  std::int32_t start = 1;
  if (a.size() >= 3) {
    if (ValueOf(a[0]).IsNull()) ThrowRuntime(kErrInvalidNull);
    start = ToLong(a[0]);
    if (start < 1) ThrowRuntime(kErrInvalidCall);
    base = 1;
  }
  bool text = TextCompareArg(a, base + 2);
  Variant s1 = ValueOf(a[base]), s2 = ValueOf(a[base + 1]);
  if (s1.IsNull() || s2.IsNull()) return Variant::Null();
  std::u32string hay = DecodeUtf8(ToString(s1)), needle = DecodeUtf8(ToString(s2));
  // This comes before the test for an empty needle, so searching an empty string gives 0 whatever
  // is looked for.
  if (static_cast<std::size_t>(start) > hay.size()) return Variant::Long(0);
  if (needle.empty()) return Variant::Long(start);
  // The result counts from 1 and from the start of the whole string: InStr(3, "abcabc", "b")
  // searches from index 2, finds index 4 and returns 5.
  std::size_t pos = FindChars(hay, needle, static_cast<std::size_t>(start - 1), text);
  return Variant::Long(pos == std::u32string::npos ? 0 : static_cast<std::int32_t>(pos + 1));
}

Variant InStrRev(Interpreter&, Args& a) {
  // InStrRev(string1, string2[, start[, compare]])
  Variant s1 = ValueOf(a[0]), s2 = ValueOf(a[1]);
  if (s1.IsNull() || s2.IsNull()) return Variant::Null();
  std::int32_t start = HasArg(a, 2) ? ToLong(a[2]) : -1;
  // -1 means the end of the string; 0 and other negative numbers are errors.
  if (start == 0 || start < -1) ThrowRuntime(kErrInvalidCall);
  bool text = TextCompareArg(a, 3);
  std::u32string hay = DecodeUtf8(ToString(s1)), needle = DecodeUtf8(ToString(s2));
  if (start == -1) start = static_cast<std::int32_t>(hay.size());
  if (needle.empty()) return Variant::Long(start);
  // The second test also protects the subtraction below from wrapping around when the needle is
  // longer than the part searched.
  if (static_cast<std::size_t>(start) > hay.size() || needle.size() > static_cast<std::size_t>(start))
    return Variant::Long(0);
  // A match must end at or before start. For "bc" in "abcabc" with start 5 the last allowed index
  // is 5 - 2 = 3, so the match at index 4 is passed over and the one at 1 is reported as 2.
  std::size_t pos = RFindChars(hay, needle, static_cast<std::size_t>(start) - needle.size(), text);
  return Variant::Long(pos == std::u32string::npos ? 0 : static_cast<std::int32_t>(pos + 1));
}

Variant Replace(Interpreter&, Args& a) {
  // Replace(expression, find, replacewith[, start[, count[, compare]]])
  if (AnyNull(a, 3)) return Variant::Null();
  std::u32string s = DecodeUtf8(ToString(a[0])), find = DecodeUtf8(ToString(a[1])),
                 with = DecodeUtf8(ToString(a[2]));
  std::int32_t start = HasArg(a, 3) ? ToLong(a[3]) : 1;
  std::int32_t count = HasArg(a, 4) ? ToLong(a[4]) : -1;
  if (start < 1 || count < -1) ThrowRuntime(kErrInvalidCall);
  bool text = TextCompareArg(a, 5);
  // The result begins at start, as the function is defined.
  if (static_cast<std::size_t>(start) > s.size()) return Variant::String("");
  std::u32string src = s.substr(static_cast<std::size_t>(start - 1));
  // An empty search text would match at every position without moving forward, so it must not
  // reach the loop.
  if (find.empty() || count == 0) return Variant::String(EncodeUtf8(src));
  std::u32string out;
  std::size_t pos = 0;
  std::int32_t done = 0;
  // Searches src and never the output, so inserted text is not replaced again. Matches do not
  // overlap: replacing "aa" by "b" in "aaa" gives "ba".
  while (count == -1 || done < count) {
    std::size_t hit = FindChars(src, find, pos, text);
    if (hit == std::u32string::npos) break;
    out.append(src, pos, hit - pos);
    out += with;
    // A character takes at most four bytes in UTF-8, so this bounds the encoded size before it is
    // built.
    if (out.size() * 4 > kMaxStringBytes) ThrowRuntime(kErrOutOfStringSpace);
    pos = hit + find.size();
    ++done;
  }
  // Adds what follows the last match, or all of src when there was none.
  out.append(src, pos, std::u32string::npos);
  return Variant::String(EncodeUtf8(out));
}

// Gives the strings as a one-dimensional array. No parts gives an upper bound of -1, which is how
// Split and Filter return an empty result.
Variant MakeStringArray(const std::vector<std::string>& parts) {
  auto arr = ArrayData::Make({static_cast<std::int32_t>(parts.size()) - 1});
  for (std::size_t i = 0; i < parts.size(); ++i) arr->elements[i] = Variant::String(parts[i]);
  return Variant::Array(arr);
}

Variant Split(Interpreter&, Args& a) {
  // Split(expression[, delimiter[, count[, compare]]])
  if (AnyNull(a, 1)) return Variant::Null();
  std::string s = ToString(a[0]);
  std::string delim = HasArg(a, 1) ? ToString(a[1]) : " ";
  std::int32_t count = HasArg(a, 2) ? ToLong(a[2]) : -1;
  if (count < -1) ThrowRuntime(kErrInvalidCall);
  bool text = TextCompareArg(a, 3);
  std::vector<std::string> parts;
  if (s.empty() || count == 0) return MakeStringArray(parts);
  // With nothing to split at, the whole text is the only element.
  if (delim.empty()) {
    parts.push_back(s);
    return MakeStringArray(parts);
  }
  std::u32string u = DecodeUtf8(s), d = DecodeUtf8(delim);
  std::size_t pos = 0;
  // Stops one piece short of count, so that the last piece takes the unsplit rest: "a,b,c" with
  // count 2 gives "a" and "b,c".
  while (count == -1 || static_cast<std::int32_t>(parts.size()) < count - 1) {
    std::size_t hit = FindChars(u, d, pos, text);
    if (hit == std::u32string::npos) break;
    parts.push_back(EncodeUtf8(std::u32string_view(u).substr(pos, hit - pos)));
    pos = hit + d.size();
  }
  // Always adds the rest, even if empty, so "a," gives "a" and an empty string.
  parts.push_back(EncodeUtf8(std::u32string_view(u).substr(pos)));
  return MakeStringArray(parts);
}

Variant Join(Interpreter&, Args& a) {
  Variant list = ValueOf(a[0]);
  if (!list.IsArray() || list.Arr().Dimensions() > 1) ThrowRuntime(kErrTypeMismatch, "Join");
  std::string delim = HasArg(a, 1) ? ToString(a[1]) : " ";
  std::string out;
  const auto& el = list.Arr().elements;
  for (std::size_t i = 0; i < el.size(); ++i) {
    if (i) out += delim;
    Variant v = ValueOf(el[i]);
    // A Null element adds no text, but its delimiter has already been written, so the positions of
    // the others stay recognisable.
    if (!v.IsNull()) out += ToString(v);
  }
  return Variant::String(out);
}

// Keeps the elements that contain the text, or with a false third argument those that do not.
// Order is preserved, and an empty search text is contained in every element.
Variant Filter(Interpreter&, Args& a) {
  Variant list = ValueOf(a[0]);
  if (!list.IsArray() || list.Arr().Dimensions() != 1) ThrowRuntime(kErrTypeMismatch, "Filter");
  std::u32string value = DecodeUtf8(ToString(a[1]));
  bool include = HasArg(a, 2) ? ToBool(a[2]) : true;
  bool text = TextCompareArg(a, 3);
  std::vector<std::string> parts;
  for (const Variant& v : list.Arr().elements) {
    std::string s = ToString(v);
    bool found = FindChars(DecodeUtf8(s), value, 0, text) != std::u32string::npos;
    if (found == include) parts.push_back(s);
  }
  return MakeStringArray(parts);
}

Variant UCase(Interpreter&, Args& a) {
  Variant v = ValueOf(a[0]);
  if (v.IsNull()) return v;
  return Variant::String(ToUpper(ToString(v)));
}

Variant LCase(Interpreter&, Args& a) {
  Variant v = ValueOf(a[0]);
  if (v.IsNull()) return v;
  return Variant::String(ToLower(ToString(v)));
}

// Removes spaces only; tabs and line breaks stay. Working on bytes is sound because a space byte
// never occurs inside a multi-byte UTF-8 character. For a string of spaces the first loop reaches
// e, and the second then has nothing to do.
Variant TrimSides(Args& a, bool left, bool right) {
  Variant v = ValueOf(a[0]);
  if (v.IsNull()) return v;
  std::string s = ToString(v);
  std::size_t b = 0, e = s.size();
  if (left)
    while (b < e && s[b] == ' ') ++b;
  if (right)
    while (e > b && s[e - 1] == ' ') --e;
  return Variant::String(s.substr(b, e - b));
}

Variant Trim(Interpreter&, Args& a) { return TrimSides(a, true, true); }
Variant LTrim(Interpreter&, Args& a) { return TrimSides(a, true, false); }
Variant RTrim(Interpreter&, Args& a) { return TrimSides(a, false, true); }

Variant Space(Interpreter&, Args& a) {
  std::int32_t n = NonNegative(a[0]);
  // Checked before the string is allocated.
  if (static_cast<std::size_t>(n) > kMaxStringBytes) ThrowRuntime(kErrOutOfStringSpace);
  return Variant::String(std::string(static_cast<std::size_t>(n), ' '));
}

// Repeats one character, given either as a string, of which only the first character counts, or as
// a character code.
Variant StringFn(Interpreter&, Args& a) {
  if (AnyNull(a, 2)) return Variant::Null();
  std::int32_t n = NonNegative(a[0]);
  Variant c = ValueOf(a[1]);
  std::string ch;
  if (c.IsString()) {
    if (c.Str().empty()) ThrowRuntime(kErrInvalidCall);
    ch = SubChars(c.Str(), 0, 1);
  } else {
    // Codes wrap into 0 to 255. The remainder of a negative number is negative in C++, hence the
    // correction: 321 gives 65 and -1 gives 255.
    std::int32_t code = ToLong(c) % 256;
    if (code < 0) code += 256;
    AppendUtf8(ch, static_cast<char32_t>(code));
  }
  // Measured in bytes, since the character may take more than one, and tested before the memory is
  // reserved.
  if (ch.size() * static_cast<std::size_t>(n) > kMaxStringBytes) ThrowRuntime(kErrOutOfStringSpace);
  std::string out;
  out.reserve(ch.size() * static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) out += ch;
  return Variant::String(out);
}

Variant StrComp(Interpreter&, Args& a) {
  if (AnyNull(a, 2)) return Variant::Null();
  bool text = TextCompareArg(a, 2);
  return Variant::Integer(static_cast<std::int16_t>(CompareStrings(ToString(a[0]), ToString(a[1]), text)));
}

Variant StrReverse(Interpreter&, Args& a) {
  Variant v = ValueOf(a[0]);
  if (v.IsNull()) ThrowRuntime(kErrInvalidNull);
  std::u32string u = DecodeUtf8(ToString(v));
  // Reversing decoded characters keeps each one whole; reversing the bytes would break multi-byte
  // ones.
  std::reverse(u.begin(), u.end());
  return Variant::String(EncodeUtf8(u));
}

Variant Chr(Interpreter&, Args& a) {
  std::int32_t code = ToLong(a[0]);
  if (code < 0 || code > 255) ThrowRuntime(kErrInvalidCall, "Chr");
  std::string s;
  AppendUtf8(s, static_cast<char32_t>(code));
  return Variant::String(s);
}

Variant ChrW(Interpreter&, Args& a) {
  std::int32_t code = ToLong(a[0]);
  if (code < -32768 || code > 65535) ThrowRuntime(kErrInvalidCall, "ChrW");
  // Asc returns codes from 32768 up as negative Integers, so those are accepted here and mapped
  // back: -1 stands for 65535.
  if (code < 0) code += 65536;
  std::string s;
  AppendUtf8(s, static_cast<char32_t>(code));
  return Variant::String(s);
}

// Registered as both Asc and AscW. Null and an empty string raise errors, as neither has a first
// character.
Variant Asc(Interpreter&, Args& a) {
  Variant v = ValueOf(a[0]);
  if (v.IsNull()) ThrowRuntime(kErrInvalidNull);
  std::u32string u = DecodeUtf8(ToString(v));
  if (u.empty()) ThrowRuntime(kErrInvalidCall, "Asc");
  char32_t c = u[0];
  // The result has 16 bits, so a character beyond them is reported as U+FFFD. Codes from 0x8000 up
  // come out negative: U+8000 gives -32768.
  if (c > 0xFFFF) c = 0xFFFD;
  return Variant::Integer(static_cast<std::int16_t>(static_cast<std::uint16_t>(c)));
}

// The byte functions see a string as its UTF-16 code units, low byte
// first, as scripts written for them expect (LenB("ab") is 4). A run of
// bytes becomes text again unit by unit; an odd last byte, and ChrB's one
// byte, stand for the character of that code, so AscB(ChrB(n)) is n.
std::u16string Utf16Of(const std::string& s) {
  std::u16string out;
  for (char32_t c : DecodeUtf8(s)) {
    if (c > 0xFFFF) {
      // Characters above U+FFFF become a surrogate pair, upper ten bits first.
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

// The reverse of BytesOf, for byte runs that MidB may have cut anywhere, even inside a character
// or a surrogate pair.
std::string TextOfBytes(const std::string& bytes) {
  std::u32string out;
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const auto low = static_cast<unsigned char>(bytes[i]);
    if (i + 1 == bytes.size()) {
      out.push_back(low);
      break;
    }
    char32_t unit = low | (static_cast<char32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8);
    // A high surrogate is joined with the next unit only if both bytes of that unit are present.
    if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
      char32_t next = static_cast<unsigned char>(bytes[i + 2]) |
                      (static_cast<char32_t>(static_cast<unsigned char>(bytes[i + 3])) << 8);
      if (next >= 0xDC00 && next < 0xE000) {
        out.push_back(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        // Skips the second unit; the loop's own step skips the first.
        i += 2;
        continue;
      }
    }
    // A lone half of a pair is no character of its own.
    out.push_back(unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
  }
  return EncodeUtf8(out);
}

// Low byte first, so "ab" becomes the bytes 61 00 62 00. TextOfBytes relies on the same order.
std::string BytesOf(const std::string& s) {
  std::string bytes;
  for (char16_t unit : Utf16Of(s)) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

Variant LenB(Interpreter&, Args& a) {
  Variant v = ValueOf(a[0]);
  if (v.IsNull()) return v;
  // Two bytes per UTF-16 unit, so a character above U+FFFF counts as 4.
  return Variant::Long(static_cast<std::int32_t>(2 * Utf16Of(ToString(v)).size()));
}

Variant AscB(Interpreter&, Args& a) {
  Variant v = ValueOf(a[0]);
  if (v.IsNull()) ThrowRuntime(kErrInvalidNull);
  std::string bytes = BytesOf(ToString(v));
  if (bytes.empty()) ThrowRuntime(kErrInvalidCall, "AscB");
  // The first byte is the low half of the first unit: for U+20AC the result is 0xAC, or 172.
  return Variant::Integer(static_cast<std::int16_t>(static_cast<unsigned char>(bytes[0])));
}

Variant ChrB(Interpreter&, Args& a) {
  std::int32_t code = ToLong(a[0]);
  if (code < 0 || code > 255) ThrowRuntime(kErrInvalidCall, "ChrB");
  std::string s;
  AppendUtf8(s, static_cast<char32_t>(code));
  return Variant::String(s);
}

// Start and length count bytes from 1. In "ab", MidB from 3 gives "b", while two bytes from 2 are
// 00 62, which read as the single unit 0x6200.
Variant MidB(Interpreter&, Args& a) {
  if (AnyNull(a, 1)) return Variant::Null();
  std::string bytes = BytesOf(ToString(a[0]));
  std::int32_t start = ToLong(a[1]);
  if (start < 1) ThrowRuntime(kErrInvalidCall, "MidB");
  std::size_t count = std::string::npos;
  if (HasArg(a, 2)) count = static_cast<std::size_t>(NonNegative(a[2]));
  const auto from = static_cast<std::size_t>(start - 1);
  // Tested first because substr throws for a start beyond the end.
  if (from >= bytes.size()) return Variant::String("");
  return Variant::String(TextOfBytes(bytes.substr(from, count)));
}

// The operand's type sets the width. Integer, Byte, Boolean and Empty are shown as 16 bits,
// everything else as 32, so a negative number appears in two's complement: Hex(-1) is FFFF for an
// Integer and FFFFFFFF for a Long.
Variant Radix(Args& a, bool hex) {
  Variant v = ValueOf(a[0]);
  if (v.IsNull()) return v;
  std::uint32_t bits;
  if (v.Type() == VarType::Integer || v.Type() == VarType::Byte || v.Type() == VarType::Boolean || v.IsEmpty())
    bits = static_cast<std::uint16_t>(ToInteger(v));
  else
    bits = static_cast<std::uint32_t>(ToLong(v));
  char buf[24];
  std::snprintf(buf, sizeof buf, hex ? "%X" : "%o", bits);
  return Variant::String(buf);
}

Variant Hex(Interpreter&, Args& a) { return Radix(a, true); }
Variant Oct(Interpreter&, Args& a) { return Radix(a, false); }

}  // namespace

// The minimum counts must cover each argument a function reads without HasArg or a size test. Asc
// serves two names, and entries must be in lower case to be found.
void AddStringBuiltins(std::vector<Builtin>& t) {
  t.insert(t.end(), {
                        {"len", 1, 1, Len},
                        {"left", 2, 2, Left},
                        {"right", 2, 2, Right},
                        {"mid", 2, 3, Mid},
                        {"instr", 2, 4, InStr},
                        {"instrrev", 2, 4, InStrRev},
                        {"replace", 3, 6, Replace},
                        {"split", 1, 4, Split},
                        {"join", 1, 2, Join},
                        {"filter", 2, 4, Filter},
                        {"ucase", 1, 1, UCase},
                        {"lcase", 1, 1, LCase},
                        {"trim", 1, 1, Trim},
                        {"ltrim", 1, 1, LTrim},
                        {"rtrim", 1, 1, RTrim},
                        {"space", 1, 1, Space},
                        {"string", 2, 2, StringFn},
                        {"strcomp", 2, 3, StrComp},
                        {"strreverse", 1, 1, StrReverse},
                        {"chr", 1, 1, Chr},
                        {"chrw", 1, 1, ChrW},
                        {"asc", 1, 1, Asc},
                        {"ascw", 1, 1, Asc},
                        {"lenb", 1, 1, LenB},
                        {"ascb", 1, 1, AscB},
                        {"chrb", 1, 1, ChrB},
                        {"midb", 2, 3, MidB},
                        {"hex", 1, 1, Hex},
                        {"oct", 1, 1, Oct},
                    });
}

}  // namespace tqvbs
