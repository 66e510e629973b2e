// The deletion pass of incremental replications: both tables are read in
// key order and merged; a document without a partner in the other stream is
// deleted only after a keyed look-up on the other side has found no such
// document, since two databases may order the same keys differently.
#include "foundation/tqserverutil/tqvalue.h"
#include "kernel/errors/tqkmessages.h"
#include "kernel/timestamps/tqkexactnumber.h"
#include "kernel/tqkjob.h"

namespace {

// Walks two key-ordered selections side by side and removes documents that only one side holds.
// DeletionPass keeps the last fetch code of each stream, and these codes, with CompareKeys on the
// two current rows, choose the next step: equal keys advance both streams, anything else goes to
// deleteUnmatched for the side that is behind. That lambda works through a run of unmatched rows
// in its own stream and returns once the other side may be behind or its own stream ends. The run
// mode decides which sides may lose rows.
bool IsDateTimeCType(short t) { return t == 9 || t == 10 || t == 11 || t == 91 || t == 92 || t == 93; }

// Returns the first output field at this key position, or null, which CompareKeys takes as the end
// of the key on the source and as a position to skip on the target.
CTQField* KeyField(CTQAccessDef* def, TQLong position) {
  for (int k = 0; k < def->GetFieldSize(); ++k) {
    CTQField* f = def->GetFieldFromFields(k);
    if (f && f->Info().inOut == TQ_INOUT_OUT && f->Info().keyPosition == position) return f;
  }
  return nullptr;
}

}  // namespace

// 0 equal, -1 target smaller, 1 target greater, 12 target key NULL, 13
// source key NULL.
int CTQKJob::CompareKeys(CTQAccessDef* source, CTQAccessDef* target) {
  if (!source || !target) return 0;
  for (TQLong position = 1;; ++position) {
    CTQField* s = KeyField(source, position);
    if (!s) return 0;
    CTQField* t = KeyField(target, position);
    if (!t) continue;
    const tagTQFieldInfo& si = s->Info();
    const tagTQFieldInfo& ti = t->Info();
    bool sNull = *si.indicator == TQ_NULL_DATA, tNull = *ti.indicator == TQ_NULL_DATA;
    if (sNull && tNull) continue;
    // A NULL key counts as the greater one: 12 sends the source row to deleteUnmatched just as 1
    // does, and 13 the target row just as -1 does.
    if (tNull) return 12;
    if (sNull) return 13;
    // A date/time type on either side decides how the values are compared, the source's first:
    // source 93 with target 1 gives 93, and so does source 1 with target 93.
    short type = IsDateTimeCType(si.cType) ? si.cType : ti.cType;
    if (auto exact = TQKCompareExactNumbers(ti, si)) {
      if (*exact != 0) return *exact;
      continue;
    }
    int c = CompareValue(ti.value, ti.cType, *ti.indicator, si.value, si.cType, *si.indicator, type, 1);
    if (c > 0) return 1;
    if (c < 0) return -1;
  }
}

TQLong CTQKJob::DeletionPass(TQKPassParams& params) {
  CTQKConnection* source = SourceConnection();
  CTQKConnection* target = TargetConnection();
  const short mode = m_runMode;
  CTQAccessDef *srcSel = nullptr, *tgtSel = nullptr, *tgtLookup = nullptr, *srcLookup = nullptr;
  CTQRecordSet *srcRs = nullptr, *tgtRs = nullptr, *tgtLookupRs = nullptr, *srcLookupRs = nullptr;
  TQLong srcFetch = 0, tgtFetch = 0, handler = 0;

  auto release = [&]() {
    ReleaseRecordSet(srcSel, srcRs);
    ReleaseRecordSet(tgtSel, tgtRs);
    ReleaseRecordSet(tgtLookup, tgtLookupRs);
    ReleaseRecordSet(srcLookup, srcLookupRs);
    ReleaseAccessDefinition(srcSel);
    ReleaseAccessDefinition(srcLookup);
    ReleaseAccessDefinition(tgtSel);
    ReleaseAccessDefinition(tgtLookup);
    m_mainSelection = nullptr;
  };

  Raise(24, TQK_LEVEL_INFO, {m_targetKind, m_sourceKind});
  if (m_counters) {
    m_counters->IncrementPerfCounter(TQ_PERF_PASSES);
    m_counters->IncrementPerfCounter(TQ_PERF_STATEMENTS);
  }
  // Mode 1 deletes on the target only, mode 2 on the source only, and other modes on both sides.
  const bool deleteTarget = mode != 2;
  const bool deleteSource = mode != 1;
  try {
    auto fail = [](unsigned id, const char* code) { throw CTQKException(TQKFormatMessage(id, {code})); };
    // Both selections come first because each write and look-up definition below is built from the
    // selection of the opposite side.
    if (BuildSelectDefinition(source, m_sourceRelation, 2, 1, params, srcSel) != 0) fail(31, "R02010");
    if (BuildSelectDefinition(target, m_targetTable, 2, 2, params, tgtSel) != 0) fail(31, "R02020");
    if (deleteTarget && BuildWriteDefinition(target, srcSel, m_targetTable, TQ_ACCESS_DELETE, 1, tgtSel) != 0)
      throw CTQKException(TQKLoadMessage(71));
    if (deleteSource && BuildWriteDefinition(source, tgtSel, m_sourceRelation, TQ_ACCESS_UPDATE, 2, srcSel) != 0)
      throw CTQKException(TQKLoadMessage(71));
    if (BuildLookupDefinition(target, srcSel, m_targetTable, 1, tgtLookup) != 0) fail(31, "R02030");
    if (BuildLookupDefinition(source, tgtSel, m_sourceRelation, 2, srcLookup) != 0) fail(31, "R02040");
    m_mainSelection = srcSel;
    m_progress = 0;
    if (m_counters) m_counters->IncrementPerfCounter(TQ_PERF_PASSES);
    int count = 0;
    TQLong rc = ExecuteAccessDef(tgtSel, tgtRs, count);
    if (rc != TQK_CRITICAL) {
      rc = ExecuteAccessDef(srcSel, srcRs, count);
      if (rc == TQK_CRITICAL) RaiseText(source->Errors().GetText(), TQK_LEVEL_ERROR);
    }
    if (rc == TQK_CRITICAL) fail(32, "R02050");
  } catch (const CTQKException& e) {
    RaiseText(e.GetText(), TQK_LEVEL_ERROR);
    release();
    return -1;
  }

  auto fetch = [&](CTQAccessDef* def, CTQRecordSet* rs, bool nullCheckOff, bool mirrorTarget) {
    for (;;) {
      int count = 0;
      TQLong rc = RecordSetOperation(def, rs, 4, count, nullCheckOff);
      // A counted error is logged and the next row read, so callers only get a row, the end of the
      // stream or a failure that ends the pass.
      if (rc != TQK_COUNTED) return rc;
      if (count > 0 || !mirrorTarget) {
        LogKeyLine(def, 97);
      } else {
        Raise(101, TQK_LEVEL_ACTION, {m_targetKind});
      }
    }
  };
  auto advanceBoth = [&]() {
    tgtFetch = fetch(tgtSel, tgtRs, mode == 1, false);
    srcFetch = fetch(srcSel, srcRs, mode == 2, false);
    return tgtFetch == -1 || srcFetch == -1 ? TQLong(-1) : TQLong(0);
  };

  // One unmatched document: confirm, act, delete, move on in its stream.
  auto deleteUnmatched = [&](bool targetSide) -> TQLong {
    CTQAccessDef* sel = targetSide ? tgtSel : srcSel;
    CTQRecordSet* rs = targetSide ? tgtRs : srcRs;
    TQLong& own = targetSide ? tgtFetch : srcFetch;
    // A copy is enough, since this lambda never moves the other stream; its own code is a
    // reference so that the main loop sees where the stream stopped.
    const TQLong other = targetSide ? srcFetch : tgtFetch;
    // With the other stream at its end and no deletions allowed on this side, the remaining rows
    // need no reading. Marking this stream as ended too lets the main loop finish.
    if (other == TQK_NOTHING && ((targetSide && mode == 2) || (!targetSide && mode == 1))) {
      own = TQK_NOTHING;
      return TQK_NOTHING;
    }
    for (;;) {
      if (StopRequested()) return -1;
      TQLong result = 0;
      if ((targetSide && deleteTarget) || (!targetSide && deleteSource)) {
        CTQAccessDef* lookup = targetSide ? srcLookup : tgtLookup;
        CTQRecordSet*& lookupRs = targetSide ? srcLookupRs : tgtLookupRs;
        bool positioned = false;
        TQLong absent = LookupByKey(targetSide ? source : target, lookup, lookupRs, positioned, true);
        // Only a look-up that found nothing permits the deletion. TQK_DONE means the document
        // exists after all, so the row is kept and merely stepped over.
        if (absent == TQK_NOTHING) {
          const int relation = targetSide ? 1 : 2;
          if (params.actionDelete) result = RunActions(sel, rs, relation, 1, 1);
          // A failed action before the deletion leaves the row in place.
          if (result != 0) {
            m_unrecoverable = true;
          } else {
            int rows = 0;
            result = RecordSetOperation(sel, rs, 2, rows, true);
            if (result == TQK_CRITICAL && rows == 0)
              Raise(targetSide ? 95 : 92, TQK_LEVEL_ACTION, {targetSide ? m_targetKind : m_sourceKind});
            if (result == 0 && rows > 0) {
              (targetSide ? m_tgtDeleted : m_srcDeleted) += rows;
              if (params.actionDelete) result = RunActions(sel, rs, relation, 1, 2);
              if (m_verbose) LogKeyLine(sel, 3);
            }
          }
        } else if (absent != TQK_DONE) {
          // The look-up did not answer: nothing is deleted on a guess.
          result = absent;
        }
        ReleaseRecordSet(lookup, lookupRs);
      }
      if (result == TQK_COUNTED || result == TQK_CRITICAL) LogKeyLine(sel, 80);
      if (result == TQK_CRITICAL) return -1;
      own = fetch(sel, rs, targetSide ? mode == 1 : mode == 2, targetSide);
      if (own != TQK_DONE) return own;
      // Once the other stream has ended, every further row here is unmatched and there is no
      // current row to compare with.
      if (other != TQK_DONE) continue;
      int c = CompareKeys(srcSel, tgtSel);
      // Stays here while this side is still behind. With the source at 5 and the target at 3, 4,
      // 7, rows 3 and 4 are handled in one call; 7 compares as 1, and the main loop then takes the
      // source's 5 as unmatched.
      if (targetSide ? (c == -1 || c == 13) : (c == 1 || c == 12)) continue;
      return 0;
    }
  };

  handler = advanceBoth();
  while (srcFetch != -1 && tgtFetch != -1 && handler != -1) {
    if (StopRequested()) {
      handler = -1;
      break;
    }
    if (srcFetch == TQK_NOTHING) {
      if (tgtFetch == TQK_NOTHING) break;
      handler = deleteUnmatched(true);
    } else if (tgtFetch == TQK_NOTHING) {
      handler = deleteUnmatched(false);
    } else {
      int c = CompareKeys(srcSel, tgtSel);
      if (c == 0) handler = advanceBoth();
      else if (c == -1 || c == 13) handler = deleteUnmatched(true);
      else handler = deleteUnmatched(false);
    }
  }
  release();
  // Counted errors on single rows do not show here; the result is -1 only for a stop request or a
  // failure that ended the pass.
  return srcFetch == -1 || tgtFetch == -1 || handler == -1 ? -1 : 0;
}
