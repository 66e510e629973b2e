// A value as the evaluator computes it: its SQL type, NULL or not, and the
// double (numeric types) or the text (every other type). The type travels
// with the value, so each operation can check its operands itself.
#pragma once
#include <cstdint>
#include <string>

#include "notesodbc/engine/values.h"

namespace tqnsql {

struct EvalValue {
  int16_t type = 0;  // ODBC 2 SQL type; 0 for the untyped NULL literal
  bool null = true;
  double number = 0;
  std::string text;

  static EvalValue Null(int16_t type = 0) {
    EvalValue v;
    v.type = type;
    return v;
  }
  static EvalValue Number(double d, int16_t type = 8) {
    EvalValue v;
    v.type = type;
    v.null = false;
    v.number = d;
    return v;
  }
  static EvalValue Text(std::string t, int16_t type = 1) {
    EvalValue v;
    v.type = type;
    v.null = false;
    v.text = std::move(t);
    return v;
  }
  bool numeric() const { return IsNumericType(type); }
};

}  // namespace tqnsql
