// The built-in formula texts of definition statements: conditions and
// default values of parsed statements as Notes formulas, or the refusal.
#include <gtest/gtest.h>

#include "notesodbc/engine/definition_formulas.h"
#include "notesodbc/engine/parser.h"

namespace {

using namespace tqnsql;

// Parses small SQL statements, picks the condition or default value out of the tree and compares
// the formula made of it with an expected text. A refusal is shown as E and its message id, so one
// string comparison covers both results. A statement that does not parse gives a text starting
// with "parse E" instead, so it cannot pass for a refusal by the translator.
std::string Shown(const FormulaText& f) { return f.ok() ? f.text : "E" + std::to_string(f.messageId); }

std::string Condition(const std::string& where) {
  ParseTree t;
  ParseOutcome out = ParseStatement(t, "SELECT a FROM t WHERE " + where, {});
  if (!out.ok()) return "parse E" + std::to_string(out.messageId);
  // The translator gets the condition itself, the first child of the WHERE node, not the clause
  // around it.
  NodeId w = NodeFindNext(t, out.root, NK_WHERE_CLAUSE, kNone);
  return Shown(BuiltinDefinitionFormulas().condition(t, t.at(w).first));
}

std::string Default(const std::string& literal) {
  ParseTree t;
  ParseOutcome out = ParseStatement(t, "CREATE TABLE t (a CHAR(9) DEFAULT " + literal + ")", {});
  if (!out.ok()) return "parse E" + std::to_string(out.messageId);
  NodeId d = NodeFindNext(t, out.root, NK_DEFAULT_VALUE, kNone);
  return Shown(BuiltinDefinitionFormulas().defaultValue(t, t.at(d).first));
}

TEST(DefinitionFormulasTest, Conditions) {
  struct Case {
    const char* where;
    const char* formula;
  } cases[] = {
      {"a <> 'y'", "(a != \"y\")"},
      {"a = 'say \"hi\" \\\\'", "(a = \"say \\\"hi\\\" \\\\\\\\\")"},
      {"t.n > 1 AND NOT n = 3", "((n > 1) & !((n = 3)))"},
      {"n < 1 OR n >= 9", "((n < 1) | (n >= 9))"},
      {"n !> 5", "(n <= 5)"},
      {"n !< 5", "(n >= 5)"},
      {"n + 1 * 2 <= -n", "((n + (1 * 2)) <= -(n))"},
      {"a IS NULL", "a = \"\""},
      {"a IS NOT NULL", "a != \"\""},
      // what the small translator does not know is refused, never guessed
      {"a LIKE 'x%'", "E61667"},
      {"n = ?", "E61667"},
      {"n IN (1, 2)", "E61667"},
      {"EXISTS (SELECT b FROM u)", "E61667"},
  };
  // In the second case quotes and backslashes each gain a backslash, so the two backslashes of the
  // SQL text become four in the formula. The third case drops the qualifier of t.n.
  for (const Case& c : cases) EXPECT_EQ(Condition(c.where), c.formula) << c.where;
}

TEST(DefinitionFormulasTest, DefaultValuesAreFormulasOfTheirValues) {
  EXPECT_EQ(Default("'x y'"), "\"x y\"");
  EXPECT_EQ(Default("'d\"e'"), "\"d\\\"e\"");
  EXPECT_EQ(Default("42"), "42");
  EXPECT_EQ(Default("-1.5"), "-1.5");
}

}  // namespace
