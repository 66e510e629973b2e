// Search conditions: AND, OR and NOT, the comparisons with their NULL rules,
// BETWEEN, IN lists, LIKE and IS, and the comparison of two values in the
// domain of their types (numbers as doubles, texts byte-wise, dates and times
// field by field). Predicates over subqueries are answered by the RowSource.
#include <cstring>

#include "notesodbc/engine/engine_error.h"
#include "notesodbc/engine/evaluate.h"
#include "notesodbc/engine/pattern.h"

namespace tqnsql {

namespace {

constexpr int16_t kDate = 9, kTime = 10, kTimestamp = 11;

bool IsComparisonKind(int kind) {
  switch (kind) {
    case NK_EQ: case NK_NE: case NK_LT: case NK_LE: case NK_GT: case NK_GE: case NK_NOT_LT: case NK_NOT_GT:
      return true;
    default:
      return false;
  }
}

// The truth of op over the sign of a comparison.
int ApplyOperator(int op, int c) {
  switch (op) {
    case NK_EQ: return c == 0;
    case NK_NE: return c != 0;
    case NK_LT: return c < 0;
    case NK_LE: case NK_NOT_GT: return c <= 0;
    case NK_GT: return c > 0;
    case NK_GE: case NK_NOT_LT: return c >= 0;
    default: RaisePhaseFailure(kMsgCodeGen);
  }
}

// The parts of a date, time or timestamp text.
struct DateTimeParts {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// A text without '-' is a time, with '-' and without ':' a date, with both a timestamp.
int16_t DateTimeKind(const std::string& text) {
  bool dash = text.find('-') != std::string::npos, colon = text.find(':') != std::string::npos;
  if (!dash) return kTime;
  return colon ? kTimestamp : kDate;
}

// Digits (at least one, at most max) into *v.
bool ReadField(const char*& p, int* v, int max) {
  int n = 0, digits = 0;
  while (*p >= '0' && *p <= '9') {
    if (++digits > max) return false;
    n = n * 10 + (*p++ - '0');
  }
  *v = n;
  return digits > 0;
}

bool ReadDate(const char*& p, DateTimeParts* d) {
  return ReadField(p, &d->year, 4) && *p++ == '-' && ReadField(p, &d->month, 2) && *p++ == '-' &&
         ReadField(p, &d->day, 2);
}

bool ReadTime(const char*& p, DateTimeParts* d) {
  if (!(ReadField(p, &d->hour, 2) && *p++ == ':' && ReadField(p, &d->minute, 2) && *p++ == ':' &&
        ReadField(p, &d->second, 2)))
    return false;
  if (*p == '.') {  // a fraction of a second takes no part in comparisons
    ++p;
    while (*p >= '0' && *p <= '9') ++p;
  }
  return true;
}

// The text read as the kind; false when it is not of that form.
bool ParseDateTimeText(const std::string& text, int16_t kind, DateTimeParts* d) {
  const char* p = text.c_str();
  bool ok = false;
  if (kind == kDate) ok = ReadDate(p, d);
  else if (kind == kTime) ok = ReadTime(p, d);
  else if (ReadDate(p, d) && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ok = ReadTime(++p, d);
  return ok && !*p;
}

// Field by field in the comparison kind: dates and timestamps from the year
// (a year below 100 counts from 1900), times from the hour.
int CompareDateTimeParts(const DateTimeParts& a, const DateTimeParts& b, int16_t kind) {
  if (kind != kTime) {
    int ya = a.year < 100 ? a.year + 1900 : a.year, yb = b.year < 100 ? b.year + 1900 : b.year;
    if (ya != yb) return ya - yb;
    if (a.month != b.month) return a.month - b.month;
    if (a.day != b.day) return a.day - b.day;
    if (kind == kDate) return 0;
  }
  if (a.hour != b.hour) return a.hour - b.hour;
  if (a.minute != b.minute) return a.minute - b.minute;
  return a.second - b.second;
}

// The sign of l against r as dates and times; false when they cannot be
// compared: a date against a time, or a text of neither form.
bool CompareDateTimes(const std::string& l, const std::string& r, int* c) {
  int16_t lk = DateTimeKind(l), rk = DateTimeKind(r);
  int16_t kind = lk == rk ? lk : lk == kTimestamp ? rk : rk == kTimestamp ? lk : 0;
  if (kind == 0) return false;
  DateTimeParts a, b;
  if (!ParseDateTimeText(l, lk, &a) || !ParseDateTimeText(r, rk, &b)) return false;
  *c = CompareDateTimeParts(a, b, kind);
  return true;
}

bool HasSubqueryBelow(const ParseTree& t, NodeId n) {
  return NodeFindNext(t, n, NK_SELECT_EXP, kNone) != kNone;
}

}  // namespace

int CompareValues(const EvalValue& l, const EvalValue& r, int op) {
  if (l.null || r.null) return kUnknown;
  int c = 0;
  if (l.numeric() || r.numeric()) {
    if (!l.numeric() || !r.numeric()) RaisePhaseFailure(kMsgIncompatibleComparison);
    c = l.number < r.number ? -1 : l.number > r.number ? 1 : 0;
  } else if (IsDateTimeType(l.type) || IsDateTimeType(r.type)) {
    if (!(IsDateTimeType(l.type) || IsCharType(l.type)) || !(IsDateTimeType(r.type) || IsCharType(r.type)))
      RaisePhaseFailure(kMsgIncompatibleComparison);
    if (!CompareDateTimes(l.text, r.text, &c)) return kUnknown;
  } else {
    if (!IsCharType(l.type) || !IsCharType(r.type)) RaisePhaseFailure(kMsgIncompatibleComparison);
    // Byte by byte over the whole texts: a NUL byte is part of a value.
    c = l.text.compare(r.text);
  }
  return ApplyOperator(op, c);
}

int Evaluator::Predicate(NodeId n) {
  int r = Condition(n);
  return r == kTrue ? 1 : 0;
}

int Evaluator::Condition(NodeId n) {
  if (n == kNone) return kTrue;
  const ParseNode& node = tree_.at(n);
  switch (node.kind) {
    case NK_AND:
      if (Predicate(NodeKid(tree_, n, 1)) == 0) return kFalse;
      return Predicate(NodeKid(tree_, n, 2));
    case NK_OR:
      if (Predicate(NodeKid(tree_, n, 1)) != 0) return kTrue;
      return Predicate(NodeKid(tree_, n, 2));
    case NK_NOT: {
      NodeId child = NodeKid(tree_, n, 1);
      // A negated subquery predicate is negated where the subquery is answered.
      if (HasSubqueryBelow(tree_, child)) return Predicate(child);
      return Predicate(child) == 0 ? kTrue : kFalse;
    }
    case NK_EXISTS:
      return rows_.SubqueryPredicate(tree_, n) ? kTrue : kFalse;
    case NK_IS: return Is(n);
    case NK_LIKE: return Like(n);
    case NK_BETWEEN: return Between(n);
    case NK_IN: {
      int right = tree_.at(NodeKid(tree_, n, 2)).kind;
      if (right == NK_SELECT_EXP) return rows_.SubqueryPredicate(tree_, n) ? kTrue : kFalse;
      return In(n);
    }
    case NK_WHERE_CLAUSE: case NK_HAVING:
      return node.kidCount ? Condition(NodeKid(tree_, n, 1)) : kTrue;
    default:
      if (!IsComparisonKind(node.kind)) RaisePhaseFailure(kMsgCodeGen);
      int right = tree_.at(NodeKid(tree_, n, 2)).kind;
      if (right == NK_SELECT_EXP || right == NK_ANY || right == NK_ALL)
        return rows_.SubqueryPredicate(tree_, n) ? kTrue : kFalse;
      return Comparison(n);
  }
}

// NULL on either side: != is true (as a formula over a missing item), every
// other comparison unknown.
int Evaluator::Comparison(NodeId n) {
  int op = tree_.at(n).kind;
  EvalValue l = Value(NodeKid(tree_, n, 1));
  if (l.null) return op == NK_NE ? kTrue : kUnknown;
  EvalValue r = Value(NodeKid(tree_, n, 2));
  if (r.null) return op == NK_NE ? kTrue : kUnknown;
  return CompareValues(l, r, op);
}

// low <= value <= high as written; a NULL low bound makes it false.
int Evaluator::Between(NodeId n) {
  EvalValue v = Value(NodeKid(tree_, n, 1));
  if (v.null) return kUnknown;
  EvalValue high = Value(NodeKid(tree_, n, 3));
  if (high.null) return kUnknown;
  EvalValue low = Value(NodeKid(tree_, n, 2));
  if (low.null) return kFalse;
  int a = CompareValues(v, low, NK_GE), b = CompareValues(v, high, NK_LE);
  if (a == kUnknown || b == kUnknown) return kUnknown;
  return a && b ? kTrue : kFalse;
}

// Every element is tested in order until one equals the value; a NULL
// element never matches, wherever it stands in the list.
int Evaluator::In(NodeId n) {
  EvalValue v = Value(NodeKid(tree_, n, 1));
  if (v.null) return kUnknown;
  NodeId list = NodeKid(tree_, n, 2);
  if (tree_.at(list).kind != NK_COMMA) return CompareValues(v, Value(list), NK_EQ);
  for (NodeId e = NodeKid(tree_, list, 1); e != kNone; e = tree_.at(e).next) {
    EvalValue element = Value(e);
    if (element.null) continue;
    if (CompareValues(v, element, NK_EQ) == kTrue) return kTrue;
  }
  return kFalse;
}

// A NULL value or pattern matches nothing; the escape character is the
// backslash unless an ESCAPE clause names one.
int Evaluator::Like(NodeId n) {
  EvalValue v = Value(NodeKid(tree_, n, 1));
  if (v.null) return kFalse;
  EvalValue pattern = Value(NodeKid(tree_, n, 2));
  if (pattern.null) return kFalse;
  if (v.numeric() || pattern.numeric()) RaisePhaseFailure(kMsgIncompatibleComparison);
  char escape = '\\';
  NodeId clause = NodeKid(tree_, n, 3);
  if (clause != kNone && tree_.at(clause).kidCount > 0) {
    const std::string* e = NodeKidString(tree_, clause);
    if (e && !e->empty()) escape = (*e)[0];
  }
  return MatchPattern(v.text.c_str(), pattern.text.c_str(), v.text.size(), escape) ? kTrue : kFalse;
}

int Evaluator::CompareWithSubquery(NodeId selectExp) {
  NodeId comparison = NodeParent(tree_, selectExp);
  if (comparison != kNone && (tree_.at(comparison).kind == NK_ANY || tree_.at(comparison).kind == NK_ALL))
    comparison = NodeParent(tree_, comparison);
  NodeId items = SelectItemsOf(tree_, selectExp);
  if (comparison == kNone || items == kNone) RaisePhaseFailure(kMsgCodeGen);
  int op = tree_.at(comparison).kind == NK_IN ? int(NK_EQ) : int(tree_.at(comparison).kind);
  if (!IsComparisonKind(op)) RaisePhaseFailure(kMsgCodeGen);
  int result;
  EvalValue l = Value(NodeKid(tree_, comparison, 1));
  if (l.null) {
    result = op == NK_NE ? kTrue : kUnknown;
  } else {
    EvalValue r = Value(NodeKid(tree_, items, 1));
    result = r.null ? (op == NK_NE ? kTrue : kUnknown) : CompareValues(l, r, op);
  }
  NodeId above = NodeParent(tree_, comparison);
  if (above != kNone && tree_.at(above).kind == NK_NOT) return result == kTrue ? kFalse : kTrue;
  return result;
}

size_t Evaluator::ValueSize(int16_t sqlType) const {
  switch (sqlType) {
    case 1: case 12: return limits_.maxVarcharLen + 1;
    case -1: return limits_.maxLongVarcharLen + 1;
    case 2: case 3: case 4: case 5: case 6: case 7: case 8: return 8;
    case kDate: return 11;
    case kTime: return 9;
    case kTimestamp: return 20;
    default: return 0;
  }
}

int Evaluator::Is(NodeId n) {
  EvalValue v = Value(NodeKid(tree_, n, 1));
  bool wantNull = tree_.at(NodeKid(tree_, n, 2)).kind == NK_NULL;
  return v.null == wantNull ? kTrue : kFalse;
}

}  // namespace tqnsql
