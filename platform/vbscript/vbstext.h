// UTF-8 text as the script sees it: a sequence of characters (code points),
// so Len, Mid and friends never split a multi-byte character.
#pragma once
#include <string>
#include <string_view>

namespace tqvbs {

std::u32string DecodeUtf8(std::string_view s);
std::string EncodeUtf8(std::u32string_view s);
void AppendUtf8(std::string& out, char32_t c);
// Number of characters in s.
std::size_t CharCount(std::string_view s);
bool IsAscii(std::string_view s);

char32_t UpperChar(char32_t c);
char32_t LowerChar(char32_t c);
std::string ToUpper(std::string_view s);
std::string ToLower(std::string_view s);
// Lower-case ASCII copy, for names (identifiers are ASCII).
std::string LowerAscii(std::string_view s);

// -1, 0, 1; textMode folds case first.
int CompareStrings(std::string_view a, std::string_view b, bool textMode);

}  // namespace tqvbs
