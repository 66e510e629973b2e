// Documents as rows (documents.h): reading a note's items into column values,
// the internal columns, and writing rows back as notes.
// The Notes headers come first: the ODBC headers define BOOL as a macro.
#include "notesodbc/driver/notes/documents.h"
#include "notesodbc/driver/notes/notes_access.h"
#include "notesodbc/driver/notes/text_list.h"

#include "platform/notes/lmbcs.h"
#include "platform/notes/note_batch.h"
#include "platform/notes/notesapi.h"

#include <algorithm>
#include <cstring>

#include "notesodbc/driver/driver.h"
#include "notesodbc/driver/notes/datetime.h"
#include "notesodbc/engine/values.h"

namespace tqnsql {

using namespace tqnotes;

namespace {

// An item type handled like TYPE_COMPOSITE: its bytes are not decoded here, and the readers hand
// such an item to RichTextToSlot instead of ItemToValue.
constexpr WORD kRichOther = 0x0700;
constexpr size_t kFormNameMax = 65;

// Writes the low byte first whatever the host's byte order, so 0x0102 is stored as 02 01.
// WriteValue builds the count and the lengths of a text list with it.
void PutW(std::string& s, WORD w) {
  s.push_back(char(w & 0xFF));
  s.push_back(char(w >> 8));
}

// Without a connection there are no configured limits, and 254 stands in. Callers use the result
// as a byte count of UTF-8 text.
size_t VarcharLimit(const IsamContext& ctx) {
  return ctx.connection ? ctx.connection->limits.maxVarcharLen : 254;
}
// The text limit of a column: LONG VARCHAR columns hold the longer texts.
size_t TextLimit(const IsamContext& ctx, int16_t sqlType) {
  if (sqlType == SQL_LONGVARCHAR && ctx.connection) return ctx.connection->limits.maxLongVarcharLen;
  return VarcharLimit(ctx);
}

// LMBCS to the platform text, NUL paragraph separators read as CR LF, cut to
// at most limit bytes at a character boundary.
std::string ReadingText(std::string_view lmbcs, size_t limit) {
  std::string utf8 = LmbcsToUtf8(lmbcs);
  std::string out;
  out.reserve(utf8.size());
  for (char c : utf8) {
    if (c == '\0') out += "\r\n";
    else out += c;
  }
  // The cut comes last because each NUL has grown into two bytes: 10 bytes of text with one NUL
  // become 11, and the limit applies to those 11.
  out.resize(Utf8Cut(out, limit));
  return out;
}


// The first element of a number or time list (4-byte header, then 8-byte
// elements); false when the list is empty or shorter than it says.
bool FirstOfRange(const std::string& v, void* out8) {
  // Twelve bytes are the least that hold the header and one element. The element count is the
  // header's first word, so a stored count of zero is refused even when bytes follow.
  if (v.size() < 4 + 8 || StoredWord(reinterpret_cast<const BYTE*>(v.data())) == 0) return false;
  std::memcpy(out8, v.data() + 4, 8);
  return true;
}

// Entries joined by ";": a further entry is joined while the text so far plus
// one stays below the limit; an entry that does not fit is cut and ends it.
std::string JoinEntries(const std::vector<std::string>& entries, size_t limit) {
  std::string out;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) {
      // The test runs before the separator is added, so the text does not end in a bare ";" for
      // want of room. With entries "ab" and "cd", limit 5 gives "ab;cd", limit 4 gives "ab;c" and
      // limit 3 gives "ab".
      if (out.size() + 1 >= limit) break;
      out += ';';
    }
    // This cannot wrap below zero: a whole entry is appended only when it fits, and a separator
    // only while it leaves at least one byte.
    size_t room = limit - out.size();
    if (entries[i].size() > room) {
      out.append(entries[i], 0, Utf8Cut(entries[i], room));
      break;
    }
    out += entries[i];
  }
  return out;
}

// Lets Notes format the number with its default settings, then converts and cuts the result. The
// call is told 80 bytes of an 81-byte zeroed buffer, so a terminating NUL remains. On failure *out
// is left as it was.
bool NumberText(double d, size_t limit, std::string* out) {
  char buf[81] = {0};
  WORD len = 0;
  if (ConvertFLOATToText(nullptr, nullptr, &d, buf, 80, &len) != NOERROR) return false;
  *out = LmbcsToUtf8(std::string_view(buf, strnlen(buf, len)));
  out->resize(Utf8Cut(*out, limit));
  return true;
}

// Accepts a text only when the whole of it is a number. Empty text and text over 80 bytes are
// refused before the conversion is tried, and *d is set only on success.
bool TextNumber(const std::string& lmbcs, double* d) {
  if (lmbcs.empty() || lmbcs.size() > 80) return false;
  std::string text = lmbcs;
  char* p = text.data();
  NUMBER n = 0;
  if (ConvertTextToFLOAT(nullptr, nullptr, &p, WORD(text.size()), &n) != NOERROR) return false;
  while (p < text.data() + text.size() && *p == ' ') ++p;
  // The conversion moves p past what it has read. After trailing blanks are skipped, anything left
  // means the text was not just a number: "12 " passes, "12 kg" does not.
  if (p != text.data() + text.size()) return false;
  *d = n;
  return true;
}

// An item's type and the bytes after its type word; false when it is absent
// or holds nothing after its type word.
bool ReadItem(NOTEHANDLE note, const std::string& name, WORD* type, std::string* bytes) {
  // Works on the first item of that name. The outputs are set only on success, and the bytes are a
  // copy that stays valid after the item's block is unlocked.
  BLOCKID item{}, value{};
  DWORD len = 0;
  WORD t = 0;
  std::string lname = Utf8ToLmbcs(name);
  if (lname.size() > MAX_ITEM_NAME) return false;
  if (NSFItemInfo(note, lname.data(), WORD(lname.size()), &item, &t, &value, &len) != NOERROR) return false;
  // The length includes the two-byte type word, so a length of 2 is an item without data. Such an
  // item is reported like an absent one, and its column becomes NULL.
  if (len <= 2) return false;
  const BYTE* p = static_cast<const BYTE*>(OSLockBlock(value));
  if (!p) return false;
  bytes->assign(reinterpret_cast<const char*>(p + 2), len - 2);
  OSUnlockBlock(value);
  *type = t;
  return true;
}

// The note's Form item as platform text (at most 65 characters); false when
// the note has none.
bool FormOf(NOTEHANDLE note, size_t limit, std::string* form) {
  // Three bytes are allowed for each of the 65 characters because an LMBCS character can take that
  // many; the last byte stays zero.
  char buf[kFormNameMax * 3 + 1] = {0};
  // Presence is tested apart from the text because a length of zero alone would not tell an empty
  // Form item, which returns true with empty text, from a missing one.
  if (!NSFItemIsPresent(note, "Form", 4)) return false;
  WORD n = NSFItemGetText(note, "Form", buf, sizeof buf - 1);
  std::string text = LmbcsToUtf8(std::string_view(buf, n));
  text.resize(Utf8Cut(text, std::min(limit, kFormNameMax)));
  *form = text;
  return true;
}

// A formula's first value as an item value: the item type and its bytes.
void FormulaAsItem(const FormulaValue& v, WORD* type, std::string* bytes) {
  *type = v.type;
  // The bytes take the layout ReadItem returns, without a type word, so ItemToValue and
  // NSFItemAppend can treat formula results and stored items alike.
  if (v.type == TYPE_NUMBER) bytes->assign(reinterpret_cast<const char*>(&v.number), 8);
  else if (v.type == TYPE_TIME) bytes->assign(reinterpret_cast<const char*>(&v.time), 8);
  else *bytes = v.text;
}

// Evaluates a formula into an item value; false when it fails.
bool EvalInto(IsamContext& ctx, NOTEHANDLE note, const std::string& formula, WORD* type, std::string* bytes) {
  FormulaValue v;
  size_t limit = std::max<size_t>(VarcharLimit(ctx), TextLimit(ctx, SQL_LONGVARCHAR));
  // A result of type 0 carries no value and counts as a failure. The limits are tripled because
  // they are set in UTF-8 bytes while the formula yields LMBCS, in which a character can take
  // three bytes.
  if (IsamEvalFormula(note, formula, false, limit * 3, VarcharLimit(ctx) * 3, &v) != 0 || v.type == 0) return false;
  FormulaAsItem(v, type, bytes);
  return true;
}

// The empty text reads as NULL whatever its source (note, summary, formula).
bool EmptyItem(WORD type, const std::string& bytes) {
  // Types other than a text list are empty only when they have no bytes at all. A list is empty
  // when all its entries are, so a list of two empty strings reads as NULL.
  if (bytes.empty()) return true;
  if (type != TYPE_TEXT_LIST) return false;
  std::vector<std::string_view> entries;
  // A list that cannot be split is not called empty. It goes on to ItemToValue, which fails to
  // split it as well and leaves the column NULL.
  if (!SplitTextList(bytes, &entries)) return false;
  for (auto e : entries)
    if (!e.empty()) return false;
  return true;
}

// A rich-text item as platform text for a column.
void RichTextToSlot(IsamContext& ctx, NOTEHANDLE note, const std::string& name, FieldInfo& f) {
  f.value.SetNull();
  // Rich text has no number or date reading, so a column of another type stays NULL.
  if (!IsCharType(f.dataType)) return;
  size_t limit = TextLimit(ctx, f.dataType);
  std::string lname = Utf8ToLmbcs(name);
  // The size is passed on as a WORD, which caps the buffer at 65535 bytes. A limit of 254 gives
  // 763 bytes: three for each unit of the limit and one for the terminator.
  std::string buf(std::min<size_t>(limit * 3 + 1, 65535), '\0');
  WORD n = NSFItemConvertToText(note, lname.c_str(), buf.data(), WORD(buf.size()), ';');
  std::string text = LmbcsToUtf8(std::string_view(buf.data(), strnlen(buf.data(), n)));
  text.resize(Utf8Cut(text, limit));
  if (!text.empty()) f.value.SetText(std::move(text));
}

// Internal columns that hold a number may be declared as text; those get the number formatted
// instead of a numeric value.
void SetCount(FieldInfo& f, double d) {
  if (IsNumericType(f.dataType)) f.value.SetNumber(d);
  else f.value.SetText(FormatFloat(d, false));
}

// Closes a note opened here on every path.
struct NoteGuard {
  // The destructor drops the status of closing, so functions that must report it call Close() on
  // their success path. Close() zeroes h, which keeps the destructor from closing again. Setting h
  // to 0 by hand gives the note away without closing it.
  NOTEHANDLE h = 0;
  ~NoteGuard() {
    if (h) NSFNoteClose(h);
  }
  STATUS Close() {
    STATUS s = h ? NSFNoteClose(h) : STATUS(NOERROR);
    h = 0;
    return s;
  }
};

}  // namespace

namespace {

// A sealed note is read decrypted, however it was opened.
void DecryptIfSealed(NOTEHANDLE h) {
  // The result of the decryption is not passed on: the note counts as opened either way, and the
  // caller receives its handle.
  BOOL isSigned = FALSE, isSealed = FALSE;
  if (NSFNoteIsSignedOrSealed(h, &isSigned, &isSealed) && isSealed) NSFNoteDecrypt(h, 0, nullptr);
}

// Several notes in one read of the database, each as IsamOpenNote leaves it.
STATUS OpenNotesTogether(DBHANDLE db, const std::vector<NOTEID>& ids, std::vector<NOTEHANDLE>* handles) {
  // Handles match ids by position, which is how the callers pair them again afterwards.
  handles->assign(ids.size(), 0);
  if (STATUS s = NSFNoteOpenBatch(db, ids.data(), DWORD(ids.size()), handles->data())) return s;
  for (NOTEHANDLE h : *handles) DecryptIfSealed(h);
  return NOERROR;
}

}  // namespace

// On success the caller owns the handle and has to close it, usually through a NoteGuard. On
// failure *note is not touched.
STATUS IsamOpenNote(DBHANDLE db, NOTEID id, NOTEHANDLE* note) {
  NOTEHANDLE h = 0;
  if (STATUS s = NSFNoteOpen(db, id, 0, &h)) return s;
  DecryptIfSealed(h);
  *note = h;
  return NOERROR;
}

// The reverse of what ReadingText does on the way out. Each CR LF pair shrinks to one NUL, so the
// four bytes of "a", CR, LF, "b" become three; a lone CR or LF is kept. WriteValue runs it on text
// already converted to LMBCS.
void LineBreaksToNotes(std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += '\0';
      ++i;
    } else {
      out += text[i];
    }
  }
  text = std::move(out);
}

// A column whose type is in none of the three groups is reported as not null, whatever its value
// slot says.
bool IsValueNull(const FieldInfo& f) {
  if (IsCharType(f.dataType) || IsDateTimeType(f.dataType) || IsNumericType(f.dataType)) return f.value.null;
  return false;
}

// The column's type picks the branch and the item's type picks the conversion within it. The slot
// is set to NULL first, so each early return for short data, an unsupported pairing or a failed
// conversion leaves NULL and reports no error.
void ItemToValue(IsamContext& ctx, const std::string& v, uint16_t type, EngineValue& slot, int16_t sqlType) {
  slot.SetNull();
  size_t limit = TextLimit(ctx, sqlType);
  std::string text;
  if (IsCharType(sqlType)) {
    switch (type) {
      case TYPE_TEXT: text = ReadingText(v, limit); break;
      case TYPE_TEXT_LIST: {
        std::vector<std::string_view> entries;
        if (!SplitTextList(v, &entries)) return;
        std::vector<std::string> native;
        for (auto e : entries) native.push_back(ReadingText(e, limit));
        text = JoinEntries(native, limit);
        break;
      }
      case TYPE_NUMBER: {
        double d = 0;
        if (v.size() < 8) return;
        std::memcpy(&d, v.data(), 8);
        if (!NumberText(d, limit, &text)) return;
        break;
      }
      case TYPE_NUMBER_RANGE:
      case TYPE_TIME_RANGE: {
        // Every element, joined as a text list would be.
        if (v.size() < 4) return;
        size_t n = StoredWord(reinterpret_cast<const BYTE*>(v.data()));
        // The stored count is checked against the actual bytes before any element is read: 3
        // elements need 4 + 3 * 8 = 28 bytes.
        if (4 + n * 8 > v.size()) return;
        std::vector<std::string> parts;
        for (size_t i = 0; i < n; ++i) {
          std::string part;
          if (type == TYPE_NUMBER_RANGE) {
            double d = 0;
            std::memcpy(&d, v.data() + 4 + i * 8, 8);
            // One element that cannot be converted makes the whole column NULL; no partial list is
            // returned.
            if (!NumberText(d, limit, &part)) return;
          } else {
            TIMEDATE t{};
            std::memcpy(&t, v.data() + 4 + i * 8, 8);
            if (TimeToSqlText(t, sqlType, &part) != 0) return;
          }
          parts.push_back(part);
        }
        text = JoinEntries(parts, limit);
        break;
      }
      case TYPE_TIME: {
        TIMEDATE t{};
        if (v.size() < 8) return;
        std::memcpy(&t, v.data(), 8);
        if (TimeToSqlText(t, sqlType, &text) != 0) return;
        break;
      }
      default: return;
    }
    // Text that comes out empty is left as NULL, in line with EmptyItem.
    if (!text.empty()) slot.SetText(std::move(text));
    return;
  }
  // A date column takes one value, so a time list gives its first element. Text and numbers go
  // through LocalToSqlText, which parses them as a locally written date; what it rejects stays
  // NULL.
  if (IsDateTimeType(sqlType)) {
    TIMEDATE t{};
    switch (type) {
      case TYPE_TIME:
        if (v.size() < 8) return;
        std::memcpy(&t, v.data(), 8);
        break;
      case TYPE_TIME_RANGE:
        if (!FirstOfRange(v, &t)) return;
        break;
      case TYPE_TEXT: {
        std::string local = LmbcsToUtf8(v);
        if (local.empty() || LocalToSqlText(local, sqlType, &text) != 0) return;
        slot.SetText(std::move(text));
        return;
      }
      case TYPE_NUMBER: {
        double d = 0;
        if (v.size() < 8) return;
        std::memcpy(&d, v.data(), 8);
        std::string local;
        // The number is first written out as text, so it is accepted only where those digits can
        // be read as a date or time.
        if (!NumberText(d, 80, &local) || LocalToSqlText(local, sqlType, &text) != 0) return;
        slot.SetText(std::move(text));
        return;
      }
      default: return;
    }
    if (TimeToSqlText(t, sqlType, &text) == 0) slot.SetText(std::move(text));
    return;
  }
  if (IsNumericType(sqlType)) {
    double d = 0;
    switch (type) {
      case TYPE_NUMBER:
        if (v.size() < 8) return;
        std::memcpy(&d, v.data(), 8);
        break;
      case TYPE_NUMBER_RANGE:
        if (!FirstOfRange(v, &d)) return;
        break;
      case TYPE_TEXT:
        if (!TextNumber(v, &d)) return;
        break;
      case TYPE_TIME: {
        TIMEDATE t{};
        if (v.size() < 8) return;
        std::memcpy(&t, v.data(), 8);
        // The time is formatted as a timestamp and that text must then parse in full as a number,
        // or the column stays NULL. TextNumber expects LMBCS, hence the conversion back.
        if (TimeToSqlText(t, SQL_TIMESTAMP, &text) != 0 || !TextNumber(Utf8ToLmbcs(text), &d)) return;
        break;
      }
      default: return;
    }
    slot.SetNumber(d);
  }
}

// True means the column is settled, with a value or with NULL. False means the name is not
// internal, or the note or its form could not be read; callers then go on to read the column as an
// ordinary item. The note handle may be 0.
bool IsamInternalColumn(IsamContext& ctx, const RowSource& source, NOTEID id, NOTEHANDLE note, FieldInfo& f,
                        const std::string& table) {
  const std::string& name = f.fieldName;
  if (name == "NoteID") {
    SetCount(f, double(id));
    return true;
  }
  // This check comes before any open, so ordinary column names cost no read of the note.
  bool readsNote = name == "$REF" || name == "$FILE" || name == "Form" || name == "FormType" ||
                   name == "$Created" || name == "$Modified";
  if (!readsNote) return false;
  // Outside views and response levels, a row of a named table has that table's name as its form,
  // so the Form column can be answered without the note. In the other cases the form has to be
  // read from the document.
  bool fromForm = source.levelled || source.responseLevel || table.empty();
  if (name == "Form" && !fromForm) {
    f.value.SetText(table);
    return true;
  }
  NoteGuard own;
  // With a levelled source or a response level the note is opened here even if the caller passed a
  // handle. The guard closes that second handle on return and leaves the caller's alone.
  if (source.levelled || source.responseLevel || !note) {
    if (IsamOpenNote(ctx.database, id, &own.h) != NOERROR) return false;
    note = own.h;
  }
  size_t limit = VarcharLimit(ctx);
  if (name == "$REF") {
    WORD type = 0;
    std::string v;
    NOTEID parent = 0;
    // The item holds a count word followed by the UNIDs of the parents. ReadItem has removed the
    // type word, so the first UNID starts at offset 2, and at least 2 + 16 = 18 bytes are needed.
    if (ReadItem(note, "$REF", &type, &v) && v.size() >= 2 + sizeof(UNID) && StoredWord(
            reinterpret_cast<const BYTE*>(v.data())) > 0) {
      UNID unid{};
      std::memcpy(&unid, v.data() + 2, sizeof unid);
      NOTEID found = 0;
      // The UNID is translated to the note ID in this database. A parent that is not found, or is
      // only a deletion stub, leaves 0, so the column holds 0 instead of NULL for a document
      // without a usable parent.
      if (NSFDbGetNoteInfoByUNID(ctx.database, &unid, &found, nullptr, nullptr, nullptr) == NOERROR &&
          !(found & RRV_DELETED))
        parent = found;
    }
    SetCount(f, double(parent));
  } else if (name == "$FILE") {
    // A note has one $FILE item for each attachment, all under the same name, so the items are
    // counted one by one.
    int count = 0;
    BLOCKID item{}, prev{};
    if (NSFItemInfo(note, "$FILE", 5, &item, nullptr, nullptr, nullptr) == NOERROR) {
      ++count;
      prev = item;
      while (NSFItemInfoNext(note, prev, "$FILE", 5, &item, nullptr, nullptr, nullptr) == NOERROR) {
        ++count;
        // The next search starts after prev. Without this step the same item would be found again
        // and the loop would not end.
        prev = item;
      }
    }
    SetCount(f, count);
  } else if (name == "Form") {
    std::string form;
    if (!FormOf(note, limit, &form)) return false;
    f.value.SetText(form);
  } else if (name == "FormType") {
    std::string form;
    int rel = -1;
    // The form's name is looked up in the catalog. With no form, no connection or no matching
    // relation, rel stays -1 and the column is NULL.
    if (FormOf(note, limit, &form) && ctx.connection) rel = ctx.connection->catalog.FindRelation(form);
    f.value.SetNull();
    if (rel >= 0 && ctx.connection->catalog.relations[rel].relType == 'F') {
      // Indexed by formKind: 0 is a document, 1 a response to a document, 2 a response to a
      // response. A kind above 2 leaves NULL, which also keeps the index inside the array.
      static const char* kinds[] = {"Document", "Response to document", "Response to response"};
      uint8_t kind = ctx.connection->catalog.relations[rel].formKind;
      if (kind <= 2) f.value.SetText(kinds[kind]);
    }
  } else if (name == "$Created") {
    FormulaValue v;
    std::string text;
    f.value.SetNull();
    // The creation time is obtained through the formula language, while the modified time below is
    // read from the note's header. Both are returned as timestamp text.
    if (IsamEvalFormula(note, "@Created", false, 80, 80, &v) == 0 && v.type == TYPE_TIME &&
        TimeToSqlText(v.time, SQL_TIMESTAMP, &text) == 0)
      f.value.SetText(text);
  } else {
    TIMEDATE t{};
    std::string text;
    NSFNoteGetInfo(note, _NOTE_MODIFIED, &t);
    f.value.SetNull();
    if (TimeToSqlText(t, SQL_TIMESTAMP, &text) == 0) f.value.SetText(text);
  }
  return true;
}

namespace {

// An item's value in a summary (an ITEM_TABLE) by its UTF-8 name; false when
// the summary has no item of that name.
bool SummaryValue(const void* summary, const std::string& name, WORD* type, std::string* bytes) {
  // A plain ASCII name is its own LMBCS form (0x14 aside).
  bool plain = std::all_of(name.begin(), name.end(), [](char c) { return (unsigned char)c < 0x80 && c != 0x14; });
  // Most lookups can skip this conversion. 0x14 is excluded because LMBCS uses that byte as a
  // prefix for Unicode characters.
  std::string converted = plain ? std::string() : Utf8ToLmbcs(name);
  const std::string& lname = plain ? name : converted;
  const BYTE* value = nullptr;
  WORD len = 0;
  if (lname.size() > MAX_ITEM_NAME || !NSFLocateSummaryValuePtr(summary, lname.c_str(), &value, &len, type))
    return false;
  // The pointer leads into the summary, so the bytes are copied out. The type was returned
  // separately and the value starts at once, unlike in ReadItem, where a type word has to be
  // skipped.
  bytes->assign(reinterpret_cast<const char*>(value), len);
  return true;
}

// The columns of a document a formula search found, from the summary it
// was found with; the note is opened only for what the summary cannot give
// (an item it lacks, a computed column, rich text, a column of the note's
// header).
int SearchSummaryValues(IsamContext& ctx, RowSource& source, const std::string& table, NOTEID id,
                        const FieldList& fields) {
  NoteGuard note;
  bool opened = false;
  // Opens the note at the first need and reuses the handle for later columns. A failure records
  // the Notes error here, so the callers just return -1.
  auto open = [&]() {
    if (!opened) {
      opened = true;
      if (STATUS s = IsamOpenNote(ctx.database, id, &note.h)) {
        note.h = 0;
        IsamNotesError(ctx, s);
      }
    }
    return note.h != 0;
  };
  for (FieldInfo* f : fields) {
    f->value.SetNull();
    // The handle is still 0 if no earlier column needed the note; IsamInternalColumn then opens
    // one for itself when it has to.
    if (IsamInternalColumn(ctx, source, id, note.h, *f, table)) continue;
    WORD type = 0;
    std::string bytes;
    bool found = false;
    if (f->computed) {
      if (!open()) return -1;
      found = EvalInto(ctx, note.h, f->defaultValue, &type, &bytes);
    } else {
      found = SummaryValue(source.searchSummary, f->fieldName, &type, &bytes);
      if (!found) {
        if (!open()) return -1;
        found = ReadItem(note.h, f->fieldName, &type, &bytes);
      }
    }
    if (!found || EmptyItem(type, bytes)) continue;
    // The bytes of rich text cannot be turned into text here, so even when the summary supplied
    // the item, the conversion is done on the opened note.
    if (type == TYPE_COMPOSITE || type == kRichOther) {
      if (!open()) return -1;
      RichTextToSlot(ctx, note.h, f->fieldName, *f);
      continue;
    }
    ItemToValue(ctx, bytes, type, f->value, f->dataType);
  }
  // Closed explicitly so that a failure is reported. If the note was not opened, Close() returns
  // NOERROR.
  if (STATUS s = note.Close()) {
    IsamNotesError(ctx, s);
    return -1;
  }
  return 0;
}

}  // namespace

// Fills the columns of one row from the cheapest source available: the view entry's summary, the
// summary of a formula search, or the note itself. Returns 0, or -1 with the error recorded; a
// column without a usable value is NULL and is no error.
int IsamGetRowValues(IsamContext& ctx, RowSource& source, const std::string& table, NOTEID id,
                     const FieldList& fields) {
  if (!ctx.database) {
    IsamDriverError(ctx, 61671);
    return -1;
  }
  // The view's own summary serves only for a levelled source that is neither at a response level
  // nor read in descending order. Otherwise the values come from the note, or from a search
  // summary if the source is not levelled.
  bool fromSummary = source.levelled && !source.responseLevel && !source.descending && source.summary;
  if (!fromSummary && source.searchSummary && !source.levelled) return SearchSummaryValues(ctx, source, table, id, fields);
  NoteGuard note;
  if (!fromSummary) {
    if (STATUS s = IsamOpenNote(ctx.database, id, &note.h)) {
      IsamNotesError(ctx, s);
      return -1;
    }
  }
  for (FieldInfo* f : fields) {
    f->value.SetNull();
    if (IsamInternalColumn(ctx, source, id, note.h, *f, table)) continue;
    WORD type = 0;
    std::string bytes;
    bool found = false;
    if (!fromSummary) {
      // When a view is read in descending order its summary is not used, so the column's value is
      // worked out again: itemName holds a formula and is evaluated on the note.
      if (source.levelled && source.descending && !f->itemName.empty())
        found = EvalInto(ctx, note.h, f->itemName, &type, &bytes);
      else if (f->computed)
        found = EvalInto(ctx, note.h, f->defaultValue, &type, &bytes);
      else
        found = ReadItem(note.h, f->fieldName, &type, &bytes);
    } else {
      found = SummaryValue(source.summary, f->fieldName, &type, &bytes);
      if (!found) {
        // The note is opened only once the summary lacks an item. Failing to open it is not an
        // error in this branch: the column stays NULL and the next one that needs the note tries
        // again.
        if (!note.h && IsamOpenNote(ctx.database, id, &note.h) != NOERROR) note.h = 0;
        if (note.h)
          found = f->itemName.empty() ? ReadItem(note.h, f->fieldName, &type, &bytes)
                                      : EvalInto(ctx, note.h, f->itemName, &type, &bytes);
      }
    }
    if (!found || EmptyItem(type, bytes)) continue;
    if (type == TYPE_COMPOSITE || type == kRichOther) {
      if (!note.h && IsamOpenNote(ctx.database, id, &note.h) != NOERROR) {
        note.h = 0;
        continue;
      }
      RichTextToSlot(ctx, note.h, f->fieldName, *f);
      continue;
    }
    ItemToValue(ctx, bytes, type, f->value, f->dataType);
  }
  if (STATUS s = note.Close()) {
    IsamNotesError(ctx, s);
    return -1;
  }
  return 0;
}

bool IsamViewFormula(IsamContext& ctx, RowSource& source, const std::string& view, std::string* formula) {
  if (source.viewFormulaKnown) {
    *formula = source.viewFormula;
    return true;
  }
  NOTEID viewId = 0;
  std::string lname = Utf8ToLmbcs(view);
  if (STATUS s = NIFFindDesignNote(ctx.database, lname.c_str(), NOTE_CLASS_VIEW, &viewId)) {
    IsamNotesError(ctx, s);
    return false;
  }
  NoteGuard note;
  // This and the later failures record no error themselves; IsamGetOpenedNoteValues supplies
  // ERR_NOT_FOUND when none is present.
  if (IsamOpenNote(ctx.database, viewId, &note.h) != NOERROR) return false;
  BLOCKID item{}, value{};
  DWORD len = 0;
  WORD type = 0;
  if (NSFItemInfo(note.h, "$Formula", 8, &item, &type, &value, &len) != NOERROR || len <= 2) return false;
  const BYTE* p = static_cast<const BYTE*>(OSLockBlock(value));
  if (!p) return false;
  DHANDLE text = 0;
  WORD textLen = 0;
  STATUS s = NSFFormulaDecompile(p + 2, TRUE, &text, &textLen);
  // Unlocked before the status is looked at, so no return leaves the block locked.
  OSUnlockBlock(value);
  if (s != NOERROR || !text) return false;
  const char* t = static_cast<const char*>(OSLockObject(text));
  std::string out = t ? LmbcsToUtf8(std::string_view(t, textLen)) : std::string();
  if (t) OSUnlockObject(text);
  OSMemFree(text);
  source.viewFormula = out;
  source.viewFormulaKnown = true;
  *formula = out;
  return true;
}

int IsamGetNoteValues(IsamContext& ctx, RowSource& source, const std::string& table, NOTEID id,
                      const FieldList& fields) {
  if (!ctx.database) {
    IsamDriverError(ctx, 61671);
    return -1;
  }
  NOTEHANDLE h = 0;
  if (STATUS s = IsamOpenNote(ctx.database, id, &h)) {
    IsamNotesError(ctx, s);
    return -1;
  }
  // The handle changes owner here: the called function closes it on each of its paths, so it must
  // not be closed again.
  return IsamGetOpenedNoteValues(ctx, source, table, id, h, fields);
}

void OpenedNotes::Clear() {
  for (const auto& n : notes) NSFNoteClose(n.second);
  notes.clear();
}

// Removes the entry and passes the open handle to the caller, who must close it; because the entry
// is gone, Clear does not close it a second time. Returns 0 when the note is not held.
uint32_t OpenedNotes::Take(NOTEID id) {
  for (auto it = notes.begin(); it != notes.end(); ++it)
    if (it->first == id) {
      uint32_t h = it->second;
      notes.erase(it);
      return h;
    }
  return 0;
}

// Handles from an earlier batch are closed first, even when the new list is empty. After a failure
// the list is empty, so each Take returns 0.
int IsamOpenNotesTogether(IsamContext& ctx, const std::vector<NOTEID>& ids, OpenedNotes* out) {
  out->Clear();
  if (ids.empty()) return 0;
  if (!ctx.database) {
    IsamDriverError(ctx, 61671);
    return -1;
  }
  std::vector<NOTEHANDLE> handles;
  if (STATUS s = OpenNotesTogether(ctx.database, ids, &handles)) {
    IsamNotesError(ctx, s);
    return -1;
  }
  for (size_t i = 0; i < ids.size(); ++i) out->notes.emplace_back(ids[i], handles[i]);
  return 0;
}

SharedNoteReads::SharedNoteReads(const IsamContext& ctx) {
  // The database is remembered only if the call succeeded, so the destructor ends shared reading
  // only where this object started it.
  if (ctx.database && NSFDbReadsTogether(ctx.database) == NOERROR) database_ = ctx.database;
}

SharedNoteReads::~SharedNoteReads() {
  if (database_) NSFDbReadsApart(database_);
}

// Takes over h and closes it on every return. Returns 0 with the columns filled, 100 when the note
// does not belong to the table or view, and -1 on a failure.
int IsamGetOpenedNoteValues(IsamContext& ctx, RowSource& source, const std::string& table, NOTEID id, uint32_t h,
                            const FieldList& fields) {
  NoteGuard note;
  note.h = h;
  if (source.levelled) {
    std::string formula;
    if (!IsamViewFormula(ctx, source, table, &formula)) {
      if (!ctx.errorPresent) IsamNotesError(ctx, ERR_NOT_FOUND);
      return -1;
    }
    FormulaValue v;
    // The view's selection formula is run as a test on this note. A note outside the view is a
    // normal outcome, so any text the evaluation left is cleared.
    if (IsamEvalFormula(note.h, formula, true, 511, 512, &v) != 0) {
      ctx.errorText.clear();
      return 100;
    }
  } else if (!table.empty()) {
    std::string form;
    // For a named table the note's form must match exactly, including case. With an empty table
    // name no membership test is made.
    if (!FormOf(note.h, VarcharLimit(ctx), &form) || form != table) return 100;
  }
  // For views, and when there is no table name, itemName is a formula to evaluate. For a form's
  // table it is ignored, and the column's own formula or item is used.
  bool byFormula = source.levelled || table.empty();
  for (FieldInfo* f : fields) {
    f->value.SetNull();
    if (IsamInternalColumn(ctx, source, id, note.h, *f, table)) continue;
    WORD type = 0;
    std::string bytes;
    bool found = false;
    if (byFormula && !f->itemName.empty()) found = EvalInto(ctx, note.h, f->itemName, &type, &bytes);
    else if (f->computed) found = EvalInto(ctx, note.h, f->defaultValue, &type, &bytes);
    else found = ReadItem(note.h, f->fieldName, &type, &bytes);
    if (!found || EmptyItem(type, bytes)) continue;
    if (type == TYPE_COMPOSITE || type == kRichOther) RichTextToSlot(ctx, note.h, f->fieldName, *f);
    else ItemToValue(ctx, bytes, type, f->value, f->dataType);
  }
  if (STATUS s = note.Close()) {
    IsamNotesError(ctx, s);
    return -1;
  }
  return 0;
}

namespace {

// A row refused without a Notes failure: the reason stays in the error text
// for the executor, the error-present flag is cleared.
int Refuse(IsamContext& ctx, const std::string& reason) {
  // Only the first 511 bytes are kept. The result 1 tells callers that the row was refused, as
  // opposed to -1 for a Notes failure.
  ctx.errorText = reason.substr(0, 511);
  ctx.errorPresent = false;
  return 1;
}

int NotesFailure(IsamContext& ctx, STATUS s) {
  IsamNotesError(ctx, s);
  return -1;
}

WORD TextFlags(const FieldInfo& f) {
  // LONG VARCHAR text stays out of the summary, whose size Notes limits; other text goes into it
  // so that views and searches can read it.
  WORD flags = f.dataType == SQL_LONGVARCHAR ? 0 : ITEM_SUMMARY;
  switch (f.notesKind) {
    // The kinds mark name fields: 4 also lets the people listed edit the document, 5 restricts who
    // may read it, and 6 adds no access rule.
    case 4: flags |= ITEM_NAMES | ITEM_READWRITERS; break;
    case 5: flags |= ITEM_NAMES | ITEM_READERS; break;
    case 6: flags |= ITEM_NAMES; break;
    default: break;
  }
  return flags;
}

// Appends the column's value; 0 written, 2 nothing to write (NULL), 1 refused,
// -1 on a Notes failure. A value from the default formula (given) is written
// with the formula's own type.
int WriteValue(IsamContext& ctx, NOTEHANDLE note, const FieldInfo& f, const FormulaValue* computed) {
  std::string lname = Utf8ToLmbcs(f.fieldName);
  if (lname.empty() || lname.size() > MAX_ITEM_NAME) return Refuse(ctx, "Invalid column name " + f.fieldName);
  WORD nameLen = WORD(lname.size());
  // A formula result takes precedence, and f.value is not looked at. The column's data type then
  // affects only the length limit and the flags of text.
  if (computed) {
    WORD type = 0;
    std::string bytes;
    FormulaAsItem(*computed, &type, &bytes);
    if (type == TYPE_TEXT) {
      // The item's length is kept within 65535 bytes, cut at an LMBCS character boundary. A column
      // limit of 254 allows 762 bytes.
      bytes.resize(LmbcsCut(bytes, std::min<size_t>(TextLimit(ctx, f.dataType) * 3, 65535)));
    }
    WORD flags = type == TYPE_TEXT ? TextFlags(f) : WORD(ITEM_SUMMARY);
    if (STATUS s = NSFItemAppend(note, flags, lname.data(), nameLen, type, bytes.data(), DWORD(bytes.size())))
      return NotesFailure(ctx, s);
    return 0;
  }
  // Result 2 lets the callers skip the column's formulas too, and IsamInsertNote does not count
  // the column as written.
  if (f.value.null) return 2;
  if (IsCharType(f.dataType)) {
    size_t limit = TextLimit(ctx, f.dataType);
    std::string text = f.value.text.substr(0, Utf8Cut(f.value.text, limit));
    WORD flags = TextFlags(f);
    // Only a column marked as multi-valued is split, and only if it contains ";". A single value
    // is stored as plain text, not as a list of one.
    if (f.multiValue && text.find(';') != std::string::npos) {
      std::vector<std::string> parts;
      size_t from = 0;
      // Empty pieces are kept: "a;;b" gives three entries, and a trailing ";" adds an empty last
      // one.
      while (true) {
        size_t semi = text.find(';', from);
        std::string part = Utf8ToLmbcs(text.substr(from, semi == std::string::npos ? std::string::npos : semi - from));
        LineBreaksToNotes(part);
        parts.push_back(part);
        if (semi == std::string::npos) break;
        from = semi + 1;
      }
      // The layout is a count word, then one length word for each entry, then the texts with
      // nothing between them. "a;bc" becomes the words 2, 1, 2 and then "abc", 2 + 4 + 3 = 9
      // bytes. Both loops cut at 65535, so the lengths match the texts.
      std::string list;
      PutW(list, WORD(parts.size()));
      for (auto& p : parts) PutW(list, WORD(std::min<size_t>(p.size(), 65535)));
      for (auto& p : parts) list += p.substr(0, 65535);
      if (STATUS s = NSFItemAppend(note, flags, lname.data(), nameLen, TYPE_TEXT_LIST, list.data(), DWORD(list.size())))
        return NotesFailure(ctx, s);
      return 0;
    }
    std::string lm = Utf8ToLmbcs(text);
    LineBreaksToNotes(lm);
    if (STATUS s = NSFItemAppend(note, flags, lname.data(), nameLen, TYPE_TEXT, lm.data(), DWORD(lm.size())))
      return NotesFailure(ctx, s);
    return 0;
  }
  if (IsNumericType(f.dataType)) {
    double d = f.value.number;
    if (STATUS s = NSFItemAppend(note, ITEM_SUMMARY, lname.data(), nameLen, TYPE_NUMBER, &d, 8))
      return NotesFailure(ctx, s);
    return 0;
  }
  if (IsDateTimeType(f.dataType)) {
    TIMEDATE t{};
    STATUS why = 0;
    if (SqlTextToTime(f.value.text, f.dataType, &t, &why) != 0)
      return NotesFailure(ctx, why ? why : STATUS(ERR_TD_TEXT));
    if (STATUS s = NSFItemAppend(note, ITEM_SUMMARY, lname.data(), nameLen, TYPE_TIME, &t, 8))
      return NotesFailure(ctx, s);
    return 0;
  }
  return 2;  // an untyped column is not written
}

// The translation formula replaces the item; the validation formula must give
// the number 1. 0 passed, 1 refused, -1 on a Notes failure.
int RunColumnFormulas(IsamContext& ctx, NOTEHANDLE note, const FieldInfo& f) {
  // Called after the item has been appended, because both formulas see the value by reading the
  // note. The exception is IsamInsertNote's check of a column with nothing to write, where the
  // translation is cleared first.
  std::string lname = Utf8ToLmbcs(f.fieldName);
  size_t limit = TextLimit(ctx, f.dataType);
  if (!f.translation.empty()) {
    FormulaValue v;
    STATUS s = 0;
    // A translation that gives no value is refused like one that fails. The message text is loaded
    // for the Notes status, or for a general formula error if there is none.
    if (IsamEvalFormula(note, f.translation, false, limit * 3, limit * 3, &v, &s) != 0 || v.type == 0) {
      char buf[256] = {0};
      OSLoadString(0, s ? s : STATUS(ERR_FORMULA_NOT_RUNNABLE), buf, sizeof buf - 1);
      return Refuse(ctx, "Input translation of " + f.fieldName + " failed: " + LmbcsToUtf8(buf));
    }
    WORD type = 0;
    std::string bytes;
    FormulaAsItem(v, &type, &bytes);
    // The old item has to go first: appending does not replace an item of the same name but adds a
    // second one beside it.
    NSFItemDelete(note, lname.data(), WORD(lname.size()));
    if (STATUS st = NSFItemAppend(note, ITEM_SUMMARY, lname.data(), WORD(lname.size()), type, bytes.data(),
                                  DWORD(bytes.size())))
      return NotesFailure(ctx, st);
  }
  // Runs after the translation, so it judges the translated value. When the formula returns text,
  // that text becomes the reason for the refusal; otherwise a general message names the field.
  if (!f.validation.empty()) {
    FormulaValue v;
    if (IsamEvalFormula(note, f.validation, true, 511, 512, &v) != 0) {
      std::string reason = v.type == TYPE_TEXT ? LmbcsToUtf8(v.text) : std::string();
      if (reason.empty()) reason = "Field " + f.fieldName + " did not pass validation";
      return Refuse(ctx, reason);
    }
  }
  return 0;
}

// Filled by ComputeErrorCallback while a form is computed. The count tells a refusal by the form
// from a failure of the call itself.
struct FormErrors {
  int count = 0;
  std::string last;
};

WORD ComputeErrorCallback(const BYTE*, WORD, STATUS, const char* text, WORD len, void* p) {
  auto* errors = static_cast<FormErrors*>(p);
  // The text may be null, which is read as empty, and it is read up to its first NUL or len,
  // whichever comes first.
  std::string t = LmbcsToUtf8(std::string_view(text ? text : "", text ? strnlen(text, len) : 0));
  t.resize(Utf8Cut(t, 511));
  // Each message replaces the one before, so a row that fails in several fields is refused with
  // the last message.
  errors->last = t;
  ++errors->count;
  return 0;
}

// Compute with form (when the statement asks for it) and save. 0 saved, 1
// refused by the form, -1 on a Notes failure.
int ComputeAndSave(StmtRecord& stmt, IsamContext& ctx, NOTEHANDLE note, bool save = true) {
  // options[1] turns computing on and options[2] decides what an error means. With it set, a form
  // error refuses the row; without it, the computation continues past field errors.
  if (stmt.options[1]) {
    if (stmt.options[2]) {
      FormErrors errors;
      STATUS s = NSFNoteComputeWithForm(note, 0, 0, ComputeErrorCallback, &errors);
      if (s != NOERROR) {
        if (errors.count > 0) return Refuse(ctx, errors.last);
        return NotesFailure(ctx, s);
      }
    } else if (STATUS s = NSFNoteComputeWithForm(note, 0, CWF_CONTINUE_ON_ERROR, nullptr, nullptr)) {
      return NotesFailure(ctx, s);
    }
  }
  // The form has been computed by now, so a caller that saves later still gets refusals at once.
  if (!save) return 0;
  if (STATUS s = NSFNoteUpdate(note, (stmt.options[0] & 1) ? UPDATE_NOCOMMIT : 0)) return NotesFailure(ctx, s);
  return 0;
}

}  // namespace

int IsamInsertNote(StmtRecord& stmt, IsamContext& ctx, const std::string& table, const FieldList& fields,
                   NOTEID* id) {
  if (!ctx.database) {
    IsamDriverError(ctx, 61671);
    return -1;
  }
  NoteGuard note;
  if (STATUS s = NSFNoteCreate(ctx.database, &note.h)) return NotesFailure(ctx, s);
  ORIGINATORID oid{};
  if (STATUS s = NSFDbGenerateOID(ctx.database, &oid)) return NotesFailure(ctx, s);
  // The new note needs its own originator ID, made from this database, before it is saved.
  NSFNoteSetInfo(note.h, _NOTE_OID, &oid);
  std::string form = Utf8ToLmbcs(table);
  form.resize(LmbcsCut(form, 256));
  if (STATUS s = NSFItemAppend(note.h, ITEM_SUMMARY, "Form", 4, TYPE_TEXT, form.data(), DWORD(form.size())))
    return NotesFailure(ctx, s);
  // Counts the columns stored. The Form item is already in the note but is not counted, so it
  // cannot make an otherwise empty row acceptable.
  int written = 0;
  for (FieldInfo* f : fields) {
    FormulaValue computed;
    bool fromDefault = false;
    if (!f->hasValue) {
      if (f->defaultValue.empty() && f->validation.empty()) continue;
      if (!f->defaultValue.empty()) {
        size_t limit = TextLimit(ctx, f->dataType);
        // The formula runs on the unfinished note, so it can use Form and the columns written
        // earlier in the list, but not later ones. If it fails, the column is treated as having
        // nothing to write.
        fromDefault = IsamEvalFormula(note.h, f->defaultValue, false, limit * 3, limit * 3, &computed) == 0 &&
                      computed.type != 0;
      }
      if (!fromDefault) {
        // Nothing to write: a validation formula still judges the note
        // without the column.
        if (!f->validation.empty()) {
          // Works on a copy without its translation formula, because there is no item to translate
          // and running it would create one.
          FieldInfo check = *f;
          check.translation.clear();
          if (int rc = RunColumnFormulas(ctx, note.h, check)) return rc;
        }
        continue;
      }
    }
    int r = WriteValue(ctx, note.h, *f, fromDefault ? &computed : nullptr);
    if (r == 2) continue;
    if (r != 0) return r;
    if (int rc = RunColumnFormulas(ctx, note.h, *f)) return rc;
    ++written;
  }
  if (written == 0) return Refuse(ctx, "Record has no non-NULL items");
  int r = ComputeAndSave(stmt, ctx, note.h);
  if (r != 0) return r;
  // Read after the save, which is when a new note receives its ID.
  NSFNoteGetInfo(note.h, _NOTE_ID, id);
  if (STATUS s = note.Close()) return NotesFailure(ctx, s);
  return 0;
}

// Handles left here belong to a statement that ended early. Closing them without a save drops
// their changes.
PendingSaves::~PendingSaves() {
  for (uint32_t h : notes) NSFNoteClose(h);
  for (const auto& [id, h] : opened) NSFNoteClose(h);
}

// Reads notes ahead of their updates. A failure is not reported, because IsamUpdateNote opens any
// note it does not find in pending.opened and reports the error there.
void IsamOpenNotes(IsamContext& ctx, const std::vector<uint32_t>& ids, PendingSaves& pending) {
  if (!ctx.database || ids.empty()) return;
  std::vector<NOTEID> notes(ids.begin(), ids.end());
  std::vector<NOTEHANDLE> handles;
  if (OpenNotesTogether(ctx.database, notes, &handles) != NOERROR) return;
  for (size_t i = 0; i < notes.size(); ++i) {
    auto [at, added] = pending.opened.emplace(notes[i], handles[i]);
    if (!added) NSFNoteClose(handles[i]);  // a note listed twice is read once
  }
}

int IsamSaveNotes(IsamContext& ctx, PendingSaves& pending) {
  if (pending.notes.empty()) return 0;
  // Saves the whole batch in one call. The handles are then closed and the list cleared even if
  // the save failed, so the destructor does not close them again.
  STATUS s = NSFNoteUpdateMany(pending.notes.data(), DWORD(pending.notes.size()));
  for (uint32_t h : pending.notes) NSFNoteClose(h);
  pending.notes.clear();
  if (s) return NotesFailure(ctx, s);
  return 0;
}

// Changes one note. With pending given, the changed note may be left open in its list instead of
// being saved; result 0 then means ready to save, and IsamSaveNotes reports the save itself.
int IsamUpdateNote(StmtRecord& stmt, IsamContext& ctx, NOTEID id, const FieldList& fields, PendingSaves* pending) {
  if (!ctx.database) {
    IsamDriverError(ctx, 61671);
    return -1;
  }
  NoteGuard note;
  // Without pending the iterator is only a placeholder; the test below checks pending first, so it
  // is not compared.
  auto ahead = pending ? pending->opened.find(id) : decltype(pending->opened)::iterator();
  if (pending && ahead != pending->opened.end()) {
    note.h = ahead->second;
    // The guard owns the handle now. Erasing the entry prevents PendingSaves from closing it as
    // well, and also means a second update of the same note opens it afresh.
    pending->opened.erase(ahead);
  } else if (STATUS s = IsamOpenNote(ctx.database, id, &note.h)) {
    return NotesFailure(ctx, s);
  }
  for (FieldInfo* f : fields) {
    std::string lname = Utf8ToLmbcs(f->fieldName);
    if (lname.empty() || lname.size() > MAX_ITEM_NAME) return Refuse(ctx, "Invalid column name " + f->fieldName);
    // The old item is removed before anything is written. A column set to NULL or left without a
    // value therefore ends up absent from the note, and a new value does not become a second item.
    NSFItemDelete(note.h, lname.data(), WORD(lname.size()));
    if (!f->hasValue) continue;
    int r = WriteValue(ctx, note.h, *f, nullptr);
    if (r == 2) continue;
    if (r != 0) return r;
    if (int rc = RunColumnFormulas(ctx, note.h, *f)) return rc;
  }
  // A statement with bit 1 of options[0] set is saved at once with UPDATE_NOCOMMIT, so it does not
  // join the batch.
  bool later = pending && !(stmt.options[0] & 1);
  int r = ComputeAndSave(stmt, ctx, note.h, !later);
  if (r != 0) return r;
  if (later) {
    pending->notes.push_back(note.h);
    // Gives the open note to pending. Without this the guard would close it on return and leave a
    // dead handle in the list.
    note.h = 0;
    return 0;
  }
  if (STATUS s = note.Close()) return NotesFailure(ctx, s);
  return 0;
}

int IsamDeleteNote(IsamContext& ctx, NOTEID id) {
  if (!ctx.database) {
    IsamDriverError(ctx, 61671);
    return -1;
  }
  if (STATUS s = NSFNoteDelete(ctx.database, id, 0)) return NotesFailure(ctx, s);
  return 0;
}

int IsamDeleteNotes(IsamContext& ctx, const std::vector<uint32_t>& ids) {
  if (!ctx.database) {
    IsamDriverError(ctx, 61671);
    return -1;
  }
  std::vector<NOTEID> notes(ids.begin(), ids.end());
  if (STATUS s = NSFNoteDeleteBatch(ctx.database, notes.data(), DWORD(notes.size()))) return NotesFailure(ctx, s);
  return 0;
}

// Returns 1 for a main document and 0 for a response. A note that cannot be opened or closed, or
// has no form, also gives 0, so an error looks the same as a response.
int IsamIsMainDocument(IsamContext& ctx, NOTEID id) {
  NoteGuard note;
  if (IsamOpenNote(ctx.database, id, &note.h) != NOERROR) return 0;
  std::string form;
  if (!FormOf(note.h, kFormNameMax, &form)) return 0;
  if (note.Close() != NOERROR) return 0;
  // A document with a form counts as main unless the catalog says otherwise, so a missing
  // connection or an unknown form gives 1. Kinds 1 and 2 are the two response kinds, and the first
  // live form with a matching name decides.
  if (!ctx.connection) return 1;
  for (const SysRelation& r : ctx.connection->catalog.relations)
    if (r.live() && r.relType == 'F' && SameRelationName(r.name, form)) return (r.formKind == 1 || r.formKind == 2) ? 0 : 1;
  return 1;
}

}  // namespace tqnsql
