// Value expressions: literals, column references, parameters, aggregates,
// USER, signs, the arithmetic of doubles with its NULL results, the
// concatenation of texts within the connection's limit, and date arithmetic
// (adjustments and differences) through the Notes date functions.
#include <cmath>
#include <limits>

// The Notes headers come first: the ODBC headers define BOOL as a macro.
#include "notesodbc/driver/notes/datetime.h"
#include "notesodbc/driver/driver.h"
#include "notesodbc/engine/engine_error.h"
#include "notesodbc/engine/evaluate.h"

namespace tqnsql {

namespace {

constexpr int16_t kChar = 1, kNumeric = 2, kIntegerType = 4, kFloat = 6, kDouble = 8, kVarchar = 12;
constexpr int16_t kDate = 9, kTime = 10, kTimestamp = 11;
constexpr size_t kUserNameLimit = 254;

// The magnitude's decimal exponent, as the addition's overflow test reads it.
bool ExponentOverflows(double a, double b) {
  // The logarithm is cut to a whole exponent, and a zero or negative operand counts as 0. Two
  // negative addends therefore pass this test and are left to the finiteness check at the end of
  // ArithmeticOp.
  int da = a > 0 ? int(std::log10(a)) : 0, db = b > 0 ? int(std::log10(b)) : 0;
  if (da > 308 || db > 308) return true;
  if (da == 308 || db == 308) {
    // Dividing by 1e308 first keeps the trial sum finite. For 1e308 + 9e307 the parts are 1 and
    // 0.9, and 1.9 exceeds the limit; 1e308 + 7e307 gives 1.7 and passes.
    double x = a > 10 ? a / 1e308 : 0, y = b > 10 ? b / 1e308 : 0;
    if (x + y > 1.7976931348623157) return true;
  }
  return false;
}

// The text cut to at most limit bytes, never inside a UTF-8 sequence.
std::string CutText(const std::string& s, size_t limit) {
  if (s.size() <= limit) return s;
  // s[n] is the first byte to be dropped, in range because of the size test above. While it is a
  // continuation byte the cut moves back: with limit 254 and a two-byte character at offsets 253
  // and 254, 253 bytes remain.
  size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

// A text standing for a date/time of the kind (a character operand of date arithmetic).
bool IsDateTimeText(const std::string& s, int16_t kind) {
  // The exact length is required as well as the form: 10 bytes as in 1999-12-31, 8 as in 23:59:59.
  if (kind == kDate) return s.size() == 10 && IsDateConstant(s.c_str());
  if (kind == kTime) return s.size() == 8 && IsTimeConstant(s.c_str());
  return IsTimestampConstant(s.c_str());
}

}  // namespace

int MarkerNumber(const ParseTree& tree, NodeId marker) {
  int n = 1;
  // Relies on node ids rising in the order of creation. With counted markers at nodes 3, 7 and 12,
  // node 7 gets number 2; nodes whose marker is '*' take no number.
  for (NodeId i = 0; i < marker && i < tree.nodes.size(); ++i)
    if (tree.nodes[i].kind == NK_QUESTION_MARK && tree.nodes[i].marker != '*') ++n;
  return n;
}

bool ArithmeticOp(double l, double r, int op, double* out) {
  *out = 0;
  double v = 0;
  switch (op) {
    case NK_PLUS:
      if (ExponentOverflows(l, r)) return false;
      v = l + r;
      break;
    case NK_MINUS:
      // A negative minus a positive adds two magnitudes, so it is tested as the sum of -l and r.
      if (l < 0 && r > 0 && ExponentOverflows(-l, r)) return false;
      v = l - r;
      break;
    case NK_MUL:
    case NK_DIV: {
      // Tested before the zero shortcut below, so that 0 / 0 is NULL and not 0.
      if (op == NK_DIV && r == 0) return false;
      // A zero operand gives the 0 already in *out, and must leave here because the logarithm of 0
      // is not finite.
      if (l == 0 || r == 0) return true;
      // The magnitude is judged through logarithms, so that a nonzero result too small for a
      // double becomes NULL and not 0. For 1e-200 * 1e-200 the sum is about -921, whose
      // exponential is 0.
      double lnSum = op == NK_MUL ? std::log(std::fabs(l)) + std::log(std::fabs(r))
                                  : std::log(std::fabs(l)) - std::log(std::fabs(r));
      if (std::exp(lnSum) == 0) return false;  // the magnitude underflows
      v = op == NK_MUL ? l * r : l / r;
      break;
    }
    default:
      return true;
  }
  // A result beyond the double range (a product, a quotient, or a difference
  // of opposite signs) is NULL like an overflowing sum, never an infinity.
  if (!std::isfinite(v)) return false;
  *out = v;
  return true;
}

bool Evaluator::AsText(const EvalValue& v, int scale, std::string* out) {
  // For NULL, *out keeps its old content, so the caller has to test the result.
  if (v.null) return false;
  *out = v.numeric() ? FormatFloat(v.number, scale > 0) : v.text;
  return true;
}

EngineValue Evaluator::IntoValue(NodeId n) {
  // The SQL type is used here to pick the number or the text and is not handed on in the
  // EngineValue.
  EvalValue v = Value(n);
  EngineValue e;
  if (v.null) e.SetNull();
  else if (v.numeric()) e.SetNumber(v.number);
  else e.SetText(v.text);
  return e;
}

EvalValue Evaluator::Value(NodeId n) {
  // Operands are reached by recursion through this method, so a missing child of any operator ends
  // here as a phase failure.
  if (n == kNone || !tree_.valid(n)) RaisePhaseFailure(kMsgCodeGen);
  const ParseNode& node = tree_.at(n);
  switch (node.kind) {
    case NK_SCALAR_EXP:
      return Value(NodeKid(tree_, n, 1));
    case NK_DOT: case NK_COLUMN_NAME:
      return ColumnValue(n);
    case NK_AVERAGE: case NK_COUNT: case NK_SUM: case NK_MAX: case NK_MIN:
      return rows_.Aggregate(tree_, n);
    case NK_INT_LIT: case NK_FLOAT_LIT: case NK_NUMERIC_LIT: case NK_CHAR_LIT: case NK_VARCHAR_LIT:
    case NK_DATE_LIT: case NK_TIME_LIT: case NK_TIMESTAMP_LIT:
      return Literal(node);
    case NK_QUESTION_MARK:
      return ParameterValue(n);
    case NK_NULL:
      return EvalValue::Null();
    case NK_USER:
      return UserName();
    case NK_UNARY_MINUS: case NK_UNARY_PLUS: {
      EvalValue v = Value(NodeKid(tree_, n, 1));
      // The type is checked before NULL: a sign on a NULL text column still fails, while a sign on
      // the untyped NULL literal passes and gives NULL.
      if (!v.numeric() && v.type != 0) RaisePhaseFailure(kMsgInvalidUnary);
      if (v.null) return EvalValue::Null(v.type);
      if (node.kind == NK_UNARY_MINUS) v.number = -v.number;
      return v;
    }
    case NK_PLUS: case NK_MINUS: case NK_MUL: case NK_DIV:
      return Arithmetic(n);
    default:
      RaisePhaseFailure(kMsgCodeGen);
  }
}

EvalValue Evaluator::Literal(const ParseNode& node) {
  const std::string* text = tree_.pool.Get(node.first);
  if (!text) RaisePhaseFailure(kMsgCodeGen);
  switch (node.kind) {
    case NK_CHAR_LIT: return EvalValue::Text(*text, kChar);
    case NK_VARCHAR_LIT: return EvalValue::Text(*text, kVarchar);
    case NK_DATE_LIT: return EvalValue::Text(*text, kDate);
    case NK_TIME_LIT: return EvalValue::Text(*text, kTime);
    case NK_TIMESTAMP_LIT: return EvalValue::Text(*text, kTimestamp);
    default: break;
  }
  double d = 0;
  if (!ParseFloatText(text->c_str(), &d)) RaisePhaseFailure(kMsgCodeGen);
  return EvalValue::Number(d, node.kind == NK_INT_LIT ? kIntegerType : node.kind == NK_NUMERIC_LIT ? kNumeric : kDouble);
}

EvalValue Evaluator::ColumnValue(NodeId n) {
  const FieldInfo& f = rows_.Column(tree_, n);
  if (!f.hasValue) RaisePhaseFailure(kMsgCodeGen);
  // Type 0 is kept for the untyped NULL, so a column without a type is taken as CHAR.
  int16_t type = f.dataType ? f.dataType : kChar;
  if (f.value.null) return EvalValue::Null(type);
  if (IsNumericType(type)) return EvalValue::Number(f.value.number, type);
  return EvalValue::Text(f.value.text, type);
}

EvalValue Evaluator::ParameterValue(NodeId n) {
  int16_t type = 0;
  const std::string* text = rows_.Parameter(tree_, n, &type);
  if (!text) return EvalValue::Null(type);
  if (!IsNumericType(type)) return EvalValue::Text(*text, type ? type : kChar);
  double d = 0;
  // A parameter text that is not a number is reported as an assignment error, unlike a literal,
  // which raises kMsgCodeGen.
  if (!ParseFloatText(text->c_str(), &d)) RaisePhaseFailure(kMsgAssignment);
  return EvalValue::Number(d, type);
}

EvalValue Evaluator::UserName() {
  std::string name;
  if (IsamGetUserName(isam_, &name) != 0) NotesFailure();
  return EvalValue::Text(CutText(name, kUserNameLimit), kVarchar);
}

// Takes the text from isam_.errorText, so call it directly after the Notes call that failed.
void Evaluator::NotesFailure() const { RaisePhaseFailure(kMsgNotesError, isam_.errorText); }

void Evaluator::CheckTextLimit(size_t length) const {
  // With the default limit, 254 bytes pass and 255 fail. Arithmetic calls this before it builds
  // the joined text.
  if (length > limits_.maxVarcharLen) RaisePhaseFailure(kMsgCodeGen);
}

EvalValue Evaluator::Arithmetic(NodeId n) {
  int op = tree_.at(n).kind;
  // Both operands are evaluated even when the left is NULL, so a failure in the right one still
  // surfaces.
  EvalValue l = Value(NodeKid(tree_, n, 1));
  EvalValue r = Value(NodeKid(tree_, n, 2));
  if (IsDateTimeType(l.type) || IsDateTimeType(r.type)) return DateArithmetic(op, l, r);
  // The untyped NULL literal takes the other operand's type.
  int16_t lt = l.type ? l.type : r.type, rt = r.type ? r.type : l.type;
  if (IsNumericType(lt) && IsNumericType(rt)) {
    // Numeric results have type kFloat whatever the operand types: the integers 7 / 2 give 3.5.
    if (l.null || r.null) return EvalValue::Null(kFloat);
    double v = 0;
    if (!ArithmeticOp(l.number, r.number, op, &v)) return EvalValue::Null(kFloat);
    return EvalValue::Number(v, kFloat);
  }
  if (IsCharType(lt) && IsCharType(rt) && op == NK_PLUS) {
    if (l.null || r.null) return EvalValue::Null(lt);
    CheckTextLimit(l.text.size() + r.text.size());
    return EvalValue::Text(l.text + r.text, lt);
  }
  if (lt == 0 && rt == 0) return EvalValue::Null();  // NULL op NULL
  RaisePhaseFailure(kMsgIncompatibleExpression);
}

// A date/time operand meets a number (an adjustment) or another date/time
// (a difference, only with '-').
EvalValue Evaluator::DateArithmetic(int op, const EvalValue& l, const EvalValue& r) {
  bool lDate = IsDateTimeType(l.type), rDate = IsDateTimeType(r.type);
  bool lNumber = l.numeric(), rNumber = r.numeric();
  if ((lDate && rDate) || (lDate && IsCharType(r.type)) || (rDate && IsCharType(l.type))) {
    if (op != NK_MINUS) RaisePhaseFailure(kMsgIncompatibleExpression);
    // A character operand takes the type of the date/time operand opposite, and its text must then
    // have that form. These checks come before the NULL return, so mismatched types fail even with
    // NULL operands.
    int16_t lk = lDate ? l.type : r.type, rk = rDate ? r.type : l.type;
    if ((lk == kDate && rk == kTime) || (lk == kTime && rk == kDate)) RaisePhaseFailure(kMsgIncompatibleExpression);
    if (!lDate && !l.null && !IsDateTimeText(l.text, rk)) RaisePhaseFailure(kMsgIncompatibleExpression);
    if (!rDate && !r.null && !IsDateTimeText(r.text, lk)) RaisePhaseFailure(kMsgIncompatibleExpression);
    if (l.null || r.null) return EvalValue::Null(kFloat);
    // The difference is taken in the narrower kind: a timestamp against a date counts as dates,
    // and two timestamps stay timestamps.
    int16_t kind = lk == kTimestamp ? rk : lk;
    // Offset 11 skips the date and the separator: "1999-12-31 23:59:59" becomes "23:59:59".
    std::string a = l.text, b = r.text;
    // A timestamp against a time counts its time of day alone.
    if (lk == kTimestamp && rk == kTime) a = a.size() > 11 ? a.substr(11) : std::string();
    if (lk == kTime && rk == kTimestamp) b = b.size() > 11 ? b.substr(11) : std::string();
    int32_t diff = 0;
    if (IsamDateDiff(isam_, a, b, kind, &diff) != 0) NotesFailure();
    return EvalValue::Number(diff, kFloat);
  }
  // A date/time on the left may be raised or lowered, one on the right only added to. An untyped
  // NULL is let through as the count and gives a NULL of the date's type below.
  bool adjust = (lDate && (rNumber || r.type == 0) && (op == NK_PLUS || op == NK_MINUS)) ||
                (rDate && (lNumber || l.type == 0) && op == NK_PLUS);
  if (!adjust) RaisePhaseFailure(kMsgIncompatibleExpression);
  const EvalValue& date = lDate ? l : r;
  const EvalValue& count = lDate ? r : l;
  if (date.null || count.null) return EvalValue::Null(date.type);
  // Fractions are dropped toward zero: 2.9 counts as 2 and -2.9 as -2.
  double whole = std::trunc(count.number);
  // The range is symmetric, leaving out -2147483648, so that the negation for a minus cannot
  // overflow.
  if (whole > std::numeric_limits<int32_t>::max() || whole < -double(std::numeric_limits<int32_t>::max()))
    RaisePhaseFailure(kMsgNotesError, "date adjustment out of range");
  int32_t amount = int32_t(whole);
  if (op != NK_PLUS) amount = -amount;
  DateInterval interval;
  // The count means days for a date and seconds for a time or timestamp, so adding 3 to a
  // timestamp moves it by three seconds.
  if (date.type == kDate) interval.days = amount;
  else interval.seconds = amount;
  std::string out;
  if (IsamAdjustDate(isam_, date.text, date.type, interval, &out) != 0) NotesFailure();
  // The result keeps the date's type, so it can be an operand of further date arithmetic.
  return EvalValue::Text(out, date.type);
}

}  // namespace tqnsql
