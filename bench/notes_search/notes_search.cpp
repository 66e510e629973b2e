// Benchmark of the Notes layer's read paths: documents of 10 items each, a
// formula search "SELECT Form = "Order" & Amount > 500" and a sorted view
// opened and read whole, against a plain SQLite query with the same predicate
// on one flat table of the same rows, in the same run; then keyed finds in
// the sorted view. Prints documents/s and the ratios (best of the rounds).
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/notes/fixtures.h"
#include "platform/notes/lmbcs.h"
#include "platform/notes/notesapi.h"

namespace {

using namespace tqnotes;
using Clock = std::chrono::steady_clock;

// The steady clock is used so that an adjustment of the system time during a run cannot distort a
// figure.
double Seconds(Clock::time_point a) { return std::chrono::duration<double>(Clock::now() - a).count(); }

// "Order" stands in two of the four slots, so i % 4 gives it for remainders 0 and 3: half the
// documents pass the form half of the predicate.
const char* kForms[] = {"Order", "Invoice", "Memo", "Order"};

// 7919 and 1000 share no factor, so each run of 1000 consecutive i takes every amount from 0 to
// 999 once, in scattered order: i = 1 gives 919, i = 2 gives 838.
double AmountOf(int i) { return double((i * 7919) % 1000); }

// Counts the matches in plain C++, without either engine, so that main can check both against it.
// The comparison is strict, as in the formula and the SQL. With 4 documents only i = 3 counts:
// form "Order", amount 757.
int Expected(int docs) {
  int n = 0;
  for (int i = 0; i < docs; ++i)
    if (std::strcmp(kForms[i % 4], "Order") == 0 && AmountOf(i) > 500) ++n;
  return n;
}

// Writes each row to both stores from the same expressions; a value changed on one side only would
// make the counts or the amount of work differ. Returns false at the first row that either store
// refuses.
bool Fill(DBHANDLE db, sqlite3* flat, int docs) {
  sqlite3_exec(flat, "CREATE TABLE flat(id INTEGER PRIMARY KEY, form TEXT, amount REAL, customer TEXT, city TEXT,"
                     " status TEXT, qty REAL, price REAL, due REAL, note TEXT, code TEXT)", nullptr, nullptr, nullptr);
  // One transaction spans all the rows, so SQLite does not commit after each INSERT.
  sqlite3_exec(flat, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* ins;
  sqlite3_prepare_v2(flat, "INSERT INTO flat VALUES(?,?,?,?,?,?,?,?,?,?,?)", -1, &ins, nullptr);
  for (int i = 0; i < docs; ++i) {
    std::string customer = "Customer " + std::to_string(i % 997), city = "City " + std::to_string(i % 101);
    std::string code = "C" + std::to_string(i);
    std::vector<fx::Field> fields = {
        {"Form", std::string(kForms[i % 4])}, {"Amount", AmountOf(i)}, {"Customer", customer}, {"City", city},
        {"Status", std::string(i % 3 ? "open" : "closed")}, {"Qty", double(i % 50)}, {"Price", double(i % 300) / 3},
        {"Due", double(i)}, {"Note", std::string("a short note of some length")}, {"Code", code}};
    if (!fx::Document(db, fields)) return false;
    // A statement that has been stepped must be reset before its parameters can be bound again; on
    // the first pass this changes nothing.
    sqlite3_reset(ins);
    sqlite3_bind_int(ins, 1, i + 1);
    sqlite3_bind_text(ins, 2, kForms[i % 4], -1, SQLITE_STATIC);
    sqlite3_bind_double(ins, 3, AmountOf(i));
    // SQLITE_TRANSIENT makes SQLite copy the text, because these strings die at the end of the
    // iteration. The literals and kForms entries outlive the statement and are bound as
    // SQLITE_STATIC.
    sqlite3_bind_text(ins, 4, customer.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 5, city.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 6, i % 3 ? "open" : "closed", -1, SQLITE_STATIC);
    sqlite3_bind_double(ins, 7, i % 50);
    sqlite3_bind_double(ins, 8, double(i % 300) / 3);
    sqlite3_bind_double(ins, 9, i);
    sqlite3_bind_text(ins, 10, "a short note of some length", -1, SQLITE_STATIC);
    sqlite3_bind_text(ins, 11, code.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(ins) != SQLITE_DONE) return false;
  }
  sqlite3_finalize(ins);
  sqlite3_exec(flat, "COMMIT", nullptr, nullptr, nullptr);
  return true;
}

int FlatQuery(sqlite3* flat) {
  sqlite3_stmt* st;
  sqlite3_prepare_v2(flat, "SELECT id, form, amount, customer, city, status, qty, price, due, note, code FROM flat "
                           "WHERE form = 'Order' AND amount > 500 ORDER BY id", -1, &st, nullptr);
  int n = 0;
  // SQLite produces rows as they are stepped, so the loop must run to the end for the whole query
  // to be timed. Column 3, counted from 0, is the customer, the same value FormulaSearch looks up
  // for each match.
  while (sqlite3_step(st) == SQLITE_ROW) {
    (void)sqlite3_column_text(st, 3);
    ++n;
  }
  sqlite3_finalize(st);
  return n;
}

// Returns the number of matches, or -1 when the search fails, which can never equal the expected
// count.
int FormulaSearch(DBHANDLE db, FORMULAHANDLE f) {
  int n = 0;
  // The lambda captures nothing, so it converts to a plain callback pointer; the counter reaches
  // it through the context argument, which is &n.
  auto proc = [](void* c, const SEARCH_MATCH*, const void* summary) -> STATUS {
    const BYTE* v;
    WORD len, type;
    NSFLocateSummaryValuePtr(summary, "Customer", &v, &len, &type);
    ++*static_cast<int*>(c);
    return NOERROR;
  };
  if (NSFSearch(db, f, nullptr, SEARCH_SUMMARY, NOTE_CLASS_DOCUMENT, nullptr, proc, &n, nullptr)) return -1;
  return n;
}

// The table has no index on code, so SQLite has to sort all the rows before it can return the
// first one. That is the counterpart of building the view's order.
int FlatSorted(sqlite3* flat) {
  sqlite3_stmt* st;
  sqlite3_prepare_v2(flat, "SELECT id, code, amount FROM flat ORDER BY code", -1, &st, nullptr);
  int n = 0;
  while (sqlite3_step(st) == SQLITE_ROW) ++n;
  sqlite3_finalize(st);
  return n;
}

// Opens the view and counts its entries to the end; -1 on failure. With keep set, the open
// collection passes to the caller, who must close it; otherwise it is closed here.
int ViewRead(DBHANDLE db, NOTEID view, HCOLLECTION* keep) {
  HCOLLECTION h;
  if (NIFOpenCollection(db, db, view, 0, 0, &h, nullptr, nullptr, nullptr, nullptr)) return -1;
  // A zeroed position lies before the first entry, so skipping 1 with NAVIGATE_NEXT lands on the
  // first entry and not the second.
  COLLECTIONPOSITION pos{};
  int n = 0;
  // One call returns only what fits in a buffer. The call advances pos, so each pass continues
  // after the last entry returned, until a pass returns none.
  while (true) {
    DHANDLE buf;
    WORD len, signal;
    DWORD skipped, returned;
    if (NIFReadEntries(h, &pos, NAVIGATE_NEXT, 1, NAVIGATE_NEXT, 0xFFFFFFFF, 0x8001, &buf, &len, &skipped, &returned,
                       &signal))
      return -1;
    if (!returned) break;
    n += int(returned);
    OSMemFree(buf);
  }
  if (keep) *keep = h;
  else NIFCloseCollection(h);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  int docs = 100000, rounds = 3;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help") {
      std::printf("usage: notes_search [--docs N] [--rounds R]\n");
      return 0;
    }
    if (a == "--docs" && i + 1 < argc) docs = std::atoi(argv[++i]);
    else if (a == "--rounds" && i + 1 < argc) rounds = std::atoi(argv[++i]);
  }
  // atoi gives 0 for text that is not a number, so such a value ends here with status 2 as well.
  if (docs <= 0 || rounds <= 0) return 2;
  // mkdtemp writes the final name over the X's, so this has to be a writable array.
  char dir[] = "/tmp/notes_search.XXXXXX";
  if (!mkdtemp(dir)) return 1;
  setenv("TQ_HOME", dir, 1);
  if (NotesInit()) return 1;
  auto start = Clock::now();
  DBHANDLE db = fx::Database("bench.nsf");
  sqlite3* flat;
  sqlite3_open((std::string(dir) + "/flat.db").c_str(), &flat);
  sqlite3_exec(flat, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  if (!db || !Fill(db, flat, docs)) {
    std::fprintf(stderr, "notes_search: filling failed\n");
    return 1;
  }
  std::printf("filled %d documents of 10 items in %.1f s\n", docs, Seconds(start));
  std::string f = fx::Compile("SELECT Form = \"Order\" & Amount > 500");
  FORMULAHANDLE fh;
  // NSFSearch takes the formula as a memory handle, so the compiled bytes are copied into one; the
  // pointer from OSLockObject is used only until the unlock.
  OSMemAlloc(0, DWORD(f.size()), &fh);
  std::memcpy(OSLockObject(fh), f.data(), f.size());
  OSUnlockObject(fh);
  NOTEID view = fx::View(db, "ByCode", "", {{"Code", "Code", "", 0x1}, {"Amount", "Amount", "", 0}}, {{"Code", false, 0}});
  int want = Expected(docs);
  double bestFlat = 1e9, bestSearch = 1e9, bestFlatSort = 1e9, bestView = 1e9;
  for (int r = 0; r < rounds; ++r) {
    auto t = Clock::now();
    int a = FlatQuery(flat);
    bestFlat = std::min(bestFlat, Seconds(t));
    t = Clock::now();
    int b = FormulaSearch(db, fh);
    bestSearch = std::min(bestSearch, Seconds(t));
    // A time counts only if both engines found the right rows; a failed search, with its -1, also
    // stops the run here.
    if (a != want || b != want) {
      std::fprintf(stderr, "notes_search: matches differ: flat %d, search %d, expected %d\n", a, b, want);
      return 1;
    }
    t = Clock::now();
    int c = FlatSorted(flat);
    bestFlatSort = std::min(bestFlatSort, Seconds(t));
    // A fresh index each round: a change in the data database invalidates the built one.
    fx::Document(db, {{"Form", std::string("Touch")}, {"Code", std::string("~touch") + std::to_string(r)}});
    // The clock starts after the touch document is written, so the time covers opening, indexing
    // and reading, but not that write.
    t = Clock::now();
    int d = ViewRead(db, view, nullptr);
    bestView = std::min(bestView, Seconds(t));
    // The view also holds the r + 1 touch documents added so far, which the flat table lacks:
    // 100000 rows give 100003 entries in round r = 2. Their form is "Touch", so the formula search
    // count stays the same from round to round.
    if (d != c + r + 1) {
      std::fprintf(stderr, "notes_search: view has %d entries, expected %d\n", d, c + r + 1);
      return 1;
    }
  }
  std::printf("formula search: %.0f documents/s (%.3f s); flat SQLite query: %.0f documents/s (%.3f s); ratio %.2f\n",
              docs / bestSearch, bestSearch, docs / bestFlat, bestFlat, bestSearch / bestFlat);
  std::printf("view open + full read: %.0f entries/s (%.3f s); flat SQLite sorted read: %.0f rows/s (%.3f s); ratio %.2f\n",
              docs / bestView, bestView, docs / bestFlatSort, bestFlatSort, bestView / bestFlatSort);
  HCOLLECTION h = 0;
  // This untimed read leaves the collection open and its index built, so the finds below are timed
  // without either cost.
  ViewRead(db, view, &h);
  int finds = 2000, found = 0;
  auto t = Clock::now();
  for (int i = 0; i < finds; ++i) {
    // The modulo keeps each key among the codes that Fill wrote and scatters the finds over the
    // view: with 100000 documents, i = 13 asks for C2947.
    std::string code = "C" + std::to_string((i * 7919) % docs);
    COLLECTIONPOSITION pos;
    DWORD matches;
    // Each code belongs to one document, so any match count other than 1 is not counted as found.
    if (NIFFindByName(h, Utf8ToLmbcs(code).c_str(), 0, &pos, &matches) == NOERROR && matches == 1) ++found;
  }
  double each = Seconds(t) / finds;
  std::printf("keyed find in a sorted view of %d entries: %.1f us each (%d of %d found)\n", docs, each * 1e6, found, finds);
  // The collection and the formula go before the database, and the database before NotesTerm,
  // which ends the layer they all belong to.
  NIFCloseCollection(h);
  OSMemFree(fh);
  NSFDbClose(db);
  NotesTerm();
  sqlite3_close(flat);
  std::error_code ec;
  // The error_code form does not throw, so a failed clean-up leaves the exit status to the finds
  // alone.
  std::filesystem::remove_all(dir, ec);
  return found == finds ? 0 : 1;
}
