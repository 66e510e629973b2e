// Messages: properties and their types, computed properties, recipients,
// attachments by value and as OLE objects, streams around the large-value
// threshold, named properties, saves, and two processes on one store.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "platform/mapi/extended/tests/mapix_test.h"

namespace mapixtests {
namespace {

// These tests drive messages through the default store of the base fixture: they create them in
// the receive folder, save them, reopen them by entry id and compare what comes back. Changes
// climb one level per save, from stream to attachment to message, and reach the store only when
// the outermost message is saved. SetUp keeps the receive folder open in a member, which TearDown
// releases before the base fixture counts live objects. Reopen and ReadStream are the shared ways
// back to stored data. The last two tests fork, so that other processes write to the same store.
class MessageTest : public MapixTest {
 protected:
  void SetUp() override {
    MapixTest::SetUp();
    inbox.reset();
    // The lambda copies the entry id into a string so that the buffer can be freed at once. It
    // uses EXPECT because the ASSERT macros only work in functions that return void.
    std::string eid = [&] {
      ULONG cb = 0;
      ENTRYID* e = nullptr;
      Arg cls("IPM.Note");
      EXPECT_EQ(Store()->GetReceiveFolder(cls.get(), 0, &cb, &e, nullptr), S_OK);
      std::string out(reinterpret_cast<char*>(e), cb);
      MAPIFreeBuffer(e);
      return out;
    }();
    ULONG type = 0;
    IUnknown* obj = nullptr;
    // The tests pass 29 as the length of folder and message entry ids.
    ASSERT_EQ(Store()->OpenEntry(29, reinterpret_cast<const ENTRYID*>(eid.data()), nullptr, MAPI_MODIFY, &type, &obj), S_OK);
    *inbox.put() = static_cast<IMAPIFolder*>(obj);
  }
  void TearDown() override {
    // The base TearDown compares the number of live objects with its baseline, so a folder still
    // held here would count as a leak.
    inbox.reset();
    MapixTest::TearDown();
  }
  // The caller owns the returned reference and should put it in a Ref. Flags of 0 open the message
  // read-only.
  IMessage* Reopen(const std::string& eid, ULONG flags = MAPI_MODIFY) {
    ULONG type = 0;
    IUnknown* obj = nullptr;
    EXPECT_EQ(Store()->OpenEntry(29, reinterpret_cast<const ENTRYID*>(eid.data()), &IID_IMessage, flags, &type, &obj), S_OK);
    EXPECT_EQ(type, MAPI_MESSAGE);
    return static_cast<IMessage*>(obj);
  }
  // Reads in pieces of up to 1000 bytes until a read fails or delivers nothing. The result is raw
  // bytes, so zeros inside it are kept and a PT_UNICODE stream comes back as UTF-16. A failed open
  // gives an empty string.
  std::string ReadStream(IMAPIProp* obj, ULONG tag, const IID& iid = IID_IStream) {
    IUnknown* s = nullptr;
    EXPECT_EQ(obj->OpenProperty(tag, &iid, 0, 0, &s), S_OK);
    if (!s) return "";
    Ref<IStream> stream(static_cast<IStream*>(s));
    std::string out;
    char buf[1000];
    ULONG n = 0;
    while (stream->Read(buf, sizeof buf, &n) == S_OK && n) out.append(buf, n);
    return out;
  }
  Ref<IMAPIFolder> inbox;
};

TEST_F(MessageTest, PropertiesRoundTripWithTheirTypes) {
  Ref<IMessage> m;
  ASSERT_EQ(inbox->CreateMessage(nullptr, 0, m.put()), S_OK);
  // The explicit length of 3 keeps the leading zero byte, which would otherwise end the text.
  std::string bin("\x00\x01\xFF", 3);
  const char16_t wide[] = u"Grüße ☃";
  // Braces can only initialise the first member of the value union, so the wide text, the 64-bit
  // number and the time are filled in below.
  SPropValue values[6] = {Str(PR_SUBJECT, "Grüße"), Num(PR_IMPORTANCE, 2), Binary(PR_CONVERSATION_INDEX, bin),
                          {PROP_TAG(PT_UNICODE, 0x0070), 0, {}}, {PROP_TAG(PT_I8, 0x6610), 0, {}},
                          {PROP_TAG(PT_SYSTIME, 0x0039), 0, {}}};
  values[3].Value.lpszW = const_cast<char16_t*>(wide);
  // This value does not fit in 32 bits, so a truncated store or read would show.
  values[4].Value.li.QuadPart = -5000000000LL;
  values[5].Value.ft = {0x12345678, 0x01D00000};
  ASSERT_EQ(m->SetProps(6, values, nullptr), S_OK);
  ASSERT_EQ(m->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
  // The entry id exists only once the message has been saved.
  std::string eid = GetBin(m.get(), PR_ENTRYID);
  Ref<IMessage> again(Reopen(eid, 0));
  // Asks for stored values in other forms: the 8-bit subject as wide text, the wide text as 8-bit,
  // and one number with its type left open. The last two tags must fail, one for asking text as a
  // number and one for a property that was not set.
  SizedSPropTagArray<8> tags = {8, {PR_SUBJECT, PROP_TAG(PT_UNICODE, 0x0037), PR_IMPORTANCE, PR_CONVERSATION_INDEX,
                                    PROP_TAG(PT_STRING8, 0x0070), PROP_TAG(PT_UNSPECIFIED, 0x6610),
                                    PROP_TAG(PT_LONG, 0x0037), PR_BODY}};
  ULONG count = 0;
  SPropValue* got = nullptr;
  // Two failures turn the result into a warning, yet the array still has one entry per requested
  // tag, in the order asked.
  ASSERT_EQ(again->GetProps(tags.get(), 0, &count, &got), MAPI_W_ERRORS_RETURNED);
  ASSERT_EQ(count, 8u);
  EXPECT_STREQ(got[0].Value.lpszA, "Grüße");
  EXPECT_EQ(std::u16string(got[1].Value.lpszW), u"Grüße");
  EXPECT_EQ(got[2].Value.l, 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(got[3].Value.bin.lpb), got[3].Value.bin.cb), bin);
  EXPECT_STREQ(got[4].Value.lpszA, "Grüße ☃");
  // An unspecified type in the request is answered with the type the value was stored with.
  EXPECT_EQ(got[5].ulPropTag, PROP_TAG(PT_I8, 0x6610));
  EXPECT_EQ(got[5].Value.li.QuadPart, -5000000000LL);
  // A failed entry keeps its property id but has the type PT_ERROR, with the reason in the value.
  EXPECT_EQ(got[6].ulPropTag, PROP_TAG(PT_ERROR, 0x0037));
  EXPECT_EQ(got[6].Value.err, MAPI_E_INVALID_TYPE);
  EXPECT_EQ(got[7].Value.err, MAPI_E_NOT_FOUND);
  MAPIFreeBuffer(got);
  // Read-only: no changes.
  SPropValue v = Num(PR_PRIORITY, 1);
  EXPECT_EQ(again->SetProps(1, &v, nullptr), E_ACCESSDENIED);
}

TEST_F(MessageTest, ComputedPropertiesAndProblems) {
  Ref<IMessage> m;
  ASSERT_EQ(inbox->CreateMessage(nullptr, 0, m.put()), S_OK);
  // Only the subject can be set. The size is computed by the layer, the third entry has the type
  // PT_ERROR, and the fourth has a type the layer doesn't accept.
  SPropValue values[4] = {Num(PR_MESSAGE_SIZE, 5), Str(PR_SUBJECT, "kept"), {PROP_TAG(PT_ERROR, 0x0017), 0, {}},
                          {PROP_TAG(0x0099, 0x6620), 0, {}}};
  SPropProblemArray* problems = nullptr;
  ASSERT_EQ(m->SetProps(4, values, &problems), S_OK);
  ASSERT_NE(problems, nullptr);
  // The call succeeds and lists what it refused by index. The PT_ERROR entry at index 2 is passed
  // over without a problem, so only 0 and 3 are reported.
  ASSERT_EQ(problems->cProblem, 2u);
  EXPECT_EQ(problems->aProblem[0].ulIndex, 0u);
  EXPECT_EQ(problems->aProblem[0].scode, MAPI_E_COMPUTED);
  EXPECT_EQ(problems->aProblem[1].ulIndex, 3u);
  EXPECT_EQ(problems->aProblem[1].scode, MAPI_E_INVALID_TYPE);
  MAPIFreeBuffer(problems);
  EXPECT_EQ(GetText(m.get(), PR_SUBJECT), "kept");
  // Nothing is stored before SaveChanges.
  SPropValue* v = nullptr;
  EXPECT_EQ(HrGetOneProp(m.get(), PR_ENTRYID, &v), MAPI_E_NOT_FOUND);
  ULONG count = 0;
  EXPECT_EQ(inbox->GetContentsTable(0, nullptr), E_INVALIDARG);
  EXPECT_EQ(GetLong(inbox.get(), PR_CONTENT_COUNT), 0);

  // With the clock pinned, any difference between the two save times has to come from the layer
  // itself.
  mapixtest::PinClock({0x11111111, 0x01D90000});
  ASSERT_EQ(m->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
  SPropValue* t1 = nullptr;
  ASSERT_EQ(HrGetOneProp(m.get(), PR_LAST_MODIFICATION_TIME, &t1), S_OK);
  // The clock stands still, yet each save is at least 1 ms later.
  ASSERT_EQ(m->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
  SPropValue* t2 = nullptr;
  ASSERT_EQ(HrGetOneProp(m.get(), PR_LAST_MODIFICATION_TIME, &t2), S_OK);
  // File times count units of 100 ns, so 10000 of them are 1 ms.
  EXPECT_GE(FileTimeTicks(t2->Value.ft) - FileTimeTicks(t1->Value.ft), 10000u);
  SPropValue* created = nullptr;
  ASSERT_EQ(HrGetOneProp(m.get(), PR_CREATION_TIME, &created), S_OK);
  // The creation time equals the time of the first save, and the second save did not move it.
  EXPECT_EQ(FileTimeTicks(created->Value.ft), FileTimeTicks(t1->Value.ft));
  MAPIFreeBuffer(t1);
  MAPIFreeBuffer(t2);
  MAPIFreeBuffer(created);
  // Two saves of the same message still make one entry in the folder.
  EXPECT_EQ(GetLong(inbox.get(), PR_CONTENT_COUNT), 1);
  EXPECT_EQ(GetBin(m.get(), PR_PARENT_ENTRYID), GetBin(inbox.get(), PR_ENTRYID));
  EXPECT_EQ(GetBin(m.get(), PR_STORE_ENTRYID), GetBin(Store(), PR_ENTRYID));
  EXPECT_EQ(GetLong(m.get(), PR_OBJECT_TYPE), static_cast<LONG>(MAPI_MESSAGE));
  (void)count;
  // After SaveChanges(0) the message takes no more writes.
  ASSERT_EQ(m->SaveChanges(0), S_OK);
  SPropValue s = Str(PR_SUBJECT, "late");
  EXPECT_EQ(m->SetProps(1, &s, nullptr), E_ACCESSDENIED);
  // Another save is refused as well, even though the rejected SetProps left nothing to write.
  EXPECT_EQ(m->SaveChanges(0), E_ACCESSDENIED);
}

TEST_F(MessageTest, RecipientsAreReplacedAddedModifiedAndRemoved) {
  Ref<IMessage> m;
  ASSERT_EQ(inbox->CreateMessage(nullptr, 0, m.put()), S_OK);
  // Builds an address list that points into the given rows without copying them. The rows must
  // outlive the call that uses the list, and only the list itself is freed.
  auto list = [](std::vector<std::vector<SPropValue>>& rows) {
    void* p = nullptr;
    // ADRLIST has the same layout as SRowSet, so the row set macro gives the right size.
    MAPIAllocateBuffer(static_cast<ULONG>(CbNewSRowSet(static_cast<ULONG>(rows.size()))), &p);
    auto* l = static_cast<ADRLIST*>(p);
    l->cRows = static_cast<ULONG>(rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k) l->aRow[k] = {0, static_cast<ULONG>(rows[k].size()), rows[k].data()};
    return l;
  };
  std::vector<std::vector<SPropValue>> first = {
      {Str(PR_DISPLAY_NAME, "Ann Lee"), Num(PR_RECIPIENT_TYPE, MAPI_TO), Str(PR_EMAIL_ADDRESS, "ann@example.com")},
      {Str(PR_DISPLAY_NAME, "Bob Roe"), Num(PR_RECIPIENT_TYPE, MAPI_CC)},
      {Str(PR_DISPLAY_NAME, "Cy Doe"), Num(PR_RECIPIENT_TYPE, MAPI_TO), Num(PROP_TAG(PT_LONG, 0x6630), 7)}};
  ADRLIST* l = list(first);
  // Flags of 0 replace the whole list. The three rows get the ids 0, 1 and 2, which the later
  // changes refer to.
  ASSERT_EQ(m->ModifyRecipients(0, l), S_OK);
  MAPIFreeBuffer(l);
  // The display texts follow the recipient list at once, before any save. They join the names of
  // one recipient type with "; ".
  EXPECT_EQ(GetText(m.get(), PR_DISPLAY_TO), "Ann Lee; Cy Doe");
  EXPECT_EQ(GetText(m.get(), PR_DISPLAY_CC), "Bob Roe");
  std::vector<std::vector<SPropValue>> add = {{Str(PR_DISPLAY_NAME, "Dee"), Num(PR_RECIPIENT_TYPE, MAPI_BCC)}};
  l = list(add);
  ASSERT_EQ(m->ModifyRecipients(MODRECIP_ADD, l), S_OK);
  MAPIFreeBuffer(l);
  // The row id picks the entry to change. Row 1 gets a new name and moves from the Cc to the To
  // recipients.
  std::vector<std::vector<SPropValue>> modify = {
      {Num(PR_ROWID, 1), Str(PR_DISPLAY_NAME, "Robert Roe"), Num(PR_RECIPIENT_TYPE, MAPI_TO)}};
  l = list(modify);
  ASSERT_EQ(m->ModifyRecipients(MODRECIP_MODIFY, l), S_OK);
  MAPIFreeBuffer(l);
  // A row id is enough to remove an entry; this takes out Ann Lee.
  std::vector<std::vector<SPropValue>> remove = {{Num(PR_ROWID, 0)}};
  l = list(remove);
  ASSERT_EQ(m->ModifyRecipients(MODRECIP_REMOVE, l), S_OK);
  MAPIFreeBuffer(l);
  ASSERT_EQ(m->SaveChanges(KEEP_OPEN_READWRITE), S_OK);

  Ref<IMessage> again(Reopen(GetBin(m.get(), PR_ENTRYID)));
  Ref<IMAPITable> table;
  ASSERT_EQ(again->GetRecipientTable(0, table.put()), S_OK);
  SizedSPropTagArray<3> cols = {3, {PR_ROWID, PR_DISPLAY_NAME, PROP_TAG(PT_LONG, 0x6630)}};
  SRowSet* rows = nullptr;
  ASSERT_EQ(HrQueryAllRows(table.get(), cols.get(), nullptr, nullptr, 0, &rows), S_OK);
  // Three rows, one added and one removed leave three. Their ids are 1, 2 and 3, because removing
  // row 0 does not renumber the others.
  ASSERT_EQ(rows->cRows, 3u);
  EXPECT_EQ(rows->aRow[0].lpProps[0].Value.l, 1);
  EXPECT_STREQ(rows->aRow[0].lpProps[1].Value.lpszA, "Robert Roe");
  EXPECT_STREQ(rows->aRow[1].lpProps[1].Value.lpszA, "Cy Doe");
  EXPECT_EQ(rows->aRow[1].lpProps[2].Value.l, 7);  // entries keep all their properties
  EXPECT_EQ(rows->aRow[2].lpProps[0].Value.l, 3);  // added rows get new row ids
  FreeProws(rows);
  // Robert Roe comes before Cy Doe because the names follow the order of the rows, not the order
  // in which they became To recipients.
  EXPECT_EQ(GetText(again.get(), PR_DISPLAY_TO), "Robert Roe; Cy Doe");
  EXPECT_EQ(GetText(again.get(), PR_DISPLAY_BCC), "Dee");
}

TEST_F(MessageTest, AttachmentsByValueAndAsOleObjects) {
  Ref<IMessage> m;
  ASSERT_EQ(inbox->CreateMessage(nullptr, 0, m.put()), S_OK);
  std::string data = "report contents";
  {
    Ref<IAttach> a;
    // Starts at a value the call won't give, so that the check for 0 proves the number was
    // written.
    ULONG num = 99;
    ASSERT_EQ(m->CreateAttach(nullptr, 0, &num, a.put()), S_OK);
    EXPECT_EQ(num, 0u);
    SPropValue props[3] = {Num(PR_ATTACH_METHOD, ATTACH_BY_VALUE), Str(PR_ATTACH_LONG_FILENAME, "report.txt"),
                           Binary(PR_ATTACH_DATA_BIN, data)};
    ASSERT_EQ(a->SetProps(3, props, nullptr), S_OK);
    // This save hands the attachment to the open message only. The store sees it when the message
    // is saved below.
    ASSERT_EQ(a->SaveChanges(0), S_OK);
  }
  std::string ole = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, 'x');
  {
    Ref<IAttach> a;
    ULONG num = 0;
    ASSERT_EQ(m->CreateAttach(nullptr, 0, &num, a.put()), S_OK);
    EXPECT_EQ(num, 1u);
    SPropValue method = Num(PR_ATTACH_METHOD, ATTACH_OLE);
    ASSERT_EQ(a->SetProps(1, &method, nullptr), S_OK);
    IUnknown* s = nullptr;
    ASSERT_EQ(a->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IStreamDocfile, STGM_READWRITE, MAPI_CREATE | MAPI_MODIFY, &s), S_OK);
    Ref<IStream> stream(static_cast<IStream*>(s));
    ULONG written = 0;
    ASSERT_EQ(stream->Write(ole.data(), static_cast<ULONG>(ole.size()), &written), S_OK);
    // The written bytes become the value of the property at the commit, so it has to come before
    // the attachment is saved.
    ASSERT_EQ(stream->Commit(STGC_DEFAULT), S_OK);
    ASSERT_EQ(a->SaveChanges(KEEP_OPEN_READONLY), S_OK);
    IUnknown* other = nullptr;
    // The data is not an encoded message, so it can't be opened as one.
    EXPECT_EQ(a->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IMessage, 0, 0, &other), E_NOINTERFACE);
  }
  // An attachment saved but a message not saved is not stored.
  EXPECT_EQ(GetLong(m.get(), PR_HASATTACH), 1);
  ASSERT_EQ(m->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
  Ref<IMessage> again(Reopen(GetBin(m.get(), PR_ENTRYID)));
  Ref<IMAPITable> table;
  ASSERT_EQ(again->GetAttachmentTable(MAPI_DEFERRED_ERRORS, table.put()), S_OK);
  SRowSet* rows = nullptr;
  // No columns are requested, so the checks below rely on the positions of the table's default
  // column set.
  ASSERT_EQ(HrQueryAllRows(table.get(), nullptr, nullptr, nullptr, 0, &rows), S_OK);
  ASSERT_EQ(rows->cRows, 2u);
  EXPECT_EQ(rows->aRow[0].lpProps[0].Value.l, 0);                      // PR_ATTACH_NUM
  EXPECT_EQ(rows->aRow[0].lpProps[1].Value.ul, 0xFFFFFFFFu);           // PR_RENDERING_POSITION default
  EXPECT_EQ(rows->aRow[0].lpProps[2].Value.l, 1);                      // by value
  EXPECT_STREQ(rows->aRow[0].lpProps[4].Value.lpszA, "report.txt");
  EXPECT_EQ(rows->aRow[1].lpProps[2].Value.l, 6);                      // OLE
  // The reported size may exceed the data but not fall below its 608 bytes, 8 plus 600.
  EXPECT_GE(rows->aRow[1].lpProps[5].Value.l, static_cast<LONG>(ole.size()));
  FreeProws(rows);
  Ref<IAttach> a;
  ASSERT_EQ(again->OpenAttach(0, nullptr, 0, a.put()), S_OK);
  EXPECT_EQ(GetBin(a.get(), PR_ATTACH_DATA_BIN), data);
  SPropValue v = Num(PR_ATTACH_METHOD, 0);
  EXPECT_EQ(a->SetProps(1, &v, nullptr), E_ACCESSDENIED);  // opened with 0: read-only
  Ref<IAttach> b;
  ASSERT_EQ(again->OpenAttach(1, nullptr, MAPI_BEST_ACCESS, b.put()), S_OK);
  EXPECT_EQ(ReadStream(b.get(), PR_ATTACH_DATA_OBJ, IID_IStreamDocfile), ole);
  Ref<IAttach> none;
  EXPECT_EQ(again->OpenAttach(7, nullptr, 0, none.put()), MAPI_E_NOT_FOUND);
  // Only attachment 1 is left after this. The next one gets 2: the gap at 0 is not filled, and
  // numbering by count would give 1 again.
  ASSERT_EQ(again->DeleteAttach(0, 0, nullptr, 0), S_OK);
  Ref<IAttach> c;
  ULONG num = 0;
  ASSERT_EQ(again->CreateAttach(nullptr, 0, &num, c.put()), S_OK);
  EXPECT_EQ(num, 2u);  // numbers keep increasing
}

// Opens the embedded message of attachment a.
IMessage* Embedded(IAttach* a, ULONG flags, HRESULT want = S_OK) {
  // Stays null when the open fails, so callers that expect an error can ignore the result.
  // Otherwise the caller owns the reference.
  IUnknown* obj = nullptr;
  EXPECT_EQ(a->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IMessage, 0, flags, &obj), want);
  return static_cast<IMessage*>(obj);
}

TEST_F(MessageTest, EmbeddedMessagesSaveWithTheirParentReadBackAndCopy) {
  Ref<IMessage> m;
  ASSERT_EQ(inbox->CreateMessage(nullptr, 0, m.put()), S_OK);
  SPropValue outer = Str(PR_SUBJECT, "Outer");
  ASSERT_EQ(m->SetProps(1, &outer, nullptr), S_OK);
  std::string data = "nested file";
  {
    Ref<IAttach> a;
    ULONG num = 0;
    ASSERT_EQ(m->CreateAttach(nullptr, 0, &num, a.put()), S_OK);
    Embedded(a.get(), 0, MAPI_E_NOT_FOUND);  // nothing to open without MAPI_CREATE
    Ref<IMessage> inner(Embedded(a.get(), MAPI_CREATE | MAPI_MODIFY));
    ASSERT_TRUE(inner.get());
    SPropValue props[2] = {Str(PR_SUBJECT, "Inner subject"), Str(PR_MESSAGE_CLASS, "IPM.Note")};
    ASSERT_EQ(inner->SetProps(2, props, nullptr), S_OK);
    // The list below only points to these values, so they have to stay in scope until
    // ModifyRecipients returns.
    SPropValue rcpt[2] = {Str(PR_DISPLAY_NAME, "Bob Roe"), Num(PR_RECIPIENT_TYPE, MAPI_TO)};
    void* p = nullptr;
    MAPIAllocateBuffer(static_cast<ULONG>(CbNewSRowSet(1)), &p);
    auto* list = static_cast<ADRLIST*>(p);
    list->cRows = 1;
    list->aRow[0] = {0, 2, rcpt};
    ASSERT_EQ(inner->ModifyRecipients(0, list), S_OK);
    MAPIFreeBuffer(list);
    {
      Ref<IAttach> file;
      // The embedded message numbers its attachments separately from the outer one.
      ASSERT_EQ(inner->CreateAttach(nullptr, 0, &num, file.put()), S_OK);
      SPropValue fp[2] = {Num(PR_ATTACH_METHOD, ATTACH_BY_VALUE), Binary(PR_ATTACH_DATA_BIN, data)};
      ASSERT_EQ(file->SetProps(2, fp, nullptr), S_OK);
      ASSERT_EQ(file->SaveChanges(0), S_OK);
    }
    // The saves go from the inside out: the file is already in the embedded message, which now
    // goes into the attachment, then the attachment into the outer message. Saving a parent first
    // would miss what its child had not yet handed over.
    ASSERT_EQ(inner->SaveChanges(0), S_OK);
    ASSERT_EQ(a->SaveChanges(0), S_OK);
    EXPECT_EQ(GetLong(a.get(), PR_ATTACH_METHOD), static_cast<LONG>(ATTACH_EMBEDDED_MSG));  // set when missing
  }
  ASSERT_EQ(m->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
  EXPECT_EQ(GetLong(inbox.get(), PR_CONTENT_COUNT), 1);  // the embedded message is no message of the folder
  std::string eid = GetBin(m.get(), PR_ENTRYID);
  // Releasing the message makes the checks below read what the store holds and not this object.
  m.reset();

  Ref<IMessage> again(Reopen(eid));
  std::string encoded;
  {
    Ref<IAttach> a;
    ASSERT_EQ(again->OpenAttach(0, nullptr, MAPI_MODIFY, a.put()), S_OK);
    // Keeps the raw encoding of the embedded message as material for the damage checks at the end.
    encoded = GetBin(a.get(), PR_ATTACH_DATA_OBJ);
    Ref<IMessage> inner(Embedded(a.get(), 0));
    ASSERT_TRUE(inner.get());
    EXPECT_EQ(GetText(inner.get(), PR_SUBJECT), "Inner subject");
    EXPECT_EQ(GetText(inner.get(), PR_DISPLAY_TO), "Bob Roe");
    EXPECT_EQ(GetLong(inner.get(), PR_HASATTACH), 1);
    EXPECT_EQ(GetBin(inner.get(), PR_ENTRYID), "");  // it has no entry of its own
    Ref<IAttach> file;
    ASSERT_EQ(inner->OpenAttach(0, nullptr, 0, file.put()), S_OK);
    EXPECT_EQ(GetBin(file.get(), PR_ATTACH_DATA_BIN), data);
    SPropValue change = Str(PR_SUBJECT, "x");
    EXPECT_EQ(inner->SetProps(1, &change, nullptr), E_ACCESSDENIED);  // opened read-only
    // Opened for writing, a change reaches the store through the attachment and the message.
    Ref<IMessage> edit(Embedded(a.get(), MAPI_MODIFY));
    change = Str(PR_SUBJECT, "Edited");
    ASSERT_EQ(edit->SetProps(1, &change, nullptr), S_OK);
    ASSERT_EQ(edit->SaveChanges(0), S_OK);
    ASSERT_EQ(a->SaveChanges(0), S_OK);
  }
  // Without this last save the edit would stay inside the open message.
  ASSERT_EQ(again->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
  {
    // A separate open, since `again` would show the edit whether or not it was stored.
    Ref<IMessage> third(Reopen(eid, 0));
    Ref<IAttach> a;
    ASSERT_EQ(third->OpenAttach(0, nullptr, 0, a.put()), S_OK);
    Ref<IMessage> inner(Embedded(a.get(), 0));
    EXPECT_EQ(GetText(inner.get(), PR_SUBJECT), "Edited");
    Embedded(a.get(), MAPI_MODIFY, E_ACCESSDENIED);  // the attachment is read-only
  }

  // A copy of the attachment's properties carries the whole embedded message.
  Ref<IMessage> copy;
  ASSERT_EQ(inbox->CreateMessage(nullptr, 0, copy.put()), S_OK);
  {
    Ref<IAttach> from, to;
    // Copies from the message that was edited, so the copy is expected to say "Edited" as well.
    ASSERT_EQ(again->OpenAttach(0, nullptr, 0, from.put()), S_OK);
    ULONG num = 0, count = 0;
    ASSERT_EQ(copy->CreateAttach(nullptr, 0, &num, to.put()), S_OK);
    SPropValue* all = nullptr;
    // A null tag list asks for every property, including the encoded embedded message.
    ASSERT_EQ(from->GetProps(nullptr, 0, &count, &all), S_OK);
    ASSERT_EQ(to->SetProps(count, all, nullptr), S_OK);  // computed ones are problems, the rest is set
    MAPIFreeBuffer(all);
    ASSERT_EQ(to->SaveChanges(0), S_OK);
  }
  ASSERT_EQ(copy->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
  {
    Ref<IMessage> reread(Reopen(GetBin(copy.get(), PR_ENTRYID), 0));
    Ref<IAttach> a;
    ASSERT_EQ(reread->OpenAttach(0, nullptr, 0, a.put()), S_OK);
    Ref<IMessage> inner(Embedded(a.get(), 0));
    ASSERT_TRUE(inner.get());
    EXPECT_EQ(GetText(inner.get(), PR_SUBJECT), "Edited");
    EXPECT_EQ(GetText(inner.get(), PR_DISPLAY_TO), "Bob Roe");
  }

  // Damaged data never opens: every cut of a real encoding, and garbage after the magic.
  ASSERT_GT(encoded.size(), 8u);
  Ref<IAttach> bad;
  ULONG num = 0;
  ASSERT_EQ(copy->CreateAttach(nullptr, 0, &num, bad.put()), S_OK);
  // Runs from 1 byte to one less than the full length, so the intact encoding is not among the
  // cuts.
  for (std::size_t cut = 1; cut < encoded.size(); ++cut) {
    std::string part = encoded.substr(0, cut);
    SPropValue v = Binary(PR_ATTACH_DATA_OBJ, part);
    // Setting the property accepts any bytes. The check of the encoding happens when it is opened
    // as a message.
    ASSERT_EQ(bad->SetProps(1, &v, nullptr), S_OK);
    IUnknown* obj = nullptr;
    HRESULT hr = bad->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IMessage, 0, 0, &obj);
    // Either error will do for a cut, as long as no object is handed out.
    EXPECT_TRUE(hr == MAPI_E_CORRUPT_DATA || hr == E_NOINTERFACE) << cut;
    EXPECT_EQ(obj, nullptr);
  }
  // The intact first 8 bytes followed by 12 bytes of 0xFF must be reported as corrupt; unlike for
  // the cuts, E_NOINTERFACE is not accepted here.
  std::string garbage = encoded.substr(0, 8) + std::string(12, '\xFF');
  SPropValue v = Binary(PR_ATTACH_DATA_OBJ, garbage);
  ASSERT_EQ(bad->SetProps(1, &v, nullptr), S_OK);
  Embedded(bad.get(), 0, MAPI_E_CORRUPT_DATA);
}

TEST_F(MessageTest, LargeValuesAnswerAnErrorAndStream) {
  mapixtest::SetLargeValueThreshold(1000);
  Ref<IMessage> m;
  ASSERT_EQ(inbox->CreateMessage(nullptr, 0, m.put()), S_OK);
  // One value is exactly at the threshold of 1000 and one is a byte over it. Only the longer one
  // is refused by GetProps.
  std::string at(1000, 'a'), over(1001, 'b');
  SPropValue values[2] = {Str(PR_SUBJECT, at.c_str()), Str(PR_BODY, over.c_str())};
  ASSERT_EQ(m->SetProps(2, values, nullptr), S_OK);
  SizedSPropTagArray<2> tags = {2, {PR_SUBJECT, PR_BODY}};
  ULONG count = 0;
  SPropValue* got = nullptr;
  ASSERT_EQ(m->GetProps(tags.get(), 0, &count, &got), MAPI_W_ERRORS_RETURNED);
  EXPECT_EQ(std::string(got[0].Value.lpszA), at);
  EXPECT_EQ(got[1].ulPropTag, PROP_TAG(PT_ERROR, PROP_ID(PR_BODY)));
  EXPECT_EQ(got[1].Value.err, E_OUTOFMEMORY);
  MAPIFreeBuffer(got);
  // The second argument changes which error a value over the threshold gives. Without it the error
  // was E_OUTOFMEMORY.
  mapixtest::SetLargeValueThreshold(1000, MAPI_E_TOO_BIG);
  SPropValue* one = nullptr;
  EXPECT_EQ(HrGetOneProp(m.get(), PR_BODY, &one), MAPI_E_TOO_BIG);
  // A stream is the way to read a value that GetProps refuses, so the threshold must not apply
  // here.
  EXPECT_EQ(ReadStream(m.get(), PR_BODY), over);
  // A PT_UNICODE stream holds UTF-16.
  std::string wide = ReadStream(m.get(), PROP_TAG(PT_UNICODE, PROP_ID(PR_SUBJECT)));
  // 1000 characters of 2 bytes each make 2000 bytes, with no terminator counted. The low byte
  // comes first.
  EXPECT_EQ(wide.size(), 2000u);
  EXPECT_EQ(wide.substr(0, 2), std::string("a\0", 2));
}

TEST_F(MessageTest, StreamsSeekSizeCommitRevertAndShortWrites) {
  Ref<IMessage> m;
  ASSERT_EQ(inbox->CreateMessage(nullptr, 0, m.put()), S_OK);
  IUnknown* s = nullptr;
  // The message has no body yet, and without MAPI_CREATE opening a stream does not make one.
  EXPECT_EQ(m->OpenProperty(PR_BODY, &IID_IStream, 0, 0, &s), MAPI_E_NOT_FOUND);
  ASSERT_EQ(m->OpenProperty(PR_BODY, &IID_IStream, STGM_READWRITE, MAPI_CREATE | MAPI_MODIFY, &s), S_OK);
  Ref<IStream> stream(static_cast<IStream*>(s));
  ULONG n = 0;
  ASSERT_EQ(stream->Write("hello world", 11, &n), S_OK);
  std::uint64_t pos = 0;
  // Five bytes back from the end of 11 is position 6, the start of "world".
  ASSERT_EQ(stream->Seek(-5, STREAM_SEEK_END, &pos), S_OK);
  EXPECT_EQ(pos, 6u);
  ASSERT_EQ(stream->Write("WORLD", 5, &n), S_OK);
  EXPECT_EQ(stream->Seek(-1, STREAM_SEEK_SET, &pos), STG_E_INVALIDFUNCTION);
  // Cuts "hello WORLD" down to its first five bytes.
  ASSERT_EQ(stream->SetSize(5), S_OK);
  STATSTG st{};
  ASSERT_EQ(stream->Stat(&st, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(st.cbSize, 5u);
  ASSERT_EQ(stream->Commit(0), S_OK);
  // The committed bytes can be read from the message at once, without saving it.
  EXPECT_EQ(GetText(m.get(), PR_BODY), "hello");
  ASSERT_EQ(stream->Write("!!!", 3, &n), S_OK);
  // Drops what was written since the last commit, so the size is 5 again.
  ASSERT_EQ(stream->Revert(), S_OK);
  ASSERT_EQ(stream->Stat(&st, 0), S_OK);
  EXPECT_EQ(st.cbSize, 5u);
  IStream* clone = nullptr;
  EXPECT_EQ(stream->Clone(&clone), E_NOTIMPL);
  EXPECT_EQ(stream->LockRegion(0, 1, 0), STG_E_INVALIDFUNCTION);

  // CopyTo into a stream whose second write is short.
  IUnknown* t = nullptr;
  ASSERT_EQ(m->OpenProperty(PR_RTF_COMPRESSED, &IID_IStream, STGM_CREATE, MAPI_CREATE | MAPI_MODIFY, &t), S_OK);
  Ref<IStream> target(static_cast<IStream*>(t));
  std::string big(200000, 'z');
  // Written before the hook is set, so it does not count towards the hook's second write.
  ASSERT_EQ(target->Write(big.data(), 1000, &n), S_OK);
  // From here on the second write takes only 100 bytes. The caller sees both an error and the
  // number of bytes that did go in.
  mapixtest::ShortWrite(2, 100);
  ASSERT_EQ(target->Write(big.data(), 1000, &n), S_OK);  // the first write after the hook is whole
  EXPECT_EQ(target->Write(big.data(), 1000, &n), MAPI_E_NOT_ENOUGH_DISK);
  EXPECT_EQ(n, 100u);
  std::uint64_t read = 0, written = 0;
  // CopyTo starts at the current position, so the source has to be rewound first.
  ASSERT_EQ(stream->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
  // Asks for more than there is. The copy stops at the end of the source and reports 5 bytes read,
  // without an error.
  ASSERT_EQ(stream->CopyTo(target.get(), 100, &read, &written), S_OK);
  EXPECT_EQ(read, 5u);

  // A read-only stream refuses writes; a stream outliving its message is unusable.
  IUnknown* ro = nullptr;
  ASSERT_EQ(m->OpenProperty(PR_BODY, &IID_IStream, 0, 0, &ro), S_OK);
  Ref<IStream> roStream(static_cast<IStream*>(ro));
  EXPECT_EQ(roStream->Write("x", 1, &n), STG_E_ACCESSDENIED);
  // The other streams go first, so that the read-only one is the only stream left when the message
  // is released.
  stream.reset();
  target.reset();
  m.reset();
  char buf[4];
  // The stream object still exists but has lost its message, so it must answer with an error and
  // not touch released data.
  EXPECT_EQ(roStream->Read(buf, 4, &n), E_UNEXPECTED);
}

TEST_F(MessageTest, OpenPropertyHookAndInterfaces) {
  Ref<IMessage> m;
  ASSERT_EQ(inbox->CreateMessage(nullptr, 0, m.put()), S_OK);
  IUnknown* s = nullptr;
  // A number can't be opened as a stream, even with the create flag.
  EXPECT_EQ(m->OpenProperty(PR_IMPORTANCE, &IID_IStream, 0, MAPI_CREATE | MAPI_MODIFY, &s), E_NOINTERFACE);
  // The docfile stream works for attachment objects, as shown above, but not for a text property.
  EXPECT_EQ(m->OpenProperty(PR_BODY, &IID_IStreamDocfile, 0, MAPI_CREATE | MAPI_MODIFY, &s), E_NOINTERFACE);
  mapixtest::FailCall("IMAPIProp::OpenProperty", 1, E_NOINTERFACE);
  EXPECT_EQ(m->OpenProperty(PR_BODY, &IID_IStream, 0, MAPI_CREATE | MAPI_MODIFY, &s), E_NOINTERFACE);
  mapixtest::FailCall("IMAPIProp::SetProps", 1, MAPI_E_NO_SUPPORT);
  SPropValue v = Str(PR_SUBJECT, "x");
  EXPECT_EQ(m->SetProps(1, &v, nullptr), MAPI_E_NO_SUPPORT);
  // The hook made SetProps fail before it changed anything, so the subject is still missing and
  // GetText gives an empty string.
  EXPECT_EQ(GetText(m.get(), PR_SUBJECT), "");  // nothing changed
  EXPECT_EQ(m->SubmitMessage(0), MAPI_E_NO_SUPPORT);
  // Switched on only now, so the earlier calls of this test don't appear in the log.
  mapixtest::CallLog(true);
  SPropValue five[5] = {Str(PR_SUBJECT, "a"), Num(PR_IMPORTANCE, 1), Num(PR_PRIORITY, 0), Num(PR_SENSITIVITY, 0),
                        Str(PR_MESSAGE_CLASS, "IPM.Note")};
  ASSERT_EQ(m->SetProps(5, five, nullptr), S_OK);
  ASSERT_EQ(m->SaveChanges(KEEP_OPEN_READONLY), S_OK);
  auto calls = mapixtest::Calls();
  ASSERT_EQ(calls.size(), 2u);
  // The log gives the number of values but not the values themselves. For a save it gives the
  // flags, and KEEP_OPEN_READONLY is 1.
  EXPECT_EQ(calls[0], "IMessage::SetProps 5 values");
  EXPECT_EQ(calls[1], "IMessage::SaveChanges 1");
}

TEST_F(MessageTest, NamedPropertiesAreMadeOnDemand) {
  GUID set = PSETID_Address;
  char16_t name[] = u"Department";
  // One name is a number and the other a text, both in the same property set. The union part of
  // each is filled in below.
  MAPINAMEID byId{&set, MNID_ID, {}}, byName{&set, MNID_STRING, {}};
  byId.Kind.lID = 0x8005;
  byName.Kind.lpwstrName = name;
  MAPINAMEID* names[2] = {&byId, &byName};
  SPropTagArray* tags = nullptr;
  // Without MAPI_CREATE unknown names are not registered. Each one gets an error tag with id 0,
  // and the call returns a warning.
  ASSERT_EQ(inbox->GetIDsFromNames(2, names, 0, &tags), MAPI_W_ERRORS_RETURNED);
  EXPECT_EQ(tags->aulPropTag[0], PROP_TAG(PT_ERROR, 0));
  MAPIFreeBuffer(tags);
  ASSERT_EQ(inbox->GetIDsFromNames(2, names, MAPI_CREATE, &tags), S_OK);
  ULONG first = PROP_ID(tags->aulPropTag[0]), second = PROP_ID(tags->aulPropTag[1]);
  // Ids are given out from 0x8000 in the order of the names. The store is new for each test, so no
  // earlier names have used any up.
  EXPECT_EQ(first, 0x8000u);
  EXPECT_EQ(second, 0x8001u);
  MAPIFreeBuffer(tags);
  // The same names give the same ids from another object of the store.
  Ref<IMessage> m;
  ASSERT_EQ(inbox->CreateMessage(nullptr, 0, m.put()), S_OK);
  ASSERT_EQ(m->GetIDsFromNames(2, names, 0, &tags), S_OK);
  EXPECT_EQ(PROP_ID(tags->aulPropTag[1]), second);
  MAPIFreeBuffer(tags);
  // Passing no names asks for the ids of all named properties, here the two made above.
  ASSERT_EQ(m->GetIDsFromNames(0, nullptr, 0, &tags), S_OK);
  EXPECT_EQ(tags->cValues, 2u);
  ULONG count = 0;
  MAPINAMEID** back = nullptr;
  ASSERT_EQ(m->GetNamesFromIDs(&tags, nullptr, 0, &count, &back), S_OK);
  ASSERT_EQ(count, 2u);
  // The names come back in the order of the ids passed in, so each can be checked by its index.
  EXPECT_EQ(back[0]->Kind.lID, 0x8005);
  EXPECT_EQ(std::u16string(back[1]->Kind.lpwstrName), u"Department");
  EXPECT_TRUE(*back[1]->lpguid == PSETID_Address);
  MAPIFreeBuffer(back);
  MAPIFreeBuffer(tags);
  // The mapping only provides the id. The caller adds the type, here 8-bit text.
  SPropValue v = Str(PROP_TAG(PT_STRING8, second), "Sales");
  ASSERT_EQ(m->SetProps(1, &v, nullptr), S_OK);
  EXPECT_EQ(GetText(m.get(), PROP_TAG(PT_STRING8, second)), "Sales");
}

TEST_F(MessageTest, DeleteMessagesReportsMissingOnes) {
  Ref<IMessage> m;
  ASSERT_EQ(inbox->CreateMessage(nullptr, 0, m.put()), S_OK);
  ASSERT_EQ(m->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
  // The second id is only 5 bytes long, so it can't name a message.
  std::string eid = GetBin(m.get(), PR_ENTRYID), bad = "short";
  SBinary ids[2] = {{29, reinterpret_cast<BYTE*>(eid.data())}, {5, reinterpret_cast<BYTE*>(bad.data())}};
  ENTRYLIST list{2, ids};
  // The bad id does not stop the good one from being deleted, so the result is a partial success
  // and the folder ends up empty.
  EXPECT_EQ(inbox->DeleteMessages(&list, 0, nullptr, 0), MAPI_W_PARTIAL_COMPLETION);
  EXPECT_EQ(GetLong(inbox.get(), PR_CONTENT_COUNT), 0);
  // Saving a message deleted meanwhile fails and stores nothing.
  SPropValue v = Str(PR_SUBJECT, "gone");
  ASSERT_EQ(m->SetProps(1, &v, nullptr), S_OK);
  // The message object is still open, but its save must not bring the deleted entry back.
  EXPECT_EQ(m->SaveChanges(0), MAPI_E_NOT_FOUND);
}

TEST_F(MessageTest, AssociatedMessagesHaveTheirOwnTable) {
  Ref<IMessage> m;
  // The flag puts the message in the folder's associated contents, which have a count of their
  // own. The table needs the same flag to show it.
  ASSERT_EQ(inbox->CreateMessage(nullptr, MAPI_ASSOCIATED, m.put()), S_OK);
  ASSERT_EQ(m->SaveChanges(0), S_OK);
  EXPECT_EQ(GetLong(inbox.get(), PR_CONTENT_COUNT), 0);
  EXPECT_EQ(GetLong(inbox.get(), PR_ASSOC_CONTENT_COUNT), 1);
  Ref<IMAPITable> table;
  ASSERT_EQ(inbox->GetContentsTable(MAPI_ASSOCIATED, table.put()), S_OK);
  ULONG count = 0;
  ASSERT_EQ(table->GetRowCount(0, &count), S_OK);
  EXPECT_EQ(count, 1u);
}

// Two processes saving messages into one store at once lose nothing.
TEST_F(MessageTest, TwoProcessesWritingOneStoreLoseNothing) {
  // Read before the fork, so that both children inherit the folder's id.
  std::string eid = GetBin(inbox.get(), PR_ENTRYID);
  constexpr int kEach = 40;
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      // A failed test macro in a child would not reach the parent's results, so the child counts
      // its failures and reports them through the exit code.
      int failures = 0;
      Arg name("Office");
      IMAPISession* s = nullptr;
      // _exit ends the child without running the destructors and exit handlers it inherited from
      // the test program.
      if (MAPIInitialize(nullptr) != S_OK || MAPILogonEx(0, name.get(), nullptr, 0, &s) != S_OK) _exit(3);
      IUnknown* obj = nullptr;
      ULONG type = 0;
      if (s->OpenEntry(29, reinterpret_cast<const ENTRYID*>(eid.data()), nullptr, MAPI_MODIFY, &type, &obj) != S_OK)
        _exit(4);
      auto* f = static_cast<IMAPIFolder*>(obj);
      for (int k = 0; k < kEach; ++k) {
        IMessage* m = nullptr;
        std::string subject = "child " + std::to_string(c) + " message " + std::to_string(k);
        SPropValue v = Str(PR_SUBJECT, subject.c_str());
        // The conditions stop at the first failure, so a message adds at most one to the count.
        if (f->CreateMessage(nullptr, 0, &m) != S_OK || m->SetProps(1, &v, nullptr) != S_OK ||
            m->SaveChanges(0) != S_OK)
          ++failures;
        // The pointer is still null if the message could not be created.
        if (m) m->Release();
      }
      // 0 means everything was saved, 1 that some message failed, 3 that initialising or logging
      // on failed and 4 that the folder did not open.
      _exit(failures ? 1 : 0);
    }
  }
  for (pid_t p : children) {
    int status = 0;
    ASSERT_EQ(waitpid(p, &status, 0), p);
    // The first test also catches a child that was ended by a signal, which has no exit code of
    // its own.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  // Two children with 40 messages each must give 80. The folder was opened before they wrote, so
  // its count has to come from the store as it is now.
  EXPECT_EQ(GetLong(inbox.get(), PR_CONTENT_COUNT), 2 * kEach);
}

// A process killed while saving leaves the message as it was before.
TEST_F(MessageTest, KilledDuringSaveLeavesTheMessageAsItWas) {
  Ref<IMessage> m;
  ASSERT_EQ(inbox->CreateMessage(nullptr, 0, m.put()), S_OK);
  std::vector<SPropValue> before;
  // Sets 200 numbers, ids 0x6700 to 0x67C7, all to 1. They serve as a pattern in which a
  // half-written save would show.
  for (ULONG k = 0; k < 200; ++k) before.push_back(Num(PROP_TAG(PT_LONG, 0x6700 + k), 1));
  ASSERT_EQ(m->SetProps(static_cast<ULONG>(before.size()), before.data(), nullptr), S_OK);
  ASSERT_EQ(m->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
  std::string eid = GetBin(m.get(), PR_ENTRYID);
  // Released before the first fork, so the children don't inherit an open copy of the message.
  m.reset();
  for (int round = 0; round < 8; ++round) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Arg name("Office");
      IMAPISession* s = nullptr;
      MAPIInitialize(nullptr);
      if (MAPILogonEx(0, name.get(), nullptr, 0, &s) != S_OK) _exit(3);
      IUnknown* obj = nullptr;
      ULONG type = 0;
      if (s->OpenEntry(29, reinterpret_cast<const ENTRYID*>(eid.data()), nullptr, MAPI_MODIFY, &type, &obj) != S_OK)
        _exit(4);
      auto* msg = static_cast<IMessage*>(obj);
      std::vector<SPropValue> after;
      std::string big(4000, 'q');
      for (ULONG k = 0; k < 200; ++k) after.push_back(Num(PROP_TAG(PT_LONG, 0x6700 + k), 2));
      // The 2000 texts of 4000 bytes add about 8 MB to each save, which makes it likely that the
      // kill falls into one. All of them point to the same string, which has to outlive the loop
      // below.
      for (ULONG k = 0; k < 2000; ++k) after.push_back(Str(PROP_TAG(PT_STRING8, 0x6900 + k), big.c_str()));
      for (int k = 0; k < 1000; ++k) {
        msg->SetProps(static_cast<ULONG>(after.size()), after.data(), nullptr);
        msg->SaveChanges(KEEP_OPEN_READWRITE);
        // Switches every number between 2 and 1, so that successive saves differ in all 200 and a
        // mix of two saves can be seen.
        for (SPropValue& v : after)
          if (PROP_TYPE(v.ulPropTag) == PT_LONG) v.Value.l = v.Value.l == 2 ? 1 : 2;
      }
      _exit(0);
    }
    // The delay grows from 20 ms in the first round to 69 ms in the last, so the kill hits
    // different points of the work.
    usleep(20000 + round * 7000);
    // SIGKILL can't be caught, so the child gets no chance to finish or undo its save.
    kill(child, SIGKILL);
    int status = 0;
    // Waits until the child is really gone before the message is opened again.
    waitpid(child, &status, 0);
    Ref<IMessage> check(Reopen(eid, 0));
    // 0x67C7 is 0x6700 plus 199, so these are the first and the last of the 200 numbers.
    SizedSPropTagArray<2> tags = {2, {PROP_TAG(PT_LONG, 0x6700), PROP_TAG(PT_LONG, 0x67C7)}};
    ULONG count = 0;
    SPropValue* got = nullptr;
    // Both must be readable. Whether they are 1 or 2 depends on the last save that was completed,
    // so the check below only compares them with each other.
    ASSERT_EQ(check->GetProps(tags.get(), 0, &count, &got), S_OK);
    // All 200 numbers come from one save: the first and the last agree.
    EXPECT_EQ(got[0].Value.l, got[1].Value.l) << "round " << round;
    MAPIFreeBuffer(got);
  }
}

}  // namespace
}  // namespace mapixtests
