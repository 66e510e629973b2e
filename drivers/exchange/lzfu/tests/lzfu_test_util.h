// Inputs and helpers shared by the codec's tests: deterministic random bytes,
// RTF-like texts, and a wrapped stream that misbehaves on request.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "drivers/exchange/lzfu/byte_stream.h"

namespace lzfutest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  Bytes b(n);
  for (auto& c : b) c = static_cast<std::uint8_t>(gen());
  return b;
}

// Text that looks like a message body as a mail program writes it: a header
// with font and colour tables, then paragraphs of words with formatting.
inline Bytes RtfText(std::size_t n, unsigned seed) {
  static const char* words[] = {"the", "meeting", "report", "Monday", "budget", "\\b", "\\b0", "\\i", "\\i0",
                                "project", "please", "attached", "review", "\\'e9t\\'e9", "schedule", "thanks",
                                "{\\f1 Courier}", "\\tab", "team", "2026", "and", "of", "to", "quarterly"};
  std::mt19937 gen(seed);
  std::string s =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\fmodern Mono Fixed;}}"
      "\r\n{\\colortbl ;\\red255\\green0\\blue0;}\r\n\\viewkind4\\uc1\\pard\\f0\\fs20 ";
  while (s.size() < n) {
    s += words[gen() % (sizeof words / sizeof *words)];
    s += gen() % 12 == 0 ? "\r\n\\par " : " ";
  }
  s.resize(n);
  return Bytes(s.begin(), s.end());
}

// A memory stream whose reads hand out at most `chunk` bytes, whose writes can
// stop short, and whose reads can fail.
class ChoppyStream : public tqlzfu::MemoryStream {
 public:
  using MemoryStream::MemoryStream;
  std::uint32_t chunk = ~0u;
  int shortWriteAt = -1;  // the nth Write stores one byte less
  int writes = 0;
  tqlzfu::Result Read(void* buffer, std::uint32_t n, std::uint32_t* got) override {
    return MemoryStream::Read(buffer, n < chunk ? n : chunk, got);
  }
  tqlzfu::Result Write(const void* buffer, std::uint32_t n, std::uint32_t* written) override {
    if (writes++ == shortWriteAt && n) return MemoryStream::Write(buffer, n - 1, written);
    return MemoryStream::Write(buffer, n, written);
  }
};

}  // namespace lzfutest
