// The compound-file writer, checked by this converter's reader and an
// independent one, and the sub-storages of a stored OLE object that follow
// it as OLE 1 objects with files of their own.
#include <cstdlib>
#include <fstream>

#include "drivers/notes/richtext/compound_file.h"
#include "drivers/notes/richtext/tests/richtext_env.h"

namespace rtftest {
namespace {

using CompoundWriterTest = RichTextTest;

nsfrtf::CfbNode Stream(const std::u16string& name, std::string data) {
  nsfrtf::CfbNode n;
  n.name = name;
  n.data = std::move(data);
  return n;
}
// The class bytes count up from clsidByte, so 0x20 gives 20 21 22 ... 2F. No two neighbouring
// bytes are equal, which makes a swapped byte order visible, and the first byte alone tells the
// test storages apart.
nsfrtf::CfbNode Storage(const std::u16string& name, uint8_t clsidByte, std::vector<nsfrtf::CfbNode> children) {
  nsfrtf::CfbNode n;
  n.name = name;
  n.storage = true;
  // A clsidByte of 0 still gives a class that is not null (00 01 02 ...), so a storage without a
  // class has to be cleared afterwards.
  for (int k = 0; k < 16; ++k) n.clsid[k] = uint8_t(clsidByte + k);
  n.children = std::move(children);
  return n;
}
// Builds 28 zero bytes, a length-prefixed "Test Object", four zero bytes and the length-prefixed
// progId. Each length counts the closing NUL, so "Outer.1" is stored with length 8.
std::string CompObj(const std::string& progId) {
  std::string s(28, '\0');
  auto str = [&](const std::string& t) {
    std::string len;
    PutD(len, DWORD(t.size() + 1));
    s += len + t + std::string(1, '\0');
  };
  str("Test Object");
  s += std::string(4, '\0');
  str(progId);
  return s;
}
// Byte k is k * 13 + seed, cut to eight bits: seed 1 gives 1, 14, 27 and so on. Streams with seeds
// 1, 2 and 3 differ at each position, so one stream's data can't pass for another's.
std::string Pattern(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t k = 0; k < n; ++k) s[k] = char(k * 13 + size_t(seed));
  return s;
}

// The OLE 1 objects one after another: class name and native data of each.
std::vector<std::pair<std::string, std::string>> Ole1Objects(const std::string& bytes) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t at = 0;
  // Reads a little-endian 32-bit value, and gives 0 when fewer than four bytes are left, so a
  // missing length counts as an empty field.
  auto d = [&](size_t p) {
    return p + 4 <= bytes.size() ? uint32_t(uint8_t(bytes[p]) | uint8_t(bytes[p + 1]) << 8 |
                                            uint8_t(bytes[p + 2]) << 16 | uint32_t(uint8_t(bytes[p + 3])) << 24)
                                 : 0u;
  };
  while (at + 8 <= bytes.size()) {
    at += 8;  // version, format
    std::string cls;
    for (int k = 0; k < 3; ++k) {  // class, topic, item
      uint32_t n = d(at);
      at += 4;
      // The stored length includes the NUL, so 8 yields the seven characters of "Chart.1". The
      // test for n keeps n - 1 from wrapping round when the class name is empty.
      if (k == 0 && n) cls = bytes.substr(at, n - 1);
      at += n;
    }
    uint32_t n = d(at);
    at += 4;
    out.push_back({cls, bytes.substr(at, n)});
    at += n;
  }
  return out;
}

}  // namespace

TEST_F(CompoundWriterTest, AWrittenFileReadsBackHereAndInAnIndependentReader) {
  // Sizes lie on both sides of the format's 4096-byte mini stream cutoff, at the root and in the
  // sub-storage: 5000 and 9000 bytes take regular sectors, 300 goes to the mini stream.
  const nsfrtf::CfbNode root = Storage(u"", 0x20, {
      Stream(u"Contents", Pattern(5000, 1)),  // regular sectors
      Stream(u"\x01" u"CompObj", CompObj("Outer.1")),  // the mini stream
      Stream(u"Empty", ""),
      Storage(u"Embedded", 0x40, {Stream(u"Inner", Pattern(300, 2)), Stream(u"Large", Pattern(9000, 3))}),
  });
  std::string file;
  ASSERT_TRUE(nsfrtf::WriteCompoundFile(root, &file));
  nsfrtf::CfbFile cfb;
  ASSERT_EQ(cfb.Open(file), nsfrtf::CfbError::kOk);
  EXPECT_EQ(cfb.Root().clsid[0], 0x20);
  EXPECT_EQ(nsfrtf::ProgIdOf(cfb, 0), "Outer.1");
  std::string read;
  ASSERT_EQ(cfb.ReadStream(cfb.FindChild(0, u"Contents"), &read), nsfrtf::CfbError::kOk);
  EXPECT_EQ(read, Pattern(5000, 1));
  ASSERT_EQ(cfb.ReadStream(cfb.FindChild(0, u"Empty"), &read), nsfrtf::CfbError::kOk);
  EXPECT_EQ(read, "");
  // The lower-case name must find "Embedded", since names in a compound file compare without
  // regard to case.
  const int sub = cfb.FindChild(0, u"embedded");
  // A failed lookup has to stop the test here, because sub is used as an index into Entries()
  // next.
  ASSERT_GE(sub, 0);
  EXPECT_EQ(cfb.Entries()[size_t(sub)].clsid[0], 0x40);
  ASSERT_EQ(cfb.ReadStream(cfb.FindChild(sub, u"Inner"), &read), nsfrtf::CfbError::kOk);
  EXPECT_EQ(read, Pattern(300, 2));
  ASSERT_EQ(cfb.ReadStream(cfb.FindChild(sub, u"Large"), &read), nsfrtf::CfbError::kOk);
  EXPECT_EQ(read, Pattern(9000, 3));

  // The second reader is optional: without a Python that can import olefile, this part is skipped
  // and the checks above stand alone.
  if (std::system("/usr/bin/python3 -c 'import olefile' 2>/dev/null") == 0) {
    const std::string path = tqtest::HomePath("written.cfb");
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before Python opens it.
    std::ofstream(path, std::ios::binary) << file;
    // A class ID is printed with its first four bytes as one little-endian number, so 20 21 22 23
    // reads as 23222120.
    const std::string check =
        "/usr/bin/python3 -c \"import olefile,sys; o=olefile.OleFileIO('" + path +
        "'); ok = len(o.openstream('Contents').read())==5000 and len(o.openstream('Embedded/Inner').read())==300 "
        "and len(o.openstream('Embedded/Large').read())==9000 and o.root.clsid.startswith('23222120') "
        "and o.getclsid('Embedded').startswith('43424140'); sys.exit(0 if ok else 1)\"";
    EXPECT_EQ(std::system(check.c_str()), 0);
  }
}

TEST_F(CompoundWriterTest, TreesAFileCannotHoldAreRefused) {
  std::string file;
  // "Same" and "SAME" count as one name because only their case differs.
  EXPECT_FALSE(nsfrtf::WriteCompoundFile(Storage(u"", 1, {Stream(u"Same", "a"), Stream(u"SAME", "b")}), &file))
      << "two children of one name";
  EXPECT_FALSE(nsfrtf::WriteCompoundFile(Storage(u"", 1, {Stream(std::u16string(32, u'n'), "a")}), &file))
      << "a name longer than 31 characters";
  EXPECT_FALSE(nsfrtf::WriteCompoundFile(Stream(u"", "a"), &file)) << "a stream is no root";
  nsfrtf::CfbNode deep = Storage(u"s", 1, {});
  // Each round wraps the tree so far in another storage, ending with 41 storages, one inside the
  // other.
  for (int k = 0; k < 40; ++k) deep = Storage(u"s", 1, {deep});
  EXPECT_FALSE(nsfrtf::WriteCompoundFile(deep, &file)) << "nested too deep";
}

TEST_F(CompoundWriterTest, SubStoragesWithAClassFollowTheObjectWithFilesOfTheirOwn) {
  nsfrtf::CfbNode tree = Storage(u"", 0x20, {
      Stream(u"\x01" u"CompObj", CompObj("Outer.1")),
      Stream(u"Contents", Pattern(700, 1)),
      Storage(u"Chart", 0x40, {Stream(u"\x01" u"CompObj", CompObj("Chart.1")), Stream(u"Data", Pattern(5000, 2)),
                               Storage(u"Nested", 0x60, {Stream(u"Leaf", "leaf bytes")})}),
      Storage(u"Plain", 0x00, {Stream(u"Only", "no class")}),
  });
  // Child 3 is "Plain". Storage() gave it 00 01 02 ..., so its class is zeroed here to make it a
  // storage without one.
  std::memset(tree.children[3].clsid, 0, 16);
  std::string file;
  ASSERT_TRUE(nsfrtf::WriteCompoundFile(tree, &file));

  NOTEHANDLE n = NewNote();
  Attach(n, "PART1", file);
  std::string table(32, '\0');
  // The explicit length of 10 keeps the NUL padding, as building from the literal alone would stop
  // after "PART1". This entry leads from the table to the attachment holding the file.
  table += std::string("PART1\0\0\0\0\0", 10);
  Attach(n, "OBJTABLE", table, 0x0600);
  std::string ole;
  PutW(ole, 1);
  PutD(ole, 1);
  PutW(ole, 2);
  PutW(ole, 8);
  PutW(ole, 0);
  PutW(ole, 0);
  // The record names the OBJTABLE attachment, which in turn names PART1, so the converter reaches
  // the object's bytes in two steps.
  ole += "OBJTABLE";
  std::string body = Pab(1, 2, 0) + Para(1) + WordRecord(0xFFA7, ole) + WordRecord(0xFFA8, std::string(4, '\0'));
  ASSERT_EQ(NSFItemAppend(n, 0, "Body", 4, TYPE_COMPOSITE, body.data(), DWORD(body.size())), NOERROR);
  std::string rtf;
  ASSERT_EQ(ToRtf(n, &rtf), 0);
  size_t at = rtf.find("{\\*\\objdata ");
  ASSERT_NE(at, std::string::npos);
  std::string bytes;
  // Skips the 12 characters of the opening text, then turns each pair of digits into one byte
  // until something other than a hex digit follows, such as the closing brace.
  for (at += 12; at + 1 < rtf.size() && std::isxdigit(static_cast<unsigned char>(rtf[at])); at += 2)
    bytes.push_back(char(std::stoi(rtf.substr(at, 2), nullptr, 16)));

  const auto objects = Ole1Objects(bytes);
  ASSERT_EQ(objects.size(), 3u) << "the object, then Chart, then Nested inside it; Plain has no class";
  EXPECT_EQ(objects[0].first, "Outer.1");
  // The outer object carries the attached file byte for byte, sub-storages included.
  EXPECT_EQ(objects[0].second, file);
  EXPECT_EQ(objects[1].first, "Chart.1");
  // The native data of a sub-storage is a compound file in its own right, in which Chart has
  // become the root and its streams are direct children.
  nsfrtf::CfbFile chart;
  ASSERT_EQ(chart.Open(objects[1].second), nsfrtf::CfbError::kOk);
  EXPECT_EQ(chart.Root().clsid[0], 0x40) << "the storage's own class";
  std::string read;
  ASSERT_EQ(chart.ReadStream(chart.FindChild(0, u"Data"), &read), nsfrtf::CfbError::kOk);
  EXPECT_EQ(read, Pattern(5000, 2));
  EXPECT_GE(chart.FindChild(0, u"Nested"), 0) << "a storage's file holds what lies below it";
  // Nested is thus delivered twice: within Chart's file and again as the root of its own.
  nsfrtf::CfbFile nested;
  ASSERT_EQ(nested.Open(objects[2].second), nsfrtf::CfbError::kOk);
  EXPECT_EQ(nested.Root().clsid[0], 0x60);
  ASSERT_EQ(nested.ReadStream(nested.FindChild(0, u"Leaf"), &read), nsfrtf::CfbError::kOk);
  EXPECT_EQ(read, "leaf bytes");
}

}  // namespace rtftest
