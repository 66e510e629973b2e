// Initialisation, logon to named and default profiles, passwords, logoff,
// the profile table, error texts, and profile lines kept for other versions.
#include <fstream>

#include "platform/mapi/extended/tests/mapix_test.h"
#include "platform/mapi/profiles.h"
#include "testsupport/tq_test_env.h"

namespace mapixtests {
namespace {

// These tests log on through MAPILogonEx and read or rewrite the profiles file behind it. Each one
// starts with the layer initialised once and two profiles on disk: Office, the default without a
// password, from the base fixture, and Locked, with a password, added here. Try reduces a logon to
// its result code, while tests that need live objects use the session and store of the base
// fixture. The base set-up has to run first, because it deletes the state directory that holds the
// profiles.
class LogonTest : public MapixTest {
 protected:
  void SetUp() override {
    MapixTest::SetUp();
    std::string error;
    ASSERT_TRUE(fx::Profile("Locked", "s3cret-pw", false, {}, {}, {}, false, error)) << error;
  }
  HRESULT Try(const char* profile, const char* password, ULONG flags) {
    // A std::string can't be built from a null pointer, so an empty text stands in here and the
    // call below passes the null itself.
    Arg p(profile ? profile : ""), w(password ? password : "");
    Ref<IMAPISession> s;
    return MAPILogonEx(0, profile ? p.get() : nullptr, password ? w.get() : nullptr, flags, s.put());
  }
};

TEST_F(LogonTest, PicksProfilesAndChecksPasswords) {
  struct Case {
    const char* profile;
    const char* password;
    ULONG flags;
    HRESULT expected;
  } cases[] = {
      {"Office", nullptr, 0, S_OK},                          // no password: any is taken
      {"office", "anything", MAPI_EXTENDED, S_OK},           // names ignore case
      {"", nullptr, MAPI_USE_DEFAULT, S_OK},                 // the default profile
      {nullptr, nullptr, MAPI_USE_DEFAULT | MAPI_LOGON_UI, S_OK},
      {"", nullptr, 0, MAPI_E_LOGON_FAILED},                 // no name and no default flag: no dialog to ask
      {"Nobody", nullptr, 0, MAPI_E_LOGON_FAILED},
      {"Locked", "s3cret-pw", MAPI_NEW_SESSION | MAPI_EXPLICIT_PROFILE, S_OK},
      {"Locked", "s3cret-PW", 0, MAPI_E_LOGON_FAILED},
      {"Locked", "", 0, MAPI_E_LOGON_FAILED},
      {"Locked", nullptr, 0, MAPI_E_LOGON_FAILED},           // null counts as empty
      {"Locked", "s3cret-pw-and-more", 0, MAPI_E_LOGON_FAILED},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the streamed text tells which row it
  // was.
  for (const Case& c : cases)
    EXPECT_EQ(Try(c.profile, c.password, c.flags), c.expected)
        << (c.profile ? c.profile : "(null)") << " / " << (c.password ? c.password : "(null)");
}

TEST_F(LogonTest, NoDefaultProfileFails) {
  std::string error;
  // Writes Office again with its default flag off. Locked was not made a default either, so no
  // profile is left for MAPI_USE_DEFAULT.
  ASSERT_TRUE(fx::Profile("Office", "", false, {}, {}, {}, false, error));
  EXPECT_EQ(Try("", nullptr, MAPI_USE_DEFAULT), MAPI_E_LOGON_FAILED);
}

TEST_F(LogonTest, InitialisationIsCounted) {
  // The fixture has initialised once already, so this makes the count 2. The first uninitialise
  // leaves 1 and logon still works; the second leaves 0 and logon is refused.
  ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
  EXPECT_EQ(mapixtest::InitCount(), 2);
  MAPIUninitialize();
  EXPECT_EQ(Try("Office", nullptr, 0), S_OK);
  MAPIUninitialize();
  EXPECT_EQ(Try("Office", nullptr, 0), MAPI_E_NOT_INITIALIZED);
  // Starting again from zero works too, this time with an explicit flags structure. TearDown
  // undoes the remaining count.
  MAPIINIT_0 init{0, MAPI_NT_SERVICE | MAPI_MULTITHREAD_NOTIFICATIONS};
  EXPECT_EQ(MAPIInitialize(&init), S_OK);
  EXPECT_EQ(Try("Office", nullptr, 0), S_OK);
}

TEST_F(LogonTest, ObjectsOfAnEndedSessionAreInvalid) {
  // Opening this folder also logs on and opens the default store, so a session, a store and a
  // folder all exist before the logoff.
  Ref<IMAPIFolder> inbox(OpenSpecial(PR_IPM_SUBTREE_ENTRYID));
  ASSERT_EQ(session->Logoff(0, 0, 0), S_OK);
  Ref<IMAPITable> table;
  EXPECT_EQ(session->GetMsgStoresTable(0, table.put()), MAPI_E_INVALID_OBJECT);
  EXPECT_EQ(inbox->GetContentsTable(0, table.put()), MAPI_E_INVALID_OBJECT);
  SPropValue* v = nullptr;
  EXPECT_EQ(HrGetOneProp(store.get(), PR_DISPLAY_NAME, &v), MAPI_E_INVALID_OBJECT);
}

TEST_F(LogonTest, CallsAfterUninitialiseAreRefused) {
  Logon();
  // The session was not logged off, so the error is about the initialise count and not
  // MAPI_E_INVALID_OBJECT.
  MAPIUninitialize();
  Ref<IMAPITable> table;
  EXPECT_EQ(session->GetMsgStoresTable(0, table.put()), MAPI_E_NOT_INITIALIZED);
}

TEST_F(LogonTest, PasswordIsWipedAndNeverLogged) {
  // Logging has to be on before the logon, or the search through the calls below would prove
  // nothing.
  mapixtest::CallLog(true);
  Arg name("Locked"), password("s3cret-pw");
  Ref<IMAPISession> s;
  ASSERT_EQ(MAPILogonEx(0, name.get(), password.get(), 0, s.put()), S_OK);
  // The layer overwrites the caller's own buffer, which is why the password is passed as a
  // writable Arg.
  EXPECT_EQ(std::string(password.get()).find("s3cret"), std::string::npos);
  for (const std::string& line : mapixtest::Calls()) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
  // Nor is it in the profile file.
  EXPECT_EQ(tqtest::ReadFile(tqmapi::ProfilesPath()).find("s3cret"), std::string::npos);
}

TEST_F(LogonTest, FaultHookFailsTheLogon) {
  // The count starts at the hook: the first logon passes, the second gets the error, and the third
  // passes again.
  mapixtest::FailCall("MAPILogonEx", 2, MAPI_E_USER_CANCEL);
  EXPECT_EQ(Try("Office", nullptr, 0), S_OK);
  EXPECT_EQ(Try("Office", nullptr, 0), MAPI_E_USER_CANCEL);
  EXPECT_EQ(Try("Office", nullptr, 0), S_OK);
}

TEST_F(LogonTest, ProfileTableListsProfilesInFileOrder) {
  Ref<IProfAdmin> admin;
  ASSERT_EQ(MAPIAdminProfiles(0, admin.put()), S_OK);
  Ref<IMAPITable> table;
  ASSERT_EQ(admin->GetProfileTable(0, table.put()), S_OK);
  SRowSet* rows = nullptr;
  ASSERT_EQ(HrQueryAllRows(table.get(), nullptr, nullptr, nullptr, 0, &rows), S_OK);
  // Office comes first because the base fixture wrote it before SetUp added Locked.
  ASSERT_EQ(rows->cRows, 2u);
  EXPECT_EQ(rows->aRow[0].lpProps[0].ulPropTag, PR_DISPLAY_NAME);
  EXPECT_STREQ(rows->aRow[0].lpProps[0].Value.lpszA, "Office");
  EXPECT_EQ(rows->aRow[0].lpProps[1].ulPropTag, PR_DEFAULT_PROFILE);
  EXPECT_EQ(rows->aRow[0].lpProps[1].Value.b, 1);
  EXPECT_STREQ(rows->aRow[1].lpProps[0].Value.lpszA, "Locked");
  EXPECT_EQ(rows->aRow[1].lpProps[1].Value.b, 0);
  FreeProws(rows);
  Arg name("New");
  EXPECT_EQ(admin->CreateProfile(name.get(), nullptr, 0, 0), MAPI_E_NO_SUPPORT);
  MAPIERROR* err = nullptr;
  ASSERT_EQ(admin->GetLastError(MAPI_E_NO_SUPPORT, 0, &err), S_OK);
  ASSERT_NE(err, nullptr);
  EXPECT_STREQ(err->lpszComponent, "Profile");
  EXPECT_EQ(err->ulVersion, 0u);
  MAPIFreeBuffer(err);
  // The error text belongs to the last failed result. Asking about another code succeeds but gives
  // null, so there is nothing to free.
  ASSERT_EQ(admin->GetLastError(MAPI_E_NOT_FOUND, 0, &err), S_OK);
  EXPECT_EQ(err, nullptr);
}

TEST_F(LogonTest, UnknownProfileKeysSurviveARewrite) {
  std::string path = tqmapi::ProfilesPath();
  std::string text = tqtest::ReadFile(path);
  auto at = text.find("[Locked]\n");
  ASSERT_NE(at, std::string::npos);
  // "[Locked]\n" is 9 characters long, so the new line lands directly below the section header.
  text.insert(at + 9, "future-key=kept as is\n");
  // The temporary stream closes at the end of this statement, so the text is on disk before
  // UpdateProfiles reads it.
  std::ofstream(path) << text;
  std::string error;
  ASSERT_TRUE(tqmapi::UpdateProfiles([](std::vector<tqmapi::Profile>& all, std::string&) {
    tqmapi::FindProfile(all, "Locked")->senderName = "Changed";
    return true;
  }, error)) << error;
  std::string after = tqtest::ReadFile(path);
  auto locked = after.find("[Locked]\nfuture-key=kept as is\n");
  EXPECT_NE(locked, std::string::npos) << after;
  std::vector<tqmapi::Profile> all;
  // Loads the file again to show that rewriting Locked left the stores and identity of Office
  // intact.
  ASSERT_TRUE(tqmapi::LoadProfiles(all, error));
  const tqmapi::Profile* office = tqmapi::FindProfile(all, "Office");
  ASSERT_EQ(office->stores.size(), 2u);
  EXPECT_EQ(office->stores[0].file, "jane.db");
  EXPECT_TRUE(office->stores[0].isDefault);
  EXPECT_EQ(office->identityAddrType, "EX");
}

TEST_F(LogonTest, StoreLinesThatLeaveTheStoreDirectoryAreRefused) {
  std::string path = tqmapi::ProfilesPath();
  // The leading line break keeps the header on a line of its own. Tabs separate the fields of the
  // store line.
  std::ofstream(path, std::ios::app) << "\n[Evil]\nstore=Bad\tprivate\t../../etc/x.db\t1\n";
  std::vector<tqmapi::Profile> all;
  std::string error;
  // One bad line fails the whole load, including the valid profiles before it.
  EXPECT_FALSE(tqmapi::LoadProfiles(all, error));
  EXPECT_NE(error.find("invalid store line"), std::string::npos);
}

}  // namespace
}  // namespace mapixtests
