// GetRTFData: one rich-text item of a note as an RTF document. The item's
// records go to a CD file in the conversion's work directory and are walked
// once for table layouts and once for the body; attachments are extracted
// into the caller's directory and listed in the file table; pictures,
// objects and doclinks are written as RTF pictures, objects and web
// addresses. All output passes through one 4096-byte buffer; a write the
// caller refuses fails the conversion.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "drivers/notes/richtext/bitmap_codec.h"
#include "drivers/notes/richtext/picture_decode.h"
#include "drivers/notes/richtext/cd_bytes.h"
#include "drivers/notes/richtext/compound_file.h"
#include "drivers/notes/richtext/note_access.h"
#include "drivers/notes/richtext/nsfrtf.h"
#include "drivers/notes/richtext/palette.h"
#include "drivers/notes/richtext/rtf_chars.h"
#include "drivers/notes/richtext/work_files.h"
#include "platform/notes/lmbcs.h"

namespace nsfrtf {

using namespace tqnotes;

namespace {

// The most bytes passed to the caller's write function in one call.
constexpr size_t kPieceMax = 4095;
constexpr size_t kMaxPicture = size_t(256) << 20;  // decoded bytes of one bitmap

// The defaults also serve a paragraph whose id has no definition in pabs.
struct Paragraph {
  WORD justify = 2, spacing = 0, flags = 0;
};

// The CD records of every rich-text item of that name, in item order, each
// piece padded to an even length as the file form did: ERR_ITEM_NOT_FOUND
// when there is none, the walk's status for malformed records.
STATUS ItemRecords(NOTEHANDLE note, const std::string& name, std::string* out) {
  out->clear();
  BLOCKID itemBlock, valueBlock;
  WORD type = 0;
  DWORD length = 0;
  STATUS s = NSFItemInfo(note, name.c_str(), WORD(name.size()), &itemBlock, &type, &valueBlock, &length);
  bool found = false;
  while (s == NOERROR) {
    // Each value is copied without its leading type word and unlocked before it is walked, so a
    // return on malformed records leaves nothing locked. Every piece is walked alone, which means
    // that a record may not run from one item into the next.
    if (type == TYPE_COMPOSITE && length >= 2) {
      const char* p = static_cast<const char*>(OSLockBlock(valueBlock));
      if (!p) return ERR_INVALID_HANDLE;
      std::string piece(p + 2, length - 2);
      OSUnlockBlock(valueBlock);
      STATUS walk = EnumCompositeRecords(reinterpret_cast<const BYTE*>(piece.data()), DWORD(piece.size()),
                                         [](const BYTE*, WORD, DWORD, void*) -> STATUS { return NOERROR; }, nullptr);
      if (walk) return walk;
      *out += piece;
      // Keeps the next piece at an even offset: after 7 bytes a NUL is added and the next piece
      // starts at 8.
      if (out->size() & 1) out->push_back('\0');
      found = true;
    }
    s = NSFItemInfoNext(note, itemBlock, name.c_str(), WORD(name.size()), &itemBlock, &type, &valueBlock, &length);
  }
  // Items of the right name but another type do not count, so a plain text item ends up as not
  // found.
  return found ? STATUS(NOERROR) : STATUS(ERR_ITEM_NOT_FOUND);
}

// The state of one conversion. Run drives it: Layout collects the cell widths, then Walk hands
// each record to Record, which passes it to the method for its kind. Those methods write through
// Emit and report trouble by setting failure or refused, which Record turns into a status after
// each record. Since tables, pictures and objects each span several records, the fields below
// carry what has been opened and still has to be closed.
struct Writer {
  NOTEHANDLE note = 0;
  std::string item;  // LMBCS, NUL-free
  std::string dir;
  RTFWriteProc write = nullptr;
  void* context = nullptr;
  RTFErrorRecord* error = nullptr;
  WorkDir work;

  std::string out;
  // Stays set once the caller has taken less than it was offered; from then on Emit and Flush
  // write nothing more.
  bool refused = false;

  std::vector<NoteFace> faces;
  std::map<WORD, Paragraph> pabs;
  // The style last referred to by the records and the one last written. Setting writtenPab to 0
  // makes the next text state its paragraph again.
  WORD currentPab = 1, writtenPab = 0;
  // A font value that stands for "none written yet", so that the next text run states its font.
  DWORD lastFont = 0xFFFFFFFF;
  bool paragraphStarted = false;
  bool wordOpen = false;  // the output ends in a control word that text must not run into

  // Tables: cell widths of each row of each table, found in a first walk.
  std::vector<std::map<int, std::vector<int>>> tableRows;
  // tableIndex counts outermost tables in the order in which Layout stored their widths. tableRow
  // is the row being written, -1 before the first cell.
  int tableIndex = -1, tableDepth = 0, tableRow = -1;
  // skipNextParagraph is set where a paragraph has already begun without a paragraph record, in a
  // new cell or after a table; the next such record then writes no \par.
  bool cellOpen = false, skipNextParagraph = false;

  // Pictures.
  bool graphicPending = false, bitmapActive = false, metaActive = false;
  int goalW = 0, goalH = 0;
  bool haveGoal = false;
  // The counts announced by the bitmap header and the segments seen so far; together they tell
  // when the picture is complete and can be written.
  DWORD bmWidth = 0, bmHeight = 0, bmBpp = 0, bmSegments = 0, bmColours = 0, bmPatterns = 0, bmSeen = 0;
  std::string bmData, bmColourTable, bmPatternTable;
  bool bmSegmentsDone = false;
  DWORD metaSegments = 0;

  bool hotspotSkip = false;
  int objectDepth = 0;
  // Set by the picture and object methods, which return nothing themselves; Record returns it and
  // so ends the walk.
  STATUS failure = 0;

  // ---- output
  void Flush() {
    // Sends the buffer in pieces of at most kPieceMax bytes. Only the accepted count matters, the
    // function's return value is not looked at: fewer bytes than offered is a refusal. The buffer
    // is emptied in either case.
    size_t at = 0;
    while (!refused && at < out.size()) {
      WORD n = WORD(std::min(kPieceMax, out.size() - at));
      WORD accepted = 0;
      write(out.data() + at, n, &accepted, context);
      if (accepted < n) refused = true;
      at += n;
    }
    out.clear();
  }
  // Collects output and sends only whole pieces: with 10000 bytes waiting, 8190 go out as two
  // pieces of 4095 and 1810 stay. The last part is sent by the Flush at the end of Run.
  void Emit(const std::string& s) {
    if (refused) return;
    out += s;
    if (out.size() >= kPieceMax) {
      size_t whole = out.size() - out.size() % kPieceMax;
      std::string rest = out.substr(whole);
      out.resize(whole);
      Flush();
      out = std::move(rest);
    }
  }
  // Emits a text whose one "%ld" is the number.
  void Emitf(const char* text, long a) {
    // The text must contain "%ld"; its position is used unchecked, and only the first one is
    // replaced.
    std::string t = text;
    size_t at = t.find("%ld");
    Emit(t.substr(0, at) + std::to_string(a) + t.substr(at + 3));
  }

  // ---- fonts and paragraphs
  int RtfFontOf(int face) const {
    // Face ids below 5 are kept as RTF font numbers. Others are numbered from 5 by their place in
    // the font table, just as FontTable lists them: the third face is \f7. An id that is not in
    // the table becomes font 0.
    if (face < 5) return face;
    for (size_t k = 0; k < faces.size(); ++k)
      if (faces[k].id == face) return 5 + int(k);
    return 0;
  }

  // States the paragraph's properties from scratch, as \pard drops those of the paragraph before.
  // The face is needed only for the number or bullet of a list. When a paragraph is flagged both
  // numbered and bulleted, numbered wins.
  void ParagraphWords(int face = 0) {
    auto it = pabs.find(currentPab);
    Paragraph p = it == pabs.end() ? Paragraph{} : it->second;
    if (p.flags & PAB_NUMBERED) {
      // A numbered list: readers count the paragraphs that carry the group.
      Emitf("\\pard\\li720\\fi-720{\\*\\pn\\pnlvlbody\\pndec\\pnstart1\\pnf%ld\\pnindent720{\\pntxta .}}",
            RtfFontOf(face));
    } else if (p.flags & PAB_BULLET) {
      Emitf("\\pard\\li720\\fi-720{\\*\\pn\\pnlvlblt\\pnf%ld\\pnindent720{\\pntxtb\\'B7}}", RtfFontOf(face));
    } else {
      Emit("\\pard");
    }
    // Needed again after every \pard, which also takes the paragraph out of the table.
    if (tableDepth == 1 && cellOpen) Emit("\\intbl");
    if (p.justify == 1) Emit("\\qr");
    else if (p.justify == 2) Emit("\\ql");
    else if (p.justify == 3) Emit("\\qc");
    // With \slmult1 the value counts in 240ths of a line, so 370 is about one and a half lines and
    // 500 about two.
    if (p.spacing == 1) Emit("\\sl370\\slmult1");
    else if (p.spacing == 2) Emit("\\sl500\\slmult1");
    writtenPab = currentPab;
    lastFont = 0xFFFFFFFF;  // a new paragraph states its font again
    wordOpen = true;
  }

  // Unpacks the font's four bytes, lowest first: face, attributes, colour, size. \plain clears
  // what the run before had set, so only attributes that are on need writing. RTF counts sizes in
  // half points: 10 becomes \fs20.
  void FontWords(DWORD font) {
    int face = int(font & 0xFF), attr = int(font >> 8 & 0xFF), colour = int(font >> 16 & 0xFF),
        size = int(font >> 24 & 0xFF);
    Emit("\\plain");
    Emitf("\\f%ld", RtfFontOf(face));
    Emitf("\\fs%ld", size * 2);
    if (attr & 1) Emit("\\b");
    if (attr & 2) Emit("\\i");
    if (attr & 4) Emit("\\ul");
    if (attr & 8) Emit("\\strike");
    // Indexes beyond the palette name no colour.
    if (colour != 0 && colour < kPaletteSize) Emitf("\\cf%ld", colour);
    wordOpen = true;
  }

  // Writes paragraph and font words only when they differ from the last ones written. The
  // paragraph check has to come first, because ParagraphWords resets lastFont and so makes the
  // font follow it.
  void Text(const RecordView& v) {
    if (v.size < 8) return;
    DWORD font = v.D(4);
    if (currentPab != writtenPab) ParagraphWords(int(font & 0xFF));
    if (font != lastFont) FontWords(font);
    // Ends the control word before the text. Without the space, \fs20 followed by the text "5"
    // would read as \fs205; a reader drops the space itself.
    if (wordOpen) Emit(" ");
    wordOpen = false;
    std::string text = LmbcsToUtf8(v.Bytes(8, v.size - 8));
    std::string rtf;
    AppendRtfText(rtf, text);
    Emit(rtf);
    lastFont = font;
  }

  // ---- tables
  void TableCell(const RecordView& v) {
    // Cells of nested tables start nothing of their own; their text runs on inside the outer cell.
    if (tableDepth != 1) return;
    int row = v.B(2);
    // A cell has no end record, so the next cell or the end of the table closes it. The same holds
    // for a row, which closes when the row number changes.
    if (cellOpen) Emit("\\cell ");
    if (row != tableRow) {
      if (tableRow >= 0) Emit("\\row ");
      Emit("\\trowd");
      int edge = 0;
      if (tableIndex >= 0 && size_t(tableIndex) < tableRows.size()) {
        auto it = tableRows[size_t(tableIndex)].find(row);
        if (it != tableRows[size_t(tableIndex)].end())
          for (int w : it->second) {
            // \cellx wants the right edge, not the width, so the widths are summed. A width that
            // is not positive counts as 1440 twips, one inch: widths 1000, 0 and 500 give edges
            // 1000, 2440 and 2940.
            edge += w > 0 ? w : 1440;
            Emitf("\\cellx%ld", edge);
          }
      }
      tableRow = row;
    }
    cellOpen = true;
    skipNextParagraph = true;
    writtenPab = 0;
    // Comes after cellOpen is set, since ParagraphWords writes \intbl only in an open cell.
    ParagraphWords();
  }
  void TableEnd() {
    // Must run while tableDepth is still 1, so Record lowers the depth after this call and Run
    // sets it to 1 before closing an unfinished table. The last cell and row are closed here
    // because no further cell does it.
    if (tableDepth != 1) return;
    if (cellOpen) Emit("\\cell ");
    if (tableRow >= 0) Emit("\\row ");
    Emit("\\pard ");
    cellOpen = false;
    tableRow = -1;
    writtenPab = 0;
    skipNextParagraph = true;  // the paragraph after a table continues there
  }

  // ---- doclinks
  void DocLink(const RecordView& v, bool exported) {
    // Both record kinds fill the same NOTELINK. The exported one carries the ids itself; the other
    // holds only an index into the note's "$Links" item. Links that are too short or cannot be
    // resolved write nothing and do not fail the conversion.
    NOTELINK link{};
    size_t textAt;
    if (exported) {
      if (v.size < 44) return;
      link.Replica.Innards[0] = v.D(4);
      link.Replica.Innards[1] = v.D(8);
      link.View.File.Innards[0] = v.D(12); link.View.File.Innards[1] = v.D(16);
      link.View.Note.Innards[0] = v.D(20); link.View.Note.Innards[1] = v.D(24);
      link.Note.File.Innards[0] = v.D(28); link.Note.File.Innards[1] = v.D(32);
      link.Note.Note.Innards[0] = v.D(36); link.Note.Note.Innards[1] = v.D(40);
      textAt = 44;
    } else {
      if (v.size < 6) return;
      WORD index = v.W(4);
      BLOCKID value{};
      DWORD len = 0;
      WORD type = 0;
      if (NSFItemInfo(note, "$Links", 6, nullptr, &type, &value, &len) || type != TYPE_NOTELINK_LIST || len < 2)
        return;
      const BYTE* p = static_cast<const BYTE*>(OSLockBlock(value));
      if (!p) return;
      RecordView list{p + 2, len - 2};
      // The list is a count word followed by entries of 40 bytes. Index 1 lies at 42 to 81, so it
      // needs a count of at least 2 and 82 bytes.
      bool ok = index < list.W(0) && 2 + (size_t(index) + 1) * 40 <= list.size;
      if (ok) {
        size_t at = 2 + size_t(index) * 40;
        DWORD f[10];
        // The ten DWORDs of an entry are two for the replica, four for the view and four for the
        // note.
        for (int k = 0; k < 10; ++k) f[k] = list.D(at + 4 * size_t(k));
        link.Replica = {{f[0], f[1]}};
        link.View = {{{f[2], f[3]}}, {{f[4], f[5]}}};
        link.Note = {{{f[6], f[7]}}, {{f[8], f[9]}}};
      }
      OSUnlockBlock(value);
      // Checked only after the unlock, so that a bad index does not leave the item locked.
      if (!ok) return;
      textAt = 6;
    }
    // The display comment, then an optional server hint.
    std::string rest = textAt < v.size ? v.Bytes(textAt, v.size - textAt) : std::string();
    // Without a NUL after the comment there is no hint, and LinkAddress searches the known
    // servers.
    size_t nul = rest.find('\0');
    std::string hint;
    if (nul != std::string::npos) {
      std::string after = rest.substr(nul + 1);
      hint = LmbcsToUtf8(after.substr(0, after.find('\0')));
    }
    std::string address = LinkAddress(link, hint);
    // A link whose database cannot be found is left out; the rest of the item stays.
    if (!address.empty()) Emit(address);
  }

  // The database of the replica: on the hinted server, else on the first
  // known server that has it, else locally ("localhost"). Empty when none.
  bool Locate(const std::string& server, const TIMEDATE& replica, std::string* path) {
    // An empty server gives an empty path, which means the local data directory; otherwise "!!"
    // separates the server from the path.
    std::string dirPath = server.empty() ? "" : Utf8ToLmbcs(server) + "!!";
    DBHANDLE dir = 0;
    if (NSFDbOpen(dirPath.c_str(), &dir)) return false;
    char buf[512] = {};
    STATUS s = NSFDbLocateByReplicaID(dir, &replica, buf, sizeof buf - 1);
    NSFDbClose(dir);
    if (s) return false;
    DBHANDLE db = 0;
    std::string full = dirPath + buf;
    // Finding the path is not enough: the database is opened once, so that one which cannot be
    // reached counts as not found.
    if (NSFDbOpen(full.c_str(), &db)) return false;
    NSFDbClose(db);
    *path = LmbcsToUtf8(buf);
    return true;
  }

  std::string LinkAddress(const NOTELINK& link, const std::string& hint) {
    std::string server, path;
    if (!hint.empty()) {
      // A hinted server is the only one tried; if the database is not there, the link is dropped
      // without a search elsewhere.
      if (!Locate(hint, link.Replica, &path)) return {};
      server = hint;
    } else {
      DHANDLE list = 0;
      bool found = false;
      if (!NSGetServerList(nullptr, &list)) {
        const void* p = OSLockObject(list);
        WORD n = p ? ListGetNumEntries(p, FALSE) : 0;
        // Stops at the first server that has the replica, so the order of the list decides between
        // several copies. An entry that cannot be read is passed over.
        for (WORD k = 0; k < n && !found; ++k) {
          char* text = nullptr;
          WORD len = 0;
          if (ListGetText(p, FALSE, k, &text, &len)) continue;
          std::string name = LmbcsToUtf8(std::string(text, len));
          if (Locate(name, link.Replica, &path)) { server = name; found = true; }
        }
        if (p) OSUnlockObject(list);
        OSMemFree(list);
      }
      if (!found) {
        if (!Locate("", link.Replica, &path)) return {};
        server = "localhost";
      }
    }
    // Without an HTTP host in the address book, the first part of the abbreviated server name
    // serves as host: "CN=Srv1/O=Acme" becomes "Srv1". "localhost" is not looked up and passes
    // through the same way.
    std::string host = server == "localhost" ? std::string() : HttpHostOfServer(server);
    if (host.empty()) {
      char abbr[256] = {};
      WORD len = 0;
      std::string l = Utf8ToLmbcs(server);
      std::string name = DNAbbreviate(0, nullptr, l.c_str(), abbr, sizeof abbr - 1, &len) ? server
                                                                                          : LmbcsToUtf8(abbr);
      host = name.substr(0, name.find('/'));
    }
    std::string web;
    // Turns the file path into a URL path: "mail\my file.nsf" becomes "mail/my%20file.nsf". The
    // percent sign is escaped too, so that it is not read as the start of an escape.
    for (char c : path) {
      if (c == '\\') web.push_back('/');
      else if (c == ' ') web += "%20";
      else if (c == '%') web += "%25";
      else web.push_back(c);
    }
    // The spaces at both ends keep the address apart from the text around it.
    std::string address = " http://" + host + "/" + web + "/" + UnidText(link.View) + "/" + UnidText(link.Note) +
                          "?OpenDocument ";
    std::string rtf;
    AppendRtfText(rtf, address);
    return rtf;
  }

  // ---- pictures
  void ResetPicture() {
    bitmapActive = metaActive = false;
    bmData.clear();
    bmColourTable.clear();
    bmPatternTable.clear();
    bmSeen = 0;
    bmSegmentsDone = false;
  }

  // Starts a bitmap by storing what the following records must deliver; no output is written
  // before all of them have arrived.
  void BitmapHeader(const RecordView& v) {
    ResetPicture();
    bmWidth = v.W(22);
    bmHeight = v.W(24);
    bmBpp = v.W(26);
    bmSegments = v.W(32);
    bmColours = v.W(34);
    bmPatterns = v.W(36);
    if (v.bad || bmWidth == 0 || bmHeight == 0 || bmWidth > 32768 || bmHeight > 32768) {
      failure = ERR_INVALID_ITEM;
      return;
    }
    // 1- and 8-bit bitmaps keep their depth; 16-bit ones become 24-bit
    // pictures; others are passed over.
    bitmapActive = bmBpp == 1 || bmBpp == 8 || bmBpp == 16;
    // Clearing graphicPending makes Record ignore the segments and tables that belong to an
    // unsupported depth.
    if (!bitmapActive) graphicPending = false;
  }

  void BitmapSegment(const RecordView& v) {
    if (!bitmapActive || bmSegmentsDone) return;
    WORD size = v.W(16);
    // The data start at offset 18, so the size must fit in what is left of the record. The total
    // over all segments is limited as well, since the header may announce many.
    if (v.bad || size_t(size) + 18 > v.size) { failure = ERR_INVALID_ITEM; return; }
    bmData.append(reinterpret_cast<const char*>(v.data + 18), size);
    if (bmData.size() > kMaxPicture) { failure = ERR_INVALID_ITEM; return; }
    // Segments come first, then the colour table, then the pattern table. The bitmap is written by
    // whichever announced record is last; with no tables announced, that is the last segment.
    if (++bmSeen >= bmSegments) {
      bmSegmentsDone = true;
      if (bmColours == 0 && bmPatterns == 0) WriteBitmap();
    }
  }

  void ColourTable(const RecordView& v) {
    if (!bitmapActive || !bmSegmentsDone) return;
    // 768 bytes are 256 colours of three bytes, all that an 8-bit pixel can name.
    size_t n = std::min<size_t>(768, v.size > 6 ? v.size - 6 : 0);
    bmColourTable = v.Bytes(6, n);
    if (bmPatterns == 0) WriteBitmap();
  }

  void PatternTable(const RecordView& v) {
    if (!bitmapActive || !bmSegmentsDone) return;
    bmPatternTable = v.size > 6 ? v.Bytes(6, v.size - 6) : std::string();
    WriteBitmap();
  }

  // Decodes the collected segments and writes them as one \dibitmap group. Called once all
  // announced records are in; it ends by resetting the picture, so later stray records are
  // ignored.
  void WriteBitmap() {
    const WORD outBpp = bmBpp == 16 ? 24 : WORD(bmBpp);
    size_t inRow = NotesStride(bmWidth, bmBpp), outRow = DibStride(bmWidth, outBpp);
    // Checked before decoding, because the header alone sets this size: 32768 by 32768 pixels at 8
    // bits would be 1 GiB, four times the limit.
    if (inRow * bmHeight > kMaxPicture) {  // more than any picture here decodes to
      failure = ERR_INVALID_ITEM;
      return;
    }
    std::string pixels;
    if (!DecodeBitmapData(bmData, bmPatternTable, inRow * bmHeight, &pixels) || pixels.size() < inRow * bmHeight) {
      failure = ERR_INVALID_ITEM;
      return;
    }
    DibHeader h;
    h.width = int32_t(bmWidth);
    h.height = int32_t(bmHeight);
    h.bpp = outBpp;
    std::string palette;
    uint8_t pad = 0;
    if (bmBpp == 16) {
      h.colours = 0;  // true colour: no palette
    } else if (bmBpp == 1) {
      h.colours = 2;
      // The length has to be given, as the entries contain NUL bytes: index 0 is black, index 1 is
      // white.
      palette = std::string("\x00\x00\x00\x00\xFF\xFF\xFF\x00", 8);
    } else {
      size_t count = std::min<size_t>(bmColours ? bmColours : 256, 256);
      h.colours = DWORD(count);
      pad = 0xFF;
      bool padFound = false;
      for (size_t k = 0; k < count; ++k) {
        uint8_t r = 0, g = 0, b = 0;
        // Colour k takes bytes 3k to 3k+2, so entry 2 needs a table of at least 9 bytes. Entries
        // beyond the end of a short table become black.
        if (3 * k + 2 < bmColourTable.size()) {
          r = uint8_t(bmColourTable[3 * k]);
          g = uint8_t(bmColourTable[3 * k + 1]);
          b = uint8_t(bmColourTable[3 * k + 2]);
        } else if (bmColourTable.empty()) {
          r = g = b = uint8_t(k);  // no colour table: a grey ramp
        }
        // Palette entries of a DIB are stored as blue, green, red and a zero byte, the reverse of
        // the table's order.
        palette.push_back(char(b));
        palette.push_back(char(g));
        palette.push_back(char(r));
        palette.push_back('\0');
        // Remembers the first white entry; the unused bytes at the end of 8-bit rows are filled
        // with it.
        if (!padFound && r == 255 && g == 255 && b == 255) { pad = uint8_t(k); padFound = true; }
      }
    }
    Emit("{\\pict\\dibitmap0");
    Emitf("\\picw%ld", long(bmWidth));
    Emitf("\\pich%ld", long(bmHeight));
    Emitf("\\wbmbitspixel%ld\\wbmplanes1", long(outBpp));
    Emitf("\\wbmwidthbytes%ld", long(outRow));
    // The goal size is used up by this picture, so that a later one without its own does not
    // inherit it.
    if (haveGoal) {
      Emitf("\\picwgoal%ld", goalW);
      Emitf("\\pichgoal%ld", goalH);
      haveGoal = false;
    }
    Emit(" ");
    std::string hex;
    std::string hdr = DibHeaderBytes(h, DWORD(outRow * bmHeight));
    AppendHex(hex, hdr.data(), hdr.size());
    AppendHex(hex, palette.data(), palette.size());
    Emit(hex);
    // Rows bottom-up, each padded to whole DWORDs.
    std::string row(outRow, char(bmBpp == 8 ? pad : 0));
    // The test lowers r before the body runs, so the rows go from bmHeight - 1 down to 0 without
    // the unsigned counter being used below zero.
    for (DWORD r = bmHeight; r-- > 0;) {
      const char* in = pixels.data() + size_t(r) * inRow;
      if (bmBpp == 16) {
        for (DWORD x = 0; x < bmWidth; ++x) {
          uint8_t red, green, blue;
          Rgb16(uint16_t(uint8_t(in[2 * x]) | uint8_t(in[2 * x + 1]) << 8), &red, &green, &blue);
          // 24-bit pixels of a DIB are stored blue first.
          row[3 * x] = char(blue);
          row[3 * x + 1] = char(green);
          row[3 * x + 2] = char(red);
        }
      } else {
        // Copies only the bytes of the source row; the padding behind them keeps the fill set
        // above for every row.
        std::memcpy(row.data(), in, inRow);
      }
      hex.clear();
      AppendHex(hex, row.data(), row.size());
      Emit(hex);
    }
    Emit("}");
    ResetPicture();
    graphicPending = false;
  }

  // Unlike a bitmap, a metafile is written as it comes: the group is opened here, MetaSegment adds
  // the hex digits and the last segment closes it.
  void MetaHeader(const RecordView& v) {
    ResetPicture();
    char buf[160];
    std::snprintf(buf, sizeof buf, " {\\pict\\wmetafile%d\\picw%d\\pich%d\\picwgoal%d\\pichgoal%d ", int(v.W(6)),
                  int(SWORD(v.W(8))), int(SWORD(v.W(10))), int(SWORD(v.W(12))), int(SWORD(v.W(14))));
    metaSegments = v.W(20);
    if (v.bad) { failure = ERR_INVALID_ITEM; return; }
    Emit(buf);
    metaActive = true;
    // With no segments announced the group is closed at once; the countdown in MetaSegment would
    // wrap below zero.
    if (metaSegments == 0) { Emit("}"); metaActive = false; graphicPending = false; }
  }

  void MetaSegment(const RecordView& v) {
    if (!metaActive) return;
    WORD size = v.W(6);
    if (v.bad || size_t(size) + 10 > v.size) { failure = ERR_INVALID_ITEM; return; }
    std::string hex;
    AppendHex(hex, v.data + 10, size);
    Emit(hex);
    if (--metaSegments == 0) {
      Emit("}");
      metaActive = false;
      graphicPending = false;
    }
  }

  // ---- OLE objects
  void OleBegin(const RecordView& v) {
    DWORD flags = v.D(6);
    WORD attLen = v.W(12), classLen = v.W(14), templLen = v.W(16);
    // The three names follow the 18 fixed bytes one after the other, so their lengths are checked
    // together before any is read.
    if (v.bad || size_t(18) + attLen + classLen + templLen > v.size) { failure = ERR_INVALID_ITEM; return; }
    std::string attName = LmbcsToUtf8(v.Bytes(18, attLen));
    std::string className = LmbcsToUtf8(v.Bytes(18 + size_t(attLen), classLen));
    Emit("{\\object\\objemb");
    if (flags & 2) Emit("\\objlink");
    if (flags & 4) Emit("\\objautlink");
    if (flags & 0x40) Emit("\\objupdate");
    if (!className.empty()) {
      std::string rtf;
      AppendRtfText(rtf, className);
      Emit("{\\*\\objclass " + rtf + "}");
    }
    Emit("{\\*\\objdata ");
    auto upper = [](std::string s) {
      for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
      return s;
    };
    for (const auto& a : ListAttachments(note)) {
      // Names are compared without regard to case, and the search ends at the first match. Without
      // a match the data group stays empty.
      if (upper(a.name) != upper(attName)) continue;
      std::string bytes;
      if (STATUS s = ExtractToMemory(a.item, &bytes)) { failure = s; return; }
      // One host type holds the object data themselves, written as they are; the other holds a
      // table of parts that must first be joined.
      if (a.host == 0x0500) {
        EmitHex(bytes);
      } else if (a.host == 0x0600) {
        if (STATUS s = WriteStorageObject(bytes)) { failure = s; return; }
      }
      break;
    }
    Emit("}{\\result ");
    ++objectDepth;
  }

  // Converts 4096 bytes at a time, so that the hex text, twice as long as the data, is never held
  // as a whole.
  void EmitHex(const std::string& bytes) {
    std::string hex;
    for (size_t at = 0; at < bytes.size(); at += 4096) {
      hex.clear();
      AppendHex(hex, bytes.data() + at, std::min<size_t>(4096, bytes.size() - at));
      Emit(hex);
    }
  }

  // Goes through a temporary file, as the attachment call writes to a path. The file is removed
  // whether or not it could be read; more than 1 GiB counts as a failure.
  STATUS ExtractToMemory(BLOCKID item, std::string* bytes) {
    if (!work.Ensure()) return RTF_ERR_FILE;
    std::string path = work.NewPath("object");
    if (STATUS s = NSFNoteExtractFile(note, item, Utf8ToLmbcs(path).c_str(), nullptr)) return s;
    bool ok = ReadWholeFile(path, bytes, size_t(1) << 30);
    ::unlink(path.c_str());
    return ok ? STATUS(NOERROR) : STATUS(RTF_ERR_FILE);
  }

  // A table of parts: a 32-byte header, then 10-byte names of the attachments
  // that joined in order make one compound file.
  STATUS WriteStorageObject(const std::string& table) {
    if (table.size() < 32) return RTF_ERR_OLE;
    std::vector<NoteAttachment> all = ListAttachments(note);
    std::string joined;
    for (size_t at = 32; at + 10 <= table.size(); at += 10) {
      // The conversion stops at the first NUL, so a name shorter than 10 bytes loses its filling.
      std::string name = LmbcsToUtf8(table.substr(at, 10).c_str());
      const NoteAttachment* part = nullptr;
      // The loop runs on after a match, so of several attachments with the same name the last is
      // taken. A part that is not found fails the object.
      for (const auto& a : all)
        if (a.name == name) part = &a;
      if (!part) return RTF_ERR_OLE;
      std::string bytes;
      if (STATUS s = ExtractToMemory(part->item, &bytes)) return s;
      joined += bytes;
      if (joined.size() > (size_t(1) << 30)) return RTF_ERR_OLE;
    }
    CfbFile file;
    if (file.Open(std::move(joined)) != CfbError::kOk) return RTF_ERR_OLE;
    // The root becomes an object of its own only if it has a class; its sub-storages are looked at
    // either way.
    if (!file.Root().ClsidIsNull()) EmitHex(Ole1EmbeddedObject(ProgIdOf(file, 0), file.Bytes()));
    size_t budget = size_t(256) << 20;  // nested storages are copied once per level
    return SubStorageObjects(file, 0, 0, &budget);
  }

  // Every sub-storage with a class of its own follows as an OLE 1 object
  // whose native data are a compound file of that storage alone, depth first.
  STATUS SubStorageObjects(const CfbFile& file, int storage, int depth, size_t* budget) {
    // Bounds the recursion. The shared budget bounds the output: a storage inside another is
    // copied once with its parent and once more alone, so the total can grow well beyond the
    // file's size.
    if (depth > 32) return RTF_ERR_OLE;
    for (int child : file.Entries()[size_t(storage)].children) {
      const CfbEntry& e = file.Entries()[size_t(child)];
      if (e.type != 1) continue;
      if (!e.ClsidIsNull()) {
        CfbNode tree;
        std::string bytes;
        if (StorageTree(file, child, &tree) != CfbError::kOk || !WriteCompoundFile(tree, &bytes)) return RTF_ERR_OLE;
        if (bytes.size() > *budget) return RTF_ERR_OLE;
        *budget -= bytes.size();
        EmitHex(Ole1EmbeddedObject(ProgIdOf(file, child), bytes));
      }
      if (STATUS s = SubStorageObjects(file, child, depth + 1, budget)) return s;
    }
    return NOERROR;
  }

  // ---- the record walk
  STATUS Record(const BYTE* rec, WORD sig, DWORD len) {
    RecordView v{rec, len};
    // Inside a skipped hotspot everything is dropped until an end record arrives.
    if (hotspotSkip && sig != SIG_HOTSPOTEND) return NOERROR;
    switch (sig) {
      case SIG_PARAGRAPH:
        // RTF ends paragraphs where the records begin them, so the first paragraph record writes
        // nothing and each later one ends the paragraph before it.
        if (skipNextParagraph || !paragraphStarted) {
          skipNextParagraph = false;
          paragraphStarted = true;
        } else {
          Emit("\\par ");
        }
        break;
      case SIG_PABREFERENCE:
        currentPab = v.W(2);
        break;
      case SIG_PABDEFINITION: {
        Paragraph p;
        p.justify = v.W(PAB_JUSTIFY);
        p.spacing = v.W(PAB_SPACING);
        p.flags = v.W(PAB_FLAGS);
        if (!v.bad) pabs[v.W(PAB_ID)] = p;
        break;
      }
      case SIG_TEXT:
        paragraphStarted = true;
        // Text uses up the paragraph already begun, so the next paragraph record is a real break
        // again.
        skipNextParagraph = false;
        Text(v);
        break;
      case SIG_TABLEBEGIN:
        // Nested tables only raise the depth, which lets their end records be told from that of
        // the outer table.
        if (++tableDepth == 1) {
          ++tableIndex;
          tableRow = -1;
          cellOpen = false;
          // Text before the table ends its paragraph; the table's rows follow.
          if (paragraphStarted && !skipNextParagraph) Emit("\\par ");
          wordOpen = false;
        }
        break;
      case SIG_TABLECELL: TableCell(v); break;
      case SIG_TABLEEND:
        TableEnd();
        if (tableDepth > 0) --tableDepth;
        break;
      case SIG_LINK: DocLink(v, false); break;
      case SIG_LINKEXPORT: DocLink(v, true); break;
      case SIG_GRAPHIC:
        // The goal size is taken over only if the record's flag is set; WriteBitmap omits the goal
        // words without it.
        if (v.B(22)) {
          goalW = SWORD(v.W(6));
          goalH = SWORD(v.W(8));
          haveGoal = true;
        }
        // Picture records count only after a graphic record; Record ignores them otherwise.
        graphicPending = true;
        ResetPicture();
        break;
      case SIG_BITMAPHEADER: if (graphicPending) BitmapHeader(v); break;
      case SIG_BITMAPSEGMENT: if (graphicPending) BitmapSegment(v); break;
      case SIG_COLORTABLE: if (graphicPending) ColourTable(v); break;
      case SIG_PATTERNTABLE: if (graphicPending) PatternTable(v); break;
      case SIG_METAHEADER: if (graphicPending) MetaHeader(v); break;
      case SIG_METASEG: if (graphicPending) MetaSegment(v); break;
      case SIG_OLEBEGIN: OleBegin(v); break;
      case SIG_OLEEND:
        // Closes the result group and the object group that OleBegin left open. An end record
        // without a beginning is ignored, as its braces would close the document.
        if (objectDepth > 0) { Emit("}}"); --objectDepth; }
        break;
      case SIG_HOTSPOTBEGIN:
      case SIG_HOTSPOTBEGIN_EXT:
        if (v.W(4) == 4) hotspotSkip = true;
        break;
      case SIG_HOTSPOTEND: hotspotSkip = false; break;
      default: break;
    }
    if (failure) return failure;
    return refused ? STATUS(RTF_ERR_FILE) : STATUS(NOERROR);
  }

  static STATUS Walk(const BYTE* rec, WORD sig, DWORD len, void* ctx) {
    return static_cast<Writer*>(ctx)->Record(rec, sig, len);
  }

  // First walk: the cell widths of every row of every (outermost) table.
  static STATUS Layout(const BYTE* rec, WORD sig, DWORD len, void* ctx) {
    // A pass of its own is needed because \trowd must list all cell edges before the content of
    // the first cell. Only outermost cells are stored, and only while a table is open, so back()
    // has an element.
    auto* w = static_cast<Writer*>(ctx);
    RecordView v{rec, len};
    if (sig == SIG_TABLEBEGIN && ++w->tableDepth == 1) w->tableRows.emplace_back();
    if (sig == SIG_TABLEEND && w->tableDepth > 0) --w->tableDepth;
    if (sig == SIG_TABLECELL && w->tableDepth == 1) w->tableRows.back()[v.B(2)].push_back(SWORD(v.W(8)));
    return NOERROR;
  }

  // ---- the frame
  void FontTable() {
    Emit("{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}{\\f1\\fswiss Helv;}"
         "{\\f4\\fmodern Courier;}");
    static const char* kFamilies[] = {"fnil", "froman", "fswiss", "fmodern", "fscript", "fdecor"};
    for (size_t k = 0; k < faces.size(); ++k) {
      // The upper four bits of the family select the name: 0x22 gives 2, fswiss, with pitch 2.
      // Values from 96 would index past the six names and become fnil.
      int fam = faces[k].family < 96 ? faces[k].family >> 4 : 0;
      int pitch = faces[k].family & 3;
      if (pitch == 3) pitch = 0;
      char buf[64];
      std::snprintf(buf, sizeof buf, "{\\f%d\\%s\\fprq%d ", int(5 + k), kFamilies[fam], pitch);
      std::string name;
      AppendRtfText(name, faces[k].name);
      Emit(buf + name + ";}");
    }
    Emit("}{\\colortbl");
    for (int k = 0; k < kPaletteSize; ++k) {
      char buf[48];
      const Rgb& c = NotesColour(k);
      std::snprintf(buf, sizeof buf, "\\red%d\\green%d\\blue%d;", c.r, c.g, c.b);
      Emit(buf);
    }
    Emit("}");
  }

  // Extracts the ordinary file attachments into the caller's directory under
  // their base names (numbered when taken) and lists them in the file table.
  STATUS FileTable(RTFPathTable* paths, RTFWORD* count) {
    // Extracts at once rather than only listing, since the table has to name the path each file
    // really got.
    Emit("{\\*\\filetbl ");
    DWORD recorded = 0;
    int fid = 0;
    bool registered = false;
    for (const auto& a : ListAttachments(note)) {
      if (a.host != 0) continue;
      std::string base = SafeBaseName(a.name);
      if (base.empty()) base = "ATTACH.ATT";
      std::string path;
      STATUS s = ERR_FILE_EXISTS;
      // Tries the next number as long as the name is taken: "a.txt", "a1.txt", "a2.txt". The
      // number goes before the last dot, or at the end when there is none or the name starts with
      // it. Any other error ends the attempts.
      for (int n = 0; s == ERR_FILE_EXISTS && n < 10000; ++n) {
        std::string name = base;
        if (n > 0) {
          size_t dot = base.rfind('.');
          name = dot != std::string::npos && dot > 0 ? base.substr(0, dot) + std::to_string(n) + base.substr(dot)
                                                     : base + std::to_string(n);
        }
        path = dir + "/" + name;
        s = NSFNoteExtractFile(note, a.item, Utf8ToLmbcs(path).c_str(), nullptr);
      }
      if (s) continue;  // a file that cannot be extracted is left out of the table
      if (!registered) { RegisterExtractionDir(dir); registered = true; }
      std::string escaped;
      AppendRtfText(escaped, path);
      Emitf("{\\file\\fid%ld\\fvaliddos ", fid++);
      Emit(escaped + "}");
      // Appends to the caller's table, so its count, capacity and pointer must be valid on entry,
      // all zero for an empty one. Room doubles from 16 entries. On a failed realloc the old array
      // stays in place, and the caller can still free the table.
      if (paths) {
        if (paths->count == paths->capacity) {
          uint32_t cap = paths->capacity ? paths->capacity * 2 : 16;
          auto* grown = static_cast<char**>(std::realloc(paths->paths, cap * sizeof(char*)));
          if (!grown) return RTF_ERR_MEMORY;
          paths->paths = grown;
          paths->capacity = cap;
        }
        char* copy = strdup(path.c_str());
        if (!copy) return RTF_ERR_MEMORY;
        paths->paths[paths->count++] = copy;
      }
      ++recorded;
    }
    Emit("}");
    if (count) *count = RTFWORD(std::min<DWORD>(recorded, 0xFFFF));
    return NOERROR;
  }

  STATUS Run(RTFPathTable* paths, RTFWORD* count) {
    // The fonts must be known before anything is written: the font table opens the document, and
    // RtfFontOf relies on the same list. A note without a font table just adds no faces.
    ReadNoteFonts(note, &faces);
    FontTable();
    BOOL isSigned = FALSE, isSealed = FALSE;
    NSFNoteIsSignedOrSealed(note, &isSigned, &isSealed);
    if (isSigned || isSealed) {
      STATUS s = NSFNoteDecrypt(note, 0, nullptr);
      // A note that is signed but not sealed has nothing to decrypt, so that status is let pass.
      if (s && s != ERR_NOTE_NOT_SEALED) { FillError(error, s); return s; }
    }
    // The records of the item's pieces, held in memory for the two passes
    // (no work file: a conversion touches the disk only for objects).
    std::string records;
    if (STATUS s = ItemRecords(note, item, &records)) {
      if (s == ERR_ITEM_NOT_FOUND || s == ERR_INVALID_ITEM) { FillError(error, s); return s; }
      return RTF_ERR_FILE;
    }
    const BYTE* cd = reinterpret_cast<const BYTE*>(records.data());
    if (STATUS s = EnumCompositeRecords(cd, DWORD(records.size()), Layout, this)) {
      FillError(error, s);
      return RTF_ERR_FILE;
    }
    // A table without an end record would leave the depth raised, and the second walk would take
    // its first table for a nested one.
    tableDepth = 0;
    if (STATUS s = FileTable(paths, count)) return s;
    Emit("\\deflang1033 ");
    STATUS s = EnumCompositeRecords(cd, DWORD(records.size()), Walk, this);
    // A refusal is checked first; the other RTF codes are returned without an error text, because
    // they are not Notes statuses that FillError could look up.
    if (refused) return RTF_ERR_FILE;
    if (s == RTF_ERR_FILE || s == RTF_ERR_OLE || s == RTF_ERR_MEMORY) return s;
    if (s) {
      // A Notes status: a malformed record or a failed extraction.
      FillError(error, s);
      return s;
    }
    while (objectDepth-- > 0) Emit("}}");
    // Closes what the records left open, so that the braces balance. However deep the nesting was,
    // only the outermost table has written rows.
    if (tableDepth > 0) { tableDepth = 1; TableEnd(); }
    Emit("\\par }");
    Flush();
    return refused ? STATUS(RTF_ERR_FILE) : STATUS(NOERROR);
  }
};

}  // namespace

}  // namespace nsfrtf

extern "C" RTFWORD GetRTFData(RTFNOTEHANDLE note, const char* itemName, RTFWORD itemNameLength, RTFWriteProc write,
                              const char* directory, RTFPathTable* paths, RTFWORD* count, void* context,
                              RTFErrorRecord* error) {
  using namespace nsfrtf;
  if (count) *count = 0;
  if (!write) return RTF_ERR_FILE;
  // Running out of memory becomes a return code, as the exception must not leave a function with C
  // linkage.
  try {
    Writer w;
    w.note = note;
    w.item = itemName ? tqnotes::Utf8ToLmbcs(std::string(itemName, itemNameLength)) : std::string();
    // An embedded NUL is refused because the name is later passed on as a C string together with
    // its full length.
    if (w.item.empty() || w.item.size() > tqnotes::MAX_ITEM_NAME || w.item.find('\0') != std::string::npos)
      return RTF_ERR_NO_ITEM_NAME;
    w.dir = directory && *directory ? directory : ".";
    while (w.dir.size() > 1 && (w.dir.back() == '/' || w.dir.back() == '\\')) w.dir.pop_back();
    w.write = write;
    w.context = context;
    w.error = error;
    return w.Run(paths, count);
  } catch (const std::bad_alloc&) {
    return RTF_ERR_MEMORY;
  }
}

// Frees what FileTable allocated, with the matching free(). The table itself belongs to the
// caller; it is left empty, so it can be used again or freed a second time.
extern "C" void RTFFreePathTable(RTFPathTable* table) {
  if (!table) return;
  for (uint32_t k = 0; k < table->count; ++k) std::free(table->paths[k]);
  std::free(table->paths);
  table->paths = nullptr;
  table->count = table->capacity = 0;
}
