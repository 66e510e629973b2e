// The type rules of comparisons and arithmetic over dates, times, timestamps,
// numbers and texts, with the retyping of date/time literals.
#include <gtest/gtest.h>

#include "notesodbc/engine/type_rules.h"

namespace {

using namespace tqnsql;

// Checks which result type a comparison or an arithmetic operation gets from its two operands, and
// which literals are retyped on the way. Small builders make the operands: a column, a text
// literal, a number or a NULL. Each test runs a table of operand pairs through ComparisonType or
// ArithmeticType, where a result of 0 means the pair has no common type. Both functions report a
// retyped literal by writing to the operand itself, so retype is read after the call.
TypeOperand Col(int16_t type) {
  TypeOperand o;
  o.type = type;
  o.column = true;
  return o;
}
// The text is kept along with the char type because the rules look at its form: 1997-03-15 can
// become a date, while 1997-3-15 cannot.
TypeOperand Lit(const char* text) {
  TypeOperand o;
  o.type = 1;
  o.charLiteral = true;
  o.literal = text;
  return o;
}
TypeOperand Num() {
  TypeOperand o;
  o.type = 4;
  return o;
}
// The type stays at its default, as the flag alone makes the comparison take the other side's
// type.
TypeOperand Null() {
  TypeOperand o;
  o.nullLiteral = true;
  return o;
}

TEST(TypeRulesTest, Comparisons) {
  struct Case {
    const char* what;
    TypeOperand l, r;
    // A retype of 0 means the operand keeps its type. The literal's new type can differ from the
    // result: a date column against a timestamp literal compares as 9 while the literal becomes
    // 11.
    int16_t result, leftRetype, rightRetype;
  } cases[] = {
      {"date col = date literal", Col(9), Lit("1997-03-15"), 9, 0, 9},
      {"date literal = date col", Lit("1997-03-15"), Col(9), 9, 9, 0},
      {"date col = short date", Col(9), Lit("1997-3-15"), 0, 0, 0},
      {"date col = timestamp literal", Col(9), Lit("1997-03-15 10:00:00"), 9, 0, 11},
      {"date col = time col", Col(9), Col(10), 0, 0, 0},
      {"date col = timestamp col", Col(9), Col(11), 9, 0, 0},
      {"date col = char col", Col(9), Col(12), 0, 0, 0},
      {"time col = time literal", Col(10), Lit("10:15:00"), 10, 0, 10},
      {"time col = timestamp col", Col(10), Col(11), 10, 0, 0},
      {"time col = date literal", Col(10), Lit("1997-03-15"), 0, 0, 0},
      {"timestamp col = time literal", Col(11), Lit("10:15:00"), 10, 0, 10},
      {"timestamp col = date literal", Col(11), Lit("1997-03-15"), 9, 0, 9},
      {"timestamp col = timestamp literal", Col(11), Lit("1997-03-15 10:15:00"), 11, 0, 11},
      {"timestamp col = char col", Col(11), Col(1), 0, 0, 0},
      {"timestamp literal = timestamp col", Lit("1997-03-15 10:15:00"), Col(11), 11, 11, 0},
      {"char col = timestamp col", Col(1), Col(11), 0, 0, 0},
      {"number = double col", Num(), Col(8), 4, 0, 0},
      {"text = text", Col(12), Lit("x"), 12, 0, 0},
      {"number = text", Num(), Lit("x"), 0, 0, 0},
      {"NULL = date col", Null(), Col(9), 9, 0, 0},
      {"date col = NULL", Col(9), Null(), 9, 0, 0},
  };
  // The reference must not be const, since ComparisonType writes retype into the operands of the
  // table.
  for (auto& c : cases) {
    EXPECT_EQ(ComparisonType(c.l, c.r), c.result) << c.what;
    EXPECT_EQ(c.l.retype, c.leftRetype) << c.what;
    EXPECT_EQ(c.r.retype, c.rightRetype) << c.what;
  }
}

TEST(TypeRulesTest, Arithmetic) {
  struct Case {
    const char* what;
    ArithOp op;
    TypeOperand l, r;
    // Subtracting two dates, times or timestamps gives 6, while adding a number keeps the date or
    // time type. Order matters for minus: date - 5 gives 9, but 5 - date gives 0.
    int16_t result;
  } cases[] = {
      {"date - date", ArithOp::Minus, Col(9), Col(9), 6},
      {"date - date literal", ArithOp::Minus, Col(9), Lit("1997-03-15"), 6},
      {"date - bad literal", ArithOp::Minus, Col(9), Lit("1997-3-15"), 0},
      {"date - char col", ArithOp::Minus, Col(9), Col(1), 0},
      {"date + date", ArithOp::Plus, Col(9), Col(9), 0},
      {"date + 5", ArithOp::Plus, Col(9), Num(), 9},
      {"date - 5", ArithOp::Minus, Col(9), Num(), 9},
      {"5 + date", ArithOp::Plus, Num(), Col(9), 9},
      {"5 - date", ArithOp::Minus, Num(), Col(9), 0},
      {"date * 5", ArithOp::Other, Col(9), Num(), 0},
      {"date - time", ArithOp::Minus, Col(9), Col(10), 0},
      {"timestamp - timestamp", ArithOp::Minus, Col(11), Col(11), 6},
      {"timestamp - literal", ArithOp::Minus, Col(11), Lit("1997-03-15 10:00:00"), 6},
      {"timestamp + 5", ArithOp::Plus, Col(11), Num(), 11},
      {"5 - timestamp", ArithOp::Minus, Num(), Col(11), 0},
      {"time - time literal", ArithOp::Minus, Col(10), Lit("10:00:00"), 6},
      {"time + 5", ArithOp::Plus, Col(10), Num(), 10},
      {"5 + time", ArithOp::Plus, Num(), Col(10), 10},
      {"time - timestamp", ArithOp::Minus, Col(10), Col(11), 0},
      {"'ab' + 'cd'", ArithOp::Plus, Lit("ab"), Col(12), 1},
      {"'ab' - 'cd'", ArithOp::Minus, Lit("ab"), Col(12), 0},
      {"integer * smallint", ArithOp::Other, Num(), Col(5), 6},
      {"number + text", ArithOp::Plus, Num(), Lit("x"), 0},
  };
  for (auto& c : cases) EXPECT_EQ(ArithmeticType(c.op, c.l, c.r), c.result) << c.what;
  // The table loop checks results alone, so this pair is held in named operands to show that
  // arithmetic retypes a date literal too.
  TypeOperand l = Col(9), r = Lit("1997-03-15");
  ASSERT_EQ(ArithmeticType(ArithOp::Minus, l, r), 6);
  EXPECT_EQ(r.retype, 9);
}

}  // namespace
