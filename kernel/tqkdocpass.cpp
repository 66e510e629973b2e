// The document pass: the changed documents of one side, read through the
// change selection, looked up on the other side by key, then updated there
// or inserted, with transformations, actions, conflicts, timestamps,
// watermarks and key lines around every write.
#include <algorithm>
#include <functional>
#include <limits>

#include "foundation/ctqutils/tqresult.h"
#include "kernel/errors/tqkmessages.h"
#include "kernel/timestamps/tqktschk.h"
#include "kernel/tqkcheckpoint.h"
#include "kernel/tqkinsertarray.h"
#include "kernel/tqkjob.h"
#include "kernel/tqkupdatearray.h"
#include "platform/registry/registry.h"

TQLong CTQKJob::ClearTargetForImport(CTQKConnection* to, const std::string& table) {
  if (!IsImportExport()) return 0;
  if (m_importOptions == 1) return DeleteAllRows(to, table);
  if (m_counters) m_counters->IncrementPerfCounter(TQ_PERF_STATEMENTS);
  return 0;
}

bool CTQKJob::KeyLookupsOff() const {
  return (IsImportExport() && (m_importOptions == 1 || m_importOptions == 2)) || m_noKeyLookup;
}

TQLong CTQKJob::LookupTargetDocument(CTQKConnection* to, CTQAccessDef* lookup, CTQRecordSet*& rs) {
  if (KeyLookupsOff()) return TQK_NOTHING;
  if (m_multKeyMatch == 0) m_multipleMatch = false;
  bool positioned = m_multipleMatch;
  TQLong outcome = LookupByKey(to, lookup, rs, positioned);
  if (outcome == TQK_DONE) {
    m_multipleMatch = m_multKeyMatch != 0;
  } else {
    m_multipleMatch = false;
  }
  return outcome;
}

bool CTQKJob::UseInsertArrays(const TQKPassParams& params, short direction) const {
  // Only where writing a document later, together with others, changes
  // nothing any document sees: no lookup, no action, transformation,
  // timestamp table, response thread or verbose key line per insert.
  if (!(params.destinationEmpty || KeyLookupsOff()) || !(m_events & TQK_EVENT_INSERTS) || params.actionInsert)
    return false;
  if ((direction == 1 && params.outTransform) || (direction == 2 && params.inTransform)) return false;
  return !IsTwoWay() && m_respHier != 2 && m_respHier != 4 && !m_verbose && InsertArraySize() >= 2;
}

bool CTQKJob::UseUpdateArrays(const TQKPassParams& params, short direction) const {
  // Only where updating a document later, together with others, changes
  // nothing any document sees: one document looked up per key, no action,
  // transformation, timestamp table or conflict (two-way), response thread
  // or verbose key line per update.
  if (params.destinationEmpty || KeyLookupsOff() || !(m_events & TQK_EVENT_UPDATES) || params.actionUpdate ||
      m_multKeyMatch != 0)
    return false;
  if ((direction == 1 && params.outTransform) || (direction == 2 && params.inTransform)) return false;
  return !IsTwoWay() && m_respHier != 2 && m_respHier != 4 && !m_verbose && InsertArraySize() >= 2;
}

unsigned CTQKJob::InsertArraySize() const {
  long size = static_cast<long>(TQKInsertArray::kDefaultCapacity);
  if (!tqreg::ReadNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "InsertArraySize", size) || size < 0)
    size = static_cast<long>(TQKInsertArray::kDefaultCapacity);
  return static_cast<unsigned>(std::min(size, 100000L));
}

namespace {
constexpr long kDefaultLookupBatch = 256;
}  // namespace

bool CTQKJob::UseLookupBatches(const TQKPassParams& params) const {
  // A transformation may change a key after it was queued, and an action
  // may write the other side's rows after they were read.
  if (params.destinationEmpty || KeyLookupsOff() || m_multKeyMatch != 0 || params.outTransform ||
      params.inTransform || params.actionInsert || params.actionUpdate)
    return false;
  return !IsTwoWay() && m_respHier != 2 && m_respHier != 4 && LookupBatchSize() >= 2;
}

unsigned CTQKJob::LookupBatchSize() const {
  long size = kDefaultLookupBatch;
  if (!tqreg::ReadNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "LookupBatchSize", size) || size < 0)
    size = kDefaultLookupBatch;
  return static_cast<unsigned>(std::min(size, 10000L));
}

bool CTQKJob::StartLookupBatch(CTQAccessDef* lookup, CTQRecordSet* selectionRs, unsigned size,
                               const std::function<bool()>& keyWritten, const std::function<void()>& waitForWrites) {
  // Rows read ahead hold their long values whole: a bound on their bytes
  // keeps the memory of a pass flat whatever its values.
  constexpr std::size_t kReadAheadBytes = 8 * 1024 * 1024;
  lookup->EndLookupBatch();
  if (lookup->QueueLookupKey() != TQ_SUCCESS) return false;
  bool queued = true;
  bool written = keyWritten();
  const long read = selectionRs->ReadRowsAhead(size - 1, kReadAheadBytes, [&] {
    if (lookup->QueueLookupKey() != TQ_SUCCESS) queued = false;
    if (!written) written = keyWritten();
  });
  if (written) waitForWrites();
  if (read < 0 || !queued || lookup->FetchQueuedLookups() != TQ_SUCCESS) {
    lookup->EndLookupBatch();
    return false;
  }
  return true;
}

TQLong CTQKJob::DocumentPass(TQKPassParams& params, short direction) {
  CTQKConnection* from = direction == 1 ? SourceConnection() : TargetConnection();
  CTQKConnection* to = direction == 1 ? TargetConnection() : SourceConnection();
  const std::string& fromTable = direction == 1 ? m_sourceRelation : m_targetTable;
  const std::string& toTable = direction == 1 ? m_targetTable : m_sourceRelation;
  const short readSide = direction == 1 ? 1 : 2;
  const std::string& fromKind = direction == 1 ? m_sourceKind : m_targetKind;
  const std::string& toKind = direction == 1 ? m_targetKind : m_sourceKind;

  CTQAccessDef* selection = nullptr;
  CTQAccessDef* insert = nullptr;
  CTQAccessDef* lookup = nullptr;
  CTQRecordSet* selectionRs = nullptr;
  CTQRecordSet* lookupRs = nullptr;
  CTQRecordSet* insertRs = nullptr;
  TQKChangeCheck fromCheck, toCheck;
  std::unique_ptr<TQKFieldList> fetchedList, writtenList;
  TQLong passResult = 0;
  bool endMarker = true;
  bool passClean = true;
  int writtenCount = 0;
  TQLong lastFetch = 0;

  auto release = [&]() {
    ReleaseThreadSearch();
    ReleaseRecordSet(selection, selectionRs);
    ReleaseRecordSet(lookup, lookupRs);
    ReleaseRecordSet(insert, insertRs);
    ReleaseChangeCheck(fromCheck);
    ReleaseChangeCheck(toCheck);
    fetchedList.reset();
    writtenList.reset();
    ReleaseAccessDefinition(selection);
    ReleaseAccessDefinition(lookup);
    ReleaseAccessDefinition(insert);
    m_mainSelection = nullptr;
  };

  Raise(12, TQK_LEVEL_INFO, {fromKind, toKind});
  if (m_counters) {
    m_counters->IncrementPerfCounter(TQ_PERF_PASSES);
    m_counters->IncrementPerfCounter(TQ_PERF_STATEMENTS);
  }
  try {
    auto fail = [](unsigned id, const char* code) {
      throw CTQKException(TQKFormatMessage(id, {code}));
    };
    if (BuildSelectDefinition(from, fromTable, 4, direction, params, selection) != 0) fail(31, "R01010");
    if (BuildWriteDefinition(to, selection, toTable, TQ_ACCESS_INSERT, direction, insert) != 0) fail(30, "R01020");
    if (!(IsImportExport() && (m_importOptions == 1 || m_importOptions == 2)) &&
        BuildLookupDefinition(to, selection, toTable, direction, lookup) != 0)
      fail(31, "R01030");
    if (m_counters) m_counters->IncrementPerfCounter(TQ_PERF_PASSES);
    m_mainSelection = selection;
    m_progress = 0;
    int count = 0;
    if (ExecuteAccessDef(selection, selectionRs, count) == TQK_CRITICAL) {
      RaiseText(from->Errors().GetText(), TQK_LEVEL_ERROR);
      fail(32, "R01050");
    }
    params.destinationEmpty = DestinationIsEmpty(to, toTable, direction) == 1;
    // The look-up is prepared before the first document is written: a
    // target that keeps keys of what a look-up compares (a Notes form, a
    // store folder) then keeps them from its first insert on, instead of
    // building them over the whole table at the next run's first look-up.
    if (lookup) lookup->PrepareSQL();
    if (m_counters) m_counters->IncrementPerfCounter(TQ_PERF_PASSES);
    if (ClearTargetForImport(to, toTable) == TQK_CRITICAL) throw CTQKException(TQKLoadMessage(85));
    SetCompletionStatus(1001, direction);
  } catch (const CTQKException& e) {
    RaiseText(e.GetText(), TQK_LEVEL_ERROR);
    release();
    return -1;
  }
  StartWatermarks(readSide);
  TQKCheckpoint checkpoint = TQKCheckpoint::FromSettings();
  checkpoint.Start(writtenCount);
  // Where arrays written in the background are cut: where a pass writing
  // them here would write them and save, counting the rows handed off as
  // written (their save follows once they are committed).
  TQKCheckpoint cut = TQKCheckpoint::FromSettings();
  cut.Start(writtenCount);

  // Documents are numbered as they are read; the watermarks, once frozen,
  // stand before the earliest document that failed.
  long documentNumber = 0;
  long frozenAt = std::numeric_limits<long>::max();
  auto freeze = [&]() {
    FreezeWatermarks(readSide);
    frozenAt = std::min(frozenAt, documentNumber);
  };
  // A queued document that failed when its array was written again row by
  // row puts the watermarks back to where they stood before it was read.
  auto freezeBeforeQueued = [&](long number, const std::function<void()>& restore) {
    if (number >= frozenAt) return;
    restore();
    m_beforeDocument.clear();
    m_watermarksFrozen = true;
    frozenAt = number;
  };
  TQKInsertArray bulk;
  // An array is written on a thread of its own while the next is read,
  // when the two sides are apart (nothing then shares a connection).
  const bool background = from != to && from->GetDatabase() != to->GetDatabase();
  if (UseInsertArrays(params, direction))
    bulk.Begin(insert, InsertArraySize(), IncrementalColumns(readSide), background);
  // Documents are looked up in batches: the documents after the one just
  // read are read ahead, and their keys found at once.
  const unsigned lookupBatch = lookup && UseLookupBatches(params) ? LookupBatchSize() : 0;
  bool batchLookups = lookupBatch >= 2;
  // Updates of found documents wait in the lookup definition's queue; the
  // array has the insert arrays' size. One is written in the background
  // while the next documents are looked up, when the two sides are apart
  // and the target can take it on a connection of its own.
  TQKUpdateArray updates;
  if (UseUpdateArrays(params, direction))
    updates.Begin(lookup, InsertArraySize(), IncrementalColumns(readSide), background);
  // Saves the incremental values once a checkpoint is due, if anything was
  // written; the writes below it are already durable.
  auto saveIfDue = [&] {
    // An update array still being written is saved past once committed.
    if (updates.Writing()) return;
    if (checkpoint.Due(writtenCount) && ChangesWritten()) {
      SaveIncrementalValues(readSide);
      checkpoint.Saved(writtenCount);
      cut.Saved(writtenCount);
    }
  };
  // Counts a written array (the queued rows, or the handed array), or
  // when it was refused writes each row alone with its own error, count and
  // key line. -1 when a row's failure ends the pass; refused tells whether
  // a row failed.
  auto settle = [&](bool handed, TQLong status, bool lastDocument, bool& refused) -> TQLong {
    refused = false;
    const unsigned queued = bulk.Size(handed);
    if (status == TQ_SUCCESS) {
      (direction == 1 ? m_tgtInserted : m_srcInserted) += static_cast<long>(queued);
      writtenCount += static_cast<int>(queued);
      bulk.Clear(handed);
      return 0;
    }
    TQLong outcome = 0;
    // A handed array comes back while a later document may be in the
    // buffers, which its rows are loaded into: that document's values go
    // back once they are written.
    const bool keep = handed && insert->KeepCurrentRow() == TQ_SUCCESS;
    for (unsigned row = 0; row < queued; ++row) {
      handed ? insert->LoadHandedRow(row) : insert->LoadQueuedRow(row);
      TQLong status = handed ? insert->WriteHandedRow(row) : insert->WriteQueuedRow(row);
      TQLong result = 0;
      if (IsErrorCode(status)) {
        RaiseDefText(insert, TQK_LEVEL_ACTION);
        result = CountError();
      } else {
        (direction == 1 ? m_tgtInserted : m_srcInserted) += 1;
        ++writtenCount;
        continue;
      }
      Raise(90, TQK_LEVEL_ACTION, {toKind});
      m_unrecoverable = true;
      passClean = false;
      refused = true;
      freezeBeforeQueued(bulk.Number(row, handed), [&] { bulk.RestoreWatermarksOf(row, handed); });
      if (result == TQK_CRITICAL) {
        LogKeyLine(insert, 80);
        LogKeyLine(insert, 80);
        outcome = -1;
        break;
      }
      LogKeyLine(insert, 96);
      if (lastDocument && row + 1 == queued) outcome = result;
    }
    if (keep) insert->RestoreKeptRow();
    bulk.Clear(handed);
    return outcome;
  };
  // Writes the queued inserts here and now.
  auto flush = [&](bool lastDocument) -> TQLong {
    if (!bulk.Active() || insert->QueuedRows() == 0) return 0;
    bool refused = false;
    return settle(false, insert->WriteRowArray(), lastDocument, refused);
  };
  // Counts a written update array (the queued rows, or the handed array),
  // or when it was refused updates each document alone with its own error,
  // count, key line and watermarks, as it would have been updated at once
  // (the buffers, which may hold a later document, get its values back).
  // -1 when a row's failure ends the pass, else the outcome of the document
  // being handled when it was queued and failed; refused tells whether a
  // row failed.
  auto settleUpdates = [&](bool handed, TQLong status, bool& refused) -> TQLong {
    refused = false;
    const unsigned queued = updates.Size(handed);
    if (status == TQ_SUCCESS) {
      (direction == 1 ? m_tgtUpdated : m_srcUpdated) += static_cast<long>(queued);
      writtenCount += static_cast<int>(queued);
      updates.Clear(handed);
      return 0;
    }
    TQLong outcome = 0;
    const bool keep = lookup->KeepCurrentRow() == TQ_SUCCESS;
    const bool longValues = lookup->RowArrayTakesLongValues();
    const std::string keyNow = updates.KeptKey();
    for (unsigned row = 0; row < queued; ++row) {
      handed ? lookup->LoadHandedRow(row) : lookup->LoadQueuedRow(row);
      updates.PutKey(updates.KeptKeyOf(row, handed));
      const TQLong status = handed ? lookup->WriteHandedRow(row) : lookup->WriteQueuedRow(row);
      if (m_counters) m_counters->IncrementPerfCounter(TQ_PERF_STATEMENTS);
      // As RecordSetOperation answers for the cursor update run at once.
      TQLong result = 0;
      int rows = 0;
      if (IsErrorCode(status)) {
        RaiseDefText(lookup, TQK_LEVEL_ACTION);
        const TQLong counted = CountError();
        // An update written at once with its long values fails when they
        // are complete, which counts against the error limit; one without
        // them fails as its statement, which ends the pass.
        result = status == -1 && !longValues ? TQK_CRITICAL : counted;
      } else {
        const long count = lookup->GetLastRowCount();
        rows = count < 0 ? 1 : static_cast<int>(count);
      }
      if (rows == 0) Raise(91, TQK_LEVEL_ACTION, {toKind});
      if (rows > 0) {
        ++(direction == 1 ? m_tgtUpdated : m_srcUpdated);
        ++writtenCount;
      }
      if (result == 0 && rows > 0) continue;
      passClean = false;
      refused = true;
      freezeBeforeQueued(updates.Number(row, handed), [&] { updates.RestoreWatermarksOf(row, handed); });
      if (result == TQK_CRITICAL) {
        LogKeyLine(lookup, 97);
        LogKeyLine(insert, 80);
        // The documents queued after it were never to be written.
        outcome = -1;
        break;
      }
      LogKeyLine(lookup, 96);
      if (updates.Number(row, handed) == documentNumber) outcome = result != 0 ? result : 1;
    }
    if (keep) lookup->RestoreKeptRow();
    updates.PutKey(keyNow);
    updates.Clear(handed);
    return outcome;
  };
  // Saves the checkpoint an array back from the background made due: the
  // watermarks past its last document, or where a refused row of it put
  // them back.
  auto saveAfterHanded = [&](bool refused, auto& array) {
    if (!checkpoint.Due(writtenCount) || !ChangesWritten()) return;
    if (refused) {
      SaveIncrementalValues(readSide);
    } else {
      array.WithHandedWatermarks([&] { SaveIncrementalValues(readSide); });
    }
    checkpoint.Saved(writtenCount);
  };
  // Waits for the update array written in the background, settles it and
  // saves the checkpoint it made due. The documents queued after an array
  // whose failure ended the pass are never written.
  auto collectUpdates = [&]() -> TQLong {
    if (!updates.Writing()) return 0;
    bool refused = false;
    const TQLong outcome = settleUpdates(true, updates.FinishWrite(), refused);
    if (outcome == TQK_CRITICAL) {
      updates.Clear(false);
      return outcome;
    }
    saveAfterHanded(refused, updates);
    return outcome;
  };
  // Writes the queued updates here and now, after the array in the
  // background, and counts them.
  auto flushUpdates = [&]() -> TQLong {
    const TQLong collected = collectUpdates();
    if (collected == TQK_CRITICAL || !updates.Active() || updates.Size() == 0) return collected;
    if (m_counters) m_counters->IncrementPerfCounter(TQ_PERF_STATEMENTS);
    bool refused = false;
    const TQLong outcome = settleUpdates(false, lookup->WriteRowArray(), refused);
    return outcome != 0 ? outcome : collected;
  };
  // Hands the queued updates off to be written while the next documents
  // are looked up, once the array before them is settled; written here
  // when that cannot be.
  auto handUpdates = [&]() -> TQLong {
    if (!updates.Background()) return flushUpdates();
    if (!updates.Active() || updates.Size() == 0) return 0;
    const TQLong collected = collectUpdates();
    if (collected == TQK_CRITICAL) return collected;
    if (!updates.StartWrite()) return flushUpdates();
    if (m_counters) m_counters->IncrementPerfCounter(TQ_PERF_STATEMENTS);
    return collected;
  };
  // Waits for the array written in the background and settles it before
  // anything of a later document is counted or logged; then saves the
  // checkpoint it made due.
  auto collect = [&](bool lastDocument) -> TQLong {
    if (!bulk.Writing()) return 0;
    bool refused = false;
    const TQLong outcome = settle(true, bulk.FinishWrite(), lastDocument, refused);
    if (outcome != TQK_CRITICAL) saveAfterHanded(refused, bulk);
    return outcome;
  };
  // Hands the queued rows off to be written while the next are read, once
  // the array before them is settled; written here when that cannot be.
  // -1 when a failure ends the pass.
  auto writeQueued = [&]() -> TQLong {
    if (collect(false) == TQK_CRITICAL) return TQK_CRITICAL;
    if (bulk.StartWrite()) return 0;
    if (flush(false) == TQK_CRITICAL) return TQK_CRITICAL;
    saveIfDue();
    return 0;
  };
  // Rows read after an array whose failure ended the pass were never to be
  // read: they are dropped, not written.
  bool dropQueued = false;
  // The array in the background comes back, and the queued updates are
  // written, before a document's error is handled; false when they ended
  // the pass.
  auto settleBeforeError = [&]() -> bool {
    if (collect(false) == TQK_CRITICAL) {
      dropQueued = true;
      return false;
    }
    return flushUpdates() != TQK_CRITICAL;
  };

  for (;;) {
    if (StopRequested()) {
      passResult = -1;
      break;
    }
    int count = 0;
    lastFetch = RecordSetOperation(selection, selectionRs, 4, count, true);
    if (lastFetch == TQK_NOTHING) break;
    ++documentNumber;
    if (lastFetch != TQK_DONE && !settleBeforeError()) {
      passResult = -1;
      break;
    }
    if (lastFetch == TQK_CRITICAL) {
      passResult = -1;
      break;
    }
    if (lastFetch == TQK_COUNTED) {
      LogKeyLine(selection, 97);
      // A row that could not be read is not past the watermark.
      freeze();
      passClean = false;
      continue;
    }
    // The first document not read ahead starts the next batch, whose rows
    // must hold the updates queued before it.
    if (batchLookups && !selectionRs->CurrentRowWasReadAhead()) {
      if (handUpdates() == TQK_CRITICAL) {
        passResult = -1;
        break;
      }
      // A key of the batch that the array in the background updates is
      // looked up once that array is committed.
      TQLong collected = 0;
      batchLookups = StartLookupBatch(
          lookup, selectionRs, lookupBatch, [&] { return updates.PendingHanded(); },
          [&] { collected = collectUpdates(); });
      if (collected == TQK_CRITICAL) {
        passResult = -1;
        break;
      }
    }
    m_beforeDocument.clear();
    TQLong documentResult = 0;
    // A conflict met by the target's pass is left for the source's pass to
    // settle: the document must still read as changed, also to the next
    // run should this one end before then.
    bool conflictLeft = false;

    TQLong change = CheckDocumentChange(fromCheck, fetchedList, selection, direction);
    if ((change == TQK_CRITICAL || change == TQK_COUNTED) && !settleBeforeError()) {
      passResult = -1;
      break;
    }
    if (change == TQK_CRITICAL) {
      m_unrecoverable = true;
      LogKeyLine(insert, 80);
      passResult = -1;
      break;
    }
    if (change == TQK_COUNTED) {
      freeze();
      passClean = false;
      continue;
    }
    if (change == TQK_NOTHING) continue;
    m_multipleMatch = false;

    // Transformations of the document's values.
    TQLong transformed = 0;
    if (direction == 1 && params.outTransform) {
      if (!fetchedList) BuildFieldList(selection, fetchedList, 2);
      transformed = RunTransformations(*fetchedList, 0);
    } else if (direction == 2 && params.inTransform) {
      if (!writtenList) BuildFieldList(insert, writtenList, 0);
      transformed = RunTransformations(*writtenList, 1);
    }
    if (transformed == TQK_CRITICAL) {
      passResult = -1;
      break;
    }
    if (transformed != 0) {
      m_unrecoverable = true;
      LogKeyLine(direction == 1 ? selection : insert, direction == 1 ? 97 : 80);
      freeze();
      passClean = false;
      continue;
    }

    TQLong found = TQK_NOTHING;
    if (!params.destinationEmpty) {
      // A document with the key of a queued update must find the target as
      // that update leaves it (a source may hold a key twice).
      if (updates.Size() > 0 || updates.Writing()) {
        TrimCharacterValues(lookup, false, true);
        if (updates.Pending() && flushUpdates() == TQK_CRITICAL) {
          passResult = -1;
          break;
        }
      }
      found = LookupTargetDocument(to, lookup, lookupRs);
      if (found == TQK_COUNTED || found == TQK_CRITICAL) {
        if (!settleBeforeError()) {
          passResult = -1;
          break;
        }
        LogKeyLine(lookup, 97);
        documentResult = found;
      }
    }

    bool inserted = false;
    bool endPass = false;  // a queued update's failure ended the pass
    if (found == TQK_DONE) {
      // Update every document found with the key.
      for (;;) {
        bool conflict = false;
        TQLong checked = CheckConflict(lookup, lookupRs, direction, toCheck, conflict);
        if (conflict && direction == 2) conflictLeft = true;
        TQLong result = 0;
        int rows = 0;
        if (checked == TQK_CRITICAL) {
          LogKeyLine(selection, 97);
          documentResult = -1;
          break;
        }
        if (checked == TQK_COUNTED) LogKeyLine(selection, 97);
        // A pass reads the documents at its watermark again; one that
        // equals its copy is left as it is and not counted.
        const bool unchanged = !conflict &&
                               CompareDocuments(direction == 1 ? lookup : selection,
                                                direction == 1 ? selection : lookup, direction == 1 ? 1 : 2,
                                                direction == 1 ? lookupRs : selectionRs,
                                                direction == 1 ? selectionRs : lookupRs);
        if (checked != TQK_NOTHING && !unchanged && (m_events & TQK_EVENT_UPDATES)) {
          TQLong before = 0;
          if (params.actionUpdate) before = RunActions(lookup, lookupRs, direction, 2, 1);
          if (before != 0) {
            m_unrecoverable = true;
            result = before;
            if (conflict && m_conflictOverwrite == 1 &&
                UpdateTimestampTable(toCheck, lookup, direction) == TQK_CRITICAL)
              result = -1;
          } else {
            result = RecordSetOperation(lookup, lookupRs, 3, rows, false);
            if (result != TQK_CRITICAL && rows > 0) {
              TQLong moved = TransferLongValues(selection, selectionRs, lookup, lookupRs, rows);
              if (moved != 0) result = moved;
            }
            if (updates.Active()) {
              if (lookup->QueuedRows() > updates.Size()) {
                // Queued: counted once its array is written. One that
                // failed after it was queued is written with the others
                // before its failure is reported, as it was written at
                // once before.
                updates.Queued(documentNumber, m_beforeDocument);
                if (rows > 0 && result == 0) break;
              }
              if (!settleBeforeError()) {
                endPass = true;
                break;
              }
            }
            if (rows == 0) Raise(91, TQK_LEVEL_ACTION, {toKind});
            if (rows > 0) {
              // One found document was updated, whatever the data source
              // reports: an update by key also writes the key's other
              // documents, which multiple-key matching then finds and counts
              // each on its own.
              ++(direction == 1 ? m_tgtUpdated : m_srcUpdated);
              ++writtenCount;
              TQLong after = 0;
              if (params.actionUpdate) after = RunActions(lookup, lookupRs, direction, 2, 2);
              TQLong stamp = UpdateTimestampTable(toCheck, lookup, direction);
              if (result != TQK_CRITICAL) {
                if (after == -1 || stamp == -1) result = -1;
                else if (after == 1 || stamp == 1) result = 1;
              }
            }
          }
          if (result == TQK_CRITICAL) {
            LogKeyLine(lookup, 97);
            documentResult = -1;
            break;
          }
          if (result != 0 || rows == 0) {
            LogKeyLine(lookup, 96);
            if (documentResult == 0) documentResult = result != 0 ? result : 1;
          } else if (m_verbose) {
            LogKeyLine(lookup, 1);
          }
        }
        if (!(m_multKeyMatch && m_multipleMatch)) break;
        if (LookupTargetDocument(to, lookup, lookupRs) != TQK_DONE) break;
      }
      if (endPass) {
        passResult = -1;
        break;
      }
    } else if (found == TQK_NOTHING && (m_events & TQK_EVENT_INSERTS)) {
      TQLong result = 0;
      int rows = 0;
      TQLong before = 0;
      if (params.actionInsert) before = RunActions(insert, insertRs, direction, 4, 1);
      if (before != 0) {
        m_unrecoverable = true;
        result = before;
      } else {
        result = ExecuteAccessDef(insert, insertRs, rows);
        if (result != TQK_CRITICAL && rows > 0) {
          TQLong moved = TransferLongValues(selection, selectionRs, insert, insertRs, rows);
          if (moved != 0) result = moved;
          if (moved != TQK_CRITICAL && rows > 0) {
            TQLong thread = FixResponseThread(to, from, insert, insertRs, selection, direction);
            if (thread != 0) result = thread;
          }
        }
        if (rows == 0) {
          Raise(90, TQK_LEVEL_ACTION, {toKind});
          m_unrecoverable = true;
          if (IsTwoWay() && (m_events & TQK_EVENT_DELETIONS)) {
            result = -1;
            endMarker = false;
          }
        }
      }
      if (rows > 0 && result == 0 && bulk.Active() && insert->QueuedRows() > bulk.Size()) {
        // Queued: counted once its array is written.
        bulk.Queued(documentNumber, m_beforeDocument);
        ReleaseRecordSet(insert, insertRs);
        ReleaseRecordSet(lookup, lookupRs);
        passResult = 0;
        if (bulk.Background()) {
          // The array in the background is settled as soon as it is back;
          // the next is handed off when full or when a checkpoint is due.
          if (bulk.WriteDone() && collect(false) == TQK_CRITICAL) {
            dropQueued = true;
            passResult = -1;
            break;
          }
          const int submitted = writtenCount + static_cast<int>(bulk.Size(true) + insert->QueuedRows());
          const bool due = cut.Due(submitted);
          if (insert->QueuedRows() >= bulk.Capacity() || due) {
            if (writeQueued() == TQK_CRITICAL) {
              dropQueued = true;
              passResult = -1;
              break;
            }
            if (due) cut.Saved(submitted);
          }
          continue;
        }
        if (insert->QueuedRows() >= bulk.Capacity() ||
            checkpoint.Due(writtenCount + static_cast<int>(insert->QueuedRows()))) {
          if (flush(false) == TQK_CRITICAL) {
            passResult = -1;
            break;
          }
          saveIfDue();
        }
        continue;
      }
      if (!settleBeforeError()) {
        passResult = -1;
        break;
      }
      if (rows > 0) {
        inserted = true;
        (direction == 1 ? m_tgtInserted : m_srcInserted) += rows;
        writtenCount += rows;
        TQLong after = 0;
        if (params.actionInsert) after = RunActions(insert, insertRs, direction, 4, 2);
        TQLong stamp = UpdateTimestampTable(toCheck, insert, direction);
        if (result != TQK_CRITICAL) {
          if (after == -1 || stamp == -1) result = -1;
          else if (after == 1 || stamp == 1) result = 1;
        }
      }
      ReleaseRecordSet(insert, insertRs);
      if (result == TQK_CRITICAL) {
        LogKeyLine(insert, 80);
        documentResult = -1;
      } else if (result != 0 || rows == 0) {
        LogKeyLine(insert, 96);
        documentResult = result != 0 ? result : 1;
      } else if (m_verbose) {
        LogKeyLine(insert, 2);
      }
    }
    (void)inserted;
    ReleaseRecordSet(lookup, lookupRs);
    if (documentResult != 0) {
      freeze();
      passClean = false;
    }
    if (documentResult == TQK_CRITICAL) {
      LogKeyLine(insert, 80);
      passResult = -1;
      break;
    }
    passResult = documentResult;
    if (documentResult == 0 && !conflictLeft && RecordHandled(fromCheck, direction) == TQK_CRITICAL) {
      passResult = -1;
      break;
    }
    // The queued updates are written once their array is full, and before
    // a checkpoint saves watermarks past them (an array handed off where a
    // pass writing them here would write them and save).
    const int submittedUpdates = writtenCount + static_cast<int>(updates.Size(true) + updates.Size());
    const bool updatesDue = updates.Background() ? cut.Due(submittedUpdates) : checkpoint.Due(submittedUpdates);
    if (updates.Size() > 0 && (updates.Size() >= updates.Capacity() || updatesDue)) {
      if (updates.Background() && updatesDue) cut.Saved(submittedUpdates);
      const TQLong written = handUpdates();
      if (written == TQK_CRITICAL) {
        passResult = -1;
        break;
      }
      if (written != 0) passResult = written;
    }
    // Every write so far ran in the data source's automatic commit mode, so
    // the rows below the saved watermark are durable before it is.
    if (checkpoint.Due(writtenCount + static_cast<int>(bulk.Active() ? insert->QueuedRows() + bulk.Size(true) : 0))) {
      if (!settleBeforeError() || flush(false) == TQK_CRITICAL) {
        passResult = -1;
        break;
      }
    }
    saveIfDue();
  }

  // The documents queued before the loop ended are written as the loop
  // would have written them.
  if (bulk.Active()) {
    const bool endOfData = passResult != -1 && lastFetch == TQK_NOTHING;
    const bool queuedLeft = insert->QueuedRows() > 0;
    // The array in the background holds the last document only when
    // nothing was queued after it.
    TQLong last = collect(endOfData && !queuedLeft);
    if (last == TQK_CRITICAL) dropQueued = true;
    if (dropQueued) {
      bulk.Clear(false);
    } else if (queuedLeft) {
      last = flush(endOfData);
    }
    if (last == TQK_CRITICAL) passResult = -1;
    else if (last != 0 && passResult == 0) passResult = last;
    bulk.End();
  }
  // So are the updates, the last document's among them when it was queued
  // (then its outcome is the pass's); a stopped pass keeps what it handled.
  if (updates.Active()) {
    const TQLong last = flushUpdates();
    if (last == TQK_CRITICAL) passResult = -1;
    else if (last != 0 && passResult == 0) passResult = last;
    updates.End();
  }
  if (lastFetch == TQK_CRITICAL) {
    RaiseText(from->Errors().GetText(), TQK_LEVEL_ERROR);
    passResult = -1;
  }
  if (passResult == -1 || Cancelled()) passClean = false;
  ReleaseRecordSet(selection, selectionRs);
  ReleaseRecordSet(lookup, lookupRs);
  if (lookup) lookup->EndLookupBatch();
  if (passClean) {
    // Every document up to the last one read is written: the watermarks
    // move to it and the pass counts as finished.
    SaveIncrementalValues(readSide);
    if (endMarker) SetCompletionStatus(1002, direction);
  } else if ((passResult == -1 || Cancelled()) && ChangesWritten()) {
    // The pass ends early: the watermarks go back before the document that
    // ended it and are saved there, a last checkpoint of what was written
    // (checkpoints within the pass are held back, so the one saved before
    // may lie far behind).
    FreezeWatermarks(readSide);
    SaveIncrementalValues(readSide);
  } else if (passResult == -1 || Cancelled()) {
    RestoreIncrementalValues(readSide);
    if (passResult == -1) Raise(100, TQK_LEVEL_INFO);
  } else {
    // Documents failed: the watermarks stand before the first of them and
    // the pass stays marked unfinished, so the next run reads them again.
    SaveIncrementalValues(readSide);
  }
  release();
  if (Cancelled()) return -1;
  return passResult;
}
