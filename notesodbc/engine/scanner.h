// The scanner: cuts one statement text into tokens for the parser, one call
// per token, with one token of push-back. Keywords, operators and punctuation
// are found in one table of token names; identifiers and literals are interned
// in the statement's pool. Characters are stepped as UTF-8; every limit counts
// bytes. A lexical error throws the phase failure with its message id.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "notesodbc/engine/parsetree.h"

namespace tqnsql {

enum TokenCode : int32_t {
  TK_END = 0,
  TK_ADD = 1, TK_ALL, TK_ALTER, TK_ANY, TK_AS, TK_ASC, TK_BETWEEN, TK_BY, TK_CASCADE, TK_CHECK, TK_COLUMN,
  TK_CREATE, TK_CURRENT, TK_CURSOR, TK_DEFAULT, TK_DELETE, TK_DESC, TK_DISTINCT, TK_DROP, TK_DUPLICATE,
  TK_ESCAPE, TK_EXISTS, TK_FOR, TK_FROM, TK_GET, TK_GROUP, TK_HAVING, TK_IN, TK_INDEX, TK_INSERT, TK_INTO,
  TK_IS, TK_LIKE, TK_NULL, TK_OF, TK_ON, TK_ORDER, TK_PRECISION, TK_RESTRICT, TK_SELECT, TK_SET, TK_SERVER,
  TK_SOME, TK_SYNONYM, TK_TABLE, TK_TO, TK_UNION, TK_UNIQUE, TK_UPDATE, TK_USER, TK_VALUES, TK_VIEW,
  TK_WHERE, TK_WITH,  // 54
  TK_BACKSLASH = 55, TK_COLON, TK_COMMA, TK_DOT, TK_DOT_STAR, TK_LBRACKET, TK_LPAREN, TK_QUESTION,
  TK_SQUOTE, TK_DQUOTE, TK_RBRACKET, TK_RPAREN, TK_SEMICOLON,  // 67
  TK_STAR = 68, TK_SLASH, TK_PLUS, TK_MINUS,
  TK_AND = 72, TK_OR, TK_NOT,
  TK_EQ = 75, TK_NE, TK_LTGT, TK_GTLT, TK_EQBANG, TK_LT, TK_NOT_LT, TK_LE, TK_GT, TK_NOT_GT, TK_GE,  // 85
  TK_COUNT = 86, TK_SUM, TK_AVG, TK_MAX, TK_MIN,
  TK_INTEGER = 91, TK_SMALLINT, TK_DECIMAL, TK_DOUBLE, TK_FLOAT, TK_REAL, TK_NUMERIC, TK_BINARY, TK_CHAR,
  TK_CHARACTER, TK_DATE, TK_TEXT, TK_RICHTEXT, TK_TIME, TK_TIMESTAMP, TK_VARCHAR, TK_LONG, TK_VARBIN,
  TK_VARYING,  // 109
  TK_C_ID = 110, TK_C_INTEGER, TK_C_SMALLINT, TK_C_DECIMAL, TK_C_DOUBLE, TK_C_FLOAT, TK_C_REAL, TK_C_NUMERIC,
  TK_C_BINARY, TK_C_CHAR, TK_C_DATE, TK_C_TEXT, TK_C_RICHTEXT, TK_C_TIME, TK_C_TIMESTAMP, TK_C_VARCHAR,
  TK_C_LONGVARCHAR, TK_C_VARBIN,  // 127
  TK_LBRACE = 128, TK_RBRACE, TK_VENDOR_OPEN, TK_VENDOR_CLOSE,  // 131
};
constexpr int kTokenCodeCount = 132;

// The name of a token code ("SELECT", "<>", "<ID>"); "" outside the table.
const char* TokenName(int code);
// The code whose name equals the text without regard to (ASCII) case, or 0.
int LookupKeyword(std::string_view text);

struct Token {
  int32_t code = TK_END;
  // The code again for keywords, operators and punctuation; the pool id of
  // the text for identifiers and literals; kNone at the end of the text.
  uint32_t value = kNone;
  uint32_t length = 0;  // bytes of the text (a string literal: without quotes)
  size_t position = 0;  // where the next scan starts
};

// Bytes of an exponent part at pos ("E", a sign, digits); 0 when none starts there.
size_t ExponentLength(std::string_view text, size_t pos);
// Puts "+" behind the first E when no sign follows it (1.5E3 -> 1.5E+3).
void InsertExponentSign(std::string& text);
bool IsOperatorChar(char c);
bool IsPunctChar(char c);
// The end of the UTF-8 character at pos (one byte for a malformed one).
size_t ScanNextChar(std::string_view text, size_t pos);
// The start of the character before pos.
size_t ScanPrevChar(std::string_view text, size_t pos);
// An ASCII letter or a well-formed multi-byte character.
bool IsLetterChar(std::string_view text, size_t pos);

class Scanner {
 public:
  // The text must end with the statement terminator ";" (the parse entry appends it).
  Scanner(std::string text, StatementPool& pool, uint32_t maxLongVarcharLen);

  const Token& ScanToken();
  // Makes the previous token current again; the next ScanToken reads on from its end.
  void ScanPushBack() { current_ = previous_; }

  const Token& current() const { return current_; }
  const Token& previous() const { return previous_; }
  const std::string& text() const { return text_; }
  // The pool text of the current token; empty for a keyword or the end.
  std::string_view CurrentText() const;
  // Gives the current token another code (the parser's DATE '...' form).
  void Recode(int32_t code) { current_.code = code; }

 private:
  [[noreturn]] void Fail(unsigned messageId) const;
  bool AtEnd(size_t pos) const { return pos >= text_.size(); }
  bool EndsToken(size_t pos) const;
  void ScanWord(size_t start);
  void ScanNumber(size_t start, size_t digitsFrom, bool leadingPoint);
  void ScanDelimited(size_t start, char close, int32_t code);
  void ScanString(size_t start);
  // Classifies and records the token: a text that may name a table entry is
  // looked up first; classCode is what it is otherwise (0: nothing accepted).
  void Emit(std::string_view tokenText, size_t next, int32_t classCode, bool lookUp);

  std::string text_;
  StatementPool& pool_;
  uint32_t maxLongVarcharLen_;
  Token previous_, current_;
};

}  // namespace tqnsql
