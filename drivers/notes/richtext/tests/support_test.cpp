// Attachments extracted and attached again, doclinks through the address
// book, the rich-text buffer's memory and overflow file, a refused write, and
// the compound-file reader against well-formed and damaged files.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "drivers/notes/richtext/bitmap_codec.h"
#include "drivers/notes/richtext/compound_file.h"
#include "drivers/notes/richtext/note_access.h"
#include "drivers/notes/richtext/rich_text_buffer.h"
#include "drivers/notes/richtext/tests/richtext_env.h"

namespace rtftest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// This follows symbolic links and is true for directories too, so it shows that something is
// there, not that it is a regular file.
bool Exists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}
// A file that can't be opened gives an empty string, so a missing file shows up as a failed
// comparison in the caller.
std::string Slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class SupportTest : public RichTextTest {};

// Attachments are extracted in the order they were attached, so got[k] below belongs to the k-th
// Attach call. The clashing and path-bearing names come first, and the twenty plain files after
// them push the count well past a small fixed table.
TEST_F(SupportTest, AttachmentsAreExtractedUnderSafeUniqueNamesWithoutACap) {
  NOTEHANDLE n = NoteWith(Pab(1, 2, 0) + Para(1) + Text("with files"));
  for (int k = 0; k < 3; ++k) Attach(n, "a.txt", "copy " + std::to_string(k));
  Attach(n, "../../evil.txt", "evil");
  Attach(n, "dir\\sub\\win.txt", "win");
  Attach(n, "noext", "one");
  Attach(n, "noext", "two");
  for (int k = 0; k < 20; ++k) Attach(n, "f" + std::to_string(k) + ".bin", "x");
  Attach(n, "object.ole", "ole", 0x0500);  // not an ordinary file: not extracted
  std::string rtf;
  RTFPathTable paths{};
  RTFWORD count = 0;
  ASSERT_EQ(ToRtf(n, &rtf, &paths, &count), 0);
  // 3 copies of a.txt + evil.txt + win.txt + 2 noext + 20 .bin files = 27. The object.ole
  // attachment is not counted.
  EXPECT_EQ(count, 27);
  ASSERT_EQ(paths.count, 27u);
  // The paths are copied into strings first, because RTFFreePathTable releases the table they are
  // read from.
  std::vector<std::string> got(paths.paths, paths.paths + paths.count);
  RTFFreePathTable(&paths);
  EXPECT_EQ(got[0], dir_ + "/a.txt");
  // A repeated name gets a number before its extension: a.txt, a1.txt, a2.txt. A name without an
  // extension gets the number at its end, as noext1 below.
  EXPECT_EQ(got[1], dir_ + "/a1.txt");
  EXPECT_EQ(got[2], dir_ + "/a2.txt");
  EXPECT_EQ(got[3], dir_ + "/evil.txt");
  EXPECT_EQ(got[4], dir_ + "/win.txt");
  EXPECT_EQ(got[5], dir_ + "/noext");
  EXPECT_EQ(got[6], dir_ + "/noext1");
  // The contents tie each path to its attachment; the names alone would still match if two
  // duplicates were swapped.
  EXPECT_EQ(Slurp(got[2]), "copy 2");
  EXPECT_EQ(Slurp(got[6]), "two");
  for (const auto& p : got) EXPECT_TRUE(Exists(p)) << p;
  EXPECT_FALSE(Exists(tqtest::HomePath("evil.txt")));
  // File ids count from 0 in extraction order, so the 27th file, f19.bin, carries fid26.
  EXPECT_THAT(rtf, HasSubstr("{\\file\\fid26\\fvaliddos " + dir_ + "/f19.bin}"));
  EXPECT_THAT(rtf, Not(HasSubstr("object.ole")));

  // The file table comes back as attachments only for files this converter extracted.
  std::string back = "{\\rtf1{\\*\\filetbl{\\file\\fid0\\fvaliddos " + got[1] +
                     "}{\\file\\fid1\\fvaliddos /etc/hostname}{\\file\\fid2\\fvaliddos " + dir_ +
                     "/../rtf.nsf}}text\\subdocument0\\subdocument1\\subdocument2\\subdocument9}";
  // Of the four references in the RTF, one may produce an attachment. fid1 lies in a directory
  // that was not registered, the directory part of fid2 resolves to the parent of dir_, and
  // \subdocument9 has no entry in the file table.
  NOTEHANDLE dst = NewNote();
  ASSERT_EQ(FromRtf(dst, back), 0);
  auto list = nsfrtf::ListAttachments(dst);
  ASSERT_EQ(list.size(), 1u);
  // The attachment takes the name of the file on disk, a1.txt, not the a.txt it was first attached
  // under.
  EXPECT_EQ(list[0].name, "a1.txt");
  EXPECT_EQ(list[0].host, 0);
}

TEST_F(SupportTest, ARefusedWriteFailsTheConversion) {
  // The text has to be long enough for more than two pieces of output, or the callback would not
  // reach the call that refuses.
  NOTEHANDLE n = NoteWith(Pab(1, 2, 0) + Para(1) + Text(std::string(20000, 'y')));
  int calls = 0;
  // The lambda captures nothing, so it can be passed as a plain function pointer, and the counter
  // travels through ctx. Calls 1 and 2 accept the whole piece. Call 3 accepts 0 bytes but still
  // returns 0, so the refusal is told by the accepted count alone.
  auto refuseLater = [](const char*, RTFWORD len, RTFWORD* accepted, void* ctx) -> RTFWORD {
    int* c = static_cast<int*>(ctx);
    *accepted = ++*c < 3 ? len : 0;
    return 0;
  };
  EXPECT_EQ(GetRTFData(n, "Body", 4, refuseLater, dir_.c_str(), nullptr, nullptr, &calls, nullptr), RTF_ERR_FILE);
  EXPECT_EQ(calls, 3);  // nothing is offered after the refusal
}

TEST_F(SupportTest, AMissingItemFillsTheErrorRecord) {
  RTFErrorRecord error;
  // The record starts full of 'x', so a field left unwritten or a text without its terminating
  // zero makes the comparisons below fail.
  std::memset(&error, 'x', sizeof error);
  std::string rtf;
  EXPECT_EQ(ToRtf(NewNote(), &rtf, nullptr, nullptr, &error), ERR_ITEM_NOT_FOUND);
  EXPECT_EQ(std::string(error.text), "[Lotus Notes, RTF][Lotus Notes] Note item not found");
  EXPECT_EQ(error.status, ERR_ITEM_NOT_FOUND);
  // A malformed record is refused with the layer's status, not read past its end.
  std::string bad = Pab(1, 2, 0) + Para(1) + Text("ok");
  // The explicit length 4 keeps the zero byte at the end, which building the string from a plain
  // literal would drop. The record then consists of its four header bytes with nothing after them.
  bad += std::string("\x85\xFF\x40\x00", 4);  // a text record claiming 64 bytes
  NOTEHANDLE n = NewNote();
  ASSERT_EQ(NSFItemAppend(n, 0, "Body", 4, TYPE_COMPOSITE, bad.data(), DWORD(bad.size())), NOERROR);
  EXPECT_EQ(ToRtf(n, &rtf, nullptr, nullptr, &error), ERR_INVALID_ITEM);
}

// Inputs are built with explicit lengths so that zero bytes inside them count. A literal is split
// after a hex escape where the next letter would be read as another hex digit, as in "\x02" "ab".
TEST(BitmapDataTest, DecodingIsBoundedByInputPatternsAndOutput) {
  // The table holds pattern 0, whose first eight bytes are ABCDEFGH; the case that asks for index
  // 1 must already fail. The input \x40\x02\x00 repeats pattern 0 twice and gives 16 bytes.
  std::string patterns(24, '\0');
  patterns.replace(0, 8, "ABCDEFGH");
  struct Case {
    std::string in;
    size_t max;
    bool ok;
    std::string out;
  } cases[] = {
      {std::string("\x03xyz", 4), 100, true, "xyz"},
      {std::string("\xC4q", 2), 100, true, "qqqq"},
      {std::string("\x81\x02z", 3), 100, true, std::string(66, 'z')},  // (1 x 64) + 2
      {std::string("\x40\x02\x00", 3), 100, true, "ABCDEFGHABCDEFGH"},
      {std::string("\x02" "ab" "\x41" "zz", 6), 100, true, "ab"},  // 0x41-0x7F end the data
      {std::string("\x40\x01\x01", 3), 100, false, ""},   // pattern index beyond the table
      {std::string("\x05" "ab", 3), 100, false, ""},           // literal past the end
      {std::string("\xC4", 1), 100, false, ""},             // fill byte missing
      {std::string("\xBF\xFFz", 3), 100, false, ""},       // more output than the bitmap holds
  };
  // Run lengths can be followed by hand: \xC4 repeats the next byte 4 times, and \x81\x02 gives 1
  // x 64 + 2 = 66. By the same sum \xBF\xFF asks for 63 x 64 + 255 = 4287 bytes, far over the
  // limit of 100.
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(nsfrtf::DecodeBitmapData(c.in, patterns, c.max, &out), c.ok) << c.in;
    // The output is compared for successful cases only; what a failed decode leaves in out is not
    // part of the contract tested here.
    if (c.ok) EXPECT_EQ(out, c.out);
  }
}

TEST_F(SupportTest, AnAttachmentIconInsideItsHotspotMakesNoPicture) {
  std::string hotspot(8, '\0');
  hotspot[0] = 4;  // type 4: a file attachment's icon
  std::string g(22, '\0');
  std::string h(32, '\0');
  h[16] = 8;
  h[18] = 1;
  h[20] = 1;
  h[26] = 1;
  std::string seg(8, '\0');
  seg += std::string("\x01\x00\x02\x00\x01\xAA", 6);
  std::string picture = LongRecord(0x99, g) + LongRecord(0x95, h) + LongRecord(0x96, seg);
  // The same picture records appear twice, once between the hotspot's begin and end records and
  // once after the text "b", so position is the only difference between them.
  std::string rtf = ToRtf(NoteWith(Pab(1, 2, 0) + Para(1) + Text("a") + WordRecord(0xFFA9, hotspot) + picture +
                                   ByteRecord(0xAA, "") + Text("b") + picture));
  // find and rfind agree when there is one match, but also when there is none. The next
  // expectation rules out the second case and places the picture after both letters.
  EXPECT_EQ(rtf.find("\\pict"), rtf.rfind("\\pict"));  // only the picture outside the hotspot
  EXPECT_THAT(rtf, HasSubstr("ab{\\pict"));
}

TEST_F(SupportTest, ColoursBeyondThePaletteNameNoColour) {
  std::string rtf = ToRtf(NoteWith(Pab(1, 2, 0) + Para(1) + Text("x", Font(0, 0, 250, 10)) +
                                   Text("y", Font(0, 0, 239, 10))));
  EXPECT_THAT(rtf, Not(HasSubstr("\\cf250")));
  EXPECT_THAT(rtf, HasSubstr("\\cf239"));
}

class DocLinkTest : public RichTextTest {
 protected:
  // The override hides the base SetUp, so it calls it explicitly. The directories are made from
  // the outside in because mkdir does not create parents. Their results are ignored: a directory
  // that already exists is fine, and a real failure surfaces when the database is created.
  void SetUp() override {
    RichTextTest::SetUp();
    ::mkdir(tqtest::HomePath("notes/servers").c_str(), 0700);
    ::mkdir(tqtest::HomePath("notes/servers/Srv1").c_str(), 0700);
    ::mkdir(tqtest::HomePath("notes/servers/Srv1/apps").c_str(), 0700);
    DBHANDLE target = fx::Database("CN=Srv1/O=Acme!!apps/link target.nsf");
    ASSERT_NE(target, 0u);
    // Links name their database by replica id, not by path, so the id is kept in replica_ for the
    // tests to build links from.
    ASSERT_EQ(NSFDbReplicaInfoGet(target, &replica_), NOERROR);
    NSFDbClose(target);
    DBHANDLE names = fx::Database("names.nsf");
    ASSERT_NE(names, 0u);
    // This address-book entry turns the server name into a web host. The port is a number here;
    // another test stores it as text.
    ASSERT_NE(fx::Document(names, {{"Form", std::string("Server")}, {"ServerName", std::string("CN=Srv1/O=Acme")},
                                   {"HTTP_HostName", std::string("web.example.com")}, {"HTTP_Port", 8080.0}}),
              0u);
    NSFDbClose(names);
  }
  // The record body is 8 bytes of replica id, eight 4-byte values (32 bytes) and a zero-terminated
  // comment. With the 4-byte record header in front, substr(4, 40) picks out the id and the values
  // without the comment.
  std::string Link(const TIMEDATE& replica) {
    std::string b;
    PutD(b, replica.Innards[0]);
    PutD(b, replica.Innards[1]);
    for (DWORD v : {0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u, 0x55555555u, 0x66666666u, 0x77777777u,
                    0x88888888u})
      PutD(b, v);
    b += std::string("comment\0", 8);
    return WordRecord(0xFF92, b);
  }
  TIMEDATE replica_{};
};

TEST_F(DocLinkTest, LinksBecomeWebAddressesOfTheServerAndComeBack) {
  TIMEDATE unknown{{1, 2}};
  std::string body = Pab(1, 2, 0) + Para(1) + Text("see") + Link(replica_) + Text("and") + Link(unknown) +
                     Text("rest");
  std::string rtf = ToRtf(NoteWith(body));
  // The first four values form the first 32-digit id and the last four the second. Within each
  // pair the second value is written first, so 11111111, 22222222 becomes 2222222211111111. The
  // space in the file name becomes %20.
  const std::string address = "http://web.example.com:8080/apps/link%20target.nsf/"
                              "22222222111111114444444433333333/66666666555555558888888877777777"
                              "?OpenDocument ";
  EXPECT_THAT(rtf, HasSubstr(address));
  // The link to a database that exists nowhere is left out; the text around it stays.
  EXPECT_THAT(rtf, HasSubstr("?OpenDocument andrest"));
  NOTEHANDLE dst = NewNote();
  ASSERT_EQ(FromRtf(dst, rtf), 0);
  std::string order;
  // The records are joined in document order, so the test checks where the link lands as well as
  // that it exists. The link's comment lies outside the 40 compared bytes, and the text of a text
  // record starts after its first eight bytes.
  for (const auto& r : Records(dst)) {
    if (r.sig == 0xFF92) {
      order += "<link>";
      EXPECT_EQ(r.bytes.substr(4, 40), Link(replica_).substr(4, 40));
    }
    if (r.sig == 0xFF85) order += LmbcsToUtf8(r.bytes.substr(8));
  }
  // The space after "see" was put in front of the address by ToRtf and stays as text. The space
  // that ended the address is not brought back.
  EXPECT_EQ(order, "see <link>andrest");

  // A web address of a database that is gone stays as text.
  std::string missing = "{\\rtf1 go http://web.example.com:8080/apps/gone.nsf/" + std::string(32, 'A') + "/" +
                        std::string(32, 'B') + "?OpenDocument now}";
  NOTEHANDLE other = NewNote();
  ASSERT_EQ(FromRtf(other, missing), 0);
  EXPECT_THAT(AllText(Records(other)), HasSubstr("http://web.example.com:8080/apps/gone.nsf/"));
}

TEST_F(DocLinkTest, LinksThroughTheLinkListAndBadIndexesAreSkipped) {
  std::string list;
  // The list is a count followed by 40-byte entries, the same id and values a direct link carries.
  // The link records in the body hold just an index into it.
  PutW(list, 1);
  list += Link(replica_).substr(4, 40);
  std::string first, bad;
  PutW(first, 0);
  PutW(bad, 7);  // beyond the list
  NOTEHANDLE n = NoteWith(Pab(1, 2, 0) + Para(1) + Text("a") + WordRecord(0xFF91, first + std::string("c\0", 2)) +
                          Text("b") + WordRecord(0xFF91, bad + std::string("c\0", 2)) + Text("c"));
  // The list is an item of its own on the same note and has to be there before the conversion,
  // since the body can't be resolved without it.
  ASSERT_EQ(NSFItemAppend(n, 0, "$Links", 6, TYPE_NOTELINK_LIST, list.data(), DWORD(list.size())), NOERROR);
  std::string rtf;
  ASSERT_EQ(ToRtf(n, &rtf), 0);
  EXPECT_THAT(rtf, HasSubstr("a http://web.example.com:8080/apps/link%20target.nsf/"));
  // The first link's address ends with its space before "b". The link with index 7, in a list of
  // one, leaves nothing behind, so "b" and "c" touch.
  EXPECT_THAT(rtf, HasSubstr("?OpenDocument bc\\par }"));
}

TEST_F(DocLinkTest, APortStoredAsTextIsReadByItsType) {
  DBHANDLE names = 0;
  // SetUp has already created names.nsf with Srv1 in it; this adds a second server beside it, so
  // lookups must also pick the right document.
  ASSERT_EQ(NSFDbOpen("names.nsf", &names), NOERROR);
  ASSERT_NE(fx::Document(names, {{"ServerName", std::string("CN=Srv2/O=Acme")},
                                 {"HTTP_HostName", std::string("two.example.com")}, {"HTTP_Port", std::string("81")}}),
            0u);
  NSFDbClose(names);
  EXPECT_EQ(nsfrtf::HttpHostOfServer("CN=Srv2/O=Acme"), "two.example.com:81");
  // The number 8080.0 is written without decimals.
  EXPECT_EQ(nsfrtf::HttpHostOfServer("CN=Srv1/O=Acme"), "web.example.com:8080");
  // An unknown server gives an empty host, not an error.
  EXPECT_EQ(nsfrtf::HttpHostOfServer("CN=Nowhere/O=Acme"), "");
}

TEST_F(SupportTest, TheBufferKeepsOneMegabyteInMemoryAndTheRestInAFile) {
  nsfrtf::RichTextBuffer buffer("Body");
  // Exactly kMemorySize bytes still fit in memory; the single byte appended next is what moves the
  // buffer to its file.
  std::string mb(nsfrtf::RichTextBuffer::kMemorySize, 'm');
  ASSERT_EQ(buffer.AppendPiece(mb.data(), mb.size()), 0);
  EXPECT_FALSE(buffer.Overflowed());
  ASSERT_EQ(buffer.AppendPiece("+", 1), 0);
  ASSERT_TRUE(buffer.Overflowed());
  std::string path = buffer.OverflowPath();
  EXPECT_EQ(path.substr(path.size() - 4), ".rtf");
  // Read back whole, memory first.
  buffer.ResetPositions();
  ASSERT_EQ(buffer.AppendPiece("", 0), 0);
  std::string all;
  {
    nsfrtf::RichTextBuffer big("Body");
    std::string text = "{\\rtf1\\ansi " + std::string(1200000, 'z') + "}";
    // The text is 12 + 1200000 + 1 = 1200013 bytes, so it goes in as 40 pieces of 30000 and a last
    // one of 13.
    for (size_t at = 0; at < text.size(); at += 30000)
      ASSERT_EQ(big.AppendPiece(text.data() + at, std::min<size_t>(30000, text.size() - at)), 0);
    EXPECT_TRUE(big.Overflowed());
    NOTEHANDLE n = NewNote();
    // Store turns the buffered RTF into the note's body, and Fetch then fills the same buffer with
    // RTF made from that note.
    ASSERT_EQ(big.Store(n), 0);
    EXPECT_EQ(AllText(Records(n)), std::string(1200000, 'z'));
    ASSERT_EQ(big.Fetch(n, dir_), 0);
    char piece[4096];
    size_t got = 0;
    while (big.ReadPiece(piece, sizeof piece, &got) == 0) all.append(piece, got);
    // The loop above stops on any nonzero result. Asking once more shows that the end was reached
    // and that the answer stays the same when repeated.
    EXPECT_EQ(big.ReadPiece(piece, sizeof piece, &got), nsfrtf::RichTextBuffer::kNoMoreData);
    EXPECT_EQ(big.AppendPiece("x", 1), -1);  // after a completed read, until the positions are reset
    big.ResetPositions();
    EXPECT_EQ(big.AppendPiece("x", 1), 0);
    std::string overflow = big.OverflowPath();
    EXPECT_TRUE(Exists(overflow));
  }
  // The fetched RTF need not equal the stored text byte for byte, so the payload is counted and
  // only the opening is compared.
  EXPECT_EQ(std::count(all.begin(), all.end(), 'z'), 1200000);
  EXPECT_EQ(all.rfind("{\\rtf1", 0), 0u);
}

// ---- compound files

void Put32(std::string& s, size_t off, uint32_t v) {
  // Values are stored lowest byte first. The string is not grown, so off + 4 must lie within it.
  for (int k = 0; k < 4; ++k) s[off + size_t(k)] = char(v >> (8 * k));
}
void Put16(std::string& s, size_t off, uint16_t v) {
  s[off] = char(v);
  s[off + 1] = char(v >> 8);
}

// A version 3 compound file: a root storage with a CLSID, a small
// "\1CompObj" stream in the mini stream and a large "Contents" stream.
std::string CompoundFile(const std::string& compObj, const std::string& contents) {
  const uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF;
  // Sizes round up to whole sectors. A 66-byte CompObj takes 2 mini sectors, which fit in 1 sector
  // of mini stream, and 5000 bytes of contents take 10 sectors. With the three table sectors that
  // makes 14, and the header brings the file to 512 x 15 = 7680 bytes. The single FAT sector has
  // 128 entries, so total must not exceed 128.
  size_t miniSectors = (compObj.size() + 63) / 64;
  size_t miniStreamSectors = (miniSectors * 64 + 511) / 512;
  size_t bigSectors = (contents.size() + 511) / 512;
  uint32_t firstMini = 3, firstBig = uint32_t(3 + miniStreamSectors);
  size_t total = 3 + miniStreamSectors + bigSectors;
  std::string f(512 * (1 + total), '\0');
  const unsigned char sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(f.data(), sig, 8);
  Put16(f, 0x18, 0x3E);
  Put16(f, 0x1A, 3);
  Put16(f, 0x1C, 0xFFFE);
  // Sector sizes are stored as powers of two: 2^9 = 512 here and 2^6 = 64 for mini sectors in the
  // next line. They must agree with the sizes used in the arithmetic above.
  Put16(f, 0x1E, 9);
  Put16(f, 0x20, 6);
  Put32(f, 0x2C, 1);     // FAT sectors
  Put32(f, 0x30, 1);     // first directory sector
  // Streams shorter than this are looked up in the mini stream, so contents must have at least
  // 4096 bytes and compObj fewer.
  Put32(f, 0x38, 4096);  // mini stream cut-off
  Put32(f, 0x3C, 2);     // first mini FAT sector
  Put32(f, 0x40, 1);
  Put32(f, 0x44, kEnd);
  for (int k = 0; k < 109; ++k) Put32(f, 0x4C + 4 * size_t(k), k == 0 ? 0 : kFree);
  // The header fills the first 512 bytes, so sector 0 starts at 512 and the directory, sector 1,
  // at 1024.
  auto sector = [&](size_t s) { return 512 * (s + 1); };
  // FAT
  for (size_t k = 0; k < 128; ++k) Put32(f, sector(0) + 4 * k, kFree);
  // Sector 0 is marked as the FAT itself. The directory and the mini FAT are one sector each, so
  // their chains end at once.
  Put32(f, sector(0), 0xFFFFFFFD);
  Put32(f, sector(0) + 4, kEnd);
  Put32(f, sector(0) + 8, kEnd);
  for (size_t k = 0; k < miniStreamSectors; ++k)
    Put32(f, sector(0) + 4 * (firstMini + k), k + 1 < miniStreamSectors ? uint32_t(firstMini + k + 1) : kEnd);
  // Each entry names the next sector of the chain: with ten sectors from 4 on, 4 leads to 5 and so
  // on up to 13, which holds the end mark.
  for (size_t k = 0; k < bigSectors; ++k)
    Put32(f, sector(0) + 4 * (firstBig + k), k + 1 < bigSectors ? uint32_t(firstBig + k + 1) : kEnd);
  // Directory: root, CompObj, Contents (CompObj's right sibling).
  auto entry = [&](int i, const std::u16string& name, int type, uint32_t left, uint32_t right, uint32_t child,
                   uint32_t start, uint32_t size) {
    size_t e = sector(1) + 128 * size_t(i);
    for (size_t k = 0; k < name.size(); ++k) Put16(f, e + 2 * k, name[k]);
    // The name length is in bytes and counts the terminating zero: "Contents" gives 2 x 9 = 18.
    Put16(f, e + 0x40, uint16_t(2 * (name.size() + 1)));
    f[e + 0x42] = char(type);
    f[e + 0x43] = 1;
    Put32(f, e + 0x44, left);
    Put32(f, e + 0x48, right);
    Put32(f, e + 0x4C, child);
    Put32(f, e + 0x74, start);
    Put32(f, e + 0x78, size);
  };
  // The root entry's start and size describe the mini stream, not data of the root's own.
  entry(0, u"Root Entry", 5, kFree, kFree, 1, firstMini, uint32_t(miniSectors * 64));
  for (int k = 0; k < 16; ++k) f[sector(1) + 0x50 + size_t(k)] = char(0x10 + k);  // the root's CLSID
  // The start 0 is a mini sector number, whereas Contents below starts at an ordinary sector.
  entry(1, u"\x01" u"CompObj", 2, kFree, 2, kFree, 0, uint32_t(compObj.size()));
  entry(2, u"Contents", 2, kFree, kFree, kFree, firstBig, uint32_t(contents.size()));
  entry(3, u"", 0, kFree, kFree, kFree, 0, 0);
  // Mini FAT and the mini stream.
  for (size_t k = 0; k < 128; ++k) Put32(f, sector(2) + 4 * k, kFree);
  for (size_t k = 0; k < miniSectors; ++k) Put32(f, sector(2) + 4 * k, k + 1 < miniSectors ? uint32_t(k + 1) : kEnd);
  std::memcpy(f.data() + sector(firstMini), compObj.data(), compObj.size());
  std::memcpy(f.data() + sector(firstBig), contents.data(), contents.size());
  return f;
}

std::string CompObj(const std::string& progId) {
  std::string s(28, '\0');
  auto str = [&](const std::string& t) {
    // The stored length counts the terminating zero, so "Test.Object.1" is written with length 14.
    std::string len(4, '\0');
    Put32(len, 0, uint32_t(t.size() + 1));
    s += len + t + std::string(1, '\0');
  };
  str("Test Object");
  s += std::string(4, '\0');  // no clipboard format
  str(progId);
  return s;
}

TEST_F(SupportTest, CompoundFilesAreReadAndStorageObjectsWrittenAsOle1) {
  std::string contents(5000, '\0');
  for (size_t k = 0; k < contents.size(); ++k) contents[k] = char(k * 7);
  std::string file = CompoundFile(CompObj("Test.Object.1"), contents);
  std::string path = tqtest::HomePath("object.cfb");
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the external reader opens it.
  std::ofstream(path, std::ios::binary) << file;
  // An independent reader agrees that the fixture is a compound file.
  if (std::system("/usr/bin/python3 -c 'import olefile' 2>/dev/null") == 0) {
    // The CLSID's first four bytes, 10 11 12 13, form one little-endian number and are therefore
    // printed as 13121110.
    std::string check = "/usr/bin/python3 -c \"import olefile,sys; o=olefile.OleFileIO('" + path +
                        "'); d=o.openstream('Contents').read(); sys.exit(0 if len(d)==5000 and "
                        "o.root.clsid.startswith('13121110') else 1)\"";
    EXPECT_EQ(std::system(check.c_str()), 0);
  }
  nsfrtf::CfbFile cfb;
  ASSERT_EQ(cfb.Open(file), nsfrtf::CfbError::kOk);
  EXPECT_EQ(nsfrtf::ProgIdOf(cfb, 0), "Test.Object.1");
  std::string read;
  // The lower-case name must find the stream stored as "Contents", so the lookup has to ignore
  // case.
  ASSERT_EQ(cfb.ReadStream(cfb.FindChild(0, u"contents"), &read), nsfrtf::CfbError::kOk);
  EXPECT_EQ(read, contents);

  // The file split into two parts behind a table of parts (host 0x0600).
  NOTEHANDLE n = NewNote();
  // The cut at 1000 falls inside a sector, so the parts make a readable file only when joined in
  // order.
  Attach(n, "PART1", file.substr(0, 1000));
  Attach(n, "PART2", file.substr(1000));
  std::string table(32, '\0');
  table += std::string("PART1\0\0\0\0\0", 10) + std::string("PART2\0\0\0\0\0", 10);
  Attach(n, "OBJTABLE", table, 0x0600);
  std::string name = "OBJTABLE";
  std::string ole;
  PutW(ole, 1);
  PutD(ole, 1);
  PutW(ole, 2);
  PutW(ole, WORD(name.size()));
  PutW(ole, 0);
  PutW(ole, 0);
  ole += name;
  std::string body = Pab(1, 2, 0) + Para(1) + WordRecord(0xFFA7, ole) + WordRecord(0xFFA8, std::string(4, '\0'));
  ASSERT_EQ(NSFItemAppend(n, 0, "Body", 4, TYPE_COMPOSITE, body.data(), DWORD(body.size())), NOERROR);
  std::string rtf;
  ASSERT_EQ(ToRtf(n, &rtf), 0);
  size_t at = rtf.find("{\\*\\objdata ");
  ASSERT_NE(at, std::string::npos);
  // Skips the 12 characters of the search text so that at stands on the first hex digit. The loop
  // below then reads pairs up to the first character that is not a hex digit.
  at += 12;
  std::string bytes;
  for (; at + 1 < rtf.size() && std::isxdigit(static_cast<unsigned char>(rtf[at])); at += 2)
    bytes.push_back(char(std::stoi(rtf.substr(at, 2), nullptr, 16)));
  EXPECT_EQ(bytes, nsfrtf::Ole1EmbeddedObject("Test.Object.1", file));
  // The comparison above relies on the helper's own output; these literal bytes fix the start of
  // the object independently of it.
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x01\x05\x00\x00\x02\x00\x00\x00", 8));
}

TEST_F(SupportTest, DamagedCompoundFilesAreRefused) {
  std::string good = CompoundFile(CompObj("X.1"), std::string(5000, 'c'));
  struct Damage {
    const char* what;
    size_t off;
    uint32_t value;
  } cases[] = {
      {"FAT chain loops", 512 + 4 * 3 + 4 * 0, 3},          // the mini stream's first sector points to itself
      {"FAT sector beyond the file", 0x4C, 9999},
      {"directory sector beyond the file", 0x30, 9999},
      {"child id out of range", 1024 + 0x4C, 77},
      {"sibling cycle", 1024 + 128 + 0x48, 1},
      {"stream longer than its chain", 1024 + 256 + 0x78, 900000},
      {"sector shift", 0x1E, 10},
  };
  // The offsets follow from the layout: the FAT is at 512, the directory at 1024, and its 128-byte
  // entries put CompObj at 1152 and Contents at 1280. The size 900000 then stands against a chain
  // of 10 sectors, which holds 5120 bytes.
  for (const auto& c : cases) {
    std::string bad = good;
    // The sector shift is two bytes wide; a 4-byte write would also change the mini sector shift
    // behind it.
    if (c.off == 0x1E) Put16(bad, c.off, uint16_t(c.value));
    else Put32(bad, c.off, c.value);
    nsfrtf::CfbFile cfb;
    nsfrtf::CfbError e = cfb.Open(bad);
    std::string out;
    // Some damage shows in Open and some only when a stream is followed, so both streams are read
    // until a step fails. A loop in the mini stream's chain, for example, does not touch Contents.
    if (e == nsfrtf::CfbError::kOk) e = cfb.ReadStream(cfb.FindChild(0, u"Contents"), &out);
    if (e == nsfrtf::CfbError::kOk) e = cfb.ReadStream(cfb.FindChild(0, u"\x01" u"CompObj"), &out);
    EXPECT_NE(e, nsfrtf::CfbError::kOk) << c.what;
  }
  nsfrtf::CfbFile cfb;
  // 700 bytes keep the header whole but cut the FAT sector short, hence a chain error and not a
  // header error.
  EXPECT_EQ(cfb.Open(good.substr(0, 700)), nsfrtf::CfbError::kBadChain);
  EXPECT_EQ(cfb.Open("not a compound file"), nsfrtf::CfbError::kBadHeader);
}

}  // namespace
}  // namespace rtftest
