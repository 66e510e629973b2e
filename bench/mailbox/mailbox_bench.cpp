// Mail-file conversion throughput: N mail notes with 20 KB rich-text bodies
// (styled paragraphs), two recipients and a posted and delivered date,
// converted into a mailbox by mailboxporter; beside it the message-store
// layer alone writes the same messages (the same properties, resolved
// recipients, a compressed RTF body of the same size and its plain body)
// into another mailbox. The two take turns, a slice of messages each, so
// that a loaded machine slows both alike. Prints the minimum and median
// messages per second of both over the slices, their ratio, the peak
// resident memory, and the resident memory at a tenth, half, nine tenths
// and after all of the conversion (flat when they are near).
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "drivers/exchange/lzfu/codec_stream.h"
#include "migration/mailboxporter/exwriter.h"
#include "migration/mailboxporter/lnstore.h"
#include "migration/mailboxporter/readahead.h"
#include "migration/mailboxporter/tqmbox.h"
#include "platform/host/host.h"
#include "platform/mapi/extended/fixtures.h"
#include "platform/mapi/extended/internal.h"
#include "platform/notes/fixtures.h"
#include "platform/notes/notesapi.h"

using Clock = std::chrono::steady_clock;
using namespace tqmapix;
using tqmapix::impl::Ref;

namespace {

constexpr const char* kServer = "/o=Acme/ou=Site/cn=Configuration/cn=Servers/cn=SRV1/CN=Microsoft Private MDB";

// The process's own (anonymous) resident memory: the heap and stacks,
// without the pages of database files that SQLite maps and the kernel can
// drop at any time.
long ResidentKb() {
  std::ifstream st("/proc/self/status");
  std::string line;
  while (std::getline(st, line))
    if (line.rfind("RssAnon:", 0) == 0) return std::atol(line.c_str() + 8);
  return 0;
}

// 40 paragraphs of 500 characters of ordinary prose: words drawn from a
// vocabulary, so the text compresses as mail does.
std::vector<std::string> Paragraphs(int k) {
  static const char* kWords[] = {"the", "quarterly", "figures", "are", "attached", "and", "were", "reviewed", "by",
                                 "team", "on", "Monday", "please", "send", "your", "comments", "before", "Friday",
                                 "budget", "forecast", "customer", "order", "delivery", "meeting", "agenda", "minutes",
                                 "project", "plan", "risk", "schedule", "we", "will", "discuss", "next", "steps",
                                 "in", "a", "call", "with", "supplier", "invoice", "payment", "terms", "regards"};
  std::vector<std::string> out;
  unsigned seed = 2166136261u ^ static_cast<unsigned>(k);
  for (int p = 0; p < 40; ++p) {
    std::string line = "Paragraph " + std::to_string(p) + " of message " + std::to_string(k) + ":";
    while (line.size() < 500) {
      seed = seed * 1103515245u + 12345u;
      line += ' ';
      line += kWords[(seed >> 16) % (sizeof kWords / sizeof *kWords)];
    }
    line.resize(500);
    out.push_back(line);
  }
  return out;
}

bool Check(HRESULT hr, const char* what) {
  if (FAILED(hr)) std::fprintf(stderr, "bench_mailbox: %s failed: 0x%08X\n", what, static_cast<unsigned>(hr));
  return SUCCEEDED(hr);
}

struct Sample {
  long at10 = 0, at50 = 0, at90 = 0, atEnd = 0;
};

// The message-store layer alone: the same messages, no Notes, no
// conversion. The recipients are resolved once, as the conversion resolves
// each name once a run, and the same resolved rows go into every message.
class DirectWriter {
 public:
  ~DirectWriter() { Close(); }
  bool Open(const std::string& rtf, const std::string& plain) {
    plain_ = plain;
    tqlzfu::CompressRtf(rtf.data(), rtf.size(), false, &compressed_);
    if (!Check(mboxporter::LogonProfile("Office", "", &session_), "logon")) return false;
    if (!Check(mboxporter::OpenMailboxStore(session_, &priv_, kServer, "/o=Acme/ou=Site/cn=Recipients/cn=direct",
                                            &store_),
               "mailbox") ||
        !Check(mboxporter::OpenInboxFolder(store_, &inbox_), "inbox"))
      return false;
    // The two recipients, resolved once as the conversion does.
    Ref<IAddrBook> book;
    if (!Check(session_->OpenAddressBook(0, nullptr, AB_NO_DIALOG, book.put()), "address book") ||
        !Check(MAPIAllocateBuffer(static_cast<ULONG>(CbNewSRowSet(2)), reinterpret_cast<void**>(&recipients_)),
               "recipients"))
      return false;
    recipients_->cRows = 0;
    for (auto [name, type] : {std::pair{"Bob Smith/Acme", MAPI_TO}, std::pair{"Ann Lee/Acme", MAPI_CC}}) {
      SPropValue* v = nullptr;
      if (!Check(MAPIAllocateBuffer(2 * sizeof(SPropValue), reinterpret_cast<void**>(&v)), "recipient")) return false;
      v[0].ulPropTag = PR_RECIPIENT_TYPE, v[0].Value.l = type;
      v[1].ulPropTag = PR_DISPLAY_NAME, v[1].Value.lpszA = const_cast<char*>(name);
      recipients_->aRow[recipients_->cRows++] = {0, 2, v};
    }
    // Names the book does not hold stay display names only, as in the conversion.
    HRESULT hr = book->ResolveName(0, 0, nullptr, recipients_);
    if (hr != MAPI_E_NOT_FOUND && hr != MAPI_E_AMBIGUOUS_RECIP && !Check(hr, "resolve")) return false;
    return true;
  }
  // Writes n messages; the seconds they took.
  double Write(int n) {
    auto start = Clock::now();
    for (int i = 0; i < n; ++i, ++k_) {
      Ref<IMessage> msg;
      if (!Check(inbox_->CreateMessage(nullptr, 0, msg.put()), "create")) return -1;
      std::string subject = "Quarterly report " + std::to_string(k_), sender = "Jane Doe/Acme", cls = "IPM.Note";
      SPropValue v[9]{};
      v[0].ulPropTag = PR_SENDER_NAME, v[0].Value.lpszA = sender.data();
      v[1].ulPropTag = PR_SENT_REPRESENTING_NAME, v[1].Value.lpszA = sender.data();
      v[2].ulPropTag = PR_SUBJECT, v[2].Value.lpszA = subject.data();
      v[3].ulPropTag = PR_MESSAGE_CLASS, v[3].Value.lpszA = cls.data();
      v[4].ulPropTag = PR_DELIVER_TIME, v[4].Value.ft = {0x12345678, 0x01D70000};
      v[5].ulPropTag = PR_CLIENT_SUBMIT_TIME, v[5].Value.ft = {0x12340000, 0x01D70000};
      v[6].ulPropTag = PR_MESSAGE_DELIVERY_TIME, v[6].Value.ft = {0x12345678, 0x01D70000};
      v[7].ulPropTag = PR_IMPORTANCE, v[7].Value.l = 1;
      v[8].ulPropTag = PR_MESSAGE_FLAGS, v[8].Value.l = 0x22;
      msg->SetProps(9, v, nullptr);
      if (!Check(msg->ModifyRecipients(MODRECIP_ADD, recipients_), "recipients")) return -1;
      for (auto [tag, bytes, size] :
           {std::tuple{PR_RTF_COMPRESSED, static_cast<const void*>(compressed_.data()), compressed_.size()},
            std::tuple{PR_BODY, static_cast<const void*>(plain_.data()), plain_.size()}}) {
        IUnknown* u = nullptr;
        if (!Check(msg->OpenProperty(tag, &IID_IStream, STGM_READWRITE, MAPI_CREATE | MAPI_MODIFY, &u), "stream"))
          return -1;
        Ref<IStream> s(static_cast<IStream*>(u));
        ULONG w = 0;
        s->Write(bytes, static_cast<ULONG>(size), &w);
        s->Commit(0);
      }
      if (!Check(msg->SaveChanges(0), "save")) return -1;
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
  }
  void Close() {
    if (recipients_) FreePadrlist(recipients_), recipients_ = nullptr;
    if (inbox_) inbox_->Release(), inbox_ = nullptr;
    mboxporter::CloseStore(&store_);
    mboxporter::LogoffProfile(&session_, &priv_);
  }

 private:
  std::vector<std::uint8_t> compressed_;
  std::string plain_;
  IMAPISession* session_ = nullptr;
  IMsgStore* priv_ = nullptr;
  IMsgStore* store_ = nullptr;
  IMAPIFolder* inbox_ = nullptr;
  ADRLIST* recipients_ = nullptr;
  int k_ = 0;
};

// The conversion's progress steps cut it into slices; after each the
// direct writer writes as many messages, so that both see the same load of
// the machine. Each slice's rate of both is kept.
struct Bar : mboxporter::MBoxProgressBar {
  int pos = 0, range = 0, step = 1;
  Sample* sample;
  DirectWriter* direct;
  Clock::time_point resumed = Clock::now();
  std::vector<double> converted, written, paired;
  bool failed = false;
  Bar(Sample* s, DirectWriter* d, int total) : sample(s), direct(d) {
    // The conversion steps the bar every `step` messages (as many as keep
    // the steps under 50).
    while (total / step > 49) step += 10;
  }
  void SetRange(int, int h) override { range = h; }
  void SetPos(int p) override { pos = p; }
  void StepIt() override {
    double slice = std::chrono::duration<double>(Clock::now() - resumed).count();
    ++pos;
    if (pos == range / 10) sample->at10 = ResidentKb();
    if (pos == range / 2) sample->at50 = ResidentKb();
    if (pos == range * 9 / 10) sample->at90 = ResidentKb();
    double peer = direct->Write(step);
    if (peer <= 0 || slice <= 0) {
      failed = failed || peer < 0;
    } else {
      converted.push_back(step / slice);
      written.push_back(step / peer);
      paired.push_back(peer / slice);
    }
    resumed = Clock::now();
  }
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}
double Min(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv) {
  int n = 10000;
  for (int i = 1; i + 1 < argc; ++i)
    if (!std::strcmp(argv[i], "--messages")) n = std::atoi(argv[i + 1]);
  // A state directory of its own, removed at the end.
  char home[] = "/tmp/bench-mailbox-XXXXXX";
  if (!mkdtemp(home)) return 1;
  setenv("TQ_HOME", home, 1);
  std::filesystem::create_directories(std::string(home) + "/work");
  if (chdir((std::string(home) + "/work").c_str()) != 0) return 1;
  if (tqnotes::NotesInit() != 0) return 1;

  std::string error;
  bool ok = fx::Profile("Office", "", true, {{"Mailbox - Jane Doe", "private", "jane.db", true}},
                        {"Jane Doe", "/o=Acme/ou=Site/cn=Recipients/cn=jdoe", "EX", ""}, {}, true, error) &&
            fx::Store("converted.db", "private", {}, {}, {}, error) && fx::Store("direct.db", "private", {}, {}, {}, error) &&
            fx::Mailbox(kServer, "/o=Acme/ou=Site/cn=Recipients/cn=converted", "converted.db", error) &&
            fx::Mailbox(kServer, "/o=Acme/ou=Site/cn=Recipients/cn=direct", "direct.db", error);
  if (!ok) {
    std::fprintf(stderr, "bench_mailbox: %s\n", error.c_str());
    return 1;
  }

  auto build = Clock::now();
  tqnotes::DBHANDLE db = tqnotes::fx::Database("bench.nsf");
  tqnotes::TIMEDATE now;
  tqnotes::OSCurrentTIMEDATE(&now);
  for (int k = 0; k < n; ++k) {
    tqnotes::fx::Mail m;
    m.sendTo = {"CN=Bob Smith/O=Acme"};
    m.copyTo = {"CN=Ann Lee/O=Acme"};
    m.from = "CN=Jane Doe/O=Acme";
    m.subject = "Quarterly report " + std::to_string(k);
    m.posted = now;
    m.delivered = now;
    m.body = Paragraphs(k);
    if (!tqnotes::fx::MailNote(db, m)) {
      std::fprintf(stderr, "bench_mailbox: note %d not saved\n", k);
      return 1;
    }
  }
  tqnotes::NSFDbClose(db);
  double buildSeconds = std::chrono::duration<double>(Clock::now() - build).count();

  // One converted note's RTF and text stand for every message of the direct run.
  std::string rtf, plain;
  {
    mboxporter::CTQLNStore store;
    store.Open("", "bench.nsf");
    if (store.GetNextMessage() == 0) {
      store.GetMessage()->ReadBodyRtf(&rtf);
    }
    for (const auto& p : Paragraphs(0)) plain += p + "\r\n";
  }
  DirectWriter direct;
  if (!direct.Open(rtf, plain)) return 1;

  Sample sample;
  Bar bar(&sample, &direct, n);
  long before = ResidentKb();
  auto start = Clock::now();
  mboxporter::CTQMBox box("", "bench.nsf", "Office", "", kServer, "/o=Acme/ou=Site/cn=Recipients/cn=converted", &bar,
                          nullptr);
  long count = box.ConvertNotes2Exchange();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  sample.atEnd = ResidentKb();
  direct.Close();
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  // The slices' rates; the ratio of each slice pair is the figure that the
  // machine's load moves least.
  double conversion = Median(bar.converted), store = Median(bar.written);
  std::printf("mail file of %d notes, %zu-byte RTF bodies (built in %.1f s); %zu slices of %d messages\n", n,
              rtf.size(), buildSeconds, bar.converted.size(), bar.step);
  const unsigned threads = mboxporter::ConversionThreads(0);
  if (threads > 1)
    std::printf("conversion: %u threads reading and preparing, one writing (TQ_MAILBOX_THREADS=1: one thread)\n",
                threads);
  else
    std::printf("conversion: one thread\n");
  std::printf("%-28s min %6.0f  median %6.0f msg/s\n", "message-store layer alone", Min(bar.written), store);
  std::printf("%-28s min %6.0f  median %6.0f msg/s   (%s, %.1f s in all)\n", "conversion", Min(bar.converted),
              conversion, box.Summary().c_str(), seconds);
  std::printf("ratio: median of the slices' ratios %.2f (min %.2f); of the median rates %.2f\n", Median(bar.paired),
              Min(bar.paired), store > 0 ? conversion / store : 0);
  std::printf("anonymous resident memory of the conversion: before %ld KB, at 10%% %ld KB, 50%% %ld KB, 90%% %ld KB, after %ld KB; "
              "peak of the process %ld KB\n",
              before, sample.at10, sample.at50, sample.at90, sample.atEnd, usage.ru_maxrss);
  // BENCH_MAILBOX_KEEP=1 leaves the state directory (the two mailboxes) for inspection.
  if (const char* keep = std::getenv("BENCH_MAILBOX_KEEP"); keep && *keep == '1')
    std::printf("state kept in %s\n", home);
  else
    std::filesystem::remove_all(home);
  return count == n && box.Counts().converted == static_cast<std::uint32_t>(n) && !bar.failed ? 0 : 1;
}
