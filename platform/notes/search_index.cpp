// Item keys for formula searches: how an item's elements are encoded as
// keys, how they are written with each note save and built for a name the
// first time a search asks for it, and how a formula's top-level AND turns
// into probes of those keys and a bound on the modification time. Number
// keys for range comparisons, built the same way but kept current through
// the change sequence rather than by saves.
//
// Keys follow the formulas' own equality: a text element is keyed by its
// reading form (byte-wise, case kept, blanks kept), a number by its value
// (-0 as 0), and texts and numbers never share a key. Times are not keyed.
#include "platform/notes/search_index.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "platform/notes/formulatree.h"
#include "platform/notes/store.h"
#include "platform/notes/timedate.h"

namespace tqnotes::core {

const char* const kItemKeySchema =
    // Design notes (every class but documents) in id order: a search of
    // design classes or a design lookup reads them and not the documents.
    "CREATE INDEX IF NOT EXISTS notes_design ON notes(note_id) WHERE class != 1;"
    "CREATE TABLE IF NOT EXISTS keyed_items(name_key TEXT PRIMARY KEY);"
    "CREATE TABLE IF NOT EXISTS item_keys(name_key TEXT, value BLOB, note_id INTEGER,"
    " PRIMARY KEY(name_key, value, note_id)) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS item_keys_note ON item_keys(note_id);";

// Number keys of the item names searches compared with a number range: one
// row per number of an item (a NaN stored as NULL), and for each name the
// change key up to which its rows are current.
const char* const kNumberKeySchema =
    "CREATE TABLE IF NOT EXISTS ranged_items(name_key TEXT PRIMARY KEY, current_to INTEGER);"
    "CREATE TABLE IF NOT EXISTS number_keys(name_key TEXT, value REAL, note_id INTEGER);"
    "CREATE INDEX IF NOT EXISTS number_keys_value ON number_keys(name_key, value, note_id);"
    "CREATE INDEX IF NOT EXISTS number_keys_note ON number_keys(note_id);";

namespace {

// A number that compares equal to every number (NaN: neither less nor
// greater) is keyed apart and looked up with every number.
const std::string kAnyNumber("N*", 2);

std::string TextKey(const std::string& readingForm) { return "T" + readingForm; }

std::string NumberKey(double d) {
  if (std::isnan(d)) return kAnyNumber;
  if (d == 0) d = 0;  // -0 equals 0
  std::string k = "N";
  PutDouble(k, d);
  return k;
}

// The keys of one stored item: one per element a comparison can meet.
void KeysOfItem(WORD type, std::string_view value, std::set<std::string>* out) {
  bool valid;
  Value v = ItemValue(type, value, &valid);
  if (v.kind == Value::Text)
    for (const auto& t : v.texts) out->insert(TextKey(t));
  else if (v.kind == Value::Number)
    for (double d : v.nums) out->insert(NumberKey(d));
}

// The item names that have keys; false on a database error. A file of the
// previous format that could not be upgraded (read-only) has none.
bool KeyedNames(Db& db, std::vector<std::string>* names) {
  sqlite3_stmt* st = Stmt(db, "SELECT name_key FROM keyed_items");
  if (!st) return std::strstr(sqlite3_errmsg(db.sql), "no such table") != nullptr;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) names->push_back(ColumnBlob(st, 0));
  sqlite3_reset(st);
  return rc == SQLITE_DONE;
}

bool InsertKey(Db& db, const std::string& nameKey, const std::string& key, int64_t id) {
  sqlite3_stmt* st = Stmt(db, "INSERT OR IGNORE INTO item_keys(name_key, value, note_id) VALUES(?,?,?)");
  if (!st) return false;
  sqlite3_bind_text(st, 1, nameKey.data(), int(nameKey.size()), SQLITE_STATIC);
  sqlite3_bind_blob(st, 2, key.data(), int(key.size()), SQLITE_STATIC);
  sqlite3_bind_int64(st, 3, id);
  bool ok = sqlite3_step(st) == SQLITE_DONE;
  sqlite3_reset(st);
  return ok;
}

// ---- planning

// The probes of an `item = constant` comparison (either side), or of an OR
// of such comparisons; false for any other shape.
bool EqualityProbes(const Node& n, KeyTerm* out) {
  if (n.kind != Node::Binary) return false;
  if (n.op == "|") return EqualityProbes(*n.kids[0], out) && EqualityProbes(*n.kids[1], out);
  if (n.op != "=") return false;
  // An item read as one value (its first element, its texts joined) holds
  // a constant only when one of its elements does, so the item's keys name
  // every note it can be true of; joined texts only while the constant has
  // no separator in it.
  bool joined;
  std::string separator;
  const Node* a = ItemRead(n.kids[0].get(), &joined, &separator);
  const Node* b = n.kids[1].get();
  if (a->kind != Node::ItemRef) {
    a = ItemRead(b, &joined, &separator);
    b = n.kids[0].get();
  }
  if (a->kind != Node::ItemRef) return false;
  // A constant, or a negated number constant.
  Value c;
  if (b->kind == Node::Const) {
    c = b->value;
  } else if (b->kind == Node::Negate && b->op == "-" && b->kids.size() == 1 && b->kids[0]->kind == Node::Const &&
             b->kids[0]->value.kind == Value::Number) {
    c = b->kids[0]->value;
    for (auto& d : c.nums) d = -d;
  } else {
    return false;
  }
  std::string name = NameKey(a->name);
  if (c.kind == Value::Text && !c.texts.empty()) {
    for (const auto& t : c.texts) {
      if (joined && (separator.empty() || t.find(separator) != std::string::npos)) return false;
      out->push_back({name, TextKey(t)});
    }
    return true;
  }
  if (c.kind == Value::Number && !c.nums.empty() && !joined) {
    for (double d : c.nums) {
      if (std::isnan(d)) return false;  // equal to every number
      out->push_back({name, NumberKey(d)});
    }
    out->push_back({name, kAnyNumber});
    return true;
  }
  return false;
}

bool IsCall(const Node& n, Node::Fn fn) { return n.kind == Node::Call && n.fn == fn; }

// @Modified itself, or read back through its text (seconds, local time).
int ModifiedForm(const Node& n) {
  if (IsCall(n, Node::Modified)) return 1;
  if (IsCall(n, Node::TextToTime) && n.kids.size() == 1 && IsCall(*n.kids[0], Node::Text) &&
      n.kids[0]->kids.size() == 1 && IsCall(*n.kids[0]->kids[0], Node::Modified))
    return 2;
  return 0;
}

int64_t MillisOfKey(int64_t key) { return double(key - 2440588LL * kDay) * 10.0; }

// A lower bound below which no note's modification time can make the
// comparison true; -1 when the comparison gives none.
int64_t ModifiedBound(const Node& n) {
  if (n.kind != Node::Binary || n.kids.size() != 2) return -1;
  std::string op = n.op;
  const Node* a = n.kids[0].get();
  const Node* b = n.kids[1].get();
  if (!ModifiedForm(*a)) {
    std::swap(a, b);
    if (op == "<") op = ">";
    else if (op == "<=") op = ">=";
    else return -1;
  }
  int form = ModifiedForm(*a);
  if (!form || (op != ">" && op != ">=") || b->kind != Node::Const || b->value.kind != Value::Time ||
      b->value.times.size() != 1)
    return -1;
  const TIMEDATE& c = b->value.times[0];
  if (!HasDate(c) || !HasTime(c)) return -1;
  int64_t at = KeyOf(c);
  if (form == 1) return op == ">" ? at : at - 1;
  // A modification time has a date and a time, and so has its text read
  // back; but the text keeps whole seconds, and read back on the wall clock
  // it can move by a daylight change near the bound.
  int64_t slack = 100;
  if (ZoneOffsetAt(double(MillisOfKey(at - 3 * 360000)), nullptr) !=
      ZoneOffsetAt(double(MillisOfKey(at + 3 * 360000)), nullptr))
    slack += 2 * 360000;
  return at - slack - 1;
}

// An `item op number` comparison (either side, op one of < <= > >=) as a
// range term; false for any other shape.
bool RangeOf(const Node& n, RangeTerm* out) {
  if (n.kind != Node::Binary || n.kids.size() != 2) return false;
  std::string op = n.op;
  if (op != "<" && op != "<=" && op != ">" && op != ">=") return false;
  // The first element of a number item passes only when one of its numbers does.
  bool joined;
  const Node* a = ItemRead(n.kids[0].get(), &joined);
  const Node* b = n.kids[1].get();
  if (a->kind != Node::ItemRef) {
    a = ItemRead(b, &joined);
    b = n.kids[0].get();
    op = op[0] == '<' ? ">" + op.substr(1) : "<" + op.substr(1);
  }
  if (a->kind != Node::ItemRef || joined) return false;
  double c;
  if (b->kind == Node::Const && b->value.kind == Value::Number && b->value.nums.size() == 1) {
    c = b->value.nums[0];
  } else if (b->kind == Node::Negate && b->op == "-" && b->kids.size() == 1 && b->kids[0]->kind == Node::Const &&
             b->kids[0]->value.kind == Value::Number && b->kids[0]->value.nums.size() == 1) {
    c = -b->kids[0]->value.nums[0];
  } else {
    return false;
  }
  if (std::isnan(c)) return false;  // compares equal to every number
  out->nameKey = NameKey(a->name);
  out->op = op;
  out->value = c;
  return true;
}

// The change key up to which the name's number keys are current; false when
// the name has none (or the file has no number keys at all).
bool RangedTo(Db& db, const std::string& nameKey, int64_t* to) {
  sqlite3_stmt* st = Stmt(db, "SELECT current_to FROM ranged_items WHERE name_key=?");
  if (!st) return false;
  sqlite3_bind_text(st, 1, nameKey.data(), int(nameKey.size()), SQLITE_STATIC);
  bool found = sqlite3_step(st) == SQLITE_ROW;
  if (found) *to = sqlite3_column_int64(st, 0);
  sqlite3_reset(st);
  return found;
}

// The notes changed after the change key, at most limit + 1 of them; false
// on a database error.
bool ChangedAfter(Db& db, int64_t key, size_t limit, std::vector<int64_t>* ids) {
  sqlite3_stmt* st = Stmt(db, "SELECT note_id FROM notes INDEXED BY notes_modified WHERE modified_key > ? LIMIT ?");
  if (!st) return false;
  sqlite3_bind_int64(st, 1, key);
  sqlite3_bind_int64(st, 2, int64_t(limit) + 1);
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) ids->push_back(sqlite3_column_int64(st, 0));
  sqlite3_reset(st);
  return rc == SQLITE_DONE;
}

// One number key: a note's number (NaN for the NaN keys).
struct RangeKey {
  double value;
  int64_t id;
};

// The number keys of one stored item, each number once.
void NumberKeysOfItem(int64_t id, WORD type, const void* p, size_t size, std::vector<RangeKey>* out) {
  bool valid;
  Value v = ItemValue(type, std::string_view(static_cast<const char*>(p ? p : ""), size), &valid);
  if (v.kind != Value::Number) return;
  std::set<double> seen;
  bool nan = false;
  for (double d : v.nums) {
    if (std::isnan(d) ? std::exchange(nan, true) : !seen.insert(d).second) continue;
    out->push_back({d, id});
  }
}

// Writes number keys, in the key index's own order so each insert lands
// next to the last (a NaN as NULL, first).
bool InsertNumberKeys(Db& db, const std::string& nameKey, std::vector<RangeKey> keys) {
  std::stable_partition(keys.begin(), keys.end(), [](const RangeKey& k) { return std::isnan(k.value); });
  auto numbers = std::find_if(keys.begin(), keys.end(), [](const RangeKey& k) { return !std::isnan(k.value); });
  std::sort(numbers, keys.end(), [](const RangeKey& a, const RangeKey& b) {
    return a.value != b.value ? a.value < b.value : a.id < b.id;
  });
  for (const RangeKey& k : keys) {
    sqlite3_stmt* st = Stmt(db, "INSERT INTO number_keys(name_key, value, note_id) VALUES(?,?,?)");
    if (!st) return false;
    sqlite3_bind_text(st, 1, nameKey.data(), int(nameKey.size()), SQLITE_STATIC);
    if (std::isnan(k.value)) sqlite3_bind_null(st, 2);
    else sqlite3_bind_double(st, 2, k.value);
    sqlite3_bind_int64(st, 3, k.id);
    bool ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
    if (!ok) return false;
  }
  return true;
}

// Inside a write transaction: the keys of the name for every live note, or
// (a refresh) for each note changed after the key again.
bool WriteNumberKeys(Db& db, const std::string& nameKey, bool refresh, int64_t after) {
  if (!refresh) {
    sqlite3_stmt* st = Stmt(db, "SELECT note_id, type, value FROM items WHERE name_key=?");
    if (!st) return false;
    sqlite3_bind_text(st, 1, nameKey.data(), int(nameKey.size()), SQLITE_STATIC);
    std::vector<RangeKey> keys;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
      NumberKeysOfItem(sqlite3_column_int64(st, 0), WORD(sqlite3_column_int(st, 1)), sqlite3_column_blob(st, 2),
                       size_t(sqlite3_column_bytes(st, 2)), &keys);
    sqlite3_reset(st);
    return rc == SQLITE_DONE && InsertNumberKeys(db, nameKey, std::move(keys));
  }
  std::vector<int64_t> changed;
  if (!ChangedAfter(db, after, size_t(1) << 40, &changed)) return false;
  for (int64_t id : changed) {
    sqlite3_stmt* st = Stmt(db, "DELETE FROM number_keys INDEXED BY number_keys_note WHERE note_id=? AND name_key=?");
    if (!st) return false;
    sqlite3_bind_int64(st, 1, id);
    sqlite3_bind_text(st, 2, nameKey.data(), int(nameKey.size()), SQLITE_STATIC);
    bool ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
    if (!ok) return false;
    st = Stmt(db, "SELECT type, value FROM items WHERE note_id=? AND name_key=?");
    if (!st) return false;
    sqlite3_bind_int64(st, 1, id);
    sqlite3_bind_text(st, 2, nameKey.data(), int(nameKey.size()), SQLITE_STATIC);
    std::vector<RangeKey> keys;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
      NumberKeysOfItem(id, WORD(sqlite3_column_int(st, 0)), sqlite3_column_blob(st, 1), size_t(sqlite3_column_bytes(st, 1)),
                       &keys);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE || !InsertNumberKeys(db, nameKey, std::move(keys))) return false;
  }
  return true;
}

void Conjuncts(const Node& n, std::vector<const Node*>* out) {
  if (n.kind == Node::Binary && n.op == "&") {
    Conjuncts(*n.kids[0], out);
    Conjuncts(*n.kids[1], out);
  } else {
    out->push_back(&n);
  }
}

}  // namespace

bool UpgradeStore(sqlite3* sql) {
  if (!Exec(sql, "BEGIN IMMEDIATE")) return false;
  sqlite3_stmt* st = nullptr;
  int64_t format = 0;
  if (sqlite3_prepare_v2(sql, "SELECT value FROM db_info WHERE key='format'", -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    format = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  bool ok = format == kStoreFormat;  // another session upgraded it first
  if (!ok && format == 1) {
    // Keys are built for a name when a search first asks for it.
    ok = Exec(sql, kItemKeySchema) &&
         Exec(sql, ("UPDATE db_info SET value=" + std::to_string(kStoreFormat) + " WHERE key='format'").c_str());
  }
  if (!ok || !Exec(sql, "COMMIT")) {
    Exec(sql, "ROLLBACK");
    return false;
  }
  return true;
}

namespace {

// The item names that have number keys; false on a database error. A file
// whose searches never compared a number range has none.
bool RangedNames(Db& db, std::vector<std::string>* names) {
  sqlite3_stmt* st = Stmt(db, "SELECT name_key FROM ranged_items");
  if (!st) return std::strstr(sqlite3_errmsg(db.sql), "no such table") != nullptr;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) names->push_back(ColumnBlob(st, 0));
  sqlite3_reset(st);
  return rc == SQLITE_DONE;
}

// One number key of a note as stored: its name, whether it is the NaN key
// (stored as NULL), its number, and its row (0 for one still to write).
struct StoredNumberKey {
  std::string nameKey;
  bool nan = false;
  double value = 0;
  int64_t row = 0;
  bool operator<(const StoredNumberKey& o) const {
    if (nameKey != o.nameKey) return nameKey < o.nameKey;
    if (nan != o.nan) return nan;
    return value < o.value;
  }
  bool operator==(const StoredNumberKey& o) const {
    return nameKey == o.nameKey && nan == o.nan && (nan || value == o.value);
  }
};

// The note's number keys of every ranged name replace those it had: a saved
// note's keys that stay are left in place, so a save that changes one item
// writes only that item's keys (each key of another item rewritten would be
// a page of the commit where its value sorts). A name kept by saves needs
// nothing more. A name current only up to a point keeps its point: notes
// changed after it may have stale keys (written when saves did not keep
// them), so the next range search reads them as candidates or brings them up
// to date, and moving the point past them would hide them.
bool WriteRangeKeys(Db& db, const Note& n, bool isNew, const std::vector<std::string>& names) {
  if (names.empty()) return true;
  std::vector<StoredNumberKey> wanted;
  for (const std::string& name : names) {
    std::vector<RangeKey> keys;
    for (const auto& item : n.items)
      if (NameKey(item.name) == name) NumberKeysOfItem(n.id, item.type, item.value.data(), item.value.size(), &keys);
    for (const RangeKey& k : keys) wanted.push_back({name, std::isnan(k.value), std::isnan(k.value) ? 0 : k.value, 0});
  }
  std::vector<StoredNumberKey> stored;
  if (!isNew) {  // a new note has no keys to replace
    sqlite3_stmt* st =
        Stmt(db, "SELECT rowid, name_key, value FROM number_keys INDEXED BY number_keys_note WHERE note_id=?");
    if (!st) return false;
    sqlite3_bind_int64(st, 1, n.id);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      bool nan = sqlite3_column_type(st, 2) == SQLITE_NULL;
      stored.push_back({ColumnBlob(st, 1), nan, nan ? 0 : sqlite3_column_double(st, 2), sqlite3_column_int64(st, 0)});
    }
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) return false;
  }
  // Keys both stored and wanted stay; the stored rest go, the wanted rest come.
  std::sort(wanted.begin(), wanted.end());
  std::sort(stored.begin(), stored.end());
  std::vector<int64_t> gone;
  std::vector<StoredNumberKey> added;
  size_t w = 0, o = 0;
  while (w < wanted.size() || o < stored.size()) {
    if (o < stored.size() && w < wanted.size() && stored[o] == wanted[w]) {
      ++o, ++w;
    } else if (o < stored.size() && (w == wanted.size() || stored[o] < wanted[w])) {
      gone.push_back(stored[o++].row);
    } else {
      added.push_back(wanted[w++]);
    }
  }
  for (int64_t row : gone) {
    sqlite3_stmt* st = Stmt(db, "DELETE FROM number_keys WHERE rowid=?");
    if (!st) return false;
    sqlite3_bind_int64(st, 1, row);
    bool ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
    if (!ok) return false;
  }
  for (const std::string& name : names) {
    std::vector<RangeKey> keys;
    for (const StoredNumberKey& k : added)
      if (k.nameKey == name) keys.push_back({k.nan ? std::nan("") : k.value, int64_t(n.id)});
    if (!keys.empty() && !InsertNumberKeys(db, name, std::move(keys))) return false;
  }
  return true;
}

// The note's equality keys of the keyed names replace those it had, the
// ones that stay left in place (as its number keys are).
bool WriteEqualityKeys(Db& db, const Note& n, bool isNew, const std::vector<std::string>& names) {
  std::set<std::pair<std::string, std::string>> wanted, stored;
  for (const auto& item : n.items) {
    std::string name = NameKey(item.name);
    if (std::find(names.begin(), names.end(), name) == names.end()) continue;
    std::set<std::string> keys;
    KeysOfItem(item.type, item.value, &keys);
    for (const auto& k : keys) wanted.emplace(name, k);
  }
  if (!isNew) {  // a new note has no keys to replace
    sqlite3_stmt* st = Stmt(db, "SELECT name_key, value FROM item_keys INDEXED BY item_keys_note WHERE note_id=?");
    if (!st) return false;
    sqlite3_bind_int64(st, 1, n.id);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) stored.emplace(ColumnBlob(st, 0), ColumnBlob(st, 1));
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) return false;
  }
  for (const auto& [name, key] : stored) {
    if (wanted.count({name, key})) continue;
    sqlite3_stmt* st = Stmt(db, "DELETE FROM item_keys WHERE name_key=? AND value=? AND note_id=?");
    if (!st) return false;
    sqlite3_bind_text(st, 1, name.data(), int(name.size()), SQLITE_STATIC);
    sqlite3_bind_blob(st, 2, key.data(), int(key.size()), SQLITE_STATIC);
    sqlite3_bind_int64(st, 3, n.id);
    bool ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
    if (!ok) return false;
  }
  for (const auto& [name, key] : wanted)
    if (!stored.count({name, key}) && !InsertKey(db, name, key, n.id)) return false;
  return true;
}

}  // namespace

STATUS WriteItemKeys(Db& db, const Note& n, bool isNew, int64_t, const std::vector<std::string>* ranged,
                     const std::vector<std::string>* keyed) {
  std::vector<std::string> readRanged, readKeyed;
  if (!ranged && !RangedNames(db, &readRanged)) return ERR_DB_IO;
  if (!WriteRangeKeys(db, n, isNew, ranged ? *ranged : readRanged)) return ERR_DB_IO;
  if (!keyed && !KeyedNames(db, &readKeyed)) return ERR_DB_IO;
  const std::vector<std::string>& names = keyed ? *keyed : readKeyed;
  if (names.empty()) return NOERROR;  // no name keyed: no note has keys
  return WriteEqualityKeys(db, n, isNew, names) ? NOERROR : ERR_DB_IO;
}

bool KeyNames(Db& db, std::vector<std::string>* ranged, std::vector<std::string>* keyed) {
  return RangedNames(db, ranged) && KeyedNames(db, keyed);
}

bool KeptKeys(Db& db, bool* ranged, bool* keyed) {
  std::vector<std::string> r, k;
  if (!RangedNames(db, &r) || !KeyedNames(db, &k)) return false;
  *ranged = !r.empty();
  *keyed = !k.empty();
  return true;
}

STATUS DropItemKeys(Db& db, NOTEID id, bool ranged, bool keyed) {
  for (const char* sql : {ranged ? "DELETE FROM number_keys INDEXED BY number_keys_note WHERE note_id=?" : nullptr,
                          keyed ? "DELETE FROM item_keys WHERE note_id=?" : nullptr}) {
    if (!sql) continue;
    sqlite3_stmt* st = Stmt(db, sql);
    if (!st) return ERR_DB_IO;
    sqlite3_bind_int64(st, 1, id);
    int rc = sqlite3_step(st);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) return ERR_DB_IO;
  }
  return NOERROR;
}

STATUS DropItemKeys(Db& db, NOTEID id) {
  bool ranged = false, keyed = false;
  if (!KeptKeys(db, &ranged, &keyed)) return ERR_DB_IO;
  return DropItemKeys(db, id, ranged, keyed);
}

SearchPlan PlanSearch(const Node& root) {
  SearchPlan plan;
  std::vector<const Node*> conjuncts;
  Conjuncts(root, &conjuncts);
  for (const Node* c : conjuncts) {
    KeyTerm term;
    RangeTerm range;
    if (EqualityProbes(*c, &term)) plan.terms.push_back(std::move(term));
    else if (RangeOf(*c, &range)) plan.ranges.push_back(std::move(range));
    plan.modifiedAfter = std::max(plan.modifiedAfter, ModifiedBound(*c));
  }
  return plan;
}

bool EnsureKeyed(Db& db, const std::string& nameKey) {
  sqlite3_stmt* st = Stmt(db, "SELECT 1 FROM keyed_items WHERE name_key=?");
  if (!st) return false;
  sqlite3_bind_text(st, 1, nameKey.data(), int(nameKey.size()), SQLITE_STATIC);
  int rc = sqlite3_step(st);
  sqlite3_reset(st);
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE || !Exec(db, "BEGIN IMMEDIATE")) return false;
  bool ok = true;
  // Read again inside the write transaction: another session may have just built it.
  st = Stmt(db, "SELECT 1 FROM keyed_items WHERE name_key=?");
  ok = st != nullptr;
  if (ok) {
    sqlite3_bind_text(st, 1, nameKey.data(), int(nameKey.size()), SQLITE_STATIC);
    rc = sqlite3_step(st);
    sqlite3_reset(st);
    ok = rc == SQLITE_ROW || rc == SQLITE_DONE;
  }
  if (ok && rc == SQLITE_DONE) {
    // Items of deletion stubs are gone already; every live note's items of the name.
    st = Stmt(db, "SELECT note_id, type, value FROM items WHERE name_key=?");
    ok = st != nullptr;
    if (ok) {
      sqlite3_bind_text(st, 1, nameKey.data(), int(nameKey.size()), SQLITE_STATIC);
      std::vector<std::pair<int64_t, std::string>> keys;
      while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        std::set<std::string> k;
        const void* p = sqlite3_column_blob(st, 2);
        KeysOfItem(WORD(sqlite3_column_int(st, 1)),
                   std::string_view(static_cast<const char*>(p ? p : ""), size_t(sqlite3_column_bytes(st, 2))), &k);
        for (auto& one : k) keys.emplace_back(sqlite3_column_int64(st, 0), one);
      }
      sqlite3_reset(st);
      ok = rc == SQLITE_DONE;
      // In the key table's own order, so each insert lands next to the last.
      std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second < b.second : a.first < b.first;
      });
      for (size_t i = 0; ok && i < keys.size(); ++i) ok = InsertKey(db, nameKey, keys[i].second, keys[i].first);
    }
    st = ok ? Stmt(db, "INSERT INTO keyed_items(name_key) VALUES(?)") : nullptr;
    ok = st != nullptr;
    if (ok) {
      sqlite3_bind_text(st, 1, nameKey.data(), int(nameKey.size()), SQLITE_STATIC);
      ok = sqlite3_step(st) == SQLITE_DONE;
      sqlite3_reset(st);
    }
  }
  if (!ok || !Exec(db, "COMMIT")) {
    Exec(db, "ROLLBACK");
    return false;
  }
  return true;
}

bool Candidates(Db& db, const std::vector<KeyTerm>& terms, size_t limit, std::vector<int64_t>* ids) {
  // Every term is tried with a small limit first, so a term that names
  // most of the database costs a few rows when another names few notes.
  for (size_t cap : {size_t(16), limit}) {
    for (const auto& term : terms) {
      std::vector<int64_t> these;
      bool small = true;
      for (const auto& probe : term) {
        sqlite3_stmt* st = Stmt(db, "SELECT note_id FROM item_keys WHERE name_key=? AND value=? LIMIT ?");
        if (!st) return false;
        sqlite3_bind_text(st, 1, probe.nameKey.data(), int(probe.nameKey.size()), SQLITE_STATIC);
        sqlite3_bind_blob(st, 2, probe.value.data(), int(probe.value.size()), SQLITE_STATIC);
        sqlite3_bind_int64(st, 3, int64_t(cap) + 1);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) these.push_back(sqlite3_column_int64(st, 0));
        sqlite3_reset(st);
        if (rc != SQLITE_DONE) return false;
        if (these.size() > cap) {
          small = false;
          break;
        }
      }
      if (!small) continue;
      std::sort(these.begin(), these.end());
      these.erase(std::unique(these.begin(), these.end()), these.end());
      *ids = std::move(these);
      return true;
    }
    if (cap >= limit) break;
  }
  return false;
}

// Changed notes a search reads as candidates before it brings the keys up to date.
constexpr size_t kRefreshAfter = 256;

bool EnsureRanged(Db& db, const std::string& nameKey) {
  int64_t to = -1;
  bool have = RangedTo(db, nameKey, &to);
  if (have) {
    std::vector<int64_t> changed;
    if (ChangedAfter(db, to, kRefreshAfter, &changed) && changed.size() <= kRefreshAfter) return true;
  }
  // Keys that exist stay usable when they cannot be brought up to date: the
  // notes changed since are candidates anyway.
  if (!Exec(db, "BEGIN IMMEDIATE")) return have;
  // Read again inside the write transaction: another session may have just built them.
  bool ok = Exec(db, kNumberKeySchema);
  if (ok) {
    to = -1;
    bool built = RangedTo(db, nameKey, &to);
    // Built or brought up to date inside this write transaction: every
    // later save and delete keeps the keys (kKeptBySaves).
    ok = to == kKeptBySaves || WriteNumberKeys(db, nameKey, built, to);
    sqlite3_stmt* st = ok ? Stmt(db, "INSERT OR REPLACE INTO ranged_items(name_key, current_to) VALUES(?, ?)") : nullptr;
    ok = st != nullptr;
    if (ok) {
      sqlite3_bind_text(st, 1, nameKey.data(), int(nameKey.size()), SQLITE_STATIC);
      sqlite3_bind_int64(st, 2, kKeptBySaves);
      ok = sqlite3_step(st) == SQLITE_DONE;
      sqlite3_reset(st);
    }
  }
  if (!ok || !Exec(db, "COMMIT")) {
    Exec(db, "ROLLBACK");
    return have;
  }
  return true;
}

bool RangeCandidates(Db& db, const RangeTerm& term, std::vector<int64_t>* ids) {
  int64_t to = -1;
  if (!RangedTo(db, term.nameKey, &to)) return false;
  // Reading a note by id costs a few rows of a scan: the candidates must be
  // a small part of the notes (ids grow by four, so the highest tells).
  size_t limit = 5000;
  if (sqlite3_stmt* st = Stmt(db, "SELECT max(note_id) FROM notes")) {
    if (sqlite3_step(st) == SQLITE_ROW) limit = std::max(limit, size_t(std::max<int64_t>(0, sqlite3_column_int64(st, 0))) / 16);
    sqlite3_reset(st);
  }
  const char* range = term.op == ">"    ? "SELECT note_id FROM number_keys WHERE name_key=?1 AND value > ?2 LIMIT ?3"
                      : term.op == ">=" ? "SELECT note_id FROM number_keys WHERE name_key=?1 AND value >= ?2 LIMIT ?3"
                      : term.op == "<"  ? "SELECT note_id FROM number_keys WHERE name_key=?1 AND value < ?2 LIMIT ?3"
                      : term.op == "<=" ? "SELECT note_id FROM number_keys WHERE name_key=?1 AND value <= ?2 LIMIT ?3"
                                        : nullptr;
  if (!range) return false;
  std::vector<int64_t> found;
  for (const char* sql : {range, "SELECT note_id FROM number_keys WHERE name_key=?1 AND value IS NULL LIMIT ?3"}) {
    sqlite3_stmt* st = Stmt(db, sql);
    if (!st) return false;
    sqlite3_bind_text(st, 1, term.nameKey.data(), int(term.nameKey.size()), SQLITE_STATIC);
    if (sql == range) sqlite3_bind_double(st, 2, term.value);
    sqlite3_bind_int64(st, 3, int64_t(limit) + 1);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) found.push_back(sqlite3_column_int64(st, 0));
    sqlite3_reset(st);
    if (rc != SQLITE_DONE || found.size() > limit) return false;
  }
  if (!ChangedAfter(db, to, limit, &found) || found.size() > limit) return false;
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  *ids = std::move(found);
  return true;
}

namespace {

// The number a probe of a number constant stands for; false for the NaN
// probe (which every number term carries) and for text probes.
bool ProbeNumber(const KeyProbe& probe, double* d) {
  if (probe.value.size() != 9 || probe.value[0] != 'N') return false;
  *d = GetDouble(probe.value.data() + 1);
  return true;
}

}  // namespace

bool AnsweredByNumberKeys(Db& db, const KeyTerm& term) {
  if (term.empty()) return false;
  const std::string& name = term[0].nameKey;
  double d;
  bool number = false;
  for (const KeyProbe& p : term) {
    if (p.nameKey != name) return false;
    if (p.value == kAnyNumber) continue;
    if (!ProbeNumber(p, &d)) return false;
    number = true;
  }
  if (!number) return false;
  // A name with item keys keeps using them; the table is missing in a file
  // that has never had any.
  if (sqlite3_stmt* st = Stmt(db, "SELECT 1 FROM keyed_items WHERE name_key=?")) {
    sqlite3_bind_text(st, 1, name.data(), int(name.size()), SQLITE_STATIC);
    int rc = sqlite3_step(st);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) return false;
  }
  int64_t to;
  return RangedTo(db, name, &to) && EnsureRanged(db, name);
}

bool NumberEqualCandidates(Db& db, const KeyTerm& term, size_t limit, std::vector<int64_t>* ids) {
  const std::string& name = term[0].nameKey;
  int64_t to = -1;
  if (!RangedTo(db, name, &to)) return false;
  std::vector<int64_t> found;
  auto collect = [&](sqlite3_stmt* st) {
    sqlite3_bind_text(st, 1, name.data(), int(name.size()), SQLITE_STATIC);
    sqlite3_bind_int64(st, 3, int64_t(limit) + 1);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) found.push_back(sqlite3_column_int64(st, 0));
    sqlite3_reset(st);
    return rc == SQLITE_DONE && found.size() <= limit;
  };
  for (const KeyProbe& p : term) {
    double d;
    if (!ProbeNumber(p, &d)) continue;
    sqlite3_stmt* st = Stmt(db, "SELECT note_id FROM number_keys WHERE name_key=?1 AND value = ?2 LIMIT ?3");
    if (!st) return false;
    sqlite3_bind_double(st, 2, d);
    if (!collect(st)) return false;
  }
  sqlite3_stmt* st = Stmt(db, "SELECT note_id FROM number_keys WHERE name_key=?1 AND value IS NULL LIMIT ?3");
  if (!st || !collect(st)) return false;
  if (!ChangedAfter(db, to, limit, &found) || found.size() > limit) return false;
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  *ids = std::move(found);
  return true;
}

}  // namespace tqnotes::core
