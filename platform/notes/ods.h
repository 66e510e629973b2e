// Stored layouts of the core's fixed-size values and rich-text records, and
// the functions that move them between their little-endian stored form and
// the structs below. A struct's memory layout (padding included) is never the
// stored one: records are read and written field by field through
// ODSReadMemory and ODSWriteMemory, whose stored sizes ODSLength gives.
#pragma once
#include "platform/notes/notesdefs.h"
#include "platform/notes/ostime.h"

namespace tqnotes {

// ---- record headers: byte, word and long signatures
struct BSIG { BYTE Signature; BYTE Length; };   // length of the whole record, < 256
struct WSIG { WORD Signature; WORD Length; };   // second byte of the signature is 0xFF
struct LSIG { WORD Signature; DWORD Length; };  // second byte of the signature is 0x00

// Record signatures (the WORD a record starts with; byte records keep only the low byte).
enum : WORD {
  SIG_CD_PARAGRAPH = 0x0081, SIG_CD_PABREFERENCE = 0x0083, SIG_CD_DOCUMENT = 0x0086,
  SIG_CD_PABDEFINITION = 0xFF82, SIG_CD_TEXT = 0xFF85, SIG_CD_FIELD = 0xFF8A, SIG_CD_FIELD_PRE_36 = 0xFF84,
  SIG_CD_FONTTABLE = 0xFF8B, SIG_CD_LINK = 0xFF91, SIG_CD_LINKEXPORT2 = 0xFF92,
  SIG_CD_GRAPHIC = 0x0099, SIG_CD_BITMAPHEADER = 0x0095, SIG_CD_BITMAPSEGMENT = 0x0096,
  SIG_CD_COLORTABLE = 0x0097, SIG_CD_PATTERNTABLE = 0x0098, SIG_CD_WINMETAHEADER = 0x009F,
  SIG_CD_WINMETASEG = 0x009B, SIG_CD_TABLEBEGIN = 0x00A3, SIG_CD_TABLECELL = 0x00A4, SIG_CD_TABLEEND = 0x00A5,
  SIG_CD_OLEBEGIN = 0xFFA7, SIG_CD_OLEEND = 0xFFA8, SIG_CD_HOTSPOTBEGIN = 0xFFA9, SIG_CD_V4HOTSPOTBEGIN = 0xFFAD,
  SIG_CD_HOTSPOTEND = 0x00AA, SIG_CD_BUTTON = 0xFFAB,
};

// ---- small values inside records
struct RECTSIZE { WORD width, height; };
struct CROPRECT { WORD left, top, right, bottom; };
using FONTID = DWORD;  // face bits 0-7, attributes 8-15, colour 16-23, point size 24-31

// ---- records (fixed parts; variable data follows each in the stored form)
struct CDPARAGRAPH { BSIG Header; };
struct CDPABREFERENCE { BSIG Header; WORD PABID; };
struct CDDOCUMENT {
  BSIG Header;
  WORD PaperColor, FormFlags /*0x04 response to response, 0x08 response*/, NotePrivileges, FormFlags2,
      InherFieldNameLength, PaperColorExt;
  BYTE PaperColorValue[6];
  WORD FormFlags3, Spare;
};
struct CDPABDEFINITION {
  WSIG Header;
  WORD PABID, JustifyMode /*1 right 2 left 3 centre*/, LineSpacing, ParagraphSpacingBefore, ParagraphSpacingAfter,
      LeftMargin, RightMargin, FirstLineLeftMargin, Tabs;
  SWORD Tab[20];
  WORD Flags /*0x0400 bullet, 0x1000 numbered*/;
  DWORD TabTypes;
  WORD Flags2;
};
struct CDTEXT { WSIG Header; FONTID FontID; };  // then the text (LMBCS; NUL ends a paragraph)
struct CDFIELD {
  WSIG Header;
  WORD Flags, DataType, ListDelim;
  NFMT NumberFormat;
  TFMT TimeFormat;
  FONTID FontID;
  WORD DVLength, ITLength, TabOrder, IVLength, NameLength, DescLength, TextValueLength /*keyword list*/;
};  // then the DV, IT and IV formulas, the name, the description and the keyword list
struct CDFIELD_PRE_36 {  // as CDFIELD, without the keyword list
  WSIG Header;
  WORD Flags, DataType, ListDelim;
  NFMT NumberFormat;
  TFMT TimeFormat;
  FONTID FontID;
  WORD DVLength, ITLength, TabOrder, IVLength, NameLength, DescLength;
};
struct CDFACE { BYTE Face, Family /*family * 16 + pitch*/; char Name[32]; };
struct CDFONTTABLE { WSIG Header; WORD Fonts; };  // then Fonts CDFACEs
struct CDLINK { WSIG Header; WORD LinkID; };       // then a NUL-terminated comment and server hint
struct CDLINKEXPORT2 { WSIG Header; NOTELINK NoteLink; };
struct CDGRAPHIC {
  LSIG Header;
  RECTSIZE DestSize, CropSize;
  CROPRECT CropOffset;
  WORD fResize;
  BYTE Version, bFlags;
  WORD wReserved;
};
struct CDBITMAPHEADER {
  LSIG Header;
  RECTSIZE Dest, Crop;
  WORD Flags, wReserved;
  DWORD lReserved;
  WORD Width, Height, BitsPerPixel, SamplesPerPixel, BitsPerSample, SegmentCount, ColorCount, PatternCount;
};
struct CDBITMAPSEGMENT { LSIG Header; DWORD Reserved[2]; WORD ScanlineCount, DataSize; };  // then the data
struct CDCOLORTABLE { LSIG Header; };    // then RGB triples
struct CDPATTERNTABLE { LSIG Header; };  // then 24-byte patterns
struct CDWINMETAHEADER {
  LSIG Header;
  SWORD mm, xExt, yExt;
  RECTSIZE OriginalDisplaySize;
  DWORD MetafileSize;
  WORD SegCount;
};
struct CDWINMETASEG { LSIG Header; WORD DataSize, SegSize; };  // then the data
struct CDTABLEBEGIN { BSIG Header; };
struct CDTABLECELL {
  BSIG Header;
  BYTE Row, Column;
  WORD LeftMargin, RightMargin, FractionalWidth;
  BYTE Border[4];
  WORD Flags, Reserved;
};
struct CDTABLEEND { BSIG Header; };
struct CDOLEBEGIN {
  WSIG Header;
  WORD Version;
  DWORD Flags /*1 embedded, 2 link, 4 automatic, 0x40 update*/;
  WORD ClipFormat, AttachNameLength, ClassNameLength, TemplateNameLength;
};  // then the names
struct CDOLEEND { WSIG Header; DWORD Flags; };
struct CDHOTSPOTBEGIN { WSIG Header; WORD Type /*4 attachment icon*/; DWORD Flags /*16 formula, 256 script*/; WORD DataLength; };
struct CDHOTSPOTEND { BSIG Header; };
struct CDBUTTON { WSIG Header; WORD Flags, Width, Height, Lines; FONTID FontID; };  // then the caption

// Types ODSLength, ODSReadMemory and ODSWriteMemory know.
enum : WORD {
  _WORD = 0, _DWORD = 1, _NUMBER = 2, _TIMEDATE = 3, _UNID = 4, _ORIGINATORID = 5, _NOTELINK = 6, _TFMT = 7,
  _NFMT = 8, _BSIG = 9, _WSIG = 10, _LSIG = 11,
  _CDPARAGRAPH = 20, _CDPABREFERENCE, _CDDOCUMENT, _CDPABDEFINITION, _CDTEXT, _CDFIELD, _CDFIELD_PRE_36,
  _CDFONTTABLE, _CDFACE, _CDLINK, _CDLINKEXPORT2, _CDGRAPHIC, _CDBITMAPHEADER, _CDBITMAPSEGMENT, _CDCOLORTABLE,
  _CDPATTERNTABLE, _CDWINMETAHEADER, _CDWINMETASEG, _CDTABLEBEGIN, _CDTABLECELL, _CDTABLEEND, _CDOLEBEGIN,
  _CDOLEEND, _CDHOTSPOTBEGIN, _CDHOTSPOTEND, _CDBUTTON,
};

// The stored size of one value of type; 0 for a type the layer does not know.
WORD ODSLength(WORD type);
// Reads n values of type from *src into out (an array of the type's struct) and
// advances *src past them. The caller has checked that n * ODSLength(type)
// bytes are there; an unknown type reads nothing.
void ODSReadMemory(const void** src, WORD type, void* out, WORD n);
// Writes n values of type from in to *dst and advances *dst past them.
void ODSWriteMemory(void** dst, WORD type, const void* in, WORD n);

}  // namespace tqnotes
