// The executor of definition statements: CREATE TABLE (a form), ALTER TABLE
// ADD (fields behind a form's old ones), CREATE INDEX (a sorted Notes view),
// CREATE VIEW (a Notes view of a form's or every document, with its SELECT's
// text and columns), DROP TABLE / INDEX / VIEW, and CREATE / DROP SYNONYM,
// which change nothing. Each changes the connection's catalog and the Notes
// design together: a failed design write takes back the catalog entries the
// statement added, and a failed form deletion leaves the catalog as it was.
#pragma once
#include <string>

#include "notesodbc/engine/definition_formulas.h"
#include "notesodbc/engine/parsetree.h"

namespace tqnsql {

struct StmtRecord;

struct DefinitionOutcome {
  unsigned messageId = 0;  // 0 on success
  std::string argument;    // the text for a "%s" of the message
  // Succeeded with a warning posted: DROP of an index or view whose Notes view
  // could not be deleted (the catalog entries are dropped all the same).
  bool withInfo = false;
  bool ok() const { return messageId == 0; }
};

// Runs the definition statement under root (as parsed, or as the constrainer
// left it) for the statement's connection; text is the statement's SQL text,
// kept as a view's source. A failure is posted on stmt as one error record and
// named by the outcome; a warning is posted with native code 0.
DefinitionOutcome ExecuteDefinition(StmtRecord* stmt, ParseTree& tree, NodeId root, const std::string& text,
                                    const DefinitionFormulas& formulas = BuiltinDefinitionFormulas());

// True for the root kinds ExecuteDefinition runs.
bool IsDefinitionStatement(int rootKind);

}  // namespace tqnsql
