// Stores: the stores table, special and receive folders, folder trees with
// collisions and deletes, entry ids from outside, and other users' mailboxes.
#include <sqlite3.h>

#include <cstring>
#include <fstream>

#include "platform/mapi/extended/tests/mapix_test.h"

namespace mapixtests {
namespace {

// Checks what a logged-on session and its stores return through the MAPI interfaces, comparing
// results and error codes with fixed expectations. Tests start from the store that Store() or
// OpenSpecial() yields, walk or change its folders, and read the outcome back through Names(),
// GetText() and GetBin(). Tests needing other stores write a new profile or store file with the fx
// helpers first, and do so before they log on to it. MailboxTest adds two server mailboxes and
// opens them by entry id. The damage test alters stored data underneath the layer and expects an
// error instead of values.
class StoreTest : public MapixTest {};

// Passes no column set, so the indexes below depend on the default column order of the hierarchy
// table: the name in column 1, the depth as a LONG in column 5. Depths are appended to the
// caller's vector, one per name returned. The checks are EXPECT because ASSERT cannot be used in a
// function that returns a value.
std::vector<std::string> Names(IMAPIFolder* folder, ULONG flags, std::vector<LONG>* depths = nullptr) {
  Ref<IMAPITable> table;
  EXPECT_EQ(folder->GetHierarchyTable(flags, table.put()), S_OK);
  SRowSet* rows = nullptr;
  EXPECT_EQ(HrQueryAllRows(table.get(), nullptr, nullptr, nullptr, 0, &rows), S_OK);
  std::vector<std::string> out;
  for (ULONG k = 0; k < rows->cRows; ++k) {
    out.push_back(rows->aRow[k].lpProps[1].Value.lpszA);
    if (depths) depths->push_back(rows->aRow[k].lpProps[5].Value.l);
  }
  FreeProws(rows);
  return out;
}

TEST_F(StoreTest, StoresTableDescribesTheProfileStores) {
  Ref<IMAPITable> table;
  ASSERT_EQ(Logon()->GetMsgStoresTable(0, table.put()), S_OK);
  SRowSet* rows = nullptr;
  ASSERT_EQ(HrQueryAllRows(table.get(), nullptr, nullptr, nullptr, 0, &rows), S_OK);
  // Must stop the test on failure, since rows 0 and 1 are both indexed below.
  ASSERT_EQ(rows->cRows, 2u);
  const SPropValue* p = rows->aRow[0].lpProps;
  EXPECT_EQ(p[0].ulPropTag, PR_ENTRYID);
  EXPECT_EQ(p[0].Value.bin.cb, 29u);
  EXPECT_STREQ(p[1].Value.lpszA, "Mailbox - Jane Doe");
  EXPECT_EQ(p[2].Value.b, 1);
  const BYTE privateUid[16] = {0x54, 0x94, 0xA1, 0xC0, 0x29, 0x7F, 0x10, 0x1B,
                               0xA5, 0x87, 0x08, 0x00, 0x2B, 0x2A, 0x25, 0x17};
  // The length is asserted first so that memcmp cannot run past a shorter value.
  ASSERT_EQ(p[3].Value.bin.cb, 16u);
  EXPECT_EQ(std::memcmp(p[3].Value.bin.lpb, privateUid, 16), 0);
  EXPECT_EQ(p[4].Value.l, 1);
  EXPECT_EQ(p[5].Value.b, 1);
  // Column 4 separates the two stores: 1 in the first row, 0 in the second.
  EXPECT_EQ(rows->aRow[1].lpProps[4].Value.l, 0);
  FreeProws(rows);
}

TEST_F(StoreTest, NewPrivateStoreHasItsSpecialAndReceiveFolders) {
  Ref<IMAPIFolder> ipm(OpenSpecial(PR_IPM_SUBTREE_ENTRYID));
  EXPECT_EQ(GetText(ipm.get(), PR_DISPLAY_NAME), "Top of Information Store");
  // Compares the order as well as the names; other tests rely on these four being the starting
  // children, and on new folders coming after them.
  EXPECT_EQ(Names(ipm.get(), 0), (std::vector<std::string>{"Inbox", "Outbox", "Deleted Items", "Sent Items"}));
  struct { ULONG tag; const char* name; } special[] = {
      {PR_IPM_OUTBOX_ENTRYID, "Outbox"}, {PR_IPM_WASTEBASKET_ENTRYID, "Deleted Items"},
      {PR_IPM_SENTMAIL_ENTRYID, "Sent Items"}, {PR_VIEWS_ENTRYID, "Views"},
      {PR_COMMON_VIEWS_ENTRYID, "Common Views"}, {PR_FINDER_ENTRYID, "Finder"}};
  for (auto& s : special) {
    Ref<IMAPIFolder> f(OpenSpecial(s.tag));
    EXPECT_EQ(GetText(f.get(), PR_DISPLAY_NAME), s.name);
  }
  SPropValue* v = nullptr;
  // A private store has no favorites folder, and asking for one is reported as not found. The
  // public store further down does have it.
  EXPECT_EQ(HrGetOneProp(Store(), PR_IPM_FAVORITES_ENTRYID, &v), MAPI_E_NOT_FOUND);
  // Receive folders: the longest registered prefix at dots, ignoring case.
  ULONG cb = 0;
  ENTRYID* eid = nullptr;
  char* explicitClass = nullptr;
  Arg cls("ipm.note.custom");
  ASSERT_EQ(Store()->GetReceiveFolder(cls.get(), 0, &cb, &eid, &explicitClass), S_OK);
  // Neither "ipm.note.custom" nor "ipm.note" is registered in a new store, so the search shortens
  // the class twice and ends at "ipm", which leads to the Inbox.
  EXPECT_STREQ(explicitClass, "ipm");
  ULONG type = 0;
  IUnknown* obj = nullptr;
  ASSERT_EQ(Store()->OpenEntry(cb, eid, nullptr, 0, &type, &obj), S_OK);
  // A static cast does no checking, so it holds only because the receive folder's entry id opens a
  // folder.
  Ref<IMAPIFolder> inbox(static_cast<IMAPIFolder*>(obj));
  EXPECT_EQ(GetText(inbox.get(), PR_DISPLAY_NAME), "Inbox");
  // The entry id and the class string are separate allocations owned by the caller, so each is
  // freed by itself.
  MAPIFreeBuffer(eid);
  MAPIFreeBuffer(explicitClass);
  // Opened read-only (flags 0): no changes.
  SPropValue name = Str(PR_COMMENT, "x");
  EXPECT_EQ(inbox->SetProps(1, &name, nullptr), E_ACCESSDENIED);
}

TEST_F(StoreTest, PublicAndPersonalStoresStartWithTheirRoots) {
  std::string error;
  ASSERT_TRUE(fx::Profile("Office", "", true,
                          {{"Public Folders", "public", "public.db", true}, {"Archive", "personal", "archive.db", false}},
                          {}, {}, false, error));
  // The public store is the profile entry marked true, and it is the one these lookups reach.
  Ref<IMAPIFolder> pub(OpenSpecial(PR_IPM_PUBLIC_FOLDERS_ENTRYID));
  EXPECT_EQ(GetText(pub.get(), PR_DISPLAY_NAME), "IPM_SUBTREE");
  Ref<IMAPIFolder> nonIpm(OpenSpecial(PR_NON_IPM_SUBTREE_ENTRYID));
  EXPECT_EQ(GetText(nonIpm.get(), PR_DISPLAY_NAME), "NON_IPM_SUBTREE");
  Ref<IMAPIFolder> fav(OpenSpecial(PR_IPM_FAVORITES_ENTRYID));
  EXPECT_EQ(GetText(fav.get(), PR_DISPLAY_NAME), "Favorites");
  void* mgr = nullptr;
  // The private store answers this same query in MailboxTest::Create; a public store does not
  // offer the interface.
  EXPECT_EQ(Store()->QueryInterface(IID_IExchangeManageStore, &mgr), E_NOINTERFACE);
}

TEST_F(StoreTest, FolderTreesWithCollisionsAndDeletes) {
  Ref<IMAPIFolder> ipm(OpenSpecial(PR_IPM_SUBTREE_ENTRYID));
  Ref<IMAPIFolder> projects, again, sub;
  Arg name("Projects"), upper("PROJECTS"), empty(""), child("2024");
  ASSERT_EQ(ipm->CreateFolder(FOLDER_GENERIC, name.get(), nullptr, nullptr, 0, projects.put()), S_OK);
  // Names collide regardless of case: "PROJECTS" meets the existing "Projects".
  EXPECT_EQ(ipm->CreateFolder(FOLDER_GENERIC, upper.get(), nullptr, nullptr, 0, again.put()), MAPI_E_COLLISION);
  MAPIERROR* err = nullptr;
  ASSERT_EQ(ipm->GetLastError(MAPI_E_COLLISION, 0, &err), S_OK);
  // The message quotes the name as the caller asked for it, not the spelling already stored.
  EXPECT_STREQ(err->lpszError, "Folder \"PROJECTS\" already exists");
  EXPECT_STREQ(err->lpszComponent, "Message store");
  MAPIFreeBuffer(err);
  // With OPEN_IF_EXISTS the same call opens the folder it collided with. The equal entry ids below
  // show that no second folder was made.
  ASSERT_EQ(ipm->CreateFolder(FOLDER_GENERIC, upper.get(), nullptr, nullptr, OPEN_IF_EXISTS, again.put()), S_OK);
  EXPECT_EQ(GetBin(again.get(), PR_ENTRYID), GetBin(projects.get(), PR_ENTRYID));
  EXPECT_EQ(ipm->CreateFolder(FOLDER_GENERIC, empty.get(), nullptr, nullptr, 0, sub.put()), E_INVALIDARG);
  EXPECT_EQ(ipm->CreateFolder(FOLDER_SEARCH, child.get(), nullptr, nullptr, 0, sub.put()), MAPI_E_NO_SUPPORT);
  ASSERT_EQ(projects->CreateFolder(FOLDER_GENERIC, child.get(), nullptr, nullptr, 0, sub.put()), S_OK);
  EXPECT_EQ(GetBin(sub.get(), PR_PARENT_ENTRYID), GetBin(projects.get(), PR_ENTRYID));

  std::vector<LONG> depths;
  // CONVENIENT_DEPTH lists the whole subtree in one table. Depth counts from the folder asked, so
  // its children are 1 and "2024", inside "Projects", is 2.
  EXPECT_EQ(Names(ipm.get(), CONVENIENT_DEPTH, &depths),
            (std::vector<std::string>{"Inbox", "Outbox", "Deleted Items", "Sent Items", "Projects", "2024"}));
  EXPECT_EQ(depths, (std::vector<LONG>{1, 1, 1, 1, 1, 2}));
  EXPECT_EQ(GetLong(projects.get(), PR_SUBFOLDERS), 1);

  // Renaming onto a sibling's name is a collision; the folder keeps its name.
  Ref<IMAPIFolder> inbox(OpenSpecial(PR_IPM_SUBTREE_ENTRYID));
  SPropValue rename = Str(PR_DISPLAY_NAME, "inbox");
  SPropProblemArray* problems = nullptr;
  // SetProps succeeds as a whole even though its only property was refused. The failure shows up
  // only in the problem array, so the return code alone would hide it.
  ASSERT_EQ(projects->SetProps(1, &rename, &problems), S_OK);
  ASSERT_NE(problems, nullptr);
  EXPECT_EQ(problems->aProblem[0].scode, MAPI_E_COLLISION);
  MAPIFreeBuffer(problems);
  EXPECT_EQ(GetText(projects.get(), PR_DISPLAY_NAME), "Projects");

  // A folder with subfolders or messages is deleted only when asked to.
  std::string eid = GetBin(projects.get(), PR_ENTRYID);
  auto* e = reinterpret_cast<const ENTRYID*>(eid.data());
  // No flags are given and "Projects" still holds "2024", so the delete is refused.
  EXPECT_EQ(ipm->DeleteFolder(29, e, 0, nullptr, 0), MAPI_E_HAS_FOLDERS);
  Ref<IMessage> msg;
  // The message goes into "2024", not into "Projects" itself. DEL_FOLDERS alone is then still
  // refused, which shows that the check for messages reaches down into subfolders.
  ASSERT_EQ(sub->CreateMessage(nullptr, 0, msg.put()), S_OK);
  ASSERT_EQ(msg->SaveChanges(0), S_OK);
  EXPECT_EQ(ipm->DeleteFolder(29, e, 0, nullptr, DEL_FOLDERS), MAPI_E_HAS_MESSAGES);
  EXPECT_EQ(ipm->DeleteFolder(29, e, 0, nullptr, DEL_FOLDERS | DEL_MESSAGES), S_OK);
  // Back to the four standard folders: the whole "Projects" tree went with the one call.
  EXPECT_EQ(Names(ipm.get(), 0).size(), 4u);
  // The id is still well formed, so the answer is not found, not an invalid entry id.
  EXPECT_EQ(ipm->DeleteFolder(29, e, 0, nullptr, DEL_FOLDERS | DEL_MESSAGES), MAPI_E_NOT_FOUND);
}

TEST_F(StoreTest, CreateFolderFaultChangesNothing) {
  Ref<IMAPIFolder> ipm(OpenSpecial(PR_IPM_SUBTREE_ENTRYID));
  // Arms a fault for the next CreateFolder call only; the one after it runs normally.
  mapixtest::FailCall("IMAPIFolder::CreateFolder", 1, MAPI_E_NOT_ENOUGH_DISK);
  Ref<IMAPIFolder> f;
  Arg name("Projects");
  EXPECT_EQ(ipm->CreateFolder(FOLDER_GENERIC, name.get(), nullptr, nullptr, 0, f.put()), MAPI_E_NOT_ENOUGH_DISK);
  EXPECT_EQ(Names(ipm.get(), 0).size(), 4u);
  // Repeats the name without OPEN_IF_EXISTS. Had the failed call left a folder behind, this would
  // return MAPI_E_COLLISION instead of S_OK.
  EXPECT_EQ(ipm->CreateFolder(FOLDER_GENERIC, name.get(), nullptr, nullptr, 0, f.put()), S_OK);
}

// An entry id here has 29 bytes: 4 flag bytes, the 16-byte store uid from offset 4, the kind at
// offset 20 and a 64-bit object id in the last 8. Each case spoils one part or states a wrong
// length, and both the store and the session must refuse it.
TEST_F(StoreTest, MalformedEntryIdsAreRefused) {
  std::string good = GetBin(Store(), PR_IPM_SUBTREE_ENTRYID);
  ASSERT_EQ(good.size(), 29u);
  std::string foreign = good;
  // Offset 5 lies within the uid, so the id keeps its shape but no longer names this store.
  foreign[5] ^= 0x55;  // another store's uid
  std::string flagged = good;
  flagged[0] = 1;
  std::string badKind = good;
  badKind[20] = 9;
  std::string abKind = good;
  // Kind 4 is refused here just like the kind 9 above.
  abKind[20] = 4;
  struct Case {
    std::string bytes;
    ULONG cb;
  } cases[] = {{good, 28}, {good, 30}, {good, 0xFFFFFFFF}, {foreign, 29}, {flagged, 29}, {badKind, 29}, {abKind, 29}};
  for (const Case& c : cases) {
    // The padding makes the buffer 37 bytes, so the case that claims 30 still points at memory the
    // test owns. The 0xFFFFFFFF case has no such cover: its length has to be rejected before that
    // many bytes are read.
    std::string buffer = c.bytes + std::string(8, '\0');
    ULONG type = 0;
    IUnknown* obj = nullptr;
    EXPECT_EQ(Store()->OpenEntry(c.cb, reinterpret_cast<const ENTRYID*>(buffer.data()), nullptr, 0, &type, &obj),
              MAPI_E_INVALID_ENTRYID);
    // On failure the out pointer stays null, so a caller has nothing to release.
    EXPECT_EQ(obj, nullptr);
    Ref<IMsgStore> s;
    EXPECT_EQ(Logon()->OpenMsgStore(0, c.cb, reinterpret_cast<const ENTRYID*>(buffer.data()), nullptr, 0, s.put()),
              MAPI_E_INVALID_ENTRYID);
  }
  ULONG equal = 0;
  EXPECT_EQ(Logon()->CompareEntryIDs(29, reinterpret_cast<const ENTRYID*>(good.data()), 29,
                                     reinterpret_cast<const ENTRYID*>(good.data()), 0, &equal), S_OK);
  EXPECT_EQ(equal, 1u);
  // A length of 3 is an error, not merely an unequal result, even though the other id is good.
  EXPECT_EQ(Logon()->CompareEntryIDs(29, reinterpret_cast<const ENTRYID*>(good.data()), 3,
                                     reinterpret_cast<const ENTRYID*>(good.data()), 0, &equal), MAPI_E_INVALID_ENTRYID);
}

TEST_F(StoreTest, SessionOpenEntryReachesStoreObjects) {
  std::string eid = GetBin(Store(), PR_IPM_OUTBOX_ENTRYID);
  ULONG type = 0;
  IUnknown* obj = nullptr;
  // The session is given only the id, without naming a store, and still reaches the folder in the
  // store the id belongs to.
  ASSERT_EQ(Logon()->OpenEntry(29, reinterpret_cast<const ENTRYID*>(eid.data()), &IID_IMAPIFolder, MAPI_BEST_ACCESS,
                               &type, &obj), S_OK);
  EXPECT_EQ(type, MAPI_FOLDER);
  Ref<IMAPIFolder> f(static_cast<IMAPIFolder*>(obj));
  EXPECT_EQ(GetText(f.get(), PR_DISPLAY_NAME), "Outbox");
  void* p = nullptr;
  EXPECT_EQ(f->QueryInterface(IID_IMessage, &p), E_NOINTERFACE);
  // The id is valid but names a folder, so asking for it as a message fails on the interface
  // rather than on the id.
  EXPECT_EQ(Logon()->OpenEntry(29, reinterpret_cast<const ENTRYID*>(eid.data()), &IID_IMessage, 0, &type, &obj),
            E_NOINTERFACE);
}

// Sets up one server with two mailboxes, each a distinguished name tied to a store file, so that
// tests can ask for another user's mailbox as well as the profile's own.
class MailboxTest : public MapixTest {
 protected:
  // The base SetUp runs first, before the fx calls. Only bsmith.db gets an extra folder, and that
  // folder later proves which of the two files was opened.
  void SetUp() override {
    MapixTest::SetUp();
    std::string error;
    ASSERT_TRUE(fx::Mailbox(kServer, "/o=Acme/ou=Site/cn=Recipients/cn=jdoe", "jane.db", error)) << error;
    ASSERT_TRUE(fx::Mailbox(kServer, "/o=Acme/ou=Site/cn=Recipients/cn=bsmith", "bsmith.db", error)) << error;
    ASSERT_TRUE(fx::Store("bsmith.db", "private", {"Top of Information Store\\Bob's Folder"}, {}, {}, error)) << error;
  }
  // Writes a profile for Jane with or without the admin right, asks her store for the entry id of
  // the given mailbox, and returns that call's result. When it succeeds and opened is given, the
  // id is also used to open the mailbox, so the id itself is tested too.
  HRESULT Create(bool admin, const char* server, const char* mailbox, ULONG flags, Ref<IMsgStore>* opened = nullptr) {
    std::string error;
    EXPECT_TRUE(fx::Profile("Office", "", true, {{"Mailbox - Jane Doe", "private", "jane.db", true}},
                            {"Jane Doe", "/o=Acme/ou=Site/cn=Recipients/cn=jdoe", "EX", ""}, {}, admin, error));
    // Both references were opened under the former profile. They are dropped before Store() is
    // called, so that the request is made under the admin setting just written.
    session.reset();
    store.reset();
    Ref<IExchangeManageStore> manage;
    EXPECT_EQ(Store()->QueryInterface(IID_IExchangeManageStore, reinterpret_cast<void**>(manage.put())), S_OK);
    Arg s(server), m(mailbox);
    ULONG cb = 0;
    ENTRYID* eid = nullptr;
    HRESULT hr = manage->CreateStoreEntryID(s.get(), m.get(), flags, &cb, &eid);
    if (SUCCEEDED(hr) && opened) {
      EXPECT_EQ(Logon()->OpenMsgStore(0, cb, eid, nullptr, 0xB1, opened->put()), S_OK);
    }
    // Freed only after OpenMsgStore has used the id, and on the failure path as well.
    MAPIFreeBuffer(eid);
    return hr;
  }
  static constexpr const char* kServer = "/o=Acme/ou=Site/cn=Configuration/cn=Servers/cn=SRV1/cn=Private Store";
};

TEST_F(MailboxTest, OtherMailboxesNeedTheAdminRight) {
  const char* bob = "/o=Acme/ou=Site/cn=Recipients/cn=bsmith";
  // Access takes both the right in the profile and the flag in the call. This line has the flag
  // without the right, the next one the right without the flag, and both are denied.
  EXPECT_EQ(Create(false, kServer, bob, OPENSTORE_USE_ADMIN_PRIVILEGE), E_ACCESSDENIED);
  EXPECT_EQ(Create(true, kServer, bob, 0), E_ACCESSDENIED);
  EXPECT_EQ(Create(true, kServer, "/o=Acme/ou=Site/cn=Recipients/cn=nobody", OPENSTORE_USE_ADMIN_PRIVILEGE),
            MAPI_E_NOT_FOUND);
  // The mailbox exists, but not on this server, so it counts as not found.
  EXPECT_EQ(Create(true, "/o=Other/cn=Servers/cn=X", bob, OPENSTORE_USE_ADMIN_PRIVILEGE), MAPI_E_NOT_FOUND);
  Ref<IMsgStore> bobs;
  // The mailbox name is matched regardless of case.
  ASSERT_EQ(Create(true, kServer, "/O=ACME/OU=SITE/CN=RECIPIENTS/CN=BSMITH",
                   OPENSTORE_USE_ADMIN_PRIVILEGE | OPENSTORE_TAKE_OWNERSHIP, &bobs), S_OK);
  std::string eid = GetBin(bobs.get(), PR_IPM_SUBTREE_ENTRYID);
  ULONG type = 0;
  IUnknown* obj = nullptr;
  ASSERT_EQ(bobs->OpenEntry(29, reinterpret_cast<const ENTRYID*>(eid.data()), nullptr, 0, &type, &obj), S_OK);
  Ref<IMAPIFolder> ipm(static_cast<IMAPIFolder*>(obj));
  // Only bsmith.db was given this folder, so finding it last, after the standard ones, shows that
  // Bob's store was opened and not Jane's.
  EXPECT_EQ(Names(ipm.get(), 0).back(), "Bob's Folder");
}

TEST_F(MailboxTest, HomeLogonOpensTheIdentitysOwnMailbox) {
  Ref<IMsgStore> own;
  // Works without the admin right, because the mailbox belongs to the profile's own identity.
  ASSERT_EQ(Create(false, kServer, "", OPENSTORE_HOME_LOGON, &own), S_OK);
  // Store() is jane.db and the identity is jdoe, whose mailbox was tied to that file in SetUp;
  // equal ids mean both routes lead to one store.
  EXPECT_EQ(GetBin(own.get(), PR_ENTRYID), GetBin(Store(), PR_ENTRYID));
}

}  // namespace
}  // namespace mapixtests

namespace mapixtests {
namespace {

TEST_F(StoreTest, DamagedStoreFilesAndValuesAreReportedNotRead) {
  // A store file that is not a database.
  std::string error;
  ASSERT_TRUE(fx::Profile("Office", "", true, {{"Broken", "private", "broken.db", true}}, {}, {}, false, error));
  // Opening an ofstream does not create missing directories.
  std::filesystem::create_directories(tqhost::StatePath("mapi/stores"));
  { std::ofstream(tqhost::StatePath("mapi/stores/broken.db")) << std::string(8192, 'x'); }
  Ref<IMAPITable> table;
  // The damage already surfaces when the stores table is asked for, before any row is read.
  ASSERT_EQ(Logon()->GetMsgStoresTable(0, table.put()), MAPI_E_CORRUPT_DATA);
  MAPIERROR* err = nullptr;
  ASSERT_EQ(Logon()->GetLastError(MAPI_E_CORRUPT_DATA, 0, &err), S_OK);
  ASSERT_NE(err, nullptr);
  // The error text must name the store, so that a user with several can tell which one is damaged.
  EXPECT_NE(std::string(err->lpszError).find("Broken"), std::string::npos);
  MAPIFreeBuffer(err);
  // Ends the session on the broken profile, so that the next logon uses the profile written below.
  session->Logoff(0, 0, 0);
  session.reset();

  // A multi-valued value whose stored count runs past its bytes.
  ASSERT_TRUE(fx::Profile("Office", "", true, {{"Mailbox", "private", "jane.db", true}}, {}, {}, false, error));
  ASSERT_TRUE(fx::Store("jane.db", "private", {"Top of Information Store\\Damaged"}, {}, {}, error));
  fx::Prop mv{PROP_TAG(PT_STRING8 | MV_FLAG, 0x6601), {}};
  mv.value.type = PT_STRING8 | MV_FLAG;
  mv.value.mv = {impl::Text("one"), impl::Text("two")};
  // Returns the id of the new message, or 0 on failure. The id is needed twice: to find the stored
  // value in the file and to build an entry id.
  std::int64_t id = fx::Message("jane.db", "Top of Information Store\\Damaged", {mv}, {}, {}, false, error);
  ASSERT_NE(id, 0);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(tqhost::StatePath("mapi/stores/jane.db").c_str(), &db), SQLITE_OK);
  // Replaces the stored value with nine bytes, going around the layer, which would not write such
  // a value itself.
  std::string sql = "UPDATE props SET value=X'FFFFFF7F0300000061' WHERE kind=3 AND object_id=" + std::to_string(id);
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  std::string folder = GetBin(Store(), PR_IPM_SUBTREE_ENTRYID);
  ULONG type = 0;
  IUnknown* obj = nullptr;
  ASSERT_EQ(Store()->OpenEntry(29, reinterpret_cast<const ENTRYID*>(folder.data()), nullptr, 0, &type, &obj), S_OK);
  Ref<IMAPIFolder> ipm(static_cast<IMAPIFolder*>(obj));
  Ref<IMAPIFolder> damaged;
  Arg name("Damaged");
  // OPEN_IF_EXISTS serves as a lookup by name: the folder was made through fx::Store, and its
  // entry id is not at hand.
  ASSERT_EQ(ipm->CreateFolder(FOLDER_GENERIC, name.get(), nullptr, nullptr, OPEN_IF_EXISTS, damaged.put()), S_OK);
  ASSERT_EQ(damaged->GetContentsTable(0, table.put()), S_OK);
  // Names the damaged property as a column, so that reading the rows has to decode it.
  SizedSPropTagArray<1> cols = {1, {PROP_TAG(PT_STRING8 | MV_FLAG, 0x6601)}};
  SRowSet* rows = nullptr;
  EXPECT_EQ(HrQueryAllRows(table.get(), cols.get(), nullptr, nullptr, 0, &rows), MAPI_E_CORRUPT_DATA);
  // The contents table fails, so it cannot supply the message's entry id. It is built by hand from
  // the store's record key as uid, the message kind and the id that fx::Message returned.
  std::string eid = impl::MakeEntryId(reinterpret_cast<const BYTE*>(GetBin(Store(), PR_RECORD_KEY).data()),
                                      impl::Kind::Message, static_cast<std::uint64_t>(id));
  EXPECT_EQ(Store()->OpenEntry(29, reinterpret_cast<const ENTRYID*>(eid.data()), nullptr, 0, &type, &obj),
            MAPI_E_CORRUPT_DATA);
}

}  // namespace
}  // namespace mapixtests
