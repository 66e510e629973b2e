// bench_lzfu [--sizes 1,10] [--rounds N]
// Compressed RTF: compresses and decompresses typical RTF bodies of the given
// sizes (MB), decompresses the same data with libpst's pst_lzfu_decompress in
// the same run, and prints MB/s and the ratios. The compression is set beside
// a reference coder of the same format that searches the whole 4096-byte
// window for the longest match at every step; the RTF-to-text reader's speed
// over the same data is shown too. Below the table the compressor's best and
// median MB/s over the rounds are repeated for each input.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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
// The process's processor time: on a shared machine the wall clock also
// counts the time other programs ran.
struct Clock {
  using time_point = double;
  // Seconds as a double, so that a time_point can be subtracted directly: 2 s and 500,000,000 ns
  // give 2.5. The clock adds up the processor time of all threads of the process, so work spread
  // over threads would not look faster here.
  static double now() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  }
};

double Seconds(Clock::time_point start) { return Clock::now() - start; }

// A mail body as a mail program writes it: font, colour and style tables,
// then paragraphs of words with character formatting, lists and a signature.
Bytes TypicalRtf(std::size_t n, unsigned seed) {
  // The text depends on n and seed alone. The standard fixes the number sequence of mt19937, and
  // the draws are reduced with % rather than a library distribution, whose results may differ
  // between implementations. Adding, dropping or reordering a gen() call changes all the text
  // after it, and figures from before and after are then no longer comparable.
  static const char* words[] = {
      "the", "of", "and", "to", "a", "in", "for", "is", "on", "that", "by", "this", "with", "you", "it", "not",
      "or", "be", "are", "from", "at", "as", "your", "all", "have", "new", "more", "an", "was", "we", "will",
      "meeting", "project", "report", "quarterly", "budget", "schedule", "attached", "please", "review",
      "customer", "delivery", "invoice", "contract", "Monday", "Friday", "team", "office", "results", "sales",
      "caf\\'e9", "r\\'e9sum\\'e9", "M\\'fcller", "K\\'f6ln", "2026", "15%", "EUR", "(see", "below)"};
  // Openers and closers pair up by index: "{\\f1 " at index 4 is ended by "}" at index 4. A new
  // style needs an entry in both arrays and a larger modulus where style is drawn.
  static const char* openers[] = {"\\b ", "\\i ", "\\ul ", "\\cf2 ", "{\\f1 ", "\\highlight3 "};
  static const char* closers[] = {"\\b0 ", "\\i0 ", "\\ulnone ", "\\cf0 ", "}", "\\highlight0 "};
  std::mt19937 gen(seed);
  std::string s =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
      "{\\f1\\fmodern\\fprq1\\fcharset0 Mono Fixed;}{\\f2\\fnil\\fcharset2 Symbol;}}\r\n"
      "{\\colortbl ;\\red0\\green0\\blue255;\\red255\\green0\\blue0;\\red255\\green255\\blue0;}\r\n"
      "{\\*\\generator Writer 1.0;}\\viewkind4\\uc1\\pard\\f0\\fs20 ";
  while (s.size() < n) {
    // 8 to 67 words; about one paragraph in seven is written as a bullet item.
    std::size_t words_in_par = 8 + gen() % 60;
    if (gen() % 7 == 0) s += "\\pard{\\pntext\\f2\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf2\\pnindent0{\\pntxtb\\'b7}}"
                             "\\fi-720\\li720 ";
    for (std::size_t w = 0; w < words_in_par; ++w) {
      // About one word in 40 is formatted; -1 means plain. The second draw is made only when the
      // first one hits.
      int style = gen() % 40 == 0 ? static_cast<int>(gen() % 6) : -1;
      if (style >= 0) s += openers[style];
      s += words[gen() % (sizeof words / sizeof *words)];
      if (style >= 0) s += closers[style];
      s += gen() % 9 == 0 ? ", " : " ";
    }
    s += ".\\par\r\n";
    if (gen() % 25 == 0) s += "\\pard\\par\r\nBest regards,\\par\r\n\\b Anna Example\\b0\\par\r\n";
  }
  // The loop overshoots by part of a paragraph, so the text is cut to n - 1 bytes and closed with
  // one brace, giving exactly n bytes. The cut may fall inside a control word or an open group, or
  // inside the header when n is small. n must be at least 1, or n - 1 would wrap around; main
  // keeps it at 64 or more.
  s.resize(n - 1);
  s += "}";
  return Bytes(s.begin(), s.end());
}

// A document as LibreOffice Writer saves it: a long header (fonts, colours,
// styles, list tables, page style), then paragraphs that each restate their
// style in full, with Unicode escapes, lists, bold and italic runs.
Bytes LibreOfficeRtf(std::size_t n, unsigned seed) {
  static const char* words[] = {
      "the", "of", "and", "to", "a", "in", "for", "is", "on", "that", "by", "this", "with", "contract", "delivery",
      "schedule", "quarterly", "report", "customer", "project", "results", "approved", "section", "annex",
      "\\u8211\\'96", "\\u8220\\'93quoted\\u8221\\'94", "M\\u252\\'fcller", "\\u8364\\'80 1.250",
      "caf\\u233\\'e9", "2026", "15%"};
  // Built the same way as TypicalRtf: same n and seed, same bytes, as long as the order of the
  // draws is kept.
  std::mt19937 gen(seed);
  std::string s =
      "{\\rtf1\\ansi\\deff4\\adeflang1025\r\n"
      "{\\fonttbl{\\f0\\froman\\fprq2\\fcharset0 Times New Roman;}{\\f1\\froman\\fprq2\\fcharset2 Symbol;}"
      "{\\f2\\fswiss\\fprq2\\fcharset0 Arial;}{\\f3\\froman\\fprq2\\fcharset0 Liberation Serif{\\*\\falt Times New Roman};}"
      "{\\f4\\fswiss\\fprq2\\fcharset0 Liberation Sans{\\*\\falt Arial};}{\\f5\\fnil\\fprq2\\fcharset2 OpenSymbol{\\*\\falt Arial Unicode MS};}"
      "{\\f6\\fnil\\fprq2\\fcharset0 Noto Sans CJK SC;}{\\f7\\fnil\\fprq2\\fcharset0 Lohit Devanagari;}}\r\n"
      "{\\colortbl;\\red0\\green0\\blue0;\\red0\\green0\\blue128;\\red128\\green128\\blue128;}\r\n"
      "{\\stylesheet{\\s0\\snext0\\rtlch\\af7\\afs24\\alang1081 \\ltrch\\lang2057\\langfe2052\\hich\\af3\\loch"
      "\\widctlpar\\hyphpar0\\ltrpar\\cf0\\f3\\fs24\\lang2057\\kerning1\\dbch\\af8\\langfe2052 Normal;}\r\n"
      "{\\s1\\sbasedon15\\snext16\\rtlch\\af7\\afs36\\ab \\ltrch\\hich\\af4\\loch\\ilvl0\\outlinelevel0\\sb240\\sa120"
      "\\keepn\\f4\\fs36\\b\\dbch\\af6 Heading 1;}\r\n"
      "{\\s15\\sbasedon0\\snext16\\rtlch\\af7\\afs28 \\ltrch\\hich\\af4\\loch\\sb240\\sa120\\keepn\\f4\\fs28\\dbch\\af6 Heading;}\r\n"
      "{\\s16\\sbasedon0\\snext16\\loch\\sl276\\slmult1\\sb0\\sa140 Text Body;}\r\n"
      "{\\s17\\sbasedon16\\snext17\\rtlch\\af7 \\ltrch\\loch\\sl276\\slmult1\\sb0\\sa140 List;}}\r\n"
      "{\\*\\listtable{\\list\\listtemplateid1\\listhybrid\r\n";
  // Nine list levels, each indented 360 further than the one before: 720 for level 0, 3600 for
  // level 8.
  for (int level = 0; level < 9; ++level)
    s += "{\\listlevel\\levelnfc23\\levelnfcn23\\leveljc0\\leveljcn0\\levelfollow0\\levelstartat1\\levelspace0"
         "\\levelindent0{\\leveltext \\'01\\u8226 ?;}{\\levelnumbers;}\\f5\\fi-360\\li" +
         std::to_string(720 + 360 * level) + "}\r\n";
  s += "\\listid1}}{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}}\r\n"
       "{\\*\\generator LibreOffice/7.4.7.2$Linux_X86_64 LibreOffice_project/40$Build-2}"
       "{\\info{\\creatim\\yr2026\\mo3\\dy4\\hr9\\min12}{\\revtim\\yr2026\\mo3\\dy4\\hr9\\min30}"
       "{\\printim\\yr0\\mo0\\dy0\\hr0\\min0}}{\\*\\userprops}\\deftab709\r\n"
       "\\hyphauto1\\viewscale100\\formshade\\paperh16838\\paperw11906\\margl1134\\margr1134\\margt1134\\margb1134"
       "\\sectd\\sbknone\\pgndec\\sftnnar\\saftnnrlc\\sectunlocked1\\pgwsxn11906\\pghsxn16838\\marglsxn1134"
       "\\margrsxn1134\\margtsxn1134\\margbsxn1134\\ftnbj\\ftnstart1\\ftnrstcont\\ftnnar\\fet\\aftnrstcont"
       "\\aftnstart1\\aftnnrlc\\htmautsp\r\n{\\*\\ftnsep\\chftnsep}\r\n";
  while (s.size() < n) {
    // One draw picks the paragraph: 0 is a heading (about 10%), 1 and 2 are list items (20%), the
    // rest body text (70%). A heading is complete in itself and skips the runs below.
    int kind = static_cast<int>(gen() % 10);
    if (kind == 0) {
      s += "\\pard\\plain \\s1\\rtlch\\af7\\afs36\\ab \\ltrch\\hich\\af4\\loch\\ilvl0\\outlinelevel0\\sb240"
           "\\sa120\\keepn\\f4\\fs36\\b\\dbch\\af6{\\rtlch \\ltrch\\loch\r\nSection " +
           std::to_string(gen() % 40) + "}\r\n\\par ";
      continue;
    }
    if (kind <= 2)
      s += "\\pard\\plain \\s17\\rtlch\\af7 \\ltrch\\loch\\sl276\\slmult1\\ls1\\li720\\ri0\\lin720\\rin0"
           "\\fi-360\\sb0\\sa140{\\listtext\\pard\\plain \\rtlch\\af7 \\ltrch\\loch\\f5 \\u8226\\'95\\tab}";
    else
      s += "\\pard\\plain \\s16\\rtlch\\af7\\afs24\\alang1081 \\ltrch\\lang2057\\langfe2052\\hich\\af3\\loch"
           "\\widctlpar\\sl276\\slmult1\\sb0\\sa140\\cf0\\f3\\fs24\\lang2057\\kerning1\\dbch\\af8\\langfe2052";
    std::size_t runs = 1 + gen() % 4;
    for (std::size_t r = 0; r < runs; ++r) {
      // Of the six values 0 is bold, 1 is italic and the other four are plain. Whatever the style,
      // the run opens one group, which the brace after its words closes.
      int style = static_cast<int>(gen() % 6);
      s += style == 0 ? "{\\rtlch\\ab \\ltrch\\loch\\b\r\n" : style == 1 ? "{\\rtlch\\ai \\ltrch\\loch\\i\r\n"
                                                                          : "{\\rtlch \\ltrch\\loch\r\n";
      std::size_t words_in_run = 3 + gen() % 25;
      for (std::size_t w = 0; w < words_in_run; ++w) {
        s += words[gen() % (sizeof words / sizeof *words)];
        s += gen() % 11 == 0 ? ", " : " ";
      }
      s += "}";
    }
    s += "\r\n\\par ";
  }
  // Cut and closed as in TypicalRtf, to exactly n bytes; main passes at least 4096.
  s.resize(n - 1);
  s += "}";
  return Bytes(s.begin(), s.end());
}

// The format's coder with the longest match found by looking at every
// dictionary position; the size of its output is the reference.
std::size_t ReferenceSize(const Bytes& in) {
  using namespace tqlzfu;
  // The dictionary is a ring that starts with the format's preset text, with writing going on
  // right behind it. Slots not yet written are zero here but are kept out of the search by valid.
  // Indexes wrap with a mask, which needs kDictSize to be a power of two.
  std::uint8_t dict[kDictSize];
  std::memset(dict, 0, sizeof dict);
  std::memcpy(dict, kInitialText.data(), kInitialLength);
  std::size_t wp = kInitialLength, pos = 0, tokens = 0, bytes = 0;
  std::vector<bool> valid(kDictSize, false);  // positions holding data the decoder also holds
  for (std::size_t i = 0; i < kInitialLength; ++i) valid[i] = true;
  while (pos < in.size()) {
    // A match can be no longer than kMaxMatch nor run past the end of the input. The search stops
    // early once best reaches this length, since nothing can beat it.
    std::size_t look = std::min<std::size_t>(kMaxMatch, in.size() - pos);
    std::size_t best = 0;
    for (std::size_t o = 0; o < kDictSize && best < look; ++o) {
      // Distance from the write position forward to o, around the ring. With 4096 slots, wp = 4090
      // and o = 3 it is 9: the unsigned subtraction wraps and the mask brings it back into range.
      // Slots less than kMaxMatch ahead are refused because the token being coded may overwrite
      // them, and distance 0 is the offset the format keeps for its end marker.
      std::size_t ahead = (o - wp) & (kDictSize - 1);
      if (ahead < kMaxMatch || !valid[o] || dict[o] != in[pos]) continue;  // the write window
      // The first byte was already compared in the test above. Only the start of a match needs the
      // valid check: from there it runs through written slots up to wp, and past wp its bytes come
      // from the input.
      std::size_t len = 1;
      while (len < look) {
        std::size_t p = (o + len) & (kDictSize - 1);
        std::size_t d = (p - wp) & (kDictSize - 1);
        // A decoder copies byte by byte, so a match may run into its own output. Slot p then holds
        // in[pos + d], while dict still has the old byte. With an 'a' at slot 299, wp = 300 and
        // more a's to code, len = 1 gives p = 300 and d = 0, so c is in[pos], again 'a', and one
        // earlier byte serves for the whole run.
        std::uint8_t c = d < len ? in[pos + d] : dict[p];  // bytes this reference has just written
        if (c != in[pos + len]) break;
        ++len;
      }
      // The length is enough; the offset of the match does not change the size of the output.
      best = std::max(best, len);
    }
    // A match shorter than kMinMatch is coded as one literal byte. A reference takes two bytes
    // whatever its length.
    std::size_t take = best >= kMinMatch ? best : 1;
    bytes += take >= kMinMatch ? 2 : 1;
    ++tokens;
    // The bytes coded enter the ring only now, after the search, just as a decoder would store
    // them.
    for (std::size_t i = 0; i < take; ++i) {
      dict[wp] = in[pos + i];
      valid[wp] = true;
      wp = (wp + 1) & (kDictSize - 1);
    }
    pos += take;
  }
  ++tokens;  // the end marker
  bytes += 2;
  // Each token has one flag bit, packed eight to a control byte and rounded up. For example, 12
  // literals, 7 references and the end marker are 20 tokens and 12 + 14 + 2 = 28 bytes; with 3
  // control bytes that makes 31 after the header. Empty input still costs the end marker and its
  // control byte.
  return kHeaderSize + bytes + (tokens + 7) / 8;
}

struct Options {
  // In units of 1024 * 1024 bytes; fractions are accepted.
  std::vector<double> sizes{1, 10};
  double libreOfficeKb = 100;  // 0: no LibreOffice document
  int rounds = 3;
  std::string write;  // where to save the LibreOffice document
};

// Ends the process itself for --help (status 0) and for an unknown argument (status 2). An option
// that is the last word, with its value left out, also ends up in the unknown branch.
Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help") {
      std::printf("usage: bench_lzfu [--sizes MB[,MB...]] [--libreoffice KB] [--rounds N] [--write FILE]\n"
                  "Compresses and decompresses a LibreOffice document (default 100 KB; 0: none) and typical\n"
                  "RTF of each size (default 1,10 MB), decompresses the same data with libpst's\n"
                  "pst_lzfu_decompress, and prints MB/s and ratios. --write saves the LibreOffice document.\n");
      std::exit(0);
    } else if (a == "--sizes" && i + 1 < argc) {
      // A given list replaces the default sizes instead of adding to them.
      o.sizes.clear();
      std::string list = argv[++i];
      // For "1,10" the first pass takes "1" and moves p to 2; the second finds no comma, substr
      // clips the overlong count to the "10" that is left, and p goes to the end. A trailing comma
      // adds nothing, while an empty part between two commas reads as 0, which main raises to its
      // smallest size.
      for (std::size_t p = 0; p < list.size();) {
        std::size_t q = list.find(',', p);
        o.sizes.push_back(std::atof(list.substr(p, q - p).c_str()));
        p = q == std::string::npos ? list.size() : q + 1;
      }
    } else if (a == "--libreoffice" && i + 1 < argc) {
      // With 0, or a word that is no number, the document is left out, and --write then has
      // nothing to save.
      o.libreOfficeKb = std::atof(argv[++i]);
    } else if (a == "--write" && i + 1 < argc) {
      o.write = argv[++i];
    } else if (a == "--rounds" && i + 1 < argc) {
      // At least one round, since the best time is read from the front of the list of times.
      o.rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "bench_lzfu: unknown argument %s (try --help)\n", a.c_str());
      std::exit(2);
    }
  }
  return o;
}

// The times of the rounds, shortest first.
template <typename F>
std::vector<double> Times(int rounds, F&& f) {
  // Sorted, so that front() is the best time and the middle element the median. f runs once per
  // round, and what it leaves in captured variables is the result of the last round.
  std::vector<double> times;
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    f();
    times.push_back(Seconds(start));
  }
  std::sort(times.begin(), times.end());
  return times;
}

// The best of the rounds.
template <typename F>
double Best(int rounds, F&& f) {
  return Times(rounds, f).front();
}

}  // namespace

int main(int argc, char** argv) {
  Options o = Parse(argc, argv);
  int failures = 0;
  std::printf("%-9s %12s %12s %12s %12s %9s %12s %12s %9s %12s\n", "size", "compress", "decompress", "libpst",
              "ratio", "bytes", "reference", "size ratio", "in 10%", "rtf->text");
  struct Sample {
    std::string name;
    Bytes rtf;
  };
  std::vector<Sample> samples;
  std::string compressorLines;  // the compressor's figures, repeated below the table
  if (o.libreOfficeKb > 0) {
    // Below 4 KB the size is raised to 4096 bytes; the default 100 gives 102,400 bytes and the
    // label "LO 100 KB".
    std::size_t n = std::max<std::size_t>(static_cast<std::size_t>(o.libreOfficeKb * 1024), 4096);
    samples.push_back({"LO " + std::to_string(n / 1024) + " KB", LibreOfficeRtf(n, 7)});
    if (!o.write.empty()) {
      FILE* f = std::fopen(o.write.c_str(), "wb");
      // A short write counts as a failure too. It is reported, but the benchmark goes on and its
      // exit status stays as it was.
      if (!f || std::fwrite(samples.back().rtf.data(), 1, samples.back().rtf.size(), f) != samples.back().rtf.size())
        std::fprintf(stderr, "bench_lzfu: cannot write %s\n", o.write.c_str());
      if (f) std::fclose(f);
    }
  }
  for (double mb : o.sizes) {
    // Tiny sizes are raised to 64 bytes, which also meets the generator's need for n of at least
    // 1. The size doubles as the seed, so the same size brings back the same document in another
    // run.
    std::size_t n = static_cast<std::size_t>(mb * 1024 * 1024);
    if (n < 64) n = 64;
    char label[32];
    std::snprintf(label, sizeof label, "%.2f MB", static_cast<double>(n) / (1024 * 1024));
    samples.push_back({label, TypicalRtf(n, static_cast<unsigned>(n))});
  }
  for (const Sample& sample : samples) {
    const Bytes& rtf = sample.rtf;
    Bytes compressed, back;
    // Has to come before the other steps: the buffer left by the last round is the input of both
    // decompressors and of the text reader.
    std::vector<double> compressTimes =
        Times(o.rounds, [&] { tqlzfu::CompressRtf(rtf.data(), rtf.size(), false, &compressed); });
    double tc = compressTimes.front();
    double td = Best(o.rounds, [&] { tqlzfu::DecompressRtf(compressed.data(), compressed.size(), &back); });
    std::size_t libpstSize = 0;
    char* libpstOut = nullptr;
    // libpst hands back a buffer from malloc. The one from the round before is freed first (free
    // accepts the initial null), so a small part of the time measured is that free. The last
    // buffer is kept for the comparison below.
    double tl = Best(o.rounds, [&] {
      std::free(libpstOut);
      libpstOut = pst_lzfu_decompress(reinterpret_cast<char*>(compressed.data()),
                                      static_cast<std::uint32_t>(compressed.size()), &libpstSize);
    });
    // Both decoders have to reproduce the input. The sizes are compared before memcmp, so that it
    // does not read past the end of libpst's buffer.
    bool same = back == rtf && libpstSize == rtf.size() && std::memcmp(libpstOut, rtf.data(), rtf.size()) == 0;
    std::free(libpstOut);
    std::string text;
    // The reader is opened on the compressed data, so this time covers decompression as well as
    // text extraction. Its text takes no part in the check above.
    double tt = Best(o.rounds, [&] {
      auto stream = std::make_shared<tqlzfu::MemoryStream>(compressed);
      std::unique_ptr<tqrtf::RtfTextReader> reader;
      if (tqrtf::RtfTextReader::Open(stream, &reader) == tqlzfu::kOk) tqrtf::RtfTextReader::ReadAllText(*reader, &text);
    });
    // Run once and outside the timed steps, because scanning up to the whole dictionary for each
    // token is slow.
    std::size_t reference = ReferenceSize(rtf);
    double MB = static_cast<double>(rtf.size()) / (1024 * 1024);
    // The reference takes the longest match at each step, which need not give the smallest output,
    // so a ratio below 1 is possible. 31,500 bytes against 30,000 is 1.05 and prints "yes"; 34,500
    // is 1.15 and prints "NO", which does not make the run fail.
    double sizeRatio = static_cast<double>(compressed.size()) / static_cast<double>(reference);
    const char* label = sample.name.c_str();
    // All speeds, those of decompression included, are in uncompressed megabytes, which makes the
    // columns comparable.
    std::printf("%-9s %8.1f MB/s %8.1f MB/s %8.1f MB/s %11.2fx %9zu %12zu %12.3f %9s %7.1f MB/s\n", label, MB / tc,
                MB / td, MB / tl, tl / td, compressed.size(), reference, sizeRatio,
                sizeRatio <= 1.10 ? "yes" : "NO", MB / tt);
    char line[160];
    // The times are in rising order, so index size / 2 is the median: the second of 3 rounds. For
    // an even count it is the slower of the two middle ones.
    std::snprintf(line, sizeof line, "compressor, %-9s best %7.1f MB/s, median %7.1f MB/s of %d rounds\n", label,
                  MB / tc, MB / compressTimes[compressTimes.size() / 2], o.rounds);
    compressorLines += line;
    // A mismatch in either decoder is noted under the row, the remaining samples still run, and
    // the exit status becomes 1.
    if (!same) {
      std::printf("  round trip FAILED for %zu bytes\n", rtf.size());
      ++failures;
    }
  }
  std::printf("%s", compressorLines.c_str());
  std::printf("ratio: libpst's time over ours for the same decompression (above 1: ours is faster);\n"
              "size ratio: our compressed size over the full window search's.\n");
  return failures ? 1 : 0;
}
