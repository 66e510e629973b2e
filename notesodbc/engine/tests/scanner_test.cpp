// The scanner: texts to token lists or to the message a lexical error gives.
#include <gtest/gtest.h>

#include "notesodbc/engine/scanner.h"
#include "parse_test_util.h"

namespace {

using parsetest::Tokens;

// Checks how statement text is cut into tokens, mostly by comparing one printed line per input.
// Tokens scans a text and prints each token's name, with its text in brackets where it carries
// one, and ends with E and the message number when scanning fails. The later tests go below that
// printed form: they look up keyword codes, read token records from a Scanner directly, push a
// token back, and step through UTF-8 by byte offset. Scanners built over one StatementPool share
// its texts.
TEST(ScannerTest, TextsToTokens) {
  // These two lengths sit on either side of the identifier limit: 64 bytes pass and 65 give
  // E61443, quoted or not.
  const std::string n64(64, 'n'), n65(65, 'n');
  struct Case {
    // Tokens scanned before an error stay in the expected text, so a=!b gives the ID and the
    // equals sign before E61445. An exponent without a sign gains a plus: 1E5 is expected as 1E+5,
    // and 1E as 1E+.
    std::string text, tokens;
  } cases[] = {
      {"select Select SELECT count", "SELECT SELECT SELECT COUNT"},
      {"'It''s' ''", "<CHAR>[It's] <CHAR>[]"},
      {"12 12.5 .5 12.", "<INTEGER>[12] <REAL>[12.5] <REAL>[.5] <REAL>[12.]"},
      {"1E5 1.5e-3 .5E3 1E", "<FLOAT>[1E+5] <FLOAT>[1.5e-3] <FLOAT>[.5E+3] <FLOAT>[1E+]"},
      {"a<>b", "<ID>[a] <> <ID>[b]"},
      {"a><b", "<ID>[a] > < <ID>[b]"},
      {"a!=b a!<b a!>b a<=b a>=b", "<ID>[a] != <ID>[b] <ID>[a] !< <ID>[b] <ID>[a] !> <ID>[b] <ID>[a] <= <ID>[b] "
                                   "<ID>[a] >= <ID>[b]"},
      {"T.* T.C", "<ID>[T] .* <ID>[T] . <ID>[C]"},
      {"[12/31/1999]", "<DATE>[12/31/1999]"},
      {"a[1]", "<ID>[a] [ <INTEGER>[1] ]"},
      {"[select]", "SELECT"},
      {"\"select\" \"two words\"", "<ID>[select] <ID>[two words]"},
      {"$x x_1$ (a,b):?\\", "<ID>[$x] <ID>[x_1$] ( <ID>[a] , <ID>[b] ) : ? \\"},
      {"a*b/c+d-e=f", "<ID>[a] * <ID>[b] / <ID>[c] + <ID>[d] - <ID>[e] = <ID>[f]"},
      {"*)x", "* ) <ID>[x]"},
      {"{d '1999-12-31'}", "{ <ID>[d] <CHAR>[1999-12-31] }"},
      {"--(*vendor(microsoft),product(odbc) d '1999-01-01' *)--",
       "--(*VENDOR(MICROSOFT),PRODUCT(ODBC) <ID>[d] <CHAR>[1999-01-01] *)--"},
      {"Größe naïve", "<ID>[Größe] <ID>[naïve]"},
      {n64, "<ID>[" + n64 + "]"},
      // lexical errors
      {"12abc", "E61444"},
      {"0x1F", "E61445"},
      {"a=!b", "<ID>[a] = E61445"},
      {"**", "E61445"},
      {"*)-x", "E61444"},
      {"-- a comment", "E61444"},
      {"--(x", "E61444"},
      {"--(*other", "E61445"},
      {"a#", "E61444"},
      {"#", "E61444"},
      {"_a", "E61444"},
      {"\xff", "E61444"},
      {"\xc3(", "E61444"},  // a lead byte without its continuation
      {"'abc", "E61446"},
      {"\"abc", "E61446"},
      {"[abc", "E61446"},
      {"\"\"", "E61444"},
      {n65, "E61443"},
      {"\"" + n65 + "\"", "E61443"},
      {std::string(32, 'x') + "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
           "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9" "a",
       "E61443"},  // 65 bytes of 49 characters: the limit counts bytes
      {std::string(254, '9'), "<INTEGER>[" + std::string(254, '9') + "]"},
      {std::string(255, '9'), "E7"},
      {"[" + std::string(255, 'd') + "]", "E7"},
      {"0x" + std::string(253, 'f'), "E7"},
  };
  for (const auto& c : cases) EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
}

TEST(ScannerTest, KeywordCodesIgnoreCase) {
  struct Case {
    const char* word;
    // Zero means the word is no keyword, as for customer and the empty text; operators such as <>
    // are looked up the same way as words.
    int code;
  } cases[] = {{"select", 40}, {"Select", 40}, {"count", 86}, {"date", 101}, {"and", 72},
               {"<>", 77},     {"*)--", 131},  {"customer", 0}, {"", 0}};
  for (const auto& c : cases) EXPECT_EQ(tqnsql::LookupKeyword(c.word), c.code) << c.word;
}

// String literals are bounded by MaxLongVarcharLen alone; other tokens keep
// their whole text however small that setting is.
TEST(ScannerTest, TokenTextsAreNeverCut) {
  // The second argument is the bound on string literals; ten characters against a bound of 10
  // still fit, and the eleven on the next line give E7.
  EXPECT_EQ(Tokens("'" + std::string(10, 'x') + "'", 10), "<CHAR>[" + std::string(10, 'x') + "]");
  EXPECT_EQ(Tokens("'" + std::string(11, 'x') + "'", 10), "E7");
  // The bound counts the finished text, in which a doubled quote is one character: nine x and a
  // quote make 10 and pass, while ten x and a quote make 11 and fail.
  EXPECT_EQ(Tokens("'" + std::string(9, 'x') + "'''", 10), "<CHAR>[" + std::string(9, 'x') + "']");
  EXPECT_EQ(Tokens("'" + std::string(10, 'x') + "'''", 10), "E7");
  EXPECT_EQ(Tokens("[" + std::string(200, 'd') + "]", 10), "<DATE>[" + std::string(200, 'd') + "]");
  EXPECT_EQ(Tokens(std::string(40, '7'), 10), "<INTEGER>[" + std::string(40, '7') + "]");
  std::string big(5000, 'q');
  EXPECT_EQ(Tokens("'" + big + "'", 5000), "<CHAR>[" + big + "]");
}

TEST(ScannerTest, TokenRecordsAndPushBack) {
  tqnsql::StatementPool pool;
  tqnsql::Scanner s("ab  'It''s' 7;", pool, 512);
  const tqnsql::Token& a = s.ScanToken();
  EXPECT_EQ(a.code, tqnsql::TK_C_ID);
  EXPECT_EQ(a.length, 2u);
  // The position is the byte offset just behind the token, here 2 after ab at offsets 0 and 1.
  EXPECT_EQ(a.position, 2u);
  const tqnsql::Token& str = s.ScanToken();
  EXPECT_EQ(str.code, tqnsql::TK_C_CHAR);
  // The length is that of the unquoted text It's, although the literal takes seven characters in
  // the source.
  EXPECT_EQ(str.length, 4u);
  EXPECT_EQ(str.position, 11u);  // behind the closing quote
  EXPECT_EQ(s.previous().code, tqnsql::TK_C_ID);
  s.ScanToken();
  EXPECT_EQ(s.current().code, tqnsql::TK_C_INTEGER);
  // Pushing back steps to the token before, so the string literal is current again and the next
  // scan returns the integer a second time.
  s.ScanPushBack();
  EXPECT_EQ(s.current().code, tqnsql::TK_C_CHAR);
  EXPECT_EQ(s.ScanToken().code, tqnsql::TK_C_INTEGER);
  EXPECT_EQ(s.ScanToken().code, tqnsql::TK_SEMICOLON);
  EXPECT_EQ(s.ScanToken().code, tqnsql::TK_END);
  // The end token carries no text, so its value is kNone and must not be looked up in the pool.
  EXPECT_EQ(s.current().value, tqnsql::kNone);
  // Equal texts share one pool entry.
  tqnsql::Scanner again("ab ab;", pool, 512);
  EXPECT_EQ(again.ScanToken().value, again.ScanToken().value);
}

TEST(ScannerTest, Utf8Stepping) {
  std::string text = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z";  // a é € 😀 z
  std::vector<size_t> starts;
  // Characters of one, two, three and four bytes come first, so the starts fall at 0, 1, 3, 6 and
  // 10.
  for (size_t p = 0; p < text.size(); p = tqnsql::ScanNextChar(text, p)) starts.push_back(p);
  EXPECT_EQ(starts, (std::vector<size_t>{0, 1, 3, 6, 10}));
  // Stepping back from each start must reach the one before it; the loop stops short of index 0,
  // which has no predecessor.
  for (size_t i = starts.size() - 1; i > 0; --i) EXPECT_EQ(tqnsql::ScanPrevChar(text, starts[i]), starts[i - 1]);
  EXPECT_TRUE(tqnsql::IsLetterChar(text, 6));
  EXPECT_FALSE(tqnsql::IsLetterChar("\xe2\x82", 0));  // cut short
  EXPECT_FALSE(tqnsql::IsLetterChar("\xc0\x80", 0));  // overlong
}

}  // namespace
