// The codec against the format: the published worked examples byte for byte,
// the empty stream, references into the initial text, round trips of every
// kind of input in any read and write pieces, stored data, the CRC against
// zlib, and the errors of bad, cut and tampered streams.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>

#include "drivers/exchange/lzfu/codec_stream.h"
#include "drivers/exchange/lzfu/tests/lzfu_test_util.h"

using namespace tqlzfu;
using lzfutest::Bytes;

namespace {

Bytes Of(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Compress(const Bytes& in, bool stored = false) {
  Bytes out;
  EXPECT_EQ(CompressRtf(in.data(), in.size(), stored, &out), kOk);
  return out;
}

// Reads a compressed stream back in reads of `piece` bytes.
Result ReadAll(const Bytes& compressed, std::uint32_t piece, Bytes* out, std::uint32_t chunk = ~0u) {
  auto src = std::make_shared<lzfutest::ChoppyStream>(compressed);
  src->chunk = chunk;
  std::unique_ptr<CodecStream> s;
  if (Result r = CodecStream::Create(src, 0, &s); r != kOk) return r;
  out->clear();
  std::vector<std::uint8_t> buf(piece);
  for (;;) {
    std::uint32_t got = 0;
    Result r = s->Read(buf.data(), piece, &got);
    out->insert(out->end(), buf.begin(), buf.begin() + got);
    if (r != kOk) return r;
    if (got == 0) return kOk;
  }
}

std::uint32_t ZlibFormatCrc(const std::uint8_t* p, std::size_t n) {
  // zlib inverts before and after; the format does neither.
  if (n == 0) return 0;
  return ~static_cast<std::uint32_t>(crc32(0xFFFFFFFFul, p, static_cast<uInt>(n)));
}

const Bytes kExample1 = {0x2d, 0x00, 0x00, 0x00, 0x2b, 0x00, 0x00, 0x00, 0x4c, 0x5a, 0x46, 0x75, 0xf1, 0xc5, 0xc7,
                         0xa7, 0x03, 0x00, 0x0a, 0x00, 0x72, 0x63, 0x70, 0x67, 0x31, 0x32, 0x35, 0x42, 0x32, 0x0a,
                         0xf3, 0x20, 0x68, 0x65, 0x6c, 0x09, 0x00, 0x20, 0x62, 0x77, 0x05, 0xb0, 0x6c, 0x64, 0x7d,
                         0x0a, 0x80, 0x0f, 0xa0};
const Bytes kExample2 = {0x1a, 0x00, 0x00, 0x00, 0x1c, 0x00, 0x00, 0x00, 0x4c, 0x5a, 0x46, 0x75, 0xe2, 0xd4, 0x4b,
                         0x51, 0x41, 0x00, 0x04, 0x20, 0x57, 0x58, 0x59, 0x5a, 0x0d, 0x6e, 0x7d, 0x01, 0x0e, 0xb0};

TEST(CodecFormat, PublishedExamplesDecodeAndEncodeByteForByte) {
  struct Case {
    std::string text;
    const Bytes& compressed;
  } cases[] = {{"{\\rtf1\\ansi\\ansicpg1252\\pard hello world}\r\n", kExample1},
               {"{\\rtf1 WXYZWXYZWXYZWXYZWXYZ}", kExample2}};
  for (const Case& c : cases) {
    Bytes back;
    EXPECT_EQ(ReadAll(c.compressed, 4096, &back), kOk) << c.text;
    EXPECT_EQ(std::string(back.begin(), back.end()), c.text);
    EXPECT_EQ(Compress(Of(c.text)), c.compressed) << c.text;
  }
}

TEST(CodecFormat, EmptyStreamIsHeaderAndEndMarker) {
  Bytes out = Compress({});
  const std::uint8_t data[] = {0x01, 0x0C, 0xF0};  // one run: the reference to position 207
  ASSERT_EQ(out.size(), 19u);
  Header h = GetHeader(out.data());
  EXPECT_EQ(h.compressedSize, 15u);
  EXPECT_EQ(h.rawSize, 0u);
  EXPECT_EQ(h.magic, kMagicCompressed);
  EXPECT_EQ(h.crc, ZlibFormatCrc(data, 3));
  EXPECT_EQ(0, std::memcmp(out.data() + 16, data, 3));
  Bytes back;
  EXPECT_EQ(ReadAll(out, 100, &back), kOk);
  EXPECT_TRUE(back.empty());
}

TEST(CodecFormat, InitialTextIsMatchedByReferences) {
  Bytes out = Compress(Of("{\\rtf1\\ansi\\mac"));
  // control 0b11: one reference of 15 bytes at offset 0, then the end marker at 207 + 15.
  const Bytes data = {0x03, 0x00, 0x0D, 0x0D, 0xE0};
  EXPECT_EQ(Bytes(out.begin() + 16, out.end()), data);
}

TEST(CodecFormat, CrcIsZlibsWithoutInversion) {
  for (std::size_t n : {0u, 1u, 7u, 1000u, 65537u}) {
    Bytes b = lzfutest::RandomBytes(n, static_cast<unsigned>(n));
    EXPECT_EQ(CrcUpdate(0, b.data(), b.size()), ZlibFormatCrc(b.data(), b.size())) << n;
    // Continuing a CRC gives the CRC of the whole.
    EXPECT_EQ(CrcUpdate(CrcUpdate(0, b.data(), n / 2), b.data() + n / 2, n - n / 2), CrcUpdate(0, b.data(), n));
    Bytes c = Compress(b);
    EXPECT_EQ(GetHeader(c.data()).crc, ZlibFormatCrc(c.data() + 16, c.size() - 16)) << n;
    EXPECT_EQ(GetHeader(c.data()).compressedSize, c.size() - 4);
    EXPECT_EQ(GetHeader(c.data()).rawSize, n);
  }
}

TEST(CodecRoundTrip, EveryShortLengthAndKindOfInput) {
  std::vector<Bytes> inputs;
  for (std::size_t n = 0; n <= 40; ++n) {
    inputs.push_back(lzfutest::RandomBytes(n, 40 + static_cast<unsigned>(n)));
    inputs.push_back(lzfutest::RtfText(n, static_cast<unsigned>(n)));
    inputs.push_back(Bytes(n, 'a'));
  }
  inputs.push_back(lzfutest::RandomBytes(100000, 1));
  inputs.push_back(lzfutest::RtfText(300000, 2));
  inputs.push_back(Bytes(50000, 0));
  Bytes cycle;  // a period just under the dictionary: matches cross its end
  for (int i = 0; i < 40000; ++i) cycle.push_back(static_cast<std::uint8_t>((i % 4093) * 7));
  inputs.push_back(cycle);
  for (const Bytes& in : inputs) {
    Bytes c = Compress(in), back;
    ASSERT_EQ(ReadAll(c, 65536, &back), kOk) << in.size();
    ASSERT_EQ(back, in) << in.size();
  }
}

TEST(CodecRoundTrip, PiecesOfAnySizeGiveTheSameBytes) {
  Bytes in = lzfutest::RtfText(200000, 9);
  Bytes whole = Compress(in);
  // Written in pieces of 1 to 37 bytes: the same stream.
  auto mem = std::make_shared<MemoryStream>();
  std::unique_ptr<CodecStream> w;
  ASSERT_EQ(CodecStream::Create(mem, kModify, &w), kOk);
  for (std::size_t i = 0, k = 1; i < in.size(); k = k % 37 + 1) {
    std::uint32_t n = static_cast<std::uint32_t>(std::min(k, in.size() - i));
    ASSERT_EQ(w->Write(in.data() + i, n, nullptr), kOk);
    i += n;
  }
  ASSERT_EQ(w->Commit(0), kOk);
  EXPECT_EQ(mem->bytes(), whole);
  // Read one byte at a time, from a source that hands out 3 bytes a read.
  Bytes back;
  ASSERT_EQ(ReadAll(whole, 1, &back, 3), kOk);
  EXPECT_EQ(back, in);
  ASSERT_EQ(ReadAll(whole, 5, &back, 1), kOk);
  EXPECT_EQ(back, in);
}

TEST(CodecRoundTrip, HeaderGoesWhereTheWrappedStreamStood) {
  auto mem = std::make_shared<MemoryStream>(Of("prefix"));
  ASSERT_EQ(mem->Seek(0, kSeekEnd, nullptr), kOk);
  std::unique_ptr<CodecStream> w;
  ASSERT_EQ(CodecStream::Create(mem, kModify, &w), kOk);
  Bytes in = Of("{\\rtf1 hello}");
  ASSERT_EQ(w->Write(in.data(), static_cast<std::uint32_t>(in.size()), nullptr), kOk);
  ASSERT_EQ(w->Commit(0), kOk);
  Bytes back;
  ASSERT_EQ(ReadAll(Bytes(mem->bytes().begin() + 6, mem->bytes().end()), 100, &back), kOk);
  EXPECT_EQ(back, in);
  EXPECT_EQ(std::string(mem->bytes().begin(), mem->bytes().begin() + 6), "prefix");
}

// The compressor's output for inputs of every kind, as FNV-1a hashes of the
// compressed bytes: a faster search must choose the same tokens.
TEST(CodecRoundTrip, CompressedBytesStayTheSame) {
  std::uint32_t x = 12345;
  auto next = [&x] { return x = x * 1103515245u + 12345u; };
  std::string random, twoLetters, pattern, zeros(70000, '\0'), rtf;
  for (int i = 0; i < 50000; ++i) random += static_cast<char>(next() >> 16);
  for (int i = 0; i < 60000; ++i) twoLetters += (next() >> 16) & 1 ? 'a' : 'b';
  while (pattern.size() < 80000) pattern += "abcabcabd";
  static const char* pieces[] = {"\\pard\\plain \\s16\\rtlch\\af7\\afs24 \\ltrch\\lang2057\\loch\\f3\\fs24 ",
                                 "{\\rtlch \\ltrch\\loch\r\n", "the ", "contract ", "delivery ", "\\u8220\\'93",
                                 "}\r\n\\par ", "{\\listtext\\pard\\plain \\u8226\\'95\\tab}", "report ", "2026 "};
  while (rtf.size() < 120000) rtf += pieces[(next() >> 16) % 10];
  struct Case {
    const char* name;
    const std::string* input;
    std::uint32_t hash;
  } cases[] = {{"random", &random, 0xf8cbb88fu}, {"two letters", &twoLetters, 0xa0be9bd2u},
               {"pattern", &pattern, 0x6934633fu}, {"zeros", &zeros, 0xe8959d56u}, {"rtf", &rtf, 0x176e55c1u}};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> out;
    ASSERT_EQ(tqlzfu::CompressRtf(c.input->data(), c.input->size(), false, &out), tqlzfu::kOk);
    std::uint32_t h = 2166136261u;
    for (std::uint8_t b : out) h = (h ^ b) * 16777619u;
    EXPECT_EQ(h, c.hash) << c.name << " " << std::hex << h;
  }
}

TEST(CodecStored, MelaReadsBackByteForByte) {
  Bytes in = lzfutest::RandomBytes(10000, 5);
  Bytes c = Compress(in, true);
  ASSERT_EQ(c.size(), in.size() + 16);
  Header h = GetHeader(c.data());
  EXPECT_EQ(h.magic, kMagicStored);
  EXPECT_EQ(h.crc, 0u);
  EXPECT_EQ(h.compressedSize, in.size() + 12);
  EXPECT_EQ(h.rawSize, in.size());
  Bytes back;
  ASSERT_EQ(ReadAll(c, 777, &back, 100), kOk);
  EXPECT_EQ(back, in);
  // Stored data cut short of its size is an error.
  c.resize(c.size() - 1);
  EXPECT_EQ(ReadAll(c, 777, &back), kAbort);
  EXPECT_EQ(back.size(), in.size() - 1);
}

TEST(CodecErrors, BadHeadersFailCreation) {
  Bytes good = Compress(Of("{\\rtf1 x}"));
  Bytes badMagic = good;
  badMagic[8] = 'X';
  Bytes hugeSize = good;
  hugeSize[3] = 0x80;
  Bytes tiny = Bytes(good.begin(), good.begin() + 15);
  for (const Bytes& b : {badMagic, hugeSize, tiny, Bytes{}}) {
    auto src = std::make_shared<MemoryStream>(b);
    std::unique_ptr<CodecStream> s;
    EXPECT_EQ(CodecStream::Create(src, 0, &s), kCorruptData);
    EXPECT_FALSE(s);
  }
  std::unique_ptr<CodecStream> s;
  EXPECT_EQ(CodecStream::Create(nullptr, 0, &s), kInvalidArg);
}

TEST(CodecErrors, CutAndTamperedStreams) {
  Bytes in = lzfutest::RtfText(20000, 3);
  Bytes c = Compress(in), back;
  // Cut anywhere before the end marker's last byte: E_ABORT, a prefix delivered.
  for (std::size_t cut : {c.size() - 1, c.size() / 2, std::size_t{17}}) {
    EXPECT_EQ(ReadAll(Bytes(c.begin(), c.begin() + cut), 64, &back), kAbort) << cut;
    EXPECT_LE(back.size(), in.size());
    EXPECT_TRUE(std::equal(back.begin(), back.end(), in.begin()));
  }
  // A changed CRC field: every byte delivered, then E_ABORT at the end marker.
  Bytes tampered = c;
  tampered[12] ^= 1;
  EXPECT_EQ(ReadAll(tampered, 64, &back), kAbort);
  EXPECT_EQ(back, in);
  // A changed data byte is caught by the CRC too (the text may differ).
  tampered = c;
  tampered[c.size() / 2] ^= 0x10;
  EXPECT_NE(ReadAll(tampered, 64, &back), kOk);
}

TEST(CodecErrors, MisuseOfTheStream) {
  auto mem = std::make_shared<MemoryStream>();
  std::unique_ptr<CodecStream> w;
  ASSERT_EQ(CodecStream::Create(mem, kModify, &w), kOk);
  char b = 'x';
  std::uint32_t got = 0;
  EXPECT_EQ(w->Write(&b, 0, nullptr), kInvalidArg);
  EXPECT_EQ(w->Write(&b, kMaxRawSize + 1, nullptr), kInvalidArg);  // its header could not be read back
  EXPECT_EQ(w->Read(&b, 1, &got), kAccessDenied);
  ASSERT_EQ(w->Write(&b, 1, nullptr), kOk);
  ASSERT_EQ(w->Commit(0), kOk);
  EXPECT_EQ(w->Write(&b, 1, nullptr), kAccessDenied);
  EXPECT_EQ(w->Write(&b, 0, nullptr), kAccessDenied);

  std::unique_ptr<CodecStream> r;
  ASSERT_EQ(CodecStream::Create(std::make_shared<MemoryStream>(mem->bytes()), 0, &r), kOk);
  EXPECT_EQ(r->Write(&b, 1, nullptr), kAccessDenied);
  EXPECT_EQ(r->Read(&b, 0x80000000u, &got), kInvalidArg);
}

TEST(CodecErrors, ReleasedWithoutCommitLeavesZeroHeader) {
  auto mem = std::make_shared<MemoryStream>();
  {
    std::unique_ptr<CodecStream> w;
    ASSERT_EQ(CodecStream::Create(mem, kModify, &w), kOk);
    Bytes in = lzfutest::RtfText(100, 1);
    ASSERT_EQ(w->Write(in.data(), 100, nullptr), kOk);
  }
  ASSERT_GE(mem->bytes().size(), 16u);
  EXPECT_EQ(Bytes(mem->bytes().begin(), mem->bytes().begin() + 16), Bytes(16, 0));
  std::unique_ptr<CodecStream> r;
  EXPECT_EQ(CodecStream::Create(mem, 0, &r), kCorruptData);
}

TEST(CodecErrors, ShortWritesOfTheWrappedStreamFail) {
  Bytes in = lzfutest::RandomBytes(20000, 8);
  for (int at : {0, 1}) {  // the header placeholder, then the first data buffer
    auto mem = std::make_shared<lzfutest::ChoppyStream>();
    mem->shortWriteAt = at;
    std::unique_ptr<CodecStream> w;
    Result r = CodecStream::Create(mem, kModify, &w);
    if (r == kOk) r = w->Write(in.data(), static_cast<std::uint32_t>(in.size()), nullptr);
    if (r == kOk) r = w->Commit(0);
    EXPECT_EQ(r, kFail) << at;
  }
}

}  // namespace
