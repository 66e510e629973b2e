// Body synchronisation without a message store: the choice of work, folding
// a changed body into the old one, and rewriting the RTF with the new text,
// read back through the RTF-to-text reader.
#include <gtest/gtest.h>

#include "drivers/exchange/lzfu/codec_stream.h"
#include "drivers/exchange/rtfsync/body_fold.h"
#include "drivers/exchange/rtfsync/rtf_rewrite.h"
#include "drivers/exchange/rtftext/tests/reader_test_util.h"

using namespace tqrtf;

namespace {

// Flags 0, 1 and 2 are tried with one stored state each; with 3 the stored properties decide. A
// complete record marked in sync, or no tag at all, leads to recomputing, while a record marked
// out of sync, or a tag without the other values, leads to folding.
TEST(SyncWorkChoice, FlagsAndStoredProperties) {
  StoredSync valid = StoredSync::Of(SyncRecordOf("x", 1252)), none;
  // Starts as a full copy of valid, so the flag is the only difference between the two.
  StoredSync validOut = valid, tagOnlyIn;
  validOut.inSync = false;
  tagOnlyIn.hasInSync = tagOnlyIn.inSync = true;
  tagOnlyIn.hasTag = true;
  StoredSync nothingIn;
  nothingIn.hasInSync = nothingIn.inSync = true;
  struct Case {
    std::uint32_t flags;
    // A reference, so the stored states above have to live as long as the table.
    const StoredSync& stored;
    SyncWork work;
  } cases[] = {
      {0, valid, SyncWork::kNothing},        {1, none, SyncWork::kDeriveBody},
      {2, none, SyncWork::kFoldBody},        {3, valid, SyncWork::kRecompute},
      {3, none, SyncWork::kRecompute},       {3, validOut, SyncWork::kFoldBody},
      {3, tagOnlyIn, SyncWork::kFoldBody},   {3, nothingIn, SyncWork::kRecompute},
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseSyncWork(c.flags, c.stored), c.work) << c.flags;
}

// Matching ignores case and white characters, but the text to insert keeps its own: " world"
// retains its leading space. Line breaks right after the old body belong to neither part, so
// "Hello\r\n\r\nBye" gives just "Bye" as the end.
TEST(FoldBody, FindsTheOldBody) {
  StoredSync hello = StoredSync::Of(SyncRecordOf("Hello\r\n", kUtf8));
  struct Case {
    const char* body;
    FoldResult::Kind kind;
    const char *front, *end;
  } cases[] = {
      {"Hello\r\n", FoldResult::kInSync, "", ""},
      {"hello", FoldResult::kInSync, "", ""},  // case does not count
      {"Re: Hello", FoldResult::kRewrite, "Re: ", ""},
      {"Hello world", FoldResult::kRewrite, "", " world"},
      {"Fwd:\r\nHello\r\n\r\nBye", FoldResult::kRewrite, "Fwd:\r\n", "Bye"},
      {"Help", FoldResult::kDrop, "", ""},
      {"He llo", FoldResult::kInSync, "", ""},  // white characters are not significant
      {"", FoldResult::kDrop, "", ""},
  };
  for (const Case& c : cases) {
    FoldResult r = FoldBody(c.body, hello, kUtf8);
    EXPECT_EQ(r.kind, c.kind) << c.body;
    // front and end carry meaning only for a rewrite.
    if (r.kind != FoldResult::kRewrite) continue;
    EXPECT_EQ(r.front, c.front) << c.body;
    EXPECT_EQ(r.end, c.end) << c.body;
    // The record has to describe the whole new body, not just the old part or the added text, or
    // the next sync would compare against the wrong state.
    SyncRecord whole = SyncRecordOf(c.body, kUtf8);
    EXPECT_EQ(r.record.crc, whole.crc);
    EXPECT_EQ(r.record.count, whole.count);
  }
  // Text in front moves the start of the tag: the eight significant characters of "Re: Hello" now
  // form it, with nothing insignificant before them.
  FoldResult re = FoldBody("Re: Hello", hello, kUtf8);
  EXPECT_EQ(re.record.tag, "RE:HELLO");
  EXPECT_EQ(re.record.prefixCount, 0u);

  // A change behind the tag's hundred characters is found by the CRC.
  std::string longBody(150, 'a');
  StoredSync stored = StoredSync::Of(SyncRecordOf(longBody, kUtf8));
  // The unchanged body is tried first, to show that text longer than the tag can match at all.
  EXPECT_EQ(FoldBody(longBody, stored, kUtf8).kind, FoldResult::kInSync);
  // Index 130 lies beyond the hundred characters of the tag, so the tag still matches and only the
  // CRC over the significant text differs.
  longBody[130] = 'b';
  EXPECT_EQ(FoldBody(longBody, stored, kUtf8).kind, FoldResult::kDrop);

  // An empty old body: only white characters in the stored number qualify.
  StoredSync blank = StoredSync::Of(SyncRecordOf("  ", kUtf8));
  // Two white characters were stored, so two are in sync while three are not, although neither
  // body has a significant character.
  EXPECT_EQ(FoldBody("  ", blank, kUtf8).kind, FoldResult::kInSync);
  EXPECT_EQ(FoldBody("   ", blank, kUtf8).kind, FoldResult::kDrop);
  EXPECT_EQ(FoldBody("x", blank, kUtf8).kind, FoldResult::kDrop);
}

// When result is not kOk, the other members stay empty.
struct Rewritten {
  tqlzfu::Result result;
  std::string text;
  std::string rtf;
  std::vector<std::int32_t> positions;
};

// Compresses oldRtf, rewrites it and reads the outcome back, so a test can check both the raw RTF
// and the text a reader sees. attachments is the number of placeholders to look for; with 0 the
// reader gets no position list.
Rewritten Rewrite(const std::string& oldRtf, const RtfInsertions& insert, std::size_t attachments = 0) {
  auto old = rtftest::CompressedStream(oldRtf);
  auto target = std::make_shared<tqlzfu::MemoryStream>();
  Rewritten w;
  w.result = RewriteRtf(*old, target, insert);
  if (w.result != tqlzfu::kOk) return w;
  std::vector<std::uint8_t> plain;
  tqlzfu::DecompressRtf(target->bytes().data(), target->bytes().size(), &plain);
  w.rtf.assign(plain.begin(), plain.end());
  // The zeros are only starting values that the reader overwrites with the places where it met the
  // placeholders.
  w.positions.assign(attachments, 0);
  auto read = rtftest::ReadText(std::make_shared<tqlzfu::MemoryStream>(target->bytes()), 0, nullptr,
                                attachments ? &w.positions : nullptr);
  // Checked here for every rewrite, so a broken RTF is reported with its source even when the test
  // looks only at the text.
  EXPECT_EQ(read.read, tqlzfu::kOk) << w.rtf;
  w.text = read.text;
  return w;
}

// Uses font 0 alone, so an added font gets number 1. The colour table and the formatting before
// "Hello" show whether the old head was copied unchanged.
const char* kOld = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\froman\\fcharset0 Serif;}}"
                   "{\\colortbl;\\red255\\green0\\blue0;}\\pard\\f0\\fs24 Hello\\par}";

TEST(RewriteRtf, TextInFrontAndAtTheEnd) {
  RtfInsertions front;
  front.front = "Re: ";
  Rewritten w = Rewrite(kOld, front);
  ASSERT_EQ(w.result, tqlzfu::kOk);
  EXPECT_EQ(w.text, "Re: \r\nHello\r\n");
  // The old RTF stays; the new paragraph uses a font added for it.
  EXPECT_NE(w.rtf.find("{\\f1\\fswiss\\fcharset0 Arial;}}"), std::string::npos) << w.rtf;
  // The new paragraph goes in after \fs24, right before the old text. Its braces confine
  // \pard\plain to it; without them "Hello" would lose \f0\fs24.
  EXPECT_NE(w.rtf.find("{\\pard\\plain\\f1\\fs20 Re: \\par}"), std::string::npos) << w.rtf;
  EXPECT_NE(w.rtf.find("{\\colortbl;\\red255\\green0\\blue0;}\\pard\\f0\\fs24"), std::string::npos) << w.rtf;

  RtfInsertions end;
  end.end = " world";
  w = Rewrite(kOld, end);
  EXPECT_EQ(w.text, "Hello\r\n world\r\n");
  // The first of the two spaces ends the control word \fs20, and the second is the one from "
  // world".
  EXPECT_NE(w.rtf.find("\\pard\\plain\\f1\\fs20  world\\par"), std::string::npos) << w.rtf;

  // A font table that has the font already: its number is used.
  w = Rewrite("{\\rtf1{\\fonttbl{\\f3\\fswiss\\fcharset0 Arial;}{\\f7\\fnil X;}}\\f7 Hi}", end);
  // Font 8 would be the next number after 7, so its absence shows that no font was added.
  EXPECT_EQ(w.rtf.find("\\f8"), std::string::npos) << w.rtf;
  EXPECT_NE(w.rtf.find("\\plain\\f3\\fs20"), std::string::npos) << w.rtf;
  EXPECT_EQ(w.text, "Hi world\r\n");  // the old text had no paragraph mark

  // The highest number possible is taken: the new font takes a free one.
  w = Rewrite("{\\rtf1{\\fonttbl{\\f0\\fnil X;}{\\f2147483647\\fnil Y;}}\\f0 Hi}", end);
  // One more than 2147483647 does not fit a signed 32-bit number. 0 is taken as well, which leaves
  // 1 as the lowest free number.
  EXPECT_NE(w.rtf.find("{\\f1\\fswiss\\fcharset0 Arial;}"), std::string::npos) << w.rtf;
}

TEST(RewriteRtf, InsertedTextIsEscapedAndKeepsItsCharacters) {
  RtfInsertions insert;
  insert.front = "a\\b{c}\td\r\ne Gr\xc3\xbc\xc3\x9f" "e \xe2\x9c\x93 \xf0\x9f\x98\x80";
  Rewritten w = Rewrite(kOld, insert);
  EXPECT_EQ(w.text, "a\\b{c}\td\r\ne Gr\xc3\xbc\xc3\x9f" "e \xe2\x9c\x93 \xf0\x9f\x98\x80\r\nHello\r\n");
  EXPECT_EQ(EscapeInsertedText("x\ty\r\nz\xc3\xa9\xe2\x9c\x93", kUtf8), "x\\tab y\\par z\\'e9\\u10003?");
  EXPECT_EQ(EscapeInsertedText("\xe8", 1250), "\\'e8");
}

// The three bytes after \bin3 are raw data, here {, } and }. If they were taken as braces the
// groups would no longer balance and the end of the document would be found too early.
TEST(RewriteRtf, OldContentSurvives) {
  std::string old = "{\\rtf1{\\fonttbl{\\f0\\fnil\\fcharset128 G;}}{\\*\\generator X;}\\f0 \\'82\\'a0"
                    "\\bin3 {}}\\u8364?{\\field{\\*\\fldinst SYMBOL 183 \\\\f \"Symbol\"}} \\'e9tat\\par}";
  RtfInsertions end;
  end.end = "!";
  Rewritten w = Rewrite(old, end);
  ASSERT_EQ(w.result, tqlzfu::kOk);
  // The expected text comes from reading the old RTF itself, so the test asks only that the
  // rewrite adds "!" and a line break, whatever the reader makes of the rest.
  auto before = rtftest::ReadRtf(old);
  EXPECT_EQ(w.text, before.text + "!\r\n");
  EXPECT_NE(w.rtf.find("\\bin3 {}}"), std::string::npos) << w.rtf;
}

TEST(RewriteRtf, AttachmentPlaceholders) {
  // One attachment at the start of the new text, one already in the old RTF,
  // one without a position that goes to the end.
  RtfInsertions insert;
  insert.front = "ab";
  insert.positions = {0, -1};
  Rewritten w = Rewrite("{\\rtf1 Hello\\par}", insert, 2);
  EXPECT_EQ(w.text, "ab\r\nHello\r\n");
  // "ab", "Hello" and their two line breaks make eleven characters, so the attachment without a
  // position ends up at 11, after all the text.
  EXPECT_EQ(w.positions, (std::vector<std::int32_t>{0, 11})) << w.rtf;

  // insert is used again, so the text in front has to go.
  insert.front.clear();
  insert.end = "xy";
  insert.positions = {0, 1};
  w = Rewrite("{\\rtf1 A\\objattph B\\par}", insert, 2);
  EXPECT_EQ(w.text, "AB\r\nxy\r\n");
  // The old placeholder after "A" serves the first attachment, at 1. The second one gets a new
  // placeholder at 4, where "xy" begins after "AB" and its line break.
  EXPECT_EQ(w.positions, (std::vector<std::int32_t>{1, 4})) << w.rtf;
}

// Three failures: a CRC that does not match, a sound compressed stream whose RTF never closes its
// group, and a stream with no bytes, which is reported as kNotFound and not as corrupt.
TEST(RewriteRtf, UnreadableOldRtfFails) {
  auto old = rtftest::CompressedStream(kOld);
  old->bytes()[12] ^= 1;  // the CRC
  RtfInsertions insert;
  insert.end = "x";
  auto target = std::make_shared<tqlzfu::MemoryStream>();
  EXPECT_EQ(RewriteRtf(*old, target, insert), tqlzfu::kCorruptData);
  auto cut = rtftest::CompressedStream("{\\rtf1 never closed");
  EXPECT_EQ(RewriteRtf(*cut, std::make_shared<tqlzfu::MemoryStream>(), insert), tqlzfu::kCorruptData);
  tqlzfu::MemoryStream empty;
  EXPECT_EQ(RewriteRtf(empty, target, insert), tqlzfu::kNotFound);
}

}  // namespace

// A list paragraph as LibreOffice writes it: the bullet in {\listtext ...},
// which a reader that numbers the list itself skips.
const char* kLibreOfficeList =
    "{\\rtf1\\ansi\\deff4\\adeflang1025\n"
    "{\\fonttbl{\\f0\\froman\\fprq2\\fcharset0 Times New Roman;}{\\f1\\froman\\fprq2\\fcharset2 Symbol;}"
    "{\\f2\\fswiss\\fprq2\\fcharset0 Arial;}{\\f3\\fnil\\fprq2\\fcharset2 OpenSymbol;}"
    "{\\f4\\froman\\fprq2\\fcharset0 Liberation Serif;}}\n"
    "{\\colortbl;\\red0\\green0\\blue0;\\red128\\green128\\blue128;}\n"
    "{\\stylesheet{\\s0\\snext0\\hich\\af4\\dbch\\af4\\loch\\f4\\fs24\\lang2057 Normal;}}\n"
    "{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc23\\levelnfcn23\\leveljc0\\leveljcn0\\levelfollow0"
    "\\levelstartat1\\levelindent0{\\leveltext \\'01\\u8226 ?;}{\\levelnumbers;}\\f3\\fi-360\\li720}\\listid1}}\n"
    "{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}}\n"
    "{\\*\\generator LibreOffice/7.4.7.2$Linux_X86_64 LibreOffice_project/40$Build-2}\n"
    "{\\info{\\creatim\\yr2024\\mo3\\dy1\\hr10\\min0}}\\deftab709\n"
    "\\viewscale100\n"
    "\\formshade\\paperh16838\\paperw11906\\margl1134\\margr1134\\margt1134\\margb1134\\sectd\\sbknone\n"
    "{\\*\\ftnsep\\chftnsep}\\pgndec\\pard\\plain \\s0\\hich\\af4\\dbch\\af4\\loch\\f4\\fs24\\lang2057\\ls1\\li720"
    "\\ri0\\lin720\\rin0\\fi-360{\\listtext\\pard\\plain \\rtlch\\af3 \\ltrch\\loch\\f3 \\u8226\\'95\\tab}"
    "\\rtlch \\ltrch\\loch\n"
    "First item\n"
    "\\par \\pard\\plain \\s0\\hich\\af4\\dbch\\af4\\loch\\f4\\fs24\\lang2057\\ls1\\li720\\ri0\\lin720\\rin0\\fi-360"
    "{\\listtext\\pard\\plain \\rtlch\\af3 \\ltrch\\loch\\f3 \\u8226\\'95\\tab}\\rtlch \\ltrch\\loch\n"
    "Second item\n"
    "\\par }";

// The number or bullet of a list paragraph is real text inside a group, and it comes before the
// paragraph's own text. The insertion point therefore has to be the start of that group, not the
// first text found within it.
TEST(RewriteRtf, NewFirstLineGoesBeforeTheNumberGroupOfAListParagraph) {
  // Word's older bullets, LibreOffice's lists and numbered headings.
  std::string wordBullets = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\fnil\\fcharset2 Symbol;}}"
                            "\\pard{\\pntext\\f1\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'b7}}"
                            "\\fi-720\\li720 Apples\\par{\\pntext\\f1\\'b7\\tab}Pears\\par}";
  std::string numberedHeading = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}"
                                "\\pard\\s1\\ls2\\outlinelevel0{\\listtext\\pard\\plain 1.\\tab}Introduction\\par}";
  struct Case {
    std::string rtf, group, text;
  } cases[] = {
      {kLibreOfficeList, "{\\listtext", "New first line\r\n\xe2\x80\xa2\tFirst item\r\n\xe2\x80\xa2\tSecond item\r\n"},
      {wordBullets, "{\\pntext", "New first line\r\n*\tApples\r\n*\tPears\r\n"},
      {numberedHeading, "{\\listtext", "New first line\r\n1.\tIntroduction\r\n"},
  };
  RtfInsertions insert;
  insert.front = "New first line";
  for (const Case& c : cases) {
    Rewritten w = Rewrite(c.rtf, insert);
    ASSERT_EQ(w.result, tqlzfu::kOk);
    // Searching with the closing brace makes sure that the new paragraph is complete at this
    // place.
    std::size_t added = w.rtf.find("New first line\\par}");
    std::size_t group = w.rtf.find(c.group);
    ASSERT_NE(added, std::string::npos) << w.rtf;
    // Inside the group the new line would be lost to a reader that skips the group and numbers the
    // list itself.
    EXPECT_LT(added, group) << "the new paragraph is inside the list's number group:\n" << w.rtf;
    EXPECT_EQ(w.text, c.text) << w.rtf;
    // Each number group is still whole and opens the old paragraph.
    EXPECT_NE(w.rtf.find("}\r\n" + c.group), std::string::npos) << w.rtf;
  }
}

// In the text \_ becomes a hyphen, \~ a space and \- nothing at all, so a lost \- would not show
// there. That is why the raw RTF is searched as well.
TEST(RewriteRtf, ControlSymbolsAreCopiedAsWritten) {
  RtfInsertions end;
  end.end = "!";
  Rewritten w = Rewrite("{\\rtf1 co\\_op\\~re\\-cord\\par}", end);
  ASSERT_EQ(w.result, tqlzfu::kOk);
  EXPECT_NE(w.rtf.find("co\\_op\\~re\\-cord\\par"), std::string::npos) << w.rtf;
  EXPECT_EQ(w.text, "co-op record\r\n!\r\n");
}
