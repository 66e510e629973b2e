// View collections: collation with categories and descending keys, key and
// name lookups (exact runs, no match), reads with skip and return counts
// across many calls and small buffers, snapshots while documents change,
// views opened again after changes, response hierarchies, malformed design
// records, and design lookups.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "platform/notes/internal.h"
#include "platform/notes/tests/notes_env.h"
#include "testsupport/tq_test_env.h"

namespace notestest {
namespace {

// One entry as ReadAll decodes it. Category rows have ids with the top bit set, such as
// 0x80000001, so they can't be mistaken for the notes the tests create.
struct Row {
  NOTEID id;
  WORD level;
  std::string value;  // the first summary value as text
};

// Decodes the first item of a summary: a word with the total length, a word with the item count, a
// pair of name and value lengths for each item, then each name followed by its value. With 2 items
// and a first name of 3 bytes the first value is at 4 + 8 + 3 = 15. The value opens with a type
// word that its length includes, hence vl - 2 for text.
std::string SummaryText(const BYTE* s) {
  WORD n = WORD(s[2] | s[3] << 8);
  if (n == 0) return "";
  WORD nl = WORD(s[4] | s[5] << 8), vl = WORD(s[6] | s[7] << 8);
  const BYTE* v = s + 4 + n * 4 + nl;
  WORD type = WORD(v[0] | v[1] << 8);
  if (type == TYPE_TEXT) return std::string(reinterpret_cast<const char*>(v + 2), vl - 2);
  if (type == TYPE_NUMBER) {
    double d;
    // Copied because the number can lie at an odd address in the packed buffer.
    std::memcpy(&d, v + 2, 8);
    char b[32];
    // %g keeps six significant digits, enough for the values used here: 10.0 gives "10" and 0.5
    // gives "0.5". Tests compare these texts and even turn them back into keys, so longer numbers
    // would need another format.
    std::snprintf(b, sizeof b, "%g", d);
    return b;
  }
  // Times end up here, so tests on dates compare note ids instead of values.
  return "?";
}

// Every entry from the start with mask {id, level, summary}, in reads of `chunk` entries.
std::vector<Row> ReadAll(HCOLLECTION h, DWORD chunk = 0xFFFFFFFF, int* calls = nullptr) {
  std::vector<Row> rows;
  // The zero position stands before the first entry, so skipping one forward lands on entry 1.
  // Each read leaves the position on the last entry it returned, and the same skip then goes on
  // without a gap or a repeat.
  COLLECTIONPOSITION pos{};
  while (true) {
    DHANDLE buf;
    WORD len, signal;
    DWORD skipped, returned;
    // EXPECT is used because ASSERT needs a function that returns void.
    EXPECT_EQ(NIFReadEntries(h, &pos, NAVIGATE_NEXT, 1, NAVIGATE_NEXT, chunk, 0x8081, &buf, &len, &skipped, &returned,
                             &signal), NOERROR);
    if (calls) ++*calls;
    // The end shows only as a read that returns nothing, so a full pass takes one call more than
    // the reads that carry entries.
    if (!returned) break;
    const BYTE* p = static_cast<const BYTE*>(OSLockObject(buf));
    size_t at = 0;
    for (DWORD i = 0; i < returned; ++i) {
      Row r;
      std::memcpy(&r.id, p + at, 4);
      r.level = WORD(p[at + 4] | p[at + 5] << 8);
      // The summary's first word is its own total length, so an entry takes 6 bytes for id and
      // level plus that length. This is the only way to find the next entry.
      WORD slen = WORD(p[at + 6] | p[at + 7] << 8);
      r.value = SummaryText(p + at + 6);
      rows.push_back(r);
      at += 6 + slen;
    }
    // The entries must fill the reported length exactly; a wrong summary length would show here.
    EXPECT_EQ(at, len);
    OSUnlockObject(buf);
    OSMemFree(buf);
    // Ends the loop if the position stops moving forward and the same entries come back again and
    // again.
    if (rows.size() > 100000) break;
  }
  return rows;
}

// Builds the key for NIFFindByKey in the layout SummaryText reads, but with empty names, since
// keys match the sorted columns by their order. A single text "A" gives 4 bytes of header, 4 of
// lengths and 3 of value, 11 in all. Value bytes are gathered in body because the lengths of all
// keys must come before the first value.
std::string KeyBuffer(const std::vector<std::pair<WORD, std::string>>& keys) {
  std::string out, body;
  tqnotes::core::PutW(out, 0);
  tqnotes::core::PutW(out, WORD(keys.size()));
  for (const auto& [type, bytes] : keys) {
    tqnotes::core::PutW(out, 0);
    // The length counts the two bytes of the type word.
    tqnotes::core::PutW(out, WORD(bytes.size() + 2));
    tqnotes::core::PutW(body, type);
    body += bytes;
  }
  out += body;
  // The total is known only now, so it replaces the zero written first.
  tqnotes::core::SetW(out.data(), WORD(out.size()));
  return out;
}

// The 8 raw bytes of the double in machine order, as SummaryText reads them back; KeyBuffer adds
// the type.
std::string Num(double d) {
  std::string s(8, '\0');
  std::memcpy(s.data(), &d, 8);
  return s;
}

// Gives each test a database of its own in db. A test may close it and put another handle in db,
// as TearDown closes whatever is there.
class Views : public NotesTest {
 protected:
  void SetUp() override {
    NotesTest::SetUp();
    db = fx::Database("views.nsf");
    ASSERT_NE(db, 0u);
  }
  void TearDown() override {
    NSFDbClose(db);
    NotesTest::TearDown();
  }
  // The same database serves as the source of the view and of the data. Failure is recorded but
  // doesn't stop the test, and the handle is then likely to be 0. The caller closes the
  // collection.
  HCOLLECTION Open(NOTEID view) {
    HCOLLECTION h = 0;
    EXPECT_EQ(NIFOpenCollection(db, db, view, 0, 0, &h, nullptr, nullptr, nullptr, nullptr), NOERROR);
    return h;
  }
  DBHANDLE db = 0;
};

// Entries are numbered from 1 with category rows included: 1 the empty category, 2 none7, 3 "A", 4
// a20, 5 a5, 6 "B", 7 b10, 8 "b", 9 lb1. The positions expected from the lookups below refer to
// this list.
TEST_F(Views, CategoriesAndDescendingKeysCollate) {
  NOTEID b10 = fx::Document(db, {{"Cat", std::string("B")}, {"Amount", 10.0}});
  NOTEID a5 = fx::Document(db, {{"Cat", std::string("A")}, {"Amount", 5.0}});
  NOTEID a20 = fx::Document(db, {{"Cat", std::string("A")}, {"Amount", 20.0}});
  NOTEID lb1 = fx::Document(db, {{"Cat", std::string("b")}, {"Amount", 1.0}});
  NOTEID none7 = fx::Document(db, {{"Amount", 7.0}});
  fx::Document(db, {{"Form", std::string("Other")}, {"Cat", std::string("A")}, {"Amount", 99.0}});
  NOTEID view = fx::View(db, "ByCat", "SELECT Form != \"Other\"",
                         {{"Cat", "Category", "", 0x1 | 0x2}, {"Amount", "Amount", "", 0x1 | 0x4}},
                         {{"Cat", false, 0}, {"Amount", true, 0}});
  ASSERT_NE(view, 0u);
  HCOLLECTION h = Open(view);
  auto rows = ReadAll(h);
  std::vector<std::pair<NOTEID, std::string>> got;
  for (const auto& r : rows) got.push_back({r.id, r.value});
  // Category ids count up in view order. "B" and "b" are separate categories, and a missing value
  // sorts before every text. none7 shows "7" because its summary has no Cat item, which makes
  // Amount the first one.
  std::vector<std::pair<NOTEID, std::string>> want = {
      {0x80000001, ""}, {none7, "7"}, {0x80000002, "A"}, {a20, "A"}, {a5, "A"},
      {0x80000003, "B"}, {b10, "B"}, {0x80000004, "b"}, {lb1, "b"}};
  EXPECT_EQ(got, want);
  DWORD count;
  NIFGetCollectionEntryCount(h, &count);
  // Four categories and five documents; the document with Form "Other" is not selected.
  EXPECT_EQ(count, 9u);
  // Find by key: the exact run, with categories counted in between.
  COLLECTIONPOSITION pos;
  DWORD matches = 0;
  std::string keyA = KeyBuffer({{TYPE_TEXT, "A"}});
  ASSERT_EQ(NIFFindByKey(h, keyA.data(), 0, &pos, &matches), NOERROR);
  // The lookup lands on the first document, not on the category row at 3, and the count leaves
  // that row out.
  EXPECT_EQ(pos.Tumbler[0], 4u);
  EXPECT_EQ(matches, 2u);
  std::string keyLower = KeyBuffer({{TYPE_TEXT, "a"}});
  EXPECT_EQ(NIFFindByKey(h, keyLower.data(), 0, &pos, &matches), ERR_NOT_FOUND);
  char text[64];
  OSLoadString(0, ERR_NOT_FOUND, text, sizeof text);
  EXPECT_STREQ(text, "No match found");
  ASSERT_EQ(NIFFindByKey(h, keyLower.data(), FIND_CASE_INSENSITIVE, &pos, &matches), NOERROR);
  EXPECT_EQ(matches, 2u);
  ASSERT_EQ(NIFFindByName(h, "b", FIND_CASE_INSENSITIVE, &pos, &matches), NOERROR);
  // Entry 6, the category row of "B", is passed over, but the row of "b" at 8 lies inside the run
  // and is counted.
  EXPECT_EQ(pos.Tumbler[0], 7u);
  EXPECT_EQ(matches, 3u);  // B's document, b's category, b's document
  std::string two = KeyBuffer({{TYPE_TEXT, "A"}, {TYPE_NUMBER, Num(5)}});
  ASSERT_EQ(NIFFindByKey(h, two.data(), 0, &pos, &matches), NOERROR);
  // The second key narrows the run of "A" from entries 4 and 5 to entry 5.
  EXPECT_EQ(pos.Tumbler[0], 5u);
  EXPECT_EQ(matches, 1u);
  std::string empty = KeyBuffer({{TYPE_TEXT, ""}});
  ASSERT_EQ(NIFFindByKey(h, empty.data(), 0, &pos, &matches), NOERROR);  // matches the missing value
  EXPECT_EQ(pos.Tumbler[0], 2u);
  std::string wrongType = KeyBuffer({{TYPE_NUMBER, Num(5)}});
  // A number never equals a text column; this is a plain miss and not a bad argument.
  EXPECT_EQ(NIFFindByKey(h, wrongType.data(), 0, &pos, &matches), ERR_NOT_FOUND);
  std::string tooMany = KeyBuffer({{TYPE_TEXT, "A"}, {TYPE_NUMBER, Num(5)}, {TYPE_NUMBER, Num(5)}});
  // The view sorts by two columns, so a third key has nothing to be compared with.
  EXPECT_EQ(NIFFindByKey(h, tooMany.data(), 0, &pos, &matches), ERR_INVALID_ARG);
  NIFCloseCollection(h);
}

// Six values of different types share one sorted column. The order of the three on March 15 is
// checked by id, since ReadAll shows times as "?".
TEST_F(Views, KeysMatchDatesByDayTextsExactlyAndListsJoined) {
  NOTEID morning = fx::Document(db, {{"K", Local(2024, 3, 15, 9, 0, 0)}});
  NOTEID dayOnly = fx::Document(db, {{"K", Local(2024, 3, 15)}});
  NOTEID evening = fx::Document(db, {{"K", Local(2024, 3, 15, 21, 30, 0)}});
  fx::Document(db, {{"K", Local(2024, 3, 16, 0, 0, 0)}});
  NOTEID crlf = fx::Document(db, {{"K", std::string("one\ntwo")}});
  NOTEID list = fx::Document(db, {{"K", std::vector<std::string>{"x", "y"}}});
  NOTEID view = fx::View(db, "ByK", "", {{"K", "K", "", 0x1}}, {{"K", false, 0}});
  HCOLLECTION h = Open(view);
  auto rows = ReadAll(h);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0].id, dayOnly);  // a date-only value first within its day
  EXPECT_EQ(rows[1].id, morning);
  EXPECT_EQ(rows[2].id, evening);
  COLLECTIONPOSITION pos;
  DWORD matches;
  // A key without a time of day covers the whole day: entries 1 to 3 match, while midnight of
  // March 16 stays outside.
  TIMEDATE day = Local(2024, 3, 15);
  std::string dayKey = KeyBuffer({{TYPE_TIME, std::string(reinterpret_cast<char*>(&day), 8)}});
  ASSERT_EQ(NIFFindByKey(h, dayKey.data(), 0, &pos, &matches), NOERROR);
  EXPECT_EQ(pos.Tumbler[0], 1u);
  EXPECT_EQ(matches, 3u);
  TIMEDATE at = Local(2024, 3, 15, 21, 30, 0);
  std::string exact = KeyBuffer({{TYPE_TIME, std::string(reinterpret_cast<char*>(&at), 8)}});
  ASSERT_EQ(NIFFindByKey(h, exact.data(), 0, &pos, &matches), NOERROR);
  // With a time of day the key matches that instant alone, not the other entries of the day.
  EXPECT_EQ(pos.Tumbler[0], 3u);
  EXPECT_EQ(matches, 1u);
  // A key NUL equals the item's line break; a list collates as its entries joined by ';'.
  std::string nul = KeyBuffer({{TYPE_TEXT, std::string("one\0two", 7)}});
  ASSERT_EQ(NIFFindByKey(h, nul.data(), 0, &pos, &matches), NOERROR);
  EXPECT_EQ(rows[pos.Tumbler[0] - 1].id, crlf);
  std::string joined = KeyBuffer({{TYPE_TEXT, "x;y"}});
  ASSERT_EQ(NIFFindByKey(h, joined.data(), 0, &pos, &matches), NOERROR);
  EXPECT_EQ(rows[pos.Tumbler[0] - 1].id, list);
  // "ON" finds "one\ntwo", so the lookup takes a prefix and ignores case with FIND_PARTIAL alone.
  ASSERT_EQ(NIFFindByName(h, "ON", FIND_PARTIAL, &pos, &matches), NOERROR);
  EXPECT_EQ(rows[pos.Tumbler[0] - 1].id, crlf);
  NIFCloseCollection(h);
}

// The documents are created with falling numbers, so the order of the rows can come only from the
// collation and not from the note ids.
TEST_F(Views, SkipAndReturnCountsAcrossManyReadsAndSmallBuffers) {
  for (int i = 0; i < 100; ++i) fx::Document(db, {{"N", double(99 - i)}});
  NOTEID view = fx::View(db, "ByN", "", {{"N", "N", "", 0x1}}, {{"N", false, 0}});
  HCOLLECTION h = Open(view);
  int calls = 0;
  auto rows = ReadAll(h, 7, &calls);
  ASSERT_EQ(rows.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(rows[i].value, std::to_string(i));
  // 14 full reads give 98 entries, the 15th gives the last 2, and the 16th finds the end.
  EXPECT_EQ(calls, 16);  // 15 reads of 7, one more that returns nothing
  // A small buffer cuts a read and signals more to do; the next read goes on from there.
  test::SetReadBufferLimit(6 * 10 + 30 * 10);
  // The limit is 360, while the ids and levels of 100 entries alone take 600 bytes, so one read
  // can't return them all.
  COLLECTIONPOSITION pos{};
  DHANDLE buf;
  WORD len, signal;
  DWORD skipped, returned;
  ASSERT_EQ(NIFReadEntries(h, &pos, NAVIGATE_NEXT, 1, NAVIGATE_NEXT, 0xFFFFFFFF, 0x8081, &buf, &len, &skipped,
                           &returned, &signal), NOERROR);
  EXPECT_GT(returned, 0u);
  EXPECT_LT(returned, 100u);
  EXPECT_EQ(signal, SIGNAL_MORE_TO_DO);
  // The position must stop at the last entry that fitted and not at the last one asked for, or the
  // next read would lose entries.
  EXPECT_EQ(pos.Tumbler[0], returned);
  OSMemFree(buf);
  // Zero takes the limit away again; otherwise it would also cut the reads that follow.
  test::SetReadBufferLimit(0);
  auto all = ReadAll(h, 1000);
  EXPECT_EQ(all.size(), 100u);
  // Skip counts stop at the last entry; ids only with mask 1.
  pos = COLLECTIONPOSITION{};
  // Nothing is to be returned, so the buffer, its length and the signal may all be null. Of the
  // 250 steps asked for, only the 100 possible ones are reported.
  ASSERT_EQ(NIFReadEntries(h, &pos, NAVIGATE_NEXT, 250, NAVIGATE_NEXT, 0, 0, nullptr, nullptr, &skipped, &returned,
                           nullptr), NOERROR);
  EXPECT_EQ(skipped, 100u);
  EXPECT_EQ(returned, 0u);
  pos = COLLECTIONPOSITION{};
  ASSERT_EQ(NIFReadEntries(h, &pos, NAVIGATE_CURRENT, 0, NAVIGATE_NEXT, 3, READ_MASK_NOTEID, &buf, &len, &skipped,
                           &returned, nullptr), NOERROR);
  // Three ids of 4 bytes each, with no level or summary between them.
  EXPECT_EQ(len, 12);
  OSMemFree(buf);
  // An unknown navigator and an unknown mask bit are refused with the same status.
  EXPECT_EQ(NIFReadEntries(h, &pos, 5, 1, NAVIGATE_NEXT, 1, 1, &buf, &len, &skipped, &returned, nullptr), ERR_READ_MASK);
  EXPECT_EQ(NIFReadEntries(h, &pos, 1, 1, NAVIGATE_NEXT, 1, 0x10, &buf, &len, &skipped, &returned, nullptr), ERR_READ_MASK);
  NIFCloseCollection(h);
  // "Skip 1, return 0" from before the first entry tells an empty view.
  NOTEID emptyView = fx::View(db, "None", "SELECT N = -1", {{"N", "N", "", 0x1}}, {{"N", false, 0}});
  h = Open(emptyView);
  pos = COLLECTIONPOSITION{};
  ASSERT_EQ(NIFReadEntries(h, &pos, NAVIGATE_NEXT, 1, NAVIGATE_NEXT, 0, 0, &buf, &len, &skipped, &returned, nullptr),
            NOERROR);
  // A view with at least one entry would report 1 here.
  EXPECT_EQ(skipped, 0u);
  // With nothing returned the handle is set to 0, so there is no block to free.
  EXPECT_EQ(buf, 0u);
  NIFCloseCollection(h);
}

// The old handle must show neither the new document nor the deletion: it keeps 1 and 2, while a
// fresh one has 0.5 and 2.
TEST_F(Views, ACollectionIsASnapshotTakenAtOpen) {
  NOTEID a = fx::Document(db, {{"N", 1.0}});
  fx::Document(db, {{"N", 2.0}});
  NOTEID view = fx::View(db, "All", "", {{"N", "N", "", 0x1}}, {{"N", false, 0}});
  HCOLLECTION h = Open(view);
  fx::Document(db, {{"N", 0.5}});
  ASSERT_EQ(NSFNoteDelete(db, a, 0), NOERROR);
  EXPECT_EQ(ReadAll(h).size(), 2u);
  EXPECT_EQ(ReadAll(h)[0].id, a);
  HCOLLECTION fresh = Open(view);
  auto rows = ReadAll(fresh);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].value, "0.5");
  NIFCloseCollection(h);
  NIFCloseCollection(fresh);
}

// Saves a number item of a saved document.
void SetNumber(DBHANDLE db, NOTEID id, const char* item, double value) {
  NOTEHANDLE note;
  ASSERT_EQ(NSFNoteOpen(db, id, 0, &note), NOERROR);
  ASSERT_EQ(NSFItemSetNumber(note, item, &value), NOERROR);
  // Until the update, the new value is only in the open note and no view can show it.
  ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  NSFNoteClose(note);
}

std::vector<NOTEID> Ids(const std::vector<Row>& rows) {
  std::vector<NOTEID> ids;
  for (const auto& r : rows) ids.push_back(r.id);
  return ids;
}

// A view opened again after each change shows the change in view order, key
// lookups included, while a collection opened before keeps what it saw.
TEST_F(Views, AReopenedViewSeesEachChangeInOrder) {
  // out sorts between a and b but starts outside the selection, so a later step can bring it in by
  // changing Keep alone.
  NOTEID a = fx::Document(db, {{"N", 10.0}, {"Keep", 1.0}});
  NOTEID b = fx::Document(db, {{"N", 20.0}, {"Keep", 1.0}});
  NOTEID c = fx::Document(db, {{"N", 30.0}, {"Keep", 1.0}});
  NOTEID out = fx::Document(db, {{"N", 15.0}, {"Keep", 0.0}});
  NOTEID view = fx::View(db, "Kept", "SELECT Keep != 0", {{"N", "N", "", 0x1}}, {{"N", false, 0}});
  NOTEID d = 0;
  HCOLLECTION before = Open(view);
  ASSERT_EQ(Ids(ReadAll(before)), (std::vector<NOTEID>{a, b, c}));
  // Steps build on each other. The expected order is a function because d gets its id only when
  // the first change runs; a list made up front would hold 0 for it.
  struct Step {
    const char* what;
    std::function<void()> change;
    std::function<std::vector<NOTEID>()> expected;
  } steps[] = {
      {"insert in the middle", [&] { d = fx::Document(db, {{"N", 25.0}, {"Keep", 1.0}}); },
       [&] { return std::vector<NOTEID>{a, b, d, c}; }},
      {"sort key moves the first to the end", [&] { SetNumber(db, a, "N", 40.0); },
       [&] { return std::vector<NOTEID>{b, d, c, a}; }},
      {"equal keys order by note id", [&] { SetNumber(db, c, "N", 20.0); },
       [&] { return std::vector<NOTEID>{b, c, d, a}; }},
      {"a document comes into the selection", [&] { SetNumber(db, out, "Keep", 1.0); },
       [&] { return std::vector<NOTEID>{out, b, c, d, a}; }},
      {"a document leaves the selection", [&] { SetNumber(db, d, "Keep", 0.0); },
       [&] { return std::vector<NOTEID>{out, b, c, a}; }},
      {"delete", [&] { ASSERT_EQ(NSFNoteDelete(db, b, 0), NOERROR); },
       [&] { return std::vector<NOTEID>{out, c, a}; }},
      {"a modified-note query alone changes nothing", [&] {
         DHANDLE table;
         TIMEDATE until, since{};
         ASSERT_EQ(NSFDbGetModifiedNoteTable(db, NOTE_CLASS_DOCUMENT, since, &until, &table), NOERROR);
         OSMemFree(table);
       },
       [&] { return std::vector<NOTEID>{out, c, a}; }},
  };
  // Each change is followed by its own open, so the view has to take in one change at a time.
  for (auto& step : steps) {
    step.change();
    HCOLLECTION h = Open(view);
    auto rows = ReadAll(h);
    EXPECT_EQ(Ids(rows), step.expected()) << step.what;
    // Every key is found at the first entry with it, the run as long as its equal values.
    for (size_t i = 0; i < rows.size(); ++i) {
      // The expected run is worked out from the neighbouring rows. Once b and c both have 20,
      // either of them gives first 0 and last 1, so the lookup must answer position 1 with 2
      // matches.
      size_t first = i, last = i;
      while (first > 0 && rows[first - 1].value == rows[i].value) --first;
      while (last + 1 < rows.size() && rows[last + 1].value == rows[i].value) ++last;
      std::string key = KeyBuffer({{TYPE_NUMBER, Num(std::stod(rows[i].value))}});
      COLLECTIONPOSITION pos;
      DWORD matches = 0;
      ASSERT_EQ(NIFFindByKey(h, key.data(), 0, &pos, &matches), NOERROR) << step.what;
      EXPECT_EQ(pos.Tumbler[0], first + 1) << step.what << " " << rows[i].value;
      EXPECT_EQ(matches, last - first + 1) << step.what << " " << rows[i].value;
    }
    NIFCloseCollection(h);
  }
  // The key that left with d is no longer found.
  HCOLLECTION h = Open(view);
  // d still exists with N 25; only its Keep value took it out of the view, and its key has to go
  // too.
  std::string gone = KeyBuffer({{TYPE_NUMBER, Num(25.0)}});
  DWORD matches;
  COLLECTIONPOSITION pos;
  EXPECT_EQ(NIFFindByKey(h, gone.data(), 0, &pos, &matches), ERR_NOT_FOUND);
  NIFCloseCollection(h);
  // The first collection still lists b, deleted since, and has a at the front although its N is
  // now 40.
  EXPECT_EQ(Ids(ReadAll(before)), (std::vector<NOTEID>{a, b, c}));
  NIFCloseCollection(before);
}

// Many changes over a view larger than the runs its index is kept in, each
// followed by an open, end in the order a fresh sort gives; a collection
// opened first still reads its own entries.
TEST_F(Views, ManyChangesAcrossALargeViewKeepItsOrder) {
  // The map mirrors what each document should hold and is updated beside every change; sorting it
  // at the end gives the expected view without using the code under test.
  std::map<NOTEID, double> value;
  std::vector<NOTEID> first;
  for (int i = 0; i < 700; ++i) {
    NOTEID id = fx::Document(db, {{"N", double(2 * i)}});
    value[id] = 2 * i;
    // Kept in creation order, which is also the order of N, from 0 to 1398. It serves to pick
    // documents and as the expected content of the first collection.
    first.push_back(id);
  }
  NOTEID view = fx::View(db, "ByN", "", {{"N", "N", "", 0x1}}, {{"N", false, 0}});
  HCOLLECTION before = Open(view);
  // Opening and closing after each change makes the index follow it alone; one open at the end
  // would take in the whole batch at once.
  auto reopen = [&] { NIFCloseCollection(Open(view)); };
  // N goes from 599 down to 1 in odd numbers, so each new document falls between two even
  // neighbours.
  for (int i = 299; i >= 0; --i) {  // into the middle of every run, splitting them
    NOTEID id = fx::Document(db, {{"N", double(2 * i + 1)}});
    value[id] = 2 * i + 1;
    reopen();
  }
  for (int i = 0; i < 10; ++i) {  // from the front to the end, and some equal keys
    // The first five documents move to 5000 and the next five to 1399, just past the old maximum
    // of 1398. No other document has 1399.
    SetNumber(db, first[i], "N", i < 5 ? 5000.0 : 1399.0);
    value[first[i]] = i < 5 ? 5000.0 : 1399.0;
    reopen();
  }
  for (int i = 300; i < 310; ++i) {
    // These ten have N from 600 to 618.
    ASSERT_EQ(NSFNoteDelete(db, first[i], 0), NOERROR);
    value.erase(first[i]);
    reopen();
  }
  std::vector<std::pair<double, NOTEID>> sorted;
  for (const auto& [id, v] : value) sorted.push_back({v, id});
  // Pairs compare by value and then by note id, the same tie rule the view follows for equal keys.
  std::sort(sorted.begin(), sorted.end());
  std::vector<NOTEID> expected;
  for (const auto& p : sorted) expected.push_back(p.second);
  HCOLLECTION h = Open(view);
  // The 990 entries left, 700 + 300 - 10, are read 97 at a time, so the order must also hold from
  // one read to the next.
  EXPECT_EQ(Ids(ReadAll(h, 97)), expected);
  COLLECTIONPOSITION pos;
  DWORD matches = 0;
  std::string key = KeyBuffer({{TYPE_NUMBER, Num(1399.0)}});
  ASSERT_EQ(NIFFindByKey(h, key.data(), 0, &pos, &matches), NOERROR);
  EXPECT_EQ(matches, 5u);
  // Positions start at 1 and the vector at 0. 680 even and 300 odd values come before the first
  // 1399, so it is entry 981, sorted[980], and the entry before it must be smaller.
  EXPECT_EQ(sorted[pos.Tumbler[0] - 1].first, 1399.0);
  EXPECT_LT(sorted[pos.Tumbler[0] - 2].first, 1399.0);
  NIFCloseCollection(h);
  // Still all 700 in their first order, with the moved and deleted ones included.
  EXPECT_EQ(Ids(ReadAll(before)), first);
  NIFCloseCollection(before);
}

// A response saved after a hierarchical view was opened goes under its parent.
TEST_F(Views, AResponseSavedAfterOpenGoesUnderItsParent) {
  NOTEID p1 = fx::Document(db, {{"T", std::string("b")}});
  NOTEID p2 = fx::Document(db, {{"T", std::string("a")}});
  NOTEID view = fx::View(db, "Threads", "", {{"T", "T", "", 0x1}}, {{"T", false, 0}}, 0);
  HCOLLECTION h = Open(view);
  EXPECT_EQ(Ids(ReadAll(h)), (std::vector<NOTEID>{p2, p1}));
  NIFCloseCollection(h);
  // In a flat order "z" would come last. As a response to p2 it must follow p2 at level 1, before
  // p1.
  NOTEID r = fx::Response(db, p2, {{"T", std::string("z")}});
  h = Open(view);
  auto rows = ReadAll(h);
  std::vector<std::pair<NOTEID, WORD>> got;
  for (const auto& row : rows) got.push_back({row.id, row.level});
  EXPECT_EQ(got, (std::vector<std::pair<NOTEID, WORD>>{{p2, 0}, {r, 1}, {p1, 0}}));
  NIFCloseCollection(h);
}

// A database made again under the same name is not read through the old one's index.
TEST_F(Views, ADatabaseMadeAgainStartsItsViewsOver) {
  fx::Document(db, {{"N", 1.0}});
  NOTEID view = fx::View(db, "All", "", {{"N", "N", "", 0x1}}, {{"N", false, 0}});
  HCOLLECTION h = Open(view);
  EXPECT_EQ(ReadAll(h).size(), 1u);
  NIFCloseCollection(h);
  NSFDbClose(db);
  // The new handle replaces the closed one in db, so TearDown closes the right database.
  db = fx::Database("views.nsf");
  ASSERT_NE(db, 0u);
  fx::Document(db, {{"N", 2.0}});
  fx::Document(db, {{"N", 3.0}});
  NOTEID again = fx::View(db, "All", "", {{"N", "N", "", 0x1}}, {{"N", false, 0}});
  h = Open(again);
  auto rows = ReadAll(h);
  // An index left over from the first database would show here as a wrong count or as the value 1.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].value, "2");
  NIFCloseCollection(h);
}

// Top-level documents sort by T, and responses sort among themselves below their parent: "y reply"
// before "z reply", with the reply to "y reply" right after it at level 2.
TEST_F(Views, ResponsesFollowTheirParentsInAHierarchicalView) {
  NOTEID p1 = fx::Document(db, {{"T", std::string("b parent")}});
  NOTEID p2 = fx::Document(db, {{"T", std::string("a parent")}});
  NOTEID r1 = fx::Response(db, p1, {{"T", std::string("z reply")}});
  NOTEID r2 = fx::Response(db, p1, {{"T", std::string("y reply")}});
  NOTEID rr = fx::Response(db, r2, {{"T", std::string("reply to reply")}});
  NOTEID hidden = fx::Document(db, {{"T", std::string("x hidden")}, {"Hide", 1.0}});
  // The formula alone would select this response, as it has no Hide item, but its parent is not in
  // the view and so it isn't shown either.
  fx::Response(db, hidden, {{"T", std::string("orphan")}});
  NOTEID view = fx::View(db, "Threads", "SELECT Hide != 1", {{"T", "T", "", 0x1}}, {{"T", false, 0}}, 0);
  HCOLLECTION h = Open(view);
  auto rows = ReadAll(h);
  std::vector<std::pair<NOTEID, WORD>> got;
  for (const auto& r : rows) got.push_back({r.id, r.level});
  EXPECT_EQ(got, (std::vector<std::pair<NOTEID, WORD>>{{p2, 0}, {p1, 0}, {r2, 1}, {rr, 2}, {r1, 1}}));
  NIFCloseCollection(h);
  NOTEHANDLE note;
  ASSERT_EQ(NSFNoteOpen(db, r1, 0, &note), NOERROR);
  NOTEID parent = 0;
  NSFNoteGetInfo(note, _NOTE_PARENT_NOTEID, &parent);
  EXPECT_EQ(parent, p1);
  NSFNoteClose(note);
}

TEST_F(Views, MalformedDesignRecordsGiveAStatus) {
  fx::Document(db, {{"N", 1.0}});
  std::string format = fx::ViewFormatBytes({{"N", "N", "", 1}}, 2);
  std::string collation = fx::CollationBytes({{"N", false, 0}});
  // Saves a view note from raw record bytes without checking them, since a damaged record has to
  // reach the database first; the status is expected from the open.
  auto save = [&](const std::string& f, const std::string& c) {
    NOTEHANDLE n;
    NSFNoteCreate(db, &n);
    WORD cls = NOTE_CLASS_VIEW;
    NSFNoteSetInfo(n, _NOTE_CLASS, &cls);
    NSFItemAppend(n, ITEM_SUMMARY, "$ViewFormat", 11, TYPE_VIEW_FORMAT, f.data(), DWORD(f.size()));
    NSFItemAppend(n, ITEM_SUMMARY, "$Collation", 10, TYPE_COLLATION, c.data(), DWORD(c.size()));
    NSFNoteUpdate(n, 0);
    NOTEID id;
    NSFNoteGetInfo(n, _NOTE_ID, &id);
    NSFNoteClose(n);
    return id;
  };
  std::string longName = format;
  longName[10 + 4] = char(0xF0);  // item name length past the names area
  // Cuts the format off after 20 bytes, so the record ends before its content does.
  std::string shortFormat = format.substr(0, 20);
  std::string badCollation = collation;
  badCollation[6 + 5] = char(0x40);  // name length past the end
  std::string badMagic = format;
  badMagic[10] = 'X';
  // Each pair damages one record and keeps the other good, so the status can be traced to that one
  // fault.
  for (const auto& [f, c] : std::vector<std::pair<std::string, std::string>>{
           {longName, collation}, {shortFormat, collation}, {format, badCollation}, {badMagic, collation},
           {format, collation.substr(0, 4)}}) {
    HCOLLECTION h;
    EXPECT_EQ(NIFOpenCollection(db, db, save(f, c), 0, 0, &h, nullptr, nullptr, nullptr, nullptr), ERR_VIEW_FORMAT);
  }
  HCOLLECTION h;
  // The undamaged bytes go through the same save and must open; this shows that the errors above
  // come from the damage and not from the way the notes are built.
  EXPECT_EQ(NIFOpenCollection(db, db, save(format, collation), 0, 0, &h, nullptr, nullptr, nullptr, nullptr), NOERROR);
  NIFCloseCollection(h);
}

// A title can carry an alias after the bar, and either one finds the view. An exact match in case
// wins over one that ignores case, so "Orders" finds the second view although "orders" has the
// lower id.
TEST_F(Views, DesignLookupPrefersExactTitlesAndAliases) {
  NOTEID lower = fx::View(db, "orders", "", {}, {});
  NOTEID upper = fx::View(db, "Orders|ByOrder", "", {}, {});
  NOTEID form = fx::Form(db, "Order Form", {{"Subject", 8, 0x2, "", "", "", {}}}, "Order");
  NOTEID id;
  ASSERT_EQ(NIFFindView(db, "Orders", &id), NOERROR);
  EXPECT_EQ(id, upper);
  ASSERT_EQ(NIFFindView(db, "orders", &id), NOERROR);
  EXPECT_EQ(id, lower);
  ASSERT_EQ(NIFFindView(db, "ORDERS", &id), NOERROR);
  EXPECT_EQ(id, lower);  // ignoring case, the lowest id wins
  ASSERT_EQ(NIFFindView(db, "ByOrder", &id), NOERROR);
  EXPECT_EQ(id, upper);
  ASSERT_EQ(NIFFindDesignNote(db, "Order", NOTE_CLASS_FORM, &id), NOERROR);
  EXPECT_EQ(id, form);
  // The form has this alias, but the class asked for limits the search to views.
  EXPECT_EQ(NIFFindDesignNote(db, "Order", NOTE_CLASS_VIEW, &id), ERR_NOT_FOUND);
  HCOLLECTION h;
  // This id opens a built-in collection with the views and the form together, without a view note
  // of its own.
  ASSERT_EQ(NIFOpenCollection(db, db, NOTE_ID_DESIGN_COLLECTION, 0, 0, &h, nullptr, nullptr, nullptr, nullptr),
            NOERROR);
  auto rows = ReadAll(h);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].id, lower);
  EXPECT_EQ(rows[2].id, form);
  NIFCloseCollection(h);
}

// Lookups after the first one read only the notes changed since, so a view
// added, retitled or deleted later, through this handle or another one, is
// found or missed at once; a document never answers a design lookup.
TEST_F(Views, DesignLookupFollowsLaterChanges) {
  NOTEID id = 0;
  // The miss comes first on purpose: it must not be remembered once the view exists.
  EXPECT_EQ(NIFFindView(db, "Late", &id), ERR_NOT_FOUND);
  NOTEID late = fx::View(db, "Late", "", {}, {});
  ASSERT_EQ(NIFFindView(db, "Late", &id), NOERROR);
  EXPECT_EQ(id, late);

  NOTEHANDLE note = 0;
  ASSERT_EQ(NSFNoteOpen(db, late, 0, &note), NOERROR);
  ASSERT_EQ(NSFItemSetText(note, "$TITLE", "Renamed", 7), NOERROR);
  ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  NSFNoteClose(note);
  EXPECT_EQ(NIFFindView(db, "Late", &id), ERR_NOT_FOUND);
  // The new title answers, here in other case, and the old one above no longer does.
  ASSERT_EQ(NIFFindView(db, "renamed", &id), NOERROR);
  EXPECT_EQ(id, late);

  // A second handle on the same file: the view it adds and the one it deletes must show through
  // db, which made neither change.
  DBHANDLE other = 0;
  ASSERT_EQ(NSFDbOpen("views.nsf", &other), NOERROR);
  NOTEID second = fx::View(other, "Second", "", {}, {});
  ASSERT_EQ(NIFFindView(db, "Second", &id), NOERROR);
  EXPECT_EQ(id, second);
  ASSERT_EQ(NSFNoteDelete(other, late, 0), NOERROR);
  EXPECT_EQ(NIFFindView(db, "Renamed", &id), ERR_NOT_FOUND);
  NSFDbClose(other);

  NOTEID doc = fx::Document(db, {{"$TITLE", std::string("Titled")}});
  EXPECT_EQ(NIFFindView(db, "Titled", &id), ERR_NOT_FOUND);
  // The document is found only when its own class is asked for; having a $TITLE item doesn't make
  // it a view.
  ASSERT_EQ(NIFFindDesignNote(db, "Titled", NOTE_CLASS_DOCUMENT, &id), NOERROR);
  EXPECT_EQ(id, doc);
}

// Works without the Views fixture, so it sets the zone and calls NotesInit and NotesTerm itself.
TEST(AddressBook, LookupsThroughAViewAndThroughGroups) {
  test::SetTimeZone("UTC", false);
  ASSERT_EQ(NotesInit(), NOERROR);
  // The server is a folder under notes/servers, and "Hub!!names.nsf" names a file on it, so the
  // folder has to exist before the database is created.
  std::filesystem::create_directories(tqtest::HomePath("notes/servers/Hub"));
  DBHANDLE book = fx::Database("Hub!!names.nsf");
  ASSERT_NE(book, 0u);
  fx::Document(book, {{"Form", std::string("Person")},
                      {"FullName", std::vector<std::string>{"CN=Jane Doe/O=Acme", "Jane"}},
                      {"MailFile", std::string("mail/jdoe.nsf")}});
  fx::Document(book, {{"Form", std::string("Group")}, {"ListName", std::string("Admins")},
                      {"Members", std::vector<std::string>{"CN=Jane Doe/O=Acme", "CN=Bob/O=Acme"}}});
  // Staff lists the person without the organization, Admins with the full name. Both groups must
  // be found for the same person.
  fx::Document(book, {{"Form", std::string("Group")}, {"ListName", std::string("Staff")},
                      {"Members", std::vector<std::string>{"Jane Doe"}}});
  fx::View(book, "$Users|($Users)", "SELECT Form = \"Person\"", {{"FullName", "FullName", "", 1}}, {{"FullName", false, 0}});
  NSFDbClose(book);
  // Gives the values as strings, and an empty vector when no list comes back. The entries are
  // copied by length while the block is still held, because they point into it.
  auto lookup = [](const char* view, const char* name, const char* item) {
    DHANDLE list = 0;
    std::vector<std::string> out;
    EXPECT_EQ(NAMELookupValues("Hub", view, name, item, &list), NOERROR);
    if (!list) return out;
    const char* p = static_cast<const char*>(OSLockObject(list));
    for (WORD i = 0; i < ListGetNumEntries(p, FALSE); ++i) {
      char* t;
      WORD len;
      ListGetText(p, FALSE, i, &t, &len);
      out.emplace_back(t, len);
    }
    OSMemFree(list);
    return out;
  };
  // A short name in lower case finds the person filed under the full CN= form.
  EXPECT_EQ(lookup("($Users)", "jane doe/acme", "MailFile"), std::vector<std::string>{"mail/jdoe.nsf"});
  // The book has no view with this name, so the answer comes from the group documents and their
  // members.
  EXPECT_EQ(lookup("($ServerAccess)", "Jane Doe/Acme", "ListName"), (std::vector<std::string>{"Admins", "Staff"}));
  // An unknown name gives success with no values, while an unknown view, below, is an error.
  EXPECT_TRUE(lookup("($Users)", "Nobody", "MailFile").empty());
  DHANDLE list;
  EXPECT_EQ(NAMELookupValues("Hub", "($NoSuchView)", "x", "y", &list), ERR_NOT_FOUND);
  char books[64];
  WORD count;
  ASSERT_EQ(NAMEGetAddressBooks("Hub", 0, &count, books, sizeof books), NOERROR);
  EXPECT_EQ(count, 1);
  // The name comes back without the server in front.
  EXPECT_STREQ(books, "names.nsf");
  NotesTerm();
}

}  // namespace
}  // namespace notestest
