// The recursive-descent parser: one token of look-ahead (the scanner's
// current token) and, in two places, one token of push-back. The rules for
// queries, conditions and expressions are in parser_query.cpp, the statement
// entry and the other statements in parser_statements.cpp. A syntax error
// throws the phase failure; ParseStatement catches it at the phase's entry.
#pragma once
#include <cstdint>
#include <string>

#include "notesodbc/engine/parsetree.h"
#include "notesodbc/engine/scanner.h"

namespace tqnsql {

// The connection's limits the parser applies, in bytes.
struct ParseLimits {
  uint32_t maxStmtLen = 1024;
  uint32_t maxVarcharLen = 254;
  uint32_t maxLongVarcharLen = 512;
};

// What a parse gives: the root and its kind, or the message of the failure.
struct ParseOutcome {
  NodeId root = kNone;
  int16_t statementKind = -1;
  unsigned messageId = 0;  // 0 on success
  std::string argument;    // the text for a "%s" of the message
  bool ok() const { return messageId == 0; }
};

// Parses one statement text as the application gave it into a fresh tree:
// the text is copied with the terminator ";" appended, and it must hold one
// complete statement, optionally ended by ";" and blanks.
ParseOutcome ParseStatement(ParseTree& tree, const std::string& statementText, const ParseLimits& limits);

class Parser {
 public:
  Parser(ParseTree& tree, std::string text, const ParseLimits& limits);

  // The statement rule; the text behind the terminating ";" is checked by the caller.
  NodeId ParseOneStatement();
  // Where the scanner stands (behind the token last read).
  const Scanner& scanner() const { return scanner_; }

  // ---- queries, conditions and expressions
  NodeId ParseSelectStatement();
  NodeId ParseQueryExpression();
  NodeId ParseQueryTerm();
  NodeId ParseSelectBlock();
  NodeId ParseSelectClause();
  NodeId ParseSelectItem();
  NodeId ParseFrom();
  NodeId ParseWhere();
  NodeId ParseGroupBy();
  NodeId ParseHaving();
  NodeId ParseOrderBy();
  NodeId ParseForUpdateOf();
  NodeId ParseSubquery();
  NodeId ParseSearchCondition();
  NodeId ParseAndCondition();
  NodeId ParseNotCondition();
  NodeId ParsePredicate();
  NodeId ParseComparison();
  void ParseComparisonRight(NodeId comparison);
  NodeId ParseInList();
  NodeId ParseEscapeChar();
  NodeId ParseAdditive();
  NodeId ParseMultiplicative();
  NodeId ParsePrimary();
  NodeId ParseAggregate();
  NodeId ParseColumnRef();
  NodeId ParseIdentifier();
  NodeId ParseTableName();
  NodeId ParseAlias();
  NodeId ParseLiteral();
  NodeId ParseIntegerLiteral();
  NodeId ParseEscape();

  // ---- the other statements
  NodeId ParseInsert();
  NodeId ParseUpdate();
  NodeId ParseDelete();
  NodeId ParseCreate();
  NodeId ParseDrop();
  NodeId ParseAlterTable();
  NodeId ParseColumnList();
  NodeId ParseIndexKeys();
  NodeId ParseFieldDefs();
  NodeId ParseDataType();
  NodeId ParseTypeLength(NodeId typeNode);

 private:
  [[noreturn]] void ParseError(unsigned messageId) const;
  int T() const { return scanner_.current().code; }
  const Token& Current() const { return scanner_.current(); }
  void Read() { scanner_.ScanToken(); }
  // expect X, else m: reads past X or fails.
  void Expect(int code, unsigned messageId);
  // T must be X, else m: only tests.
  void Require(int code, unsigned messageId) const;
  NodeId Make(int kind) { return NewTokenNode(tree_, kind, T()); }
  void Append(NodeId parent, NodeId child) { NodeAppendKid(tree_, parent, child); }
  NodeId Wrap1(int kind, NodeId child);
  // Fails with 61443 when the current identifier has more than 32 bytes.
  void CheckColumnNameLength() const;
  // A leaf whose value is the current token's text.
  NodeId ValueLeaf(int kind, int32_t length);
  NodeId MakeCompare(int tokenCode);
  NodeId ParseRangeForm(NodeId value);
  NodeId ParseIndexTail(NodeId createIndex);
  NodeId ParseAddedColumn();

  ParseTree& tree_;
  Scanner scanner_;
  ParseLimits limits_;
  int depth_ = 0;  // nesting of parentheses, NOT and signs (see NestingGuard)
};

}  // namespace tqnsql
