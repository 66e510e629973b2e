// bench_lzfu [--sizes 1,10] [--rounds N]
// Compressed RTF: compresses and decompresses typical RTF bodies of the given
// sizes (MB), decompresses the same data with libpst's pst_lzfu_decompress in
// the same run, and prints MB/s and the ratios. The compression is set beside
// a reference coder of the same format that searches the whole 4096-byte
// window for the longest match at every step; the RTF-to-text reader's speed
// over the same data is shown too.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libpst/lzfu.h>
}

#include "drivers/exchange/lzfu/codec_stream.h"
#include "drivers/exchange/lzfu/lzfu_format.h"
#include "drivers/exchange/rtftext/rtf_text_reader.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A mail body as a mail program writes it: font, colour and style tables,
// then paragraphs of words with character formatting, lists and a signature.
Bytes TypicalRtf(std::size_t n, unsigned seed) {
  static const char* words[] = {
      "the", "of", "and", "to", "a", "in", "for", "is", "on", "that", "by", "this", "with", "you", "it", "not",
      "or", "be", "are", "from", "at", "as", "your", "all", "have", "new", "more", "an", "was", "we", "will",
      "meeting", "project", "report", "quarterly", "budget", "schedule", "attached", "please", "review",
      "customer", "delivery", "invoice", "contract", "Monday", "Friday", "team", "office", "results", "sales",
      "caf\\'e9", "r\\'e9sum\\'e9", "M\\'fcller", "K\\'f6ln", "2026", "15%", "EUR", "(see", "below)"};
  static const char* openers[] = {"\\b ", "\\i ", "\\ul ", "\\cf2 ", "{\\f1 ", "\\highlight3 "};
  static const char* closers[] = {"\\b0 ", "\\i0 ", "\\ulnone ", "\\cf0 ", "}", "\\highlight0 "};
  std::mt19937 gen(seed);
  std::string s =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
      "{\\f1\\fmodern\\fprq1\\fcharset0 Mono Fixed;}{\\f2\\fnil\\fcharset2 Symbol;}}\r\n"
      "{\\colortbl ;\\red0\\green0\\blue255;\\red255\\green0\\blue0;\\red255\\green255\\blue0;}\r\n"
      "{\\*\\generator Writer 1.0;}\\viewkind4\\uc1\\pard\\f0\\fs20 ";
  while (s.size() < n) {
    std::size_t words_in_par = 8 + gen() % 60;
    if (gen() % 7 == 0) s += "\\pard{\\pntext\\f2\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf2\\pnindent0{\\pntxtb\\'b7}}"
                             "\\fi-720\\li720 ";
    for (std::size_t w = 0; w < words_in_par; ++w) {
      int style = gen() % 40 == 0 ? static_cast<int>(gen() % 6) : -1;
      if (style >= 0) s += openers[style];
      s += words[gen() % (sizeof words / sizeof *words)];
      if (style >= 0) s += closers[style];
      s += gen() % 9 == 0 ? ", " : " ";
    }
    s += ".\\par\r\n";
    if (gen() % 25 == 0) s += "\\pard\\par\r\nBest regards,\\par\r\n\\b Anna Example\\b0\\par\r\n";
  }
  s.resize(n - 1);
  s += "}";
  return Bytes(s.begin(), s.end());
}

// The format's coder with the longest match found by looking at every
// dictionary position; the size of its output is the reference.
std::size_t ReferenceSize(const Bytes& in) {
  using namespace tqlzfu;
  std::uint8_t dict[kDictSize];
  std::memset(dict, 0, sizeof dict);
  std::memcpy(dict, kInitialText.data(), kInitialLength);
  std::size_t wp = kInitialLength, pos = 0, tokens = 0, bytes = 0;
  std::vector<bool> valid(kDictSize, false);  // positions holding data the decoder also holds
  for (std::size_t i = 0; i < kInitialLength; ++i) valid[i] = true;
  while (pos < in.size()) {
    std::size_t look = std::min<std::size_t>(kMaxMatch, in.size() - pos);
    std::size_t best = 0;
    for (std::size_t o = 0; o < kDictSize && best < look; ++o) {
      std::size_t ahead = (o - wp) & (kDictSize - 1);
      if (ahead < kMaxMatch || !valid[o] || dict[o] != in[pos]) continue;  // the write window
      std::size_t len = 1;
      while (len < look) {
        std::size_t p = (o + len) & (kDictSize - 1);
        std::size_t d = (p - wp) & (kDictSize - 1);
        std::uint8_t c = d < len ? in[pos + d] : dict[p];  // bytes this reference has just written
        if (c != in[pos + len]) break;
        ++len;
      }
      best = std::max(best, len);
    }
    std::size_t take = best >= kMinMatch ? best : 1;
    bytes += take >= kMinMatch ? 2 : 1;
    ++tokens;
    for (std::size_t i = 0; i < take; ++i) {
      dict[wp] = in[pos + i];
      valid[wp] = true;
      wp = (wp + 1) & (kDictSize - 1);
    }
    pos += take;
  }
  ++tokens;  // the end marker
  bytes += 2;
  return kHeaderSize + bytes + (tokens + 7) / 8;
}

struct Options {
  std::vector<double> sizes{1, 10};
  int rounds = 3;
};

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help") {
      std::printf("usage: bench_lzfu [--sizes MB[,MB...]] [--rounds N]\n"
                  "Compresses and decompresses typical RTF of each size (default 1,10 MB), decompresses\n"
                  "the same data with libpst's pst_lzfu_decompress, and prints MB/s and ratios.\n");
      std::exit(0);
    } else if (a == "--sizes" && i + 1 < argc) {
      o.sizes.clear();
      std::string list = argv[++i];
      for (std::size_t p = 0; p < list.size();) {
        std::size_t q = list.find(',', p);
        o.sizes.push_back(std::atof(list.substr(p, q - p).c_str()));
        p = q == std::string::npos ? list.size() : q + 1;
      }
    } else if (a == "--rounds" && i + 1 < argc) {
      o.rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "bench_lzfu: unknown argument %s (try --help)\n", a.c_str());
      std::exit(2);
    }
  }
  return o;
}

// The best of the rounds.
template <typename F>
double Best(int rounds, F&& f) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    f();
    best = std::min(best, Seconds(start));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  Options o = Parse(argc, argv);
  int failures = 0;
  std::printf("%-8s %12s %12s %12s %12s %9s %12s %12s %9s %12s\n", "size", "compress", "decompress", "libpst",
              "ratio", "bytes", "reference", "size ratio", "in 10%", "rtf->text");
  for (double mb : o.sizes) {
    std::size_t n = static_cast<std::size_t>(mb * 1024 * 1024);
    if (n < 64) n = 64;
    Bytes rtf = TypicalRtf(n, static_cast<unsigned>(n));
    Bytes compressed, back;
    double tc = Best(o.rounds, [&] { tqlzfu::CompressRtf(rtf.data(), rtf.size(), false, &compressed); });
    double td = Best(o.rounds, [&] { tqlzfu::DecompressRtf(compressed.data(), compressed.size(), &back); });
    std::size_t libpstSize = 0;
    char* libpstOut = nullptr;
    double tl = Best(o.rounds, [&] {
      std::free(libpstOut);
      libpstOut = pst_lzfu_decompress(reinterpret_cast<char*>(compressed.data()),
                                      static_cast<std::uint32_t>(compressed.size()), &libpstSize);
    });
    bool same = back == rtf && libpstSize == rtf.size() && std::memcmp(libpstOut, rtf.data(), rtf.size()) == 0;
    std::free(libpstOut);
    std::string text;
    double tt = Best(o.rounds, [&] {
      auto stream = std::make_shared<tqlzfu::MemoryStream>(compressed);
      std::unique_ptr<tqrtf::RtfTextReader> reader;
      if (tqrtf::RtfTextReader::Open(stream, &reader) == tqlzfu::kOk) tqrtf::RtfTextReader::ReadAllText(*reader, &text);
    });
    std::size_t reference = ReferenceSize(rtf);
    double MB = static_cast<double>(rtf.size()) / (1024 * 1024);
    double sizeRatio = static_cast<double>(compressed.size()) / static_cast<double>(reference);
    char label[32];
    std::snprintf(label, sizeof label, "%.2f MB", MB);
    std::printf("%-8s %8.1f MB/s %8.1f MB/s %8.1f MB/s %11.2fx %9zu %12zu %12.3f %9s %7.1f MB/s\n", label, MB / tc,
                MB / td, MB / tl, tl / td, compressed.size(), reference, sizeRatio,
                sizeRatio <= 1.10 ? "yes" : "NO", MB / tt);
    if (!same) {
      std::printf("  round trip FAILED for %zu bytes\n", rtf.size());
      ++failures;
    }
  }
  std::printf("ratio: libpst's time over ours for the same decompression (above 1: ours is faster);\n"
              "size ratio: our compressed size over the full window search's.\n");
  return failures ? 1 : 0;
}
