// The synchronization pass of a full replication: both tables in key order,
// merged; a matched pair is rewritten where it differs, a missing document
// inserted, a document without partner deleted, as the mode and the job's
// events allow. Inserts and deletions of documents with character keys are
// confirmed by a keyed look-up first, since the two sides may sort such
// keys differently. Inserts into a target empty at the start are written in
// arrays, as a document pass writes them.
#include <algorithm>
#include <cstdint>
#include <optional>

#include "foundation/tqserverutil/tqvalue.h"
#include "kernel/errors/tqkmessages.h"
#include "kernel/timestamps/tqkexactnumber.h"
#include "kernel/tqkinsertarray.h"
#include "kernel/tqkjob.h"

namespace {

bool IsNumericOrDateCType(short t) {
  return (t >= 2 && t <= 8) || t == -6 || t == -7 || t == 9 || t == 10 || t == 11 || t == 91 || t == 92 || t == 93;
}

bool IsCharType(short t) { return t == 1 || t == 12 || t == -1; }

CTQField* NamedField(CTQAccessDef* def, const std::string& name, int* index = nullptr) {
  for (int k = 0; k < def->GetFieldSize(); ++k) {
    CTQField* f = def->GetFieldFromFields(k);
    if (f && f->Info().inOut != TQ_INOUT_IN && f->GetName() == name) {
      if (index) *index = k;
      return f;
    }
  }
  return nullptr;
}

bool IsLong(CTQField* f) {
  const short t = static_cast<short>(f->Info().sqlType);
  return t == -1 || t == -4 || f->MoreData();
}

// Whether two long values are equal, read whole through record sets that
// keep them for the write that may follow; unknown counts as different.
bool SameLongValue(CTQRecordSet* sourceRs, int sourceIndex, CTQRecordSet* targetRs, int targetIndex) {
  if (!sourceRs || !targetRs) return false;
  const std::string *s = nullptr, *t = nullptr;
  bool sNull = false, tNull = false;
  if (sourceRs->KeptLongValue(static_cast<unsigned>(sourceIndex), s, sNull) != TQ_SUCCESS ||
      targetRs->KeptLongValue(static_cast<unsigned>(targetIndex), t, tNull) != TQ_SUCCESS)
    return false;
  if (sNull || tNull) return sNull == tNull;
  return *s == *t;
}

bool IsTimestampCType(short t) { return t == 11 || t == 93; }

// The coarsest unit of a fraction in nanoseconds (a whole second, a
// millisecond, a microsecond) that the value is a whole number of.
std::uint32_t FractionUnit(std::uint32_t fraction) {
  for (std::uint32_t unit : {1000000000u, 1000000u, 1000u})
    if (fraction % unit == 0) return unit;
  return 1;
}

// Two stamps of which one side keeps fewer digits of the second (a source's
// microseconds in SQLite's milliseconds) are equal when they agree to the
// coarser one's unit: the side that keeps less rounds or cuts the rest.
// Nothing when either is no stamp.
std::optional<bool> SameStampAtCommonPrecision(const tagTQFieldInfo& a, const tagTQFieldInfo& b) {
  if (!IsTimestampCType(a.cType) && !IsTimestampCType(b.cType)) return std::nullopt;
  if (*a.indicator == TQ_NULL_DATA || *b.indicator == TQ_NULL_DATA) return std::nullopt;
  TQTimestamp x{}, y{};
  if (ConvertFieldValue(a.value, a.cType, *a.indicator, &x, TQ_TYPE_TIMESTAMP, sizeof x) != 0 ||
      ConvertFieldValue(b.value, b.cType, *b.indicator, &y, TQ_TYPE_TIMESTAMP, sizeof y) != 0)
    return std::nullopt;
  const std::uint32_t unit = std::max(FractionUnit(x.fraction), FractionUnit(y.fraction));
  if (unit == 1 || x.fraction == y.fraction) return std::nullopt;
  TQTimestamp xs = x, ys = y;
  xs.fraction = ys.fraction = 0;
  if (CompareValue(&xs, TQ_TYPE_TIMESTAMP, sizeof xs, &ys, TQ_TYPE_TIMESTAMP, sizeof ys, TQ_TYPE_TIMESTAMP, 1) != 0)
    return std::nullopt;
  const std::uint32_t gap = x.fraction > y.fraction ? x.fraction - y.fraction : y.fraction - x.fraction;
  return gap < unit;
}

}  // namespace

// The column pairs of the catalog's updatable lists that both definitions
// hold (fields read out of their data source), looked up once: a full job
// compares every row with them. Short values come first, so that a row
// that differs in one of them is known to differ before any long value is
// read whole.
const CTQKJob::ComparisonPlan& CTQKJob::ComparisonPlanFor(CTQAccessDef* target, CTQAccessDef* source, short mode) {
  for (const ComparisonPlan& p : m_comparisonPlans)
    if (p.target == target && p.source == source && p.mode == mode) return p;
  ComparisonPlan plan;
  plan.target = target;
  plan.source = source;
  plan.mode = mode;
  std::vector<std::string> fieldNames, targetNames;
  UpdatableColumnLists(mode == 1 || mode == 3 ? 2 : 1, fieldNames, targetNames);
  std::vector<ComparedColumn> longColumns;
  for (std::size_t i = 0; i < fieldNames.size(); ++i) {
    ComparedColumn c;
    c.source = NamedField(source, fieldNames[i], &c.sourceIndex);
    c.target = NamedField(target, targetNames[i], &c.targetIndex);
    if (!c.source || !c.target) continue;
    (IsLong(c.source) || IsLong(c.target) ? longColumns : plan.columns).push_back(c);
  }
  plan.columns.insert(plan.columns.end(), longColumns.begin(), longColumns.end());
  m_comparisonPlans.push_back(std::move(plan));
  return m_comparisonPlans.back();
}

// True when the documents are equal in every updatable column pair. Long
// values are compared by their content where both record sets can keep
// them (the write that follows then moves the kept value); elsewhere they
// count as different.
bool CTQKJob::CompareDocuments(CTQAccessDef* target, CTQAccessDef* source, short mode, CTQRecordSet* targetRs,
                               CTQRecordSet* sourceRs) {
  if (!target || !source) return true;
  for (const ComparedColumn& c : ComparisonPlanFor(target, source, mode).columns) {
    const tagTQFieldInfo& si = c.source->Info();
    const tagTQFieldInfo& ti = c.target->Info();
    if (IsLong(c.source) || IsLong(c.target)) {
      if (!c.source->MoreData() || !c.target->MoreData() ||
          !SameLongValue(sourceRs, c.sourceIndex, targetRs, c.targetIndex))
        return false;
      continue;
    }
    if (auto exact = TQKCompareExactNumbers(si, ti)) {
      if (*exact != 0) return false;
      continue;
    }
    if (auto same = SameStampAtCommonPrecision(si, ti)) {
      if (!*same) return false;
      continue;
    }
    short type = si.cType;
    if (IsNumericOrDateCType(ti.cType) && IsCharType(si.cType)) type = ti.cType;
    if (CompareValue(si.value, si.cType, *si.indicator, ti.value, ti.cType, *ti.indicator, type, 1) != 0)
      return false;
  }
  return true;
}

TQLong CTQKJob::SynchronizationPass(TQKPassParams params) {
  CTQKConnection* source = SourceConnection();
  CTQKConnection* target = TargetConnection();
  const short mode = m_runMode;
  const bool deletions = (m_events & TQK_EVENT_DELETIONS) != 0;
  const bool updates = (m_events & TQK_EVENT_UPDATES) != 0;
  const bool inserts = (m_events & TQK_EVENT_INSERTS) != 0;
  CTQAccessDef *srcSel = nullptr, *tgtSel = nullptr, *tgtInsert = nullptr, *srcInsert = nullptr;
  CTQAccessDef *tgtLookup = nullptr, *srcLookup = nullptr;
  CTQRecordSet *srcRs = nullptr, *tgtRs = nullptr, *tgtInsertRs = nullptr, *srcInsertRs = nullptr;
  CTQRecordSet *tgtLookupRs = nullptr, *srcLookupRs = nullptr;
  std::unique_ptr<TQKFieldList> srcOutList, srcInList, srcInsertList;
  TQLong srcFetch = 0, tgtFetch = 0, handler = 0;

  auto release = [&]() {
    srcOutList.reset();
    srcInList.reset();
    srcInsertList.reset();
    ReleaseRecordSet(srcSel, srcRs);
    ReleaseRecordSet(tgtSel, tgtRs);
    ReleaseRecordSet(tgtLookup, tgtLookupRs);
    ReleaseRecordSet(srcLookup, srcLookupRs);
    ReleaseRecordSet(tgtInsert, tgtInsertRs);
    ReleaseRecordSet(srcInsert, srcInsertRs);
    ReleaseThreadSearch();
    for (CTQAccessDef** d : {&tgtInsert, &tgtSel, &tgtLookup, &srcInsert, &srcSel, &srcLookup})
      ReleaseAccessDefinition(*d);
    m_mainSelection = nullptr;
  };

  Raise(81, TQK_LEVEL_INFO, {m_sourceKind, m_targetKind});
  if (m_counters) {
    m_counters->IncrementPerfCounter(TQ_PERF_PASSES);
    m_counters->IncrementPerfCounter(TQ_PERF_STATEMENTS);
  }
  RefineUniqueKeyFlag(params);
  // Keys compared across two databases are trusted to sort alike only when
  // none of them is text.
  const bool confirmAlways = KeysAreCharacter() || !params.uniqueKey;
  auto fetchStream = [&](bool sourceSide, bool nullCheck) -> TQLong {
    for (;;) {
      int count = 0;
      TQLong rc = RecordSetOperation(sourceSide ? srcSel : tgtSel, sourceSide ? srcRs : tgtRs, 4, count, !nullCheck);
      if (rc != TQK_COUNTED) return rc;
      if (count > 0)
        LogKeyLine(sourceSide ? srcSel : tgtSel, 97);
      else
        Raise(sourceSide ? 102 : 101, TQK_LEVEL_ACTION, {sourceSide ? m_sourceKind : m_targetKind});
      if (params.uniqueKey) return TQK_CRITICAL;
    }
  };
  const bool checkSourceKeys = mode != 2;
  const bool checkTargetKeys = mode != 1;
  try {
    auto fail = [](unsigned id, const char* code) { throw CTQKException(TQKFormatMessage(id, {code})); };
    if (BuildSelectDefinition(source, m_sourceRelation, 4, 1, params, srcSel) != 0) fail(31, "R04010");
    if (BuildSelectDefinition(target, m_targetTable, 4, 2, params, tgtSel) != 0) fail(31, "R04020");
    if ((mode == 1 || mode == 3 || (mode == 4 && !deletions)) &&
        BuildWriteDefinition(target, srcSel, m_targetTable, TQ_ACCESS_UPDATE, 1, tgtSel) != 0)
      fail(37, "R04030");
    if ((mode == 2 || mode == 4 || (mode == 3 && !deletions)) &&
        BuildWriteDefinition(source, tgtSel, m_sourceRelation, TQ_ACCESS_UPDATE, 2, srcSel) != 0)
      fail(37, "R04040");
    if (BuildWriteDefinition(target, srcSel, m_targetTable, TQ_ACCESS_INSERT, 1, tgtInsert) != 0) fail(30, "R04050");
    if (BuildWriteDefinition(source, tgtSel, m_sourceRelation, TQ_ACCESS_INSERT, 2, srcInsert) != 0)
      fail(30, "R04060");
    if (BuildLookupDefinition(target, srcSel, m_targetTable, 1, tgtLookup) != 0) fail(31, "R04070");
    if (BuildLookupDefinition(source, tgtSel, m_sourceRelation, 2, srcLookup) != 0) fail(31, "R04080");
    params.destinationEmpty = DestinationIsEmpty(target, m_targetTable, 1) == 1;
    params.sourceEmpty = DestinationIsEmpty(source, m_sourceRelation, 2) == 1;
    // Prepared before the first write, so a side that keeps keys of what a
    // look-up compares keeps them from its first insert on.
    tgtLookup->PrepareSQL();
    srcLookup->PrepareSQL();
    m_mainSelection = params.sourceEmpty ? tgtSel : srcSel;
    m_progress = 0;
    int count = 0;
    if (ExecuteAccessDef(srcSel, srcRs, count) == TQK_CRITICAL ||
        (srcFetch = fetchStream(true, checkSourceKeys)) == TQK_CRITICAL) {
      RaiseText(source->Errors().GetText(), TQK_LEVEL_ERROR);
      fail(32, "R04090");
    }
    if (ExecuteAccessDef(tgtSel, tgtRs, count) == TQK_CRITICAL ||
        (tgtFetch = fetchStream(false, checkTargetKeys)) == TQK_CRITICAL)
      fail(32, "R04100");
    BuildFieldList(srcSel, srcOutList, 2);
    BuildFieldList(srcSel, srcInList, 1);
    BuildFieldList(srcInsert, srcInsertList, 1);
    for (CTQAccessDef* d : {srcSel, tgtSel, tgtInsert, srcInsert, tgtLookup, srcLookup}) d->SetCacheOn();
  } catch (const CTQKException& e) {
    RaiseText(e.GetText(), TQK_LEVEL_ERROR);
    release();
    return -1;
  }

  auto logOutcome = [&](CTQAccessDef* written, TQLong result, int rows, unsigned verboseId) {
    if (result == TQK_CRITICAL) LogKeyLine(written, 80);
    else if (result != 0 || rows == 0) LogKeyLine(written, 96);
    else if (m_verbose) LogKeyLine(written, verboseId);
  };

  // Into a target empty at the start every source document is inserted
  // unconfirmed (there is nothing to look up), so the inserts wait in the
  // insert definition's queue and are written in arrays; one is written on
  // a thread of its own while the next is read, when the two sides are
  // apart. Nothing else writes the target meanwhile: its stream is empty.
  TQKInsertArray bulk;
  if (params.destinationEmpty && mode != 2 && UseInsertArrays(params, 1))
    bulk.Begin(tgtInsert, InsertArraySize(), {},
               source != target && source->GetDatabase() != target->GetDatabase());
  // Counts a written array (the queued rows, or the handed one), or when
  // it was refused writes each row alone with its own error, count and key
  // line, as it would have been inserted at once. -1 when a row's failure
  // ends the pass.
  auto settle = [&](bool handed, TQLong status) -> TQLong {
    const unsigned queued = bulk.Size(handed);
    if (status == TQ_SUCCESS) {
      m_tgtInserted += static_cast<long>(queued);
      bulk.Clear(handed);
      return 0;
    }
    TQLong outcome = 0;
    // A handed array comes back while a later document is in the buffers,
    // which its rows are loaded into: that document's values go back.
    const bool keep = handed && tgtInsert->KeepCurrentRow() == TQ_SUCCESS;
    for (unsigned row = 0; row < queued; ++row) {
      handed ? tgtInsert->LoadHandedRow(row) : tgtInsert->LoadQueuedRow(row);
      const TQLong written = handed ? tgtInsert->WriteHandedRow(row) : tgtInsert->WriteQueuedRow(row);
      if (m_counters) m_counters->IncrementPerfCounter(TQ_PERF_STATEMENTS);
      if (!IsErrorCode(written)) {
        ++m_tgtInserted;
        continue;
      }
      RaiseDefText(tgtInsert, TQK_LEVEL_ACTION);
      const TQLong result = CountError();
      Raise(93, TQK_LEVEL_ACTION, {m_targetKind});
      logOutcome(tgtInsert, result, 0, 2);
      if (result == TQK_CRITICAL) {
        outcome = -1;
        break;
      }
    }
    if (keep) tgtInsert->RestoreKeptRow();
    bulk.Clear(handed);
    return outcome;
  };
  // Waits for the array written in the background and settles it.
  auto collect = [&]() -> TQLong { return bulk.Writing() ? settle(true, bulk.FinishWrite()) : 0; };
  // Writes the queued rows: handed off once the array before them is
  // settled, else here and now. -1 when a failure ends the pass.
  auto writeQueued = [&]() -> TQLong {
    if (collect() == TQK_CRITICAL) return -1;
    if (bulk.StartWrite()) return 0;
    return tgtInsert->QueuedRows() == 0 ? 0 : settle(false, tgtInsert->WriteRowArray());
  };
  // Rows queued after an array whose failure ended the pass were never to
  // be written.
  bool dropQueued = false;

  // S and T agree by key: rewrite the side the mode writes where they differ.
  auto matchedPair = [&](CTQAccessDef* sSel, CTQRecordSet* sRs, CTQAccessDef* tSel, CTQRecordSet* tRs) -> TQLong {
    bool compare = true;
    if (params.outTransform) {
      TQLong t = RunTransformations(*srcOutList, 0);
      if (t != 0) {
        LogKeyLine(sSel, 80);
        if (t == TQK_CRITICAL) return -1;
        compare = false;
      }
    }
    if (!compare || !updates || CompareDocuments(tSel, sSel, mode, tRs, sRs)) return 0;
    const bool toTarget = mode == 1 || mode == 3;
    CTQAccessDef* wDef = toTarget ? tSel : sSel;
    CTQRecordSet* wRs = toTarget ? tRs : sRs;
    TQLong result = 0;
    int rows = 0;
    if (!toTarget && params.inTransform) result = RunTransformations(*srcInList, 1);
    if (result == 0 && params.actionUpdate) result = RunActions(wDef, wRs, toTarget ? 1 : 2, 2, 1);
    if (result != 0) {
      m_unrecoverable = true;
    } else {
      result = RecordSetOperation(wDef, wRs, 3, rows, true);
      if (rows == 0) Raise(toTarget ? 94 : 91, TQK_LEVEL_ACTION, {toTarget ? m_targetKind : m_sourceKind});
      if (result != TQK_CRITICAL && rows > 0) {
        TQLong moved = toTarget ? TransferLongValues(sSel, sRs, tSel, tRs, rows)
                                : TransferLongValues(tSel, tRs, sSel, sRs, rows);
        if (moved != 0) result = moved;
        if (rows > 0) {
          (toTarget ? m_tgtUpdated : m_srcUpdated) += rows;
          if (params.actionUpdate && result == 0) result = RunActions(wDef, wRs, toTarget ? 1 : 2, 2, 2);
        }
      }
    }
    logOutcome(wDef, result, rows, 1);
    return result == TQK_CRITICAL ? -1 : result;
  };

  auto deleteCurrent = [&](bool targetSide) -> TQLong {
    CTQAccessDef* sel = targetSide ? tgtSel : srcSel;
    CTQRecordSet* rs = targetSide ? tgtRs : srcRs;
    TQLong result = 0;
    int rows = 0;
    if (params.actionDelete) result = RunActions(sel, rs, targetSide ? 1 : 2, 1, 1);
    if (result != 0) {
      m_unrecoverable = true;
    } else {
      result = RecordSetOperation(sel, rs, 2, rows, true);
      if (rows == 0 && targetSide) Raise(95, TQK_LEVEL_ACTION, {m_targetKind});
      if (result == 0 && rows > 0) {
        (targetSide ? m_tgtDeleted : m_srcDeleted) += rows;
        if (params.actionDelete) result = RunActions(sel, rs, targetSide ? 1 : 2, 1, 2);
      }
    }
    logOutcome(sel, result, rows, 3);
    return result == TQK_CRITICAL ? -1 : result;
  };

  auto insertCurrent = [&](bool intoSource) -> TQLong {
    CTQAccessDef* ins = intoSource ? srcInsert : tgtInsert;
    CTQRecordSet*& insRs = intoSource ? srcInsertRs : tgtInsertRs;
    TQLong result = 0;
    int rows = 0;
    if (intoSource && params.inTransform) result = RunTransformations(*srcInsertList, 1);
    if (!intoSource && params.outTransform) result = RunTransformations(*srcOutList, 0);
    if (result == 0 && params.actionInsert) result = RunActions(ins, insRs, intoSource ? 2 : 1, 4, 1);
    if (result != 0) {
      m_unrecoverable = true;
    } else {
      const unsigned queuedBefore = !intoSource && bulk.Active() ? ins->QueuedRows() : 0;
      result = ExecuteAccessDef(ins, insRs, rows);
      if (!intoSource && bulk.Active() && result == 0 && rows > 0) {
        TQLong moved = TransferLongValues(srcSel, srcRs, ins, insRs, rows);
        if (moved == 0 && rows > 0 && ins->QueuedRows() > queuedBefore) {
          // Queued: counted once its array is written.
          bulk.Queued(0, {});
          ReleaseRecordSet(ins, insRs);
          if (ins->QueuedRows() < bulk.Capacity()) return 0;
          if (writeQueued() != TQK_CRITICAL) return 0;
          dropQueued = true;
          return -1;
        }
        // A row the queue did not take was written at once: it is counted
        // and reported as such, after the arrays before it.
        if (collect() == TQK_CRITICAL) dropQueued = true;
        if (moved != 0) result = moved;
        if (rows > 0) m_tgtInserted += rows;
        ReleaseRecordSet(ins, insRs);
        logOutcome(ins, result, rows, 2);
        return result == TQK_CRITICAL || dropQueued ? -1 : result;
      }
      if (rows == 0) Raise(intoSource ? 90 : 93, TQK_LEVEL_ACTION, {intoSource ? m_sourceKind : m_targetKind});
      if (result != TQK_CRITICAL && rows > 0) {
        TQLong moved = intoSource ? TransferLongValues(tgtSel, tgtRs, ins, insRs, rows)
                                  : TransferLongValues(srcSel, srcRs, ins, insRs, rows);
        if (moved != 0) result = moved;
        if (rows > 0 && moved != TQK_CRITICAL) {
          TQLong thread = FixResponseThread(intoSource ? source : target, intoSource ? target : source, ins, insRs,
                                            intoSource ? tgtSel : srcSel, intoSource ? 2 : 1);
          if (thread != 0) result = thread;
        }
      }
      if (rows > 0) {
        (intoSource ? m_srcInserted : m_tgtInserted) += rows;
        if (params.actionInsert && result == 0) result = RunActions(ins, insRs, intoSource ? 2 : 1, 4, 2);
      }
    }
    ReleaseRecordSet(ins, insRs);
    logOutcome(ins, result, rows, 2);
    return result == TQK_CRITICAL ? -1 : result;
  };

  // A document of one stream without a partner in the other: confirmed by a
  // look-up on the other side first, then deleted, inserted or, when the
  // look-up finds it after all, treated as a matched pair.
  auto unmatched = [&](bool targetSide) -> TQLong {
    TQLong& own = targetSide ? tgtFetch : srcFetch;
    const TQLong other = targetSide ? srcFetch : tgtFetch;
    if (targetSide && other == TQK_NOTHING && !deletions && !inserts) {
      own = TQK_NOTHING;
      return TQK_NOTHING;
    }
    for (;;) {
      if (StopRequested()) return -1;
      const bool otherEmpty = targetSide ? params.sourceEmpty : params.destinationEmpty;
      const bool mayDelete = targetSide ? deletions && (mode == 1 || mode == 3)
                                        : (deletions || updates) && (mode == 2 || mode == 4);
      const bool mayInsert = targetSide ? inserts && mode != 1 : (updates || inserts) && mode != 2;
      TQLong result = 0;
      if (mayDelete || mayInsert) {
        CTQAccessDef* lookup = targetSide ? srcLookup : tgtLookup;
        CTQRecordSet*& lookupRs = targetSide ? srcLookupRs : tgtLookupRs;
        TQLong found = TQK_NOTHING;
        // A deletion is always confirmed; an insert unless the other table was
        // empty at the start or its keys are known to sort alike.
        if (mayDelete || (!otherEmpty && confirmAlways)) {
          bool positioned = false;
          found = LookupByKey(targetSide ? source : target, lookup, lookupRs, positioned, mayDelete);
        }
        if (found == TQK_NOTHING) {
          // A source document looked up for an update alone (target side
          // first, no deletions) is still new to the target: it is inserted
          // there, or a two-way job would never carry it over.
          if (mayDelete && deletions) {
            result = deleteCurrent(targetSide);
          } else if (mayInsert && inserts) {
            result = insertCurrent(targetSide);
          }
        } else if (found == TQK_DONE) {
          // The found document is written only from the stream's own
          // document, whose buffers the look-up's write fields are bound to;
          // the other way round the pair is met again from its other side.
          const bool writesFound = targetSide ? (mode == 2 || mode == 4) : (mode == 1 || mode == 3);
          if (updates && writesFound) {
            for (;;) {
              result = targetSide ? matchedPair(srcLookup, srcLookupRs, tgtSel, tgtRs)
                                  : matchedPair(srcSel, srcRs, tgtLookup, tgtLookupRs);
              if (!(m_multKeyMatch && result == 0)) break;
              int rows = 0;
              TQLong next = RecordSetOperation(lookup, lookupRs, 4, rows, true);
              if (next == TQK_CRITICAL) {
                LogKeyLine(lookup, 97);
                result = -1;
              }
              if (next != TQK_DONE) break;
            }
          }
        } else {
          result = found;
        }
        ReleaseRecordSet(lookup, lookupRs);
      }
      if (result == TQK_CRITICAL) return -1;
      own = fetchStream(!targetSide, targetSide ? checkTargetKeys : checkSourceKeys);
      if (own != TQK_DONE) return own;
      if (other != TQK_DONE) continue;
      int c = CompareKeys(srcSel, tgtSel);
      if (targetSide ? (c == -1 || c == 13) : (c == 1 || c == 12)) continue;
      return 0;
    }
  };

  while (srcFetch != -1 && tgtFetch != -1 && handler != -1) {
    if (StopRequested()) {
      handler = -1;
      break;
    }
    if (srcFetch == TQK_NOTHING) {
      if (tgtFetch == TQK_NOTHING) break;
      handler = unmatched(true);
    } else if (tgtFetch == TQK_NOTHING) {
      handler = unmatched(false);
    } else {
      int c = CompareKeys(srcSel, tgtSel);
      if (c == 0) {
        handler = matchedPair(srcSel, srcRs, tgtSel, tgtRs);
        if (handler == -1) break;
        tgtFetch = fetchStream(false, checkTargetKeys);
        bool advanceSource = true;
        if (m_multKeyMatch && tgtFetch == TQK_DONE && CompareKeys(srcSel, tgtSel) == 0) advanceSource = false;
        if (advanceSource && tgtFetch != -1) srcFetch = fetchStream(true, checkSourceKeys);
      } else if (c == -1 || c == 13) {
        handler = unmatched(true);
      } else {
        handler = unmatched(false);
      }
    }
  }
  // The rows queued before the merge ended are written as it would have
  // written them; a stopped pass keeps what it handled.
  if (bulk.Active()) {
    TQLong last = collect();
    if (last == TQK_CRITICAL) dropQueued = true;
    if (dropQueued) {
      bulk.Clear(false);
    } else if (tgtInsert->QueuedRows() > 0) {
      last = settle(false, tgtInsert->WriteRowArray());
    }
    if (last == TQK_CRITICAL) handler = -1;
    bulk.End();
  }
  release();
  return srcFetch == -1 || tgtFetch == -1 || handler == -1 ? -1 : 0;
}
