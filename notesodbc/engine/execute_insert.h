// The execution of INSERT ... VALUES: the target form's columns become
// FieldInfos (the listed ones with the statement's values, the others with
// their default and validation formulas), the values are evaluated from the
// literals and bound parameters into the columns' types, and one document is
// written through the Notes document layer with its validation and
// compute-with-form options. A row the layer refuses is an error with its
// reason and is not counted.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "notesodbc/engine/field_info.h"

namespace tqnsql {

struct PendingSaves;

struct StmtRecord;

// Runs the prepared INSERT ... VALUES of the statement. 0 written (the rows
// produced raised by one, the last insert recorded); -1 with one error record
// posted on the statement.
int RunInsertValues(StmtRecord* stmt);

// Writes one row as a new document of the table through the document layer:
// 0 written (counted, the last insert recorded); -1 refused or failed, with
// the reason posted on the statement and nothing counted.
int InsertRow(StmtRecord* stmt, const std::string& table, std::vector<FieldInfo>& fields);

// The target of the prepared INSERT: the table and its FieldInfos, the
// listed columns first in the statement's order, then the form's other
// columns whose default or validation formula must still see the document.
// 0, or -1 with the error posted.
int InsertTarget(StmtRecord* stmt, std::string* table, std::vector<FieldInfo>* fields);

struct SysField;
struct EvalValue;
// A catalog column as the document layer's FieldInfo, with no value yet.
FieldInfo ToFieldInfo(const SysField& field);
// The value in the column's own form: a number for the numeric types, a text
// for the others. A value no conversion fits raises the phase failure.
void IntoColumn(const EvalValue& value, FieldInfo& field);
// A parameter's value must meet the column's type as a comparison would
// (else the phase failure "Value must match column data type").
void CheckParameterType(const EvalValue& value, const FieldInfo& field);

// Replaces the given columns of the document (a NULL value removes its item)
// through the document layer, and DeleteRow removes the document: 0 done and
// counted in the rows produced; -1 refused or failed, with the reason posted
// on the statement and nothing counted.
int UpdateRow(StmtRecord* stmt, uint32_t noteId, std::vector<FieldInfo>& fields);
// The same, the changed document held in pending and counted when
// SaveUpdatedRows writes it with the others (all of them or none).
int UpdateRow(StmtRecord* stmt, uint32_t noteId, std::vector<FieldInfo>& fields, PendingSaves& pending);
int SaveUpdatedRows(StmtRecord* stmt, PendingSaves& pending);
int DeleteRow(StmtRecord* stmt, uint32_t noteId);
// Removes the documents all at once or, on a refusal or failure, none
// (-1, the reason posted); each one removed counts in the rows produced.
int DeleteRows(StmtRecord* stmt, const std::vector<uint32_t>& noteIds);

// True when the prepared INSERT takes its rows from a SELECT.
bool IsInsertSelect(const StmtRecord* stmt);

}  // namespace tqnsql
