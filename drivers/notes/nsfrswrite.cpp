// Writing the caller's values into the current document: whole rows
// (CursorUpdate), further values of multi-valued columns and further pieces
// of rich text (PutValue).
#include <strings.h>

#include "drivers/notes/nsfaccessdef.h"
#include "drivers/notes/nsferror.h"
#include "drivers/notes/nsfrecordset.h"
#include "drivers/notes/nsfrichtext.h"
#include "drivers/notes/nsftable.h"
#include "drivers/notes/nsfthrow.h"
#include "drivers/notes/nsfvalues.h"
#include "foundation/ctqutils/tqresult.h"
#include "platform/notes/lmbcs.h"
#include "platform/notes/notesapi.h"

using namespace tqnotes;

namespace {

// Turns caller values into items of the open note and decides when the note is saved. CursorUpdate
// sends the input columns through WriteColumn and saves the row. PutValue adds to it: a further
// value of a multi-valued column is saved at once, text pieces gather in m_textPieces, RTF pieces
// gather in the column's buffer, and plain pieces of rich text go straight into the item.
// UpdateValue without an index must follow such pieces, as it writes what was gathered and saves
// the note when m_unsaved is set.
std::string CutText(std::string text, unsigned long limit) {
  if (text.size() > limit) text.resize(Utf8Cut(text, limit));
  return text;
}

// Testing first makes an empty value a no-op when the note has no such item.
void DeleteIfPresent(LNDocument& doc, const std::string& name) {
  if (doc.HasItem(name)) doc.DeleteItem(name);
}

}  // namespace

// Writes the first or only value of a column by the table field's kind. It catches nothing itself
// and relies on the throw scope and handler of CursorUpdate; TQ_FAILURE is for a value that cannot
// be converted or buffered. An empty value deletes the item, so no old content survives the
// update.
TQLong CTQRecordSetNotes::WriteColumn(CTQField* column, CTQFieldNotes* tf, const char* verb, int accessType) {
  const tagTQFieldInfo& info = column->Info();
  const std::string& name = column->GetName();
  const WORD flags = tf->GetItemFlags();
  const long kind = tf->GetKind();
  const bool empty = nsfdil::CallerEmpty(info);
  auto refuse = [&](const char* what) {
    SetNotesError(0, nsfdil::kNoString,
                  nsfdil::Format("%s failed. Invalid data type conversion from %s to %s attempted.", what,
                                 tf->Info().nativeTypeName.c_str(), nsfdil::CTypeName(info.cType)));
    return TQ_FAILURE;
  };
  switch (kind) {
    case kKindNumber: {
      double d = 0;
      // Conversion comes before the empty test, so a refusal is given before the item is touched.
      if (!nsfdil::CallerNumber(info, d)) return refuse("Insert");
      if (empty) {
        DeleteIfPresent(m_current, name);
        return TQ_SUCCESS;
      }
      LNNumbers numbers;
      numbers.SetValue(d);
      m_current.CreateItem(name, numbers.ToItem(name, flags), flags, LNDocument::LNITEMOPTION_REPLACE);
      return TQ_SUCCESS;
    }
    case kKindTime: {
      TQTimestamp ts;
      if (!nsfdil::CallerTimestamp(info, ts)) return refuse("Insert");
      if (empty) {
        DeleteIfPresent(m_current, name);
        return TQ_SUCCESS;
      }
      // A zero in one of the three parts means that there is no date, and the value is then taken
      // as a time of day.
      const bool hasDate = ts.month && ts.day && ts.year;
      const bool anyTime = ts.hour || ts.minute || ts.second || ts.fraction;
      if (!hasDate && !anyTime) return TQ_SUCCESS;  // an all-zero value leaves the item as it is
      // Date and time are set separately. 1 May 2024 at 0:00:00 gets only a date on an insert, but
      // a date and midnight on an update. A fraction of 250000000 is divided down to 25.
      LNDatetime t;
      if (hasDate) t.SetDate(ts.month, ts.day, ts.year);
      // A written row keeps its time of day; an insert keeps it whenever any
      // part of it is set; a value without a date is a time of day.
      if (!hasDate || anyTime || accessType != TQ_ACCESS_INSERT)
        t.SetTime(ts.hour, ts.minute, ts.second, int(ts.fraction / 10000000u));
      LNDatetimes times;
      times.SetValue(t);
      DeleteIfPresent(m_current, name);
      m_current.CreateItem(name, times.ToItem(name, flags), flags, LNDocument::LNITEMOPTION_REPLACE);
      return TQ_SUCCESS;
    }
    case kKindRichText: {
      // Of these four C types, 1 is written as plain text and the three negative ones go through
      // the RTF buffer.
      if (info.cType != 1 && info.cType != -2 && info.cType != -3 && info.cType != -4) return refuse(verb);
      if (empty) {
        DeleteIfPresent(m_current, name);
        return TQ_SUCCESS;
      }
      if (nsfdil::MovesAsRtf(info.cType)) {
        // RTF: a new value starts with this piece; further pieces come
        // through PutValue and UpdateValue writes the item.
        CTQRichTextBuffer* buffer = StartRichTextValue(name);
        if (buffer->AppendPiece(info) != TQ_SUCCESS) {
          SetNotesError(0, nsfdil::kRtfMemory, "");
          return TQ_FAILURE;
        }
        return TQ_SUCCESS;
      }
      // The whole value: rich text has no length limit of its own.
      std::string text = nsfdil::FoldLineEnds(nsfdil::CallerText(info));
      // Existing rich text is added to only under append access; otherwise it is replaced.
      nsfdil::WriteRichText(m_current, name, text, accessType == TQ_ACCESS_UPDATE_APPEND, flags);
      return TQ_SUCCESS;
    }
    case kKindAuthors: case kKindReaders: case kKindNames: case kKindKeyWords: case kKindText: {
      m_textPieces.erase(name);  // a new value: pieces of an earlier one are gone
      if (empty) {
        DeleteIfPresent(m_current, name);
        return TQ_SUCCESS;
      }
      // The length limit counts the caller's bytes, before line ends are folded.
      std::string text = nsfdil::FoldLineEnds(CutText(nsfdil::CallerText(info), CTQTableNotes::GetNotesFieldLength()));
      LNText texts;
      texts.SetValue(text);
      m_current.CreateItem(name, texts.ToItem(name, flags), flags, LNDocument::LNITEMOPTION_REPLACE);
      return TQ_SUCCESS;
    }
    default:
      return TQ_SUCCESS;
  }
}

// Writes the row into the document and saves once at the end. The first column that fails ends the
// loop before the save, so columns set until then are changed only in the open document.
TQLong CTQRecordSetNotes::CursorUpdate() {
  CTQAccessDefNotes* def = Def();
  CTQTableNotes* table = Table();
  if (!def || !table) return TQ_FAILURE;
  if (table->GetNotesTableType() == kView || table->GetTableType() == TQ_TABLE_VIEW) {
    SetNotesError(0, nsfdil::kWriteToView, "");
    return TQ_FAILURE;
  }
  // Kept outside the try so that the handler can name the column that was being written.
  std::string writing, kindName;
  TQLong rc = TQ_SUCCESS;
  nsfdil::ThrowScope throwing;
  try {
    if (!m_current.IsOpen()) m_current.Open(0);
    m_docOpen = 1;
    for (int i = 0; i < def->GetFieldSize() && rc == TQ_SUCCESS; ++i) {
      CTQField* column = def->GetFieldFromFields(i);
      if (!column || column->Info().inOut != TQ_INOUT_IN) continue;
      if (CTQTableNotes::bIsImplicitField(column->Info())) continue;  // the note's own, never written
      CTQFieldNotes* tf = table->FindNotesField(column->GetName());
      if (!tf) {
        SetNotesError(0, nsfdil::kFieldNotInForm,
                      table->FieldMissingDetail(nsfdil::Format("Field %s in table %s", column->GetName().c_str(), table->GetName().c_str())));
        return TQ_FAILURE;
      }
      writing = column->GetName();
      kindName = nsfdil::KindName(tf->GetKind());
      rc = WriteColumn(column, tf, "Update", def->GetAccessType());
    }
    // Cleared so that a failure of the form or of the save is not blamed on the last column.
    writing.clear();
    if (rc != TQ_SUCCESS) return rc;
    if (def->IsComputeWithFormOn()) {
      // Runs before the save, so that what the form computes is stored with the row. With errors
      // ignored, its status is disregarded; otherwise a bad status is thrown into the handler
      // below and the save is skipped.
      STATUS s = NSFNoteComputeWithForm(m_current.GetNoteHandle(), 0,
                                        def->ComputeWithFormIgnoreErrors() ? DWORD(CWF_CONTINUE_ON_ERROR) : DWORD(0), nullptr, nullptr);
      if (s != NOERROR && !def->ComputeWithFormIgnoreErrors()) throw LNSTATUS(s);
    }
    m_current.Save(def->SaveFlags());
  } catch (LNSTATUS s) {
    SetNotesError(s, nsfdil::kNoString,
                  writing.empty() ? std::string()
                                  : nsfdil::Format("Update failed. Error occured while updating the value of %s, "
                                                   "Datatype %s",
                                                   writing.c_str(), kindName.c_str()));
    return TQ_FAILURE;
  }
  // Asked only once the save has succeeded, so a failure here concerns a row that is already
  // stored.
  return def->CheckForReturnValues();
}

// Adds to what the row's write left: another value for a multi-valued column, another piece for a
// single-valued text or rich-text one. Single-valued numbers and times have no pieces and give
// TQ_NAME_NOT_FOUND.
TQLong CTQRecordSetNotes::PutValue(unsigned index) {
  CTQAccessDefNotes* def = Def();
  CTQField* column = def ? def->GetFieldFromFields(int(index)) : nullptr;
  CTQTableNotes* table = Table();
  if (!column || !table) return TQ_FAILURE;
  CTQFieldNotes* tf = table->FindNotesField(column->GetName());
  if (!tf) return TQ_NAME_NOT_FOUND;
  const tagTQFieldInfo& info = column->Info();
  const std::string& name = column->GetName();
  const WORD flags = tf->GetItemFlags();
  nsfdil::ThrowScope throwing;
  try {
    if (!m_current.IsOpen()) m_current.Open(0);
    m_docOpen = 1;
    if (info.multiValue) {
      // A value that does not convert is refused before the item is read.
      LNItem item;
      auto read = [&] { m_current.GetItem(name, &item); };
      switch (tf->GetKind()) {
        case kKindNumber: {
          double d = 0;
          if (!nsfdil::CallerNumber(info, d)) {
            SetNotesError(0, nsfdil::kNoString,
                          nsfdil::Format("PutData failed. Invalid data type conversion from %s to %s attempted.",
                                         tf->Info().nativeTypeName.c_str(), nsfdil::CTypeName(info.cType)));
            return TQ_FAILURE;
          }
          read();
          LNNumbers numbers(item);
          // The list is read, extended and written back whole: 3 and 5 with 7 added become 3, 5,
          // 7.
          numbers.Append(d);
          m_current.CreateItem(name, numbers.ToItem(name, flags), flags, LNDocument::LNITEMOPTION_REPLACE);
          break;
        }
        case kKindTime: {
          TQTimestamp ts;
          if (!nsfdil::CallerTimestamp(info, ts)) {
            SetNotesError(0, nsfdil::kNoString,
                          nsfdil::Format("PutData failed. Invalid data type conversion from %s to %s attempted.",
                                         tf->Info().nativeTypeName.c_str(), nsfdil::CTypeName(info.cType)));
            return TQ_FAILURE;
          }
          LNDatetime t;
          if (ts.month && ts.day && ts.year) t.SetDate(ts.month, ts.day, ts.year);
          // Set in every case, midnight included, whereas WriteColumn leaves the time out for a
          // date alone on an insert.
          t.SetTime(ts.hour, ts.minute, ts.second, int(ts.fraction / 10000000u));
          read();
          LNDatetimes times(item);
          times.Append(t);
          m_current.CreateItem(name, times.ToItem(name, flags), flags, LNDocument::LNITEMOPTION_REPLACE);
          break;
        }
        case kKindRichText:
          return TQ_NO_VALUE_CONVERSION;
        case kKindAuthors: case kKindReaders: case kKindNames: case kKindKeyWords: case kKindText: {
          read();
          LNText texts(item);
          // The length limit holds for each added value by itself, not for the list.
          texts.Append(CutText(nsfdil::CallerText(info), CTQTableNotes::GetNotesFieldLength()));
          m_current.CreateItem(name, texts.ToItem(name, flags), flags, LNDocument::LNITEMOPTION_REPLACE);
          break;
        }
        default:
          break;
      }
      // Each added value is saved right away, so these columns need neither m_unsaved nor
      // UpdateValue.
      m_current.Save(def->SaveFlags());
      return TQ_SUCCESS;
    }
    switch (tf->GetKind()) {
      case kKindAuthors: case kKindReaders: case kKindNames: case kKindKeyWords: case kKindText: {
        // A further piece of a long text value. The value starts with what
        // the row's write left in the item (nothing when its first piece
        // was empty) and is written whole when it ends (UpdateValue).
        auto pending = m_textPieces.find(name);
        // Only the first further piece reads the item; later ones find the entry and are just
        // appended.
        if (pending == m_textPieces.end()) {
          std::string start;
          LNItem item;
          if (m_current.HasItem(name)) {
            m_current.GetItem(name, &item);
            LNText texts(item);
            if (texts.GetCount() > 0) start = texts[0];
          }
          pending = m_textPieces.emplace(name, std::move(start)).first;
        }
        // Joined as it comes. StorePendingText cuts and folds the joined text, so what was split
        // between two pieces is handled as one.
        pending->second += nsfdil::CallerText(info);
        return TQ_SUCCESS;
      }
      case kKindRichText:
        break;
      default:
        return TQ_NAME_NOT_FOUND;
    }
    if (nsfdil::MovesAsRtf(info.cType)) {
      // A further piece of RTF joins the column's buffer.
      // A value whose first piece was empty (so the row's write left the
      // item alone) starts with this one.
      CTQRichTextBuffer* buffer = RichTextBufferOf(name);
      if (!buffer || !buffer->HasPendingValue()) buffer = StartRichTextValue(name);
      if (buffer->AppendPiece(info) != TQ_SUCCESS) {
        SetNotesError(0, nsfdil::kRtfMemory, "");
        return TQ_FAILURE;
      }
      return TQ_SUCCESS;
    }
    // A further piece of a long value is appended to the item's text.
    std::string piece = nsfdil::FoldLineEnds(nsfdil::CallerText(info));
    nsfdil::WriteRichText(m_current, name, piece, true, flags);
    // The item has changed only in the open document; this flag makes UpdateValue save it. RTF
    // pieces need no flag, since storing them saves the note.
    m_unsaved = true;
    return TQ_SUCCESS;
  } catch (LNSTATUS s) {
    SetNotesError(s, nsfdil::kNoString,
                  name.empty() ? std::string()
                               : nsfdil::Format("PutData failed. Error occured while putting the data for <%s>, "
                                                "datatype <%s>",
                                                name.c_str(), nsfdil::KindName(tf->GetKind())));
    return TQ_FAILURE;
  }
}

// Writes gathered text into the open document without saving it; an empty name means all columns.
// With a limit of 100, a text of 130 bytes is cut to fit and reported with its full 130, and the
// result stays TQ_SUCCESS_WITH_INFO even if later columns fit.
TQLong CTQRecordSetNotes::StorePendingText(const std::string& only) {
  const unsigned long limit = CTQTableNotes::GetNotesFieldLength();
  TQLong rc = TQ_SUCCESS;
  std::string cutNames;
  for (auto it = m_textPieces.begin(); it != m_textPieces.end();) {
    if (!only.empty() && it->first != only) {
      ++it;
      continue;
    }
    // The name is copied and the text moved out because erase destroys the entry. It also returns
    // the iterator to go on with, which keeps the loop valid.
    const std::string name = it->first;
    std::string text = std::move(it->second);
    it = m_textPieces.erase(it);
    CTQFieldNotes* tf = Table() ? Table()->FindNotesField(name) : nullptr;
    const WORD flags = tf ? tf->GetItemFlags() : WORD(0);
    const std::size_t whole = text.size();
    text = nsfdil::FoldLineEnds(CutText(std::move(text), limit));
    // The failure comes back as a status instead of an exception, since this method has no handler
    // and must name the column in its message.
    LNSTATUS s = nsfdil::Quiet([&]() -> LNSTATUS {
      if (!m_current.IsOpen()) {
        if (LNSTATUS o = m_current.Open(0); o != LNNOERROR) return o;
      }
      m_docOpen = 1;
      // Pieces that add up to nothing are an empty value, which removes the item as in
      // WriteColumn.
      if (text.empty()) {
        if (m_current.HasItem(name)) return m_current.DeleteItem(name);
        return LNNOERROR;
      }
      LNText texts;
      texts.SetValue(text);
      return m_current.CreateItem(name, texts.ToItem(name, flags), flags, LNDocument::LNITEMOPTION_REPLACE);
    });
    if (s != LNNOERROR) {
      SetNotesError(s, nsfdil::kNoString,
                    nsfdil::Format("PutData failed. Error occured while putting the data for <%s>, datatype <%s>",
                                   name.c_str(), tf ? nsfdil::KindName(tf->GetKind()) : "Text"));
      // Drops the pieces of the columns not yet written as well, so a later call starts with none.
      m_textPieces.clear();
      return TQ_FAILURE;
    }
    m_unsaved = true;
    if (whole > limit) {
      if (!cutNames.empty()) cutNames += ", ";
      cutNames += nsfdil::Format("%s (%lu bytes)", name.c_str(), static_cast<unsigned long>(whole));
      rc = TQ_SUCCESS_WITH_INFO;
    }
  }
  // Reported after the loop, so that one message can name all the cut columns.
  if (rc == TQ_SUCCESS_WITH_INFO)
    SetNotesError(0, nsfdil::kNoString,
                  nsfdil::Format("Value of %s cut to the Notes field length of %lu bytes (NotesFieldLength)",
                                 cutNames.c_str(), limit));
  return rc;
}

TQLong CTQRecordSetNotes::UpdateValue(unsigned index) {
  CTQAccessDefNotes* def = Def();
  CTQField* column = def ? def->GetFieldFromFields(int(index)) : nullptr;
  // An empty name must stop here, because StorePendingText would take it for all columns.
  if (!column || column->GetName().empty()) return TQ_SUCCESS;
  return StorePendingText(column->GetName());
}

// Finishes the values that PutValue built up. A cut text is no failure: the rich text is still
// stored and the note saved, and TQ_SUCCESS_WITH_INFO is returned at the end unless
// CheckForReturnValues gives something other than success.
TQLong CTQRecordSetNotes::UpdateValue() {
  CTQAccessDefNotes* def = Def();
  if (!def) return TQ_FAILURE;
  // Long text values still collecting pieces are written first.
  const TQLong textResult = StorePendingText("");
  if (textResult == TQ_FAILURE) return textResult;
  // RTF collected in the buffers becomes the items (the converter saves the note).
  if (TQLong rc = StorePendingRichText(); rc != TQ_SUCCESS) return rc;
  // Pieces of rich text went into the document as they came; it is saved here.
  if (m_unsaved && m_current.IsOpen()) {
    m_unsaved = false;
    LNSTATUS s = nsfdil::Quiet([&] { return m_current.Save(def->SaveFlags()); });
    if (s != LNNOERROR) {
      SetNotesError(s, nsfdil::kNoString, "");
      return TQ_FAILURE;
    }
  }
  const TQLong rc = def->CheckForReturnValues();
  return rc == TQ_SUCCESS ? textResult : rc;
}
