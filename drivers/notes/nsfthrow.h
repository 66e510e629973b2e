// Switches the class library's throw-all-errors mode on for one scope and
// off again on every way out of it.
#pragma once
#include "platform/notes/lnnotes.h"

namespace nsfdil {

class ThrowScope {
 public:
  ThrowScope() { tqnotes::LNSetThrowAllErrors(true); }
  ~ThrowScope() { tqnotes::LNSetThrowAllErrors(false); }
  ThrowScope(const ThrowScope&) = delete;
  ThrowScope& operator=(const ThrowScope&) = delete;
};

// Runs one class-library call with throwing off, giving its status.
template <class F>
tqnotes::LNSTATUS Quiet(F&& f) {
  bool was = tqnotes::LNGetThrowAllErrors();
  tqnotes::LNSetThrowAllErrors(false);
  tqnotes::LNSTATUS s = f();
  tqnotes::LNSetThrowAllErrors(was);
  return s;
}

}  // namespace nsfdil
