// The fixture databases read back through the core as their users read them:
// mail notes through the mail calls, address books through name lookups,
// usage logs through the usage view opened over log.nsf, activity through
// the user-activity call, shared fields through compute with form, and the
// process's international overrides through time conversion.
#include <cstring>
#include <filesystem>

#include "platform/notes/tests/notes_env.h"
#include "testsupport/tq_test_env.h"

namespace notestest {
namespace {

// Each test builds its data with fx helpers and then reads it back through the C API calls, so a
// helper that writes a wrong item, view or field record shows up as a wrong answer from the API.
// MailItem and Lookup turn the buffers and lists those calls return into strings and vectors that
// can be compared directly. Tests share no handles: each opens the databases it needs and closes
// them, while the pinned clock and the international overrides are process settings, set before
// the calls that depend on them.
class Fixtures : public NotesTest {};

// The string is cut to the reported length, so it needs no terminating NUL. Starting len at 0
// makes an item for which no length is reported come back as an empty string.
std::string MailItem(NOTEHANDLE n, WORD code) {
  char buf[256];
  WORD len = 0;
  MailGetMessageItem(n, code, buf, sizeof buf, &len);
  return std::string(buf, len);
}

TEST_F(Fixtures, MailNotesCarryTheirItemsBodyAttachmentsAndSeal) {
  DBHANDLE db = fx::Database("mail/jdoe.nsf");
  ASSERT_NE(db, 0u);
  TIMEDATE posted = Local(1998, 11, 20, 11, 57, 1);
  fx::Mail memo;
  memo.sendTo = {"CN=Bob/O=Acme", "CN=Ann/O=Acme"};
  memo.from = "CN=Jane Doe/O=Acme";
  memo.subject = "Plans";
  memo.posted = posted;
  memo.deliveryPriority = "H";
  memo.body = {"First line", "Second line"};
  // The second content is three NUL bytes, so the size check of 3 below holds only if the content
  // is stored by length and not as a C string.
  memo.attachments = {{"notes.txt", "hello"}, {"../evil.bin", std::string(3, '\0')}};
  memo.seal = true;
  // Starts as a failure value, so the check after the call passes only if MailNote really stores
  // NOERROR.
  STATUS s = 1;
  NOTEID id = fx::MailNote(db, memo, &s);
  ASSERT_EQ(s, NOERROR);
  fx::Mail bare;
  // An empty form name means no Form item is written at all, which the NSFItemIsPresent check
  // confirms further down.
  bare.form = "";
  bare.subject = "No form";
  NOTEID formless = fx::MailNote(db, bare);
  ASSERT_NE(formless, 0u);

  NOTEHANDLE n;
  ASSERT_EQ(NSFNoteOpen(db, id, 0, &n), NOERROR);
  // Several recipients come back as one string, joined by a comma without a space, in the order
  // given.
  EXPECT_EQ(MailItem(n, MAIL_SENDTO_ITEM_NUM), "CN=Bob/O=Acme,CN=Ann/O=Acme");
  EXPECT_EQ(MailItem(n, MAIL_FROM_ITEM_NUM), "CN=Jane Doe/O=Acme");
  EXPECT_EQ(MailItem(n, MAIL_SUBJECT_ITEM_NUM), "Plans");
  EXPECT_EQ(MailItem(n, MAIL_DELIVERYPRIORITY_ITEM_NUM), "H");
  EXPECT_EQ(MailItem(n, MAIL_COPYTO_ITEM_NUM), "");
  TIMEDATE t;
  ASSERT_TRUE(MailGetMessageItemTimeDate(n, MAIL_POSTEDDATE_ITEM_NUM, &t));
  EXPECT_TRUE(TimeDateEqual(&t, &posted));
  // The memo sets only a posted date, so asking for the delivered date must report FALSE.
  EXPECT_FALSE(MailGetMessageItemTimeDate(n, MAIL_DELIVEREDDATE_ITEM_NUM, &t));
  EXPECT_NE(MailItem(n, MAIL_BODY_ITEM_NUM).find("Second line"), std::string::npos);
  BLOCKID item;
  char name[256];
  DWORD size;
  WORD attrs, host;
  TIMEDATE created, modified;
  ASSERT_TRUE(MailGetMessageAttachmentInfo(n, 0, &item, name, &size, &attrs, &host, &created, &modified));
  EXPECT_STREQ(name, "notes.txt");
  EXPECT_EQ(size, 5u);
  ASSERT_TRUE(MailGetMessageAttachmentInfo(n, 1, &item, name, &size, &attrs, &host, &created, &modified));
  EXPECT_STREQ(name, "evil.bin");  // only the base name of a given name is kept
  EXPECT_EQ(size, 3u);
  // Attachments are numbered from 0, so index 2 is just past the two stored ones, and the FALSE
  // result ends an enumeration.
  EXPECT_FALSE(MailGetMessageAttachmentInfo(n, 2, &item, name, &size, &attrs, &host, &created, &modified));
  // Both flags start as the opposite of the expected answer, so a call that left either one
  // untouched would fail.
  BOOL isSigned = TRUE, isSealed = FALSE;
  NSFNoteIsSignedOrSealed(n, &isSigned, &isSealed);
  EXPECT_FALSE(isSigned);
  EXPECT_TRUE(isSealed);
  NSFNoteClose(n);
  // A file attached to a saved note afterwards.
  ASSERT_EQ(fx::Attachment(db, formless, "later.txt", "12345678"), NOERROR);
  // Attachment works from the database and note id, so the note is opened after it to read the
  // stored result.
  ASSERT_EQ(NSFNoteOpen(db, formless, 0, &n), NOERROR);
  EXPECT_FALSE(NSFItemIsPresent(n, "Form", 4));
  EXPECT_EQ(MailItem(n, MAIL_SUBJECT_ITEM_NUM), "No form");
  ASSERT_TRUE(MailGetMessageAttachmentInfo(n, 0, &item, name, &size, &attrs, &host, &created, &modified));
  EXPECT_STREQ(name, "later.txt");
  EXPECT_EQ(size, 8u);
  NSFNoteClose(n);
  // No note has id 4000 in this small database, so attaching to it must fail.
  EXPECT_EQ(fx::Attachment(db, 4000, "x", "y"), ERR_INVALID_NOTE);
  NSFDbClose(db);
}

// Failures use EXPECT because ASSERT needs a function returning void. A null list handle gives an
// empty vector, which the caller's comparison then reports.
std::vector<std::string> Lookup(const char* server, const char* view, const char* name, const char* item) {
  DHANDLE list = 0;
  std::vector<std::string> out;
  EXPECT_EQ(NAMELookupValues(server, view, name, item, &list), NOERROR);
  if (!list) return out;
  const char* p = static_cast<const char*>(OSLockObject(list));
  // FALSE says that the list does not begin with a data type word; the count and the text calls
  // must agree on this.
  for (WORD i = 0; i < ListGetNumEntries(p, FALSE); ++i) {
    char* t;
    WORD len;
    ListGetText(p, FALSE, i, &t, &len);
    out.emplace_back(t, len);
  }
  OSMemFree(list);
  return out;
}

TEST_F(Fixtures, AddressBookOfANewServerAnswersNameLookups) {
  ASSERT_EQ(fx::AddressBook("CN=Hub/O=Acme", {{"CN=Hub/O=Acme", "hub.acme.test", 8080}},
                            {{{"CN=Jane Doe/O=Acme", "Jane"}, "mail/jdoe.nsf", "CN=Hub/O=Acme"}},
                            {{"Admins", {"CN=Jane Doe/O=Acme"}}}),
            NOERROR);
  // Names match in different spellings: the server is stored as CN=Hub/O=Acme but asked for as
  // Hub/Acme, and the user below is asked for in lower case.
  EXPECT_EQ(Lookup("Hub", "($Servers)", "Hub/Acme", "HTTP_HostName"), std::vector<std::string>{"hub.acme.test"});
  EXPECT_EQ(Lookup("Hub", "($Users)", "jane doe/acme", "MailFile"), std::vector<std::string>{"mail/jdoe.nsf"});
  // Here the lookup goes from a member to its groups: Jane Doe is listed in Admins, so ListName
  // returns that group's name.
  EXPECT_EQ(Lookup("Hub", "($ServerAccess)", "Jane Doe/Acme", "ListName"), std::vector<std::string>{"Admins"});
}

TEST_F(Fixtures, ActivityDaysSumIntoTheUserActivityFigures) {
  // The clock must be pinned before the database is opened, since that opening is counted as a use
  // on the current day and decides the Last date.
  test::PinClock(Local(2024, 6, 15, 12, 0, 0));
  DBHANDLE db = fx::Database("busy.nsf");  // opening it counts one use today
  ASSERT_NE(db, 0u);
  // Each entry is days ago, uses, reads, writes. Uses over the week are 2 + 1 + 10 = 13, the entry
  // 20 days back makes 113 for the month, and the one 40 days back, on 6 May, counts only in the
  // total of 1113.
  ASSERT_EQ(fx::Activity(db, {{1, 2, 3, 4}, {5, 10, 0, 1}, {20, 100, 0, 0}, {40, 1000, 7, 0}, {1, 1, 0, 0}}),
            NOERROR);
  DBACTIVITY a;
  // Nonzero starting values show that the call itself clears the user list and its count.
  DHANDLE users = 1;
  WORD count = 9;
  ASSERT_EQ(NSFDbGetUserActivity(db, 0, &a, &users, &count), NOERROR);
  EXPECT_EQ(a.PrevDayUses, 3u);  // two entries for the same day add up
  EXPECT_EQ(a.PrevDayReads, 3u);
  EXPECT_EQ(a.PrevDayWrites, 4u);
  EXPECT_EQ(a.PrevWeekUses, 13u);
  EXPECT_EQ(a.PrevWeekWrites, 5u);
  EXPECT_EQ(a.PrevMonthUses, 113u);  // 40 days ago is outside the month
  EXPECT_EQ(a.PrevMonthReads, 3u);
  EXPECT_EQ(a.Uses, 1u + 1113u);
  EXPECT_EQ(TimeText(a.First), "05/06/2024");
  EXPECT_EQ(TimeText(a.Last), "06/15/2024");
  EXPECT_EQ(users, 0u);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(NSFDbGetUserActivity(db, 0, nullptr, nullptr, nullptr), ERR_INVALID_ARG);
  NSFDbClose(db);
  EXPECT_EQ(NSFDbGetUserActivity(db, 0, &a, nullptr, nullptr), ERR_INVALID_HANDLE);
}

TEST_F(Fixtures, UsageViewOverTheServerLogFindsADatabaseByPath) {
  // The figures after the path are uses, reads and writes for the week, then the same three for
  // the month.
  ASSERT_EQ(fx::UsageLog("Hub", {{"mail/jdoe.nsf", 5, 50, 2, 20, 200, 8}, {"apps/crm.nsf", 1, 2, 3, 4, 5, 6}}),
            NOERROR);
  ASSERT_EQ(fx::UsageDatabase(), NOERROR);
  DBHANDLE usage, log;
  ASSERT_EQ(NSFDbOpen("TQDBUSAG.NSF", &usage), NOERROR);
  ASSERT_EQ(NSFDbOpen("Hub!!log.nsf", &log), NOERROR);
  NOTEID view;
  ASSERT_EQ(NIFFindDesignNote(usage, "Usage", NOTE_CLASS_VIEW, &view), NOERROR);
  HCOLLECTION h;
  // The view's design comes from the usage database while its entries come from the log, so both
  // handles stay open until the collection is closed.
  ASSERT_EQ(NIFOpenCollection(usage, log, view, 0, 0, &h, nullptr, nullptr, nullptr, nullptr), NOERROR);
  DWORD entries = 0;
  ASSERT_EQ(NIFGetCollectionEntryCount(h, &entries), NOERROR);
  EXPECT_EQ(entries, 2u);
  COLLECTIONPOSITION pos{};
  DWORD matches = 0;
  ASSERT_EQ(NIFFindByName(h, "MAIL/JDOE.NSF", FIND_CASE_INSENSITIVE, &pos, &matches), NOERROR);
  EXPECT_EQ(matches, 1u);
  DHANDLE buf;
  WORD len, signal;
  DWORD skipped, returned;
  // Starting at the position the find left in pos, skipping nothing and reading one entry, returns
  // the matched row itself.
  ASSERT_EQ(NIFReadEntries(h, &pos, NAVIGATE_CURRENT, 0, NAVIGATE_NEXT, 1, READ_MASK_SUMMARY, &buf, &len, &skipped,
                           &returned, &signal),
            NOERROR);
  ASSERT_EQ(returned, 1u);
  const void* summary = OSLockObject(buf);
  for (auto [item, want] : std::vector<std::pair<const char*, double>>{{"WeekUses", 5}, {"WeekReads", 50},
                                                                        {"MonthUses", 20}, {"MonthWrites", 8}}) {
    const BYTE* v;
    WORD vl, type;
    ASSERT_TRUE(NSFLocateSummaryValuePtr(summary, item, &v, &vl, &type)) << item;
    ASSERT_EQ(type, TYPE_NUMBER);
    double d;
    // Copying the bytes avoids reading a double through a pointer into the summary buffer that may
    // not be aligned for it.
    std::memcpy(&d, v, 8);
    EXPECT_EQ(d, want) << item;
  }
  OSMemFree(buf);
  EXPECT_EQ(NIFFindByName(h, "other.nsf", FIND_CASE_INSENSITIVE, &pos, &matches), ERR_NOT_FOUND);
  NIFCloseCollection(h);
  NSFDbClose(log);
  NSFDbClose(usage);
}

TEST_F(Fixtures, SharedFieldsStandInForTheirReferences) {
  DBHANDLE db = fx::Database("shared.nsf");
  ASSERT_NE(fx::SharedField(db, {"Region", 8, 0x2, "\"North\"", "", "", {}}), 0u);
  // The form's field has an empty default and the extra 0x800 bit, so the value North can only
  // come from the shared field of the same name.
  ASSERT_NE(fx::Form(db, "Order", {{"Region", 8, 0x2 | 0x800, "", "", "", {}}}), 0u);
  NOTEID id;
  EXPECT_EQ(NIFFindDesignNote(db, "Region", NOTE_CLASS_FIELD, &id), NOERROR);
  NOTEHANDLE n;
  NSFNoteCreate(db, &n);
  NSFItemSetText(n, "Form", "Order", 5);
  ASSERT_EQ(NSFNoteComputeWithForm(n, 0, 0, nullptr, nullptr), NOERROR);
  char buf[32];
  NSFItemGetText(n, "Region", buf, sizeof buf);
  EXPECT_STREQ(buf, "North");  // the shared field's default, not the empty reference's
  NSFNoteClose(n);
  NSFDbClose(db);
}

TEST_F(Fixtures, IntlOverridesChangeConversionsUntilCleared) {
  TIMEDATE t = Local(1997, 3, 15, 10, 20, 30);
  // The null first arguments leave the format to the process's settings, so the same t gives
  // different text as the overrides change.
  auto text = [&] {
    char buf[64];
    WORD len = 0;
    EXPECT_EQ(ConvertTIMEDATEToText(nullptr, nullptr, &t, buf, sizeof buf, &len), NOERROR);
    return std::string(buf, len);
  };
  EXPECT_EQ(text(), "03/15/1997 10:20:30 AM");
  test::SetIntl({{"DateOrder", "DMY"}, {"DateSeparator", "."}, {"Clock", "24"}});
  EXPECT_EQ(text(), "15.03.1997 10:20:30");
  BYTE intl[139];
  OSGetIntlSettings(intl, sizeof intl);
  EXPECT_EQ(intl[INTL_DATESEP], '.');
  EXPECT_TRUE(intl[0] & CLOCK_24_HOUR);
  // An empty set removes the overrides, which also keeps them from reaching tests that run later
  // in this process.
  test::SetIntl({});
  EXPECT_EQ(text(), "03/15/1997 10:20:30 AM");
}

}  // namespace
}  // namespace notestest
