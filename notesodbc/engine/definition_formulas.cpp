// The built-in formula texts of definition statements (definition_formulas.h).
#include "notesodbc/engine/definition_formulas.h"

#include <vector>

namespace tqnsql {

namespace {

// Turns parse tree nodes into Notes formula text. The three functions that
// BuiltinDefinitionFormulas hands out all call Guarded, which strips wrapper nodes and has
// Translate build the text recursively from the leaves up. A node that has no formula here throws
// Unsupported, which passes up through the recursion. Guarded catches it and returns a message
// number with empty text, so a caller gets a whole formula or none.
constexpr unsigned kMsgUnrecognizedNode = 61667;  // "Unrecognized parse node type"

struct Unsupported {};

// A node without kids keeps a string pool id in first, not a node id, so first may be followed
// only when kidCount is above zero. LeafText reads the same field as a pool id.
std::vector<NodeId> KidsOf(const ParseTree& t, NodeId n) {
  std::vector<NodeId> kids;
  for (NodeId k = t.at(n).kidCount > 0 ? t.at(n).first : kNone; k != kNone; k = t.at(k).next) kids.push_back(k);
  return kids;
}

std::string LeafText(const ParseTree& t, NodeId n) {
  const std::string* s = t.pool.Get(t.at(n).first);
  return s ? *s : std::string();
}

// Puts a backslash before each quote and backslash, so the text cannot end the formula string
// early: a"b becomes "a\"b".
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

bool IsLiteral(int kind) {
  switch (kind) {
    case NK_CHAR_LIT: case NK_VARCHAR_LIT: case NK_INT_LIT: case NK_NUMERIC_LIT: case NK_FLOAT_LIT:
    case NK_REAL_LIT: case NK_DATE_LIT: case NK_TIME_LIT: case NK_TIMESTAMP_LIT:
      return true;
    default:
      return false;
  }
}

// Null means the kind is no two-sided operator, and Translate then refuses the node. NK_NOT_GT and
// NK_NOT_LT come out as <= and >=.
const char* OperatorOf(int kind) {
  switch (kind) {
    case NK_EQ: return " = ";
    case NK_NE: return " != ";
    case NK_LT: case NK_NOT_GT: return kind == NK_LT ? " < " : " <= ";
    case NK_GT: case NK_NOT_LT: return kind == NK_GT ? " > " : " >= ";
    case NK_LE: return " <= ";
    case NK_GE: return " >= ";
    case NK_AND: return " & ";
    case NK_OR: return " | ";
    case NK_PLUS: return " + ";
    case NK_MINUS: return " - ";
    case NK_MUL: return " * ";
    case NK_DIV: return " / ";
    default: return nullptr;
  }
}

// The formula of one node inside a condition or expression.
std::string Translate(const ParseTree& t, NodeId n) {
  const ParseNode& node = t.at(n);
  if (IsLiteral(node.kind)) {
    const std::string text = LeafText(t, n);
    switch (node.kind) {
      case NK_CHAR_LIT: case NK_VARCHAR_LIT: return Quoted(text);
      case NK_DATE_LIT: case NK_TIME_LIT: case NK_TIMESTAMP_LIT: return "@TextToTime(" + Quoted(text) + ")";
      default: return text;
    }
  }
  std::vector<NodeId> kids = KidsOf(t, n);
  switch (node.kind) {
    case NK_SCALAR_EXP:
      if (kids.size() != 1) throw Unsupported{};
      return Translate(t, kids[0]);
    case NK_COLUMN_NAME:
      if (kids.size() != 1) throw Unsupported{};
      return LeafText(t, kids[0]);
    case NK_DOT:  // a qualified column: the item is named by the column alone
      if (kids.size() != 2) throw Unsupported{};
      return Translate(t, kids[1]);
    case NK_NOT:
      if (kids.size() != 1) throw Unsupported{};
      return "!(" + Translate(t, kids[0]) + ")";
    case NK_UNARY_MINUS:
      if (kids.size() != 1) throw Unsupported{};
      // The parentheses keep nested signs apart: minus over minus over 5 gives -(-(5)), not --5.
      return "-(" + Translate(t, kids[0]) + ")";
    case NK_UNARY_PLUS:
      if (kids.size() != 1) throw Unsupported{};
      return Translate(t, kids[0]);
    case NK_IS: {
      // IS(column, NULL) or IS(column, NOT NULL): a missing item reads as "".
      if (kids.size() != 2) throw Unsupported{};
      int16_t what = t.at(kids[1]).kind;
      if (what != NK_NULL && what != NK_NOT_NULL) throw Unsupported{};
      return Translate(t, kids[0]) + (what == NK_NOT_NULL ? " != \"\"" : " = \"\"");
    }
    default:
      break;
  }
  const char* op = OperatorOf(node.kind);
  if (!op || kids.size() != 2) throw Unsupported{};
  // Each operation gets its own parentheses, so the grouping of the tree survives whatever the
  // operators' precedence: A > 1 AND B < 2 gives ((A > 1) & (B < 2)).
  return "(" + Translate(t, kids[0]) + op + Translate(t, kids[1]) + ")";
}

FormulaText Guarded(const ParseTree& t, NodeId n, bool bareLiteral) {
  FormulaText out;
  try {
    // The wrappers must go before the literal tests below, or a wrapped 5 would not be seen as a
    // literal.
    NodeId at = n;
    while (at != kNone && t.at(at).kind == NK_SCALAR_EXP && t.at(at).kidCount == 1) at = t.at(at).first;
    if (at == kNone) throw Unsupported{};
    // A negative number is a literal under a sign.
    NodeId signed_ = at;
    // For a DEFAULT of -5, at stays on the minus and signed_ moves to the 5, which gives -5;
    // without bareLiteral the same tree gives -(5). In a DEFAULT, a minus over anything but a
    // number literal is refused.
    if (bareLiteral && t.at(at).kind == NK_UNARY_MINUS && t.at(at).kidCount == 1) {
      signed_ = t.at(at).first;
      int16_t k = t.at(signed_).kind;
      if (k != NK_INT_LIT && k != NK_NUMERIC_LIT && k != NK_FLOAT_LIT && k != NK_REAL_LIT) throw Unsupported{};
    }
    if (bareLiteral && IsLiteral(t.at(signed_).kind)) {
      // A DEFAULT is a formula of its own: a text is a quoted formula
      // string, never a field name or a function; a number stays a number.
      const int16_t k = t.at(signed_).kind;
      if (k == NK_CHAR_LIT || k == NK_VARCHAR_LIT || k == NK_DATE_LIT || k == NK_TIME_LIT || k == NK_TIMESTAMP_LIT)
        out.text = Translate(t, signed_);
      else
        out.text = (signed_ != at ? "-" : "") + LeafText(t, signed_);
    } else {
      out.text = Translate(t, at);
    }
  } catch (const Unsupported&) {
    out.messageId = kMsgUnrecognizedNode;
    out.text.clear();
  }
  return out;
}

}  // namespace

// Only defaultValue passes true for bareLiteral; expressions and conditions share one translation.
DefinitionFormulas BuiltinDefinitionFormulas() {
  DefinitionFormulas f;
  f.defaultValue = [](const ParseTree& t, NodeId n) { return Guarded(t, n, true); };
  f.expression = [](const ParseTree& t, NodeId n) { return Guarded(t, n, false); };
  f.condition = [](const ParseTree& t, NodeId n) { return Guarded(t, n, false); };
  return f;
}

}  // namespace tqnsql
