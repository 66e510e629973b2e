// Built-in functions around objects and the host: CreateObject (the
// in-process classes only), GetRef, Escape/Unescape, RGB and the locale.
#include <cstdio>

#include "platform/vbscript/vbsbuiltins.h"
#include "platform/vbscript/vbscoerce.h"
#include "platform/vbscript/vbserrors.h"
#include "platform/vbscript/vbsinterpreter.h"
#include "platform/vbscript/vbsobjects.h"
#include "platform/vbscript/vbstext.h"

namespace tqvbs {
namespace {

using Args = std::vector<Variant>;

// Creates an object of one of the in-process classes. An unknown class name and a request for a
// remote server end in the same error, which carries the class name.
Variant CreateObjectFn(Interpreter& in, Args& a) {
  std::string id = ToString(a[0]);
  // A server name asks for an object on another machine.
  bool remote = a.size() > 1 && !ToString(a[1]).empty();
  std::shared_ptr<Object> o = remote ? nullptr : CreateInProcessObject(id);
  if (!o) ThrowRuntime(kErrCannotCreate, id);
  // The interpreter must be given the object before the next line, since the move leaves o empty.
  in.Adopt(o);
  return Variant::Object(std::move(o));
}

// The argument is the procedure's name as text; the interpreter resolves it.
Variant GetRefFn(Interpreter& in, Args& a) { return in.ProcedureReference(ToString(a[0])); }

// The ASCII characters that Escape copies as they are. The percent sign is not among them, so
// Unescape can tell a literal one, written %25, from the start of a sequence.
bool Unreserved(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '@' || c == '*' ||
         c == '_' || c == '+' || c == '-' || c == '.' || c == '/';
}

// %XX for characters below 256, %uXXXX for each UTF-16 unit of the others.
Variant EscapeFn(Interpreter&, Args& a) {
  if (a[0].IsNull()) return Variant::Null();
  std::u32string text = DecodeUtf8(ToString(a[0]));
  std::string out;
  // Room for the longest sequence, "%uXXXX", and its final zero byte.
  char buf[8];
  auto unit = [&](std::uint32_t u) {
    std::snprintf(buf, sizeof buf, "%%u%04X", u);
    out += buf;
  };
  for (char32_t c : text) {
    if (Unreserved(c)) {
      out += static_cast<char>(c);
    } else if (c < 0x100) {
      std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned>(c));
      out += buf;
    } else if (c < 0x10000) {
      unit(c);
    } else {
      // Splits a character above U+FFFF into a surrogate pair. U+1F600 leaves 0xF600, whose upper
      // bits give D83D and lower ten bits DE00, so the output is "%uD83D%uDE00".
      std::uint32_t v = c - 0x10000;
      unit(0xD800 + (v >> 10));
      unit(0xDC00 + (v & 0x3FF));
    }
    // Tested for every character, as escaping can make the text several times longer than its
    // input.
    if (out.size() > kMaxStringBytes) ThrowRuntime(kErrOutOfStringSpace);
  }
  return Variant::String(std::move(out));
}

// Accepts both cases; -1 marks a character that is no hex digit.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of n hex digits at s[i], or -1.
long HexAt(const std::string& s, std::size_t i, std::size_t n) {
  // A sequence cut off by the end of the text is invalid, and the test keeps the loop inside the
  // string.
  if (i + n > s.size()) return -1;
  long v = 0;
  for (std::size_t k = 0; k < n; ++k) {
    int d = HexDigit(s[i + k]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// The reverse of Escape; a '%' not followed by a valid sequence stays, and a
// UTF-16 surrogate without its partner becomes U+FFFD.
Variant UnescapeFn(Interpreter&, Args& a) {
  if (a[0].IsNull()) return Variant::Null();
  std::string s = ToString(a[0]);
  std::string out;
  // A high surrogate waits here until the next sequence shows whether its partner follows; 0 means
  // none is waiting.
  char32_t pendingHigh = 0;
  auto flushHigh = [&] {
    if (pendingHigh) AppendUtf8(out, 0xFFFD);
    pendingHigh = 0;
  };
  for (std::size_t i = 0; i < s.size();) {
    long u = -1;
    std::size_t used = 0;
    if (s[i] == '%') {
      // The four-digit form is tried first. If it is malformed, the second test fails too, because
      // "u" is no hex digit, and the '%' is copied as plain text.
      if (i + 1 < s.size() && (s[i + 1] == 'u' || s[i + 1] == 'U') && (u = HexAt(s, i + 2, 4)) >= 0) used = 6;
      else if ((u = HexAt(s, i + 1, 2)) >= 0) used = 3;
    }
    if (!used) {
      // Ordinary text between two halves separates them, so a waiting half is written as U+FFFD
      // before the character.
      flushHigh();
      out += s[i++];
      continue;
    }
    i += used;
    char32_t c = static_cast<char32_t>(u);
    // Joins the pair: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (c >= 0xDC00 && c <= 0xDFFF && pendingHigh) {
      AppendUtf8(out, 0x10000 + ((pendingHigh - 0xD800) << 10) + (c - 0xDC00));
      pendingHigh = 0;
      continue;
    }
    flushHigh();
    if (c >= 0xD800 && c <= 0xDBFF) pendingHigh = c;
    else if (c >= 0xDC00 && c <= 0xDFFF) AppendUtf8(out, 0xFFFD);
    else AppendUtf8(out, c);
  }
  // The text may end while a high half is still waiting.
  flushHigh();
  return Variant::String(std::move(out));
}

// Packs red into the lowest byte, then green, then blue. Parts above 255 are cut to 255 and
// negative ones are refused: RGB(300, 0, 1) is 255 + 65536 = 65791.
Variant RGBFn(Interpreter&, Args& a) {
  std::int32_t value = 0;
  for (int i = 0; i < 3; ++i) {
    std::int32_t part = ToLong(a[static_cast<std::size_t>(i)]);
    if (part < 0) ThrowRuntime(kErrInvalidCall, "RGB");
    if (part > 255) part = 255;
    value |= part << (8 * i);
  }
  return Variant::Long(value);
}

// A locale tag and its numeric identifier. SetLocale compares against tag after lowering the case
// and turning underscores into hyphens, so entries must be written in that form.
struct LocaleName {
  const char* tag;
  std::uint32_t lcid;
};
constexpr LocaleName kLocales[] = {
    {"en-us", 1033}, {"en-gb", 2057}, {"en-ca", 4105}, {"en-au", 3081}, {"de-de", 1031}, {"de-at", 3079},
    {"de-ch", 2055}, {"fr-fr", 1036}, {"fr-ca", 3084}, {"fr-ch", 4108}, {"it-it", 1040}, {"es-es", 3082},
    {"es-mx", 2058}, {"nl-nl", 1043}, {"pt-br", 1046}, {"pt-pt", 2070}, {"sv-se", 1053}, {"da-dk", 1030},
    {"nb-no", 1044}, {"fi-fi", 1035}, {"pl-pl", 1045}, {"cs-cz", 1029}, {"hu-hu", 1038}, {"ru-ru", 1049},
    {"ja-jp", 1041}, {"zh-cn", 2052}, {"zh-tw", 1028}, {"ko-kr", 1042},
};
constexpr std::uint32_t kDefaultLocale = 1033;

Variant GetLocaleFn(Interpreter& in, Args&) { return Variant::Long(static_cast<std::int32_t>(in.Locale())); }

// Records the locale identifier the script asks for and gives the previous
// one; 0 or no argument returns to the default. Formatting and parsing keep
// the default locale's conventions, so a job's values do not depend on it.
Variant SetLocaleFn(Interpreter& in, Args& a) {
  std::uint32_t previous = in.Locale();
  std::uint32_t lcid = kDefaultLocale;
  if (!a.empty()) {
    bool found = false;
    // A string that starts with a digit is read as a number, so "1033" and 1033 select the same
    // locale.
    bool named = a[0].IsString() && !a[0].Str().empty() && !(a[0].Str()[0] >= '0' && a[0].Str()[0] <= '9');
    if (named) {
      std::string tag = LowerAscii(a[0].Str());
      for (char& c : tag)
        if (c == '_') c = '-';
      for (const LocaleName& l : kLocales)
        if (tag == l.tag) lcid = l.lcid, found = true;
    } else {
      std::int32_t n = ToLong(a[0]);
      // Zero is found without a table entry; lcid still holds the default set above.
      if (n == 0) found = true;
      for (const LocaleName& l : kLocales)
        if (static_cast<std::uint32_t>(n) == l.lcid) lcid = l.lcid, found = true;
    }
    // Raised before the interpreter is touched, so a failed call leaves the locale as it was.
    if (!found) ThrowRuntime(kErrInvalidCall, "SetLocale");
  }
  in.SetLocaleId(lcid);
  return Variant::Long(static_cast<std::int32_t>(previous));
}

}  // namespace

// The minimum counts guard the direct reads of a[0] to a[2]. SetLocale may be called with none and
// tests for that itself.
void AddObjectBuiltins(std::vector<Builtin>& t) {
  t.insert(t.end(), {
                        {"createobject", 1, 2, CreateObjectFn},
                        {"getref", 1, 1, GetRefFn},
                        {"escape", 1, 1, EscapeFn},
                        {"unescape", 1, 1, UnescapeFn},
                        {"rgb", 3, 3, RGBFn},
                        {"getlocale", 0, 0, GetLocaleFn},
                        {"setlocale", 0, 1, SetLocaleFn},
                    });
}

}  // namespace tqvbs
