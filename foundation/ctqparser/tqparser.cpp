// Parser of the condition language: recursive descent with one token of
// look-ahead over the grammar
//
//   condition  := term { OR term }
//   term       := relation { AND relation }
//   relation   := expression op expression            (=, <, >, <>, <=, >=)
//               | column LIKE pattern | column NOT LIKE pattern
//               | "(" condition ")"
//   expression := product { (+|-) product }
//   product    := unary { (*|/) unary }
//   unary      := [+|-] primary
//   primary    := column | string | ? | date-time | number | {fn ...}
//               | "(" expression ")"
//   column     := identifier [ "." identifier [ "." identifier ] ]
//   pattern    := number | date-time | string | ?
//
// A "(" at the start of a relation may open a condition or an expression;
// which one is known only at the matching ")". The parser reads it as a
// condition and lets the inner text decide, then checks at each operator that
// its operands are of the kind it needs, so an error is found at the same
// token as by a table-driven LALR parser of that grammar. Nodes are owned by
// unique_ptr from the moment they are built: a syntax error unwinds and frees
// every partial tree.
#include "foundation/ctqparser/tqparser.h"

#include <algorithm>
#include <cstdio>

namespace {

// Thrown after the failure was reported; ends the parse.
struct ParseStopped {};

struct Operand {
  CTQNodePtr node;
  bool isCondition = false;   // a comparison, LIKE, AND/OR or parenthesised condition
  bool isBareColumn = false;  // a column reference and nothing else (LIKE needs one)
};

class ConditionParser {
 public:
  ConditionParser(yy_scan& scanner, int depthLimit) : m_scanner(scanner), m_depthLimit(depthLimit) {}

  CTQNodePtr Run() {
    Advance();
    Operand result = ParseCondition();
    if (!result.isCondition || m_token != TQTOK_END) SyntaxError();
    return std::move(result.node);
  }

 private:
  void Advance() {
    m_token = m_scanner.yylex();
    if (m_token == TQTOK_FAILED) throw ParseStopped{};  // the scanner has reported it
  }

  [[noreturn]] void SyntaxError() {
    m_scanner.yyerror("Syntax error");
    throw ParseStopped{};
  }

  void RequireCondition(const Operand& operand) {
    if (!operand.isCondition) SyntaxError();
  }
  void RequireValue(const Operand& operand) {
    if (operand.isCondition) SyntaxError();
  }

  static Operand Condition(CTQNodePtr node) { return Operand{std::move(node), true, false}; }
  static Operand Value(CTQNodePtr node) { return Operand{std::move(node), false, false}; }

  Operand ParseCondition() {
    Operand left = ParseTerm();
    while (m_token == TQTOK_OR) {
      RequireCondition(left);
      Advance();
      Operand right = ParseTerm();
      RequireCondition(right);
      left = Condition(CTQNode::MakeOperator(TQOP_OR, std::move(left.node), std::move(right.node)));
    }
    return left;
  }

  Operand ParseTerm() {
    Operand left = ParseRelation();
    while (m_token == TQTOK_AND) {
      RequireCondition(left);
      Advance();
      Operand right = ParseRelation();
      RequireCondition(right);
      left = Condition(CTQNode::MakeOperator(TQOP_AND, std::move(left.node), std::move(right.node)));
    }
    return left;
  }

  static TQLong ComparisonOperator(int token) {
    switch (token) {
      case '=': return TQOP_EQ;
      case '<': return TQOP_LT;
      case '>': return TQOP_GT;
      case TQTOK_NE: return TQOP_NE;
      case TQTOK_LE: return TQOP_LE;
      case TQTOK_GE: return TQOP_GE;
      default: return 0;
    }
  }

  Operand ParseRelation() {
    Operand left = ParseExpression(true);
    if (TQLong op = ComparisonOperator(m_token)) {
      RequireValue(left);
      Advance();
      Operand right = ParseExpression(false);
      return Condition(CTQNode::MakeOperator(op, std::move(left.node), std::move(right.node)));
    }
    if (m_token == TQTOK_LIKE || m_token == TQTOK_NOT_LIKE) {
      if (!left.isBareColumn) SyntaxError();
      TQLong op = m_token == TQTOK_LIKE ? TQOP_LIKE : TQOP_NOT_LIKE;
      Advance();
      CTQNodePtr pattern = ParsePattern();
      return Condition(CTQNode::MakeOperator(op, std::move(left.node), std::move(pattern)));
    }
    if (m_token == TQTOK_IS || m_token == TQTOK_IS_NOT) {
      // IS [NOT] NULL needs the NULL keyword, which the scanner never returns
      // (NULL is an identifier), so the predicate cannot be completed.
      if (!left.isBareColumn) SyntaxError();
      Advance();
      SyntaxError();
    }
    return left;
  }

  CTQNodePtr ParsePattern() {
    CTQNodePtr leaf;
    switch (m_token) {
      case TQTOK_NUMBER: leaf = CTQNode::MakeNumber(m_scanner.GetTokenNumber()); break;
      case TQTOK_DATETIME: leaf = CTQNode::MakeDateTime(m_scanner.GetTokenText()); break;
      case TQTOK_STRING: leaf = CTQNode::MakeString(m_scanner.GetTokenText()); break;
      case TQTOK_PARAMETER: leaf = CTQNode::MakeParameter(); break;
      default: SyntaxError();
    }
    Advance();
    return leaf;
  }

  // conditionAllowed: this operand starts a relation, so a "(" here may
  // open a condition.
  Operand ParseExpression(bool conditionAllowed) {
    Operand left = ParseProduct(conditionAllowed);
    while (m_token == '+' || m_token == '-') {
      RequireValue(left);
      TQLong op = m_token == '+' ? TQOP_PLUS : TQOP_MINUS;
      Advance();
      Operand right = ParseProduct(false);
      left = Value(CTQNode::MakeOperator(op, std::move(left.node), std::move(right.node)));
    }
    return left;
  }

  Operand ParseProduct(bool conditionAllowed) {
    Operand left = ParseUnary(conditionAllowed);
    while (m_token == '*' || m_token == '/') {
      RequireValue(left);
      TQLong op = m_token == '*' ? TQOP_TIMES : TQOP_DIVIDE;
      Advance();
      Operand right = ParseUnary(false);
      left = Value(CTQNode::MakeOperator(op, std::move(left.node), std::move(right.node)));
    }
    return left;
  }

  Operand ParseUnary(bool conditionAllowed) {
    if (m_token == '+' || m_token == '-') {
      TQLong op = m_token == '+' ? TQOP_PLUS : TQOP_MINUS;
      Advance();
      Operand operand = ParsePrimary(false);
      return Value(CTQNode::MakeOperator(op, std::move(operand.node)));
    }
    return ParsePrimary(conditionAllowed);
  }

  Operand ParsePrimary(bool conditionAllowed) {
    CTQNodePtr leaf;
    switch (m_token) {
      case TQTOK_IDENTIFIER:
        return ParseColumn();
      case TQTOK_STRING: leaf = CTQNode::MakeString(m_scanner.GetTokenText()); break;
      case TQTOK_PARAMETER: leaf = CTQNode::MakeParameter(); break;
      case TQTOK_DATETIME: leaf = CTQNode::MakeDateTime(m_scanner.GetTokenText()); break;
      case TQTOK_NUMBER: leaf = CTQNode::MakeNumber(m_scanner.GetTokenNumber()); break;
      case TQTOK_NOW: leaf = CTQNode::MakeFunction(TQNODE_NOW); break;
      case TQTOK_CURTIME: leaf = CTQNode::MakeFunction(TQNODE_CURTIME); break;
      case TQTOK_CURDATE: leaf = CTQNode::MakeFunction(TQNODE_CURDATE); break;
      case TQTOK_TIMESTAMPDIFF:
        // The interval must be an integer token, which the scanner never
        // returns (digits scan as a number), so the escape cannot be completed.
        Advance();
        SyntaxError();
      case '(':
        return ParseParenthesised(conditionAllowed);
      default:
        SyntaxError();
    }
    Advance();
    return Value(std::move(leaf));
  }

  Operand ParseParenthesised(bool conditionAllowed) {
    if (m_depth >= m_depthLimit) {
      m_scanner.yyerror("Parser stack overflow");
      throw ParseStopped{};
    }
    ++m_depth;
    Advance();
    Operand inner = conditionAllowed ? ParseCondition() : ParseExpression(false);
    if (m_token != ')') SyntaxError();
    Advance();
    --m_depth;
    inner.isBareColumn = false;
    return inner;
  }

  Operand ParseColumn() {
    std::string name = m_scanner.GetTokenText();
    Advance();
    for (int part = 2; part <= 3 && m_token == '.'; ++part) {
      Advance();
      if (m_token != TQTOK_IDENTIFIER) SyntaxError();
      name += '.';
      name += m_scanner.GetTokenText();
      Advance();
    }
    return Operand{CTQNode::MakeColumn(std::move(name)), false, true};
  }

  yy_scan& m_scanner;
  int m_depthLimit;
  int m_depth = 0;
  int m_token = TQTOK_END;
};

}  // namespace

// Recursion grows by a few frames per nesting level; the cap keeps a caller's
// depth within what any thread's stack can hold.
yy_parse::yy_parse(int depth) : m_depthLimit(std::clamp(depth, 1, 1000)) {}

yy_parse::~yy_parse() = default;

void yy_parse::yyreset() {
  m_root.reset();
  m_errorMessage.clear();
  m_errorLine = 0;
}

int yy_parse::yyparse(yy_scan* scanner) {
  yyreset();
  if (scanner == nullptr) {
    m_errorMessage = "No scanner";
    std::fprintf(stderr, "%d: %s\n", m_errorLine, m_errorMessage.c_str());
    return 1;
  }
  try {
    ConditionParser parser(*scanner, m_depthLimit);
    m_root = parser.Run();
    return 0;
  } catch (const ParseStopped&) {
    m_errorMessage = scanner->GetLastError();
    m_errorLine = scanner->GetLastErrorLine();
    return 1;
  }
}

int CTQParser::Parse(CTQScanner& scanner, std::string_view text) {
  scanner.SetText(text);
  yyreset();
  return yyparse(&scanner);
}
