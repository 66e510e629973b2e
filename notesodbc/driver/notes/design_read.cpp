// Design reading: forms, views and shared fields of the connected database
// become the connection's catalog. Connect registers every form and view and
// reads every shared field; a relation's columns are read from its design
// note the first time they are needed.
// The Notes headers come first: the ODBC headers define BOOL as a macro.
#include "platform/notes/notesapi.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "notesodbc/driver/driver.h"
#include "notesodbc/driver/notes/notes_access.h"
#include "notesodbc/driver/notes/text_list.h"

namespace tqnsql {

using namespace tqnotes;

namespace {

// Type words as ReadItem returns them. In the text, number and time families the list form is the
// single form plus one, 0x0500 and 0x0501 for example.
constexpr WORD kText = 0x0500, kTextList = 0x0501, kNumber = 0x0300, kNumberList = 0x0301, kTime = 0x0400,
               kTimeList = 0x0401, kRichText = 0x0001, kCollation = 0x0002, kViewFormat = 0x0005;
// Forms written by field kind rather than item type name rich text by its kind.
constexpr WORD kRichTextFieldKind = 3;
// Single bits, so they can be joined into one mask for a search and tested with & on the class of
// a note.
constexpr WORD kClassForm = 0x0004, kClassView = 0x0008, kClassShared = 0x0400;

// Translates to the platform character set. The result ends at the first zero byte and is then cut
// to max, which counts bytes after translation, when a text can be longer than the bytes it came
// from.
std::string Native(const std::string& lmbcs, size_t max) {
  // Room for three bytes per input byte; the call below is told one byte less than the buffer
  // holds.
  std::string out(lmbcs.size() * 3 + 4, '\0');
  // Both lengths travel as WORD, so they are capped before the cast: 70000 bytes would otherwise
  // wrap to 4464.
  WORD n = OSTranslate(OS_TRANSLATE_LMBCS_TO_NATIVE, lmbcs.data(), WORD(std::min<size_t>(lmbcs.size(), 65000)),
                       out.data(), WORD(std::min<size_t>(out.size() - 1, 65535)));
  out.resize(strnlen(out.data(), n));
  if (out.size() > max) out.resize(max);
  return out;
}

// An item's type and the bytes after its type word; false when it is absent.
bool ReadItem(NOTEHANDLE note, const char* name, WORD* type, std::string* bytes, BLOCKID* itemOut = nullptr,
              BLOCKID* after = nullptr, STATUS* status = nullptr) {
  // Of the outputs, *status is set on success and on failure alike, but *type, *bytes and *itemOut
  // only change when the item was read.
  BLOCKID item{}, value{};
  DWORD len = 0;
  WORD t = 0;
  // With after given, the lookup goes on from that item to the next one of the same name, which is
  // how WalkBodies gets through repeated $Body items.
  STATUS s = after ? NSFItemInfoNext(note, *after, name, WORD(std::strlen(name)), &item, &t, &value, &len)
                   : NSFItemInfo(note, name, WORD(std::strlen(name)), &item, &t, &value, &len);
  // The top two bits of a status are flags, not part of the code; without the mask a comparison
  // with ERR_ITEM_NOT_FOUND could miss.
  if (status) *status = STATUS(s & 0x3FFF);
  if (s != NOERROR) return false;
  const BYTE* p = static_cast<const BYTE*>(OSLockBlock(value));
  // A value too short for its type word fails with *status still NOERROR, so callers that accept
  // ERR_ITEM_NOT_FOUND do not take it for an absent item.
  if (!p || len < 2) {
    if (p) OSUnlockBlock(value);
    return false;
  }
  // Copied out while the block is locked. The type word is dropped, so offsets used by the parsers
  // below count from the byte after it.
  bytes->assign(reinterpret_cast<const char*>(p + 2), len - 2);
  OSUnlockBlock(value);
  *type = t;
  if (itemOut) *itemOut = item;
  return true;
}

// The entries of a text list value; false when its counts overrun it.
bool TextList(const std::string& v, std::vector<std::string>* out) {
  std::vector<std::string_view> entries;
  if (!SplitTextList(v, &entries)) return false;
  // The entries are views into v, so they are copied into strings that can outlive it.
  for (std::string_view e : entries) out->emplace_back(e);
  return true;
}

// A $TITLE value as a name and its synonyms (a text list: the last entry
// names the table, the others stand for it).
bool ParseTitle(WORD type, const std::string& v, std::string* name, std::vector<std::string>* synonyms) {
  // A list of "A", "B", "C" gives the name "C" and the synonyms "A" and "B". Any other type is
  // taken as one plain text without synonyms.
  if (type == kTextList) {
    std::vector<std::string> entries;
    if (!TextList(v, &entries) || entries.empty()) return false;
    *name = Native(entries.back(), 256);
    for (size_t i = 0; i + 1 < entries.size(); ++i) synonyms->push_back(Native(entries[i], 256));
  } else {
    *name = Native(v, 256);
  }
  // An empty title counts as no title, so no relation is registered without a name.
  return !name->empty();
}

bool ReadTitle(NOTEHANDLE note, std::string* name, std::vector<std::string>* synonyms) {
  WORD type = 0;
  std::string v;
  if (!ReadItem(note, "$TITLE", &type, &v)) return false;
  return ParseTitle(type, v, name, synonyms);
}

// What a Notes data type becomes as a column: the SQL type and length, the notesKind stored in the
// catalog, and whether it holds several values or can be updated.
struct ColumnKind {
  int16_t type;
  uint16_t len, notesKind;
  bool multi, update;
};

// Structure matters for time types alone: 0 is a date, 1 a time, anything else a timestamp. The
// lengths 10, 8 and 19 are those of yyyy-mm-dd, hh:mm:ss and the two joined by a space. Rich text
// is the one kind that cannot be updated.
ColumnKind KindOf(const DbcRecord* dbc, WORD dataType, BYTE structure, WORD flags) {
  const uint16_t varchar = dbc->limits.maxVarcharLen;
  int16_t timeType = structure == 0 ? SQL_DATE : structure == 1 ? SQL_TIME : SQL_TIMESTAMP;
  uint16_t timeLen = structure == 0 ? 10 : structure == 1 ? 8 : 19;
  switch (dataType) {
    case kNumber: return {SQL_FLOAT, 8, 1, false, true};
    case kNumberList: return {SQL_FLOAT, 8, 1, true, true};
    case kTime: return {timeType, timeLen, 2, false, true};
    case kTimeList: return {timeType, timeLen, 2, true, true};
    case kRichText:
    case kRichTextFieldKind: return {SQL_LONGVARCHAR, dbc->limits.maxLongVarcharLen, 3, false, false};
    case kText:
    case kTextList: {
      // The flags have a precedence: 0x0001 first, then 0x0010, 0x0004 and 0x0020, with 8 when
      // none is set. For 0x0014 the first test gives 5 and the third is blocked by 0x0010, so 5
      // stays; 0x0024 gives 6, because 0x0004 blocks the last test.
      uint16_t kind = 8;
      if (flags & 0x0010) kind = 5;
      if (flags & 0x0001) kind = 4;
      if ((flags & 0x0004) && !(flags & 0x0011)) kind = 6;
      if ((flags & 0x0020) && !(flags & 0x0015)) kind = 9;
      return {SQL_VARCHAR, varchar, kind, dataType == kTextList, true};
    }
    // An unknown data type is read as single-valued text instead of failing the whole form.
    default: return {SQL_VARCHAR, varchar, 8, false, true};
  }
}

// One field record of a $Body, its lengths checked against the record.
struct FieldRecord {
  WORD flags = 0, dataType = 0;
  BYTE structure = 0;
  std::string name, description;
};

// False for records of any other signature and for records too short for what they declare; the
// callbacks skip these and go on. The two accepted signatures differ here only in the size of the
// fixed part.
bool ParseFieldRecord(const BYTE* r, WORD sig, DWORD len, FieldRecord* f) {
  if (sig != 0xFF8A && sig != 0xFF84) return false;
  size_t fixed = sig == 0xFF8A ? 36 : 34;
  if (len < fixed) return false;
  f->flags = StoredWord(r + 4);
  f->dataType = StoredWord(r + 6);
  f->structure = r[17];
  size_t dv = StoredWord(r + 22), it = StoredWord(r + 24), iv = StoredWord(r + 28), nl = StoredWord(r + 30), dl = StoredWord(r + 32);
  // Three variable parts lie between the fixed part and the name, and the description follows the
  // name. With a fixed part of 36 and lengths 10, 0 and 6, the name starts at 52; a name of 4 and
  // a description of 8 then need a record of at least 64 bytes.
  size_t at = fixed + dv + it + iv;
  if (at + nl + dl > len) return false;
  // The copy stops at 32 bytes, but the description is still found by the full stored name length.
  f->name = std::string(reinterpret_cast<const char*>(r + at), std::min<size_t>(nl, 32));
  f->description = std::string(reinterpret_cast<const char*>(r + at + nl), std::min<size_t>(dl, 32));
  return true;
}

// State handed through the untyped context pointer of the record callbacks. One object serves a
// whole note, so column positions run on from one $Body item to the next.
struct BodyWalk {
  DbcRecord* dbc;
  std::string relName;  // empty for a shared field
  uint32_t sharedNoteId = 0;
  uint16_t count = 0;
  std::vector<std::string> sharedNames;
};

// pos counts from 1, since callers pass the count after raising it. A shared definition has an
// empty relName and belongs to no relation.
void AddColumn(DbcRecord* dbc, const FieldRecord& f, const std::string& rel, uint16_t pos, bool sharedDef,
               uint32_t sharedNoteId) {
  ColumnKind k = KindOf(dbc, f.dataType, f.structure, f.flags);
  SysField e;
  e.fieldName = Native(f.name, 32);
  e.itemName = e.fieldName;
  e.relName = rel;
  e.label = Native(f.description, 32);
  e.pos = pos;
  e.type = k.type;
  e.len = k.len;
  e.notesKind = k.notesKind;
  e.multiValue = k.multi;
  e.update = k.update;
  e.uniq = true;
  e.isSharedDef = sharedDef;
  e.sharedNoteId = sharedNoteId;
  dbc->catalog.fields.push_back(std::move(e));
}

// Copies what the definition decides and leaves fieldName, relName, pos, dropFlag and the two
// shared markers alone, so a reference keeps its own place in its form.
void CopyDefinition(SysField& to, const SysField& def) {
  to.itemName = def.itemName;
  to.type = def.type;
  to.len = def.len;
  to.scale = def.scale;
  to.notesKind = def.notesKind;
  to.multiValue = def.multiValue;
  to.label = def.label;
  to.update = def.update;
  to.uniq = def.uniq;
  to.null = def.null;
  to.isSystem = def.isSystem;
  to.defaultVal = def.defaultVal;
  to.validation = def.validation;
  to.translation = def.translation;
  to.sharedNoteId = def.sharedNoteId;
  to.computed = def.computed;
}

// Runs for each record of a form's $Body. Returning NOERROR for records that are no field keeps
// the walk going; WalkBodies reports any other status from the enumeration as a failure.
STATUS OnFormField(const BYTE* r, WORD sig, DWORD len, void* ctx) {
  auto* w = static_cast<BodyWalk*>(ctx);
  FieldRecord f;
  if (!ParseFieldRecord(r, sig, len, &f)) return NOERROR;
  Catalog& cat = w->dbc->catalog;
  // This flag marks a reference to a shared field: the record supplies the name, the definition
  // supplies the rest.
  if (f.flags & 0x0800) {
    SysField ref;
    ref.fieldName = Native(f.name, 32);
    ref.relName = w->relName;
    ref.isSharedRef = true;
    int def = cat.FindSharedDef(ref.fieldName);
    if (def >= 0) {
      CopyDefinition(ref, cat.fields[size_t(def)]);
      ref.pos = ++w->count;
    } else {
      // A placeholder takes no position, so the columns after it are numbered without a gap.
      // ResolveSharedField makes it live later and has the form renumbered.
      ref.dropFlag = '*';  // an inactive placeholder until the definition is read
    }
    // The reference is built outside the vector and added last, because growing the vector could
    // move the definition it was copied from.
    cat.fields.push_back(std::move(ref));
    return NOERROR;
  }
  AddColumn(w->dbc, f, w->relName, ++w->count, false, 0);
  return NOERROR;
}

STATUS OnSharedField(const BYTE* r, WORD sig, DWORD len, void* ctx) {
  auto* w = static_cast<BodyWalk*>(ctx);
  FieldRecord f;
  // Records with flag 0x0020 are passed over and define no shared field.
  if (!ParseFieldRecord(r, sig, len, &f) || (f.flags & 0x0020)) return NOERROR;
  AddColumn(w->dbc, f, "", ++w->count, true, w->sharedNoteId);
  // Names are only collected during the walk; LoadSharedField resolves them once the definitions
  // are in the catalog.
  w->sharedNames.push_back(Native(f.name, 32));
  return NOERROR;
}

// Walks every $Body item of the note; -1 on a failure other than the end.
int WalkBodies(NOTEHANDLE note, ACTIONPROC action, BodyWalk* w) {
  WORD type = 0;
  std::string bytes;
  BLOCKID item{};
  STATUS st = 0;
  // A note without any $Body is a failure here; not finding an item means the normal end only
  // after the first one was read.
  if (!ReadItem(note, "$Body", &type, &bytes, &item, nullptr, &st)) return -1;
  for (;;) {
    if (EnumCompositeRecords(reinterpret_cast<const BYTE*>(bytes.data()), DWORD(bytes.size()), action, w) != NOERROR)
      return -1;
    // Keeps the current position apart from item, which the same call overwrites with the next
    // one.
    BLOCKID prev = item;
    if (!ReadItem(note, "$Body", &type, &bytes, &item, &prev, &st)) return st == ERR_ITEM_NOT_FOUND ? 0 : -1;
  }
}

// Makes every reference to a shared field of that name live with the first
// live definition, and renumbers the forms that hold them.
void ResolveSharedField(DbcRecord* dbc, const std::string& name) {
  Catalog& cat = dbc->catalog;
  int def = cat.FindSharedDef(name);
  if (def < 0) return;
  std::vector<std::string> forms;
  for (auto& f : cat.fields) {
    // No test for live entries, because the placeholders to be filled carry the drop mark
    // themselves.
    if (!f.isSharedRef || !SameName(f.fieldName, name)) continue;
    f.dropFlag = ' ';
    CopyDefinition(f, cat.fields[size_t(def)]);
    forms.push_back(f.relName);
  }
  // Done after all references are filled in, since a revived placeholder has no position of its
  // own yet. Forms are found by name, as fields hold no relation index.
  for (const auto& form : forms)
    for (size_t i = 0; i < cat.relations.size(); ++i)
      if (cat.relations[i].live() && cat.relations[i].relType == 'F' && SameRelationName(cat.relations[i].name, form))
        cat.Renumber(int(i));
}

int LoadSharedField(DbcRecord* dbc, NOTEID id) {
  NOTEHANDLE note = 0;
  if (NSFNoteOpen(dbc->notesDb, id, 0, &note) != NOERROR) return -1;
  std::string name;
  std::vector<std::string> syn;
  // Stays -1 when the title cannot be read, and the definition read before is then left in place.
  int rc = -1;
  if (ReadTitle(note, &name, &syn)) {
    // A changed shared field replaces the definition read before.
    for (auto& f : dbc->catalog.fields)
      if (f.live() && f.isSharedDef && f.sharedNoteId == id) f.dropFlag = '*';
    // The old definitions are marked dropped before this walk, so the lookup by name in
    // ResolveSharedField meets the new ones.
    BodyWalk w{dbc, "", id, 0, {}};
    rc = WalkBodies(note, OnSharedField, &w);
    for (const auto& n : w.sharedNames) ResolveSharedField(dbc, n);
  }
  NSFNoteClose(note);
  return rc;
}

// Replaces an entry of the same name when it is a view or this same form; a form from another note
// and the database's own relation keep the name. Replaced entries are marked and stay in the
// vector, so indexes held elsewhere still point at the same relations.
void RegisterForm(DbcRecord* dbc, NOTEID id, const std::string& name, const std::vector<std::string>& synonyms) {
  Catalog& cat = dbc->catalog;
  int at = cat.FindRelation(name);
  if (at >= 0) {
    SysRelation& r = cat.relations[size_t(at)];
    if (r.relType == 'F' && r.designNoteId != 0 && r.designNoteId != id) return;  // the first form of a name wins
    if (r.relType == 'U') return;
    r.dropFlag = '*';
    cat.DropFieldsOf(r.name);
  }
  // Added only after the name was accepted, so a form that lost its name leaves no synonyms
  // behind.
  for (const auto& s : synonyms) cat.synonyms.push_back({' ', s, name});
  SysRelation r;
  r.name = name;
  r.relType = 'F';
  r.designNoteId = id;
  cat.relations.push_back(r);
}

// Views rank lowest: a live form, the database's own relation or another view's note keeps the
// name, and the view is then not registered.
void RegisterView(DbcRecord* dbc, NOTEID id, const std::string& name) {
  Catalog& cat = dbc->catalog;
  if (name.empty()) return;
  int at = cat.FindRelation(name);
  if (at >= 0) {
    SysRelation& r = cat.relations[size_t(at)];
    if (r.relType == 'F' || r.relType == 'U') return;
    if (r.designNoteId != 0 && r.designNoteId != id) return;
    r.dropFlag = '*';
    cat.DropFieldsOf(r.name);
  }
  SysRelation r;
  r.name = name;
  r.relType = 'V';
  r.designNoteId = id;
  cat.relations.push_back(r);
}

int LoadFormColumns(DbcRecord* dbc, int relation) {
  // A copy, so the name stays usable while the catalog is changed below.
  SysRelation rel = dbc->catalog.relations[size_t(relation)];
  NOTEHANDLE note = 0;
  if (NSFNoteOpen(dbc->notesDb, rel.designNoteId, 0, &note) != NOERROR) return -1;
  WORD type = 0;
  std::string info;
  if (!ReadItem(note, "$Info", &type, &info)) {
    NSFNoteClose(note);
    return -1;
  }
  // $Info is one record; the form's flags are the word at offset 4 of the value.
  uint8_t kind = 0;
  if (info.size() >= 6) {
    WORD flags = StoredWord(reinterpret_cast<const BYTE*>(info.data()) + 4);
    // 0x0004 wins when both bits are set, giving 2.
    kind = (flags & 0x0004) ? 2 : (flags & 0x0008) ? 1 : 0;
  }
  // Clears what an earlier read left, so a repeated load does not double the columns.
  dbc->catalog.DropFieldsOf(rel.name);
  BodyWalk w{dbc, rel.name, 0, 0, {}};
  int rc = WalkBodies(note, OnFormField, &w);
  NSFNoteClose(note);
  SysRelation& r = dbc->catalog.relations[size_t(relation)];
  r.formKind = kind;
  if (rc != 0) return -1;  // the relation stays unread, so the next use tries again
  r.fieldsLoaded = true;
  dbc->catalog.Renumber(relation);
  return 0;
}

// Which form a view's selection formula selects, and whether the view can
// serve as that form's index (1) or not (0).
int ParseViewSelection(DbcRecord* dbc, const std::string& text, std::string* form) {
  // On return *form can be set even when the result is 0: LoadViewColumns still uses it as the
  // form the view is based on, just not as an index for it.
  form->clear();
  size_t at = text.find('@');
  // Everything from the first @ to the end must be @All in any case. "SELECT @All" thus names the
  // relation of the whole database, while "@All & x" goes on to the tests below.
  if (at != std::string::npos && strcasecmp(text.substr(at).c_str(), "@ALL") == 0) {
    *form = dbc->title;
    return 1;
  }
  // The first F of the text must begin the word Form. In SELECT Form = "Order" it stands at 7,
  // since SELECT has none; with SELECT Firm = "Order" the test fails and no form is set.
  size_t f = text.find_first_of("Ff");
  if (f == std::string::npos || f + 4 > text.size() || strncasecmp(text.c_str() + f, "FORM", 4) != 0) return 0;
  std::string before = text.substr(0, f);
  if (before.find('|') != std::string::npos) return 0;
  // An operator before Form means another condition takes part. SELECT Status = "x" & Form =
  // "Order" still yields the form Order, but with result 0; an "or" was already turned away with
  // no form.
  int result = before.find_first_of("=,@+-*/:&![{<>") != std::string::npos ? 0 : 1;
  size_t eq = text.find('=', f + 4), bang = text.find('!', f + 4);
  // The equals sign must come before any exclamation mark, which keeps Form != "Order" from being
  // read as a choice of Order.
  if (eq == std::string::npos || (bang != std::string::npos && bang < eq)) return 0;
  size_t q1 = text.find('"', eq);
  if (q1 == std::string::npos) return 0;
  size_t q2 = text.find('"', q1 + 1);
  // Without a closing quote the rest of the text is the name. What follows a closing quote is not
  // looked at here; SelectionIsWholeForm is asked about the whole selection when the index is
  // added.
  std::string name = text.substr(q1 + 1, q2 == std::string::npos ? std::string::npos : q2 - q1 - 1);
  if (name.empty()) return 0;
  if (name.size() > 64) name.resize(64);
  if (name.find_first_of("|:") != std::string::npos) return 0;
  if (name.find_first_of("(<=>!*&[{@") != std::string::npos) result = 0;
  *form = name;
  int r = dbc->catalog.FindRelation(name);
  if (r >= 0 && dbc->catalog.relations[size_t(r)].relType == 'F') return result;
  // A synonym is replaced by the form's real name, yet the view does not become that form's index.
  // An unknown name is left as written, also with 0.
  int syn = dbc->catalog.FindSynonym(name);
  if (syn >= 0) *form = dbc->catalog.synonyms[size_t(syn)].relName;
  return 0;
}

// Matches by substring, so "@Doc" also stops longer names such as @DocNumber. Such functions
// depend on the view or database they are evaluated in.
bool IsAllowedColumnFormula(const std::string& f) {
  for (const char* bad : {"@Doc", "@IsExpandable", "@IsCategory", "@DbTitle", "@ViewTitle", "@~OBSOLETE"})
    if (f.find(bad) != std::string::npos) return false;
  return true;
}

// Gives the formula source in the platform character set, or an empty text on failure. The text is
// copied before the block is unlocked and freed.
std::string Decompile(const std::string& compiled, bool selection) {
  DHANDLE h = 0;
  WORD len = 0;
  if (NSFFormulaDecompile(compiled.data(), selection ? TRUE : FALSE, &h, &len) != NOERROR || !h) return {};
  const char* p = static_cast<const char*>(OSLockObject(h));
  std::string text = p ? std::string(p, strnlen(p, len)) : std::string();
  OSUnlockObject(h);
  OSMemFree(h);
  return Native(text, 65000);
}

int LoadFormColumns(DbcRecord* dbc, int relation);

// Reads the sort keys, the selection and the column format in that order, since the keys and the
// columns decide whether the view can be an index of its form. Nothing in the catalog changes
// until the three items have been read and their headers checked.
int LoadViewColumns(DbcRecord* dbc, int relation) {
  SysRelation rel = dbc->catalog.relations[size_t(relation)];
  NOTEHANDLE note = 0;
  if (NSFNoteOpen(dbc->notesDb, rel.designNoteId, 0, &note) != NOERROR) return -1;
  // Closes the note on each of the many early returns.
  struct Closer {
    NOTEHANDLE n;
    ~Closer() { NSFNoteClose(n); }
  } closer{note};
  WORD type = 0;
  std::string coll, formula, format;
  STATUS st = 0;
  struct Key {
    std::string name;
    bool descending;
    BYTE keyType;
  };
  std::vector<Key> keys;
  // No $Collation means a view without sort keys; any other failure to read it fails the load.
  if (ReadItem(note, "$Collation", &type, &coll, nullptr, nullptr, &st)) {
    if (type != kCollation || coll.size() < 6 || coll[5] != 'D') return -1;
    const BYTE* p = reinterpret_cast<const BYTE*>(coll.data());
    WORD n = StoredWord(p + 2);
    // A header of 6 bytes and 7 bytes per key come before the names, so with two keys the names
    // start at 20. The offsets in the keys count from there.
    size_t names = 6 + size_t(n) * 7;
    if (names > coll.size()) return -1;
    for (WORD i = 0; i < n; ++i) {
      const BYTE* d = p + 6 + i * 7;
      size_t off = StoredWord(d + 3), len = StoredWord(d + 5);
      if (names + off + len > coll.size()) return -1;
      keys.push_back({Native(coll.substr(names + off, std::min<size_t>(len, 32)), 32), bool(d[0] & 1), d[2]});
    }
  } else if (st != ERR_ITEM_NOT_FOUND) {
    return -1;
  }
  if (!ReadItem(note, "$Formula", &type, &formula)) return -1;
  std::string form;
  const std::string selection = Decompile(formula, true);
  int usable = ParseViewSelection(dbc, selection, &form);
  // A view without sort keys has no order to look rows up by, so it is no index.
  if (keys.empty()) usable = 0;
  if (!ReadItem(note, "$ViewFormat", &type, &format) || type != kViewFormat || format.size() < 10 || format[0] != 1)
    return -1;
  Catalog& cat = dbc->catalog;
  int formRel = form.empty() ? -1 : cat.FindRelation(form);
  // The form is loaded first so that plain columns can take over its types. Should that fail, the
  // lookup below finds no field and the columns stay text.
  if (formRel >= 0 && cat.relations[size_t(formRel)].relType == 'F' && !cat.relations[size_t(formRel)].fieldsLoaded)
    LoadFormColumns(dbc, formRel);
  // False for a view over all documents, whose name leads to the relation of type 'U'.
  bool formKnown = formRel >= 0 && cat.relations[size_t(formRel)].relType == 'F';
  uint16_t count = 0;
  // Unless the format says otherwise, the view may show categories.
  bool categorized = true;
  std::vector<std::string> categorizedItems;
  // Columns are read only when the high four bits are zero. For other formats the view keeps
  // fieldsLoaded as it was and counts as categorized.
  if ((BYTE(format[1]) >> 4) == 0) {
    categorized = false;
    cat.DropFieldsOf(rel.name);
    const BYTE* p = reinterpret_cast<const BYTE*>(format.data());
    WORD n = StoredWord(p + 2);
    // Ten bytes of header and 32 per column: with three columns the texts start at 106. They lie
    // one after the other, four per column.
    size_t at = 10 + size_t(n) * 32;
    if (at > format.size()) return -1;
    for (WORD i = 0; i < n; ++i) {
      const BYTE* d = p + 10 + i * 32;
      WORD flags = StoredWord(d + 2);
      size_t il = StoredWord(d + 4), tl = StoredWord(d + 6), fl = StoredWord(d + 8), cl = StoredWord(d + 10);
      if (at + il + tl + fl + cl > format.size()) return -1;
      std::string item = Native(format.substr(at, std::min<size_t>(il, 32)), 32);
      std::string title = Native(format.substr(at + il, std::min<size_t>(tl, 32)), 32);
      std::string compiled = format.substr(at + il + tl, fl);
      // Moved on before any column is skipped; otherwise the next column would read its texts from
      // the wrong place.
      at += il + tl + fl + cl;
      // Noted before the skip below, so a column left out of the relation can still mark the view
      // as categorized.
      if (flags & 0x0002) categorizedItems.push_back(item);
      if (flags & (0x0008 | 0x0010 | 0x0040) || item.empty()) continue;
      std::string text = fl ? Decompile(compiled, false) : std::string();
      // Plain means a bare item name. An empty text is plain too, and the column then reads the
      // item itself.
      bool plain = text.find_first_of(" =,@+-*/:&|![]{}()") == std::string::npos;
      // Comes before the check for barred functions, so a computed column rules out the index even
      // if the column is then left out.
      if (!plain) usable = 0;
      if (!text.empty() && !IsAllowedColumnFormula(text)) continue;
      SysField e;
      e.fieldName = item;
      e.itemName = text.empty() ? item : text;
      e.relName = rel.name;
      e.label = title;
      // Counts kept columns only, so positions have no gaps where a column was skipped.
      e.pos = ++count;
      e.type = SQL_VARCHAR;
      e.len = dbc->limits.maxVarcharLen;
      // Holds unless the formula is a plain name and the form is known, in which case the type
      // comes from the form's field if it has one of that name.
      e.computed = true;
      if (formKnown && plain) {
        int ff = cat.FindField(cat.relations[size_t(formRel)].name, text.empty() ? item : text);
        if (ff >= 0) {
          e.type = cat.fields[size_t(ff)].type;
          e.len = cat.fields[size_t(ff)].len;
          e.scale = cat.fields[size_t(ff)].scale;
        }
        e.computed = false;
      }
      // Follows from the final SQL type, so it must come after the type was taken from the form: 2
      // for dates and times, 8 for character types, 1 for numbers.
      e.notesKind = (e.type == SQL_DATE || e.type == SQL_TIME || e.type == SQL_TIMESTAMP) ? 2
                    : (e.type == SQL_CHAR || e.type == SQL_VARCHAR || e.type == SQL_LONGVARCHAR) ? 8
                                                                                                 : 1;
      cat.fields.push_back(std::move(e));
    }
    SysRelation& r = cat.relations[size_t(relation)];
    r.noFields = count;
    r.fieldsLoaded = true;
    cat.Renumber(relation);
  }
  // The lookup keeps a repeated load from adding the index and its keys twice.
  if (!keys.empty() && cat.FindIndex(rel.name) < 0) {
    // Categories come from a categorised leading sort key.
    if (keys[0].keyType == 7) categorized = true;
    for (const std::string& item : categorizedItems) categorized = categorized || SameName(item, keys[0].name);
    cat.indexes.push_back({' ', rel.name, formKnown ? rel.name : std::string(), uint16_t(keys.size()), 'V',
                           rel.designNoteId, categorized});
    // A second entry under the same name makes the view an index of its form. Its last mark is 'F'
    // when the selection takes the whole form and 'P' otherwise.
    if (usable && formKnown)
      cat.indexes.push_back({' ', rel.name, form, uint16_t(keys.size()), 'D', rel.designNoteId, categorized,
                             SelectionIsWholeForm(selection, cat.relations[size_t(formRel)].name) ? 'F' : 'P'});
    // Keys of other types are left out, but the rest keep their place in the collation: types 0,
    // 3, 0 give positions 1 and 3.
    for (size_t i = 0; i < keys.size(); ++i)
      if (keys[i].keyType == 0 || keys[i].keyType == 7)
        cat.keys.push_back({' ', rel.name, keys[i].name, uint16_t(i + 1), keys[i].descending ? 'D' : 'A'});
  }
  // A view whose form is unknown is recorded over the whole database, under its title.
  if (cat.FindView(rel.name) < 0) {
    SysView v;
    v.name = rel.name;
    v.relName = formKnown ? form : dbc->title;
    v.baseKind = formKnown ? 'F' : 'U';
    cat.views.push_back(v);
  }
  return 0;
}

void AddInternalFields(DbcRecord* dbc) {
  uint16_t v = dbc->limits.maxVarcharLen;
  dbc->catalog.intFields = {{"NoteID", SQL_FLOAT, 8, 0},      {"$REF", SQL_FLOAT, 8, 0},
                            {"$FILE", SQL_FLOAT, 8, 0},       {"Form", SQL_VARCHAR, v, 0},
                            {"FormType", SQL_VARCHAR, v, 0},  {"$Created", SQL_TIMESTAMP, 19, 0},
                            {"$Modified", SQL_TIMESTAMP, 19, 0}};
}

struct DesignEntry {
  NOTEID id;
  WORD noteClass;
  bool hasTitle;
  WORD titleType;
  std::string title;
};

// Design notes come with their summaries, so registering a form or a view
// needs no note to be opened.
STATUS CollectDesign(void* ctx, const SEARCH_MATCH* m, const void* summary) {
  // The summary belongs to the search and is gone after this call, so the title is copied. Without
  // a title in it, hasTitle stays false and IsamLoadDesign opens the note instead.
  DesignEntry e{m->ID, m->NoteClass, false, 0, {}};
  const BYTE* value = nullptr;
  WORD len = 0, type = 0;
  if (summary && NSFLocateSummaryValuePtr(summary, "$TITLE", &value, &len, &type)) {
    e.hasTitle = true;
    e.titleType = type;
    e.title.assign(reinterpret_cast<const char*>(value), len);
  }
  static_cast<std::vector<DesignEntry>*>(ctx)->push_back(std::move(e));
  return NOERROR;
}

// Entries are marked, not erased, which leaves the indexes of all others unchanged. Form synonyms
// go with the form; a view's indexes are found by note id, and their keys by index name.
void MarkDropped(DbcRecord* dbc, NOTEID id, char relType) {
  Catalog& cat = dbc->catalog;
  int r = cat.FindRelationByNote(id, relType);
  if (r < 0) return;
  SysRelation& rel = cat.relations[size_t(r)];
  rel.dropFlag = '*';
  cat.DropFieldsOf(rel.name);
  if (relType == 'F')
    for (auto& s : cat.synonyms)
      if (s.live() && SameRelationName(s.relName, rel.name)) s.dropFlag = '*';
  if (relType == 'V') {
    for (auto& ix : cat.indexes)
      if (ix.live() && ix.designNoteId == id) {
        ix.dropFlag = '*';
        for (auto& k : cat.keys)
          if (k.live() && SameName(k.indexName, ix.name)) k.dropFlag = '*';
      }
  }
}

// Applies the design notes changed since the last design mark: deleted ones
// leave the catalog, changed and new ones are read again. The new mark is the
// one Notes gives with the list, so a change made meanwhile is seen next time.
int RefreshDesign(DbcRecord* dbc) {
  TIMEDATE since{{dbc->lastDesignTime[0], dbc->lastDesignTime[1]}}, next{};
  bool haveNext = false;
  // Shared fields come first because forms copy their definitions, and forms before views because
  // view columns copy their types.
  for (WORD cls : {kClassShared, kClassForm, kClassView}) {
    TIMEDATE until{};
    DHANDLE table = 0;
    if (NSFDbGetModifiedNoteTable(dbc->notesDb, cls, since, &until, &table) != NOERROR) continue;
    // The mark comes from the first list obtained, the earliest of the three calls. A change
    // between two calls then lies after the mark and is met again next time.
    if (!haveNext) next = until, haveNext = true;
    std::vector<NOTEID> ids;
    NOTEID id = 0;
    // The ids are copied out so the table can be freed before any note is loaded.
    for (BOOL first = TRUE; IDScan(table, first, &id); first = FALSE) ids.push_back(id);
    IDDestroyTable(table);
    for (NOTEID raw : ids) {
      // The top bit marks a deleted note and the rest is its id: 0x80000A12 means that note 0xA12
      // was deleted.
      bool deleted = raw & 0x80000000u;
      NOTEID nid = raw & 0x7FFFFFFFu;
      Catalog& cat = dbc->catalog;
      if (cls == kClassShared) {
        if (deleted) {
          std::vector<std::string> names;
          // The definition goes first and its names are kept, as references are tied to it by
          // field name alone.
          for (auto& f : cat.fields)
            if (f.live() && f.isSharedDef && f.sharedNoteId == nid) f.dropFlag = '*', names.push_back(f.fieldName);
          for (auto& f : cat.fields)
            for (auto& n : names)
              if (f.live() && f.isSharedRef && SameName(f.fieldName, n)) f.dropFlag = '*';
        } else {
          LoadSharedField(dbc, nid);
        }
        continue;
      }
      char type = cls == kClassForm ? 'F' : 'V';
      int existing = cat.FindRelationByNote(nid, type);
      // Must be asked before MarkDropped, after which the old entry no longer counts as live.
      bool wasLoaded = existing >= 0 && cat.relations[size_t(existing)].fieldsLoaded;
      // Changed notes are dropped too and registered anew, since their title may have changed.
      MarkDropped(dbc, nid, type);
      if (deleted) continue;
      NOTEHANDLE note = 0;
      if (NSFNoteOpen(dbc->notesDb, nid, 0, &note) != NOERROR) continue;
      std::string name;
      std::vector<std::string> syn;
      if (type == 'F' ? ReadTitle(note, &name, &syn) : false) {
        RegisterForm(dbc, nid, name, syn);
      } else if (type == 'V') {
        WORD t = 0;
        std::string title;
        if (ReadItem(note, "$TITLE", &t, &title)) RegisterView(dbc, nid, Native(title.substr(0, 256), 130));
      }
      NSFNoteClose(note);
      // Looked up again because registering adds a new entry, or none if the name was taken.
      // Columns are reread only if they had been loaded; otherwise they wait for the first use.
      int now = cat.FindRelationByNote(nid, type);
      if (wasLoaded && now >= 0) type == 'F' ? LoadFormColumns(dbc, now) : LoadViewColumns(dbc, now);
    }
  }
  // If no list could be had the old mark stays, so the next refresh covers the same span.
  if (haveNext) {
    dbc->lastDesignTime[0] = next.Innards[0];
    dbc->lastDesignTime[1] = next.Innards[1];
  }
  return 0;
}

}  // namespace

// Mode 0 builds the catalog anew, 1 applies changes, 2 loads the columns of all views not yet
// read, 3 those of one relation, and 4 those of all forms and views. Any other mode gives -1, and
// relation matters for mode 3 alone.
int IsamLoadDesign(DbcRecord* dbc, int relation, int mode) {
  Catalog& cat = dbc->catalog;
  if (mode == 0) {
    cat.Clear();
    AddInternalFields(dbc);
    // The design time is the one Notes gives with the list of design notes,
    // taken before they are read, so a change made meanwhile is seen next time.
    TIMEDATE since{}, until{};
    DHANDLE changed = 0;
    // Asked for the time alone, so the table is freed at once. If the call fails, loading goes on
    // with the previous mark.
    if (NSFDbGetModifiedNoteTable(dbc->notesDb, kClassForm | kClassView | kClassShared, since, &until, &changed) ==
        NOERROR) {
      IDDestroyTable(changed);
      dbc->lastDesignTime[0] = until.Innards[0];
      dbc->lastDesignTime[1] = until.Innards[1];
    }
    std::vector<DesignEntry> entries;
    if (NSFSearch(dbc->notesDb, 0, nullptr, SEARCH_SUMMARY, kClassForm | kClassView | kClassShared, nullptr, CollectDesign,
                  &entries, nullptr) != NOERROR)
      return -1;
    for (const auto& e : entries) {
      if (e.noteClass & kClassShared) {
        LoadSharedField(dbc, e.id);
      } else if (e.noteClass & kClassForm) {
        std::string name;
        std::vector<std::string> syn;
        if (e.hasTitle) {
          if (ParseTitle(e.titleType, e.title, &name, &syn)) RegisterForm(dbc, e.id, name, syn);
          // A title found in the summary is final: one that cannot be parsed leaves the form out,
          // and the note is not opened.
          continue;
        }
        NOTEHANDLE note = 0;
        if (NSFNoteOpen(dbc->notesDb, e.id, 0, &note) != NOERROR) continue;
        if (ReadTitle(note, &name, &syn)) RegisterForm(dbc, e.id, name, syn);
        NSFNoteClose(note);
      }
    }
    // Views take a second pass over the same entries, after every form has had its chance at a
    // name.
    for (const auto& e : entries) {
      if (!(e.noteClass & kClassView) || (e.noteClass & (kClassForm | kClassShared))) continue;
      if (e.hasTitle) {
        RegisterView(dbc, e.id, Native(e.title.substr(0, 256), 130));
        continue;
      }
      NOTEHANDLE note = 0;
      if (NSFNoteOpen(dbc->notesDb, e.id, 0, &note) != NOERROR) continue;
      WORD type = 0;
      std::string title;
      if (ReadItem(note, "$TITLE", &type, &title)) RegisterView(dbc, e.id, Native(title.substr(0, 256), 130));
      NSFNoteClose(note);
    }
    // The relation for the whole database, named by its title. It has no design note, so mode 3
    // cannot load it and mode 4 passes over it.
    SysRelation u;
    u.name = dbc->title;
    u.relType = 'U';
    cat.relations.push_back(u);
    return 0;
  }
  if (mode == 1) return RefreshDesign(dbc);
  if (mode == 2) {
    int rc = 0;
    // One view that fails does not stop the others; the failure is only reported at the end.
    for (size_t i = 0; i < cat.relations.size(); ++i)
      if (cat.relations[i].live() && !cat.relations[i].fieldsLoaded && cat.relations[i].relType == 'V')
        if (LoadViewColumns(dbc, int(i)) != 0) rc = -1;
    return rc;
  }
  if (mode == 3) {
    if (relation < 0 || size_t(relation) >= cat.relations.size()) return -1;
    const SysRelation& r = cat.relations[size_t(relation)];
    if (r.fieldsLoaded) return 0;
    if (r.relType == 'F') return LoadFormColumns(dbc, relation);
    if (r.relType == 'V') return LoadViewColumns(dbc, relation);
    return -1;
  }
  if (mode == 4) {
    int rc = 0;
    for (size_t i = 0; i < cat.relations.size(); ++i)
      if (cat.relations[i].live() && !cat.relations[i].fieldsLoaded && cat.relations[i].relType != 'U')
        if ((cat.relations[i].relType == 'F' ? LoadFormColumns(dbc, int(i)) : LoadViewColumns(dbc, int(i))) != 0)
          rc = -1;
    return rc;
  }
  return -1;
}

}  // namespace tqnsql

namespace tqnsql {

int CatFindRelation(DbcRecord* dbc, const std::string& name, int* index) {
  // The catalog calls back with a relation's index when it needs columns, and mode 3 returns at
  // once if they are already there.
  return dbc->catalog.FindRelationWithColumns(name, [dbc](int r) { return IsamLoadDesign(dbc, r, 3); }, index);
}

namespace {
STATUS CountMatch(void* ctx, const SEARCH_MATCH* m, const void*) {
  // A search can also report notes that do not match, so the flag is tested before counting.
  if (m->SERetFlags & SE_FMATCH) ++*static_cast<uint32_t*>(ctx);
  return NOERROR;
}
}  // namespace

bool IsamCountRows(DbcRecord* dbc, int relation, uint32_t* count) {
  // A view is counted by its collection, a form by a search for its name, and any other relation
  // by a search without a formula. The index must be valid; it is not checked here.
  const SysRelation& r = dbc->catalog.relations[size_t(relation)];
  *count = 0;
  if (r.relType == 'V') {
    HCOLLECTION coll = 0;
    if (NIFOpenCollection(dbc->notesDb, dbc->notesDb, r.designNoteId, 0, 0, &coll, nullptr, nullptr, nullptr,
                          nullptr) != NOERROR)
      return false;
    DWORD n = 0;
    STATUS s = NIFGetCollectionEntryCount(coll, &n);
    // Closed before the status is looked at, so a failed count does not leave the collection open.
    NIFCloseCollection(coll);
    *count = n;
    return s == NOERROR;
  }
  FORMULAHANDLE formula = 0;
  if (r.relType == 'F') {
    // The form's name goes into the formula as a string literal, its quotes
    // and backslashes escaped, so no name changes what the formula does.
    std::string literal;
    // A name such as A"B\C becomes A\"B\\C inside the quotes.
    for (char c : r.name) {
      if (c == '"' || c == '\\') literal.push_back('\\');
      literal.push_back(c);
    }
    char lmbcs[1024] = {0};
    std::string text = "SELECT Form = \"" + literal + "\"";
    // Formulas are compiled from the Notes character set, so the text is translated back first.
    WORD n = OSTranslate(OS_TRANSLATE_NATIVE_TO_LMBCS, text.c_str(), WORD(text.size()), lmbcs, sizeof lmbcs - 1);
    WORD len = 0, line = 0, col = 0, off = 0, errLen = 0;
    STATUS err = 0;
    if (NSFFormulaCompile(nullptr, 0, lmbcs, n, &formula, &len, &err, &line, &col, &off, &errLen) != NOERROR)
      return false;
  }
  // A zero formula selects every document. The callback counts straight into *count, so after a
  // failure it may hold a partial number and the return value decides.
  STATUS s = NSFSearch(dbc->notesDb, formula, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr, CountMatch, count, nullptr);
  if (formula) OSMemFree(formula);
  return s == NOERROR;
}

}  // namespace tqnsql
