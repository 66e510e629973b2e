// Table names of the timestamp tables.
#include "kernel/timestamps/tqktsname.h"

#include <cstdint>
#include <cstdio>

#include "foundation/ctqutils/tqutf8.h"

namespace {

// Derives a job's table names and quotes identifiers. TQKTimestampTableName keeps a short plain
// job name readable and otherwise builds a cleaned, cut name with a hash of the uncut job name,
// while TQKLegacyTimestampTableName only replaces blanks and cuts. A job name must keep giving the
// same result, or the job would lose sight of its stored rows.
constexpr std::size_t kLegacyJobPart = 61;
// 2 for "TQ", 50 here, 1 for "_" and 10 hash digits make 63, the longest name allowed.
constexpr std::size_t kHashedJobPart = 50;

bool IsPlainChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// FNV-1a: stable across builds and machines, so a job keeps its table.
std::uint64_t NameHash(std::string_view text) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

std::string BlanksReplaced(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == ' ') c = '_';
  return out;
}

// Each character (a whole UTF-8 sequence) that is not plain becomes one "_".
std::string Sanitized(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (IsPlainChar(c)) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    out += '_';
    ++i;
    // A lead byte takes its continuation bytes along, so a two-byte letter gives one "_", not two.
    if (c >= 0xC0)
      while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return out;
}

}  // namespace

bool TQKIsPlainIdentifier(std::string_view name) {
  for (unsigned char c : name)
    if (!IsPlainChar(c)) return false;
  return true;
}

std::string TQKLegacyTimestampTableName(std::string_view jobName) {
  return "TQ" + BlanksReplaced(tqutf8::Truncate(jobName, kLegacyJobPart));
}

std::string TQKTimestampTableName(std::string_view jobName) {
  std::string plain = BlanksReplaced(jobName);
  if (plain.size() <= kLegacyJobPart && TQKIsPlainIdentifier(plain)) return "TQ" + plain;
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "_%010llx",
                static_cast<unsigned long long>(NameHash(jobName) & 0xFFFFFFFFFFull));
  // The cleaned text is pure ASCII, so the cut cannot split a character.
  return "TQ" + Sanitized(jobName).substr(0, kHashedJobPart) + suffix;
}

std::string TQKQuoteIdentifier(std::string_view name, std::string_view quote) {
  if (quote.empty() || quote.front() == ' ') return std::string(name);
  char open = quote.front();
  char close = open == '[' ? ']' : open;
  std::string out(1, open);
  for (char c : name) {
    out += c;
    // With a double quote, a"b becomes "a""b".
    if (c == close) out += close;
  }
  out += close;
  return out;
}
