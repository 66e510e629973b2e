// Saving new documents in one transaction: all of a batch is saved, with
// ids as single saves give them, or none of it (an injected failure, a note
// saved before, notes of two databases), on both backends.
#include <cstring>
#include <functional>
#include <tuple>
#include <vector>

#include "platform/notes/note_batch.h"
#include "platform/notes/tests/notes_env.h"

namespace notestest {
namespace {

// The documents a formula selects, by a search of the whole database.
std::vector<NOTEID> SearchIds(DBHANDLE db, const std::string& formula) {
  std::vector<NOTEID> out;
  std::string compiled = fx::Compile(formula);
  DHANDLE fh = 0;
  OSMemAlloc(0, DWORD(compiled.size()), &fh);
  std::memcpy(OSLockObject(fh), compiled.data(), compiled.size());
  OSUnlockObject(fh);
  NSFSearch(db, fh, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr,
            [](void* o, const SEARCH_MATCH* m, const void*) -> STATUS {
              static_cast<std::vector<NOTEID>*>(o)->push_back(m->ID);
              return NOERROR;
            },
            &out, nullptr);
  OSMemFree(fh);
  return out;
}

class NoteBatch : public NotesTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    test::UseMemoryBackend(GetParam());
    NotesTest::SetUp();
  }
  void TearDown() override {
    for (NOTEHANDLE h : notes_) NSFNoteClose(h);
    NotesTest::TearDown();
    test::DropMemoryDatabases();
    test::UseMemoryBackend(false);
  }
  NOTEHANDLE NewNote(DBHANDLE db, const std::string& subject) {
    NOTEHANDLE h = 0;
    EXPECT_EQ(NSFNoteCreate(db, &h), NOERROR);
    EXPECT_EQ(NSFItemSetText(h, "Subject", subject.data(), WORD(subject.size())), NOERROR);
    notes_.push_back(h);
    return h;
  }
  static NOTEID IdOf(NOTEHANDLE h) {
    NOTEID id = 1;
    NSFNoteGetInfo(h, _NOTE_ID, &id);
    return id;
  }
  static int Documents(DBHANDLE db) {
    int n = 0;
    NSFSearch(
        db, 0, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr,
        [](void* count, const SEARCH_MATCH*, const void*) -> STATUS {
          ++*static_cast<int*>(count);
          return NOERROR;
        },
        &n, nullptr);
    return n;
  }
  std::vector<NOTEHANDLE> notes_;
};

TEST_P(NoteBatch, SavesEveryNoteWithTheIdsSingleSavesGive) {
  DBHANDLE db = fx::Database("batch.nsf");
  std::vector<NOTEHANDLE> batch = {NewNote(db, "a"), NewNote(db, "b"), NewNote(db, "c")};
  int saves = test::SaveCount();
  ASSERT_EQ(NSFNoteUpdateBatch(batch.data(), DWORD(batch.size())), NOERROR);
  EXPECT_EQ(test::SaveCount(), saves + 3);
  EXPECT_EQ(IdOf(batch[0]), 4u);
  EXPECT_EQ(IdOf(batch[1]), 8u);
  EXPECT_EQ(IdOf(batch[2]), 12u);
  NOTEHANDLE single = NewNote(db, "d");
  ASSERT_EQ(NSFNoteUpdate(single, 0), NOERROR);
  EXPECT_EQ(IdOf(single), 16u);
  NOTEHANDLE back = 0;
  ASSERT_EQ(NSFNoteOpen(db, 8, 0, &back), NOERROR);
  char text[16] = {0};
  NSFItemGetText(back, "Subject", text, sizeof text);
  EXPECT_STREQ(text, "b");
  NSFNoteClose(back);
  EXPECT_EQ(NSFNoteUpdateBatch(nullptr, 0), NOERROR);
  // Opened together, in the order asked, each note counted as a read.
  DBHANDLE other = 0;
  ASSERT_EQ(NSFDbOpen("batch.nsf", &other), NOERROR);
  DBACTIVITY start{}, after{};
  ASSERT_EQ(NSFDbGetUserActivity(other, 0, &start, nullptr, nullptr), NOERROR);
  NOTEID ids[] = {12, 4, 16};
  NOTEHANDLE opened[3] = {0, 0, 0};
  ASSERT_EQ(NSFNoteOpenBatch(db, ids, 3, opened), NOERROR);
  const char* subjects[] = {"c", "a", "d"};
  for (int i = 0; i < 3; ++i) {
    char got[16] = {0};
    NSFItemGetText(opened[i], "Subject", got, sizeof got);
    EXPECT_STREQ(got, subjects[i]);
    NSFNoteClose(opened[i]);
  }
  NOTEID missing[] = {4, 400};
  NOTEHANDLE none[2] = {0, 0};
  EXPECT_NE(NSFNoteOpenBatch(db, missing, 2, none), NOERROR);
  EXPECT_EQ(none[0], 0u);
  // The counts reach the file when nothing holds the handle any more.
  for (NOTEHANDLE h : notes_) NSFNoteClose(h);
  notes_.clear();
  NSFDbClose(db);
  ASSERT_EQ(NSFDbGetUserActivity(other, 0, &after, nullptr, nullptr), NOERROR);
  EXPECT_EQ(after.Reads - start.Reads, 3u);
  NSFDbClose(other);
}

TEST_P(NoteBatch, ARefusedOrFailedBatchSavesNothing) {
  DBHANDLE db = fx::Database("batch.nsf"), other = fx::Database("other.nsf");
  NOTEHANDLE saved = NewNote(db, "saved");
  ASSERT_EQ(NSFNoteUpdate(saved, 0), NOERROR);
  int before = Documents(db);
  struct Case {
    const char* what;
    std::vector<NOTEHANDLE> batch;
    STATUS expected;
  } cases[] = {
      {"a note saved before", {NewNote(db, "x"), saved}, ERR_INVALID_ARG},
      {"two databases", {NewNote(db, "y"), NewNote(other, "z")}, ERR_INVALID_ARG},
      {"no such note", {NewNote(db, "w"), 0xFFFFFFF0u}, ERR_INVALID_HANDLE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NSFNoteUpdateBatch(c.batch.data(), DWORD(c.batch.size())), c.expected) << c.what;
    EXPECT_EQ(IdOf(c.batch[0]), 0u) << c.what;
  }
  std::vector<NOTEHANDLE> batch = {NewNote(db, "p"), NewNote(db, "q")};
  test::FailCall("NSFNoteUpdateBatch", 1);
  EXPECT_EQ(NSFNoteUpdateBatch(batch.data(), DWORD(batch.size())), ERR_INJECTED);
  EXPECT_EQ(IdOf(batch[0]), 0u);
  EXPECT_EQ(Documents(db), before);
  EXPECT_EQ(Documents(other), 0);
  // The same notes save once the failure is gone.
  EXPECT_EQ(NSFNoteUpdateBatch(batch.data(), DWORD(batch.size())), NOERROR);
  EXPECT_EQ(Documents(db), before + 2);
  NSFDbClose(db);
  NSFDbClose(other);
}

// A batch that fails in the middle (a new note whose UNID another note has)
// leaves no trace: not the notes before it, not their keys, not the ids or
// change keys they took; the next saves go on from where the file was.
TEST_P(NoteBatch, AFailureInTheMiddleOfABatchLeavesNoKeysOrIdsBehind) {
  DBHANDLE db = fx::Database("batch.nsf");
  ASSERT_EQ(NSFDbKeepItemKeys(db, "Subject"), NOERROR);
  ASSERT_EQ(NSFDbKeepNumberKeys(db, "Subject"), NOERROR);
  NOTEHANDLE saved = NewNote(db, "saved");
  ASSERT_EQ(NSFNoteUpdate(saved, 0), NOERROR);
  ORIGINATORID taken{};
  NSFNoteGetInfo(saved, _NOTE_OID, &taken);
  auto found = [&](const char* subject) { return SearchIds(db, std::string("Subject = \"") + subject + "\""); };
  for (bool many : {false, true}) {
    NOTEHANDLE clash = NewNote(db, "clash");
    NSFNoteSetInfo(clash, _NOTE_OID, &taken);
    std::vector<NOTEHANDLE> batch = {NewNote(db, "first"), clash, NewNote(db, "third")};
    if (many) batch.push_back(saved);
    STATUS s = many ? NSFNoteUpdateMany(batch.data(), DWORD(batch.size()))
                    : NSFNoteUpdateBatch(batch.data(), DWORD(batch.size()));
    EXPECT_EQ(s, ERR_INVALID_ARG) << many;
    EXPECT_EQ(IdOf(batch[0]), 0u) << many;
    EXPECT_EQ(found("first"), std::vector<NOTEID>{}) << many;
    EXPECT_EQ(Documents(db), 1) << many;
  }
  // The ids and change keys go on from the last save that committed.
  std::vector<NOTEHANDLE> good = {NewNote(db, "first"), NewNote(db, "second")};
  ASSERT_EQ(NSFNoteUpdateMany(good.data(), DWORD(good.size())), NOERROR);
  EXPECT_EQ(IdOf(good[0]), IdOf(saved) + 4);
  EXPECT_EQ(IdOf(good[1]), IdOf(saved) + 8);
  EXPECT_EQ(found("first"), std::vector<NOTEID>{IdOf(good[0])});
  TIMEDATE a{}, b{};
  NSFNoteGetInfo(good[0], _NOTE_MODIFIED, &a);
  NSFNoteGetInfo(good[1], _NOTE_MODIFIED, &b);
  EXPECT_LT(TimeDateCompare(&a, &b), 0);
  NSFDbClose(db);
}

// Saved and new documents save together, each as NSFNoteUpdate saves it, or
// none of them.
TEST_P(NoteBatch, UpdatesSavedAndNewDocumentsAllOrNone) {
  DBHANDLE db = fx::Database("batch.nsf");
  NOTEHANDLE saved = NewNote(db, "old");
  ASSERT_EQ(NSFNoteUpdate(saved, 0), NOERROR);
  NOTEID id = IdOf(saved);
  ASSERT_EQ(NSFItemSetText(saved, "Subject", "changed", 7), NOERROR);
  NOTEHANDLE fresh = NewNote(db, "new");
  NOTEHANDLE both[] = {saved, fresh};
  test::FailCall("NSFNoteUpdateMany", 1);
  EXPECT_EQ(NSFNoteUpdateMany(both, 2), ERR_INJECTED);
  EXPECT_EQ(IdOf(fresh), 0u);
  EXPECT_EQ(Documents(db), 1);
  ASSERT_EQ(NSFNoteUpdateMany(both, 2), NOERROR);
  EXPECT_EQ(IdOf(saved), id);
  EXPECT_NE(IdOf(fresh), 0u);
  EXPECT_EQ(Documents(db), 2);
  NOTEHANDLE back = 0;
  ASSERT_EQ(NSFNoteOpen(db, id, 0, &back), NOERROR);
  char text[16] = {0};
  NSFItemGetText(back, "Subject", text, sizeof text);
  EXPECT_STREQ(text, "changed");
  NSFNoteClose(back);
  NOTEHANDLE bad[] = {saved, 0xFFFFFFF0u};
  EXPECT_EQ(NSFNoteUpdateMany(bad, 2), ERR_INVALID_HANDLE);
  NSFDbClose(db);
}

// A batch deletes every note it names, each leaving its deletion stub, or,
// when one of them cannot be deleted, none.
TEST_P(NoteBatch, DeletesAllOrNone) {
  DBHANDLE db = fx::Database("batch.nsf");
  std::vector<NOTEHANDLE> batch = {NewNote(db, "a"), NewNote(db, "b"), NewNote(db, "c")};
  ASSERT_EQ(NSFNoteUpdateBatch(batch.data(), DWORD(batch.size())), NOERROR);
  NOTEID a = IdOf(batch[0]), b = IdOf(batch[1]), c = IdOf(batch[2]);
  NOTEID withMissing[] = {a, b, 400};
  EXPECT_NE(NSFNoteDeleteBatch(db, withMissing, 3), NOERROR);
  EXPECT_EQ(Documents(db), 3);
  NOTEID two[] = {a, c};
  test::FailCall("NSFNoteDeleteBatch", 1);
  EXPECT_EQ(NSFNoteDeleteBatch(db, two, 2), ERR_INJECTED);
  EXPECT_EQ(Documents(db), 3);
  ASSERT_EQ(NSFNoteDeleteBatch(db, two, 2), NOERROR);
  EXPECT_EQ(Documents(db), 1);
  NOTEHANDLE gone = 0;
  EXPECT_EQ(NSFNoteOpen(db, a, 0, &gone), ERR_NOTE_DELETED);
  NOTEID again[] = {c};
  EXPECT_NE(NSFNoteDeleteBatch(db, again, 1), NOERROR);  // deleted already
  EXPECT_EQ(NSFNoteDeleteBatch(db, nullptr, 0), NOERROR);
  NSFDbClose(db);
}

// A batch of deletes gives each note its own change key, above every change
// before it and below every change after it, and takes the notes' keys with
// them; a batch that fails on its last note leaves notes and keys as they were.
TEST_P(NoteBatch, DeletesTakeChangeKeysInTurnAndTheirKeys) {
  DBHANDLE db = fx::Database("batch.nsf");
  ASSERT_EQ(NSFDbKeepItemKeys(db, "Subject"), NOERROR);
  ASSERT_EQ(NSFDbKeepNumberKeys(db, "N"), NOERROR);
  std::vector<NOTEID> ids;
  for (int i = 0; i < 4; ++i) ids.push_back(fx::Document(db, {{"Subject", std::string("s")}, {"N", double(i)}}));
  auto found = [&](const std::string& formula) { return SearchIds(db, formula); };
  NOTEID failing[] = {ids[0], ids[2], 400};
  EXPECT_EQ(NSFNoteDeleteBatch(db, failing, 3), ERR_INVALID_NOTE);
  EXPECT_EQ(found("Subject = \"s\""), ids);
  EXPECT_EQ(found("N >= 0"), ids);
  // Each note's UNID, to read the modification time of its stub.
  auto unidOf = [&](NOTEID id) {
    NOTEHANDLE h = 0;
    ORIGINATORID oid{};
    EXPECT_EQ(NSFNoteOpen(db, id, 0, &h), NOERROR);
    NSFNoteGetInfo(h, _NOTE_OID, &oid);
    NSFNoteClose(h);
    return UNID{oid.File, oid.Note};
  };
  auto modifiedOf = [&](const UNID& unid) {
    TIMEDATE m{};
    EXPECT_EQ(NSFDbGetNoteInfoByUNID(db, &unid, nullptr, nullptr, &m, nullptr), NOERROR);
    return m;
  };
  UNID first = unidOf(ids[0]), third = unidOf(ids[2]), last = unidOf(ids[3]);
  NOTEID two[] = {ids[2], ids[0]};
  ASSERT_EQ(NSFNoteDeleteBatch(db, two, 2), NOERROR);
  NOTEID after = fx::Document(db, {{"Subject", std::string("s")}, {"N", 9.0}});
  EXPECT_EQ(found("Subject = \"s\""), (std::vector<NOTEID>{ids[1], ids[3], after}));
  EXPECT_EQ(found("N >= 0"), (std::vector<NOTEID>{ids[1], ids[3], after}));
  // In the order deleted, between the last save before and the first after.
  TIMEDATE a = modifiedOf(last), b = modifiedOf(third), c = modifiedOf(first), d = modifiedOf(unidOf(after));
  EXPECT_LT(TimeDateCompare(&a, &b), 0);
  EXPECT_LT(TimeDateCompare(&b, &c), 0);
  EXPECT_LT(TimeDateCompare(&c, &d), 0);
  NSFDbClose(db);
}

// A saved note saved again reads back with exactly the items it was saved
// with, in order, whichever of them changed: a value, a name's case, only
// the flags, items removed from the front or the end, items added, nothing.
TEST_P(NoteBatch, ResavedNotesReadBackWithTheirItemsInOrder) {
  DBHANDLE db = fx::Database("batch.nsf");
  NOTEID id = fx::Document(db, {{"A", std::string("1")}, {"B", 2.0}, {"C", std::string("3")}, {"D", 4.0}});
  ASSERT_NE(id, 0u);
  using Items = std::vector<std::tuple<std::string, WORD, WORD, std::string>>;  // name, flags, type, value
  auto itemsOf = [](NOTEHANDLE h) {
    Items out;
    for (WORD i = 0;; ++i) {
      char name[256] = {0};
      WORD flags = 0, type = 0;
      BLOCKID item{}, value{};
      DWORD len = 0;
      if (NSFItemByIndex(h, i, name, sizeof name - 1, &flags, &item, &type, &value, &len) != NOERROR) break;
      out.emplace_back(name, flags, type, std::string(static_cast<const char*>(OSLockBlock(value)), len));
    }
    return out;
  };
  double five = 5;
  const std::pair<const char*, std::function<void(NOTEHANDLE)>> edits[] = {
      {"a value in the middle", [&](NOTEHANDLE h) { NSFItemSetNumber(h, "B", &five); }},
      {"a name's case", [](NOTEHANDLE h) {
         NSFItemDelete(h, "C", 1);
         NSFItemAppend(h, ITEM_SUMMARY, "c", 1, TYPE_TEXT, "3", 1);
       }},
      {"the flags alone", [](NOTEHANDLE h) {
         NSFItemDelete(h, "c", 1);
         NSFItemAppend(h, 0, "c", 1, TYPE_TEXT, "3", 1);
       }},
      {"the first item removed", [](NOTEHANDLE h) { NSFItemDelete(h, "A", 1); }},
      {"items added", [](NOTEHANDLE h) {
         NSFItemSetText(h, "E", "e", 1);
         NSFItemAppend(h, ITEM_SUMMARY, "E", 1, TYPE_TEXT, "f", 1);
       }},
      {"nothing", [](NOTEHANDLE) {}},
      {"the last items removed", [](NOTEHANDLE h) {
         while (NSFItemDelete(h, "E", 1) == NOERROR) {
         }
         NSFItemDelete(h, "c", 1);
       }},
  };
  for (const auto& [what, edit] : edits) {
    NOTEHANDLE h = 0;
    ASSERT_EQ(NSFNoteOpen(db, id, 0, &h), NOERROR);
    edit(h);
    Items saved = itemsOf(h);
    ASSERT_EQ(NSFNoteUpdate(h, 0), NOERROR) << what;
    NSFNoteClose(h);
    ASSERT_EQ(NSFNoteOpen(db, id, 0, &h), NOERROR);
    EXPECT_EQ(itemsOf(h), saved) << what;
    NSFNoteClose(h);
  }
  NSFDbClose(db);
}

// A private database saves and reads back as any other; while a second
// handle has the file open it is refused and stays as it was.
TEST_P(NoteBatch, APrivateDatabaseIsOneOnlyItsHandleHasOpen) {
  DBHANDLE db = fx::Database("private.nsf");
  if (!GetParam()) {
    DBHANDLE other = 0;
    ASSERT_EQ(NSFDbOpen("private.nsf", &other), NOERROR);
    EXPECT_EQ(NSFDbKeepPrivate(db), ERR_DB_IO);
    NSFDbClose(other);
  }
  ASSERT_EQ(NSFDbKeepPrivate(db), NOERROR);
  std::vector<NOTEHANDLE> batch = {NewNote(db, "a"), NewNote(db, "b")};
  ASSERT_EQ(NSFNoteUpdateBatch(batch.data(), DWORD(batch.size())), NOERROR);
  test::FailCall("NSFNoteUpdateBatch", 1);
  std::vector<NOTEHANDLE> failing = {NewNote(db, "c")};
  EXPECT_EQ(NSFNoteUpdateBatch(failing.data(), 1), ERR_INJECTED);
  EXPECT_EQ(Documents(db), 2);
  NSFDbClose(db);
}

// Notes opened while reads are shared see the file at one moment: what
// another handle commits meanwhile shows from the next transaction on, which
// the handle's own save, a search or the end of the sharing begins; the
// handle's save inside it commits at once. Each note opened still counts as
// one read. Memory databases read every note alone.
TEST_P(NoteBatch, SharedReadsSeeOneMomentUntilTheHandleDoesAnythingElse) {
  DBHANDLE db = fx::Database("shared.nsf");
  std::vector<NOTEHANDLE> saved = {NewNote(db, "a"), NewNote(db, "b")};
  ASSERT_EQ(NSFNoteUpdateBatch(saved.data(), DWORD(saved.size())), NOERROR);
  NOTEID a = IdOf(saved[0]), b = IdOf(saved[1]);
  DBHANDLE other = 0;
  ASSERT_EQ(NSFDbOpen("shared.nsf", &other), NOERROR);
  DBACTIVITY start{}, after{};
  ASSERT_EQ(NSFDbGetUserActivity(other, 0, &start, nullptr, nullptr), NOERROR);
  auto subject = [](NOTEHANDLE n) {
    char text[16] = {0};
    NSFItemGetText(n, "Subject", text, sizeof text);
    return std::string(text);
  };
  auto read = [&](DBHANDLE h, NOTEID id) {
    NOTEHANDLE n = 0;
    if (NSFNoteOpen(h, id, 0, &n) != NOERROR) return std::string("<not opened>");
    std::string text = subject(n);
    NSFNoteClose(n);
    return text;
  };
  auto change = [&](NOTEID id, const std::string& text) {
    NOTEHANDLE n = 0;
    ASSERT_EQ(NSFNoteOpen(other, id, 0, &n), NOERROR);
    NSFItemSetText(n, "Subject", text.data(), WORD(text.size()));
    EXPECT_EQ(NSFNoteUpdate(n, 0), NOERROR);
    NSFNoteClose(n);
  };
  const bool shares = !GetParam();
  ASSERT_EQ(NSFDbReadsTogether(db), NOERROR);
  EXPECT_EQ(read(db, a), "a");
  change(b, "b2");
  EXPECT_EQ(read(db, b), shares ? "b" : "b2");
  // Notes opened together join the moment.
  NOTEID ids[] = {a, b};
  NOTEHANDLE both[2] = {0, 0};
  ASSERT_EQ(NSFNoteOpenBatch(db, ids, 2, both), NOERROR);
  EXPECT_EQ(subject(both[1]), shares ? "b" : "b2");
  NSFNoteClose(both[0]);
  NSFNoteClose(both[1]);
  // The handle's own save ends the moment and is committed at once.
  NOTEHANDLE mine = NewNote(db, "c");
  ASSERT_EQ(NSFNoteUpdate(mine, 0), NOERROR);
  EXPECT_EQ(read(other, IdOf(mine)), "c");
  EXPECT_EQ(read(db, b), "b2");
  // So does a search.
  change(a, "a2");
  EXPECT_EQ(Documents(db), 3);
  EXPECT_EQ(read(db, a), "a2");
  // Apart again, every note is read as the file stands.
  change(a, "a3");
  ASSERT_EQ(NSFDbReadsApart(db), NOERROR);
  EXPECT_EQ(read(db, a), "a3");
  change(a, "a4");
  EXPECT_EQ(read(db, a), "a4");
  // Eight notes opened by db, five by other.
  for (NOTEHANDLE h : notes_) NSFNoteClose(h);
  notes_.clear();
  NSFDbClose(db);
  ASSERT_EQ(NSFDbGetUserActivity(other, 0, &after, nullptr, nullptr), NOERROR);
  EXPECT_EQ(after.Reads - start.Reads, 13u);
  NSFDbClose(other);
}

INSTANTIATE_TEST_SUITE_P(Backends, NoteBatch, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Memory" : "File"; });

}  // namespace
}  // namespace notestest
