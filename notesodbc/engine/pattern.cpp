// MatchPattern (pattern.h).
#include "notesodbc/engine/pattern.h"

#include <algorithm>
#include <cstring>

namespace tqnsql {

namespace {
// The value is bounded by vn and the pattern by its terminating zero, so p must be
// zero-terminated.
bool Match(const char* v, size_t vn, const char* p, char esc) {
  // Iterative matching with one backtrack point for the last '%'.
  size_t vi = 0;
  const char* star = nullptr;
  size_t starV = 0;
  while (true) {
    if (*p == '%') {
      while (*p == '%') ++p;
      star = p;
      starV = vi;
      continue;
    }
    // With the value used up, only '%' may remain. No backtracking is needed here, since a longer
    // '%' run would leave even fewer bytes.
    if (vi == vn) {
      while (*p == '%') ++p;
      if (esc && *p == esc && p[1] == 0) ++p;  // a trailing escape is ignored
      if (*p == 0) return true;
      return false;
    }
    bool ok = false;
    const char* next = p;
    if (*p == 0) ok = false;
    else if (esc && *p == esc) {
      if (p[1] == 0) ok = false;
      else {
        ok = v[vi] == p[1];
        next = p + 2;
      }
    } else if (*p == '_') {
      ok = true;
      next = p + 1;
    } else {
      ok = v[vi] == *p;
      next = p + 1;
    }
    if (ok) {
      ++vi;
      p = next;
      continue;
    }
    if (!star) return false;
    p = star;
    // The last '%' swallows one more byte and matching restarts behind it. For "aab" against
    // "%ab", 'b' fails at index 1, starV becomes 1 and "ab" then matches.
    vi = ++starV;
    if (vi > vn) return false;
  }
}
}  // namespace

bool MatchPattern(const char* value, const char* pattern, size_t n, char escape) {
  if (!value) return false;
  if (!pattern) return true;
  size_t vn = std::min(std::strlen(value), n);
  return Match(value, vn, pattern, escape);
}

}  // namespace tqnsql
