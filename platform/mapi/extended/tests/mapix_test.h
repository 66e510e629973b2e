// What the tests of the extended layer share: a fixture that initialises the
// layer over a fresh profile and private store, checks that every object was
// released, and small helpers to build values and read properties.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "platform/mapi/extended/fixtures.h"
#include "platform/mapi/extended/mapix.h"
#include "platform/mapi/extended/mapixif.h"
#include "platform/mapi/extended/mapixtest.h"

namespace mapixtests {

using namespace tqmapix;
using impl::Ref;

// A writable copy of a text, for arguments the layer may wipe.
struct Arg {
  explicit Arg(std::string s) : text(std::move(s)) { text.push_back('\0'); }
  char* get() { return text.data(); }
  std::string text;
};

inline SPropValue Str(ULONG tag, const char* s) {
  SPropValue v{};
  v.ulPropTag = tag;
  v.Value.lpszA = const_cast<char*>(s);
  return v;
}
inline SPropValue Num(ULONG tag, LONG n) {
  SPropValue v{};
  v.ulPropTag = tag;
  v.Value.l = n;
  return v;
}
inline SPropValue Binary(ULONG tag, std::string& bytes) {
  SPropValue v{};
  v.ulPropTag = tag;
  v.Value.bin.cb = static_cast<ULONG>(bytes.size());
  v.Value.bin.lpb = reinterpret_cast<BYTE*>(bytes.data());
  return v;
}

// The text value of a property ("" when missing or of another type).
inline std::string GetText(IMAPIProp* obj, ULONG tag) {
  SPropValue* v = nullptr;
  if (FAILED(HrGetOneProp(obj, tag, &v))) return "";
  std::string out = PROP_TYPE(v->ulPropTag) == PT_STRING8 ? v->Value.lpszA : "";
  MAPIFreeBuffer(v);
  return out;
}
inline std::string GetBin(IMAPIProp* obj, ULONG tag) {
  SPropValue* v = nullptr;
  if (FAILED(HrGetOneProp(obj, tag, &v))) return "";
  std::string out(reinterpret_cast<char*>(v->Value.bin.lpb), v->Value.bin.cb);
  MAPIFreeBuffer(v);
  return out;
}
inline LONG GetLong(IMAPIProp* obj, ULONG tag, LONG missing = -1) {
  SPropValue* v = nullptr;
  if (FAILED(HrGetOneProp(obj, tag, &v))) return missing;
  LONG out = v->Value.l;
  MAPIFreeBuffer(v);
  return out;
}

// Changes one property of a message through a session of its own, as another
// program would, and saves it with `saveFlags`; `andThen` runs on the saved
// message before it is released.
inline void SaveThroughAnotherSession(const std::string& eid, SPropValue value, ULONG saveFlags = 0,
                                      const std::function<void(IMessage*)>& andThen = nullptr) {
  Ref<IMAPISession> other;
  Arg name("Office");
  ASSERT_EQ(MAPILogonEx(0, name.get(), nullptr, MAPI_EXTENDED | MAPI_NEW_SESSION, other.put()), S_OK);
  ULONG type = 0;
  IUnknown* obj = nullptr;
  ASSERT_EQ(other->OpenEntry(static_cast<ULONG>(eid.size()), reinterpret_cast<const ENTRYID*>(eid.data()), nullptr,
                             MAPI_MODIFY, &type, &obj),
            S_OK);
  Ref<IMessage> message(static_cast<IMessage*>(obj));
  ASSERT_EQ(message->SetProps(1, &value, nullptr), S_OK);
  ASSERT_EQ(message->SaveChanges(saveFlags), S_OK);
  if (andThen) andThen(message.get());
  message.reset();
  other->Logoff(0, 0, 0);
}

class MapixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mapixtest::Reset();
    std::filesystem::remove_all(tqhost::StatePath("mapi"));
    baseline = mapixtest::LiveObjects();
    ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
    std::string error;
    ASSERT_TRUE(fx::Profile("Office", "", true,
                            {{"Mailbox - Jane Doe", "private", "jane.db", true}, {"Public Folders", "public", "public.db", false}},
                            {"Jane Doe", "/o=Acme/ou=Site/cn=Recipients/cn=jdoe", "EX",
                             "/o=Acme/ou=Site/cn=Configuration/cn=Servers/cn=SRV1/cn=MTA"},
                            {{"Ann Lee", "ann@example.com"}, {"Bob Roe", "bob@example.com"}}, false, error))
        << error;
  }
  void TearDown() override {
    store.reset();
    if (session.get()) session->Logoff(0, 0, 0);
    session.reset();
    while (mapixtest::InitCount() > 0) MAPIUninitialize();
    EXPECT_EQ(mapixtest::LiveObjects(), baseline) << "objects were not released";
    mapixtest::Reset();
  }

  IMAPISession* Logon() {
    if (!session.get()) {
      Arg name("Office");
      EXPECT_EQ(MAPILogonEx(0, name.get(), nullptr, MAPI_EXTENDED | MAPI_NO_MAIL, session.put()), S_OK);
    }
    return session.get();
  }

  // The default store of the profile.
  IMsgStore* Store() {
    if (store.get()) return store.get();
    Ref<IMAPITable> table;
    EXPECT_EQ(Logon()->GetMsgStoresTable(0, table.put()), S_OK);
    SRowSet* rows = nullptr;
    EXPECT_EQ(HrQueryAllRows(table.get(), nullptr, nullptr, nullptr, 0, &rows), S_OK);
    for (ULONG k = 0; k < rows->cRows; ++k)
      if (rows->aRow[k].lpProps[2].Value.b) {
        const SBinary& eid = rows->aRow[k].lpProps[0].Value.bin;
        EXPECT_EQ(Logon()->OpenMsgStore(0, eid.cb, reinterpret_cast<ENTRYID*>(eid.lpb), nullptr, MDB_WRITE,
                                        store.put()),
                  S_OK);
      }
    FreeProws(rows);
    return store.get();
  }

  // A folder of the default store by its entry-id property on the store.
  IMAPIFolder* OpenSpecial(ULONG tag) {
    std::string eid = GetBin(Store(), tag);
    ULONG type = 0;
    IUnknown* obj = nullptr;
    EXPECT_EQ(Store()->OpenEntry(static_cast<ULONG>(eid.size()), reinterpret_cast<const ENTRYID*>(eid.data()),
                                 nullptr, MAPI_MODIFY, &type, &obj),
              S_OK);
    EXPECT_EQ(type, MAPI_FOLDER);
    return static_cast<IMAPIFolder*>(obj);
  }

  // A folder of that name under the top of the information store, made when
  // it is not there yet.
  IMAPIFolder* OpenIpmFolder(const char* name) {
    Ref<IMAPIFolder> ipm(OpenSpecial(PR_IPM_SUBTREE_ENTRYID));
    IMAPIFolder* folder = nullptr;
    Arg arg(name);
    EXPECT_EQ(ipm->CreateFolder(FOLDER_GENERIC, arg.get(), nullptr, nullptr, OPEN_IF_EXISTS, &folder), S_OK);
    return folder;
  }

  long baseline = 0;
  Ref<IMAPISession> session;
  Ref<IMsgStore> store;
};

}  // namespace mapixtests
