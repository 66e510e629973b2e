// Tokens of the condition language: rule priorities, keywords, escapes,
// numbers, quoting, UTF-8 and the token buffer limit.
#include <gtest/gtest.h>

#include <charconv>
#include <string>

#include "foundation/ctqparser/tqparser.h"

namespace {

// The token stream of text as "code[:value] code[:value] ...": identifiers,
// strings and date-time escapes with their text, numbers with their value.
std::string Tokens(std::string_view text) {
  CTQScanner scanner;
  scanner.SetText(text);
  std::string out;
  for (int token = scanner.yylex();; token = scanner.yylex()) {
    if (!out.empty()) out += ' ';
    out += std::to_string(token);
    if (token == TQTOK_IDENTIFIER || token == TQTOK_STRING || token == TQTOK_DATETIME) {
      out += ':' + scanner.GetTokenText();
    } else if (token == TQTOK_NUMBER) {
      char buf[64];
      auto r = std::to_chars(buf, buf + sizeof buf, scanner.GetTokenNumber());
      out += ':' + std::string(buf, r.ptr);
    }
    if (token == TQTOK_END || token == TQTOK_FAILED) break;
  }
  return out;
}

std::string Repeat(std::string_view piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

TEST(Scanner, TokensByRule) {
  struct Case {
    std::string text;
    const char* tokens;
  } cases[] = {
      {"<= >= <> != ~= = < >", "276 277 278 278 278 61 60 62 0"},
      {"not  like NoT\tLiKe IS \r\n NOT is", "275 275 262 261 0"},
      {"like Like and AnD or OR", "263 263 257 257 266 266 0"},
      // A longer identifier beats a keyword; a keyword beats an identifier of its length.
      {"ANDx OR_1 LIKE2 ISA", "281:ANDx 281:OR_1 281:LIKE2 281:ISA 0"},
      {"NOT NULL USER CHAR fn", "281:NOT 281:NULL 281:USER 281:CHAR 281:fn 0"},
      {"$Modified PR_LAST_MODIFIED a1_b", "281:$Modified 281:PR_LAST_MODIFIED 281:a1_b 0"},
      {"\"My Col\" \"\" \"a\nb\"", "281:My Col 281: 281:a\nb 0"},
      // Digits always make a number token; a sign belongs to it.
      {"42 -3 +3 .5 1. 007", "284:42 284:-3 284:3 284:0.5 284:1 284:7 0"},
      {"a -2 a - 2", "281:a 284:-2 281:a 45 284:2 0"},
      {"1a", "284:1 281:a 0"},
      {"'x%' '' 'it''s'", "283:x% 283: 283:it 283:s 0"},
      {"? ( ) , . * /", "280 40 41 44 46 42 47 0"},
      {"{fn 'CURDATE()'} { fn ' CURTIME ( ) ' } {fn'NOW()'}", "286 287 288 0"},
      {"{fn 'TIMESTAMPDIFF( )'} {fn 'TIMESTAMPDIFF ( ) ' }", "289 290 289 290 0"},
      // Function names and fn are exact; tabs do not count as spaces in escapes.
      {"{fn 'now()'}", "123 281:fn 283:now() 125 0"},
      {"{fn\t'NOW()'}", "123 281:fn 283:NOW() 125 0"},
      {"{d '1998-01-02'} { d ' 1998-01-02 ' }",
       "282:{d '1998-01-02'} 282:{ d ' 1998-01-02 ' } 0"},
      {"{t '10:00:00'} {ts '1998-01-02  10:00:00.25'} {ts '1998-01-02 10:00:00'}",
       "282:{t '10:00:00'} 282:{ts '1998-01-02  10:00:00.25'} 282:{ts '1998-01-02 10:00:00'} 0"},
      {"{d '1998-1-2'}", "123 281:d 283:1998-1-2 125 0"},
      {"{t ' 10:00:00'}", "123 281:t 283: 10:00:00 125 0"},
      // UTF-8 names and strings; bytes that begin no token come back as themselves.
      {"Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC" "1", "281:Gr\xC3\xB6\xC3\x9F" "e 281:\xE2\x82\xAC" "1 0"},
      {"'\xF0\x9F\x98\x80' \"Stra\xC3\x9F" "e\"", "283:\xF0\x9F\x98\x80 281:Stra\xC3\x9F" "e 0"},
      {"a\xFF" "b", "281:a 255 281:b 0"},
      {"\xC3 \x80", "195 128 0"},
      {std::string("a\0b", 3), "281:a 256 281:b 0"},
      {"", "0"},
      {" \t\r\n", "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
}

TEST(Scanner, CountsLinesAndResets) {
  CTQScanner scanner;
  scanner.SetText("a\nIS\nNOT\n");
  EXPECT_EQ(scanner.yylex(), TQTOK_IDENTIFIER);
  EXPECT_EQ(scanner.GetLineNumber(), 1);
  EXPECT_EQ(scanner.yylex(), TQTOK_IS_NOT);
  EXPECT_EQ(scanner.GetLineNumber(), 3);
  EXPECT_EQ(scanner.yylex(), TQTOK_END);
  EXPECT_EQ(scanner.GetLineNumber(), 4);
  scanner.SetText("b");
  EXPECT_EQ(scanner.GetLineNumber(), 1);
  EXPECT_EQ(scanner.yylex(), TQTOK_IDENTIFIER);
  EXPECT_EQ(scanner.GetTokenText(), "b");
}

// A token of 100 bytes or more, quotes included, fails; 99 bytes pass.
TEST(Scanner, TokenBufferLimit) {
  struct Case {
    std::string text;
    int firstToken;
  } cases[] = {
      {"'" + std::string(97, 'x') + "'", TQTOK_STRING},
      {"'" + std::string(98, 'x') + "'", TQTOK_FAILED},
      {std::string(99, 'n'), TQTOK_IDENTIFIER},
      {std::string(100, 'n'), TQTOK_FAILED},
      // Bytes are counted, not characters: 48 or 49 two-byte characters.
      {"'" + Repeat("\xC3\xA9", 48) + "'", TQTOK_STRING},
      {"'" + Repeat("\xC3\xA9", 49) + "'", TQTOK_FAILED},
  };
  for (const auto& c : cases) {
    CTQScanner scanner;
    scanner.SetText(c.text);
    testing::internal::CaptureStderr();
    EXPECT_EQ(scanner.yylex(), c.firstToken) << c.text.size();
    std::string err = testing::internal::GetCapturedStderr();
    if (c.firstToken == TQTOK_FAILED) {
      EXPECT_EQ(err, "1: Token buffer overflow\n");
      EXPECT_EQ(scanner.GetLastError(), "Token buffer overflow");
    } else {
      EXPECT_EQ(err, "");
    }
  }
}

// A message is printed as given, never used as a format.
TEST(Scanner, ErrorMessageIsPlainText) {
  CTQScanner scanner;
  scanner.SetText("x");
  testing::internal::CaptureStderr();
  scanner.yyerror("100% %s %n %d");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "1: 100% %s %n %d\n");
  EXPECT_EQ(scanner.GetLastError(), "100% %s %n %d");
  EXPECT_EQ(scanner.GetLastErrorLine(), 1);
}

}  // namespace
