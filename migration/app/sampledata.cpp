// The sample address book, mail files, profile and mailboxes.
#include "migration/app/sampledata.h"

#include "platform/mapi/extended/fixtures.h"
#include "platform/notes/fixtures.h"
#include "platform/notes/notesapi.h"

namespace migtools {

// Builds a small Notes directory and a matching message store from one list of users, so that both
// sides name the same people. The profile and its stores come first, then a store, mailbox and
// mail file per user; the two directories are written last, from entries gathered on the way. The
// first failure ends the run with a text, and what was written before it stays.
std::vector<SampleUser> SampleUsers() {
  return {{"CN=Ann Lee/O=Acme", "mail/alee.nsf", "Ann Lee", "/o=Acme/ou=Site/cn=Recipients/cn=alee"},
          {"CN=Bob Ray/O=Acme", "mail/bray.nsf", "bob ray", "/o=Acme/ou=Site/cn=Recipients/cn=bray"},
          {"CN=Chloé Fox/O=Acme", "mail/cfox.nsf", "Chloé Fox", "/o=Acme/ou=Site/cn=Recipients/cn=cfox"}};
}

// The error pointer is dereferenced without a test, so it must not be null. With notesPerUser at 0
// the mail files are created empty.
bool WriteSampleState(int notesPerUser, std::string* error) {
  std::vector<tqnotes::fx::PersonEntry> people;
  std::vector<tqmapix::fx::GalEntry> gal{{"Jane Doe", "/o=Acme/ou=Site/cn=Recipients/cn=jdoe", "EX", "jane@acme.example"}};
  if (!tqmapix::fx::Profile("Office", "", true, {{"Mailbox - Jane Doe", "private", "jane.db", true},
                                                 {"Archive", "personal", "archive.db", false}},
                            {"Jane Doe", "/o=Acme/ou=Site/cn=Recipients/cn=jdoe", "EX",
                             "/o=Acme/ou=Site/cn=Configuration/cn=Servers/cn=SRV1/cn=Microsoft MTA"},
                            {}, true, *error))
    return false;
  if (!tqmapix::fx::Store("jane.db", "private", {}, {}, {}, *error) ||
      !tqmapix::fx::Store("archive.db", "personal",
                          {"Top of Personal Folders\\Notes Mail", "Top of Personal Folders\\Sent Mail"},
                          {{tqmapix::PR_IPM_SENTMAIL_ENTRYID, "Top of Personal Folders\\Sent Mail"}}, {}, *error) ||
      !tqmapix::fx::Mailbox(kSampleServerDn, "/o=Acme/ou=Site/cn=Recipients/cn=jdoe", "jane.db", *error))
    return false;
  tqnotes::TIMEDATE now;
  tqnotes::OSCurrentTIMEDATE(&now);
  for (const SampleUser& u : SampleUsers()) {
    people.push_back({{u.fullName}, u.mailFile, ""});
    gal.push_back({u.displayName, u.mailboxDn, "EX", ""});
    // The store is named after the last part of the mailbox name:
    // "/o=Acme/ou=Site/cn=Recipients/cn=alee" gives "alee.db".
    std::string store = u.mailboxDn.substr(u.mailboxDn.rfind('=') + 1) + ".db";
    if (!tqmapix::fx::Store(store, "private", {}, {}, {}, *error) ||
        !tqmapix::fx::Mailbox(kSampleServerDn, u.mailboxDn, store, *error))
      return false;
    tqnotes::DBHANDLE db = tqnotes::fx::Database(u.mailFile, "Mail of " + u.displayName);
    if (!db) {
      *error = "cannot create " + u.mailFile;
      return false;
    }
    for (int i = 0; i < notesPerUser; ++i) {
      tqnotes::fx::Mail m;
      m.sendTo = {u.fullName};
      m.from = "CN=Jane Doe/O=Acme";
      m.subject = "Status report " + std::to_string(i + 1);
      m.delivered = now;
      m.posted = now;
      m.body = {"Hello,", "the status report " + std::to_string(i + 1) + " is attached.", "Jane"};
      m.attachments = {{"report.txt", "figures\n"}};
      tqnotes::fx::MailNote(db, m);
    }
    // Nothing returns between opening and closing the database, so no handle is left open.
    tqnotes::NSFDbClose(db);
  }
  // By now the list holds Jane Doe and the three users, four entries in all.
  if (!tqmapix::fx::Gal(gal, *error)) return false;
  if (tqnotes::fx::AddressBook("", {}, people, {}) != 0) {
    *error = "cannot write the address book";
    return false;
  }
  return true;
}

}  // namespace migtools
