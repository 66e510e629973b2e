// The execution of INSERT ... VALUES: the target form's columns become
// FieldInfos (the listed ones with the statement's values, the others with
// their default and validation formulas), the values are evaluated from the
// literals and bound parameters into the columns' types, and one document is
// written through the Notes document layer with its validation and
// compute-with-form options. A row the layer refuses is an error with its
// reason and is not counted.
#pragma once
#include <string>
#include <vector>

#include "notesodbc/engine/field_info.h"

namespace tqnsql {

struct StmtRecord;

// Runs the prepared INSERT ... VALUES of the statement. 0 written (the rows
// produced raised by one, the last insert recorded); -1 with one error record
// posted on the statement.
int RunInsertValues(StmtRecord* stmt);

// Writes one row as a new document of the table through the document layer:
// 0 written (counted, the last insert recorded); -1 refused or failed, with
// the reason posted on the statement and nothing counted.
int InsertRow(StmtRecord* stmt, const std::string& table, std::vector<FieldInfo>& fields);

// True when the prepared INSERT takes its rows from a SELECT.
bool IsInsertSelect(const StmtRecord* stmt);

}  // namespace tqnsql
