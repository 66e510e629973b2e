// Writes of the log row through the data interface layer: column
// descriptions over the texts of a row image, then prepare, execute, open
// the record set, send the long values, close, release.
#include "kernel/log/tqlogrow.h"

#include <memory>
#include <vector>

#include "foundation/ctqutils/tqresult.h"
#include "foundation/dilcore/tqaccessdef.h"
#include "foundation/dilcore/tqdatabase.h"
#include "foundation/dilcore/tqfield.h"
#include "foundation/dilcore/tqrecordset.h"
#include "foundation/dilcore/tqtable.h"
#include "kernel/log/tqlog.h"

namespace {

constexpr short kSqlChar = 1;
constexpr short kSqlVarChar = 12;
constexpr short kSqlLongVarChar = -1;
constexpr short kCChar = 1;

// One value of a write; the field's buffer and length cell point into it,
// so it stays put until the access definition is released.
struct ColumnValue {
  const char* name;
  short sqlType;
  std::string text;
  TQLen length = 0;
};

// Whether the database lists the table, also under an owner ("public.TQLog"),
// which a look-up by the bare name does not find.
bool ListedUnderAnyOwner(CTQDatabase* database, const std::string& name) {
  POSITION pos = nullptr;
  if (!TQSucceeded(database->GetStartTablePosition(pos))) return true;  // unknown: never create blindly
  CTQTable* table = nullptr;
  while (pos && database->GetNextTable(pos, table) == TQ_SUCCESS) {
    const std::string& listed = table->GetTableName();
    if (listed == name || (listed.size() > name.size() && listed.compare(listed.size() - name.size(), name.size(), name) == 0 &&
                           listed[listed.size() - name.size() - 1] == '.'))
      return true;
  }
  return false;
}

// Makes the log table: the key columns, the whole log text and the end time.
TQLong CreateLogTable(CTQTable* table) {
  struct Column {
    const char* name;
    short sqlType;
    TQLong length;
  } columns[] = {{"LogTaskName", kSqlVarChar, 254},
                 {"LogStartTime", kSqlVarChar, 254},
                 {"LogEndTime", kSqlVarChar, 254},
                 {"PR_BODY", kSqlLongVarChar, 1 << 20}};
  for (const Column& c : columns) {
    tagTQFieldInfo info;
    info.name = c.name;
    info.cType = kCChar;
    info.sqlType = c.sqlType;
    info.length = info.precision = info.bufferLength = c.length;
    CTQField field(table, info);
    TQLong rc = table->AddFieldToCollection(field);
    if (!TQSucceeded(rc)) return rc;
  }
  return table->CreateTable();
}

class RowWrite {
 public:
  RowWrite(const TQLogRowImage& image, TQAccessType access) : m_image(image), m_access(access) {}
  ~RowWrite() {
    if (m_def) m_image.source->ReleaseAccessDef(m_def);
  }
  RowWrite(const RowWrite&) = delete;
  RowWrite& operator=(const RowWrite&) = delete;

  void AddColumn(const char* name, short sqlType, const std::string& text) {
    m_columns.push_back(std::make_unique<ColumnValue>(ColumnValue{name, sqlType, text}));
  }
  void AddSearch(const char* name, short sqlType, const std::string& text) {
    m_search.push_back(std::make_unique<ColumnValue>(ColumnValue{name, sqlType, text}));
  }

  TQLong Run() {
    const char* tableName = CTQLog::LogTableName(m_image.type);
    if (!tableName || !m_image.database || !m_image.source) return 0;
    CTQTable* table = nullptr;
    TQLong rc = m_image.database->GetTableDef(tableName, table);
    if (!TQSucceeded(rc) || !table) {
      table = nullptr;
      bool listed = m_image.type != TQ_CONN_ODBC || ListedUnderAnyOwner(m_image.database, tableName);
      rc = m_image.database->CreateTableDef(tableName, tableName, table);
      if (!TQSucceeded(rc)) return rc;
      if (!table) return TQ_FAILURE;
      // A relational log store without its log table gets one, so that a
      // fresh data source keeps the runs' logs instead of losing every write.
      if (!listed) {
        // A store that cannot make tables is written to as it is.
        rc = CreateLogTable(table);
        if (!TQSucceeded(rc) && rc != TQ_NOT_SUPPORTED) return rc;
      }
    }
    m_image.source->CreateAccessDef(table, m_access, m_def);
    if (!m_def) return 0;  // no driver for this store: nothing is kept
    for (auto& c : m_columns) m_def->AddToFields(MakeField(table, *c));
    for (auto& c : m_search) m_def->AddToSearchFields(MakeField(table, *c));
    return Execute();
  }

 private:
  CTQField* MakeField(CTQTable* table, ColumnValue& value) {
    value.length = static_cast<TQLen>(value.text.size());
    tagTQFieldInfo info;
    info.name = value.name;
    info.cType = kCChar;
    info.sqlType = value.sqlType;
    info.inOut = TQ_INOUT_IN;
    info.nativeType = 0;
    info.precision = static_cast<TQLong>(value.text.size());
    info.bufferLength = static_cast<TQLong>(value.text.size());
    info.scale = 0;
    info.value = value.text.data();
    info.indicator = &value.length;
    info.multiValue = 0;
    m_fields.push_back(std::make_unique<CTQField>(table, info));
    return m_fields.back().get();
  }

  TQLong Execute() {
    TQLong rc = m_def->PrepareSQL();
    if (TQSucceeded(rc)) rc = m_def->ExecuteSQL();
    if (!TQSucceeded(rc)) return rc;
    CTQRecordSet* rs = nullptr;
    m_def->OpenRecordSet(rs);
    if (!rs) return 0;
    rs->FetchNextRecord();
    TQLong result = 0;
    for (unsigned i = 0; i < m_columns.size(); ++i) {
      TQLong r = rs->UpdateValue(i);
      if (!TQSucceeded(r)) {
        result = r;
        break;
      }
    }
    if (result == 0) rs->UpdateValue();
    m_def->CloseRecordSet();
    return result;
  }

  const TQLogRowImage& m_image;
  TQAccessType m_access;
  CTQAccessDef* m_def = nullptr;
  // The destructor releases the access definition before these go.
  std::vector<std::unique_ptr<ColumnValue>> m_columns;
  std::vector<std::unique_ptr<ColumnValue>> m_search;
  std::vector<std::unique_ptr<CTQField>> m_fields;
};

}  // namespace

TQLong InsertLogRow(const TQLogRowImage& image) {
  RowWrite write(image, TQ_ACCESS_INSERT);
  write.AddColumn("LogTaskName", kSqlVarChar, image.taskName);
  write.AddColumn("LogStartTime", kSqlVarChar, image.startTime);
  write.AddColumn("PR_BODY", kSqlLongVarChar, image.body);
  return write.Run();
}

TQLong RewriteLogRow(const TQLogRowImage& image) {
  RowWrite write(image, image.type == TQ_CONN_ODBC ? TQ_ACCESS_UPDATE : TQ_ACCESS_UPDATE_APPEND);
  write.AddSearch("LogTaskName", kSqlChar, image.taskName);
  write.AddSearch("LogStartTime", kSqlChar, image.startTime);
  write.AddColumn("PR_BODY", kSqlLongVarChar, image.body);
  write.AddColumn("LogEndTime", kSqlLongVarChar, image.endTime);
  return write.Run();
}
