// The Notes formula texts a definition statement stores: a column's DEFAULT
// value, its CHECK condition, a view column's expression and a view's WHERE
// condition. The executor takes them through DefinitionFormulas so the full
// WHERE-to-formula translator can stand in for the small built-in one, which
// knows literals, column names, comparisons, arithmetic, IS [NOT] NULL and
// AND/OR/NOT, and refuses anything else.
#pragma once
#include <functional>
#include <string>

#include "notesodbc/engine/parsetree.h"

namespace tqnsql {

// The result of one translation: the formula text, or the message (and its
// argument) that refuses the expression.
struct FormulaText {
  unsigned messageId = 0;
  std::string argument;
  std::string text;
  bool ok() const { return messageId == 0; }
};

struct DefinitionFormulas {
  // A column's DEFAULT value.
  std::function<FormulaText(const ParseTree&, NodeId)> defaultValue;
  // A value expression (a view's select item).
  std::function<FormulaText(const ParseTree&, NodeId)> expression;
  // A search condition (CHECK, a view's WHERE).
  std::function<FormulaText(const ParseTree&, NodeId)> condition;
};

// The built-in translation described above. A DEFAULT literal gives the
// formula of its value: a text in formula quotes (escaped), a number as it
// stands; texts are formula string literals everywhere.
DefinitionFormulas BuiltinDefinitionFormulas();

// The longest formula text a definition stores.
constexpr size_t kMaxFormulaText = 2048;

}  // namespace tqnsql
