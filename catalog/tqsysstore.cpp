// Reads and writes of catalog rows through the data interface layer.
#include "catalog/tqsysstore.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <deque>

#include "catalog/tqsyscats.h"
#include "catalog/tqsystransaction.h"
#include "foundation/ctqutils/tqresult.h"
#include "foundation/dilcore/tqaccessdef.h"
#include "foundation/dilcore/tqdatabase.h"
#include "foundation/dilcore/tqfield.h"
#include "foundation/dilcore/tqfieldinfo.h"
#include "foundation/dilcore/tqrecordset.h"
#include "foundation/dilcore/tqtable.h"

namespace tqsysstore {
namespace {

constexpr TQLen kNoTotal = -4;       // SQL_NO_TOTAL
constexpr int kPieceLength = 8192;   // read size of one piece of a long text
// Doubles as a marker: EnsureTable gives this length to long columns whose store reports 255 or
// less, and Select reads a column with a length over 255 in pieces.
constexpr int kLongTextCreateLength = 1 << 20;

short SqlTypeOf(TQSysStore store) {
  switch (store) {
    case TQSysStore::Text: return TQ_TYPE_CHAR;
    case TQSysStore::LongText: return TQ_TYPE_LONGVARCHAR;
    case TQSysStore::Int: return TQ_TYPE_INTEGER;
    case TQSysStore::Short: return TQ_TYPE_SMALLINT;
  }
  return TQ_TYPE_CHAR;
}

// Differs from SqlTypeOf for LongText, which is a long type in the store but is bound in memory as
// plain characters.
short CTypeOf(TQSysStore store) {
  switch (store) {
    case TQSysStore::Int: return TQ_TYPE_INTEGER;
    case TQSysStore::Short: return TQ_TYPE_SMALLINT;
    default: return TQ_TYPE_CHAR;
  }
}

// Moves the store's last error onto the catalog object, where callers of this module look for it.
// With a null store the error already there stays.
void CopyStoreError(CTQSysCats* cats, CTQDatabase* store, bool withCode) {
  if (!store) return;
  if (withCode) cats->SetNativeErrorCode(store->GetNativeErrorCode());
  cats->SetNativeErrorText(store->GetNativeErrorText());
}

// The access definition of one operation, released on every way out. Fields
// handed to it must outlive it, so a FieldSet is declared before it.
class AccessDefScope {
 public:
  // Leaves the definition null when there is no factory or no table, so users test get() before
  // the first use.
  AccessDefScope(CTQSysCats* cats, CTQTable* table, TQAccessType access) : m_factory(cats->GetDILFactory()) {
    if (m_factory && table) m_factory->CreateTQAccessDef(table, TQ_ACCESSDEF_STATEMENT, access, nullptr, m_def);
  }
  // A non-null definition implies a non-null factory, since the factory is what filled it in.
  ~AccessDefScope() {
    if (m_def) m_factory->ReleaseTQAccessDef(m_def);
  }
  // A copy would release the same definition a second time.
  AccessDefScope(const AccessDefScope&) = delete;
  AccessDefScope& operator=(const AccessDefScope&) = delete;
  CTQAccessDef* get() const { return m_def; }

 private:
  CTQClassFactory* m_factory;
  CTQAccessDef* m_def = nullptr;
};

// Fields of the values and search terms of one write, with the length cells
// and the converted numbers they point at.
class FieldSet {
 public:
  // Binds the caller's member in place where its width fits the column, so the object behind
  // c.target must stay alive and unchanged until the statement has run. Values pass keyPosition 0,
  // search terms count from 1.
  CTQField* AddValue(CTQTable* table, const CTQSysColumn& c, int keyPosition) {
    tagTQFieldInfo info;
    CTQSysCats::InitTQField(&info);
    info.name = c.name;
    info.sqlType = SqlTypeOf(c.store);
    info.cType = CTypeOf(c.store);
    info.keyPosition = keyPosition;
    TQLen length = 0;
    switch (c.store) {
      case TQSysStore::Text:
      case TQSysStore::LongText: {
        // The length travels beside the pointer, so the text needs no terminator. An empty string
        // goes out with length 0, not as NULL.
        auto& text = *static_cast<std::string*>(c.target);
        info.value = text.data();
        length = static_cast<TQLen>(text.size());
        break;
      }
      case TQSysStore::Int: {
        // The column is sent as 4 bytes, so a 2-byte member is widened into a cell of its own;
        // bound directly, it would be read past its end. The sign is kept: -2 stays -2.
        if (c.member == TQSysMember::Int16) {
          m_ints.push_back(*static_cast<short*>(c.target));
          info.value = &m_ints.back();
        } else {
          info.value = c.target;
        }
        length = 4;
        break;
      }
      case TQSysStore::Short: {
        // Keeps the low 16 bits of a wider member. 40000 is stored as the short -25536, and
        // AssignColumn turns it back into 40000, so 0 to 65535 survive the round trip, while -1
        // comes back as 65535.
        if (c.member == TQSysMember::Int32) {
          m_shorts.push_back(static_cast<short>(*static_cast<TQLong*>(c.target) & 0xFFFF));
          info.value = &m_shorts.back();
        } else {
          info.value = c.target;
        }
        length = 2;
        break;
      }
    }
    info.length = static_cast<TQLong>(length);
    info.precision = static_cast<TQLong>(length);
    info.bufferLength = static_cast<TQLong>(length);
    // The indicator needs an address that lasts as long as the field, so the length is kept in a
    // member and not in the local variable.
    m_cells.push_back(length);
    info.indicator = &m_cells.back();
    m_fields.push_back(std::make_unique<CTQField>(table, info));
    return m_fields.back().get();
  }

  // The stamp is bound by address. Both callers declare it ahead of their access definition, so it
  // is still there when that is released.
  CTQField* AddStamp(CTQTable* table, TQTimestamp* stamp, TQInOut role) {
    tagTQFieldInfo info;
    CTQSysCats::InitTQField(&info);
    info.name = kLastModifiedColumn;
    info.sqlType = TQ_TYPE_TIMESTAMP;
    info.cType = TQ_TYPE_TIMESTAMP;
    info.length = info.precision = info.bufferLength = 16;
    info.inOut = role;
    info.value = stamp;
    m_cells.push_back(16);
    info.indicator = &m_cells.back();
    m_fields.push_back(std::make_unique<CTQField>(table, info));
    return m_fields.back().get();
  }

 private:
  // Deques, because adding at the end leaves earlier elements where they are. A vector could move
  // them as it grows, and the pointers already stored in fields would dangle.
  std::deque<TQLen> m_cells;
  std::deque<TQLong> m_ints;
  std::deque<short> m_shorts;
  std::vector<std::unique_ptr<CTQField>> m_fields;
};

// Prepare, execute and, when every value went out, complete the statement:
// drivers send long values in pieces through the record set.
WriteResult RunWrite(CTQSysCats* cats, CTQTable* table, CTQAccessDef* def) {
  WriteResult result;
  TQLong rc = def->PrepareSQL();
  if (TQSucceeded(rc)) rc = def->ExecuteSQL();
  if (TQSucceeded(rc)) {
    // Success with information also gets here; from now on 0 means success, and the tests below
    // compare with it directly.
    rc = 0;
    CTQRecordSet* rs = nullptr;
    // When no record set opens, rc stays 0 and the write counts as done, because the execution
    // itself has succeeded.
    if (def->OpenRecordSet(rs) == 0 && rs) {
      rs->FetchNextRecord();
      // Sends the fields one by one by index. The first failure ends the loop and also skips the
      // closing call without an index, so an incomplete row is not completed.
      for (int i = 0; i < def->GetFieldSize(); ++i) {
        TQLong r = rs->UpdateValue(static_cast<unsigned>(i));
        if (!TQSucceeded(r)) {
          rc = r;
          break;
        }
      }
      if (rc == 0) {
        TQLong r = rs->UpdateValue();
        if (!TQSucceeded(r)) rc = r;
      }
      def->CloseRecordSet();
    }
  }
  // The row count is asked for after a success alone; on failure the rows member keeps its initial
  // value and the store's error is copied instead.
  if (rc == 0) {
    result.rows = TQSysAffectedRows(def);
  } else {
    CopyStoreError(cats, table->GetDatabase(), true);
  }
  result.rc = rc;
  return result;
}

// The shared path of Insert, Update, UpdateMatchingNull and Delete. Failures before the statement
// is built return -1 for both members, with the reason in the catalog's error text.
WriteResult Write(CTQSysCats* cats, const char* tableName, TQAccessType access, const CTQSysColumns& values,
                  const CTQSysColumns& keys, bool stamp, const std::vector<std::string>& nullMatches = {}) {
  CTQTable* table = nullptr;
  if (GetTable(cats, tableName, table) != 0) return {-1, -1};
  FieldSet fields;
  // Declared before the access definition for the same reason as the fields: the stamp field
  // points at it.
  TQTimestamp now = Now();
  AccessDefScope def(cats, table, access);
  if (!def.get()) {
    cats->SetNativeErrorText(std::string("No access definition for the catalog table ") + tableName);
    return {-1, -1};
  }
  def.get()->SetCacheOn();
  for (const auto& c : values) def.get()->AddToFields(fields.AddValue(table, c, 0));
  // Key positions start at 1 and follow the order of keys. The native predicate below relies on
  // that same order for its parameter markers.
  int position = 0;
  for (const auto& c : keys) def.get()->AddToSearchFields(fields.AddValue(table, c, ++position));
  // The change time is added after the values, and is left out when the catalog keeps a store per
  // table.
  if (stamp && !cats->IsStorePerTable()) def.get()->AddToFields(fields.AddStamp(table, &now, TQ_INOUT_IN));
  if (!nullMatches.empty()) {
    // The search conditions have no IS NULL: the store's own SQL names the
    // keys, each bound in its order as the plain keys are.
    tagDBPropertyDef props;
    table->GetDatabase()->GetDBPropertyDef(props);
    // A single blank as the quote character means that the source does not quote identifiers, so
    // names are then written bare.
    const std::string q = props.identifierQuote == " " ? "" : props.identifierQuote;
    std::string where;
    // With keys ID and OWNER, OWNER listed in nullMatches and a double quote as the quote
    // character, this gives "ID" = ? AND ("OWNER" = ? OR "OWNER" IS NULL). A key has one marker in
    // either form, so the markers still line up with the search fields.
    for (const auto& c : keys) {
      std::string column = q + c.name + q;
      bool orNull = std::find(nullMatches.begin(), nullMatches.end(), c.name) != nullMatches.end();
      if (!where.empty()) where += " AND ";
      where += orNull ? "(" + column + " = ? OR " + column + " IS NULL)" : column + " = ?";
    }
    def.get()->PassNativePredicate(where);
  }
  return RunWrite(cats, table, def.get());
}

// Compares names exactly, including case. An unknown name gives a text column with a null target,
// which AddValue cannot read, so names passed for a write must exist in the list.
CTQSysColumn Find(const CTQSysColumns& all, const char* name) {
  for (const auto& c : all)
    if (std::string_view(c.name) == name) return c;
  return {name, TQSysStore::Text, TQSysMember::String, 0, nullptr};
}

}  // namespace

// Gives local time. The C library counts years from 1900 and months from 0, so a tm_year of 124
// and a tm_mon of 0 become January 2024.
TQTimestamp Now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  TQTimestamp ts{};
  ts.year = static_cast<std::int16_t>(tm.tm_year + 1900);
  ts.month = static_cast<std::uint16_t>(tm.tm_mon + 1);
  ts.day = static_cast<std::uint16_t>(tm.tm_mday);
  ts.hour = static_cast<std::uint16_t>(tm.tm_hour);
  ts.minute = static_cast<std::uint16_t>(tm.tm_min);
  ts.second = static_cast<std::uint16_t>(tm.tm_sec);
  // Stamps have whole seconds, so two writes within one second carry equal times. Select allows
  // for this with its not-older-than condition.
  ts.fraction = 0;
  return ts;
}

// Looks for a definition the store already has before making one. On failure the table is null and
// the result -1; a null catalog object gets the same result without an error text.
TQLong GetTable(CTQSysCats* cats, const char* tableName, CTQTable*& table) {
  table = nullptr;
  CTQDatabase* store = cats ? cats->StoreOf(tableName) : nullptr;
  if (!store) {
    if (cats) cats->SetNativeErrorText(std::string("The catalog is not open for the table ") + tableName);
    return -1;
  }
  if (store->GetTableDef(tableName, table) == 0 && table) return 0;
  table = nullptr;
  if (store->CreateTableDef(tableName, tableName, table) == 0 && table) return 0;
  table = nullptr;
  CopyStoreError(cats, store, true);
  return -1;
}

// Makes sure that the table exists with its columns known. An existing table is taken as it
// stands: its columns are not compared with the prototype's, and none are added.
TQLong EnsureTable(CTQSysCats* cats, const char* tableName, CTQSysCatObject& prototype,
                   const std::vector<std::string>& extraTextColumns) {
  CTQTable* table = nullptr;
  if (GetTable(cats, tableName, table) != 0) return -1;
  // Some data sources give a long text column no length; it is still read
  // and written in pieces, never through a fixed buffer that would cut it.
  auto markLongColumns = [table] {
    POSITION pos = nullptr;
    CTQField* column = nullptr;
    if (table->GetStartFieldPosition(pos) != 0) return;
    while (pos && table->GetNextField(pos, column) == 0) {
      // A reference into the table's own field, so the new length is what Select later finds when
      // it chooses its buffer size. A length already above 255 is left alone.
      tagTQFieldInfo& info = column->Info();
      if ((info.sqlType == TQ_TYPE_LONGVARCHAR || info.sqlType == TQ_TYPE_LONGVARBINARY) && info.length <= 255)
        info.length = kLongTextCreateLength;
    }
  };
  // Known columns mean that the table is already there; an empty collection leads to its creation
  // below.
  int count = 0;
  if (table->GetFieldCollectionSize(count) == 0 && count > 0) {
    markLongColumns();
    return 0;
  }

  // Adds one column to the definition in memory. Nothing reaches the store until CreateTable runs.
  auto add = [&](const std::string& name, short sqlType, TQLong length) {
    tagTQFieldInfo info;
    CTQSysCats::InitTQField(&info);
    info.name = name;
    info.sqlType = sqlType;
    info.cType = sqlType == TQ_TYPE_LONGVARCHAR || sqlType == TQ_TYPE_VARCHAR ? static_cast<short>(TQ_TYPE_CHAR) : sqlType;
    info.length = info.precision = info.bufferLength = length;
    CTQField field(table, info);
    return table->AddFieldToCollection(field);
  };
  CTQSysColumns columns;
  prototype.DescribeColumns(columns);
  TQLong rc = 0;
  for (const auto& c : columns) {
    switch (c.store) {
      // Data sources cap their varying texts near 255 characters: a longer
      // text column is made a long one, read and written in pieces.
      case TQSysStore::Text:
        // The limit is inclusive: a read length of 254 still gives a varying text, 255 gives a
        // long one.
        rc = c.readLength > 254 ? add(c.name, TQ_TYPE_LONGVARCHAR, kLongTextCreateLength)
                                : add(c.name, TQ_TYPE_VARCHAR, 254);
        break;
      case TQSysStore::LongText: rc = add(c.name, TQ_TYPE_LONGVARCHAR, kLongTextCreateLength); break;
      case TQSysStore::Int: rc = add(c.name, TQ_TYPE_INTEGER, 10); break;
      case TQSysStore::Short: rc = add(c.name, TQ_TYPE_SMALLINT, 5); break;
    }
    // The failure stays in rc, and the steps after the loop test it first, so a partly described
    // table is not created.
    if (!TQSucceeded(rc)) break;
  }
  for (const auto& name : extraTextColumns) {
    if (!TQSucceeded(rc)) break;
    rc = add(name, TQ_TYPE_VARCHAR, 254);
  }
  // Added to every table made here, after the prototype's and the extra columns, since the
  // prototype does not supply it. Stamped writes fill it and watermark reads compare it.
  if (TQSucceeded(rc)) rc = add(kLastModifiedColumn, TQ_TYPE_TIMESTAMP, 19);
  if (TQSucceeded(rc)) rc = table->CreateTable();
  if (!TQSucceeded(rc)) {
    CopyStoreError(cats, table->GetDatabase(), true);
    // Callers test for 0, so a failure must not leave with a zero code.
    return rc ? rc : -1;
  }
  markLongColumns();
  return 0;
}

WriteResult Insert(CTQSysCats* cats, const char* tableName, const CTQSysColumns& values) {
  return Write(cats, tableName, TQ_ACCESS_INSERT, values, {}, true);
}

WriteResult Update(CTQSysCats* cats, const char* tableName, const CTQSysColumns& values, const CTQSysColumns& keys,
                   bool stamp) {
  return Write(cats, tableName, TQ_ACCESS_UPDATE, values, keys, stamp);
}

// Always stamps the row. Names in nullMatches must equal the key column names exactly; with an
// empty list this is the same as a stamped Update.
WriteResult UpdateMatchingNull(CTQSysCats* cats, const char* tableName, const CTQSysColumns& values,
                               const CTQSysColumns& keys, const std::vector<std::string>& nullMatches) {
  return Write(cats, tableName, TQ_ACCESS_UPDATE, values, keys, true, nullMatches);
}

// Has no values to set, so no change time is written either.
WriteResult Delete(CTQSysCats* cats, const char* tableName, const CTQSysColumns& keys) {
  return Write(cats, tableName, TQ_ACCESS_DELETE, {}, keys, false);
}

// Returns the columns in the order of names, not of all. The entries are copies, but their targets
// still point into the same object.
CTQSysColumns Pick(const CTQSysColumns& all, std::initializer_list<const char*> names) {
  CTQSysColumns out;
  for (const char* name : names) out.push_back(Find(all, name));
  return out;
}

// Keeps the order of all and ignores names that are not in it: omitting B and X from A, B, C
// leaves A, C.
CTQSysColumns Omit(const CTQSysColumns& all, std::initializer_list<const char*> names) {
  CTQSysColumns out;
  for (const auto& c : all) {
    bool omitted = std::any_of(names.begin(), names.end(), [&](const char* n) { return std::string_view(c.name) == n; });
    if (!omitted) out.push_back(c);
  }
  return out;
}

namespace {

// One selected column: its buffer, and the pieces of a long value.
struct OutColumn {
  CTQSysColumn column;
  std::vector<char> buffer;
  TQLong bufferLength = 0;
  // Bound to the field, it receives the byte length of the value, TQ_NULL_DATA, or kNoTotal when
  // the length is not known.
  TQLen indicator = 0;
  bool isLong = false;
  bool longNull = false;
  // Gathers the pieces of one value, because the buffer is overwritten by the next piece.
  std::string longValue;
};

// Copies one fetched value into the member of the row object that target describes, reversing the
// conversions of AddValue.
void AssignColumn(const CTQSysColumn& target, const OutColumn& out) {
  if (out.isLong) {
    // An empty long value does overwrite the member; a NULL one leaves its default.
    if (!out.longNull) *static_cast<std::string*>(target.target) = out.longValue;
    return;
  }
  if (out.indicator == TQ_NULL_DATA) return;  // NULL keeps the default
  switch (target.store) {
    case TQSysStore::Text:
    case TQSysStore::LongText: {
      // The clamp keeps the copy inside the buffer whatever the indicator says; a negative length
      // becomes an empty string.
      auto n = static_cast<std::size_t>(std::clamp<TQLen>(out.indicator, 0, out.bufferLength));
      static_cast<std::string*>(target.target)->assign(out.buffer.data(), n);
      break;
    }
    case TQSysStore::Int: {
      TQLong v = 0;
      // Copied by bytes, since the buffer is a plain character array and not an integer object.
      std::memcpy(&v, out.buffer.data(), sizeof v);
      if (target.member == TQSysMember::Int16)
        *static_cast<short*>(target.target) = static_cast<short>(v);
      else
        *static_cast<TQLong*>(target.target) = v;
      break;
    }
    case TQSysStore::Short: {
      short v = 0;
      std::memcpy(&v, out.buffer.data(), sizeof v);
      // Goes through unsigned short so that values above 32767 do not come back negative.
      if (target.member == TQSysMember::Int32)
        *static_cast<TQLong*>(target.target) = static_cast<TQLong>(static_cast<unsigned short>(v));
      else
        *static_cast<short*>(target.target) = v;
      break;
    }
  }
}

bool IsText(TQSysStore s) { return s == TQSysStore::Text || s == TQSysStore::LongText; }

}  // namespace

// Hands rows to the handler as they are read. A result of -1 therefore does not mean that nothing
// was delivered: a failed fetch or a row left out also gives it after good rows have gone out.
TQLong Select(CTQSysCats* cats, const SelectQuery& query,
              const std::function<void(std::unique_ptr<CTQSysCatObject>)>& handler) {
  CTQTable* table = nullptr;
  if (GetTable(cats, query.table, table) != 0) return -1;
  CTQDatabase* store = table->GetDatabase();

  // Serves to list the columns and is never filled; each row read gets an object of its own.
  std::unique_ptr<CTQSysCatObject> prototype = query.make();
  CTQSysColumns columns;
  prototype->DescribeColumns(columns);

  FieldSet searchFields;
  std::vector<std::unique_ptr<CTQField>> outFields;
  // Fields point at the indicator inside each element, so elements must not move while more are
  // added. Like the other bound storage here, it is declared before the access definition.
  std::deque<OutColumn> outs;
  TQTimestamp rowStamp{};
  TQLen rowStampIndicator = 0;
  // A copy, because the caller's watermark moves forward during the loop while this one stays
  // bound as the search value.
  TQTimestamp watermark = query.watermark ? *query.watermark : TQTimestamp{};

  AccessDefScope def(cats, table, TQ_ACCESS_SELECT);
  if (!def.get()) {
    cats->SetNativeErrorText(std::string("No access definition for the catalog table ") + query.table);
    return -1;
  }

  // Position i in outs must equal field index i of the record set; the long value loop and
  // AssignColumn both count on it.
  for (const auto& c : columns) {
    OutColumn& out = outs.emplace_back();
    out.column = c;
    tagTQFieldInfo info;
    CTQSysCats::InitTQField(&info);
    info.name = c.name;
    info.inOut = TQ_INOUT_OUT;
    info.sqlType = IsText(c.store) ? static_cast<short>(TQ_TYPE_CHAR) : SqlTypeOf(c.store);
    info.cType = CTypeOf(c.store);
    if (IsText(c.store)) {
      // Room for the whole stored text: the store's length counts characters.
      TQLong length = c.readLength;
      CTQField* column = nullptr;
      if (table->GetField(c.name, column) == 0 && column) {
        TQLong stored = column->Info().length;
        // Up to 255 stored characters get four bytes each: 100 characters need at least 400 bytes.
        // A longer column gets a buffer of at least 8192 and is read in pieces rather than held
        // whole.
        length = stored > 255 ? std::max(length, kPieceLength) : std::max<TQLong>(length, 4 * stored);
      }
      out.bufferLength = length;
      // One byte more than the length announced to the driver.
      out.buffer.assign(static_cast<std::size_t>(length) + 1, '\0');
    } else {
      // These sizes match what AssignColumn copies out, a TQLong or a short.
      out.bufferLength = c.store == TQSysStore::Int ? 4 : 2;
      out.buffer.assign(8, '\0');
    }
    info.bufferLength = out.bufferLength;
    info.length = info.precision = out.bufferLength;
    info.value = out.buffer.data();
    info.indicator = &out.indicator;
    // The place in sortColumns, counted from 1, sets the sort order, whatever the order of the
    // columns. A sort name that is not among the columns has no effect.
    for (std::size_t i = 0; i < query.sortColumns.size(); ++i) {
      if (std::string_view(query.sortColumns[i]) == c.name) {
        info.sortPosition = static_cast<TQLong>(i + 1);
        info.sortDirection = 1;
      }
    }
    outFields.push_back(std::make_unique<CTQField>(table, info));
    def.get()->AddToFields(outFields.back().get());
  }
  // Must come after the loop over the columns: its index is then outs.size(), so the indexes of
  // the row's own columns are not shifted.
  if (query.watermark) {
    tagTQFieldInfo info;
    CTQSysCats::InitTQField(&info);
    info.name = kLastModifiedColumn;
    info.inOut = TQ_INOUT_OUT;
    info.sqlType = info.cType = TQ_TYPE_TIMESTAMP;
    info.length = info.precision = info.bufferLength = 16;
    info.value = &rowStamp;
    info.indicator = &rowStampIndicator;
    outFields.push_back(std::make_unique<CTQField>(table, info));
    def.get()->AddToFields(outFields.back().get());
  }

  int position = 0;
  for (const auto& c : query.search) def.get()->AddToSearchFields(searchFields.AddValue(table, c, ++position));
  // The first read takes every row: a row written without a change time
  // counts as written at the oldest time, so it is read then, not never.
  TQTimestamp start = CTQSysCats::StartWatermark();
  const bool sinceWatermark =
      query.watermark && CompareValue(&watermark, TQ_TYPE_TIMESTAMP, 16, &start, TQ_TYPE_TIMESTAMP, 16,
                                      TQ_TYPE_TIMESTAMP, 1) > 0;
  if (sinceWatermark) {
    def.get()->AddToSearchFields(searchFields.AddStamp(table, &watermark, TQ_INOUT_IN));
    // Not-older-than: a row written in the same second as the newest row
    // seen is read again rather than missed; the merge absorbs the repeat.
    std::string predicate = std::string(kLastModifiedColumn) + " >= ?";
    TQLong prc = def.get()->PassPredicate(predicate);
    if (prc != 0) {
      cats->SetNativeErrorText("The catalog's change condition could not be parsed");
      return -1;
    }
  }

  TQLong rc = def.get()->PrepareSQL();
  if (TQSucceeded(rc)) rc = def.get()->ExecuteSQL();
  if (!TQSucceeded(rc)) {
    CopyStoreError(cats, store, true);
    return rc;
  }
  CTQRecordSet* rs = nullptr;
  rc = def.get()->OpenRecordSet(rs);
  if (rc != 0 || !rs) {
    def.get()->CloseRecordSet();
    return rc ? rc : -1;
  }

  TQLong result = 0;
  bool cutRow = false;
  for (;;) {
    TQLong frc = rs->FetchNextRecord();
    if (frc == TQ_NO_MORE_ROWS || frc == TQ_END_OF_COLLECTION) break;
    // Ends the read, but rows already handed over stay with the handler.
    if (frc == TQ_FAILURE) {
      CopyStoreError(cats, store, true);
      result = -1;
      break;
    }
    if (frc == 513 || frc == TQ_SUCCESS_WITH_INFO) CopyStoreError(cats, store, true);

    // The buffers are shared by all rows. Without this reset, a long value would begin with the
    // text of the row before.
    for (auto& out : outs) {
      out.isLong = false;
      out.longNull = false;
      out.longValue.clear();
    }
    // Long values come in pieces after every row, also after a fetch that
    // answered with information: a value is only ever taken whole.
    bool rowBad = false;
    unsigned index = 0;
    while (rs->GetNeededDataColumn(index) == 0) {
      if (index >= outs.size()) continue;  // the change time is never long
      OutColumn& out = outs[index];
      out.isLong = true;
      for (;;) {
        // Each call puts the next piece in the buffer and updates the indicator, until no more
        // data is reported.
        TQLong grc = rs->GetValue(index);
        if (grc == TQ_NO_MORE_DATA) break;
        if (!TQSucceeded(grc)) {
          CopyStoreError(cats, store, true);
          rowBad = true;
          break;
        }
        if (out.indicator == TQ_NULL_DATA) {
          out.longNull = true;
          continue;
        }
        TQLen n = out.indicator;
        // A full buffer ends in a terminator, so it yields one byte less than its size. With 8192
        // bytes and a value of 20000, the indicator reads 20000, 11809 and 3618, and the pieces
        // appended are 8191, 8191 and 3618 bytes.
        if (n == kNoTotal || n >= out.bufferLength) n = out.bufferLength - 1;
        if (n > 0) out.longValue.append(out.buffer.data(), static_cast<std::size_t>(n));
      }
    }
    for (auto& out : outs) {
      if (out.isLong || !IsText(out.column.store)) continue;
      // Texts that did not come in pieces must fit at once. NULL passes this test, as its
      // indicator is neither kNoTotal nor above the buffer length.
      if (out.indicator == kNoTotal || out.indicator > out.bufferLength) {
        cats->SetNativeErrorText(std::string("A value of column ") + out.column.name + " in the catalog table " +
                                 query.table + " is longer than it could be read; that row was left out");
        rowBad = true;
      }
    }
    if (rowBad) {
      // The row is dropped and reading goes on; the flag turns the final result into -1, so the
      // caller learns that the set is incomplete.
      cutRow = true;
      continue;
    }

    std::unique_ptr<CTQSysCatObject> row = query.make();
    CTQSysColumns targets;
    row->DescribeColumns(targets);
    // Pairs columns by position, so DescribeColumns must list them in the same order for every
    // object that query.make returns.
    for (std::size_t i = 0; i < targets.size() && i < outs.size(); ++i) AssignColumn(targets[i], outs[i]);
    // A refused row ends here, before the watermark is touched, as does a row dropped above.
    if (query.accept && !query.accept(*row)) continue;
    // Moves the watermark forward only, so it ends at the newest change time among the accepted
    // rows whatever order they arrive in. A row with no change time leaves it alone.
    if (query.watermark && rowStampIndicator != TQ_NULL_DATA &&
        CompareValue(&rowStamp, TQ_TYPE_TIMESTAMP, 16, query.watermark, TQ_TYPE_TIMESTAMP, 16, TQ_TYPE_TIMESTAMP, 1) >
            0) {
      *query.watermark = rowStamp;
    }
    // Ownership of the row passes to the handler.
    handler(std::move(row));
  }
  def.get()->CloseRecordSet();
  if (result == 0 && cutRow) result = -1;
  return result;
}

}  // namespace tqsysstore

#include "catalog/tqsysentity.h"

namespace tqsysentity {

// Empties a collection that owns its objects and deletes them. They must have been made with new
// and be listed once, and no one may use their pointers afterwards. A null collection is ignored.
void ClearOwned(CTQCollection* collection) {
  if (!collection) return;
  std::vector<std::string> keys;
  POSITION pos = collection->GetStartObjectPosition();
  CTQObject* obj = nullptr;
  std::vector<CTQObject*> objects;
  while (pos && collection->GetNextObject(pos, obj) == 0) objects.push_back(obj);
  // The pointers were gathered first so that the collection can let go of them before they are
  // deleted; it never holds a pointer to a deleted object.
  collection->ClearCollection();
  for (CTQObject* o : objects) delete o;
}

}  // namespace tqsysentity
