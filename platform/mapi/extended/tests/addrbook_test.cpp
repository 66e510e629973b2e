// The address book (containers, mail users, name resolution), the identity,
// the form manager, conversation indexes and the property helpers.
#include <cstring>

#include "platform/mapi/extended/tests/mapix_test.h"
#include "platform/mapi/profiles.h"

namespace mapixtests {
namespace {

// Runs the calls against fixture data and compares the results with values known beforehand.
// AddrBookTest writes a four-person directory before it opens the address book, and lets go of the
// book before the base class tears the session down. The forms test first writes forms into a
// store's folder and then looks them up through the form manager. The conversation index test pins
// the clock so that the stamped bytes can be computed, and the last test copies property values
// within plain memory.
class AddrBookTest : public MapixTest {
 protected:
  void SetUp() override {
    MapixTest::SetUp();
    std::string error;
    ASSERT_TRUE(fx::Gal({{"Jane Doe", "/o=Acme/ou=Site/cn=Recipients/cn=jdoe", "EX", "jane@acme.example"},
                         {"John Smith", "/o=Acme/ou=Site/cn=Recipients/cn=jsmith", "EX", "john@acme.example"},
                         {"Johanna Berg", "/o=Acme/ou=Site/cn=Recipients/cn=jberg", "EX", ""},
                         {"Annette Kolb", "/o=Acme/ou=Site/cn=Recipients/cn=akolb", "EX", ""}},
                        error))
        << error;
    ASSERT_EQ(Logon()->OpenAddressBook(0, nullptr, AB_NO_DIALOG, book.put()), S_OK);
  }
  void TearDown() override {
    book.reset();
    MapixTest::TearDown();
  }
  Ref<IAddrBook> book;
};

// Walks down from the root to one person, using at each step the entry id that the table above
// supplied.
TEST_F(AddrBookTest, RootListsTheDirectoryAndThePersonalBook) {
  ULONG type = 0;
  IUnknown* obj = nullptr;
  // An entry id of length 0 opens the root container.
  ASSERT_EQ(book->OpenEntry(0, nullptr, nullptr, 0, &type, &obj), S_OK);
  EXPECT_EQ(type, MAPI_ABCONT);
  Ref<IABContainer> root(static_cast<IABContainer*>(obj));
  Ref<IMAPITable> table;
  ASSERT_EQ(root->GetHierarchyTable(CONVENIENT_DEPTH | MAPI_DEFERRED_ERRORS, table.put()), S_OK);
  SRowSet* rows = nullptr;
  // No column list is passed, so the fixed indexes below rely on the table's default columns: 0 is
  // the entry id and 1 the display name.
  ASSERT_EQ(HrQueryAllRows(table.get(), nullptr, nullptr, nullptr, 0, &rows), S_OK);
  ASSERT_EQ(rows->cRows, 2u);
  const SPropValue* gal = rows->aRow[0].lpProps;
  EXPECT_STREQ(gal[1].Value.lpszA, "Global Address List");
  const BYTE galProvider[16] = {0xDC, 0xA7, 0x40, 0xC8, 0xC0, 0x42, 0x10, 0x1A,
                                0xB4, 0xB9, 0x08, 0x00, 0x2B, 0x2F, 0xE1, 0x82};
  EXPECT_EQ(std::memcmp(gal[2].Value.bin.lpb, galProvider, 16), 0);
  // The low half of the tag, 0x0003, is PT_LONG, so the value is read from Value.l.
  EXPECT_EQ(gal[3].ulPropTag, 0xFFFD0003u);
  EXPECT_EQ(gal[3].Value.l, 0);
  EXPECT_EQ(gal[4].Value.l, static_cast<LONG>(DT_GLOBAL));
  const SPropValue* pab = rows->aRow[1].lpProps;
  EXPECT_STREQ(pab[1].Value.lpszA, "Personal Address Book");
  // A row without the property has an error value in that column, so the column keeps its index.
  EXPECT_EQ(PROP_TYPE(pab[3].ulPropTag), PT_ERROR);
  // The personal book's entry id is the one GetPAB gives.
  ULONG cb = 0;
  ENTRYID* eid = nullptr;
  ASSERT_EQ(book->GetPAB(&cb, &eid), S_OK);
  // Both ids are compared with their lengths, since a binary id may hold zero bytes that would end
  // a C string.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(eid), cb),
            std::string(reinterpret_cast<char*>(pab[0].Value.bin.lpb), pab[0].Value.bin.cb));
  // Open the directory and list it in its order.
  IUnknown* g = nullptr;
  ASSERT_EQ(book->OpenEntry(gal[0].Value.bin.cb, reinterpret_cast<ENTRYID*>(gal[0].Value.bin.lpb), nullptr, 0, &type, &g), S_OK);
  Ref<IABContainer> galContainer(static_cast<IABContainer*>(g));
  Ref<IMAPITable> contents;
  ASSERT_EQ(galContainer->GetContentsTable(MAPI_DEFERRED_ERRORS, contents.put()), S_OK);
  SRowSet* users = nullptr;
  ASSERT_EQ(HrQueryAllRows(contents.get(), nullptr, nullptr, nullptr, 0, &users), S_OK);
  ASSERT_EQ(users->cRows, 4u);
  // Row 1 is John Smith because the contents keep the order in which SetUp listed the people; a
  // new entry ahead of him would shift this index.
  EXPECT_STREQ(users->aRow[1].lpProps[0].Value.lpszA, "John Smith");
  EXPECT_STREQ(users->aRow[1].lpProps[2].Value.lpszA, "EX");
  IUnknown* u = nullptr;
  // A reference into the row set, so users must not be freed until the entry has been opened.
  const SBinary& ueid = users->aRow[1].lpProps[3].Value.bin;
  ASSERT_EQ(book->OpenEntry(ueid.cb, reinterpret_cast<ENTRYID*>(ueid.lpb), &IID_IMailUser, 0, &type, &u), S_OK);
  EXPECT_EQ(type, MAPI_MAILUSER);
  Ref<IMailUser> user(static_cast<IMailUser*>(u));
  EXPECT_EQ(GetText(user.get(), PR_SMTP_ADDRESS), "john@acme.example");
  FreeProws(users);
  FreeProws(rows);
  MAPIFreeBuffer(eid);
}

// Gives ResolveName five rows with different outcomes, then takes the failing ones away one at a
// time to see the return value change from ambiguous to not found to success.
TEST_F(AddrBookTest, ResolveNameReplacesResolvedRows) {
  // In order: a personal book name in other case, an SMTP address, a prefix of one name, a prefix
  // shared by John Smith and Johanna Berg, and a text that matches nobody.
  const char* texts[] = {"bob roe", "john@acme.example", "Annette", "Joh", "Nobody"};
  void* p = nullptr;
  ASSERT_EQ(MAPIAllocateBuffer(static_cast<ULONG>(CbNewSRowSet(5)), &p), S_OK);
  auto* list = static_cast<ADRLIST*>(p);
  list->cRows = 5;
  for (int k = 0; k < 5; ++k) {
    void* row = nullptr;
    // Each row has a buffer of its own, because ResolveName may replace one row's properties
    // without the others and FreePadrlist frees row by row.
    ASSERT_EQ(MAPIAllocateBuffer(2 * sizeof(SPropValue), &row), S_OK);
    auto* props = static_cast<SPropValue*>(row);
    props[0] = Num(PR_RECIPIENT_TYPE, MAPI_CC);
    void* text = nullptr;
    // The text is linked to the row's buffer, so freeing the row frees the text too.
    MAPIAllocateMore(static_cast<ULONG>(std::strlen(texts[k]) + 1), row, &text);
    std::strcpy(static_cast<char*>(text), texts[k]);
    props[1] = Str(PR_DISPLAY_NAME, static_cast<char*>(text));
    list->aRow[k] = {0, 2, props};
  }
  EXPECT_EQ(book->ResolveName(0, 0, nullptr, list), MAPI_E_AMBIGUOUS_RECIP);  // "Joh" names two people
  // Reads lpProps from the list at each call, since a resolved row may have a new array by then; a
  // pointer kept from before the call could be stale.
  auto prop = [&](int row, ULONG tag) { return PpropFindProp(list->aRow[row].lpProps, list->aRow[row].cValues, tag); };
  ASSERT_NE(prop(0, PR_ENTRYID), nullptr);
  EXPECT_STREQ(prop(0, PR_DISPLAY_NAME)->Value.lpszA, "Bob Roe");  // personal book, exact ignoring case
  EXPECT_STREQ(prop(0, PR_ADDRTYPE)->Value.lpszA, "SMTP");
  EXPECT_EQ(prop(0, PR_RECIPIENT_TYPE)->Value.l, static_cast<LONG>(MAPI_CC));  // kept
  EXPECT_STREQ(prop(1, PR_DISPLAY_NAME)->Value.lpszA, "John Smith");  // by address
  EXPECT_STREQ(prop(1, PR_EMAIL_ADDRESS)->Value.lpszA, "/o=Acme/ou=Site/cn=Recipients/cn=jsmith");
  EXPECT_STREQ(prop(2, PR_DISPLAY_NAME)->Value.lpszA, "Annette Kolb");  // the single prefix match
  // Rows that were not resolved stay without an entry id, and this is how a caller tells them
  // apart.
  EXPECT_EQ(prop(3, PR_ENTRYID), nullptr);
  EXPECT_EQ(prop(4, PR_ENTRYID), nullptr);
  // Without the ambiguous one, the result is not found.
  list->aRow[3].cValues = 0;
  EXPECT_EQ(book->ResolveName(0, 0, nullptr, list), MAPI_E_NOT_FOUND);
  // With the unmatched row emptied and the count cut to 3, just the resolved rows remain and the
  // call succeeds.
  list->aRow[4].cValues = 0;
  list->cRows = 3;
  EXPECT_EQ(book->ResolveName(0, 0, nullptr, list), S_OK);
  // The full count is put back so that FreePadrlist reaches all five row buffers.
  list->cRows = 5;
  FreePadrlist(list);
}

// Opens the identity of two profiles: the fixture's own, which leads to an Exchange user with a
// home MTA, and one that has just a sender, which leads to an SMTP user without one.
TEST_F(AddrBookTest, IdentityUserCarriesTheHomeMta) {
  ULONG cb = 0;
  ENTRYID* eid = nullptr;
  ASSERT_EQ(Logon()->QueryIdentity(&cb, &eid), S_OK);
  EXPECT_EQ(cb, 29u);
  ULONG type = 0;
  IUnknown* obj = nullptr;
  ASSERT_EQ(Logon()->OpenEntry(cb, eid, nullptr, 0, &type, &obj), S_OK);
  EXPECT_EQ(type, MAPI_MAILUSER);
  Ref<IMailUser> me(static_cast<IMailUser*>(obj));
  EXPECT_EQ(GetText(me.get(), PR_DISPLAY_NAME), "Jane Doe");
  EXPECT_EQ(GetText(me.get(), PR_ADDRTYPE), "EX");
  EXPECT_EQ(GetText(me.get(), PR_EMS_AB_HOME_MTA), "/o=Acme/ou=Site/cn=Configuration/cn=Servers/cn=SRV1/cn=MTA");
  // The opened user must report the same entry id that QueryIdentity returned.
  EXPECT_EQ(GetBin(me.get(), PR_ENTRYID), std::string(reinterpret_cast<char*>(eid), cb));
  // Freed here because eid is used again for the second profile's identity.
  MAPIFreeBuffer(eid);
  // A profile without identity keys takes its sender.
  std::string error;
  ASSERT_TRUE(fx::Profile("Plain", "", false, {}, {}, {}, false, error));
  // The sender is filled in before the logon below, so the new session sees it.
  tqmapi::UpdateProfiles([](std::vector<tqmapi::Profile>& all, std::string&) {
    tqmapi::Profile* p = tqmapi::FindProfile(all, "Plain");
    p->senderName = "Rep Lication";
    p->senderAddress = "repl@example.com";
    return true;
  }, error);
  Arg name("Plain");
  Ref<IMAPISession> s;
  ASSERT_EQ(MAPILogonEx(0, name.get(), nullptr, 0, s.put()), S_OK);
  ASSERT_EQ(s->QueryIdentity(&cb, &eid), S_OK);
  ASSERT_EQ(s->OpenEntry(cb, eid, nullptr, 0, &type, &obj), S_OK);
  Ref<IMailUser> plain(static_cast<IMailUser*>(obj));
  EXPECT_EQ(GetText(plain.get(), PR_ADDRTYPE), "SMTP");
  EXPECT_EQ(GetText(plain.get(), PR_EMAIL_ADDRESS), "repl@example.com");
  SPropValue* v = nullptr;
  // The call fails and v stays null, so there is nothing to free.
  EXPECT_EQ(HrGetOneProp(plain.get(), PR_EMS_AB_HOME_MTA, &v), MAPI_E_NOT_FOUND);
  MAPIFreeBuffer(eid);
  // This test opened the second session itself, so it also ends it.
  s->Logoff(0, 0, 0);
}

class FormsTest : public MapixTest {};

// Covers exact and fallback look-up of a message class, the property set of the form found, and
// the removal of a form.
TEST_F(FormsTest, ResolvesClassesAndTheirPropertySets) {
  std::string error;
  ASSERT_TRUE(fx::Store("jane.db", "private", {"Top of Information Store\\Orders"}, {}, {}, error));
  // One property is named by a string and the other by a number, so that both kinds of named
  // property go through the form. The leading 0 and 1 come back as ulFlags.
  fx::FormPropDef region{0, PT_STRING8, PS_PUBLIC_STRINGS, MNID_STRING, 0, "Region", "Sales region"};
  fx::FormPropDef amount{1, PT_DOUBLE, PS_PUBLIC_STRINGS, MNID_ID, 0x8010, "", "Amount"};
  ASSERT_TRUE(fx::FolderForm("jane.db", "Top of Information Store\\Orders", "IPM.Note.Order", {region, amount}, error)) << error;
  ASSERT_TRUE(fx::FolderForm("jane.db", "Top of Information Store\\Orders", "IPM.Note.Other", {}, error)) << error;
  Ref<IMAPIFolder> ipm(OpenSpecial(PR_IPM_SUBTREE_ENTRYID));
  Ref<IMAPIFolder> orders;
  Arg name("Orders");
  // OPEN_IF_EXISTS makes this open the folder that the fixture created instead of failing on the
  // duplicate name.
  ASSERT_EQ(ipm->CreateFolder(FOLDER_GENERIC, name.get(), nullptr, nullptr, OPEN_IF_EXISTS, orders.put()), S_OK);
  Ref<IMAPIFormMgr> mgr;
  ASSERT_EQ(MAPIOpenFormMgr(Logon(), mgr.put()), S_OK);
  struct Case {
    const char* cls;
    ULONG flags;
    HRESULT expected;
    // Null where no form is expected, which skips the class comparison in the loop.
    const char* found;
  } cases[] = {
      {"ipm.note.order", MAPIFORM_EXACTMATCH, S_OK, "ipm.note.order"},
      {"IPM.Note.Order.Rush", MAPIFORM_EXACTMATCH, MAPI_E_NOT_FOUND, nullptr},
      {"IPM.Note.Order.Rush.Today", 0, S_OK, "IPM.Note.Order"},
      {"IPM.Note", 0, MAPI_E_NOT_FOUND, nullptr},
  };
  // An exact match ignores case and reports the class as the caller spelled it. Without that flag,
  // trailing parts may be dropped: IPM.Note.Order.Rush.Today ends at IPM.Note.Order. A look-up
  // never goes down to longer names, so IPM.Note finds nothing.
  for (const Case& c : cases) {
    Arg cls(c.cls);
    // Declared inside the loop, so one case's form cannot pass for the result of the next.
    Ref<IMAPIFormInfo> info;
    EXPECT_EQ(mgr->ResolveMessageClass(cls.get(), c.flags, orders.get(), info.put()), c.expected) << c.cls;
    if (c.found && info.get()) {
      EXPECT_STREQ(info->MessageClass(), c.found);
    }
  }
  Arg cls("IPM.Note.Order");
  Ref<IMAPIFormInfo> info;
  // The same class is not found without a folder, as the form is registered in Orders alone.
  EXPECT_EQ(mgr->ResolveMessageClass(cls.get(), 0, nullptr, info.put()), MAPI_E_NOT_FOUND);
  ASSERT_EQ(mgr->ResolveMessageClass(cls.get(), 0, orders.get(), info.put()), S_OK);
  SMAPIFormPropArray* props = nullptr;
  ASSERT_EQ(info->CalcFormPropSet(0, &props), S_OK);
  ASSERT_EQ(props->cProps, 2u);
  EXPECT_EQ(props->aFormProp[0].nPropType, PT_STRING8);
  EXPECT_EQ(std::u16string(props->aFormProp[0].nmid.Kind.lpwstrName), u"Region");
  EXPECT_STREQ(props->aFormProp[0].pszDisplayName, "Sales region");
  EXPECT_EQ(props->aFormProp[1].nmid.ulKind, MNID_ID);
  EXPECT_EQ(props->aFormProp[1].nmid.Kind.lID, 0x8010);
  EXPECT_EQ(props->aFormProp[1].ulFlags, 1u);
  MAPIFreeBuffer(props);

  Ref<IMAPIFormContainer> container;
  EXPECT_EQ(mgr->OpenFormContainer(HFRMREG_DEFAULT, orders.get(), container.put()), MAPI_E_NO_SUPPORT);
  ASSERT_EQ(mgr->OpenFormContainer(HFRMREG_FOLDER, orders.get(), container.put()), S_OK);
  ASSERT_EQ(container->RemoveForm(cls.get()), S_OK);
  // A second removal finds nothing, which shows that the first one took effect.
  EXPECT_EQ(container->RemoveForm(cls.get()), MAPI_E_NOT_FOUND);
  // Two forms were stored and one was removed, so one associated message is left.
  EXPECT_EQ(GetLong(orders.get(), PR_ASSOC_CONTENT_COUNT), 1);
}

TEST(ConversationIndex, HeaderAndChildBlocks) {
  // There is no fixture class here, so the test calls Reset itself on entry and again at its end.
  mapixtest::Reset();
  // 2026-01-01 00:00:00 UTC as a FILETIME.
  std::uint64_t t0 = 134116128000000000ull;
  mapixtest::PinClock(TicksFileTime(t0));
  ULONG cb = 0;
  BYTE* header = nullptr;
  ASSERT_EQ(ScCreateConversationIndex(0, nullptr, &cb, &header), S_OK);
  ASSERT_EQ(cb, 22u);
  EXPECT_EQ(header[0], 0x01);
  std::uint64_t stamped = 0;
  // Bytes 1 to 5 hold the top 40 bits of the time, highest first, at shifts 56, 48, 40, 32 and 24.
  // The low 24 bits are not stored, hence the mask in the comparison.
  for (int i = 0; i < 5; ++i) stamped |= std::uint64_t(header[1 + i]) << (56 - 8 * i);
  EXPECT_EQ(stamped, t0 & 0xFFFFFFFFFF000000ull);
  // 60000 milliseconds are 600000000 FILETIME units of 100 ns, the amount added to t0 below.
  mapixtest::AdvanceClock(60000);  // one minute later
  BYTE* child = nullptr;
  ULONG childCb = 0;
  ASSERT_EQ(ScCreateConversationIndex(cb, header, &childCb, &child), S_OK);
  // A reply keeps the 22-byte header and adds a block of 5 bytes, 22 + 5 = 27; the reply to the
  // reply has 32.
  ASSERT_EQ(childCb, 27u);
  EXPECT_EQ(std::memcmp(child, header, 22), 0);
  // The first four bytes of the block, highest first: the top bit is the delta code and the other
  // 31 bits are the time difference.
  std::uint32_t field = std::uint32_t(child[22]) << 24 | std::uint32_t(child[23]) << 16 | child[24] << 8 | child[25];
  EXPECT_EQ(field >> 31, 0u);  // delta code 0: the difference fits
  // Measured from the stamped time and not from t0, because the header has lost its low bits and
  // those alone are there to subtract from.
  std::uint64_t diff = (t0 + 600000000ull) - stamped;
  // Dropping 18 bits leaves steps of about 26 ms. One minute is 2288 whole steps, and the time cut
  // from the header can add up to 64 more.
  EXPECT_EQ(field, static_cast<std::uint32_t>(diff >> 18));
  BYTE* grandchild = nullptr;
  ULONG gcCb = 0;
  ASSERT_EQ(ScCreateConversationIndex(childCb, child, &gcCb, &grandchild), S_OK);
  EXPECT_EQ(gcCb, 32u);
  // A valid length is 22 plus a multiple of 5. Lengths 1 and 21 are shorter than a header, and 23
  // and 26 end inside a child block; all four stay within the 27 bytes of child.
  for (ULONG bad : {1u, 21u, 23u, 26u}) {
    BYTE* out = nullptr;
    ULONG n = 0;
    EXPECT_EQ(ScCreateConversationIndex(bad, child, &n, &out), E_INVALIDARG) << bad;
  }
  MAPIFreeBuffer(header);
  MAPIFreeBuffer(child);
  MAPIFreeBuffer(grandchild);
  mapixtest::Reset();
}

// Copies an 8-bit string, a binary and a UTF-16 string into one buffer and checks that the copies
// no longer depend on their sources.
TEST(Helpers, CopiesOfValuesAreSelfContained) {
  std::string bin = "abc";
  char16_t wide[] = u"wide";
  SPropValue values[3] = {Str(PR_SUBJECT, "subject"), Binary(PR_ENTRYID, bin), {PROP_TAG(PT_UNICODE, 0x0070), 0, {}}};
  values[2].Value.lpszW = wide;
  ULONG size = 0;
  ASSERT_EQ(ScCountProps(3, values, &size), S_OK);
  // The buffer is 64 bytes larger than the counted size and filled with 0x7F, so text missing its
  // terminator would not end in a lucky zero.
  std::vector<char> buffer(size + 64, '\x7F');
  ULONG copied = 0;
  ASSERT_EQ(ScCopyProps(3, values, buffer.data(), &copied), S_OK);
  EXPECT_EQ(copied, size);
  auto* copy = reinterpret_cast<SPropValue*>(buffer.data());
  // Changes the source after the copy; a copy that still pointed at it would now read xyz.
  bin = "xyz";
  EXPECT_STREQ(copy[0].Value.lpszA, "subject");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(copy[1].Value.bin.lpb), 3), "abc");
  EXPECT_EQ(std::u16string(copy[2].Value.lpszW), u"wide");
  // These two bounds check that the string pointers lead into the buffer itself: the first not
  // before its start, the last before the counted end.
  EXPECT_GE(copy[0].Value.lpszA, buffer.data());
  EXPECT_LT(copy[2].Value.lpszW, reinterpret_cast<char16_t*>(buffer.data() + size));
  void* root = nullptr;
  ASSERT_EQ(MAPIAllocateBuffer(sizeof(SPropValue), &root), S_OK);
  // The string's memory is linked to root, so the one MAPIFreeBuffer call below releases both.
  ASSERT_EQ(PropCopyMore(static_cast<SPropValue*>(root), &values[0], root), S_OK);
  EXPECT_STREQ(static_cast<SPropValue*>(root)->Value.lpszA, "subject");
  MAPIFreeBuffer(root);
}

}  // namespace
}  // namespace mapixtests
