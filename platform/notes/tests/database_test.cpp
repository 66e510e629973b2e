// Databases, notes and items on both backends (file and in-memory): note id
// order, stubs, modified-note tables, copy, info, directory search, items and
// lists, rich-text records, attachments, activity counts and fault injection. Access control
// on server databases, and modified-note tables written by two processes.
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/notes/tests/notes_env.h"
#include "testsupport/tq_test_env.h"

namespace notestest {
namespace {

namespace fs = std::filesystem;

std::vector<NOTEID> Ids(DHANDLE table) {
  std::vector<NOTEID> out;
  NOTEID id;
  for (BOOL first = TRUE; IDScan(table, first, &id); first = FALSE) out.push_back(id);
  return out;
}

std::vector<NOTEID> Modified(DBHANDLE db, TIMEDATE since, TIMEDATE* until) {
  DHANDLE table;
  EXPECT_EQ(NSFDbGetModifiedNoteTable(db, NOTE_CLASS_ALL, since, until, &table), NOERROR);
  auto ids = Ids(table);
  IDDestroyTable(table);
  return ids;
}

class Databases : public NotesTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    test::UseMemoryBackend(GetParam());
    NotesTest::SetUp();
  }
  void TearDown() override {
    NotesTest::TearDown();
    test::DropMemoryDatabases();
    test::UseMemoryBackend(false);
  }
};

TEST_P(Databases, NoteIdsCountUpByFourAndAreNeverReused) {
  DBHANDLE db = fx::Database("ids.nsf");
  ASSERT_NE(db, 0u);
  NOTEID a = fx::Document(db, {{"N", 1.0}}), b = fx::Document(db, {{"N", 2.0}}), c = fx::Document(db, {{"N", 3.0}});
  EXPECT_EQ(a, 4u);
  EXPECT_EQ(b, 8u);
  EXPECT_EQ(c, 12u);
  ASSERT_EQ(NSFNoteDelete(db, b, 0), NOERROR);
  EXPECT_EQ(fx::Document(db, {{"N", 4.0}}), 16u);
  NOTEHANDLE h;
  EXPECT_EQ(NSFNoteOpen(db, b, 0, &h), ERR_NOTE_DELETED);
  EXPECT_EQ(NSFNoteOpen(db, 400, 0, &h), ERR_INVALID_NOTE);
  // The stub answers by UNID with the deleted bit; a search sees live notes in ascending order.
  ASSERT_EQ(NSFNoteOpen(db, a, 0, &h), NOERROR);
  ORIGINATORID oid;
  NSFNoteGetInfo(h, _NOTE_OID, &oid);
  EXPECT_EQ(oid.Sequence, 1u);
  NSFNoteClose(h);
  std::vector<NOTEID> seen;
  auto collect = [](void* ctx, const SEARCH_MATCH* m, const void*) -> STATUS {
    static_cast<std::vector<NOTEID>*>(ctx)->push_back(m->ID);
    EXPECT_EQ(m->SERetFlags & SE_FMATCH, SE_FMATCH);
    return NOERROR;
  };
  ASSERT_EQ(NSFSearch(db, 0, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr, collect, &seen, nullptr), NOERROR);
  EXPECT_EQ(seen, (std::vector<NOTEID>{4, 12, 16}));
  NSFDbClose(db);
}

TEST_P(Databases, ModifiedNoteTablesMissNoSameHundredthChange) {
  test::PinClock(Local(2024, 5, 1, 12, 0, 0));
  DBHANDLE db = fx::Database("mod.nsf");
  NOTEID a = fx::Document(db, {{"N", 1.0}});
  TIMEDATE u0;
  EXPECT_EQ(Modified(db, TIMEDATE{}, &u0), std::vector<NOTEID>{a});
  // Same pinned instant: the next changes still land after u0.
  NOTEID b = fx::Document(db, {{"N", 2.0}});
  ASSERT_EQ(NSFNoteDelete(db, a, 0), NOERROR);
  TIMEDATE u1;
  EXPECT_EQ(Modified(db, u0, &u1), (std::vector<NOTEID>{b, a | RRV_DELETED}));
  EXPECT_TRUE(Modified(db, u1, nullptr).empty());
  // A since of zero or the wildcard gives every live note and no stubs.
  TIMEDATE wild;
  TimeConstant(TIMEDATE_WILDCARD, &wild);
  EXPECT_EQ(Modified(db, wild, nullptr), std::vector<NOTEID>{b});
  NSFDbClose(db);
}

TEST_P(Databases, SearchWithFormulaSummaryAndStop) {
  DBHANDLE db = fx::Database("search.nsf");
  for (int i = 0; i < 10; ++i)
    fx::Document(db, {{"Form", std::string(i % 2 ? "Order" : "Note")}, {"Amount", double(i * 100)}});
  std::string f = fx::Compile("SELECT Form = \"Order\" & Amount > 500");
  DHANDLE fh;
  OSMemAlloc(0, DWORD(f.size()), &fh);
  std::memcpy(OSLockObject(fh), f.data(), f.size());
  OSUnlockObject(fh);
  struct Ctx { std::vector<double> amounts; } ctx;
  auto proc = [](void* c, const SEARCH_MATCH*, const void* summary) -> STATUS {
    const BYTE* v;
    WORD len, type;
    EXPECT_TRUE(NSFLocateSummaryValuePtr(summary, "amount", &v, &len, &type));
    double d;
    std::memcpy(&d, v, 8);
    static_cast<Ctx*>(c)->amounts.push_back(d);
    return NOERROR;
  };
  ASSERT_EQ(NSFSearch(db, fh, nullptr, SEARCH_SUMMARY, NOTE_CLASS_DOCUMENT, nullptr, proc, &ctx, nullptr), NOERROR);
  EXPECT_EQ(ctx.amounts, (std::vector<double>{700, 900}));
  auto stop = [](void*, const SEARCH_MATCH*, const void*) -> STATUS { return 0x0777; };
  EXPECT_EQ(NSFSearch(db, fh, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr, stop, nullptr, nullptr), 0x0777);
  OSMemFree(fh);
  NSFDbClose(db);
}

TEST_P(Databases, AclFixtureStoresItsEntries) {
  DBHANDLE db = fx::Database("aclfx.nsf");
  ASSERT_NE(db, 0u);
  // Entries are stored under their canonical names.
  ASSERT_EQ(fx::Acl(db, {{"Jane Doe/Acme", ACL_LEVEL_EDITOR}, {"Jürgen Roe/Acme", ACL_LEVEL_READER}}), NOERROR);
  DHANDLE acl;
  ASSERT_EQ(NSFDbReadACL(db, &acl), NOERROR);
  std::vector<std::pair<std::string, WORD>> seen;
  char name[256];
  WORD level, flags;
  for (WORD n = 0; ACLGetEntry(acl, n, name, sizeof name, &level, &flags) == NOERROR; ++n)
    seen.push_back({LmbcsToUtf8(name), level});
  OSMemFree(acl);
  EXPECT_NE(std::find(seen.begin(), seen.end(), std::pair<std::string, WORD>{"CN=Jane Doe/O=Acme", ACL_LEVEL_EDITOR}),
            seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), std::pair<std::string, WORD>{"CN=Jürgen Roe/O=Acme", ACL_LEVEL_READER}),
            seen.end());
  NSFDbClose(db);
}

TEST_P(Databases, CreateInfoCopyAndDirectorySearch) {
  DBHANDLE db = fx::Database("sub/deep/one.nsf", "First base");
  ASSERT_NE(db, 0u);
  EXPECT_EQ(NSFDbCreate("sub/deep/one.nsf", 0xFF01, FALSE), ERR_FILE_EXISTS);
  char info[NSF_INFO_SIZE], title[64];
  ASSERT_EQ(NSFDbInfoGet(db, info), NOERROR);
  NSFDbInfoParse(info, INFOPARSE_TITLE, title, sizeof title);
  EXPECT_STREQ(title, "First base");
  NSFDbInfoModify(info, INFOPARSE_CATEGORIES, "Cats");
  NSFDbInfoParse(info, INFOPARSE_CATEGORIES, title, sizeof title);
  EXPECT_STREQ(title, "Cats");
  NOTEID a = fx::Document(db, {{"Subject", std::string("hello")}});
  fx::View(db, "All", "", {{"Subject", "Subject", "", 0}}, {});
  ASSERT_NE(fx::Database("sub/deep/two.nsf", "Second"), 0u);
  DBHANDLE two;
  ASSERT_EQ(NSFDbOpen("sub/deep/two.nsf", &two), NOERROR);
  ASSERT_EQ(NSFDbCopy(db, two, TIMEDATE{}, NOTE_CLASS_DOCUMENT), NOERROR);
  std::vector<NOTEID> copied = Modified(two, TIMEDATE{}, nullptr);
  ASSERT_EQ(copied.size(), 1u);
  NOTEHANDLE h;
  ASSERT_EQ(NSFNoteOpen(two, copied[0], 0, &h), NOERROR);
  char text[32];
  NSFItemGetText(h, "Subject", text, sizeof text);
  EXPECT_STREQ(text, "hello");
  ORIGINATORID o1, o2;
  NSFNoteGetInfo(h, _NOTE_OID, &o2);
  NSFNoteClose(h);
  ASSERT_EQ(NSFNoteOpen(db, a, 0, &h), NOERROR);
  NSFNoteGetInfo(h, _NOTE_OID, &o1);
  NSFNoteClose(h);
  EXPECT_EQ(std::memcmp(&o1, &o2, 16), 0);  // the UNID is kept
  // Replica ids differ and are found again from a directory handle.
  TIMEDATE r1, r2;
  NSFDbReplicaInfoGet(db, &r1);
  NSFDbReplicaInfoGet(two, &r2);
  EXPECT_NE(std::memcmp(&r1, &r2, 8), 0);
  DBHANDLE dir;
  ASSERT_EQ(NSFDbOpen("", &dir), NOERROR);
  char path[256];
  ASSERT_EQ(NSFDbLocateByReplicaID(dir, &r2, path, sizeof path), NOERROR);
  EXPECT_STREQ(path, "sub/deep/two.nsf");
  NSFDbClose(dir);
  ASSERT_EQ(NSFDbOpen("sub", &dir), NOERROR);
  std::vector<std::string> found;
  auto list = [](void* c, const SEARCH_MATCH* m, const void* summary) -> STATUS {
    char p[256] = {}, t[256] = {};
    const BYTE* v;
    WORD len, type;
    if (NSFLocateSummaryValuePtr(summary, "$Path", &v, &len, &type)) std::memcpy(p, v, len);
    if (NSFLocateSummaryValuePtr(summary, "$TITLE", &v, &len, &type)) std::memcpy(t, v, len);
    EXPECT_EQ(m->ID, 0u);
    static_cast<std::vector<std::string>*>(c)->push_back(std::string(p) + "=" + t);
    return NOERROR;
  };
  ASSERT_EQ(NSFSearch(dir, 0, nullptr, SEARCH_FILETYPE | SEARCH_SUMMARY, 0x6004, nullptr, list, &found, nullptr),
            NOERROR);
  EXPECT_EQ(found, (std::vector<std::string>{"sub/deep/one.nsf=First base", "sub/deep/two.nsf=Second"}));
  found.clear();
  ASSERT_EQ(NSFSearch(dir, 0, nullptr, SEARCH_FILETYPE | SEARCH_SUMMARY, FILE_DBANY, nullptr, list, &found, nullptr),
            NOERROR);
  EXPECT_TRUE(found.empty());  // without FILE_RECURSE only the directory itself
  NSFDbClose(dir);
  NSFDbClose(two);
  NSFDbClose(db);
  EXPECT_EQ(NSFDbDelete("sub/deep/two.nsf"), NOERROR);
  EXPECT_EQ(NSFDbOpen("sub/deep/two.nsf", &two), ERR_FILE_NOT_FOUND);
}

TEST_P(Databases, ItemsListsAndSummaries) {
  DBHANDLE db = fx::Database("items.nsf");
  NOTEHANDLE h;
  ASSERT_EQ(NSFNoteCreate(db, &h), NOERROR);
  ASSERT_EQ(NSFItemSetText(h, "Subject", "one", 3), NOERROR);
  ASSERT_EQ(NSFItemAppendTextList(h, "Subject", "two", 3, TRUE), NOERROR);
  ASSERT_EQ(NSFItemAppendTextList(h, "Subject", "two", 3, FALSE), NOERROR);  // skipped: already there
  char buf[64];
  EXPECT_EQ(NSFItemConvertToText(h, "SUBJECT", buf, sizeof buf, ';'), 7);
  EXPECT_STREQ(buf, "one;two");
  EXPECT_EQ(NSFItemGetText(h, "Subject", buf, 3), 2);  // cut to the buffer
  NUMBER n = 2.5;
  NSFItemSetNumber(h, "Amount", &n);
  BLOCKID item, value;
  WORD type;
  DWORD len;
  ASSERT_EQ(NSFItemInfo(h, "amount", 6, &item, &type, &value, &len), NOERROR);
  EXPECT_EQ(type, TYPE_NUMBER);
  EXPECT_EQ(len, 10u);  // the value starts with its type word
  const BYTE* p = static_cast<const BYTE*>(OSLockBlock(value));
  EXPECT_EQ(p[0] | p[1] << 8, TYPE_NUMBER);
  OSUnlockBlock(value);
  EXPECT_EQ(NSFItemInfo(h, "Nope", 4, nullptr, nullptr, nullptr, nullptr), ERR_ITEM_NOT_FOUND);
  EXPECT_EQ(NSFItemDelete(h, "Nope", 4), ERR_ITEM_NOT_FOUND);
  // Two items of one name are both kept; Next walks them.
  ASSERT_EQ(NSFItemAppend(h, ITEM_SUMMARY, "Dup", 3, TYPE_TEXT, "x", 1), NOERROR);
  ASSERT_EQ(NSFItemAppend(h, ITEM_SUMMARY, "Dup", 3, TYPE_TEXT, "y", 1), NOERROR);
  ASSERT_EQ(NSFItemInfo(h, "Dup", 3, &item, nullptr, nullptr, nullptr), NOERROR);
  BLOCKID next;
  ASSERT_EQ(NSFItemInfoNext(h, item, "Dup", 3, &next, nullptr, &value, &len), NOERROR);
  EXPECT_EQ(static_cast<const char*>(OSLockBlock(value))[2], 'y');
  OSUnlockBlock(value);
  EXPECT_EQ(NSFItemInfoNext(h, next, "Dup", 3, nullptr, nullptr, nullptr, nullptr), ERR_ITEM_NOT_FOUND);
  ASSERT_EQ(NSFNoteUpdate(h, 0), NOERROR);
  NSFNoteClose(h);
  EXPECT_EQ(NSFNoteClose(h), ERR_INVALID_HANDLE);
  NSFDbClose(db);
}

TEST_P(Databases, RichTextRecordsAreWalkedAndMalformedOnesStopTheWalk) {
  DBHANDLE db = fx::Database("rt.nsf");
  NOTEHANDLE h;
  NSFNoteCreate(db, &h);
  std::string rt = fx::RichText({"First line", "Second"});
  ASSERT_EQ(NSFItemAppend(h, 0, "Body", 4, TYPE_COMPOSITE, rt.data(), DWORD(rt.size())), NOERROR);
  BLOCKID value;
  DWORD len;
  ASSERT_EQ(NSFItemInfo(h, "Body", 4, nullptr, nullptr, &value, &len), NOERROR);
  DHANDLE text;
  DWORD textLen;
  ASSERT_EQ(ConvertItemToText(value, len, "\n", 0, &text, &textLen, FALSE), NOERROR);
  EXPECT_EQ(std::string(static_cast<char*>(OSLockObject(text)), textLen), "First line\nSecond");
  OSMemFree(text);
  std::vector<WORD> sigs;
  auto walk = [](const BYTE*, WORD sig, DWORD, void* c) -> STATUS {
    static_cast<std::vector<WORD>*>(c)->push_back(sig);
    return NOERROR;
  };
  ASSERT_EQ(EnumCompositeBuffer(value, len, walk, &sigs), NOERROR);
  EXPECT_EQ(sigs, (std::vector<WORD>{0xFF82, 0x81, 0x83, 0xFF85, 0x81, 0x83, 0xFF85}));
  // A record that runs past the end, or is shorter than its header, gives a status.
  for (std::string bad : {std::string("\x85\xFF\x40\x00", 4), std::string("\x85\xFF\x02\x00", 4),
                          std::string("\x99\x00\x05\x00\x00\x00", 6), std::string("\x81", 1)}) {
    sigs.clear();
    EXPECT_EQ(EnumCompositeRecords(reinterpret_cast<const BYTE*>(bad.data()), DWORD(bad.size()), walk, &sigs),
              ERR_INVALID_ITEM);
  }
  // Mail readers see the body as text; the records travel through a CD file.
  char body[64];
  WORD bodyLen;
  MailGetMessageItem(h, MAIL_BODY_ITEM_NUM, body, sizeof body, &bodyLen);
  EXPECT_EQ(std::string(body, bodyLen), "First line\r\nSecond");
  std::string cd = tqtest::HomePath(GetParam() ? "body-memory.cd" : "body-file.cd");
  ASSERT_EQ(NSFItemCDToFile(h, "Body", cd.c_str()), NOERROR);
  EXPECT_EQ(NSFItemCDToFile(h, "Body", cd.c_str()), ERR_FILE_EXISTS);
  sigs.clear();
  ASSERT_EQ(EnumCompositeFile(cd.c_str(), walk, &sigs), NOERROR);
  EXPECT_EQ(sigs.size(), 7u);
  NSFNoteClose(h);
  NSFDbClose(db);
}

TEST_P(Databases, AttachmentsAreSavedAndExtractedExclusively) {
  DBHANDLE db = fx::Database("files.nsf");
  std::string src = tqtest::HomePath("report.txt");
  std::ofstream(src) << "attached bytes";
  NOTEHANDLE h;
  NSFNoteCreate(db, &h);
  ASSERT_EQ(NSFNoteAttachFile(h, "$FILE", 5, src.c_str(), "../../evil/name.txt", 0x000F), NOERROR);
  ASSERT_EQ(NSFNoteUpdate(h, 0), NOERROR);
  NOTEID id;
  NSFNoteGetInfo(h, _NOTE_ID, &id);
  NSFNoteClose(h);
  ASSERT_EQ(NSFNoteOpen(db, id, 0, &h), NOERROR);
  BLOCKID item;
  char name[256];
  DWORD size;
  ASSERT_TRUE(MailGetMessageAttachmentInfo(h, 0, &item, name, &size, nullptr, nullptr, nullptr, nullptr));
  EXPECT_STREQ(name, "name.txt");  // only the base name is kept
  EXPECT_EQ(size, 14u);
  std::string out = tqtest::HomePath(GetParam() ? "out-memory.txt" : "out-file.txt");
  ASSERT_EQ(NSFNoteExtractFile(h, item, out.c_str(), nullptr), NOERROR);
  EXPECT_EQ(tqtest::ReadFile(out), "attached bytes");
  EXPECT_EQ(NSFNoteExtractFile(h, item, out.c_str(), nullptr), ERR_FILE_EXISTS);
  EXPECT_EQ(NSFNoteAttachFile(h, "$FILE", 5, tqtest::HomePath("missing").c_str(), nullptr, 0), ERR_FILE_IO);
  ASSERT_EQ(NSFNoteDetachFile(h, item), NOERROR);
  EXPECT_FALSE(MailGetMessageAttachmentInfo(h, 0, &item, name, &size, nullptr, nullptr, nullptr, nullptr));
  NSFNoteClose(h);
  NSFDbClose(db);
}

TEST_P(Databases, InjectedFailuresChangeNothing) {
  DBHANDLE db = fx::Database("faults.nsf");
  NOTEHANDLE h;
  NSFNoteCreate(db, &h);
  NSFItemSetText(h, "Subject", "x", 1);
  test::FailCall("NSFNoteUpdate", 1);
  int saves = test::SaveCount();
  EXPECT_EQ(NSFNoteUpdate(h, 0), ERR_INJECTED);
  NOTEID id = 1;
  NSFNoteGetInfo(h, _NOTE_ID, &id);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(test::SaveCount(), saves);
  EXPECT_EQ(NSFNoteUpdate(h, 0), NOERROR);
  NSFNoteGetInfo(h, _NOTE_ID, &id);
  EXPECT_EQ(id, 4u);
  NSFNoteClose(h);
  test::FailCall("NSFDbOpen", 2, ERR_DB_IO);
  DBHANDLE other;
  ASSERT_EQ(NSFDbOpen("faults.nsf", &other), NOERROR);
  EXPECT_EQ(NSFDbOpen("faults.nsf", &other + 0), ERR_DB_IO);
  EXPECT_GE(test::CallCount("NSFDbOpen"), 3);
  NSFDbClose(db);
}

// Opening a note writes nothing at once, but every use, read and write is
// counted: seen through another handle on the file, and after the handle closes.
TEST_P(Databases, UsesReadsAndWritesAreAllCounted) {
  DBHANDLE db = fx::Database("usage.nsf");
  ASSERT_NE(db, 0u);
  NOTEID id = fx::Document(db, {{"N", 1.0}});
  DBHANDLE other;
  ASSERT_EQ(NSFDbOpen("usage.nsf", &other), NOERROR);
  DBACTIVITY start, a;
  ASSERT_EQ(NSFDbGetUserActivity(other, 0, &start, nullptr, nullptr), NOERROR);
  for (int i = 0; i < 3; ++i) {
    NOTEHANDLE note;
    ASSERT_EQ(NSFNoteOpen(db, id, 0, &note), NOERROR);
    NSFNoteClose(note);
  }
  ASSERT_EQ(NSFDbGetUserActivity(other, 0, &a, nullptr, nullptr), NOERROR);
  EXPECT_EQ(a.Reads - start.Reads, 3u);
  DBHANDLE third;
  ASSERT_EQ(NSFDbOpen("usage.nsf", &third), NOERROR);
  NOTEHANDLE note;
  ASSERT_EQ(NSFNoteOpen(third, id, 0, &note), NOERROR);
  double two = 2;
  ASSERT_EQ(NSFItemSetNumber(note, "N", &two), NOERROR);
  ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  NSFNoteClose(note);
  ASSERT_EQ(NSFDbClose(third), NOERROR);
  ASSERT_EQ(NSFDbClose(db), NOERROR);
  ASSERT_EQ(NSFDbGetUserActivity(other, 0, &a, nullptr, nullptr), NOERROR);
  EXPECT_EQ(a.Reads - start.Reads, 4u);
  EXPECT_EQ(a.Writes - start.Writes, 1u);
  EXPECT_EQ(a.Uses - start.Uses, 1u);
  NSFDbClose(other);
}

INSTANTIATE_TEST_SUITE_P(Backends, Databases, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Memory" : "File"; });

class Files : public NotesTest {};

TEST_F(Files, AFileThatIsNotADatabaseAndPathsOutsideAreRefused) {
  std::string data = tqtest::HomePath("notes/data");
  fs::create_directories(data);
  std::ofstream(data + "/junk.nsf") << "this is not a database file at all";
  DBHANDLE db;
  EXPECT_EQ(NSFDbOpen("junk.nsf", &db), ERR_DB_FORMAT);
  EXPECT_EQ(NSFDbOpen("nope.nsf", &db), ERR_FILE_NOT_FOUND);
  EXPECT_EQ(NSFDbOpen("Unknown!!x.nsf", &db), ERR_NO_PATH_TO_SERVER);
  fs::create_directories(tqtest::HomePath("notes/servers/Srv1"));
  EXPECT_EQ(NSFDbOpen("Srv1!!../../data/junk.nsf", &db), ERR_PATH_OUTSIDE);
  EXPECT_EQ(NSFDbOpen("Srv1!!/etc/passwd", &db), ERR_PATH_OUTSIDE);
  // A case-insensitive match is opened when no file has the exact name.
  ASSERT_NE(fx::Database("Mixed.NSF"), 0u);
  EXPECT_EQ(NSFDbOpen("mixed.nsf", &db), NOERROR);
  char path[256];
  NSFDbPathGet(db, path, sizeof path);
  EXPECT_STREQ(path, "Mixed.NSF");
}

// A directory listing gives every database below it with its current title,
// whether the file is at rest or a handle has a commit in its log, and skips
// what is not a database, without leaving anything beside the files it read.
TEST_F(Files, ADirectoryListingGivesEachDatabaseWithItsCurrentTitle) {
  std::string dir = tqtest::HomePath("notes/data/list");
  // At rest: its log folded into the file and removed, as a copied file is.
  auto make = [&](const std::string& path, const std::string& title) {
    DBHANDLE db = fx::Database(path, title);
    ASSERT_NE(db, 0u);
    NSFDbClose(db);
    sqlite3* sql = nullptr;
    ASSERT_EQ(sqlite3_open(tqtest::HomePath("notes/data/" + path).c_str(), &sql), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(sql, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(sql);
    ASSERT_FALSE(fs::exists(tqtest::HomePath("notes/data/" + path + "-wal")));
  };
  make("list/plain.nsf", "Plain");
  make("list/untitled.nsf", "");
  make("list/sub/deep.nsf", "Deep");
  make("list/50% off?#1.nsf", "Odd name");
  make("list/renamed.nsf", "Old title");
  auto retitle = [](DBHANDLE db, const char* title) {
    char info[NSF_INFO_SIZE] = {};
    ASSERT_EQ(NSFDbInfoGet(db, info), NOERROR);
    NSFDbInfoModify(info, INFOPARSE_TITLE, title);
    ASSERT_EQ(NSFDbInfoSet(db, info), NOERROR);
  };
  DBHANDLE db = 0;
  ASSERT_EQ(NSFDbOpen("list/renamed.nsf", &db), NOERROR);
  retitle(db, "Renamed");
  NSFDbClose(db);  // the new title stays in the short log left beside the file
  // Kept open over the listing: its new title is in its log, not yet in the file.
  DBHANDLE open = fx::Database("list/open.nsf", "Before");
  ASSERT_NE(open, 0u);
  retitle(open, "After");
  std::ofstream(dir + "/readme.txt") << "not a database name";
  std::ofstream(dir + "/junk.nsf") << "this is not a database file at all";
  std::ofstream(dir + "/empty.nsf");
  fs::create_directories(dir + "/folder.nsf");
  {
    sqlite3* other = nullptr;  // another program's SQLite file
    ASSERT_EQ(sqlite3_open((dir + "/other.nsf").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "CREATE TABLE t(x); INSERT INTO t VALUES(1)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
  }
  auto list = [](void* c, const SEARCH_MATCH*, const void* summary) -> STATUS {
    const BYTE* v;
    WORD len, type;
    std::string p, t;
    if (NSFLocateSummaryValuePtr(summary, "$Path", &v, &len, &type)) p.assign(reinterpret_cast<const char*>(v), len);
    if (NSFLocateSummaryValuePtr(summary, "$TITLE", &v, &len, &type)) t.assign(reinterpret_cast<const char*>(v), len);
    static_cast<std::vector<std::string>*>(c)->push_back(p + "=" + t);
    return NOERROR;
  };
  DBHANDLE handle = 0;
  ASSERT_EQ(NSFDbOpen("list", &handle), NOERROR);
  std::vector<std::string> found;
  ASSERT_EQ(NSFSearch(handle, 0, nullptr, SEARCH_FILETYPE | SEARCH_SUMMARY, FILE_DBANY | FILE_RECURSE, nullptr, list,
                      &found, nullptr),
            NOERROR);
  EXPECT_EQ(found, (std::vector<std::string>{"list/50% off?#1.nsf=Odd name", "list/open.nsf=After",
                                             "list/plain.nsf=Plain", "list/renamed.nsf=Renamed",
                                             "list/sub/deep.nsf=Deep", "list/untitled.nsf="}));
  NSFDbClose(handle);
  NSFDbClose(open);
  for (const char* f : {"plain.nsf", "sub/deep.nsf", "junk.nsf", "empty.nsf", "other.nsf"}) {
    EXPECT_FALSE(fs::exists(dir + "/" + f + "-wal")) << f;
    EXPECT_FALSE(fs::exists(dir + "/" + f + "-shm")) << f;
  }
  EXPECT_EQ(fs::file_size(dir + "/empty.nsf"), 0u);
}

// A file written before design notes had an index of their own still finds
// its forms and default form, and gets the index when it is opened.
TEST_F(Files, AFileWithoutTheDesignIndexFindsItsFormsAndGetsTheIndex) {
  DBHANDLE db = fx::Database("older.nsf");
  ASSERT_NE(db, 0u);
  ASSERT_NE(fx::Form(db, "Order", {}), 0u);
  for (int i = 0; i < 3; ++i) fx::Document(db, {{"Form", std::string("Order")}, {"N", double(i)}});
  NSFDbClose(db);
  std::string file = tqtest::HomePath("notes/data/older.nsf");
  auto indexCount = [&] {
    sqlite3* sql = nullptr;
    EXPECT_EQ(sqlite3_open(file.c_str(), &sql), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(sql, "SELECT count(*) FROM sqlite_master WHERE name='notes_design'", -1, &st, nullptr);
    int n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
    sqlite3_finalize(st);
    sqlite3_close(sql);
    return n;
  };
  ASSERT_EQ(indexCount(), 1);
  {
    sqlite3* sql = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &sql), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(sql, "DROP INDEX notes_design", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(sql);
  }
  ASSERT_EQ(indexCount(), 0);
  ASSERT_EQ(NSFDbOpen("older.nsf", &db), NOERROR);
  EXPECT_EQ(indexCount(), 1);
  NOTEID form = 0;
  EXPECT_EQ(NIFFindDesignNote(db, "order", NOTE_CLASS_FORM, &form), NOERROR);
  EXPECT_NE(form, 0u);
  EXPECT_EQ(NIFFindDesignNote(db, "Missing", NOTE_CLASS_FORM, &form), ERR_NOT_FOUND);
  NSFDbClose(db);
}

TEST_F(Files, ServerDatabasesEnforceTheAcl) {
  ASSERT_EQ(OSSetEnvironmentVariable("UserName", "CN=Jane Doe/O=Acme"), NOERROR);
  fs::create_directories(tqtest::HomePath("notes/servers/Srv1"));
  DBHANDLE db = fx::Database("Srv1/Acme!!acl.nsf");
  ASSERT_NE(db, 0u);
  NOTEID doc = fx::Document(db, {{"Subject", std::string("x")}});
  ASSERT_NE(doc, 0u);
  auto setLevel = [&](WORD level) {
    DBHANDLE m;
    ASSERT_EQ(NSFDbOpen("Srv1!!acl.nsf", &m), NOERROR);
    DHANDLE acl;
    ASSERT_EQ(NSFDbReadACL(m, &acl), NOERROR);
    ASSERT_EQ(ACLAddEntry(acl, "Jane Doe/Acme", level, nullptr, 0), NOERROR);
    ASSERT_EQ(NSFDbStoreACL(m, acl, 0, 0), NOERROR);
    OSMemFree(acl);
    NSFDbClose(m);
  };
  NSFDbClose(db);
  setLevel(ACL_LEVEL_EDITOR);
  ASSERT_EQ(NSFDbOpen("Srv1!!acl.nsf", &db), NOERROR);
  STATUS s;
  EXPECT_EQ(fx::View(db, "V", "", {}, {}, 2, &s), 0u);
  EXPECT_EQ(s, ERR_NOACCESS);  // an Editor cannot change design
  EXPECT_NE(fx::Document(db, {{"Subject", std::string("y")}}), 0u);
  DHANDLE acl;
  ASSERT_EQ(NSFDbReadACL(db, &acl), NOERROR);
  EXPECT_EQ(NSFDbStoreACL(db, acl, 0, 0), ERR_NOACCESS);
  // Editor handles still manage the ACL only through a manager; put the reader level in directly.
  OSMemFree(acl);
  NSFDbClose(db);
  // Back to manager through a names list the ACL still knows (the default entry cannot: it is Editor).
  // Reader: reads but cannot write.
  {
    // The database file is local storage too: open it by its local path to change the ACL.
    DBHANDLE local;
    ASSERT_EQ(NSFDbOpen(tqtest::HomePath("notes/servers/Srv1/acl.nsf").c_str(), &local), NOERROR);
    DHANDLE a;
    NSFDbReadACL(local, &a);
    ACLAddEntry(a, "CN=Jane Doe/O=Acme", ACL_LEVEL_READER, nullptr, 0);
    ASSERT_EQ(NSFDbStoreACL(local, a, 0, 0), NOERROR);
    OSMemFree(a);
    NSFDbClose(local);
  }
  ASSERT_EQ(NSFDbOpen("Srv1!!acl.nsf", &db), NOERROR);
  NOTEHANDLE h;
  ASSERT_EQ(NSFNoteOpen(db, doc, 0, &h), NOERROR);
  NSFItemSetText(h, "Subject", "changed", 7);
  EXPECT_EQ(NSFNoteUpdate(h, 0), ERR_NOACCESS);
  NSFNoteClose(h);
  EXPECT_EQ(NSFNoteDelete(db, doc, 0), ERR_NOACCESS);
  EXPECT_EQ(fx::Document(db, {{"Subject", std::string("z")}}), 0u);  // a reader cannot create documents either
  NSFDbClose(db);
}

// A process that saves, reads and closes leaves its changes and its counts to
// the next process, and one session after another on the same file adds up.
TEST_F(Files, SavesAndCountsOfEndedProcessesAreSeenByTheNext) {
  DBHANDLE db = fx::Database("handover.nsf");
  ASSERT_NE(db, 0u);
  NOTEID first = fx::Document(db, {{"Tag", std::string("parent")}});
  DBACTIVITY start;
  ASSERT_EQ(NSFDbGetUserActivity(db, 0, &start, nullptr, nullptr), NOERROR);
  NSFDbClose(db);
  for (int k = 0; k < 2; ++k) {
    pid_t pid = fork();
    if (pid == 0) {
      DBHANDLE mine;
      if (NSFDbOpen("handover.nsf", &mine)) _exit(2);
      for (int i = 0; i < 2; ++i) {
        NOTEHANDLE note;
        if (NSFNoteOpen(mine, first, 0, &note)) _exit(3);
        NSFNoteClose(note);
      }
      if (!fx::Document(mine, {{"Tag", "child" + std::to_string(k)}})) _exit(4);
      if (NSFDbClose(mine)) _exit(5);
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << k;
  }
  ASSERT_EQ(NSFDbOpen("handover.nsf", &db), NOERROR);
  DBACTIVITY a;
  ASSERT_EQ(NSFDbGetUserActivity(db, 0, &a, nullptr, nullptr), NOERROR);
  EXPECT_EQ(a.Uses - start.Uses, 3u);  // two children and this open
  EXPECT_EQ(a.Reads - start.Reads, 4u);
  EXPECT_EQ(a.Writes - start.Writes, 2u);
  std::vector<std::string> seen;
  for (NOTEID id : Modified(db, TIMEDATE{}, nullptr)) {
    NOTEHANDLE note;
    ASSERT_EQ(NSFNoteOpen(db, id, 0, &note), NOERROR);
    char tag[32] = {0};
    NSFItemGetText(note, "Tag", tag, sizeof tag);
    seen.push_back(tag);
    NSFNoteClose(note);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"parent", "child0", "child1"}));
  NSFDbClose(db);
}

// Saves whose log frames are written together survive the end of their
// process without a close, even when the log's index must be rebuilt from
// the frames themselves (as after a restart): a note of several megabytes
// (its frames written in several pieces) and the small notes before it all
// read back whole.
TEST_F(Files, SavesOfAProcessThatEndsWithoutClosingSurviveARebuiltLog) {
  DBHANDLE db = fx::Database("spill.nsf");
  ASSERT_NE(db, 0u);
  ASSERT_NE(fx::Document(db, {{"Tag", std::string("before")}}), 0u);
  NSFDbClose(db);
  constexpr int kItems = 80, kItemBytes = 60000;
  auto itemText = [](int i) { return std::string(kItemBytes, char('a' + i % 26)); };
  int ids[2];
  ASSERT_EQ(pipe(ids), 0);
  pid_t pid = fork();
  if (pid == 0) {
    DBHANDLE mine;
    if (NSFDbOpen("spill.nsf", &mine)) _exit(2);
    for (int k = 0; k < 3; ++k)
      if (!fx::Document(mine, {{"Tag", "after" + std::to_string(k)}})) _exit(6);
    NOTEHANDLE note;
    if (NSFNoteCreate(mine, &note)) _exit(3);
    for (int i = 0; i < kItems; ++i) {
      std::string name = "Part" + std::to_string(i), text = itemText(i);
      if (NSFItemAppend(note, 0, name.data(), WORD(name.size()), TYPE_TEXT, text.data(), DWORD(text.size())))
        _exit(4);
    }
    if (NSFNoteUpdate(note, 0)) _exit(5);
    NOTEID big = 0;
    NSFNoteGetInfo(note, _NOTE_ID, &big);
    if (write(ids[1], &big, sizeof big) != sizeof big) _exit(7);
    _exit(0);  // no close: nothing is folded into the file or flushed at the end
  }
  close(ids[1]);
  NOTEID big = 0;
  ASSERT_EQ(read(ids[0], &big, sizeof big), ssize_t(sizeof big));
  close(ids[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << WEXITSTATUS(status);
  // Without the shared index the next opener reads the log frame by frame,
  // checking each one's checksum, and keeps only whole commits.
  fs::remove(tqtest::HomePath("notes/data/spill.nsf-shm"));
  ASSERT_EQ(NSFDbOpen("spill.nsf", &db), NOERROR);
  NOTEHANDLE note;
  ASSERT_EQ(NSFNoteOpen(db, big, 0, &note), NOERROR);
  for (int i = 0; i < kItems; i += 7) {
    std::string name = "Part" + std::to_string(i);
    BLOCKID item, value;
    WORD type = 0;
    DWORD len = 0;
    ASSERT_EQ(NSFItemInfo(note, name.data(), WORD(name.size()), &item, &type, &value, &len), NOERROR) << name;
    const char* bytes = static_cast<const char*>(OSLockBlock(value));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(bytes + 2, len - 2), itemText(i)) << name;
    OSUnlockBlock(value);
  }
  NSFNoteClose(note);
  std::set<std::string> tags;
  for (NOTEID id : Modified(db, TIMEDATE{}, nullptr)) {
    char tag[32] = {0};
    ASSERT_EQ(NSFNoteOpen(db, id, 0, &note), NOERROR);
    NSFItemGetText(note, "Tag", tag, sizeof tag);
    NSFNoteClose(note);
    if (tag[0]) tags.insert(tag);
  }
  EXPECT_EQ(tags, (std::set<std::string>{"before", "after0", "after1", "after2"}));
  NSFDbClose(db);
}

TEST_F(Files, ChangesOfTwoProcessesInOneSecondAreAllReturnedOnce) {
  test::PinClock(Local(2024, 6, 1, 8, 0, 0));
  DBHANDLE db = fx::Database("shared.nsf");
  NOTEID first = fx::Document(db, {{"N", 0.0}});
  TIMEDATE u0;
  EXPECT_EQ(Modified(db, TIMEDATE{}, &u0), std::vector<NOTEID>{first});
  NSFDbClose(db);
  std::vector<pid_t> kids;
  for (int k = 0; k < 2; ++k) {
    pid_t pid = fork();
    if (pid == 0) {
      DBHANDLE mine;
      if (NSFDbOpen("shared.nsf", &mine)) _exit(2);
      for (int i = 0; i < 20; ++i) {
        if (!fx::Document(mine, {{"N", double(i)}})) _exit(3);
        if (i == 10) {
          DHANDLE t;
          TIMEDATE until;
          NSFDbGetModifiedNoteTable(mine, NOTE_CLASS_ALL, TIMEDATE{}, &until, &t);
        }
      }
      _exit(0);
    }
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ASSERT_EQ(NSFDbOpen("shared.nsf", &db), NOERROR);
  auto ids = Modified(db, u0, nullptr);
  EXPECT_EQ(ids.size(), 40u);
  std::set<NOTEID> unique(ids.begin(), ids.end());
  EXPECT_EQ(unique.size(), 40u);
  EXPECT_FALSE(unique.count(first));
  NSFDbClose(db);
}

std::multiset<std::string> Tags(DBHANDLE db) {
  std::multiset<std::string> tags;
  for (NOTEID id : Modified(db, TIMEDATE{}, nullptr)) {
    NOTEHANDLE note;
    char tag[32] = {0};
    if (NSFNoteOpen(db, id, 0, &note)) continue;
    NSFItemGetText(note, "Tag", tag, sizeof tag);
    NSFNoteClose(note);
    if (tag[0]) tags.insert(tag);
  }
  return tags;
}

// Two processes that create the same database at once: one makes it, the
// other is told it exists and opens it ("open or create"), and what both
// save is in the one file.
TEST_F(Files, OfTwoCreatesAtOnceOneMakesTheFileAndTheOtherIsToldItExists) {
  for (int round = 0; round < 8; ++round) {
    std::string name = "race" + std::to_string(round) + ".nsf";
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> kids;
    for (int k = 0; k < 2; ++k) {
      pid_t pid = fork();
      if (pid == 0) {
        close(go[1]);
        char c;
        if (read(go[0], &c, 1) != 0) _exit(2);  // both start when the pipe closes
        STATUS s = NSFDbCreate(name.c_str(), 0xFF01, FALSE);
        if (s != NOERROR && s != ERR_FILE_EXISTS) _exit(3);
        DBHANDLE mine;
        if (NSFDbOpen(name.c_str(), &mine)) _exit(4);
        if (!fx::Document(mine, {{"Tag", "kid" + std::to_string(k)}})) _exit(5);
        NSFDbClose(mine);
        _exit(s == NOERROR ? 10 : 11);
      }
      kids.push_back(pid);
    }
    close(go[0]);
    close(go[1]);
    std::multiset<int> codes;
    for (pid_t pid : kids) {
      int status = 0;
      waitpid(pid, &status, 0);
      codes.insert(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    EXPECT_EQ(codes, (std::multiset<int>{10, 11})) << round;
    DBHANDLE db;
    ASSERT_EQ(NSFDbOpen(name.c_str(), &db), NOERROR);
    EXPECT_EQ(Tags(db), (std::multiset<std::string>{"kid0", "kid1"})) << round;
    NSFDbClose(db);
  }
  // Nothing of the builds is left beside the databases.
  for (const auto& e : fs::directory_iterator(tqtest::HomePath("notes/data")))
    EXPECT_EQ(e.path().filename().string().find(".creating."), std::string::npos) << e.path();
}

// A create without overwrite of a database that is open, with saves still
// only in its log, refuses and leaves the log alone; a create over a name
// whose file is gone removes the log and index the file left, which would
// otherwise be read into the new one.
TEST_F(Files, ACreateNeverTakesTheLogOfAnExistingFile) {
  DBHANDLE db = fx::Database("busy.nsf");
  ASSERT_NE(db, 0u);
  ASSERT_NE(fx::Document(db, {{"Tag", std::string("in the log")}}), 0u);
  std::string file = tqtest::HomePath("notes/data/busy.nsf");
  ASSERT_TRUE(fs::exists(file + "-wal"));
  auto logSize = fs::file_size(file + "-wal");
  EXPECT_EQ(NSFDbCreate("busy.nsf", 0xFF01, FALSE), ERR_FILE_EXISTS);
  ASSERT_TRUE(fs::exists(file + "-wal"));
  EXPECT_EQ(fs::file_size(file + "-wal"), logSize);
  ASSERT_NE(fx::Document(db, {{"Tag", std::string("after")}}), 0u);
  EXPECT_EQ(Tags(db), (std::multiset<std::string>{"in the log", "after"}));
  NSFDbClose(db);

  // A process that ends without closing leaves its log; then the file goes.
  pid_t pid = fork();
  if (pid == 0) {
    DBHANDLE mine;
    if (NSFDbOpen("busy.nsf", &mine) || !fx::Document(mine, {{"Tag", std::string("left")}})) _exit(2);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(fs::exists(file + "-wal"));
  fs::remove(file);
  ASSERT_EQ(NSFDbCreate("busy.nsf", 0xFF01, FALSE), NOERROR);
  ASSERT_EQ(NSFDbOpen("busy.nsf", &db), NOERROR);
  EXPECT_TRUE(Tags(db).empty());
  NSFDbClose(db);
}

// New database files, their log and their index have the state directory's
// modes from the start, whatever the process's umask.
TEST_F(Files, NewDatabaseFilesHaveTheStateDirectorysModes) {
  auto modeOf = [](const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
  };
  for (mode_t mask : {mode_t(0), mode_t(022), mode_t(077)}) {
    SCOPED_TRACE(mask);
    mode_t was = ::umask(mask);
    std::string name = "modes" + std::to_string(mask) + ".nsf";
    std::string file = tqtest::HomePath("notes/data/" + name);
    EXPECT_EQ(NSFDbCreate(name.c_str(), 0xFF01, FALSE), NOERROR);
    EXPECT_EQ(modeOf(file), 0640u);
    DBHANDLE db;
    ASSERT_EQ(NSFDbOpen(name.c_str(), &db), NOERROR);
    ASSERT_NE(fx::Document(db, {{"Tag", std::string("x")}}), 0u);
    EXPECT_EQ(modeOf(file + "-wal"), 0640u);
    EXPECT_EQ(modeOf(file + "-shm"), 0640u);
    NSFDbClose(db);
    EXPECT_EQ(NSFDbCreate(name.c_str(), 0xFF01, TRUE), NOERROR);  // a replaced file too
    EXPECT_EQ(modeOf(file), 0640u);
    ::umask(was);
  }
}

// A server's paths are confined by where they lead: symbolic links inside
// its directory to a file or a folder outside it (or to nowhere) are outside
// for opening, creating and listing, while a link to a file inside is not.
TEST_F(Files, ServerPathsAreConfinedByTheirRealPath) {
  std::string srv = tqtest::HomePath("notes/servers/Srv1");
  fs::create_directories(srv);
  DBHANDLE db = fx::Database("secret.nsf");
  ASSERT_NE(db, 0u);
  NSFDbClose(db);
  ASSERT_EQ(NSFDbCreate("Srv1!!real.nsf", 0xFF01, FALSE), NOERROR);
  fs::create_symlink("../../data/secret.nsf", srv + "/link.nsf");
  fs::create_directory_symlink("../../data", srv + "/sub");
  fs::create_symlink(tqtest::HomePath("nowhere/made.nsf"), srv + "/dangling.nsf");
  fs::create_symlink("real.nsf", srv + "/inside.nsf");
  for (const char* path : {"Srv1!!link.nsf", "Srv1!!LINK.NSF", "Srv1!!sub/secret.nsf", "Srv1!!dangling.nsf"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(NSFDbOpen(path, &db), ERR_PATH_OUTSIDE);
    EXPECT_EQ(NSFDbCreate(path, 0xFF01, TRUE), ERR_PATH_OUTSIDE);
  }
  EXPECT_EQ(NSFDbCreate("Srv1!!sub/new.nsf", 0xFF01, FALSE), ERR_PATH_OUTSIDE);
  EXPECT_FALSE(fs::exists(tqtest::HomePath("notes/data/new.nsf")));
  EXPECT_FALSE(fs::exists(tqtest::HomePath("nowhere")));
  ASSERT_EQ(NSFDbOpen("Srv1!!inside.nsf", &db), NOERROR);
  NSFDbClose(db);
  ASSERT_EQ(NSFDbOpen("Srv1!!", &db), NOERROR);
  std::vector<std::string> found;
  auto list = [](void* c, const SEARCH_MATCH*, const void* summary) -> STATUS {
    char p[256] = {};
    const BYTE* v;
    WORD len, type;
    if (NSFLocateSummaryValuePtr(summary, "$Path", &v, &len, &type)) std::memcpy(p, v, len);
    static_cast<std::vector<std::string>*>(c)->push_back(p);
    return NOERROR;
  };
  ASSERT_EQ(NSFSearch(db, 0, nullptr, SEARCH_FILETYPE | SEARCH_SUMMARY, 0x6004, nullptr, list, &found, nullptr),
            NOERROR);
  std::set<std::string> listed(found.begin(), found.end());
  EXPECT_TRUE(listed.count("inside.nsf") && listed.count("real.nsf"));
  for (const auto& p : found) EXPECT_TRUE(p != "link.nsf" && p.rfind("sub/", 0) != 0) << p;
  NSFDbClose(db);
  // Local paths are the local user's own: an absolute path anywhere opens.
  ASSERT_EQ(NSFDbOpen((srv + "/link.nsf").c_str(), &db), NOERROR);
  NSFDbClose(db);
}

}  // namespace
}  // namespace notestest
