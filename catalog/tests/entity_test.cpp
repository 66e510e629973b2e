// Connections, actions and transformations: written by one catalog session,
// read incrementally by another, rewritten and deleted; long texts whole;
// passwords protected in the store.
#include <string>

#include "catalog/tests/catalog_fixture.h"
#include "catalog/tqsysaction.h"
#include "catalog/tqsyslink.h"
#include "catalog/tqsysmapping.h"
#include "catalog/tqsysstore.h"
#include "platform/protect/protect.h"

namespace {

// The raw LoginPassword column, past the catalog's protection.
class RawPassword : public CTQSysCatObject {
 public:
  // These rows are only selected and updated, through tqsysstore, so an insert is refused.
  TQLong Insert(CTQSysCats*) override { return -1; }
  // Binds both columns to the members as ordinary text: a select fills them with what is stored,
  // and an update writes them as they are.
  void DescribeColumns(CTQSysColumns& out) override {
    out = {SysText("LinkName", LinkName), SysText("LoginPassword", LoginPassword)};
  }
  std::string GetKey() const override { return LinkName; }
  std::string LinkName, LoginPassword;
};

// Gives an empty string when no row has this name, as the callback then does not run.
std::string StoredPassword(CTQSysCats& cats, const std::string& link) {
  std::string name = link, stored;
  tqsysstore::SelectQuery query;
  query.table = kSysLinkTable;
  query.make = [] { return std::make_unique<RawPassword>(); };
  query.search = {SysText("LinkName", name)};
  EXPECT_EQ(tqsysstore::Select(&cats, query,
                               [&](std::unique_ptr<CTQSysCatObject> r) {
                                 stored = static_cast<RawPassword&>(*r).LoginPassword;
                               }),
            0);
  return stored;
}

void SetStoredPassword(CTQSysCats& cats, const std::string& link, const std::string& stored) {
  RawPassword raw;
  raw.LinkName = link;
  raw.LoginPassword = stored;
  CTQSysColumns c;
  raw.DescribeColumns(c);
  // The described columns are split by role: LoginPassword is written, LinkName picks the row.
  ASSERT_EQ(tqsysstore::Update(&cats, kSysLinkTable, tqsysstore::Pick(c, {"LoginPassword"}),
                               tqsysstore::Pick(c, {"LinkName"}))
                .rc,
            0);
}

// Text of n bytes with multi-byte characters and every printable byte.
std::string LongText(std::size_t n, char seed) {
  // The same length and seed give the same text, so a test can build the expected value again
  // instead of keeping it.
  std::string s;
  const std::string pieces[] = {"Sub x\r\n", "\xC3\xA9t\xC3\xA9 ", "\xE2\x82\xAC", "'quote' \"dq\" ",
                                std::string(1, seed)};
  // One round of the five pieces is 7 + 6 + 3 + 13 + 1 = 30 bytes; the loop runs past n, and the
  // surplus is cut off below.
  for (std::size_t i = 0; s.size() < n; ++i) s += pieces[i % 5];
  // The cut can fall inside a multi-byte character, and half a character would not be valid UTF-8.
  // With n = 15 the text ends in two of the three bytes of the euro sign: the loop removes the
  // continuation byte, the check after it the lead byte, and 13 bytes remain. A complete
  // multi-byte character at the very end is dropped as well, so the text can be up to three bytes
  // shorter than n.
  s.resize(n);
  while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80) s.pop_back();
  if (!s.empty() && static_cast<unsigned char>(s.back()) >= 0xC0) s.pop_back();
  return s;
}

}  // namespace

// The two sessions hold separate collections, so whatever the reader finds has passed through the
// store.
TEST_P(CatalogTest, ConnectionsActionsAndMappingsRoundTripBetweenSessions) {
  auto writer = OpenCatalog(TQ_SYSCAT_PROGRAM_DESIGN);
  auto reader = OpenCatalog();
  ASSERT_TRUE(writer && reader);

  CTQSysLink link;
  // The defaults are checked before they are overwritten; ConnectionType later becomes 4, so a
  // value that was not stored would show up as 1.
  EXPECT_EQ(link.ConnectionType, 1);
  EXPECT_EQ(link.ODBCType, 1);
  link.LinkName = "Orders";
  link.SessionName = "s";
  link.DataSourceName = "OrdersDsn";
  link.DatabaseName = "db";
  link.ServerName = "srv";
  link.LoginName = "user";
  link.LoginPassword = "pw";
  link.ConnectionType = 4;
  link.TQComments = std::string(900, 'c');
  ASSERT_EQ(link.Insert(writer.get()), 0) << writer->GetNativeErrorText();

  CTQSysAction action;
  EXPECT_EQ(action.Enabled, 1);
  action.ActionName = "Notify";
  action.ActivityName = "Job";
  action.RelationName = "Orders";
  // Both flags have to come back from one number, as do the two event flags.
  action.ActionType = TQ_ACTION_MAIL | TQ_ACTION_SQL;
  action.ActionEvent = TQ_EVENT_INSERT | TQ_EVENT_DELETE;
  action.MailTo = "\"a@b\"";
  // 3000 bytes are exactly 100 rounds of the 30-byte pattern, with line ends, quotes and
  // multi-byte characters among them.
  action.MailBody = LongText(3000, 'm');
  action.ActionSQL = "UPDATE t SET x = 'y'";
  action.Enabled = 0;
  ASSERT_EQ(action.Insert(writer.get()), 0) << writer->GetNativeErrorText();

  CTQSysMapping mapping;
  EXPECT_EQ(mapping.Enabled, 1);
  mapping.MappingName = "Lookup";
  mapping.MappingType = TQ_MAPPING_TABLE;
  mapping.MappingTableWhen = "A@@B@@";
  mapping.MappingTableTo = "Alpha@@Beta@@";
  ASSERT_EQ(mapping.Insert(writer.get()), 0) << writer->GetNativeErrorText();
  // An insert also enters the object in the writer's own collection, without a read.
  EXPECT_TRUE(writer->m_links->Find<CTQSysLink>("Orders"));

  ASSERT_EQ(reader->ReadLinks(), 0) << reader->GetNativeErrorText();
  ASSERT_EQ(reader->ReadActions(), 0) << reader->GetNativeErrorText();
  ASSERT_EQ(reader->ReadMappings(), 0) << reader->GetNativeErrorText();
  auto* l = reader->m_links->Find<CTQSysLink>("Orders");
  auto* a = reader->m_actions->Find<CTQSysAction>("Notify");
  auto* m = reader->m_mappings->Find<CTQSysMapping>("Lookup");
  ASSERT_TRUE(l && a && m);
  EXPECT_EQ(l->DataSourceName, "OrdersDsn");
  EXPECT_EQ(l->LoginPassword, "pw");
  EXPECT_EQ(l->ConnectionType, 4);
  EXPECT_EQ(l->TQComments, link.TQComments);
  EXPECT_EQ(a->ActionType, TQ_ACTION_MAIL | TQ_ACTION_SQL);
  EXPECT_EQ(a->ActionEvent, TQ_EVENT_INSERT | TQ_EVENT_DELETE);
  EXPECT_EQ(a->MailBody, action.MailBody);
  EXPECT_EQ(a->ActionSQL, action.ActionSQL);
  // A text that was left unset reads back as an empty string.
  EXPECT_EQ(a->ActionScript, "");
  EXPECT_EQ(a->Enabled, 0);
  EXPECT_EQ(m->MappingTableTo, "Alpha@@Beta@@");
  EXPECT_EQ(m->MappingType, TQ_MAPPING_TABLE);

  // Rewrites reach the other session's next incremental read.
  link.ServerName = "srv2";
  action.MailTo = "\"c@d\"";
  mapping.Enabled = 0;
  ASSERT_EQ(link.Update(writer.get()), 0) << writer->GetNativeErrorText();
  ASSERT_EQ(action.Update(writer.get()), 0) << writer->GetNativeErrorText();
  ASSERT_EQ(mapping.Update(writer.get()), 0) << writer->GetNativeErrorText();
  ASSERT_EQ(reader->ReadLinks(), 0);
  ASSERT_EQ(reader->ReadActions(), 0);
  ASSERT_EQ(reader->ReadMappings(), 0);
  // The objects are looked up again rather than reached through l, a and m, so the checks do not
  // depend on those pointers staying valid across a read.
  EXPECT_EQ(reader->m_links->Find<CTQSysLink>("Orders")->ServerName, "srv2");
  EXPECT_EQ(reader->m_actions->Find<CTQSysAction>("Notify")->MailTo, "\"c@d\"");
  EXPECT_EQ(reader->m_mappings->Find<CTQSysMapping>("Lookup")->Enabled, 0);
  // A row that is read again takes the place of its entry; it does not add a second one.
  EXPECT_EQ(reader->m_links->GetCount(), 1);

  // Deletes by kind, read or not.
  EXPECT_EQ(reader->DeleteSysCatObject(TQ_SYSCAT_LINK, "Orders"), 0) << reader->GetNativeErrorText();
  // The writer has not read actions or mappings; it knows these two only from its own inserts.
  EXPECT_EQ(writer->DeleteSysCatObject(TQ_SYSCAT_ACTION, "Notify"), 0) << writer->GetNativeErrorText();
  EXPECT_EQ(writer->DeleteSysCatObject(TQ_SYSCAT_MAPPING, "Lookup"), 0) << writer->GetNativeErrorText();
  EXPECT_FALSE(reader->m_links->Find<CTQSysLink>("Orders"));
  EXPECT_FALSE(writer->m_mappings->Find<CTQSysMapping>("Lookup"));
  // The two calls fix the return codes for other kinds: TQ_SYSCAT_KIND9 gives -1, while the value
  // 4 gives 0.
  EXPECT_EQ(writer->DeleteSysCatObject(TQ_SYSCAT_KIND9, "x"), -1);
  EXPECT_EQ(writer->DeleteSysCatObject(static_cast<TQSysCatType>(4), "x"), 0);

  // A new session starts with empty collections, so a sum of 0 means that nothing is left in the
  // store.
  auto fresh = OpenCatalog();
  ASSERT_TRUE(fresh);
  ASSERT_EQ(fresh->ReadLinks(), 0);
  ASSERT_EQ(fresh->ReadActions(), 0);
  ASSERT_EQ(fresh->ReadMappings(), 0);
  EXPECT_EQ(fresh->m_links->GetCount() + fresh->m_actions->GetCount() + fresh->m_mappings->GetCount(), 0);
}

TEST_P(CatalogTest, LongTextsReadBackWhole) {
  auto writer = OpenCatalog(TQ_SYSCAT_PROGRAM_DESIGN);
  ASSERT_TRUE(writer);
  // Besides the empty and the one-byte text, the sizes lie at and just above 1024 and 10240, where
  // a read in pieces could lose or repeat a byte, and far beyond at 102400.
  const std::size_t sizes[] = {0, 1, 1024, 1025, 10240, 10241, 100 * 1024};
  for (std::size_t n : sizes) {
    CTQSysAction action;
    action.ActionName = "A" + std::to_string(n);
    action.ActionScript = LongText(n, 's');
    // Half the size gives the two long columns of a row different lengths: for 1025 the script is
    // built with 1025 and the parameters with 512.
    action.StorProcInParams = LongText(n / 2, 'p');
    ASSERT_EQ(action.Insert(writer.get()), 0) << n << ": " << writer->GetNativeErrorText();
    CTQSysMapping mapping;
    mapping.MappingName = "M" + std::to_string(n);
    mapping.MappingScript = LongText(n, 'q');
    ASSERT_EQ(mapping.Insert(writer.get()), 0) << n << ": " << writer->GetNativeErrorText();
  }
  auto reader = OpenCatalog();
  ASSERT_TRUE(reader);
  ASSERT_EQ(reader->ReadActions(), 0) << reader->GetNativeErrorText();
  ASSERT_EQ(reader->ReadMappings(), 0) << reader->GetNativeErrorText();
  // Each object is found by the size in its name and compared with a text built anew from that
  // size, so a mix-up between rows would show too.
  for (std::size_t n : sizes) {
    auto* a = reader->m_actions->Find<CTQSysAction>(("A" + std::to_string(n)).c_str());
    auto* m = reader->m_mappings->Find<CTQSysMapping>(("M" + std::to_string(n)).c_str());
    ASSERT_TRUE(a && m) << n;
    EXPECT_EQ(a->ActionScript, LongText(n, 's')) << n;
    EXPECT_EQ(a->StorProcInParams, LongText(n / 2, 'p')) << n;
    EXPECT_EQ(m->MappingScript, LongText(n, 'q')) << n;
  }
  // What was read whole is written back whole.
  auto* big = reader->m_actions->Find<CTQSysAction>("A102400");
  // Only the subject changes, but the update has to keep the long script; a text cut short in this
  // session's memory would be stored short and seen by the next one.
  big->MailSubject = "s";
  ASSERT_EQ(big->Update(reader.get()), 0) << reader->GetNativeErrorText();
  auto again = OpenCatalog();
  ASSERT_EQ(again->ReadActions(), 0);
  EXPECT_EQ(again->m_actions->Find<CTQSysAction>("A102400")->ActionScript, LongText(100 * 1024, 's'));
}

TEST_P(CatalogTest, IncrementalReadTakesRowsOfTheWatermarkSecond) {
  auto writer = OpenCatalog(TQ_SYSCAT_PROGRAM_DESIGN);
  auto reader = OpenCatalog();
  ASSERT_TRUE(writer && reader);
  CTQSysMapping first;
  first.MappingName = "First";
  ASSERT_EQ(first.Insert(writer.get()), 0);
  ASSERT_EQ(reader->ReadMappings(), 0);
  ASSERT_EQ(reader->m_mappings->GetCount(), 1);
  // A second read with nothing new changes nothing.
  ASSERT_EQ(reader->ReadMappings(), 0);
  EXPECT_EQ(reader->m_mappings->GetCount(), 1);

  // The reader has seen a row of this very second; another row written in
  // the same second must still reach it.
  for (int attempt = 0;; ++attempt) {
    ASSERT_LT(attempt, 5) << "no write fell within one second";
    TQTimestamp now = tqsysstore::Now();
    // Set by hand to the current second, so the row inserted next carries the same time as the
    // watermark. A read that asked only for later rows would miss it.
    reader->m_mappingWatermark = now;
    CTQSysMapping second;
    second.MappingName = "Second" + std::to_string(attempt);
    ASSERT_EQ(second.Insert(writer.get()), 0);
    TQTimestamp after = tqsysstore::Now();
    // If the clock moved on during the insert, the row may belong to a later second and would
    // prove nothing. The try is repeated under a new name, so that a row from an earlier try
    // cannot satisfy the check; after tries 0 to 4 the test fails.
    if (after.second != now.second || after.minute != now.minute) continue;
    ASSERT_EQ(reader->ReadMappings(), 0);
    EXPECT_TRUE(reader->m_mappings->Find<CTQSysMapping>(second.MappingName.c_str()));
    break;
  }
}

TEST_P(CatalogTest, RowsWithoutAChangeTimeAreReadAsTheOldest) {
  auto writer = OpenCatalog(TQ_SYSCAT_PROGRAM_DESIGN);
  ASSERT_TRUE(writer);
  // Both rows are written in the same way, and one then loses its time, so the missing time is the
  // only thing that sets it apart.
  for (const char* name : {"Stamped", "Unstamped"}) {
    CTQSysLink link;
    link.LinkName = name;
    link.DataSourceName = "somewhere";
    link.ConnectionType = TQ_CONN_ODBC;
    ASSERT_EQ(link.Insert(writer.get()), 0) << writer->GetNativeErrorText();
  }
  // A row another program wrote without the change time.
  ASSERT_EQ(RunSql(*writer, "UPDATE \"SysLink\" SET \"PR_LAST_MODIFIED\" = NULL WHERE \"LinkName\" = 'Unstamped'"),
            0)
      << writer->GetNativeErrorText();
  // In SQL a comparison with NULL is not true, so a plain condition on the change time would leave
  // this row out even of a first read.
  auto reader = OpenCatalog();
  ASSERT_TRUE(reader);
  ASSERT_EQ(reader->ReadLinks(), 0) << reader->GetNativeErrorText();
  ASSERT_TRUE(reader->m_links);
  EXPECT_TRUE(reader->m_links->Find<CTQSysLink>("Unstamped"));
  EXPECT_TRUE(reader->m_links->Find<CTQSysLink>("Stamped"));
  // Being the oldest, it does not come again with every later read.
  ASSERT_EQ(reader->ReadLinks(), 0);
  // Two rows read twice still make two entries.
  EXPECT_EQ(reader->m_links->GetCount(), 2);
}

TEST_P(CatalogTest, PasswordsAreStoredProtectedAndReadClear) {
  auto writer = OpenCatalog(TQ_SYSCAT_PROGRAM_DESIGN);
  ASSERT_TRUE(writer);
  CTQSysLink link;
  link.LinkName = "Secure";
  // The two-byte character checks that protection and its reversal work on bytes beyond ASCII.
  link.LoginPassword = "s3cr\xC3\xA9t";
  ASSERT_EQ(link.Insert(writer.get()), 0) << writer->GetNativeErrorText();
  std::string stored = StoredPassword(*writer, "Secure");
  // Looked up through RawPassword, since a normal read would return the clear text.
  EXPECT_TRUE(tqprotect::IsProtected(stored)) << stored;
  EXPECT_EQ(stored.find("s3cr"), std::string::npos);

  auto reader = OpenCatalog();
  ASSERT_EQ(reader->ReadLinks(), 0) << reader->GetNativeErrorText();
  EXPECT_EQ(reader->m_links->Find<CTQSysLink>("Secure")->LoginPassword, "s3cr\xC3\xA9t");

  // A value written in clear before protection reads as it is and is
  // protected by the next write.
  SetStoredPassword(*writer, "Secure", "legacy");
  auto legacyReader = OpenCatalog();
  ASSERT_EQ(legacyReader->ReadLinks(), 0);
  auto* legacy = legacyReader->m_links->Find<CTQSysLink>("Secure");
  EXPECT_EQ(legacy->LoginPassword, "legacy");
  // Nothing was edited: writing the connection is enough to turn the clear value into a protected
  // one.
  ASSERT_EQ(legacy->Update(legacyReader.get()), 0);
  EXPECT_TRUE(tqprotect::IsProtected(StoredPassword(*writer, "Secure")));
  auto after = OpenCatalog();
  ASSERT_EQ(after->ReadLinks(), 0);
  EXPECT_EQ(after->m_links->Find<CTQSysLink>("Secure")->LoginPassword, "legacy");

  // A marked value that cannot be made clear is reported and kept as stored.
  const std::string broken = std::string(tqprotect::kMarker) + "bm90IGEgc2VjcmV0";
  SetStoredPassword(*writer, "Secure", broken);
  auto brokenReader = OpenCatalog();
  // One unreadable password does not fail the whole read. The call returns 0, and the error text
  // names the connection.
  EXPECT_EQ(brokenReader->ReadLinks(), 0);
  EXPECT_NE(brokenReader->GetNativeErrorText().find("Secure"), std::string::npos);
  auto* unreadable = brokenReader->m_links->Find<CTQSysLink>("Secure");
  ASSERT_TRUE(unreadable);
  // The stored form must not pass for the password itself, so memory holds an empty one.
  EXPECT_TRUE(unreadable->LoginPassword.empty());
  unreadable->TQComments = "edited";
  ASSERT_EQ(unreadable->Update(brokenReader.get()), 0);
  // The object's password is empty at this point. Writing it like an ordinary value would wipe out
  // the stored one, so the update has to leave it alone while it saves the comment.
  EXPECT_EQ(StoredPassword(*writer, "Secure"), broken);

  // A password whose protected form does not fit the column is refused.
  CTQSysLink tooLong;
  tooLong.LinkName = "Long";
  // The refusal comes before anything is kept: Insert returns -1 with a message, and the
  // connection does not appear in the writer's collection either.
  tooLong.LoginPassword = std::string(200, 'x');
  EXPECT_EQ(tooLong.Insert(writer.get()), -1);
  EXPECT_NE(writer->GetNativeErrorText().find("too long"), std::string::npos);
  EXPECT_FALSE(writer->m_links->Find<CTQSysLink>("Long"));
}

// Runs the tests above once per backend, with Sqlite or Postgres at the end of their names.
INSTANTIATE_TEST_SUITE_P(Backends, CatalogTest, CATALOG_BACKENDS);
