// Views as indices of forms, and the hidden views made when no view sorts a
// form as a select needs it.
#include <strings.h>

#include <cstring>

#include "drivers/notes/nsfdatabase.h"
#include "drivers/notes/nsferror.h"
#include "drivers/notes/nsfindex.h"
#include "drivers/notes/nsftable.h"
#include "foundation/ctqutils/tqresult.h"
#include "platform/notes/lmbcs.h"
#include "platform/notes/notesapi.h"

using namespace tqnotes;

namespace {

// Ties views to the forms they sort. BuildIndices goes through the view tables, lets IsIndex take
// the form from each view's selection formula and the keys from its collation, and adds an index
// to that form. CreateViewOnTable works the other way: it composes a new view note item by item,
// saves it, and then registers it both as an index of the form and as a table. Words in these
// items are stored low byte first, and OpenNote and Compiled release their handles on every
// return.
std::uint16_t GetW(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
void PutW(std::string& s, std::uint16_t v) {
  s.push_back(char(v & 0xFF));
  s.push_back(char(v >> 8));
}
void PutD(std::string& s, std::uint32_t v) {
  PutW(s, std::uint16_t(v & 0xFFFF));
  PutW(s, std::uint16_t(v >> 16));
}

// A note opened for one scope.
struct OpenNote {
  NOTEHANDLE h = 0;
  ~OpenNote() {
    if (h) NSFNoteClose(h);
  }
};

// A compiled formula held for one scope.
struct Compiled {
  FORMULAHANDLE h = 0;
  ~Compiled() {
    if (h) OSMemFree(h);
  }
};

}  // namespace

TQLong CTQDatabaseNotes::BuildIndices() {
  // The views are gathered first, so the walk over the tables has ended before GetTableDef is
  // called on the same database.
  std::vector<CTQTableNotes*> views;
  POSITION pos = nullptr;
  if (GetStartTablePosition(pos) == TQ_SUCCESS) {
    CTQTable* t = nullptr;
    while (pos && GetNextTable(pos, t) == TQ_SUCCESS) {
      auto* table = dynamic_cast<CTQTableNotes*>(t);
      if (table && table->GetTableType() == TQ_TABLE_VIEW) views.push_back(table);
    }
  }
  TQLong rc = TQ_SUCCESS;
  for (CTQTableNotes* view : views) {
    std::vector<std::string> keys;
    std::string form;
    rc = IsIndex(m_handle, view->GetNoteID(), keys, form);
    // The first view that cannot be read ends the loop; indices added before it stay with their
    // forms.
    if (rc != TQ_SUCCESS) break;
    // An empty form with TQ_SUCCESS is how IsIndex says that the view cannot serve as an index.
    if (form.empty()) continue;
    CTQTable* formTable = nullptr;
    if (GetTableDef(form.c_str(), formTable) != TQ_SUCCESS) continue;
    auto* notesForm = dynamic_cast<CTQTableNotes*>(formTable);
    // The name found in the formula may belong to a view; only forms take indices.
    if (!notesForm || notesForm->GetTableType() != TQ_TABLE_TABLE) continue;
    auto* index = new CTQIndexNotes(view->GetName(), form, keys);
    if (notesForm->AddIndexToCollection(index) != TQ_SUCCESS) delete index;
  }
  // The flag is set after a failure too, while the result still reports it.
  SetIsIndexBuilt(true);
  return rc;
}

// Returns TQ_FAILURE only when the note's items cannot be read. A readable view that is no index
// gives TQ_SUCCESS with an empty form, so the caller has to look at both.
TQLong CTQDatabaseNotes::IsIndex(DBHANDLE db, std::uint32_t noteId, std::vector<std::string>& keys,
                                 std::string& form) {
  form.clear();
  keys.clear();
  OpenNote note;
  STATUS s = NSFNoteOpen(db, noteId, 0, &note.h);
  if (s != NOERROR) {
    // OpenNote closes any handle that is not 0, so a failed open must not leave a value in it.
    note.h = 0;
    SetCError(s, "");
    return TQ_FAILURE;
  }
  BLOCKID value{};
  WORD type = 0;
  DWORD length = 0;
  if (!NSFItemIsPresent(note.h, "$Formula", 8)) return TQ_SUCCESS;  // selects every document: no form of its own
  s = NSFItemInfo(note.h, "$Formula", 8, nullptr, &type, &value, &length);
  if (s != NOERROR) {
    SetCError(s, "");
    return TQ_FAILURE;
  }
  std::string compiled;
  {
    const char* p = static_cast<const char*>(OSLockBlock(value));
    if (p && length > 2) compiled.assign(p + 2, length - 2);
    OSUnlockBlock(value);
  }
  DHANDLE textHandle = 0;
  WORD textLength = 0;
  s = NSFFormulaDecompile(compiled.data(), TRUE, &textHandle, &textLength);
  if (s != NOERROR) {
    SetCError(s, "");
    return TQ_FAILURE;
  }
  std::string text(static_cast<const char*>(OSLockObject(textHandle)), textLength);
  OSUnlockObject(textHandle);
  OSMemFree(textHandle);
  if (!bIsIndexOnRelation(LmbcsToUtf8(text), form)) {
    form.clear();
    return TQ_SUCCESS;
  }
  if (!NSFItemIsPresent(note.h, "$Collation", 10)) {
    form.clear();  // sorted by nothing: no index
    return TQ_SUCCESS;
  }
  s = NSFItemInfo(note.h, "$Collation", 10, nullptr, &type, &value, &length);
  std::string collation;
  if (s == NOERROR) {
    const char* p = static_cast<const char*>(OSLockBlock(value));
    if (p && length > 2) collation.assign(p + 2, length - 2);
    OSUnlockBlock(value);
  }
  const auto* c = reinterpret_cast<const std::uint8_t*>(collation.data());
  // The size is tested before byte 5 is read. If the read itself succeeded but the content does
  // not fit, ERR_VIEW_FORMAT takes the place of the missing status.
  if (s != NOERROR || type != TYPE_COLLATION || collation.size() < 6 || c[5] != 'D') {
    SetCError(s ? s : STATUS(ERR_VIEW_FORMAT), "");
    form.clear();
    return TQ_FAILURE;
  }
  const size_t count = GetW(c + 2);
  // Six header bytes, then seven for each descriptor, then the names: with two keys the names
  // start at 6 + 14 = 20.
  const size_t names = 6 + count * 7;
  if (names > collation.size()) {
    SetCError(ERR_VIEW_FORMAT, "");
    form.clear();
    return TQ_FAILURE;
  }
  size_t at = names;
  for (size_t i = 0; i < count; ++i) {
    const std::uint8_t* d = c + 6 + i * 7;
    const size_t nameLength = GetW(d + 5);
    if (at + nameLength > collation.size()) break;  // every length is checked against the value
    if (d[2] == 0 || d[2] == 7) {
      // Only the key's copy is limited to 32 bytes; the position below moves on by the full
      // length.
      std::string name = collation.substr(at, nameLength < 32 ? nameLength : 32);
      keys.push_back(LmbcsToUtf8(name));
    }
    // Names lie one after another in descriptor order, so the names of skipped descriptors must be
    // stepped over too, or later keys would be cut from the wrong place.
    at += nameLength;
  }
  if (keys.empty()) form.clear();
  return TQ_SUCCESS;
}

// Finds the one form a selection formula names and returns 1, or 0 when it is not of a simple
// enough shape. SELECT Form = "Order" gives Order; Form != "Order" and Form = "A" | Form = "B"
// give 0. It is a text search and not a parser, so unusual spellings are refused.
int CTQDatabaseNotes::bIsIndexOnRelation(const std::string& formula, std::string& form) {
  form.clear();
  size_t at = formula.find('@');
  // The rest of the text from the first @ must be exactly @ALL, in any case; such a view is
  // assigned to the table that bears the database's name.
  if (at != std::string::npos && strcasecmp(formula.c_str() + at, "@ALL") == 0) {
    form = GetDatabaseName();
    return 1;
  }
  size_t f = formula.find_first_of("Ff");
  // Only the first F of the text is tried: a field such as Flag before Form makes the formula
  // unsuitable.
  if (f == std::string::npos || formula.size() < f + 4 || strncasecmp(formula.c_str() + f, "Form", 4) != 0) return 0;
  // A character that is not found gives npos, which is larger than any position, so its absence
  // passes this test and the one for the exclamation mark below.
  if (formula.find('|') < f) return 0;
  size_t eq = formula.find('=', f + 4);
  if (eq == std::string::npos) return 0;
  if (formula.find('!', f + 4) < eq) return 0;
  size_t open = formula.find('"', eq + 1);
  if (open == std::string::npos) return 0;
  size_t close = formula.find('"', open + 1);
  std::string name = formula.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
  if (name.size() > 64) name.resize(64);
  const std::string rest = formula.substr(open);
  // Either character after the opening quote means alternatives, as in "A":"B", so the view is not
  // limited to one form. A form name that contains one of them is refused as well.
  if (rest.find('|') != std::string::npos || rest.find(':') != std::string::npos) return 0;
  form = name;
  return 1;
}

// Makes a view that selects the table's documents and sorts them by the given columns. viewName is
// set only on success. The column objects are changed on the way: implicit columns take a formula
// as their name.
TQLong CTQDatabaseNotes::CreateViewOnTable(CTQTableNotes* table, std::vector<CTQFieldNotes*>& columns,
                                           std::string& viewName) {
  const std::string failure = "Unable to create internal view.";
  OpenNote note;
  Compiled selection;
  std::vector<FORMULAHANDLE> columnFormulas;
  // The column formulas are plain handles in a vector with no destructor to free them, so fail and
  // the successful end both call this.
  auto freeColumns = [&] {
    for (FORMULAHANDLE h : columnFormulas) OSMemFree(h);
    columnFormulas.clear();
  };
  auto fail = [&](STATUS s, const std::string& extra) {
    freeColumns();
    SetCError(s, extra);
    return TQ_FAILURE;
  };
  STATUS s = NSFNoteCreate(m_handle, &note.h);
  if (s != NOERROR) {
    note.h = 0;
    return fail(s, failure);
  }
  WORD viewClass = NOTE_CLASS_VIEW;
  NSFNoteSetInfo(note.h, _NOTE_CLASS, &viewClass);

  std::string name;
  // Takes the first free number: for the table Order it tries ($TQOrder1), then ($TQOrder2), up to
  // 99. Only ERR_NOT_FOUND means free; any other error ends the attempt.
  for (int n = 1; n <= 99 && name.empty(); ++n) {
    std::string candidate = "($TQ" + table->GetName() + std::to_string(n) + ")";
    NOTEID existing = 0;
    STATUS found = NIFFindDesignNote(m_handle, Utf8ToLmbcs(candidate).c_str(), NOTE_CLASS_VIEW, &existing);
    if (found == ERR_NOT_FOUND) name = candidate;
    else if (found != NOERROR) return fail(found, failure);
  }
  if (name.empty()) return fail(ERR_FILE_EXISTS, failure);
  std::string title = Utf8ToLmbcs(name);
  if ((s = NSFItemSetText(note.h, "$TITLE", title.data(), WORD(title.size())))) return fail(s, failure);

  // Written in the shape bIsIndexOnRelation accepts, so that a later BuildIndices can recognise
  // the view as an index of this form.
  const std::string selectText = Utf8ToLmbcs("SELECT Form =\"" + table->GetName() + "\"");
  WORD selectLength = 0;
  if ((s = NSFFormulaCompile(nullptr, 0, selectText.data(), WORD(selectText.size()), &selection.h, &selectLength,
                             nullptr, nullptr, nullptr, nullptr, nullptr))) {
    selection.h = 0;
    return fail(s, "");
  }

  std::string format;
  format.push_back(1);
  format.push_back(0);
  PutW(format, std::uint16_t(columns.size()));
  PutW(format, 0);
  PutW(format, 10);
  PutW(format, 0);
  std::string namesArea, collationNames, descriptors;
  for (CTQFieldNotes* column : columns) {
    std::string item = column->GetName();
    // These columns are not items of the document, so a formula computes their values.
    if (strcasecmp(item.c_str(), "UNID") == 0) item = "@Text(@DocumentUniqueID)";
    else if (strcasecmp(item.c_str(), "$Modified") == 0) item = "@Modified";
    else if (strcasecmp(item.c_str(), "$CREATION_DATE") == 0) item = "@Created";
    column->Info().name = item;
    const std::string lmbcs = Utf8ToLmbcs(item);
    if (lmbcs.size() > 256) return fail(ERR_BUFFER, failure);
    FORMULAHANDLE columnFormula = 0;
    WORD formulaLength = 0;
    if ((s = NSFFormulaCompile(lmbcs.data(), WORD(lmbcs.size()), lmbcs.data(), WORD(lmbcs.size()), &columnFormula,
                               &formulaLength, nullptr, nullptr, nullptr, nullptr, nullptr)))
      return fail(s, failure);
    // Stored right after compiling, so that each later failure frees it.
    columnFormulas.push_back(columnFormula);
    // The selection formula must know the column's item and formula for the view to have their
    // values, so both are added to it for each column.
    if ((s = NSFFormulaSummaryItem(selection.h, lmbcs.data(), WORD(lmbcs.size())))) return fail(s, failure);
    if ((s = NSFFormulaMerge(columnFormula, selection.h))) return fail(s, failure);
    std::string compiledColumn(static_cast<const char*>(OSLockObject(columnFormula)), formulaLength);
    OSUnlockObject(columnFormula);

    const long direction = column->Info().sortDirection;
    std::string record;
    PutW(record, 0x4356);
    PutW(record, direction == 1 ? 1 : direction == 2 ? 5 : 0);
    PutW(record, std::uint16_t(lmbcs.size()));
    PutW(record, std::uint16_t(lmbcs.size()));
    PutW(record, std::uint16_t(compiledColumn.size()));
    PutW(record, 0);
    PutW(record, 20);
    PutD(record, 0x0A000001);
    PutW(record, 0);
    // Twenty bytes are written so far. Filling up to 32 fixes the record's size and makes the
    // offsets 20 to 31 used below valid.
    record.resize(32, '\0');
    std::uint16_t dataType = 0x0500;
    if (column->GetKind() == kKindNumber) {
      dataType = 0x0300;
      record[20] = char(column->Info().scale);
    } else if (column->GetKind() == kKindTime) {
      dataType = 0x0400;
      const short t = column->Info().sqlType;
      // The ODBC date types 9 and 91 give 0, the time types 10 and 92 give 1, and everything else
      // gives 2.
      record[27] = char(t == 9 || t == 91 ? 0 : t == 10 || t == 92 ? 1 : 2);
    }
    record[28] = char(dataType & 0xFF);
    record[29] = char(dataType >> 8);
    record[30] = 0x00;
    record[31] = 0x20;
    format += record;
    // The texts follow in the order of the three lengths in the record and are found by adding
    // those up. They are kept apart until the loop ends because all records must come before the
    // first text.
    namesArea += lmbcs + lmbcs + compiledColumn;

    descriptors.push_back(char(direction == 1 ? 0 : 1));
    descriptors.push_back('f');
    descriptors.push_back(0);
    // The offset of this name within the names, taken before the name is appended: for Name and
    // City the offsets are 0 and 4.
    PutW(descriptors, std::uint16_t(collationNames.size()));
    PutW(descriptors, std::uint16_t(lmbcs.size()));
    collationNames += lmbcs;
  }
  format += namesArea;
  std::string trailer;
  PutW(trailer, 38);
  PutW(trailer, 1);
  PutW(trailer, 0);
  PutD(trailer, 0x0A000101);
  PutD(trailer, 0x0A000001);
  PutD(trailer, 0x0A000001);
  // The trailer's first word states its size, 38, so the 18 bytes written are filled up to that.
  trailer.resize(38, '\0');
  format += trailer;
  // A view with too many columns or too long formulas ends here, before the note is saved.
  if (format.size() > 0xFFFF) return fail(ERR_BUFFER, failure);

  WORD selectionSize = 0;
  // The merges made the selection formula longer, so selectLength from the first compile no longer
  // holds and the size is asked again.
  if ((s = NSFFormulaGetSize(selection.h, &selectionSize))) return fail(s, failure);
  std::string selectionBytes(static_cast<const char*>(OSLockObject(selection.h)), selectionSize);
  OSUnlockObject(selection.h);
  if ((s = NSFItemAppend(note.h, ITEM_SUMMARY, "$Formula", 8, TYPE_FORMULA, selectionBytes.data(),
                         DWORD(selectionBytes.size()))))
    return fail(s, failure);
  if ((s = NSFItemAppend(note.h, ITEM_SUMMARY, "$ViewFormat", 11, TYPE_VIEW_FORMAT, format.data(),
                         DWORD(format.size()))))
    return fail(s, failure);
  std::string collation;
  // The total counts header, descriptors and names: for Name and City 6 + 14 + 8 = 28. It is the
  // layout IsIndex reads back, including the D at byte 5. The type word is not part of it, since
  // NSFItemAppend takes the type separately.
  PutW(collation, std::uint16_t(6 + descriptors.size() + collationNames.size()));
  PutW(collation, std::uint16_t(columns.size()));
  collation.push_back(0);
  collation.push_back('D');
  collation += descriptors + collationNames;
  if ((s = NSFItemAppend(note.h, ITEM_SUMMARY, "$Collation", 10, TYPE_COLLATION, collation.data(),
                         DWORD(collation.size()))))
    return fail(s, failure);
  // Until this update the note exists only in memory, so the failures above leave no half-made
  // view in the database.
  if ((s = NSFNoteUpdate(note.h, 0))) return fail(s, failure);
  freeColumns();

  auto* index = new CTQIndexNotes(name, table->GetName());
  for (CTQFieldNotes* column : columns) index->AddKeyName(column->GetName());
  // A refused index is deleted, but the view is already saved and its name is still returned.
  if (table->AddIndexToCollection(index) != TQ_SUCCESS) delete index;
  // The new view is a table of the database too, as a later run finds it.
  auto* viewTable = new CTQTableNotes(this, name.c_str(), nullptr, TQ_TABLE_VIEW, 0);
  // The table is made with note id 0, so its kind is set here and not read from a note.
  viewTable->SetNotesTableType(kView);
  if (Tables().AddObject(name.c_str(), viewTable) != TQ_SUCCESS) delete viewTable;
  viewName = name;
  return TQ_SUCCESS;
}
