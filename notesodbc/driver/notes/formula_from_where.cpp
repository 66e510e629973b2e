// FormulaFromWhere and its helpers (formula_from_where.h). Values are written
// from what they mean, never as the caller typed them: numbers from their
// parsed value, texts as escaped string literals, dates in the local form the
// Notes layer reads back, so no value can change the formula around it.
#include "notesodbc/driver/notes/formula_from_where.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "notesodbc/driver/notes/datetime.h"
#include "notesodbc/engine/constrainer_scope.h"
#include "notesodbc/engine/values.h"

namespace tqnsql {

namespace {

// SQL type codes the translation tells apart.
constexpr int16_t kChar = 1, kVarchar = 12, kLongVarchar = -1, kInteger = 4, kNumeric = 2, kFloat = 6,
                  kDouble = 8, kDate = 9, kTime = 10, kTimestamp = 11;

constexpr uint16_t kRichText = 3;

int Refuse(FormulaContext& c, unsigned messageId = kMsgUnrecognizedNode, const std::string& argument = {}) {
  if (c.messageId == 0) {
    c.messageId = messageId;
    c.argument = argument;
  }
  return -1;
}

const ParseNode& N(const FormulaContext& c, NodeId n) { return c.tree.at(n); }
int16_t Kind(const FormulaContext& c, NodeId n) { return n == kNone ? int16_t(-1) : N(c, n).kind; }

// The expression under an operand: a SCALAR EXP stands for its first child.
NodeId Under(const FormulaContext& c, NodeId n) {
  while (n != kNone && Kind(c, n) == NK_SCALAR_EXP) n = NodeKid(c.tree, n, 1);
  return n;
}

const std::string& LeafText(const FormulaContext& c, NodeId n) {
  static const std::string empty;
  const std::string* s = N(c, n).kidCount == 0 ? c.tree.pool.Get(N(c, n).first) : nullptr;
  return s ? *s : empty;
}

bool IsLiteralKind(int16_t k) {
  switch (k) {
    case NK_CHAR_LIT: case NK_VARCHAR_LIT: case NK_INT_LIT: case NK_NUMERIC_LIT: case NK_FLOAT_LIT:
    case NK_DATE_LIT: case NK_TIME_LIT: case NK_TIMESTAMP_LIT: return true;
    default: return false;
  }
}

int16_t LiteralType(int16_t kind) {
  switch (kind) {
    case NK_CHAR_LIT: return kChar;
    case NK_VARCHAR_LIT: return kVarchar;
    case NK_INT_LIT: return kInteger;
    case NK_NUMERIC_LIT: return kNumeric;
    case NK_FLOAT_LIT: return kDouble;
    case NK_DATE_LIT: return kDate;
    case NK_TIME_LIT: return kTime;
    case NK_TIMESTAMP_LIT: return kTimestamp;
    default: return 0;
  }
}

const FormulaParam* ParamOf(const FormulaContext& c, NodeId n) {
  int16_t level = N(c, n).level;
  if (level >= 0 || !c.param) return nullptr;
  return c.param(-int(level));
}

// The SQL type of an expression as its columns, literals and parameters give
// it: literals by their kind, so the answer does not wait for the typing of
// the tree.
int16_t ExprType(const FormulaContext& c, NodeId n) {
  n = Under(c, n);
  int16_t k = Kind(c, n);
  if (IsLiteralKind(k)) return LiteralType(k);
  switch (k) {
    case NK_DOT: return N(c, n).dataType;
    case NK_QUESTION_MARK: {
      const FormulaParam* p = ParamOf(c, n);
      return p ? p->sqlType : 0;
    }
    case NK_USER: return kChar;
    case NK_UNARY_MINUS: case NK_UNARY_PLUS: return ExprType(c, NodeKid(c.tree, n, 1));
    case NK_PLUS: case NK_MINUS: case NK_MUL: case NK_DIV: {
      int16_t l = ExprType(c, NodeKid(c.tree, n, 1)), r = ExprType(c, NodeKid(c.tree, n, 2));
      if (IsDateTimeType(l) && !IsDateTimeType(r) && k != NK_MUL && k != NK_DIV) return l;
      return kDouble;
    }
    default: return 0;
  }
}

bool PlainItemName(const std::string& s) {
  if (s.empty() || s.size() > 32) return false;
  auto start = [](unsigned char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_' || ch == '$'; };
  if (!start(s[0])) return false;
  for (unsigned char ch : s)
    if (!start(ch) && !(ch >= '0' && ch <= '9')) return false;
  static const char* const kReserved[] = {"SELECT", "FIELD", "DEFAULT", "ENVIRONMENT", "REM"};
  for (const char* r : kReserved)
    if (SameName(s, r)) return false;
  return true;
}

// The Notes item a column reads, when a formula may name it: a plain name of
// an item that holds one value (the list semantics of formulas differ from
// the engine's for several values), neither rich text nor an internal column.
bool ColumnItem(FormulaContext& c, NodeId dot, std::string* item) {
  NodeId columnName = Kind(c, dot) == NK_DOT ? NodeKid(c.tree, dot, 2) : dot;
  const std::string* name = columnName != kNone ? NodeKidString(c.tree, columnName) : nullptr;
  if (!name || N(c, dot).internal == 'Y' || IsInternalColumn(*name)) return false;
  *item = *name;
  if (c.catalog) {
    const Catalog& cat = *c.catalog;
    int rel = cat.FindRelation(c.relation);
    bool universal = rel >= 0 && cat.relations[size_t(rel)].relType == 'U';
    bool found = false;
    for (const SysField& f : cat.fields) {
      if (!f.live() || !SameName(f.fieldName, *name)) continue;
      if (f.relName.empty() || !(universal || SameRelationName(f.relName, c.relation))) continue;
      if (f.multiValue || f.notesKind == kRichText || f.isSystem) return false;
      const std::string& it = f.itemName.empty() ? f.fieldName : f.itemName;
      if (found && !SameName(it, *item)) return false;  // the universal relation: one item for every form
      *item = it;
      found = true;
    }
    if (!found) return false;
  }
  return PlainItemName(*item);
}

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char ch : text) {
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + "\"";
}

bool DateTimeConstant(const std::string& text, int16_t type) {
  switch (type) {
    case kDate: return text.size() == 10 && IsDateConstant(text.c_str());
    case kTime: return IsTimeConstant(text.c_str());
    case kTimestamp: return IsTimestampConstant(text.c_str());
    default: return false;
  }
}

// A value of a type as formula text; false when the text is no value of that
// type (a number that does not parse, a malformed date) or the type has no
// formula form.
bool ValueText(const std::string& text, int16_t type, std::string* out) {
  if (IsCharType(type)) {
    // A formula string ends at a NUL byte; no item holds one, so the engine
    // compares such a text itself.
    if (text.find('\0') != std::string::npos) return false;
    *out = Quoted(text);
    return true;
  }
  if (IsDateTimeType(type)) {
    if (!DateTimeConstant(text, type)) return false;
    std::string local = SqlToLocalText(text, type);
    if (local.empty() || local.find_first_of("[]\"") != std::string::npos) return false;
    *out = "[" + local + "]";
    return true;
  }
  if (IsNumericType(type)) {
    double d = 0;
    if (!ParseFloatText(text.c_str(), &d) || !std::isfinite(d)) return false;
    *out = FormulaNumber(d);
    return true;
  }
  return false;
}

// A character constant compared with a date/time operand is read as a value
// of that type when it has the constant's form. Against a date/time operand
// of another kind (a timestamp text against a DATE, a date against a
// TIMESTAMP) the engine compares by its own rules, which a formula comparing
// whole time values does not share: 0, no formula form, so the engine
// evaluates it.
int16_t ConstantType(int16_t own, int16_t partner, const std::string& text) {
  if (!IsDateTimeType(partner)) return own;
  if (IsCharType(own)) return DateTimeConstant(text, partner) ? partner : int16_t(0);
  if (IsDateTimeType(own) && own != partner) return 0;
  return own;
}

int WriteExpr(FormulaContext& c, NodeId n, std::string* buf, size_t size, int16_t partner);

bool IsArithmeticKind(int16_t k) {
  return k == NK_PLUS || k == NK_MINUS || k == NK_MUL || k == NK_DIV || k == NK_UNARY_MINUS || k == NK_UNARY_PLUS;
}

int WriteBinary(FormulaContext& c, NodeId n, const char* op, std::string* buf, size_t size) {
  if (AppendFormulaText(c, buf, size, "(") || WriteExpr(c, NodeKid(c.tree, n, 1), buf, size, 0) ||
      AppendFormulaText(c, buf, size, op) || WriteExpr(c, NodeKid(c.tree, n, 2), buf, size, 0) ||
      AppendFormulaText(c, buf, size, ")"))
    return -1;
  return 0;
}

int WriteExpr(FormulaContext& c, NodeId n, std::string* buf, size_t size, int16_t partner) {
  n = Under(c, n);
  if (n == kNone) return Refuse(c);
  int16_t k = Kind(c, n);
  if (k < NK_CHAR_LIT || k > NK_VARCHAR_LIT) return Refuse(c);
  std::string text;
  if (IsLiteralKind(k)) {
    const std::string& value = LeafText(c, n);
    if (!ValueText(value, ConstantType(LiteralType(k), partner, value), &text)) return Refuse(c);
    return AppendFormulaText(c, buf, size, text);
  }
  switch (k) {
    case NK_QUESTION_MARK: {
      const FormulaParam* p = ParamOf(c, n);
      // NULL compares as unknown in SQL but as a value in formulas: the engine keeps it.
      if (!p || p->null || !ValueText(p->text, ConstantType(p->sqlType, partner, p->text), &text)) return Refuse(c);
      return AppendFormulaText(c, buf, size, text);
    }
    case NK_DOT: case NK_COLUMN_NAME:
      if (!ColumnItem(c, n, &text)) return Refuse(c);
      if (c.asRowsRead) {
        int16_t type = N(c, n).dataType;
        if (IsCharType(type)) text = "@Implode(" + text + "; \";\")";
        else if (IsNumericType(type) || IsDateTimeType(type)) text = "@Subset(" + text + "; 1)";
        else return Refuse(c);
      }
      return AppendFormulaText(c, buf, size, text);
    case NK_USER:
      // The engine compares with the abbreviated form of the user's name.
      return AppendFormulaText(c, buf, size, "@Name([Abbreviate]; @UserName)");
    case NK_PLUS: case NK_MINUS: {
      int16_t l = ExprType(c, NodeKid(c.tree, n, 1)), r = ExprType(c, NodeKid(c.tree, n, 2));
      // Notes counts date differences and date offsets in seconds: only a
      // difference of two dates has a formula with the engine's meaning (days).
      bool dates = l == kDate && r == kDate && k == NK_MINUS;
      if (!dates && (IsDateTimeType(l) || IsDateTimeType(r))) return Refuse(c);
      // Inside another operator the day count is parenthesised whole, so
      // X / (d1 - d2) divides by days and not by seconds then by 86400.
      bool nested = dates && IsArithmeticKind(Kind(c, NodeParent(c.tree, n)));
      if ((nested && AppendFormulaText(c, buf, size, "(")) ||
          WriteBinary(c, n, k == NK_PLUS ? "+" : "-", buf, size))
        return -1;
      if (!dates) return 0;
      return AppendFormulaText(c, buf, size, nested ? "/86400)" : "/86400");
    }
    case NK_MUL: return WriteBinary(c, n, "*", buf, size);
    case NK_DIV: return WriteBinary(c, n, "/", buf, size);
    case NK_UNARY_MINUS:
      if (AppendFormulaText(c, buf, size, "-")) return -1;
      return WriteExpr(c, NodeKid(c.tree, n, 1), buf, size, partner);
    case NK_UNARY_PLUS: return WriteExpr(c, NodeKid(c.tree, n, 1), buf, size, partner);
    default: return Refuse(c);
  }
}

const char* ComparisonText(int16_t k) {
  switch (k) {
    case NK_EQ: case NK_IN: return " = ";
    case NK_NE: return " != ";
    case NK_LT: return " < ";
    case NK_LE: return " <= ";
    case NK_GT: return " > ";
    case NK_GE: return " >= ";
    case NK_NOT_LT: return " >= ";
    case NK_NOT_GT: return " <= ";
    default: return nullptr;
  }
}

bool ParentIsNot(const FormulaContext& c, NodeId n) { return Kind(c, NodeParent(c.tree, n)) == NK_NOT; }

int WriteBetween(FormulaContext& c, NodeId n, std::string* buf, size_t size) {
  NodeId value = NodeKid(c.tree, n, 1), low = NodeKid(c.tree, n, 2), high = NodeKid(c.tree, n, 3);
  int16_t t = ExprType(c, value);
  if (AppendFormulaText(c, buf, size, ParentIsNot(c, n) ? "!( " : "( ") || WriteExpr(c, low, buf, size, t) ||
      AppendFormulaText(c, buf, size, "<= ") || WriteExpr(c, value, buf, size, 0) ||
      AppendFormulaText(c, buf, size, " & ") || WriteExpr(c, value, buf, size, 0) ||
      AppendFormulaText(c, buf, size, " <= ") || WriteExpr(c, high, buf, size, t) ||
      AppendFormulaText(c, buf, size, " )"))
    return -1;
  return 0;
}

bool InCharacterForm(const FormulaContext& c, NodeId in, NodeId value) {
  NodeId def = NodeFindAncestor(c.tree, in, NK_FIELD_DEF, -1);
  if (def != kNone) {
    for (NodeId k = N(c, def).kidCount ? N(c, def).first : kNone; k != kNone; k = N(c, k).next)
      if (Kind(c, k) == NK_TYPE_CHAR || Kind(c, k) == NK_TYPE_VARCHAR) return true;
    return false;
  }
  return IsCharType(ExprType(c, value));
}

int WriteInList(FormulaContext& c, NodeId n, std::string* buf, size_t size) {
  NodeId value = NodeKid(c.tree, n, 1), list = NodeKid(c.tree, n, 2);
  int16_t t = ExprType(c, value);
  if (ParentIsNot(c, n) && AppendFormulaText(c, buf, size, "! ")) return -1;
  bool chars = InCharacterForm(c, n, value);
  if (AppendFormulaText(c, buf, size, chars ? "@Member( " : " ( ")) return -1;
  if (chars && (WriteExpr(c, value, buf, size, 0) || AppendFormulaText(c, buf, size, "; "))) return -1;
  bool first = true;
  for (NodeId v = N(c, list).kidCount ? N(c, list).first : kNone; v != kNone; v = N(c, v).next) {
    if (!first && AppendFormulaText(c, buf, size, chars ? ": " : " | ")) return -1;
    first = false;
    if (!chars && (WriteExpr(c, value, buf, size, 0) || AppendFormulaText(c, buf, size, " = "))) return -1;
    if (WriteExpr(c, v, buf, size, t)) return -1;
  }
  return AppendFormulaText(c, buf, size, chars ? ")" : " ) ");
}

int WriteLike(FormulaContext& c, NodeId n, std::string* buf, size_t size) {
  NodeId value = NodeKid(c.tree, n, 1), pattern = Under(c, NodeKid(c.tree, n, 2));
  NodeId escape = NodeKid(c.tree, n, 3);
  // Only the default escape character has a formula form.
  if (escape != kNone && N(c, escape).kidCount > 0) return Refuse(c);
  std::string text;
  if (Kind(c, pattern) == NK_CHAR_LIT || Kind(c, pattern) == NK_VARCHAR_LIT) {
    text = LeafText(c, pattern);
  } else if (Kind(c, pattern) == NK_QUESTION_MARK) {
    const FormulaParam* p = ParamOf(c, pattern);
    if (!p || p->null || !IsCharType(p->sqlType)) return Refuse(c);
    text = p->text;
  } else {
    // USER as a pattern: its wildcards are not known before the run.
    return Refuse(c);
  }
  if (ParentIsNot(c, n) && AppendFormulaText(c, buf, size, "! ")) return -1;
  if (AppendFormulaText(c, buf, size, "@Matches( ") || WriteExpr(c, value, buf, size, 0) ||
      AppendFormulaText(c, buf, size, "; ") || AppendFormulaText(c, buf, size, Quoted(MatchesPatternFromLike(text))) ||
      AppendFormulaText(c, buf, size, " )"))
    return -1;
  return 0;
}

int WriteIs(FormulaContext& c, NodeId n, std::string* buf, size_t size) {
  NodeId value = Under(c, NodeKid(c.tree, n, 1));
  // @IsAvailable asks for an item, so only a column can be tested.
  if (Kind(c, value) != NK_DOT && Kind(c, value) != NK_COLUMN_NAME) return Refuse(c);
  bool isNull = Kind(c, NodeKid(c.tree, n, 2)) == NK_NULL;
  std::string item;
  if (!ColumnItem(c, value, &item)) return Refuse(c);
  if ((isNull && AppendFormulaText(c, buf, size, "! ")) || AppendFormulaText(c, buf, size, "@IsAvailable( ") ||
      AppendFormulaText(c, buf, size, item) || AppendFormulaText(c, buf, size, " ) "))
    return -1;
  return 0;
}

}  // namespace

int AppendFormulaText(FormulaContext& c, std::string* buffer, size_t size, const std::string& text) {
  if (buffer->size() + text.size() < size) {
    *buffer += text;
    return 0;
  }
  return Refuse(c, kMsgFormulaTooLong);
}

std::string FormulaNumber(double value) {
  if (value == 0) return "0";  // also -0
  char text[64];
  auto r = std::to_chars(text, text + sizeof text, value);
  std::string s(text, r.ptr);
  return value < 0 ? "(" + s + ")" : s;
}

std::string MatchesPatternFromLike(const std::string& like) {
  std::string out;
  for (size_t i = 0; i < like.size(); ++i) {
    char ch = like[i];
    if (ch == '%') {
      out += '*';
      continue;
    }
    if (ch == '_') {
      out += '?';
      continue;
    }
    if (ch == '\\') {
      if (i + 1 == like.size()) break;  // a trailing escape stands for nothing
      ch = like[++i];
    }
    if (std::strchr("?*{}+!\\[]-", ch)) out += '\\';
    out += ch;
  }
  return out;
}

int FormulaFromExpr(FormulaContext& c, NodeId expression, std::string* buffer, size_t size) {
  return WriteExpr(c, expression, buffer, size, 0);
}

int FormulaFromComparison(FormulaContext& c, NodeId comparison, std::string* buffer, size_t size) {
  const char* op = ComparisonText(Kind(c, comparison));
  NodeId left = NodeKid(c.tree, comparison, 1), right = NodeLastKid(c.tree, comparison);
  if (!op || left == kNone || right == kNone) return Refuse(c);
  if (WriteExpr(c, left, buffer, size, ExprType(c, right)) || AppendFormulaText(c, buffer, size, op) ||
      WriteExpr(c, right, buffer, size, ExprType(c, left)))
    return -1;
  return 0;
}

int FormulaFromWhere(FormulaContext& c, NodeId n, std::string* buf, size_t size) {
  if (n == kNone || !c.tree.valid(n)) return Refuse(c);
  int16_t k = Kind(c, n);
  switch (k) {
    case NK_AND: case NK_OR:
      if (AppendFormulaText(c, buf, size, "(") || FormulaFromWhere(c, NodeKid(c.tree, n, 1), buf, size) ||
          AppendFormulaText(c, buf, size, k == NK_AND ? " & " : " | ") ||
          FormulaFromWhere(c, NodeKid(c.tree, n, 2), buf, size) || AppendFormulaText(c, buf, size, ")"))
        return -1;
      return 0;
    case NK_NOT: {
      NodeId child = NodeKid(c.tree, n, 1);
      int16_t ck = Kind(c, child);
      if (ck != NK_BETWEEN && ck != NK_IN && ck != NK_LIKE && AppendFormulaText(c, buf, size, "! ")) return -1;
      return FormulaFromWhere(c, child, buf, size);
    }
    case NK_BETWEEN: return WriteBetween(c, n, buf, size);
    case NK_IN:
      if (Kind(c, NodeKid(c.tree, n, 2)) == NK_COMMA) return WriteInList(c, n, buf, size);
      return FormulaFromComparison(c, n, buf, size);  // a subquery: refused there
    case NK_IS: return WriteIs(c, n, buf, size);
    case NK_LIKE: return WriteLike(c, n, buf, size);
    default:
      if (ComparisonText(k)) return FormulaFromComparison(c, n, buf, size);
      return WriteExpr(c, n, buf, size, 0);
  }
}

}  // namespace tqnsql
