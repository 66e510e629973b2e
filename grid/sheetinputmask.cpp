// Input-mask installation, the test of a typed character and reformatting.
#include "grid/sheetinputmask.h"

#include <algorithm>
#include <cwctype>
#include <locale.h>

namespace {

const std::u32string kMaskChars = U"09#L?Aa&C";
// Plays opposite parts in two lists: in m_kinds it marks a literal position, in m_template a
// position to be filled in. It is no mask character, so the two can't be confused in m_kinds.
constexpr char32_t kLiteralMark = 8;

// Created once and kept for the life of the program. It makes the letter test independent of the
// process locale; if it can't be created, IsLetter accepts ASCII letters only.
locale_t Utf8Ctype() {
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc;
}

bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }
bool IsLetter(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  locale_t loc = Utf8Ctype();
  return loc && iswalpha_l(static_cast<wint_t>(c), loc);
}
bool IsPrintable(char32_t c) { return c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0); }

}  // namespace

// Never fails: a byte that starts no complete sequence is taken as a character of its own, and
// decoding resumes at the next byte. C3 A9 becomes E9, while a C3 at the end of the text stays C3.
std::u32string SheetToU32(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // The shift strips the length bits from the lead byte, leaving 5, 4 or 3 payload bits for
    // sequences of 2, 3 or 4 bytes.
    char32_t cp = extra ? (c & (0x3F >> extra)) : c;
    bool ok = extra == 0 || i + extra < s.size();
    for (int k = 1; ok && k <= extra; ++k) {
      const unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok) {
      out.push_back(c);
      ++i;
    } else {
      out.push_back(cp);
      i += extra + 1;
    }
  }
  return out;
}

// Restores what SheetToU32 decoded from valid text. A lone byte such as E9 comes back as C3 A9, so
// malformed input is not reproduced byte for byte.
std::string SheetToUtf8(const std::u32string& t) {
  std::string out;
  for (char32_t c : t) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Builds two lists of equal length, one entry per text position, so a backslash takes no position
// itself. The mask (0) gives the kinds mark, 0, mark and the template (, mark, ). An empty mask
// turns masking off.
void SheetInputMask::SetMask(const std::string& maskUtf8) {
  m_kinds.clear();
  m_template.clear();
  m_on = !maskUtf8.empty();
  if (!m_on) return;
  const std::u32string mask = SheetToU32(maskUtf8);
  for (size_t i = 0; i < mask.size(); ++i) {
    char32_t c = mask[i];
    if (c == '\\') {
      if (i + 1 >= mask.size()) break;  // a trailing backslash escapes nothing
      c = mask[++i];
      m_kinds.push_back(kLiteralMark);
      m_template.push_back(c);
    } else if (kMaskChars.find(c) != std::u32string::npos) {
      m_kinds.push_back(c);
      m_template.push_back(kLiteralMark);
    } else {
      m_kinds.push_back(kLiteralMark);
      m_template.push_back(c);
    }
  }
}

bool SheetInputMask::Fits(char32_t kind, char32_t c) {
  switch (kind) {
    case '0': return IsDigit(c);
    case '9': return IsDigit(c) || c == ' ';
    case '#': return IsDigit(c) || c == ' ' || c == 0x6B || c == 0x6D;
    case 'L': return IsLetter(c);
    case '?': return IsLetter(c) || c == ' ';
    case 'A': return IsLetter(c) || IsDigit(c);
    case 'a': return IsLetter(c) || IsDigit(c) || c == ' ';
    case '&':
    case 'C': return IsPrintable(c);
    default: return true;  // not a mask position: anything goes
  }
}

// Works on a copy, so a false answer leaves text and caret untouched. With the mask (00) and empty
// text, typing 5 first puts in the bracket, giving (5 with the caret at 2.
bool SheetInputMask::Type(std::u32string& text, int& caret, int selStart, int selEnd, char32_t c) const {
  const int n = static_cast<int>(text.size());
  selStart = std::max(0, std::min(selStart, n));
  selEnd = std::max(selStart, std::min(selEnd, n));
  if (c < 0x20) return true;  // control characters pass to the edit control's own handling
  if (!m_on) {
    text.replace(selStart, selEnd - selStart, 1, c);
    caret = selStart + 1;
    return true;
  }
  std::u32string t = text;
  // The selection goes before the length is tested, so a full text still accepts a character that
  // replaces another.
  t.erase(selStart, selEnd - selStart);
  int pos = selStart;
  const int positions = Positions();
  if (pos >= positions) return false;
  // Literals at the caret are put in first (a run of them, as "\\0-" has).
  while (m_kinds[pos] == kLiteralMark) {
    if (static_cast<int>(t.size()) >= positions) return false;
    t.insert(t.begin() + pos, m_template[pos]);
    ++pos;
    if (pos >= positions) return false;
  }
  if (!Fits(m_kinds[pos], c)) return false;
  if (static_cast<int>(t.size()) >= positions) return false;  // the text limit
  t.insert(t.begin() + pos, c);
  text = std::move(t);
  caret = pos + 1;
  return true;
}

// Fits existing text to the mask, dropping characters that suit no position. With 00-00, the text
// 12 34 becomes 12-34: the dash is supplied and the blank skipped. The loop ends with the old
// text, so 12 stays 12 with no dash added.
std::u32string SheetInputMask::Reformat(const std::u32string& old) const {
  if (!m_on || old.empty()) return old;
  std::u32string out;
  size_t next = 0;
  for (int p = 0; p < Positions() && next < old.size(); ++p) {
    if (m_kinds[p] == kLiteralMark) {
      // The literal takes no character of the old text, except the copy of
      // itself that the text already holds there (a literal that would also
      // fit the next position must not be read as data).
      out.push_back(m_template[p]);
      if (old[next] == m_template[p]) ++next;
      continue;
    }
    while (next < old.size() && !Fits(m_kinds[p], old[next])) ++next;
    if (next >= old.size()) break;
    out.push_back(old[next++]);
  }
  return out;
}
