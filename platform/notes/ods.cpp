// The stored forms of the fixed-size values and rich-text records of ods.h.
// Each type is described once, field by field (stored kind, place in the
// struct, repeat count); the length, the reader and the writer all walk that
// one description, so the three cannot disagree about a layout.
#include "platform/notes/ods.h"

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

namespace tqnotes {
namespace {

// A field: kind 'B' byte, 'W' word, 'D' double word, 'Q' IEEE double, 'T' a nested type.
struct FieldLayout {
  // Selects the branch in ReadOne and WriteOne and the stored width in BuildLayouts; a letter none
  // of them names is treated as a nested type.
  char kind;
  size_t offset;  // in the struct
  WORD count;     // repeats (arrays)
  WORD nested;    // kind 'T': the nested type
};

// An entry whose fields stay empty marks a number that is not a type; Layout relies on that.
struct TypeLayout {
  // The sizeof of the struct, padding included. It is the step between array elements in memory,
  // while length is the step in the stored form.
  size_t structSize = 0;
  std::vector<FieldLayout> fields;
  WORD length = 0;  // stored size, summed from the fields
};

// Sizes the table by the last enumerator, so _CDBUTTON has to stay the highest type number; def
// would index past the end for a higher one.
constexpr WORD kTypes = _CDBUTTON + 1;

// The repeat count comes from the member's own size, so arrays need no extra argument: Tab[20] is
// 40 bytes and gives 20 words. A small struct made only of words works the same way, as RECTSIZE
// gives 2. A member of mixed widths needs ODS_T, because its padding would otherwise be counted as
// data.
#define ODS_B(S, m) FieldLayout{'B', offsetof(S, m), WORD(sizeof(S::m)), 0}
#define ODS_W(S, m) FieldLayout{'W', offsetof(S, m), WORD(sizeof(S::m) / 2), 0}
#define ODS_D(S, m) FieldLayout{'D', offsetof(S, m), WORD(sizeof(S::m) / 4), 0}
#define ODS_T(S, m, type, inner) FieldLayout{'T', offsetof(S, m), WORD(sizeof(S::m) / sizeof(inner)), type}

// offsetof needs a struct member, so bare values get a one-member wrapper whose offset is 0.
struct Word { WORD v; };
struct DWord { DWORD v; };
struct Number { NUMBER v; };

// The order of the fields in each list is the stored order, because the reader and the writer walk
// the list from front to back. Moving an entry changes the stored form even when the struct stays
// the same.
std::vector<TypeLayout> BuildLayouts() {
  std::vector<TypeLayout> t(kTypes);
  auto def = [&](WORD type, size_t size, std::vector<FieldLayout> fields) {
    t[type].structSize = size;
    t[type].fields = std::move(fields);
  };
  def(_WORD, sizeof(WORD), {ODS_W(Word, v)});
  def(_DWORD, sizeof(DWORD), {ODS_D(DWord, v)});
  def(_NUMBER, sizeof(NUMBER), {FieldLayout{'Q', 0, 1, 0}});
  def(_TIMEDATE, sizeof(TIMEDATE), {ODS_D(TIMEDATE, Innards)});
  def(_UNID, sizeof(UNID), {ODS_T(UNID, File, _TIMEDATE, TIMEDATE), ODS_T(UNID, Note, _TIMEDATE, TIMEDATE)});
  def(_ORIGINATORID, sizeof(ORIGINATORID),
      {ODS_T(ORIGINATORID, File, _TIMEDATE, TIMEDATE), ODS_T(ORIGINATORID, Note, _TIMEDATE, TIMEDATE),
       ODS_D(ORIGINATORID, Sequence), ODS_T(ORIGINATORID, SequenceTime, _TIMEDATE, TIMEDATE)});
  def(_NOTELINK, sizeof(NOTELINK),
      {ODS_T(NOTELINK, Replica, _TIMEDATE, TIMEDATE), ODS_T(NOTELINK, View, _UNID, UNID),
       ODS_T(NOTELINK, Note, _UNID, UNID)});
  def(_TFMT, sizeof(TFMT), {ODS_B(TFMT, Date), ODS_B(TFMT, Time), ODS_B(TFMT, Zone), ODS_B(TFMT, Structure)});
  def(_NFMT, sizeof(NFMT), {ODS_B(NFMT, Digits), ODS_B(NFMT, Format), ODS_B(NFMT, Attributes), ODS_B(NFMT, Unused)});
  def(_BSIG, sizeof(BSIG), {ODS_B(BSIG, Signature), ODS_B(BSIG, Length)});
  def(_WSIG, sizeof(WSIG), {ODS_W(WSIG, Signature), ODS_W(WSIG, Length)});
  // Stored as 2 + 4 = 6 bytes, although the struct usually takes 8 because the double word is
  // aligned. Records that start with this header therefore can't be copied to storage as a block.
  def(_LSIG, sizeof(LSIG), {ODS_W(LSIG, Signature), ODS_D(LSIG, Length)});

// The header macro has to match the type of the struct's Header member: HB adds 2 stored bytes, HW
// 4 and HL 6.
#define HB(S) ODS_T(S, Header, _BSIG, BSIG)
#define HW(S) ODS_T(S, Header, _WSIG, WSIG)
#define HL(S) ODS_T(S, Header, _LSIG, LSIG)
  def(_CDPARAGRAPH, sizeof(CDPARAGRAPH), {HB(CDPARAGRAPH)});
  def(_CDPABREFERENCE, sizeof(CDPABREFERENCE), {HB(CDPABREFERENCE), ODS_W(CDPABREFERENCE, PABID)});
  def(_CDDOCUMENT, sizeof(CDDOCUMENT),
      {HB(CDDOCUMENT), ODS_W(CDDOCUMENT, PaperColor), ODS_W(CDDOCUMENT, FormFlags), ODS_W(CDDOCUMENT, NotePrivileges),
       ODS_W(CDDOCUMENT, FormFlags2), ODS_W(CDDOCUMENT, InherFieldNameLength), ODS_W(CDDOCUMENT, PaperColorExt),
       ODS_B(CDDOCUMENT, PaperColorValue), ODS_W(CDDOCUMENT, FormFlags3), ODS_W(CDDOCUMENT, Spare)});
  // Stored length: header 4, nine words 18, tabs 40, Flags 2, TabTypes 4 and Flags2 2, together 70
  // bytes.
  def(_CDPABDEFINITION, sizeof(CDPABDEFINITION),
      {HW(CDPABDEFINITION), ODS_W(CDPABDEFINITION, PABID), ODS_W(CDPABDEFINITION, JustifyMode),
       ODS_W(CDPABDEFINITION, LineSpacing), ODS_W(CDPABDEFINITION, ParagraphSpacingBefore),
       ODS_W(CDPABDEFINITION, ParagraphSpacingAfter), ODS_W(CDPABDEFINITION, LeftMargin),
       ODS_W(CDPABDEFINITION, RightMargin), ODS_W(CDPABDEFINITION, FirstLineLeftMargin), ODS_W(CDPABDEFINITION, Tabs),
       ODS_W(CDPABDEFINITION, Tab), ODS_W(CDPABDEFINITION, Flags), ODS_D(CDPABDEFINITION, TabTypes),
       ODS_W(CDPABDEFINITION, Flags2)});
  def(_CDTEXT, sizeof(CDTEXT), {HW(CDTEXT), ODS_D(CDTEXT, FontID)});
  // The two field records share this list. The tag is a null pointer used only for its type and is
  // never dereferenced.
  auto field = [](auto* tag, bool withKeywords) {
    using S = std::remove_pointer_t<decltype(tag)>;
    std::vector<FieldLayout> f = {HW(S), ODS_W(S, Flags), ODS_W(S, DataType), ODS_W(S, ListDelim),
                                ODS_T(S, NumberFormat, _NFMT, NFMT), ODS_T(S, TimeFormat, _TFMT, TFMT),
                                ODS_D(S, FontID), ODS_W(S, DVLength), ODS_W(S, ITLength), ODS_W(S, TabOrder),
                                ODS_W(S, IVLength), ODS_W(S, NameLength), ODS_W(S, DescLength)};
    // Names CDFIELD directly because CDFIELD_PRE_36 has no such member, so withKeywords may be
    // true only for CDFIELD. The entry goes last and makes that record two bytes longer.
    if (withKeywords) f.push_back(ODS_W(CDFIELD, TextValueLength));
    return f;
  };
  def(_CDFIELD, sizeof(CDFIELD), field(static_cast<CDFIELD*>(nullptr), true));
  def(_CDFIELD_PRE_36, sizeof(CDFIELD_PRE_36), field(static_cast<CDFIELD_PRE_36*>(nullptr), false));
  def(_CDFONTTABLE, sizeof(CDFONTTABLE), {HW(CDFONTTABLE), ODS_W(CDFONTTABLE, Fonts)});
  def(_CDFACE, sizeof(CDFACE), {ODS_B(CDFACE, Face), ODS_B(CDFACE, Family), ODS_B(CDFACE, Name)});
  // Only the fixed part is described here and in the other records; text, names or data that
  // follow are left for the caller to read from the advanced pointer.
  def(_CDLINK, sizeof(CDLINK), {HW(CDLINK), ODS_W(CDLINK, LinkID)});
  def(_CDLINKEXPORT2, sizeof(CDLINKEXPORT2), {HW(CDLINKEXPORT2), ODS_T(CDLINKEXPORT2, NoteLink, _NOTELINK, NOTELINK)});
  def(_CDGRAPHIC, sizeof(CDGRAPHIC),
      {HL(CDGRAPHIC), ODS_W(CDGRAPHIC, DestSize), ODS_W(CDGRAPHIC, CropSize), ODS_W(CDGRAPHIC, CropOffset),
       ODS_W(CDGRAPHIC, fResize), ODS_B(CDGRAPHIC, Version), ODS_B(CDGRAPHIC, bFlags), ODS_W(CDGRAPHIC, wReserved)});
  def(_CDBITMAPHEADER, sizeof(CDBITMAPHEADER),
      {HL(CDBITMAPHEADER), ODS_W(CDBITMAPHEADER, Dest), ODS_W(CDBITMAPHEADER, Crop), ODS_W(CDBITMAPHEADER, Flags),
       ODS_W(CDBITMAPHEADER, wReserved), ODS_D(CDBITMAPHEADER, lReserved), ODS_W(CDBITMAPHEADER, Width),
       ODS_W(CDBITMAPHEADER, Height), ODS_W(CDBITMAPHEADER, BitsPerPixel), ODS_W(CDBITMAPHEADER, SamplesPerPixel),
       ODS_W(CDBITMAPHEADER, BitsPerSample), ODS_W(CDBITMAPHEADER, SegmentCount), ODS_W(CDBITMAPHEADER, ColorCount),
       ODS_W(CDBITMAPHEADER, PatternCount)});
  def(_CDBITMAPSEGMENT, sizeof(CDBITMAPSEGMENT),
      {HL(CDBITMAPSEGMENT), ODS_D(CDBITMAPSEGMENT, Reserved), ODS_W(CDBITMAPSEGMENT, ScanlineCount),
       ODS_W(CDBITMAPSEGMENT, DataSize)});
  def(_CDCOLORTABLE, sizeof(CDCOLORTABLE), {HL(CDCOLORTABLE)});
  def(_CDPATTERNTABLE, sizeof(CDPATTERNTABLE), {HL(CDPATTERNTABLE)});
  def(_CDWINMETAHEADER, sizeof(CDWINMETAHEADER),
      {HL(CDWINMETAHEADER), ODS_W(CDWINMETAHEADER, mm), ODS_W(CDWINMETAHEADER, xExt), ODS_W(CDWINMETAHEADER, yExt),
       ODS_W(CDWINMETAHEADER, OriginalDisplaySize), ODS_D(CDWINMETAHEADER, MetafileSize),
       ODS_W(CDWINMETAHEADER, SegCount)});
  def(_CDWINMETASEG, sizeof(CDWINMETASEG),
      {HL(CDWINMETASEG), ODS_W(CDWINMETASEG, DataSize), ODS_W(CDWINMETASEG, SegSize)});
  def(_CDTABLEBEGIN, sizeof(CDTABLEBEGIN), {HB(CDTABLEBEGIN)});
  def(_CDTABLECELL, sizeof(CDTABLECELL),
      {HB(CDTABLECELL), ODS_B(CDTABLECELL, Row), ODS_B(CDTABLECELL, Column), ODS_W(CDTABLECELL, LeftMargin),
       ODS_W(CDTABLECELL, RightMargin), ODS_W(CDTABLECELL, FractionalWidth), ODS_B(CDTABLECELL, Border),
       ODS_W(CDTABLECELL, Flags), ODS_W(CDTABLECELL, Reserved)});
  def(_CDTABLEEND, sizeof(CDTABLEEND), {HB(CDTABLEEND)});
  def(_CDOLEBEGIN, sizeof(CDOLEBEGIN),
      {HW(CDOLEBEGIN), ODS_W(CDOLEBEGIN, Version), ODS_D(CDOLEBEGIN, Flags), ODS_W(CDOLEBEGIN, ClipFormat),
       ODS_W(CDOLEBEGIN, AttachNameLength), ODS_W(CDOLEBEGIN, ClassNameLength),
       ODS_W(CDOLEBEGIN, TemplateNameLength)});
  def(_CDOLEEND, sizeof(CDOLEEND), {HW(CDOLEEND), ODS_D(CDOLEEND, Flags)});
  // Stored as 4 + 2 + 4 + 2 = 12 bytes, with no gap before Flags even where the struct has one.
  def(_CDHOTSPOTBEGIN, sizeof(CDHOTSPOTBEGIN),
      {HW(CDHOTSPOTBEGIN), ODS_W(CDHOTSPOTBEGIN, Type), ODS_D(CDHOTSPOTBEGIN, Flags),
       ODS_W(CDHOTSPOTBEGIN, DataLength)});
  def(_CDHOTSPOTEND, sizeof(CDHOTSPOTEND), {HB(CDHOTSPOTEND)});
  def(_CDBUTTON, sizeof(CDBUTTON),
      {HW(CDBUTTON), ODS_W(CDBUTTON, Flags), ODS_W(CDBUTTON, Width), ODS_W(CDBUTTON, Height), ODS_W(CDBUTTON, Lines),
       ODS_D(CDBUTTON, FontID)});
#undef HB
#undef HW
#undef HL

  // Stored lengths, nested types first: every nested type has a smaller number.
  for (WORD type = 0; type < kTypes; ++type) {
    size_t len = 0;
    for (const auto& f : t[type].fields) {
      // A nested type adds its own finished length. If its number were higher than the outer
      // type's, that length would still be 0 here and the sum would come out too short.
      size_t one = f.kind == 'B' ? 1 : f.kind == 'W' ? 2 : f.kind == 'D' ? 4 : f.kind == 'Q' ? 8 : t[f.nested].length;
      len += one * f.count;
    }
    t[type].length = WORD(len);
  }
  return t;
}

// Built on the first call and never changed afterwards, so the pointers Layout returns stay valid.
// C++ makes this first initialisation safe between threads.
const std::vector<TypeLayout>& Layouts() {
  static const std::vector<TypeLayout> layouts = BuildLayouts();
  return layouts;
}

// Gives null both for numbers past the table and for the unused ones inside it, such as 12 to 19.
const TypeLayout* Layout(WORD type) {
  const auto& s = Layouts();
  return type < s.size() && !s[type].fields.empty() ? &s[type] : nullptr;
}

// Advances p by the stored length and fills only the described members, so padding in out keeps
// its old bytes. It does no bounds check; the bytes must be there before the call.
void ReadOne(const BYTE*& p, const TypeLayout& layout, BYTE* out) {
  for (const auto& f : layout.fields) {
    BYTE* at = out + f.offset;
    for (WORD i = 0; i < f.count; ++i) {
      switch (f.kind) {
        case 'B': at[i] = *p++; break;
        case 'W': {
          // Built from single bytes, so the result doesn't depend on the machine's byte order:
          // 0x34 0x12 gives 0x1234.
          WORD v = WORD(p[0] | (p[1] << 8));
          // memcpy is used because at is a plain byte address, and this avoids alignment and
          // aliasing trouble.
          std::memcpy(at + 2 * i, &v, 2);
          p += 2;
          break;
        }
        case 'D': {
          // Each byte is widened before its shift; as a signed int, a top byte of 0x80 or more
          // would not fit when shifted by 24.
          DWORD v = DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24);
          std::memcpy(at + 4 * i, &v, 4);
          p += 4;
          break;
        }
        case 'Q': {
          uint64_t bits = 0;
          // Runs from the last byte to the first, so p[0] ends up lowest.
          for (int b = 7; b >= 0; --b) bits = (bits << 8) | p[b];
          std::memcpy(at + 8 * i, &bits, 8);
          p += 8;
          break;
        }
        default: {
          const TypeLayout& inner = Layouts()[f.nested];
          // Memory moves on by structSize per element, while the recursive call moves p on by the
          // stored length.
          ReadOne(p, inner, at + inner.structSize * i);
        }
      }
    }
  }
}

// The mirror of ReadOne: it emits the same fields in the same order, low byte first, and never
// writes padding. The caller provides the room.
void WriteOne(BYTE*& p, const TypeLayout& layout, const BYTE* in) {
  for (const auto& f : layout.fields) {
    const BYTE* at = in + f.offset;
    for (WORD i = 0; i < f.count; ++i) {
      switch (f.kind) {
        case 'B': *p++ = at[i]; break;
        case 'W': {
          WORD v;
          std::memcpy(&v, at + 2 * i, 2);
          *p++ = BYTE(v);
          *p++ = BYTE(v >> 8);
          break;
        }
        case 'D': {
          DWORD v;
          std::memcpy(&v, at + 4 * i, 4);
          for (int b = 0; b < 4; ++b) *p++ = BYTE(v >> (8 * b));
          break;
        }
        case 'Q': {
          uint64_t bits;
          // The double is moved as raw bits, so no value is converted or rounded.
          std::memcpy(&bits, at + 8 * i, 8);
          for (int b = 0; b < 8; ++b) *p++ = BYTE(bits >> (8 * b));
          break;
        }
        default: {
          const TypeLayout& inner = Layouts()[f.nested];
          WriteOne(p, inner, at + inner.structSize * i);
        }
      }
    }
  }
}

}  // namespace

WORD ODSLength(WORD type) {
  const TypeLayout* s = Layout(type);
  // A zero also reaches callers that compute n * ODSLength(type), so an unknown type asks for no
  // bytes.
  return s ? s->length : 0;
}

void ODSReadMemory(const void** src, WORD type, void* out, WORD n) {
  const TypeLayout* s = Layout(type);
  // On an unknown type or a null argument nothing is read and *src stays where it was, so a caller
  // that loops until the data is used up must check for progress.
  if (!s || !src || !*src || !out) return;
  const BYTE* p = static_cast<const BYTE*>(*src);
  // Works on a local pointer and stores it back after the last value. Three _LSIG values move *src
  // on by 18 bytes, while out is filled in steps of sizeof(LSIG).
  for (WORD i = 0; i < n; ++i) ReadOne(p, *s, static_cast<BYTE*>(out) + s->structSize * i);
  *src = p;
}

void ODSWriteMemory(void** dst, WORD type, const void* in, WORD n) {
  const TypeLayout* s = Layout(type);
  // As in reading, a refused call leaves *dst unmoved, and nothing reports it.
  if (!s || !dst || !*dst || !in) return;
  BYTE* p = static_cast<BYTE*>(*dst);
  for (WORD i = 0; i < n; ++i) WriteOne(p, *s, static_cast<const BYTE*>(in) + s->structSize * i);
  *dst = p;
}

}  // namespace tqnotes
