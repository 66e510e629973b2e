// The constrainer's scope table and name resolution: the table references
// each open scope of a statement holds, and the rules that turn a table name,
// a correlation name, a synonym and a column name into the catalog relation
// and column they stand for. Every refusal unwinds with the phase failure.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "notesodbc/engine/catalog.h"
#include "notesodbc/engine/parsetree.h"

namespace tqnsql {

// Message ids of the name checks.
enum ConstrainMessage : unsigned {
  kMsgTableNotInStatement = 61502,     // "Table not included in current statement"
  kMsgAmbiguousColumn = 61504,         // "Ambiguous column name - %s"
  kMsgInsertCountMismatch = 61505,     // "Incorrect number of INSERT items"
  kMsgAliasExists = 61510,             // "Alias name already exists"
  kMsgTooManyInsertValues = 61512,     // "Too many values specified in INSERT"
  kMsgIllegalSubselectTable = 61532,   // "An illegal table is referenced in a subselect FROM clause"
  kMsgNoSelfJoinAlias = 61547,         // "No alias defined for self-join - %s"
  kMsgAliasNeeded = 61554,             // "Alias name needed"
  kMsgInternalConstrainer = 61556,     // "Internal constrainer error"
  kMsgScopeOverflow = 61557,           // "Internal scope table overflow in constrainer"
  kMsgNoChangeOnView = 61563,          // "No INSERT/UPDATE/ALTER/CREATE INDEX/CREATE VIEW on view"
  kMsgInternalFieldOperation = 61570,  // "Operation not allowed for an internal field"
  kMsgStarOnUniversal = 61571,         // "SELECT * not allowed on Universal Relation"
  kMsgOnlySelectOnUniversal = 61572,   // "Only SELECT or CREATE VIEW allowed on Universal Relation"
  kMsgOnlySelfJoinUniversal = 61573,   // "Only self-join allowed on Universal Relation"
  kMsgTableNotFound = 61627,           // "S0002: Base table not found - %s"
  kMsgColumnNotFound = 61631,          // "S0022: Column not found - %s"
  kMsgUnableToConnect = 61598,         // "08001: Unable to connect to data source"
};

// One table reference. Names are kept as the catalog spells them; an empty
// synonym or alias means none.
struct ScopeEntry {
  std::string relation, synonym, alias;
  char relType = 'F';
  uint16_t enclosingBase = 0;  // in the first entry of a scope: the enclosing scope's base
  const std::string& exposed() const { return alias.empty() ? relation : alias; }
};

// The description of the column last found, copied into the nodes that name it.
struct CurrentColumn {
  uint16_t pos = 0;
  int16_t type = 0;
  uint16_t len = 0, scale = 0;
  bool null = true, isSystem = false, update = false;
  // A view column whose value a formula computes has no type of its own.
  bool computed = false, multiValue = false;
  uint16_t notesKind = 0;
  int fieldIndex = -1;  // the catalog's SysField entry; -1 for an internal field or a value
};

// The truth-value type every checked condition carries.
constexpr int16_t kTruthType = 102;

// One result column as SQLDescribeCol and SQLColAttributes report it.
struct ResultColumnDesc {
  std::string name, tableName, typeName;
  int16_t sqlType = 0, cellWidth = 0, scale = 0, precision = 0, displaySize = 0;
  bool nullable = true, isUnsigned = false, money = false, updatable = false, autoIncrement = false,
       caseSensitive = false;
  int16_t searchable = 0;
  NodeId node = kNone;  // the select item's expression
};

// A cursor another statement of the connection has declared, as a
// WHERE CURRENT OF sees it.
struct DeclaredCursor {
  std::string name, table;
  bool updatable = false, hasForUpdateOf = false;
  std::vector<std::string> forUpdateColumns;
  const void* statement = nullptr;
};

// Bits of the constrainer's flag word.
enum ConstrainFlag : uint32_t {
  kFlagViewExpression = 0x10,  // a CREATE VIEW select item is a constant or an expression
  kFlagSubquery = 0x20,        // a subquery has been entered
  kFlagCurrentOf = 0x200,      // WHERE CURRENT OF met
  kFlagParameters = 0x400,     // parameter markers present
};

// What the name checks of one statement work on and keep between nodes.
struct ConstrainContext {
  ParseTree& tree;
  const Catalog& catalog;
  uint16_t maxRels = 30;
  uint16_t maxVarcharLen = 254;
  int16_t rootKind = -1;
  std::string targetTable;  // the table an INSERT, UPDATE or DELETE changes

  std::vector<ScopeEntry> entries;  // entries[0..count) are in use
  uint16_t base = 0, count = 0;
  char relationType = ' ';
  bool viewFlag = false, correlated = false;
  CurrentColumn current;

  // Reads a relation's columns from the design the first time a statement
  // names it (0 success); unset when the catalog already holds them.
  std::function<int(int relation)> loadColumns;

  // ---- what the typing stage keeps and hands to the statement
  uint32_t flags = 0;
  uint16_t paramCount = 0;
  uint16_t selectItemCount = 0;
  bool byNoteId = false, descendingNoteId = false;
  NodeId outermostList = kNone, currentList = kNone;
  uint16_t currentItemCount = 0, currentAggregateCount = 0;
  std::vector<ResultColumnDesc> results;  // the visible columns, then the hidden NoteID one when any
  uint16_t hiddenNoteIdColumn = 0;        // its number in results (1-based), 0 when none
  // The statement is the row query of an UPDATE, whose select items are the
  // SET values: a marker there is one of the UPDATE's parameters, typed by
  // its bound value at execution like a marker of any other clause.
  bool markersInSelectList = false;
  // The cursor of a SELECT: its name (given, else made from defaultCursorNumber),
  // the table of its first FROM item, and what a positioned change may use.
  std::string cursorName;
  unsigned defaultCursorNumber = 0;
  std::string cursorTable;
  bool cursorUpdatable = false;
  NodeId forUpdateOf = kNone;
  std::vector<std::string> forUpdateColumns;
  // The cursors of the connection's other statements, and the one a
  // WHERE CURRENT OF names (an index into it, -1 none).
  std::vector<DeclaredCursor> cursors;
  int cursorStatement = -1;

  ConstrainContext(ParseTree& t, const Catalog& c) : tree(t), catalog(c) {}
  const std::string& Text(NodeId leaf) const;
  [[noreturn]] void Fail(unsigned messageId, const std::string& name = {}) const;
};

void ResetConstrainState(ConstrainContext& c);
void PushScope(ConstrainContext& c);
void PopScope(ConstrainContext& c);

// Adds the table reference named by tableNode (a TABLE NAME or its <ID>) with
// the correlation name under aliasNode (an ALIAS, kNone for none).
void AddScopeTable(ConstrainContext& c, NodeId tableNode, NodeId aliasNode);

// The index of the entry the qualifier (a TABLE NAME) designates.
int ResolveQualifier(ConstrainContext& c, NodeId tableName);
// The index of the entry whose relation owns the unqualified column (a COLUMN NAME).
int ResolveColumn(ConstrainContext& c, NodeId columnName);

// Finds a column of a relation as the catalog describes it and makes it the
// current column: an internal field for every relation, any relation's column
// of that name for the universal relation.
bool FindColumn(ConstrainContext& c, const std::string& relation, const std::string& column);
// Puts DOT(TABLE NAME(<ID> exposed), the COLUMN NAME) in the column's place.
NodeId QualifyColumn(ConstrainContext& c, const std::string& exposed, NodeId columnName);
// Appends one qualified reference per visible column of the relation to n (a
// COLUMN NAMES list, or SCALAR EXPs under a * or DOT*); the relation's column count.
uint16_t ExpandColumns(ConstrainContext& c, const std::string& relation, const std::string& exposed, NodeId n);
// Copies the current column into a node.
void AnnotateNode(ConstrainContext& c, NodeId n);
// Fills a DOT's column-reference record from the current column: type,
// length, scale, the Notes attributes and, by statement kind, the texts the
// execution needs (default, validation, translation, item formula) as
// statement-pool ids.
void FillColumnRef(ConstrainContext& c, NodeId dot);

// True for the names of the columns every document has.
bool IsInternalColumn(const std::string& name);

}  // namespace tqnsql
