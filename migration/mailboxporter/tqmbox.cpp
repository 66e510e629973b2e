// One mail file's conversion: opening the source and the target, the loop
// over the notes with its counts, progress, and the clean-up.
#include "migration/mailboxporter/tqmbox.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>
#include <unordered_set>

#include "migration/mailboxporter/exwriter.h"
#include "migration/mailboxporter/lnstore.h"
#include "migration/mailboxporter/readahead.h"

using namespace tqmapix;

namespace mboxporter {

namespace {
// The error texts: each "%s" of the text, in order, becomes the next value
// (values are never read as formats).
std::string Format(const std::string& format, const std::string& a, const std::string& b = "",
                   const std::string& c = "") {
  const std::string* values[] = {&a, &b, &c};
  std::string out;
  size_t next = 0, pos = 0;
  // The search resumes behind each placeholder of the format itself, so a "%s" inside a value is
  // copied as it stands. "<%s\\%s>" with "" and "nothere.nsf" gives "<\nothere.nsf>".
  for (size_t at; (at = format.find("%s", pos)) != std::string::npos; pos = at + 2) {
    out.append(format, pos, at - pos);
    // A fourth placeholder would vanish from the text, as there are only three values to put in.
    if (next < 3) out += *values[next++];
  }
  out.append(format, pos, std::string::npos);
  return out;
}
// The cast keeps a failure code from being read as a negative number; E_FAIL comes out as
// "80004005", without "0x".
std::string Hex(HRESULT hr) {
  char b[16];
  std::snprintf(b, sizeof b, "%x", static_cast<unsigned>(hr));
  return b;
}
}  // namespace

CTQMBox::CTQMBox(const std::string& notesServer, const std::string& mailFile, const std::string& profile,
                 const std::string& password, const std::string& target, const std::string& mailbox,
                 MBoxProgressBar* progress, MBoxStatusText* status)
    : m_notesServer(notesServer),
      m_mailFile(mailFile),
      m_profile(profile),
      m_password(password),
      m_target(target),
      m_mailbox(mailbox),
      m_progress(progress),
      m_status(status) {}

// A null argument becomes an empty string here, because constructing a std::string from a null
// pointer is undefined.
CTQMBox::CTQMBox(const char* notesServer, const char* mailFile, const char* profile, const char* password,
                 const char* target, const char* mailbox, MBoxProgressBar* progress, MBoxStatusText* status)
    : CTQMBox(std::string(notesServer ? notesServer : ""), std::string(mailFile ? mailFile : ""),
              std::string(profile ? profile : ""), std::string(password ? password : ""),
              std::string(target ? target : ""), std::string(mailbox ? mailbox : ""), progress, status) {}

CTQMBox::~CTQMBox() { std::fill(m_password.begin(), m_password.end(), '\0'); }

void CTQMBox::SetErrorText(const std::string& text) { m_error = "MBox Error[" + text + "]"; }

std::string CTQMBox::Summary() const {
  return std::to_string(m_counts.converted) + " converted, " + std::to_string(m_counts.skipped) +
         " already converted, " + std::to_string(m_counts.failed) + " failed";
}

// Must be called with done 0 first: that call fixes the step and the range which the later calls
// count by.
void CTQMBox::DisplayStatus(std::uint32_t total, std::uint32_t done) {
  if (done == 0) {
    // The step grows 1, 11, 21 and so on until the range is 49 or less. For 200 messages, 200/1 is
    // too many and 200/11 gives a range of 18.
    m_step = 1;
    while (total / static_cast<std::uint32_t>(m_step) > 49) m_step += 10;
    m_range = static_cast<int>(total / static_cast<std::uint32_t>(m_step));
    if (m_status) m_status->SetText("Processing... " + std::to_string(total) + " Messages");
    if (m_progress) {
      m_progress->SetRange(0, m_range);
      m_progress->SetPos(0);
    }
  } else if (done % static_cast<std::uint32_t>(m_step) == 0 && m_progress) {
    m_progress->StepIt();
  }
}

long CTQMBox::ConvertNotes2Exchange() { return Run(true); }
long CTQMBox::ConvertExchange2Notes() {
  // With false, Run does the opening and the clean-up but skips the loop; an error text from the
  // opening stays for GetLastError.
  Run(false);
  return -1;
}

// Opens the mail file, logs on, finds the three folders, reads the keys of earlier runs and only
// then writes. A failure on the way leaves ready false, and control still reaches the clean-up at
// the end.
long CTQMBox::Run(bool convert) {
  m_counts = MBoxCounts{};
  // Changes the member itself, so NotesServer() answers "" afterwards and the error text shows an
  // empty server.
  if (strcasecmp(m_notesServer.c_str(), "local") == 0) m_notesServer.clear();
  CTQLNStore notes;
  if (notes.Open(m_notesServer, m_mailFile) != 0) {
    SetErrorText(Format("Error Opening Notes Mail file <%s\\%s>\n", m_notesServer, m_mailFile));
    return -1;
  }
  // All start as null, since the clean-up runs after a failure at any later point and releases
  // only what was opened.
  IMAPISession* session = nullptr;
  IMsgStore* privateStore = nullptr;
  IMsgStore* store = nullptr;
  IMAPIFolder* receive = nullptr;
  IMAPIFolder* outbox = nullptr;
  IMAPIFolder* sent = nullptr;
  long count = 0;
  bool ready = false;
  HRESULT hr = LogonProfile(m_profile, m_password, &session);
  if (FAILED(hr)) {
    SetErrorText(Format("Error Initializing MAPI Profile <%s>\n", m_profile));
  } else if (m_target.find("/CN") != std::string::npos) {
    hr = OpenMailboxStore(session, &privateStore, m_target, m_mailbox, &store);
    if (FAILED(hr)) {
      SetErrorText(Format("Error loggin into the mailbox error code: <%s>\n Server: <%s>\n Mail:<%s>\n", Hex(hr),
                          m_target, m_mailbox));
    } else if (FAILED(hr = OpenInboxFolder(store, &receive))) {
      SetErrorText(Format("Error finding the Inbox Folder: Error code<%s>\n", Hex(hr)));
    } else {
      // A missing Outbox is no error: drafts then go to the receiving folder. This is a second
      // pointer to the same folder without a reference of its own, which the clean-up has to
      // respect.
      if (FAILED(OpenOutboxFolder(store, &outbox))) outbox = receive;
      if (FAILED(hr = OpenSentItemsFolder(store, &sent)))
        SetErrorText(Format("Error finding the Sent Items Folder: Error code<%s>\n", Hex(hr)));
      else
        ready = true;
    }
  } else {
    hr = OpenStoreByName(session, m_target, &privateStore);
    // The call may rewrite m_mailbox, so the error text below can show a longer path than the
    // caller gave.
    if (SUCCEEDED(hr)) hr = OpenFolderByPath(privateStore, m_mailbox, &receive);
    // Each step runs only if the one before succeeded, so hr still holds the first failure when it
    // is tested below.
    if (SUCCEEDED(hr)) {
      if (FAILED(OpenOutboxFolder(privateStore, &outbox))) outbox = receive;
      hr = OpenSentItemsFolder(privateStore, &sent);
    }
    if (FAILED(hr))
      SetErrorText(Format("Error Opening Local Storage or Folder <%s\\%s>\n", m_target, m_mailbox));
    else
      ready = true;
  }

  if (ready && convert) {
    // The mailbox route sets store; the route by store name leaves it null and works in
    // privateStore.
    IMsgStore* target = store ? store : privateStore;
    // What earlier runs wrote into the three folders.
    std::unordered_set<std::string> done;
    std::vector<IMAPIFolder*> folders;
    // The outbox may be the receiving folder again; listing each folder once avoids reading its
    // keys twice.
    for (IMAPIFolder* f : {receive, outbox, sent})
      if (f && std::find(folders.begin(), folders.end(), f) == folders.end()) folders.push_back(f);
    for (IMAPIFolder* f : folders) {
      // Without the full set of keys, messages already present could be written a second time, so
      // a failure here stops the run before the first write.
      if (FAILED(hr = ReadSourceKeys(f, &done))) {
        SetErrorText(Format("Error reading the messages already converted: Error code<%s>\n", Hex(hr)));
        ready = false;
        break;
      }
    }
    std::string firstFailure;
    if (ready) {
      std::uint32_t total = notes.GetTotalMessage();
      RunCache cache(session);  // this run's look-ups; the next run makes its own
      DisplayStatus(total, 0);
      // One message: written unless its note could not be read or an
      // earlier run wrote it, and counted.
      auto convert = [&](CTQMessage* message, const PreparedBody* prepared) {
        ++count;
        ++m_counts.read;
        if (message) {
          if (message->ReadFailed()) {
            ++m_counts.failed;
            notes.IncrementFailed();
            if (firstFailure.empty()) firstFailure = message->ErrorText();
          } else if (!message->m_sourceKey.empty() && done.count(message->m_sourceKey)) {
            ++m_counts.skipped;
          } else if (FAILED(hr = WriteMessage(session, target, message, receive, outbox, sent, &cache, prepared))) {
            ++m_counts.failed;
            notes.IncrementFailed();
            if (firstFailure.empty())
              firstFailure = "the message \"" + message->m_subject + "\" could not be written (error code " +
                             Hex(hr) + ")";
          } else {
            ++m_counts.converted;
            // A warned message also counts as converted; in the store's own counters it is a
            // warning instead of a success.
            if (!message->ErrorText().empty()) ++m_counts.warned, notes.IncrementWarning();
            else notes.IncrementSuccess();
          }
        }
        // Skipped and failed messages move the bar too, so it reaches its end on a rerun that
        // writes nothing.
        DisplayStatus(total, static_cast<std::uint32_t>(count));
      };
      const unsigned threads = ConversionThreads(m_threads);
      std::unique_ptr<ReadAhead> ahead;
      if (threads > 1) {
        // The notes are read and their bodies prepared ahead; this thread
        // alone writes into the store, in the mail file's order.
        ahead = std::make_unique<ReadAhead>(notes, threads, 2 * threads);
        // If the read-ahead did not start, the plain loop below does the whole work on this
        // thread.
        if (!ahead->Started()) ahead.reset();
      }
      if (!ahead) {
        while (notes.GetNextMessage() == 0) convert(notes.GetMessage(), nullptr);
      } else {
        ReadAhead::Item item;
        while (ahead->Next(&item)) {
          convert(item.message.get(), &item.body);
          // Only after convert, which still reads the RTF from the message, may the buffer be
          // moved out.
          if (item.message) ahead->Recycle(std::move(item.message->m_bodyRtf));
          item = ReadAhead::Item{};  // the message goes, with its temporary files
        }
        // The read-ahead was built on notes, so it ends before notes is closed.
        ahead.reset();
      }
      // Single failures do not stop the run. They end up in one text with the count and the first
      // cause, and the result is still the number of notes read.
      if (m_counts.failed)
        SetErrorText(std::to_string(m_counts.failed) + " of " + std::to_string(m_counts.read) +
                     " messages could not be converted; the first: " + firstFailure);
    }
  }

  notes.Close();
  // An outbox that stands for the receiving folder holds no reference of its own; releasing it
  // here would release that folder twice.
  if (outbox && outbox != receive) outbox->Release();
  if (sent && sent != receive) sent->Release();
  if (receive) receive->Release();
  // The folders go before their stores, and the stores before the session they were opened
  // through.
  CloseStore(&store);
  LogoffProfile(&session, &privateStore);
  // Counts notes read, not messages written: a rerun that skips all of 10 notes answers 10.
  return count > 0 ? count : -1;
}

}  // namespace mboxporter
