// Rows sorted in memory, through the temporary file of a sort or through a
// temporary table of the scratch database (temp_sort.h), and the scratch
// database itself.
// The Notes headers come first: the ODBC headers define BOOL as a macro.
#include "notesodbc/driver/notes/notes_access.h"

#include "notesodbc/engine/temp_sort.h"

#include <algorithm>
#include <cstdio>

#include "notesodbc/engine/engine_error.h"
#include "notesodbc/engine/values.h"

namespace tqnsql {

namespace {

constexpr unsigned kMsgNotesApi = 61669, kMsgCodeGen = 61586;
// What one held row costs beyond its bytes: its record and its key values.
constexpr size_t kRowOverhead = 64, kKeyOverhead = 48;

// A text key as lower-case hexadecimal digits: a view compares texts with
// case folded first, which leaves these digits alone, and two such texts
// compare as the bytes they stand for.
std::string HexKey(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() * 2);
  for (unsigned char c : text) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

void ClearError(IsamContext& isam) {
  isam.errorText.clear();
  isam.errorPresent = isam.errorFlagged = false;
  isam.errorCode = 0;
}

}  // namespace

int CompareSortKeys(const EvalValue& a, const EvalValue& b) {
  if (a.null || b.null) return a.null == b.null ? 0 : a.null ? -1 : 1;
  bool an = a.numeric(), bn = b.numeric();
  if (an != bn) return an ? -1 : 1;
  if (an) return a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
  int r = a.text.compare(b.text);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

// ---- the scratch database

NotesDb ScratchDatabase::Get() {
  if (db_) return db_;
  std::string path = MakeTempName(32) + ".nsf";
  NotesDb db = 0;
  if (IsamCreateScratchDb(isam_, path, "SQL scratch", &db) != 0) {
    std::string text = isam_.errorText;
    ClearError(isam_);
    RaisePhaseFailure(kMsgNotesApi, text);
  }
  db_ = db;
  path_ = path;
  return db_;
}

void ScratchDatabase::Drop() {
  if (!db_) return;
  IsamCloseDatabase(db_);
  db_ = 0;
  // A context of its own: deleting clears the context's database.
  IsamContext ctx;
  ctx.connection = isam_.connection;
  IsamDeleteScratchDb(ctx, path_);
  path_.clear();
}

UseScratch::UseScratch(IsamContext& isam, NotesDb scratch)
    : isam_(isam), database_(isam.database), viewDatabase_(isam.viewDatabase), scan_(isam.currentScan) {
  isam.database = scratch;
  isam.viewDatabase = 0;
}

UseScratch::~UseScratch() {
  isam_.database = database_;
  isam_.viewDatabase = viewDatabase_;
  isam_.currentScan = scan_;
}

// ---- rows

RowSorter::RowSorter(IsamContext& isam, ScratchDatabase& scratch, std::vector<bool> descending, size_t memoryBytes,
                     size_t runBytes)
    : isam_(isam),
      scratch_(scratch),
      descending_(std::move(descending)),
      memoryBytes_(memoryBytes),
      runBytes_(runBytes ? runBytes : std::max(memoryBytes, kMinRunBytes)) {}

void RowSorter::Failure() {
  std::string text = isam_.errorText;
  ClearError(isam_);
  RaisePhaseFailure(kMsgNotesApi, text);
}

void RowSorter::NameTable(std::string table, std::string view, std::vector<FieldInfo> columns) {
  namedTable_ = std::move(table);
  namedView_ = std::move(view);
  namedColumns_ = std::move(columns);
  named_ = true;
}

void RowSorter::Add(std::vector<EvalValue> keys, std::string row, std::vector<TempRowKey> extra) {
  if (spill_) {
    spill_->Add(keys, row);
    return;
  }
  if (spilled()) {
    Write(keys, row, extra);
    return;
  }
  heldBytes_ += kRowOverhead + row.size();
  for (const EvalValue& k : keys) heldBytes_ += kKeyOverhead + k.text.size();
  for (const TempRowKey& k : extra) heldBytes_ += kKeyOverhead + k.value.text.size();
  held_.push_back(Held{std::move(keys), std::move(row), std::move(extra)});
  if (heldBytes_ > memoryBytes_) Spill();
}

void RowSorter::Spill() {
  if (!named_) {
    // A sort's own rows need no note, view or change bookkeeping: they go
    // to its temporary file, which only this sorter reads.
    spill_ = std::make_unique<SortSpill>(IsamDataDirectory(), descending_, runBytes_);
    while (!held_.empty()) {
      spill_->Add(held_.front().keys, held_.front().row);
      held_.pop_front();
    }
    heldBytes_ = 0;
    return;
  }
  NotesDb db = scratch_.Get();
  UseScratch use(isam_, db);
  std::string table = named_ ? namedTable_ : MakeTempName(32);
  std::vector<FieldInfo> columns;
  keyItems_.clear();
  for (size_t i = 0; i < descending_.size(); ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%02u", table.c_str(), unsigned(i + 1));
    FieldInfo f;
    f.fieldName = name;
    f.dataType = 12;  // VARCHAR: the key items are written directly, numbers as numbers
    f.length = 254;
    f.keyPos = uint16_t(i + 1);
    f.sortOrder = descending_[i] ? 'D' : 'A';
    columns.push_back(f);
    TempRowKey k;
    k.name = name;
    keyItems_.push_back(k);
  }
  columns.insert(columns.end(), namedColumns_.begin(), namedColumns_.end());
  if (IsamCreateTable(isam_, table, columns, true) != 0) Failure();
  table_ = table;
  while (!held_.empty()) {
    Write(held_.front().keys, held_.front().row, held_.front().extra);
    held_.pop_front();
  }
  heldBytes_ = 0;
}

void RowSorter::Write(const std::vector<EvalValue>& keys, const std::string& row,
                      const std::vector<TempRowKey>& extra) {
  UseScratch use(isam_, scratch_.Get());
  keyItems_.resize(descending_.size());
  for (size_t i = 0; i < keyItems_.size(); ++i) {
    TempRowKey& k = keyItems_[i];
    const EvalValue& v = keys[i];
    k.number = !v.null && v.numeric();
    if (v.null) k.value.SetNull();
    else if (k.number) k.value.SetNumber(v.number);
    else k.value.SetText(HexKey(v.text));
  }
  keyItems_.insert(keyItems_.end(), extra.begin(), extra.end());
  if (IsamWriteTempRow(isam_, table_, keyItems_, row, pending_) != 0) Failure();
}

void RowSorter::Finish() {
  if (finished_) return;
  finished_ = true;
  if (spill_) {
    spill_->Finish();
    return;
  }
  if (!spilled()) {
    std::stable_sort(held_.begin(), held_.end(), [this](const Held& a, const Held& b) {
      for (size_t i = 0; i < descending_.size(); ++i) {
        int r = CompareSortKeys(a.keys[i], b.keys[i]);
        if (r != 0) return descending_[i] ? r > 0 : r < 0;
      }
      return false;
    });
    return;
  }
  UseScratch use(isam_, scratch_.Get());
  if (IsamFlushTempRows(isam_, pending_) != 0) Failure();
  std::vector<FieldInfo> keys;
  for (size_t i = 0; i < descending_.size(); ++i) {
    FieldInfo f;
    f.fieldName = keyItems_[i].name;
    f.dataType = 12;
    f.length = 254;
    f.keyPos = uint16_t(i + 1);
    f.sortOrder = descending_[i] ? 'D' : 'A';
    keys.push_back(f);
  }
  std::string view = named_ ? namedView_ : table_ + "I";
  if (IsamCreateIndexView(isam_, view, table_, std::string(), keys) != 0) Failure();
  view_ = view;
  OpenScan();
}

// Inside UseScratch.
void RowSorter::OpenScan() {
  isam_.currentScan = &scan_;
  int rc = IsamOpenScan(isam_, table_, view_, std::string(), scan_);
  if (rc < 0) Failure();
  scanOpen_ = rc == 0;
  ended_ = rc == 100;
}

void RowSorter::Rewind() {
  if (!named_ || !finished_) RaisePhaseFailure(kMsgCodeGen);
  if (!spilled()) {
    // Only an empty table is never written.
    if (!held_.empty()) RaisePhaseFailure(kMsgCodeGen);
    return;
  }
  UseScratch use(isam_, scratch_.Get());
  ahead_.clear();
  if (scanOpen_) {
    isam_.currentScan = &scan_;
    IsamCloseScan(isam_, scan_);
    scanOpen_ = false;
  }
  scan_ = ScanState();
  OpenScan();
}

bool RowSorter::Next(std::string* row) {
  if (!finished_) Finish();
  if (spill_) {
    if (spill_->Next(row)) return true;
    Drop();
    return false;
  }
  if (!spilled()) {
    if (held_.empty()) return false;
    *row = std::move(held_.front().row);
    held_.pop_front();
    return true;
  }
  if (ahead_.empty() && !ended_) {
    // The next rows of the view, read together.
    UseScratch use(isam_, scratch_.Get());
    isam_.currentScan = &scan_;
    std::vector<uint32_t> ids;
    int rc = IsamNextBatch(isam_, table_, view_, scan_, {}, false, kReadAhead, &ids);
    if (rc < 0) Failure();
    if (rc == 100) ended_ = true;
    std::vector<std::string> rows;
    if (!ids.empty() && IsamReadTempRows(isam_, ids, &rows) != 0) Failure();
    for (std::string& r : rows) ahead_.push_back(std::move(r));
  }
  if (ahead_.empty()) {
    if (!named_) Drop();
    return false;
  }
  *row = std::move(ahead_.front());
  ahead_.pop_front();
  return true;
}

void RowSorter::Drop() {
  spill_.reset();
  pending_.Discard();
  ahead_.clear();
  held_.clear();
  heldBytes_ = 0;
  if (table_.empty() || !scratch_.made()) {
    table_.clear();
    view_.clear();
    return;
  }
  UseScratch use(isam_, scratch_.Get());
  if (scanOpen_) {
    isam_.currentScan = &scan_;
    IsamCloseScan(isam_, scan_);
    scanOpen_ = false;
  }
  isam_.currentScan = nullptr;
  // A failure to delete leaves the object in the scratch database, which is
  // deleted whole with the statement.
  if (!view_.empty() && IsamDeleteView(isam_, view_) != 0) ClearError(isam_);
  if (IsamDeleteForm(isam_, table_) != 0) ClearError(isam_);
  view_.clear();
  table_.clear();
}

}  // namespace tqnsql
