// Builds the mail database and the message-store side of the conversion tests.
#include "migration/tests/mail_fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>

#include "drivers/notes/richtext/nsfrtf.h"
#include "platform/host/host.h"
#include "platform/mapi/extended/fixtures.h"
#include "platform/mapi/extended/mapixtest.h"
#include "platform/notes/fixtures.h"
#include "platform/notes/lmbcs.h"
#include "platform/notes/notesapi.h"
#include "platform/notes/testing.h"

using namespace tqnotes;

namespace mboxtest {

namespace {

// 2021-03-14 00:00 EST is 05:00 UTC; the clocks went forward at 07:00 UTC.
constexpr std::int64_t kBase = 1615698000;

// Writes a mail database of numbered notes and, for each, the values a converted message should
// show, so expectations and stored notes come from the same loop index. MailFile starts the Notes
// runtime through StartNotes, then has Build create the notes and remembers the list under the
// database name. MakeProfile is separate: it wipes the message-store side and sets up the profile,
// stores, mailboxes and address book again. Dates start at kBase and pass through At, which packs
// them into the Notes form.
TIMEDATE At(std::int64_t unixSeconds) {
  constexpr std::int64_t kUnixEpochJdn = 2440588;
  TIMEDATE t{};
  std::int64_t days = unixSeconds / 86400, secs = unixSeconds % 86400;
  // Hundredths of a second since midnight UTC: kBase is 18000 s into its day, which gives 1800000.
  t.Innards[0] = static_cast<DWORD>(secs * 100);
  // Eastern standard time (UTC-5, west), daylight bit from the instant.
  bool dst = unixSeconds >= 1615705200;
  // The low 24 bits hold the Julian day, the bits above them the zone, the top bit daylight time.
  // kBase is day 18700 since 1970, so the day is 2459288.
  t.Innards[1] = static_cast<DWORD>(days + kUnixEpochJdn) | (5u << 24) | (dst ? 0x80000000u : 0);
  return t;
}

// Reading position in the RTF text. It reaches ReadRtf through the context pointer, so it must
// outlive the SetRTFData call.
struct ReadState {
  std::string text;
  size_t pos = 0;
};

// Callback SetRTFData pulls the text through: each call hands over at most the wanted bytes and
// moves pos on. Once the text is used up it delivers 0 bytes, still with RTF_OK.
RTFWORD ReadRtf(char* buffer, RTFWORD wanted, RTFWORD* delivered, void* context) {
  auto* s = static_cast<ReadState*>(context);
  size_t n = std::min<size_t>(wanted, s->text.size() - s->pos);
  std::memcpy(buffer, s->text.data() + s->pos, n);
  s->pos += n;
  *delivered = static_cast<RTFWORD>(n);
  return RTF_OK;
}

// The same size and seed give the same bytes on each run, because the mt19937 sequence is fixed by
// the standard.
std::string Bytes(size_t n, unsigned seed) {
  std::string b(n, '\0');
  std::mt19937 rng(seed);
  for (auto& c : b) c = static_cast<char>(rng());
  return b;
}

// Returns void because the ASSERT macros leave the function with a plain return.
void Build(const std::string& name, int count, std::vector<ExpectedMail>* out) {
  DBHANDLE db = fx::Database(name, "Mail of " + name);
  ASSERT_NE(db, 0u);
  NOTEID lastMemo = 0;
  for (int i = 0; i < count; ++i) {
    ExpectedMail e;
    // Reply is tested first, so note 7 is a Reply although 7 % 50 is 7; in a 200-note file only
    // notes 57 and 157 have no Form item.
    e.form = (i % 4 == 3 && lastMemo) ? "Reply" : (i % 50 == 7 ? "" : "Memo");
    e.from = "Jane Doe/Acme";
    e.subject = (e.form == "Reply" ? "Re: " : "") + std::string("Quarterly report ") + std::to_string(i) +
                " \xE2\x80\x94 r\xC3\xA9sum\xC3\xA9";
    e.to = {"Bob Smith/Acme", "\"O'Brien, Se\xC3\xA1n\" <sean@example.com>"};
    if (i % 2 == 0) e.cc = {"Zo\xC3\xAB M\xC3\xBCller <zoe@example.de>"};
    if (i % 5 == 0) e.bcc = {"\"The \\\"Quoted\\\" One\" <q@example.com>"};
    // Note 40 falls exactly on the clock change (40 * 180 = 7200 s after kBase) and is the first
    // with the daylight bit.
    std::int64_t when = kBase + std::int64_t(i) * 180;  // every 3 minutes: 10 hours over the change
    // Draft wins over sent: note 24 is both and gets no date at all. Sent notes have only a posted
    // date, the rest have both.
    bool sent = i % 3 == 0, draft = i % 25 == 24;
    if (!draft) e.posted = when;
    if (!draft && !sent) e.delivered = when + 95;
    e.bodyWords = {"Hello", "bold", "italic", "red", "note" + std::to_string(i), "A1", "B2", "Regards"};
    if (i % 10 == 0) e.attachments.push_back({"report-" + std::to_string(i) + ".txt", "Figures of note " + std::to_string(i) + "\n"});
    // The size varies with the index too: note 15 carries 3015 bytes.
    if (i % 10 == 5) e.attachments.push_back({"chart " + std::to_string(i) + ".bin", Bytes(3000 + i, i)});
    if (i == 17) e.attachments.push_back({"big.bin", Bytes(5 * 1024 * 1024, 17)});

    std::vector<fx::Field> fields;
    if (!e.form.empty()) fields.push_back({"Form", e.form});
    // An empty list adds no item at all, so a note without Cc has no CopyTo rather than an empty
    // one.
    auto names = [&](const char* item, const std::vector<std::string>& v) {
      if (!v.empty()) fields.push_back({item, v, WORD(ITEM_SUMMARY | ITEM_NAMES)});
    };
    // The item holds the canonical name, while e.to[0] keeps the abbreviated form expected in the
    // message.
    names("SendTo", {"CN=Bob Smith/O=Acme", e.to[1]});
    names("CopyTo", e.cc);
    names("BlindCopyTo", e.bcc);
    fields.push_back({"From", std::string("CN=Jane Doe/O=Acme"), WORD(ITEM_SUMMARY | ITEM_NAMES)});
    fields.push_back({"Subject", e.subject});
    if (e.posted) fields.push_back({"PostedDate", At(e.posted)});
    if (e.delivered) fields.push_back({"DeliveredDate", At(e.delivered)});
    // ExpectedMail has no field for these two, so a check on them has to work from the index.
    if (i % 7 == 1) fields.push_back({"DeliveryPriority", std::string("H")});
    if (i % 7 == 2) fields.push_back({"Importance", std::string("1")});
    // A reply hangs under the latest Memo: note 3 answers note 2. Replies and notes without a form
    // never become parents.
    e.id = e.form == "Reply" ? fx::Response(db, lastMemo, fields) : fx::Document(db, fields);
    ASSERT_NE(e.id, 0u) << i;
    if (e.form == "Memo") lastMemo = e.id;

    NOTEHANDLE note = 0;
    ASSERT_EQ(NSFNoteOpen(db, e.id, 0, &note), NOERROR);
    ReadState rtf;
    rtf.text = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\fmodern Courier New;}}"
               "{\\colortbl;\\red255\\green0\\blue0;}\\f0\\fs20 Hello {\\b bold} {\\i italic} {\\cf1 red} "
               "note" + std::to_string(i) + " caf\\'e9\\par "
               "\\trowd\\cellx2000\\cellx4000 A1\\cell B1\\cell\\row "
               "\\trowd\\cellx2000\\cellx4000 A2\\cell B2\\cell\\row "
               "\\pard {\\f1 Regards}\\par}";
    RTFErrorRecord err{};
    ASSERT_EQ(SetRTFData(note, "Body", 4, ReadRtf, &rtf, &err), RTF_OK) << err.text;
    // The body exists only in the open note until this update, so it must come before the close.
    ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    NSFNoteClose(note);
    for (const auto& [n, bytes] : e.attachments) ASSERT_EQ(fx::Attachment(db, e.id, n, bytes), NOERROR);
    out->push_back(std::move(e));
  }
  NSFDbClose(db);
}

}  // namespace

// Sets the zone for both the C library and the Notes layer before NotesInit. The chdir affects the
// whole process, so relative paths used later resolve under work.
void StartNotes() {
  static std::once_flag once;
  std::call_once(once, [] {
    setenv("TZ", "America/New_York", 1);
    tzset();
    test::SetTimeZone("America/New_York", true);
    ASSERT_EQ(NotesInit(), NOERROR);
    // Temporary files go to the current directory: one of this test's own.
    std::string work = tqhost::StatePath("work");
    std::filesystem::create_directories(work);
    ASSERT_EQ(chdir(work.c_str()), 0);
  });
}

// The name alone is the key: count matters only on the first call for a name. The returned
// reference stays valid, since later insertions don't move map entries.
const std::vector<ExpectedMail>& MailFile(const std::string& name, int count) {
  static std::map<std::string, std::vector<ExpectedMail>> built;
  StartNotes();
  auto it = built.find(name);
  if (it != built.end()) return it->second;
  std::vector<ExpectedMail>& mails = built[name];
  Build(name, count, &mails);
  return mails;
}

// MakeProfile registers mailboxes under this DN and the reader opens them by it, so both sides
// must build it here.
std::string UserDn(const std::string& user) { return "/o=Acme/ou=Site/cn=Recipients/cn=" + user; }

// Clears the state and files left by an earlier test before creating anything, so each call starts
// with fresh stores.
void MakeProfile(const std::vector<std::string>& users) {
  tqmapix::mapixtest::Reset();
  std::filesystem::remove_all(tqhost::StatePath("mapi"));
  std::string error;
  ASSERT_TRUE(tqmapix::fx::Profile("Office", "", true,
                          {{"Mailbox - Jane Doe", "private", "jane.db", true}, {"Archive", "personal", "archive.db", false}},
                          {"Jane Doe", UserDn("jdoe"), "EX",
                           "/o=Acme/ou=Site/cn=Configuration/cn=Servers/cn=SRV1/cn=Microsoft MTA"},
                          {}, true, error))
      << error;
  ASSERT_TRUE(tqmapix::fx::Store("jane.db", "private", {}, {}, {}, error)) << error;
  ASSERT_TRUE(tqmapix::fx::Store("archive.db", "personal",
                        {"Top of Personal Folders\\Notes Mail", "Top of Personal Folders\\Sent Mail"},
                        {{tqmapix::PR_IPM_SENTMAIL_ENTRYID, "Top of Personal Folders\\Sent Mail"}}, {}, error))
      << error;
  ASSERT_TRUE(tqmapix::fx::Mailbox(kServerDn, UserDn("jdoe"), "jane.db", error)) << error;
  // Each extra user gets a private store and a mailbox entry tied to it by the same file name, but
  // no address book entry.
  for (const std::string& u : users) {
    ASSERT_TRUE(tqmapix::fx::Store(u + ".db", "private", {}, {}, {}, error)) << error;
    ASSERT_TRUE(tqmapix::fx::Mailbox(kServerDn, UserDn(u), u + ".db", error)) << error;
  }
  ASSERT_TRUE(tqmapix::fx::Gal({{"Jane Doe", UserDn("jdoe"), "EX", "jane@acme.example"},
                       {"Bob Smith", UserDn("bsmith"), "EX", "bob@acme.example"}},
                      error))
      << error;
}

}  // namespace mboxtest
