// Creating a form from a table's column list: title, document record,
// placeholder items, a body of one labelled field per column and $FIELDS.
#include <cctype>

#include "drivers/notes/nsfcdrecords.h"
#include "drivers/notes/nsfdatabase.h"
#include "drivers/notes/nsferror.h"
#include "drivers/notes/nsftable.h"
#include "foundation/ctqutils/tqresult.h"
#include "foundation/dilcore/tqsession.h"
#include "platform/notes/lmbcs.h"
#include "platform/notes/notesapi.h"

using namespace tqnotes;

namespace {

// Builds a form design note from a table's column list and saves it in the database. CreateTable
// checks the column names first, then fills one open note item by item and updates it last, so a
// failure on the way leaves no partial form behind. FillDataTypeFormat turns each column's SQL
// type into the field record's codes and a native kind, which CreateTable copies back into the
// column. The constant is the capacity given to the body writer; a body write that fails ends the
// creation with ERR_BUFFER.
constexpr size_t kBodyCapacity = 60000;

// Letters (any non-ASCII character counts as one), digits, '$', '.' and '_'.
bool ValidFieldName(const std::string& name) {
  // The loop below would accept an empty name, so it is refused here.
  if (name.empty()) return false;
  // The bytes must be unsigned: as signed chars, UTF-8 bytes would be negative, fail the 0x80 test
  // and be invalid arguments for isalnum.
  for (unsigned char c : name)
    if (!(c >= 0x80 || std::isalnum(c) || c == '$' || c == '.' || c == '_')) return false;
  return true;
}

}  // namespace

// Sets dataType and the native kind and name from info.sqlType. A use of 8 selects the codes 0, 1
// and 2 for number, time and text in place of 0x0300, 0x0400 and 0x0500; rich text has the same
// code either way. For example, sqlType 4 with use 4 gives 0x0300, kKindNumber and the number
// format 0, 1, 0, 0.
void CTQTableNotes::FillDataTypeFormat(tagTQFieldInfo& info, std::uint16_t& dataType, std::uint8_t* numberFormat,
                                       std::uint8_t* timeFormat, std::uint16_t use) {
  const bool alt = use == 8;
  auto setNumber = [&](std::uint8_t format) {
    dataType = alt ? 0 : 0x0300;
    info.nativeType = kKindNumber;
    // Either format pointer may be null; otherwise it must have room for four bytes. A format is
    // written only for its own kind, so a time column leaves numberFormat as it came.
    if (numberFormat) numberFormat[0] = 0, numberFormat[1] = format, numberFormat[2] = 0, numberFormat[3] = 0;
  };
  // structure is 0 for a date, 1 for a time and 2 for both together.
  auto setTime = [&](std::uint8_t structure) {
    dataType = alt ? 1 : 0x0400;
    info.nativeType = kKindTime;
    if (timeFormat) timeFormat[0] = 0, timeFormat[1] = 0, timeFormat[2] = 0, timeFormat[3] = structure;
  };
  switch (info.sqlType) {
    case -7: case -6: case 4: case 5: setNumber(1); break;
    case 2: case 3: case 6: case 7: case 8: setNumber(0); break;
    case 9: case 91: setTime(0); break;
    case 10: case 92: setTime(1); break;
    case 11: case 93: setTime(2); break;
    case -4: case -3: case -2: case -1:
      dataType = 0x0001;
      info.nativeType = kKindRichText;
      break;
    default:
      dataType = alt ? 2 : 0x0500;
      info.nativeType = kKindText;
      break;
  }
  info.nativeTypeName = nsfdil::KindName(info.nativeType);
}

TQLong CTQTableNotes::CreateTable() {
  CTQDatabaseNotes* db = GetNotesDatabase();
  const std::string failure = "Unable to create Notes Form " + m_tableName;
  std::string title = Utf8ToLmbcs(m_tableName);
  // The limit of 256 counts LMBCS bytes, so the name is converted before it is cut.
  title.resize(LmbcsCut(title, 256));
  NOTEHANDLE note = 0;
  // Shared error exit: records the status and closes the note if one is open. note stays 0 until
  // NSFNoteCreate succeeds, so the exit also serves the checks before it.
  auto fail = [&](STATUS s, const std::string& extra) {
    nsfdil::RecordCoreError(this, "Table", s, extra);
    if (note) NSFNoteClose(note);
    return TQ_FAILURE;
  };
  if (!db || !db->GetDBHandle()) return fail(ERR_INVALID_HANDLE, failure);

  // The columns to write, in the order they were added; implicit ones are the
  // document's own and get no field.
  std::vector<CTQFieldNotes*> columns;
  for (const std::string& name : m_fieldOrder) {
    CTQObject* obj = nullptr;
    if (IsImplicitName(name) || Fields().GetObjectA(name.c_str(), obj) != TQ_SUCCESS) continue;
    if (auto* f = dynamic_cast<CTQFieldNotes*>(obj)) columns.push_back(f);
  }
  // All names are checked before the note exists, so a bad name can return directly with nothing
  // to close.
  for (CTQFieldNotes* f : columns) {
    if (!ValidFieldName(f->GetName())) {
      nsfdil::RecordNotesError(this, "Table", 0, nsfdil::kBadFieldName, "");
      return TQ_FAILURE;
    }
  }

  STATUS s = NSFNoteCreate(db->GetDBHandle(), &note);
  if (s) return fail(s, failure);
  if ((s = NSFItemSetText(note, "$TITLE", title.data(), WORD(title.size())))) return fail(s, failure);
  std::string info = nsfdil::CdWriter::DocumentRecord();
  if ((s = NSFItemAppend(note, 0, "$Info", 5, TYPE_COMPOSITE, info.data(), DWORD(info.size())))) return fail(s, failure);
  for (CTQFieldNotes* f : columns) {
    std::string name = Utf8ToLmbcs(f->GetName());
    if ((s = NSFItemAppend(note, ITEM_PLACEHOLDER, name.data(), WORD(name.size()), TYPE_INVALID, nullptr, 0)))
      return fail(s, failure);
  }

  nsfdil::CdWriter body(kBodyCapacity);
  std::uint16_t n = 0;
  for (CTQFieldNotes* f : columns) {
    tagTQFieldInfo desc;
    f->GetFieldInfo(desc);
    nsfdil::FieldRecordLayout record;
    FillDataTypeFormat(desc, record.dataType, record.numberFormat, record.timeFormat, 4);
    record.name = Utf8ToLmbcs(f->GetName());
    // The && chain stops at the first write that fails, so no later record follows a missing one.
    bool written = body.PabDefinition(std::uint16_t(n + 1), false) && body.Paragraph() &&
                   body.PabReference(std::uint16_t(n + 1)) && body.Text("") &&
                   body.PabDefinition(std::uint16_t(n + 2), false) && body.Paragraph() &&
                   body.PabReference(std::uint16_t(n + 2)) && body.Text(record.name + ":\t\t\t") && body.Field(record);
    if (!written) return fail(ERR_BUFFER, failure);
    // Keeps the native kind and name chosen above in the column, so the table describes its fields
    // as the new form does.
    f->SetFieldInfo(desc);
    // Rich text items cannot be summary data; fields of the other kinds get the flag.
    f->SetItemFlags(desc.nativeType == kKindRichText ? 0 : ITEM_SUMMARY);
    ++n;
  }
  const std::string& bytes = body.Bytes();
  if ((s = NSFItemAppend(note, 0, "$Body", 5, TYPE_COMPOSITE, bytes.data(), DWORD(bytes.size()))))
    return fail(s, failure);

  bool first = true;
  for (CTQFieldNotes* f : columns) {
    std::string name = Utf8ToLmbcs(f->GetName());
    // The first name creates $FIELDS as a text item; each later name is appended to it as a list
    // entry.
    s = first ? NSFItemSetText(note, "$FIELDS", name.data(), WORD(name.size()))
              : NSFItemAppendTextList(note, "$FIELDS", name.data(), WORD(name.size()), TRUE);
    if (s) return fail(s, "");
    first = false;
  }

  // The class has to be set before the update, as it is what makes the saved note a form.
  WORD noteClass = NOTE_CLASS_FORM;
  NSFNoteSetInfo(note, _NOTE_CLASS, &noteClass);
  if ((s = NSFNoteUpdate(note, 0))) return fail(s, failure);
  // The note id is read after the update because a new note has none until it is stored.
  NSFNoteGetInfo(note, _NOTE_ID, &m_noteId);
  NSFNoteClose(note);
  note = 0;
  m_notesType = kDocumentForm;
  AddNotesInternalField();
  return TQ_SUCCESS;
}
