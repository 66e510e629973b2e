// CTQNode: one node of a parsed search condition, and the helpers that free,
// dump and print a tree.
//
// A tree is owned through std::unique_ptr from the root down: every node owns
// its children, so destroying the root frees the whole tree and a parse that
// fails part-way leaves nothing behind. Drivers walk a tree read-only through
// the accessors below (left subtree, then the node, then the right subtree
// when they write infix text).
#pragma once
#include <cstdio>
#include <memory>
#include <string>

#include "foundation/ctqutils/tqtypes.h"

// Node kinds (GetNodeType).
inline constexpr TQLong TQNODE_OPERATOR = 1;       // operator code, left child, right child
inline constexpr TQLong TQNODE_COLUMN = 2;         // column name (quotes removed, parts joined by ".")
inline constexpr TQLong TQNODE_PARAMETER = 3;      // parameter marker ?; GetLong() is 280
inline constexpr TQLong TQNODE_STRING = 4;         // characters between the quotes; or the NULL of IS [NOT] NULL
inline constexpr TQLong TQNODE_NUMBER = 5;         // 64-bit floating value
inline constexpr TQLong TQNODE_INTEGER = 6;        // 32-bit value
inline constexpr TQLong TQNODE_DATETIME = 7;       // the whole escape as written, e.g. {d '1998-01-02'}
inline constexpr TQLong TQNODE_CURDATE = 8;        // GetLong() is 286
inline constexpr TQLong TQNODE_CURTIME = 9;        // GetLong() is 287
inline constexpr TQLong TQNODE_NOW = 10;           // GetLong() is 288
inline constexpr TQLong TQNODE_TIMESTAMPDIFF = 11; // GetOperator() is the interval; left and right expressions

// Operator codes of operator nodes. AND, IS, IS NOT, LIKE, NOT, OR, NOT LIKE
// and the two-character comparisons share their scanner token codes.
inline constexpr TQLong TQOP_AND = 257;
inline constexpr TQLong TQOP_IS = 261;      // IS NULL
inline constexpr TQLong TQOP_IS_NOT = 262;  // IS NOT NULL
inline constexpr TQLong TQOP_LIKE = 263;
inline constexpr TQLong TQOP_NOT = 264;     // operand on the left, no right child
inline constexpr TQLong TQOP_OR = 266;
inline constexpr TQLong TQOP_EQ = 268;
inline constexpr TQLong TQOP_LT = 269;
inline constexpr TQLong TQOP_GT = 270;
inline constexpr TQLong TQOP_PLUS = 271;    // unary sign: operand on the left, no right child
inline constexpr TQLong TQOP_MINUS = 272;   // likewise
inline constexpr TQLong TQOP_TIMES = 273;
inline constexpr TQLong TQOP_DIVIDE = 274;
inline constexpr TQLong TQOP_NOT_LIKE = 275;
inline constexpr TQLong TQOP_LE = 276;
inline constexpr TQLong TQOP_GE = 277;
inline constexpr TQLong TQOP_NE = 278;

// Value of the leaves that carry a code instead of a text.
inline constexpr TQLong TQNODE_NULL_CODE = 265;       // the NULL leaf of IS [NOT] NULL
inline constexpr TQLong TQNODE_PARAMETER_CODE = 280;
inline constexpr TQLong TQNODE_CURDATE_CODE = 286;
inline constexpr TQLong TQNODE_CURTIME_CODE = 287;
inline constexpr TQLong TQNODE_NOW_CODE = 288;

class CTQNode;
using CTQNodePtr = std::unique_ptr<CTQNode>;

class CTQNode {
 public:
  // Builders. The parser uses them; tests of the drivers use them to build
  // trees the parser does not produce (NOT, IS NULL, integer leaves).
  static CTQNodePtr MakeOperator(TQLong op, CTQNodePtr left, CTQNodePtr right = nullptr);
  static CTQNodePtr MakeColumn(std::string name);
  static CTQNodePtr MakeParameter();
  static CTQNodePtr MakeString(std::string text);
  static CTQNodePtr MakeNullLiteral();
  static CTQNodePtr MakeNumber(double value);
  static CTQNodePtr MakeInteger(TQLong value);
  static CTQNodePtr MakeDateTime(std::string escapeText);
  // kind is TQNODE_CURDATE, TQNODE_CURTIME or TQNODE_NOW.
  static CTQNodePtr MakeFunction(TQLong kind);
  static CTQNodePtr MakeTimestampDiff(TQLong interval, CTQNodePtr first, CTQNodePtr second);

  CTQNode(const CTQNode&) = delete;
  CTQNode& operator=(const CTQNode&) = delete;
  ~CTQNode();

  TQLong GetNodeType() const { return m_nodeType; }
  // Operator code of an operator node, interval of a TIMESTAMPDIFF node, 0 otherwise.
  TQLong GetOperator() const { return m_operator; }
  const CTQNode* GetLeft() const { return m_left.get(); }
  CTQNode* GetLeft() { return m_left.get(); }
  const CTQNode* GetRight() const { return m_right.get(); }
  CTQNode* GetRight() { return m_right.get(); }
  // Column name, string literal text or date-time escape; empty for other kinds.
  const std::string& GetText() const { return m_text; }
  // Value of a number leaf; 0 for other kinds.
  double GetDouble() const { return m_double; }
  // Value of an integer leaf, or the code a parameter, NULL or function leaf
  // carries (280, 265, 286..288); 0 for other kinds.
  TQLong GetLong() const { return m_long; }
  bool IsNullLiteral() const { return m_nodeType == TQNODE_STRING && m_long == TQNODE_NULL_CODE; }
  // Display text of an operator node: "AND", "=", "NOT LIKE", ...; empty for
  // every other node and for an operator code without a display text.
  const std::string& GetOperatorString() const { return m_display; }

 private:
  CTQNode(TQLong nodeType, TQLong op);

  TQLong m_operator = 0;
  CTQNodePtr m_left;
  CTQNodePtr m_right;
  TQLong m_nodeType = 0;
  std::string m_display;
  std::string m_text;
  double m_double = 0.0;
  TQLong m_long = 0;
};

// Display text of an operator code, as GetOperatorString gives it.
const std::string& TQOperatorText(TQLong op);

// Frees a tree whose ownership was taken out of its unique_ptr (release()).
// A null root is allowed.
void FreeTheTree(CTQNode* root);

// Debugging dump: writes the tree in order (left subtree, the node's line,
// right subtree), one "Node type ..." line per node. A null stream or a null
// root writes nothing.
void TreeWalk(std::FILE* stream, const CTQNode* root);

// Compact one-line form of a tree, for logs and tests:
//   OR(=(a,42),AND(>(b,?),LIKE(c,'x%')))
// Operators as OP(left,right) or OP(operand); columns by name (in double
// quotes when the name is not a plain identifier); strings in single quotes;
// numbers in their shortest form; integers with a trailing L; date-time
// escapes as written; NULL, CURDATE(), CURTIME(), NOW(); TIMESTAMPDIFF(n,a,b).
// An operator code without display text prints as op<code>. Null gives "".
std::string TQNodeToText(const CTQNode* root);
