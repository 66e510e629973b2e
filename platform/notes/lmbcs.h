// Translation between UTF-8, the system's native text, and LMBCS, the text of
// stored items, names and formulas. Exact both ways for any UTF-8 bytes:
// malformed bytes travel as the groups of U+DC00+byte and come back as such.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/notes/notesdefs.h"

namespace tqnotes {

// Translates between native text (UTF-8) and LMBCS; the bytes written, no terminator added.
WORD OSTranslate(WORD mode, const char* in, WORD inLen, char* out, WORD outLen);
enum : WORD { OS_TRANSLATE_NATIVE_TO_LMBCS = 0, OS_TRANSLATE_LMBCS_TO_NATIVE = 1 };

std::string Utf8ToLmbcs(std::string_view utf8);
std::string LmbcsToUtf8(std::string_view lmbcs);
// Bytes of the character that starts at s (1 or 3; 6 for a surrogate pair),
// never more than len.
size_t LmbcsCharLength(const char* s, size_t len);
// The longest prefix of at most max bytes that ends at a character boundary.
size_t LmbcsCut(std::string_view lmbcs, size_t max);
// The longest prefix of at most max bytes of UTF-8 text that ends at a
// character boundary.
size_t Utf8Cut(std::string_view utf8, size_t max);

}  // namespace tqnotes
