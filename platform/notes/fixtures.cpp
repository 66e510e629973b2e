// Fixture builders: documents, responses, views, forms and rich text written
// through the core's ordinary calls.
#include "platform/notes/fixtures.h"

#include <cstring>

#include "platform/notes/internal.h"
#include "platform/notes/lmbcs.h"

namespace tqnotes::fx {
namespace {

using core::PutD;
using core::PutW;

std::string L(const std::string& utf8) { return Utf8ToLmbcs(utf8); }

// Text items store each line break as NUL.
std::string Stored(const std::string& utf8) {
  std::string t;
  for (size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') { t.push_back('\0'); ++i; }
    else if (utf8[i] == '\n') t.push_back('\0');
    else t.push_back(utf8[i]);
  }
  return L(t);
}

STATUS Put(NOTEHANDLE note, const Field& f) {
  std::string v;
  WORD type;
  std::string name = L(f.name);
  if (auto* s = std::get_if<std::string>(&f.value)) { type = TYPE_TEXT; v = Stored(*s); }
  else if (auto* d = std::get_if<double>(&f.value)) { type = TYPE_NUMBER; core::PutDouble(v, *d); }
  else if (auto* t = std::get_if<TIMEDATE>(&f.value)) { type = TYPE_TIME; v = core::TimeBytes(*t); }
  else if (auto* sl = std::get_if<std::vector<std::string>>(&f.value)) {
    type = TYPE_TEXT_LIST;
    PutW(v, WORD(sl->size()));
    std::string texts;
    for (const auto& e : *sl) { std::string st = Stored(e); PutW(v, WORD(st.size())); texts += st; }
    v += texts;
  } else if (auto* nl = std::get_if<std::vector<double>>(&f.value)) {
    type = TYPE_NUMBER_RANGE;
    PutW(v, WORD(nl->size()));
    PutW(v, 0);
    for (double d : *nl) core::PutDouble(v, d);
  } else {
    auto& tl = std::get<std::vector<TIMEDATE>>(f.value);
    type = TYPE_TIME_RANGE;
    PutW(v, WORD(tl.size()));
    PutW(v, 0);
    for (const auto& t : tl) v += core::TimeBytes(t);
  }
  return NSFItemAppend(note, f.flags, name.data(), WORD(name.size()), type, v.data(), DWORD(v.size()));
}

void Record(std::string& out, WORD sig, const std::string& body) {
  // WSIG records: WORD signature, WORD length of the whole record.
  PutW(out, sig);
  PutW(out, WORD(4 + body.size()));
  out += body;
  if (out.size() & 1) out.push_back('\0');
}

void ByteRecord(std::string& out, BYTE sig, const std::string& body) {
  out.push_back(char(sig));
  out.push_back(char(2 + body.size()));
  out += body;
  if (out.size() & 1) out.push_back('\0');
}

NOTEID SaveDesign(DBHANDLE db, WORD cls, const std::vector<std::pair<std::string, std::pair<WORD, std::string>>>& items,
                  STATUS* status) {
  NOTEHANDLE note;
  STATUS s = NSFNoteCreate(db, &note);
  if (!s) {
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

DBHANDLE Database(const std::string& path, const std::string& title) {
  std::string p = L(path);
  if (NSFDbCreate(p.c_str(), 0xFF01, TRUE)) return 0;
  DBHANDLE db;
  if (NSFDbOpen(p.c_str(), &db)) return 0;
  if (!title.empty()) {
    char info[NSF_INFO_SIZE] = {};
    NSFDbInfoModify(info, INFOPARSE_TITLE, L(title).c_str());
    NSFDbInfoSet(db, info);
  }
  return db;
}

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

NOTEID Response(DBHANDLE db, NOTEID parent, const std::vector<Field>& fields) {
  NOTEHANDLE p;
  if (NSFNoteOpen(db, parent, 0, &p)) return 0;
  ORIGINATORID oid;
  NSFNoteGetInfo(p, _NOTE_OID, &oid);
  NSFNoteClose(p);
  NOTEHANDLE note;
  if (NSFNoteCreate(db, &note)) return 0;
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

std::string ViewFormatBytes(const std::vector<Column>& columns, WORD viewFlags) {
  std::string out;
  out.push_back(1);  // version
  out.push_back(0);  // class
  PutW(out, WORD(columns.size()));
  PutW(out, 0);
  PutW(out, viewFlags);
  PutW(out, 0);
  std::vector<std::string> formulas;
  for (const auto& c : columns) {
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
  for (size_t i = 0; i < columns.size(); ++i) out += L(columns[i].itemName) + L(columns[i].title) + formulas[i];
  out.append(38, '\0');
  return out;
}

std::string CollationBytes(const std::vector<SortKey>& keys) {
  std::string names, desc;
  for (const auto& k : keys) {
    std::string n = L(k.name);
    desc.push_back(char(k.descending ? 1 : 0));
    desc.push_back('f');
    desc.push_back(char(k.type));
    PutW(desc, WORD(names.size()));
    PutW(desc, WORD(n.size()));
    names += n;
  }
  std::string out;
  PutW(out, WORD(6 + desc.size() + names.size()));
  PutW(out, WORD(keys.size()));
  out.push_back(0);
  out.push_back('D');
  return out + desc + names;
}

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

std::string RichText(const std::vector<std::string>& paragraphs) {
  std::string out;
  std::string def(66, '\0');
  core::SetW(def.data(), 1);  // paragraph id 1 (offset 4 of the record)
  Record(out, 0xFF82, def);
  for (const auto& p : paragraphs) {
    ByteRecord(out, 0x81, "");
    std::string ref;
    PutW(ref, 1);
    ByteRecord(out, 0x83, ref);
    std::string text;
    PutD(text, 0x0A000001);
    text += L(p);
    Record(out, 0xFF85, text);
  }
  return out;
}

NOTEID Form(DBHANDLE db, const std::string& name, const std::vector<FormField>& fields, const std::string& alias,
            STATUS* status) {
  std::vector<std::pair<std::string, std::pair<WORD, std::string>>> items;
  if (alias.empty()) {
    items.push_back({"$TITLE", {TYPE_TEXT, L(name)}});
  } else {
    std::string list;
    std::string a = L(name), b = L(alias);
    PutW(list, 2);
    PutW(list, WORD(a.size()));
    PutW(list, WORD(b.size()));
    items.push_back({"$TITLE", {TYPE_TEXT_LIST, list + a + b}});
  }
  std::string info(22, '\0');
  std::string doc;
  ByteRecord(doc, 0x86, info);
  items.push_back({"$Info", {TYPE_COMPOSITE, doc}});
  std::string body = RichText({});
  for (const auto& f : fields) {
    std::string dv = f.defaultFormula.empty() ? "" : Compile(f.defaultFormula);
    std::string it = f.translation.empty() ? "" : Compile(f.translation);
    std::string iv = f.validation.empty() ? "" : Compile(f.validation);
    std::string n = L(f.name);
    std::string kw;
    if (!f.keywords.empty()) {
      PutW(kw, WORD(f.keywords.size()));
      std::string texts;
      for (const auto& k : f.keywords) { PutW(kw, WORD(L(k).size())); texts += L(k); }
      kw += texts;
    }
    std::string r;
    PutW(r, f.flags);
    PutW(r, f.type);
    PutW(r, 0);
    PutD(r, 0);
    PutD(r, 0);
    PutD(r, 0x0A000001);
    PutW(r, WORD(dv.size()));
    PutW(r, WORD(it.size()));
    PutW(r, 0);
    PutW(r, WORD(iv.size()));
    PutW(r, WORD(n.size()));
    PutW(r, 0);
    PutW(r, WORD(kw.size()));
    r += dv + it + iv + n + kw;
    Record(body, 0xFF8A, r);
  }
  items.push_back({"$Body", {TYPE_COMPOSITE, body}});
  return SaveDesign(db, NOTE_CLASS_FORM, items, status);
}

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

}  // namespace tqnotes::fx
