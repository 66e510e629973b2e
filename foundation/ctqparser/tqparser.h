// Scanner and parser of the search-condition language: a subset of the SQL
// search condition with ODBC escapes, turned into a CTQNode tree.
//
// Usage (what an access definition does for each condition):
//   CTQScanner scanner;  CTQParser parser;
//   if (parser.Parse(scanner, text) == 0) tree = parser.TakeCTQRootNode();
//   else report parser.GetErrorMessage()   // "Syntax error", ...
//
// Language notes that callers rely on:
// - AND, OR, LIKE, NOT LIKE, IS and IS NOT are keywords in any letter case;
//   every other word (NOT, NULL, USER, ...) is an identifier. So negation and
//   the null predicates are syntax errors.
// - A run of digits, signed or not, is a number leaf (TQNODE_NUMBER): «-3» is
//   one token, so «a -3» is a syntax error while «a - 3» subtracts.
// - Text is UTF-8: names may contain non-ASCII characters, quoted or not, and
//   strings may hold any bytes but the quote and line feed. A byte that starts
//   no token (an invalid UTF-8 byte, a zero byte) is a syntax error; nothing
//   after it is ever silently ignored.
// - A token of bufferSize (100) bytes or more fails the parse with
//   "Token buffer overflow".
// - Parentheses nest at most `depth` (150) levels; the next level fails the
//   parse with "Parser stack overflow".
//
// Every failure message goes to the standard error stream as "<line>: <text>"
// and is kept for the caller (GetErrorMessage, GetErrorLine). Allocation
// failures propagate as std::bad_alloc.
//
// One scanner and parser pair serves one parse at a time; pairs in different
// threads share nothing.
#pragma once
#include <string>
#include <string_view>

#include "foundation/ctqparser/tqnode.h"
#include "foundation/ctqutils/tqtypes.h"

// Token codes returned by yylex. Any other single character is returned as
// its own code ('=' 61, '(' 40, ...).
inline constexpr int TQTOK_END = 0;
inline constexpr int TQTOK_INVALID = 256;  // a byte that can start no token (zero byte)
inline constexpr int TQTOK_AND = 257;
inline constexpr int TQTOK_CHAR = 258;       // reserved, never returned
inline constexpr int TQTOK_ESCAPE = 259;     // reserved, never returned
inline constexpr int TQTOK_INDICATOR = 260;  // reserved, never returned
inline constexpr int TQTOK_IS = 261;
inline constexpr int TQTOK_IS_NOT = 262;
inline constexpr int TQTOK_LIKE = 263;
inline constexpr int TQTOK_NOT = 264;        // never returned (NOT is an identifier)
inline constexpr int TQTOK_NULL = 265;       // never returned (NULL is an identifier)
inline constexpr int TQTOK_OR = 266;
inline constexpr int TQTOK_USER = 267;       // reserved, never returned
inline constexpr int TQTOK_NOT_LIKE = 275;
inline constexpr int TQTOK_LE = 276;
inline constexpr int TQTOK_GE = 277;
inline constexpr int TQTOK_NE = 278;         // <>, != and ~=
inline constexpr int TQTOK_INTEGER = 279;    // never returned (digits scan as a number)
inline constexpr int TQTOK_PARAMETER = 280;
inline constexpr int TQTOK_IDENTIFIER = 281;
inline constexpr int TQTOK_DATETIME = 282;
inline constexpr int TQTOK_STRING = 283;
inline constexpr int TQTOK_NUMBER = 284;
inline constexpr int TQTOK_CURDATE = 286;    // {fn 'CURDATE()'}
inline constexpr int TQTOK_CURTIME = 287;    // {fn 'CURTIME()'}
inline constexpr int TQTOK_NOW = 288;        // {fn 'NOW()'}
inline constexpr int TQTOK_TIMESTAMPDIFF = 289;  // {fn 'TIMESTAMPDIFF(
inline constexpr int TQTOK_ESCAPE_END = 290;     // )'}
// Returned after the scanner has reported a failure of its own (token
// buffer overflow); the parse ends without a further message.
inline constexpr int TQTOK_FAILED = -1;

// Scanner over a byte source given by yygetc. Longest match wins; between
// rules that match the same length the earlier rule wins.
class yy_scan {
 public:
  explicit yy_scan(int bufferSize);
  virtual ~yy_scan();
  yy_scan(const yy_scan&) = delete;
  yy_scan& operator=(const yy_scan&) = delete;

  // Empty buffer, line 1, no error, nothing read ahead.
  void yy_reset();
  // Next token code; 0 at the end of the text.
  int yylex();

  // Value of the last token: the name of an identifier (quotes removed), the
  // text of a string (quotes removed), the whole date-time escape.
  const std::string& GetTokenText() const { return m_tokenText; }
  // Value of the last number token.
  double GetTokenNumber() const { return m_tokenNumber; }
  // Line of the scanner: 1 plus the line feeds consumed so far.
  int GetLineNumber() const { return m_line; }
  int GetBufferSize() const { return m_bufferSize; }

  // Reports a failure: writes "<line>: <message>\n" to the standard error
  // stream and keeps message and line. The message is plain text, never a
  // format.
  virtual void yyerror(std::string_view message);
  const std::string& GetLastError() const { return m_lastError; }
  int GetLastErrorLine() const { return m_lastErrorLine; }

 protected:
  // Next input byte (0..255), or -1 at the end of the input.
  virtual int yygetc() = 0;

 private:
  friend class TQMatchCursor;
  int Peek(std::size_t offset);
  void Consume(std::size_t count);

  int m_bufferSize;
  std::string m_ahead;         // bytes read from yygetc and not yet consumed
  std::size_t m_aheadStart = 0;
  bool m_inputEnded = false;
  int m_line = 1;
  std::string m_tokenText;
  double m_tokenNumber = 0.0;
  std::string m_lastError;
  int m_lastErrorLine = 0;
};

// Scanner over a text held by the scanner itself.
class CTQScanner : public yy_scan {
 public:
  CTQScanner() : yy_scan(100) {}
  // Resets the scanner and makes a copy of text its input. The whole text is
  // scanned, an embedded zero byte included.
  void SetText(std::string_view text);

 protected:
  int yygetc() override;

 private:
  std::string m_text;
  std::size_t m_read = 0;
};

// Parser of one condition over a scanner.
class yy_parse {
 public:
  // depth: how many levels parentheses may nest (clamped to 1..1000).
  explicit yy_parse(int depth);
  virtual ~yy_parse();
  yy_parse(const yy_parse&) = delete;
  yy_parse& operator=(const yy_parse&) = delete;

  // Parses the scanner's text. 0 when the whole text is one condition; 1
  // otherwise, with the message reported through the scanner's yyerror (or,
  // without a scanner, "No scanner" on the standard error stream). A failed
  // parse leaves no tree.
  int yyparse(yy_scan* scanner);
  // Forgets the last tree (freeing it unless taken) and the last error.
  void yyreset();

  // Root of the tree of the last successful parse, still owned by the parser;
  // null after a failure.
  CTQNode* GetCTQRootNode() const { return m_root.get(); }
  // Hands the tree of the last successful parse to the caller.
  CTQNodePtr TakeCTQRootNode() { return std::move(m_root); }

  int GetDepthLimit() const { return m_depthLimit; }
  // Message and line of the last failed parse ("" and 0 after a success).
  const std::string& GetErrorMessage() const { return m_errorMessage; }
  int GetErrorLine() const { return m_errorLine; }

 private:
  int m_depthLimit;
  CTQNodePtr m_root;
  std::string m_errorMessage;
  int m_errorLine = 0;
};

class CTQParser : public yy_parse {
 public:
  CTQParser() : yy_parse(150) {}
  // Resets scanner and parser, gives the scanner a copy of text and parses it.
  int Parse(CTQScanner& scanner, std::string_view text);
};
