// The two type rules of expressions: the common type under which the operands
// of a comparison (also IN, BETWEEN, LIKE) are compared, and the result type
// of an arithmetic operator. Character literals that stand for dates, times
// or timestamps are given the type they are to be read as.
#pragma once
#include <cstdint>
#include <string>

namespace tqnsql {

// One operand as the rules see it; the caller fills it from its node and
// applies retype (when not 0) to the node and to the literal under it.
struct TypeOperand {
  int16_t type = 0;
  bool nullLiteral = false;  // the NULL literal
  bool charLiteral = false;  // a character literal, bare or as the only child of a scalar expression
  bool column = false;       // a column reference
  std::string literal;       // the character literal's text
  int16_t retype = 0;        // out
};

// The common SQL type, or 0 when the operands cannot be compared.
int16_t ComparisonType(TypeOperand& left, TypeOperand& right);

enum class ArithOp { Plus, Minus, Other };
// The result SQL type of left op right, or 0 when the operation is refused.
// All numeric arithmetic gives FLOAT; date/time minus date/time gives FLOAT.
int16_t ArithmeticType(ArithOp op, TypeOperand& left, TypeOperand& right);

}  // namespace tqnsql
