// The pull decoder gives the bytes the codec stream gives, stored data
// included, and reports what is wrong with a stream when it finishes.
#include <gtest/gtest.h>

#include "drivers/exchange/lzfu/codec_stream.h"
#include "drivers/exchange/lzfu/pull_decoder.h"
#include "drivers/exchange/lzfu/tests/lzfu_test_util.h"

using namespace tqlzfu;
using lzfutest::Bytes;

namespace {

Result PullAll(const Bytes& compressed, Bytes* out, std::uint32_t chunk = ~0u) {
  lzfutest::ChoppyStream src(compressed);
  src.chunk = chunk;
  PullDecoder d;
  if (Result r = d.Open(&src); r != kOk) return r;
  out->clear();
  for (int c; (c = d.Get()) >= 0;) out->push_back(static_cast<std::uint8_t>(c));
  return d.Finish();
}

TEST(PullDecoder, ReadsWhatTheCompressorWrote) {
  for (const Bytes& in : {Bytes{}, lzfutest::RtfText(1, 1), lzfutest::RtfText(50000, 2),
                          lzfutest::RandomBytes(30000, 3), Bytes(20000, 'z')}) {
    for (bool stored : {false, true}) {
      Bytes c, back;
      ASSERT_EQ(CompressRtf(in.data(), in.size(), stored, &c), kOk);
      EXPECT_EQ(PullAll(c, &back), kOk) << in.size();
      EXPECT_EQ(back, in);
      EXPECT_EQ(PullAll(c, &back, 7), kOk);
      EXPECT_EQ(back, in);
    }
  }
}

TEST(PullDecoder, ErrorsOfOpeningAndFinishing) {
  Bytes in = lzfutest::RtfText(9000, 4), c, back;
  ASSERT_EQ(CompressRtf(in.data(), in.size(), false, &c), kOk);
  EXPECT_EQ(PullAll({}, &back), kNotFound);
  EXPECT_EQ(PullAll(Bytes(c.begin(), c.begin() + 10), &back), kCorruptData);
  Bytes bad = c;
  bad[9] = 0;
  EXPECT_EQ(PullAll(bad, &back), kCorruptData);
  EXPECT_EQ(PullAll(Bytes(c.begin(), c.end() - 1), &back), kCorruptData);
  bad = c;
  bad[13] ^= 0x40;
  EXPECT_EQ(PullAll(bad, &back), kCorruptData);
  EXPECT_EQ(back, in);  // every byte came out before the CRC was found wrong
}

}  // namespace
