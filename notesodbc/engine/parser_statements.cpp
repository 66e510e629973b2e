// The parser's entry and the statements other than SELECT: INSERT, UPDATE,
// DELETE, CREATE TABLE / INDEX / VIEW / SYNONYM, DROP and ALTER TABLE ... ADD.
#include <new>

#include "notesodbc/engine/engine_error.h"
#include "notesodbc/engine/parser.h"

namespace tqnsql {

namespace {
constexpr unsigned kMsgInvalidStatement = 61482;  // "Invalid SQL statement"
constexpr unsigned kMsgSyntaxError = 61612;       // "37000: Syntax error or access violation"
constexpr unsigned kMsgStatementTooLong = 61590;  // "SQL Statement is too long"
constexpr unsigned kMsgNoMemory = 61441;          // "Insufficient memory"

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

// Runs one text through the parser and reports through the outcome: phase failures and lack of
// memory while parsing become a message id and do not leave as exceptions. The root is a node id
// of the given tree, good until that tree is cleared.
ParseOutcome ParseStatement(ParseTree& tree, const std::string& statementText, const ParseLimits& limits) {
  ParseOutcome out;
  // Clearing comes before the length test, so a text that is refused leaves no nodes of an earlier
  // statement behind.
  tree.Clear();
  if (statementText.size() > limits.maxStmtLen) {
    out.messageId = kMsgStatementTooLong;
    return out;
  }
  try {
    // The added semicolon gives the rules a sure end token, so they can test for TK_SEMICOLON
    // whether or not the user typed one. It is added after the length test and does not count
    // against maxStmtLen.
    Parser parser(tree, statementText + ";", limits);
    NodeId root = parser.ParseOneStatement();
    // One statement per text: behind the ";" that ended it only blanks may
    // follow (and the terminator appended above).
    size_t behind = parser.scanner().current().position;
    // For "DROP TABLE t; x" the loop meets the x and raises 61612. Without a semicolon in the
    // text, the parser stops at the added one, whose position is not below the size, and the loop
    // does not run.
    for (size_t i = behind; i < statementText.size(); ++i)
      if (!IsBlank(statementText[i])) RaisePhaseFailure(kMsgSyntaxError);
    // Root and kind are set only after the last check, so on a failure the outcome carries just
    // the message and its argument, while the tree may hold nodes made up to that point.
    out.root = root;
    out.statementKind = tree.at(root).kind;
  } catch (const PhaseFailure& failure) {
    out.messageId = failure.messageId;
    out.argument = failure.argument;
  } catch (const std::bad_alloc&) {
    out.messageId = kMsgNoMemory;
  }
  return out;
}

// The first Read loads the first token, which picks the rule. The rules for SELECT, INSERT and the
// others start with their keyword still current.
NodeId Parser::ParseOneStatement() {
  Read();
  NodeId root = kNone;
  switch (T()) {
    case TK_SELECT:
    case TK_LPAREN: root = ParseSelectStatement(); break;  // a query may open with a parenthesised term
    case TK_INSERT: root = ParseInsert(); break;
    case TK_UPDATE: root = ParseUpdate(); break;
    case TK_DELETE: root = ParseDelete(); break;
    case TK_CREATE: root = ParseCreate(); break;
    case TK_DROP: root = ParseDrop(); break;
    case TK_ALTER: root = ParseAlterTable(); break;
    default: ParseError(kMsgInvalidStatement);
  }
  if (root == kNone) ParseError(kMsgInvalidStatement);
  // The statement rules stop at the first token they cannot use, so this check catches whatever is
  // left over: DELETE FROM t WHERE a = 1 b fails here at b.
  Require(TK_SEMICOLON, kMsgSyntaxError);
  return root;
}

// Builds DELETE(table, alias, where). Alias and WHERE are there even when the text has neither,
// and through ParseWhere the last kid may also be WHERE_CURRENT_OF.
NodeId Parser::ParseDelete() {
  NodeId d = Make(NK_DELETE);
  Read();
  Require(TK_FROM, 61453);
  Read();
  Append(d, ParseTableName());
  Append(d, ParseAlias());
  Append(d, ParseWhere());
  return d;
}

// Builds UPDATE(table, alias, assigns, where). SET a = 1, b = NULL gives COLUMN_ASSIGNS with
// ASSIGN(a, SCALAR_EXP(1)) and ASSIGN(b, SCALAR_EXP(NULL)).
NodeId Parser::ParseUpdate() {
  NodeId u = Make(NK_UPDATE);
  Read();
  Append(u, ParseTableName());
  Append(u, ParseAlias());
  Require(TK_SET, 61458);
  NodeId assigns = Make(NK_COLUMN_ASSIGNS);
  do {
    Read();
    NodeId assign = Make(NK_ASSIGN);
    Append(assign, ParseColumnRef());
    Require(TK_EQ, 61459);
    Read();
    NodeId value = Make(NK_SCALAR_EXP);
    // NULL stands alone as an assigned value: in a = NULL + 1 the plus sign is left over, and the
    // statement fails at its end check.
    if (T() == TK_NULL) {
      Append(value, Make(NK_NULL));
      Read();
    } else {
      Append(value, ParseAdditive());
    }
    Append(assign, value);
    Append(assigns, assign);
  } while (T() == TK_COMMA);
  Append(u, assigns);
  Append(u, ParseWhere());
  return u;
}

// The list is optional for both INSERT and CREATE VIEW. Without a parenthesis an empty
// COLUMN_NAMES node comes back, so the kid behind it keeps its position; an empty pair of
// parentheses is refused by ParseIdentifier.
NodeId Parser::ParseColumnList() {
  NodeId names = Make(NK_COLUMN_NAMES);
  if (T() != TK_LPAREN) return names;
  do {
    Read();
    Append(names, ParseColumnRef());
  } while (T() == TK_COMMA);
  Expect(TK_RPAREN, 61478);
  return names;
}

// Builds INSERT(table, columns, source). The kind of the third kid tells the two forms apart:
// INSERT_ITEMS for VALUES, SELECT_EXP for a query. The number of values is not compared with the
// number of columns here.
NodeId Parser::ParseInsert() {
  NodeId insert = Make(NK_INSERT);
  Read();
  Require(TK_INTO, 61460);
  Read();
  Append(insert, ParseTableName());
  Append(insert, ParseColumnList());
  if (T() == TK_VALUES) {
    Read();
    NodeId items = Make(NK_INSERT_ITEMS);
    Require(TK_LPAREN, 61451);
    do {
      Read();
      if (T() == TK_NULL) {
        Append(items, Make(NK_NULL));
        Read();
      } else {
        Append(items, ParseLiteral());  // literals only: no expressions, no escapes
      }
    } while (T() == TK_COMMA);
    Expect(TK_RPAREN, 61478);
    Append(insert, items);
  } else if (T() == TK_SELECT) {
    Read();
    Append(insert, ParseSelectBlock());
  } else {
    ParseError(61462);
  }
  return insert;
}

// Adds the last two kids to an index node that already holds its uniqueness and its name, giving
// CREATE_INDEX(uniqueness, name, table, keys). It starts on ON.
NodeId Parser::ParseIndexTail(NodeId createIndex) {
  Read();  // past ON
  Append(createIndex, ParseTableName());
  Append(createIndex, ParseIndexKeys());
  return createIndex;
}

NodeId Parser::ParseIndexKeys() {
  NodeId keys = Make(NK_COL_NAME_ORDER_LIST);
  Require(TK_LPAREN, 61451);
  do {
    Read();
    NodeId key = Make(NK_COL_NAME_ORDER);
    Append(key, ParseColumnRef());
    if (T() == TK_ASC || T() == TK_DESC) {
      Append(key, Make(T() == TK_ASC ? NK_ASC : NK_DESC));
      Read();
    } else if (T() == TK_COMMA || T() == TK_RPAREN) {
      // A key without a direction gets an explicit ASC, as in ParseOrderBy, but here the closing
      // parenthesis ends the list and not the semicolon.
      Append(key, Make(NK_ASC));
    } else {
      ParseError(61480);
    }
    Append(keys, key);
  } while (T() == TK_COMMA);
  Expect(TK_RPAREN, 61478);
  return keys;
}

NodeId Parser::ParseCreate() {
  Read();
  switch (T()) {
    case TK_TABLE: {
      NodeId c = Make(NK_CREATE_TABLE);
      Read();
      Append(c, ParseIdentifier());
      Append(c, ParseFieldDefs());
      return c;
    }
    case TK_INDEX: {
      NodeId c = Make(NK_CREATE_INDEX);
      // The first kid states whether duplicate keys are allowed: DUPLICATE_KEY for a plain index,
      // UNIQUE for the other form. It goes in before the name so that both forms have the same
      // layout.
      Append(c, Make(NK_DUPLICATE_KEY));
      Read();
      Append(c, ParseIdentifier());
      Require(TK_ON, 61464);
      return ParseIndexTail(c);
    }
    case TK_UNIQUE: {
      NodeId c = Make(NK_CREATE_INDEX);
      Append(c, Make(NK_UNIQUE));
      Read();
      Require(TK_INDEX, 61489);
      Read();
      Append(c, ParseIdentifier());
      if (T() != TK_ON) return c;  // the statement then fails for want of its end
      return ParseIndexTail(c);
    }
    case TK_VIEW: {
      NodeId c = Make(NK_CREATE_VIEW);
      Read();
      Append(c, ParseIdentifier());
      Append(c, ParseColumnList());
      Require(TK_AS, 61466);
      Read();
      Require(TK_SELECT, 61467);
      Read();
      Append(c, ParseSelectBlock());
      // ParseSelectBlock takes neither ORDER BY nor UNION. ORDER is tested here to give it a
      // message of its own; other leftovers get the general syntax error from ParseOneStatement.
      if (T() == TK_ORDER) ParseError(61479);
      return c;
    }
    case TK_SYNONYM: {
      NodeId c = Make(NK_CREATE_SYNONYM);
      Read();
      Append(c, ParseIdentifier());
      Require(TK_FOR, 61468);
      Read();
      Append(c, ParseTableName());
      return c;
    }
    default:
      ParseError(61465);
  }
}

// Each column becomes FIELD_DEF(name, type, default, constraints) with all four kids in place. The
// clauses have a fixed order, so a INTEGER CHECK (a > 0) DEFAULT 1 stops at DEFAULT with 61491.
NodeId Parser::ParseFieldDefs() {
  NodeId defs = Make(NK_FIELD_DEFS);
  Require(TK_LPAREN, 61451);
  do {
    Read();
    NodeId def = Make(NK_FIELD_DEF);
    CheckColumnNameLength();
    Append(def, ParseIdentifier());
    Append(def, ParseDataType());
    NodeId defaultValue = Make(NK_DEFAULT_VALUE);
    if (T() == TK_DEFAULT) {
      Read();
      Append(defaultValue, ParseLiteral());
    }
    Append(def, defaultValue);
    NodeId constraints = Make(NK_COL_CONSTRAINT);
    // These three nodes are the same for each column and come from no text: the rule has no syntax
    // for NOT NULL, UNIQUE or REFERENCES, and such a word raises 61491 below. Only the CHECK kid
    // depends on the statement.
    Append(constraints, Make(NK_NULLABLE));
    Append(constraints, Make(NK_DUPLICATE_KEY));
    Append(constraints, Make(NK_REFERENCES));
    NodeId check = Make(NK_CHECK_CLAUSE);
    if (T() == TK_CHECK) {
      Read();
      Require(TK_LPAREN, 61451);
      Read();
      Append(check, ParseSearchCondition());
      Expect(TK_RPAREN, 61452);
    }
    Append(constraints, check);
    Append(def, constraints);
    if (T() != TK_COMMA && T() != TK_RPAREN) ParseError(61491);
    Append(defs, def);
  } while (T() == TK_COMMA);
  Expect(TK_RPAREN, 61478);
  return defs;
}

// The length is mandatory and becomes the only kid of the type: CHAR(10) gives the type node with
// the integer leaf 10. The caller has already read past the type word.
NodeId Parser::ParseTypeLength(NodeId typeNode) {
  Require(TK_LPAREN, 61451);
  Read();
  Append(typeNode, ParseIntegerLiteral());
  Expect(TK_RPAREN, 61452);
  return typeNode;
}

NodeId Parser::ParseDataType() {
  // Makes the type node and reads past its keyword. The argument is evaluated before the body
  // runs, so leaf(T() == TK_DECIMAL ? ...) still sees the keyword.
  auto leaf = [&](int kind) {
    NodeId n = Make(kind);
    Read();
    return n;
  };
  switch (T()) {
    case TK_INTEGER: return leaf(NK_TYPE_INTEGER);
    case TK_SMALLINT: return leaf(NK_TYPE_SMALLINT);
    case TK_DECIMAL:
    case TK_NUMERIC: {
      NodeId n = leaf(T() == TK_DECIMAL ? NK_TYPE_DECIMAL : NK_TYPE_NUMERIC);
      Require(TK_LPAREN, 61451);
      Read();
      Append(n, ParseIntegerLiteral());
      // The second number is optional: DECIMAL(10, 2) has two kids and DECIMAL(10) has one, so a
      // reader must check the count.
      if (T() == TK_COMMA) {
        Read();
        Append(n, ParseIntegerLiteral());
      }
      Expect(TK_RPAREN, 61452);
      return n;
    }
    case TK_DOUBLE: {
      NodeId n = leaf(NK_TYPE_DOUBLE);
      Require(TK_PRECISION, 61492);
      Read();
      return n;
    }
    case TK_FLOAT:
    case TK_REAL: return leaf(NK_TYPE_FLOAT);
    case TK_CHAR: return ParseTypeLength(leaf(NK_TYPE_CHAR));
    case TK_CHARACTER: {
      // CHARACTER needs a look at the next word: CHARACTER VARYING(20) is a VARCHAR and
      // CHARACTER(20) a CHAR. In the second case the type word is already read, hence Make and not
      // leaf, which would skip the parenthesis.
      Read();
      if (T() == TK_VARYING) return ParseTypeLength(leaf(NK_TYPE_VARCHAR));
      return ParseTypeLength(Make(NK_TYPE_CHAR));
    }
    case TK_VARCHAR:
    case TK_TEXT: return ParseTypeLength(leaf(NK_TYPE_VARCHAR));
    case TK_DATE: return leaf(NK_TYPE_DATE);
    case TK_TIME: return leaf(NK_TYPE_TIME);
    case TK_TIMESTAMP: return leaf(NK_TYPE_TIMESTAMP);
    // LONG is only a prefix; LONG VARCHAR takes no length and has no kids, unlike VARCHAR.
    case TK_LONG: {
      Read();
      Require(TK_VARCHAR, 61470);
      return leaf(NK_TYPE_LONG_VARCHAR);
    }
    default:
      ParseError(61470);  // BINARY, RICHTEXT, VARBIN, VARYING and anything else
  }
}

// Builds DROP(object kind, name) and adds a third kid only when CASCADE or RESTRICT is written, so
// the kid count shows whether the user chose one.
NodeId Parser::ParseDrop() {
  NodeId drop = Make(NK_DROP);
  Read();
  int kind;
  switch (T()) {
    case TK_INDEX: kind = NK_INDEX; break;
    case TK_SYNONYM: kind = NK_SYNONYM; break;
    case TK_TABLE: kind = NK_TABLE; break;
    case TK_VIEW: kind = NK_VIEW; break;
    default: ParseError(61465);
  }
  Append(drop, Make(kind));
  Read();
  Append(drop, ParseIdentifier());
  if (T() == TK_CASCADE || T() == TK_RESTRICT) {
    Append(drop, Make(T() == TK_CASCADE ? NK_CASCADE : NK_RESTRICT));
    Read();
  } else if (T() != TK_SEMICOLON) {
    ParseError(kMsgInvalidStatement);
  }
  return drop;
}

// A column added later has only a name and a type: its ADD node has two kids, without the default
// and constraint kids that ParseFieldDefs makes.
NodeId Parser::ParseAddedColumn() {
  NodeId add = Make(NK_ADD);
  CheckColumnNameLength();
  Append(add, ParseIdentifier());
  Append(add, ParseDataType());
  return add;
}

NodeId Parser::ParseAlterTable() {
  NodeId alter = Make(NK_ALTER);
  Read();
  Require(TK_TABLE, 61472);
  Read();
  Append(alter, ParseTableName());
  Require(TK_ADD, 61473);
  NodeId adds = Make(NK_ADDS);
  Read();
  // Several columns need the parentheses. ADD a INTEGER, b INTEGER takes a alone, and the comma
  // then fails the end check in ParseOneStatement.
  if (T() == TK_LPAREN) {
    do {
      Read();
      Append(adds, ParseAddedColumn());
    } while (T() == TK_COMMA);
    Expect(TK_RPAREN, 61478);
  } else {
    Append(adds, ParseAddedColumn());
  }
  Append(alter, adds);
  return alter;
}

}  // namespace tqnsql
