// Condition nodes: operator texts, the debugging dump, the compact form of
// nodes the parser does not build, and freeing of very deep trees.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "foundation/ctqparser/tqnode.h"

namespace {

// Builds condition trees by hand and checks four things about them: the text of each operator, the
// compact form from TQNodeToText, the line-by-line dump from TreeWalk, and the freeing of long
// chains. A tree is made from its leaves upwards, each Make call taking over the children it is
// given, so the root pointer owns the whole of it. Working without the parser allows shapes and
// operator codes that no condition text leads to.
TEST(Node, OperatorStrings) {
  struct Case {
    TQLong op;
    const char* text;
  } cases[] = {
      {TQOP_AND, "AND"}, {TQOP_IS, "IS"},   {TQOP_IS_NOT, "IS NOT"}, {TQOP_LIKE, "LIKE"},
      {TQOP_NOT, "NOT"}, {TQOP_OR, "OR"},   {TQOP_EQ, "="},          {TQOP_LT, "<"},
      {TQOP_GT, ">"},    {TQOP_PLUS, "+"},  {TQOP_MINUS, "-"},       {TQOP_TIMES, "*"},
      {TQOP_DIVIDE, "/"}, {TQOP_NOT_LIKE, "NOT LIKE"}, {TQOP_LE, "<="}, {TQOP_GE, ">="},
      {TQOP_NE, "<>"},   {265, ""},         {280, ""},               {0, ""},
  };
  // Codes that name no operator, such as 265, 280 and 0, still build a node, and its text is
  // empty. The second operand is left out, so the right child must be null.
  for (const auto& c : cases) {
    CTQNodePtr node = CTQNode::MakeOperator(c.op, CTQNode::MakeColumn("a"));
    EXPECT_EQ(node->GetOperatorString(), c.text) << c.op;
    EXPECT_EQ(node->GetNodeType(), TQNODE_OPERATOR);
    EXPECT_EQ(node->GetRight(), nullptr);
  }
  // A column's name is not taken for an operator, even when it spells one.
  EXPECT_EQ(CTQNode::MakeColumn("AND")->GetOperatorString(), "");
}

// Trees the parser never builds still print and dump: drivers test their
// walks of NOT, IS [NOT] NULL, integers and TIMESTAMPDIFF with them.
TEST(Node, CompactFormOfEveryKind) {
  CTQNodePtr isNull = CTQNode::MakeOperator(TQOP_IS, CTQNode::MakeColumn("a"), CTQNode::MakeNullLiteral());
  EXPECT_TRUE(isNull->GetRight()->IsNullLiteral());
  EXPECT_EQ(isNull->GetRight()->GetLong(), TQNODE_NULL_CODE);
  // A string holding the word NULL stays a string and is not the null literal.
  EXPECT_FALSE(CTQNode::MakeString("NULL")->IsNullLiteral());

  // isNull is moved into this tree and is empty from here on, so its own checks had to come first.
  CTQNodePtr tree = CTQNode::MakeOperator(
      TQOP_OR,
      CTQNode::MakeOperator(TQOP_NOT, std::move(isNull)),
      CTQNode::MakeOperator(
          TQOP_EQ,
          CTQNode::MakeTimestampDiff(4, CTQNode::MakeFunction(TQNODE_NOW), CTQNode::MakeFunction(TQNODE_CURDATE)),
          CTQNode::MakeOperator(999, CTQNode::MakeInteger(-7), CTQNode::MakeFunction(TQNODE_CURTIME))));
  // An operator without a text prints as "op" and its code, and an integer leaf carries an L,
  // which keeps it apart from a floating number.
  EXPECT_EQ(TQNodeToText(tree.get()),
            "OR(NOT(IS(a,NULL)),=(TIMESTAMPDIFF(4,NOW(),CURDATE()),op999(-7L,CURTIME())))");
  EXPECT_EQ(TQNodeToText(nullptr), "");

  // Column names that could be taken for something else are printed in quotes: the empty name, one
  // made of digits and the word null. The name t.$x_1 stays bare.
  CTQNodePtr columns = CTQNode::MakeOperator(
      TQOP_AND, CTQNode::MakeOperator(TQOP_EQ, CTQNode::MakeColumn(""), CTQNode::MakeColumn("42")),
      CTQNode::MakeOperator(TQOP_EQ, CTQNode::MakeColumn("null"), CTQNode::MakeColumn("t.$x_1")));
  EXPECT_EQ(TQNodeToText(columns.get()), "AND(=(\"\",\"42\"),=(\"null\",t.$x_1))");

  EXPECT_EQ(CTQNode::MakeParameter()->GetLong(), TQNODE_PARAMETER_CODE);
  EXPECT_EQ(CTQNode::MakeFunction(TQNODE_NOW)->GetLong(), TQNODE_NOW_CODE);
  EXPECT_EQ(CTQNode::MakeTimestampDiff(4, nullptr, nullptr)->GetOperator(), 4);
}

// TreeWalk writes to a stream, so the dump goes through a temporary file and is read back from its
// start. The characters are kept in an int, as EOF has to differ from every byte value.
std::string Dump(const CTQNode* root) {
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  TreeWalk(file, root);
  std::string out;
  std::rewind(file);
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) out += static_cast<char>(c);
  std::fclose(file);
  return out;
}

// The dump goes left subtree, node, right subtree; values that hold a format
// character are printed as they are.
TEST(Node, TreeWalkDump) {
  // Used as a printf format, "%s" and "%n" would be taken as conversions, so these two values show
  // that they are passed as data.
  CTQNodePtr tree = CTQNode::MakeOperator(
      TQOP_AND,
      CTQNode::MakeOperator(TQOP_LIKE, CTQNode::MakeColumn("c%s"), CTQNode::MakeString("x%n")),
      CTQNode::MakeOperator(
          TQOP_OR,
          CTQNode::MakeOperator(TQOP_GT, CTQNode::MakeNumber(1.5), CTQNode::MakeParameter()),
          CTQNode::MakeOperator(
              TQOP_IS, CTQNode::MakeInteger(-7),
              CTQNode::MakeOperator(TQOP_LT, CTQNode::MakeDateTime("{d '1998-01-02'}"),
                                    CTQNode::MakeOperator(TQOP_EQ, CTQNode::MakeNullLiteral(),
                                                          CTQNode::MakeFunction(TQNODE_NOW))))));
  // The root, 257, comes only after the three lines of its LIKE subtree. The null literal is
  // dumped as a string literal with the text NULL.
  EXPECT_EQ(Dump(tree.get()),
            "Node type ColumnRef, col <c%s>\n"
            "Node type Operator, 263 \n"
            "Node type string literal, val is <x%n>\n"
            "Node type Operator, 257 \n"
            "Node type numeric float, val is <1.500000>\n"
            "Node type Operator, 270 \n"
            "Node type ParameterRef, val is <?>\n"
            "Node type Operator, 266 \n"
            "Node type numeric long, val is <-7>\n"
            "Node type Operator, 261 \n"
            "Node type ODBCDateTimeLiteral, val is <{d '1998-01-02'}>\n"
            "Node type Operator, 269 \n"
            "Node type string literal, val is <NULL>\n"
            "Node type Operator, 268 \n"
            "Node type ScalarFunction, val is <NOW()>\n");
  EXPECT_EQ(Dump(nullptr), "");
  TreeWalk(nullptr, tree.get());  // no stream: writes nothing, and must not fail
}

// Freeing walks the tree without recursion, so a very long chain of terms
// cannot exhaust the stack.
TEST(Node, FreesVeryDeepTrees) {
  // This chain grows to the left and the next one to the right, since freeing that loops down one
  // side could still recurse on the other. Each has 200000 operators.
  CTQNodePtr chain = CTQNode::MakeColumn("a");
  for (int i = 0; i < 200000; ++i) {
    chain = CTQNode::MakeOperator(TQOP_OR, std::move(chain), CTQNode::MakeColumn("b"));
  }
  chain.reset();
  CTQNodePtr rightDeep = CTQNode::MakeColumn("a");
  for (int i = 0; i < 200000; ++i) {
    rightDeep = CTQNode::MakeOperator(TQOP_MINUS, CTQNode::MakeColumn("b"), std::move(rightDeep));
  }
  // release gives up ownership first, so the tree is freed once and not again by rightDeep.
  FreeTheTree(rightDeep.release());
}

}  // namespace
