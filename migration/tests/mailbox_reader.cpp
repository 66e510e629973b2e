// Reading converted mailboxes back, property by property.
#include "migration/tests/mailbox_reader.h"

#include <gtest/gtest.h>

#include "migration/mailboxporter/exwriter.h"
#include "migration/mailboxporter/notesdates.h"
#include "migration/tests/mail_fixture.h"
#include "platform/mapi/extended/internal.h"

using namespace tqmapix;
using tqmapix::impl::Ref;

namespace mboxtest {

namespace {

std::string ReadStream(IMAPIProp* obj, ULONG tag) {
  IUnknown* u = nullptr;
  if (FAILED(obj->OpenProperty(tag, &IID_IStream, STGM_READ, 0, &u))) return {};
  Ref<IStream> s(static_cast<IStream*>(u));
  std::string out;
  char buf[65536];
  for (;;) {
    ULONG got = 0;
    if (FAILED(s->Read(buf, sizeof buf, &got)) || got == 0) break;
    out.append(buf, got);
  }
  return out;
}

std::int64_t Seconds(const FILETIME& ft) {
  std::uint64_t t = (std::uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return mboxporter::FileTimeToUnix(t);
}

void ReadMessage(IMsgStore* store, const SBinary& eid, const std::string& folder, ULONG exchange01, ULONG source,
                 std::vector<StoredMessage>* out) {
  ULONG type = 0;
  IUnknown* u = nullptr;
  ASSERT_EQ(store->OpenEntry(eid.cb, reinterpret_cast<ENTRYID*>(eid.lpb), nullptr, 0, &type, &u), S_OK);
  Ref<IMessage> msg(static_cast<IMessage*>(u));
  StoredMessage m;
  m.folder = folder;
  SizedSPropTagArray<13> tags = {13, {PR_SUBJECT, PR_SENDER_NAME, PR_SENT_REPRESENTING_NAME, PR_MESSAGE_CLASS,
                                      PR_CLIENT_SUBMIT_TIME, PR_DELIVER_TIME, PR_MESSAGE_DELIVERY_TIME, PR_PRIORITY,
                                      PR_IMPORTANCE, PR_MESSAGE_FLAGS, exchange01, source, PR_RTF_IN_SYNC}};
  ULONG n = 0;
  SPropValue* v = nullptr;
  ASSERT_TRUE(SUCCEEDED(msg->GetProps(tags.get(), 0, &n, &v)));
  auto str = [&](int i) { return v[i].ulPropTag == tags.aulPropTag[i] ? std::string(v[i].Value.lpszA) : "<none>"; };
  m.subject = str(0), m.sender = str(1), m.representing = str(2), m.messageClass = str(3), m.source = str(11);
  if ((m.hasSubmit = v[4].ulPropTag == PR_CLIENT_SUBMIT_TIME)) m.submit = Seconds(v[4].Value.ft);
  if ((m.hasDeliver = v[5].ulPropTag == PR_DELIVER_TIME)) m.deliver = Seconds(v[5].Value.ft);
  if ((m.hasDelivery = v[6].ulPropTag == PR_MESSAGE_DELIVERY_TIME)) m.delivery = Seconds(v[6].Value.ft);
  if (v[7].ulPropTag == PR_PRIORITY) m.priority = v[7].Value.l;
  if (v[8].ulPropTag == PR_IMPORTANCE) m.importance = v[8].Value.l;
  if (v[9].ulPropTag == PR_MESSAGE_FLAGS) m.flags = v[9].Value.l;
  m.exchange01 = v[10].ulPropTag == exchange01 && v[10].Value.b;
  m.inSync = v[12].ulPropTag == PR_RTF_IN_SYNC && v[12].Value.b;
  MAPIFreeBuffer(v);
  m.body = ReadStream(msg.get(), PR_BODY);

  Ref<IMAPITable> recips;
  ASSERT_EQ(msg->GetRecipientTable(0, recips.put()), S_OK);
  SizedSPropTagArray<3> rcols = {3, {PR_RECIPIENT_TYPE, PR_DISPLAY_NAME, PR_EMAIL_ADDRESS}};
  SRowSet* rows = nullptr;
  ASSERT_EQ(HrQueryAllRows(recips.get(), rcols.get(), nullptr, nullptr, 0, &rows), S_OK);
  for (ULONG i = 0; i < rows->cRows; ++i) {
    const SPropValue* r = rows->aRow[i].lpProps;
    m.recipients.push_back(
        {r[0].Value.l, r[1].Value.lpszA, r[2].ulPropTag == PR_EMAIL_ADDRESS ? r[2].Value.lpszA : ""});
  }
  FreeProws(rows);

  Ref<IMAPITable> atts;
  ASSERT_EQ(msg->GetAttachmentTable(0, atts.put()), S_OK);
  SizedSPropTagArray<2> acols = {2, {PR_ATTACH_NUM, PR_ATTACH_LONG_FILENAME}};
  ASSERT_EQ(HrQueryAllRows(atts.get(), acols.get(), nullptr, nullptr, 0, &rows), S_OK);
  for (ULONG i = 0; i < rows->cRows; ++i) {
    Ref<IAttach> a;
    ASSERT_EQ(msg->OpenAttach(rows->aRow[i].lpProps[0].Value.ul, nullptr, 0, a.put()), S_OK);
    std::string name = rows->aRow[i].lpProps[1].ulPropTag == PR_ATTACH_LONG_FILENAME
                           ? rows->aRow[i].lpProps[1].Value.lpszA
                           : "<none>";
    m.attachments.push_back({name, ReadStream(a.get(), PR_ATTACH_DATA_BIN)});
  }
  FreeProws(rows);
  out->push_back(std::move(m));
}

}  // namespace

std::vector<StoredMessage> ReadFolders(const std::string& user, const std::string& storeName,
                                       const std::vector<std::string>& folders) {
  std::vector<StoredMessage> out;
  IMAPISession* session = nullptr;
  EXPECT_EQ(mboxporter::LogonProfile("Office", "", &session), S_OK);
  if (!session) return out;
  IMsgStore* priv = nullptr;
  IMsgStore* store = nullptr;
  HRESULT hr = user.empty() ? mboxporter::OpenStoreByName(session, storeName, &store)
                            : mboxporter::OpenMailboxStore(session, &priv, kServerDn, UserDn(user), &store);
  EXPECT_EQ(hr, S_OK);
  for (const std::string& path : folders) {
    if (!store) break;
    Ref<IMAPIFolder> folder;
    std::string p = path;
    // Paths here are from the root: walk them without the subtree prefix.
    ULONG cb = 0;
    ENTRYID* eid = nullptr;
    Ref<IMAPIFolder> root;
    ULONG type = 0;
    IUnknown* u = nullptr;
    EXPECT_EQ(store->OpenEntry(0, nullptr, nullptr, 0, &type, &u), S_OK) << path;
    if (!u) continue;
    *root.put() = static_cast<IMAPIFolder*>(u);
    EXPECT_EQ(mboxporter::FindFolderByPath(store, root.get(), '\\', p, &cb, &eid), S_OK) << path;
    if (!eid) continue;
    EXPECT_EQ(store->OpenEntry(cb, eid, nullptr, 0, &type, &u), S_OK);
    MAPIFreeBuffer(eid);
    *folder.put() = static_cast<IMAPIFolder*>(u);
    ULONG exchange01 = 0, source = 0;
    {
      char16_t n1[] = u"MS_EXCHANGE_01";
      char16_t n2[] = u"TQ Mailbox Source Note";
      GUID set = PS_PUBLIC_STRINGS;
      MAPINAMEID a{&set, MNID_STRING, {}}, b{&set, MNID_STRING, {}};
      a.Kind.lpwstrName = n1;
      b.Kind.lpwstrName = n2;
      MAPINAMEID* names[2] = {&a, &b};
      SPropTagArray* tags = nullptr;
      folder->GetIDsFromNames(2, names, MAPI_CREATE, &tags);
      exchange01 = CHANGE_PROP_TYPE(tags->aulPropTag[0], PT_BOOLEAN);
      source = CHANGE_PROP_TYPE(tags->aulPropTag[1], PT_STRING8);
      MAPIFreeBuffer(tags);
    }
    Ref<IMAPITable> table;
    EXPECT_EQ(folder->GetContentsTable(0, table.put()), S_OK);
    SizedSPropTagArray<1> cols = {1, {PR_ENTRYID}};
    SRowSet* rows = nullptr;
    EXPECT_EQ(HrQueryAllRows(table.get(), cols.get(), nullptr, nullptr, 0, &rows), S_OK);
    for (ULONG i = 0; rows && i < rows->cRows; ++i)
      ReadMessage(store, rows->aRow[i].lpProps[0].Value.bin, path, exchange01, source, &out);
    FreeProws(rows);
  }
  mboxporter::CloseStore(&store);
  mboxporter::LogoffProfile(&session, &priv);
  return out;
}

std::vector<StoredMessage> ReadMailbox(const std::string& user) {
  return ReadFolders(user, "",
                     {"Top of Information Store\\Inbox", "Top of Information Store\\Outbox",
                      "Top of Information Store\\Sent Items"});
}

}  // namespace mboxtest
