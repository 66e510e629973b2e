// Reading Notes forms: the design collection's form titles, the $Info
// background and the $Body records (static text, fields, buttons, tables
// and paragraph styles) of one form, each length checked before use.
#include "migration/formconv/formreader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "drivers/notes/richtext/palette.h"
#include "platform/notes/lmbcs.h"

using namespace tqnotes;

namespace formgen {

namespace {

// Opens a Notes database, lists its titled forms and turns a selected form into the generator's
// model. OpenDatabase must succeed before ListForms or ReadForm can work, and ReadForm also needs
// the selection filled, which Close empties. ReadForm sets the background from $Info and then
// passes each $Body record through RecordThunk to FormBodyParser. The parser remembers the current
// row, paragraph style and table cell from one record to the next, so records must arrive in
// stored order, and that state carries over from one $Body item to the next.
WORD W(const uint8_t* p) { return WORD(p[0] | p[1] << 8); }
// The top byte is widened to unsigned first, since shifting a value of 128 or more by 24 would not
// fit a signed int.
DWORD D(const uint8_t* p) { return DWORD(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }

// Sizes of the fixed parts in front of the variable data. The old field record is 2 bytes shorter
// because it lacks the keyword length.
constexpr DWORD kTextFixed = 8, kButtonFixed = 16, kFieldFixed = 36, kOldFieldFixed = 34;
constexpr size_t kTextLimit = 256;

// At most 256 bytes, tabs removed, blanks trimmed, then to UTF-8.
std::string CopyElementText(const uint8_t* p, size_t n) {
  // The cut comes first, so removed tabs and blanks still count towards the 256 bytes. "\tAmount"
  // becomes "Amount", and a text of blanks alone becomes empty.
  std::string s(reinterpret_cast<const char*>(p), std::min(n, kTextLimit));
  s.erase(std::remove(s.begin(), s.end(), '\t'), s.end());
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  s = s.substr(b, s.find_last_not_of(' ') - b + 1);
  return LmbcsToUtf8(s);
}

// Tabs and blanks stay in, because the layout needs them to find the element's position.
std::string Translate(const uint8_t* p, size_t n) {
  return LmbcsToUtf8(std::string_view(reinterpret_cast<const char*>(p), std::min(n, kTextLimit)));
}

// Data and control kind from a field's Notes data type and flags.
void MapNotesFieldType(WORD dataType, WORD flags, CTQFormGenField* f) {
  int data = kTypeString;
  tagTQUITypes ui = TQUI_PLAIN;
  switch (dataType) {
    case 0x0001: data = kTypeBinary, ui = TQUI_RICHTEXT; break;
    case 0x0300:
    case 0x0301: data = kTypeDouble; break;
    case 0x0400:
    case 0x0401: data = kTypeSysTime; break;
    default: break;
  }
  // The flags override the control chosen by the data type, and check boxes win over option
  // buttons, which win over the plain list. The data type itself is kept.
  if (flags & 0x4000) ui = TQUI_CHECKBOXES;
  else if (flags & 0x8000) ui = TQUI_OPTIONS;
  else if (flags & 0x0200) ui = TQUI_KEYWORDS;
  f->SetDataType(data);
  f->SetUIType(ui);
}

void SetFont(CTQFormGenField* f, DWORD fontId) {
  std::string colour;
  tagTQFont font = FontFromFontId(fontId, &colour);
  f->SetFontProperties(&font);
  f->SetForeColor(colour);
}

}  // namespace

std::string ColorTextFromIndex(unsigned index, const std::string& fallback) {
  static const uint8_t kFirst[16][3] = {{0, 0, 0},       {255, 255, 255}, {255, 0, 0},   {0, 255, 0},
                                        {0, 0, 255},     {255, 0, 255},   {255, 255, 0}, {0, 255, 255},
                                        {128, 0, 0},     {0, 128, 0},     {0, 0, 128},   {128, 0, 128},
                                        {128, 128, 0},   {0, 128, 128},   {128, 128, 128}, {192, 192, 192}};
  // Indexes 0 to 15 use the table above, 16 to 238 the shared palette, and 239 stays black. From
  // 240 on the caller's fallback is returned.
  if (index >= 240) return fallback;
  uint8_t r = 0, g = 0, b = 0;
  if (index < 16) {
    r = kFirst[index][0], g = kFirst[index][1], b = kFirst[index][2];
  } else if (index < 239) {
    const nsfrtf::Rgb& c = nsfrtf::NotesColour(int(index));
    r = c.r, g = c.g, b = c.b;
  }
  char text[16];
  // Visual Basic colours put blue first and red last. Values below 16 are padded with blanks,
  // which the next step turns into zeros: red, index 2, ends as &H000000ff&.
  std::snprintf(text, sizeof text, "&H00%2x%2x%2x&", b, g, r);
  std::string out = text;
  std::replace(out.begin(), out.end(), ' ', '0');
  return out;
}

tagTQFont FontFromFontId(uint32_t fontId, std::string* colour) {
  tagTQFont font;
  const char* face = "MS Sans Serif";
  // The font id packs the face in the low byte, the style bits in the second, the colour index in
  // the third and the point size in the top one: 0x0C000101 is 12-point bold Helv.
  switch (fontId & 0xFF) {
    case 0: face = "Tms Rmn"; break;
    case 1: face = "Helv"; break;
    case 4: face = "Courier"; break;
  }
  std::snprintf(font.faceName, sizeof font.faceName, "%s", face);
  font.weight = (fontId & 0x100) ? 700 : 400;
  font.italic = (fontId & 0x200) ? 1 : 0;
  font.underline = (fontId & 0x400) ? 1 : 0;
  font.pointSize = int32_t(fontId >> 24);
  // A screen font at 96 pixels to the inch; its average character is half
  // as wide as it is high.
  font.height = font.pointSize * 96 / 72;
  // Integer steps: 10 points give 960 / 72 = 13 pixels of height and (13 + 1) / 2 = 7 of width.
  font.width = (font.height + 1) / 2;
  // The string is input as well as output: what it holds on entry is the fallback for indexes from
  // 240 on.
  if (colour) *colour = ColorTextFromIndex((fontId >> 16) & 0xFF, *colour);
  return font;
}

// ---- the body records

void FormBodyParser::AddElement(std::unique_ptr<CTQFormGenField> f, CTQFormGen* gen) {
  // A row opens only when an element arrives, so several paragraph records in a row count as one
  // new row.
  if (newRow_) {
    newRow_ = false;
    ++rows_;
  }
  ++elements_;
  f->SetPabID(pabId_);
  // The element gets its own copy of the cell, so cell_ can be overwritten by the next cell
  // record.
  f->SetTableCell(inTable_ && haveCell_ ? &cell_ : nullptr);
  f->SetRowId(rows_);
  gen->AddFormField(std::move(f));
}

void FormBodyParser::ReadField(const uint8_t* r, DWORD length, bool old, CTQFormGen* gen) {
  DWORD fixed = old ? kOldFieldFixed : kFieldFixed;
  if (length < fixed) return;
  WORD flags = W(r + 4), dataType = W(r + 6);
  // The name lies behind the fixed part and three formulas. The word at 26 is the tab order and is
  // left out of the sum.
  DWORD at = fixed + DWORD(W(r + 22)) + W(r + 24) + W(r + 28);
  WORD nameLen = W(r + 30), descLen = W(r + 32);
  if (at + nameLen + descLen > length) return;  // the lengths claim more than the record holds
  auto f = std::make_unique<CTQFormGenField>();
  f->SetFieldType(TQ_FIELD);
  SetFont(f.get(), D(r + 18));
  MapNotesFieldType(dataType, flags, f.get());
  f->SetFieldName(CopyElementText(r + at, nameLen));
  at += nameLen;
  f->SetFieldDescription(Translate(r + at, descLen));
  at += descLen;
  // Keywords are read only for new-style records with at least one of the check box, option button
  // or keyword list flags.
  if (!old && (flags & 0xC200) && at + 2 <= length) {
    WORD count = W(r + at);
    // The texts start after the count and one length word per keyword, so with two keywords they
    // begin 6 bytes into the block.
    DWORD texts = at + 2 + 2 * DWORD(count);
    if (count > 0 && count <= 100 && texts <= length) {
      std::vector<std::string> keywords;
      // Keywords are collected first and handed over only if all of them fit; a damaged list
      // leaves the field with none, but the field itself is still added.
      bool whole = true;
      for (WORD k = 0; k < count && whole; ++k) {
        WORD len = W(r + at + 2 + 2 * k);
        if (texts + len > length) {
          whole = false;
          break;
        }
        // Each keyword is kept in 256 bytes: longer ones are cut.
        keywords.push_back(Translate(r + texts, std::min<size_t>(len, 255)));
        // Advances by the stored length, not the shortened one, or the next keyword would start
        // inside this one.
        texts += len;
      }
      if (whole)
        for (const auto& k : keywords) f->AddKeyWord(k);
    }
  }
  AddElement(std::move(f), gen);
}

STATUS FormBodyParser::OnFormRecord(const uint8_t* r, WORD signature, DWORD length, CTQFormGen* gen) {
  if (!r || !gen) return NOERROR;
  switch (signature) {
    case 0x0081:  // paragraph
      // Inside a table paragraphs do not open rows; a change of the cell's row number does.
      if (!inTable_) newRow_ = true;
      break;
    case 0x0083:  // paragraph style reference
      // The style holds for all following elements until the next reference.
      if (length >= 4) pabId_ = W(r + 2);
      break;
    case 0x00A3: inTable_ = true; break;
    case 0x00A5: inTable_ = false; break;
    case 0x00A4:  // table cell
      // A shorter record is ignored, and the previous cell then stays in force.
      if (length >= cell_.size()) {
        std::memcpy(cell_.data(), r, cell_.size());
        haveCell_ = true;
        if (int(r[2]) != tableRow_) {
          newRow_ = true;
          tableRow_ = r[2];
        }
      }
      break;
    case 0xFF82:  // paragraph definition
      if (length >= 70) {
        PabDefinition block;
        std::memcpy(block.data(), r, block.size());
        gen->AddPabDef(W(r + 4), block);
      }
      break;
    case 0xFF85: {  // static text
      if (length < kTextFixed) break;
      DWORD n = length - kTextFixed;
      if (n == 0) {
        // A static text without characters is a blank line: it uses up the pending row number but
        // adds no element.
        if (newRow_) newRow_ = false, ++rows_;
        break;
      }
      const uint8_t* text = r + kTextFixed;
      auto f = std::make_unique<CTQFormGenField>();
      f->SetFieldType(TQ_LABEL);
      SetFont(f.get(), D(r + 4));
      f->SetDataType(kTypeString);
      f->SetUIType(TQUI_PLAIN);
      // Two versions are kept: the formatted one with its tabs for the layout, and the trimmed one
      // as the visible caption.
      f->SetFormattedString(Translate(text, n));
      f->SetFieldCaption(CopyElementText(text, n));
      // The number is the count of elements so far, fields included, so the first element is
      // "Label0" and the numbers can have gaps. A field that follows replaces this name with its
      // own.
      f->SetFieldName("Label" + std::to_string(elements_));
      AddElement(std::move(f), gen);
      break;
    }
    case 0xFF8A: ReadField(r, length, false, gen); break;
    case 0xFF84: ReadField(r, length, true, gen); break;
    case 0xFFAB: {  // button
      if (length < kButtonFixed) break;
      auto f = std::make_unique<CTQFormGenField>();
      f->SetFieldType(TQ_FIELD);
      f->SetDataType(kTypeString);
      f->SetUIType(TQUI_BUTTON);
      // The layout takes a button's width from here instead of estimating it from the caption.
      f->SetFieldWidth(W(r + 6));
      SetFont(f.get(), D(r + 12));
      f->SetFieldCaption(CopyElementText(r + kButtonFixed, length - kButtonFixed));
      f->SetFieldName("Label" + std::to_string(elements_));
      AddElement(std::move(f), gen);
      break;
    }
    default: break;
  }
  return NOERROR;
}

// ---- the reader

void SetEntryTitle(NotesFormEntry* entry, const std::string& title) {
  // Leaves room for the terminator. If the cut falls inside a UTF-8 character, the next line steps
  // back to its first byte, so a split two-byte letter is dropped whole.
  size_t n = std::min(title.size(), sizeof entry->title - 1);
  while (n > 0 && n < title.size() && (uint8_t(title[n]) & 0xC0) == 0x80) --n;  // a whole character
  std::memcpy(entry->title, title.data(), n);
  entry->title[n] = 0;
}

STATUS CNotesFormReader::OpenDatabase() {
  // A previous database is closed first, and the selection goes with it because its note ids
  // belong to that database.
  Close();
  std::string path = path_;
  // Notes addresses a database on a server as "server!!path"; an empty name or "Local" in any case
  // leaves the bare path.
  if (!server_.empty() && strcasecmp(server_.c_str(), "Local") != 0) path = server_ + "!!" + path_;
  DBHANDLE db = 0;
  if (STATUS s = NSFDbOpen(Utf8ToLmbcs(path).c_str(), &db)) return s;
  HCOLLECTION coll = 0;
  STATUS s = NIFOpenCollection(db, db, NOTE_ID_DESIGN_COLLECTION, 0, 0, &coll, nullptr, nullptr, nullptr, nullptr);
  // The members are set only after both calls succeed, so the database handle has to be closed
  // here.
  if (s) {
    NSFDbClose(db);
    return s;
  }
  db_ = db;
  design_ = coll;
  return NOERROR;
}

void CNotesFormReader::Close() {
  selection_.clear();
  // The collection is closed before the database it belongs to. Zeroing both handles afterwards
  // makes a second Close harmless.
  if (design_) NIFCloseCollection(design_);
  if (db_) NSFDbClose(db_);
  design_ = 0;
  db_ = 0;
}

std::string CNotesFormReader::ReadFormTitle(NOTEID id, const void* summary) {
  NOTEHANDLE note = 0;
  // A form whose note cannot be opened gets an empty title, and ListForms leaves it out.
  if (!db_ || NSFNoteOpen(db_, id, 0, &note) != NOERROR) return "";
  std::string title;
  const BYTE* value = nullptr;
  WORD len = 0, type = 0;
  if (summary && NSFLocateSummaryValuePtr(summary, "$TITLE", &value, &len, &type) && value) {
    if (type == TYPE_TEXT) {
      // A title that begins with "(" marks a hidden form, so the result stays empty.
      if (!(len > 0 && value[0] == '(')) title = Translate(value, len);
    } else if (type == TYPE_TEXT_LIST && len >= 2) {
      WORD n = W(value);
      size_t texts = 2 + 2 * size_t(n);
      if (n > 0 && texts <= len) {
        // In a list the first entry decides whether the form is hidden, and the last one supplies
        // the title: "Invoice", "Inv" gives "Inv".
        size_t first = texts, last = texts, at = texts;
        WORD firstLen = 0, lastLen = 0;
        bool whole = true;
        for (WORD i = 0; i < n; ++i) {
          WORD l = W(value + 2 + 2 * i);
          if (at + l > len) {
            whole = false;
            break;
          }
          if (i == 0) first = at, firstLen = l;
          last = at, lastLen = l;
          at += l;
        }
        if (whole && !(firstLen > 0 && value[first] == '(')) title = Translate(value + last, lastLen);
      }
    }
  }
  NSFNoteClose(note);
  return title;
}

STATUS CNotesFormReader::ListForms(std::vector<NotesFormEntry>* forms) {
  if (!design_) return ERR_INVALID_HANDLE;
  // The zeroed position lies before the first entry, so the first read skips one forward onto it.
  // Each call moves the position on, and the loop goes on while more entries are signalled.
  COLLECTIONPOSITION pos{};
  WORD signal = 0;
  do {
    DHANDLE buffer = 0;
    WORD bufLen = 0;
    DWORD returned = 0;
    signal = 0;
    STATUS s = NIFReadEntries(design_, &pos, NAVIGATE_NEXT, 1, NAVIGATE_NEXT, 0xFFFFFFFF,
                              READ_MASK_NOTEID | READ_MASK_NOTECLASS | READ_MASK_SUMMARY, &buffer, &bufLen, nullptr,
                              &returned, &signal);
    if (s) return s;
    if (!buffer) break;
    const uint8_t* p = static_cast<const uint8_t*>(OSLockObject(buffer));
    size_t at = 0;
    // An entry is a 4-byte note id, a 2-byte class and the summary, whose first word is its own
    // total length. The 8 bytes up to that word must be present before it is read.
    for (DWORD i = 0; p && i < returned && at + 8 <= bufLen; ++i) {
      NOTEID id = D(p + at);
      WORD noteClass = W(p + at + 4);
      WORD summaryLen = W(p + at + 6);
      if (summaryLen < 4 || at + 6 + summaryLen > bufLen) break;  // a summary that runs past the buffer
      if (noteClass & NOTE_CLASS_FORM) {
        std::string title = ReadFormTitle(id, p + at + 6);
        if (!title.empty() && forms) {
          NotesFormEntry e;
          e.noteId = id;
          SetEntryTitle(&e, title);
          forms->push_back(e);
        }
      }
      // The summary length includes its own length word, so 6 plus that length reaches the next
      // entry.
      at += 6 + summaryLen;
    }
    if (p) OSUnlockObject(buffer);
    OSMemFree(buffer);
  } while (signal & SIGNAL_MORE_TO_DO);
  return NOERROR;
}

int CNotesFormReader::GetSelectedForm(NotesFormEntry* entry, size_t index) const {
  // Both a null entry and an index past the end give 100, so a caller can count up until the
  // result is not 0.
  if (!entry) return 100;
  if (index >= selection_.size()) return 100;
  *entry = selection_[index];
  return 0;
}

namespace {
STATUS RecordThunk(const BYTE* record, WORD signature, DWORD length, void* ctx) {
  // The context is the parser and model pair on ReadForm's stack, valid only while the enumeration
  // runs.
  auto* c = static_cast<std::pair<FormBodyParser*, CTQFormGen*>*>(ctx);
  return c->first->OnFormRecord(record, signature, length, c->second);
}
}  // namespace

STATUS CNotesFormReader::ReadForm(CTQFormGen* gen, size_t index) {
  if (!gen || index >= selection_.size() || !db_) return ERR_INVALID_ARG;
  NOTEHANDLE note = 0;
  if (STATUS s = NSFNoteOpen(db_, selection_[index].noteId, 0, &note)) return s;
  BLOCKID item{}, value{};
  DWORD len = 0;
  STATUS s = NSFItemInfo(note, "$Info", 5, &item, nullptr, &value, &len);
  // A form without $Info is not read at all; its status goes back to the caller.
  if (s) {
    NSFNoteClose(note);
    return s;
  }
  const uint8_t* info = static_cast<const uint8_t*>(OSLockBlock(value));
  if (info) {
    // Behind the type word: the extended paper colour 14 bytes in, the old one 4.
    WORD colour = len >= 16 ? W(info + 14) : 0;
    // A missing, zero or 239 extended colour falls back to the old one: with 239 and 15, index 15
    // gives light grey. Indexes from 240 on end as white.
    if ((colour == 0 || colour == 239) && len >= 6) colour = W(info + 4);
    CTQFormWideAttributes attrs;
    attrs.SetBackColor(ColorTextFromIndex(colour, "&H00ffffff&"));
    gen->SetFormWideAttr(attrs);
    OSUnlockBlock(value);
  }
  std::pair<FormBodyParser*, CTQFormGen*> ctx{&parser_, gen};
  s = NSFItemInfo(note, "$Body", 5, &item, nullptr, &value, &len);
  while (s == NOERROR) {
    s = EnumCompositeBuffer(value, len, RecordThunk, &ctx);
    if (s) break;
    // The call below reads the previous item's id and overwrites item with the next, so it works
    // from a copy.
    BLOCKID prev = item;
    s = NSFItemInfoNext(note, prev, "$Body", 5, &item, nullptr, &value, &len);
  }
  NSFNoteClose(note);
  return s;
}

}  // namespace formgen
