// The compressor gives exactly the bytes its earlier, slower search gave
// (kept as ReferenceEncoder): stored messages and their CRCs must not change
// when the search does. A table of inputs that exercise the search (the
// worked examples, repeats, random bytes, word-processor RTF, periods around
// the dictionary's size so that matches cross its end) fed in several piece
// sizes, then a few hundred seeded random inputs built to have long and
// overlapping repeats.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "drivers/exchange/lzfu/codec_stream.h"
#include "drivers/exchange/lzfu/encoder.h"
#include "drivers/exchange/lzfu/tests/lzfu_test_util.h"
#include "drivers/exchange/lzfu/tests/reference_encoder.h"

using lzfutest::Bytes;

namespace {

// Feeds the input in pieces of the given sizes, in turn.
template <typename E>
Bytes Encode(const Bytes& in, const std::vector<std::size_t>& pieces) {
  E e;
  Bytes out;
  std::size_t k = 0;
  for (std::size_t i = 0; i < in.size();) {
    std::size_t n = std::min(pieces[k++ % pieces.size()], in.size() - i);
    e.Feed(in.data() + i, n, &out);
    i += n;
  }
  e.Finish(&out);
  return out;
}

// The first index at which two outputs differ, for a readable failure.
std::string FirstDifference(const Bytes& a, const Bytes& b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return "sizes " + std::to_string(a.size()) + "/" + std::to_string(b.size()) + ", first difference at " +
         std::to_string(i);
}

Bytes Of(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes ReadFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), {});
}

Bytes Periodic(std::size_t n, std::size_t period, unsigned seed) {
  Bytes cycle = lzfutest::RandomBytes(period, seed), out;
  while (out.size() < n) out.insert(out.end(), cycle.begin(), cycle.end());
  out.resize(n);
  return out;
}

TEST(EncoderIdentity, TableOfInputsGivesTheReferenceBytes) {
  std::vector<std::pair<std::string, Bytes>> cases = {
      {"empty", {}},
      {"one byte", Of("{")},
      {"worked example 1", Of("{\\rtf1\\ansi\\ansicpg1252\\pard hello world}\r\n")},
      {"worked example 2", Of("{\\rtf1 WXYZWXYZWXYZWXYZWXYZ}")},
      {"initial text", Of("{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss")},
      {"zeros", Bytes(20000, 0)},
      {"one letter", Bytes(9000, 'a')},
      {"random", lzfutest::RandomBytes(30000, 3)},
      {"rtf text", lzfutest::RtfText(60000, 5)},
      {"period 4093", Periodic(20000, 4093, 1)},
      {"period 4096", Periodic(20000, 4096, 2)},
      {"period 4100", Periodic(20000, 4100, 3)},
      {"period 4079", Periodic(20000, 4079, 4)},
      {"period 7", Periodic(10000, 7, 5)},
  };
  std::string pattern, twoLetters;
  while (pattern.size() < 30000) pattern += "abcabcabd";
  std::mt19937 gen(11);
  for (int i = 0; i < 30000; ++i) twoLetters += gen() & 1 ? 'a' : 'b';
  cases.push_back({"pattern", Of(pattern)});
  cases.push_back({"two letters", Of(twoLetters)});
  const char* source = std::getenv("TQ_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::filesystem::path root(source);
  cases.push_back({"word processor document", ReadFile(root / "drivers/exchange/lzfu/tests/lo_document.rtf")});
  ASSERT_GT(cases.back().second.size(), 20000u);
  for (const auto& entry : std::filesystem::directory_iterator(root / "drivers/exchange/rtftext/tests/corpus"))
    if (entry.path().extension() == ".rtf") cases.push_back({entry.path().filename().string(), ReadFile(entry.path())});

  const std::vector<std::vector<std::size_t>> pieceSizes = {{1u << 30}, {4096}, {1, 2, 3, 5, 8, 13, 17, 37}};
  for (const auto& [name, in] : cases) {
    for (const auto& pieces : pieceSizes) {
      Bytes want = Encode<lzfutest::ReferenceEncoder>(in, pieces), got = Encode<tqlzfu::Encoder>(in, pieces);
      EXPECT_EQ(got, want) << name << " in pieces of " << pieces[0] << ": " << FirstDifference(got, want);
    }
  }
}

// The whole-buffer codec carries the compressor's runs behind its header.
TEST(EncoderIdentity, CompressedStreamHoldsTheReferenceRuns) {
  Bytes in = lzfutest::RtfText(50000, 8), out;
  ASSERT_EQ(tqlzfu::CompressRtf(in.data(), in.size(), false, &out), tqlzfu::kOk);
  Bytes want = Encode<lzfutest::ReferenceEncoder>(in, {4096});
  ASSERT_EQ(out.size(), tqlzfu::kHeaderSize + want.size());
  EXPECT_TRUE(std::equal(want.begin(), want.end(), out.begin() + tqlzfu::kHeaderSize));
}

// Seeded inputs made of literals from a small alphabet and copies of earlier
// stretches (near and far, short and long, overlapping), in random pieces.
TEST(EncoderIdentity, RandomizedInputsGiveTheReferenceBytes) {
  for (unsigned seed = 0; seed < 300; ++seed) {
    std::mt19937 gen(seed);
    std::size_t n = gen() % 12000;
    unsigned alphabet = 1 + gen() % (seed % 3 == 0 ? 255 : 6);
    Bytes in;
    while (in.size() < n) {
      if (in.size() > 4 && gen() % 3 == 0) {
        std::size_t back = 1 + gen() % std::min<std::size_t>(in.size(), gen() % 2 ? 64 : 5000);
        std::size_t len = 1 + gen() % 40;
        for (std::size_t i = 0; i < len; ++i) in.push_back(in[in.size() - back]);
      } else {
        in.push_back(static_cast<std::uint8_t>('a' + gen() % alphabet));
      }
    }
    in.resize(n);
    std::vector<std::size_t> pieces = {n + 1};
    if (seed % 2) pieces = {1 + gen() % 50, 1 + gen() % 5000};
    Bytes want = Encode<lzfutest::ReferenceEncoder>(in, pieces), got = Encode<tqlzfu::Encoder>(in, pieces);
    ASSERT_EQ(got, want) << "seed " << seed << ": " << FirstDifference(got, want);
  }
}

// Seeded inputs for the tree's rarer shapes: bytes at both ends of the key
// order (0x00 and 0xFF, so that a new key has no neighbour on one side),
// stretches that repeat with a small change after a dictionary's length or
// so (positions taken over by later ones, then leaving the tree), and runs
// long enough that the search walks far along the order. Fed in pieces of
// one to a few bytes as well as whole.
TEST(EncoderIdentity, InputsAtTheEndsOfTheOrderGiveTheReferenceBytes) {
  for (unsigned seed = 0; seed < 120; ++seed) {
    std::mt19937 gen(1000 + seed);
    std::size_t n = 2000 + gen() % 14000;
    Bytes in;
    while (in.size() < n) {
      switch (gen() % 5) {
        case 0:  // a run of one end of the byte range or the other
          in.insert(in.end(), 1 + gen() % 60, gen() % 2 ? 0x00 : 0xFF);
          break;
        case 1:  // a copy from about a dictionary back, one byte changed
          if (in.size() > 4200) {
            std::size_t from = in.size() - 4000 - gen() % 200, len = 20 + gen() % 300;
            for (std::size_t i = 0; i < len; ++i) in.push_back(in[from + i]);
            in.back() ^= 1;
            break;
          }
          [[fallthrough]];
        case 2:  // a near copy of varying length
          if (in.size() > 20) {
            std::size_t back = 1 + gen() % std::min<std::size_t>(in.size(), 300), len = 1 + gen() % 25;
            for (std::size_t i = 0; i < len; ++i) in.push_back(in[in.size() - back]);
            break;
          }
          [[fallthrough]];
        default:  // literals, mostly near the ends of the range
          for (unsigned i = 1 + gen() % 8; i; --i) {
            unsigned v = gen() % 6;
            in.push_back(static_cast<std::uint8_t>(v < 2 ? v : v < 4 ? 0xFC + v : gen()));
          }
      }
    }
    in.resize(n);
    std::vector<std::size_t> pieces = seed % 3 == 0 ? std::vector<std::size_t>{1, 2, 3} : std::vector<std::size_t>{n};
    Bytes want = Encode<lzfutest::ReferenceEncoder>(in, pieces), got = Encode<tqlzfu::Encoder>(in, pieces);
    ASSERT_EQ(got, want) << "seed " << seed << ": " << FirstDifference(got, want);
  }
}

}  // namespace
