// View collections: the snapshot index built at open from the view's
// selection, columns and collation (categories, response levels), reads by
// position with skip and return counts, and key and name lookups that return
// one contiguous run. Also design-note lookup and the design collection.
#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <unordered_map>

#include "platform/notes/formula.h"
#include "platform/notes/internal.h"
#include "platform/notes/lmbcs.h"
#include "platform/notes/store.h"
#include "platform/notes/timedate.h"
#include "platform/notes/view.h"

namespace tqnotes {
namespace core {

STATUS ParseViewFormat(std::string_view b, ViewFormat* out) {
  const size_t kHeader = 10, kColumn = 32;
  if (b.size() < kHeader) return ERR_VIEW_FORMAT;
  const char* p = b.data();
  BYTE cls = BYTE(p[1]);
  WORD count = GetW(p + 2);
  out->viewFlags = GetW(p + 6);
  out->columns.clear();
  if (cls & 0xF0) return NOERROR;  // columns of this class are not read
  if (kHeader + size_t(count) * kColumn > b.size()) return ERR_VIEW_FORMAT;
  size_t names = kHeader + size_t(count) * kColumn;
  for (WORD i = 0; i < count; ++i) {
    const char* c = p + kHeader + size_t(i) * kColumn;
    if (GetW(c) != 0x4356) return ERR_VIEW_FORMAT;
    ViewColumn col;
    col.flags = GetW(c + 2);
    size_t lens[4] = {GetW(c + 4), GetW(c + 6), GetW(c + 8), GetW(c + 10)};
    std::string* parts[4] = {&col.itemName, &col.title, &col.formula, &col.constant};
    for (int k = 0; k < 4; ++k) {
      if (names + lens[k] > b.size()) return ERR_VIEW_FORMAT;
      parts[k]->assign(p + names, lens[k]);
      names += lens[k];
    }
    out->columns.push_back(std::move(col));
  }
  return NOERROR;
}

STATUS ParseCollation(std::string_view b, std::vector<CollationKey>* out) {
  out->clear();
  if (b.size() < 6) return ERR_VIEW_FORMAT;
  const char* p = b.data();
  WORD total = GetW(p), count = GetW(p + 2);
  if (total > b.size() || total < 6 || BYTE(p[5]) != 'D') return ERR_VIEW_FORMAT;
  size_t names = 6 + size_t(count) * 7;
  if (names > total) return ERR_VIEW_FORMAT;
  for (WORD i = 0; i < count; ++i) {
    const char* d = p + 6 + size_t(i) * 7;
    if (BYTE(d[1]) != 'f') return ERR_VIEW_FORMAT;
    CollationKey k;
    k.descending = BYTE(d[0]) & 0x01;
    k.type = BYTE(d[2]);
    size_t off = GetW(d + 3), len = GetW(d + 5);
    if (names + off + len > total) return ERR_VIEW_FORMAT;
    k.name.assign(p + names + off, len);
    out->push_back(std::move(k));
  }
  return NOERROR;
}

SortValue SortValueOf(const Value& v) {
  SortValue s;
  switch (v.kind) {
    case Value::Missing: break;
    case Value::Number:
      s.kind = SortValue::Number;
      s.num = v.nums.empty() ? 0 : v.nums[0];
      if (s.num == 0) s.num = 0;  // -0 sorts and matches as 0
      break;
    case Value::Time:
      s.kind = SortValue::Time;
      s.time = v.times.empty() ? TIMEDATE{} : v.times[0];
      break;
    case Value::Text:
    case Value::Unid: {
      s.kind = SortValue::Text;
      for (size_t i = 0; i < v.texts.size(); ++i) s.text += (i ? ";" : "") + v.texts[i];
      s.folded = FoldCase(s.text);
      break;
    }
  }
  return s;
}

int CompareSort(const SortValue& a, const SortValue& b) {
  if (a.kind != b.kind) return a.kind < b.kind ? -1 : 1;
  switch (a.kind) {
    case SortValue::Missing: return 0;
    case SortValue::Number: return a.num < b.num ? -1 : a.num > b.num ? 1 : 0;
    case SortValue::Time: return SortCompare(a.time, b.time);
    case SortValue::Text: {
      if (int c = a.folded.compare(b.folded)) return c < 0 ? -1 : 1;
      int c = a.text.compare(b.text);
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
  }
  return 0;
}

int CompareKey(const SortValue& key, const SortValue& value, WORD flags) {
  if (key.kind == SortValue::Text && key.text.empty()) {
    // An empty key matches missing values.
    return value.kind == SortValue::Missing ? 0 : -1;
  }
  if (key.kind != value.kind) return key.kind < value.kind ? -1 : 1;
  switch (key.kind) {
    case SortValue::Time: {
      bool keyDate = HasDate(key.time), keyTime = HasTime(key.time);
      if (keyDate && !keyTime) {
        TimeParts v = PartsOf(value.time);
        if (!v.hasDate) return 1;  // time-only values sort before dated ones
        TimeParts k = PartsOf(key.time);
        return k.jdn < v.jdn ? -1 : k.jdn > v.jdn ? 1 : 0;
      }
      if (keyDate) {
        TimeParts v = PartsOf(value.time);
        if (v.hasDate && !v.hasTime) {
          int c = SortCompare(key.time, value.time);
          return c == 0 ? 1 : c;  // a date-only value is not a match for a time
        }
      }
      return SortCompare(key.time, value.time);
    }
    case SortValue::Text: {
      if (flags & FIND_PARTIAL) {
        if (value.folded.compare(0, key.folded.size(), key.folded) == 0) return 0;
        int c = key.folded.compare(value.folded);
        return c < 0 ? -1 : 1;
      }
      int c = key.folded.compare(value.folded);
      if (c) return c < 0 ? -1 : 1;
      if (flags & FIND_CASE_INSENSITIVE) return 0;
      c = key.text.compare(value.text);
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    default:
      return CompareSort(key, value);
  }
}

namespace {

struct Entry {
  NOTEID id = 0;
  UNID unid{};
  WORD noteClass = NOTE_CLASS_DOCUMENT;
  WORD level = 0;
  bool category = false;
  std::string summary;
  std::vector<SortValue> keys;
};

// The entries in view order, in runs of about kChunk. Snapshots of one view
// share the runs a refresh did not touch, so a refresh copies only the runs
// it changes even while collections opened before still read the old ones.
constexpr size_t kChunk = 256;
using Chunk = std::vector<Entry>;

struct Index {
  std::vector<std::shared_ptr<Chunk>> chunks;  // none empty
  std::vector<size_t> starts;                  // position of each chunk's first entry
  size_t count = 0;
  std::vector<size_t> findable;  // top-level documents, in view order
  // Every entry is a top-level document (no categories, no responses shown),
  // so findable would list every position: it is left empty.
  bool allFindable = false;
  std::vector<bool> descending;
  size_t keyCount = 0;

  size_t Size() const { return count; }
  size_t ChunkOf(size_t k) const { return size_t(std::upper_bound(starts.begin(), starts.end(), k) - starts.begin()) - 1; }
  const Entry& At(size_t k) const {
    size_t c = ChunkOf(k);
    return (*chunks[c])[k - starts[c]];
  }
  size_t FindableCount() const { return allFindable ? count : findable.size(); }
  size_t FindableAt(size_t i) const { return allFindable ? i : findable[i]; }

  void Fill(std::vector<Entry>&& all) {
    chunks.clear();
    for (size_t at = 0; at < all.size(); at += kChunk) {
      auto c = std::make_shared<Chunk>();
      size_t end = std::min(all.size(), at + kChunk);
      c->assign(std::make_move_iterator(all.begin() + long(at)), std::make_move_iterator(all.begin() + long(end)));
      chunks.push_back(std::move(c));
    }
    Reindex();
  }
  void Reindex() {
    chunks.erase(std::remove_if(chunks.begin(), chunks.end(), [](const auto& c) { return c->empty(); }), chunks.end());
    starts.clear();
    count = 0;
    for (const auto& c : chunks) {
      starts.push_back(count);
      count += c->size();
    }
  }
  // A chunk this index may change: copied first when another snapshot shares it.
  Chunk& Own(size_t c) {
    if (chunks[c].use_count() > 1) chunks[c] = std::make_shared<Chunk>(*chunks[c]);
    return *chunks[c];
  }
};

struct Collection {
  std::shared_ptr<const Index> index;
};

std::mutex g_collLock;
std::map<HCOLLECTION, std::shared_ptr<Collection>> g_colls;
HCOLLECTION g_nextColl = 0;

std::string EncodeValueItem(const Value& v, WORD* type) {
  std::string out;
  switch (v.kind) {
    case Value::Number:
      if (v.nums.size() == 1) { *type = TYPE_NUMBER; PutDouble(out, v.nums[0]); }
      else { *type = TYPE_NUMBER_RANGE; PutW(out, WORD(v.nums.size())); PutW(out, 0); for (double d : v.nums) PutDouble(out, d); }
      break;
    case Value::Time:
      if (v.times.size() == 1) { *type = TYPE_TIME; out = TimeBytes(v.times[0]); }
      else { *type = TYPE_TIME_RANGE; PutW(out, WORD(v.times.size())); PutW(out, 0); for (auto& t : v.times) out += TimeBytes(t); }
      break;
    default: {
      std::vector<std::string> texts;
      for (const auto& t : v.texts) texts.push_back(Utf8ToLmbcs(t));
      if (texts.size() == 1) { *type = TYPE_TEXT; out = texts[0]; }
      else {
        *type = TYPE_TEXT_LIST;
        PutW(out, WORD(texts.size()));
        for (auto& t : texts) PutW(out, WORD(t.size()));
        for (auto& t : texts) out += t;
      }
    }
  }
  return out;
}

std::string SummaryOf(const std::vector<Item>& items) {
  std::vector<Item> all = items;
  for (auto& i : all) i.flags |= ITEM_SUMMARY;
  return BuildSummary(all, nullptr);
}

// A document's values: its summary, or the whole note when the summary is incomplete.
struct DocRow {
  NOTEID id;
  UNID unid;
  std::string parent;
  std::string summaryBytes;
  SummaryDoc doc;
};

struct ColumnPlan {
  ViewColumn column;
  bool hasFormula = false;
  bool runnable = false;
  Program program;
};

Value ColumnValue(const ColumnPlan& c, const EvalDoc& doc, bool isResponse, WORD* rawType, std::string* raw) {
  *rawType = 0;
  if ((c.column.flags & 0x10) && !isResponse) return Value{};
  if (c.hasFormula) {
    Value v;
    if (!c.runnable || Evaluate(c.program, doc, &v) != NOERROR) return Value{};
    return v;
  }
  std::string_view value;
  WORD type;
  if (c.column.itemName.empty() || !doc.Find(c.column.itemName, &type, &value)) return Value{};
  bool valid;
  *rawType = type;
  *raw = std::string(value);
  return ItemValue(type, value, &valid);
}

// Which column (or document item) a sorting key reads.
struct KeyPlan {
  int column = -1;
  std::string item;
  bool byId = false;
  bool sorts = true;
  bool descending = false;
  bool category = false;
};

// What a view note says about its index: selection, columns, collation.
struct ViewPlan {
  std::vector<ColumnPlan> columns;
  std::vector<KeyPlan> keys;
  Program selection;
  bool hasSelection = false;
  bool flat = false;
  std::vector<bool> descending;  // of the keys that sort
  size_t categoryKeys = 0;
};

STATUS LoadViewPlan(Db& viewDb, NOTEID viewId, ViewPlan* plan) {
  Note view;
  {
    std::lock_guard lock(viewDb.m);
    if (STATUS s = LoadNote(viewDb, viewId, view)) return s;
  }
  if (view.noteClass != NOTE_CLASS_VIEW) return ERR_INVALID_NOTE;
  ViewFormat format;
  std::vector<CollationKey> collation;
  if (int i = FindItem(view, "$ViewFormat"); i >= 0) {
    if (STATUS s = ParseViewFormat(view.items[i].value, &format)) return s;
  }
  if (int i = FindItem(view, "$Collation"); i >= 0) {
    if (STATUS s = ParseCollation(view.items[i].value, &collation)) return s;
  }
  if (int i = FindItem(view, "$Formula"); i >= 0) {
    const std::string& f = view.items[i].value;
    STATUS s = LoadCompiled(f.data(), f.size(), &plan->selection, nullptr);
    if (s) return s == ERR_FORMULA_NOT_RUNNABLE ? s : STATUS(ERR_VIEW_FORMAT);
    plan->hasSelection = true;
  }
  for (const auto& c : format.columns) {
    ColumnPlan cp;
    cp.column = c;
    cp.hasFormula = !c.formula.empty();
    if (cp.hasFormula) cp.runnable = LoadCompiled(c.formula.data(), c.formula.size(), &cp.program, nullptr) == NOERROR;
    plan->columns.push_back(std::move(cp));
  }
  plan->flat = format.viewFlags & 0x0002;
  bool leading = true;
  for (const auto& k : collation) {
    KeyPlan kp;
    kp.descending = k.descending;
    kp.sorts = k.type == 0 || k.type == 3 || k.type == 7;
    kp.byId = k.type == 3;
    for (size_t c = 0; c < plan->columns.size(); ++c)
      if (NameKey(plan->columns[c].column.itemName) == NameKey(k.name)) { kp.column = int(c); break; }
    if (kp.column < 0) kp.item = k.name;
    bool categorised = k.type == 7 || (kp.column >= 0 && (plan->columns[kp.column].column.flags & 0x2));
    kp.category = leading && categorised && kp.sorts && !kp.byId;
    leading = kp.category;
    plan->keys.push_back(kp);
  }
  for (const auto& k : plan->keys)
    if (k.sorts) plan->descending.push_back(k.descending);
  for (const auto& k : plan->keys) {
    if (!k.sorts) continue;
    if (!k.category) break;
    ++plan->categoryKeys;
  }
  return NOERROR;
}

// The columns every row query of a data database reads, in this order.
constexpr const char* kRowColumns = "note_id, unid, created, modified, summary, summary_complete, parent_unid, class, flags";

// One document row's entry when the view selects it: false when it is no
// member (or cannot be read). Caller holds dataDb.m.
bool MemberEntry(const ViewPlan& plan, Db& dataDb, sqlite3_stmt* st, Entry* out, std::string* parent) {
  if ((sqlite3_column_int(st, 8) & 4) || sqlite3_column_int(st, 7) != NOTE_CLASS_DOCUMENT) return false;
  if (sqlite3_column_bytes(st, 1) != 16 || sqlite3_column_bytes(st, 2) != 8 || sqlite3_column_bytes(st, 3) != 8)
    return false;
  NOTEID id = NOTEID(sqlite3_column_int64(st, 0));
  SummaryDoc doc;
  std::string full;
  std::memcpy(&doc.unid, sqlite3_column_blob(st, 1), 16);
  doc.created = TimeFromBytes(sqlite3_column_blob(st, 2));
  doc.modified = TimeFromBytes(sqlite3_column_blob(st, 3));
  doc.saved = true;
  bool loaded;
  if (sqlite3_column_int(st, 5)) {
    loaded = doc.Load(sqlite3_column_blob(st, 4), size_t(sqlite3_column_bytes(st, 4)));
  } else {
    Note n;
    loaded = LoadNote(dataDb, id, n) == NOERROR;
    if (loaded) {
      full = SummaryOf(n.items);
      loaded = doc.Load(full.data(), full.size());
    }
  }
  if (!loaded) return false;
  if (plan.hasSelection) {
    bool hit = false;
    if (EvaluateMatch(plan.selection, doc, &hit) != NOERROR || !hit) return false;
  }
  bool isResponse = sqlite3_column_bytes(st, 6) == 16;
  parent->clear();
  if (isResponse) parent->assign(static_cast<const char*>(sqlite3_column_blob(st, 6)), 16);
  Entry e;
  e.id = id;
  e.unid = doc.unid;
  std::vector<Item> summaryItems;
  std::vector<Value> colValues;
  for (size_t c = 0; c < plan.columns.size(); ++c) {
    WORD rawType;
    std::string raw;
    Value v = ColumnValue(plan.columns[c], doc, isResponse, &rawType, &raw);
    colValues.push_back(v);
    if (v.kind == Value::Missing && !rawType) continue;
    Item item;
    item.name = plan.columns[c].column.itemName.empty() ? "$" + std::to_string(c) : plan.columns[c].column.itemName;
    if (rawType) { item.type = rawType; item.value = raw; }
    else item.value = EncodeValueItem(v, &item.type);
    summaryItems.push_back(std::move(item));
  }
  e.summary = SummaryOf(summaryItems);
  for (const auto& k : plan.keys) {
    if (!k.sorts) continue;
    if (k.byId) {
      SortValue sv;
      sv.kind = SortValue::Number;
      sv.num = double(id);
      e.keys.push_back(sv);
      continue;
    }
    if (k.column >= 0) { e.keys.push_back(SortValueOf(colValues[k.column])); continue; }
    WORD type;
    std::string_view value;
    bool valid;
    e.keys.push_back(doc.Find(k.item, &type, &value) ? SortValueOf(ItemValue(type, value, &valid)) : SortValue{});
  }
  *out = std::move(e);
  return true;
}

// View order of two member entries: the keys, then the note id.
struct ViewOrder {
  const std::vector<bool>* descending;
  bool operator()(const Entry& a, const Entry& b) const {
    for (size_t i = 0; i < a.keys.size(); ++i) {
      int c = CompareSort(a.keys[i], b.keys[i]);
      if (c) return (*descending)[i] ? c > 0 : c < 0;
    }
    return a.id < b.id;
  }
};

// A built index and what refreshing it needs. An index whose entries are
// just its members in view order (no categories, no responses shown) is
// brought up to date from the notes changed since it was built; any other
// is built again.
struct BuiltView {
  std::shared_ptr<const ViewPlan> plan;
  std::shared_ptr<Index> index;
  int64_t high = 0;  // the data database's change mark the index reflects
  bool refreshable = false;
  std::unordered_map<NOTEID, std::vector<SortValue>> keysOf;  // members' keys (refreshable only)
};

std::mutex g_cacheLock;  // held while an index is built or refreshed
std::map<std::string, BuiltView> g_indexCache;

// Reads the change mark and runs the row query in one read transaction.
template <typename Row>
STATUS ScanRows(Db& dataDb, const char* where, int64_t since, int64_t* high, Row&& row) {
  std::lock_guard lock(dataDb.m);
  if (since < 0) MapForScans(dataDb);
  if (!Exec(dataDb, "BEGIN")) return ERR_DB_IO;
  *high = GetInfoInt(dataDb, "high_water", 0);
  // Changes since a mark are read through the modification index: asked for
  // note id order, SQLite would otherwise read the whole table in that order.
  std::string sql = std::string("SELECT ") + kRowColumns + " FROM notes" +
                    (since >= 0 ? " INDEXED BY notes_modified" : "") + " WHERE " + where + " ORDER BY note_id";
  sqlite3_stmt* st = Stmt(dataDb, sql.c_str());
  if (!st) { Exec(dataDb, "COMMIT"); return ERR_DB_IO; }
  if (since >= 0) sqlite3_bind_int64(st, 1, since);
  bool more = true;
  while (more && sqlite3_step(st) == SQLITE_ROW) more = row(st);
  sqlite3_reset(st);
  Exec(dataDb, "COMMIT");
  return NOERROR;
}

STATUS BuildIndex(Db& viewDb, Db& dataDb, NOTEID viewId, BuiltView* out) {
  auto plan = std::make_shared<ViewPlan>();
  if (STATUS s = LoadViewPlan(viewDb, viewId, plan.get())) return s;

  // Members: live documents of the data database whose selection holds.
  std::vector<Entry> members;
  std::map<std::string, std::string> parentOf;  // unid -> parent unid (responses)
  bool responses = false;
  int64_t high = 0;
  STATUS s = ScanRows(dataDb, "(flags & 4) = 0 AND class = 1", -1, &high, [&](sqlite3_stmt* st) {
    Entry e;
    std::string parent;
    if (!MemberEntry(*plan, dataDb, st, &e, &parent)) return true;
    if (!parent.empty() && !plan->flat) {
      responses = true;
      parentOf[std::string(reinterpret_cast<const char*>(&e.unid), 16)] = parent;
    }
    members.push_back(std::move(e));
    return true;
  });
  if (s) return s;
  std::sort(members.begin(), members.end(), ViewOrder{&plan->descending});

  auto index = std::make_shared<Index>();
  index->descending = plan->descending;
  index->keyCount = plan->descending.size();
  out->plan = plan;
  out->high = high;
  out->refreshable = plan->categoryKeys == 0 && !responses;
  if (out->refreshable) {
    for (const auto& m : members) out->keysOf[m.id] = m.keys;
    index->Fill(std::move(members));
    index->allFindable = true;
    out->index = index;
    return NOERROR;
  }
  const auto& keys = plan->keys;
  const auto& columns = plan->columns;
  size_t categoryKeys = plan->categoryKeys;
  std::vector<Entry> entries;
  // Responses under their member parents, recursively; parents not members hide them.
  std::map<std::string, std::vector<size_t>> children;
  std::map<std::string, size_t> byUnid;
  for (size_t i = 0; i < members.size(); ++i) byUnid[std::string(reinterpret_cast<const char*>(&members[i].unid), 16)] = i;
  std::vector<size_t> tops;
  for (size_t i = 0; i < members.size(); ++i) {
    auto p = parentOf.find(std::string(reinterpret_cast<const char*>(&members[i].unid), 16));
    if (p == parentOf.end()) tops.push_back(i);
    else if (byUnid.count(p->second)) children[p->second].push_back(i);
  }
  DWORD categoryNumber = 0;
  std::vector<SortValue> last;
  std::function<void(size_t, WORD, int)> add = [&](size_t i, WORD level, int depth) {
    if (depth > 64) return;  // a cycle of $REF entries cannot recurse for ever
    Entry e = members[i];
    e.level = level;
    std::string key(reinterpret_cast<const char*>(&e.unid), 16);
    if (level == 0) index->findable.push_back(entries.size());
    entries.push_back(std::move(e));
    auto c = children.find(key);
    if (c != children.end())
      for (size_t k : c->second) add(k, WORD(level + 1), depth + 1);
  };
  for (size_t t : tops) {
    const Entry& m = members[t];
    for (size_t k = 0; k < categoryKeys; ++k) {
      bool changed = last.size() <= k;
      for (size_t j = 0; j <= k && !changed; ++j) changed = CompareSort(last[j], m.keys[j]) != 0;
      if (!changed) continue;
      Entry cat;
      cat.category = true;
      cat.id = NOTEID_CATEGORY | ++categoryNumber;
      cat.level = WORD(k);
      cat.keys = m.keys;
      Item item;
      int col = -1;
      size_t seen = 0;
      for (const auto& kp : keys) {
        if (!kp.sorts) continue;
        if (seen++ == k) { col = kp.column; item.name = kp.column >= 0 ? columns[kp.column].column.itemName : kp.item; }
      }
      Value v;
      const SortValue& sv = m.keys[k];
      if (sv.kind == SortValue::Number) v = Value::Num(sv.num);
      else if (sv.kind == SortValue::Time) { v.kind = Value::Time; v.times = {sv.time}; }
      else v = Value::Str(sv.text);
      if (item.name.empty()) item.name = "$" + std::to_string(col < 0 ? 0 : col);
      item.value = EncodeValueItem(v, &item.type);
      cat.summary = SummaryOf({item});
      entries.push_back(std::move(cat));
      last.resize(k + 1);
      last[k] = m.keys[k];
    }
    if (categoryKeys) last.assign(m.keys.begin(), m.keys.begin() + long(categoryKeys));
    add(t, 0, 0);
  }
  index->Fill(std::move(entries));
  out->index = index;
  return NOERROR;
}


// Brings a refreshable index up to date with the notes changed since it was
// built: each changed note leaves the index, and those still members go back
// in at their place in view order. False when the index must be built again
// (a response appeared in a view that shows responses under their parents).
// An index that open collections still hold is copied first: they keep their
// snapshot.
STATUS RefreshIndex(Db& dataDb, BuiltView* view, bool* rebuild) {
  *rebuild = false;
  {
    // Nothing changed since the index was built: no read transaction at all.
    std::lock_guard lock(dataDb.m);
    if (GetInfoInt(dataDb, "high_water", 0) == view->high) return NOERROR;
  }
  const ViewPlan& plan = *view->plan;
  std::vector<NOTEID> changed;
  std::vector<Entry> added;
  int64_t high = 0;
  // Only the notes changed since the last refresh are read: the modification
  // index finds them, and they come in note id order.
  STATUS s = ScanRows(dataDb, "note_id IN (SELECT note_id FROM notes WHERE modified_key > ?1)", view->high, &high,
                      [&](sqlite3_stmt* st) {
    changed.push_back(NOTEID(sqlite3_column_int64(st, 0)));
    Entry e;
    std::string parent;
    if (!MemberEntry(plan, dataDb, st, &e, &parent)) return true;
    if (!parent.empty() && !plan.flat) {
      *rebuild = true;
      return false;
    }
    added.push_back(std::move(e));
    return true;
  });
  if (s || *rebuild) return s;
  if (!changed.empty()) {
    if (view->index.use_count() > 1) view->index = std::make_shared<Index>(*view->index);
    Index& ix = *view->index;
    ViewOrder order{&plan.descending};
    // The first position whose entry does not come before e.
    auto place = [&](const Entry& e) {
      size_t lo = 0, hi = ix.Size();
      while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (order(ix.At(mid), e)) lo = mid + 1;
        else hi = mid;
      }
      return lo;
    };
    for (NOTEID id : changed) {
      auto known = view->keysOf.find(id);
      if (known == view->keysOf.end()) continue;
      Entry probe;
      probe.id = id;
      probe.keys = known->second;
      size_t at = place(probe);
      if (at >= ix.Size() || ix.At(at).id != id) {
        *rebuild = true;  // the index lost track of its order: build it again
        return NOERROR;
      }
      size_t c = ix.ChunkOf(at);
      Chunk& chunk = ix.Own(c);
      chunk.erase(chunk.begin() + long(at - ix.starts[c]));
      ix.Reindex();
      view->keysOf.erase(known);
    }
    for (auto& e : added) {
      size_t at = place(e);
      view->keysOf[e.id] = e.keys;
      if (ix.chunks.empty()) ix.chunks.push_back(std::make_shared<Chunk>());
      size_t c = at == ix.Size() ? ix.chunks.size() - 1 : ix.ChunkOf(at);
      size_t offset = ix.starts.empty() ? 0 : at - ix.starts[c];
      Chunk& chunk = ix.Own(c);
      chunk.insert(chunk.begin() + long(offset), std::move(e));
      if (chunk.size() >= 2 * kChunk) {
        auto half = std::make_shared<Chunk>(std::make_move_iterator(chunk.begin() + long(kChunk)),
                                            std::make_move_iterator(chunk.end()));
        chunk.resize(kChunk);
        ix.chunks.insert(ix.chunks.begin() + long(c) + 1, std::move(half));
      }
      ix.Reindex();
    }
  }
  view->high = high;
  return NOERROR;
}

STATUS BuildDesignIndex(Db& db, std::shared_ptr<const Index>* out) {
  auto index = std::make_shared<Index>();
  std::vector<Entry> entries;
  std::lock_guard lock(db.m);
  sqlite3_stmt* st = Stmt(db, "SELECT note_id, unid, class FROM notes WHERE class != 1 AND (flags & 4) = 0 "
                              "AND (class & ?) != 0 ORDER BY note_id");
  if (!st) return ERR_DB_IO;
  sqlite3_bind_int(st, 1, NOTE_CLASS_FORM | NOTE_CLASS_VIEW | NOTE_CLASS_ICON | NOTE_CLASS_HELP | NOTE_CLASS_FILTER |
                              NOTE_CLASS_FIELD | NOTE_CLASS_REPLFORMULA);
  std::vector<NOTEID> ids;
  while (sqlite3_step(st) == SQLITE_ROW) ids.push_back(NOTEID(sqlite3_column_int64(st, 0)));
  sqlite3_reset(st);
  for (NOTEID id : ids) {
    Note n;
    if (LoadNote(db, id, n)) continue;
    Entry e;
    e.id = id;
    e.unid = n.unid;
    e.noteClass = n.noteClass;
    std::vector<Item> items;
    for (const char* name : {"$TITLE", "$Flags"})
      if (int i = FindItem(n, name); i >= 0) items.push_back(n.items[i]);
    e.summary = SummaryOf(items);
    index->findable.push_back(entries.size());
    entries.push_back(std::move(e));
  }
  index->Fill(std::move(entries));
  *out = index;
  return NOERROR;
}

std::shared_ptr<Collection> FindCollection(HCOLLECTION h) {
  std::lock_guard lock(g_collLock);
  auto it = g_colls.find(h);
  return it == g_colls.end() ? nullptr : it->second;
}

// The titles a design note answers to: the whole $TITLE, its |-parts, every list entry.
std::vector<std::string> TitlesOf(WORD type, std::string_view value) {
  std::vector<std::string> out;
  bool valid;
  Value v = ItemValue(type, value, &valid);
  for (const auto& t : v.texts) {
    out.push_back(t);
    size_t start = 0;
    while (true) {
      size_t bar = t.find('|', start);
      if (bar == std::string::npos) {
        if (start) out.push_back(t.substr(start));
        break;
      }
      out.push_back(t.substr(start, bar - start));
      start = bar + 1;
    }
  }
  return out;
}

// The titles of a note's $TITLE item; none without one.
std::vector<std::string> TitlesOf(const Note& n) {
  int i = FindItem(n, "$TITLE");
  if (i < 0) return {};
  return TitlesOf(n.items[size_t(i)].type, n.items[size_t(i)].value);
}

// The first note of the classes (in note-id order) with an exact title, else
// the first whose title matches ignoring case. Caller holds db.m.
STATUS FindAmongAllNotes(Db& db, const std::string& want, const std::string& wantFolded, WORD noteClass,
                         NOTEID* id) {
  sqlite3_stmt* st = Stmt(db, "SELECT note_id FROM notes WHERE (flags & 4) = 0 AND (class & ?) != 0 ORDER BY note_id");
  if (!st) return ERR_DB_IO;
  sqlite3_bind_int(st, 1, noteClass & NOTE_CLASS_ALL);
  std::vector<NOTEID> ids;
  while (sqlite3_step(st) == SQLITE_ROW) ids.push_back(NOTEID(sqlite3_column_int64(st, 0)));
  sqlite3_reset(st);
  NOTEID folded = 0;
  for (NOTEID candidate : ids) {
    Note n;
    if (LoadNote(db, candidate, n)) continue;
    for (const auto& t : TitlesOf(n)) {
      if (t == want) {
        *id = candidate;
        return NOERROR;
      }
      if (!folded && FoldCase(t) == wantFolded) folded = candidate;
    }
  }
  if (!folded) return ERR_NOT_FOUND;
  *id = folded;
  return NOERROR;
}

void LoadDesignTitles(Db& db, NOTEID id, Db::DesignNote* out) {
  Note n;
  out->titles.clear();
  out->folded.clear();
  out->loaded = LoadNote(db, id, n) == NOERROR;
  if (!out->loaded) return;
  out->titles = TitlesOf(n);
  for (const auto& t : out->titles) out->folded.push_back(FoldCase(t));
}

// Brings the handle's design cache up to date: the notes changed since the
// high-water mark it reflects (all notes the first time) leave it, and those
// that are live design notes come back with their titles. The mark is read
// before the changes, so a change made in between is read again next time,
// never missed. Caller holds db.m.
STATUS RefreshDesignCache(Db& db) {
  Db::DesignCache& cache = db.design;
  int64_t high = GetInfoInt(db, "high_water", 0);
  if (cache.built && high == cache.high) return NOERROR;
  ++db.designGeneration;
  // The first build reads the design notes' own index (the order by note id
  // makes SQLite take it: with a range on modified_key it would walk every
  // note through that index instead); later ones the notes changed since,
  // whatever their class, so that a note that left the design leaves the
  // cache.
  sqlite3_stmt* st = Stmt(db, cache.built ? "SELECT note_id, class, flags FROM notes WHERE modified_key > ?"
                                          : "SELECT note_id, class, flags FROM notes WHERE class != 1 ORDER BY note_id");
  if (!st) return ERR_DB_IO;
  if (cache.built) sqlite3_bind_int64(st, 1, cache.high);
  std::vector<std::pair<NOTEID, WORD>> designs;
  std::vector<NOTEID> others;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    NOTEID id = NOTEID(sqlite3_column_int64(st, 0));
    WORD noteClass = WORD(sqlite3_column_int(st, 1));
    bool live = (sqlite3_column_int(st, 2) & 4) == 0;
    if (live && (noteClass & NOTE_CLASS_ALL & ~NOTE_CLASS_DOCUMENT)) designs.emplace_back(id, noteClass);
    else others.push_back(id);
  }
  sqlite3_reset(st);
  if (rc != SQLITE_DONE) {
    cache = Db::DesignCache();
    return ERR_DB_IO;
  }
  for (NOTEID id : others) cache.notes.erase(id);
  for (const auto& [id, noteClass] : designs) {
    Db::DesignNote& note = cache.notes[id];
    note.noteClass = noteClass;
    LoadDesignTitles(db, id, &note);
  }
  cache.built = true;
  cache.high = high;
  return NOERROR;
}

}  // namespace
}  // namespace core

using namespace core;

STATUS NIFFindDesignNote(DBHANDLE h, const char* name, WORD noteClass, NOTEID* id) {
  if (STATUS s = Enter("NIFFindDesignNote")) return s;
  auto db = FindDb(h);
  if (!db) return ERR_INVALID_HANDLE;
  if (!name || !id) return ERR_INVALID_ARG;
  if (db->directory) return ERR_IS_DIRECTORY;
  std::string want = ReadingForm(name), wantFolded = FoldCase(want);
  std::lock_guard lock(db->m);
  // Documents are not kept in the design cache: a lookup that includes them
  // reads every note of the classes.
  if (noteClass & NOTE_CLASS_DOCUMENT) return FindAmongAllNotes(*db, want, wantFolded, noteClass, id);
  if (STATUS s = RefreshDesignCache(*db)) return s;
  NOTEID folded = 0;
  for (auto& [candidate, note] : db->design.notes) {
    if (!(note.noteClass & noteClass & NOTE_CLASS_ALL)) continue;
    if (!note.loaded) LoadDesignTitles(*db, candidate, &note);
    for (size_t i = 0; i < note.titles.size(); ++i) {
      if (note.titles[i] == want) {
        *id = candidate;
        return NOERROR;
      }
      if (!folded && note.folded[i] == wantFolded) folded = candidate;
    }
  }
  if (!folded) return ERR_NOT_FOUND;
  *id = folded;
  return NOERROR;
}

STATUS NIFFindView(DBHANDLE db, const char* name, NOTEID* id) { return NIFFindDesignNote(db, name, NOTE_CLASS_VIEW, id); }

STATUS NIFOpenCollection(DBHANDLE viewDbH, DBHANDLE dataDbH, NOTEID viewId, WORD, DHANDLE, HCOLLECTION* coll,
                         NOTEHANDLE* viewNote, UNID* viewUnid, DHANDLE* collapsed, DHANDLE* selected) {
  if (STATUS s = Enter("NIFOpenCollection")) return s;
  auto viewDb = FindDb(viewDbH);
  auto dataDb = FindDb(dataDbH ? dataDbH : viewDbH);
  if (!viewDb || !dataDb) return ERR_INVALID_HANDLE;
  if (!coll) return ERR_INVALID_ARG;
  if (viewDb->directory || dataDb->directory) return ERR_IS_DIRECTORY;
  if (STATUS a = CheckAccess(*dataDb, ACL_LEVEL_READER)) return a;
  std::shared_ptr<const Index> index;
  if (viewId == NOTE_ID_DESIGN_COLLECTION) {
    if (STATUS s = BuildDesignIndex(*viewDb, &index)) return s;
  } else {
    int64_t viewMod = 0;
    {
      std::lock_guard lock(viewDb->m);
      sqlite3_stmt* st = Stmt(*viewDb, "SELECT modified_key FROM notes WHERE note_id=? AND (flags & 4) = 0");
      if (!st) return ERR_DB_IO;
      sqlite3_bind_int64(st, 1, viewId);
      bool found = sqlite3_step(st) == SQLITE_ROW;
      if (found) viewMod = sqlite3_column_int64(st, 0);
      sqlite3_reset(st);
      if (!found) return ERR_INVALID_NOTE;
    }
    // The cache knows a view by its note and version and by the data
    // database (its file, replica id and creation time: a database made
    // again under the same name starts over).
    std::string replica, created;
    {
      std::lock_guard lock(dataDb->m);
      GetInfo(*dataDb, "replica_id", &replica);
      GetInfo(*dataDb, "created", &created);
    }
    std::string key = viewDb->file + "\n" + std::to_string(viewId) + "\n" + std::to_string(viewMod) + "\n" +
                      dataDb->file + "\n" + replica + created;
    std::lock_guard lock(g_cacheLock);
    auto it = g_indexCache.find(key);
    bool rebuild = it == g_indexCache.end() || !it->second.refreshable;
    if (!rebuild) {
      if (STATUS s = RefreshIndex(*dataDb, &it->second, &rebuild)) {
        g_indexCache.erase(it);
        return s;
      }
    } else if (it != g_indexCache.end()) {
      // An index that cannot be refreshed is reused only at the same change mark.
      std::lock_guard dlock(dataDb->m);
      rebuild = GetInfoInt(*dataDb, "high_water", 0) != it->second.high;
    }
    if (rebuild) {
      BuiltView built;
      if (STATUS s = BuildIndex(*viewDb, *dataDb, viewId, &built)) {
        if (it != g_indexCache.end()) g_indexCache.erase(it);
        return s;
      }
      if (g_indexCache.size() > 32) g_indexCache.clear();
      it = g_indexCache.insert_or_assign(key, std::move(built)).first;
    }
    index = it->second.index;
  }
  auto c = std::make_shared<Collection>();
  c->index = index;
  HCOLLECTION h;
  {
    std::lock_guard lock(g_collLock);
    if (g_colls.size() >= 65535) return ERR_MEMORY;
    do {
      h = ++g_nextColl;  // round robin over 1..65535
    } while (h == 0 || g_colls.count(h));
    g_colls[h] = c;
  }
  if (viewNote) {
    if (viewId == NOTE_ID_DESIGN_COLLECTION) *viewNote = 0;
    else if (STATUS s = NSFNoteOpen(viewDbH, viewId, 0, viewNote)) {
      NIFCloseCollection(h);
      return s;
    }
  }
  if (viewUnid) {
    std::memset(viewUnid, 0, sizeof *viewUnid);
    if (viewId != NOTE_ID_DESIGN_COLLECTION) {
      std::lock_guard lock(viewDb->m);
      Note n;
      if (LoadNote(*viewDb, viewId, n) == NOERROR) *viewUnid = n.unid;
    }
  }
  if (collapsed) *collapsed = 0;
  if (selected) *selected = 0;
  *coll = h;
  return NOERROR;
}

STATUS NIFCloseCollection(HCOLLECTION h) {
  std::lock_guard lock(g_collLock);
  return g_colls.erase(h) ? NOERROR : ERR_INVALID_HANDLE;
}

STATUS NIFGetCollectionEntryCount(HCOLLECTION h, DWORD* count) {
  auto c = FindCollection(h);
  if (!c) return ERR_INVALID_HANDLE;
  if (count) *count = DWORD(c->index->Size());
  return NOERROR;
}

STATUS NIFReadEntries(HCOLLECTION h, COLLECTIONPOSITION* pos, WORD skipNav, DWORD skipCount, WORD returnNav,
                      DWORD returnCount, DWORD mask, DHANDLE* buffer, WORD* bufLen, DWORD* skipped, DWORD* returned,
                      WORD* signal) {
  if (STATUS s = Enter("NIFReadEntries")) return s;
  auto c = FindCollection(h);
  if (!c) return ERR_INVALID_HANDLE;
  if (!pos) return ERR_INVALID_ARG;
  auto navOk = [](WORD n) { return n == NAVIGATE_CURRENT || n == NAVIGATE_NEXT || n == NAVIGATE_NEXT_ANY; };
  const DWORD known = READ_MASK_NOTEID | READ_MASK_NOTEUNID | READ_MASK_NOTECLASS | READ_MASK_INDENTLEVELS |
                      READ_MASK_SUMMARY;
  if (!navOk(skipNav) || !navOk(returnNav) || (mask & ~known)) return ERR_READ_MASK;
  const Index& entries = *c->index;
  size_t total = entries.Size();
  size_t cur = std::min<size_t>(pos->Tumbler[0], total);
  size_t target = std::min<size_t>(cur + skipCount, total);
  size_t moved = target - cur;
  if (skipped) *skipped = DWORD(moved);
  if (buffer) *buffer = 0;
  if (bufLen) *bufLen = 0;
  if (returned) *returned = 0;
  if (signal) *signal = 0;
  std::string out;
  size_t count = 0;
  size_t start = std::max<size_t>(target, 1);
  bool shortSkip = moved < skipCount;  // the skip ran past the last entry: nothing more to return
  size_t want = returnCount == 0xFFFFFFFF ? total : returnCount;
  size_t limit = ReadBufferLimit();
  bool cut = false;
  if (!shortSkip && want > 0) {
    for (size_t k = start; k <= total && count < want; ++k) {
      const Entry& e = entries.At(k - 1);
      std::string one;
      if (mask & READ_MASK_NOTEID) PutD(one, e.id);
      if (mask & READ_MASK_NOTEUNID) one.append(reinterpret_cast<const char*>(&e.unid), 16);
      if (mask & READ_MASK_NOTECLASS) PutW(one, e.category ? 0 : e.noteClass);
      if (mask & READ_MASK_INDENTLEVELS) PutW(one, e.level);
      if (mask & READ_MASK_SUMMARY) one += e.summary;
      if (count >= 65535 || out.size() + one.size() > limit) {
        cut = true;
        break;
      }
      out += one;
      ++count;
    }
  }
  if (count) {
    pos->Level = 0;
    pos->MinLevel = pos->MaxLevel = 0;
    pos->Tumbler[0] = DWORD(start + count - 1);
    if (buffer) *buffer = NewBlock(std::vector<char>(out.begin(), out.end()));
    if (bufLen) *bufLen = WORD(out.size());
  } else {
    pos->Tumbler[0] = DWORD(target);
  }
  if (returned) *returned = DWORD(count);
  if (signal && cut && count < want) *signal = SIGNAL_MORE_TO_DO;
  return NOERROR;
}

namespace {

STATUS Find(HCOLLECTION h, const std::vector<SortValue>& keys, WORD flags, COLLECTIONPOSITION* pos, DWORD* matches) {
  auto c = FindCollection(h);
  if (!c) return ERR_INVALID_HANDLE;
  const Index& ix = *c->index;
  if (keys.empty() || keys.size() > ix.keyCount) return ERR_INVALID_ARG;
  // Order of the key against an entry in view order: <0 the entry comes after the run.
  auto orderOf = [&](const Entry& e) {
    for (size_t k = 0; k < keys.size(); ++k) {
      int r = CompareKey(keys[k], e.keys[k], flags);
      if (r) return ix.descending[k] ? -r : r;
    }
    return 0;
  };
  auto order = [&](size_t entry) { return orderOf(ix.At(entry)); };
  // Binary searches over the findable entries' ranks from..to.
  auto partition = [&](size_t from, size_t to, auto&& pred) {
    size_t lo = from, hi = to;
    while (lo < hi) {
      size_t mid = lo + (hi - lo) / 2;
      if (pred(ix.FindableAt(mid))) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  };
  auto matching = [&](size_t e) { return order(e) == 0; };
  size_t n = ix.FindableCount();
  auto before = [&](size_t e) { return order(e) > 0; };
  size_t lo;
  if (ix.allFindable && !ix.chunks.empty()) {
    // Ranks are positions: the chunk first (by its last entry), then the
    // entry inside it, so no probe looks its chunk up again.
    size_t lc = 0, hc = ix.chunks.size();
    while (lc < hc) {
      size_t mid = lc + (hc - lc) / 2;
      if (orderOf(ix.chunks[mid]->back()) > 0) lc = mid + 1;
      else hc = mid;
    }
    if (lc == ix.chunks.size()) return ERR_NOT_FOUND;
    const Chunk& chunk = *ix.chunks[lc];
    size_t le = 0, he = chunk.size();
    while (le < he) {
      size_t mid = le + (he - le) / 2;
      if (orderOf(chunk[mid]) > 0) le = mid + 1;
      else he = mid;
    }
    lo = ix.starts[lc] + le;
  } else {
    lo = partition(0, n, before);
  }
  if (lo == n || !matching(ix.FindableAt(lo))) return ERR_NOT_FOUND;
  // A run of matches is mostly short (a key of one document): its end is
  // found in steps doubling from its start, then by halving the last step.
  size_t known = lo + 1, step = 1;  // ranks lo..known-1 match
  while (known + step - 1 < n && matching(ix.FindableAt(known + step - 1))) {
    known += step;
    step *= 2;
  }
  size_t hi = partition(known, std::min(n, known + step - 1), matching);
  size_t first = ix.FindableAt(lo), last = ix.FindableAt(hi - 1);
  // Responses listed under the last match belong to the run's span too only as entries between.
  if (pos) {
    std::memset(pos, 0, sizeof *pos);
    pos->Tumbler[0] = DWORD(first + 1);
  }
  if (matches) *matches = DWORD(last - first + 1);
  return NOERROR;
}

}  // namespace

STATUS NIFFindByKey(HCOLLECTION h, const void* keyBuffer, WORD flags, COLLECTIONPOSITION* pos, DWORD* matches) {
  if (STATUS s = Enter("NIFFindByKey")) return s;
  if (!keyBuffer) return ERR_INVALID_ARG;
  const BYTE* p = static_cast<const BYTE*>(keyBuffer);
  WORD total = GetW(p), n = GetW(p + 2);
  if (total < 4 || 4 + size_t(n) * 4 > total) return ERR_INVALID_ARG;
  size_t at = 4 + size_t(n) * 4;
  std::vector<SortValue> keys;
  for (WORD i = 0; i < n; ++i) {
    WORD nl = GetW(p + 4 + i * 4), vl = GetW(p + 6 + i * 4);
    if (vl < 2 || at + nl + vl > total) return ERR_INVALID_ARG;
    WORD type = GetW(p + at + nl);
    std::string_view v(reinterpret_cast<const char*>(p + at + nl + 2), vl - 2u);
    if (type != TYPE_NUMBER && type != TYPE_TIME && type != TYPE_TEXT) return ERR_INVALID_ARG;
    if (type == TYPE_TEXT && v.empty()) {
      SortValue empty;
      empty.kind = SortValue::Text;
      keys.push_back(empty);
    } else {
      bool valid;
      Value value = ItemValue(type, v, &valid);
      if (!valid || value.kind == Value::Missing) return ERR_INVALID_ARG;
      keys.push_back(SortValueOf(value));
    }
    at += nl + vl;
  }
  return Find(h, keys, flags, pos, matches);
}

STATUS NIFFindByName(HCOLLECTION h, const char* name, WORD flags, COLLECTIONPOSITION* pos, DWORD* matches) {
  if (STATUS s = Enter("NIFFindByName")) return s;
  if (!name) return ERR_INVALID_ARG;
  SortValue key;
  key.kind = SortValue::Text;
  key.text = ReadingForm(name);
  key.folded = FoldCase(key.text);
  return Find(h, {key}, flags, pos, matches);
}

}  // namespace tqnotes
