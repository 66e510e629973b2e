// Characters in RTF text as this converter writes them: documents declare
// \ansi\ansicpg1252; ASCII passes (with \ { } escaped, TAB as \tab), each
// character code page 1252 has at 0x80 and above as \'hh, every other one as
// \uN? (signed 16-bit, surrogate pairs as two escapes).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace nsfrtf {

// The code page 1252 byte of a code point, or -1.
int Cp1252ByteOf(uint32_t cp);
// Appends UTF-8 text as RTF; a NUL ends the paragraph ("\par ").
void AppendRtfText(std::string& out, std::string_view utf8);
// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, uint32_t cp);

}  // namespace nsfrtf
