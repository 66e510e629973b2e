// bench_richtext [--sizes 1,10] [--document 5] [--rounds N]
// The rich-text converter: a rich-text item of mixed styles (paragraphs,
// fonts, colours, bold and italic runs, a table every so often) of each size
// is turned into RTF (GetRTFData) and read back into a note (SetRTFData); a
// word-processor RTF document is read into a note and that note's item is
// written back out as RTF. unrtf converts the same RTF to text in the same
// run. Prints MB/s and the time per MB, whose
// constancy across sizes shows linear time.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "drivers/notes/richtext/nsfrtf.h"
#include "platform/notes/fixtures.h"
#include "platform/notes/lmbcs.h"
#include "platform/notes/notesapi.h"
#include "platform/notes/testing.h"

namespace {

using namespace tqnotes;
using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

void PutW(std::string& s, WORD v) { s.push_back(char(v & 0xFF)); s.push_back(char(v >> 8)); }
void PutD(std::string& s, DWORD v) { PutW(s, WORD(v & 0xFFFF)); PutW(s, WORD(v >> 16)); }
std::string Rec(WORD sig, const std::string& body, bool byteHeader = false) {
  std::string r;
  if (byteHeader) { r.push_back(char(sig)); r.push_back(char(2 + body.size())); }
  else { PutW(r, sig); PutW(r, WORD(4 + body.size())); }
  r += body;
  if (r.size() & 1) r.push_back('\0');
  return r;
}

const char* kWords[] = {"the", "meeting", "project", "report", "quarterly", "budget", "café", "Müller", "Köln",
                        "Привет", "schedule", "customer", "delivery", "invoice", "2026", "15%", "{braces}"};

// Composite records of about n bytes, as items of at most 60000 bytes.
std::vector<std::string> RichTextItems(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string pab(66, '\0');
  pab[0] = 1;
  pab[2] = 2;
  std::vector<std::string> items(1, Rec(0xFF82, pab));
  size_t total = 0;
  auto add = [&](const std::string& r) {
    if (items.back().size() + r.size() > 60000) items.emplace_back();
    items.back() += r;
    total += r.size();
  };
  std::string ref;
  PutW(ref, 1);
  while (total < n) {
    if (gen() % 40 == 0) {
      add(Rec(0xA3, "", true));
      for (int c = 0; c < 4; ++c) {
        std::string cell(16, '\0');
        cell[0] = char(c / 2);
        cell[1] = char(c % 2);
        cell[6] = char(0xA0);
        cell[7] = 0x05;
        add(Rec(0xA4, cell, true));
        add(Rec(0x81, "", true) + Rec(0x83, ref, true));
        std::string t;
        PutD(t, 0x0A000000);
        add(Rec(0xFF85, t + "cell text"));
      }
      add(Rec(0xA5, "", true));
    }
    add(Rec(0x81, "", true) + Rec(0x83, ref, true));
    int runs = 2 + int(gen() % 6);
    for (int r = 0; r < runs; ++r) {
      std::string text;
      int words = 3 + int(gen() % 12);
      for (int w = 0; w < words; ++w) text += std::string(kWords[gen() % (sizeof kWords / sizeof *kWords)]) + " ";
      std::string body;
      PutD(body, DWORD(gen() % 2) | DWORD(gen() % 4) << 8 | DWORD(gen() % 16) << 16 | DWORD(9 + gen() % 4) << 24);
      add(Rec(0xFF85, body + Utf8ToLmbcs(text)));
    }
  }
  return items;
}

// A word-processor document: tables of fonts, colours and styles, then
// paragraphs with character formatting, lists and tables.
std::string WordProcessorRtf(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}"
      "{\\f1\\fswiss\\fprq2\\fcharset0 Arial;}{\\f2\\fmodern\\fcharset204 Courier New;}}"
      "{\\colortbl;\\red0\\green0\\blue0;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
      "{\\stylesheet{\\s0 Normal;}{\\s1 heading 1;}}{\\info{\\title Bench}}\\pard\\plain\\f0\\fs24 ";
  static const char* words[] = {"the", "of", "meeting", "caf\\'e9", "M\\'fcller", "\\u1055?\\u1088?", "budget",
                                "{\\b bold}", "{\\i italic}", "{\\cf2 red}", "{\\f2 \\'cf\\'f0}", "report"};
  while (s.size() < n) {
    if (gen() % 30 == 0) {
      s += "\\trowd\\cellx2000\\cellx4000\\pard\\intbl a\\cell b\\cell\\row\\pard ";
    }
    if (gen() % 10 == 0) s += "{\\listtext\\'b7\\tab}";
    int words_in = 10 + int(gen() % 40);
    for (int w = 0; w < words_in; ++w) s += std::string(words[gen() % (sizeof words / sizeof *words)]) + " ";
    s += "\\par\r\n";
  }
  return s + "}";
}

RTFWORD Collect(const char* d, RTFWORD n, RTFWORD* accepted, void* ctx) {
  static_cast<std::string*>(ctx)->append(d, n);
  *accepted = n;
  return 0;
}
struct Source {
  const std::string* text;
  size_t at;
};
RTFWORD Feed(char* b, RTFWORD wanted, RTFWORD* delivered, void* ctx) {
  auto* s = static_cast<Source*>(ctx);
  size_t n = std::min<size_t>(wanted, s->text->size() - s->at);
  std::memcpy(b, s->text->data() + s->at, n);
  s->at += n;
  *delivered = RTFWORD(n);
  return 0;
}

// The best time of reading the RTF into a new note; the last note is kept
// open in *kept when asked for (the caller closes it).
double ReadIntoNote(DBHANDLE db, const std::string& rtf, int rounds, NOTEHANDLE* kept = nullptr) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    NOTEHANDLE note = 0;
    NSFNoteCreate(db, &note);
    Source src{&rtf, 0};
    auto t = Clock::now();
    RTFWORD s = SetRTFData(note, "Body", 4, Feed, &src, nullptr);
    best = std::min(best, Seconds(t));
    if (s) std::fprintf(stderr, "SetRTFData failed: %u\n", s);
    if (kept && r + 1 == rounds) *kept = note;
    else NSFNoteClose(note);
  }
  return best;
}

// The best time of writing the note's Body as RTF (into *rtf).
double WriteAsRtf(NOTEHANDLE note, const char* dir, int rounds, std::string* rtf) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    rtf->clear();
    auto t = Clock::now();
    RTFWORD s = GetRTFData(note, "Body", 4, Collect, dir, nullptr, nullptr, rtf, nullptr);
    best = std::min(best, Seconds(t));
    if (s) std::fprintf(stderr, "GetRTFData failed: %u\n", s);
  }
  return best;
}

double Unrtf(const std::string& rtf, const std::string& dir, int rounds) {
  std::string path = dir + "/bench.rtf";
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(rtf.data(), 1, rtf.size(), f);
  std::fclose(f);
  std::string cmd = "unrtf --text '" + path + "' >/dev/null 2>&1";
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    auto t = Clock::now();
    if (std::system(cmd.c_str()) != 0) return -1;
    best = std::min(best, Seconds(t));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<double> sizes = {1, 10};
  double document = 5;
  int rounds = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--sizes")) {
      sizes.clear();
      for (char* p = std::strtok(argv[i + 1], ","); p; p = std::strtok(nullptr, ",")) sizes.push_back(std::atof(p));
    } else if (!std::strcmp(argv[i], "--document")) {
      document = std::atof(argv[i + 1]);
    } else if (!std::strcmp(argv[i], "--rounds")) {
      rounds = std::max(1, std::atoi(argv[i + 1]));
    }
  }
  char home[] = "/tmp/benchrtfXXXXXX";
  if (!::mkdtemp(home)) return 1;
  if (!std::getenv("TQ_HOME")) ::setenv("TQ_HOME", home, 1);
  test::UseMemoryBackend(true);
  if (NotesInit()) return 1;
  DBHANDLE db = fx::Database("bench.nsf");
  std::printf("%-28s %8s %10s %10s %10s %12s\n", "case", "MB", "ours MB/s", "s per MB", "unrtf s", "unrtf/ours");
  for (double mb : sizes) {
    size_t n = size_t(mb * 1048576);
    NOTEHANDLE note = 0;
    NSFNoteCreate(db, &note);
    for (const auto& item : RichTextItems(n, 7)) NSFItemAppend(note, 0, "Body", 4, TYPE_COMPOSITE, item.data(), DWORD(item.size()));
    std::string rtf;
    double best = WriteAsRtf(note, home, rounds, &rtf);
    NSFNoteClose(note);
    std::printf("%-28s %8.2f %10.1f %10.4f %10s %12s\n", "rich text -> RTF", mb, mb / best, best / mb, "", "");
    double in = ReadIntoNote(db, rtf, rounds);
    double un = Unrtf(rtf, home, rounds);
    double rmb = double(rtf.size()) / 1048576;
    std::printf("%-28s %8.2f %10.1f %10.4f %10.3f %12.2f\n", "its RTF -> rich text", rmb, rmb / in, in / rmb, un,
                un > 0 ? un / in : 0.0);
  }
  // The document both ways: into a note, and that note's item back out as RTF.
  std::string doc = WordProcessorRtf(size_t(document * 1048576), 11);
  NOTEHANDLE docNote = 0;
  double in = ReadIntoNote(db, doc, rounds, &docNote);
  double un = Unrtf(doc, home, rounds);
  double dmb = double(doc.size()) / 1048576;
  std::printf("%-28s %8.2f %10.1f %10.4f %10.3f %12.2f\n", "document RTF -> rich text", dmb, dmb / in, in / dmb, un,
              un > 0 ? un / in : 0.0);
  std::string back;
  double out = WriteAsRtf(docNote, home, rounds, &back);
  NSFNoteClose(docNote);
  double bmb = double(back.size()) / 1048576;
  double unBack = Unrtf(back, home, rounds);
  std::printf("%-28s %8.2f %10.1f %10.4f %10.3f %12.2f\n", "its rich text -> RTF", bmb, dmb / out, out / dmb,
              unBack, unBack > 0 ? unBack / out : 0.0);
  NSFDbClose(db);
  NotesTerm();
  std::string cleanup = std::string("rm -rf '") + home + "'";
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
