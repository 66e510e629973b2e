// Change checks, timestamp tables and conflicts of incremental jobs, and the
// watermarks (the last incremental-column values) that the document pass
// raises while it reads and saves only as far as every document before them
// was written.
#include <cstring>
#include <vector>

#include "foundation/tqserverutil/tqvalue.h"
#include "kernel/actions/tqkactionmessages.h"
#include "kernel/errors/tqkmessages.h"
#include "kernel/timestamps/tqkexactnumber.h"
#include "kernel/timestamps/tqktschk.h"
#include "kernel/tqkjob.h"

namespace {

bool IsNull(const tagTQFieldInfo& f) { return !f.indicator || *f.indicator == TQ_NULL_DATA; }

std::string FieldText(const tagTQFieldInfo& f) {
  TQLen length = *f.indicator;
  if (f.cType == 1 && length == TQ_NTS) length = static_cast<TQLen>(std::strlen(static_cast<const char*>(f.value)));
  return ValueToText(f.value, f.cType, length);
}

// The key of a found document as text, the same for both sides of a job
// whose key columns hold equal values.
std::string DocumentKey(CTQAccessDef* def) {
  std::string key;
  for (short position = 1;; ++position) {
    CTQField* found = nullptr;
    for (int k = 0; k < def->GetFieldSize() && !found; ++k) {
      CTQField* f = def->GetFieldFromFields(k);
      if (f && f->Info().keyPosition == position && f->Info().inOut == TQ_INOUT_OUT) found = f;
    }
    if (!found) break;
    std::string value = IsNull(found->Info()) ? std::string("\x1e") : FieldText(found->Info());
    while (!value.empty() && value.back() == ' ') value.pop_back();
    key += value + '\x1f';
  }
  return key;
}

}  // namespace

std::string TQKMailLiteral(const std::string& quotedMessage) {
  std::string text = quotedMessage;
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  return TQKScriptLiteral(text);
}

// Whether the field's value lies above the column's watermark, compared in
// the field's own type (a number as a number, a date as a date).
int CTQKJob::CompareToMark(const tagTQFieldInfo& field, const std::string& mark) {
  if (IsNull(field)) return 0;
  if (mark.empty()) return 1;
  const std::string text = field.cType == 1 ? FieldText(field) : std::string();
  if (TQKIsExactNumberField(field))
    if (auto c = TQKCompareDecimalText(text, mark)) return *c;
  if (field.cType == 1) return text < mark ? -1 : text > mark ? 1 : 0;
  std::vector<char> buffer(std::max<std::size_t>(64, mark.size() + 1), 0);
  if (ConvertFieldValue(mark.c_str(), 1, static_cast<TQLen>(mark.size()), buffer.data(), field.cType,
                        buffer.size()) != 0) {
    const std::string own = FieldText(field);
    return own < mark ? -1 : own > mark ? 1 : 0;
  }
  TQLen length = field.cType == -2 ? static_cast<TQLen>(mark.size() / 2) : static_cast<TQLen>(buffer.size());
  const int c = CompareValue(field.value, field.cType, *field.indicator, buffer.data(), field.cType, length,
                             field.cType, 1);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

bool CTQKJob::WatermarkAbove(const tagTQFieldInfo& field, const CTQSysIncrCol& column) {
  if (IsNull(field)) return false;
  return CompareToMark(field, column.LastColVal) > 0;
}

bool CTQKJob::ReadBeforeThisPass(const TQKFieldList& fields, short side) {
  // Only a selection sorted by its one watermark column has handled every
  // document below the watermark it saved; a thread run sorts by creation.
  if (m_respHier == 4) return false;
  std::vector<CTQSysIncrCol*> columns = IncrementalColumns(side);
  if (columns.size() != 1) return false;
  auto start = m_passStartValue.find(columns[0]);
  if (start == m_passStartValue.end() || start->second.empty()) return false;
  for (const tagTQFieldInfo* f : fields.fields) {
    if (f->name != columns[0]->IncrColName || f->inOut != TQ_INOUT_OUT) continue;
    return !IsNull(*f) && CompareToMark(*f, start->second) < 0;
  }
  return false;
}

// The stamps a two-way pass read are recorded as this side's for the
// document once it is handled (written, left equal, or kept in a conflict):
// the pass reads the rows at its watermark again, and a row whose stamps the
// table holds is unchanged since, not a change to carry over the other
// side's. Two-way passes write every document at once, so the record never
// runs ahead of the write.
TQLong CTQKJob::RecordHandled(TQKChangeCheck& check, short direction) {
  if (!IsIncremental() || !IsTwoWay() || !check.table) return TQK_DONE;
  // Bound to the pass's fetched fields by the change check, under the
  // direction of the side read.
  check.table->SetDirection(direction == 1 ? 2 : 1);
  if (check.table->Update() != 0) {
    std::string text;
    ERRORLEVEL level = 0;
    check.table->GetNativeError(text, level);
    RaiseText(text, level);
    Raise(15, level);
    return level >= TQK_LEVEL_ERROR ? TQK_CRITICAL : CountError();
  }
  return TQK_DONE;
}

TQLong CTQKJob::CheckDocumentChange(TQKChangeCheck& check, std::unique_ptr<TQKFieldList>& list, CTQAccessDef* def,
                                    short direction) {
  if (!IsIncremental()) return TQK_DONE;
  if (!list) {
    list = std::make_unique<TQKFieldList>();
    for (int k = 0; k < def->GetFieldSize(); ++k) {
      CTQField* f = def->GetFieldFromFields(k);
      if (!f) continue;
      auto copy = std::make_unique<tagTQFieldInfo>(f->Info());
      copy->ownsValue = copy->ownsIndicator = 0;
      list->fields.push_back(copy.get());
      list->owned.push_back(std::move(copy));
    }
  }
  TQLong answer = TQK_DONE;
  if (IsTwoWay()) {
    if (!check.table) {
      check.table = std::make_unique<CTQKTSChk>();
      check.table->Bind(m_jobName, &list->fields);
      check.table->SetDirection(direction == 1 ? 2 : 1);
      if (m_historyState == 1 && !m_historyCleared) {
        check.table->ClearReplicationHistory();
        m_historyCleared = true;
      }
    }
    const short firstDirection = m_runMode == 3 ? 1 : 2;
    if (!(m_historyState == 1 && direction == firstDirection)) {
      TS_STATE state = TS_CHANGED;
      if (check.table->Check(state) != 0) {
        std::string text;
        ERRORLEVEL level = 0;
        check.table->GetNativeError(text, level);
        RaiseText(text, level);
        Raise(17, level);
        return level >= TQK_LEVEL_ERROR ? TQK_CRITICAL : CountError();
      }
      if (state == TS_UNCHANGED) answer = TQK_NOTHING;
    }
    // Read again below the watermark: handled by an earlier pass. Handling
    // it again would carry its old values over a change of the other side.
    if (answer == TQK_DONE && ReadBeforeThisPass(*list, direction == 1 ? 1 : 2)) answer = TQK_NOTHING;
  }
  // Raise the watermarks of the side read, unless a failed document of this
  // pass holds them where they are.
  if (m_watermarksFrozen) return answer;
  const short side = direction == 1 ? 1 : 2;
  for (CTQSysIncrCol* column : IncrementalColumns(side)) {
    for (tagTQFieldInfo* f : list->fields) {
      if (f->name != column->IncrColName || f->inOut != TQ_INOUT_OUT) continue;
      if (WatermarkAbove(*f, *column)) {
        m_beforeDocument.emplace(column, column->LastColVal);
        column->LastColVal = FieldText(*f);
      }
      break;
    }
  }
  return answer;
}

void CTQKJob::StartWatermarks(short side) {
  m_passStartValue.clear();
  m_beforeDocument.clear();
  m_watermarksFrozen = false;
  for (CTQSysIncrCol* c : IncrementalColumns(side)) m_passStartValue[c] = c->LastColVal;
}

// A document that failed must be read again: the watermarks go back to what
// they were before it and stay there for the rest of the pass.
void CTQKJob::FreezeWatermarks(short) {
  for (auto& [column, value] : m_beforeDocument) column->LastColVal = value;
  m_beforeDocument.clear();
  m_watermarksFrozen = true;
}

void CTQKJob::SaveIncrementalValues(short side) {
  if (!IsIncremental()) return;
  for (CTQSysIncrCol* c : IncrementalColumns(side)) {
    auto stored = m_passStartValue.find(c);
    if (stored != m_passStartValue.end() && stored->second == c->LastColVal) continue;
    if (c->Update(m_cats) != 0) {
      RaiseText(m_cats->GetNativeErrorText(), TQK_LEVEL_WARNING);
      continue;
    }
    m_passStartValue[c] = c->LastColVal;
  }
}

// Back to the values last stored: a failed or cancelled pass moves nothing.
void CTQKJob::RestoreIncrementalValues(short side) {
  if (!IsIncremental()) return;
  for (CTQSysIncrCol* c : IncrementalColumns(side)) {
    auto stored = m_passStartValue.find(c);
    if (stored != m_passStartValue.end()) c->LastColVal = stored->second;
  }
}

TQLong CTQKJob::UpdateTimestampTable(TQKChangeCheck& check, CTQAccessDef* written, short direction) {
  if (!IsIncremental() || !IsTwoWay() || !written) return TQK_DONE;
  if (!check.table) check.table = std::make_unique<CTQKTSChk>();
  check.table->SetDirection(direction);
  // The list is made anew from the document just written, so the values
  // stored are this document's.
  check.list = std::make_unique<TQKFieldList>();
  auto has = [&](auto pick) {
    for (tagTQFieldInfo* f : check.list->fields)
      if (pick(*f)) return true;
    return false;
  };
  for (int k = 0; k < written->GetFieldSize(); ++k) {
    CTQField* f = written->GetFieldFromFields(k);
    if (!f) continue;
    const tagTQFieldInfo& i = f->Info();
    bool take = false;
    if (i.incrPosition != 0 && i.inOut == TQ_INOUT_OUT &&
        !has([&](const tagTQFieldInfo& o) { return o.incrPosition == i.incrPosition; }))
      take = true;
    if (i.keyPosition != 0 && !has([&](const tagTQFieldInfo& o) { return o.keyPosition == i.keyPosition; }))
      take = true;
    if (!take) continue;
    auto copy = std::make_unique<tagTQFieldInfo>(i);
    copy->ownsValue = copy->ownsIndicator = 0;
    check.list->fields.push_back(copy.get());
    check.list->owned.push_back(std::move(copy));
  }
  check.table->Bind(m_jobName, &check.list->fields);
  TQLong rc = check.table->Update();
  if (rc == -1) {
    std::string text;
    ERRORLEVEL level = 0;
    check.table->GetNativeError(text, level);
    RaiseText(text, level);
    Raise(15, level);
    return level >= TQK_LEVEL_ERROR ? TQK_CRITICAL : CountError();
  }
  return rc == 0 ? TQK_DONE : TQK_CRITICAL;
}

bool CTQKJob::DestinationUnchanged(CTQAccessDef* found, short direction, TQKChangeCheck& check) {
  if (!check.table) check.table = std::make_unique<CTQKTSChk>();
  TQKFieldList list;
  for (int k = 0; k < found->GetFieldSize(); ++k) {
    CTQField* f = found->GetFieldFromFields(k);
    if (!f || f->Info().inOut != TQ_INOUT_OUT || (f->Info().incrPosition == 0 && f->Info().keyPosition == 0)) continue;
    auto copy = std::make_unique<tagTQFieldInfo>(f->Info());
    copy->ownsValue = copy->ownsIndicator = 0;
    list.fields.push_back(copy.get());
    list.owned.push_back(std::move(copy));
  }
  bool stamped = false;
  for (const tagTQFieldInfo* f : list.fields) stamped = stamped || (f->incrPosition != 0 && !IsNull(*f));
  if (!stamped) return false;
  check.table->SetDirection(direction);
  check.table->Bind(m_jobName, &list.fields);
  TS_STATE state = TS_CHANGED;
  const bool unchanged = check.table->Check(state) == 0 && state == TS_UNCHANGED;
  if (!unchanged) {
    // A failed look is no answer: the watermark decides as before.
    std::string ignored;
    ERRORLEVEL level = 0;
    check.table->GetNativeError(ignored, level);
  }
  return unchanged;
}

TQLong CTQKJob::CheckConflict(CTQAccessDef* def, CTQRecordSet*, short direction, TQKChangeCheck& check,
                              bool& conflict) {
  conflict = false;
  if (!IsIncremental() || !IsTwoWay()) return TQK_DONE;
  const short destSide = direction == 1 ? 2 : 1;
  // A found document whose stamps the timestamp table holds as they are now
  // has not changed since it was last replicated: no conflict, whatever its
  // stamp's place against the watermark.
  const bool deferred =
      direction == 1 && !m_deferredConflicts.empty() && m_deferredConflicts.count(DocumentKey(def)) != 0;
  if (!deferred && DestinationUnchanged(def, direction, check)) return TQK_DONE;
  std::vector<CTQSysIncrCol*> columns = IncrementalColumns(destSide);
  for (int k = 0; k < def->GetFieldSize() && !conflict; ++k) {
    CTQField* f = def->GetFieldFromFields(k);
    if (!f || f->Info().inOut != TQ_INOUT_OUT || f->Info().incrPosition == 0) continue;
    for (CTQSysIncrCol* c : columns) {
      if (c->ColPos != f->Info().incrPosition || c->LastColVal.empty()) continue;
      if (WatermarkAbove(f->Info(), *c)) conflict = true;
    }
  }
  // With the target side first, the target's pass has met this document's
  // conflict already and left the source as it was; the source's pass then
  // sees the target's watermark raised past the change. The conflict is
  // still one, and the job's rule decides it here, or the target's change
  // would be overwritten without a word.
  if (!conflict && deferred) conflict = true;
  if (!conflict) return TQK_DONE;
  if (direction == 2) {
    if (m_runMode == TQK_MODE_TWOWAY_TARGET_FIRST) m_deferredConflicts.insert(DocumentKey(def));
    return TQK_NOTHING;
  }

  m_conflictMet = true;
  std::string line;
  for (short position = 1;; ++position) {
    CTQField* key = nullptr;
    for (int k = 0; k < def->GetFieldSize() && !key; ++k) {
      CTQField* f = def->GetFieldFromFields(k);
      if (f && f->Info().keyPosition == position && f->Info().inOut == TQ_INOUT_OUT) key = f;
    }
    if (!key) break;
    std::string value = IsNull(key->Info()) ? "NULL" : FieldText(key->Info()).substr(0, 64);
    line += TQKFormatMessage(position == 1 ? 5 : 4, {key->GetName(), value});
  }
  RaiseText(line, TQK_LEVEL_INFO);
  TQLong answer = TQK_DONE;
  std::string outcome;
  if (m_conflictOverwrite == 2) {
    answer = TQK_NOTHING;
    if (UpdateTimestampTable(check, def, direction) == TQK_CRITICAL) answer = TQK_CRITICAL;
    outcome = TQKLoadMessage(7);
  } else if (m_conflictOverwrite == 1) {
    outcome = TQKFormatMessage(6, {"External Data Source"});
  }
  if (m_def.ReplConflMailPerDoc && answer != TQK_CRITICAL) {
    std::unique_ptr<TQKFieldList> list;
    BuildFieldList(def, list, 1);
    std::string text;
    // The subject and body are script expressions: the job's name and the
    // document's key values go in as literals, so a quote in them can
    // neither break the mail nor add script of its own.
    if (m_modules->SendMail(list->fields, m_def.ReplConflMailRecpPerDoc, TQKMailLiteral(TQKFormatMessage(63, {m_jobName})),
                            TQKScriptLiteral(line), text) == -1) {
      RaiseText(text, TQK_LEVEL_INFO);
      outcome = TQKLoadMessage(64);
      TQLong counted = CountError();
      if (counted == TQK_CRITICAL) answer = TQK_CRITICAL;
      else if (answer == TQK_DONE) answer = TQK_COUNTED;
    } else {
      RaiseText(text, TQK_LEVEL_INFO);
      outcome = TQKLoadMessage(65);
    }
  }
  RaiseText(outcome, TQK_LEVEL_INFO);
  return answer;
}

void CTQKJob::ReleaseChangeCheck(TQKChangeCheck& check) {
  check.table.reset();
  check.list.reset();
}
