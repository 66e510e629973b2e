// The accumulation of one aggregate function over the rows of a group:
// COUNT (of values, or of rows for COUNT(*)), SUM, AVG, MAX and MIN, each
// optionally over DISTINCT values. NULL arguments are skipped; the result of
// SUM, AVG, MAX and MIN over no value is NULL, COUNT's is 0; a SUM or AVG
// whose total leaves the double range is NULL, as an overflowing '+' is.
#pragma once
#include <set>
#include <string>

#include "notesodbc/engine/eval_value.h"
#include "notesodbc/engine/parsetree.h"

namespace tqnsql {

class Evaluator;

enum class AggregateKind { Count, Sum, Average, Max, Min };

class AggregateAccumulator {
 public:
  AggregateAccumulator(AggregateKind kind, bool distinct, bool countRows = false)
      : kind_(kind), distinct_(distinct), countRows_(countRows) {}
  // The accumulator of an aggregate node (COUNT, SUM, AVERAGE, MAX, MIN);
  // 61586 for any other node.
  static AggregateAccumulator For(const ParseTree& tree, NodeId aggregate);

  // Forgets the group so far (the next row starts a new group).
  void Reset();
  // One row's argument value; COUNT(*) counts the row whatever it holds.
  // 61542 for SUM or AVG of a non-numeric value.
  void Add(const EvalValue& argument);
  // Evaluates the node's argument for the current row and adds it.
  void AddRow(Evaluator& eval, const ParseTree& tree, NodeId aggregate);
  // COUNT(*) of n rows counted without being read; false (nothing added)
  // for any other aggregate.
  bool AddCountedRows(double n);
  EvalValue Result() const;

 private:
  // true when a DISTINCT accumulation has seen the value already.
  bool Seen(const EvalValue& v);

  AggregateKind kind_;
  bool distinct_;
  bool countRows_;
  double count_ = 0;
  bool empty_ = true;  // no non-NULL value yet
  bool overflowed_ = false;
  EvalValue value_;    // SUM, MAX, MIN: the value so far
  std::set<double> seenNumbers_;
  std::set<std::string> seenTexts_;
};

}  // namespace tqnsql
