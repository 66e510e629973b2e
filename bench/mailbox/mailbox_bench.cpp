// Mail-file conversion throughput: N mail notes with 20 KB rich-text bodies
// (styled paragraphs), two recipients and a posted and delivered date,
// converted into a mailbox by mailboxporter; beside it the message-store
// layer alone writes the same messages (the same properties, recipients, a
// compressed RTF body of the same size and its plain body) into another
// mailbox. Prints messages per second of both, their ratio, the peak
// resident memory, and the resident memory after a tenth and after all of
// the conversion (flat when the two are near).
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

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
struct Bar : mboxporter::MBoxProgressBar {
  int pos = 0, range = 0;
  Sample* sample;
  explicit Bar(Sample* s) : sample(s) {}
  void SetRange(int, int h) override { range = h; }
  void SetPos(int p) override { pos = p; }
  void StepIt() override {
    ++pos;
    if (pos == range / 10) sample->at10 = ResidentKb();
    if (pos == range / 2) sample->at50 = ResidentKb();
    if (pos == range * 9 / 10) sample->at90 = ResidentKb();
  }
};

// The message-store layer alone: the same messages, no Notes, no conversion.
double WriteDirect(int n, const std::string& rtf, const std::string& plain) {
  std::vector<std::uint8_t> compressed;
  tqlzfu::CompressRtf(rtf.data(), rtf.size(), false, &compressed);
  IMAPISession* session = nullptr;
  IMsgStore* priv = nullptr;
  IMsgStore* store = nullptr;
  IMAPIFolder* inbox = nullptr;
  if (!Check(mboxporter::LogonProfile("Office", "", &session), "logon")) return 0;
  if (!Check(mboxporter::OpenMailboxStore(session, &priv, kServer, "/o=Acme/ou=Site/cn=Recipients/cn=direct", &store),
             "mailbox") ||
      !Check(mboxporter::OpenInboxFolder(store, &inbox), "inbox"))
    return 0;
  auto start = Clock::now();
  for (int k = 0; k < n; ++k) {
    Ref<IMessage> msg;
    if (!Check(inbox->CreateMessage(nullptr, 0, msg.put()), "create")) break;
    std::string subject = "Quarterly report " + std::to_string(k), sender = "Jane Doe/Acme", cls = "IPM.Note";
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
    mboxporter::CTQMessage model;
    model.m_recipients.push_back(std::make_unique<mboxporter::CTQRecipient>("Bob Smith/Acme", mboxporter::TQRECIP_TO));
    model.m_recipients.push_back(std::make_unique<mboxporter::CTQRecipient>("Ann Lee/Acme", mboxporter::TQRECIP_CC));
    mboxporter::WriteRecipients(session, msg.get(), &model);
    for (auto [tag, bytes, size] : {std::tuple{PR_RTF_COMPRESSED, static_cast<const void*>(compressed.data()), compressed.size()},
                                    std::tuple{PR_BODY, static_cast<const void*>(plain.data()), plain.size()}}) {
      IUnknown* u = nullptr;
      if (!Check(msg->OpenProperty(tag, &IID_IStream, STGM_READWRITE, MAPI_CREATE | MAPI_MODIFY, &u), "stream")) break;
      Ref<IStream> s(static_cast<IStream*>(u));
      ULONG w = 0;
      s->Write(bytes, static_cast<ULONG>(size), &w);
      s->Commit(0);
    }
    if (!Check(msg->SaveChanges(0), "save")) break;
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  inbox->Release();
  mboxporter::CloseStore(&store);
  mboxporter::LogoffProfile(&session, &priv);
  return n / seconds;
}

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
  double direct = WriteDirect(n, rtf, plain);

  Sample sample;
  Bar bar(&sample);
  long before = ResidentKb();
  auto start = Clock::now();
  mboxporter::CTQMBox box("", "bench.nsf", "Office", "", kServer, "/o=Acme/ou=Site/cn=Recipients/cn=converted", &bar,
                          nullptr);
  long count = box.ConvertNotes2Exchange();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  sample.atEnd = ResidentKb();
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  double rate = count > 0 ? count / seconds : 0;
  std::printf("mail file of %d notes, %zu-byte RTF bodies (built in %.1f s)\n", n, rtf.size(), buildSeconds);
  std::printf("%-32s %10.0f msg/s\n", "message-store layer alone", direct);
  std::printf("%-32s %10.0f msg/s   ratio %.2f   (%s)\n", "conversion", rate, direct > 0 ? rate / direct : 0,
              box.Summary().c_str());
  std::printf("anonymous resident memory of the conversion: before %ld KB, at 10%% %ld KB, 50%% %ld KB, 90%% %ld KB, after %ld KB; "
              "peak of the process %ld KB\n",
              before, sample.at10, sample.at50, sample.at90, sample.atEnd, usage.ru_maxrss);
  std::filesystem::remove_all(home);
  return count == n && box.Counts().converted == static_cast<std::uint32_t>(n) ? 0 : 1;
}
