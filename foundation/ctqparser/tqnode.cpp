// Condition tree nodes: builders, operator texts, freeing, the debugging dump
// and the compact one-line form.
#include "foundation/ctqparser/tqnode.h"

#include <charconv>
#include <cinttypes>
#include <utility>
#include <vector>

namespace {

// A column that could be mistaken for another leaf is shown quoted: empty,
// not identifier-like, or spelt like the NULL leaf.
bool IsPlainName(const std::string& name) {
  // The scanner accepts "" as an identifier, so an empty column name can reach here. This test
  // also has to come before name[0] is examined.
  if (name.empty()) return false;
  // Setting bit 0x20 folds ASCII upper case to lower ('N' 0x4E becomes 'n' 0x6E), so NULL, Null
  // and null all match. Such a column prints as "Null" in double quotes, while the NULL leaf
  // prints bare.
  if (name.size() == 4 && (name[0] | 0x20) == 'n' && (name[1] | 0x20) == 'u' && (name[2] | 0x20) == 'l' &&
      (name[3] | 0x20) == 'l') {
    return false;
  }
  // Explicit ranges keep the result independent of the locale. Bytes of a multi-byte UTF-8
  // character match none of them, so a name containing one is quoted.
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '$'; };
  if (!letter(name[0])) return false;
  for (char c : name) {
    // Digits and '_' are accepted only after the first character. The '.' must pass because the
    // parser joins qualified names with it: table.col stays unquoted.
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '_' && c != '.') return false;
  }
  return true;
}

std::string ShortestNumber(double value) {
  // Without a precision argument, to_chars writes the fewest digits that read back as the same
  // double, so 42.0 gives 42 and 0.5 gives 0.5. That form always fits in 64 bytes. No terminator
  // is written, so the string is built from the pointer range.
  char buf[64];
  auto result = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, result.ptr);
}

void AppendText(std::string& out, const CTQNode* node) {
  switch (node->GetNodeType()) {
    case TQNODE_OPERATOR: {
      const std::string& display = node->GetOperatorString();
      // MakeOperator accepts any code; an unlisted one such as 999 has an empty display text and
      // prints as op999(...).
      out += display.empty() ? "op" + std::to_string(node->GetOperator()) : display;
      out += '(';
      if (node->GetLeft()) AppendText(out, node->GetLeft());
      // The comma belongs to the right child, so a unary minus over a prints as -(a), without a
      // dangling separator.
      if (node->GetRight()) {
        out += ',';
        AppendText(out, node->GetRight());
      }
      out += ')';
      return;
    }
    case TQNODE_COLUMN:
      if (IsPlainName(node->GetText())) {
        out += node->GetText();
      } else {
        out += '"' + node->GetText() + '"';
      }
      return;
    case TQNODE_PARAMETER:
      out += '?';
      return;
    case TQNODE_STRING:
      out += node->IsNullLiteral() ? "NULL" : "'" + node->GetText() + "'";
      return;
    case TQNODE_NUMBER:
      out += ShortestNumber(node->GetDouble());
      return;
    case TQNODE_INTEGER:
      // The suffix keeps an integer leaf apart from a number leaf: 42L against 42.
      out += std::to_string(node->GetLong()) + "L";
      return;
    case TQNODE_DATETIME:
      out += node->GetText();
      return;
    case TQNODE_CURDATE:
      out += "CURDATE()";
      return;
    case TQNODE_CURTIME:
      out += "CURTIME()";
      return;
    case TQNODE_NOW:
      out += "NOW()";
      return;
    case TQNODE_TIMESTAMPDIFF:
      out += "TIMESTAMPDIFF(" + std::to_string(node->GetOperator());
      // Unlike the operator case, a comma is written even for a missing child, so the argument
      // positions stay fixed: with only a first operand a, interval 4 gives TIMESTAMPDIFF(4,a,).
      for (const CTQNode* child : {node->GetLeft(), node->GetRight()}) {
        out += ',';
        if (child) AppendText(out, child);
      }
      out += ')';
      return;
    default:
      out += "node" + std::to_string(node->GetNodeType());
      return;
  }
}

void WalkLines(std::FILE* stream, const CTQNode* node) {
  if (node->GetLeft()) WalkLines(stream, node->GetLeft());
  // Borrowed from the node's own string, so it is valid only while the node lives unchanged.
  const char* text = node->GetText().c_str();
  switch (node->GetNodeType()) {
    case TQNODE_OPERATOR:
      std::fprintf(stream, "Node type Operator, %" PRId32 " \n", node->GetOperator());
      break;
    case TQNODE_COLUMN:
      std::fprintf(stream, "Node type ColumnRef, col <%s>\n", text);
      break;
    case TQNODE_PARAMETER:
      std::fprintf(stream, "Node type ParameterRef, val is <%s>\n", "?");
      break;
    case TQNODE_STRING:
      std::fprintf(stream, "Node type string literal, val is <%s>\n", node->IsNullLiteral() ? "NULL" : text);
      break;
    case TQNODE_NUMBER:
      std::fprintf(stream, "Node type numeric float, val is <%f>\n", node->GetDouble());
      break;
    case TQNODE_INTEGER:
      std::fprintf(stream, "Node type numeric long, val is <%" PRId32 ">\n", node->GetLong());
      break;
    case TQNODE_DATETIME:
      std::fprintf(stream, "Node type ODBCDateTimeLiteral, val is <%s>\n", text);
      break;
    default: {
      // The scalar functions have no line of their own in the dump format;
      // they are shown by name so that no node of the tree goes missing.
      std::string name = TQNodeToText(node);
      std::fprintf(stream, "Node type ScalarFunction, val is <%s>\n", name.c_str());
      break;
    }
  }
  if (node->GetRight()) WalkLines(stream, node->GetRight());
}

}  // namespace

CTQNode::CTQNode(TQLong nodeType, TQLong op) : m_operator(op), m_nodeType(nodeType) {}

// Iterative, so that freeing a long left-deep chain of AND/OR needs no deep
// recursion.
CTQNode::~CTQNode() {
  // Emptying both members first leaves their own destructors, which run after this body, nothing
  // to free.
  std::unique_ptr<CTQNode> pending[2] = {std::move(m_left), std::move(m_right)};
  std::vector<CTQNodePtr> stack;
  for (auto& child : pending) {
    if (child) stack.push_back(std::move(child));
  }
  while (!stack.empty()) {
    CTQNodePtr node = std::move(stack.back());
    stack.pop_back();
    // The children move to the stack before node goes out of scope at the end of this pass. Its
    // nested destructor therefore finds no children and returns at once, which keeps the call
    // depth constant whatever the tree's height.
    if (node->m_left) stack.push_back(std::move(node->m_left));
    if (node->m_right) stack.push_back(std::move(node->m_right));
  }
}

const std::string& TQOperatorText(TQLong op) {
  // Both statics live until program exit, so the returned reference stays valid for callers,
  // including on the empty fallback.
  static const std::string kEmpty;
  static const std::pair<TQLong, std::string> kTexts[] = {
      {TQOP_AND, "AND"},      {TQOP_IS, "IS"},     {TQOP_IS_NOT, "IS NOT"}, {TQOP_LIKE, "LIKE"},
      {TQOP_NOT, "NOT"},      {TQOP_OR, "OR"},     {TQOP_EQ, "="},          {TQOP_LT, "<"},
      {TQOP_GT, ">"},         {TQOP_PLUS, "+"},    {TQOP_MINUS, "-"},       {TQOP_TIMES, "*"},
      {TQOP_DIVIDE, "/"},     {TQOP_NOT_LIKE, "NOT LIKE"}, {TQOP_LE, "<="}, {TQOP_GE, ">="},
      {TQOP_NE, "<>"},
  };
  for (const auto& [code, text] : kTexts) {
    if (code == op) return text;
  }
  return kEmpty;
}

CTQNodePtr CTQNode::MakeOperator(TQLong op, CTQNodePtr left, CTQNodePtr right) {
  // The constructor is private, so std::make_unique cannot reach it; the builders call new and
  // hand the result straight to a CTQNodePtr.
  CTQNodePtr node(new CTQNode(TQNODE_OPERATOR, op));
  node->m_left = std::move(left);
  node->m_right = std::move(right);
  node->m_display = TQOperatorText(op);
  return node;
}

CTQNodePtr CTQNode::MakeColumn(std::string name) {
  CTQNodePtr node(new CTQNode(TQNODE_COLUMN, 0));
  node->m_text = std::move(name);
  return node;
}

CTQNodePtr CTQNode::MakeParameter() {
  CTQNodePtr node(new CTQNode(TQNODE_PARAMETER, 0));
  node->m_long = TQNODE_PARAMETER_CODE;
  return node;
}

CTQNodePtr CTQNode::MakeString(std::string text) {
  CTQNodePtr node(new CTQNode(TQNODE_STRING, 0));
  node->m_text = std::move(text);
  return node;
}

CTQNodePtr CTQNode::MakeNullLiteral() {
  CTQNodePtr node(new CTQNode(TQNODE_STRING, 0));
  // This code alone separates the NULL leaf from a string: MakeString("NULL") leaves m_long at 0,
  // so IsNullLiteral() is false and it prints as 'NULL'.
  node->m_long = TQNODE_NULL_CODE;
  return node;
}

CTQNodePtr CTQNode::MakeNumber(double value) {
  CTQNodePtr node(new CTQNode(TQNODE_NUMBER, 0));
  node->m_double = value;
  return node;
}

CTQNodePtr CTQNode::MakeInteger(TQLong value) {
  CTQNodePtr node(new CTQNode(TQNODE_INTEGER, 0));
  node->m_long = value;
  return node;
}

CTQNodePtr CTQNode::MakeDateTime(std::string escapeText) {
  CTQNodePtr node(new CTQNode(TQNODE_DATETIME, 0));
  node->m_text = std::move(escapeText);
  return node;
}

CTQNodePtr CTQNode::MakeFunction(TQLong kind) {
  CTQNodePtr node(new CTQNode(kind, 0));
  switch (kind) {
    case TQNODE_CURDATE: node->m_long = TQNODE_CURDATE_CODE; break;
    case TQNODE_CURTIME: node->m_long = TQNODE_CURTIME_CODE; break;
    case TQNODE_NOW: node->m_long = TQNODE_NOW_CODE; break;
    default: break;
  }
  return node;
}

CTQNodePtr CTQNode::MakeTimestampDiff(TQLong interval, CTQNodePtr first, CTQNodePtr second) {
  // The interval travels in the operator slot, but m_display stays empty because only MakeOperator
  // fills it.
  CTQNodePtr node(new CTQNode(TQNODE_TIMESTAMPDIFF, interval));
  node->m_left = std::move(first);
  node->m_right = std::move(second);
  return node;
}

// The node's destructor frees all descendants, so pass only the root. A unique_ptr that still held
// it would delete it a second time.
void FreeTheTree(CTQNode* root) { delete root; }

void TreeWalk(std::FILE* stream, const CTQNode* root) {
  if (stream == nullptr || root == nullptr) return;
  WalkLines(stream, root);
}

std::string TQNodeToText(const CTQNode* root) {
  std::string out;
  if (root) AppendText(out, root);
  return out;
}
