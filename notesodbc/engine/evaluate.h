// Evaluation of search conditions and value expressions over the current
// rows, directly on the parse tree. The evaluator reads column values,
// parameter values, aggregate results and subquery outcomes through
// RowSource, which the executor's binding implements; everything else
// (arithmetic, concatenation, dates, comparisons, IN, BETWEEN, LIKE, IS) is
// computed here. Failures raise the phase failure with the message id:
// 61586 an operator that is not evaluated or a text beyond the connection's
// limit, 61542/61543 operands whose types do not meet, 61551 a sign on a
// non-number, 61669 a failing Notes date or user-name call.
#pragma once
#include <cstdint>
#include <string>

#include "notesodbc/engine/eval_value.h"
#include "notesodbc/engine/field_info.h"
#include "notesodbc/engine/parsetree.h"

namespace tqnsql {

struct IsamContext;

constexpr unsigned kMsgIncompatibleExpression = 61542;
constexpr unsigned kMsgIncompatibleComparison = 61543;
constexpr unsigned kMsgInvalidUnary = 61551;
constexpr unsigned kMsgCodeGen = 61586;
constexpr unsigned kMsgAssignment = 61606;  // 22005
constexpr unsigned kMsgNotesError = 61669;

// What the evaluator asks of the rows it works on.
class RowSource {
 public:
  virtual ~RowSource() = default;
  // The column record of a column reference (a DOT or COLUMN NAME node),
  // its value slot filled for the current row.
  virtual const FieldInfo& Column(const ParseTree& tree, NodeId column) = 0;
  // The converted value text of a parameter marker and its SQL type; null
  // for a NULL value.
  virtual const std::string* Parameter(const ParseTree& tree, NodeId marker, int16_t* sqlType) = 0;
  // The current result of an aggregate node (COUNT, SUM, AVERAGE, MAX, MIN).
  virtual EvalValue Aggregate(const ParseTree& tree, NodeId aggregate) = 0;
  // The outcome (1 or 0) of a predicate over a subquery: EXISTS, or a
  // comparison or IN whose right side is a subquery, ANY or ALL.
  virtual int SubqueryPredicate(const ParseTree& tree, NodeId predicate) = 0;
};

// The connection's text limits.
struct EvalLimits {
  uint32_t maxVarcharLen = 254;
  uint32_t maxLongVarcharLen = 512;
};

// 1 + the number of parameter markers made before this one: the parser makes
// markers in the order of the statement's text, so in its tree this is the
// marker's number.
int MarkerNumber(const ParseTree& tree, NodeId marker);

// Comparison results of the routines below, before a predicate folds them.
constexpr int kFalse = 0, kTrue = 1, kUnknown = 100;

// l op r in the domain their types call for (numbers, dates and times,
// texts); op is a comparison node kind. kUnknown when either side is NULL or
// the two cannot be compared (a date against a time); 61543 when their types
// do not meet.
int CompareValues(const EvalValue& l, const EvalValue& r, int op);

// The arithmetic of doubles with its NULL results: overflow of an addition,
// underflow of a product or quotient, division by zero. op is NK_PLUS,
// NK_MINUS, NK_MUL or NK_DIV. false for NULL (out set to 0).
bool ArithmeticOp(double l, double r, int op, double* out);

class Evaluator {
 public:
  Evaluator(const ParseTree& tree, RowSource& rows, IsamContext& isam, EvalLimits limits = {})
      : tree_(tree), rows_(rows), isam_(isam), limits_(limits) {}

  // A search condition: 1 true or 0 false (unknown is false); kNone is true.
  int Predicate(NodeId n);
  // A search condition before unknown is folded: 1, 0 or kUnknown.
  int Condition(NodeId n);
  // A value expression (a SCALAR EXP or the expression itself).
  EvalValue Value(NodeId n);
  // The value in the engine's value form for a column slot.
  EngineValue IntoValue(NodeId n);
  // A comparison or IN over a subquery block (its SELECT_EXP) against the
  // block's current row: the left operand against the value of the block's
  // first select item, with the NULL rules of comparisons. Under a NOT the
  // result is negated here, unknown counting as not true: 1, 0 or kUnknown.
  int CompareWithSubquery(NodeId selectExp);
  // The size in bytes of a value slot of the type.
  size_t ValueSize(int16_t sqlType) const;
  // The value's text as a text column shows it; numbers keep the scale's
  // fraction (FormatFloat). NULL gives false.
  static bool AsText(const EvalValue& v, int scale, std::string* out);

 private:
  int Comparison(NodeId n);
  int Between(NodeId n);
  int In(NodeId n);
  int Like(NodeId n);
  int Is(NodeId n);
  EvalValue Literal(const ParseNode& node);
  EvalValue ColumnValue(NodeId n);
  EvalValue ParameterValue(NodeId n);
  EvalValue Arithmetic(NodeId n);
  EvalValue DateArithmetic(int op, const EvalValue& l, const EvalValue& r);
  EvalValue UserName();
  void CheckTextLimit(size_t length) const;
  [[noreturn]] void NotesFailure() const;

  const ParseTree& tree_;
  RowSource& rows_;
  IsamContext& isam_;
  EvalLimits limits_;
};

}  // namespace tqnsql
