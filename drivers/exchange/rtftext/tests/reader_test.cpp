// The RTF-to-text reader: what is delivered and what is not, substitutions,
// fonts and code pages, fields, attachment placeholders, sync records, and
// the errors of bad input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "drivers/exchange/lzfu/codec_stream.h"
#include "drivers/exchange/rtftext/code_pages.h"
#include "drivers/exchange/rtftext/rtf_lexer.h"
#include "drivers/exchange/rtftext/sync_record.h"
#include "drivers/exchange/rtftext/tests/reader_test_util.h"

using namespace tqrtf;
using rtftest::ReadRtf;

namespace {

TEST(RtfReader, DeliveredText) {
  struct Case {
    const char* rtf;
    const char* text;
  } cases[] = {
      {"{\\rtf1 a\\par b\\tab c\\line d\\row e\\cell f}", "a\r\nb\tc\r\nd\r\ne\tf"},
      {"{\\rtf1 \\lquote a\\rquote , \\ldblquote b\\rdblquote , \\bullet , x\\emdash y\\endash z}",
       "'a', \"b\", *, x-y-z"},
      {"{\\rtf1 \\{\\}\\\\ x\\~y}", "{}\\ x y"},
      // A non-breaking hyphen is a hyphen; an optional hyphen is nothing.
      {"{\\rtf1 co\\_op re\\-cord\\-}", "co-op record"},
      {"{\\rtf1 source\r\nline\nbreaks}", "sourcelinebreaks"},
      {"{\\rtf1 a\\\r\nb}", "a\r\nb"},
      {"{\\rtf1 a\\'0db\\'0ac}", "a\r\nb\nc"},
      {"{\\rtf1 a\\bin3 {}}b}", "ab"},
      {"{\\rtf1 a\\unknownword12 b\\b0  c}", "ab c"},
      {"{\\rtf1 one}two", "one"},
      // Destinations that are not text.
      {"{\\rtf1{\\fonttbl{\\f0\\fswiss Arial;}}{\\colortbl;\\red1\\green2\\blue3;}{\\stylesheet{\\s1 Normal;}}"
       "{\\info{\\title T}{\\author A}}{\\*\\generator G;}{\\pict\\wmetafile8 0a0b}{\\header H}{\\headerf HF}"
       "{\\footer F}{\\footerf FF}{\\*\\bkmkstart b}{\\pntxta .}{\\pntxtb x}{\\*\\foo {nested} text}body}",
       "body"},
      // A known word after \* is not skipped.
      {"{\\rtf1 a{\\*\\par}b}", "a\r\nb"},
      // Substitutions by font kind.
      {"{\\rtf1{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\fnil\\fcharset2 Wingdings;}{\\f2\\froman\\fcharset2 Symbol;}}"
       "\\f0\\'a9\\'ae\\'99\\'85 \\f1 JKL\\'df\\'e0\\'e7\\'e8\\'f3 \\f2\\'b7}",
       "(c)(r)(tm)... :-):-|:-(<---->" "<====>" "<=> *"},
      {"{\\rtf1{\\field{\\*\\fldinst SYMBOL 183 \\\\f \"Symbol\" \\\\s 10}}|{\\field{\\*\\fldinst SYMBOL 74 \\\\f "
       "\"Wingdings\"}}|{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}}}",
       "*|:-)|link"},
      // Code pages: the font's character set, the document's \ansicpg, Unicode escapes.
      {"{\\rtf1{\\fonttbl{\\f0\\fswiss\\fcharset238 Arial CE;}{\\f1\\fswiss\\fcharset204 Arial Cyr;}}"
       "\\f0\\'e8\\'9a \\f1\\'c0}",
       "\xc4\x8d\xc5\xa1 \xd0\x90"},
      {"{\\rtf1\\ansi\\ansicpg1251 \\'c0{\\fonttbl{\\f0\\fnil\\fcharset0 X;}}\\f0\\'c0}", "\xd0\x90\xc3\x80"},
      {"{\\rtf1\\ansi\\ansicpg709 \\'e9}", "\xc3\xa9"},
      {"{\\rtf1{\\fonttbl{\\f0\\fnil\\fcharset128 Gothic;}}\\f0 \\'82\\'a0\\'82a}", "\xe3\x81\x82\xef\xbc\xa2"},
      {"{\\rtf1\\uc1 x\\u8364?y\\u-4064?\\uc0\\u233 z}", "x\xe2\x82\xacy\xef\x80\xa0\xc3\xa9z"},
      {"{\\rtf1 \\u55357?\\u56832?}", "\xf0\x9f\x98\x80"},
  };
  for (const Case& c : cases) {
    auto r = ReadRtf(c.rtf);
    EXPECT_EQ(r.read, tqlzfu::kOk) << c.rtf;
    EXPECT_EQ(r.text, c.text) << c.rtf;
  }
}

TEST(RtfReader, OutputCodePages) {
  const char* rtf = "{\\rtf1{\\fonttbl{\\f0\\fswiss\\fcharset238 Arial CE;}}\\f0 \\'e8e\\'e9}";
  EXPECT_EQ(ReadRtf(rtf, 1250).text, "\xe8" "e\xe9");
  EXPECT_EQ(ReadRtf(rtf, 1252).text, "?e\xe9");
  EXPECT_EQ(ReadRtf(rtf, 1200).text, std::string("\x0d\x01" "e\0\xe9\0", 6));
  EXPECT_EQ(ReadRtf(rtf, 12345).text, "\xc4\x8d" "e\xc3\xa9");  // unknown: the ANSI code page
}

TEST(RtfReader, PiecesOfOneByteGiveTheSameText) {
  std::string rtf = "{\\rtf1{\\fonttbl{\\f0\\fnil\\fcharset128 G;}}";
  for (int i = 0; i < 3000; ++i) rtf += i % 3 ? "\\f0\\'82\\'a0 caf\\'e9\\par " : "\\plain\\u8364?\\'e9x ";
  rtf += "}";
  auto whole = ReadRtf(rtf);
  auto bytewise = ReadRtf(rtf, 0, nullptr, nullptr, 1);
  EXPECT_EQ(whole.read, tqlzfu::kOk);
  EXPECT_EQ(bytewise.read, tqlzfu::kOk);
  EXPECT_EQ(bytewise.text, whole.text);
  EXPECT_GT(whole.text.size(), 20000u);
  // Pairs that the code page does not know are replaced pair by pair, so the
  // pieces in which the text was converted do not show.
  const char* invalid = "{\\rtf1{\\fonttbl{\\f0\\fnil\\fcharset128 G;}}\\f0 \\'35\\'98\\'99\\'90\\'31\\'d8\\'a2\\'99\\'90x}";
  // A lead byte cut off by a control word does not take the next character.
  const char* lone = "{\\rtf1{\\fonttbl{\\f0\\fnil\\fcharset128 G;}{\\f1\\fnil\\fcharset2 Wingdings;}}"
                     "\\f0\\'82\\ga0\\f1 J}";
  EXPECT_EQ(ReadRtf(lone).text, "\xef\xbf\xbd:-)");
  const char* johab = "{\\rtf1{\\fonttbl{\\f0\\fnil\\fcharset130 J;}}\\f0 \\'b5\\'b5\\'b5\\'a6\\'b5\\'b5\\'b5x}";
  for (const char* rtf : {invalid, johab})
    for (std::uint32_t cp : {0u, 1200u}) EXPECT_EQ(ReadRtf(rtf, cp, nullptr, nullptr, 1).text, ReadRtf(rtf, cp).text);
}

TEST(RtfReader, AttachmentPlaceholders) {
  struct Case {
    const char* rtf;
    std::vector<std::int32_t> before, after;
  } cases[] = {
      {"{\\rtf1 ab\\objattph c\\par\\objattph d}", {0, 9}, {2, 5}},
      {"{\\rtf1 ab\\objattph c}", {0, 1}, {-1, 2}},          // one placeholder for two
      {"{\\rtf1 a\\objattph b\\objattph c}", {-1, 4}, {-1, 1}}, // one without a position
      {"{\\rtf1 x\\objattph\\objattph\\objattph}", {7}, {1}},  // more placeholders than attachments
  };
  for (const Case& c : cases) {
    std::vector<std::int32_t> positions = c.before;
    auto r = ReadRtf(c.rtf, 0, nullptr, &positions);
    EXPECT_EQ(r.read, tqlzfu::kOk);
    EXPECT_EQ(positions, c.after) << c.rtf;
  }
}

TEST(SyncRecordOfText, CountsSignificantCharacters) {
  SyncRecord hello;
  auto r = ReadRtf("{\\rtf1 Hello\\par}", 0, &hello);
  EXPECT_EQ(r.text, "Hello\r\n");
  EXPECT_EQ(hello.count, 5u);
  EXPECT_EQ(hello.tag, "HELLO");
  EXPECT_EQ(hello.crc, tqlzfu::CrcUpdate(0, "HELLO", 5));
  EXPECT_EQ(hello.prefixCount, 0u);
  EXPECT_EQ(hello.trailingCount, 0u);

  SyncRecord spaced = SyncRecordOf("a b", 1252), capitals = SyncRecordOf("AB", 1252);
  EXPECT_EQ(spaced.crc, capitals.crc);
  EXPECT_EQ(spaced.count, 2u);
  EXPECT_EQ(capitals.count, 2u);

  SyncRecord padded = SyncRecordOf(" .Hi\r\nthere..  \r\n", 1252);
  EXPECT_EQ(padded.prefixCount, 2u);
  EXPECT_EQ(padded.trailingCount, 4u);
  EXPECT_EQ(padded.tag, "HITHERE");
  EXPECT_EQ(padded.count, 7u);

  // Double-byte: the trail byte stays as it is, the pair counts two; a pair
  // that does not fit the tag ends it.
  SyncRecord dbcs = SyncRecordOf("\x82" "a\x82\xa0", 932);
  EXPECT_EQ(dbcs.tag, "\x82" "a\x82\xa0");
  EXPECT_EQ(dbcs.count, 4u);
  EXPECT_EQ(SyncRecordOf(std::string(99, 'x') + "\x82\xa0y", 932).tag, std::string(99, 'X'));
  SyncRecord longText = SyncRecordOf(std::string(150, 'x'), 1252);
  EXPECT_EQ(longText.tag, std::string(100, 'X'));
  EXPECT_EQ(longText.count, 150u);

  // Fed in pieces, the same record.
  SyncRecord pieces;
  std::string text = "\x82" "a  Mixed text\x82\xa0 end ";
  for (char ch : text) pieces.Add(std::string_view(&ch, 1), 932);
  SyncRecord whole = SyncRecordOf(text, 932);
  EXPECT_EQ(pieces.crc, whole.crc);
  EXPECT_EQ(pieces.tag, whole.tag);
  EXPECT_EQ(pieces.trailingCount, whole.trailingCount);

  // A body of many thousand characters, double-byte pairs among them: the
  // CRC over all its significant bytes in turn.
  std::string body, significant;
  for (int i = 0; i < 900; ++i) {
    body += "abc \x82\xa0.";
    significant += "ABC\x82\xa0";
  }
  SyncRecord large = SyncRecordOf(body, 932);
  EXPECT_EQ(large.crc, tqlzfu::CrcUpdate(0, significant.data(), significant.size()));
  EXPECT_EQ(large.count, significant.size());
}

TEST(RtfReader, StoredRtfIsRead) {
  auto r = rtftest::ReadText(rtftest::CompressedStream("{\\rtf1 stored \\'e9}", true));
  EXPECT_EQ(r.open, tqlzfu::kOk);
  EXPECT_EQ(r.read, tqlzfu::kOk);
  EXPECT_EQ(r.text, "stored \xc3\xa9");
}

TEST(RtfReader, BadInput) {
  using tqlzfu::kCorruptData;
  // Opening.
  EXPECT_EQ(rtftest::ReadText(std::make_shared<tqlzfu::MemoryStream>()).open, tqlzfu::kNotFound);
  EXPECT_EQ(rtftest::ReadText(std::make_shared<tqlzfu::MemoryStream>(std::vector<std::uint8_t>(10, 1))).open,
            kCorruptData);
  auto bad = rtftest::CompressedStream("{\\rtf1 x}");
  bad->bytes()[8] = 'Q';
  EXPECT_EQ(rtftest::ReadText(bad).open, kCorruptData);
  std::unique_ptr<RtfTextReader> reader;
  EXPECT_EQ(RtfTextReader::Open(nullptr, &reader), tqlzfu::kInvalidArg);

  // A CRC that does not match: the text, then the error, and the error again.
  auto tampered = rtftest::CompressedStream("{\\rtf1 all of the text}");
  tampered->bytes()[12] ^= 0xFF;
  ASSERT_EQ(RtfTextReader::Open(tampered, &reader), tqlzfu::kOk);
  std::string text;
  EXPECT_EQ(RtfTextReader::ReadAllText(*reader, &text), kCorruptData);
  EXPECT_EQ(text, "all of the text");
  char b;
  std::uint32_t got = 7;
  EXPECT_EQ(reader->Read(&b, 1, &got), kCorruptData);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(reader->Write("x", 1, &got), tqlzfu::kStgAccessDenied);

  struct Case {
    std::string rtf;
    const char* text;
  } cases[] = {
      {"{\\rtf1 no closing brace", "no closing brace"},
      {"{\\rtf1 a\\*b}", "a"},
      {"{\\rtf1 a\\'4}", "a"},
      {"{\\rtf1 a\\bin999 xyz}", "a"},
      {"{\\rtf1 x" + std::string(10000, '{'), "x"},
  };
  for (const Case& c : cases) {
    auto r = ReadRtf(c.rtf);
    EXPECT_EQ(r.read, kCorruptData) << c.rtf.substr(0, 40);
    EXPECT_EQ(r.text, c.text) << c.rtf.substr(0, 40);
  }
  // A compressed stream cut short of its end marker after the document closed.
  auto cut = rtftest::CompressedStream("{\\rtf1 abc}" + std::string(3000, ' '));
  cut->bytes().resize(cut->bytes().size() - 2);
  auto r = rtftest::ReadText(cut);
  EXPECT_EQ(r.text, "abc");
  EXPECT_EQ(r.read, kCorruptData);
}

TEST(RtfLexer, WordsAndParameters) {
  EXPECT_EQ(LookUpWord("par"), Word::kPar);
  EXPECT_EQ(LookUpWord("fldinst"), Word::kFldinst);
  EXPECT_EQ(LookUpWord("pa"), Word::kUnknown);
  struct Src : ByteSource {
    std::string s;
    std::size_t i = 0;
    int Get() override { return i < s.size() ? static_cast<unsigned char>(s[i++]) : kEnd; }
    tqlzfu::Result error() const override { return tqlzfu::kOk; }
  } src;
  src.s = "\\fs-24x\\" + std::string(40, 'a') + "1234567890123456789 y\\f2147483648";
  RtfLexer lex(src);
  Token t = lex.Next();
  EXPECT_EQ(t.Name(), "fs");
  EXPECT_EQ(t.param, -24);
  EXPECT_EQ(lex.Next().ch, 'x');
  t = lex.Next();
  EXPECT_EQ(t.nameLen, 33);
  EXPECT_EQ(std::string_view(t.digits, t.digitsLen), "123456789012345");
  EXPECT_EQ(lex.Next().ch, 'y');
  EXPECT_EQ(lex.Next().param, INT32_MAX);
  EXPECT_EQ(lex.Next().kind, Token::kEnd);
}

TEST(CodePageTables, FamiliesCharsetsAndFontTexts) {
  EXPECT_EQ(CodePageFamily(850), 1252u);
  EXPECT_EQ(CodePageFamily(10029), 1250u);
  EXPECT_EQ(CodePageFamily(1361), 949u);
  EXPECT_EQ(CodePageFamily(65001), 0u);
  EXPECT_EQ(CharsetOfCodePage(1251), 204);
  EXPECT_EQ(CharsetOfCodePage(437), 1);
  EXPECT_EQ(CodePageOfCharset(0), 1252u);
  EXPECT_EQ(CodePageOfCharset(2), 0u);
  EXPECT_EQ(FontKindOfCharset(136), kDoubleByte);
  EXPECT_EQ(FontTextOfFamily(1250), "\\fswiss\\fcharset238{\\*\\fname Arial;}Arial CE;");
  EXPECT_EQ(FontTextOfFamily(932), "\\froman\\fcharset128 \\'82\\'6c\\'82\\'72 \\'96\\'be\\'92\\'a9;");
  EXPECT_EQ(FontTextOfFamily(0), "\\fswiss\\fcharset1 Arial;");
  EXPECT_FALSE(IsValidCodePage(720));
  EXPECT_TRUE(IsValidCodePage(28605));
  EXPECT_EQ(Convert(1252, kUtf8, "\x80"), "\xe2\x82\xac");
  EXPECT_EQ(Convert(kUtf8, 1252, "\xe2\x82\xac\xc4\x8d"), "\x80?");
  EXPECT_EQ(Convert(kUtf8, 1252, "a\xff" "b"), "a?b");
  EXPECT_EQ(Convert(932, kUtf8, "\x82"), "\xef\xbf\xbd");
  // The Hebrew converter holds a letter back for a point that may follow:
  // a bad byte after it keeps the letter, as when the two come in pieces.
  EXPECT_EQ(Convert(1255, kUtf8, "\xeb\xff" "a"), "\xd7\x9b\xef\xbf\xbd" "a");
  EXPECT_EQ(Convert(1255, 1252, "\xeb\xff\xff"),
            Convert(1255, 1252, "\xeb") + Convert(1255, 1252, "\xff") + Convert(1255, 1252, "\xff"));
}

}  // namespace

// RTF read as written (not compressed) gives what its compressed form gives:
// the text in each output code page, the sync record, the placeholders'
// positions and the final result, whatever the pieces it is read in.
TEST(RtfTextReader, PlainRtfReadsAsItsCompressedForm) {
  std::vector<std::string> cases = {
      "{\\rtf1 Hello, world\\par second line}",
      "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset128 MS Gothic;}{\\f2 Wingdings;}}"
      "plain \\f1 ab\\'82\\'a0cd\\f2 JKL xyz\\f0\\uc2\\u8364??after \\u8364?x {\\*\\unknown hidden} caf\\'e9}",
      "{\\rtf1 ab\\objattph cd\\par\\objattph ef {\\pict 0123} {\\field{\\*\\fldinst SYMBOL 74 \\\\f \"Wingdings\"}} end}",
      "{\\rtf1 x\\bin3 {}\\ y\\'4  z}",  // \bin bytes, then a damaged \'
      "{\\rtf1 unfinished text",
      "{\\rtf1 a}after the document",
  };
  if (const char* source = std::getenv("TQ_SOURCE_DIR")) {
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(source) / "drivers/exchange/rtftext/tests/corpus")) {
      std::ifstream in(entry.path(), std::ios::binary);
      cases.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  for (const std::string& rtf : cases) {
    for (std::uint32_t cp : {0u, 1252u, 1200u}) {
      for (std::uint32_t piece : {1u, 7u, 4096u}) {
        SCOPED_TRACE(rtf.substr(0, 60) + " cp " + std::to_string(cp) + " piece " + std::to_string(piece));
        tqrtf::SyncRecord syncA, syncB;
        std::vector<std::int32_t> posA = {0, 3}, posB = posA;
        rtftest::ReadResult a = rtftest::ReadRtf(rtf, cp, &syncA, &posA, piece);
        rtftest::ReadResult b;
        std::unique_ptr<tqrtf::RtfTextReader> reader;
        b.open = tqrtf::RtfTextReader::OpenPlain(rtf, &reader, &syncB, cp, 2, posB.data());
        ASSERT_EQ(b.open, a.open);
        std::vector<char> buf(piece);
        for (;;) {
          std::uint32_t got = 0;
          b.read = reader->Read(buf.data(), piece, &got);
          b.text.append(buf.data(), got);
          if (b.read != tqlzfu::kOk || got == 0) break;
        }
        EXPECT_EQ(b.read, a.read);
        EXPECT_EQ(b.text, a.text);
        EXPECT_EQ(posB, posA);
        EXPECT_EQ(syncB.crc, syncA.crc);
        EXPECT_EQ(syncB.count, syncA.count);
        EXPECT_EQ(syncB.tag, syncA.tag);
        EXPECT_EQ(syncB.prefixCount, syncA.prefixCount);
        EXPECT_EQ(syncB.trailingCount, syncA.trailingCount);
      }
    }
  }
}
