// Reading the job log through the data interface.
#include "console/logstore.h"

#include <cstring>

#include "foundation/ctqutils/tqresult.h"
#include "foundation/dilcore/tqaccessdef.h"
#include "foundation/dilcore/tqdatabase.h"
#include "foundation/dilcore/tqfield.h"
#include "foundation/dilcore/tqrecordset.h"
#include "foundation/dilcore/tqsession.h"
#include "foundation/dilcore/tqtable.h"
#include "foundation/dilmaker/tqclassfactory.h"

namespace hostconsole {

// ---- lines ----

void LogLineSplitter::Add(const char* piece, long length) {
  // The test has to come before the cast below, which would turn a length of -1 into a huge size.
  if (!piece || length <= 0) return;
  pending_.append(piece, static_cast<std::size_t>(length));
  std::size_t start = 0;
  for (;;) {
    std::size_t lf = pending_.find('\n', start);
    if (lf == std::string::npos) break;
    // The test lf > start keeps the look back inside the current line. In "ab\r\n\ncd" the first
    // LF is at 3 with a CR before it, giving "ab"; the next is at 4, equal to start, giving an
    // empty line.
    std::size_t end = lf > start && pending_[lf - 1] == '\r' ? lf - 1 : lf;
    lines_.emplace_back(pending_, start, end - start);
    start = lf + 1;
  }
  // What stays is the unfinished line, "cd" in that example, or a CR whose LF may open the next
  // piece.
  pending_.erase(0, start);
}

void LogLineSplitter::Finish() {
  // A CR left at the very end waited for an LF that never came: it is text.
  if (!pending_.empty()) lines_.push_back(pending_);
  pending_.clear();
}

std::vector<std::string> SplitLogText(const std::string& text) {
  std::vector<std::string> lines;
  LogLineSplitter split(lines);
  split.Add(text.data(), static_cast<long>(text.size()));
  split.Finish();
  // A text that ends in a line break gives no extra empty line: "a\n" yields just "a".
  return lines;
}

// ---- the store ----

namespace {

// One bound character column of a read, with its buffer.
struct Column {
  // The field is given the addresses of buffer and indicator, so the buffer must not be resized
  // after MakeColumn. Columns live on the heap so that those addresses stay put.
  std::unique_ptr<CTQField> field;
  std::vector<char> buffer;
  TQLen indicator = 0;
  std::string Text() const { return indicator == TQ_NULL_DATA ? std::string() : std::string(buffer.data()); }
};

std::unique_ptr<Column> MakeColumn(CTQTable* table, const char* name, short sqlType, std::size_t bytes, TQInOut role,
                                   const std::string& value = "") {
  auto c = std::make_unique<Column>();
  // A search column passes 0 bytes and gets room for its value and a closing zero: 4 bytes for
  // "abc". An output column gets the size asked for.
  c->buffer.assign(std::max(bytes, value.size() + 1), '\0');
  std::memcpy(c->buffer.data(), value.data(), value.size());
  // For a search value the indicator carries its length; for an output column it is 0 until a
  // fetch sets it.
  c->indicator = role == TQ_INOUT_OUT ? 0 : static_cast<TQLen>(value.size());
  tagTQFieldInfo info;
  info.name = name;
  info.cType = 1;
  info.sqlType = sqlType;
  info.inOut = role;
  info.length = info.precision = 254;
  info.bufferLength = static_cast<TQLong>(c->buffer.size());
  info.value = c->buffer.data();
  info.indicator = &c->indicator;
  c->field = std::make_unique<CTQField>(table, info);
  return c;
}

// Sizes of the reads: the names in 1024 bytes, the text in pieces of 10240.
constexpr std::size_t kNameBytes = 1024;
constexpr std::size_t kBodyPieceBytes = 10240;

}  // namespace

CLogStore::CLogStore() : factory_(std::make_unique<CTQClassFactory>()) {}
CLogStore::~CLogStore() { Close(); }

std::string CLogStore::TableNameFor(TQConnectionType type) {
  return type == TQ_CONN_EXCHANGE ? "IPM.Post.LogTable" : "TQLog";
}

// Takes the session's error first and fills a missing text or a zero code from the arguments. It
// must run before Close, which releases the session it reads.
void CLogStore::TakeError(long fallback, const std::string& text) {
  if (session_) {
    error_.SetNativeErrorCode(session_->GetErrorInfo().GetNativeErrorCode());
    error_.SetNativeErrorText(session_->GetErrorInfo().GetNativeErrorText());
  }
  if (error_.GetNativeErrorText().empty()) error_.SetNativeErrorText(text);
  if (error_.GetNativeErrorCode() == 0) error_.SetNativeErrorCode(fallback);
}

// May be called on an open store: the old session and database are closed first. Each failure
// leaves the store closed, with the reason in the error record.
long CLogStore::Open(const LogStoreSettings& s) {
  Close();
  error_ = CTQErrorInfo();
  factory_->CreateTQSession(s.type, s.session.c_str(), s.login.c_str(), s.password.c_str(), session_);
  if (!session_) {
    error_.SetNativeErrorText("The log store's connection type " + std::to_string(s.type) + " has no driver");
    return -1;
  }
  if (session_->Open() != 0) {
    TakeError(-1, "The log store's session did not open");
    Close();
    return -1;
  }
  factory_->CreateTQDatabase(session_, s.odbcType, s.root.c_str(), s.dataSource.c_str(), s.path.c_str(), database_);
  if (!database_ || database_->Open() != 0) {
    TakeError(-1, "The log store's database did not open");
    Close();
    return -1;
  }
  // Set only on success, so a failed Open leaves the earlier table name in place.
  table_ = TableNameFor(s.type);
  return 0;
}

// The database goes before the session it was created on. IsOpen and a repeated Close test these
// pointers, so they count on the release calls to reset them.
void CLogStore::Close() {
  if (database_) {
    database_->Close();
    factory_->ReleaseTQDatabase(database_);
  }
  if (session_) {
    session_->Close();
    factory_->ReleaseTQSession(session_);
  }
}

// Finds the log table's definition in the open database, or creates one under the same name when
// there is none. It gives -1 with a null table when the store is not open.
long CLogStore::Table(CTQTable*& table) {
  table = nullptr;
  if (!database_) return -1;
  if (database_->GetTableDef(table_.c_str(), table) != 0 || !table) {
    table = nullptr;
    database_->CreateTableDef(table_.c_str(), table_.c_str(), table);
  }
  return table ? 0 : -1;
}

// Prepares and runs the select and opens its rows; on failure takes the
// database's error and releases the statement.
long CLogStore::OpenRows(CTQAccessDef* def, CTQRecordSet*& rs) {
  long rc = def->PrepareSQL();
  if (rc == 0) rc = def->ExecuteSQL();
  rs = nullptr;
  if (rc == 0) rc = def->OpenRecordSet(rs);
  // A zero code without a record set counts as failure too and becomes -1 below.
  if (rc == 0 && rs) return 0;
  error_.SetNativeErrorCode(database_->GetNativeErrorCode());
  error_.SetNativeErrorText(database_->GetNativeErrorText());
  // After a failure the statement is gone, so callers return at once and must not close or release
  // it again.
  factory_->ReleaseTQAccessDef(def);
  return rc != 0 ? rc : -1;
}

long CLogStore::ReadHistory(std::vector<std::unique_ptr<CHistoryEntry>>& entries) {
  CTQTable* table = nullptr;
  if (Table(table) != 0) return -1;
  CTQAccessDef* def = nullptr;
  factory_->CreateTQAccessDef(table, TQ_ACCESSDEF_STATEMENT, TQ_ACCESS_SELECT, nullptr, def);
  if (!def) return -1;
  // Each fetch writes the next record into these same two buffers, which is why the loop copies
  // the texts into a new entry every time. Entries are added to what the vector already holds.
  auto task = MakeColumn(table, "LogTaskName", 1, kNameBytes, TQ_INOUT_OUT);
  auto start = MakeColumn(table, "LogStartTime", 1, kNameBytes, TQ_INOUT_OUT);
  def->AddToFields(task->field.get());
  def->AddToFields(start->field.get());
  CTQRecordSet* rs = nullptr;
  if (long rc = OpenRows(def, rs)) return rc;
  while (rs->FetchNextRecord() == 0) entries.push_back(std::make_unique<CHistoryEntry>(task->Text(), start->Text()));
  def->CloseRecordSet();
  factory_->ReleaseTQAccessDef(def);
  return 0;
}

long CLogStore::ReadLogText(const std::string& taskName, const std::string& startTime,
                            std::vector<std::string>& lines) {
  CTQTable* table = nullptr;
  if (Table(table) != 0) return -1;
  CTQAccessDef* def = nullptr;
  factory_->CreateTQAccessDef(table, TQ_ACCESSDEF_STATEMENT, TQ_ACCESS_SELECT, nullptr, def);
  if (!def) return -1;
  auto body = MakeColumn(table, "PR_BODY", -1, kBodyPieceBytes, TQ_INOUT_OUT);
  def->AddToFields(body->field.get());
  // Declared outside the blocks because the statement uses their buffers when it runs in OpenRows.
  // With task name and start time both empty there is no search field, and the text of every
  // record is read.
  std::unique_ptr<Column> byTask, byStart;
  if (!taskName.empty()) {
    byTask = MakeColumn(table, "LogTaskName", 1, 0, TQ_INOUT_IN, taskName);
    def->AddToSearchFields(byTask->field.get());
  }
  if (!startTime.empty()) {
    byStart = MakeColumn(table, "LogStartTime", 1, 0, TQ_INOUT_IN, startTime);
    def->AddToSearchFields(byStart->field.get());
  }
  CTQRecordSet* rs = nullptr;
  if (long rc = OpenRows(def, rs)) return rc;
  for (;;) {
    long fetched = rs->FetchNextRecord();
    // The two extra codes still stand for a record whose text has to be taken; other nonzero codes
    // end the loop.
    if (fetched != 0 && fetched != TQ_SUCCESS_WITH_INFO && fetched != TQ_NO_MORE_DATA) break;
    // Each record's text is split on its own: a line never runs from one
    // record into the next, but it does run from one piece into the next.
    LogLineSplitter split(lines);
    split.Add(body->buffer.data(), body->indicator);
    unsigned column = 0;
    // Fetches the rest of a long text. Every GetValue overwrites the buffer, so each piece is
    // added before the next is asked for. The body is the only selected column and has number 0.
    while (rs->GetMoreData() == 0 && rs->GetNeededDataColumn(column) == 0) {
      while (rs->GetValue(column) == 0) {
        if (column == 0) split.Add(body->buffer.data(), body->indicator);
      }
    }
    split.Finish();
  }
  def->CloseRecordSet();
  factory_->ReleaseTQAccessDef(def);
  // Also reached when no record matched, in which case lines is left as it was.
  return 0;
}

}  // namespace hostconsole
