// Reading the current document into the bound buffers: all output columns
// at fetch, further values of multi-valued columns and further pieces of
// rich text through GetValue.
#include <strings.h>

#include <cstring>

#include "drivers/notes/nsfaccessdef.h"
#include "drivers/notes/nsferror.h"
#include "drivers/notes/nsfrecordset.h"
#include "drivers/notes/nsfrichtext.h"
#include "drivers/notes/nsftable.h"
#include "drivers/notes/nsfthrow.h"
#include "drivers/notes/nsfvalues.h"
#include "foundation/ctqutils/tqresult.h"
#include "platform/notes/notesapi.h"

using namespace tqnotes;

namespace {

// Copies items of the current note into the columns' bound buffers. LoadRecordValues runs
// LoadColumn over the output columns, which sets each column's value position, data position and
// more-data flag; GetValue goes on from these, so a column must be loaded before more of it is
// asked for. GetNeededDataColumn and GetMoreData read the flags to find columns with something
// left. A column the table does not know gets its kind from its SQL type. An LNSTATUS thrown while
// a column is read becomes TQ_FAILURE with the error set.
long KindOfSqlType(short sqlType) {
  if (sqlType >= 2 && sqlType <= 8) return kKindNumber;
  if ((sqlType >= 9 && sqlType <= 11) || (sqlType >= 91 && sqlType <= 93)) return kKindTime;
  if (sqlType >= -4 && sqlType <= -1) return kKindRichText;
  return kKindText;
}

// Hands out text in pieces of the caller's buffer from the field's data
// position; true while more remains.
bool PutPiece(CTQField* column, const std::string& data) {
  tagTQFieldInfo& info = column->Info();
  const size_t at = column->GetDataPosition();
  const bool text = info.cType == 1;
  size_t room = info.bufferLength > 0 ? size_t(info.bufferLength) : 0;
  if (text && room > 0) --room;
  size_t n = at < data.size() ? data.size() - at : 0;
  if (n > room) n = room;
  if (info.value && n) std::memcpy(info.value, data.data() + at, n);
  if (text && info.value && info.bufferLength > 0) static_cast<char*>(info.value)[n] = '\0';
  // The indicator takes what was left before this piece, not the piece's length. As character
  // data, 10 bytes into a buffer of 5 go out as 4, 4 and 2 bytes, one byte being kept for the
  // terminator, with the indicator at 10, 6 and 2; the last call returns false.
  nsfdil::SetIndicator(info, TQLen(data.size() - (at < data.size() ? at : data.size())));
  column->SetDataPosition(at + n);
  return at + n < data.size();
}

}  // namespace

// Gives the table's own field, or fills standIn with a single-valued copy of the column's info.
// The result may point at standIn, so that object must outlive its use.
CTQFieldNotes* CTQRecordSetNotes::TableFieldOf(CTQField* column, CTQFieldNotes& standIn) {
  CTQTableNotes* table = Table();
  if (CTQFieldNotes* f = table ? table->FindNotesField(column->GetName()) : nullptr) return f;
  tagTQFieldInfo info = column->Info();
  info.tempFile.clear();  // the stand-in never owns the column's spool file
  info.nativeType = KindOfSqlType(column->Info().sqlType);
  info.nativeTypeName = nsfdil::KindName(info.nativeType);
  info.multiValue = 0;
  standIn.SetFieldInfo(info);
  return &standIn;
}

TQLong CTQRecordSetNotes::LoadRecordValues() {
  if (OpenDocument() != TQ_SUCCESS) return TQ_FAILURE;
  // The status is dropped, so a note that cannot be decrypted still has its columns read.
  if (m_current.IsEncrypted()) nsfdil::Quiet([&] { return m_current.Decrypt(); });
  // Starts the scan of GetNeededDataColumn over, since the flags it walks are about to be set
  // anew.
  m_lastNeeded = -1;
  CTQAccessDefNotes* def = Def();
  for (int i = 0; i < def->GetFieldSize(); ++i) {
    CTQField* column = def->GetFieldFromFields(i);
    if (!column || column->Info().inOut != TQ_INOUT_OUT) continue;
    if (TQLong rc = LoadColumn(i, column); rc != TQ_SUCCESS) return rc;
  }
  return TQ_SUCCESS;
}

// Looks at special names first, in any letter case, then at the field's kind. A missing item, or a
// number or time item of another type or without values, is no error: the indicator becomes
// TQ_NULL_DATA and the column counts as loaded.
TQLong CTQRecordSetNotes::LoadColumn(int, CTQField* column) {
  tagTQFieldInfo& info = column->Info();
  tagTQFieldInfo blank;
  CTQFieldNotes standIn(Table(), blank);
  CTQFieldNotes* tf = TableFieldOf(column, standIn);
  const std::string& name = column->GetName();
  // Positions left from the previous document would make GetValue start in the middle of this one.
  column->SetmValuePos(0);
  column->SetDataPosition(0);
  column->UnSetMoreData();
  nsfdil::ThrowScope throwing;
  try {
    if (strcasecmp(name.c_str(), "UNID") == 0) {
      std::string unid = m_current.GetUniversalID().GetText();
      nsfdil::PutIntoBuffer(info, unid.c_str(), 1, TQLen(unid.size()));
      nsfdil::SetIndicator(info, TQLen(unid.size()));
      return TQ_SUCCESS;
    }
    if (strcasecmp(name.c_str(), "$REF") == 0) {
      if (!m_current.HasItem("$REF")) {
        nsfdil::SetIndicator(info, TQ_NULL_DATA);
        return TQ_SUCCESS;
      }
      LNItem ref;
      m_current.GetItem("$REF", &ref);
      const std::string& v = ref.GetValue();  // count word, then the UNIDs
      // The two-byte count and one 16-byte UNID must be there, so a value under 18 bytes reads as
      // null. Only the first UNID is used.
      if (v.size() < 2 + sizeof(UNID)) {
        nsfdil::SetIndicator(info, TQ_NULL_DATA);
        return TQ_SUCCESS;
      }
      UNID u;
      std::memcpy(&u, v.data() + 2, sizeof u);
      std::string text = LNUniversalID(u).GetText();
      nsfdil::PutIntoBuffer(info, text.c_str(), 1, TQLen(text.size()));
      nsfdil::SetIndicator(info, TQLen(text.size()));
      return TQ_SUCCESS;
    }
    const bool modified = strcasecmp(name.c_str(), "$Modified") == 0;
    const bool created = strcasecmp(name.c_str(), "$CREATION_DATE") == 0;
    // These two times come from the note itself and not from an item, so the test for a missing
    // item must pass them by.
    if (!modified && !created && !m_current.HasItem(name)) {
      nsfdil::SetIndicator(info, TQ_NULL_DATA);
      return TQ_SUCCESS;
    }
    bool more = false;
    LNItem item;
    if (!modified && !created) m_current.GetItem(name, &item);
    switch (tf->GetKind()) {
      case kKindNumber: {
        if (!item.IsType(LNITEMTYPE_NUMBERS)) {
          nsfdil::SetIndicator(info, TQ_NULL_DATA);
          break;
        }
        LNNumbers numbers(item);
        if (numbers.GetCount() == 0) {
          nsfdil::SetIndicator(info, TQ_NULL_DATA);
          break;
        }
        double d = numbers[0];
        nsfdil::PutIntoBuffer(info, &d, 8, 8);
        more = numbers.GetCount() > 1;
        break;
      }
      case kKindTime: {
        LNDatetime t;
        if (modified) {
          m_current.GetLastModified(&t);
        } else if (created) {
          m_current.GetCreated(&t);
        } else {
          if (!item.IsType(LNITEMTYPE_DATETIMES)) {
            nsfdil::SetIndicator(info, TQ_NULL_DATA);
            break;
          }
          LNDatetimes times(item);
          if (times.GetCount() == 0) {
            nsfdil::SetIndicator(info, TQ_NULL_DATA);
            break;
          }
          t = times[0];
          more = times.GetCount() > 1;
        }
        TQTimestamp ts = nsfdil::ReadTimestamp(t);
        nsfdil::PutIntoBuffer(info, &ts, 11, sizeof ts);
        break;
      }
      case kKindRichText: {
        if (nsfdil::MovesAsRtf(info.cType)) {
          // The item as RTF: the first piece now, the rest through GetValue.
          CTQRichTextBuffer* buffer = RichTextBufferOf(name);
          if (!buffer) return TQ_NAME_NOT_FOUND;
          if (buffer->FetchRichText(m_current.GetNoteHandle()) != TQ_SUCCESS) return RichTextFailure(*buffer);
          TQLong rc = buffer->ReadPiece(info);
          // Nothing to read at the very first piece means that the RTF is empty.
          if (rc == CTQRichTextBuffer::kNoMoreData) {
            nsfdil::SetIndicator(info, TQ_NULL_DATA);
          } else if (rc != TQ_SUCCESS) {
            return RichTextFailure(*buffer);
          } else {
            // Compares the piece with the whole RTF: 2000 bytes read of 5000 leave more to fetch.
            // Without an indicator the piece's length is unknown and no more is reported.
            more = info.indicator && buffer->Size() > size_t(*info.indicator);
          }
          break;
        }
        std::string text;
        if (nsfdil::ReadRichText(m_current, name, info.cType, text) != TQ_SUCCESS || text.empty()) {
          nsfdil::SetIndicator(info, TQ_NULL_DATA);
          break;
        }
        if (info.cType == 1) {
          // The whole text's length, however much of it the buffer takes.
          PutPiece(column, text);
          nsfdil::SetIndicator(info, TQLen(text.size()));
          // PutPiece moved the position past the copied part; back at 0, GetValue hands the text
          // out from its first byte. No more data is flagged here, so the caller sees a cut by the
          // indicator, such as 3000 against a buffer of 1001.
          column->SetDataPosition(0);
        } else {
          more = PutPiece(column, text);
        }
        break;
      }
      case kKindAuthors: case kKindReaders: case kKindNames: case kKindKeyWords: case kKindText: {
        LNText texts(item);
        if (texts.GetCount() == 0 || texts[0].empty()) {
          nsfdil::SetIndicator(info, TQ_NULL_DATA);
          break;
        }
        std::string v = nsfdil::ExpandLineEnds(texts[0]);
        nsfdil::PutIntoBuffer(info, v.c_str(), 1, TQLen(v.size()));
        if (info.cType == 1) {
          // The length is capped at the buffer's: 12 bytes for a buffer of 10 are reported as 10.
          TQLen shown = TQLen(v.size()) < info.bufferLength ? TQLen(v.size()) : info.bufferLength;
          nsfdil::SetIndicator(info, shown);
        }
        more = texts.GetCount() > 1;
        break;
      }
      default:
        nsfdil::SetIndicator(info, 0);
        break;
    }
    // Value 0 has been delivered, so GetValue goes on at 1. A single-valued number column whose
    // item holds three values shows the first and flags nothing.
    if (tf->Info().multiValue || tf->GetKind() == kKindRichText) {
      column->SetmValuePos(1);
      if (more) column->SetMoreData();
    }
    return TQ_SUCCESS;
  } catch (LNSTATUS s) {
    SetNotesError(s, nsfdil::kNoString,
                  name.empty() ? std::string()
                               : nsfdil::Format("Fetch failed. Error occured while fetching field %s, DataType %s",
                                                name.c_str(), nsfdil::KindName(tf->GetKind())));
    return TQ_FAILURE;
  }
}

// Goes on in one of two ways: a multi-valued column takes the value at its value position from the
// item, read afresh at each call, and a single-valued rich-text column takes its next piece. A
// single-valued column of another kind has nothing to continue and gives TQ_NAME_NOT_FOUND.
TQLong CTQRecordSetNotes::GetValue(unsigned index) {
  CTQAccessDefNotes* def = Def();
  CTQField* column = def ? def->GetFieldFromFields(int(index)) : nullptr;
  if (!column) return TQ_FAILURE;
  tagTQFieldInfo& info = column->Info();
  tagTQFieldInfo blank;
  CTQFieldNotes standIn(Table(), blank);
  CTQFieldNotes* tf = TableFieldOf(column, standIn);
  const std::string& name = column->GetName();
  nsfdil::ThrowScope throwing;
  try {
    if (tf->Info().multiValue) {
      if (tf->GetKind() == kKindRichText) {
        column->SetmValuePos(column->GetmValuePos() + 1);
        return TQ_NO_VALUE_CONVERSION;
      }
      if (OpenDocument() != TQ_SUCCESS) return TQ_FAILURE;
      if (!m_current.HasItem(name)) return TQ_NO_MORE_ROWS;
      // Counts from zero. For the values 3 and 5, LoadColumn gave 3 and left 1 here, so the first
      // call gives 5; the next finds 2 >= 2 and ends with TQ_NO_MORE_ROWS.
      const unsigned long p = column->GetmValuePos();
      LNItem item;
      m_current.GetItem(name, &item);
      TQLong rc = TQ_SUCCESS;
      switch (tf->GetKind()) {
        case kKindNumber: {
          LNNumbers numbers(item);
          if (!item.IsType(LNITEMTYPE_NUMBERS) || LNINT(p) >= numbers.GetCount()) { rc = TQ_NO_MORE_ROWS; break; }
          double d = numbers[LNINT(p)];
          nsfdil::PutIntoBuffer(info, &d, 8, 8);
          break;
        }
        case kKindTime: {
          LNDatetimes times(item);
          if (!item.IsType(LNITEMTYPE_DATETIMES) || LNINT(p) >= times.GetCount()) { rc = TQ_NO_MORE_ROWS; break; }
          TQTimestamp ts = nsfdil::ReadTimestamp(times[LNINT(p)]);
          nsfdil::PutIntoBuffer(info, &ts, 11, sizeof ts);
          break;
        }
        case kKindAuthors: case kKindReaders: case kKindNames: case kKindKeyWords: case kKindText: {
          LNText texts(item);
          if (LNINT(p) >= texts.GetCount()) { rc = TQ_NO_MORE_ROWS; break; }
          const std::string& v = texts[LNINT(p)];
          nsfdil::PutIntoBuffer(info, v.c_str(), 1, TQLen(v.size()));
          if (info.cType == 1)
            nsfdil::SetIndicator(info, TQLen(v.size()) < info.bufferLength ? TQLen(v.size()) : info.bufferLength);
          break;
        }
        default:
          break;
      }
      column->SetmValuePos(p + 1);
      return rc;
    }
    if (tf->GetKind() != kKindRichText) return TQ_NAME_NOT_FOUND;
    if (nsfdil::MovesAsRtf(info.cType)) {
      CTQRichTextBuffer* buffer = RichTextBufferOf(name);
      if (!buffer) return TQ_NAME_NOT_FOUND;
      // The buffer still holds the RTF converted at fetch and its own read position, so the
      // document is not opened for this.
      TQLong rc = buffer->ReadPiece(info);
      if (rc == CTQRichTextBuffer::kNoMoreData) {
        column->UnSetMoreData();
        return TQ_NO_MORE_ROWS;
      }
      if (rc != TQ_SUCCESS) return RichTextFailure(*buffer);
      return TQ_SUCCESS;
    }
    if (OpenDocument() != TQ_SUCCESS) return TQ_FAILURE;
    std::string text;
    if (nsfdil::ReadRichText(m_current, name, info.cType, text) != TQ_SUCCESS) return TQ_FAILURE;
    // The text is read again for each piece and only the data position carries over. An empty text
    // ends here at once.
    if (column->GetDataPosition() >= text.size()) return TQ_NO_MORE_ROWS;
    if (PutPiece(column, text)) column->SetMoreData();
    else column->UnSetMoreData();
    return TQ_SUCCESS;
  } catch (LNSTATUS s) {
    SetNotesError(s, nsfdil::kNoString,
                  name.empty() ? std::string()
                               : nsfdil::Format("GetValue failed. Error while fetching value of %s DataType %s",
                                                name.c_str(), nsfdil::KindName(tf->GetKind())));
    return TQ_FAILURE;
  }
}

// Reports a flagged column once per loaded document, in column order: with columns 1 and 3
// flagged, the calls give 1, 3 and then TQ_NO_MORE_ROWS.
TQLong CTQRecordSetNotes::GetNeededDataColumn(unsigned& column) {
  CTQAccessDefNotes* def = Def();
  for (int i = m_lastNeeded + 1; def && i < def->GetFieldSize(); ++i) {
    CTQField* f = def->GetFieldFromFields(i);
    if (f && f->MoreData()) {
      m_lastNeeded = i;
      column = unsigned(i);
      return TQ_SUCCESS;
    }
  }
  return TQ_NO_MORE_ROWS;
}

// Leaves m_lastNeeded alone, so it can be called between steps of GetNeededDataColumn. TQ_FAILURE
// also stands for nothing left, and no error is set for it.
TQLong CTQRecordSetNotes::GetMoreData() {
  CTQAccessDefNotes* def = Def();
  for (int i = 0; def && i < def->GetFieldSize(); ++i) {
    CTQField* f = def->GetFieldFromFields(i);
    if (f && f->MoreData()) return TQ_SUCCESS;
  }
  return TQ_FAILURE;
}
