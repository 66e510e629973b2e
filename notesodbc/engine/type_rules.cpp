// The type rules of comparisons and arithmetic (type_rules.h).
#include "notesodbc/engine/type_rules.h"

#include "notesodbc/engine/values.h"

namespace tqnsql {

namespace {

// Decides under which SQL type two operands meet, by testing type pairs in a fixed order and
// answering 0 for each pair that is refused. Comparisons and arithmetic share the literal tests,
// which recognise a character literal by its form and length. When a literal qualifies, its wanted
// type is left in the operand's retype field, so both operands are passed by reference and may be
// changed. The order of the tests carries meaning: DATE is handled before TIME and TIME before
// TIMESTAMP, and the helpers count on the earlier cases being gone.
constexpr int16_t kChar = 1, kFloat = 6, kDate = 9, kTime = 10, kTimestamp = 11;

bool DateLiteral(const TypeOperand& o) {
  // The length is checked here because IsDateConstant ignores what follows the tenth character and
  // would also take a timestamp text.
  return o.charLiteral && o.literal.size() == 10 && IsDateConstant(o.literal.c_str());
}
bool TimeLiteral(const TypeOperand& o) {
  return o.charLiteral && o.literal.size() == 8 && IsTimeConstant(o.literal.c_str());
}
bool TimestampLiteral(const TypeOperand& o) { return o.charLiteral && IsTimestampConstant(o.literal.c_str()); }

// A DATE operand against other.
int16_t DateAgainst(TypeOperand& other) {
  // Of columns and date/time operands only a TIMESTAMP can meet a DATE, compared as DATE; a
  // character column is refused since its contents are unknown here.
  if (other.column || other.type == kTime || other.type == kTimestamp) return other.type == kTimestamp ? kDate : 0;
  if (DateLiteral(other)) {
    other.retype = kDate;
    return kDate;
  }
  if (TimestampLiteral(other)) {
    // The literal is read as a full timestamp, but the comparison is still made as DATE.
    other.retype = kTimestamp;
    return kDate;
  }
  return 0;
}

int16_t TimeAgainst(TypeOperand& other) {
  if (other.column) return other.type == kTimestamp ? kTime : 0;
  if (other.type == kTimestamp) return kTime;
  if (TimeLiteral(other)) {
    other.retype = kTime;
    return kTime;
  }
  if (TimestampLiteral(other)) {
    other.retype = kTimestamp;
    return kTime;
  }
  return 0;
}

// A literal against a TIMESTAMP operand: a timestamp, a date or a time.
int16_t LiteralAgainstTimestamp(TypeOperand& lit) {
  // The three forms have 19, 10 and 8 characters, so at most one of these tests can succeed.
  if (TimestampLiteral(lit)) {
    lit.retype = kTimestamp;
    return kTimestamp;
  }
  if (DateLiteral(lit)) {
    lit.retype = kDate;
    return kDate;
  }
  if (TimeLiteral(lit)) {
    lit.retype = kTime;
    return kTime;
  }
  return 0;
}

bool CharColumn(const TypeOperand& o) { return o.column && IsCharType(o.type); }

// date/time minus date/time of one kind: a FLOAT difference, both operands
// read as that kind; a CHAR operand must be a constant of it.
int16_t Difference(ArithOp op, TypeOperand& l, TypeOperand& r, int16_t kind, bool (*constant)(const TypeOperand&)) {
  if (op != ArithOp::Minus || CharColumn(l) || CharColumn(r)) return 0;
  if ((l.type == kChar && !constant(l)) || (r.type == kChar && !constant(r))) return 0;
  l.retype = kind;
  r.retype = kind;
  return kFloat;
}

// date/time plus or minus a number.
int16_t Shift(ArithOp op, const TypeOperand& l, const TypeOperand& r, int16_t kind) {
  // With the number on the right both plus and minus work; with it on the left only plus does, so
  // 5 + date is accepted and 5 - date is refused.
  if (!IsNumericType(l.type)) return IsNumericType(r.type) && op != ArithOp::Other ? kind : 0;
  return op == ArithOp::Plus ? kind : 0;
}

}  // namespace

int16_t ComparisonType(TypeOperand& l, TypeOperand& r) {
  // A NULL literal takes the other side's type and sets no retype; if both are NULL, the right
  // type is the answer.
  if (l.nullLiteral) return r.type;
  if (r.nullLiteral) return l.type;
  if ((IsNumericType(l.type) && IsNumericType(r.type)) || (IsCharType(l.type) && IsCharType(r.type)) ||
      l.type == r.type)
    return l.type;
  if (l.type == kDate) return DateAgainst(r);
  if (r.type == kDate) return DateAgainst(l);
  if (l.type == kTime) return TimeAgainst(r);
  if (r.type == kTime) return TimeAgainst(l);
  if (l.type == kTimestamp) return r.column ? 0 : LiteralAgainstTimestamp(r);
  if (r.type == kTimestamp) {
    // DATE, TIME and equal types are already handled, so only a character literal can still match
    // a TIMESTAMP.
    if (!IsCharType(l.type) || l.column) return 0;
    return LiteralAgainstTimestamp(l);
  }
  return 0;
}

int16_t ArithmeticType(ArithOp op, TypeOperand& l, TypeOperand& r) {
  // Two character operands can only be added, and the result takes the left one's type.
  if (IsCharType(l.type) && IsCharType(r.type)) return op == ArithOp::Plus ? l.type : 0;
  bool anyTime = l.type == kTime || r.type == kTime;
  if (l.type == kDate || r.type == kDate) {
    if (anyTime) return 0;
    // A short character operand counts as compatible, so date - '1997-03-15' goes to Difference,
    // while date - 5 goes to Shift.
    if (IsDateTimeCompatible(l.type, r.type)) return Difference(op, l, r, kDate, DateLiteral);
    return Shift(op, l, r, kDate);
  }
  // A TIMESTAMP paired with a TIME skips this block and ends in Shift below, which refuses it
  // because neither side is numeric.
  if (!anyTime && (l.type == kTimestamp || r.type == kTimestamp)) {
    if (IsDateTimeCompatible(l.type, r.type)) return Difference(op, l, r, kTimestamp, TimestampLiteral);
    return Shift(op, l, r, kTimestamp);
  }
  if (!anyTime) return IsNumericType(l.type) && IsNumericType(r.type) ? kFloat : 0;
  if (IsDateTimeCompatible(l.type, r.type)) return Difference(op, l, r, kTime, TimeLiteral);
  return Shift(op, l, r, kTime);
}

}  // namespace tqnsql
