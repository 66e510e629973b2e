// CTQKScript: evaluates one script text over a document's fields. Every
// call makes its own script engine, declares the fields that take part as
// variables with their values, runs the text (or tests it as a condition)
// and, for a script, writes the variables back into the fields' buffers.
#pragma once
#include <string>

#include "foundation/dilcore/tqdiltypes.h"
#include "kernel/actions/tqkfields.h"
#include "kernel/errors/tqkerror.h"
#include "kernel/script/tqscript.h"

class CTQKScript {
 public:
  CTQKScript() = default;
  CTQKScript(const CTQKScript&) = delete;
  CTQKScript& operator=(const CTQKScript&) = delete;
  ~CTQKScript();

  // 0 done (holds set for a condition), -1 failed with the host's text and
  // one of the module messages 7 to 10 in GetNativeErrorText. A field takes
  // part when its name is usable as a variable, it is no incremental column
  // and role is 0 or the field's role is 0 or equals role.
  TQLong ExecuteScript(TQKFieldArray& fields, const std::string& script, TQInOut role, int asCondition,
                       int& holds);
  const std::string& GetNativeErrorText();

  static bool TakesPart(const tagTQFieldInfo& field, TQInOut role);

 private:
  CTQScript m_host;
  CTQKError m_error;
  std::string m_result;
  int m_engine = 0;
};
