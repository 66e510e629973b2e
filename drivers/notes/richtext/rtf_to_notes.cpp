// SetRTFData: an RTF document read through a callback becomes a rich-text
// item of the note: a single-pass reader of the RTF this converter writes and
// of the common forms word processors produce (fonts, colours, paragraphs,
// tables, lists, pictures, objects, file-table attachments and doclink
// addresses). What it does not recognise it ignores. Every count and length
// in the input is bounded; malformed input fails the call and the note is
// not saved.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <strings.h>
#include <vector>

#include "drivers/exchange/rtftext/code_pages.h"
#include "drivers/notes/richtext/bitmap_codec.h"
#include "drivers/notes/richtext/cd_bytes.h"
#include "drivers/notes/richtext/emf_bitmap.h"
#include "drivers/notes/richtext/note_access.h"
#include "drivers/notes/richtext/nsfrtf.h"
#include "drivers/notes/richtext/palette.h"
#include "drivers/notes/richtext/picture_decode.h"
#include "drivers/notes/richtext/rtf_chars.h"
#include "drivers/notes/richtext/work_files.h"
#include "platform/notes/lmbcs.h"

namespace nsfrtf {

using namespace tqnotes;

namespace {

// The most record data one item takes. AddRecord starts a new item when the next record would pass
// it, and a single record larger than this fails the call.
constexpr size_t kCdBuffer = 65406;
// Limit on nested groups. The stack also holds one entry for the level outside the document, so
// 1000 groups may be open and the next '{' fails.
constexpr int kMaxDepth = 1000;
constexpr size_t kMaxBinary = size_t(256) << 20;  // one picture's or object's data
// Kept well below kCdBuffer so that a text record still fits one item once its header and font id
// are added.
constexpr size_t kTextChunk = 60000;              // LMBCS bytes of one text record

// A failure that ends the reading with a status.
struct Fail {
  // Thrown from any depth of the reader and turned into the return value by SetRTFData.
  STATUS status;
};

// Where the words and characters of a group go. It is part of State, so an inner group starts with
// the destination of the outer one, and Skip swallows everything until its group closes.
enum class Dest { Body, Skip, FontTable, ColorTable, FileTable, Pict, Object, ObjData, ObjClass, Pn, ListText };

// Character format of a run. The bits of attr are 1 bold, 2 italic, 4 underline, 8 strike; size is
// in points, half of what \fs gives. Text compares formats to decide whether a run may continue.
struct Format {
  int font = -1;  // RTF font number; -1: the default font
  BYTE attr = 0, colour = 0, size = 10;
  bool operator==(const Format& o) const {
    return font == o.font && attr == o.attr && colour == o.colour && size == o.size;
  }
};

// What a group saves: '{' pushes a copy and '}' drops it, which restores the outer values. The
// ...Group flags mark the one group that began a picture, object or entry, so they are cleared in
// the copy and CloseGroup finishes each thing once. inShapePicture is inherited on purpose, since
// the \pict group sits inside the \shppict group.
struct State {
  Dest dest = Dest::Body;
  Format fmt;
  int uc = 1;
  bool star = false;
  bool objectGroup = false, pictGroup = false, objDataGroup = false, fileGroup = false;
  bool listTextGroup = false;
  bool inShapePicture = false;  // inside {\*\shppict ...}: the picture word processors mean
};

// Paragraph format. It is not part of State, so closing a group does not undo it; \pard does.
// Margins are in twips and start at 1440, to which \li is added.
struct Para {
  WORD justify = 2, spacing = 0, flags = 0;
  SWORD left = 1440, first = 1440;
  bool inTable = false;
};

// One entry of the font table. number is the document's own, face the id used in the note's font
// ids, chosen by FinishFont. FontId sets used, and WriteFonts relies on it. A charset of -1 means
// none was given.
struct RtfFont {
  int number = 0;
  int family = 0, pitch = 0, charset = -1;
  std::string name;
  int face = -1;
  bool used = false;
};

struct FileEntry {
  int id = -1;
  std::string path;
};

// The picture being read. nibble holds the first hex digit of a byte whose second digit has not
// come yet, or -1; a digit left over at the end is an error.
struct Picture {
  std::string kind;
  long picw = 0, pich = 0, goalw = 0, goalh = 0, bpp = 0, widthBytes = 0, scalex = 100, scaley = 100, mapMode = 8;
  std::string data;
  int nibble = -1;
};

// Reads one RTF document into one item; the caller sets the four public fields and calls Run once.
// Parse takes characters from Get and hands them to Char or Control, which end in Text or Word.
// Body text gathers in pendingBytes_ as undecoded bytes, then in run_ as UTF-8 of one format, then
// in cd_ as finished records, which FlushItem appends to the note. Whatever writes a record of its
// own must first call FlushRun, or it would overtake the text before it.
class Reader {
 public:
  NOTEHANDLE note = 0;
  std::string item;
  RTFReadProc read = nullptr;
  void* context = nullptr;

  STATUS Run() {
    faces_.clear();
    hadFontTable_ = ReadNoteFonts(note, &faces_);
    nextFace_ = 5;
    // New faces get ids above those of the note: at least 6 when it has a font table, and two past
    // the highest id, so faces 5 and 8 make the next one 10.
    for (const auto& f : faces_) nextFace_ = std::max(nextFace_, f.id + 2 > 6 ? f.id + 2 : 6);
    // FlushItem appends, so an item already there under this name must go first or its old content
    // would stay in front of the new.
    if (NSFItemIsPresent(note, item.data(), WORD(item.size()))) NSFItemDelete(note, item.data(), WORD(item.size()));
    Para def;
    pabs_.push_back(def);
    // The default paragraph format is written first and so has id 1, which PabId also falls back
    // to. The entry at index k of pabs_ has id k + 1.
    AddRecord(PabRecord(1, def));
    stack_.push_back(State{});
    stack_.back().dest = Dest::Skip;  // outside the document's group
    Parse();
    // The order matters: the last run may still open a paragraph or a table, the table must end
    // before the records are flushed, and WriteFonts needs the used marks that writing text sets.
    // The note is saved last, after everything else has succeeded.
    FlushRun();
    if (tableOpen_) EndTable();
    FlushItem();
    WriteFonts();
    if (NSFNoteUpdate(note, 0)) throw Fail{RTF_ERR_FILE};
    return NOERROR;
  }

 private:
  // ---- input
  int Get() {
    // A character given back by Unget comes before the buffer.
    if (back_ >= 0) {
      int c = back_;
      back_ = -1;
      return c;
    }
    if (pos_ == fill_) {
      if (eof_) return -1;
      RTFWORD got = 0;
      read(buf_, RTFWORD(sizeof buf_), &got, context);
      // A count of zero ends the input, and so does one larger than the buffer. eof_ then keeps
      // the callback from being called again.
      if (got == 0 || got > sizeof buf_) {
        eof_ = true;
        return -1;
      }
      pos_ = 0;
      fill_ = got;
    }
    return static_cast<unsigned char>(buf_[pos_++]);
  }
  // Holds one character; a second call before the next Get would overwrite the first.
  void Unget(int c) { back_ = c; }

  static int HexValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  State& Top() { return stack_.back(); }

  void Parse() {
    for (;;) {
      int c = Get();
      if (c < 0) {
        // The input ended: inside a font, colour or file table that is malformed.
        for (const auto& st : stack_)
          if (st.dest == Dest::FontTable || st.dest == Dest::ColorTable || st.dest == Dest::FileTable)
            throw Fail{RTF_ERR_SYNTAX};
        // Input that ends inside other groups is accepted, and what was read so far is kept.
        return;
      }
      if (c == '{') {
        // Bytes still waiting belong to the group that is open now, so they are decoded before the
        // stack changes.
        FlushBytes();
        if (int(stack_.size()) > kMaxDepth) throw Fail{RTF_ERR_SYNTAX};
        State s = Top();
        s.star = false;
        s.objectGroup = s.pictGroup = s.objDataGroup = s.fileGroup = s.listTextGroup = false;
        // The base entry is Skip, so text before the first '{' is ignored; the first group
        // switches to Body.
        if (stack_.size() == 1) s.dest = Dest::Body;  // the document group
        stack_.push_back(s);
        skipChars_ = 0;
      } else if (c == '}') {
        FlushBytes();
        CloseGroup();
        // Reading stops here, and anything after the document's closing brace is not looked at.
        if (stack_.size() == 1) return;  // the document's group closed
        skipChars_ = 0;
      } else if (c == '\\') {
        Control();
      } else if (c == '\r' || c == '\n') {
        continue;
      } else {
        Char(c);
      }
    }
  }

  void Control() {
    int c = Get();
    if (c < 0) throw Fail{RTF_ERR_FILE};
    if (!std::isalpha(c)) {
      switch (c) {
        case '\'': {
          // The two declarators are evaluated in order, so the high digit is read first. The end
          // of input gives -1 from Get and then from HexValue, and fails like a bad digit. \'e9 is
          // 14 * 16 + 9 = 233.
          int h = HexValue(Get()), l = HexValue(Get());
          if (h < 0 || l < 0) throw Fail{RTF_ERR_HEX};
          Byte(h * 16 + l);
          return;
        }
        case '\\': case '{': case '}': Char(c); return;
        case '\r': case '\n': Word("par", false, 0); return;
        case '~': Unicode(0xA0); return;
        case '_': Char('-'); return;
        case '*': Top().star = true; return;
        case 't': Char('\t'); return;
        default: return;  // "\-" and other symbols carry nothing
      }
    }
    std::string word;
    while (c >= 0 && std::isalpha(c)) {
      if (word.size() >= 32) throw Fail{RTF_ERR_SYNTAX};
      word.push_back(char(c));
      c = Get();
    }
    bool has = false, negative = false;
    long value = 0;
    if (c == '-') {
      negative = true;
      c = Get();
    }
    int digits = 0;
    while (c >= 0 && std::isdigit(c)) {
      if (++digits > 10) throw Fail{RTF_ERR_SYNTAX};
      value = value * 10 + (c - '0');
      has = true;
      c = Get();
    }
    if (negative) value = -value;
    // One space after a control word only separates it from the text and is dropped; any other
    // character belongs to what follows. "\b0 x" gives b with 0 and the text "x".
    if (c != ' ' && c >= 0) Unget(c);
    if (word != "u" && word != "bin") FlushBytes();
    Word(word, has, value);
  }

  // ---- text
  void Char(int c) {
    Dest d = Top().dest;
    if (d == Dest::Skip) return;
    if (d == Dest::Pict || d == Dest::ObjData) {
      if (c == ' ' || c == '\t') return;
      int v = HexValue(c);
      if (v < 0) throw Fail{RTF_ERR_HEX};
      std::string& data = d == Dest::Pict ? pict_.data : objData_;
      int& nibble = d == Dest::Pict ? pict_.nibble : objNibble_;
      // Digits pair up over any spaces and line breaks between them: '4' waits in nibble, and the
      // 'D' after it appends 0x4D.
      if (nibble < 0) {
        nibble = v;
      } else {
        if (data.size() >= kMaxBinary) throw Fail{RTF_ERR_SYNTAX};
        data.push_back(char(nibble * 16 + v));
        nibble = -1;
      }
      return;
    }
    if (c >= 0x80) {
      Byte(c);
      return;
    }
    // The waiting bytes stand before this character in the text, so they go out first.
    FlushBytes();
    if (skipChars_ > 0) {
      --skipChars_;
      return;
    }
    Text(std::string(1, char(c)));
  }

  // A byte of the document's (or the current font's) code page.
  void Byte(int b) {
    if (Top().dest == Dest::Skip) return;
    if (skipChars_ > 0) {
      --skipChars_;
      return;
    }
    uint32_t cp = CurrentCodePage();
    // One conversion covers one code page, so a change of page closes the bytes gathered under the
    // old one.
    if (!pendingBytes_.empty() && cp != pendingCp_) FlushBytes();
    pendingCp_ = cp;
    pendingBytes_.push_back(char(b));
    if (pendingBytes_.size() > 4096) FlushBytes();
  }
  void FlushBytes() {
    if (pendingBytes_.empty()) return;
    // Code page 65001 is UTF-8, which needs no conversion.
    std::string utf8 = pendingCp_ == 65001 ? pendingBytes_ : tqrtf::Convert(pendingCp_, 65001, pendingBytes_);
    // Cleared before Text is called: Text may call FlushRun, which calls back here and must find
    // nothing waiting.
    pendingBytes_.clear();
    Text(utf8);
  }
  // The charset of the current font decides, or of the \deff font when none is set. With no such
  // font, no charset, charset 1 (default) or a code page that is not valid, the document's
  // \ansicpg page applies.
  uint32_t CurrentCodePage() const {
    int f = stack_.back().fmt.font < 0 ? deff_ : stack_.back().fmt.font;
    if (const RtfFont* font = FontOf(f); font && font->charset >= 0 && font->charset != 1) {
      uint32_t cp = tqrtf::CodePageOfCharset(font->charset);
      if (cp && tqrtf::IsValidCodePage(cp)) return cp;
    }
    return ansiCp_;
  }
  // Takes one UTF-16 unit. A high surrogate is held until its partner comes: 0xD83D then 0xDE00
  // give 0x10000 + 0xF400 + 0x200 = U+1F600. A low one with no partner becomes U+FFFD, and a high
  // one followed by an ordinary unit is dropped.
  void Unicode(uint32_t unit) {
    if (unit >= 0xD800 && unit < 0xDC00) {
      highSurrogate_ = unit;
      return;
    }
    uint32_t cp = unit;
    if (unit >= 0xDC00 && unit < 0xE000) {
      if (!highSurrogate_) {
        cp = 0xFFFD;
      } else {
        cp = 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (unit - 0xDC00);
      }
    }
    highSurrogate_ = 0;
    std::string s;
    AppendUtf8(s, cp);
    Text(s);
  }

  // Text of the current destination.
  void Text(const std::string& utf8) {
    State& s = Top();
    switch (s.dest) {
      case Dest::Body:
        // Formats are compared only when text arrives, so format words and closing groups need not
        // flush: a change with no text after it starts no new run.
        if (!run_.empty() && !(runFmt_ == s.fmt)) FlushRun();
        runFmt_ = s.fmt;
        run_ += utf8;
        // Keeps the run from growing with the input; the text goes on in a further run of the same
        // format.
        if (run_.size() > kTextChunk * 4) FlushRun();
        break;
      case Dest::FontTable:
        if (curFont_ < 0) break;
        for (char ch : utf8) {
          if (ch == ';') {
            FinishFont();
          } else if (fonts_[size_t(curFont_)].name.size() < 64) {
            fonts_[size_t(curFont_)].name.push_back(ch);
          }
        }
        break;
      case Dest::ColorTable:
        for (char ch : utf8)
          if (ch == ';') {
            // Each ';' closes an entry, even an empty one, so that positions match the numbers of
            // \cf. In "{\colortbl;\red255...;}" the first entry has no colour and becomes 0.
            colours_.push_back(haveRgb_ ? NotesColourOf(BYTE(red_), BYTE(green_), BYTE(blue_)) : 0);
            red_ = green_ = blue_ = 0;
            haveRgb_ = false;
            if (colours_.size() > 4096) throw Fail{RTF_ERR_SYNTAX};
          }
        break;
      case Dest::FileTable:
        if (s.fileGroup && curFile_.path.size() < 4096) curFile_.path += utf8;
        break;
      case Dest::ObjClass:
        if (objClass_.size() < 255) objClass_ += utf8;
        break;
      case Dest::ListText:
        if (listText_.size() < 64) listText_ += utf8;
        break;
      default:
        break;
    }
  }

  // ---- the words
  void Word(const std::string& w, bool has, long n) {
    State& s = Top();
    if (w == "u") {
      if (s.dest == Dest::Skip) return;
      FlushBytes();
      Unicode(uint32_t(n) & 0xFFFF);
      skipChars_ = s.uc;
      return;
    }
    if (w == "bin") {
      // Runs in skipped groups too. The raw bytes must be consumed, or braces and backslashes
      // among them would be read as RTF.
      Binary(has ? n : 0);
      return;
    }
    skipChars_ = 0;
    if (s.dest == Dest::Skip) return;
    // \* concerns the next word alone. The destinations handled below are taken with or without
    // it; an unknown word marked with it makes the whole group Skip.
    bool star = s.star;
    s.star = false;

    // Destinations.
    if (w == "fonttbl") { s.dest = Dest::FontTable; return; }
    if (w == "colortbl") { s.dest = Dest::ColorTable; return; }
    if (w == "filetbl") { s.dest = Dest::FileTable; return; }
    if (w == "pict") { StartPicture(); return; }
    if (w == "object") { StartObject(); return; }
    if (w == "objdata") { s.dest = Dest::ObjData; s.objDataGroup = true; objData_.clear(); objNibble_ = -1; return; }
    if (w == "objclass") { s.dest = Dest::ObjClass; objClass_.clear(); return; }
    // The visible result of an object is read as ordinary body text, between the object's begin
    // and end records.
    if (w == "result") { s.dest = Dest::Body; return; }
    if (w == "pn") { s.dest = Dest::Pn; return; }
    if (w == "pntext" || w == "listtext") {
      // The number or bullet as written; whether it is a number is decided
      // when the group closes (unless \pn says it).
      s.dest = Dest::ListText;
      s.listTextGroup = true;
      listText_.clear();
      return;
    }
    // A word processor writes a picture twice: as it is ({\*\shppict ...})
    // and as a metafile for older readers ({\nonshppict ...}). The first is
    // taken; the second only when there was no first.
    if (w == "shppict") {
      s.dest = Dest::Body;
      s.inShapePicture = true;
      // Cleared at the start so that the answer is about this picture; FinishPicture sets it when
      // a picture was really written.
      shapePictureTaken_ = false;
      return;
    }
    if (w == "nonshppict") {
      s.dest = shapePictureTaken_ ? Dest::Skip : Dest::Body;
      shapePictureTaken_ = false;
      return;
    }
    if (star || IsSkipped(w)) { s.dest = Dest::Skip; return; }

    switch (s.dest) {
      case Dest::FontTable: FontWord(w, has, n); return;
      case Dest::ColorTable:
        if (w == "red") { red_ = int(std::clamp(n, 0L, 255L)); haveRgb_ = true; }
        else if (w == "green") { green_ = int(std::clamp(n, 0L, 255L)); haveRgb_ = true; }
        else if (w == "blue") { blue_ = int(std::clamp(n, 0L, 255L)); haveRgb_ = true; }
        return;
      case Dest::FileTable:
        // A new entry starts with id -1, and CloseGroup stores it only if \fid has set one.
        if (w == "file") { s.fileGroup = true; curFile_ = FileEntry{}; }
        else if (w == "fid") curFile_.id = int(n);
        return;
      case Dest::Pict: PictWord(w, has, n); return;
      case Dest::Pn:
        // Bullet and number exclude each other, so setting one flag clears the other.
        if (w == "pnlvlblt") para_.flags = WORD((para_.flags | PAB_BULLET) & ~PAB_NUMBERED);
        else if (w == "pnlvlbody" || w == "pndec" || w == "pnucrm" || w == "pnlcrm" || w == "pnucltr" ||
                 w == "pnlcltr")
          para_.flags = WORD((para_.flags | PAB_NUMBERED) & ~PAB_BULLET);
        return;
      case Dest::Object:
        if (w == "objemb") objFlags_ |= 1;
        else if (w == "objlink") objFlags_ |= 2;
        else if (w == "objautlink") objFlags_ |= 4;
        else if (w == "objupdate") objFlags_ |= 0x40;
        return;
      case Dest::Body: BodyWord(w, has, n); return;
      default: return;
    }
  }

  static bool IsSkipped(const std::string& w) {
    // Groups opened by these words hold data about the document or text that is not part of the
    // body, so their content is dropped.
    static const std::set<std::string> kSkip = {
        "author", "buptim", "comment", "creatim", "doccomm", "footer", "footerf", "footerl", "footerr", "footnote",
        "ftncn", "ftnsep", "ftnsepc", "header", "headerf", "headerl", "headerr", "info", "keywords", "operator",
        "printim", "private", "revtim", "rxe", "stylesheet", "subject", "tc", "title", "txe", "xe", "listtable",
        "listoverridetable", "revtbl", "rsidtbl", "generator", "xmlnstbl", "themedata", "colorschememapping",
        "latentstyles", "datastore", "pgdsctbl", "fldinst", "objname", "shppict", "nonesttables", "bkmkstart",
        "bkmkend", "picprop", "blipuid", "userprops", "docvar", "atnid", "atnauthor", "annotation", "pnseclvl"};
    return kSkip.count(w) != 0;
  }

  void BodyWord(const std::string& w, bool has, long n) {
    State& s = Top();
    Format& f = s.fmt;
    // A toggle word without a number, or with one other than 0, switches on: \b and \b1 set bold,
    // \b0 clears it.
    bool on = !has || n != 0;
    if (w == "par" || w == "line") {
      FlushRun();
      // A \par with no text before it still opens a paragraph, so empty lines are kept. The next
      // text or \par then opens another.
      if (!paragraphOpen_) OpenParagraph();
      paragraphOpen_ = false;
    } else if (w == "pard") {
      FlushRun();
      // Also clears the table and list marks, so a paragraph after \pard belongs to a table only
      // if \intbl comes again.
      para_ = Para{};
    } else if (w == "plain") {
      f = Format{};
    } else if (w == "b") {
      f.attr = BYTE(on ? f.attr | 1 : f.attr & ~1);
    } else if (w == "i") {
      f.attr = BYTE(on ? f.attr | 2 : f.attr & ~2);
    } else if (w == "ul" || w == "uld" || w == "uldb" || w == "ulw") {
      f.attr = BYTE(on ? f.attr | 4 : f.attr & ~4);
    } else if (w == "ulnone") {
      f.attr = BYTE(f.attr & ~4);
    } else if (w == "strike") {
      f.attr = BYTE(on ? f.attr | 8 : f.attr & ~8);
    } else if (w == "f") {
      // A number missing from the font table leaves the font as it was.
      if (FontOf(int(n))) f.font = int(n);
    } else if (w == "fs") {
      // \fs counts half points: \fs20 gives 10 and \fs21 also 10. The clamp keeps the size in one
      // byte and above zero.
      f.size = BYTE(std::clamp(n / 2, 1L, 255L));
    } else if (w == "cf") {
      if (!has) f.colour = 0;
      else if (n >= 0 && size_t(n) < colours_.size() && colours_[size_t(n)] >= 0) f.colour = BYTE(colours_[size_t(n)]);
    } else if (w == "sl") {
      // A negative \sl means an exact height, and only its size counts here. \sl240 gives spacing
      // 0, \sl360 gives 1 and \sl480 gives 2.
      long v = n < 0 ? -n : n;
      para_.spacing = v >= 400 ? 2 : v > 250 ? 1 : 0;
    } else if (w == "ql" || w == "qj") {
      para_.justify = 2;
    } else if (w == "qr") {
      para_.justify = 1;
    } else if (w == "qc") {
      para_.justify = 3;
    } else if (w == "li") {
      // The indent is added to the base margin, so \li720 gives 2160. The first line gets the same
      // margin.
      para_.left = SWORD(std::clamp(1440 + n, 0L, 32767L));
      para_.first = para_.left;
    } else if (w == "intbl") {
      FlushRun();
      para_.inTable = true;
    } else if (w == "cell") {
      FlushRun();
      // An empty cell has had no paragraph to start the table or the cell, so both are written
      // here if still missing; otherwise the columns after it would shift.
      if (!tableOpen_) BeginTable();
      if (!cellWritten_) WriteCell();
      ++col_;
      cellWritten_ = false;
      paragraphOpen_ = false;
    } else if (w == "row") {
      FlushRun();
      if (tableOpen_) {
        ++row_;
        col_ = 0;
        if (row_ > 255) EndTable();  // a row number is one byte: further rows start a new table
      }
      cellWritten_ = false;
      paragraphOpen_ = false;
    } else if (w == "trowd") {
      FlushRun();
      // A new row definition replaces the old edges. Rows without \trowd go on using the last
      // ones.
      cellx_.clear();
    } else if (w == "cellx") {
      if (cellx_.size() < 256) cellx_.push_back(n);
    } else if (w == "tab") {
      Text("\t");
    } else if (w == "emdash") {
      Unicode(0x2014);
    } else if (w == "endash") {
      Unicode(0x2013);
    } else if (w == "bullet") {
      Unicode(0x2022);
    } else if (w == "lquote") {
      Unicode(0x2018);
    } else if (w == "rquote") {
      Unicode(0x2019);
    } else if (w == "ldblquote") {
      Unicode(0x201C);
    } else if (w == "rdblquote") {
      Unicode(0x201D);
    } else if (w == "ansicpg") {
      if (n > 0 && tqrtf::IsValidCodePage(uint32_t(n))) ansiCp_ = uint32_t(n);
    } else if (w == "uc") {
      // Part of State, so the count returns to its old value when the group closes.
      s.uc = int(std::clamp(n, 0L, 10L));
    } else if (w == "deff") {
      deff_ = int(n);
    } else if (w == "subdocument") {
      AttachFileEntry(int(n));
    }
  }

  // ---- fonts
  const RtfFont* FontOf(int number) const {
    for (const auto& f : fonts_)
      if (f.number == number) return &f;
    return nullptr;
  }
  void FontWord(const std::string& w, bool, long n) {
    static const char* kFamilies[] = {"fnil", "froman", "fswiss", "fmodern", "fscript", "fdecor"};
    if (w == "f") {
      if (fonts_.size() >= 4096) throw Fail{RTF_ERR_SYNTAX};
      RtfFont font;
      font.number = int(n);
      fonts_.push_back(font);
      curFont_ = int(fonts_.size() - 1);
      return;
    }
    if (curFont_ < 0) return;
    RtfFont& font = fonts_[size_t(curFont_)];
    for (int k = 0; k < 6; ++k)
      if (w == kFamilies[k]) font.family = k;
    // The pitch shares a byte with the family, so values outside 0-2 become 0.
    if (w == "fprq") font.pitch = n >= 0 && n <= 2 ? int(n) : 0;
    if (w == "fcharset") font.charset = int(n);
  }
  // Completes the current font and finds its face by name, ignoring case: the note's own faces
  // first, then three names with fixed ids, then faces added earlier in this call, and finally a
  // new id.
  void FinishFont() {
    RtfFont& font = fonts_[size_t(curFont_)];
    while (!font.name.empty() && font.name.back() == ' ') font.name.pop_back();
    while (!font.name.empty() && font.name.front() == ' ') font.name.erase(0, 1);
    // Family in the high half and pitch in the low half of the byte: fswiss (2) with \fprq2 gives
    // 34.
    int familyByte = font.family * 16 + font.pitch;
    for (const auto& f : faces_)
      if (strcasecmp(f.name.c_str(), font.name.c_str()) == 0) font.face = f.id;
    if (font.face < 0) {
      if (strcasecmp(font.name.c_str(), "Times New Roman") == 0) font.face = 0;
      else if (strcasecmp(font.name.c_str(), "Helv") == 0) font.face = 1;
      else if (strcasecmp(font.name.c_str(), "Courier") == 0) font.face = 4;
    }
    if (font.face < 0) {
      for (const auto& f : added_)
        if (strcasecmp(f.name.c_str(), font.name.c_str()) == 0) font.face = f.id;
    }
    // FontId keeps the face in one byte, so no ids are handed out past 255. Fonts left without a
    // face use 0.
    if (font.face < 0 && nextFace_ <= 255 && !font.name.empty()) {
      font.face = nextFace_++;
      added_.push_back(NoteFace{font.face, familyByte, font.name});
    }
    if (font.face < 0) font.face = 0;
    curFont_ = -1;
  }

  // ---- paragraphs and records
  void AddRecord(const std::string& rec) {
    // A record is not split between items: if it does not fit behind the others, those are
    // appended first and it starts the next item.
    if (cd_.size() + rec.size() > kCdBuffer) FlushItem();
    if (rec.size() > kCdBuffer) throw Fail{RTF_ERR_FILE};
    cd_ += rec;
  }
  // Appends the gathered records as an item of the same name, so a long text becomes several items
  // in order. Empty input adds none.
  void FlushItem() {
    if (cd_.empty()) return;
    if (NSFItemAppend(note, 0, item.data(), WORD(item.size()), TYPE_COMPOSITE, cd_.data(), DWORD(cd_.size())))
      throw Fail{RTF_ERR_FILE};
    cd_.clear();
  }
  // The PAB_ offsets count from the start of the record, while body begins after the four header
  // bytes, hence the - 4.
  static std::string PabRecord(WORD id, const Para& p) {
    std::string body(PAB_SIZE - 4, '\0');
    SetW(body, PAB_ID - 4, id);
    SetW(body, PAB_JUSTIFY - 4, p.justify);
    SetW(body, PAB_SPACING - 4, p.spacing);
    SetW(body, PAB_LEFT - 4, WORD(p.left));
    SetW(body, PAB_FIRST - 4, WORD(p.first));
    SetW(body, PAB_FLAGS - 4, p.flags);
    return WordRecord(SIG_PABDEFINITION, body);
  }
  // Returns the id of the current paragraph format and writes a definition the first time it is
  // met. inTable is left out of the comparison because the record does not hold it.
  WORD PabId() {
    for (size_t k = 0; k < pabs_.size(); ++k) {
      const Para& q = pabs_[k];
      if (q.justify == para_.justify && q.spacing == para_.spacing && q.flags == para_.flags &&
          q.left == para_.left && q.first == para_.first)
        return WORD(k + 1);
    }
    // Ids must fit a WORD; past that, paragraphs fall back to the default format.
    if (pabs_.size() >= 0xFFFE) return 1;
    pabs_.push_back(para_);
    WORD id = WORD(pabs_.size());
    AddRecord(PabRecord(id, para_));
    return id;
  }
  void OpenParagraph() {
    if (para_.inTable) {
      if (!tableOpen_) BeginTable();
      if (!cellWritten_) WriteCell();
    } else if (tableOpen_) {
      EndTable();
    }
    // PabId may write a definition record, so it runs before the two records of the paragraph
    // itself. The table and cell records above must likewise come before them.
    WORD id = PabId();
    AddRecord(ByteRecord(0x81, ""));
    std::string ref;
    PutW(ref, id);
    AddRecord(ByteRecord(0x83, ref));
    paragraphOpen_ = true;
  }
  void BeginTable() {
    AddRecord(ByteRecord(0xA3, ""));
    tableOpen_ = true;
    row_ = col_ = 0;
    cellWritten_ = false;
  }
  void EndTable() {
    AddRecord(ByteRecord(0xA5, ""));
    tableOpen_ = false;
    row_ = col_ = 0;
    cellWritten_ = false;
  }
  // Writes the cell at row_ and col_. cellWritten_ keeps further paragraphs of the same cell from
  // writing it again.
  void WriteCell() {
    std::string body(16, '\0');
    body[0] = char(std::min(row_, 255));
    body[1] = char(std::min(col_, 255));
    long width = 1440;
    // \cellx gives right edges, so a width is the distance to the edge before: edges 1440 and 4320
    // make the second cell 2880 wide. A column without an edge gets 1440.
    if (size_t(col_) < cellx_.size()) width = cellx_[size_t(col_)] - (col_ > 0 ? cellx_[size_t(col_) - 1] : 0);
    SetW(body, 6, WORD(std::clamp(width, 1L, 32767L)));
    AddRecord(ByteRecord(0xA4, body));
    cellWritten_ = true;
  }

  // Packs the format into four bytes, from the lowest: face, attributes, colour, size. Face 1,
  // bold, colour 0 and 10 points give 0x0A000101. It also marks the font as used, so it should be
  // called only for text that is written.
  DWORD FontId(const Format& f) {
    int number = f.font < 0 ? deff_ : f.font;
    int face = 0;
    for (auto& font : fonts_)
      if (font.number == number) {
        face = font.face < 0 ? 0 : font.face;
        font.used = true;
        break;
      }
    return DWORD(face & 0xFF) | DWORD(f.attr) << 8 | DWORD(f.colour) << 16 | DWORD(f.size) << 24;
  }

  void WriteText(const std::string& utf8, const Format& f) {
    if (utf8.empty()) return;
    if (!paragraphOpen_) OpenParagraph();
    std::string l = Utf8ToLmbcs(utf8);
    DWORD font = FontId(f);
    std::string_view rest(l);
    while (!rest.empty()) {
      // Long text is cut into several records, each with its own copy of the font id.
      size_t n = rest.size() <= kTextChunk ? rest.size() : LmbcsCut(rest, kTextChunk);
      // A cut of zero would never shorten the rest, so a full chunk is taken instead.
      if (n == 0) n = std::min(rest.size(), kTextChunk);
      std::string body;
      PutD(body, font);
      body.append(rest.substr(0, n));
      AddRecord(WordRecord(SIG_TEXT, body));
      rest.remove_prefix(n);
    }
  }

  // Writes the run, turning the web addresses this converter writes for
  // doclinks back into doclinks.
  void FlushRun() {
    // Waiting bytes belong at the end of this run, so they are decoded before it is looked at.
    FlushBytes();
    if (run_.empty()) return;
    std::string text;
    text.swap(run_);
    size_t from = 0;
    for (;;) {
      size_t at = FindNoCase(text, "http://", from);
      size_t end = at == std::string::npos ? at : FindNoCase(text, "?opendocument", at);
      if (end == std::string::npos) break;
      // 13 is the length of "?opendocument". One space after the address goes with it.
      size_t stop = end + 13;
      if (stop < text.size() && text[stop] == ' ') ++stop;
      std::string address = text.substr(at, end - at);
      if (address.find(' ') != std::string::npos) {
        from = at + 7;
        continue;
      }
      std::string link;
      if (!LinkRecord(address, &link)) {
        from = stop;  // the database is missing: the address stays as text
        continue;
      }
      // The text before the address is written first to keep the order. What follows is then
      // searched again from its start.
      WriteText(text.substr(0, at), runFmt_);
      if (!paragraphOpen_) OpenParagraph();
      AddRecord(link);
      text.erase(0, stop);
      from = 0;
    }
    WriteText(text, runFmt_);
  }

  static size_t FindNoCase(const std::string& s, const char* what, size_t from) {
    size_t n = std::strlen(what);
    for (size_t i = from; i + n <= s.size(); ++i)
      if (strncasecmp(s.data() + i, what, n) == 0) return i;
    return std::string::npos;
  }

  bool LinkRecord(const std::string& address, std::string* record) {
    std::string rest = address.substr(7);
    size_t slash = rest.find('/');
    if (slash == std::string::npos) return false;
    std::string host = rest.substr(0, slash);
    std::vector<std::string> parts;
    for (size_t p = slash + 1; p <= rest.size();) {
      size_t q = rest.find('/', p);
      if (q == std::string::npos) q = rest.size();
      parts.push_back(rest.substr(p, q - p));
      p = q + 1;
    }
    if (parts.size() < 3) return false;
    UNID view{}, doc{};
    if (!ParseUnid(parts[parts.size() - 2], &view) || !ParseUnid(parts.back(), &doc)) return false;
    std::string path;
    for (size_t k = 0; k + 2 < parts.size(); ++k) path += (k ? "/" : "") + parts[k];
    std::string decoded;
    for (size_t k = 0; k < path.size(); ++k) {
      // A '%' not followed by two hex digits stays as it is; "%20" becomes a space.
      if (path[k] == '%' && k + 2 < path.size() && HexValue(path[k + 1]) >= 0 && HexValue(path[k + 2]) >= 0) {
        decoded.push_back(char(HexValue(path[k + 1]) * 16 + HexValue(path[k + 2])));
        k += 2;
      } else {
        decoded.push_back(path[k]);
      }
    }
    std::string server = ServerOfHttpHost(host);
    std::string bare = host.substr(0, host.find(':'));
    // If no server is known for the host, the host name without its port is used. For localhost
    // the server stays empty, and the path is opened without a "server!!" prefix.
    if (server.empty() && strcasecmp(bare.c_str(), "localhost") != 0) server = bare;
    std::string full = (server.empty() ? "" : Utf8ToLmbcs(server) + "!!") + Utf8ToLmbcs(decoded);
    DBHANDLE db = 0;
    if (NSFDbOpen(full.c_str(), &db)) return false;
    TIMEDATE replica{};
    // The database is opened just for its replica id, which the link stores in place of a path. It
    // is closed before the status is tested, so a failure leaves no handle open.
    STATUS s = NSFDbReplicaInfoGet(db, &replica);
    NSFDbClose(db);
    if (s) return false;
    std::string body;
    PutD(body, replica.Innards[0]);
    PutD(body, replica.Innards[1]);
    // The view comes first, then the document, in the order of the address.
    for (const UNID* u : {&view, &doc}) {
      PutD(body, u->File.Innards[0]);
      PutD(body, u->File.Innards[1]);
      PutD(body, u->Note.Innards[0]);
      PutD(body, u->Note.Innards[1]);
    }
    body += "Link";
    body.push_back('\0');
    if (!server.empty()) {
      body += Utf8ToLmbcs(server);
      body.push_back('\0');
    }
    *record = WordRecord(SIG_LINKEXPORT, body);
    return true;
  }

  // ---- attachments of the file table
  void AttachFileEntry(int id) {
    for (const auto& f : files_) {
      if (f.id != id) continue;
      // Only files this converter extracted are attached again: a file table
      // names paths, and a document must not pull in any file it likes.
      if (!IsExtractedFile(f.path)) return;
      std::string base = SafeBaseName(f.path);
      if (base.empty()) return;
      if (NSFNoteAttachFile(note, "$FILE", 5, Utf8ToLmbcs(f.path).c_str(), Utf8ToLmbcs(base).c_str(), 15))
        throw Fail{RTF_ERR_FILE};
      return;
    }
  }

  // ---- groups
  void CloseGroup() {
    State closed = Top();
    if (stack_.size() > 1) stack_.pop_back();
    // A last font whose name had no ';' is completed when the table closes.
    if (closed.dest == Dest::FontTable && Top().dest != Dest::FontTable && curFont_ >= 0) FinishFont();
    if (closed.fileGroup && curFile_.id >= 0) {
      if (files_.size() >= 65535) throw Fail{RTF_ERR_SYNTAX};
      files_.push_back(curFile_);
      curFile_ = FileEntry{};
    }
    if (closed.pictGroup) FinishPicture();
    // Looks at the number or bullet text only if \pn has not already settled the kind.
    if (closed.listTextGroup && !(para_.flags & (PAB_BULLET | PAB_NUMBERED)))
      para_.flags |= IsListNumber(listText_) ? PAB_NUMBERED : PAB_BULLET;
    if (closed.objDataGroup) FinishObjectData();
    if (closed.objectGroup && objectBegun_) {
      // The object's result text must stand before the end record. Without object data no begin
      // record was written, and so no end record is either.
      FlushRun();
      std::string body;
      PutD(body, 0);
      AddRecord(WordRecord(SIG_OLEEND, body));
      objectBegun_ = false;
    }
  }

  // Reads n raw bytes past the parser. In a picture or object they join the data; elsewhere they
  // are read and dropped. Both the announced length and the total are limited.
  void Binary(long n) {
    if (n < 0 || size_t(n) > kMaxBinary) throw Fail{RTF_ERR_SYNTAX};
    Dest d = Top().dest;
    std::string* target = d == Dest::Pict ? &pict_.data : d == Dest::ObjData ? &objData_ : nullptr;
    for (long k = 0; k < n; ++k) {
      int c = Get();
      if (c < 0) throw Fail{RTF_ERR_SYNTAX};
      if (target) {
        if (target->size() >= kMaxBinary) throw Fail{RTF_ERR_SYNTAX};
        target->push_back(char(c));
      }
    }
  }

  // "1.", "iv)", "A." and "2.3." are numbers; a bullet character (also a
  // letter of a symbol font, such as Wingdings' "l") is none.
  static bool IsListNumber(const std::string& text) {
    size_t k = text.find_first_not_of(" \t");
    if (k == std::string::npos) return false;
    size_t start = k;
    while (k < text.size() && (std::isalnum(static_cast<unsigned char>(text[k])) || text[k] == '.')) ++k;
    if (k == start) return false;
    bool digits = std::isdigit(static_cast<unsigned char>(text[start])) != 0;
    // "iv)" has the mark after the letters and "2.3." ends in one, so both are numbers. "12"
    // counts by its digits alone, while "o" has neither and is a bullet.
    bool mark = text[k - 1] == '.' || (k < text.size() && (text[k] == ')' || text[k] == '.'));
    return mark || (digits && (k == text.size() || text[k] == '\t' || text[k] == ' '));
  }

  // ---- pictures
  void StartPicture() {
    FlushRun();
    // A picture after a paragraph mark opens its own paragraph.
    if (!paragraphOpen_ && !objectBegun_) OpenParagraph();
    pict_ = Picture{};
    Top().dest = Dest::Pict;
    Top().pictGroup = true;
  }
  void PictWord(const std::string& w, bool, long n) {
    if (w == "dibitmap" || w == "wbitmap" || w == "pngblip" || w == "jpegblip" || w == "emfblip" ||
        w == "macpict") {
      pict_.kind = w;
    } else if (w == "wmetafile") {
      pict_.kind = w;
      pict_.mapMode = n;
    } else if (w == "picw") pict_.picw = n;
    else if (w == "pich") pict_.pich = n;
    else if (w == "picwgoal") pict_.goalw = n;
    else if (w == "pichgoal") pict_.goalh = n;
    else if (w == "wbmbitspixel") pict_.bpp = n;
    else if (w == "wbmwidthbytes") pict_.widthBytes = n;
    else if (w == "picscalex") pict_.scalex = n;
    else if (w == "picscaley") pict_.scaley = n;
  }

  // Starts a picture; the records with its data must follow. The size is in twips, and if either
  // side is missing the resize flag stays 0. The offsets count from after the six header bytes.
  // graphics_ lets FinishPicture see that something was written.
  void GraphicRecord(long w, long h) {
    ++graphics_;
    std::string body(22, '\0');
    bool sized = w > 0 && h > 0;
    SetW(body, 0, WORD(std::clamp(w, 0L, 32767L)));
    SetW(body, 2, WORD(std::clamp(h, 0L, 32767L)));
    body[16] = char(sized ? 1 : 0);  // resize flag (offset 22)
    body[18] = 1;                    // version
    AddRecord(LongRecord(BYTE(SIG_GRAPHIC), body));
  }

  void FinishPicture() {
    // An odd number of hex digits means the data are damaged.
    if (pict_.nibble >= 0) throw Fail{RTF_ERR_HEX};
    std::size_t before = graphics_;
    if (pict_.kind == "dibitmap") DibPicture(pict_.data);
    else if (pict_.kind == "wbitmap") DdbPicture();
    else if (pict_.kind == "wmetafile") MetafilePicture();
    else if (pict_.kind == "pngblip" || pict_.kind == "jpegblip") CompressedPicture();
    else if (pict_.kind == "emfblip") EmfPicture();
    if (graphics_ > before && Top().inShapePicture) shapePictureTaken_ = true;
    pict_ = Picture{};
  }

  void MetafilePicture() {
    if (pict_.data.empty()) return;
    // The scale is a percentage: a goal of 2880 at \picscalex50 gives 1440. Scales outside 1-1000
    // are pulled into that range.
    long gw = pict_.goalw * std::clamp(pict_.scalex, 1L, 1000L) / 100;
    long gh = pict_.goalh * std::clamp(pict_.scaley, 1L, 1000L) / 100;
    GraphicRecord(gw, gh);
    const std::string& d = pict_.data;
    // Rounds up, as the header must state the count before the segments come: 20000 bytes make 3
    // segments, of 8192, 8192 and 3616 bytes.
    size_t segments = (d.size() + 8191) / 8192;
    if (segments > 0xFFFF) throw Fail{RTF_ERR_SYNTAX};
    std::string h(16, '\0');
    SetW(h, 0, WORD(pict_.mapMode));
    SetW(h, 2, WORD(SWORD(std::clamp(pict_.picw, -32768L, 32767L))));
    SetW(h, 4, WORD(SWORD(std::clamp(pict_.pich, -32768L, 32767L))));
    SetW(h, 6, WORD(SWORD(std::clamp(pict_.goalw, -32768L, 32767L))));
    SetW(h, 8, WORD(SWORD(std::clamp(pict_.goalh, -32768L, 32767L))));
    SetW(h, 10, WORD(d.size() & 0xFFFF));
    SetW(h, 12, WORD(d.size() >> 16));
    SetW(h, 14, WORD(segments));
    AddRecord(LongRecord(BYTE(SIG_METAHEADER), h));
    for (size_t at = 0; at < d.size(); at += 8192) {
      size_t n = std::min<size_t>(8192, d.size() - at);
      std::string body;
      PutW(body, WORD(n));
      // The real length comes first, then the length rounded up to even: 3617 is followed by 3618.
      PutW(body, WORD(n + (n & 1)));
      body.append(d, at, n);
      AddRecord(LongRecord(BYTE(SIG_METASEG), body));
    }
  }

  // A device-dependent bitmap: top-down rows of \wbmwidthbytes bytes, in the
  // fixed colours of bitmap_codec.h (1 bit: 0 black, 1 white). 4-bit pixels
  // become 8-bit pixels of the 16-colour palette.
  void DdbPicture() {
    long w = pict_.picw, h = pict_.pich, stride = pict_.widthBytes, bpp = pict_.bpp;
    // Bitmaps of other depths or impossible sizes are passed over without an error. The stride
    // test also ensures that the division below is not by zero.
    if ((bpp != 1 && bpp != 4 && bpp != 8) || w <= 0 || h <= 0 || w > 32768 || h > 32768 ||
        stride < (w * bpp + 7) / 8 || stride > 65536)
      return;
    if (pict_.data.size() / size_t(stride) < size_t(h)) throw Fail{RTF_ERR_SYNTAX};
    uint16_t outBpp = bpp == 1 ? 1 : 8;
    size_t inRow = NotesStride(uint32_t(w), uint32_t(bpp));
    std::string rows;
    for (long r = 0; r < h; ++r) {
      size_t at = size_t(r) * size_t(stride);
      if (bpp == 4) {
        for (long x = 0; x < w; ++x) {
          uint8_t b = uint8_t(pict_.data[at + size_t(x / 2)]);
          // The left pixel is in the high half of the byte: 0x3A gives pixels 3 and 10.
          rows.push_back(char(x % 2 ? b & 0x0F : b >> 4));
        }
      } else {
        rows.append(pict_.data, at, inRow);
      }
    }
    BitmapRecords(uint32_t(w), uint32_t(h), outBpp, rows, outBpp == 8 ? DdbPalette(int(bpp)) : "");
  }

  // PNG and JPEG pictures become 16-bit Notes bitmaps; data that do not
  // decode fail the conversion rather than vanish.
  void CompressedPicture() {
    if (pict_.data.empty()) return;
    RgbImage image;
    bool ok = pict_.kind == "pngblip" ? DecodePng(pict_.data, &image) : DecodeJpeg(pict_.data, &image);
    if (!ok) throw Fail{RTF_ERR_FILE};
    RgbPicture(image);
  }

  // An enhanced metafile that draws one bitmap becomes that bitmap; others
  // are passed over (they would need a renderer); broken records fail.
  void EmfPicture() {
    if (pict_.data.empty()) return;
    std::string dib;
    switch (EmfSingleBitmap(pict_.data, &dib)) {
      case EmfBitmap::kFound: DibPicture(dib); break;
      case EmfBitmap::kNone: break;
      case EmfBitmap::kMalformed: throw Fail{RTF_ERR_FILE};
    }
  }

  // Top-down RGB rows as a 16-bit Notes bitmap.
  void RgbPicture(const RgbImage& image) {
    std::string rows;
    rows.reserve(size_t(image.width) * 2 * image.height);
    const auto* p = reinterpret_cast<const uint8_t*>(image.pixels.data());
    for (size_t k = 0; k < size_t(image.width) * image.height; ++k, p += 3) {
      uint16_t v = Pixel16(p[0], p[1], p[2]);
      // Each pixel is written low byte first.
      rows.push_back(char(v & 0xFF));
      rows.push_back(char(v >> 8));
    }
    BitmapRecords(image.width, image.height, 16, rows, "");
  }

  void DibPicture(const std::string& data) {
    DibHeader hdr;
    if (!ParseDibHeader(data, &hdr)) throw Fail{RTF_ERR_SYNTAX};
    // A negative height in a DIB means that the rows run from top to bottom; a positive one means
    // bottom to top.
    long height = hdr.height < 0 ? -long(hdr.height) : hdr.height;
    if (hdr.compression == 0 && (hdr.bpp == 24 || hdr.bpp == 32)) {
      // True-colour rows (blue, green, red[, unused]) after the header.
      if (!WithinPictureLimits(hdr.width, height)) return;
      size_t stride = DibStride(uint32_t(hdr.width), hdr.bpp), step = hdr.bpp / 8;
      size_t at0 = hdr.headerSize;
      // Compares by subtracting and dividing, so that large sizes in the header cannot overflow a
      // product.
      if (at0 > data.size() || (data.size() - at0) / stride < size_t(height)) throw Fail{RTF_ERR_SYNTAX};
      RgbImage image;
      image.width = uint32_t(hdr.width);
      image.height = uint32_t(height);
      image.pixels.reserve(size_t(hdr.width) * 3 * size_t(height));
      for (long r = 0; r < height; ++r) {
        // The output runs top-down, so a bottom-up image is read from its last row: with three
        // rows, r = 0 takes row 2.
        long src = hdr.height > 0 ? height - 1 - r : r;
        const char* row = data.data() + at0 + size_t(src) * stride;
        for (long x = 0; x < hdr.width; ++x) {
          image.pixels.push_back(row[size_t(x) * step + 2]);
          image.pixels.push_back(row[size_t(x) * step + 1]);
          image.pixels.push_back(row[size_t(x) * step]);
        }
      }
      RgbPicture(image);
      return;
    }
    if (hdr.compression != 0 || (hdr.bpp != 1 && hdr.bpp != 8) || hdr.width <= 0 || hdr.width > 32768 ||
        height <= 0 || height > 32768)
      return;  // a form Notes bitmaps do not hold here: passed over
    // A colour count of 0 stands for the full palette, 256 entries at 8 bits. Entries take four
    // bytes, so after a 40-byte header the pixels then start at 40 + 1024 = 1064.
    size_t count = hdr.colours ? hdr.colours : (1u << hdr.bpp);
    if (count > (1u << hdr.bpp)) throw Fail{RTF_ERR_SYNTAX};
    size_t paletteAt = hdr.headerSize, pixelsAt = paletteAt + 4 * count;
    size_t stride = DibStride(uint32_t(hdr.width), hdr.bpp), inRow = NotesStride(uint32_t(hdr.width), hdr.bpp);
    if (pixelsAt > data.size() || (data.size() - pixelsAt) / stride < size_t(height)) throw Fail{RTF_ERR_SYNTAX};
    std::string colours;
    for (size_t k = 0; k < count; ++k) {
      colours.push_back(data[paletteAt + 4 * k + 2]);
      colours.push_back(data[paletteAt + 4 * k + 1]);
      colours.push_back(data[paletteAt + 4 * k]);
    }
    bool invert = false;
    if (hdr.bpp == 1 && count == 2) {
      auto lum = [&](size_t k) {
        return int(uint8_t(colours[3 * k])) + int(uint8_t(colours[3 * k + 1])) + int(uint8_t(colours[3 * k + 2]));
      };
      // With white first and black second the sums are 765 and 0, so the bits are inverted.
      invert = lum(0) > lum(1);  // Notes monochrome bitmaps keep 1 for white
    }
    std::string rows;
    rows.reserve(inRow * size_t(height));
    for (long r = 0; r < height; ++r) {
      long src = hdr.height > 0 ? height - 1 - r : r;
      size_t at = pixelsAt + size_t(src) * stride;
      // Copies inRow bytes per row and leaves behind whatever padding the DIB row has beyond them.
      for (size_t k = 0; k < inRow; ++k) rows.push_back(char(invert ? ~data[at + k] : data[at + k]));
    }
    BitmapRecords(uint32_t(hdr.width), uint32_t(height), hdr.bpp, rows, hdr.bpp == 8 ? colours : "");
  }

  // Writes a whole bitmap: graphic, header, segments, and the colour table if there is one. rows
  // must hold height rows of NotesStride bytes each, top row first; colours holds three bytes per
  // entry.
  void BitmapRecords(uint32_t width, uint32_t height, uint16_t bpp, const std::string& rows,
                     const std::string& colours) {
    size_t inRow = NotesStride(width, bpp);
    // Segments of whole rows, closed once their data pass 18192 bytes.
    std::vector<std::pair<uint32_t, std::string>> segments;
    std::string seg;
    uint32_t lines = 0;
    for (uint32_t r = 0; r < height; ++r) {
      EncodeBitmapRow(reinterpret_cast<const uint8_t*>(rows.data()) + size_t(r) * inRow, inRow, &seg);
      ++lines;
      if (seg.size() > 18192) {
        segments.emplace_back(lines, std::move(seg));
        // A moved-from string has no definite content, so it is cleared before the next segment is
        // built in it.
        seg.clear();
        lines = 0;
      }
    }
    if (lines) segments.emplace_back(lines, std::move(seg));
    if (segments.size() > 0xFFFF) throw Fail{RTF_ERR_SYNTAX};
    // The segments are encoded before anything is written because the header states their number.
    GraphicRecord(pict_.goalw, pict_.goalh);
    std::string h(32, '\0');
    SetW(h, 16, WORD(width));
    SetW(h, 18, WORD(height));
    SetW(h, 20, bpp);
    SetW(h, 22, bpp == 16 ? 3 : 1);  // samples per pixel: 16-bit pixels hold red, green and blue
    // Bits per sample: a 16-bit pixel has five for each of its three colours.
    SetW(h, 24, bpp == 16 ? 5 : bpp);
    SetW(h, 26, WORD(segments.size()));
    SetW(h, 28, WORD(colours.size() / 3));
    AddRecord(LongRecord(BYTE(SIG_BITMAPHEADER), h));
    for (const auto& [n, data] : segments) {
      std::string body(8, '\0');
      PutW(body, WORD(n));
      PutW(body, WORD(data.size()));
      body += data;
      AddRecord(LongRecord(BYTE(SIG_BITMAPSEGMENT), body));
    }
    if (!colours.empty()) AddRecord(LongRecord(BYTE(SIG_COLORTABLE), colours));
  }

  // ---- objects
  void StartObject() {
    FlushRun();
    Top().dest = Dest::Object;
    Top().objectGroup = true;
    objFlags_ = 0;
    objClass_.clear();
    // Set again only when object data have been written, so CloseGroup can tell whether an end
    // record is due.
    objectBegun_ = false;
  }

  // Stores the object's data as an attachment by way of a work file, then writes the begin record
  // that names it. Empty data write nothing, and the result text of the object is then ordinary
  // text.
  void FinishObjectData() {
    if (objNibble_ >= 0) throw Fail{RTF_ERR_HEX};
    if (objData_.empty()) return;
    if (!work_.Ensure()) throw Fail{RTF_ERR_FILE};
    std::string path = work_.NewPath("object");
    if (!WriteNewFile(path, objData_)) throw Fail{RTF_ERR_FILE};
    objData_.clear();
    // A name no attachment of the note has yet.
    std::set<std::string> taken;
    for (const auto& a : ListAttachments(note)) taken.insert(a.name);
    std::string name;
    // Tries NSR1.OLE, NSR2.OLE and so on until a name is free.
    for (unsigned k = 1; name.empty() || taken.count(name); ++k) name = "NSR" + std::to_string(k) + ".OLE";
    STATUS s = NSFNoteAttachFile(note, "$FILE", 5, Utf8ToLmbcs(path).c_str(), Utf8ToLmbcs(name).c_str(), 0x0500);
    ::unlink(path.c_str());
    // Tested only after the work file has been removed, so a failure leaves no file behind.
    if (s) throw Fail{RTF_ERR_FILE};
    std::string l = Utf8ToLmbcs(name), cls = Utf8ToLmbcs(objClass_);
    std::string body;
    PutW(body, 1);
    PutD(body, objFlags_ ? objFlags_ : 1);
    PutW(body, 2);
    // The two lengths come before the strings, which follow one another without a terminator.
    PutW(body, WORD(l.size()));
    PutW(body, WORD(cls.size()));
    PutW(body, 0);
    body += l + cls;
    if (!paragraphOpen_) OpenParagraph();
    AddRecord(WordRecord(SIG_OLEBEGIN, body));
    objectBegun_ = true;
  }

  // ---- "$Fonts"
  void WriteFonts() {
    // Runs after all text is written, since the used marks are not complete before. A note that
    // had no font table gets one only if an added face is used.
    bool usedAdded = false;
    for (const auto& a : added_)
      for (const auto& f : fonts_)
        if (f.used && f.face == a.id) usedAdded = true;
    if (!hadFontTable_ && !usedAdded) return;
    // The note's own faces all stay (other items may use them); added faces
    // join when text uses them.
    std::vector<NoteFace> faces = faces_;
    for (const auto& a : added_) {
      bool used = false;
      for (const auto& f : fonts_)
        if (f.used && f.face == a.id) used = true;
      if (used) faces.push_back(a);
    }
    // The table is replaced as a whole; appending alone would leave two.
    if (NSFItemIsPresent(note, "$Fonts", 6)) NSFItemDelete(note, "$Fonts", 6);
    std::string rec = FontTableRecord(faces);
    if (NSFItemAppend(note, 0, "$Fonts", 6, TYPE_COMPOSITE, rec.data(), DWORD(rec.size()))) throw Fail{RTF_ERR_FILE};
  }

  // input
  char buf_[4096];
  size_t pos_ = 0, fill_ = 0;
  bool eof_ = false;
  int back_ = -1;

  std::vector<State> stack_;
  std::string run_;
  Format runFmt_;
  // Bytes not yet decoded, all of code page pendingCp_.
  std::string pendingBytes_;
  uint32_t pendingCp_ = 1252, ansiCp_ = 1252, highSurrogate_ = 0;
  int skipChars_ = 0;
  int deff_ = 0;

  std::vector<RtfFont> fonts_;
  int curFont_ = -1;
  std::vector<int> colours_;
  int red_ = 0, green_ = 0, blue_ = 0;
  bool haveRgb_ = false;
  std::vector<FileEntry> files_;
  FileEntry curFile_;

  std::vector<NoteFace> faces_, added_;
  bool hadFontTable_ = false;
  int nextFace_ = 5;

  // Records not yet appended to the note, at most kCdBuffer bytes.
  std::string cd_;
  // Paragraph formats already defined in the item; the position gives the id.
  std::vector<Para> pabs_;
  Para para_;
  bool paragraphOpen_ = false;
  bool tableOpen_ = false, cellWritten_ = false;
  int row_ = 0, col_ = 0;
  std::vector<long> cellx_;

  Picture pict_;
  std::string objData_, objClass_;
  int objNibble_ = -1;
  DWORD objFlags_ = 0;
  bool objectBegun_ = false;
  std::string listText_;            // the text of a {\pntext} or {\listtext} group
  bool shapePictureTaken_ = false;  // the last {\*\shppict} gave a picture
  std::size_t graphics_ = 0;        // pictures written
  WorkDir work_;
};

}  // namespace

}  // namespace nsfrtf

// The C entry point. Failures inside the reader arrive as exceptions and leave as status codes,
// since the caller cannot catch them. The error record is not filled in.
extern "C" RTFWORD SetRTFData(RTFNOTEHANDLE note, const char* itemName, RTFWORD itemNameLength, RTFReadProc read,
                              void* context, RTFErrorRecord*) {
  using namespace nsfrtf;
  if (!read) return RTF_ERR_FILE;
  try {
    Reader r;
    r.note = note;
    // The name is converted first, because the length limit applies to its LMBCS form. A null name
    // becomes an empty one and is refused below.
    r.item = itemName ? tqnotes::Utf8ToLmbcs(std::string(itemName, itemNameLength)) : std::string();
    if (r.item.empty() || r.item.size() > tqnotes::MAX_ITEM_NAME || r.item.find('\0') != std::string::npos)
      return RTF_ERR_NO_ITEM_NAME;
    r.read = read;
    r.context = context;
    return r.Run();
  } catch (const Fail& f) {
    return f.status;
  } catch (const std::bad_alloc&) {
    return RTF_ERR_MEMORY;
  }
}
