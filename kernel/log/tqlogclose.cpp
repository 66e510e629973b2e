// Reads the task's rows without an end time through the data interface and
// rewrites each with the closing line.
#include "kernel/log/tqlogclose.h"

#include <memory>
#include <vector>

#include "foundation/ctqutils/tqresult.h"
#include "foundation/dilcore/tqaccessdef.h"
#include "foundation/dilcore/tqdatabase.h"
#include "foundation/dilcore/tqfield.h"
#include "foundation/dilcore/tqrecordset.h"
#include "foundation/dilcore/tqtable.h"
#include "foundation/dilmaker/tqclassfactory.h"
#include "kernel/log/tqlog.h"
#include "kernel/log/tqlogrow.h"
#include "platform/host/host.h"

namespace {

// Closes the log rows a task left without an end time, in two passes. ReadOpenRows first collects
// the start time, and on ODBC stores the text, of each open row; once that read has succeeded and
// its access definition is released, CloseUnfinishedLogRows rewrites the rows one by one through
// RewriteLogRow. Both passes draw their access definitions from one FactoryAccess around the
// caller's class factory. A failed read therefore changes no row, while a failed rewrite leaves
// the earlier rows closed.
class FactoryAccess : public CTQLogAccessSource {
 public:
  explicit FactoryAccess(CTQClassFactory* factory) : m_factory(factory) {}
  TQLong CreateAccessDef(CTQTable* table, TQAccessType access, CTQAccessDef*& def) override {
    return m_factory->CreateTQAccessDef(table, TQ_ACCESSDEF_STATEMENT, access, nullptr, def);
  }
  void ReleaseAccessDef(CTQAccessDef*& def) override { m_factory->ReleaseTQAccessDef(def); }

 private:
  CTQClassFactory* m_factory;
};

// Room for the text of a row read in one piece, as large as the text the log
// table is made for.
constexpr std::size_t kBodyBytes = (1u << 20) + 1;

// What a rewrite needs of an open row: startTime finds it again together with the task name, and
// body stays empty on stores that append.
struct OpenRow {
  std::string startTime;
  std::string body;
};

// One bound text column of the read, with its buffer.
struct Column {
  std::unique_ptr<CTQField> field;
  std::vector<char> buffer;
  TQLen indicator = 0;

  // A null value reads as an empty text, so a row whose end time is null counts as open. Otherwise
  // the text ends at the first null character.
  std::string Text() const {
    if (indicator == TQ_NULL_DATA) return "";
    return std::string(buffer.data());
  }
};

// The column lives on the heap because its field is given the addresses of the buffer and the
// indicator, which must not move while an access definition uses them.
std::unique_ptr<Column> MakeColumn(CTQTable* table, const char* name, short sqlType, std::size_t bytes, TQInOut role,
                                   const std::string& value = "") {
  auto c = std::make_unique<Column>();
  // Leaves room for the terminating null: the task name "Nightly" with bytes 0 gets a buffer of 8,
  // and its indicator is 7.
  c->buffer.assign(std::max(bytes, value.size() + 1), '\0');
  std::copy(value.begin(), value.end(), c->buffer.begin());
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

// The rows of the task without an end time; the text only where a rewrite
// replaces it (ODBC stores), since the other stores append.
TQLong ReadOpenRows(TQConnectionType type, CTQLogAccessSource& source, CTQDatabase* database,
                    const std::string& taskName, std::vector<OpenRow>& rows) {
  const char* tableName = CTQLog::LogTableName(type);
  CTQTable* table = nullptr;
  TQLong rc = database->GetTableDef(tableName, table);
  // No log table yet: no row to close.
  if (rc == TQ_END_OF_COLLECTION || rc == TQ_NAME_NOT_FOUND || rc == TQ_NO_MORE_ROWS) return 0;
  if (!TQSucceeded(rc) || !table) return rc == 0 ? TQ_FAILURE : rc;
  CTQAccessDef* def = nullptr;
  source.CreateAccessDef(table, TQ_ACCESS_SELECT, def);
  if (!def) return 0;
  const bool wholeText = type == TQ_CONN_ODBC;
  std::vector<std::unique_ptr<Column>> columns;
  // The order counts: index 1 is tested below for the end time, and index 2 is the text, also for
  // KeptLongValue.
  columns.push_back(MakeColumn(table, "LogStartTime", 12, 256, TQ_INOUT_OUT));
  columns.push_back(MakeColumn(table, "LogEndTime", 12, 256, TQ_INOUT_OUT));
  if (wholeText) columns.push_back(MakeColumn(table, "PR_BODY", -1, kBodyBytes, TQ_INOUT_OUT));
  auto search = MakeColumn(table, "LogTaskName", 1, 0, TQ_INOUT_IN, taskName);
  for (auto& c : columns) def->AddToFields(c->field.get());
  def->AddToSearchFields(search->field.get());
  rc = def->PrepareSQL();
  CTQRecordSet* rs = nullptr;
  if (TQSucceeded(rc)) rc = def->ExecuteSQL(rs);
  if (TQSucceeded(rc) && rs) {
    for (;;) {
      TQLong fetched = rs->FetchNextRecord();
      if (fetched == TQ_NO_MORE_ROWS || fetched == TQ_END_OF_COLLECTION) break;
      if (!TQSucceeded(fetched)) {
        rc = fetched;
        break;
      }
      if (!columns[1]->Text().empty()) continue;
      OpenRow row{columns[0]->Text(), ""};
      if (wholeText) {
        const std::string* body = nullptr;
        bool null = false;
        // The record set may hold the long text itself. Where it does not support that, the bound
        // buffer serves, provided the indicator shows a whole value: at most 1048576 bytes, which
        // fill kBodyBytes with the null.
        TQLong kept = rs->KeptLongValue(2, body, null);
        if (kept == TQ_SUCCESS) {
          if (body && !null) row.body = *body;
        } else if (kept == TQ_NOT_SUPPORTED && columns[2]->indicator >= 0 &&
                   columns[2]->indicator < static_cast<TQLen>(kBodyBytes)) {
          row.body = columns[2]->Text();  // the whole value fitted the buffer
        } else {
          // A text that cannot be read whole is not rewritten with a part.
          if (kept == TQ_NOT_SUPPORTED)
            def->SetNativeErrorText(("The job log text of " + taskName + " is too long to read").c_str());
          if (kept == TQ_NOT_SUPPORTED) kept = TQ_FAILURE;
          rc = kept;
          break;
        }
      }
      rows.push_back(std::move(row));
    }
  }
  // Other success codes become 0, since the caller takes a non-zero result as failure. An error
  // text that is already set is kept.
  if (TQSucceeded(rc))
    rc = 0;
  else if (def->GetNativeErrorText().empty())
    def->SetNativeErrorText(("The job log rows of " + taskName + " could not be read").c_str());
  // Comes before columns and search go out of scope, as the access definition was given plain
  // pointers to their fields.
  def->CloseRecordSet();
  source.ReleaseAccessDef(def);
  return rc;
}

}  // namespace

TQLong CloseUnfinishedLogRows(TQConnectionType type, CTQClassFactory* factory, CTQDatabase* database,
                              const std::string& taskName, const std::string& line, const std::string& endTime,
                              int& closed) {
  closed = 0;
  if (!CTQLog::LogTableName(type) || !factory || !database) return 0;
  FactoryAccess source(factory);
  std::vector<OpenRow> rows;
  if (TQLong rc = ReadOpenRows(type, source, database, taskName, rows); rc != 0) return rc;
  const std::string text = "\r\n" + tqhost::FormatTimeShort(tqhost::Now()) + " " + line;
  for (const OpenRow& row : rows) {
    // An ODBC rewrite replaces the text, so the old one is sent again in front of the new line;
    // other stores append and get the new line alone.
    TQLogRowImage image{
        type, &source, database, taskName, row.startTime, endTime, type == TQ_CONN_ODBC ? row.body + text : text};
    if (TQLong rc = RewriteLogRow(image); !TQSucceeded(rc)) return rc;
    ++closed;
  }
  return 0;
}
