// Fixture builders: documents, responses, views, forms and rich text written
// through the core's ordinary calls.
#include "platform/notes/fixtures.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/notes/internal.h"
#include "platform/notes/lmbcs.h"
#include "platform/notes/store.h"
#include "platform/notes/timedate.h"

namespace tqnotes::fx {
namespace {

using core::PutD;
using core::PutW;

// Creates databases and fills them with documents, design notes, access list entries, mail and
// usage records, and reads item values and formulas back. Text goes from UTF-8 to LMBCS before it
// is stored. Put turns a field's variant into item bytes, while SaveDesign stores items whose
// bytes the view, form and shared field builders have prepared. Notes follow one order: create,
// append items, update, read the ID, close; the first nonzero STATUS skips the remaining appends
// and the update. The address book and log builders at the end combine these steps on a database
// they create and close themselves.
std::string L(const std::string& utf8) { return Utf8ToLmbcs(utf8); }

// Text items store each line break as NUL.
std::string Stored(const std::string& utf8) {
  // The breaks are replaced while the text is still UTF-8, and L then converts the whole string,
  // embedded NULs included.
  std::string t;
  for (size_t i = 0; i < utf8.size(); ++i) {
    // CR LF counts as one break, so the extra increment skips the LF: "a\r\nb" becomes a, NUL, b.
    // A CR without a following LF is kept as it is.
    if (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') { t.push_back('\0'); ++i; }
    else if (utf8[i] == '\n') t.push_back('\0');
    else t.push_back(utf8[i]);
  }
  return L(t);
}

// Picks the item type from the alternative held in the variant and lays out the value to match.
// The type word is passed separately to NSFItemAppend, so v holds the value alone. Lengths come
// from v.size(), as the bytes may contain NULs.
STATUS Put(NOTEHANDLE note, const Field& f) {
  std::string v;
  WORD type;
  std::string name = L(f.name);
  if (auto* s = std::get_if<std::string>(&f.value)) { type = TYPE_TEXT; v = Stored(*s); }
  else if (auto* d = std::get_if<double>(&f.value)) { type = TYPE_NUMBER; core::PutDouble(v, *d); }
  else if (auto* t = std::get_if<TIMEDATE>(&f.value)) { type = TYPE_TIME; v = core::TimeBytes(*t); }
  else if (auto* sl = std::get_if<std::vector<std::string>>(&f.value)) {
    // A text list is a count, then all the lengths, then all the texts without separators. {"a",
    // "bc"} gives 2, 1, 2, "abc". The lengths are taken after Stored, since conversion can change
    // the byte count.
    type = TYPE_TEXT_LIST;
    PutW(v, WORD(sl->size()));
    std::string texts;
    for (const auto& e : *sl) { std::string st = Stored(e); PutW(v, WORD(st.size())); texts += st; }
    v += texts;
  } else if (auto* nl = std::get_if<std::vector<double>>(&f.value)) {
    // Both range types start with two words: the number of single values, then zero for the number
    // of pairs. The values follow directly.
    type = TYPE_NUMBER_RANGE;
    PutW(v, WORD(nl->size()));
    PutW(v, 0);
    for (double d : *nl) core::PutDouble(v, d);
  } else {
    // std::get throws on a wrong alternative, so this last branch relies on the five tests above
    // covering the other alternatives of the variant.
    auto& tl = std::get<std::vector<TIMEDATE>>(f.value);
    type = TYPE_TIME_RANGE;
    PutW(v, WORD(tl.size()));
    PutW(v, 0);
    for (const auto& t : tl) v += core::TimeBytes(t);
  }
  return NSFItemAppend(note, f.flags, name.data(), WORD(name.size()), type, v.data(), DWORD(v.size()));
}

// A record in its stored form: the fixed part (its header's length filled in
// here), then the variable part, padded to an even length.
template <class R>
void PutRecord(std::string& out, WORD type, R rec, const std::string& tail = "") {
  // The length covers the fixed part in its stored size, not sizeof(R), plus the tail. The padding
  // byte is left out: a fixed part of 8 with a tail of 3 records 11 but takes 12 bytes.
  DWORD total = DWORD(ODSLength(type) + tail.size());
  using H = decltype(rec.Header.Length);
  // Header kinds differ in the width of their Length field, so the cast takes its type from the
  // record itself. rec is a by-value copy, so the caller's struct keeps its old length.
  rec.Header.Length = H(total);
  core::AppendOds(out, type, &rec);
  out += tail;
  // The test is on the whole buffer, not on this record, so whatever is appended next starts at an
  // even offset within out.
  if (out.size() & 1) out.push_back('\0');
}

// Saves a design note of class cls from items given as name, type and raw value. Returns the new
// note ID, or 0 on failure with the reason in status when the caller passed one.
NOTEID SaveDesign(DBHANDLE db, WORD cls, const std::vector<std::pair<std::string, std::pair<WORD, std::string>>>& items,
                  STATUS* status) {
  NOTEHANDLE note;
  STATUS s = NSFNoteCreate(db, &note);
  if (!s) {
    // The class is set before the update so that the note is saved as a design note of that class.
    NSFNoteSetInfo(note, _NOTE_CLASS, &cls);
    for (const auto& [name, tv] : items) {
      if (s) break;
      std::string n = L(name);
      s = NSFItemAppend(note, ITEM_SUMMARY, n.data(), WORD(n.size()), tv.first, tv.second.data(), DWORD(tv.second.size()));
    }
    if (!s) s = NSFNoteUpdate(note, 0);
  }
  NOTEID id = 0;
  if (!s) NSFNoteGetInfo(note, _NOTE_ID, &id);
  if (note) NSFNoteClose(note);
  if (status) *status = s;
  return s ? 0 : id;
}

}  // namespace

// Returns an open handle that the caller must close, or 0 if creating or opening fails; the STATUS
// itself is not reported.
DBHANDLE Database(const std::string& path, const std::string& title) {
  std::string p = L(path);
  if (NSFDbCreate(p.c_str(), 0xFF01, TRUE)) return 0;
  DBHANDLE db;
  if (NSFDbOpen(p.c_str(), &db)) return 0;
  if (!title.empty()) {
    // The title is placed in a zeroed info buffer, which is then written as a whole. An empty
    // title skips this and leaves the info of the new database alone.
    char info[NSF_INFO_SIZE] = {};
    NSFDbInfoModify(info, INFOPARSE_TITLE, L(title).c_str());
    NSFDbInfoSet(db, info);
  }
  return db;
}

// Appends the fields in the order given, so a field that fails keeps the later ones from being
// tried and the note from being saved. Returns 0 in that case; pass status to learn why.
NOTEID Document(DBHANDLE db, const std::vector<Field>& fields, STATUS* status) {
  NOTEHANDLE note;
  STATUS s = NSFNoteCreate(db, &note);
  for (const auto& f : fields) {
    if (s) break;
    s = Put(note, f);
  }
  if (!s) s = NSFNoteUpdate(note, 0);
  NOTEID id = 0;
  if (!s) NSFNoteGetInfo(note, _NOTE_ID, &id);
  if (note) NSFNoteClose(note);
  if (status) *status = s;
  return s ? 0 : id;
}

// Returns 0 if the parent cannot be opened or a later step fails. The parent is opened just long
// enough to read its originator ID and is not changed.
NOTEID Response(DBHANDLE db, NOTEID parent, const std::vector<Field>& fields) {
  NOTEHANDLE p;
  if (NSFNoteOpen(db, parent, 0, &p)) return 0;
  ORIGINATORID oid;
  NSFNoteGetInfo(p, _NOTE_OID, &oid);
  NSFNoteClose(p);
  NOTEHANDLE note;
  if (NSFNoteCreate(db, &note)) return 0;
  // The reference list holds a count of 1 and the parent's universal ID, which is the File and
  // Note halves of its originator ID at 8 bytes apiece: 18 bytes in all. It is appended before the
  // caller's fields.
  std::string ref;
  PutW(ref, 1);
  ref.append(reinterpret_cast<const char*>(&oid.File), 8);
  ref.append(reinterpret_cast<const char*>(&oid.Note), 8);
  STATUS s = NSFItemAppend(note, ITEM_SUMMARY, "$REF", 4, TYPE_NOTEREF_LIST, ref.data(), DWORD(ref.size()));
  for (const auto& f : fields) {
    if (s) break;
    s = Put(note, f);
  }
  if (!s) s = NSFNoteUpdate(note, 0);
  NOTEID id = 0;
  if (!s) NSFNoteGetInfo(note, _NOTE_ID, &id);
  NSFNoteClose(note);
  return s ? 0 : id;
}

std::string Decompile(const std::string& compiled) {
  DHANDLE h = 0;
  WORD len = 0;
  if (NSFFormulaDecompile(compiled.data(), FALSE, &h, &len) != NOERROR) return "<none>";
  // The text is copied by its length while the handle is locked; unlocking and freeing must come
  // after the copy, because the pointer refers to that memory.
  std::string text(static_cast<const char*>(OSLockObject(h)), len);
  OSUnlockObject(h);
  OSMemFree(h);
  return text;
}

// Collects the raw values of the items called name, one string per item, since a note can hold
// several items with the same name. The list is empty if the note cannot be opened or has no such
// item, and type is then left untouched. With several items, type ends up as that of the last.
std::vector<std::string> ItemValues(DBHANDLE db, NOTEID id, const char* name, WORD* type) {
  std::vector<std::string> out;
  NOTEHANDLE note = 0;
  if (NSFNoteOpen(db, id, 0, &note) != NOERROR) return out;
  BLOCKID item{}, value{}, prev{};
  DWORD len = 0;
  WORD t = 0;
  STATUS s = NSFItemInfo(note, name, WORD(strlen(name)), &item, &t, &value, &len);
  while (s == NOERROR) {
    const char* p = static_cast<const char*>(OSLockBlock(value));
    // The stored value begins with its two-byte type word, which is dropped here: a length of 5
    // yields a 3-byte string. Values shorter than the type word add nothing to the list.
    if (len >= 2) out.emplace_back(p + 2, len - 2);
    OSUnlockBlock(value);
    if (type) *type = t;
    // item is also the output of the next call, so the current position is copied first and passed
    // in separately.
    prev = item;
    s = NSFItemInfoNext(note, prev, name, WORD(strlen(name)), &item, &t, &value, &len);
  }
  NSFNoteClose(note);
  return out;
}

// Returns the compiled bytes, or an empty string on failure. Callers that must tell a failure from
// an empty result need status; the detailed compile error in err stays local.
std::string Compile(const std::string& text, STATUS* status) {
  std::string src = L(text);
  FORMULAHANDLE h = 0;
  WORD len = 0;
  STATUS err = 0;
  STATUS s = NSFFormulaCompile(nullptr, 0, src.data(), WORD(src.size()), &h, &len, &err, nullptr, nullptr, nullptr,
                               nullptr);
  if (status) *status = s;
  if (s) return "";
  const char* p = static_cast<const char*>(OSLockObject(h));
  std::string out(p, len);
  OSUnlockObject(h);
  OSMemFree(h);
  return out;
}

// Lays out a 10-byte header, a 32-byte entry per column, then the columns' strings, then 38 zero
// bytes. With two columns the strings begin at offset 10 + 2 * 32 = 74.
std::string ViewFormatBytes(const std::vector<Column>& columns, WORD viewFlags) {
  std::string out;
  out.push_back(1);  // version
  out.push_back(0);  // class
  PutW(out, WORD(columns.size()));
  PutW(out, 0);
  PutW(out, viewFlags);
  PutW(out, 0);
  // The compiled formulas are kept because their sizes go into the fixed entries here and their
  // bytes into the variable part later; both loops use the same column order.
  std::vector<std::string> formulas;
  for (const auto& c : columns) {
    // A column without a formula gets length 0, and so does one whose formula fails to compile,
    // since no status is requested here.
    std::string f = c.formula.empty() ? "" : Compile(c.formula);
    formulas.push_back(f);
    PutW(out, 0x4356);
    PutW(out, c.flags);
    PutW(out, WORD(L(c.itemName).size()));
    PutW(out, WORD(L(c.title).size()));
    PutW(out, WORD(f.size()));
    PutW(out, 0);
    PutW(out, 100);  // width
    PutD(out, 0x0A000001);  // FONTID: face 1, 10 pt
    PutW(out, 0);
    PutD(out, 0);  // NFMT
    PutD(out, 0);  // TFMT
    PutW(out, 0);  // data type
    PutW(out, 0x2000);
  }
  // The order item name, title, formula must match that of the three lengths in the column entry,
  // because nothing in the data separates the strings.
  for (size_t i = 0; i < columns.size(); ++i) out += L(columns[i].itemName) + L(columns[i].title) + formulas[i];
  out.append(38, '\0');
  return out;
}

// Builds a 6-byte header, a 7-byte descriptor per key, then the names joined together. For the
// keys "A" and "Bcd" the total is 6 + 14 + 4 = 24.
std::string CollationBytes(const std::vector<SortKey>& keys) {
  std::string names, desc;
  for (const auto& k : keys) {
    std::string n = L(k.name);
    desc.push_back(char(k.descending ? 1 : 0));
    desc.push_back('f');
    desc.push_back(char(k.type));
    // The offset is the size of names before this key's name is added, so it counts from the start
    // of the name area. In the example above the second key gets offset 1 and length 3.
    PutW(desc, WORD(names.size()));
    PutW(desc, WORD(n.size()));
    names += n;
  }
  std::string out;
  // This total includes the header itself, and it is written last because both parts have to be
  // complete first.
  PutW(out, WORD(6 + desc.size() + names.size()));
  PutW(out, WORD(keys.size()));
  out.push_back(0);
  out.push_back('D');
  return out + desc + names;
}

// Compiles the selection before any note is created, so a bad formula returns 0 and leaves nothing
// behind. An empty selection or collation omits its item altogether.
NOTEID View(DBHANDLE db, const std::string& title, const std::string& selection, const std::vector<Column>& columns,
            const std::vector<SortKey>& collation, WORD viewFlags, STATUS* status) {
  std::vector<std::pair<std::string, std::pair<WORD, std::string>>> items;
  items.push_back({"$TITLE", {TYPE_TEXT, L(title)}});
  if (!selection.empty()) {
    STATUS s;
    std::string f = Compile(selection, &s);
    if (s) {
      if (status) *status = s;
      return 0;
    }
    items.push_back({"$Formula", {TYPE_FORMULA, f}});
  }
  items.push_back({"$ViewFormat", {TYPE_VIEW_FORMAT, ViewFormatBytes(columns, viewFlags)}});
  if (!collation.empty()) items.push_back({"$Collation", {TYPE_COLLATION, CollationBytes(collation)}});
  return SaveDesign(db, NOTE_CLASS_VIEW, items, status);
}

// One paragraph definition comes first, and every paragraph then refers to it by PABID 1. With an
// empty list the result is that definition alone, which the form and shared field builders use as
// the start of their bodies.
std::string RichText(const std::vector<std::string>& paragraphs) {
  std::string out;
  CDPABDEFINITION def{};
  def.Header.Signature = SIG_CD_PABDEFINITION;
  def.PABID = 1;
  PutRecord(out, _CDPABDEFINITION, def);
  for (const auto& p : paragraphs) {
    CDPARAGRAPH para{};
    // Records with a one-byte signature take the low byte of the constant, hence the cast here and
    // on the reference record.
    para.Header.Signature = BYTE(SIG_CD_PARAGRAPH);
    PutRecord(out, _CDPARAGRAPH, para);
    CDPABREFERENCE ref{};
    ref.Header.Signature = BYTE(SIG_CD_PABREFERENCE);
    ref.PABID = 1;
    PutRecord(out, _CDPABREFERENCE, ref);
    CDTEXT text{};
    text.Header.Signature = SIG_CD_TEXT;
    text.FontID = 0x0A000001;  // face 1, 10 pt
    // The text goes through L and not Stored, so line breaks inside a paragraph are not turned
    // into NULs.
    PutRecord(out, _CDTEXT, text, L(p));
  }
  return out;
}

namespace {

// One CDFIELD record (with its formulas, name and keyword list) in the writers' layout.
std::string FieldRecord(const FormField& f) {
  // An empty formula stays empty and gets length 0, as does one that fails to compile, because the
  // status is not requested.
  std::string dv = f.defaultFormula.empty() ? "" : Compile(f.defaultFormula);
  std::string it = f.translation.empty() ? "" : Compile(f.translation);
  std::string iv = f.validation.empty() ? "" : Compile(f.validation);
  std::string n = L(f.name);
  std::string kw;
  // Keywords use the text list layout: count, lengths, joined texts. Without keywords the block is
  // empty and even the count is left out, so TextValueLength is 0.
  if (!f.keywords.empty()) {
    PutW(kw, WORD(f.keywords.size()));
    std::string texts;
    for (const auto& k : f.keywords) { PutW(kw, WORD(L(k).size())); texts += L(k); }
    kw += texts;
  }
  CDFIELD cd{};
  cd.Header.Signature = SIG_CD_FIELD;
  cd.Flags = f.flags;
  cd.DataType = f.type;
  cd.TimeFormat.Structure = f.timeStructure;
  cd.FontID = 0x0A000001;
  cd.DVLength = WORD(dv.size());
  cd.ITLength = WORD(it.size());
  cd.IVLength = WORD(iv.size());
  cd.NameLength = WORD(n.size());
  cd.TextValueLength = WORD(kw.size());
  std::string out;
  // The tail follows the order of the lengths set above: default, translation, validation, name,
  // keywords. Change one side and the other must change with it.
  PutRecord(out, _CDFIELD, cd, dv + it + iv + n + kw);
  return out;
}

}  // namespace

// Stores a single field record in a note of the field class, titled with the field's own name,
// using the same record that a form holds.
NOTEID SharedField(DBHANDLE db, const FormField& field, STATUS* status) {
  std::vector<std::pair<std::string, std::pair<WORD, std::string>>> items;
  items.push_back({"$TITLE", {TYPE_TEXT, L(field.name)}});
  items.push_back({"$Body", {TYPE_COMPOSITE, RichText({}) + FieldRecord(field)}});
  return SaveDesign(db, NOTE_CLASS_FIELD, items, status);
}

NOTEID Form(DBHANDLE db, const std::string& name, const std::vector<FormField>& fields, const std::string& alias,
            STATUS* status) {
  std::vector<std::pair<std::string, std::pair<WORD, std::string>>> items;
  if (alias.empty()) {
    items.push_back({"$TITLE", {TYPE_TEXT, L(name)}});
  } else {
    // With an alias the title becomes a list of two texts, name first. "Order" and "ord" give 2,
    // 5, 3, "Orderord".
    std::string list;
    std::string a = L(name), b = L(alias);
    PutW(list, 2);
    PutW(list, WORD(a.size()));
    PutW(list, WORD(b.size()));
    items.push_back({"$TITLE", {TYPE_TEXT_LIST, list + a + b}});
  }
  CDDOCUMENT info{};
  info.Header.Signature = BYTE(SIG_CD_DOCUMENT);
  std::string doc;
  PutRecord(doc, _CDDOCUMENT, info);
  items.push_back({"$Info", {TYPE_COMPOSITE, doc}});
  // The paragraph definition goes in front, and the field records follow in the order of fields.
  std::string body = RichText({});
  for (const auto& f : fields) body += FieldRecord(f);
  items.push_back({"$Body", {TYPE_COMPOSITE, body}});
  return SaveDesign(db, NOTE_CLASS_FORM, items, status);
}

// Adds the entries to the list already in the database instead of starting a new one. It is stored
// after every entry has been added, so a failure part way leaves the database's list as it was.
// The copy in memory is freed either way.
STATUS Acl(DBHANDLE db, const std::vector<AclEntry>& entries) {
  DHANDLE acl;
  if (STATUS s = NSFDbReadACL(db, &acl)) return s;
  STATUS s = NOERROR;
  for (const auto& e : entries)
    if (!s) s = ACLAddEntry(acl, L(e.name).c_str(), e.level, nullptr, e.flags);
  if (!s) s = NSFDbStoreACL(db, acl, 0, 0);
  OSMemFree(acl);
  return s;
}

namespace {

// A scratch file under TQ_HOME for bytes that go in through the file attachment call.
std::string ScratchFile(const std::string& bytes) {
  // The process ID separates processes and the atomic counter separates calls within one, so
  // concurrent calls get different names.
  static std::atomic<unsigned> counter{0};
  std::string dir = core::NotesHome() + "/tmp";
  std::filesystem::create_directories(dir);
  std::string path = dir + "/attach-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  // flush returns the stream, which tests false if opening, writing or flushing failed; an empty
  // path therefore means that the bytes could not be written.
  return out.flush() ? path : "";
}

// Adds the attachment to an open note without saving it; the callers do the update.
STATUS AttachTo(NOTEHANDLE note, const std::string& name, const std::string& bytes, WORD host) {
  std::string path = ScratchFile(bytes);
  if (path.empty()) return ERR_FILE_IO;
  std::string n = L(name);
  // The mask keeps bits 8 to 11 of host: 0x0123 becomes 0x0100.
  STATUS s = NSFNoteAttachFile(note, nullptr, 0, L(path).c_str(), n.c_str(), WORD(host & 0x0F00));
  // The scratch file goes away whether or not the call succeeded, and before the note is updated,
  // so the attach call has to be finished with it by now.
  std::filesystem::remove(path);
  return s;
}

bool IsZero(const TIMEDATE& t) { return t.Innards[0] == 0 && t.Innards[1] == 0; }

// The database of a server's directory (made known when it is not), or a local one.
std::string ServerPath(const std::string& server, const std::string& file) {
  // An empty server name means a local path. Otherwise the result has the form server!!file, for
  // example "Hub!!names.nsf".
  if (server.empty()) return file;
  bool known = false;
  core::ResolveServer(server, &known);
  if (!known) std::filesystem::create_directories(core::NotesHome() + "/servers/" + core::CommonName(server));
  return server + "!!" + file;
}

}  // namespace

// The update is skipped if attaching failed, so the stored note stays unchanged; the note is
// closed on both paths.
STATUS Attachment(DBHANDLE db, NOTEID id, const std::string& name, const std::string& bytes, WORD host) {
  NOTEHANDLE note;
  if (STATUS s = NSFNoteOpen(db, id, 0, &note)) return s;
  STATUS s = AttachTo(note, name, bytes, host);
  if (!s) s = NSFNoteUpdate(note, 0);
  NSFNoteClose(note);
  return s;
}

// Leaves out empty properties, except the subject, which is written even when empty. Returns 0 on
// failure, with the cause in status.
NOTEID MailNote(DBHANDLE db, const Mail& m, STATUS* status) {
  std::vector<Field> fields;
  if (!m.form.empty()) fields.push_back({"Form", m.form});
  // Recipient lists are marked as names as well as summary items, and an empty list creates no
  // item.
  auto names = [&](const char* item, const std::vector<std::string>& v) {
    if (!v.empty()) fields.push_back({item, v, WORD(ITEM_SUMMARY | ITEM_NAMES)});
  };
  names("SendTo", m.sendTo);
  names("CopyTo", m.copyTo);
  names("BlindCopyTo", m.blindCopyTo);
  if (!m.from.empty()) fields.push_back({"From", m.from, WORD(ITEM_SUMMARY | ITEM_NAMES)});
  fields.push_back({"Subject", m.subject});
  // A TIMEDATE with both words zero means not set, so no date item is written for it.
  if (!IsZero(m.posted)) fields.push_back({"PostedDate", m.posted});
  if (!IsZero(m.delivered)) fields.push_back({"DeliveredDate", m.delivered});
  if (!m.deliveryPriority.empty()) fields.push_back({"DeliveryPriority", m.deliveryPriority});
  if (!m.importance.empty()) fields.push_back({"Importance", m.importance});
  NOTEHANDLE note;
  STATUS s = NSFNoteCreate(db, &note);
  for (const auto& f : fields) {
    if (s) break;
    s = Put(note, f);
  }
  if (!s && !m.body.empty()) {
    std::string body = RichText(m.body);
    // The body is appended with flags 0, so unlike the name items it is not a summary item.
    s = NSFItemAppend(note, 0, "Body", 4, TYPE_COMPOSITE, body.data(), DWORD(body.size()));
  }
  for (const auto& [name, bytes] : m.attachments) {
    if (s) break;
    s = AttachTo(note, name, bytes, 0);
  }
  if (!s) {
    // Sign is bit 0 and seal is bit 1, so a note with both gets 3. The flags are set before the
    // update so that they are in place when the note is saved.
    WORD flags = WORD((m.sign ? 1 : 0) | (m.seal ? 2 : 0));
    NSFNoteSetInfo(note, _NOTE_FLAGS, &flags);
    s = NSFNoteUpdate(note, 0);
  }
  NOTEID id = 0;
  if (!s) NSFNoteGetInfo(note, _NOTE_ID, &id);
  if (note) NSFNoteClose(note);
  if (status) *status = s;
  return s ? 0 : id;
}

// Writes servers, people and groups as documents, then the two lookup views. Each step reports
// through s and runs while s is zero, so the first error is the one returned, and the database is
// closed regardless.
STATUS AddressBook(const std::string& server, const std::vector<ServerEntry>& servers,
                   const std::vector<PersonEntry>& people, const std::vector<GroupEntry>& groups) {
  DBHANDLE db = Database(ServerPath(server, "names.nsf"), "Address Book");
  if (!db) return ERR_DB_IO;
  STATUS s = NOERROR;
  for (const auto& e : servers)
    if (!s) Document(db, {{"Form", std::string("Server")}, {"ServerName", e.name, WORD(ITEM_SUMMARY | ITEM_NAMES)},
                          {"HTTP_HostName", e.hostName}, {"HTTP_Port", e.port}}, &s);
  for (const auto& p : people)
    if (!s) Document(db, {{"Form", std::string("Person")}, {"FullName", p.fullName, WORD(ITEM_SUMMARY | ITEM_NAMES)},
                          {"MailFile", p.mailFile}, {"MailServer", p.mailServer}}, &s);
  for (const auto& g : groups)
    if (!s) Document(db, {{"Form", std::string("Group")}, {"ListName", g.name},
                          {"Members", g.members, WORD(ITEM_SUMMARY | ITEM_NAMES)}}, &s);
  if (!s)
    View(db, "($Servers)", "SELECT Form = \"Server\"",
         {{"ServerName", "Server", "", 1}, {"HTTP_HostName", "Host", "", 0}, {"HTTP_Port", "Port", "", 0}},
         {{"ServerName", false, 0}}, 0x0002, &s);
  if (!s)
    View(db, "$Users|($Users)", "SELECT Form = \"Person\"",
         {{"FullName", "Name", "", 1}, {"MailFile", "Mail file", "", 0}, {"MailServer", "Mail server", "", 0}},
         {{"FullName", false, 0}}, 0x0002, &s);
  NSFDbClose(db);
  return s;
}

// Records activity on an open database by day. An unknown handle and a handle to a directory are
// both refused.
STATUS Activity(DBHANDLE h, const std::vector<ActivityDay>& days) {
  auto db = core::FindDb(h);
  if (!db || db->directory) return ERR_INVALID_HANDLE;
  // Today is read once as a day number, so the entries count back from the same day even if
  // midnight passes meanwhile: daysAgo 3 means today - 3.
  int64_t today = core::PartsOf(core::Now()).jdn;
  // The database's mutex is held across the whole loop, so the days are added as one group with
  // respect to other holders of that lock.
  std::lock_guard lock(db->m);
  for (const auto& d : days)
    if (!core::AddActivity(*db, today - d.daysAgo, d.uses, d.reads, d.writes)) return ERR_DB_IO;
  return NOERROR;
}

// Writes one document per entry to the server's log database and stops at the first error.
STATUS UsageLog(const std::string& server, const std::vector<Usage>& entries) {
  DBHANDLE db = Database(ServerPath(server, "log.nsf"), "Log");
  if (!db) return ERR_DB_IO;
  STATUS s = NOERROR;
  for (const auto& u : entries)
    if (!s)
      Document(db, {{"Form", std::string("Activity")}, {"PathName", u.pathName}, {"WeekUses", u.weekUses},
                    {"WeekReads", u.weekReads}, {"WeekWrites", u.weekWrites}, {"MonthUses", u.monthUses},
                    {"MonthReads", u.monthReads}, {"MonthWrites", u.monthWrites}},
               &s);
  NSFDbClose(db);
  return s;
}

// Creates a database with a view but no documents; the view selects notes with a nonempty PathName
// and sorts by it. The counter columns use the item name as their title too, matching the items
// written by UsageLog.
STATUS UsageDatabase(const std::string& path) {
  DBHANDLE db = Database(path, "Database usage");
  if (!db) return ERR_DB_IO;
  STATUS s = NOERROR;
  std::vector<Column> columns = {{"PathName", "Path", "", 1}};
  for (const char* c : {"WeekUses", "WeekReads", "WeekWrites", "MonthUses", "MonthReads", "MonthWrites"})
    columns.push_back({c, c, "", 0});
  View(db, "Usage", "SELECT PathName != \"\"", columns, {{"PathName", false, 0}}, 0x0002, &s);
  NSFDbClose(db);
  return s;
}

}  // namespace tqnotes::fx
