// Parser rules for queries (SELECT, query blocks, UNION, ORDER BY, FOR UPDATE
// OF, subqueries), search conditions, predicates, value expressions, literals
// and the ODBC escape clauses, with the tree each rule builds.
#include "notesodbc/engine/engine_error.h"
#include "notesodbc/engine/parser.h"

namespace tqnsql {

namespace {
// A name of 32 bytes passes and one of 33 raises 61443, in CheckColumnNameLength or in
// ParseColumnRef.
constexpr uint32_t kMaxColumnNameBytes = 32;
// Counts the digits alone, because a sign is a token of its own; an integer of 21 digits raises
// 61487.
constexpr uint32_t kMaxIntegerDigits = 20;
// Parentheses, NOT and signs nest the rules into each other; a text may nest
// them this deep, so that no statement can exhaust the stack of the parser or
// of the phases that walk its tree.
constexpr int kMaxNesting = 400;

// Relies on the comparison codes forming one range from TK_EQ to TK_GE. A token code added inside
// that range counts as a comparison and takes the default of MakeCompare unless it gets a case
// there.
bool IsComparisonToken(int code) { return code >= TK_EQ && code <= TK_GE; }

// Counts one level of nesting for as long as a rule runs.
class NestingGuard {
 public:
  explicit NestingGuard(int& depth) : depth_(depth) {
    // With depth_ at 400 the next guard makes it 401 and raises. The count is taken back first,
    // because the destructor does not run for an object whose constructor throws.
    if (++depth_ > kMaxNesting) {
      --depth_;
      RaisePhaseFailure(kMsgTooManyNodes);
    }
  }
  ~NestingGuard() { --depth_; }

 private:
  int& depth_;
};
}  // namespace

// The scanner works on the pool of the tree being built, so the value of a token can go straight
// into a leaf and be looked up in tree_.pool later. The tree must outlive the parser.
Parser::Parser(ParseTree& tree, std::string text, const ParseLimits& limits)
    : tree_(tree), scanner_(std::move(text), tree.pool, limits.maxLongVarcharLen), limits_(limits) {}

// Leaves by an exception that ParseStatement catches, so no rule goes on after it. This is why a
// switch whose default raises needs no value behind it.
void Parser::ParseError(unsigned messageId) const { RaisePhaseFailure(messageId); }

// Checks the current token and moves past it, while Require checks and stays. A rule returns with
// T() on the first token it did not consume, so its caller can test that token at once.
void Parser::Expect(int code, unsigned messageId) {
  if (T() != code) ParseError(messageId);
  Read();
}

void Parser::Require(int code, unsigned messageId) const {
  if (T() != code) ParseError(messageId);
}

NodeId Parser::Wrap1(int kind, NodeId child) {
  NodeId n = Make(kind);
  Append(n, child);
  return n;
}

// Looks at the current token and so has to run before ParseIdentifier reads on. A token that is no
// identifier passes here and is refused there with 61450.
void Parser::CheckColumnNameLength() const {
  if (T() == TK_C_ID && Current().length > kMaxColumnNameBytes) ParseError(61443);
}

// A leaf has no kids, so its first field carries the pool id of the token's text, where an inner
// node keeps its first kid. Call it before Read(), while the token is still current.
NodeId Parser::ValueLeaf(int kind, int32_t length) {
  NodeId n = Make(kind);
  tree_.at(n).first = Current().value;
  tree_.at(n).length = length;
  return n;
}

// ---- queries

NodeId Parser::ParseSelectStatement() {
  // Builds SELECT(query, tail). The tail is present in either case: FOR_UPDATE_OF when that clause
  // follows the query, otherwise ORDER_ITEMS, which stays empty without ORDER BY.
  NodeId select = Make(NK_SELECT);
  NodeId query = ParseQueryExpression();
  NodeId tail;
  if (T() == TK_FOR) {
    tail = ParseForUpdateOf();
    if (T() == TK_ORDER) ParseError(61476);
  } else {
    tail = ParseOrderBy();
    if (T() == TK_FOR) ParseError(61476);
  }
  Append(select, query);
  Append(select, tail);
  return select;
}

// Folds a chain of terms to the left and hangs each right-hand term below its quantifier: A UNION
// B UNION ALL C becomes UNION(UNION(A, DISTINCT(B)), ALL(C)). A single term comes back without a
// UNION node.
NodeId Parser::ParseQueryExpression() {
  NodeId left = ParseQueryTerm();
  while (T() == TK_UNION) {
    NodeId u = Make(NK_UNION);
    Append(u, left);
    Read();
    NodeId quantifier;
    if (T() == TK_ALL) {
      quantifier = Make(NK_ALL);
      Read();
    } else {
      quantifier = Make(NK_DISTINCT);
    }
    Append(u, quantifier);
    Append(quantifier, ParseQueryTerm());
    left = u;
  }
  return left;
}

NodeId Parser::ParseQueryTerm() {
  if (T() == TK_LPAREN) {
    // Parentheses leave no node of their own; they only change the grouping. In A UNION (B UNION
    // C) the inner UNION ends up whole below the quantifier of the outer one.
    NestingGuard guard(depth_);
    Read();
    NodeId q = ParseQueryExpression();
    Expect(TK_RPAREN, 61452);
    return q;
  }
  // A query term is a select block: whatever else stands here is no query.
  Require(TK_SELECT, 61467);
  Read();
  return ParseSelectBlock();
}

// Starts with T() behind SELECT, which the caller has read. Each clause rule returns a node even
// when its clause is absent, so the block has five kids whatever the text leaves out.
NodeId Parser::ParseSelectBlock() {
  NodeId block = Make(NK_SELECT_EXP);
  NodeId clause = ParseSelectClause();
  NodeId from = ParseFrom();
  NodeId where = ParseWhere();
  NodeId group = ParseGroupBy();
  NodeId having = ParseHaving();
  // The kids go in as FROM, select clause, WHERE, GROUP BY and HAVING, which is not the order of
  // the text. SelectItemsOf takes kid 2 for the select clause, so a new order must be carried over
  // there and into ParseSubquery.
  for (NodeId part : {from, clause, where, group, having}) Append(block, part);
  return block;
}

// Nests the list below the quantifier: SELECT DISTINCT a gives
// SELECT_CLAUSE(DISTINCT(SELECT_ITEMS(...))). ALL and no word at all both give SELCLS_ALL, and a
// bare * puts STAR where SELECT_ITEMS would be.
NodeId Parser::ParseSelectClause() {
  NodeId clause = Make(NK_SELECT_CLAUSE);
  NodeId quantifier;
  if (T() == TK_DISTINCT) {
    quantifier = Make(NK_DISTINCT);
    Read();
  } else {
    quantifier = Make(NK_SELCLS_ALL);
    if (T() == TK_ALL) Read();
  }
  NodeId list;
  if (T() == TK_STAR) {
    list = Make(NK_STAR);
    Read();
  } else {
    list = Make(NK_SELECT_ITEMS);
    for (;;) {
      Append(list, ParseSelectItem());
      if (T() != TK_COMMA) break;
      Read();
    }
  }
  Append(quantifier, list);
  Append(clause, quantifier);
  return clause;
}

NodeId Parser::ParseSelectItem() {
  if (T() == TK_C_ID) {
    Read();  // one token of look-ahead: t.* is a DOT* item
    bool dotStar = T() == TK_DOT_STAR;
    // The identifier must be current again for both outcomes: ParseTableName takes it as the table
    // of t.*, and ParseAdditive starts its expression on it.
    scanner_.ScanPushBack();
    if (dotStar) {
      NodeId item = Make(NK_DOT_STAR);
      Append(item, ParseTableName());
      Read();  // past ".*"
      return item;
    }
  }
  return Wrap1(NK_SCALAR_EXP, ParseAdditive());
}

NodeId Parser::ParseFrom() {
  Require(TK_FROM, 61453);
  NodeId from = Make(NK_FROM_CLAUSE);
  // The loop is entered with FROM current, so its Read steps over FROM in the first round and over
  // a comma in later ones. The loops for GROUP BY, ORDER BY and FOR UPDATE OF work the same way.
  do {
    Read();
    NodeId item = Make(NK_FROM_ITEM);
    Append(item, ParseTableName());
    Append(item, ParseAlias());
    Append(from, item);
  } while (T() == TK_COMMA);
  return from;
}

NodeId Parser::ParseWhere() {
  // An absent clause gives an empty node that keeps WHERE at its place among the kids of the
  // block; a reader tells it by its kid count of 0.
  if (T() != TK_WHERE) return Make(NK_WHERE_CLAUSE);
  Read();
  if (T() == TK_CURRENT) {
    Read();
    Require(TK_OF, 61475);
    // The positioned form has a kind of its own: WHERE CURRENT OF c gives
    // WHERE_CURRENT_OF(CURSOR_NAME(ID)). Code that reads the WHERE kid must look at its kind
    // before it takes the kid for a condition.
    NodeId w = Make(NK_WHERE_CURRENT_OF);
    Read();
    Append(w, Wrap1(NK_CURSOR_NAME, ParseIdentifier()));
    return w;
  }
  NodeId w = Make(NK_WHERE_CLAUSE);
  Append(w, ParseSearchCondition());
  return w;
}

// Takes columns only. GROUP BY a + 1 yields the column a and stops at the plus sign, which a later
// check of the statement then refuses.
NodeId Parser::ParseGroupBy() {
  NodeId group = Make(NK_GROUP_BY);
  if (T() == TK_GROUP) {
    Read();
    Require(TK_BY, 61454);
    do {
      Read();
      Append(group, ParseColumnRef());
    } while (T() == TK_COMMA);
  }
  return group;
}

NodeId Parser::ParseHaving() {
  NodeId having = Make(NK_HAVING);
  if (T() == TK_HAVING) {
    Read();
    Append(having, ParseSearchCondition());
  }
  return having;
}

NodeId Parser::ParseOrderBy() {
  NodeId items = Make(NK_ORDER_ITEMS);
  if (T() != TK_ORDER) return items;
  Read();
  Require(TK_BY, 61454);
  do {
    Read();
    NodeId item = Make(NK_ORDER_ITEM);
    // A sort key is a column or an unsigned integer, as in ORDER BY 2. With ORDER BY a + 1 the key
    // is a, and the plus sign then raises 61481 below.
    if (T() == TK_C_ID) Append(item, ParseColumnRef());
    else if (T() == TK_C_INTEGER) Append(item, ParseIntegerLiteral());
    else ParseError(61457);
    if (T() == TK_ASC || T() == TK_DESC) {
      Append(item, Make(T() == TK_ASC ? NK_ASC : NK_DESC));
      Read();
    } else if (T() == TK_COMMA || T() == TK_SEMICOLON) {
      // A missing direction is written out as ASC, so an ORDER_ITEM has two kids in every case.
      // The semicolon is there even if the user typed none, because ParseStatement appends one.
      Append(item, Make(NK_ASC));
    } else {
      ParseError(61481);
    }
    Append(items, item);
  } while (T() == TK_COMMA);
  return items;
}

NodeId Parser::ParseForUpdateOf() {
  NodeId f = Make(NK_FOR_UPDATE_OF);
  Read();
  Require(TK_UPDATE, 61474);
  Read();
  Require(TK_OF, 61475);
  do {
    Read();
    Append(f, ParseColumnRef());
  } while (T() == TK_COMMA);
  return f;
}

// Builds the shape of ParseSelectBlock with exactly one select item: SELECT a, b fails at the
// comma, where ParseFrom wants FROM, and SELECT * fails in ParsePrimary. It starts on SELECT
// itself, while ParseSelectBlock starts behind it.
NodeId Parser::ParseSubquery() {
  NodeId block = Make(NK_SELECT_EXP);
  NodeId clause = Make(NK_SELECT_CLAUSE);
  Read();  // past SELECT
  NodeId quantifier;
  if (T() == TK_DISTINCT) {
    quantifier = Make(NK_DISTINCT);
    Read();
  } else {
    quantifier = Make(NK_SELCLS_ALL);
    if (T() == TK_ALL) Read();
  }
  NodeId items = Make(NK_SELECT_ITEMS);
  Append(items, Wrap1(NK_SCALAR_EXP, ParseAdditive()));
  Append(quantifier, items);
  Append(clause, quantifier);
  NodeId from = ParseFrom();
  NodeId where = ParseWhere();
  NodeId group = ParseGroupBy();
  NodeId having = ParseHaving();
  for (NodeId part : {from, clause, where, group, having}) Append(block, part);
  return block;
}

// ---- search conditions and predicates

NodeId Parser::ParseSearchCondition() {
  // The loosest level of a condition: OR joins AND groups, and AND joins NOT terms. So a = 1 OR b
  // = 2 AND c = 3 becomes OR(a = 1, AND(b = 2, c = 3)), and a chain of ORs nests to the left.
  NodeId left = ParseAndCondition();
  while (T() == TK_OR) {
    NodeId o = Make(NK_OR);
    Read();
    NodeId right = ParseAndCondition();
    Append(o, left);
    Append(o, right);
    left = o;
  }
  return left;
}

NodeId Parser::ParseAndCondition() {
  NodeId left = ParseNotCondition();
  while (T() == TK_AND) {
    NodeId a = Make(NK_AND);
    Read();
    NodeId right = ParseNotCondition();
    Append(a, left);
    Append(a, right);
    left = a;
  }
  return left;
}

// NOT takes the one predicate behind it, so NOT a = 1 AND b = 2 becomes AND(NOT(a = 1), b = 2).
// The rule calls itself for NOT NOT, and the guard counts a level for each.
NodeId Parser::ParseNotCondition() {
  if (T() != TK_NOT) return ParsePredicate();
  NestingGuard guard(depth_);
  NodeId n = Make(NK_NOT);
  Read();
  Append(n, ParseNotCondition());
  return n;
}

// The query of EXISTS goes through ParseSelectBlock and may have * or several items, unlike the
// subqueries of a comparison or of IN, which go through ParseSubquery.
NodeId Parser::ParsePredicate() {
  if (T() != TK_EXISTS) return ParseComparison();
  NodeId e = Make(NK_EXISTS);
  Read();
  Require(TK_LPAREN, 61451);
  Read();
  Require(TK_SELECT, 61467);
  Read();
  Append(e, ParseSelectBlock());
  Expect(TK_RPAREN, 61452);
  return e;
}

NodeId Parser::MakeCompare(int code) {
  switch (code) {
    case TK_EQ: return Make(NK_EQ);
    // Three spellings of "not equal" share one kind. The "not less" and "not greater" tokens keep
    // kinds apart from GE and LE, so code that switches on comparisons has to handle them too.
    case TK_NE: case TK_LTGT: case TK_GTLT: return Make(NK_NE);
    case TK_LT: return Make(NK_LT);
    case TK_NOT_LT: return Make(NK_NOT_LT);
    case TK_LE: return Make(NK_LE);
    case TK_GT: return Make(NK_GT);
    case TK_NOT_GT: return Make(NK_NOT_GT);
    case TK_GE: return Make(NK_GE);
    default: return Make(NK_EQ);  // "=!" is in the token table but never scanned
  }
}

// BETWEEN, IN or LIKE with value as its first operand; T is the keyword.
NodeId Parser::ParseRangeForm(NodeId value) {
  // ParseAdditive stops at AND, which leaves the first AND to this form. In x BETWEEN 1 AND 5 AND
  // y = 2 the bounds are 1 and 5, and the second AND goes back to ParseAndCondition.
  if (T() == TK_BETWEEN) {
    NodeId b = Make(NK_BETWEEN);
    Append(b, value);
    Read();
    Append(b, Wrap1(NK_SCALAR_EXP, ParseAdditive()));
    Expect(TK_AND, 61455);
    Append(b, Wrap1(NK_SCALAR_EXP, ParseAdditive()));
    return b;
  }
  if (T() == TK_IN) {
    NodeId in = Make(NK_IN);
    Append(in, value);
    Read();
    // The parenthesis decides the form: with it the second kid is a COMMA list or a SELECT_EXP,
    // without it a single value.
    if (T() == TK_LPAREN) {
      Append(in, ParseInList());
    } else {
      Append(in, Wrap1(NK_SCALAR_EXP, ParseAdditive()));
      tree_.at(in).kind = NK_EQ;  // x IN 5 is x = 5
    }
    return in;
  }
  NodeId like = Make(NK_LIKE);
  Append(like, value);
  Read();
  Append(like, Wrap1(NK_SCALAR_EXP, ParseAdditive()));
  // The ESCAPE node is made with or without the clause, so LIKE has three kids: value, pattern and
  // escape.
  NodeId escape = Make(NK_ESCAPE);
  if (T() == TK_ESCAPE) {
    Read();
    Append(escape, ParseEscapeChar());
  }
  Append(like, escape);
  return like;
}

// Reads one value and lets the token behind it choose the predicate. x NOT IN (1, 2) becomes
// NOT(IN(x, list)), the same shape that NOT x IN (1, 2) gets from ParseNotCondition.
NodeId Parser::ParseComparison() {
  NodeId s = Make(NK_SCALAR_EXP);
  NodeId v = ParseAdditive();
  NodeId result;
  int t = T();
  if (IsComparisonToken(t) && t != TK_EQBANG) {
    result = MakeCompare(t);
    Append(result, s);
    Read();
    ParseComparisonRight(result);
  } else if (t == TK_BETWEEN || t == TK_IN || t == TK_LIKE) {
    result = ParseRangeForm(s);
  } else if (t == TK_IS) {
    result = Make(NK_IS);
    Append(result, s);
    Read();
    // The negation goes into the second kid and makes no NOT node: x IS NOT NULL becomes IS(x,
    // NOT_NULL).
    if (T() == TK_NOT) {
      Read();
      Require(TK_NULL, 61484);
      Append(result, Make(NK_NOT_NULL));
    } else {
      Require(TK_NULL, 61461);
      Append(result, Make(NK_NULL));
    }
    Read();
  } else if (t == TK_NOT) {
    result = Make(NK_NOT);
    Read();
    if (T() != TK_BETWEEN && T() != TK_IN && T() != TK_LIKE) ParseError(61456);
    Append(result, ParseRangeForm(s));
  } else {
    // This lets a parenthesised condition serve as an operand. In (a = 1 OR b = 2) AND c = 3,
    // ParsePrimary returns the OR node as the value; AND follows it, so it goes up with no
    // SCALAR_EXP around it.
    return v;  // a value alone (the wrapper made above stays unused)
  }
  // The predicate built above already holds s as its first operand, so filling s now puts the
  // value in its place.
  Append(s, v);
  return result;
}

// Adds the second operand to a comparison whose first is already in place. A quantifier goes
// between the two: x > ANY (SELECT ...) becomes GT(x, ANY(SELECT_EXP)). SOME gives the same node
// as ANY.
void Parser::ParseComparisonRight(NodeId comparison) {
  NodeId target = comparison;
  if (T() == TK_ALL || T() == TK_ANY || T() == TK_SOME) {
    NodeId q = Make(T() == TK_ALL ? NK_ALL : NK_ANY);
    Append(comparison, q);
    Read();
    Require(TK_LPAREN, 61451);
    target = q;
  }
  if (T() == TK_LPAREN) {
    Read();
    if (T() == TK_SELECT) {
      NestingGuard guard(depth_);
      Append(target, ParseSubquery());
      Expect(TK_RPAREN, 61452);
      return;
    }
    scanner_.ScanPushBack();  // "(" is current again: a parenthesised value
  }
  Append(target, Wrap1(NK_SCALAR_EXP, ParseAdditive()));
}

// Starts on the opening parenthesis. List members come from ParseLiteral, so IN (1, -2) is
// accepted while a column or a sum is not.
NodeId Parser::ParseInList() {
  Read();  // past "("
  if (T() == TK_SELECT) {
    NestingGuard guard(depth_);
    NodeId sub = ParseSubquery();
    Expect(TK_RPAREN, 61452);
    return sub;
  }
  NodeId list = Make(NK_COMMA);
  for (;;) {
    Append(list, ParseLiteral());
    if (T() != TK_COMMA) break;
    Read();
  }
  Expect(TK_RPAREN, 61478);
  return list;
}

// Takes a quoted string only; a parameter or an expression raises 61493.
NodeId Parser::ParseEscapeChar() {
  Require(TK_C_CHAR, 61493);
  if (Current().length > 1) ParseError(61485);
  NodeId n = ValueLeaf(NK_CHAR_LIT, int32_t(Current().length));
  Read();
  return n;
}

// ---- value expressions

NodeId Parser::ParseAdditive() {
  // Chains nest to the left, so a - b - c becomes MINUS(MINUS(a, b), c); nesting to the right
  // would compute a - (b - c). Products bind tighter because each operand comes from
  // ParseMultiplicative.
  NodeId left = ParseMultiplicative();
  while (T() == TK_PLUS || T() == TK_MINUS) {
    NodeId o = Make(T() == TK_PLUS ? NK_PLUS : NK_MINUS);
    Read();
    NodeId right = ParseMultiplicative();
    Append(o, left);
    Append(o, right);
    left = o;
  }
  return left;
}

NodeId Parser::ParseMultiplicative() {
  NodeId left = ParsePrimary();
  while (T() == TK_STAR || T() == TK_SLASH) {
    int before = scanner_.previous().code;
    if (before == TK_PLUS || before == TK_MINUS || before == TK_STAR || before == TK_SLASH) ParseError(61448);
    NodeId o = Make(T() == TK_STAR ? NK_MUL : NK_DIV);
    Read();
    NodeId right = ParsePrimary();
    Append(o, left);
    Append(o, right);
    left = o;
  }
  return left;
}

NodeId Parser::ParsePrimary() {
  // Parentheses and signs come back into this rule, so each adds a level: ((a)) holds three at its
  // deepest, two for the parentheses and one for a.
  NestingGuard guard(depth_);
  switch (T()) {
    case TK_PLUS:
    case TK_MINUS: {
      NodeId u = Make(T() == TK_PLUS ? NK_UNARY_PLUS : NK_UNARY_MINUS);
      Read();
      // A sign takes just the next primary, so -a * b becomes MUL(UNARY_MINUS(a), b).
      Append(u, ParsePrimary());
      return u;
    }
    case TK_LPAREN: {
      Read();
      NodeId inner = ParseSearchCondition();  // a parenthesised operand may hold a whole condition
      Expect(TK_RPAREN, 61452);
      return inner;
    }
    case TK_USER: {
      NodeId u = Make(NK_USER);
      Read();
      return u;
    }
    case TK_COUNT: case TK_SUM: case TK_AVG: case TK_MAX: case TK_MIN:
      return ParseAggregate();
    case TK_C_ID:
      return ParseColumnRef();
    case TK_LBRACE: case TK_VENDOR_OPEN:
      return ParseEscape();
    case TK_NULL: case TK_QUESTION: case TK_DATE: case TK_TIME: case TK_TIMESTAMP: case TK_C_INTEGER:
    case TK_C_FLOAT: case TK_C_REAL: case TK_C_CHAR: case TK_C_DATE:
      return ParseLiteral();
    default:
      ParseError(61448);
  }
}

// The argument sits below a node that tells how it is counted: SUM(DISTINCT a) becomes
// SUM(DISTINCT(column)) and SUM(a) becomes SUM(SELCLS_ALL(SCALAR_EXP(column))). A * gives a STAR
// leaf in that place.
NodeId Parser::ParseAggregate() {
  int kind = T() == TK_COUNT ? NK_COUNT : T() == TK_SUM ? NK_SUM : T() == TK_AVG ? NK_AVERAGE
           : T() == TK_MAX ? NK_MAX : NK_MIN;
  NodeId aggregate = Make(kind);
  Read();
  Require(TK_LPAREN, 61451);
  Read();
  NodeId argument;
  if (T() == TK_DISTINCT) {
    argument = Make(NK_DISTINCT);
    Read();
    Append(argument, ParseColumnRef());  // only a column may follow DISTINCT
  } else if (T() == TK_STAR) {
    argument = Make(NK_STAR);
    Read();
  } else {
    if (T() == TK_ALL) Read();
    argument = Make(NK_SELCLS_ALL);
    Append(argument, Wrap1(NK_SCALAR_EXP, ParseAdditive()));
  }
  Expect(TK_RPAREN, 61452);
  Append(aggregate, argument);
  return aggregate;
}

// Whether the first name is a table or a column shows only at the next token. With a dot the
// result is DOT(TABLE_NAME(ID), COLUMN_NAME(ID)), without one it is COLUMN_NAME(ID) alone, so
// readers must expect both shapes.
NodeId Parser::ParseColumnRef() {
  NodeId id = ParseIdentifier();
  if (T() == TK_DOT) {
    NodeId dot = Make(NK_DOT);
    Read();
    CheckColumnNameLength();
    NodeId table = Wrap1(NK_TABLE_NAME, id);
    NodeId column = Make(NK_COLUMN_NAME);
    Append(column, ParseIdentifier());
    Append(dot, table);
    Append(dot, column);
    return dot;
  }
  // The identifier has been read by now and the scanner stands on the next token, so the length
  // comes from the pool and not from Current().
  const std::string* name = tree_.pool.Get(tree_.at(id).first);
  if (name && name->size() > kMaxColumnNameBytes) ParseError(61443);
  NodeId column = Make(NK_COLUMN_NAME);
  tree_.at(column).dataType = tree_.at(id).dataType;
  Append(column, id);
  return column;
}

NodeId Parser::ParseIdentifier() {
  Require(TK_C_ID, 61450);
  NodeId n = ValueLeaf(NK_ID, 0);
  Read();
  return n;
}

NodeId Parser::ParseTableName() { return Wrap1(NK_TABLE_NAME, ParseIdentifier()); }

// Returns an ALIAS node even when no name follows, which keeps the kids behind it in UPDATE and
// DELETE at fixed positions.
NodeId Parser::ParseAlias() {
  NodeId alias = Make(NK_ALIAS);
  if (T() == TK_C_ID) Append(alias, ParseIdentifier());
  return alias;
}

// ---- literals

NodeId Parser::ParseLiteral() {
  // The guard is needed because a signed literal calls this rule again for each sign.
  NestingGuard guard(depth_);
  if (T() == TK_DATE || T() == TK_TIME || T() == TK_TIMESTAMP) {
    int word = T();
    Read();
    // The word types the literal that follows; a keyword or punctuation there
    // carries no text to type.
    int c = T();
    if (c != TK_C_CHAR && c != TK_C_ID && c != TK_C_INTEGER && c != TK_C_FLOAT && c != TK_C_REAL &&
        c != TK_C_DATE)
      ParseError(61449);
    // Changes the code of the current token without reading on, so DATE '1999-01-31' arrives at
    // the switch below as a single TK_C_DATE token.
    scanner_.Recode(word == TK_DATE ? TK_C_DATE : word == TK_TIME ? TK_C_TIME : TK_C_TIMESTAMP);
  }
  NodeId n;
  switch (T()) {
    case TK_NULL: n = Make(NK_NULL); break;
    case TK_USER: n = Make(NK_USER); break;
    case TK_QUESTION: n = Make(NK_QUESTION_MARK); break;
    case TK_PLUS:
    case TK_MINUS: {
      NodeId u = Make(T() == TK_PLUS ? NK_UNARY_PLUS : NK_UNARY_MINUS);
      Read();
      Append(u, ParseLiteral());
      // Returns at once, since the inner call has already moved past the literal; falling through
      // to the Read below would lose a token.
      return u;
    }
    case TK_C_INTEGER:
      if (Current().length > kMaxIntegerDigits) ParseError(61487);
      n = ValueLeaf(NK_INT_LIT, int32_t(Current().length));
      break;
    case TK_C_FLOAT:
    case TK_C_REAL:
      n = ValueLeaf(NK_FLOAT_LIT, int32_t(Current().length));
      break;
    case TK_C_CHAR:
      if (Current().length > limits_.maxVarcharLen) ParseError(61485);
      n = ValueLeaf(NK_CHAR_LIT, int32_t(Current().length));
      break;
    // Date, time and timestamp leaves get a fixed length per type, whatever the length of the text
    // they were written with.
    case TK_C_DATE: n = ValueLeaf(NK_DATE_LIT, 10); break;
    case TK_C_TIME: n = ValueLeaf(NK_TIME_LIT, 8); break;
    case TK_C_TIMESTAMP: n = ValueLeaf(NK_TIMESTAMP_LIT, 19); break;
    default: ParseError(61449);
  }
  Read();
  return n;
}

// Serves the places where a plain number is part of the syntax, such as a sort key or a type
// length; signs and parameters are refused with 61469.
NodeId Parser::ParseIntegerLiteral() {
  Require(TK_C_INTEGER, 61469);
  if (Current().length > kMaxIntegerDigits) ParseError(61487);
  NodeId n = ValueLeaf(NK_INT_LIT, int32_t(Current().length));
  Read();
  return n;
}

NodeId Parser::ParseEscape() {
  int opener = T();
  Read();
  if (T() != TK_C_ID) ParseError(61449);
  std::string_view type = scanner_.CurrentText();
  // The type word is recoded to the matching keyword and stays current, so {d '1999-01-31'} runs
  // through ParseLiteral just like DATE '1999-01-31'.
  if (type == "d") scanner_.Recode(TK_DATE);
  else if (type == "t") scanner_.Recode(TK_TIME);
  else if (type == "ts") scanner_.Recode(TK_TIMESTAMP);
  else ParseError(61449);  // {fn ...}, {oj ...}, {call ...} and any other type
  NodeId literal = ParseLiteral();
  // The closing token must belong to the opener: a brace closes a brace, and TK_VENDOR_CLOSE
  // closes TK_VENDOR_OPEN.
  if (T() != (opener == TK_LBRACE ? TK_RBRACE : TK_VENDOR_CLOSE)) ParseError(61449);
  Read();
  return literal;
}

}  // namespace tqnsql
