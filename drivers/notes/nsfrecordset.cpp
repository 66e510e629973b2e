// The Notes cursor: construction, preparation at open, the fetch (note
// array, view walk with an optional formula test, key lookup) and the
// cursor's error records.
#include "drivers/notes/nsfrecordset.h"

#include <strings.h>

#include <algorithm>

#include "drivers/notes/nsfaccessdef.h"
#include "drivers/notes/nsfdatabase.h"
#include "drivers/notes/nsferror.h"
#include "drivers/notes/nsfrichtext.h"
#include "drivers/notes/nsftable.h"
#include "drivers/notes/nsfthrow.h"
#include "foundation/ctqutils/tqresult.h"
#include "foundation/dilcore/tqsession.h"
#include "foundation/tqserverutil/tqvalue.h"
#include "platform/notes/lmbcs.h"
#include "platform/notes/notesapi.h"

using namespace tqnotes;

namespace {
constexpr unsigned kUnset = 0xFFFFFFFFu;
}

CTQRecordSetNotes::CTQRecordSetNotes(CTQAccessDefNotes* def) : CTQRecordSet(def) {
  // Both counters start at 0xFFFFFFFF, the mark InitRowCount looks for. A select fetched before
  // they are set finds its row not below its count and reports no more rows.
  SetRowCount(kUnset);
  SetCurrentRow(kUnset);
}

CTQRecordSetNotes::~CTQRecordSetNotes() {
  m_richText.clear();  // their extracted files and overflow files go with them
  CloseDocument();
  CTQAccessDefNotes::RemoveSortArray(m_sortArray);
  FreeFormula();
}

// The handle is zeroed after the free, so a repeated call does nothing and CompileFilter would
// compile anew.
void CTQRecordSetNotes::FreeFormula() {
  if (m_formula) OSMemFree(m_formula);
  m_formula = 0;
}

// Gives null when the access definition is absent or of another class; Table() passes that null
// on.
CTQAccessDefNotes* CTQRecordSetNotes::Def() const { return dynamic_cast<CTQAccessDefNotes*>(GetAccessDef()); }
CTQTableNotes* CTQRecordSetNotes::Table() const { return Def() ? Def()->GetNotesTable() : nullptr; }

void CTQRecordSetNotes::SetNotesError(std::uint32_t status, int stringId, const std::string& extra) {
  nsfdil::RecordNotesError(this, "RecordSet", status, stringId, extra);
}

void CTQRecordSetNotes::SetAPIError(std::uint16_t status, const std::string& extra) {
  nsfdil::RecordCoreError(this, "RecordSet", status, extra);
}

TQLong CTQRecordSetNotes::OpenDocument() {
  // The flag alone is not enough: Document() hands out m_current by reference, so a caller can
  // change its state without m_docOpen following.
  if (m_docOpen && m_current.IsOpen()) return TQ_SUCCESS;
  LNSTATUS s = nsfdil::Quiet([&] { return m_current.Open(0); });
  if (s != LNNOERROR) {
    SetNotesError(s, nsfdil::kNoString, "");
    return TQ_FAILURE;
  }
  m_docOpen = 1;
  return TQ_SUCCESS;
}

void CTQRecordSetNotes::CloseDocument() {
  if (m_docOpen) m_current.Close();
  m_docOpen = 0;
}

// A count already set is kept. For a view it bounds the entries walked, not the rows delivered:
// FetchFromView spends one of it on each entry it skips, so a count of 10 with 3 entries skipped
// yields 7 rows at most.
void CTQRecordSetNotes::InitRowCount() {
  if (GetRowCount() != kUnset) return;
  if (Def() && Def()->GetSearchMethod() == kViewSearch)
    SetRowCount(m_view.GetEntryCount());
  else
    SetRowCount(unsigned(m_notes.GetCount()));
}

TQLong CTQRecordSetNotes::InitViewPosition() {
  // The walk starts at the first entry; an empty view has none to stand on.
  m_position = LNVFPosition{};
  if (m_view.GetEntryCount() == 0) return TQ_SUCCESS;
  LNVFPosition first;
  first.index = 1;
  LNSTATUS s = nsfdil::Quiet([&] { return m_view.Goto(first); });
  if (s != LNNOERROR) {
    SetNotesError(s, nsfdil::kNoString, "");
    return TQ_FAILURE;
  }
  // Read back after the move, so the walk resumes from the position the view itself reports.
  m_position = m_view.GetPosition();
  return TQ_SUCCESS;
}

TQLong CTQRecordSetNotes::CreateRichTextBuffers() {
  CTQAccessDefNotes* def = Def();
  CTQTableNotes* table = Table();
  if (!def || !table) return TQ_SUCCESS;
  // Taken before the loop because the loop fills m_richText; testing for emptiness inside it would
  // stop after the first buffer. A later call adds no buffers but still checks every column
  // against the table.
  const bool fresh = m_richText.empty();
  for (int i = 0; i < def->GetFieldSize(); ++i) {
    CTQField* f = def->GetFieldFromFields(i);
    if (!f) continue;
    CTQFieldNotes* tf = table->FindNotesField(f->GetName());
    if (!tf && !CTQTableNotes::bIsImplicitField(f->Info())) {
      SetNotesError(0, nsfdil::kFieldNotInForm,
                    table->FieldMissingDetail(nsfdil::Format("Field %s in table %s", f->GetName().c_str(), table->GetName().c_str())));
      return TQ_FAILURE;
    }
    // A column listed twice keeps its first buffer.
    if (fresh && tf && tf->GetKind() == kKindRichText && !RichTextBufferOf(f->GetName()))
      m_richText.push_back(std::make_unique<CTQRichTextBuffer>(f->GetName()));
  }
  return TQ_SUCCESS;
}

// Names match without regard to case, so "Body" and "BODY" share a buffer. The returned pointer
// survives growth of the vector, since each buffer is held through its own unique_ptr.
CTQRichTextBuffer* CTQRecordSetNotes::RichTextBufferOf(const std::string& name) const {
  for (const auto& b : m_richText)
    if (strcasecmp(b->GetName().c_str(), name.c_str()) == 0) return b.get();
  return nullptr;
}

CTQRichTextBuffer* CTQRecordSetNotes::StartRichTextValue(const std::string& name) {
  CTQRichTextBuffer* buffer = RichTextBufferOf(name);
  if (!buffer) {  // an insert's record set has none yet
    m_richText.push_back(std::make_unique<CTQRichTextBuffer>(name));
    buffer = m_richText.back().get();
  }
  buffer->StartValue();
  return buffer;
}

void CTQRecordSetNotes::ClearRichTextFiles() {
  for (const auto& b : m_richText) b->DeleteExtractedFiles();
}

NOTEHANDLE CTQRecordSetNotes::GetNoteHandle() {
  if (OpenDocument() != TQ_SUCCESS) return 0;
  return m_current.GetNoteHandle();
}

// The text goes to this record set and the codes to its session; without a session only the text
// is recorded. The fixed TQ_FAILURE lets a caller return this call directly.
TQLong CTQRecordSetNotes::RichTextFailure(const CTQRichTextBuffer& buffer) {
  SetNativeErrorText(buffer.ErrorText());
  if (CTQSession* session = FindSession()) {
    session->SetNativeErrorCode(buffer.ErrorCode());
    session->SetDILErrorCode(TQ_DRIVER_MARKER);
  }
  return TQ_FAILURE;
}

TQLong CTQRecordSetNotes::StorePendingRichText() {
  for (const auto& b : m_richText) {
    if (!b->HasPendingValue()) continue;
    // A 0 handle, from a document that could not be opened, is not tested here: StoreRichText
    // turns it into a failure with its own error text.
    TQLong rc = b->StoreRichText(GetNoteHandle());
    // Done before the result is looked at, so the buffer is reset after a failed store as well.
    b->ResetPositions();
    b->CloseOverflowFile();
    if (rc != TQ_SUCCESS) {
      // The converter had already removed the old item from the open note:
      // dropping the unsaved note keeps the stored one as it was.
      CloseDocument();
      // The close also drops what earlier buffers in this loop wrote, so no unsaved pieces remain
      // to be flagged.
      m_unsaved = false;
      return RichTextFailure(*b);
    }
  }
  return TQ_SUCCESS;
}

// The result is left in m_parent and reported by Found(). The flag is cleared first, so it stays
// false after a failure or an empty search, even if m_parent still holds an earlier document.
TQLong CTQRecordSetNotes::FindDocumentByFormula(const std::string& formula) {
  m_found = 0;
  CTQDatabaseNotes* db = Def() ? Def()->GetNotesDatabase() : nullptr;
  if (!db) return TQ_FAILURE;
  LNDatabase notesDb = db->GetNotesDB();
  LNNoteArray found;
  LNSearchOptions options;
  options.SetNoteType(NOTE_CLASS_DOCUMENT);
  LNSTATUS s = nsfdil::Quiet([&] { return notesDb.Search(LNFormula(formula), &found, &options); });
  if (s == ERR_NOT_FOUND || (s == LNNOERROR && found.GetCount() == 0)) return TQ_NO_MORE_ROWS;
  if (s != LNNOERROR) {
    SetNotesError(s, nsfdil::kNoString, "");
    return TQ_FAILURE;
  }
  // The document an insert just saved can match its own search (a job whose
  // parents are its own documents); it is never its own parent.
  const NOTEID self = Def()->GetAccessType() == TQ_ACCESS_INSERT ? m_current.GetNoteID() : 0;
  // The first match other than self wins: with matches 12 and 20 and self 12, note 20 becomes the
  // parent. If self is the only match, the loop runs out and no row is reported. For other access
  // types self is 0 and nothing is skipped.
  for (LNINT i = 0; i < found.GetCount(); ++i) {
    if (self && found[i].GetNoteID() == self) continue;
    m_parent = found[i];
    m_found = 1;
    return TQ_SUCCESS;
  }
  return TQ_NO_MORE_ROWS;
}

TQLong CTQRecordSetNotes::FetchNextRecord() {
  CTQAccessDefNotes* def = Def();
  if (!def) return TQ_FAILURE;
  // An insert has no rows to walk, and returning here leaves its document, buffers and collected
  // pieces untouched.
  if (def->GetAccessType() == TQ_ACCESS_INSERT) return TQ_SUCCESS;
  // Cleared before the end test, so a fetch that finds no further row also removes the files of
  // the last one.
  ClearRichTextFiles();
  m_textPieces.clear();  // pieces never ended belong to the row left
  if (GetCurrentRow() >= GetRowCount() || GetRowCount() == 0) return TQ_NO_MORE_ROWS;
  m_lastNeeded = -1;
  CloseDocument();
  TQLong rc = TQ_SUCCESS;
  if (def->GetSearchMethod() == kFormulaSearch) {
    // The row number is the index into the note array, counted from 0.
    m_current = m_notes[LNINT(GetCurrentRow())];
  } else if (def->bIsKeySearch()) {
    rc = FetchByKey();
    if (rc == TQ_NO_MORE_ROWS) {
      // Moving the row to the count ends the cursor: later fetches stop at the row test above.
      SetCurrentRow(GetRowCount());
      return rc;
    }
  } else {
    rc = FetchFromView();
    // The walk reports this only once the row has reached the count, so there is nothing left to
    // advance.
    if (rc == TQ_NO_MORE_ROWS) return rc;
  }
  if (rc == TQ_SUCCESS && def->LoadValues()) rc = LoadRecordValues();
  // With the note array the row advances even when loading its values failed, so the next fetch
  // goes on to the following note instead of repeating this one.
  SetCurrentRow(GetCurrentRow() + 1);
  return rc;
}

TQLong CTQRecordSetNotes::FetchByKey() {
  // A lookup yields its one document once.
  if (m_lookupDone) return TQ_NO_MORE_ROWS;
  // Set before the lookup, so a lookup that fails is not tried again by the next fetch.
  m_lookupDone = true;
  LNVFFindKeys keys;
  if (BuildFindKeys(keys) != TQ_SUCCESS) return TQ_FAILURE;
  LNVFFindOptions options;
  options.SetMatchWholeWord(true);
  options.SetComparison(0);
  LNVFEntry entry;
  LNSTATUS s = nsfdil::Quiet([&] { return m_view.Find(keys, &entry, &options); });
  if (s != LNNOERROR) {
    char message[512] = {0};
    LNGetErrorMessage(s, message, sizeof message);
    // A missing key is told from a real error by the message text, not by the status. If the
    // library worded it differently, an empty lookup would be reported as a failure.
    if (strcasecmp(message, "No match found") == 0) return TQ_NO_MORE_ROWS;
    // Any other failure is an error: the previous document is not current.
    SetNotesError(s, nsfdil::kNoString, "");
    m_current = LNDocument();
    return TQ_FAILURE;
  }
  LNDocument doc;
  s = nsfdil::Quiet([&] { return entry.GetDocument(&doc); });
  if (s != LNNOERROR) {
    SetNotesError(s, nsfdil::kNoString, "");
    m_current = LNDocument();
    return TQ_FAILURE;
  }
  // The index can still lead to a deleted document; that counts as no match, not as an error.
  if (doc.IsDeleted()) return TQ_NO_MORE_ROWS;
  m_current = doc;
  return TQ_SUCCESS;
}

// The row counts entries passed, so it has to move in step with m_position. Skipping moves both
// here; a match moves only the position, and FetchNextRecord adds the row. With a category, a
// non-matching document and a match at entries 1 to 3, two skips take the row from 0 to 2, the
// match leaves the position at entry 4, and FetchNextRecord makes the row 3.
TQLong CTQRecordSetNotes::FetchFromView() {
  const std::string& formula = Def()->GetNotesPredicate();
  while (GetCurrentRow() < GetRowCount()) {
    LNVFEntry entry;
    LNSTATUS s = nsfdil::Quiet([&] {
      // Returning to the stored position each time keeps the walk independent of where the view
      // was left. A failed move is reported as it is, without trying to read an entry.
      LNSTATUS g = m_view.Goto(m_position);
      return g ? g : m_view.GetEntry(&entry);
    });
    if (s != LNNOERROR) {
      SetNotesError(s, nsfdil::kNoString, "");
      SetCurrentRow(GetCurrentRow() + 1);
      return TQ_FAILURE;
    }
    auto advance = [&] {
      SetCurrentRow(GetCurrentRow() + 1);
      // Past the last entry no move is tried; the loop then ends on the row count.
      if (GetCurrentRow() < GetRowCount() && nsfdil::Quiet([&] { return m_view.Goto(LNVFNAVIGATION_NEXT); }) == 0)
        m_position = m_view.GetPosition();
    };
    if (entry.IsCategory()) {
      advance();
      continue;
    }
    // A formula that only notes changed after a time can meet skips the
    // others unread.
    if (m_formulaFilter && !formula.empty()) {
      if (!m_changedKnown && ReadChangedNotes() != TQ_SUCCESS) {
        SetCurrentRow(GetCurrentRow() + 1);
        return TQ_FAILURE;
      }
      // The search needs m_changed in ascending order. Being in the list only means the note
      // changed after the bound, so the whole formula is still evaluated below.
      if (m_changedOnly && !std::binary_search(m_changed.begin(), m_changed.end(), entry.GetNoteID())) {
        advance();
        continue;
      }
    }
    // The previous candidate is closed before m_current is overwritten; otherwise m_docOpen would
    // go on claiming an open document for the new one.
    CloseDocument();
    s = nsfdil::Quiet([&] { return entry.GetDocument(&m_current); });
    if (s != LNNOERROR) {
      SetNotesError(s, nsfdil::kNoString, "");
      SetCurrentRow(GetCurrentRow() + 1);
      return TQ_FAILURE;
    }
    if (m_formulaFilter && !formula.empty()) {
      bool match = false;
      if (DocumentMatchesFormula(match) != TQ_SUCCESS) {
        SetCurrentRow(GetCurrentRow() + 1);
        return TQ_FAILURE;
      }
      if (!match) {
        advance();
        continue;
      }
    }
    // The stored position names the entry after the current row.
    if (nsfdil::Quiet([&] { return m_view.Goto(LNVFNAVIGATION_NEXT); }) == 0) m_position = m_view.GetPosition();
    return TQ_SUCCESS;
  }
  return TQ_NO_MORE_ROWS;
}

TQLong CTQRecordSetNotes::CompileFilter() {
  const std::string& text = Def()->GetNotesPredicate();
  if (!m_formula) {
    std::string source = Utf8ToLmbcs(text);
    // The length is passed on as a 16-bit WORD, so 65536 bytes would wrap to 0. The limit applies
    // to the LMBCS form, whose length can differ from the UTF-8 text's.
    if (source.size() > 0xFFFF) {
      SetAPIError(ERR_FORMULA_TOO_LONG, nsfdil::Format("Formula %s", text.c_str()));
      return TQ_FAILURE;
    }
    WORD length = 0;
    STATUS err = 0;
    STATUS s = NSFFormulaCompile(nullptr, 0, source.data(), WORD(source.size()), &m_formula, &length, &err, nullptr,
                                 nullptr, nullptr, nullptr);
    if (s != NOERROR) {
      // Left at 0 after a failure, so FreeFormula has nothing to free and a later call compiles
      // again.
      m_formula = 0;
      SetAPIError(s, nsfdil::Format("Formula %s", text.c_str()));
      return TQ_FAILURE;
    }
  }
  return TQ_SUCCESS;
}

namespace {
STATUS CollectNoteId(void* ctx, const SEARCH_MATCH* match, const void*) {
  // Only the id is kept; returning NOERROR lets the search continue.
  static_cast<std::vector<NOTEID>*>(ctx)->push_back(match->ID);
  return NOERROR;
}
}  // namespace

TQLong CTQRecordSetNotes::ReadChangedNotes() {
  // Set before the work, so the bound is sought once per cursor. If the formula has none,
  // m_changedOnly stays false and the walk evaluates the formula on every document it reaches.
  m_changedKnown = true;
  if (CompileFilter() != TQ_SUCCESS) return TQ_FAILURE;
  TIMEDATE after{};
  BOOL bounded = FALSE;
  STATUS s = NSFFormulaModifiedBound(m_formula, &after, &bounded);
  if (s != NOERROR) {
    SetAPIError(s);
    return TQ_FAILURE;
  }
  if (!bounded) return TQ_SUCCESS;
  CTQDatabaseNotes* db = Def()->GetNotesDatabase();
  if (!db) return TQ_SUCCESS;
  // Read after the view was opened: every note the view holds that changed
  // after the bound is in the list.
  std::vector<NOTEID> ids;
  // The search gets the time but no formula, so it collects more than the final result; the view
  // walk narrows the list to its own entries.
  s = NSFSearch(db->GetNotesDB().GetDatabaseHandle(), 0, nullptr, 0, 0xFFFF, &after, CollectNoteId, &ids, nullptr);
  if (s != NOERROR) {
    SetAPIError(s);
    return TQ_FAILURE;
  }
  m_changed = std::move(ids);  // ascending note ids
  // Set last, so a search that fails partway never puts an incomplete list to use.
  m_changedOnly = true;
  return TQ_SUCCESS;
}

TQLong CTQRecordSetNotes::DocumentMatchesFormula(bool& match) {
  match = false;
  if (OpenDocument() != TQ_SUCCESS) return TQ_FAILURE;
  NOTEHANDLE note = m_current.GetNoteHandle();
  if (CompileFilter() != TQ_SUCCESS) return TQ_FAILURE;
  // The compiled formula is a memory handle and must be locked while it is evaluated. The unlock
  // comes before the status is tested, so the failure path releases it too, and the compute handle
  // is stopped only if it was started.
  void* compiled = OSLockObject(m_formula);
  HCOMPUTE compute = 0;
  STATUS s = NSFComputeStart(0, compiled, &compute);
  BOOL matches = FALSE;
  if (s == NOERROR) {
    s = NSFComputeEvaluate(compute, note, nullptr, nullptr, &matches, nullptr, nullptr);
    NSFComputeStop(compute);
  }
  OSUnlockObject(m_formula);
  if (s != NOERROR) {
    SetAPIError(s);
    return TQ_FAILURE;
  }
  match = matches != FALSE;
  return TQ_SUCCESS;
}

// Appends one key per sort field in the order of m_sortArray; rich-text fields add none.
TQLong CTQRecordSetNotes::BuildFindKeys(LNVFFindKeys& keys) {
  const unsigned long fieldLength = CTQTableNotes::GetNotesFieldLength();
  for (CTQFieldNotes* f : m_sortArray) {
    const tagTQFieldInfo& info = f->Info();
    TQLen length = info.indicator ? *info.indicator : TQ_NTS;
    // A null still adds a key, 0 for a number and an empty string for text, so the keys after it
    // keep their places.
    const bool null = !info.value || length == TQ_NULL_DATA;
    switch (f->GetKind()) {
      case kKindNumber:
      case kKindTime:
        if (info.cType == -2) {
          SetNotesError(0, nsfdil::kNoString,
                        nsfdil::Format("Failed constructing search predicate. Invalid data type conversion from %s "
                                       "to %s attempted.",
                                       info.nativeTypeName.c_str(), nsfdil::CTypeName(info.cType)));
          return TQ_FAILURE;
        }
        if (f->GetKind() == kKindNumber) {
          double d = 0;
          if (!null) ConvertFieldValue(info.value, info.cType, length, &d, 8, sizeof d);
          keys.Append(d);
        } else {
          TQTimestamp ts{};
          if (!null) ConvertFieldValue(info.value, info.cType, length, &ts, 11, sizeof ts);
          LNDatetime t;
          t.SetDate(ts.month, ts.day, ts.year);
          // The division scales the fraction down: 250000000 becomes 25, and finer digits are
          // dropped from the key.
          t.SetTime(ts.hour, ts.minute, ts.second, int(ts.fraction / 10000000u));
          keys.Append(t);
        }
        break;
      case kKindRichText:
        break;
      default: {
        std::string text = null ? "" : ValueToText(info.value, info.cType, length);
        // The limit is in bytes, so text with multibyte characters reaches it with fewer
        // characters.
        if (text.size() > fieldLength) text.resize(Utf8Cut(text, fieldLength));
        keys.Append(text);
        break;
      }
    }
  }
  return TQ_SUCCESS;
}

TQLong CTQRecordSetNotes::CursorDelete() {
  CTQDatabaseNotes* db = Def() ? Def()->GetNotesDatabase() : nullptr;
  if (!db) return TQ_FAILURE;
  LNDatabase notesDb = db->GetNotesDB();
  // The document is closed first; m_current still identifies the note to delete.
  CloseDocument();
  LNSTATUS s = nsfdil::Quiet([&] { return notesDb.DeleteDocument(m_current); });
  if (s != LNNOERROR) {
    SetNotesError(s, nsfdil::kNoString, "");
    return TQ_FAILURE;
  }
  return TQ_SUCCESS;
}

// Works on m_parent, so FindDocumentByFormula must have found a document beforehand. Inside the
// ThrowScope a failing library call arrives as an LNSTATUS exception, which skips the remaining
// steps, the save included.
TQLong CTQRecordSetNotes::MakeCurrentResponse() {
  nsfdil::ThrowScope throwing;
  try {
    if (!m_current.IsOpen()) m_current.Open(0);
    m_docOpen = 1;
    m_parent.Open(0);
    m_current.MakeResponse(m_parent);
    // Saved after MakeResponse, since until then the link to the parent exists only in the open
    // document.
    m_current.Save(Def()->SaveFlags());
    m_parent.Close();
    return TQ_SUCCESS;
  } catch (LNSTATUS s) {
    SetNotesError(s, nsfdil::kNoString, "");
    return TQ_FAILURE;
  }
}

TQLong CTQRecordSetNotes::AttachFile(TQAttachArray& attachments) {
  // Declared outside the try block so the handler can name the attachment that was being worked
  // on.
  std::string name, path;
  nsfdil::ThrowScope throwing;
  try {
    if (!m_current.IsOpen()) m_current.Open(0);
    m_docOpen = 1;
    for (CTQAttach* a : attachments) {
      if (!a) continue;
      path = a->GetAttachPath();
      name = a->GetAttachName().empty() ? path : a->GetAttachName();
      // Deleting first makes attaching under an existing name a replacement. Quiet keeps the usual
      // case, where no such attachment exists, from throwing and ending the loop.
      nsfdil::Quiet([&] { return m_current.DeleteAttachment(name, false); });
      m_current.CreateAttachment(path, name, false);
    }
    // One save covers the whole list, so if the third of three files fails, the first two are not
    // saved by this call either.
    if (!attachments.empty()) m_current.Save(0);
    return TQ_SUCCESS;
  } catch (LNSTATUS s) {
    SetNotesError(s, nsfdil::kNoString,
                  nsfdil::Format("Error creating attachment %s from path %s", name.c_str(), path.c_str()));
    return TQ_FAILURE;
  }
}

// The files the current row's rich-text conversions extracted; the caller
// owns the new objects, the files stay this cursor's until the next fetch.
TQLong CTQRecordSetNotes::DetachFile(TQAttachArray& attachments) {
  for (const auto& b : m_richText) {
    for (const std::string& path : b->Attachments()) {
      auto* a = new CTQAttach(TQ_ATTACH_FILE);
      a->PutAttachPath(path);
      // "/tmp/a/report.txt" is given the name "report.txt"; a path without a slash serves as its
      // own name.
      size_t slash = path.find_last_of('/');
      a->PutAttachName(slash == std::string::npos ? path : path.substr(slash + 1));
      attachments.push_back(a);
    }
  }
  return TQ_SUCCESS;
}
