// Items of an open note: lookup by name with blocks for their values, the
// typed setters, text lists (in items and in memory blocks), summary tables,
// conversion to text and the walk over rich-text records.
#include <algorithm>
#include <cstring>

#include "platform/notes/internal.h"
#include "platform/notes/lmbcs.h"
#include "platform/notes/timedate.h"

namespace tqnotes {
namespace core {

// The block holding an item's type word and value; made on demand.
DHANDLE ItemBlock(Item& item) {
  {
    // A remembered handle counts only while the handle table still knows it; otherwise a new block
    // is built. The lock is released before NewBlock is called.
    std::lock_guard lock(TableLock());
    if (item.block && FindBlock(item.block)) return item.block;
  }
  // The block is a copy, the type word low byte first and then the value: 5 value bytes make a
  // block of 7. Later changes to the item's value do not reach it, so code that changes a value
  // must detach the block first.
  std::vector<char> data(2 + item.value.size());
  data[0] = char(item.type & 0xFF);
  data[1] = char(item.type >> 8);
  std::memcpy(data.data() + 2, item.value.data(), item.value.size());
  item.block = NewBlock(std::move(data));
  return item.block;
}

// Forgets the block without freeing it, so that the next ItemBlock builds a new one from the
// changed value.
void DropItemBlock(Item& item) {
  if (!item.block) return;
  std::lock_guard lock(TableLock());
  // A block the caller still has locked stays readable until the note closes.
  item.block = 0;
}

// Plain text counts as a list of one entry, even when it is empty. A stored list is a count word,
// one length word per entry and then the texts back to back. *ok turns false for any other type
// and for a list whose lengths do not fit the value.
std::vector<std::string> TextEntries(const Item& item, bool* ok) {
  std::vector<std::string> out;
  *ok = true;
  if (item.type == TYPE_TEXT) {
    out.push_back(item.value);
    return out;
  }
  if (item.type != TYPE_TEXT_LIST) {
    *ok = false;
    return out;
  }
  const std::string& v = item.value;
  // A list item without any bytes is a valid empty list, while a single byte is malformed.
  if (v.empty()) return out;
  if (v.size() < 2) { *ok = false; return out; }
  WORD n = GetW(v.data());
  size_t at = 2 + size_t(n) * 2;
  if (at > v.size()) { *ok = false; return out; }
  for (WORD i = 0; i < n; ++i) {
    WORD len = GetW(v.data() + 2 + i * 2);
    // With lengths 1 and 2 the texts start at 6 and the second ends at 9, so the value needs at
    // least 9 bytes. A bad length discards the entries already read; bytes after the last text are
    // ignored.
    if (at + len > v.size()) { *ok = false; return {}; }
    out.push_back(v.substr(at, len));
    at += len;
  }
  return out;
}

// The inverse of TextEntries: {"a", "bc"} becomes the words 2, 1, 2 and then "abc", 9 bytes in
// all. The count and each length are stored as words, so neither may exceed 65535.
std::string EncodeTextList(const std::vector<std::string>& entries) {
  std::string out;
  PutW(out, WORD(entries.size()));
  for (const auto& e : entries) PutW(out, WORD(e.size()));
  for (const auto& e : entries) out += e;
  return out;
}

namespace {

STATUS NoteFor(NOTEHANDLE h, std::shared_ptr<Note>* n) {
  *n = FindNote(h);
  return *n ? NOERROR : ERR_INVALID_HANDLE;
}

// A length of 0 means that the name ends at its NUL. The pointer must not be null, so callers test
// it first.
std::string Name(const char* name, WORD len) { return len ? std::string(name, len) : std::string(name); }

// Both ids carry the same block and differ only in their second field, 1 for the item and 0 for
// the value. The block is made only when one of them is asked for. The length counts the type
// word: a text of 3 bytes reports 5.
void Describe(Item& item, BLOCKID* itemId, WORD* type, BLOCKID* value, DWORD* valueLen) {
  DHANDLE b = (itemId || value) ? ItemBlock(item) : 0;
  if (itemId) *itemId = BLOCKID{b, 1};
  if (type) *type = item.type;
  if (value) *value = BLOCKID{b, 0};
  if (valueLen) *valueLen = DWORD(item.value.size() + 2);
}

int IndexOfBlock(const Note& n, DHANDLE pool) {
  // Items without a block hold 0, so a zero pool would match the first of those.
  if (!pool) return -1;
  for (size_t i = 0; i < n.items.size(); ++i)
    if (n.items[i].block == pool) return int(i);
  return -1;
}

void ReplaceAll(Note& n, const std::string& name, WORD type, std::string value, WORD flags) {
  // Done before the erase, because removed items take their block handles with them.
  FreeItemBlocks(n);
  n.items.erase(std::remove_if(n.items.begin(), n.items.end(),
                               [&](const Item& i) { return NameKey(i.name) == NameKey(name); }),
                n.items.end());
  Item item;
  item.name = name;
  item.type = type;
  item.flags = flags;
  item.value = std::move(value);
  // The new item goes to the end, so the indexes of other items can shift when one is replaced.
  n.items.push_back(std::move(item));
}

std::string FormatNumber(double d) {
  char buf[64];
  WORD len = 0;
  // A failed conversion yields empty text, so ValueText still reports success for that number.
  if (ConvertFLOATToText(nullptr, nullptr, &d, buf, sizeof buf, &len)) return "";
  return std::string(buf, len);
}

std::string FormatTime(const TIMEDATE& t) {
  char buf[128];
  WORD len = 0;
  if (ConvertTIMEDATEToText(nullptr, nullptr, &t, buf, sizeof buf, &len)) return "";
  return std::string(buf, len);
}

// Visits the records in order, checking each length before the action sees the record. A nonzero
// status from the action ends the walk and becomes the result; a null action only checks the
// structure.
STATUS WalkRecords(const BYTE* p, DWORD len, ACTIONPROC action, void* ctx) {
  DWORD at = 0;
  while (at < len) {
    if (len - at < 2) return ERR_INVALID_ITEM;
    const BYTE* r = p + at;
    // The second byte tells the header: 0xFF a word, 0x00 a long, anything else a byte signature.
    WORD sig;
    DWORD recLen, header;
    if (r[1] == 0xFF) {
      WSIG w;
      if (!ReadOds(r, len - at, _WSIG, &w)) return ERR_INVALID_ITEM;
      header = ODSLength(_WSIG), sig = w.Signature, recLen = w.Length;
    } else if (r[1] == 0x00) {
      LSIG l;
      if (!ReadOds(r, len - at, _LSIG, &l)) return ERR_INVALID_ITEM;
      header = ODSLength(_LSIG), sig = WORD(l.Signature & 0xFF), recLen = l.Length;
    } else {
      BSIG b;
      ReadOds(r, len - at, _BSIG, &b);
      header = ODSLength(_BSIG), sig = b.Signature, recLen = b.Length;
    }
    // The length includes the header. A smaller one could keep the walk from advancing, a larger
    // one would lead it past the buffer.
    if (recLen < header || recLen > len - at) return ERR_INVALID_ITEM;
    if (action)
      if (STATUS s = action(r, sig, recLen, ctx)) return s;
    // Records start at even offsets, so one of 7 bytes moves the walk by 8. An odd last record may
    // lack its padding byte: the position then passes len and the loop ends.
    at += recLen + (recLen & 1);
  }
  return NOERROR;
}

// Plain text of composite records: text runs joined, lineSep between paragraphs and for each NUL.
STATUS CompositeText(const std::string& records, const std::string& sep, std::string* out) {
  struct Ctx { std::string text; const std::string* sep; int paragraphs = 0; } ctx{"", &sep};
  STATUS s = WalkRecords(reinterpret_cast<const BYTE*>(records.data()), DWORD(records.size()),
                         [](const BYTE* r, WORD sig, DWORD len, void* c) -> STATUS {
                           auto* x = static_cast<Ctx*>(c);
                           if (sig == SIG_CD_PARAGRAPH) {
                             // The first paragraph adds nothing, so the separator stands only
                             // between paragraphs: paragraph, "a", paragraph, "b" gives "a", the
                             // separator, "b".
                             if (x->paragraphs++ > 0) x->text += *x->sep;
                           } else if (sig == SIG_CD_TEXT && len >= ODSLength(_CDTEXT)) {
                             for (DWORD i = ODSLength(_CDTEXT); i < len; ++i) {
                               char ch = char(r[i]);
                               if (ch == 0) x->text += *x->sep;
                               else x->text.push_back(ch);
                             }
                           }
                           return NOERROR;
                         },
                         &ctx);
  *out = std::move(ctx.text);
  // On a malformed record the text gathered so far has still been handed out, so callers must look
  // at the status.
  return s;
}

}  // namespace

// An item's value as text, lists joined with sep; false for types without a text form.
bool ValueText(const Item& item, const std::string& sep, std::string* out) {
  const std::string& v = item.value;
  switch (item.type) {
    case TYPE_TEXT:
    case TYPE_TEXT_LIST: {
      bool ok;
      auto entries = TextEntries(item, &ok);
      if (!ok) return false;
      std::string r;
      for (size_t i = 0; i < entries.size(); ++i) r += (i ? sep : "") + entries[i];
      *out = r;
      return true;
    }
    case TYPE_NUMBER:
      if (v.size() != 8) return false;
      *out = FormatNumber(GetDouble(v.data()));
      return true;
    case TYPE_TIME:
      if (v.size() != 8) return false;
      *out = FormatTime(TimeFromBytes(v.data()));
      return true;
    case TYPE_NUMBER_RANGE:
    case TYPE_TIME_RANGE: {
      // An empty value is an empty list and converts to empty text.
      if (v.empty()) { *out = ""; return true; }
      if (v.size() < 4) return false;
      WORD n = GetW(v.data());
      // Only the count in the first word is used, and the values start at offset 4: a count of 2
      // needs 20 bytes. The second word and whatever follows the counted values are not turned
      // into text.
      if (4 + size_t(n) * 8 > v.size()) return false;
      std::string r;
      for (WORD i = 0; i < n; ++i) {
        const char* p = v.data() + 4 + i * 8;
        r += (i ? sep : "") + (item.type == TYPE_NUMBER_RANGE ? FormatNumber(GetDouble(p)) : FormatTime(TimeFromBytes(p)));
      }
      *out = r;
      return true;
    }
    case TYPE_COMPOSITE:
      // The caller's separator is not used for rich text. ConvertItemToText calls CompositeText
      // itself to apply its own.
      return CompositeText(v, "\r\n", out) == NOERROR;
    default:
      return false;
  }
}

}  // namespace core

using namespace core;

STATUS NSFItemInfo(NOTEHANDLE h, const char* name, WORD nameLen, BLOCKID* item, WORD* type, BLOCKID* value,
                   DWORD* valueLen) {
  std::shared_ptr<Note> n;
  if (STATUS s = NoteFor(h, &n)) return s;
  if (!name) return ERR_INVALID_ARG;
  int i = FindItem(*n, Name(name, nameLen));
  if (i < 0) return ERR_ITEM_NOT_FOUND;
  Describe(n->items[i], item, type, value, valueLen);
  return NOERROR;
}

STATUS NSFItemInfoNext(NOTEHANDLE h, BLOCKID prev, const char* name, WORD nameLen, BLOCKID* item, WORD* type,
                       BLOCKID* value, DWORD* valueLen) {
  std::shared_ptr<Note> n;
  if (STATUS s = NoteFor(h, &n)) return s;
  // The previous item is recognised by its block alone, so either its item id or its value id will
  // do. Once a change has detached that block from the item, the walk cannot go on from it.
  int at = IndexOfBlock(*n, prev.pool);
  if (at < 0) return ERR_INVALID_HANDLE;
  // Without a name the search goes on for the previous item's own name.
  std::string want = name ? Name(name, nameLen) : n->items[at].name;
  int i = FindItem(*n, want, size_t(at) + 1);
  if (i < 0) return ERR_ITEM_NOT_FOUND;
  Describe(n->items[i], item, type, value, valueLen);
  return NOERROR;
}

STATUS NSFItemByIndex(NOTEHANDLE h, WORD index, char* name, WORD nameLen, WORD* flags, BLOCKID* item, WORD* type,
                      BLOCKID* value, DWORD* valueLen) {
  std::shared_ptr<Note> n;
  if (STATUS s = NoteFor(h, &n)) return s;
  if (index >= n->items.size()) return ERR_ITEM_NOT_FOUND;
  Item& it = n->items[index];
  if (name && nameLen) {
    // One byte is kept for the NUL: a buffer of 4 receives "Sub" from "Subject".
    size_t c = std::min<size_t>(it.name.size(), nameLen - 1u);
    std::memcpy(name, it.name.data(), c);
    name[c] = 0;
  }
  if (flags) *flags = it.flags;
  Describe(it, item, type, value, valueLen);
  return NOERROR;
}

STATUS NSFItemAppend(NOTEHANDLE h, WORD flags, const char* name, WORD nameLen, WORD type, const void* value, DWORD len) {
  if (STATUS s = Enter("NSFItemAppend")) return s;
  std::shared_ptr<Note> n;
  if (STATUS s = NoteFor(h, &n)) return s;
  if (!name || (len && !value)) return ERR_INVALID_ARG;
  std::string nm = Name(name, nameLen);
  if (nm.empty() || nm.size() > MAX_ITEM_NAME) return ERR_INVALID_ARG;
  Item item;
  item.name = nm;
  item.type = type;
  item.flags = flags;
  item.value.assign(static_cast<const char*>(value), len);
  // Items of the same name stay, which is how a name comes to have several items. Growing the
  // vector can move them all, so no reference to an Item may be kept across this call.
  n->items.push_back(std::move(item));
  return NOERROR;
}

STATUS NSFItemSetText(NOTEHANDLE h, const char* name, const char* text, WORD len) {
  std::shared_ptr<Note> n;
  if (STATUS s = NoteFor(h, &n)) return s;
  if (!name || !*name || std::strlen(name) > MAX_ITEM_NAME || (!text && len)) return ERR_INVALID_ARG;
  // A length of 0xFFFF means that the text ends at its NUL. Null text is accepted only with length
  // 0 and sets an empty text.
  std::string v = text ? (len == 0xFFFF ? std::string(text) : std::string(text, len)) : "";
  ReplaceAll(*n, name, TYPE_TEXT, v, ITEM_SUMMARY);
  return NOERROR;
}

STATUS NSFItemSetNumber(NOTEHANDLE h, const char* name, const NUMBER* d) {
  std::shared_ptr<Note> n;
  if (STATUS s = NoteFor(h, &n)) return s;
  if (!name || !*name || !d) return ERR_INVALID_ARG;
  std::string v;
  PutDouble(v, *d);
  ReplaceAll(*n, name, TYPE_NUMBER, v, ITEM_SUMMARY);
  return NOERROR;
}

STATUS NSFItemSetTime(NOTEHANDLE h, const char* name, const TIMEDATE* t) {
  std::shared_ptr<Note> n;
  if (STATUS s = NoteFor(h, &n)) return s;
  if (!name || !*name || !t) return ERR_INVALID_ARG;
  ReplaceAll(*n, name, TYPE_TIME, TimeBytes(*t), ITEM_SUMMARY);
  return NOERROR;
}

STATUS NSFItemAppendTextList(NOTEHANDLE h, const char* name, const char* text, WORD len, BOOL allowDup) {
  std::shared_ptr<Note> n;
  if (STATUS s = NoteFor(h, &n)) return s;
  if (!name || !*name || (!text && len)) return ERR_INVALID_ARG;
  std::string entry(text ? text : "", len);
  for (size_t i = 0; i < n->items.size(); ++i) {
    Item& item = n->items[i];
    // Items of this name with another type are passed over. If none of them holds text, a new list
    // item is added beside them.
    if (NameKey(item.name) != NameKey(name) || (item.type != TYPE_TEXT && item.type != TYPE_TEXT_LIST)) continue;
    bool ok;
    auto entries = TextEntries(item, &ok);
    if (!ok) return ERR_INVALID_ITEM;
    // Entries are compared byte by byte, so "a" and "A" are different. A duplicate leaves the item
    // as it was, a plain text item keeping its type.
    if (!allowDup && std::find(entries.begin(), entries.end(), entry) != entries.end()) return NOERROR;
    entries.push_back(entry);
    std::string v = EncodeTextList(entries);
    if (v.size() > 0xFFFF * 4) return ERR_INVALID_ARG;
    // Detached before the value changes, so the next request builds a block with the new list
    // while one already handed out keeps the old bytes.
    DropItemBlock(item);
    item.type = TYPE_TEXT_LIST;
    item.value = v;
    return NOERROR;
  }
  Item item;
  item.name = name;
  item.type = TYPE_TEXT_LIST;
  item.flags = ITEM_SUMMARY;
  item.value = EncodeTextList({entry});
  n->items.push_back(std::move(item));
  return NOERROR;
}

STATUS NSFItemDelete(NOTEHANDLE h, const char* name, WORD len) {
  std::shared_ptr<Note> n;
  if (STATUS s = NoteFor(h, &n)) return s;
  if (!name) return ERR_INVALID_ARG;
  std::string key = NameKey(Name(name, len));
  size_t before = n->items.size();
  FreeItemBlocks(*n);
  n->items.erase(std::remove_if(n->items.begin(), n->items.end(), [&](const Item& i) { return NameKey(i.name) == key; }),
                 n->items.end());
  // The item count tells whether anything was removed; every item of the name goes, not just the
  // first.
  return n->items.size() == before ? ERR_ITEM_NOT_FOUND : NOERROR;
}

BOOL NSFItemIsPresent(NOTEHANDLE h, const char* name, WORD len) {
  auto n = FindNote(h);
  return n && name && FindItem(*n, Name(name, len)) >= 0;
}

WORD NSFItemGetText(NOTEHANDLE h, const char* name, char* buf, WORD len) {
  auto n = FindNote(h);
  if (!n || !name || !buf || !len) return 0;
  buf[0] = 0;
  int i = FindItem(*n, name);
  if (i < 0) return 0;
  bool ok;
  auto entries = TextEntries(n->items[i], &ok);
  // A missing item, another type and an empty list all give 0 with an empty buffer. Of a list,
  // only the first entry is returned.
  if (!ok || entries.empty()) return 0;
  size_t c = LmbcsCut(entries[0], len - 1u);
  std::memcpy(buf, entries[0].data(), c);
  buf[c] = 0;
  return WORD(c);
}

WORD NSFItemConvertToText(NOTEHANDLE h, const char* name, char* buf, WORD len, char sep) {
  auto n = FindNote(h);
  if (!n || !name || !buf || !len) return 0;
  buf[0] = 0;
  int i = FindItem(*n, name);
  if (i < 0) return 0;
  std::string text;
  if (n->items[i].type == TYPE_COMPOSITE) {
    // Every item of the name makes one rich-text value.
    std::string records;
    for (int k = i; k >= 0; k = FindItem(*n, name, size_t(k) + 1)) {
      // The first item of the name decides that this is rich text; later ones of another type are
      // left out.
      if (n->items[k].type != TYPE_COMPOSITE) continue;
      records += n->items[k].value;
      // WalkRecords skips a byte after an odd record. Without this padding it would skip the first
      // byte of the next item's records.
      if (records.size() & 1) records.push_back('\0');
    }
    Item all = n->items[i];
    all.value = records;
    if (!ValueText(all, "", &text)) return 0;
  } else if (!ValueText(n->items[i], std::string(1, sep), &text)) {
    return 0;
  }
  size_t c = LmbcsCut(text, len - 1u);
  std::memcpy(buf, text.data(), c);
  buf[c] = 0;
  return WORD(c);
}

BOOL NSFLocateSummaryValuePtr(const void* summary, const char* name, const BYTE** value, WORD* len, WORD* type) {
  if (!summary || !name) return FALSE;
  const BYTE* p = static_cast<const BYTE*>(summary);
  WORD total = GetW(p), n = GetW(p + 2);
  // The table starts with its total size and the item count, followed by two length words per
  // item, for name and value. The names and values come after them in pairs: with 2 items the
  // first name is at offset 12.
  if (total < 4 || 4 + size_t(n) * 4 > total) return FALSE;
  size_t at = 4 + size_t(n) * 4;
  // A plain ASCII name compares without folding through ICU, as FindItem
  // compares it with a note's items.
  std::string_view wanted(name);
  bool ascii = std::all_of(wanted.begin(), wanted.end(), [](char c) { return (unsigned char)c < 0x80; });
  std::string want = ascii ? std::string() : NameKey(wanted);
  for (WORD i = 0; i < n; ++i) {
    WORD nl = GetW(p + 4 + i * 4), vl = GetW(p + 6 + i * 4);
    // The value length includes the type word, so it is at least 2. A bad entry ends the search,
    // since the place of every later one depends on its lengths.
    if (at + nl + vl > total || vl < 2) return FALSE;
    std::string_view nm(reinterpret_cast<const char*>(p + at), nl);
    bool same = ascii ? nm.size() == wanted.size() &&
                            std::equal(nm.begin(), nm.end(), wanted.begin(),
                                       [](char a, char b) {
                                         return std::tolower((unsigned char)a) == std::tolower((unsigned char)b);
                                       })
                      : NameKey(nm) == want;
    if (same) {
      if (type) *type = GetW(p + at + nl);
      // This points into the caller's summary, just past the type word, and lasts only as long as
      // that buffer. No NUL is added, so the length is needed to read it.
      if (value) *value = p + at + nl + 2;
      if (len) *len = WORD(vl - 2);
      return TRUE;
    }
    at += nl + vl;
  }
  return FALSE;
}

BOOL NSFLocateSummaryValue(const void* summary, const char* name, BLOCKID* value, WORD* len, WORD* type) {
  const BYTE* p = nullptr;
  WORD l = 0, t = 0;
  if (!NSFLocateSummaryValuePtr(summary, name, &p, &l, &t)) return FALSE;
  if (value) {
    // Each successful call makes a new block for the caller to free. It holds the type word as
    // well, although the length returned does not count it: a length of 5 comes with a block of 7
    // bytes.
    std::vector<char> data(2 + l);
    data[0] = char(t & 0xFF);
    data[1] = char(t >> 8);
    std::memcpy(data.data() + 2, p, l);
    *value = BLOCKID{NewBlock(std::move(data)), 0};
  }
  if (len) *len = l;
  if (type) *type = t;
  return TRUE;
}

STATUS ConvertItemToText(BLOCKID value, DWORD len, const char* lineSep, WORD charsPerLine, DHANDLE* text,
                         DWORD* textLen, BOOL stripTabs) {
  if (!text) return ERR_INVALID_ARG;
  Item item;
  {
    // The value is copied under the lock, so the conversion and NewBlock run after it is released.
    std::lock_guard lock(TableLock());
    Block* b = FindBlock(value.pool);
    if (!b) return ERR_INVALID_HANDLE;
    if (len < 2 || len > b->data.size()) return ERR_INVALID_ITEM;
    item.type = GetW(b->data.data());
    item.value.assign(b->data.data() + 2, len - 2);
  }
  std::string out;
  std::string sep = lineSep ? lineSep : "\r\n";
  if (item.type == TYPE_COMPOSITE) {
    if (STATUS s = CompositeText(item.value, sep, &out)) return s;
  } else if (!ValueText(item, sep, &out)) {
    return ERR_INVALID_ITEM;
  }
  // Tabs go before the wrapping, so they take up no columns.
  if (stripTabs) out.erase(std::remove(out.begin(), out.end(), '\t'), out.end());
  if (charsPerLine) {
    std::string wrapped;
    size_t col = 0;
    for (size_t i = 0; i < out.size();) {
      size_t c = LmbcsCharLength(out.data() + i, out.size() - i);
      // An existing break is looked for before the width is tested, so a full line does not get
      // two. At width 3, "abc", break, "def" stays as it is, while "abcd" becomes "abc", break,
      // "d". The width counts characters, not bytes.
      if (out.compare(i, sep.size(), sep) == 0 && !sep.empty()) {
        wrapped += sep;
        i += sep.size();
        col = 0;
        continue;
      }
      if (col == charsPerLine) {
        wrapped += sep;
        col = 0;
      }
      wrapped.append(out, i, c);
      i += c;
      ++col;
    }
    out = wrapped;
  }
  *text = NewBlock(std::vector<char>(out.begin(), out.end()));
  if (textLen) *textLen = DWORD(out.size());
  return NOERROR;
}

// ---- text lists in memory blocks

STATUS ListAllocate(WORD count, WORD quota, BOOL prefixType, DHANDLE* list, void** locked, WORD* size) {
  if (!list) return ERR_INVALID_ARG;
  std::string v;
  if (prefixType) PutW(v, TYPE_TEXT_LIST);
  PutW(v, count);
  // Zero lengths make count empty entries, which ListAddEntry can then replace by index.
  for (WORD i = 0; i < count; ++i) PutW(v, 0);
  std::vector<char> data(v.begin(), v.end());
  data.resize(data.size() + quota, 0);
  *list = NewBlock(std::move(data));
  // The size leaves out the spare quota bytes: 2 entries with a type word and a quota of 10 make a
  // block of 18 but a size of 8.
  if (size) *size = WORD(v.size());
  // The block is handed over locked. It must be unlocked before ListAddEntry, which refuses a
  // locked block because resizing can move its bytes.
  if (locked) *locked = OSLockObject(*list);
  return NOERROR;
}

STATUS ListAddEntry(DHANDLE h, BOOL prefixType, WORD* size, WORD index, const char* text, WORD len) {
  if (!text && len) return ERR_INVALID_ARG;
  std::lock_guard lock(TableLock());
  Block* b = FindBlock(h);
  if (!b) return ERR_INVALID_HANDLE;
  if (b->locks) return ERR_MEM_LOCKED;
  size_t off = prefixType ? 2 : 0;
  // Without a size the whole block is taken as the list. After ListAllocate with a quota, the size
  // is what separates the list from the spare bytes.
  size_t used = size ? *size : b->data.size();
  if (used > b->data.size() || used < off + 2) return ERR_INVALID_ARG;
  Item item;
  item.type = TYPE_TEXT_LIST;
  item.value.assign(b->data.data() + off, used - off);
  bool ok;
  auto entries = TextEntries(item, &ok);
  // An index equal to the number of entries appends, a lower one replaces that entry, and a higher
  // one is refused.
  if (!ok || index > entries.size()) return ERR_INVALID_ARG;
  if (index == entries.size()) entries.push_back(std::string(text ? text : "", len));
  else entries[index] = std::string(text ? text : "", len);
  std::string v = EncodeTextList(entries);
  // The new size has to fit the caller's word. The test comes before the block is touched, so a
  // refused entry leaves the list intact.
  if (v.size() + off > 0xFFFF) return ERR_BUFFER;
  // The list is rebuilt from the copied entries, so the block ends up exactly as long as the list
  // and any spare bytes are gone.
  b->data.resize(off);
  if (prefixType) { b->data[0] = char(TYPE_TEXT_LIST & 0xFF); b->data[1] = char(TYPE_TEXT_LIST >> 8); }
  b->data.insert(b->data.end(), v.begin(), v.end());
  if (size) *size = WORD(b->data.size());
  return NOERROR;
}

WORD ListGetNumEntries(const void* list, BOOL prefixType) {
  if (!list) return 0;
  return GetW(static_cast<const BYTE*>(list) + (prefixType ? 2 : 0));
}

STATUS ListGetText(const void* list, BOOL prefixType, WORD index, char** text, WORD* len) {
  if (!list) return ERR_INVALID_ARG;
  const BYTE* p = static_cast<const BYTE*>(list) + (prefixType ? 2 : 0);
  WORD n = GetW(p);
  if (index >= n) return ERR_INVALID_ARG;
  size_t at = 2 + size_t(n) * 2;
  // The lengths of the earlier entries lead to the text: with lengths 1, 2 and 4 the texts start
  // at 8, so index 2 is at 11. The offset is counted from the count word, after any type word.
  for (WORD i = 0; i < index; ++i) at += GetW(p + 2 + i * 2);
  // The text is not copied and has no NUL of its own; it stays valid only as long as the list
  // does.
  if (text) *text = const_cast<char*>(reinterpret_cast<const char*>(p + at));
  if (len) *len = GetW(p + 2 + index * 2);
  return NOERROR;
}

WORD ListGetSize(const void* list, BOOL prefixType) {
  if (!list) return 0;
  const BYTE* p = static_cast<const BYTE*>(list) + (prefixType ? 2 : 0);
  WORD n = GetW(p);
  size_t size = 2 + size_t(n) * 2;
  // Lengths 1, 2 and 4 give 8 + 7 = 15 bytes, or 17 with the type word.
  for (WORD i = 0; i < n; ++i) size += GetW(p + 2 + i * 2);
  return WORD(size + (prefixType ? 2 : 0));
}

// ---- rich-text records

STATUS EnumCompositeRecords(const BYTE* records, DWORD len, ACTIONPROC action, void* ctx) {
  // Null records with length 0 are an empty walk, which succeeds without calling the action.
  if (!records && len) return ERR_INVALID_ARG;
  return WalkRecords(records, len, action, ctx);
}

STATUS EnumCompositeBuffer(BLOCKID value, DWORD len, ACTIONPROC action, void* ctx) {
  std::vector<char> copy;
  {
    // The records are copied so that the action runs without TableLock and may itself call
    // functions that take it. The record pointers it receives lie in this copy and end with the
    // call.
    std::lock_guard lock(TableLock());
    Block* b = FindBlock(value.pool);
    if (!b) return ERR_INVALID_HANDLE;
    // The length counts the type word, which the copy leaves out because the walk must start at
    // the first record.
    if (len < 2 || len > b->data.size()) return ERR_INVALID_ITEM;
    copy.assign(b->data.begin() + 2, b->data.begin() + len);
  }
  return WalkRecords(reinterpret_cast<const BYTE*>(copy.data()), DWORD(copy.size()), action, ctx);
}

}  // namespace tqnotes
