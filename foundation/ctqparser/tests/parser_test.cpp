// Conditions and the trees they parse into; syntax errors with their exact
// messages; UTF-8 text; the nesting limit; ownership of the tree.
#include <gtest/gtest.h>

#include <string>

#include "foundation/ctqparser/tqparser.h"

namespace {

// Checks the parser by comparing texts: ParseResult turns a condition into the compact form of its
// tree, or into the error line and message, and the tables list what is expected for each input.
// The later tests hold a parser themselves, to look at the leaves of a tree, to parse several
// times with one pair, to take a tree away and to call yyparse with no scanner. Parse errors are
// also written to the error stream, so these tests capture it where they expect one.
std::string Repeat(std::string_view piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

// Parses text; the tree in compact form, or "<line>: <message>" on failure.
std::string ParseResult(std::string_view text) {
  // Both are new for each call, so no case can depend on the one before it.
  CTQScanner scanner;
  CTQParser parser;
  // The capture has to surround the parse, as the message is written while it runs.
  testing::internal::CaptureStderr();
  int rc = parser.Parse(scanner, text);
  std::string err = testing::internal::GetCapturedStderr();
  if (rc != 0) {
    std::string message = std::to_string(parser.GetErrorLine()) + ": " + parser.GetErrorMessage();
    EXPECT_EQ(rc, 1);
    // A failed parse must leave no partial tree behind.
    EXPECT_EQ(parser.GetCTQRootNode(), nullptr) << text;
    EXPECT_EQ(err, message + "\n") << text;  // the same text reaches the error stream
    return message;
  }
  EXPECT_EQ(err, "") << text;
  // The parser still owns the root, so the text is made before it goes out of scope.
  return TQNodeToText(parser.GetCTQRootNode());
}

// The trees show the grouping: AND binds tighter than OR, and * and / tighter than + and -, while
// equal operators group to the left, so a - b - c gives -(-(a,b),c). A minus directly before a
// digit belongs to the number, while "- b" makes an operator with one operand. The signs != and ~=
// both become <>. NOT and NULL can be column names here, and NULL is then printed in quotes. The
// string of 97 characters is the longest that fits; the next test shows 98 failing.
TEST(Parser, ConditionsAndTheirTrees) {
  struct Case {
    std::string text;
    std::string tree;
  } cases[] = {
      {"a = 1 OR b > ? AND c LIKE 'x%'", "OR(=(a,1),AND(>(b,?),LIKE(c,'x%')))"},
      {"a = 1 OR b = 2 AND c = 3", "OR(=(a,1),AND(=(b,2),=(c,3)))"},
      {"a = 1 AND b = 2 AND c = 3", "AND(AND(=(a,1),=(b,2)),=(c,3))"},
      {"a = 1 or b = 2 oR c = 3", "OR(OR(=(a,1),=(b,2)),=(c,3))"},
      {"(a = 1 OR b = 2) AnD c = 3", "AND(OR(=(a,1),=(b,2)),=(c,3))"},
      {"a = 1 AND (b = 2 OR (c = 3))", "AND(=(a,1),OR(=(b,2),=(c,3)))"},
      {"(a = b) OR (c = d)", "OR(=(a,b),=(c,d))"},
      {"((a = 1))", "=(a,1)"},
      {"a + b * c = 2", "=(+(a,*(b,c)),2)"},
      {"a - b - c = d / e / f", "=(-(-(a,b),c),/(/(d,e),f))"},
      {"(a) = (b + 1) * 2", "=(a,*(+(b,1),2))"},
      {"((a + 1)) * 3 < 4", "<(*(+(a,1),3),4)"},
      {"a - 2 = 1", "=(-(a,2),1)"},
      {"a = -2", "=(a,-2)"},
      {"a = - b", "=(a,-(b))"},
      {"a = +(b - 1)", "=(a,+(-(b,1)))"},
      {"a = - -2", "=(a,-(-2))"},
      {".5 < a", "<(0.5,a)"},
      {"a <> 1", "<>(a,1)"},
      {"a != 1", "<>(a,1)"},
      {"a ~= 1", "<>(a,1)"},
      {"a <= 1 OR a >= 2", "OR(<=(a,1),>=(a,2))"},
      {"x.y.z = 'v'", "=(x.y.z,'v')"},
      {"x . y = ''", "=(x.y,'')"},
      {"\"My Col\" = 1", "=(\"My Col\",1)"},
      {"\"t\".\"My Col\" <> ?", "<>(\"t.My Col\",?)"},
      {"a LIKE ?", "LIKE(a,?)"},
      {"a NOT LIKE 'x%'", "NOT LIKE(a,'x%')"},
      {"a like 12", "LIKE(a,12)"},
      {"t.a LIKE {d '1998-01-02'}", "LIKE(t.a,{d '1998-01-02'})"},
      {"a = 42", "=(a,42)"},
      {"a = {d '1998-01-02'}", "=(a,{d '1998-01-02'})"},
      {"{ t '10:00:00' } >= b", ">=({ t '10:00:00' },b)"},
      {"a > {ts '1998-01-02 10:00:00.25'}", ">(a,{ts '1998-01-02 10:00:00.25'})"},
      {"a < {fn 'NOW()'}", "<(a,NOW())"},
      {"b >= {fn 'CURDATE()'} AND c <= { fn 'CURTIME ( )' }", "AND(>=(b,CURDATE()),<=(c,CURTIME()))"},
      {"ANDx = 1", "=(ANDx,1)"},
      {"NOT = 1 AND a = NULL", "AND(=(NOT,1),=(a,\"NULL\"))"},
      {"$Modified > ?", ">($Modified,?)"},
      {"PR_LAST_MODIFIED > ?", ">(PR_LAST_MODIFIED,?)"},
      {"(\"c1\" > ? OR \"c2\" > ?) AND \"K\" = ?", "AND(OR(>(c1,?),>(c2,?)),=(K,?))"},
      {"a = 1\nOR\tb = 2\r\n", "OR(=(a,1),=(b,2))"},
      // UTF-8 names, quoted or not, and strings.
      {"Gr\xC3\xB6\xC3\x9F" "e = 1", "=(\"Gr\xC3\xB6\xC3\x9F" "e\",1)"},
      {"\"Stra\xC3\x9F" "e\" = '\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80' AND \xC3\xA9t\xC3\xA9 > 2",
       "AND(=(\"Stra\xC3\x9F" "e\",'\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80'),>(\"\xC3\xA9t\xC3\xA9\",2))"},
      {"a LIKE '%\xC3\xA9%' OR b = 1", "OR(LIKE(a,'%\xC3\xA9%'),=(b,1))"},
      {"'" + std::string(97, 'x') + "' = a", "=('" + std::string(97, 'x') + "',a)"},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseResult(c.text), c.tree) << c.text;
}

TEST(Parser, SyntaxErrorsAndTheirMessages) {
  struct Case {
    // A std::string with its length given can hold the case with a zero byte in it: 5 bytes before
    // the zero, the zero itself and 9 after it make 15. A plain C string would end at the zero and
    // parse as "a = 1".
    std::string text;
    const char* message;
  } cases[] = {
      {"a = b = c", "1: Syntax error"},
      {"a LIKE b", "1: Syntax error"},
      {"NOT a = 1", "1: Syntax error"},
      {"a IS NULL", "1: Syntax error"},
      {"a IS NOT NULL", "1: Syntax error"},
      {"1 IS NULL", "1: Syntax error"},
      {"a = {d '1998-1-2'}", "1: Syntax error"},
      {"a < {fn NOW()}", "1: Syntax error"},
      {"a = {fn 'now()'}", "1: Syntax error"},
      {"a = {fn 'TIMESTAMPDIFF( 1, a, b )'}", "1: Syntax error"},
      {"", "1: Syntax error"},
      {"   ", "1: Syntax error"},
      {"a -2 = 1", "1: Syntax error"},
      {"a", "1: Syntax error"},
      {"(a)", "1: Syntax error"},
      {"?", "1: Syntax error"},
      {"a = 1 AND", "1: Syntax error"},
      {"a = 1 OR", "1: Syntax error"},
      {"a OR b", "1: Syntax error"},
      {"(a = 1 OR b) = 2", "1: Syntax error"},
      {"(a = 1", "1: Syntax error"},
      {"a = 1)", "1: Syntax error"},
      {"a = (((b)", "1: Syntax error"},
      {"a = 'it''s'", "1: Syntax error"},
      {"(a = 1) = 2", "1: Syntax error"},
      {"(a = 1) + 1 = 2", "1: Syntax error"},
      {"a + (b = 1) = 2", "1: Syntax error"},
      {"a = -(b = 1)", "1: Syntax error"},
      {"- a LIKE 'x'", "1: Syntax error"},
      {"(a) LIKE 'x'", "1: Syntax error"},
      {"a + b LIKE 'x'", "1: Syntax error"},
      {"a LIKE 'x' + 1", "1: Syntax error"},
      {"a LIKE {fn 'NOW()'}", "1: Syntax error"},
      {"x.y.z.w = 1", "1: Syntax error"},
      {"x. = 1", "1: Syntax error"},
      {"a = 1 2", "1: Syntax error"},
      {"= 1", "1: Syntax error"},
      {"a == 1", "1: Syntax error"},
      {"a = 'unterminated", "1: Syntax error"},
      {"a = 'line\nbreak'", "1: Syntax error"},
      {"\"c1\" > ? AND () ", "1: Syntax error"},
      // Nothing after an odd byte is ignored: the condition fails as a whole.
      {"a = 1 \xFF OR b = 2", "1: Syntax error"},
      {"a = 1 \x80", "1: Syntax error"},
      {"a = 1 \xC3", "1: Syntax error"},
      {std::string("a = 1\0 OR b = 2", 15), "1: Syntax error"},
      // The line is the scanner's when the error is found.
      {"a = 1\nAND\n", "3: Syntax error"},
      {"a = 1\nOR b", "2: Syntax error"},
      {"a = '" + std::string(120, 'x') + "'", "1: Token buffer overflow"},
      {"a = '" + std::string(98, 'x') + "'", "1: Token buffer overflow"},
      {"a = 1 OR\n" + std::string(100, 'b') + " = 2", "2: Token buffer overflow"},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseResult(c.text), c.message) << c.text;
}

// Parentheses nest up to the parser's depth (150); one more level fails with
// the stack message, in conditions and in expressions alike.
TEST(Parser, NestingLimit) {
  CTQParser parser;
  // The cases below are written for this number, so a changed limit stops the test here instead of
  // failing them one by one.
  ASSERT_EQ(parser.GetDepthLimit(), 150);
  // At 150 levels the tree is the same as without parentheses, as they leave no nodes. The signs
  // in the "-(" case do not alter the limit. The last case is never closed, yet it reports the
  // overflow and not a syntax error, because the depth runs out before the text does.
  struct Case {
    std::string text;
    const char* result;
  } cases[] = {
      {Repeat("(", 150) + "a = 1" + Repeat(")", 150), "=(a,1)"},
      {Repeat("(", 151) + "a = 1" + Repeat(")", 151), "1: Parser stack overflow"},
      {"a = " + Repeat("(", 150) + "1" + Repeat(")", 150), "=(a,1)"},
      {"a = " + Repeat("(", 151) + "1" + Repeat(")", 151), "1: Parser stack overflow"},
      {"a = " + Repeat("-(", 151) + "1" + Repeat(")", 151), "1: Parser stack overflow"},
      {"a = 1 AND\n" + Repeat("(", 10000), "2: Parser stack overflow"},
  };
  // The label is cut to 20 characters, as the inputs run to thousands.
  for (const auto& c : cases) EXPECT_EQ(ParseResult(c.text), c.result) << c.text.substr(0, 20);

  // Flat chains are not nesting: a long OR list parses.
  std::string chain = "a = 1";
  // This makes 5001 terms joined by 5000 ORs, far more than the nesting limit, with no parenthesis
  // among them.
  for (int i = 0; i < 5000; ++i) chain += " OR a = " + std::to_string(i);
  CTQScanner scanner;
  EXPECT_EQ(parser.Parse(scanner, chain), 0);
}

TEST(Parser, NumbersAreFloatingLeaves) {
  CTQScanner scanner;
  CTQParser parser;
  // Both values have an exact binary form, so they can be compared with == and need no tolerance.
  ASSERT_EQ(parser.Parse(scanner, "a = 42 AND b = -0.25"), 0);
  const CTQNode* root = parser.GetCTQRootNode();
  // The root is the AND; its left child is "a = 42", whose right child is the number. These
  // pointers stay owned by the parser.
  const CTQNode* fortyTwo = root->GetLeft()->GetRight();
  EXPECT_EQ(fortyTwo->GetNodeType(), TQNODE_NUMBER);
  EXPECT_EQ(fortyTwo->GetDouble(), 42.0);
  // The sign is part of the leaf's value; there is no minus node above it.
  EXPECT_EQ(root->GetRight()->GetRight()->GetDouble(), -0.25);
  EXPECT_EQ(root->GetLeft()->GetLeft()->GetNodeType(), TQNODE_COLUMN);
}

// One pair serves parse after parse: a failure leaves no tree and no trace
// on the next parse; a taken tree belongs to the caller.
TEST(Parser, ReuseAndOwnership) {
  CTQScanner scanner;
  CTQParser parser;
  // Keeps the expected message out of the test's own output.
  testing::internal::CaptureStderr();
  EXPECT_EQ(parser.Parse(scanner, "a = 1 AND"), 1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(parser.GetCTQRootNode(), nullptr);
  EXPECT_EQ(parser.GetErrorMessage(), "Syntax error");

  ASSERT_EQ(parser.Parse(scanner, "a = 1"), 0);
  // A successful parse clears the message and the line that the failure left.
  EXPECT_EQ(parser.GetErrorMessage(), "");
  EXPECT_EQ(parser.GetErrorLine(), 0);
  // Taking the tree moves it out, so the parser has no root until it parses again.
  CTQNodePtr tree = parser.TakeCTQRootNode();
  EXPECT_EQ(parser.GetCTQRootNode(), nullptr);
  EXPECT_EQ(TQNodeToText(tree.get()), "=(a,1)");

  // A later parse does not touch a tree the caller took.
  ASSERT_EQ(parser.Parse(scanner, "b = 2"), 0);
  EXPECT_EQ(TQNodeToText(tree.get()), "=(a,1)");
  // The pointer is released before the call, so the tree has one owner and is freed once. Freeing
  // a null tree, as in the next line, must do nothing.
  FreeTheTree(parser.TakeCTQRootNode().release());
  FreeTheTree(nullptr);
}

TEST(Parser, ParseWithoutScannerFails) {
  CTQParser parser;
  testing::internal::CaptureStderr();
  // yyparse is called directly because Parse takes its scanner by reference and so cannot be given
  // none. With no scanner there is no line to report, hence the 0 on the error stream; the stored
  // message comes without that prefix.
  EXPECT_EQ(parser.yyparse(nullptr), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "0: No scanner\n");
  EXPECT_EQ(parser.GetErrorMessage(), "No scanner");
}

}  // namespace
