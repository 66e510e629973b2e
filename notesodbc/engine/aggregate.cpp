// Aggregate accumulation (aggregate.h). Numbers compare as doubles, texts
// with the locale's collation, as group values are compared.
#include "notesodbc/engine/aggregate.h"

#include <cstring>

#include "notesodbc/engine/engine_error.h"
#include "notesodbc/engine/evaluate.h"

namespace tqnsql {

namespace {
// Type given to the results of SUM and AVG, the NULL ones included.
constexpr int16_t kFloat = 6;

// Negative, 0 or positive as a is below, equal to or above b.
int Order(const EvalValue& a, const EvalValue& b) {
  if (a.numeric() && b.numeric()) return a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
  // A number and a text have no order between them, so a mix ends the statement's phase with an
  // error.
  if (a.numeric() != b.numeric()) RaisePhaseFailure(kMsgIncompatibleExpression);
  return std::strcoll(a.text.c_str(), b.text.c_str());
}
}  // namespace

AggregateAccumulator AggregateAccumulator::For(const ParseTree& tree, NodeId aggregate) {
  const ParseNode& node = tree.at(aggregate);
  AggregateKind kind;
  switch (node.kind) {
    case NK_COUNT: kind = AggregateKind::Count; break;
    case NK_SUM: kind = AggregateKind::Sum; break;
    case NK_AVERAGE: kind = AggregateKind::Average; break;
    case NK_MAX: kind = AggregateKind::Max; break;
    case NK_MIN: kind = AggregateKind::Min; break;
    // The raise must not return, since kind has no value on this path.
    default: RaisePhaseFailure(kMsgCodeGen);
  }
  NodeId argument = NodeKid(tree, aggregate, 1);
  // An aggregate without an argument node is treated like one with a star: it counts rows.
  int argKind = argument == kNone ? int(NK_STAR) : int(tree.at(argument).kind);
  return AggregateAccumulator(kind, argKind == NK_DISTINCT, argKind == NK_STAR);
}

// Clears what one group gathered; the kind, DISTINCT and row-counting settings stay, so the
// accumulator can serve the next group.
void AggregateAccumulator::Reset() {
  count_ = 0;
  empty_ = true;
  overflowed_ = false;
  value_ = EvalValue();
  seenNumbers_.clear();
  seenTexts_.clear();
}

// Also records the value, so a second call for the same value reports it as seen.
bool AggregateAccumulator::Seen(const EvalValue& v) {
  if (v.numeric()) return !seenNumbers_.insert(v.number).second;
  return !seenTexts_.insert(v.text).second;
}

// Adds n rows in one step. False means nothing was added, because the values themselves are
// needed.
bool AggregateAccumulator::AddCountedRows(double n) {
  if (!countRows_) return false;
  count_ += n;
  return true;
}

void AggregateAccumulator::Add(const EvalValue& argument) {
  if (countRows_) {
    count_ += 1;
    return;
  }
  // NULLs leave before the type check and the count, so they neither raise nor weigh in an
  // average.
  if (argument.null) return;
  if ((kind_ == AggregateKind::Sum || kind_ == AggregateKind::Average) && !argument.numeric())
    RaisePhaseFailure(kMsgIncompatibleExpression);
  // With DISTINCT, 5, 5 and 3 give a count of 2, a sum of 8 and an average of 4.
  if (distinct_ && Seen(argument)) return;
  count_ += 1;
  // The first value is taken whole, type included, so MAX and MIN have something to compare with.
  if (empty_) {
    value_ = argument;
    empty_ = false;
    return;
  }
  switch (kind_) {
    case AggregateKind::Sum:
    case AggregateKind::Average: {
      double total = 0;
      // The flag stays set until Reset, whatever is added later, and turns the result into NULL.
      if (!ArithmeticOp(value_.number, argument.number, NK_PLUS, &total)) overflowed_ = true;
      value_.number = total;
      break;
    }
    case AggregateKind::Max:
      // Strict comparison: among values that compare equal, the first one stays.
      if (Order(value_, argument) < 0) value_ = argument;
      break;
    case AggregateKind::Min:
      if (Order(value_, argument) > 0) value_ = argument;
      break;
    case AggregateKind::Count:
      break;
  }
}

void AggregateAccumulator::AddRow(Evaluator& eval, const ParseTree& tree, NodeId aggregate) {
  if (countRows_) {
    // The NULL is a filler: Add counts the row before it looks at the argument.
    Add(EvalValue::Null());
    return;
  }
  NodeId argument = NodeKid(tree, aggregate, 1);  // DISTINCT(column) or SELCLS-ALL(SCALAR EXP)
  Add(eval.Value(NodeKid(tree, argument, 1)));
}

EvalValue AggregateAccumulator::Result() const {
  switch (kind_) {
    case AggregateKind::Count:
      // Over no rows this is 0, not NULL.
      return EvalValue::Number(count_, 4);
    case AggregateKind::Average:
      // Over no value the average is NULL, as SUM is; never a 0 that no row gave.
      if (empty_ || overflowed_ || count_ <= 0) return EvalValue::Null(kFloat);
      // For 2, NULL and 4 this is 6 / 2 = 3.
      return EvalValue::Number(value_.number / count_, kFloat);
    case AggregateKind::Sum:
      if (empty_ || overflowed_) return EvalValue::Null(kFloat);
      return EvalValue::Number(value_.number, kFloat);
    default:
      if (empty_) return EvalValue::Null(value_.type);
      return value_;
  }
}

}  // namespace tqnsql
