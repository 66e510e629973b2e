// Notes rich text -> RTF -> Notes rich text: paragraphs and styles, text in
// several scripts, tables, pictures, and the same text as an independent RTF
// reader (unrtf) sees it.
#include <cstdlib>
#include <fstream>

#include <algorithm>
#include <map>

#include "drivers/notes/richtext/bitmap_codec.h"
#include "drivers/notes/richtext/tests/richtext_env.h"

namespace rtftest {
namespace {

using ::testing::HasSubstr;


// Checks that rich text keeps its content and formatting when it passes through RTF. Most tests
// build a source note from records, convert it, look for telling fragments in the RTF, read that
// RTF into a second, empty note and compare the records found there. The intermediate check
// matters because two matching mistakes, one in each direction, would cancel out in the final
// comparison. Other tests start from RTF text or give the output to an external program. Bitmap
// and BitmapPixels write and read the same segment layout, and ListKinds reduces a note to its
// list flags, so a layout change has to be made on both sides.
class RoundTripTest : public RichTextTest {};

TEST_F(RoundTripTest, ParagraphsStylesFontsAndColoursSurvive) {
  // $Fonts with one face of the note's own (id 5, swiss, variable pitch).
  std::string faces;
  // The table is a count word followed by entries of 34 bytes: face id, a byte for family and
  // pitch, and the name. In 0x22 the high digit gives \fswiss and the low digit \fprq2.
  PutW(faces, 1);
  PutB(faces, 5);
  PutB(faces, 0x22);
  std::string name = "Arial";
  // The name field has a fixed width of 32 bytes, padded with NULs.
  name.resize(32, '\0');
  faces += name;
  // Attribute bits add up: 1 is bold, 2 italic, 4 underlined and 8 struck, so 12 in the last
  // paragraph is struck and underlined together.
  std::string body = Pab(1, 2, 0) + Pab(2, 3, 2) + Para(1) + Text("plain ") + Text("bold", Font(0, 1, 0, 10)) +
                     Para(2) + Text("centred italic red", Font(5, 2, 2, 14)) + Para(1) +
                     Text("palette 100 struck underlined", Font(1, 12, 100, 12)) + Text(" {brace} \\ back");
  NOTEHANDLE src = NoteWith(body);
  std::string table = WordRecord(0xFF8B, faces);
  ASSERT_EQ(NSFItemAppend(src, 0, "$Fonts", 6, TYPE_COMPOSITE, table.data(), DWORD(table.size())), NOERROR);

  std::string rtf = ToRtf(src);
  // rfind with position 0 tests for a prefix, as it can match only at the very start.
  EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi\\ansicpg1252", 0), 0u);
  EXPECT_THAT(rtf, HasSubstr("{\\f5\\fswiss\\fprq2 Arial;}"));
  EXPECT_THAT(rtf, HasSubstr("\\red255\\green239\\blue206;"));  // palette entry 17
  // Definition 2 has justify 3, written as \qc, and spacing 2, written as \sl500\slmult1.
  EXPECT_THAT(rtf, HasSubstr("\\qc\\sl500\\slmult1"));
  EXPECT_THAT(rtf, HasSubstr("\\{brace\\} \\\\ back"));

  NOTEHANDLE dst = NewNote();
  ASSERT_EQ(FromRtf(dst, rtf), 0);
  auto recs = Records(dst);
  auto runs = Runs(recs);
  std::vector<std::pair<std::string, DWORD>> want = {
      {"plain ", Font(0, 0, 0, 10)}, {"bold", Font(0, 1, 0, 10)}, {"centred italic red", Font(5, 2, 2, 14)},
      {"palette 100 struck underlined", Font(1, 12, 100, 12)}, {" {brace} \\ back", Font(1, 0, 0, 10)}};
  ASSERT_EQ(runs.size(), want.size());
  // The size was asserted first, so indexing runs by want's positions stays in range.
  for (size_t k = 0; k < want.size(); ++k) {
    EXPECT_EQ(runs[k].first, want[k].first);
    // The last run's own font id was 0 (face 0, 10 pt); every other id survives whole.
    if (k + 1 < want.size()) EXPECT_EQ(runs[k].second, want[k].second) << k;
  }
  // The centred, double-spaced paragraph refers to a definition with those values.
  WORD centredId = 0;
  // Definition ids need not survive the trip, so the definition is found by its justify and
  // spacing, and its id is taken from there. Zero means none matched.
  for (const auto& r : recs)
    if (r.sig == 0xFF82 && r.W(6) == 3 && r.W(8) == 2) centredId = r.W(4);
  EXPECT_NE(centredId, 0);
  EXPECT_EQ(AllText(recs), "plain bold\ncentred italic red\npalette 100 struck underlined {brace} \\ back");
  // The target note had no font table: the face it needs is added.
  std::vector<Rec> fonts = Records(dst, "$Fonts");
  // The record header takes 4 bytes, so the count is at 4, the face id at 6, the family byte at 7
  // and the name at 8.
  ASSERT_EQ(fonts.size(), 1u);
  EXPECT_EQ(fonts[0].W(4), 1);
  EXPECT_EQ(fonts[0].bytes[6], 5);
  EXPECT_EQ(fonts[0].bytes.substr(8, 5), "Arial");
}

TEST_F(RoundTripTest, TextInSeveralScriptsIsEscapedAndComesBack) {
  const std::string text = "Grüße, café – Привет, мир – Ελληνικά – 日本語 – emoji 😀 – tab\there";
  // The explicit length keeps the NUL inside the string; without it the literal would end after
  // the a.
  NOTEHANDLE src = NoteWith(Pab(1, 2, 0) + Para(1) + Text(text) + Text(std::string("a\0b", 3)));
  std::string rtf = ToRtf(src);
  EXPECT_THAT(rtf, HasSubstr("Gr\\'FC\\'DFe, caf\\'E9 \\'96 "));  // code page 1252 has these
  EXPECT_THAT(rtf, HasSubstr("\\u1055?"));                        // П is not in 1252
  EXPECT_THAT(rtf, HasSubstr("\\u-10179?\\u-8704?"));             // U+1F600 as a surrogate pair
  EXPECT_THAT(rtf, HasSubstr("tab\\tab here"));
  NOTEHANDLE dst = NewNote();
  ASSERT_EQ(FromRtf(dst, rtf), 0);
  // The NUL inside the run ended the paragraph.
  EXPECT_EQ(AllText(Records(dst)), text + "a\nb");
}

// Returns what the command writes to standard output. If the pipe can't be opened the result is
// empty, and the exit status is not reported, so a caller can judge only by the text.
std::string RunCommand(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

TEST_F(RoundTripTest, AnIndependentReaderSeesTheSameText) {
  // The shell's command -v returns non-zero when the program isn't on the path; the test is then
  // skipped, not failed.
  if (std::system("command -v unrtf >/dev/null 2>&1") != 0) GTEST_SKIP() << "unrtf is not installed";
  const std::vector<std::string> paras = {"First paragraph, café", "Кириллица и 日本語", "Ends {here}"};
  std::string body = Pab(1, 2, 0);
  for (const auto& p : paras) body += Para(1) + Text(p, Font(0, 1, 2, 12));
  std::string rtf = ToRtf(NoteWith(body));
  std::string path = tqtest::HomePath("unrtf.rtf");
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // unrtf opens the file.
  std::ofstream(path, std::ios::binary) << rtf;
  // unrtf's HTML output names every character; python turns it back into text.
  std::string text = RunCommand(
      "unrtf --html '" + path +
      "' 2>/dev/null | /usr/bin/python3 -c 'import sys,html,re; t=sys.stdin.read(); "
      "b=t[t.find(\"<body>\")+6:t.find(\"</body>\")]; b=re.sub(r\"<br>\\n?\",\"\\n\",b); "
      "b=re.sub(r\"<[^>]+>\",\"\",b); sys.stdout.write(html.unescape(b).strip())'");
  // Tags are stripped and <br> becomes a line break, so only the text and the paragraph breaks are
  // compared, not the bold or the colour.
  EXPECT_EQ(text, paras[0] + "\n" + paras[1] + "\n" + paras[2]);
}

TEST_F(RoundTripTest, TablesKeepTheirCellsRowsAndWidths) {
  // Record 0xA3 opens the table and 0xA5 closes it; the cells between them each start with a 0xA4
  // record and hold a paragraph of their own.
  std::string body = Pab(1, 2, 0) + Para(1) + Text("before") + ByteRecord(0xA3, "");
  const char* cells[2][2] = {{"a1", "b1"}, {"a2", "b2"}};
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) body += Cell(r, c, 2000 + 500 * c) + Para(1) + Text(cells[r][c]);
  body += ByteRecord(0xA5, "") + Para(1) + Text("after");
  std::string rtf = ToRtf(NoteWith(body));
  // Cell records hold widths, while \cellx gives right edges measured from the left: 2000, then
  // 2000 + 2500 = 4500. Reading has to subtract again to get 2500 back.
  EXPECT_THAT(rtf, HasSubstr("\\trowd\\cellx2000\\cellx4500"));
  EXPECT_THAT(rtf, HasSubstr("\\intbl"));
  NOTEHANDLE dst = NewNote();
  ASSERT_EQ(FromRtf(dst, rtf), 0);
  // The record sequence is flattened into one string, so a cell that is missing, misplaced or
  // holds the wrong text shows in a single comparison.
  std::string shape;
  for (const auto& r : Records(dst)) {
    if (r.sig == 0xA3) shape += "[";
    if (r.sig == 0xA5) shape += "]";
    if (r.sig == 0xA4)
      shape += "(" + std::to_string(uint8_t(r.bytes[2])) + "," + std::to_string(uint8_t(r.bytes[3])) + "," +
               std::to_string(r.W(8)) + ")";
    if (r.sig == 0xFF85) shape += LmbcsToUtf8(r.bytes.substr(8));
  }
  EXPECT_EQ(shape, "before[(0,0,2000)a1(0,1,2500)b1(1,0,2000)a2(1,1,2500)b2]after");
}

// A Notes bitmap: graphic, header, run-length segments, colour table.
std::string Bitmap(int width, int height, int bpp, const std::string& rows, const std::string& colours) {
  std::string g(22, '\0');
  g[16] = 1;
  // These two words come out as \picwgoal300 and \pichgoal200.
  nsfrtf::SetW(g, 0, 300);
  nsfrtf::SetW(g, 2, 200);
  std::string out = LongRecord(0x99, g);
  std::string h(32, '\0');
  // The body offsets are 6 lower than those a test reads from the record: width 16 here is W(22)
  // there, height W(24) and bits per pixel W(26).
  nsfrtf::SetW(h, 16, WORD(width));
  nsfrtf::SetW(h, 18, WORD(height));
  nsfrtf::SetW(h, 20, WORD(bpp));
  nsfrtf::SetW(h, 22, 1);
  nsfrtf::SetW(h, 24, WORD(bpp));
  nsfrtf::SetW(h, 26, 1);
  // Three bytes make one colour, so 9 bytes give a count of 3 and an empty table gives 0.
  nsfrtf::SetW(h, 28, WORD(colours.size() / 3));
  out += LongRecord(0x95, h);
  // After 8 zero bytes come the row count and the data size. With the 6-byte header this puts the
  // size at 16 and the data at 18, where BitmapPixels looks for them.
  std::string seg(8, '\0');
  PutW(seg, WORD(height));
  // Literal runs of each row.
  std::string data;
  // The height must not be zero, and rows must hold the same number of bytes for each row, without
  // padding.
  size_t row = rows.size() / size_t(height);
  for (int r = 0; r < height; ++r)
    for (size_t at = 0; at < row; at += 63) {
      // A run is a count byte of at most 63 followed by that many bytes. A row of 100 bytes
      // becomes runs of 63 and 37, and no run crosses into the next row.
      size_t n = std::min<size_t>(63, row - at);
      data.push_back(char(n));
      data += rows.substr(size_t(r) * row + at, n);
    }
  PutW(seg, WORD(data.size()));
  out += LongRecord(0x96, seg + data);
  if (!colours.empty()) out += LongRecord(0x97, colours);
  return out;
}

std::string BitmapPixels(const std::vector<Rec>& recs) {
  std::string rows;
  for (const auto& r : recs)
    if (r.sig == 0x96) {
      // Cuts out exactly the stated number of data bytes, so anything after them in the record is
      // not decoded. A picture split over several segments is joined in order.
      std::string data = r.bytes.substr(18, r.W(16));
      std::string out;
      EXPECT_TRUE(nsfrtf::DecodeBitmapData(data, "", 1 << 20, &out));
      rows += out;
    }
  return rows;
}

TEST_F(RoundTripTest, BitmapsBecomeDibPicturesWithAlignedRowsAndComeBack) {
  struct Case {
    int width, height, bpp;
    // DIB rows are padded to a multiple of four bytes: 10 pixels at 1 bit need 2 bytes and take 4,
    // 5 at 8 bits take 8, and 100 need no padding.
    const char* stride;
  } cases[] = {{10, 3, 1, "\\wbmwidthbytes4"}, {5, 2, 8, "\\wbmwidthbytes8"}, {100, 1, 8, "\\wbmwidthbytes100"}};
  for (const auto& c : cases) {
    size_t row = size_t(c.width * c.bpp + 7) / 8;
    std::string rows;
    // At 8 bits the values run 0, 1, 2 and repeat, so they stay within the three colours of the
    // table. At 1 bit the XOR with k makes neighbouring bytes differ, so swapped rows would be
    // noticed.
    for (size_t k = 0; k < row * size_t(c.height); ++k) rows.push_back(char(c.bpp == 1 ? 0xA5 ^ k : k % 3));
    std::string colours = c.bpp == 8 ? std::string("\x10\x20\x30\xFF\xFF\xFF\x01\x02\x03", 9) : "";
    std::string rtf = ToRtf(NoteWith(Pab(1, 2, 0) + Para(1) + Text("pic:") + Bitmap(c.width, c.height, c.bpp, rows,
                                                                                         colours)));
    EXPECT_THAT(rtf, HasSubstr("{\\pict\\dibitmap0\\picw" + std::to_string(c.width))) << c.width;
    EXPECT_THAT(rtf, HasSubstr(c.stride)) << c.width;
    EXPECT_THAT(rtf, HasSubstr("\\picwgoal300\\pichgoal200"));
    NOTEHANDLE dst = NewNote();
    ASSERT_EQ(FromRtf(dst, rtf), 0);
    auto recs = Records(dst);
    // The expected rows are unpadded, so the padding added for the DIB has to be removed again on
    // reading.
    EXPECT_EQ(BitmapPixels(recs), rows) << c.width;
    for (const auto& r : recs)
      if (r.sig == 0x95) {
        EXPECT_EQ(r.W(22), c.width);
        EXPECT_EQ(r.W(24), c.height);
        EXPECT_EQ(r.W(26), c.bpp);
      }
    if (c.bpp == 8) {
      // Without the flag the loop would also pass when there is no colour table at all.
      bool found = false;
      for (const auto& r : recs)
        if (r.sig == 0x97) { EXPECT_EQ(r.bytes.substr(6), colours); found = true; }
      EXPECT_TRUE(found);
    }
  }
}

TEST_F(RoundTripTest, MetafilesPassThroughByteForByte) {
  std::string h(16, '\0');
  // The header words supply the picture line of the RTF: 8 for \wmetafile8, then width, height and
  // the two goal sizes. The 0x99 record in front is all zeros, so the goals of 720 and 360 can't
  // have come from it.
  nsfrtf::SetW(h, 0, 8);
  nsfrtf::SetW(h, 2, 1000);
  nsfrtf::SetW(h, 4, 500);
  nsfrtf::SetW(h, 6, 720);
  nsfrtf::SetW(h, 8, 360);
  nsfrtf::SetW(h, 14, 1);
  std::string data = "\x01\x00\x09\x00metafile!";
  // Two size words precede the data, which places the first at 6 and the data at 10 when the
  // record is read back.
  std::string seg;
  PutW(seg, WORD(data.size()));
  PutW(seg, WORD(data.size()));
  std::string body = Pab(1, 2, 0) + Para(1) + LongRecord(0x99, std::string(22, '\0')) + LongRecord(0x9F, h) +
                     LongRecord(0x9B, seg + data);
  std::string rtf = ToRtf(NoteWith(body));
  EXPECT_THAT(rtf, HasSubstr("{\\pict\\wmetafile8\\picw1000\\pich500\\picwgoal720\\pichgoal360 "));
  NOTEHANDLE dst = NewNote();
  ASSERT_EQ(FromRtf(dst, rtf), 0);
  std::string back;
  for (const auto& r : Records(dst)) {
    if (r.sig == 0x9F) EXPECT_EQ(r.W(8), 1000);
    if (r.sig == 0x9B) back += r.bytes.substr(10, r.W(6));
  }
  EXPECT_EQ(back, data);
}

TEST_F(RoundTripTest, AnEmbeddedObjectComesBackAsAnAttachedObject) {
  std::string object = "OLE1 object bytes \x01\x02\xFF";
  NOTEHANDLE src = NewNote();
  // The attachment's name must equal the one in the 0xFFA7 record below, because that name links
  // the record to its data.
  Attach(src, "OBJ1.OLE", object, 0x0500);
  std::string name = Utf8ToLmbcs("OBJ1.OLE"), cls = "Paint.Picture";
  std::string ole;
  // Name and class lengths lie at body offsets 8 and 10, and the two strings follow from 14
  // without a separator. In the whole record these are 12, 14 and 18, so the class starts at 18
  // plus the name's length.
  PutW(ole, 1);
  PutD(ole, 1);
  PutW(ole, 2);
  PutW(ole, WORD(name.size()));
  PutW(ole, WORD(cls.size()));
  PutW(ole, 0);
  ole += name + cls;
  // The bitmap between 0xFFA7 and 0xFFA8 is the object's visible picture, which the RTF carries in
  // its \result group.
  std::string body = Pab(1, 2, 0) + Para(1) + Text("obj:") + WordRecord(0xFFA7, ole) +
                     Bitmap(8, 1, 1, "\x0F", "") + WordRecord(0xFFA8, std::string(4, '\0')) + Text("end");
  ASSERT_EQ(NSFItemAppend(src, 0, "Body", 4, TYPE_COMPOSITE, body.data(), DWORD(body.size())), NOERROR);
  std::string rtf;
  ASSERT_EQ(ToRtf(src, &rtf), 0);
  // 4F4C4531 is the hex form of "OLE1", the first four bytes of the attached data.
  EXPECT_THAT(rtf, HasSubstr("{\\object\\objemb{\\*\\objclass Paint.Picture}{\\*\\objdata 4F4C4531"));
  EXPECT_THAT(rtf, HasSubstr("}{\\result {\\pict\\dibitmap0"));
  NOTEHANDLE dst = NewNote();
  ASSERT_EQ(FromRtf(dst, rtf), 0);
  std::string order;
  std::string attName;
  for (const auto& r : Records(dst)) {
    if (r.sig == 0xFFA7) {
      order += "<";
      // The name may differ from the source's, so it is taken from the new record and compared
      // with the attachment below.
      attName = r.bytes.substr(18, r.W(12));
      EXPECT_EQ(r.bytes.substr(18 + attName.size(), r.W(14)), cls);
    }
    if (r.sig == 0x95) order += "P";
    if (r.sig == 0xFFA8) order += ">";
    if (r.sig == 0xFF85) order += LmbcsToUtf8(r.bytes.substr(8));
  }
  EXPECT_EQ(order, "obj:<P>end");
  // The object's data are attached under the name the record gives, as an OLE 1 object.
  BLOCKID item{};
  char found[256];
  WORD host = 0;
  ASSERT_TRUE(MailGetMessageAttachmentInfo(dst, 0, &item, found, nullptr, nullptr, &host, nullptr, nullptr));
  EXPECT_EQ(std::string(found), attName);
  EXPECT_EQ(host, 0x0500);
  std::string out = tqtest::HomePath("object.back");
  ASSERT_EQ(NSFNoteExtractFile(dst, item, out.c_str(), nullptr), NOERROR);
  std::ifstream in(out, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), object);
}

TEST_F(RoundTripTest, BulletedParagraphsKeepTheirFlag) {
  std::string body = Pab(1, 2, 0) + Pab(2, 2, 0, 0x0400) + Para(2) + Text("item one") + Para(2) + Text("item two") +
                     Para(1) + Text("plain");
  std::string rtf = ToRtf(NoteWith(body));
  EXPECT_THAT(rtf, HasSubstr("{\\*\\pn\\pnlvlblt\\pnf0\\pnindent720{\\pntxtb\\'B7}}"));
  NOTEHANDLE dst = NewNote();
  ASSERT_EQ(FromRtf(dst, rtf), 0);
  // Paragraphs point to definitions by id, and ids may be renumbered, so the flags are looked up
  // through each paragraph's reference. The flags word is at 58 in the body and 62 in the record.
  std::map<WORD, WORD> flags;
  std::vector<WORD> refs;
  for (const auto& r : Records(dst)) {
    if (r.sig == 0xFF82) flags[r.W(4)] = r.W(62);
    if (r.sig == 0x83) refs.push_back(r.W(2));
  }
  ASSERT_EQ(refs.size(), 3u);
  EXPECT_EQ(flags[refs[0]] & 0x0400, 0x0400);
  EXPECT_EQ(flags[refs[1]] & 0x0400, 0x0400);
  EXPECT_EQ(flags[refs[2]] & 0x0400, 0);
}

// The list kind of each paragraph read from RTF: "b" bulleted, "n" numbered,
// "-" neither ("bn" would be both).
std::string ListKinds(const std::vector<Rec>& recs) {
  std::map<WORD, WORD> flags;
  std::string kinds;
  for (const auto& r : recs) {
    if (r.sig == 0xFF82) flags[r.W(4)] = r.W(62);
    if (r.sig == 0x83) {
      // The lookup happens during the walk, so a definition counts only if it comes before the
      // paragraph that uses it. An unknown id yields 0 and shows as "-".
      WORD f = flags[r.W(2)];
      std::string k = std::string(f & 0x0400 ? "b" : "") + (f & 0x1000 ? "n" : "");
      kinds += (kinds.empty() ? "" : " ") + (k.empty() ? "-" : k);
    }
  }
  return kinds;
}

TEST_F(RoundTripTest, NumberedParagraphsStayNumbered) {
  std::string body = Pab(1, 2, 0) + Pab(2, 2, 0, 0x1000) + Pab(3, 2, 0, 0x0400) + Para(2) + Text("step one") +
                     Para(2) + Text("step two") + Para(3) + Text("a bullet") + Para(1) + Text("plain");
  std::string rtf = ToRtf(NoteWith(body));
  EXPECT_THAT(rtf, HasSubstr("{\\*\\pn\\pnlvlbody\\pndec\\pnstart1\\pnf0\\pnindent720{\\pntxta .}}"));
  // The numbering group has to stand ahead of the paragraph's own text.
  EXPECT_LT(rtf.find("\\pnlvlbody"), rtf.find("step one")) << rtf;
  EXPECT_THAT(rtf, HasSubstr("\\pnlvlblt"));
  NOTEHANDLE dst = NewNote();
  ASSERT_EQ(FromRtf(dst, rtf), 0);
  EXPECT_EQ(ListKinds(Records(dst)), "n n b -");
}

// The markers cover digits, nested numbers such as 2.3., roman numerals, bullet characters and a
// letter that is a bullet only through its Wingdings font. In "Word numbers" the second paragraph
// repeats just \pntext, since without a new \pard the list format still holds.
TEST_F(RoundTripTest, ListsAsWordProcessorsWriteThemKeepTheirKind) {
  struct Case {
    const char* name;
    std::string rtf;
    const char* kinds;
  } cases[] = {
      {"LibreOffice numbers",
       "{\\rtf1\\ansi{\\*\\listtable{\\list{\\listlevel\\levelnfc0{\\leveltext \\'02\\'00.;}}\\listid1}}"
       "\\pard\\plain \\ls1\\li720\\fi-360{\\listtext\\pard\\plain 1.\\tab}First\\par"
       "\\pard\\plain \\ls1\\li720\\fi-360{\\listtext\\pard\\plain 2.\\tab}Second\\par"
       "\\pard\\plain After\\par}",
       "n n -"},
      {"LibreOffice bullets",
       "{\\rtf1\\ansi\\pard\\plain \\ls2{\\listtext\\pard\\plain \\u8226\\'95\\tab}Dot\\par}", "b"},
      {"numbered heading", "{\\rtf1\\pard\\s1\\ls3{\\listtext\\pard\\plain 2.3.\\tab}Heading\\par}", "n"},
      {"roman", "{\\rtf1\\pard{\\listtext iv)\\tab}Four\\par}", "n"},
      {"Word numbers",
       "{\\rtf1{\\fonttbl{\\f0\\fswiss Arial;}}\\pard{\\pntext\\f0 1.\\tab}{\\*\\pn\\pnlvlbody\\pndec"
       "\\pnstart1\\pnindent360{\\pntxta .}}\\fi-360\\li360 One\\par{\\pntext\\f0 2.\\tab}Two\\par}",
       "n n"},
      {"Word bullets",
       "{\\rtf1{\\fonttbl{\\f1\\fnil\\fcharset2 Symbol;}}\\pard{\\pntext\\f1\\'b7\\tab}{\\*\\pn\\pnlvlblt"
       "\\pnf1\\pnindent0{\\pntxtb\\'b7}}Dot\\par}",
       "b"},
      {"Wingdings bullet letter",
       "{\\rtf1{\\fonttbl{\\f2\\fnil\\fcharset2 Wingdings;}}\\pard{\\listtext\\f2 l\\tab}Dot\\par}", "b"},
  };
  for (const Case& c : cases) {
    NOTEHANDLE n = NewNote();
    // A failed status ends the whole test, while a wrong kind below lets the remaining cases run.
    ASSERT_EQ(FromRtf(n, c.rtf), 0) << c.name;
    EXPECT_EQ(ListKinds(Records(n)), c.kinds) << c.name;
  }
}

TEST_F(RoundTripTest, LongValuesSpanSeveralItemsOfTheSameName) {
  std::string para(1000, 'x');
  std::string rtf = "{\\rtf1\\ansi ";
  for (int k = 0; k < 150; ++k) rtf += para + "\\par ";
  rtf += "}";
  NOTEHANDLE note = NewNote();
  ASSERT_EQ(FromRtf(note, rtf), 0);
  // 150 paragraphs of 1000 letters make 150,000 bytes, which need at least three values if each
  // stays below 64K.
  EXPECT_GE(ItemCount(note, "Body"), 3);
  std::string text = AllText(Records(note));
  EXPECT_EQ(std::count(text.begin(), text.end(), 'x'), 150000);
  std::string back;
  ASSERT_EQ(ToRtf(note, &back), 0);
  // The count covers the whole RTF, so an x in a control word would also upset it.
  EXPECT_EQ(std::count(back.begin(), back.end(), 'x'), 150000);
}

}  // namespace
}  // namespace rtftest
