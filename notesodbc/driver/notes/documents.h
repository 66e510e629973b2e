// Documents as rows: the columns of a note read into FieldInfo value slots
// (from the current view entry's summary or from the note), the driver's
// internal columns, the conversion of every Notes item kind to the engine
// value of a column's SQL type, and rows written back as notes (insert,
// update, delete), optionally computed with their form.
// Include the Notes headers before the ODBC ones: they define BOOL as a macro.
#pragma once
#include "platform/notes/notesdefs.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "notesodbc/engine/field_info.h"

namespace tqnsql {

struct IsamContext;
struct StmtRecord;

using FieldList = std::vector<FieldInfo*>;

// What a scan tells this layer about the row it stands on.
struct RowSource {
  bool levelled = false;  // the scan reads view entries with their summaries
  bool descending = false;
  uint16_t responseLevel = 0;
  // The current entry's item summary (an ITEM_TABLE), or null.
  const void* summary = nullptr;
  // The summary a formula search found the document with, or null; the
  // caller passes it only while the database has not changed since the
  // search, so it shows the document as it is. Items it lacks are read from
  // the note.
  const void* searchSummary = nullptr;
  // The view's selection formula, cached by IsamViewFormula.
  bool viewFormulaKnown = false;
  std::string viewFormula;
};

// Reads the columns of a scan's current note. 0, or -1 with the error in the
// context. Every column is written: a column the note cannot give is NULL.
int IsamGetRowValues(IsamContext& ctx, RowSource& source, const std::string& table, tqnotes::NOTEID id,
                     const FieldList& fields);
// Reads the columns of one note found by id (table empty: the universal
// relation). 100 when the note is not of the table (another form, or outside
// the view of a levelled source).
int IsamGetNoteValues(IsamContext& ctx, RowSource& source, const std::string& table, tqnotes::NOTEID id,
                      const FieldList& fields);
// Notes opened together, in one read of the database, for rows about to be
// read by id; the destructor closes those not taken.
struct OpenedNotes {
  std::vector<std::pair<tqnotes::NOTEID, uint32_t>> notes;  // id, open handle
  OpenedNotes() = default;
  OpenedNotes(const OpenedNotes&) = delete;
  OpenedNotes& operator=(const OpenedNotes&) = delete;
  ~OpenedNotes() { Clear(); }
  void Clear();
  // The handle of id, taken from the set (the caller closes it); 0 when
  // the set does not hold it.
  uint32_t Take(tqnotes::NOTEID id);
};
// Opens the notes of ids (each once, as IsamGetNoteValues would) into
// *out: 0, or -1 with the error in the context and nothing opened (a note
// that cannot be opened fails the read; its rows are then read one by one).
int IsamOpenNotesTogether(IsamContext& ctx, const std::vector<tqnotes::NOTEID>& ids, OpenedNotes* out);
// IsamGetNoteValues of a note opened already; closes it.
int IsamGetOpenedNoteValues(IsamContext& ctx, RowSource& source, const std::string& table, tqnotes::NOTEID id,
                            uint32_t note, const FieldList& fields);

// Writes a new note of the table. 0 written (its id in *id); 1 refused with
// the reason in the context's error text (nothing written); -1 on error.
int IsamInsertNote(StmtRecord& stmt, IsamContext& ctx, const std::string& table, const FieldList& fields,
                   tqnotes::NOTEID* id);
struct PendingSaves;  // notes_access.h
// Replaces the items of the given columns; a NULL value removes the item.
// With pending, the changed note joins it instead of being saved, unless the
// statement asks for saves without commit.
int IsamUpdateNote(StmtRecord& stmt, IsamContext& ctx, tqnotes::NOTEID id, const FieldList& fields,
                   PendingSaves* pending = nullptr);

int IsamDeleteNote(IsamContext& ctx, tqnotes::NOTEID id);
// Deletes the notes in one write: all of them, or none (-1, the error recorded).
int IsamDeleteNotes(IsamContext& ctx, const std::vector<uint32_t>& ids);

// Writes an internal column's value; false when the column is no internal
// one (or the note it needs cannot be read).
bool IsamInternalColumn(IsamContext& ctx, const RowSource& source, tqnotes::NOTEID id, tqnotes::NOTEHANDLE note,
                        FieldInfo& field, const std::string& table);
// Converts an item value (after its type word) to the engine value of the SQL
// type; a combination that has no conversion gives NULL.
void ItemToValue(IsamContext& ctx, const std::string& value, uint16_t itemType, EngineValue& slot,
                 int16_t sqlType);
// Each CR LF becomes the NUL that separates Notes paragraphs.
void LineBreaksToNotes(std::string& text);
bool IsValueNull(const FieldInfo& field);
// 1 a main document (or a form the catalog does not know), 0 a response form
// or failure.
int IsamIsMainDocument(IsamContext& ctx, tqnotes::NOTEID id);
// The selection formula of a Notes view, or false.
bool IsamViewFormula(IsamContext& ctx, RowSource& source, const std::string& view, std::string* formula);
// Opens a note by id (decrypting a sealed one); the Notes status.
tqnotes::STATUS IsamOpenNote(tqnotes::DBHANDLE db, tqnotes::NOTEID id, tqnotes::NOTEHANDLE* note);

}  // namespace tqnsql
