// The design step of the analysis: every entry of a database's design
// collection is inspected and each migration-relevant feature of forms,
// views, navigators, agents and script libraries is counted as converted
// automatically, converted by hand (with hours and cost from the work
// estimates) or a gap. Every value read from a design note is checked
// against the length of its item or record first.
#include <cstring>
#include <optional>

#include "migration/analysis/dbanalyzer.h"
#include "platform/ui/stringtable.h"

using namespace tqnotes;

namespace dbanalysis {

namespace {

// Little-endian reads that refuse to go past the end of the bytes they are given.
std::optional<WORD> WordAt(const BYTE* p, DWORD length, DWORD offset) {
  // With a length of 8, offset 6 reads the last two bytes and offset 7 yields nothing. The bytes
  // 34 12 give 0x1234.
  if (!p || offset + 2 > length) return std::nullopt;
  return WORD(p[offset] | p[offset + 1] << 8);
}
std::optional<DWORD> DwordAt(const BYTE* p, DWORD length, DWORD offset) {
  if (!p || offset + 4 > length) return std::nullopt;
  // Each byte is widened before its shift, so a high top byte cannot run into the sign bit of an
  // int.
  return DWORD(p[offset]) | DWORD(p[offset + 1]) << 8 | DWORD(p[offset + 2]) << 16 | DWORD(p[offset + 3]) << 24;
}

// An item's value (its type word first) while the block stays locked.
class ItemValue {
 public:
  // Takes the first item of that name. If it is missing or cannot be locked, bytes_ stays null,
  // which is what Present reports and what keeps the destructor from unlocking.
  ItemValue(NOTEHANDLE note, const char* name) {
    if (NSFItemInfo(note, name, WORD(std::strlen(name)), nullptr, &type_, &block_, &length_) == NOERROR)
      bytes_ = static_cast<const BYTE*>(OSLockBlock(block_));
  }
  // The object must go out of scope before its note is closed; the Analyse functions ensure this
  // by holding it as a local, while AnalyseDesign closes the note after they return.
  ~ItemValue() {
    if (bytes_) OSUnlockBlock(block_);
  }
  ItemValue(const ItemValue&) = delete;
  ItemValue& operator=(const ItemValue&) = delete;
  bool Present() const { return bytes_ != nullptr; }
  WORD Type() const { return type_; }
  const BYTE* Bytes() const { return bytes_; }
  DWORD Length() const { return length_; }

 private:
  BLOCKID block_{};
  WORD type_ = 0;
  DWORD length_ = 0;
  const BYTE* bytes_ = nullptr;
};

// A compiled formula (type word first) that converts back to text.
bool FormulaDecompiles(const ItemValue& item) {
  // A length of 2 is the type word alone, which means there is no formula to convert.
  if (!item.Present() || item.Type() != TYPE_FORMULA || item.Length() <= 2) return false;
  DHANDLE text = 0;
  WORD len = 0;
  // The call wants the formula without its type word. The resulting text is freed unread, since
  // success is all that matters here.
  bool ok = NSFFormulaDecompile(item.Bytes() + 2, TRUE, &text, &len) == NOERROR;
  if (text) OSMemFree(text);
  return ok;
}

bool IsFormGap(WORD sig) {
  switch (sig) {
    case 0x008C: case 0x008D: case 0x0094: case 0x0098: case 0xFF87:
    case 0xFF8B: case 0xFF91: case 0xFF93: case 0xFFA1: case 0xFFA9:
      return true;
    default:
      return false;
  }
}

// The work element of a record counted by its signature alone; -1 none.
int ElementOf(WORD sig) {
  // The range includes both ends, so 0x00A0 belongs to it while 0x0099, just below, is a graphic.
  if (sig >= 0x009A && sig <= 0x00A0) return kOtherMiscDesign;
  switch (sig) {
    case 0x0095: case 0x0099: case 0xFF88: return kBitmapsGraphics;
    case 0x00BC: case 0x00C5: case 0xFF92: case 0xFFBF: case 0xFFC4: return kOtherMiscDesign;
    case 0x00A3: return kTables;
    case 0x00A6: return kParagraphStyles;
    case 0xFFA7: return kOleEmbedding;
    case 0xFFB0: return kExtendedFieldAttributes;
    case 0xFFBB: return kParagraphHideFormulas;
    case 0xFFC3: return kTextEffects;
    default: return -1;
  }
}

}  // namespace

// Tries the gap signatures, then those that map straight to a work element, and last the records
// whose content has to be read. It returns NOERROR for unknown or short records too, so that the
// enumeration carries on to the end of the body.
STATUS CNotesDBAnalyzer::ClassifyFormRecord(const BYTE* record, WORD sig, DWORD length, void* ctx) {
  auto& c = *static_cast<Counters*>(ctx);
  if (IsFormGap(sig)) {
    c.Gap();
    return NOERROR;
  }
  if (int e = ElementOf(sig); e >= 0) {
    c.Manual(e);
    return NOERROR;
  }
  switch (sig) {
    case 0xFFAD: {  // hotspot
      // The flags and the type are judged separately, so one hotspot can count twice: flags 16
      // with type 12 gives a manual button formula and a gap. A record too short for either value
      // skips that test.
      if (auto flags = DwordAt(record, length, 6)) {
        if (*flags == 16) c.Manual(kButtonFormula);
        else if (*flags == 256) c.Manual(kButtonLotusScript);
      }
      if (auto type = WordAt(record, length, 4))
        if (*type == 1 || *type == 2 || *type == 7 || *type == 8 || (*type >= 11 && *type <= 15)) c.Gap();
      break;
    }
    case 0xFFBE:  // action
      // Kind 1 is a formula and any other kind counts as LotusScript; a record too short to hold
      // the kind counts as nothing.
      if (auto kind = WordAt(record, length, 6)) c.Manual(*kind == 1 ? kButtonFormula : kButtonLotusScript);
      break;
    case 0xFF8A:
    case 0xFF84: {  // field, both layouts
      auto flags = WordAt(record, length, 4);
      auto type = WordAt(record, length, 6);
      // Without both words the field cannot be classified, so none of its features are counted.
      if (!flags || !type) break;
      if (*type == 4 || *type == 5 || *type == 6 || *type == 9)
        c.Gap();
      else if (*flags == 0x1000 || *flags == 0x2000)
        c.Gap();
      else
        c.Automatic();
      // The field's formulas count in addition to the field itself, and a word beyond the record's
      // end reads as 0. An automatic field with non-zero words at 22 and 24 gives one automatic
      // and two manual features.
      if (WordAt(record, length, 22).value_or(0)) c.Manual(kDefaultValueFormula);
      if (WordAt(record, length, 28).value_or(0)) c.Manual(kInputValidationFormula);
      if (WordAt(record, length, 24).value_or(0)) c.Manual(kInputTranslationFormula);
      break;
    }
    default:
      break;
  }
  return NOERROR;
}

int CNotesDBAnalyzer::AnalyseFormDesign(NOTEHANDLE note) {
  if (!options_.forms) return 1;
  {
    ItemValue info(note, "$Info");
    if (info.Present()) {
      auto flags = WordAt(info.Bytes(), info.Length(), 6);
      auto flags2 = WordAt(info.Bytes(), info.Length(), 10);
      // The offsets include the item's leading type word. An item too short for both words ends
      // the form before anything has been counted for it.
      if (!flags || !flags2) return 0;
      // Any of these bits, in either word, makes one gap in total. Flags of 0x8100 give that gap
      // through 0x8000 and also a manual launch feature through 0x0100.
      if ((*flags & 0xC020) || (*flags2 & 0x0480)) counters_.Gap();
      if (*flags & 0x0700) counters_.Manual(kLaunchOle);
    }
  }
  for (const char* name : {"$FormLinks", "$FormPrivs", "$FormUsers"})
    if (NSFItemIsPresent(note, name, WORD(std::strlen(name)))) counters_.Gap();
  // The body's counts are added only when every $Body item was walked whole.
  Counters body;
  BLOCKID item{}, value{};
  WORD type = 0;
  DWORD length = 0;
  STATUS s = NSFItemInfo(note, "$Body", 5, &item, &type, &value, &length);
  // A form without a body is valid and keeps what was counted above.
  if (s != NOERROR) return 1;
  while (s == NOERROR) {
    // A body item of another type, or one that cannot be walked, discards the counts in body, but
    // those from $Info and the form items remain.
    if (type != TYPE_COMPOSITE || EnumCompositeBuffer(value, length, &ClassifyFormRecord, &body) != NOERROR)
      return 0;
    // The current item is copied because the next call reads it as input and overwrites item as
    // output.
    BLOCKID previous = item;
    s = NSFItemInfoNext(note, previous, "$Body", 5, &item, &type, &value, &length);
  }
  counters_.Add(body);
  return 1;
}

int CNotesDBAnalyzer::AnalyseViewDesign(NOTEHANDLE note) {
  // Notes with this item follow the navigators choice: when that is off they are left uncounted,
  // even with views switched on.
  if (NSFItemIsPresent(note, "$ViewMapLayout", 14)) {
    if (!options_.navigators) return 1;
    counters_.Gap();
  }
  if (!options_.views) return 1;
  ItemValue format(note, "$ViewFormat");
  if (!format.Present() || format.Type() != TYPE_VIEW_FORMAT) return 0;
  // After the type word: a 10-byte header (version, class, column count), then 32-byte columns.
  const BYTE* header = format.Bytes() + 2;
  DWORD length = format.Length() >= 2 ? format.Length() - 2 : 0;
  // The length test comes first because it makes the header reads below valid, including the
  // unchecked dereference of the column count.
  if (length < 10 || header[0] != 1 || header[1] >= 16) return 0;
  WORD columns = *WordAt(header, length, 2);
  // Three columns need 10 + 3 * 32 = 106 bytes. Once this holds, the flags of each column can be
  // read without a further test; those of the second column are at 10 + 32 + 2 = 44.
  if (10 + DWORD(columns) * 32 > length) return 0;
  for (WORD i = 0; i < columns; ++i) {
    WORD flags = *WordAt(header, length, 10 + DWORD(i) * 32 + 2);
    if (flags & 0x58)
      counters_.Gap();
    else
      counters_.Manual(kViewColumn);
  }
  ItemValue selection(note, "$Formula");
  if (FormulaDecompiles(selection)) counters_.Manual(kViewSelection);
  return 1;
}

int CNotesDBAnalyzer::AnalyseAgentDesign(NOTEHANDLE note) {
  char flags[257] = {0};
  // If there is no flags text the buffer stays empty and no letter matches. The letters are
  // case-sensitive.
  NSFItemGetText(note, "$Flags", flags, sizeof flags - 1);
  // Script libraries share the note class of agents and are told apart by this letter. They return
  // here even when their option is off, so they are never counted as agents.
  if (std::strchr(flags, 's')) {
    if (options_.scriptLibraries) counters_.Gap();
    return 1;
  }
  if (!options_.agents) return 1;
  // The three tests are independent, so an agent counts once for each kind of code it is found to
  // hold.
  if (std::strchr(flags, 'L')) counters_.Manual(kAgentLotusScript);
  if (std::strchr(flags, 'J')) counters_.Gap();
  ItemValue formula(note, "$Formula");
  if (FormulaDecompiles(formula)) counters_.Manual(kAgentFormula);
  return 1;
}

int CNotesDBAnalyzer::AnalyseDesign(DBHANDLE db) {
  // Starting from zero keeps the counts of one database out of the next one's row.
  counters_ = Counters{};
  auto unreadable = [&] {
    std::string text = tqui::LoadString(IDS_ANALYSIS_NO_DESIGN);
    if (text.empty()) text = "Unable to read collection for design elements in Notes Database - ";
    LogError(text + path_);
  };
  HCOLLECTION collection = 0;
  if (NIFOpenCollection(db, db, NOTE_ID_SPECIAL | NOTE_CLASS_DESIGN, 0, 0, &collection, nullptr, nullptr, nullptr,
                        nullptr) != NOERROR) {
    unreadable();
    return 0;
  }
  // A zeroed position lies before the first entry, which is why the first read steps forward by
  // one. Each read moves the position on, so the next pass continues where it stopped.
  COLLECTIONPOSITION pos{};
  uint32_t entries = 0;
  bool any = false;
  WORD signal = 0;
  do {
    DHANDLE buffer = 0;
    WORD bufLen = 0;
    DWORD skipped = 0, returned = 0;
    signal = 0;
    if (NIFReadEntries(collection, &pos, NAVIGATE_NEXT, 1, NAVIGATE_NEXT, 0xFFFFFFFF,
                       READ_MASK_NOTEID | READ_MASK_NOTECLASS, &buffer, &bufLen, &skipped, &returned,
                       &signal) != NOERROR) {
      // A failed read abandons the design step: the counts so far never reach the row, and the
      // database gets no complexity and no priority.
      if (buffer) OSMemFree(buffer);
      NIFCloseCollection(collection);
      unreadable();
      return 0;
    }
    if (!buffer || !returned) {
      if (buffer) OSMemFree(buffer);
      break;
    }
    any = true;
    const BYTE* p = static_cast<const BYTE*>(OSLockObject(buffer));
    // Each entry: the note id (4 bytes) and the class (2 bytes); the count is checked against the buffer.
    DWORD n = std::min<DWORD>(returned, bufLen / 6);
    // Counted before the filter below, so the element total includes notes of switched-off kinds
    // and notes that fail to open. A 20-byte buffer holds at most 3 entries, whatever number was
    // returned.
    entries += n;
    for (DWORD i = 0; i < n; ++i) {
      NOTEID id = *DwordAt(p, bufLen, i * 6);
      WORD cls = *WordAt(p, bufLen, i * 6 + 4);
      // Avoids opening notes that no chosen option could count. Where two options share a class,
      // the function called below decides after looking at the note.
      bool open = (cls & NOTE_CLASS_FORM)     ? options_.forms
                  : (cls & NOTE_CLASS_VIEW)   ? options_.views || options_.navigators
                  : (cls & NOTE_CLASS_FILTER) ? options_.agents || options_.scriptLibraries
                                              : false;  // no feature of other classes is counted
      if (!open) continue;
      NOTEHANDLE note = 0;
      if (NSFNoteOpen(db, id, 0, &note) != NOERROR) continue;
      if (cls & NOTE_CLASS_FORM)
        AnalyseFormDesign(note);
      else if (cls & NOTE_CLASS_FILTER)
        AnalyseAgentDesign(note);
      else if (cls & NOTE_CLASS_VIEW)
        AnalyseViewDesign(note);
      // The results of the three functions are ignored, so a malformed note loses some of its own
      // features without failing the database.
      NSFNoteClose(note);
    }
    OSUnlockObject(buffer);
    OSMemFree(buffer);
  } while (signal & SIGNAL_MORE_TO_DO);
  NIFCloseCollection(collection);
  // An empty design collection is a success, but the design columns stay unset.
  if (!any) return 1;

  SetColumn(colNumDesignElements, &entries, kULong);
  const Counters& c = counters_;
  SetColumn(colNumFeaturesUnavailable, &c.gaps, kULong);
  SetColumn(colNumFeaturesManualConvert, &c.manual, kULong);
  SetColumn(colNumFeaturesAutoConvert, &c.automatic, kULong);
  // Each counter is widened before adding, so the sum cannot wrap at 32 bits.
  double total = double(c.gaps) + double(c.manual) + double(c.automatic);
  if (total > 0) {
    // Percentages and complexity exist only when some feature was counted.
    double gap = c.gaps * 100.0 / total, manual = c.manual * 100.0 / total, automatic = c.automatic * 100.0 / total;
    SetColumn(colPercentFeaturesUnavailable, &gap, kDouble);
    SetColumn(colPercentFeaturesManualConvert, &manual, kDouble);
    SetColumn(colPercentFeaturesAutoConvert, &automatic, kDouble);
    // The automatic weight applies to the share that is not automatic. With 10 gaps, 30 manual and
    // 60 automatic features and weights 2, 1 and 1, this is 30 + 20 + 40 = 90.
    double complexity = options_.manualWeight * manual + options_.gapWeight * gap +
                        options_.autoWeight * (100.0 - automatic);
    SetColumn(colWeightedComplexity, &complexity, kDouble);
  }
  SetColumn(colManualHours, &c.manualHours, kDouble);
  SetColumn(colAutoHours, &c.autoHours, kDouble);
  SetColumn(colTotalCost, &c.cost, kDouble);
  return 1;
}

}  // namespace dbanalysis
