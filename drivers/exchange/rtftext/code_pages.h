// Code pages of the RTF code: the families fonts fall into, character sets
// and code pages in both directions, font kinds, double-byte lead bytes, and
// conversion between code pages through iconv.
//
// The system's ANSI code page is UTF-8 (65001): its native text. Code pages
// that iconv lacks are not valid; text in one is read in the document's
// \ansicpg, or in 1252.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tqrtf {

constexpr std::uint32_t kUtf8 = 65001;
constexpr std::uint32_t kUtf16 = 1200;

// Font kinds: what a font's bytes mean besides their code page.
enum FontKind : int { kOrdinary = 0, kWingdings = 1, kSymbolCharset = 2, kSymbolFont = 3, kDoubleByte = 4 };

std::uint32_t AnsiCodePage();
bool IsValidCodePage(std::uint32_t cp);
// Lead bytes of the double-byte code pages 932, 936, 949 and 950.
bool IsDbcsLeadByte(std::uint32_t cp, std::uint8_t b);
// The same, and for 1361 (Johab) too: the bytes that begin a two-byte
// character in any code page iconv reads two bytes at a time.
bool IsTwoByteLead(std::uint32_t cp, std::uint8_t b);
std::uint32_t CodePageFamily(std::uint32_t cp);    // 0 when the code page has none
int CharsetOfCodePage(std::uint32_t cp);           // 1 (default) when none
std::uint32_t CodePageOfCharset(int charset);      // 0 when none
FontKind FontKindOfCharset(int charset);
// The font table text of a new font for a code-page family, with its
// character set filled in ("\fswiss\fcharset0 Arial;").
std::string FontTextOfFamily(std::uint32_t family);

// Converts text between code pages (1200 is UTF-16LE). Bytes that are not
// valid in `from` become U+FFFD (or "?" where the target lacks it);
// characters that `to` lacks become "?". Unknown code pages count as the ANSI
// code page.
std::string Convert(std::uint32_t from, std::uint32_t to, std::string_view in);

}  // namespace tqrtf
