// UTF-8 helpers for the fixed-size cuts of names and texts: a cut never
// splits a multi-byte sequence.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace tqutf8 {

// Length of the longest prefix of text that is at most maxBytes long and ends
// on a character boundary.
std::size_t PrefixLength(std::string_view text, std::size_t maxBytes);

// text cut to at most maxBytes bytes on a character boundary.
std::string Truncate(std::string_view text, std::size_t maxBytes);

// Copies text into a buffer of bufferSize bytes (terminating zero included),
// cut on a character boundary. Returns the bytes copied without the zero.
std::size_t CopyToBuffer(std::string_view text, char* buffer, std::size_t bufferSize);

}  // namespace tqutf8
