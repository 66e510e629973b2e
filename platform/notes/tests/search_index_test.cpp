// Formula searches answered from item keys and from the modification index
// give exactly what a full pass gives: equal keys, case and blank variants,
// numbers against texts, lists, missing and non-summary items, deleted
// notes, changes made through another handle, a file of the older format;
// number ranges (NaN, lists, texts) before and after later changes; and
// since-time searches and @Modified bounds.
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/notes/note_batch.h"
#include "platform/notes/tests/notes_env.h"
#include "testsupport/tq_test_env.h"

namespace notestest {
namespace {

DHANDLE FormulaHandle(const std::string& text) {
  std::string f = fx::Compile(text);
  EXPECT_FALSE(f.empty()) << text;
  DHANDLE fh = 0;
  OSMemAlloc(0, DWORD(f.size()), &fh);
  std::memcpy(OSLockObject(fh), f.data(), f.size());
  OSUnlockObject(fh);
  return fh;
}

std::vector<NOTEID> Search(DBHANDLE db, const std::string& formula, const TIMEDATE* since = nullptr) {
  std::vector<NOTEID> ids;
  DHANDLE fh = formula.empty() ? 0 : FormulaHandle(formula);
  auto collect = [](void* ctx, const SEARCH_MATCH* m, const void*) -> STATUS {
    static_cast<std::vector<NOTEID>*>(ctx)->push_back(m->ID);
    return NOERROR;
  };
  EXPECT_EQ(NSFSearch(db, fh, nullptr, 0, NOTE_CLASS_DOCUMENT, since, collect, &ids, nullptr), NOERROR) << formula;
  if (fh) OSMemFree(fh);
  return ids;
}

// How many rows of a key table of the test file belong to an item name (file backend only).
int64_t KeyRowsOf(const char* table, const std::string& nameKey) {
  sqlite3* sql = nullptr;
  std::string file = tqtest::HomePath("notes/data/keys.nsf");
  EXPECT_EQ(sqlite3_open_v2(file.c_str(), &sql, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  int64_t n = -1;
  std::string query = std::string("SELECT count(*) FROM ") + table + " WHERE name_key=?";
  if (sqlite3_prepare_v2(sql, query.c_str(), -1, &st, nullptr) == SQLITE_OK) {
    sqlite3_bind_text(st, 1, nameKey.c_str(), -1, SQLITE_STATIC);
    if (sqlite3_step(st) == SQLITE_ROW) n = sqlite3_column_int64(st, 0);
  }
  sqlite3_finalize(st);
  sqlite3_close(sql);
  return n;
}

// The same formula in a shape no key or bound applies to: every note is read.
std::vector<NOTEID> FullPass(DBHANDLE db, std::string formula, const TIMEDATE* since = nullptr) {
  if (formula.rfind("SELECT ", 0) == 0) formula.erase(0, 7);
  return Search(db, "SELECT @If(@All; " + formula + "; 0)", since);
}

class SearchKeys : public NotesTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    test::UseMemoryBackend(GetParam());
    NotesTest::SetUp();
    db = fx::Database("keys.nsf");
    ASSERT_NE(db, 0u);
    using S = std::string;
    using Texts = std::vector<std::string>;
    using Nums = std::vector<double>;
    ids = {
        fx::Document(db, {{"Form", S("Order")}, {"Key", S("abc")}, {"N", 1.0}}),
        fx::Document(db, {{"Form", S("Order")}, {"Key", S("ABC")}, {"N", 2.0}}),
        fx::Document(db, {{"Form", S("Order")}, {"Key", S("abc ")}, {"N", 3.0}}),
        fx::Document(db, {{"Form", S("Order")}, {"Key", Texts{"x", "abc"}}, {"N", Nums{5, 7}}}),
        fx::Document(db, {{"Form", S("Order")}, {"N", S("1")}}),
        fx::Document(db, {{"Form", S("Other")}, {"Key", S("abc")}, {"N", 1.0}}),
        fx::Document(db, {{"Form", S("Order")}, {"Key", 1.0}, {"N", -0.0}}),
        fx::Document(db, {{"Form", S("Order")}, {"Key", S("")}, {"N", 0.0}}),
        fx::Document(db, {{"Form", S("Order")}, {"Key", S("abc"), 0}, {"N", 4.0}}),  // not in the summary
        fx::Document(db, {{"form", S("Order")}, {"KEY", S("Grüße")}, {"N", 6.0}}),
        fx::Document(db, {{"Form", S("Order")}, {"Key", S("abc")}, {"N", 8.0}}),
    };
    for (NOTEID id : ids) ASSERT_NE(id, 0u);
    ASSERT_EQ(NSFNoteDelete(db, ids.back(), 0), NOERROR);
  }
  void TearDown() override {
    NSFDbClose(db);
    NotesTest::TearDown();
    test::DropMemoryDatabases();
    test::UseMemoryBackend(false);
  }
  // How many keys the file holds of an item name (file backend only).
  int64_t KeysOf(const std::string& nameKey) { return KeyRowsOf("item_keys", nameKey); }
  DBHANDLE db = 0;
  std::vector<NOTEID> ids;
};

TEST_P(SearchKeys, EqualityShapesGiveWhatAFullPassGives) {
  struct Case {
    const char* formula;
    std::vector<int> expected;  // indexes into ids
  };
  const Case cases[] = {
      {"Key = \"abc\"", {0, 3, 5}},  // case and trailing blanks count; any list element; not a deleted note
      {"\"abc\" = Key", {0, 3, 5}},
      {"Form = \"Order\" & Key = \"abc\"", {0, 3}},
      {"SELECT (Form = \"Order\" | $Title = \"Order\") & (Key = \"abc\")", {0, 3}},
      {"Key = \"ABC\"", {1}},
      {"Key = \"abc \"", {2}},
      {"Key = \"x\" | Key = \"ABC\"", {1, 3}},
      {"Key = \"abc\" : \"ABC\"", {0, 1, 5}},  // pair by pair, the shorter list's last element repeated
      {"Key = \"Grüße\"", {9}},  // item names ignore case, texts are compared as stored
      {"Key = \"grüße\"", {}},
      {"N = 1", {0, 5}},  // the text "1" is no number
      {"N = \"1\"", {4}},
      {"N = 7 & Form = \"Order\"", {3}},
      {"N = 0", {6, 7}},  // -0 is 0
      {"N = -0", {6, 7}},
      {"N = -1", {}},
      {"Key = 1", {6}},
      {"Key = \"\"", {}},  // an empty text is missing
      {"Key = \"nothing\"", {}},
      {"Key = \"abc\" & N != 3", {0, 3, 5}},
      {"@IsAvailable(Key) & Key = \"abc\" & Form != \"Other\"", {0, 3}},
      {"Key = \"abc\" & @Modified > [01/01/1990 00:00:00]", {0, 3, 5}},
      // an item read as one value: its first element, its texts joined
      {"@Implode(Key; \";\") = \"abc\"", {0, 5}},
      {"\"x;abc\" = @Implode(Key; \";\")", {3}},
      {"@Implode(Key; \";\") = 1", {}},
      {"@Subset(N; 1) = 5", {3}},
      {"@Subset(N; 1) = 7", {}},
      // plain prefixes, read from the item's bytes, as the full pass reads them
      {"@Matches(Key; \"ab*\")", {0, 2, 3, 5}},
      {"@Matches(Key; \"*\")", {0, 1, 2, 3, 5, 9}},
      {"@Matches(Key; \"abc\\\\ *\")", {2}},
      {"@Matches(@Implode(Key; \";\"); \"x*\")", {3}},
      {"Form = \"Order\" & @Matches(Key; \"Gr*\")", {9}},
  };
  for (const Case& c : cases) {
    std::vector<NOTEID> expected;
    for (int i : c.expected) expected.push_back(ids[size_t(i)]);
    EXPECT_EQ(Search(db, c.formula), expected) << c.formula;
    EXPECT_EQ(FullPass(db, c.formula), expected) << c.formula;
  }
  if (!GetParam()) {
    // The searches above kept keys of the items they compared.
    EXPECT_GT(KeysOf("key"), 0);
    EXPECT_GT(KeysOf("n"), 0);
  }
}

// A name with number keys and no item keys has its equality with numbers
// answered from the number keys, as the item keys would answer it, before
// and after changes; no item keys are made for it until a text is compared.
TEST_P(SearchKeys, NumberKeysAloneAnswerEqualityWithNumbers) {
  ASSERT_EQ(NSFDbKeepNumberKeys(db, "N"), NOERROR);
  NOTEID nan = fx::Document(db, {{"Form", std::string("Order")}, {"N", std::nan("")}});
  const char* formulas[] = {"N = 1", "N = 7 & Form = \"Order\"", "N = 0", "N = -0", "N = -1", "N = 1 : 7",
                            "N = 2 | N = 5", "@Subset(N; 1) = 5", "Form = \"Order\" & N = 8"};
  auto check = [&](const char* when) {
    for (const char* f : formulas) EXPECT_EQ(Search(db, f), FullPass(db, f)) << when << ": " << f;
  };
  check("built");
  EXPECT_EQ(Search(db, "N = 1"), (std::vector<NOTEID>{ids[0], ids[5], nan}));  // NaN equals every number
  NOTEHANDLE h;
  ASSERT_EQ(NSFNoteOpen(db, ids[1], 0, &h), NOERROR);
  double one = 1;
  ASSERT_EQ(NSFItemSetNumber(h, "N", &one), NOERROR);
  ASSERT_EQ(NSFNoteUpdate(h, 0), NOERROR);
  NSFNoteClose(h);
  ASSERT_EQ(NSFNoteDelete(db, ids[5], 0), NOERROR);
  check("changed");
  EXPECT_EQ(Search(db, "N = 1"), (std::vector<NOTEID>{ids[0], ids[1], nan}));
  if (!GetParam()) EXPECT_EQ(KeysOf("n"), 0);
  EXPECT_EQ(Search(db, "N = \"1\""), std::vector<NOTEID>{ids[4]});
  if (!GetParam()) EXPECT_GT(KeysOf("n"), 0);
}

TEST_P(SearchKeys, SavesAndDeletesKeepKeysCurrentForEveryHandle) {
  ASSERT_EQ(Search(db, "Key = \"abc\""), (std::vector<NOTEID>{ids[0], ids[3], ids[5]}));
  DBHANDLE other;
  ASSERT_EQ(NSFDbOpen("keys.nsf", &other), NOERROR);
  // Another handle changes a keyed value, adds a note and deletes one.
  NOTEHANDLE h;
  ASSERT_EQ(NSFNoteOpen(other, ids[0], 0, &h), NOERROR);
  ASSERT_EQ(NSFItemSetText(h, "Key", "moved", 5), NOERROR);
  ASSERT_EQ(NSFNoteUpdate(h, 0), NOERROR);
  NSFNoteClose(h);
  NOTEID added = fx::Document(other, {{"Form", std::string("Order")}, {"Key", std::string("abc")}});
  ASSERT_EQ(NSFNoteDelete(other, ids[5], 0), NOERROR);
  NSFDbClose(other);
  for (const char* f : {"Key = \"abc\"", "Key = \"moved\""})
    EXPECT_EQ(Search(db, f), FullPass(db, f)) << f;
  EXPECT_EQ(Search(db, "Key = \"abc\""), (std::vector<NOTEID>{ids[3], added}));
  EXPECT_EQ(Search(db, "Key = \"moved\""), std::vector<NOTEID>{ids[0]});
}

// A search limited to its first matches gives the first of the full
// search's, in note id order, by key and by a pass alike; asking for keys
// of an item keeps them from then on, for notes saved later too.
TEST_P(SearchKeys, LimitedSearchesAndItemKeysAskedForAhead) {
  auto limited = [&](const std::string& formula, DWORD most) {
    std::vector<NOTEID> found;
    DHANDLE fh = FormulaHandle(formula);
    auto collect = [](void* ctx, const SEARCH_MATCH* m, const void*) -> STATUS {
      static_cast<std::vector<NOTEID>*>(ctx)->push_back(m->ID);
      return NOERROR;
    };
    EXPECT_EQ(NSFSearchLimited(db, fh, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr, most, collect, &found, nullptr),
              NOERROR);
    OSMemFree(fh);
    return found;
  };
  if (!GetParam()) {
    EXPECT_EQ(KeysOf("form"), 0) << "no search compared Form yet";
    ASSERT_EQ(NSFDbKeyItem(db, "Form"), NOERROR);
    const int64_t keyed = KeysOf("form");
    EXPECT_GT(keyed, 0);
    ASSERT_NE(fx::Document(db, {{"Form", std::string("Order")}}), 0u);
    EXPECT_EQ(KeysOf("form"), keyed + 1);
    EXPECT_EQ(Search(db, "Form = \"Order\""), FullPass(db, "Form = \"Order\""));
    EXPECT_EQ(NSFDbKeyItem(db, ""), ERR_INVALID_ARG);
  }
  for (const char* formula : {"Form = \"Order\"", "Key = \"abc\"", "N > 0", "Form = \"Nothing\""}) {
    SCOPED_TRACE(formula);
    const std::vector<NOTEID> all = Search(db, formula);
    for (DWORD most : {1u, 2u, 100u}) {
      const std::vector<NOTEID> first(all.begin(), all.begin() + std::min<size_t>(most, all.size()));
      EXPECT_EQ(limited(formula, most), first);
    }
    EXPECT_EQ(limited(formula, 0), all);
  }
}

// How many number keys the file holds of an item name (file backend only).
int64_t NumberKeysOf(const std::string& nameKey) { return KeyRowsOf("number_keys", nameKey); }

TEST_P(SearchKeys, RangeShapesGiveWhatAFullPassGives) {
  // A NaN compares equal to every number: >= and <= hold, > and < do not.
  NOTEID nan = fx::Document(db, {{"Form", std::string("Order")}, {"N", std::nan("")}});
  ASSERT_NE(nan, 0u);
  ids.push_back(nan);
  struct Case {
    const char* formula;
    std::vector<int> expected;  // indexes into ids
  };
  const Case cases[] = {
      {"N > 3", {3, 8, 9}},  // any list element; not the text "1"; not a deleted note
      {"3 < N", {3, 8, 9}},
      {"N >= 3", {2, 3, 8, 9, 11}},
      {"N < 1", {6, 7}},
      {"N <= -0", {6, 7, 11}},
      {"N > -1 & Form = \"Order\"", {0, 1, 2, 3, 6, 7, 8, 9}},
      {"N < 6 & N > 4", {3}},  // 5 passes one term, 7 the other
      {"N > 7", {}},
      {"-2 >= N", {11}},
      {"Key > 1", {}},  // a text item never passes a number comparison...
      {"Key >= 1", {6}},  // ...a number item of the name does
      {"@Subset(N; 1) > 4", {3, 9}},
      {"@Subset(N; 1) < 6 & 4 < @Subset(N; 1)", {3}},
      {"@Subset(N; 1) > 6", {}},  // 7 is no first element
  };
  for (const Case& c : cases) {
    std::vector<NOTEID> expected;
    for (int i : c.expected) expected.push_back(ids[size_t(i)]);
    EXPECT_EQ(Search(db, c.formula), expected) << c.formula;
    EXPECT_EQ(FullPass(db, c.formula), expected) << c.formula;
  }
  if (!GetParam()) {
    EXPECT_GT(NumberKeysOf("n"), 0);
  }
}

TEST_P(SearchKeys, RangesShowChangesMadeAfterTheirKeysWereBuilt) {
  ASSERT_EQ(Search(db, "N > 5"), (std::vector<NOTEID>{ids[3], ids[9]}));
  DBHANDLE other;
  ASSERT_EQ(NSFDbOpen("keys.nsf", &other), NOERROR);
  // Another handle moves values into and out of the range, adds a note and deletes one.
  auto setN = [&](NOTEID id, double n) {
    NOTEHANDLE h;
    ASSERT_EQ(NSFNoteOpen(other, id, 0, &h), NOERROR);
    ASSERT_EQ(NSFItemSetNumber(h, "N", &n), NOERROR);
    ASSERT_EQ(NSFNoteUpdate(h, 0), NOERROR);
    NSFNoteClose(h);
  };
  setN(ids[0], 10);
  setN(ids[9], 1);
  NOTEID added = fx::Document(other, {{"Form", std::string("Order")}, {"N", 9.0}});
  ASSERT_EQ(NSFNoteDelete(other, ids[3], 0), NOERROR);
  EXPECT_EQ(Search(db, "N > 5"), (std::vector<NOTEID>{ids[0], added}));
  // Enough changes that a search brings the keys up to date first.
  std::vector<NOTEID> many;
  for (int i = 0; i < 300; ++i) many.push_back(fx::Document(other, {{"Form", std::string("Order")}, {"N", 100.0 + i}}));
  setN(ids[0], 2);
  NSFDbClose(other);
  // Saves after the keys were built wrote the keys of their own numbers.
  if (!GetParam()) EXPECT_GE(NumberKeysOf("n"), 300);
  std::vector<NOTEID> top(many.end() - 3, many.end());
  EXPECT_EQ(Search(db, "N > 396.5"), top);
  for (const char* f : {"N > 5", "N <= 2", "N >= 150 & N < 152"}) EXPECT_EQ(Search(db, f), FullPass(db, f)) << f;
  if (!GetParam()) {
    EXPECT_GE(NumberKeysOf("n"), 300);
  }
}

TEST_P(SearchKeys, SinceTimesAndModifiedBoundsReadOnlyLaterNotes) {
  test::PinClock(Local(2030, 3, 1, 12, 0, 0));
  NOTEID early = fx::Document(db, {{"Form", std::string("Order")}, {"Key", std::string("abc")}});
  test::AdvanceClock(6000);  // a minute
  TIMEDATE between = Local(2030, 3, 1, 12, 0, 30);
  NOTEID late = fx::Document(db, {{"Form", std::string("Order")}, {"Key", std::string("abc")}});
  NOTEID lateOther = fx::Document(db, {{"Form", std::string("Other")}});
  test::UnpinClock();
  // A since time gives the notes changed after it, as the full pass filtered by it.
  EXPECT_EQ(Search(db, "", &between), (std::vector<NOTEID>{late, lateOther}));
  EXPECT_EQ(Search(db, "Form = \"Order\"", &between), FullPass(db, "Form = \"Order\"", &between));
  const std::string at = "[03/01/2030 12:00:30]";
  struct Case {
    std::string formula;
    bool bounded;
  };
  const Case cases[] = {
      {"@Modified > " + at, true},
      {"@Modified >= " + at + " & Key = \"abc\"", true},
      {at + " < @Modified", true},
      {"@TextToTime(@Text(@Modified)) >= " + at, true},
      {"SELECT (Form = \"Order\" | $Title = \"Order\") & (@TextToTime(@Text(@Modified)) > " + at + ")", true},
      {"@Modified < " + at, false},
      {"@Modified > " + at + " | Key = \"abc\"", false},
      {"@Modified > [03/01/2030]", false},  // a date alone compares by local date
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Search(db, c.formula), FullPass(db, c.formula)) << c.formula;
    DHANDLE fh = FormulaHandle(c.formula);
    TIMEDATE after{};
    BOOL bounded = TRUE;
    ASSERT_EQ(NSFFormulaModifiedBound(fh, &after, &bounded), NOERROR);
    EXPECT_EQ(bounded != FALSE, c.bounded) << c.formula;
    if (bounded) {
      // The bound loses no note the formula selects, and passes over the early one.
      EXPECT_EQ(FullPass(db, c.formula, &after), FullPass(db, c.formula)) << c.formula;
      std::vector<NOTEID> changed = Search(db, "", &after);
      EXPECT_EQ(std::count(changed.begin(), changed.end(), early), 0) << c.formula;
    }
    OSMemFree(fh);
  }
  EXPECT_EQ(Search(db, "@Modified > " + at), (std::vector<NOTEID>{late, lateOther}));
}

INSTANTIATE_TEST_SUITE_P(Backends, SearchKeys, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Memory" : "File"; });

class StoreUpgrade : public NotesTest {};

TEST_F(StoreUpgrade, AFileOfTheOlderFormatGainsKeysOnOpen) {
  DBHANDLE db = fx::Database("old.nsf");
  NOTEID a = fx::Document(db, {{"Key", std::string("abc")}});
  fx::Document(db, {{"Key", std::string("def")}});
  NSFDbClose(db);
  std::string file = tqtest::HomePath("notes/data/old.nsf");
  auto sql = [&](const char* text) {
    sqlite3* s = nullptr;
    EXPECT_EQ(sqlite3_open(file.c_str(), &s), SQLITE_OK);
    std::string out;
    auto row = [](void* o, int, char** v, char**) {
      *static_cast<std::string*>(o) = v[0] ? v[0] : "";
      return 0;
    };
    EXPECT_EQ(sqlite3_exec(s, text, row, &out, nullptr), SQLITE_OK) << text;
    sqlite3_close(s);
    return out;
  };
  sql("DROP TABLE item_keys; DROP TABLE keyed_items; UPDATE db_info SET value=1 WHERE key='format'");
  ASSERT_EQ(NSFDbOpen("old.nsf", &db), NOERROR);
  EXPECT_EQ(sql("SELECT value FROM db_info WHERE key='format'"), "2");
  EXPECT_EQ(Search(db, "Key = \"abc\""), std::vector<NOTEID>{a});
  NSFDbClose(db);
  EXPECT_EQ(sql("SELECT count(*) FROM item_keys"), "2");
  // A format this layer does not know is refused.
  sql("UPDATE db_info SET value=9 WHERE key='format'");
  EXPECT_EQ(NSFDbOpen("old.nsf", &db), ERR_DB_FORMAT);
}

// Number keys of a file written while saves did not keep them are current
// only up to a point: a note changed after it may have stale keys, and a
// later save (which keeps only its own keys) must not move the point past
// it. Once a search has brought them up to date, saves and deletes keep
// them: a delete leaves no keys behind and no search has any catching up.
TEST_F(StoreUpgrade, NumberKeysCurrentUpToAPointStayFoundAfterLaterSaves) {
  DBHANDLE db = fx::Database("ranged.nsf");
  NOTEID a = fx::Document(db, {{"N", 1.0}});
  NOTEID b = fx::Document(db, {{"N", 2.0}});
  // Equality keys too: a save replaces both kinds and neither its other.
  ASSERT_EQ(NSFDbKeepItemKeys(db, "N"), NOERROR);
  ASSERT_EQ(NSFDbKeepNumberKeys(db, "N"), NOERROR);
  NSFDbClose(db);
  std::string file = tqtest::HomePath("notes/data/ranged.nsf");
  auto sql = [&](const std::string& text) {
    sqlite3* s = nullptr;
    EXPECT_EQ(sqlite3_open(file.c_str(), &s), SQLITE_OK);
    std::string out;
    auto row = [](void* o, int, char** v, char**) {
      *static_cast<std::string*>(o) = v[0] ? v[0] : "";
      return 0;
    };
    EXPECT_EQ(sqlite3_exec(s, text.c_str(), row, &out, nullptr), SQLITE_OK) << text;
    sqlite3_close(s);
    return out;
  };
  // As an older writer left it: the point below b's change, b's key stale.
  sql("UPDATE number_keys SET value=-5 WHERE note_id=" + std::to_string(b) +
      "; UPDATE ranged_items SET current_to=(SELECT modified_key FROM notes WHERE note_id=" + std::to_string(a) + ")");
  ASSERT_EQ(NSFDbOpen("ranged.nsf", &db), NOERROR);
  NOTEID c = fx::Document(db, {{"N", 3.0}});
  EXPECT_EQ(Search(db, "N > 1.5"), (std::vector<NOTEID>{b, c}));
  // Many changes: the next range search brings the keys up to date, and from
  // then on the saves and deletes alone keep them.
  std::vector<NOTEID> many;
  for (int i = 0; i < 300; ++i) many.push_back(fx::Document(db, {{"N", 10.0 + i}}));
  EXPECT_EQ(Search(db, "N > 1.5 & N < 10"), (std::vector<NOTEID>{b, c}));
  EXPECT_EQ(sql("SELECT value FROM number_keys WHERE note_id=" + std::to_string(b)), "2.0");
  ASSERT_EQ(NSFNoteDelete(db, b, 0), NOERROR);
  NOTEHANDLE h;
  ASSERT_EQ(NSFNoteOpen(db, a, 0, &h), NOERROR);
  double moved = 4;
  ASSERT_EQ(NSFItemSetNumber(h, "N", &moved), NOERROR);
  ASSERT_EQ(NSFNoteUpdate(h, 0), NOERROR);
  NSFNoteClose(h);
  EXPECT_EQ(Search(db, "N > 1.5 & N < 10"), (std::vector<NOTEID>{a, c}));
  EXPECT_EQ(Search(db, "N = 4"), std::vector<NOTEID>{a});
  NSFDbClose(db);
  EXPECT_EQ(sql("SELECT count(*) FROM number_keys WHERE note_id=" + std::to_string(b)), "0");
  EXPECT_EQ(sql("SELECT value FROM number_keys WHERE note_id=" + std::to_string(a)), "4.0");
}

// A save of a saved note leaves the keys that stay in place and replaces
// only the rest: through numbers, repeated items of one name, NaN, a text and
// no item at all, the keys of a changing item follow it, the keys of an
// unchanged one stay, and searches give what a full pass gives.
TEST_F(StoreUpgrade, ResavedNotesKeepExactlyTheKeysOfTheirItems) {
  DBHANDLE db = fx::Database("keys.nsf");
  for (const char* name : {"N", "M"}) {
    ASSERT_EQ(NSFDbKeepItemKeys(db, name), NOERROR);
    ASSERT_EQ(NSFDbKeepNumberKeys(db, name), NOERROR);
  }
  NOTEID other = fx::Document(db, {{"N", 2.0}, {"M", 7.0}});
  NOTEID id = fx::Document(db, {{"N", 0.0}, {"M", 7.0}});
  auto keyRows = [&](const char* table, const char* name) {
    sqlite3* sql = nullptr;
    EXPECT_EQ(sqlite3_open_v2(tqtest::HomePath("notes/data/keys.nsf").c_str(), &sql, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    int64_t n = -1;
    std::string q = std::string("SELECT count(*) FROM ") + table + " WHERE note_id=? AND name_key=?";
    if (sqlite3_prepare_v2(sql, q.c_str(), -1, &st, nullptr) == SQLITE_OK) {
      sqlite3_bind_int64(st, 1, id);
      sqlite3_bind_text(st, 2, name, -1, SQLITE_STATIC);
      if (sqlite3_step(st) == SQLITE_ROW) n = sqlite3_column_int64(st, 0);
    }
    sqlite3_finalize(st);
    sqlite3_close(sql);
    return n;
  };
  struct Step {
    const char* what;
    std::vector<double> numbers;  // each one an item named N
    const char* text;             // or a text item
    int numberKeys, itemKeys;     // the note's rows of N afterwards
  };
  const Step steps[] = {
      {"one number", {1}, nullptr, 1, 1},
      {"two items of one number", {2, 2}, nullptr, 2, 1},
      {"one item of that number", {2}, nullptr, 1, 1},
      {"NaN", {std::nan("")}, nullptr, 1, 1},
      {"a text", {}, "2", 0, 1},
      {"no item", {}, nullptr, 0, 0},
      {"a number again", {5}, nullptr, 1, 1},
  };
  for (const Step& step : steps) {
    NOTEHANDLE h = 0;
    ASSERT_EQ(NSFNoteOpen(db, id, 0, &h), NOERROR);
    while (NSFItemDelete(h, "N", 1) == NOERROR) {
    }
    for (double d : step.numbers) ASSERT_EQ(NSFItemAppend(h, ITEM_SUMMARY, "N", 1, TYPE_NUMBER, &d, 8), NOERROR);
    if (step.text) ASSERT_EQ(NSFItemSetText(h, "N", step.text, WORD(std::strlen(step.text))), NOERROR);
    ASSERT_EQ(NSFNoteUpdate(h, 0), NOERROR);
    NSFNoteClose(h);
    EXPECT_EQ(keyRows("number_keys", "n"), step.numberKeys) << step.what;
    EXPECT_EQ(keyRows("item_keys", "n"), step.itemKeys) << step.what;
    EXPECT_EQ(keyRows("number_keys", "m"), 1) << step.what;
    EXPECT_EQ(keyRows("item_keys", "m"), 1) << step.what;
    for (const char* f : {"N = 2", "N = 5", "N = \"2\"", "N > 1.5", "N <= 2", "M = 7", "M > 6"})
      EXPECT_EQ(Search(db, f), FullPass(db, f)) << step.what << ": " << f;
  }
  EXPECT_EQ(Search(db, "N = 2"), std::vector<NOTEID>{other});
  NSFDbClose(db);
}

}  // namespace
}  // namespace notestest
