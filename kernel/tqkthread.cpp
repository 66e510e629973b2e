// The response thread of an inserted document: the job's RespHier says
// whether an inserted document stays as it is (1), starts a thread of its own
// (2) or is attached to the copy of its source parent (4). For 4 the kernel
// builds thread-search fields from the job's thread columns; the search
// itself, FindThread and CreateThread, is the data driver's.
#include <algorithm>
#include <cstring>

#include "foundation/ctqutils/tqresult.h"
#include "foundation/dilcore/tqdatabase.h"
#include "foundation/dilcore/tqtable.h"
#include "kernel/connections/tqklookups.h"
#include "kernel/tqkjob.h"

namespace {

bool NothingThere(TQLong rc) { return rc == TQ_NO_MORE_ROWS || rc == TQ_END_OF_COLLECTION || rc == TQ_NAME_NOT_FOUND; }

}  // namespace

TQLong CTQKJob::ThreadSearchTable(CTQKConnection* connection, const std::string& name, CTQTable*& table) {
  table = nullptr;
  CTQDatabase* db = connection ? connection->GetDatabase() : nullptr;
  if (!db) return -1;
  TQLong rc = db->GetTableDef(name.c_str(), table);
  if (NothingThere(rc)) rc = db->CreateTableDef(name.c_str(), name.c_str(), table);
  if (rc != 0 || !table) {
    RaiseText(db->GetNativeErrorText(), TQK_LEVEL_ACTION);
    return -1;
  }
  return 0;
}

void CTQKJob::UseParentTableThreadSearch(CTQAccessDef* def) {
  auto lists = m_threadSearch.find(def);
  if (!def || lists == m_threadSearch.end()) return;
  const int slots = std::min<int>(def->GetThreadSearchSize(), static_cast<int>(lists->second.parentTable.size()));
  for (int i = 0; i < slots; ++i) def->SetThreadSearchAt(i, lists->second.parentTable[i]);
}

void CTQKJob::UseOwnTableThreadSearch(CTQAccessDef* def) {
  auto lists = m_threadSearch.find(def);
  if (!def || lists == m_threadSearch.end()) return;
  const int slots = std::min<int>(def->GetThreadSearchSize(), static_cast<int>(lists->second.ownTable.size()));
  for (int i = 0; i < slots; ++i) def->SetThreadSearchAt(i, lists->second.ownTable[i].field.get());
}

// The parent-table fields stay with their insert definition, which the pass
// releases after this; only the own-table fields are deleted here.
void CTQKJob::ReleaseThreadSearch() { m_threadSearch.clear(); }

TQLong CTQKJob::PrepareThreadSearch(CTQKConnection* dest, CTQKConnection* source, CTQAccessDef* insertDef,
                                    CTQAccessDef* selection, short direction) {
  // The insert definition keeps its parent-table fields; its slots are
  // refilled from the new lists below.
  m_threadSearch.erase(insertDef);
  ThreadSearchLists& lists = m_threadSearch[insertDef];
  const bool forward = direction == 1;
  const short side = forward ? tqk::TQK_SIDE_SOURCE : tqk::TQK_SIDE_TARGET;
  const std::string& relation = forward ? m_jobName : m_sourceRelation;
  const std::string& ownTableName = forward ? m_targetTable : m_sourceRelation;
  const std::string& sourceTableName = forward ? m_sourceRelation : m_targetTable;
  const std::string& fieldRelation = forward ? m_sourceRelation : m_jobName;

  TQLong result = 0;
  CTQTable* parentTable = nullptr;
  CTQTable* ownTable = nullptr;
  CTQTable* sourceTable = nullptr;
  tqk::TQKThreadColumn column;
  for (int n = 1; tqk::FindThreadColumn(m_cats, m_jobName, relation, n, side, column) == 0; ++n) {
    if (n == 1) {
      if (ThreadSearchTable(dest, column.parentTable, parentTable) != 0 ||
          ThreadSearchTable(dest, ownTableName, ownTable) != 0)
        return -1;
      sourceTable = selection ? selection->GetAssociatedTable() : nullptr;
      if (!sourceTable && ThreadSearchTable(source, sourceTableName, sourceTable) != 0) return -1;
    }

    // The key's description: its field definition, with the value buffer of
    // the selected column of that name, so each search sees the value of the
    // document just read.
    tagTQFieldInfo info;
    info.name = column.fieldName;
    info.sqlType = column.type ? column.type : 12;
    info.length = column.length;
    info.precision = column.precision;
    info.scale = column.scale;
    info.nativeType = column.nativeType;
    tqk::TQKFieldDefinition d;
    if (tqk::FindFieldDefinition(m_cats, m_jobName, fieldRelation, column.fieldName, side, d) == 0) {
      info.sqlType = d.type;
      info.length = d.length;
      info.precision = d.precision;
      info.scale = d.scale;
      info.nativeType = d.nativeType;
    }
    info.inOut = TQ_INOUT_SEARCH;
    std::size_t bytes = 0;
    CTQField* selected = nullptr;
    for (int i = 0; selection && i < selection->GetFieldSize(); ++i) {
      CTQField* f = selection->GetFieldFromFields(i);
      if (f && f->GetName() == column.fieldName) {
        selected = f;
        break;
      }
    }
    if (selected) {
      info.cType = selected->Info().cType;
      info.bufferLength = selected->Info().bufferLength;
      info.value = selected->Info().value;
      info.indicator = selected->Info().indicator;
    } else {
      // Not selected: the source's FindThread fills a buffer of its own.
      info.cType = 1;
      info.bufferLength = std::clamp<TQLong>(info.length * 4 + 1, 127, 65535);
      bytes = static_cast<std::size_t>(info.bufferLength) + 1;
    }
    tagTQFieldInfo sourceInfo = info;
    CTQField* sourceField = NewField(selection, sourceTable, sourceInfo, bytes);
    if (bytes > 0) {
      info.value = sourceField->Info().value;
      info.indicator = sourceField->Info().indicator;
    }
    info.ownsValue = info.ownsIndicator = 0;
    // A repeated preparation over the same selection refills its slot.
    if (selection) {
      if (selection->GetThreadSearchSize() >= n)
        selection->SetThreadSearchAt(n - 1, sourceField);
      else
        selection->AddToThreadSearch(sourceField);
    }

    // The destination column the key is written to.
    const std::string& destName = column.otherName.empty() ? column.fieldName : column.otherName;
    CTQField* mapped = nullptr;
    for (int i = 0; i < insertDef->GetFieldSize(); ++i) {
      CTQField* f = insertDef->GetFieldFromFields(i);
      if (f && f->Info().inOut != TQ_INOUT_OUT && (f->GetName() == destName || f->GetName() == column.fieldName)) {
        mapped = f;
        break;
      }
    }
    if (!mapped) {
      Raise(103, TQK_LEVEL_ACTION, {column.fieldName});
      result = -1;
      continue;
    }
    tagTQFieldInfo parentInfo = info;
    parentInfo.name = mapped->GetName();
    CTQField* parentField = NewField(insertDef, parentTable, parentInfo, 0);
    lists.parentTable.push_back(parentField);
    if (insertDef->GetThreadSearchSize() >= static_cast<int>(lists.parentTable.size()))
      insertDef->SetThreadSearchAt(static_cast<int>(lists.parentTable.size()) - 1, parentField);
    else
      insertDef->AddToThreadSearch(parentField);
    OwnedField own;
    tagTQFieldInfo ownInfo = parentInfo;
    own.field = std::make_unique<CTQField>(ownTable, ownInfo);
    lists.ownTable.push_back(std::move(own));
  }
  return result;
}

// A driver without discussion threads (ODBC has none) answers "not
// supported"; that is information, logged once, and the other side's driver
// is still asked, since a thread is the destination's to make.
TQLong CTQKJob::FixResponseThread(CTQKConnection* dest, CTQKConnection* source, CTQAccessDef* insertDef, CTQRecordSet*,
                                  CTQAccessDef* selection, short direction) {
  if ((m_respHier != 2 && m_respHier != 4) || !insertDef) return 0;
  auto unsupported = [&](TQLong rc) {
    if (rc != TQ_NOT_SUPPORTED) return false;
    static const char* kText =
        "Discussion threads are not supported by this data source; the document is kept as it is";
    if (!m_threadsUnsupportedLogged) RaiseText(kText, TQK_LEVEL_INFO);
    m_threadsUnsupportedLogged = true;
    return true;
  };
  if (m_respHier == 2) {
    TQLong rc = insertDef->CreateThread();
    if (rc == 0 || unsupported(rc)) return 0;
    RaiseDefText(insertDef, TQK_LEVEL_ACTION);
    return -1;
  }

  // Prepared once per insert definition and pass, also when the job has no
  // thread column and the definition no thread-search field.
  if (m_threadSearch.find(insertDef) == m_threadSearch.end()) {
    TQLong prepared = PrepareThreadSearch(dest, source, insertDef, selection, direction);
    if (prepared != 0) return prepared;
  }
  bool sourceLookupFailed = false;
  TQLong found = selection ? selection->FindThread() : TQ_NOT_SUPPORTED;
  if (NothingThere(found) || unsupported(found)) {
    // No parent known on the source side: the destination searches its own table.
    UseOwnTableThreadSearch(insertDef);
  } else if (found == -1) {
    sourceLookupFailed = true;
  }
  TQLong rc = insertDef->FindThread();
  if (NothingThere(rc) && sourceLookupFailed) {
    UseOwnTableThreadSearch(insertDef);
    rc = insertDef->FindThread();
  }
  unsupported(rc);
  if (rc != -1) rc = insertDef->CreateThread();
  UseParentTableThreadSearch(insertDef);
  if (rc == -1) {
    RaiseDefText(insertDef, TQK_LEVEL_ACTION);
    return -1;
  }
  if (rc == 100) Raise(104, TQK_LEVEL_INFO);
  unsupported(rc);
  return 0;
}
