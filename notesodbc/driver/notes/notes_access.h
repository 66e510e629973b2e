// The Notes access layer's records and operations that the executor calls:
// the column description passed to and from Notes (FieldInfo), the state of
// one row source (ScanState) with its operations, design writing (forms and
// views) and the statement's scratch database.
// Include after the Notes headers when both are used: the ODBC headers define
// BOOL as a macro.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "notesodbc/driver/driver.h"
#include "notesodbc/engine/field_info.h"

namespace tqnsql {


// One entry of a view read: its note id and, for a view read through itself,
// its response level and item summary (the column values of the view row).
struct ViewEntry {
  uint32_t noteId = 0;
  uint16_t level = 0;
  std::string summary;
};

// The whole state of one row source: a view scan (view name set) or a formula
// search (view name empty, the matching ids collected). Idle when cleared.
// A copy (a response scan starts as a copy of its parent's) shares the open
// collection: only the original is closed.
struct ScanState {
  std::string viewName;      // at most 64 characters
  uint32_t viewNoteId = 0;
  uint16_t collection = 0;   // the open Notes collection; 0 none
  std::vector<uint8_t> position = std::vector<uint8_t>(132, 0);  // the collection position record
  bool haveEntries = false;  // the entry buffer holds the last read
  std::vector<ViewEntry> entries;
  bool haveIds = false;      // a formula search's id list is held
  std::vector<uint32_t> ids;
  uint32_t count = 0;     // ids or entries to deliver from the buffer
  uint32_t matches = 0;   // entries matching the key; ids collected by a search
  uint32_t returned = 0;  // entries returned by the last read, or ids collected
  uint32_t cursor = 0;    // number of the entry or id delivered last (from 1)
  uint16_t signalFlags = 0;  // 0x20: the view has more entries after the buffer
  bool descending = false;
  bool levelled = false;     // entries carry level and summary
  uint16_t responseLevel = 0;
  uint32_t viewFormula = 0;  // cache of the view's formula (0 or 0xFFFF: not known)
  bool keyed = false;        // positioned by a key: reading on stops after the matches
  uint32_t delivered = 0;    // key matches delivered from earlier buffers
  bool started = false;      // the first note has been fetched
  bool ended = false;        // the scan has delivered its last note
  // A formula search asked to keep the summary of each document it found
  // (set before IsamOpenScan): the summaries one after another in chunks that
  // never move once written, and where each id's starts (chunk number in
  // the high half, offset in the low; kNoSummary when it was not kept).
  bool keepSummaries = false;
  std::vector<std::string> summaryChunks;
  size_t summaryBytes = 0;
  std::vector<uint64_t> summaryAt;
  static constexpr uint64_t kNoSummary = ~uint64_t(0);
};

// ---- scans: 0 rows, 100 none, -1 failure recorded in the context
int IsamOpenScan(IsamContext& ctx, const std::string& relation, const std::string& view,
                 const std::string& condition, ScanState& scan);
int IsamFetchNote(IsamContext& ctx, const std::string& relation, const std::string& view, ScanState& scan,
                  const std::vector<const FieldInfo*>& keys, uint32_t* noteId, bool descending);
int IsamNextViewNote(IsamContext& ctx, const std::string& relation, ScanState& scan, uint32_t* noteId);
int IsamCloseScan(IsamContext& ctx, ScanState& scan);
// Closes what a scan holds without a context (a scan kept past its
// statement's execution); the scan is left idle.
void IsamReleaseScan(ScanState& scan);
// The time of the data database's last change: 0, or -1 failure recorded.
// Two equal marks mean that nothing changed in between.
int IsamChangeMark(IsamContext& ctx, uint64_t* mark);
// Up to max further note ids of an open scan, fetching its first note when
// none was fetched yet: 0 with at least one id, 100 when the scan has ended,
// -1 failure. With ids, the scan stands on the last one delivered.
// The documents of a view (its entries that are documents), counted from
// their note ids alone, or, for a view known to show no categories, from
// its entry count: 0, 100 for a view with no entry, or -1 with the error
// recorded.
int IsamCountViewDocuments(IsamContext& ctx, const std::string& view, bool noCategories, uint32_t* count);
int IsamNextBatch(IsamContext& ctx, const std::string& relation, const std::string& view, ScanState& scan,
                  const std::vector<const FieldInfo*>& keys, bool descending, size_t max, std::vector<uint32_t>* ids);
// The entry of a view read through itself that the scan stands on (its level
// and item summary), or null.
const ViewEntry* IsamCurrentEntry(const ScanState& scan);
// The summary a formula search kept for the document the scan stands on,
// when it is document id; null otherwise. It shows the document as it was
// when the search ran.
const void* IsamSearchSummary(const ScanState& scan, uint32_t id);

// A form name as a formula string literal: quotes and backslashes escaped.
std::string FormulaStringLiteral(const std::string& text);
// Whether a view's selection formula (as decompiled) selects every document
// of the form and nothing else: SELECT Form = "form", blanks and the case
// outside the name aside.
bool SelectionIsWholeForm(const std::string& formula, const std::string& form);

// While it lives, the notes read one after another from the context's data
// database share one read transaction (NSFDbReadsTogether): a run of keyed
// look-ups pays one read lock instead of one per note. Whatever else reads or
// writes the file in between works outside it, as before. It ends when this
// goes, so the next fetch call sees what changed in between. Sharing is only
// a saving: when the database refuses it, every note is read alone.
class SharedNoteReads {
 public:
  explicit SharedNoteReads(const IsamContext& ctx);
  ~SharedNoteReads();
  SharedNoteReads(const SharedNoteReads&) = delete;
  SharedNoteReads& operator=(const SharedNoteReads&) = delete;

 private:
  NotesDb database_ = 0;
};

// ---- design writing: 0, or -1 with the error recorded in the context
int IsamCreateTable(IsamContext& ctx, const std::string& form, const std::vector<FieldInfo>& fields, bool noFormulas);
int IsamAddColumns(IsamContext& ctx, const std::string& form, const std::vector<FieldInfo>& fields);
int IsamDeleteForm(IsamContext& ctx, const std::string& form);
int IsamCreateIndexView(IsamContext& ctx, const std::string& view, const std::string& form,
                        const std::string& condition, const std::vector<FieldInfo>& keys);
int IsamCreateSqlView(IsamContext& ctx, const std::string& view, const std::string& form,
                      const std::string& condition, const std::vector<FieldInfo>& columns, uint16_t sortKeys);
// -1 with the error recorded but not flagged: callers go on.
int IsamDeleteView(IsamContext& ctx, const std::string& view);
// The note id of the form (or view) of that name in the data database; 0 when
// there is none. Nothing is recorded in the context.
uint32_t IsamDesignNoteId(IsamContext& ctx, const std::string& name, bool form);

// ---- points in the connected database's change sequence
struct ChangeMark {
  uint32_t innards[2] = {0, 0};
  bool set = false;
};
// Where the sequence stands now: 0, or -1 with the error recorded.
int IsamChangeMark(IsamContext& ctx, ChangeMark* mark);
// Whether any note changed after the mark (an unset mark: always): 1 yes,
// 0 no, -1 failure; *now where the sequence stands, for the next question.
int IsamChangedSince(IsamContext& ctx, const ChangeMark& mark, ChangeMark* now);

// ---- the scratch database of a statement
// True when the connected user may not change the connected database's
// design, so temporary views go into the scratch database.
bool IsamLacksDesignAccess(IsamContext& ctx);
int IsamCreateScratchDb(IsamContext& ctx, const std::string& path, const std::string& title, NotesDb* db);
// The local data directory, where a statement's scratch files go; empty
// when the Notes environment names none.
std::string IsamDataDirectory();
int IsamDeleteScratchDb(IsamContext& ctx, const std::string& path);

// ---- rows of the executor's temporary tables (in the scratch database)
// One sort key of a row: an item of that name holding a number or a text;
// no item for NULL, which a view sorts first.
struct TempRowKey {
  std::string name;
  bool number = false;
  EngineValue value;
};
// The item that holds a row's own bytes; read back whole, never shown.
inline constexpr const char* kTempRowPayload = "$SQLRow";
// Rows made into notes but not yet saved. The scratch database is the
// statement's own and nobody reads a table before all its rows are written,
// so they are saved kTempRowBatch at a time (or kTempRowBatchBytes of rows)
// in one transaction each instead of one transaction per row. Destroying a
// batch discards what it holds.
// Notes changed and not saved yet (IsamUpdateNote with pending saves),
// saved together by IsamSaveNotes; the destructor closes any left,
// discarding their changes.
struct PendingSaves {
  std::vector<uint32_t> notes;  // open note handles
  // Notes read ahead of their changes (IsamOpenNotes): note id -> open handle.
  std::unordered_map<uint32_t, uint32_t> opened;
  PendingSaves() = default;
  PendingSaves(const PendingSaves&) = delete;
  PendingSaves& operator=(const PendingSaves&) = delete;
  ~PendingSaves();
};
// Saves the pending notes in one write, all or none, and closes them: 0, or
// -1 with the error recorded.
int IsamSaveNotes(IsamContext& ctx, PendingSaves& pending);
// Reads the notes the next changes will update in one read of the database
// (IsamUpdateNote then takes them from pending instead of reading each one).
// A note that cannot be read leaves them all to be read one by one, so each
// change still meets its own error.
void IsamOpenNotes(IsamContext& ctx, const std::vector<uint32_t>& ids, PendingSaves& pending);

struct TempRowBatch {
  static constexpr size_t kTempRowBatch = 2000, kTempRowBatchBytes = size_t(4) << 20;
  std::vector<uint32_t> notes;  // open note handles, in the order written
  size_t bytes = 0;             // of the rows held
  TempRowBatch() = default;
  TempRowBatch(const TempRowBatch&) = delete;
  TempRowBatch& operator=(const TempRowBatch&) = delete;
  ~TempRowBatch();
  // Closes the held notes unsaved.
  void Discard();
};
// Writes one row as a note of the form into the batch, saving the batch when
// it is full: 0, or -1 with the error recorded (the batch is then discarded).
int IsamWriteTempRow(IsamContext& ctx, const std::string& form, const std::vector<TempRowKey>& keys,
                     const std::string& payload, TempRowBatch& batch);
// Saves the rows the batch holds, in one transaction: 0, or -1 with the
// error recorded (the batch is then discarded).
int IsamFlushTempRows(IsamContext& ctx, TempRowBatch& batch);
// Reads the bytes of the row note id wrote: 0, or -1 with the error recorded.
int IsamReadTempRow(IsamContext& ctx, uint32_t id, std::string* payload);
// The bytes of the rows of many notes, in the order of ids, read in one
// Notes-layer read: 0, or -1 with the error recorded.
int IsamReadTempRows(IsamContext& ctx, const std::vector<uint32_t>& ids, std::vector<std::string>* payloads);

// ---- temporary index views kept past their statement (KeepTempIdx)
void KeepTempView(DbcRecord* dbc, const std::string& view);
// Deletes every view the connection kept; called at disconnect.
void DropKeptTempViews(DbcRecord* dbc);

}  // namespace tqnsql
