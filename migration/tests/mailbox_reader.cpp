// Reading converted mailboxes back, property by property.
#include "migration/tests/mailbox_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "migration/mailboxporter/exwriter.h"
#include "migration/mailboxporter/notesdates.h"
#include "migration/tests/mail_fixture.h"
#include "platform/mapi/extended/internal.h"

using namespace tqmapix;
using tqmapix::impl::Ref;

namespace mboxtest {

namespace {

// Reads converted messages back through MAPI in two forms. ReadFolders opens a store, finds each
// folder by path and lets ReadMessage turn every row into a StoredMessage; ReadMailbox runs it
// over three standard folders. DumpMailbox instead renders messages, recipients and attachments as
// text lines, leaving out identifying tags, so two mailboxes can be compared as strings. Both log
// on to the "Office" profile and open mailboxes by the DNs of the fixture, so MakeProfile has to
// run first. Both close the store before logging off.
std::string ReadStream(IMAPIProp* obj, ULONG tag) {
  IUnknown* u = nullptr;
  // A property that can't be opened gives an empty string, the same as one that is present but
  // empty.
  if (FAILED(obj->OpenProperty(tag, &IID_IStream, STGM_READ, 0, &u))) return {};
  Ref<IStream> s(static_cast<IStream*>(u));
  std::string out;
  char buf[65536];
  for (;;) {
    ULONG got = 0;
    // A successful read of 0 bytes marks the end of the stream.
    if (FAILED(s->Read(buf, sizeof buf, &got)) || got == 0) break;
    out.append(buf, got);
  }
  return out;
}

std::int64_t Seconds(const FILETIME& ft) {
  // The high half is widened before the shift; shifting a 32-bit value by 32 would be undefined.
  std::uint64_t t = (std::uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return mboxporter::FileTimeToUnix(t);
}

// Appends one message to out. The caller passes exchange01 and source as full tags because named
// properties have no fixed ids. A failed ASSERT returns early, and the message is then not added.
void ReadMessage(IMsgStore* store, const SBinary& eid, const std::string& folder, ULONG exchange01, ULONG source,
                 std::vector<StoredMessage>* out) {
  ULONG type = 0;
  IUnknown* u = nullptr;
  ASSERT_EQ(store->OpenEntry(eid.cb, reinterpret_cast<ENTRYID*>(eid.lpb), nullptr, 0, &type, &u), S_OK);
  Ref<IMessage> msg(static_cast<IMessage*>(u));
  StoredMessage m;
  m.folder = folder;
  // The order matters: GetProps answers in the order asked, and the code below uses the positions,
  // so v[4] is the submit time and v[11] the source note. A new tag belongs at the end, with both
  // counts raised.
  SizedSPropTagArray<13> tags = {13, {PR_SUBJECT, PR_SENDER_NAME, PR_SENT_REPRESENTING_NAME, PR_MESSAGE_CLASS,
                                      PR_CLIENT_SUBMIT_TIME, PR_DELIVER_TIME, PR_MESSAGE_DELIVERY_TIME, PR_PRIORITY,
                                      PR_IMPORTANCE, PR_MESSAGE_FLAGS, exchange01, source, PR_RTF_IN_SYNC}};
  ULONG n = 0;
  SPropValue* v = nullptr;
  // SUCCEEDED rather than S_OK, because GetProps returns a warning when some of the properties are
  // absent.
  ASSERT_TRUE(SUCCEEDED(msg->GetProps(tags.get(), 0, &n, &v)));
  auto str = [&](int i) { return v[i].ulPropTag == tags.aulPropTag[i] ? std::string(v[i].Value.lpszA) : "<none>"; };
  m.subject = str(0), m.sender = str(1), m.representing = str(2), m.messageClass = str(3), m.source = str(11);
  // The assignment inside the condition is intended: it records whether the property is there and
  // converts the time only if so.
  if ((m.hasSubmit = v[4].ulPropTag == PR_CLIENT_SUBMIT_TIME)) m.submit = Seconds(v[4].Value.ft);
  if ((m.hasDeliver = v[5].ulPropTag == PR_DELIVER_TIME)) m.deliver = Seconds(v[5].Value.ft);
  if ((m.hasDelivery = v[6].ulPropTag == PR_MESSAGE_DELIVERY_TIME)) m.delivery = Seconds(v[6].Value.ft);
  if (v[7].ulPropTag == PR_PRIORITY) m.priority = v[7].Value.l;
  if (v[8].ulPropTag == PR_IMPORTANCE) m.importance = v[8].Value.l;
  if (v[9].ulPropTag == PR_MESSAGE_FLAGS) m.flags = v[9].Value.l;
  // Absent and false both read as false here.
  m.exchange01 = v[10].ulPropTag == exchange01 && v[10].Value.b;
  m.inSync = v[12].ulPropTag == PR_RTF_IN_SYNC && v[12].Value.b;
  // The strings were copied into m above; v's memory must not be used after this.
  MAPIFreeBuffer(v);
  // Read as a stream because GetProps may answer a long body with an error instead of the text.
  m.body = ReadStream(msg.get(), PR_BODY);

  Ref<IMAPITable> recips;
  ASSERT_EQ(msg->GetRecipientTable(0, recips.put()), S_OK);
  SizedSPropTagArray<3> rcols = {3, {PR_RECIPIENT_TYPE, PR_DISPLAY_NAME, PR_EMAIL_ADDRESS}};
  SRowSet* rows = nullptr;
  ASSERT_EQ(HrQueryAllRows(recips.get(), rcols.get(), nullptr, nullptr, 0, &rows), S_OK);
  for (ULONG i = 0; i < rows->cRows; ++i) {
    const SPropValue* r = rows->aRow[i].lpProps;
    // A recipient without an e-mail address gets an empty string.
    m.recipients.push_back(
        {r[0].Value.l, r[1].Value.lpszA, r[2].ulPropTag == PR_EMAIL_ADDRESS ? r[2].Value.lpszA : ""});
  }
  // Freed here because the attachment query below reuses the same variable.
  FreeProws(rows);

  Ref<IMAPITable> atts;
  ASSERT_EQ(msg->GetAttachmentTable(0, atts.put()), S_OK);
  SizedSPropTagArray<2> acols = {2, {PR_ATTACH_NUM, PR_ATTACH_LONG_FILENAME}};
  ASSERT_EQ(HrQueryAllRows(atts.get(), acols.get(), nullptr, nullptr, 0, &rows), S_OK);
  for (ULONG i = 0; i < rows->cRows; ++i) {
    Ref<IAttach> a;
    // The attachment is opened by the number from its row, not by the row's position.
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

// An empty user picks a store of the profile by storeName; otherwise storeName is ignored and the
// user's mailbox is opened by DN. Failures are reported with EXPECT, as ASSERT can't be used in a
// function that returns a value, so each step checks its pointer before going on.
std::vector<StoredMessage> ReadFolders(const std::string& user, const std::string& storeName,
                                       const std::vector<std::string>& folders) {
  std::vector<StoredMessage> out;
  IMAPISession* session = nullptr;
  EXPECT_EQ(mboxporter::LogonProfile("Office", "", &session), S_OK);
  if (!session) return out;
  IMsgStore* priv = nullptr;
  // priv is filled at most by OpenMailboxStore and stays null for a store opened by name;
  // LogoffProfile receives it either way.
  IMsgStore* store = nullptr;
  HRESULT hr = user.empty() ? mboxporter::OpenStoreByName(session, storeName, &store)
                            : mboxporter::OpenMailboxStore(session, &priv, kServerDn, UserDn(user), &store);
  EXPECT_EQ(hr, S_OK);
  for (const std::string& path : folders) {
    // Leaves the loop rather than the function, so the session is still logged off below.
    if (!store) break;
    Ref<IMAPIFolder> folder;
    std::string p = path;
    // Paths here are from the root: walk them without the subtree prefix.
    ULONG cb = 0;
    ENTRYID* eid = nullptr;
    Ref<IMAPIFolder> root;
    ULONG type = 0;
    IUnknown* u = nullptr;
    // An entry id of length zero asks the store for its root folder, where the paths start.
    EXPECT_EQ(store->OpenEntry(0, nullptr, nullptr, 0, &type, &u), S_OK) << path;
    if (!u) continue;
    *root.put() = static_cast<IMAPIFolder*>(u);
    EXPECT_EQ(mboxporter::FindFolderByPath(store, root.get(), '\\', p, &cb, &eid), S_OK) << path;
    if (!eid) continue;
    EXPECT_EQ(store->OpenEntry(cb, eid, nullptr, 0, &type, &u), S_OK);
    // The entry id returned by FindFolderByPath belongs to this function and is no longer needed
    // once the folder is open.
    MAPIFreeBuffer(eid);
    *folder.put() = static_cast<IMAPIFolder*>(u);
    ULONG exchange01 = 0, source = 0;
    {
      // Writable arrays, because lpwstrName is not a pointer to const.
      char16_t n1[] = u"MS_EXCHANGE_01";
      char16_t n2[] = u"TQ Mailbox Source Note";
      GUID set = PS_PUBLIC_STRINGS;
      MAPINAMEID a{&set, MNID_STRING, {}}, b{&set, MNID_STRING, {}};
      a.Kind.lpwstrName = n1;
      b.Kind.lpwstrName = n2;
      MAPINAMEID* names[2] = {&a, &b};
      SPropTagArray* tags = nullptr;
      // MAPI_CREATE registers a name the store doesn't know yet, so both positions get a usable id
      // even if no message carries the property.
      folder->GetIDsFromNames(2, names, MAPI_CREATE, &tags);
      // The ids come back without a type. ReadMessage compares whole tags, so the types set here
      // must match those the properties were stored with.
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

namespace {

// Tags that differ between two stores written alike: who the object is and
// when it was made or changed.
bool Identifying(ULONG tag) {
  // PROP_ID drops the type, so a property is left out even when it comes back as PT_ERROR.
  switch (PROP_ID(tag)) {
    case 0x0FFF: case 0x0FF9: case 0x300B: case 0x0E09: case 0x0FFB: case 0x0FFA: case 0x0FF6:
    case 0x3007: case 0x3008: case 0x65E2: case 0x65E0: case 0x0FF8:
      return true;
    default:
      return false;
  }
}

// Two lower-case digits a byte, so 0x0A becomes "0a". The unsigned char keeps both table indexes
// within 0 to 15; zero length gives an empty string.
std::string Hex(const void* p, size_t n) {
  static const char d[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    auto b = static_cast<const unsigned char*>(p)[i];
    out += d[b >> 4];
    out += d[b & 15];
  }
  return out;
}

// A long value as its size and hash: the same bytes give the same text.
std::string Digest(const std::string& bytes) {
  // std::hash promises equal results only within one run of the program, so compare digests made
  // in the same process and don't store them as expected values.
  return std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(bytes));
}

// Gives equal values equal text, for comparison rather than display. A type without a case prints
// only its type, so differences in such values don't show.
std::string ValueText(const SPropValue& v) {
  char b[64];
  switch (PROP_TYPE(v.ulPropTag)) {
    case PT_I2: return std::to_string(v.Value.i);
    case PT_LONG: return std::to_string(v.Value.l);
    case PT_BOOLEAN: return v.Value.b ? "true" : "false";
    case PT_ERROR: std::snprintf(b, sizeof b, "error %08x", static_cast<unsigned>(v.Value.err)); return b;
    case PT_I8: return std::to_string(v.Value.li.QuadPart);
    // 17 significant digits are enough to tell any two different doubles apart.
    case PT_DOUBLE: case PT_APPTIME: std::snprintf(b, sizeof b, "%.17g", v.Value.dbl); return b;
    // The raw halves are kept, so a difference smaller than a second still shows.
    case PT_SYSTIME: return std::to_string(v.Value.ft.dwHighDateTime) + ":" + std::to_string(v.Value.ft.dwLowDateTime);
    case PT_STRING8: return v.Value.lpszA ? v.Value.lpszA : "<null>";
    case PT_BINARY: return Hex(v.Value.bin.lpb, v.Value.bin.cb);
    case PT_UNICODE: {
      std::string out;
      // Prints code units as numbers, so no conversion can hide a difference: "A1" becomes
      // "65,49,".
      for (const char16_t* c = v.Value.lpszW; c && *c; ++c) out += std::to_string(*c) + ",";
      return out;
    }
    case PT_CLSID: return v.Value.lpguid ? Hex(v.Value.lpguid, sizeof(GUID)) : "<null>";
    case MV_FLAG | PT_STRING8: {
      std::string out;
      // The bar follows each value, so one empty value ("|") differs from no values at all ("").
      for (ULONG i = 0; i < v.Value.MVszA.cValues; ++i) out += std::string(v.Value.MVszA.lp[i]) + "|";
      return out;
    }
    case MV_FLAG | PT_BINARY: {
      std::string out;
      for (ULONG i = 0; i < v.Value.MVbin.cValues; ++i) out += Hex(v.Value.MVbin.lp[i].lpb, v.Value.MVbin.lp[i].cb) + "|";
      return out;
    }
    default: std::snprintf(b, sizeof b, "type %04x", static_cast<unsigned>(PROP_TYPE(v.ulPropTag))); return b;
  }
}

// Adds one line for each property that isn't identifying, with prefix telling message lines from
// attachment lines.
void PropertyLines(IMAPIProp* obj, const std::string& prefix, std::vector<std::string>* out) {
  ULONG n = 0;
  SPropValue* v = nullptr;
  // A null tag array asks for all properties of the object.
  ASSERT_TRUE(SUCCEEDED(obj->GetProps(nullptr, 0, &n, &v)));
  std::vector<std::string> lines;
  for (ULONG i = 0; i < n; ++i) {
    if (Identifying(v[i].ulPropTag)) continue;
    char tag[16];
    std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(v[i].ulPropTag));
    lines.push_back(prefix + tag + " = " + ValueText(v[i]));
  }
  MAPIFreeBuffer(v);
  // Sorted because the order of the properties carries no meaning and may differ between two
  // stores. Only the new lines are sorted, so what out already holds stays in place.
  std::sort(lines.begin(), lines.end());
  out->insert(out->end(), lines.begin(), lines.end());
}

// Lines are sorted within a row, but the row number is part of each one, so the same recipients in
// another order give a different dump.
void RowLines(IMAPITable* table, const std::string& prefix, std::vector<std::string>* out) {
  SRowSet* rows = nullptr;
  // Without a column list the table answers with its default columns.
  ASSERT_EQ(HrQueryAllRows(table, nullptr, nullptr, nullptr, 0, &rows), S_OK);
  for (ULONG r = 0; r < rows->cRows; ++r) {
    std::vector<std::string> lines;
    for (ULONG i = 0; i < rows->aRow[r].cValues; ++i) {
      const SPropValue& v = rows->aRow[r].lpProps[i];
      if (Identifying(v.ulPropTag)) continue;
      char tag[16];
      std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(v.ulPropTag));
      lines.push_back(prefix + std::to_string(r) + " " + tag + " = " + ValueText(v));
    }
    std::sort(lines.begin(), lines.end());
    out->insert(out->end(), lines.begin(), lines.end());
  }
  FreeProws(rows);
}

}  // namespace

// One list of lines per message, Inbox first, then Outbox, then Sent Items. The lines don't name
// the folder, so a message's place in the result is the only hint of where it was.
std::vector<std::vector<std::string>> DumpMailbox(const std::string& user) {
  std::vector<std::vector<std::string>> out;
  IMAPISession* session = nullptr;
  EXPECT_EQ(mboxporter::LogonProfile("Office", "", &session), S_OK);
  if (!session) return out;
  IMsgStore* priv = nullptr;
  IMsgStore* store = nullptr;
  EXPECT_EQ(mboxporter::OpenMailboxStore(session, &priv, kServerDn, UserDn(user), &store), S_OK);
  // The three functions must share one signature, since the list is deduced as an array of a
  // single pointer type.
  for (auto open : {mboxporter::OpenInboxFolder, mboxporter::OpenOutboxFolder, mboxporter::OpenSentItemsFolder}) {
    if (!store) break;
    Ref<IMAPIFolder> folder;
    EXPECT_EQ(open(store, folder.put()), S_OK);
    if (!folder.get()) continue;
    Ref<IMAPITable> table;
    EXPECT_EQ(folder->GetContentsTable(0, table.put()), S_OK);
    SizedSPropTagArray<1> cols = {1, {PR_ENTRYID}};
    SRowSet* rows = nullptr;
    EXPECT_EQ(HrQueryAllRows(table.get(), cols.get(), nullptr, nullptr, 0, &rows), S_OK);
    for (ULONG i = 0; rows && i < rows->cRows; ++i) {
      const SBinary& eid = rows->aRow[i].lpProps[0].Value.bin;
      ULONG type = 0;
      IUnknown* u = nullptr;
      EXPECT_EQ(store->OpenEntry(eid.cb, reinterpret_cast<ENTRYID*>(eid.lpb), nullptr, 0, &type, &u), S_OK);
      if (!u) continue;
      Ref<IMessage> msg(static_cast<IMessage*>(u));
      std::vector<std::string> lines;
      PropertyLines(msg.get(), "", &lines);
      // Long values may appear among the properties only as an error, so both bodies are read as
      // streams and compared by digest. A missing stream shows as 0 bytes.
      for (ULONG tag : {PR_BODY, PR_RTF_COMPRESSED}) lines.push_back("stream " + std::to_string(tag) + " = " + Digest(ReadStream(msg.get(), tag)));
      Ref<IMAPITable> recips;
      EXPECT_EQ(msg->GetRecipientTable(0, recips.put()), S_OK);
      if (recips.get()) RowLines(recips.get(), "recipient ", &lines);
      Ref<IMAPITable> atts;
      EXPECT_EQ(msg->GetAttachmentTable(0, atts.put()), S_OK);
      SizedSPropTagArray<1> acols = {1, {PR_ATTACH_NUM}};
      SRowSet* arows = nullptr;
      // If the table could not be opened, arows stays null and the loop below is skipped.
      if (atts.get()) {
        EXPECT_EQ(HrQueryAllRows(atts.get(), acols.get(), nullptr, nullptr, 0, &arows), S_OK);
      }
      for (ULONG k = 0; arows && k < arows->cRows; ++k) {
        Ref<IAttach> a;
        EXPECT_EQ(msg->OpenAttach(arows->aRow[k].lpProps[0].Value.ul, nullptr, 0, a.put()), S_OK);
        if (!a.get()) continue;
        // Numbered by row position, not by PR_ATTACH_NUM.
        PropertyLines(a.get(), "attachment " + std::to_string(k) + " ", &lines);
        std::string data = ReadStream(a.get(), PR_ATTACH_DATA_BIN);
        lines.push_back("attachment " + std::to_string(k) + " data = " + Digest(data));
      }
      FreeProws(arows);
      out.push_back(std::move(lines));
    }
    FreeProws(rows);
  }
  mboxporter::CloseStore(&store);
  mboxporter::LogoffProfile(&session, &priv);
  return out;
}

// Finds the folders by their English display names, while DumpMailbox uses the porter's own open
// functions. The path given here is also what each message keeps as its folder.
std::vector<StoredMessage> ReadMailbox(const std::string& user) {
  return ReadFolders(user, "",
                     {"Top of Information Store\\Inbox", "Top of Information Store\\Outbox",
                      "Top of Information Store\\Sent Items"});
}

}  // namespace mboxtest
