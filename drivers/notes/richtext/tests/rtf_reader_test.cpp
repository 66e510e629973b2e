// RTF written by word processors and by hand into Notes records: code pages,
// Unicode escapes, character and paragraph formats, colours, tables in the
// form word processors write them, and malformed input.
#include <string>

#include <map>

#include "drivers/notes/richtext/bitmap_codec.h"
#include "drivers/notes/richtext/tests/richtext_env.h"

namespace rtftest {
namespace {

// Feeds literal RTF to the converter and checks the records it makes, so the expected values here
// don't depend on the RTF writer. Most tests call Read, which converts into a fresh note, checks
// the status and returns the Body records for Runs, AllText or a direct walk. Tests that look at
// the font table, the note id or an item that already exists hold the note handle themselves. The
// last two cover what a conversion does to the note as a whole: failure must leave it unsaved, and
// success replaces the item and saves the note.
class RtfReaderTest : public RichTextTest {
 protected:
  std::vector<Rec> Read(const std::string& rtf, RTFWORD want = 0) {
    NOTEHANDLE n = NewNote();
    EXPECT_EQ(FromRtf(n, rtf), want) << rtf;
    return Records(n);
  }
};

// The same byte means different letters by code page: \'cf is П in 1251 but Ï in 1252. Each case
// compares the joined text alone, so a wrongly kept fallback character or ignored group would show
// as extra letters.
TEST_F(RtfReaderTest, CodePagesAndUnicodeEscapesBecomeTheSameText) {
  struct Case {
    const char* rtf;
    const char* text;
  } cases[] = {
      {"{\\rtf1\\ansi\\ansicpg1252 caf\\'e9 \\'80uro}", "café €uro"},
      {"{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2}", "Привет"},
      // A font's character set wins over the document's code page.
      {"{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fswiss\\fcharset204 Arial;}}\\f0 \\'e4\\'e0}", "да"},
      // \uN with \uc1 skips its fallback character; \uc0 has none; \uc2 two.
      {"{\\rtf1\\ansi\\uc1 \\u1055?\\u1088?\\u-10179?\\u-8704?}", "Пр😀"},
      {"{\\rtf1\\ansi\\uc0 \\u26085\\u26412 }", "日本"},
      {"{\\rtf1\\ansi\\uc2 \\u26085\\'3f\\'3fx}", "日x"},
      {"{\\rtf1\\ansi a\\{b\\}c\\\\d\\tab e\\emdash\\ldblquote q\\rdblquote}", "a{b}c\\d\te—“q”"},
      // Ignored destinations leave nothing behind.
      {"{\\rtf1{\\info{\\title T}}{\\*\\generator G;}{\\stylesheet{\\s0 Normal;}}body{\\*\\bkmkstart x}}", "body"},
      {"{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt shown}}}", "shown"},
  };
  for (const auto& c : cases) EXPECT_EQ(AllText(Read(c.rtf)), c.text) << c.rtf;
}

TEST_F(RtfReaderTest, CharacterFormatsFollowGroupsAndSwitches) {
  auto runs = Runs(Read(
      "{\\rtf1\\ansi{\\fonttbl{\\f0\\froman Times New Roman;}{\\f1\\fswiss\\fprq2 Verdana;}}"
      "{\\colortbl;\\red255\\green0\\blue0;\\red250\\green0\\blue0;\\red0\\green0\\blue224;}"
      "\\f0\\fs20 plain {\\b bold \\b0 notbold} {\\i\\ul\\strike\\cf1 red}{\\cf2 nomatch}{\\cf3 pal200}"
      "{\\f1\\fs28 big}}"));
  // \fs counts half points, so 20 gives 10 and 28 gives 14. Attribute 14 is italic 2, underline 4
  // and strike 8. A colour must match a palette entry exactly: 255,0,0 gives 2, while 250,0,0
  // falls back to 0. The space after the "notbold" group has the same format and joins its run.
  std::vector<std::pair<std::string, DWORD>> want = {
      {"plain ", Font(0, 0, 0, 10)}, {"bold ", Font(0, 1, 0, 10)}, {"notbold ", Font(0, 0, 0, 10)},
      {"red", Font(0, 14, 2, 10)},  {"nomatch", Font(0, 0, 0, 10)},
      {"pal200", Font(0, 0, 200, 10)}, {"big", Font(5, 0, 0, 14)}};
  EXPECT_EQ(runs, want);
}

TEST_F(RtfReaderTest, ParagraphWordsSetTheParagraphDefinition) {
  struct Case {
    const char* words;
    WORD justify, spacing;
  } cases[] = {{"\\ql", 2, 0}, {"\\qr", 1, 0}, {"\\qc", 3, 0}, {"\\sl240\\slmult1", 2, 0},
               {"\\sl360\\slmult1", 2, 1}, {"\\sl400\\slmult1", 2, 2}, {"\\sl480\\slmult1", 2, 2},
               {"\\sl600\\slmult1", 2, 2}};
  // Line spacing has only three steps here: 240 gives 0, 360 gives 1, and the values from 400 to
  // 600 give 2.
  for (const auto& c : cases) {
    auto recs = Read(std::string("{\\rtf1\\pard") + c.words + " text\\par}");
    std::map<WORD, std::pair<WORD, WORD>> defs;
    WORD ref = 0;
    for (const auto& r : recs) {
      if (r.sig == 0xFF82) defs[r.W(4)] = {r.W(6), r.W(8)};
      if (r.sig == 0x83) ref = r.W(2);
    }
    // An id without a definition would yield 0 and 0, which no case expects, so a dangling
    // reference fails too.
    EXPECT_EQ(defs[ref], std::make_pair(c.justify, c.spacing)) << c.words;
  }
}

TEST_F(RtfReaderTest, EmptyParagraphsAndLineBreaksMakeParagraphs) {
  // \par twice leaves an empty paragraph, and both \line and a backslash before a line break start
  // a new one.
  EXPECT_EQ(AllText(Read("{\\rtf1 one\\par\\par three\\line four\\\nfive}")), "one\n\nthree\nfour\nfive");
}

TEST_F(RtfReaderTest, WordProcessorTablesBecomeTableRecords) {
  // The row form a word processor writes: row properties, then \intbl cells.
  std::string rtf =
      "{\\rtf1\\ansi\\pard before\\par"
      "\\trowd\\trgaph108\\cellx1440\\cellx4320\\pard\\intbl A\\cell B\\cell\\row"
      "\\trowd\\trgaph108\\cellx1440\\cellx4320\\pard\\intbl\\cell D\\cell\\row"
      "\\pard after\\par}";
  std::string shape;
  for (const auto& r : Read(rtf)) {
    if (r.sig == 0xA3) shape += "[";
    if (r.sig == 0xA5) shape += "]";
    if (r.sig == 0xA4)
      shape += "(" + std::to_string(uint8_t(r.bytes[2])) + "," + std::to_string(uint8_t(r.bytes[3])) + "," +
               std::to_string(r.W(8)) + ")";
    if (r.sig == 0xFF85) shape += LmbcsToUtf8(r.bytes.substr(8));
  }
  // Widths are differences between right edges: 4320 - 1440 = 2880. Both rows share one table, and
  // the empty cell keeps its record but has no text.
  EXPECT_EQ(shape, "before[(0,0,1440)A(0,1,2880)B(1,0,1440)(1,1,2880)D]after");
}

TEST_F(RtfReaderTest, FontsNewToTheNoteJoinItsFontTable) {
  NOTEHANDLE n = NewNote();
  ASSERT_EQ(FromRtf(n, "{\\rtf1{\\fonttbl{\\f0\\froman Times New Roman;}{\\f3\\fmodern\\fprq1 Consolas;}"
                       "{\\f4\\fscript Unused;}}\\f3 code}"),
            0);
  auto runs = Runs(Records(n));
  ASSERT_EQ(runs.size(), 1u);
  // The lowest byte of a font id is the face.
  int face = int(runs[0].second & 0xFF);
  EXPECT_GE(face, 5);
  auto fonts = Records(n, "$Fonts");
  ASSERT_EQ(fonts.size(), 1u);
  EXPECT_EQ(fonts[0].W(4), 1);  // only the face text uses
  EXPECT_EQ(uint8_t(fonts[0].bytes[6]), face);
  // The high digit 3 stands for \fmodern and the low digit 1 for \fprq1.
  EXPECT_EQ(uint8_t(fonts[0].bytes[7]), 0x31);
  EXPECT_EQ(fonts[0].bytes.substr(8, 8), "Consolas");
}

TEST_F(RtfReaderTest, DeviceDependentBitmapsTakeTheFixedPalettes) {
  auto recs = Read("{\\rtf1 {\\pict\\wbitmap0\\picw3\\pich2\\wbmbitspixel4\\wbmplanes1\\wbmwidthbytes2 "
                   "1F00F100}}");
  std::string pixels, colours;
  WORD bpp = 0;
  for (const auto& r : recs) {
    if (r.sig == 0x95) bpp = r.W(26);
    if (r.sig == 0x96) {
      ASSERT_TRUE(nsfrtf::DecodeBitmapData(r.bytes.substr(18, r.W(16)), "", 100, &pixels));
    }
    if (r.sig == 0x97) colours = r.bytes.substr(6);
  }
  EXPECT_EQ(bpp, 8);
  // Each row takes 2 bytes but only 3 of its 4 half-bytes are pixels: 1F 00 gives 1, 15, 0 and F1
  // 00 gives 15, 1, 0. They come back as one byte per pixel, hence 8 bits above.
  EXPECT_EQ(pixels, std::string("\x01\x0F\x00\x0F\x01\x00", 6));
  // 16 colours of 3 bytes; entry 15 starts at 45 and entry 1 at 3. Stopping here on a wrong size
  // keeps substr from throwing.
  ASSERT_EQ(colours.size(), 48u);
  EXPECT_EQ(colours.substr(45), "\xFF\xFF\xFF");
  EXPECT_EQ(colours.substr(3, 3), std::string("\x80\x00\x00", 3));
}

TEST_F(RtfReaderTest, MalformedInputFailsWithItsStatusAndSavesNothing) {
  struct Case {
    // A std::string, since some cases are built at run time, such as the 2000 nested braces.
    std::string rtf;
    RTFWORD status;
  } cases[] = {
      {"{\\rtf1 bad \\'zz hex}", RTF_ERR_HEX},
      {"{\\rtf1 {\\pict\\wmetafile8 0102GG}}", RTF_ERR_HEX},
      {"{\\rtf1 {\\pict\\wmetafile8 012}}", RTF_ERR_HEX},  // half a byte
      {"{\\rtf1{\\fonttbl{\\f0 Arial;}", RTF_ERR_SYNTAX},   // ends inside the font table
      {"{\\rtf1{\\colortbl;\\red1", RTF_ERR_SYNTAX},
      {"{\\rtf1 " + std::string(2000, '{') + "x", RTF_ERR_SYNTAX},  // nesting without bound
      {"{\\rtf1 \\" + std::string(40, 'a') + " x}", RTF_ERR_SYNTAX},
      {"{\\rtf1 \\fs123456789012 x}", RTF_ERR_SYNTAX},
      {"{\\rtf1 {\\pict\\bin99999 ab}}", RTF_ERR_SYNTAX},  // raw data past the end
      {"{\\rtf1 {\\pict\\dibitmap0 2800000010000000}}", RTF_ERR_SYNTAX},  // a header cut short
      {"{\\rtf1 text\\", RTF_ERR_FILE},
  };
  for (const auto& c : cases) {
    NOTEHANDLE n = NewNote();
    NOTEID before = 0;
    NSFNoteGetInfo(n, _NOTE_ID, &before);
    EXPECT_EQ(FromRtf(n, c.rtf), c.status) << c.rtf.substr(0, 60);
    NOTEID after = 0;
    NSFNoteGetInfo(n, _NOTE_ID, &after);
    // A note gets its id when it is first saved, so 0 shows that nothing was written.
    EXPECT_EQ(after, 0u) << "a failed conversion saved the note";
  }
  // Feed has no source here and would dereference null, so the empty name must be refused before
  // any input is read.
  EXPECT_EQ(SetRTFData(NewNote(), "", 0, Feed, nullptr, nullptr), RTF_ERR_NO_ITEM_NAME);
  std::string rtf;
  EXPECT_EQ(GetRTFData(NewNote(), "", 0, Collect, dir_.c_str(), nullptr, nullptr, &rtf, nullptr),
            RTF_ERR_NO_ITEM_NAME);
}

TEST_F(RtfReaderTest, AnExistingItemIsReplacedAndTheNoteSaved) {
  NOTEHANDLE n = NoteWith(Pab(1, 2, 0) + Para(1) + Text("old text"));
  ASSERT_EQ(FromRtf(n, "{\\rtf1 new text}"), 0);
  // Had the new value been appended, the old text would come first.
  EXPECT_EQ(AllText(Records(n)), "new text");
  NOTEID id = 0;
  NSFNoteGetInfo(n, _NOTE_ID, &id);
  EXPECT_NE(id, 0u);
}

}  // namespace
}  // namespace rtftest
