// Change selection and access definitions: the pass parameters, the column
// lists taken from the catalog, the field descriptions the kernel makes, the
// incremental predicate over the stored watermarks, the select, write and
// keyed lookup definitions of every pass, and missing tables created from
// the catalog's columns.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <limits>

#include "catalog/tqsysfield.h"
#include "foundation/ctqutils/tqresult.h"
#include "foundation/dilcore/tqtable.h"
#include "foundation/tqserverutil/tqvalue.h"
#include "kernel/connections/tqklookups.h"
#include "platform/registry/registry.h"
#include "kernel/timestamps/tqkexactnumber.h"
#include "kernel/tqkjob.h"

namespace {

// Builds the definitions with which a pass selects, looks up and writes rows.
// PreparePassParameters chooses comparison codes, and BuildSelectDefinition turns them into a
// column list and a predicate with one search field per marker. The lookup and write definitions
// bind their input fields to the buffers of the select's output fields, so a fetched row is in
// place without copying. The select must therefore be built first and stay alive while they are
// used. Fields and buffers are kept per definition in m_ownedFields until ReleaseAccessDefinition
// drops them.
const char* ComparisonText(int code) {
  switch (code) {
    case 1: return " <= ";
    case 2: return " < ";
    case 3: return " >= ";
    case 4: return " > ";
    default: return "";
  }
}

// A null collection counts as empty, and objects of another type are skipped. The cast also
// accepts classes derived from T, which is why callers that want plain CTQSysField rows add a
// typeid test.
template <class T, class F>
void ForEach(CTQCollection* collection, F visit) {
  if (!collection) return;
  POSITION pos = collection->GetStartObjectPosition();
  CTQObject* obj = nullptr;
  while (pos && collection->GetNextObject(pos, obj) == 0)
    if (T* e = dynamic_cast<T*>(obj)) visit(*e);
}

bool IsCharacterSqlType(short t) { return t == 1 || t == 12 || t == -1; }

// Type -5 is left out: its 64-bit values do not fit the four-byte integer that markers of these
// types are bound as.
bool IsIntegerSqlType(short t) { return t == 4 || t == 5 || t == -6 || t == -7; }

bool IsFloatingSqlType(short t) { return t == 2 || t == 3 || t == 6 || t == 7 || t == 8 || t == -5; }

// C type and buffer size of a column read or written by the kernel.
void ChooseBuffer(tagTQFieldInfo& info, std::size_t& bytes) {
  switch (info.sqlType) {
    case 1: case 12: case -1: {
      // Lengths count characters; a UTF-8 character takes up to four bytes.
      TQLong room = std::clamp<TQLong>(info.length * 4 + 1, 127, 65535);
      // A length of 254 gives 1017 bytes and a length of 10 gives 41, raised to 127. From 16384
      // characters on, the upper limit of 65535 decides.
      info.cType = 1;
      info.bufferLength = room;
      // The byte beyond bufferLength is never offered to the data source. NewField clears the
      // whole buffer, so a value that fills it still ends in a zero.
      bytes = static_cast<std::size_t>(room) + 1;
      return;
    }
    case 2: case 3: case -5: {
      // Exact numbers travel as the data source's own text: a double would
      // merge keys above 2^53 and round amounts of 16 digits or more.
      TQLong room = std::clamp<TQLong>(std::max(info.length, info.precision) + 3, 127, 65535);
      info.cType = 1;
      info.bufferLength = room;
      bytes = static_cast<std::size_t>(room) + 1;
      return;
    }
    case 6: case 8: case -7: case -6: info.cType = 8; break;
    case 4: info.cType = 4; break;
    case 5: info.cType = 5; break;
    case 7: info.cType = 7; break;
    case 9: case 91: info.cType = 9; break;
    case 10: case 92: info.cType = 10; break;
    case 11: case 93: info.cType = 11; break;
    case -4: case -3: case -2: {
      // Lengths count bytes here, so there is no factor of four; even a short or unknown length
      // gets 10240 bytes.
      TQLong room = std::clamp<TQLong>(info.length, 10240, 65535);
      info.cType = -2;
      info.bufferLength = room;
      bytes = static_cast<std::size_t>(room) + 1;
      return;
    }
    default: {
      TQLong room = std::clamp<TQLong>(info.length * 4 + 1, 127, 65535);
      info.cType = 1;
      info.bufferLength = room;
      bytes = static_cast<std::size_t>(room) + 1;
      return;
    }
  }
  // Only the fixed-size C types get here. The largest of them, the timestamp, takes 16 bytes, so
  // one size serves them all.
  info.bufferLength = 127;
  bytes = 127;
}

// One millisecond before the start of the stamp's second.
TQTimestamp BoundBeforeSecond(const TQTimestamp& ts) {
  std::tm t{};
  t.tm_year = ts.year - 1900;
  t.tm_mon = ts.month - 1;
  t.tm_mday = ts.day;
  t.tm_hour = ts.hour;
  t.tm_min = ts.minute;
  t.tm_sec = ts.second;
  // timegm reads the parts as UTC and gmtime_r gives them back as UTC, so no daylight saving
  // change can shift the result.
  std::time_t seconds = timegm(&t);
  // -1 is both the failure answer and the valid second before 1970 began, so the year tells them
  // apart. When the conversion failed, the stamp comes back unchanged.
  if (seconds == static_cast<std::time_t>(-1) && ts.year > 1970) return ts;
  seconds -= 1;
  std::tm before{};
  gmtime_r(&seconds, &before);
  TQTimestamp out{};
  out.year = static_cast<decltype(out.year)>(before.tm_year + 1900);
  out.month = static_cast<decltype(out.month)>(before.tm_mon + 1);
  out.day = static_cast<decltype(out.day)>(before.tm_mday);
  out.hour = static_cast<decltype(out.hour)>(before.tm_hour);
  out.minute = static_cast<decltype(out.minute)>(before.tm_min);
  out.second = static_cast<decltype(out.second)>(before.tm_sec);
  // The fraction counts nanoseconds, so this is .999: 10:00:42 becomes 10:00:41.999, and 10:00:00
  // becomes 09:59:59.999.
  out.fraction = 999000000;
  return out;
}

}  // namespace

// With bufferBytes above 0 the field gets a zeroed buffer and indicator of its own, and the
// caller's info is changed to point at them. With 0 it keeps the value and indicator pointers
// already in info, which is how write fields share the buffers of the fields that were read. The
// returned pointer stays valid until ReleaseAccessDefinition is called for the owner.
CTQField* CTQKJob::NewField(CTQAccessDef* owner, CTQTable* table, tagTQFieldInfo& info, std::size_t bufferBytes) {
  OwnedField owned;
  if (bufferBytes > 0) {
    owned.buffer = std::make_unique<char[]>(bufferBytes);
    std::memset(owned.buffer.get(), 0, bufferBytes);
    owned.indicator = std::make_unique<TQLen>(0);
    info.value = owned.buffer.get();
    info.indicator = owned.indicator.get();
    info.ownsValue = info.ownsIndicator = 1;
  } else {
    info.ownsValue = info.ownsIndicator = 0;
  }
  owned.field = std::make_unique<CTQField>(table, info);
  CTQField* f = owned.field.get();
  // The vector may move its entries when it grows, but field, buffer and indicator live on the
  // heap, so pointers handed out earlier stay good.
  m_ownedFields[owner].push_back(std::move(owned));
  return f;
}

void CTQKJob::PreparePassParameters(TQKPassParams& params, CTQKConnection* connection, short direction,
                                    int purpose) {
  params = TQKPassParams{};
  params.actionInsert = tqk::ActionExists(m_cats, m_jobName, tqk::TQ_OP_INSERT) == 1;
  params.actionUpdate = tqk::ActionExists(m_cats, m_jobName, tqk::TQ_OP_UPDATE) == 1;
  params.actionDelete = tqk::ActionExists(m_cats, m_jobName, tqk::TQ_OP_DELETE) == 1;
  params.inTransform = tqk::TransformationExists(m_cats, m_sourceRelation, 1) == 1;
  params.outTransform = tqk::TransformationExists(m_cats, m_sourceRelation, 0) == 1;
  // The codes are those of ComparisonText. An odd purpose selects up to the watermark, with " < "
  // for leading columns and " <= " for the last one; in direction 2 it gets code 0, which makes
  // BuildSelectDefinition leave the watermark condition out.
  if (purpose % 2 == 1) {
    if (direction == 2) {
      params.leadingCode = params.finalCode = 0;
    } else {
      params.leadingCode = 2;
      params.finalCode = 1;
    }
  } else {
    // Every pass reads the rows at its watermark again, finished or not: a
    // row written in the same second as the stamp after the last pass read
    // it, or not yet reached when a pass was killed after saving, carries
    // the watermark's own value. Each write first looks the row up by key
    // and an unchanged row is not written, so reading it again is harmless.
    params.leadingCode = params.finalCode = 3;
  }
  if (connection) params.quote = connection->GetQuoteChar();
  DWORD type = 0;
  std::vector<unsigned char> data;
  // The setting is read from the job's own key below the server key. A value of another type or
  // shorter than four bytes is ignored, which also keeps the copy below inside the data.
  if (tqreg::ReadValue(HKEY_LOCAL_MACHINE, std::string(tqreg::kServerKey) + "\\" + m_jobName,
                       "ImSureKeyUnique", type, data) &&
      type == REG_DWORD && data.size() >= 4) {
    std::uint32_t v = 0;
    std::memcpy(&v, data.data(), 4);
    // One character key on either side overrules the setting.
    if (v != 0 && !KeysAreCharacter()) params.uniqueKey = true;
  }
  // This comes last on purpose: between two sides of the same kind the flag is set even when the
  // keys are character columns.
  if (m_sourceKind == m_targetKind) params.uniqueKey = true;
}

// Looks at the keys of both sides, because a key may be a number on one side and text on the
// other. A key without a field definition is passed over, and one character key is enough for
// true. A side without keys adds nothing to the answer, but KeyColumnList raises its warning 69.
bool CTQKJob::KeysAreCharacter() {
  for (short side : {short(1), short(2)}) {
    std::vector<std::string> keys;
    KeyColumnList(side, keys);
    for (const std::string& k : keys) {
      tqk::TQKFieldDefinition d;
      const std::string& relation = side == 1 ? m_sourceRelation : m_jobName;
      if (tqk::FindFieldDefinition(m_cats, m_jobName, relation, k, side, d) == 0 && IsCharacterSqlType(d.type))
        return true;
    }
  }
  return false;
}

// Only ever raises a flag that is still false. It ends up true when at least one source key has a
// definition and no defined key is of a character type. With an integer key followed by a VARCHAR
// key, the first sets it and the second takes it back.
void CTQKJob::RefineUniqueKeyFlag(TQKPassParams& params) {
  if (params.uniqueKey) return;
  std::vector<std::string> keys;
  KeyColumnList(1, keys);
  for (const std::string& k : keys) {
    tqk::TQKFieldDefinition d;
    if (tqk::FindFieldDefinition(m_cats, m_jobName, m_sourceRelation, k, 1, d) != 0) continue;
    if (IsCharacterSqlType(d.type)) {
      params.uniqueKey = false;
      return;
    }
    params.uniqueKey = true;
  }
}

// The names come in catalog order for either side, so entry i of the side 1 list and entry i of
// the side 2 list belong to the same catalog row. CreateTableFromCatalog and BuildWriteFields pair
// columns by that index, so both lists must keep coming from the same walk with the same filter.
// The unnamed last parameter has no effect.
TQLong CTQKJob::ColumnList(short side, std::vector<std::string>& names, bool) {
  names.clear();
  if (!m_cats->m_fields || m_cats->m_fields->GetCount() == 0) {
    Raise(83, TQK_LEVEL_WARNING, {m_jobName});
    return -1;
  }
  ForEach<CTQSysField>(m_cats->m_fields, [&](CTQSysField& f) {
    if (dynamic_cast<CTQSysCatObject*>(&f) && f.ActivityName == m_jobName && f.RelationName == m_jobName &&
        typeid(f) == typeid(CTQSysField))
      names.push_back(side == 1 ? f.FieldName : f.TargetFieldName);
  });
  if (names.empty()) {
    Raise(84, TQK_LEVEL_WARNING, {m_jobName});
    return -1;
  }
  return 0;
}

// Collects the keys by position, starting at 1 and ending at the first gap: positions 1, 2 and 4
// give two keys. If a position occurs twice, the first catalog row wins. Both sides read the same
// rows, so the key lists of the two sides match index by index, which the lookup predicate relies
// on.
TQLong CTQKJob::KeyColumnList(short side, std::vector<std::string>& names) {
  names.clear();
  for (short position = 1;; ++position) {
    const CTQSysField* found = nullptr;
    ForEach<CTQSysField>(m_cats->m_fields, [&](CTQSysField& f) {
      if (!found && typeid(f) == typeid(CTQSysField) && f.ActivityName == m_jobName && f.RelationName == m_jobName &&
          f.KeyPos == position)
        found = &f;
    });
    if (!found) break;
    names.push_back(side == 1 ? found->FieldName : found->TargetFieldName);
  }
  if (names.empty()) {
    Raise(69, TQK_LEVEL_WARNING, {m_jobName});
    return -1;
  }
  return 0;
}

// Gives the non-key columns whose update flag is set, as pairs: index i of both lists comes from
// one catalog row. Unlike ColumnList, finding no such column is a success with empty lists; only
// an empty catalog is an error.
TQLong CTQKJob::UpdatableColumnLists(short side, std::vector<std::string>& sourceNames,
                                     std::vector<std::string>& targetNames) {
  sourceNames.clear();
  targetNames.clear();
  if (!m_cats->m_fields || m_cats->m_fields->GetCount() == 0) {
    Raise(83, TQK_LEVEL_WARNING, {m_jobName});
    return -1;
  }
  const std::string& relation = side == 2 ? m_jobName : m_sourceRelation;
  ForEach<CTQSysField>(m_cats->m_fields, [&](CTQSysField& f) {
    if (typeid(f) == typeid(CTQSysField) && f.ActivityName == m_jobName && f.RelationName == relation &&
        f.UpdateFlag != 0 && f.KeyPos == 0) {
      sourceNames.push_back(f.FieldName);
      targetNames.push_back(f.TargetFieldName);
    }
  });
  return 0;
}

// Returns the columns ordered by position, the most significant first, as the composite comparison
// needs them. A gap ends the list, so a column at position 3 without one at 2 is not returned. The
// pointers refer to the catalog's own objects and must not be deleted.
std::vector<CTQSysIncrCol*> CTQKJob::IncrementalColumns(short side) {
  std::vector<CTQSysIncrCol*> byPosition;
  std::vector<CTQSysIncrCol*> all;
  ForEach<CTQSysIncrCol>(m_cats->m_incrCols, [&](CTQSysIncrCol& c) {
    if (c.ReplicaName == m_jobName && c.IncrColType == side) all.push_back(&c);
  });
  for (short position = 1;; ++position) {
    auto it = std::find_if(all.begin(), all.end(), [&](CTQSysIncrCol* c) { return c->ColPos == position; });
    if (it == all.end()) break;
    byPosition.push_back(*it);
  }
  return byPosition;
}

std::vector<std::string> CTQKJob::IncrementalColumnList(short side, bool onlyUndefined) {
  std::vector<std::string> names;
  for (CTQSysIncrCol* c : IncrementalColumns(side)) {
    // The field is already in the job's column list; adding it here as well would select the
    // column twice.
    if (onlyUndefined && tqk::FieldDefined(m_cats, m_jobName, m_jobName, c->IncrColName, side) == 0) continue;
    names.push_back(c->IncrColName);
  }
  return names;
}

// Gives each named column an output field with its own buffer. The direction only picks the
// catalog side: 1 and 3 mean side 1, anything else side 2. Callers that already know the side
// therefore pass 1 or 2 to name it.
TQLong CTQKJob::AddColumnsByName(CTQTable* table, short direction, const std::vector<std::string>& names,
                                 CTQAccessDef* def, int sortMode) {
  const short side = direction == 1 || direction == 3 ? 1 : 2;
  const std::string& relation = side == 1 ? m_sourceRelation : m_jobName;
  for (const std::string& name : names) {
    tagTQFieldInfo info;
    info.name = name;
    // Assumed for a name the catalog does not know: it is read as VARCHAR, with the length of 254
    // set further down.
    info.sqlType = 12;
    info.inOut = TQ_INOUT_OUT;
    short dataType = 0, length = 0, length2 = 0, position = 0;
    // The incremental entry is asked first. A column that is also a key then carries its
    // incrPosition but no keyPosition in this definition.
    if (tqk::FindIncrementalColumn(m_cats, m_jobName, name, side, dataType, length, length2, position) == 0) {
      info.sqlType = dataType;
      info.length = length;
      info.precision = length2;
      info.incrPosition = position;
    } else {
      tqk::TQKFieldDefinition d;
      if (tqk::FindFieldDefinition(m_cats, m_jobName, relation, name, side, d) == 0) {
        info.sqlType = d.type;
        info.length = d.length;
        info.precision = d.precision;
        info.scale = d.scale;
        info.keyPosition = d.keyPosition;
        info.nativeType = d.nativeType;
        info.multiValue = d.multiValue;
      }
    }
    if (info.length == 0) info.length = 254;
    if (info.precision == 0) info.precision = 254;
    // The creation time is forced to a timestamp whatever the catalog says; 23 is the width of
    // date and time with three fraction digits.
    if (sortMode == 2 && (name == "PR_CREATION_TIME" || name == "$CREATION_DATE")) {
      info.sqlType = 11;
      info.length = info.precision = 23;
    }
    std::size_t bytes = 0;
    ChooseBuffer(info, bytes);
    // Mode 0 sorts by key, 1 by incremental column and 2 by creation time, while any other value,
    // such as the 3 used for lookups, leaves the rows unsorted. A column whose position is 0 takes
    // no part in the sort.
    switch (sortMode) {
      case 0: info.sortPosition = info.keyPosition; break;
      case 1: info.sortPosition = info.incrPosition; break;
      case 2:
        if (name == "PR_CREATION_TIME" || name == "$CREATION_DATE") info.sortPosition = 1;
        break;
      default: break;
    }
    if (info.sortPosition) info.sortDirection = 1;
    CTQField* field = NewField(def, table, info, bytes);
    // Only a fixed-width column pads its values with blanks.
    if (info.sqlType == 1) m_paddedValues.insert(field->Info().value);
    def->AddToFields(field);
  }
  return 0;
}

// Entry i of lookup finds the type of a column in the catalog, and entry i of columns is the name
// it is created with. The shorter list ends the loop. This way a target column takes the type of
// the source column it is filled from.
TQLong CTQKJob::CreateTableFromCatalog(CTQTable* table, const std::vector<std::string>& lookup,
                                       const std::vector<std::string>& columns) {
  for (std::size_t i = 0; i < lookup.size() && i < columns.size(); ++i) {
    tagTQFieldInfo info;
    info.name = columns[i];
    short dataType = 0, length = 0, length2 = 0, position = 0;
    if (tqk::FindIncrementalColumn(m_cats, m_jobName, lookup[i], 1, dataType, length, length2, position) == 0) {
      info.sqlType = dataType;
      info.length = length;
    } else {
      tqk::TQKFieldDefinition d;
      tqk::FindFieldDefinition(m_cats, m_jobName, m_jobName, lookup[i], 1, d);
      info.sqlType = d.type;
      info.length = d.length;
      info.precision = d.precision;
      info.scale = d.scale;
    }
    // The catalog may hold no length, so each type gets a usual display width: a LONG gets 10
    // digits and a timestamp 19 characters. For types 2 and 3 the scale becomes 6 as well,
    // replacing the one from the catalog.
    if (info.length == 0) {
      switch (info.sqlType) {
        case -7: info.length = 1; break;
        case -6: info.length = 3; break;
        case -5: info.length = 19; break;
        case 2: case 3: info.length = 15; info.scale = 6; break;
        case 4: info.length = 10; break;
        case 5: info.length = 5; break;
        case 6: case 8: info.length = 15; break;
        case 7: info.length = 7; break;
        case 9: case 91: info.length = 10; break;
        case 10: case 92: info.length = 8; break;
        case 11: case 93: info.length = 19; break;
        default: info.length = 254; break;
      }
    }
    if (info.precision == 0) info.precision = info.length;
    CTQField field(table, info);
    table->AddFieldToCollection(field);
  }
  // The data source's own text is raised before message 109, which adds the table name.
  if (table->CreateTable() == -1) {
    RaiseText(table->GetNativeErrorText(), TQK_LEVEL_ACTION);
    Raise(109, TQK_LEVEL_ACTION, {table->GetTableName()});
    return -1;
  }
  return 0;
}

// On 0 the table pointer is set. On -1 a message has been raised, except when there is no
// connection or database. A missing table is first defined, then given its columns and created by
// CreateTableFromCatalog.
TQLong CTQKJob::GetOrCreateTable(CTQKConnection* connection, const std::string& name, bool createInSource,
                                 bool mayCreate, CTQTable*& table) {
  table = nullptr;
  CTQDatabase* db = connection ? connection->GetDatabase() : nullptr;
  if (!db) return -1;
  TQLong rc = db->GetTableDef(name.c_str(), table);
  if (rc == 0 && table) return 0;
  // These three codes mean that the table does not exist. Any other failure must stop here, or a
  // broken connection would be taken for a missing table and lead to an attempt to create it.
  if (rc != TQ_END_OF_COLLECTION && rc != TQ_NAME_NOT_FOUND && rc != TQ_NO_MORE_ROWS) {
    RaiseText(db->GetNativeErrorText(), TQK_LEVEL_ACTION);
    return -1;
  }
  if (!mayCreate) {
    Raise(108, TQK_LEVEL_ACTION);
    return -1;
  }
  if (db->CreateTableDef(name.c_str(), name.c_str(), table) != 0 || !table) {
    RaiseText(db->GetNativeErrorText(), TQK_LEVEL_ACTION);
    return -1;
  }
  // The new table takes the columns of its own side, typed by the source's.
  std::vector<std::string> side1, own;
  if (ColumnList(1, side1, false) != 0) return -1;
  if (ColumnList(createInSource ? 1 : 2, own, false) != 0) return -1;
  return CreateTableFromCatalog(table, side1, own);
}

TQLong CTQKJob::PassPredicateChecked(CTQAccessDef* def, const std::string& predicate) {
  if (def->PassPredicate(predicate) != 0) {
    // A predicate error is shown together with the whole condition, so an administrator can find
    // the wrong term. Without one, the data source's own message is raised.
    std::string text = def->GetPredicateError();
    RaiseText(text.empty() ? def->GetNativeErrorText() : "Search condition error: " + text + " in " + predicate,
              TQK_LEVEL_ACTION);
    return -1;
  }
  return 0;
}

// Adds columns, sort order and conditions to def. With a null def a new select is made; otherwise
// the given one is extended. A table that does not exist yet is created, so the first pass over a
// new replica can read it as empty.
TQLong CTQKJob::BuildSelectDefinition(CTQKConnection* connection, const std::string& tableName, int accessPurpose,
                                      short direction, const TQKPassParams& params, CTQAccessDef*& def) {
  const short side = direction == 1 || direction == 3 ? 1 : 2;
  CTQTable* table = nullptr;
  if (GetOrCreateTable(connection, tableName, side == 1, true, table) != 0) return -1;
  if (!def) {
    m_factory->CreateTQAccessDef(table, TQ_ACCESSDEF_STATEMENT, TQ_ACCESS_SELECT, "", def);
    if (!def) return -1;
  }
  std::vector<std::string> names;
  if (ColumnList(side, names, false) != 0) return -1;
  if (IsIncremental())
    for (const std::string& n : IncrementalColumnList(side, true)) names.push_back(n);
  int sortMode = IsIncremental() && accessPurpose != 2 ? 1 : 0;
  // For response hierarchies in these two stores the creation time replaces the sort order chosen
  // above, and is added as an extra column to sort by.
  if (m_respHier == 4 && (connection->m_connectionType == TQ_CONN_EXCHANGE ||
                          connection->m_connectionType == TQ_CONN_NOTES)) {
    names.push_back(connection->m_connectionType == TQ_CONN_EXCHANGE ? "PR_CREATION_TIME" : "$CREATION_DATE");
    sortMode = 2;
  }
  AddColumnsByName(table, direction, names, def, sortMode);

  const std::string& condition = side == 1 ? m_searchCondition : m_targetSearchCondition;
  const bool native = connection->GetCapabilityFlag() != 0;
  // A source with its own query syntax takes the administrator's condition separately and
  // unparsed; for the others it is joined to the predicate at the end.
  if (native && !condition.empty()) def->PassNativePredicate(condition);
  std::string predicate;
  // The watermark condition needs a nonzero leading code and a history state other than 1. Purpose
  // 4 then always gets it. Otherwise direction 2 gets it except in run modes 1 and 3, and
  // direction 1 except in modes 2 and 4; direction 3 gets it only with purpose 4.
  if (IsIncremental() && params.leadingCode != 0 && m_historyState != 1 &&
      (accessPurpose == 4 || (direction == 2 && m_runMode != 1 && m_runMode != 3) ||
       (direction == 1 && m_runMode != 2 && m_runMode != 4))) {
    if (IncrementalPredicate(params, connection, table, direction, def, predicate) != 0) return -1;
  }
  // The administrator's condition is one term as a whole: an OR inside it
  // cannot widen the kernel's own terms.
  if (!native && !condition.empty()) predicate += (predicate.empty() ? "(" : " AND (") + condition + ")";
  // An empty predicate is passed on as well and leaves the selection without a condition of this
  // kind.
  return PassPredicateChecked(def, predicate);
}

// Appends the watermark comparison to predicate, then adds one search field holding the stored
// value for each "?" in it. The text is finished first, and markers records column and operator
// for each "?" from left to right. Fields must be added in just that order, because parameters are
// matched by position.
TQLong CTQKJob::IncrementalPredicate(const TQKPassParams& params, CTQKConnection* connection, CTQTable* table,
                                     short direction, CTQAccessDef* def, std::string& predicate) {
  if (!IsIncremental()) return 0;
  const short side = direction == 1 || direction == 3 ? 1 : 2;
  std::vector<CTQSysIncrCol*> columns = IncrementalColumns(side);
  const int n = static_cast<int>(columns.size());
  auto op = [&](CTQSysIncrCol* c, int code) {
    std::string text = ComparisonText(code);
    // For this connection type a strict bound on a date or timestamp is widened, so rows at the
    // watermark's own value are read again.
    if (connection->m_connectionType == TQ_CONN_SAP && (c->DataType == 9 || c->DataType == 11) && text == " > ")
      text = " >= ";
    return text;
  };
  std::vector<std::pair<CTQSysIncrCol*, std::string>> markers;
  if (!predicate.empty()) predicate += " AND ";
  predicate += "(";
  // Without a composite timestamp each column stands alone, and a row qualifies as soon as one of
  // them passes: columns A and B with code 3 give A >= ? OR B >= ?.
  if (!m_compositeTS) {
    for (int k = 0; k < n; ++k) {
      const std::string o = op(columns[k], params.finalCode);
      predicate += "(\"" + columns[k]->IncrColName + "\"" + o + "?) ";
      markers.emplace_back(columns[k], o);
      if (k + 1 < n) predicate += " OR ";
    }
  } else {
    // Compares the columns as one composite value, most significant first. For A and B with
    // leading code 2 and final code 1 this gives A < ? OR (A = ? AND B <= ?). Term i demands
    // equality in the columns before i and an inequality in column i.
    for (int i = 1; i <= n; ++i) {
      predicate += "(";
      for (int m = 1; m <= i; ++m) {
        if (m > 1) predicate += " AND ";
        CTQSysIncrCol* c = columns[m - 1];
        std::string o = m == n ? op(c, params.finalCode) : m == i ? op(c, params.leadingCode) : std::string(" = ");
        predicate += "\"" + c->IncrColName + "\"" + o + "?";
        // In the composite form a column occurs in several terms: A and B need three markers, A,
        // A, B. Each becomes a field with its own buffer.
        markers.emplace_back(c, o);
      }
      predicate += ") ";
      if (i < n) {
        if (i > 1) predicate += ") ";
        // This bracket wraps all following terms and is closed after the next one, by the line
        // above for a middle term or by the branch below for the last.
        predicate += " OR (";
      } else if (n > 1) {
        predicate += ") ";
      }
    }
  }
  predicate += ") ";

  for (auto& [c, comparison] : markers) {
    tagTQFieldInfo info;
    info.name = c->IncrColName;
    info.incrPosition = c->ColPos;
    info.length = info.precision = c->FieldLength;
    info.sqlType = c->DataType;
    info.inOut = TQ_INOUT_IN;
    const std::string& text = c->LastColVal;
    // Never cut the watermark: its buffer takes the whole text.
    std::size_t bytes = std::max<std::size_t>(128, text.size() + 1);
    info.bufferLength = static_cast<TQLong>(bytes);
    CTQField* f = NewField(def, table, info, bytes);
    tagTQFieldInfo& fi = f->Info();
    char* buffer = static_cast<char*>(fi.value);
    switch (c->DataType) {
      case 9: case 91: {
        fi.cType = 9;
        TQDate d{};
        // While no watermark is stored, InitFieldValue supplies the starting value instead of the
        // empty text being parsed.
        if (!text.empty()) GetSQLCDate(text.c_str(), &d); else InitFieldValue(&d, 9);
        std::memcpy(buffer, &d, sizeof d);
        *fi.indicator = 6;
        break;
      }
      case 10: case 92: {
        fi.cType = 10;
        TQTime t{};
        if (!text.empty()) GetSQLCTime(text.c_str(), &t); else InitFieldValue(&t, 10);
        std::memcpy(buffer, &t, sizeof t);
        *fi.indicator = 6;
        break;
      }
      case 11: case 93: {
        fi.cType = 11;
        TQTimestamp ts{};
        if (!text.empty()) GetSQLCTimestamp(text.c_str(), &ts); else InitFieldValue(&ts, 11);
        // An inclusive bound starts just before the watermark's second: a
        // store that keeps stamps as text compares them as text, and
        // "10:00:42" sorts below the bound value's "10:00:42.000" and any
        // fraction of its own.
        if (!text.empty() && comparison == " >= ") ts = BoundBeforeSecond(ts);
        std::memcpy(buffer, &ts, sizeof ts);
        *fi.indicator = 16;
        // Precision and scale must match the value bound. The shifted bound carries milliseconds,
        // so 23 and 3; a whole second needs 19 and 0. Otherwise the stored text decides: 26
        // characters are 19 for date and time, the point and a scale of 6.
        if (!text.empty() && comparison == " >= ") {
          fi.precision = 23;
          fi.scale = 3;
        } else if (ts.fraction == 0) {
          fi.precision = 19;
          fi.scale = 0;
        } else {
          fi.precision = static_cast<TQLong>(text.size());
          if (text.size() > 20) fi.scale = static_cast<TQLong>(text.size() - 20);
        }
        break;
      }
      default:
        if (IsIntegerSqlType(c->DataType)) {
          // A number is compared as a number, from its type's lowest value
          // while no watermark is stored.
          fi.cType = 4;
          if (text.empty()) InitFieldValue(buffer, 4);
          else ConvertFieldValue(text.c_str(), 1, static_cast<TQLen>(text.size()), buffer, 4, bytes);
          *fi.indicator = 4;
        } else if (TQKIsExactNumberSqlType(c->DataType) && !text.empty()) {
          // The stored watermark as the text it was read as, compared by
          // the data source as a number of the column's type.
          fi.cType = 1;
          std::memcpy(buffer, text.data(), text.size());
          *fi.indicator = static_cast<TQLen>(text.size());
        } else if (IsFloatingSqlType(c->DataType)) {
          fi.cType = 8;
          if (text.empty()) {
            // The lowest double lies far outside a 64-bit integer, whose minimum is about
            // -9.22e18. -9.2e18 still fits, so the data source can compare it with such a column.
            double lowest = c->DataType == -5 ? -9.2e18 : std::numeric_limits<double>::lowest();
            std::memcpy(buffer, &lowest, sizeof lowest);
          } else {
            ConvertFieldValue(text.c_str(), 1, static_cast<TQLen>(text.size()), buffer, 8, bytes);
          }
          *fi.indicator = 8;
        } else {
          fi.cType = 1;
          // An empty watermark is bound as text of length 0, not as NULL, because a comparison
          // with NULL would select no row.
          std::memcpy(buffer, text.data(), text.size());
          *fi.indicator = static_cast<TQLen>(text.size());
        }
        break;
    }
    def->AddToSearchFields(f);
  }
  return 0;
}

// Adds input fields to dest that take their values from the output fields of source. Keys become
// search fields with an equality term each in predicate; columns become ordinary fields. Either
// pair of lists may be empty. On -1 the fields added so far stay in dest, so the caller must not
// run it.
TQLong CTQKJob::BuildWriteFields(CTQTable* table, short direction, CTQAccessDef* source,
                                 const std::vector<std::string>& sourceKeys, const std::vector<std::string>& destKeys,
                                 const std::vector<std::string>& sourceColumns,
                                 const std::vector<std::string>& destColumns, CTQAccessDef* dest,
                                 std::string& predicate) {
  const short destSide = direction == 1 || direction == 3 ? 2 : 1;
  const std::string& relation = destSide == 2 ? m_jobName : m_sourceRelation;
  auto makeField = [&](const std::string& sourceName, const std::string& destName) -> CTQField* {
    CTQField* column = nullptr;
    for (int i = 0; i < source->GetFieldSize(); ++i) {
      CTQField* f = source->GetFieldFromFields(i);
      // Only output fields count: a definition can also hold input fields, whose values were not
      // fetched from this side.
      if (f && f->Info().inOut == TQ_INOUT_OUT && f->GetName() == sourceName) {
        column = f;
        break;
      }
    }
    if (!column) {
      RaiseText("Column " + sourceName + " is not read from the other side", TQK_LEVEL_ACTION);
      return nullptr;
    }
    tagTQFieldInfo info;
    info.name = destName;
    tqk::TQKFieldDefinition d;
    // The destination's definition describes the column as it is there. Whatever it leaves at 0 is
    // taken from the source field below.
    if (tqk::FindFieldDefinition(m_cats, m_jobName, relation, destName, destSide, d) == 0) {
      info.sqlType = d.type;
      info.length = d.length;
      info.precision = d.precision;
      info.scale = d.scale;
      info.keyPosition = d.keyPosition;
      // A list of values is written as a list (one element per piece).
      info.multiValue = d.multiValue;
    }
    const tagTQFieldInfo& src = column->Info();
    if (info.sqlType == 0) info.sqlType = src.sqlType;
    if (info.length == 0) info.length = src.length;
    if (info.precision == 0) info.precision = src.precision;
    // C type, buffer length and pointers must all come from the source field, since they describe
    // the memory the fetch fills. Each new fetch thereby changes what this field writes, including
    // NULL through the shared indicator.
    info.cType = src.cType;
    info.bufferLength = src.bufferLength;
    info.value = src.value;
    info.indicator = src.indicator;
    info.inOut = TQ_INOUT_IN;
    short dataType = 0, length = 0, length2 = 0, position = 0;
    if (tqk::FindIncrementalColumn(m_cats, m_jobName, destName, destSide, dataType, length, length2, position) == 0)
      info.incrPosition = position;
    // Size 0 makes NewField allocate nothing and keep the shared pointers.
    return NewField(dest, dest->GetAssociatedTable() ? dest->GetAssociatedTable() : table, info, 0);
  };
  if (!sourceKeys.empty() && !destKeys.empty()) {
    for (std::size_t i = 0; i < destKeys.size() && i < sourceKeys.size(); ++i) {
      CTQField* f = makeField(sourceKeys[i], destKeys[i]);
      if (!f) return -1;
      // Search field and "?" are added in the same step, so their order agrees. Keys ID and NO
      // give "ID" = ? AND "NO" = ?.
      dest->AddToSearchFields(f);
      if (!predicate.empty()) predicate += " AND ";
      predicate += "\"" + destKeys[i] + "\" = ?";
    }
  }
  for (std::size_t i = 0; i < destColumns.size() && i < sourceColumns.size(); ++i) {
    CTQField* f = makeField(sourceColumns[i], destColumns[i]);
    if (!f) return -1;
    dest->AddToFields(f);
  }
  return 0;
}

// Fills def with every column of the job for the side being written. A null def is created with
// the given access type; an existing one is extended. The source must already contain the columns
// of the other side, because BuildWriteFields looks each of them up there by name.
TQLong CTQKJob::BuildWriteDefinition(CTQKConnection* destConnection, CTQAccessDef* source,
                                     const std::string& tableName, TQAccessType access, short direction,
                                     CTQAccessDef*& def) {
  const short destSide = direction == 1 || direction == 3 ? 2 : 1;
  CTQTable* table = nullptr;
  if (GetOrCreateTable(destConnection, tableName, destSide == 1, true, table) != 0) return -1;
  const bool created = def == nullptr;
  if (created) {
    m_factory->CreateTQAccessDef(table, TQ_ACCESSDEF_STATEMENT, access, "", def);
    if (!def) return -1;
  }
  std::vector<std::string> side1, side2;
  if (ColumnList(1, side1, false) != 0 || ColumnList(2, side2, false) != 0) return -1;
  const std::vector<std::string>& readNames = destSide == 2 ? side1 : side2;
  const std::vector<std::string>& destNames = destSide == 2 ? side2 : side1;
  std::string predicate;
  if (BuildWriteFields(table, direction, source, {}, {}, readNames, destNames, def, predicate) != 0) return -1;
  if (IsIncremental() && created) {
    // These are output fields with buffers of their own, not tied to the source, and only a new
    // definition gets them.
    std::vector<std::string> extra = IncrementalColumnList(destSide, false);
    AddColumnsByName(table, destSide == 1 ? 1 : 2, extra, def, 3);
  }
  // An extension of a selection keeps the selection's own condition.
  if (!created && predicate.empty()) return 0;
  return PassPredicateChecked(def, predicate);
}

// Builds the select that finds a fetched document on the other side by its key. The key markers
// read the source's buffers, so it can be run again for each fetched row without rebinding. The
// update columns are bound to the source as well, while the destination's current values go to
// separate output fields.
TQLong CTQKJob::BuildLookupDefinition(CTQKConnection* destConnection, CTQAccessDef* source,
                                      const std::string& tableName, short direction, CTQAccessDef*& def) {
  const short destSide = direction == 1 || direction == 3 ? 2 : 1;
  const short readSide = destSide == 2 ? 1 : 2;
  CTQTable* table = nullptr;
  // In direction 1 a missing table is not created here; message 108 is raised instead.
  if (GetOrCreateTable(destConnection, tableName, destSide == 1, direction != 1, table) != 0) return -1;
  if (!def) {
    m_factory->CreateTQAccessDef(table, TQ_ACCESSDEF_STATEMENT, TQ_ACCESS_SELECT, "", def);
    if (!def) return -1;
  }
  std::vector<std::string> readKeys, destKeys;
  if (KeyColumnList(readSide, readKeys) != 0 || KeyColumnList(destSide, destKeys) != 0) return -1;
  std::vector<std::string> readColumns, destColumns;
  // In direction 2 with run mode 1 only the keys are bound to the source, and no update columns
  // are added.
  if (!(direction == 2 && m_runMode == 1)) {
    std::vector<std::string> fieldNames, targetNames;
    if (UpdatableColumnLists(destSide, fieldNames, targetNames) != 0) return -1;
    // The catalog pairs field name with target name. Which of the two is read and which is written
    // depends on the side, so the lists swap roles here.
    readColumns = destSide == 2 ? fieldNames : targetNames;
    destColumns = destSide == 2 ? targetNames : fieldNames;
  }
  std::string predicate;
  if (BuildWriteFields(table, direction, source, readKeys, destKeys, readColumns, destColumns, def, predicate) != 0)
    return -1;
  // The found document's current values come along, so that a document
  // read again but unchanged is not written.
  std::vector<std::string> extra = destKeys;
  // A column may be key, update column and incremental column at once; it must still be selected
  // only once.
  auto addOnce = [&](const std::string& n) {
    if (std::find(extra.begin(), extra.end(), n) == extra.end()) extra.push_back(n);
  };
  for (const std::string& n : destColumns) addOnce(n);
  if (IsIncremental())
    for (const std::string& n : IncrementalColumnList(destSide, false)) addOnce(n);
  AddColumnsByName(table, destSide == 1 ? 1 : 2, extra, def, 3);
  // Without multiple-key matching only the first document found is used:
  // the data source is asked for no more (and reads no cursor for it).
  if (m_multKeyMatch == 0) def->SetRowLimit(1);

  // The destination's own condition applies to the lookup too, so a row with the right key but
  // outside that condition is not found.
  const std::string& condition = destSide == 2 ? m_targetSearchCondition : m_searchCondition;
  const bool native = destConnection->GetCapabilityFlag() != 0;
  if (native && !condition.empty()) def->PassNativePredicate(condition);
  if (!native && !condition.empty()) predicate += (predicate.empty() ? "(" : " AND (") + condition + ")";
  return PassPredicateChecked(def, predicate);
}

// Answers 1 only when a select on the destination ran and its first fetch found no row. Import and
// export jobs, a missing database and any failure answer 0, so an error is never taken for an
// empty table.
TQLong CTQKJob::DestinationIsEmpty(CTQKConnection* connection, const std::string& tableName, short direction) {
  if (IsImportExport()) return 0;
  CTQDatabase* db = connection ? connection->GetDatabase() : nullptr;
  if (!db) return 0;
  CTQTable* table = nullptr;
  TQLong rc = db->GetTableDef(tableName.c_str(), table);
  if (rc == TQ_NO_MORE_ROWS || rc == TQ_END_OF_COLLECTION || rc == TQ_NAME_NOT_FOUND) {
    // Only a definition is made for a missing table; unlike GetOrCreateTable, nothing here calls
    // CreateTable.
    if (db->CreateTableDef(tableName.c_str(), tableName.c_str(), table) != 0) return 0;
  } else if (rc != 0) {
    return 0;
  }
  if (!table) return 0;
  CTQAccessDef* def = nullptr;
  m_factory->CreateTQAccessDef(table, TQ_ACCESSDEF_STATEMENT, TQ_ACCESS_SELECT, "", def);
  if (!def) return 0;
  const short side = direction == 1 || direction == 3 ? 2 : 1;
  std::vector<std::string> keys;
  TQLong answer = 0;
  if (KeyColumnList(side, keys) == 0) {
    // The key columns are enough, since the row's presence matters and not its content.
    AddColumnsByName(table, side == 1 ? 1 : 2, keys, def, 3);
    // One row answers the question, however large the table.
    def->SetRowLimit(1);
    CTQRecordSet* rs = nullptr;
    int count = 0;
    if (ExecuteAccessDef(def, rs, count) == 0 && rs) {
      TQLong fetch = rs->FetchNextRecord();
      if (fetch == TQ_NO_MORE_ROWS || fetch == TQ_END_OF_COLLECTION || fetch == TQ_NAME_NOT_FOUND) answer = 1;
    }
    // The record set belongs to the execution of def, so it is released first.
    ReleaseRecordSet(def, rs);
  }
  ReleaseAccessDefinition(def);
  return answer;
}

TQLong CTQKJob::DeleteAllRows(CTQKConnection* connection, const std::string& tableName) {
  CTQDatabase* db = connection ? connection->GetDatabase() : nullptr;
  if (!db) return 0;
  CTQTable* table = nullptr;
  TQLong rc = db->GetTableDef(tableName.c_str(), table);
  if (rc == TQ_NO_MORE_ROWS || rc == TQ_END_OF_COLLECTION || rc == TQ_NAME_NOT_FOUND) {
    if (db->CreateTableDef(tableName.c_str(), tableName.c_str(), table) != 0) return -1;
  } else if (rc != 0) {
    return 0;
  }
  CTQAccessDef* def = nullptr;
  // The definition is given neither a predicate nor search fields, so the delete covers the whole
  // table; the result of running it is what the caller gets.
  m_factory->CreateTQAccessDef(table, TQ_ACCESSDEF_STATEMENT, TQ_ACCESS_DELETE, "", def);
  if (!def) return 0;
  CTQRecordSet* rs = nullptr;
  int count = 0;
  TQLong outcome = ExecuteAccessDef(def, rs, count);
  ReleaseRecordSet(def, rs);
  ReleaseAccessDefinition(def);
  return outcome;
}

// Releases a definition together with its fields and buffers, and sets the caller's pointer to
// null so that a second call does nothing. Definitions whose write fields point into these buffers
// must not be run afterwards.
void CTQKJob::ReleaseAccessDefinition(CTQAccessDef*& def) {
  if (!def) return;
  // The address is kept because the release below works on the caller's pointer, while the plans
  // and m_ownedFields are looked up by it.
  CTQAccessDef* key = def;
  std::erase_if(m_comparisonPlans,
                [key](const ComparisonPlan& p) { return p.target == key || p.source == key; });
  // The definition still refers to its fields, so it goes before m_ownedFields frees them.
  m_factory->ReleaseTQAccessDef(def);
  if (auto owned = m_ownedFields.find(key); owned != m_ownedFields.end()) {
    // The addresses must leave m_paddedValues before the memory is freed. A later buffer could get
    // the same address and would then be treated as blank-padded.
    for (const OwnedField& f : owned->second)
      if (f.buffer) m_paddedValues.erase(f.buffer.get());
    m_ownedFields.erase(owned);
  }
  def = nullptr;
}
