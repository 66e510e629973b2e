// Compute with form: for every field record of the note's form, its default,
// translation and validation formulas and the conversion to the field's data
// type, with each error handed to the caller's routine. Only the note in
// memory changes; the caller saves it.
#include <cstring>

#include "platform/notes/formula.h"
#include "platform/notes/internal.h"
#include "platform/notes/lmbcs.h"
#include "platform/notes/store.h"

namespace tqnotes {
namespace core {

// One field record of a form, as compute with form uses it.
struct CwfField {
  std::string record;  // the whole CDFIELD, for the error routine
  WORD flags = 0, dataType = 0;
  BYTE structure = 2;
  std::string dv, it, iv, name;
};

// A form's field records as last read by a handle, with the form's
// modification key then: every save gives a note a new key, so an equal key
// means the same form, whichever process saved it.
struct CachedForm {
  int64_t modifiedKey = 0;
  uint64_t designGeneration = 0;  // Db::designGeneration when the key was last read
  std::vector<CwfField> fields;
};

}  // namespace core

namespace {

// A field record's data type in the form this file compares: 1 number, 2
// time, 3 rich text, anything else text. Form writers store either these
// numbers or the item types (0x0300 number, 0x0400 time, with or without the
// list bit), as view columns accept both.
WORD FieldKind(WORD dataType) {
  switch (dataType) {
    case 0x0300: case 0x0301: return 1;
    case 0x0400: case 0x0401: return 2;
    default: return dataType;
  }
}

using namespace core;
using Field = CwfField;

// Field records of a $Body value; malformed records end the walk with a status.
STATUS FieldsOf(const std::string& body, std::vector<Field>* out) {
  struct Ctx { std::vector<Field>* out; STATUS bad = 0; } ctx{out};
  STATUS s = EnumCompositeRecords(
      reinterpret_cast<const BYTE*>(body.data()), DWORD(body.size()),
      [](const BYTE* r, WORD sig, DWORD len, void* c) -> STATUS {
        auto* x = static_cast<Ctx*>(c);
        if (sig != SIG_CD_FIELD && sig != SIG_CD_FIELD_PRE_36) return NOERROR;
        // The old layout is the new one without the keyword-list length.
        CDFIELD cd{};
        bool withKeywords = sig == SIG_CD_FIELD;
        size_t fixed = ODSLength(withKeywords ? _CDFIELD : _CDFIELD_PRE_36);
        if (withKeywords) {
          if (!ReadOds(r, len, _CDFIELD, &cd)) return ERR_INVALID_ITEM;
        } else {
          CDFIELD_PRE_36 old{};
          if (!ReadOds(r, len, _CDFIELD_PRE_36, &old)) return ERR_INVALID_ITEM;
          std::memcpy(&cd, &old, sizeof old);
        }
        Field f;
        f.record.assign(reinterpret_cast<const char*>(r), len);
        f.flags = cd.Flags;
        f.dataType = FieldKind(cd.DataType);
        f.structure = cd.TimeFormat.Structure;
        size_t dv = cd.DVLength, it = cd.ITLength, iv = cd.IVLength, name = cd.NameLength, desc = cd.DescLength;
        size_t kw = withKeywords ? cd.TextValueLength : 0;
        if (fixed + dv + it + iv + name + desc + kw > len) return ERR_INVALID_ITEM;
        const char* p = reinterpret_cast<const char*>(r) + fixed;
        f.dv.assign(p, dv);
        f.it.assign(p + dv, it);
        f.iv.assign(p + dv + it, iv);
        f.name.assign(p + dv + it + iv, name);
        x->out->push_back(std::move(f));
        return NOERROR;
      },
      &ctx);
  return s;
}

// The field records of a form (or shared field) note. Each document computed
// with a form would otherwise read and parse the whole form again. found:
// the id was just found through the handle's design cache; when that cache
// read no change since the form was last checked, the form is the same and
// its key is not read again (a read transaction per document saved).
STATUS LoadFields(Db& db, NOTEID id, std::vector<Field>* out, bool found = false) {
  std::lock_guard lock(db.m);
  auto cached = db.forms.find(id);
  if (found && cached != db.forms.end() && db.design.built &&
      cached->second->designGeneration == db.designGeneration) {
    *out = cached->second->fields;
    return NOERROR;
  }
  sqlite3_stmt* st = Stmt(db, "SELECT modified_key FROM notes WHERE note_id=? AND (flags & 4) = 0");
  if (!st) return ERR_DB_IO;
  sqlite3_bind_int64(st, 1, id);
  bool live = sqlite3_step(st) == SQLITE_ROW;
  int64_t key = live ? sqlite3_column_int64(st, 0) : 0;
  sqlite3_reset(st);
  if (live && cached != db.forms.end() && cached->second->modifiedKey == key) {
    if (found) {
      auto checked = std::make_shared<CachedForm>(*cached->second);
      checked->designGeneration = db.designGeneration;
      cached->second = std::move(checked);
    }
    *out = cached->second->fields;
    return NOERROR;
  }
  Note form;
  if (STATUS s = LoadNote(db, id, form)) return s;
  std::vector<Field> fields;
  for (int i = FindItem(form, "$Body"); i >= 0; i = FindItem(form, "$Body", size_t(i) + 1))
    if (form.items[i].type == TYPE_COMPOSITE)
      if (STATUS s = FieldsOf(form.items[i].value, &fields)) return s;
  auto entry = std::make_shared<CachedForm>();
  entry->modifiedKey = key;
  entry->designGeneration = found ? db.designGeneration : 0;
  entry->fields = fields;
  db.forms[id] = std::move(entry);
  *out = std::move(fields);
  return NOERROR;
}

// The default form: a form note whose class carries the default flag.
STATUS DefaultForm(Db& db, NOTEID* id) {
  std::lock_guard lock(db.m);
  sqlite3_stmt* st = nullptr;
  std::string sql = "SELECT note_id FROM notes WHERE class != 1 AND (flags & 4) = 0 AND (class & 4) != 0 "
                    "AND (class & 32768) != 0 "
                    "ORDER BY note_id LIMIT 1";
  if (sqlite3_prepare_v2(db.sql, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return ERR_DB_IO;
  bool found = sqlite3_step(st) == SQLITE_ROW;
  if (found) *id = NOTEID(sqlite3_column_int64(st, 0));
  sqlite3_finalize(st);
  return found ? NOERROR : ERR_NO_FORM;
}

void Store(Note& n, const std::string& name, WORD type, std::string value, WORD flags) {
  FreeItemBlocks(n);
  std::string key = NameKey(name);
  std::vector<Item> kept;
  for (auto& i : n.items)
    if (NameKey(i.name) != key) kept.push_back(std::move(i));
  n.items = std::move(kept);
  Item item;
  item.name = name;
  item.type = type;
  item.flags = flags;
  item.value = std::move(value);
  n.items.push_back(std::move(item));
}

Value Current(const Note& n, const std::string& name) {
  int i = FindItem(n, name);
  if (i < 0) return Value{};
  bool valid;
  return ItemValue(n.items[i].type, n.items[i].value, &valid);
}

// Converts to the field's data type: 1 number, 2 time, 3 rich text (left alone), anything else text.
bool Convert(const Value& v, const Field& f, Value* out) {
  *out = v;
  if (v.kind == Value::Missing || f.dataType == 3) return true;
  if (f.dataType == 1) {
    if (v.kind == Value::Number) return true;
    if (v.kind != Value::Text) return false;
    Value r;
    r.kind = Value::Number;
    for (const auto& t : v.texts) {
      std::string l = Utf8ToLmbcs(t);
      char* p = l.data();
      NUMBER d;
      if (ConvertTextToFLOAT(nullptr, nullptr, &p, WORD(l.size()), &d) || p != l.data() + l.size()) return false;
      r.nums.push_back(d);
    }
    *out = r;
    return true;
  }
  if (f.dataType == 2) {
    if (v.kind == Value::Time) return true;
    if (v.kind != Value::Text) return false;
    Value r;
    r.kind = Value::Time;
    TFMT fmt{0, 0, 0, BYTE(f.structure <= 2 ? f.structure : 2)};
    for (const auto& t : v.texts) {
      std::string l = Utf8ToLmbcs(t);
      char* p = l.data();
      TIMEDATE td;
      if (ConvertTextToTIMEDATE(nullptr, &fmt, &p, WORD(l.size()), &td) || p != l.data() + l.size()) return false;
      r.times.push_back(td);
    }
    *out = r;
    return true;
  }
  if (v.kind == Value::Text || v.kind == Value::Unid) return true;
  Value r;
  r.kind = Value::Text;
  char buf[128];
  WORD len;
  if (v.kind == Value::Number) {
    for (double d : v.nums) {
      if (ConvertFLOATToText(nullptr, nullptr, &d, buf, sizeof buf, &len)) return false;
      r.texts.emplace_back(buf, len);
    }
  } else {
    for (const auto& t : v.times) {
      if (ConvertTIMEDATEToText(nullptr, nullptr, &t, buf, sizeof buf, &len)) return false;
      r.texts.push_back(LmbcsToUtf8(std::string(buf, len)));
    }
  }
  *out = r;
  return true;
}

}  // namespace

STATUS NSFNoteComputeWithForm(NOTEHANDLE h, NOTEHANDLE formNote, DWORD flags, CWF_ERROR_PROC proc, void* ctx) {
  if (STATUS s = Enter("NSFNoteComputeWithForm")) return s;
  auto n = FindNote(h);
  if (!n) return ERR_INVALID_HANDLE;
  Db& db = *n->db;
  std::vector<Field> fields;
  if (formNote) {
    auto form = FindNote(formNote);
    if (!form) return ERR_INVALID_HANDLE;
    for (int i = FindItem(*form, "$Body"); i >= 0; i = FindItem(*form, "$Body", size_t(i) + 1))
      if (form->items[i].type == TYPE_COMPOSITE)
        if (STATUS s = FieldsOf(form->items[i].value, &fields)) return s;
  } else {
    char name[256];
    WORD len = NSFItemGetText(h, "Form", name, sizeof name);
    NOTEID id = 0;
    STATUS s = len ? NIFFindDesignNote(n->dbHandle, name, NOTE_CLASS_FORM, &id) : STATUS(ERR_NOT_FOUND);
    bool found = s == NOERROR;
    if (s) s = DefaultForm(db, &id);
    if (s) return ERR_NO_FORM;
    if ((s = LoadFields(db, id, &fields, found))) return s;
  }
  // A reference to a shared field stands for that field's own record.
  for (auto& f : fields) {
    if (!(f.flags & 0x800)) continue;
    NOTEID shared;
    std::vector<Field> own;
    if (NIFFindDesignNote(n->dbHandle, f.name.c_str(), NOTE_CLASS_FIELD, &shared) == NOERROR &&
        LoadFields(db, shared, &own, true) == NOERROR && !own.empty())
      f = own.front();
  }
  bool anyError = false;
  for (const auto& f : fields) {
    std::string fieldName = LmbcsToUtf8(f.name);
    auto report = [&](WORD phase, STATUS status, const std::string& text) {
      anyError = true;
      std::string l = Utf8ToLmbcs(text);
      WORD answer = proc ? proc(reinterpret_cast<const BYTE*>(f.record.data()), phase, status, l.data(),
                                WORD(l.size()), ctx)
                         : 0;
      return answer == 1 || !(flags & 1);  // true: stop
    };
    WORD itemFlags = f.dataType == 3 ? 0 : WORD(ITEM_SUMMARY);
    if (f.dataType != 3) {
      if (f.flags & 0x4) itemFlags |= ITEM_NAMES;
      if (f.flags & 0x10) itemFlags |= ITEM_READERS;
      if (f.flags & 0x1) itemFlags |= ITEM_READWRITERS;
    }
    bool editable = f.flags & 0x2;
    Value value = Current(*n, f.name);
    bool present = FindItem(*n, f.name) >= 0 && value.kind != Value::Missing;
    if (!f.dv.empty() && (!editable || !present)) {
      Value v;
      if (STATUS s = EvaluateOnNote(f.dv, *n, &v)) {
        if (report(1, s, "Field " + fieldName + " did not pass validation")) break;
        continue;
      }
      WORD type;
      std::string bytes = ValueItem(v, &type);
      Store(*n, f.name, type, bytes, itemFlags);
      value = v;
    }
    if (!f.it.empty()) {
      Value v;
      if (STATUS s = EvaluateOnNote(f.it, *n, &v)) {
        if (report(2, s, "Field " + fieldName + " did not pass validation")) break;
        continue;
      }
      WORD type;
      std::string bytes = ValueItem(v, &type);
      Store(*n, f.name, type, bytes, itemFlags);
      value = v;
    }
    if (!f.iv.empty()) {
      Value v;
      STATUS s = EvaluateOnNote(f.iv, *n, &v);
      bool ok = !s && v.kind == Value::Number && v.nums.size() == 1 && v.nums[0] == 1;
      if (!ok) {
        std::string text = !s && v.kind == Value::Text && !v.texts.empty() && !v.texts[0].empty()
                               ? v.texts[0]
                               : "Field " + fieldName + " did not pass validation";
        if (report(3, s ? s : STATUS(ERR_CWF_VALIDATION), text)) break;
        continue;
      }
    }
    if (FindItem(*n, f.name) >= 0 && f.dataType != 3) {
      Value converted;
      if (!Convert(value, f, &converted)) {
        if (report(4, ERR_CWF_VALIDATION, "Unable to convert field " + fieldName)) break;
        continue;
      }
      if (converted.kind != value.kind) {
        WORD type;
        std::string bytes = ValueItem(converted, &type);
        Store(*n, f.name, type, bytes, itemFlags);
      }
    }
  }
  return anyError ? ERR_CWF_VALIDATION : NOERROR;
}

}  // namespace tqnotes
