// Design writing: a created table becomes a form note, an index, SQL view,
// temporary index or universal-relation view a view note. Every item value is
// built here byte by byte (little-endian, packed) in the layouts that design
// reading takes apart again, and formulas are stored compiled.
// The Notes headers come first: the ODBC headers define BOOL as a macro.
#include "platform/notes/notesapi.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "notesodbc/driver/notes/notes_access.h"
#include "platform/notes/note_batch.h"

namespace tqnsql {

using namespace tqnotes;

namespace {

// Room for one "$Body" item; a form whose fields need more is stored in
// several "$Body" items, which readers take in order as one body.
constexpr size_t kBodyBlock = 64000;
constexpr DWORD kFont = 0x0A000001;

struct Bytes {
  std::string b;
  void B(uint8_t v) { b.push_back(char(v)); }
  void W(uint16_t v) { B(uint8_t(v)), B(uint8_t(v >> 8)); }
  void D(uint32_t v) { W(uint16_t(v)), W(uint16_t(v >> 16)); }
  void Raw(const std::string& s) { b += s; }
  void Zero(size_t n) { b.append(n, '\0'); }
  void PutW(size_t at, uint16_t v) { b[at] = char(v), b[at + 1] = char(v >> 8); }
};

std::string ToLmbcs(const std::string& native, size_t max) {
  std::string out(std::min<size_t>(native.size() * 3 + 4, 65535), '\0');
  WORD n = OSTranslate(OS_TRANSLATE_NATIVE_TO_LMBCS, native.data(), WORD(std::min<size_t>(native.size(), 65000)),
                       out.data(), WORD(out.size() - 1));
  out.resize(std::min<size_t>(strnlen(out.data(), n), max));
  return out;
}

// The per-type layout of a field and of a view column.
struct FieldFormat {
  WORD formType = 0;
  WORD viewType = 0;
  BYTE number[4] = {0, 0, 0, 0};
  BYTE time[4] = {0, 0, 0, 0};
};

FieldFormat FormatOf(const FieldInfo& f) {
  FieldFormat ff;
  switch (f.dataType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR: ff.formType = 0x0500, ff.viewType = 2; break;
    case SQL_INTEGER:
    case SQL_SMALLINT: ff.formType = 0x0300, ff.viewType = 0, ff.number[1] = 1; break;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE: ff.formType = 0x0300, ff.viewType = 0, ff.number[0] = BYTE(f.scale); break;
    case SQL_DATE: ff.formType = 0x0400, ff.viewType = 1, ff.time[3] = 0; break;
    case SQL_TIME: ff.formType = 0x0400, ff.viewType = 1, ff.time[3] = 1; break;
    case SQL_TIMESTAMP: ff.formType = 0x0400, ff.viewType = 1, ff.time[3] = 2; break;
    default: break;
  }
  return ff;
}

// A compiled formula, freed with its holder.
struct Formula {
  FORMULAHANDLE h = 0;
  ~Formula() {
    if (h) OSMemFree(h);
  }
  std::string Bytes() const {
    WORD len = 0;
    if (!h || NSFFormulaGetSize(h, &len) != NOERROR) return {};
    const char* p = static_cast<const char*>(OSLockObject(h));
    std::string out = p ? std::string(p, len) : std::string();
    OSUnlockObject(h);
    return out;
  }
};

STATUS Compile(const std::string& column, const std::string& lmbcs, Formula* out) {
  WORD len = 0, line = 0, col = 0, off = 0, errLen = 0;
  STATUS err = 0;
  if (out->h) OSMemFree(out->h), out->h = 0;
  return NSFFormulaCompile(column.empty() ? nullptr : column.c_str(), WORD(column.size()), lmbcs.data(),
                           WORD(lmbcs.size()), &out->h, &len, &err, &line, &col, &off, &errLen);
}

STATUS CompiledBytes(const std::string& column, const std::string& native, size_t max, std::string* out) {
  Formula f;
  if (STATUS s = Compile(column, ToLmbcs(native, max), &f)) return s;
  *out = f.Bytes();
  return NOERROR;
}

int Fail(IsamContext& ctx, STATUS s, bool flagged = true) {
  IsamNotesError(ctx, s);
  ctx.errorFlagged = flagged;
  return -1;
}

bool NoDatabase(IsamContext& ctx) {
  if (ctx.database) return false;
  IsamDriverError(ctx, 61671);
  return true;
}

// Closes a note that was not stored, which discards it.
struct NoteGuard {
  NOTEHANDLE n = 0;
  ~NoteGuard() {
    if (n) NSFNoteClose(n);
  }
};

void Align(Bytes& r) {
  if (r.b.size() & 1) r.B(0);
}

void ParagraphAndStyle(Bytes& r, WORD styleId) {
  r.B(0x81), r.B(0x02);
  r.W(0xFF82), r.W(70), r.W(styleId), r.W(3), r.W(0), r.W(0), r.W(0), r.W(1440), r.W(0), r.W(1440), r.W(0), r.W(720);
  r.Zero(70 - 24);
  r.B(0x83), r.B(0x04), r.W(WORD(styleId + 1));
}

void TextRun(Bytes& r, const std::string& text) {
  r.W(0xFF85), r.W(WORD(8 + text.size())), r.D(kFont);
  r.Raw(text);
  Align(r);
}

// The records of one field: two paragraphs (the second with the field's label
// text) and the field record with its compiled formulas.
STATUS FieldRecords(const FieldInfo& f, size_t index, bool noFormulas, std::string* out) {
  Bytes r;
  std::string name = ToLmbcs(f.fieldName, 256);
  WORD i = WORD(index);
  ParagraphAndStyle(r, WORD(i + 1));
  TextRun(r, "");
  ParagraphAndStyle(r, WORD(i + 3));
  TextRun(r, name + ":\t\t\t");
  std::string dv, it, iv;
  if (!noFormulas) {
    // The default value arrives as a Notes formula already (a text literal in
    // quotes, a number, a date), so it is compiled as it stands.
    if (!f.defaultValue.empty())
      if (STATUS s = CompiledBytes("", f.defaultValue, 2048, &dv)) return s;
    if (!f.translation.empty())
      if (STATUS s = CompiledBytes("", "\"" + f.translation + "\"", 2048, &it)) return s;
    if (!f.validation.empty()) {
      std::string v = "@V2If(  " + f.validation + " ; @Success; @Failure(\"Input Validation Failed\") )";
      if (STATUS s = CompiledBytes("", v, 2048, &iv)) return s;
    }
  }
  std::string fieldName = name.substr(0, name.find(':'));
  std::string desc = f.title.empty() ? fieldName : ToLmbcs(f.title, 256).substr(0, 32);
  FieldFormat ff = FormatOf(f);
  size_t total = 36 + dv.size() + it.size() + iv.size() + fieldName.size() + desc.size();
  if (total > 0xFFFF) return ERR_INVALID_ARG;
  // Field flags: editable, and a reference to a shared field when it is one.
  r.W(0xFF8A), r.W(WORD(total)), r.W(f.sharedField ? WORD(0x0802) : WORD(2)), r.W(ff.formType), r.W(0x3000);
  for (BYTE b : ff.number) r.B(b);
  for (BYTE b : ff.time) r.B(b);
  r.D(kFont);
  r.W(WORD(dv.size())), r.W(WORD(it.size())), r.W(0), r.W(WORD(iv.size())), r.W(WORD(fieldName.size()));
  r.W(WORD(desc.size())), r.W(0);
  r.Raw(dv), r.Raw(it), r.Raw(iv), r.Raw(fieldName), r.Raw(desc);
  Align(r);
  *out = std::move(r.b);
  return NOERROR;
}

// Appends the fields' records as "$Body" items: a field goes whole into the
// current item, which is stored and followed by a new one when the field
// would not fit. Style ids count from 1 in every call.
STATUS AppendBodies(NOTEHANDLE note, const std::vector<FieldInfo>& fields, bool noFormulas) {
  std::string body;
  auto flush = [&]() -> STATUS {
    STATUS s = NSFItemAppend(note, 0, "$Body", 5, TYPE_COMPOSITE, body.data(), DWORD(body.size()));
    body.clear();
    return s;
  };
  for (size_t i = 0; i < fields.size(); ++i) {
    std::string records;
    if (STATUS s = FieldRecords(fields[i], i, noFormulas, &records)) return s;
    if (records.size() > kBodyBlock) return ERR_INVALID_ARG;
    if (body.size() + records.size() > kBodyBlock)
      if (STATUS s = flush()) return s;
    body += records;
  }
  return flush();
}

STATUS NewDesignNote(IsamContext& ctx, WORD noteClass, const std::string& title, NoteGuard* g) {
  if (STATUS s = NSFNoteCreate(ctx.database, &g->n)) return s;
  NSFNoteSetInfo(g->n, _NOTE_CLASS, &noteClass);
  return NSFItemSetText(g->n, "$TITLE", title.c_str(), WORD(title.size()));
}

STATUS WriteFormNote(IsamContext& ctx, const std::string& form, const std::vector<FieldInfo>& fields,
                     bool noFormulas) {
  NoteGuard g;
  if (STATUS s = NewDesignNote(ctx, NOTE_CLASS_FORM, ToLmbcs(form, 256), &g)) return s;
  Bytes info;
  info.B(0x86), info.B(0x18), info.W(1), info.Zero(20);
  if (STATUS s = NSFItemAppend(g.n, 0, "$Info", 5, TYPE_COMPOSITE, info.b.data(), DWORD(info.b.size()))) return s;
  if (STATUS s = AppendBodies(g.n, fields, noFormulas)) return s;
  return NSFNoteUpdate(g.n, 0);
}

std::string SelectForm(const std::string& form, const std::string& condition, bool trailingBlank) {
  if (form.empty()) return condition.empty() ? "SELECT @ALL" : condition;
  std::string s = "SELECT Form = \"" + FormulaStringLiteral(form) + "\"" + (trailingBlank ? " " : "");
  if (!condition.empty()) s += " & " + condition;
  return s;
}

STATUS WriteViewNote(IsamContext& ctx, const std::string& view, const std::string& selection,
                     std::vector<FieldInfo> columns, bool sqlView, bool* supplied) {
  *supplied = columns.empty();
  if (*supplied) {
    FieldInfo c;
    c.fieldName = "@Created";
    c.dataType = SQL_VARCHAR;
    c.length = ctx.connection ? ctx.connection->limits.maxVarcharLen : 254;
    columns.push_back(c);
  }
  NoteGuard g;
  if (STATUS s = NewDesignNote(ctx, NOTE_CLASS_VIEW, ToLmbcs(view, 64), &g)) return s;
  Formula sel;
  if (STATUS s = Compile("", ToLmbcs(selection, 2048), &sel)) return s;
  Bytes format, names;
  format.B(1), format.B(0), format.W(WORD(columns.size())), format.W(0), format.W(10), format.W(0);
  for (const FieldInfo& c : columns) {
    std::string item = ToLmbcs(c.fieldName, 32);
    std::string text = sqlView && !c.itemName.empty() ? c.itemName : c.fieldName;
    Formula col;
    if (STATUS s = Compile(item, ToLmbcs(text, 254), &col)) return s;
    if (STATUS s = NSFFormulaSummaryItem(sel.h, item.c_str(), WORD(item.size()))) return s;
    if (STATUS s = NSFFormulaMerge(col.h, sel.h)) return s;
    std::string compiled = col.Bytes();
    FieldFormat ff = FormatOf(c);
    WORD flags = 0;
    if (c.keyPos != 0) flags = c.sortOrder == 'D' ? 0x0005 : 0x0001;
    format.W(0x4356), format.W(flags), format.W(WORD(item.size())), format.W(WORD(item.size()));
    format.W(WORD(compiled.size())), format.W(0), format.W(20), format.D(kFont), format.W(0);
    for (BYTE b : ff.number) format.B(b);
    for (BYTE b : ff.time) format.B(b);
    format.W(ff.viewType), format.W(0x2000);
    names.Raw(item), names.Raw(item), names.Raw(compiled);
  }
  std::string selBytes = sel.Bytes();
  if (STATUS s = NSFItemAppend(g.n, 4, "$Formula", 8, TYPE_FORMULA, selBytes.data(), DWORD(selBytes.size()))) return s;
  format.Raw(names.b);
  format.W(38), format.W(1), format.W(0), format.D(0x0A000101), format.D(kFont), format.D(kFont), format.W(0);
  format.Zero(18);
  if (format.b.size() > 0xFFFF) return ERR_INVALID_ARG;
  if (STATUS s = NSFItemAppend(g.n, 4, "$ViewFormat", 11, TYPE_VIEW_FORMAT, format.b.data(), DWORD(format.b.size())))
    return s;
  // Keys by position, and within a position in column order.
  uint16_t maxPos = 0;
  for (const FieldInfo& c : columns)
    if (c.keyPos != 0) maxPos = std::max(maxPos, c.keyPos);
  Bytes keys, keyNames;
  WORD keyCount = 0;
  for (uint16_t pos = 1; pos <= maxPos; ++pos)
    for (const FieldInfo& c : columns) {
      if (c.keyPos == 0 || c.keyPos != pos) continue;
      std::string item = ToLmbcs(c.fieldName, 32);
      keys.B(c.sortOrder != 'A' ? 1 : 0), keys.B(0x66), keys.B(0);
      keys.W(WORD(keyNames.b.size())), keys.W(WORD(item.size()));
      keyNames.Raw(item);
      ++keyCount;
    }
  if (keyCount) {
    // The header counts the key records written, so the item is never read
    // past its records whatever count the caller had in mind.
    Bytes coll;
    coll.W(0), coll.W(keyCount), coll.B(0), coll.B(0x44);
    coll.Raw(keys.b), coll.Raw(keyNames.b);
    coll.PutW(0, WORD(coll.b.size()));
    if (STATUS s = NSFItemAppend(g.n, 4, "$Collation", 10, TYPE_COLLATION, coll.b.data(), DWORD(coll.b.size())))
      return s;
  }
  return NSFNoteUpdate(g.n, 0);
}

// Reads a new view once so that Notes builds its index now.
int BuildViewIndex(IsamContext& ctx, const std::string& view) {
  ScanState scan;
  int rc = IsamOpenScan(ctx, view, view, "", scan);
  if (rc == 100) return 0;
  if (rc != 0) return -1;
  uint32_t id = 0;
  rc = IsamFetchNote(ctx, view, view, scan, {}, &id, false);
  while (rc == 0) rc = IsamNextViewNote(ctx, view, scan, &id);
  IsamCloseScan(ctx, scan);
  return rc == 100 ? 0 : -1;
}

int ViewNote(IsamContext& ctx, const std::string& view, const std::string& selection,
             const std::vector<FieldInfo>& columns, bool sqlView) {
  bool supplied = false;
  if (STATUS s = WriteViewNote(ctx, view, selection, columns, sqlView, &supplied)) return Fail(ctx, s);
  if (supplied && BuildViewIndex(ctx, view) != 0) {
    ctx.errorFlagged = true;
    return -1;
  }
  return 0;
}

}  // namespace

std::string FormulaStringLiteral(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

bool SelectionIsWholeForm(const std::string& formula, const std::string& form) {
  // Compared without blanks and without regard to case outside the name.
  auto squeeze = [](const std::string& s, bool fold) {
    std::string out;
    bool quoted = false;
    for (char ch : s) {
      if (ch == '"') quoted = !quoted;
      if (!quoted && std::isspace(static_cast<unsigned char>(ch))) continue;
      out.push_back(fold && !quoted ? char(std::tolower(static_cast<unsigned char>(ch))) : ch);
    }
    return out;
  };
  return squeeze(formula, true) == squeeze("SELECT Form = \"" + FormulaStringLiteral(form) + "\"", true);
}

int IsamCreateTable(IsamContext& ctx, const std::string& form, const std::vector<FieldInfo>& fields, bool noFormulas) {
  if (NoDatabase(ctx)) return -1;
  if (STATUS s = WriteFormNote(ctx, form, fields, noFormulas)) return Fail(ctx, s);
  if (!noFormulas) {
    // The keys a table's searches read are made while no document holds
    // them: the form's name (every search of the table tests it) and the
    // number columns (their number keys answer equality and ranges alike,
    // so a row's save writes one key per number). The rows written next keep
    // them current, so the first query after a load has no keys to build.
    // The keys only narrow searches: a file that cannot keep them is
    // searched in full, which is no failure of CREATE TABLE.
    NSFDbKeepItemKeys(ctx.database, "Form");
    for (const FieldInfo& f : fields)
      if (FormatOf(f).formType == 0x0300) {
        std::string item = ToLmbcs(f.fieldName, 256);
        NSFDbKeepNumberKeys(ctx.database, item.c_str());
      }
  }
  return 0;
}

int IsamAddColumns(IsamContext& ctx, const std::string& form, const std::vector<FieldInfo>& fields) {
  if (NoDatabase(ctx)) return -1;
  std::string name = ToLmbcs(form, 256);
  NOTEID id = 0;
  if (STATUS s = NIFFindDesignNote(ctx.database, name.c_str(), NOTE_CLASS_FORM, &id)) return Fail(ctx, s);
  NoteGuard g;
  if (STATUS s = NSFNoteOpen(ctx.database, id, 0, &g.n)) return Fail(ctx, s);
  if (STATUS s = AppendBodies(g.n, fields, false)) return Fail(ctx, s);
  if (STATUS s = NSFNoteUpdate(g.n, 0)) return Fail(ctx, s);
  return 0;
}

int IsamDeleteForm(IsamContext& ctx, const std::string& form) {
  if (NoDatabase(ctx)) return -1;
  std::string name = ToLmbcs(form, 256);
  NOTEID id = 0;
  if (STATUS s = NIFFindDesignNote(ctx.database, name.c_str(), NOTE_CLASS_FORM, &id)) return Fail(ctx, s);
  if (STATUS s = NSFNoteDelete(ctx.database, id, 0)) return Fail(ctx, s);
  return 0;
}

int IsamCreateIndexView(IsamContext& ctx, const std::string& view, const std::string& form,
                        const std::string& condition, const std::vector<FieldInfo>& keys) {
  if (NoDatabase(ctx)) return -1;
  return ViewNote(ctx, view, SelectForm(form, condition, false), keys, false);
}

int IsamCreateSqlView(IsamContext& ctx, const std::string& view, const std::string& form,
                      const std::string& condition, const std::vector<FieldInfo>& columns, uint16_t) {
  if (NoDatabase(ctx)) return -1;
  return ViewNote(ctx, view, SelectForm(form, condition, true), columns, true);
}

int IsamDeleteView(IsamContext& ctx, const std::string& view) {
  if (NoDatabase(ctx)) return -1;
  std::string name = ToLmbcs(view, 64);
  if (ctx.currentScan && ctx.currentScan->collection) IsamCloseScan(ctx, *ctx.currentScan);
  NOTEID id = 0;
  if (STATUS s = NIFFindDesignNote(ctx.database, name.c_str(), NOTE_CLASS_VIEW, &id)) return Fail(ctx, s, false);
  if (STATUS s = NSFNoteDelete(ctx.database, id, 0)) return Fail(ctx, s, false);
  return 0;
}

uint32_t IsamDesignNoteId(IsamContext& ctx, const std::string& name, bool form) {
  if (!ctx.database) return 0;
  std::string lmbcs = ToLmbcs(name, form ? 256 : 64);
  NOTEID id = 0;
  if (NIFFindDesignNote(ctx.database, lmbcs.c_str(), form ? NOTE_CLASS_FORM : NOTE_CLASS_VIEW, &id) != NOERROR) return 0;
  return id;
}

}  // namespace tqnsql
