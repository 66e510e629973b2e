// Record operations of the passes: execute a definition, fetch, update or
// delete through a record set, look a document up by key, move long values,
// with every data-interface code classified into the four outcomes and every
// error counted against the job's limit. Also the job's messages, key lines,
// progress and the document field lists handed to the modules.
#include <cstring>
#include <set>

#include "foundation/ctqutils/tqresult.h"
#include "foundation/tqserverutil/tqvalue.h"
#include "kernel/errors/tqkkeyline.h"
#include "kernel/errors/tqkmessages.h"
#include "kernel/log/tqlog.h"
#include "kernel/tqkjob.h"

namespace {

bool Succeeded(TQLong rc) { return rc == TQ_SUCCESS || rc == TQ_SUCCESS_WITH_INFO; }

// Rows a cursor statement touched: the record set's count when it knows one.
int RowsTouched(CTQRecordSet* rs) {
  unsigned n = rs->GetRowCount();
  return n == ~0u ? 1 : static_cast<int>(n);
}

}  // namespace

// 0 and "success with information" are success, the end codes are "nothing
// there"; every other code is an error.
bool CTQKJob::IsNothingCode(TQLong rc) {
  return rc == TQ_NO_MORE_ROWS || rc == TQ_END_OF_COLLECTION || rc == TQ_NAME_NOT_FOUND;
}

bool CTQKJob::IsErrorCode(TQLong rc) { return !Succeeded(rc) && !IsNothingCode(rc); }

void CTQKJob::Raise(unsigned messageId, ERRORLEVEL level, const std::vector<std::string>& args) {
  m_errors.SetErrorArgs(messageId, args, level);
}

void CTQKJob::RaiseText(const std::string& text, ERRORLEVEL level) {
  if (!text.empty()) m_errors.SetError(text, level);
}

void CTQKJob::RaiseDefText(CTQDILObject* object, ERRORLEVEL level) {
  if (object) RaiseText(object->GetNativeErrorText(), level);
}

TQLong CTQKJob::CountError() {
  unsigned short before = m_errorCount;
  if (m_errorCount < 0xFFFF) ++m_errorCount;
  return before < m_errorLimit ? TQK_COUNTED : TQK_CRITICAL;
}

// The blanks cut are the padding of values read from fixed-width character
// columns; a blank at the end of any other text is part of the value.
void CTQKJob::TrimCharacterValues(CTQAccessDef* def, bool columns, bool search) {
  auto trim = [this](CTQField* f, bool column) {
    if (!f) return;
    tagTQFieldInfo& i = f->Info();
    if (i.cType != 1 || i.inOut == TQ_INOUT_OUT || !i.value || !i.indicator) return;
    if (!m_paddedValues.count(i.value)) return;
    if (*i.indicator == TQ_NULL_DATA || (column && *i.indicator == 0)) return;
    TrimValue(static_cast<char*>(i.value), i.indicator);
  };
  if (columns)
    for (int k = 0; k < def->GetFieldSize(); ++k) trim(def->GetFieldFromFields(k), true);
  if (search)
    for (int k = 0; k < def->GetSearchFieldSize(); ++k) trim(def->GetFieldFromSearchFields(k), false);
}

TQLong CTQKJob::ExecuteAccessDef(CTQAccessDef* def, CTQRecordSet*& rs, int& count) {
  rs = nullptr;
  count = 0;
  TrimCharacterValues(def, true, true);
  TQLong status = def->PrepareSQL();
  const bool prepared = status != -1;
  if (status == 0) {
    status = def->ExecuteSQL();
    if (Succeeded(status) && def->GetAccessType() == TQ_ACCESS_INSERT) count = 1;
  }
  if (Succeeded(status) && def->GetAccessType() == TQ_ACCESS_SELECT) status = def->OpenRecordSet(rs);
  if (m_counters) m_counters->IncrementPerfCounter(TQ_PERF_STATEMENTS);
  if (IsErrorCode(status)) {
    count = 0;
    RaiseDefText(def, TQK_LEVEL_ACTION);
    if (def->GetAccessType() != TQ_ACCESS_SELECT && prepared) return CountError();
    CountError();
    return TQK_CRITICAL;
  }
  if (IsNothingCode(status)) return TQK_NOTHING;
  return TQK_DONE;
}

TQLong CTQKJob::RecordSetOperation(CTQAccessDef* def, CTQRecordSet* rs, int kind, int& count,
                                   bool nullKeyCheckOff) {
  count = 0;
  if (!rs) return TQK_NOTHING;
  TQLong status = 0;
  bool nullKey = false;
  if (kind == 3) {
    TrimCharacterValues(def, true, false);
    status = rs->CursorUpdate();
    if (Succeeded(status)) count = RowsTouched(rs);
  } else if (kind == 2) {
    status = rs->CursorDelete();
    if (Succeeded(status)) count = RowsTouched(rs);
  } else {
    status = rs->FetchNextRecord();
    if (Succeeded(status)) {
      count = 1;
      if (!nullKeyCheckOff) {
        for (int k = 0; k < def->GetFieldSize(); ++k) {
          CTQField* f = def->GetFieldFromFields(k);
          if (!f || f->Info().inOut != TQ_INOUT_OUT || f->Info().keyPosition == 0) continue;
          if (f->Info().indicator && *f->Info().indicator == TQ_NULL_DATA) {
            Raise(106, TQK_LEVEL_ERROR, {f->GetName()});
            nullKey = true;
          }
        }
      }
      if (def == m_mainSelection) CountProgress();
    } else if (IsNothingCode(status) && def == m_mainSelection) {
      ReportProgressTotal();
    }
  }
  if (m_counters) m_counters->IncrementPerfCounter(TQ_PERF_STATEMENTS);
  if (IsErrorCode(status)) {
    RaiseDefText(rs, TQK_LEVEL_ACTION);
    TQLong counted = CountError();
    return status == -1 ? TQK_CRITICAL : counted;
  }
  if (nullKey) return CountError();
  if (IsNothingCode(status)) return TQK_NOTHING;
  return TQK_DONE;
}

TQLong CTQKJob::LookupByKey(CTQKConnection* connection, CTQAccessDef* def, CTQRecordSet*& rs, bool& positioned,
                            bool confirmingAbsence) {
  if (IsImportExport() && (m_importOptions == 1 || m_importOptions == 2)) return TQK_NOTHING;
  TQLong status = 0;
  if (!positioned) {
    TrimCharacterValues(def, false, true);
    bool nullKey = false;
    for (int k = def->GetSearchFieldSize() - 1; k >= 0; --k) {
      CTQField* f = def->GetFieldFromSearchFields(k);
      if (f && f->Info().keyPosition != 0 && f->Info().indicator && *f->Info().indicator == TQ_NULL_DATA) {
        Raise(106, TQK_LEVEL_ERROR, {f->GetName()});
        nullKey = true;
      }
    }
    if (nullKey) return TQK_COUNTED;
    // A definition is prepared only while none of its record sets is open.
    ReleaseRecordSet(def, rs);
    status = def->PrepareSQL();
    if (status == 0) {
      status = def->ExecuteSQL();
      if (Succeeded(status)) {
        status = def->OpenRecordSet(rs);
        if (Succeeded(status) && !rs) status = -1;
      }
    }
  }
  bool noRow = false;
  if (Succeeded(status) && rs) {
    positioned = false;
    status = rs->FetchNextRecord();
    if (Succeeded(status)) {
      positioned = true;
    } else if (IsNothingCode(status)) {
      // Every end code closes the search, not only "no more rows".
      // Message stores answer the end of their set where data sources
      // answer "no more rows".
      noRow = status == TQ_NO_MORE_ROWS || status == TQ_END_OF_COLLECTION;
      ReleaseRecordSet(def, rs);
    }
  }
  if (m_counters) m_counters->IncrementPerfCounter(TQ_PERF_STATEMENTS);
  // Only a search that ran and found no row says the document is absent;
  // when that answer lets a document be deleted, any other "nothing" code
  // is an error.
  bool error = IsErrorCode(status) || (confirmingAbsence && IsNothingCode(status) && !noRow);
  if (error) {
    RaiseDefText(def, TQK_LEVEL_ACTION);
    ReleaseRecordSet(def, rs);
    if (status == -1) Raise(101, TQK_LEVEL_ACTION, {connection ? connection->GetKindName() : ""});
    positioned = false;
    TQLong counted = CountError();
    return status == -1 ? TQK_CRITICAL : counted;
  }
  if (noRow || IsNothingCode(status)) return TQK_NOTHING;
  return TQK_DONE;
}

void CTQKJob::ReleaseRecordSet(CTQAccessDef* def, CTQRecordSet*& rs) {
  if (rs && def) def->CloseRecordSet();
  rs = nullptr;
}

TQLong CTQKJob::TransferLongValues(CTQAccessDef* source, CTQRecordSet* sourceRs, CTQAccessDef* dest,
                                   CTQRecordSet*& destRs, int& written) {
  TQLong outcome = TQK_DONE;
  auto openDestination = [&]() -> TQLong {
    if (destRs || dest->GetAccessType() != TQ_ACCESS_INSERT) return 0;
    TQLong rc = dest->OpenRecordSet(destRs);
    if (Succeeded(rc) && destRs) rc = destRs->FetchNextRecord();
    return rc;
  };
  if (written != 0 && source->GetAccessType() == TQ_ACCESS_SELECT && sourceRs && sourceRs->GetMoreData() == 0) {
    TQLong destStatus = openDestination();
    TQLong sourceStatus = 0;
    int previousLong = -1;
    while (Succeeded(destStatus)) {
      unsigned column = 0;
      sourceStatus = sourceRs->GetNeededDataColumn(column);
      if (!Succeeded(sourceStatus)) break;
      CTQField* from = source->GetFieldFromFields(static_cast<int>(column));
      int destIndex = -1;
      for (int k = 0; from && k < dest->GetFieldSize(); ++k) {
        CTQField* f = dest->GetFieldFromFields(k);
        if (f && f->Info().value == from->Info().value) {
          destIndex = k;
          break;
        }
      }
      if (destIndex < 0 || !destRs) continue;
      // The columns before this one are ended first: a destination that
      // takes a value's first piece from its buffer when it comes to that
      // value then finds there the piece the source fetched with the row,
      // before the first GetValue below reads the next one over it.
      for (int k = previousLong + 1; k < destIndex && Succeeded(destStatus); ++k)
        destStatus = destRs->UpdateValue(static_cast<unsigned>(k));
      if (!Succeeded(destStatus)) break;
      previousLong = destIndex;
      CTQField* to = dest->GetFieldFromFields(destIndex);
      TQLong piece;
      while ((piece = sourceRs->GetValue(column)) == TQ_SUCCESS) {
        to->SetMoreData();
        destStatus = destRs->PutValue(static_cast<unsigned>(destIndex));
        if (!Succeeded(destStatus)) break;
      }
      if (piece != TQ_SUCCESS && piece != TQ_NO_MORE_DATA && IsErrorCode(piece)) {
        sourceStatus = piece;
        break;
      }
      if (Succeeded(destStatus)) destStatus = destRs->UpdateValue(static_cast<unsigned>(destIndex));
      // A destination that had to cut the value says so.
      if (destStatus == TQ_SUCCESS_WITH_INFO) RaiseDefText(destRs, TQK_LEVEL_WARNING);
    }
    if (IsErrorCode(sourceStatus) && sourceStatus != TQ_NOT_SUPPORTED) {
      RaiseDefText(sourceRs, TQK_LEVEL_ACTION);
      outcome = CountError();
      written = 0;
    } else if (IsErrorCode(destStatus)) {
      RaiseDefText(destRs ? static_cast<CTQDILObject*>(destRs) : dest, TQK_LEVEL_ACTION);
      outcome = CountError();
      written = 0;
    }
  } else if (written != 0) {
    TQLong rc = openDestination();
    if (IsErrorCode(rc)) {
      RaiseDefText(dest, TQK_LEVEL_ACTION);
      outcome = CountError();
      written = 0;
    }
  }
  if (outcome != TQK_DONE) return outcome;
  if (sourceRs && written != 0) {
    TQAttachArray attachments;
    TQLong rc = sourceRs->DetachFile(attachments);
    if (Succeeded(rc) && !attachments.empty()) {
      if (Succeeded(openDestination()) && destRs) {
        rc = destRs->AttachFile(attachments);
        if (IsErrorCode(rc) && rc != TQ_NOT_SUPPORTED) {
          RaiseDefText(destRs, TQK_LEVEL_ACTION);
          outcome = CountError();
        }
      }
    } else if (IsErrorCode(rc) && rc != TQ_NOT_SUPPORTED) {
      RaiseDefText(sourceRs, TQK_LEVEL_ACTION);
      outcome = CountError();
    }
    // The source handed out new descriptions; the files stay the source's.
    for (CTQAttach* a : attachments) delete a;
  }
  // The write is done only when its last step is: a statement that waited
  // for its long values runs here.
  if (destRs && written != 0) {
    TQLong rc = destRs->UpdateValue();
    if (rc == TQ_SUCCESS_WITH_INFO) RaiseDefText(destRs, TQK_LEVEL_WARNING);
    if (IsErrorCode(rc)) {
      RaiseDefText(destRs, TQK_LEVEL_ACTION);
      written = 0;
      return CountError();
    }
  }
  return outcome;
}

void CTQKJob::BuildFieldList(CTQAccessDef* def, std::unique_ptr<TQKFieldList>& list, int role) {
  if (!list) list = std::make_unique<TQKFieldList>();
  // Key fields of the other role come along (an update's list needs the
  // found document's key), but never beside a field of the same name in
  // the role asked for: a selection extended for writing also holds the
  // other side's current values under the same names, and an action on a
  // deleted document must see that document's key, not the other side's.
  std::set<std::string> ownNames;
  for (int k = 0; k < def->GetFieldSize(); ++k)
    if (CTQField* f = def->GetFieldFromFields(k); f && f->Info().inOut == role) ownNames.insert(f->Info().name);
  for (int k = 0; k < def->GetFieldSize(); ++k) {
    CTQField* f = def->GetFieldFromFields(k);
    if (!f) continue;
    const tagTQFieldInfo& i = f->Info();
    if (role != 0 && i.inOut != role && (i.keyPosition == 0 || ownNames.count(i.name))) continue;
    auto copy = std::make_unique<tagTQFieldInfo>(i);
    copy->inOut = static_cast<TQInOut>(role);
    copy->ownsValue = copy->ownsIndicator = 0;
    list->fields.push_back(copy.get());
    list->owned.push_back(std::move(copy));
  }
}

void CTQKJob::SetFieldListRole(TQKFieldList& list, TQInOut role) {
  for (tagTQFieldInfo* f : list.fields) f->inOut = role;
}

void CTQKJob::CountProgress() {
  ++m_progress;
  TQLong interval = m_progress > 10000 ? 1000
                    : m_progress > 5000 ? 500
                    : m_progress > 1000 ? 250
                    : m_progress > 500  ? 100
                    : m_progress > 100  ? 50
                                        : 25;
  if (m_progress % interval == 0) Raise(87, TQK_LEVEL_INFO, {std::to_string(m_progress)});
}

void CTQKJob::ReportProgressTotal() { Raise(107, TQK_LEVEL_INFO, {std::to_string(m_progress)}); }

void CTQKJob::LogKeyLine(CTQAccessDef* def, unsigned messageId) {
  if (!def || !m_log) return;
  int kind = 0;
  switch (messageId) {
    case 1: kind = TQK_KEY_UPDATED; break;
    case 2: kind = TQK_KEY_INSERTED; break;
    case 3: kind = TQK_KEY_DELETED; break;
    case 80: kind = TQK_KEY_ERROR; break;
    case 96: kind = TQK_KEY_WARNING; break;
    case 97: kind = TQK_KEY_RETRIEVED_ERROR; break;
    default: return;
  }
  std::string line = TQKBuildKeyLine(*def, kind);
  if (!line.empty()) m_log->LogAMessage(TQLOG_INFORMATION, line);
}
