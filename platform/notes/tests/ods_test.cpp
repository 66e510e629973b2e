// Stored layouts of values and rich-text records: every type's stored length,
// a byte-exact round trip through the structs, fields landing at their stored
// offsets, and the records the fixtures write read back by the core.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/notes/tests/notes_env.h"

namespace notestest {
namespace {

// The stored length and the struct size are kept apart because the compiler may pad the struct;
// each sizes its own buffer in the round trip.
struct Layout {
  const char* name;
  WORD type;
  WORD length;
  size_t structSize;
};

// LAYOUT(TFMT, 4) becomes Layout{"TFMT", _TFMT, 4, sizeof(TFMT)}. The length is written by hand so
// that ODSLength is checked against a value it did not supply.
#define LAYOUT(T, len) Layout{#T, _##T, len, sizeof(T)}
const Layout kLayouts[] = {
    LAYOUT(TIMEDATE, 8), LAYOUT(UNID, 16), LAYOUT(ORIGINATORID, 28), LAYOUT(NOTELINK, 40), LAYOUT(TFMT, 4),
    LAYOUT(NFMT, 4), LAYOUT(BSIG, 2), LAYOUT(WSIG, 4), LAYOUT(LSIG, 6),
    LAYOUT(CDPARAGRAPH, 2), LAYOUT(CDPABREFERENCE, 4), LAYOUT(CDDOCUMENT, 24), LAYOUT(CDPABDEFINITION, 70),
    LAYOUT(CDTEXT, 8), LAYOUT(CDFIELD, 36), LAYOUT(CDFIELD_PRE_36, 34), LAYOUT(CDFONTTABLE, 6), LAYOUT(CDFACE, 34),
    LAYOUT(CDLINK, 6), LAYOUT(CDLINKEXPORT2, 44), LAYOUT(CDGRAPHIC, 28), LAYOUT(CDBITMAPHEADER, 38),
    LAYOUT(CDBITMAPSEGMENT, 18), LAYOUT(CDCOLORTABLE, 6), LAYOUT(CDPATTERNTABLE, 6), LAYOUT(CDWINMETAHEADER, 22),
    LAYOUT(CDWINMETASEG, 10), LAYOUT(CDTABLEBEGIN, 2), LAYOUT(CDTABLECELL, 18), LAYOUT(CDTABLEEND, 2),
    LAYOUT(CDOLEBEGIN, 18), LAYOUT(CDOLEEND, 8), LAYOUT(CDHOTSPOTBEGIN, 12), LAYOUT(CDHOTSPOTEND, 2),
    LAYOUT(CDBUTTON, 16),
};
#undef LAYOUT

TEST(Ods, EveryTypeHasItsStoredLengthAndRoundTripsByteForByte) {
  for (const auto& l : kLayouts) {
    SCOPED_TRACE(l.name);
    EXPECT_EQ(ODSLength(l.type), l.length);
    // Two values in a row, every stored byte distinct enough to catch a swapped or skipped field.
    std::vector<BYTE> stored(2 * l.length);
    // 37 is odd, so the pattern (11, 48, 85, ...) repeats only after 256 bytes; the longest buffer
    // here, 2 * 70, holds no value twice.
    for (size_t i = 0; i < stored.size(); ++i) stored[i] = BYTE(i * 37 + 11);
    // The 0xEE fill makes a field the read leaves unset show up as a mismatch after the write
    // back.
    std::vector<BYTE> structs(2 * l.structSize, 0xEE);
    const void* src = stored.data();
    // A count of 2 checks the stride as well: the source must step by the stored length while the
    // target steps by sizeof(T).
    ODSReadMemory(&src, l.type, structs.data(), 2);
    EXPECT_EQ(static_cast<const BYTE*>(src), stored.data() + stored.size());
    std::vector<BYTE> back(stored.size() + 4, 0xCC);
    void* dst = back.data();
    ODSWriteMemory(&dst, l.type, structs.data(), 2);
    EXPECT_EQ(static_cast<BYTE*>(dst), back.data() + stored.size());
    // Only the stored bytes are compared; the four 0xCC bytes after them are a guard against an
    // overrun.
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), back.begin()));
    EXPECT_EQ(back[stored.size()], 0xCC) << "wrote past the stored length";
  }
}

TEST(Ods, UnknownTypesHaveNoLengthAndMoveNothing) {
  EXPECT_EQ(ODSLength(0x7777), 0);
  BYTE in[8] = {1, 2, 3, 4, 5, 6, 7, 8}, out[8] = {};
  const void* src = in;
  ODSReadMemory(&src, 0x7777, out, 1);
  // An unmoved pointer and a still zero out[0], where in[0] is 1, show that nothing was consumed
  // or copied.
  EXPECT_EQ(src, static_cast<const void*>(in));
  EXPECT_EQ(out[0], 0);
}

// Stored bytes with a few fields placed at their offsets, read into the struct.
template <class R>
R Read(WORD type, std::vector<std::pair<size_t, std::vector<BYTE>>> at) {
  // Bytes not placed by the caller stay zero. The copy below has no bounds check, so each offset
  // plus its byte count must stay within the stored length.
  std::vector<BYTE> stored(ODSLength(type), 0);
  for (auto& [off, bytes] : at) std::memcpy(stored.data() + off, bytes.data(), bytes.size());
  R r{};
  const void* src = stored.data();
  ODSReadMemory(&src, type, &r, 1);
  return r;
}

TEST(Ods, FieldsComeFromTheirStoredOffsets) {
  // Stored values are little-endian: 02 04 at offset 4 reads as 0x0402. Offset 34 holds the last
  // two of the 36 bytes, just past the end of the 34-byte CDFIELD_PRE_36.
  auto field = Read<CDFIELD>(_CDFIELD, {{0, {0x8A, 0xFF}}, {4, {0x02, 0x04}}, {17, {2}}, {22, {5, 0}}, {34, {9, 1}}});
  EXPECT_EQ(field.Header.Signature, SIG_CD_FIELD);
  EXPECT_EQ(field.Flags, 0x0402);
  EXPECT_EQ(field.TimeFormat.Structure, 2);
  EXPECT_EQ(field.DVLength, 5);
  EXPECT_EQ(field.TextValueLength, 0x0109);

  // FE FF is 0xFFFE, which must come back as -2, so tabs are signed.
  auto pab = Read<CDPABDEFINITION>(_CDPABDEFINITION, {{22, {0xFE, 0xFF}}, {62, {0, 0x04}}, {64, {1, 2, 3, 4}}});
  EXPECT_EQ(pab.Tab[0], -2);
  EXPECT_EQ(pab.Flags, 0x0400);
  EXPECT_EQ(pab.TabTypes, 0x04030201u);

  // The four-byte length starts at offset 2, straight after the signature, with no alignment gap.
  auto bmp = Read<CDBITMAPHEADER>(_CDBITMAPHEADER, {{0, {0x95, 0}}, {2, {0x10, 0, 0, 1}}, {22, {0x40, 0}}, {36, {3, 0}}});
  EXPECT_EQ(bmp.Header.Length, 0x01000010u);
  EXPECT_EQ(bmp.Width, 0x40);
  EXPECT_EQ(bmp.PatternCount, 3);

  // Offset 40 is the last four bytes of the 44, so this reaches the end of the nested link.
  auto link = Read<CDLINKEXPORT2>(_CDLINKEXPORT2, {{4, {1, 0, 0, 0}}, {40, {0xAA, 0xBB, 0xCC, 0xDD}}});
  EXPECT_EQ(link.NoteLink.Replica.Innards[0], 1u);
  EXPECT_EQ(link.NoteLink.Note.Note.Innards[1], 0xDDCCBBAAu);

  auto cell = Read<CDTABLECELL>(_CDTABLECELL, {{2, {3, 4}}, {10, {1, 2, 3, 4}}, {14, {0x20, 0}}});
  EXPECT_EQ(cell.Row, 3);
  EXPECT_EQ(cell.Column, 4);
  // Border starts at offset 10, one byte per element, so Border[3] is the byte at 13.
  EXPECT_EQ(cell.Border[3], 4);
  EXPECT_EQ(cell.Flags, 0x20);
}

// The fixtures write rich text and field records through the same layouts the
// core reads: the paragraphs come back as text, the field records as fields.
class OdsRecords : public NotesTest {};

TEST_F(OdsRecords, FixtureRecordsWalkAndReadBack) {
  std::string rt = fx::RichText({"one", "two"});
  struct Seen { std::vector<WORD> sigs; std::string text; } seen;
  // The callback captures nothing, so its results travel through the context pointer.
  ASSERT_EQ(EnumCompositeRecords(reinterpret_cast<const BYTE*>(rt.data()), DWORD(rt.size()),
                                 [](const BYTE* r, WORD sig, DWORD len, void* c) -> STATUS {
                                   auto* s = static_cast<Seen*>(c);
                                   s->sigs.push_back(sig);
                                   if (sig == SIG_CD_TEXT) {
                                     CDTEXT t;
                                     // ODSReadMemory advances the pointer it is given; a copy
                                     // keeps r at the record's start for the text below.
                                     const void* p = r;
                                     ODSReadMemory(&p, _CDTEXT, &t, 1);
                                     EXPECT_EQ(t.Header.Length, len);
                                     EXPECT_EQ(t.FontID, 0x0A000001u);
                                     // The text follows the 8-byte CDTEXT and len counts both:
                                     // "one" gives 11, leaving 3. The bar marks where each record
                                     // ended.
                                     s->text.append(reinterpret_cast<const char*>(r) + 8, len - 8).push_back('|');
                                   }
                                   return NOERROR;
                                 },
                                 &seen),
            NOERROR);
  // The paragraph definition comes once, then each paragraph brings its own mark, reference and
  // text.
  EXPECT_EQ(seen.sigs, (std::vector<WORD>{SIG_CD_PABDEFINITION, SIG_CD_PARAGRAPH, SIG_CD_PABREFERENCE, SIG_CD_TEXT,
                                          SIG_CD_PARAGRAPH, SIG_CD_PABREFERENCE, SIG_CD_TEXT}));
  EXPECT_EQ(seen.text, "one|two|");

  // A record whose stored length runs past the buffer stops the walk.
  std::string cut = rt.substr(0, rt.size() - 2);
  // The last text record is 11 bytes, so losing two cuts into it even if a pad byte follows. With
  // no callback, the error can only come from the walk itself.
  EXPECT_EQ(EnumCompositeRecords(reinterpret_cast<const BYTE*>(cut.data()), DWORD(cut.size()), nullptr, nullptr),
            ERR_INVALID_ITEM);
}

}  // namespace
}  // namespace notestest
