// What a formula search reads before it evaluates: the equality keys of
// items (item name, value) kept in the store file for the items searches
// compare with constants, the number keys of the items searches compare with
// a number range, and the plan a formula gives a search (candidate notes from
// those keys, a lower bound on the modification key). A plan only
// narrows which notes are read: every note it names is still evaluated
// against the whole formula, so it may name too many, never too few.
#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/notes/formula.h"
#include "platform/notes/internal.h"

namespace tqnotes::core {

// The store file format that holds the item keys; older files are upgraded
// when they are opened.
constexpr int kStoreFormat = 2;
// The item key tables and the design-note index, for a new file's schema
// and for an upgrade.
extern const char* const kItemKeySchema;
// Brings a file of an older format up to kStoreFormat in one transaction;
// false when the file cannot be written or the upgrade fails.
bool UpgradeStore(sqlite3* sql);

// Inside a note save's transaction: the note's keys of every keyed item
// name replace those it had, and so do its number keys of every ranged name.
// With the names given (read once for a run of saves), they are not read again.
STATUS WriteItemKeys(Db& db, const Note& n, bool isNew, int64_t changeKey,
                     const std::vector<std::string>* ranged = nullptr, const std::vector<std::string>* keyed = nullptr);
// The item names with number keys and with item keys; false on a database error.
bool KeyNames(Db& db, std::vector<std::string>* ranged, std::vector<std::string>* keyed);
// Inside a note delete's transaction: the note's keys and number keys go.
STATUS DropItemKeys(Db& db, NOTEID id);
// The same when the caller read which kinds the file keeps (KeptKeys).
STATUS DropItemKeys(Db& db, NOTEID id, bool ranged, bool keyed);
// Whether the file keeps number keys (ranged) and item keys (keyed) of any
// name; false on a database error.
bool KeptKeys(Db& db, bool* ranged, bool* keyed);

// One probe of the key table: notes with an item of the name holding the value.
struct KeyProbe {
  std::string nameKey;  // NameKey of the item name
  std::string value;    // encoded element
};
// A term of the formula's top-level AND that holds only when one of its
// probes does: an `item = constant` comparison, or an OR of them.
using KeyTerm = std::vector<KeyProbe>;

// A term of the formula's top-level AND that compares a number item with
// one number constant (item op value, op one of < <= > >=). A note passes it
// only when one of the item's numbers does, or one is NaN (NaN compares as
// equal); a note without such an item never does.
struct RangeTerm {
  std::string nameKey;  // NameKey of the item name
  std::string op;
  double value = 0;
};

struct SearchPlan {
  std::vector<KeyTerm> terms;
  std::vector<RangeTerm> ranges;
  // Notes with modified_key at or below this cannot match (-1: no bound).
  int64_t modifiedAfter = -1;
};
// What a compiled formula's tree gives a search.
SearchPlan PlanSearch(const Node& root);

// Makes sure the key table holds every note's keys of the item name (its
// own write transaction, before the search reads); false when it could not.
bool EnsureKeyed(Db& db, const std::string& nameKey);
// Inside the search's read transaction: the notes whose keys answer a term
// that names few of them (the first naming at most 16, else the first at
// most limit), ascending and without repeats; false when no term names at
// most limit notes (the search reads every note).
bool Candidates(Db& db, const std::vector<KeyTerm>& terms, size_t limit, std::vector<int64_t>* ids);

// An equality term of number constants (`item = 5`, an OR of such) on one
// item name that has number keys and no item keys: the number keys answer it
// (a number equals a constant when it is neither less nor greater), so the
// name's saves need not write a second kind of key. Brings the number keys
// up to date as EnsureRanged does; false when the term is of another shape,
// the name has item keys or no number keys.
bool AnsweredByNumberKeys(Db& db, const KeyTerm& term);
// Inside the search's read transaction: the notes that may pass such a term
// (number keys equal to a constant, NaN keys, notes changed since the keys
// were current), ascending and without repeats; false when more than limit.
bool NumberEqualCandidates(Db& db, const KeyTerm& term, size_t limit, std::vector<int64_t>* ids);

// Number keys answer range terms. The keys of a name are built the first
// time a search asks for them, current up to a point of the database's
// change sequence; every note changed after the point is a candidate of
// every range term, so a note's keys may be stale (a file written before
// saves kept them), never missing. Once a build or refresh has brought them
// up to date the point becomes kKeptBySaves: from then on every note save
// writes the saving note's keys of the name and every delete drops them, so
// no save has to move the point (a page of every save's commit).
constexpr int64_t kKeptBySaves = INT64_MAX;
//
// Makes sure the number keys of the item name exist (its own write
// transaction, before the search reads) and were brought up to date when
// many notes changed since; false when there are none (a file that cannot be
// written searches in full).
bool EnsureRanged(Db& db, const std::string& nameKey);
// Inside the search's read transaction: the notes that may pass the term
// (its key range, NaN keys and the notes changed since the keys were
// current), ascending and without repeats; false when there are more than
// reading them one by one beats reading every note for.
bool RangeCandidates(Db& db, const RangeTerm& term, std::vector<int64_t>* ids);

}  // namespace tqnotes::core
