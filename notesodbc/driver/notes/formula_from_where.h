// Search conditions and value expressions of the parse tree as Notes formula
// text: the part of a relation's WHERE condition that Notes selects by itself
// (formula searches and temporary index views), CHECK and DEFAULT formulas of
// created columns, and the selection and column formulas of created views.
// A condition the formula language cannot carry with the engine's meaning is
// refused (-1) and stays with the engine; the tree is never changed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "notesodbc/engine/catalog.h"
#include "notesodbc/engine/parsetree.h"

namespace tqnsql {

// Message ids the translation posts.
constexpr unsigned kMsgUnrecognizedNode = 61667;  // "Unrecognized parse node type"
constexpr unsigned kMsgFormulaTooLong = 61668;    // "Check condition too long"

// The buffer sizes of the callers: conditions, CHECK and DEFAULT formulas,
// and view column formulas.
constexpr size_t kFormulaConditionSize = 2049;
constexpr size_t kFormulaColumnSize = 2048;

// One parameter value as execution substituted it.
struct FormulaParam {
  bool null = true;
  int16_t sqlType = 0;
  std::string text;
};

struct FormulaContext {
  const ParseTree& tree;
  // The catalog and relation whose columns the condition names: a column is
  // written only when it is a plain Notes item of one value. Null catalog: the
  // columns are being defined (CHECK, DEFAULT) and only their names are checked.
  const Catalog* catalog = nullptr;
  std::string relation;
  // A selection of rows: each column is written as the driver reads its
  // item into a row, so a document whose item holds a list the field does
  // not declare (or several texts) is judged by the value its row shows:
  // a number or time column by the first element (@Subset(item; 1)), a text
  // column by its texts joined with ";" (@Implode(item; ";")).
  bool asRowsRead = false;
  // The value of parameter number n (from 1); null when there is none.
  std::function<const FormulaParam*(int)> param;
  // The first message posted (0: none) with its argument.
  unsigned messageId = 0;
  std::string argument;

  FormulaContext(const ParseTree& t, const Catalog* c = nullptr, std::string rel = {})
      : tree(t), catalog(c), relation(std::move(rel)) {}
};

// Each appends to *buffer, whose text (with its terminator) must stay within
// size bytes; 0, or -1 when the node cannot be translated or the text does
// not fit. On -1 the buffer holds a partial text the caller must not use.
int FormulaFromWhere(FormulaContext& c, NodeId condition, std::string* buffer, size_t size);
int FormulaFromExpr(FormulaContext& c, NodeId expression, std::string* buffer, size_t size);
int FormulaFromComparison(FormulaContext& c, NodeId comparison, std::string* buffer, size_t size);
// Appends when the result stays below size; else posts 61668 and gives -1.
int AppendFormulaText(FormulaContext& c, std::string* buffer, size_t size, const std::string& text);

// The @Matches pattern with the meaning of an SQL LIKE pattern ('%' any run,
// '_' one character, a backslash makes the next character literal): every
// character @Matches would read as an operator is escaped.
std::string MatchesPatternFromLike(const std::string& likePattern);

// A finite number in the shortest text that reads back to the same value;
// negative values in parentheses so they stand after any operator.
std::string FormulaNumber(double value);

}  // namespace tqnsql
