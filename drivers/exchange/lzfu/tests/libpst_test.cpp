// An independent decompressor reads what our compressor writes: libpst's
// pst_lzfu_decompress over random bytes, RTF texts, 1 MB inputs and every
// length from 0 to 40.
#include <gtest/gtest.h>

#include <cstdlib>

extern "C" {
#include <libpst/lzfu.h>
}

#include "drivers/exchange/lzfu/codec_stream.h"
#include "drivers/exchange/lzfu/tests/lzfu_test_util.h"

using lzfutest::Bytes;

namespace {

// Each input is compressed in memory with CompressRtf, unpacked by libpst and compared with the
// original, so an error shared by this codec's own two halves would still show. The vector is
// taken by value because libpst wants a non-const pointer.
Bytes LibpstDecompress(Bytes compressed) {
  std::size_t size = 0;
  char* out = pst_lzfu_decompress(reinterpret_cast<char*>(compressed.data()),
                                  static_cast<std::uint32_t>(compressed.size()), &size);
  Bytes b(out, out + size);
  // The C library allocated the buffer, so it goes back through free once copied.
  std::free(out);
  return b;
}

void ExpectLibpstReads(const Bytes& in, const char* what) {
  Bytes c;
  ASSERT_EQ(tqlzfu::CompressRtf(in.data(), in.size(), false, &c), tqlzfu::kOk);
  Bytes back = LibpstDecompress(c);
  ASSERT_EQ(back.size(), in.size()) << what;
  // Comparing inside EXPECT_TRUE keeps a failure from printing a megabyte of bytes.
  EXPECT_TRUE(back == in) << what << " of " << in.size() << " bytes";
}

TEST(CodecAgainstLibpst, EveryLengthUpTo40) {
  // Length 0 leaves just the header and end marker.
  for (std::size_t n = 0; n <= 40; ++n) {
    ExpectLibpstReads(lzfutest::RandomBytes(n, static_cast<unsigned>(n)), "random");
    ExpectLibpstReads(lzfutest::RtfText(n, static_cast<unsigned>(n)), "rtf");
  }
}

TEST(CodecAgainstLibpst, LargeInputs) {
  ExpectLibpstReads(lzfutest::RandomBytes(1 << 20, 77), "random");
  ExpectLibpstReads(lzfutest::RtfText(1 << 20, 78), "rtf");
  // Long matches here overlap the bytes they are producing.
  ExpectLibpstReads(Bytes(1 << 20, '\\'), "one repeated byte");
}

}  // namespace
