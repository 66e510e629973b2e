// The class-library facade: objects over core handles (database copies share
// one handle), UTF-8 at the edges, and the thread's throw mode.
#include "platform/notes/lnnotes.h"

#include <cstring>

#include "platform/notes/fixtures.h"
#include "platform/notes/internal.h"
#include "platform/notes/lmbcs.h"
#include "platform/notes/notesapi.h"
#include "platform/notes/timedate.h"

namespace tqnotes {
namespace {

// Wraps the C-style core calls in copyable objects for sessions, databases, documents, items and
// view folders. LNDatabase hands its shared state to the documents and views it fills in, so they
// keep that state alive and can be opened later from a stored ID. Item classes such as LNText and
// LNNumbers decode an LNItem's raw bytes in their constructors and encode them again in ToItem.
// Failing statuses go out through Result, which returns or throws them according to this flag,
// kept per thread.
thread_local bool t_throw = false;

// Zero is returned in either mode; a non-zero status is thrown as an LNSTATUS when the flag is on.
// A caller that holds a handle has to release it first or leave it to a destructor, since control
// may not come back.
LNSTATUS Result(LNSTATUS s) {
  if (s && t_throw) throw LNSTATUS{s};
  return s;
}

std::string L(const LNString& s) { return Utf8ToLmbcs(s); }

// Text items store line breaks as NUL; the facade reads LF.
std::string ToStored(const LNString& s) {
  std::string t;
  for (size_t i = 0; i < s.size(); ++i) {
    // CR LF becomes one NUL, and the extra ++i skips the LF. A lone CR is kept.
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') { t.push_back('\0'); ++i; }
    else if (s[i] == '\n') t.push_back('\0');
    else t.push_back(s[i]);
  }
  return L(t);
}

LNString FromStored(std::string_view lmbcs) {
  std::string u = LmbcsToUtf8(lmbcs);
  // The swap runs after decoding, because a zero byte inside a 0x14 group is part of a character
  // and not a line break.
  for (auto& c : u)
    if (c == '\0') c = '\n';
  return u;
}

}  // namespace

// Shared by a database and the documents, views and entries taken from it. The handle closes with
// the last holder, unless LNDatabase::Close came first.
struct LNDbState {
  DBHANDLE h = 0;
  std::string path;
  ~LNDbState() {
    if (h) NSFDbClose(h);
  }
};

struct LNDocument::State {
  std::shared_ptr<LNDbState> db;
  NOTEID id = 0;
  NOTEHANDLE note = 0;
  bool deleted = false;
  // This body runs before db is released, so the note is closed while the database state is still
  // held.
  ~State() {
    if (note) NSFNoteClose(note);
  }
};

// Copies of a view folder share one collection through this; count is the number read when the
// view was opened.
struct LNViewFolder::Coll {
  HCOLLECTION h = 0;
  DWORD count = 0;
  ~Coll() {
    if (h) NIFCloseCollection(h);
  }
};

void LNSetThrowAllErrors(bool on) { t_throw = on; }
bool LNGetThrowAllErrors() { return t_throw; }
namespace test {
bool ThrowModeOn() { return t_throw; }
}  // namespace test

void LNGetErrorMessage(LNSTATUS status, char* buf, WORD len) {
  if (!buf || !len) return;
  std::string text;
  // Values below 0x10000 are looked up as core statuses; the facade's own codes get their wording
  // here.
  if (status < 0x10000) {
    char l[256];
    OSLoadString(0, STATUS(status), l, sizeof l);
    text = LmbcsToUtf8(l);
  } else if (status == LNERR_NOT_SUPPORTED) text = "Operation is not supported";
  else if (status == LNERR_NOT_OPEN) text = "Object is not open";
  else if (status == LNERR_BAD_TYPE) text = "Item is of another type";
  else if (status == LNERR_INDEX) text = "Index is out of range";
  else text = "Unknown error";
  // The - 1u leaves room for the terminator, and Utf8Cut keeps a long message from ending inside a
  // character. A len of 1 gives an empty string.
  size_t n = Utf8Cut(text, len - 1u);
  std::memcpy(buf, text.data(), n);
  buf[n] = 0;
}

int LNStringCompare(const LNString& a, const LNString& b, int options) {
  int c = options == 1 ? core::FoldCase(a).compare(core::FoldCase(b)) : a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// ---- international settings and time

namespace {
// No copy is kept: a getter that needs the settings asks for them again.
std::vector<BYTE> Intl() {
  std::vector<BYTE> b(139);
  OSGetIntlSettings(b.data(), 139);
  return b;
}
LNString IntlText(size_t off) {
  auto b = Intl();
  // The read stops after 5 bytes even when no terminator is found.
  return LmbcsToUtf8(std::string(reinterpret_cast<const char*>(b.data() + off), strnlen(reinterpret_cast<const char*>(b.data() + off), 5)));
}
}  // namespace

int LNInternational::GetTimeZone() const { return core::LayerZone().standardMinutes; }
bool LNInternational::GetDSTObserved() const { return core::LayerZone().observesDst && core::DstObserved(); }
LNString LNInternational::GetTodayString() const { return "Today"; }
int LNInternational::GetDateOrder() const {
  WORD f = core::GetW(Intl().data());
  // The flags are tested in this order: 2 for DATE_YMD, 0 for DATE_MDY, and 1 when neither is set.
  return f & DATE_YMD ? 2 : f & DATE_MDY ? 0 : 1;
}
LNString LNInternational::GetDateSeparator() const { return IntlText(INTL_DATESEP); }
LNString LNInternational::GetTimeSeparator() const { return IntlText(INTL_TIMESEP); }
LNString LNInternational::GetAMString() const { return IntlText(INTL_AM); }
LNString LNInternational::GetPMString() const { return IntlText(INTL_PM); }

LNDatetime::LNDatetime() { TimeConstant(TIMEDATE_WILDCARD, &m_t); }

LNSTATUS LNDatetime::SetDate(int month, int day, int year) {
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1 || year > 9999) return Result(ERR_TD_RANGE);
  // The range checks let 31 April through. Going to a day number and back ends on a real date, so
  // a month or day that comes back changed shows that the input does not exist.
  int64_t jdn = core::JdnFromCivil(year, month, day);
  int y, m, d;
  core::CivilFromJdn(jdn, &y, &m, &d);
  if (m != month || d != day) return Result(ERR_TD_RANGE);
  // Setting a date keeps a time that is already there. In a time-only value Innards[0] is the time
  // of day itself; with both parts present PartsOf has to work it out.
  if (core::HasTime(m_t) && !core::HasDate(m_t)) m_t = core::FromLocal(jdn, m_t.Innards[0]);
  else if (core::HasTime(m_t)) m_t = core::FromLocal(jdn, core::PartsOf(m_t).ofDay);
  else m_t = core::DateOnly(jdn);
  return LNNOERROR;
}

LNSTATUS LNDatetime::SetTime(int hour, int minute, int second, int hundredths) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || hundredths < 0 ||
      hundredths > 99)
    return Result(ERR_TD_RANGE);
  // The unit is a hundredth of a second: 13:45:30.25 gives 4953025, which GetTime divides back
  // into the same parts.
  int64_t ofDay = ((int64_t(hour) * 60 + minute) * 60 + second) * 100 + hundredths;
  if (core::HasDate(m_t)) m_t = core::FromLocal(core::PartsOf(m_t).jdn, ofDay);
  else m_t = core::TimeOnly(ofDay);
  return LNNOERROR;
}

namespace {
// The wall clock of a value by its own zone bits.
void WallClock(const TIMEDATE& t, int64_t* jdn, int64_t* ofDay) {
  core::TimeParts p = core::PartsOf(t);
  if (!(p.hasDate && p.hasTime)) {
    *jdn = p.jdn;
    *ofDay = p.ofDay;
    return;
  }
  // Bits 24 to 27 hold whole hours, 28 and 29 quarter hours, 30 is set for zones east of Greenwich
  // and 31 for daylight time. Five hours with bit 30 clear is -300 minutes, or -240 with bit 31
  // set. AdjustTimeZone writes the same layout, so the two must change together.
  DWORD bits = t.Innards[1];
  int minutes = int((bits >> 24) & 0xF) * 60 + int((bits >> 28) & 3) * 15;
  if (!(bits & (1u << 30))) minutes = -minutes;
  if (bits & (1u << 31)) minutes += 60;
  int64_t local = p.instant + int64_t(minutes) * 6000;
  *jdn = local / core::kDay;
  *ofDay = local % core::kDay;
}
}  // namespace

// Gives the date in the value's own zone, which can differ from the date in universal time. A
// value without a date is an error, and null pointers are skipped.
LNSTATUS LNDatetime::GetDate(int* month, int* day, int* year) const {
  if (!HasDate()) return Result(ERR_TD_FORMAT);
  int64_t jdn, ofDay;
  WallClock(m_t, &jdn, &ofDay);
  int y, m, d;
  core::CivilFromJdn(jdn, &y, &m, &d);
  if (month) *month = m;
  if (day) *day = d;
  if (year) *year = y;
  return LNNOERROR;
}

LNSTATUS LNDatetime::GetTime(int* hour, int* minute, int* second, int* hundredths) const {
  if (!HasTime()) return Result(ERR_TD_FORMAT);
  int64_t jdn, ofDay;
  WallClock(m_t, &jdn, &ofDay);
  if (hour) *hour = int(ofDay / 360000);
  if (minute) *minute = int(ofDay / 6000 % 60);
  if (second) *second = int(ofDay / 100 % 60);
  if (hundredths) *hundredths = int(ofDay % 100);
  return LNNOERROR;
}

bool LNDatetime::HasDate() const { return core::HasDate(m_t); }
bool LNDatetime::HasTime() const { return core::HasTime(m_t); }
bool LNDatetime::IsDSTInEffect() const { return HasDate() && HasTime() && (m_t.Innards[1] & (1u << 31)); }

// Changes only the zone bits, so the instant stays the same while GetDate and GetTime read
// differently. zone is in minutes, positive to the east: 330 is stored as 5 hours, 2 quarters and
// bit 30, which makes 0x65000000.
LNSTATUS LNDatetime::AdjustTimeZone(int zone, bool dst) {
  if (!(HasDate() && HasTime())) return LNNOERROR;  // date-only and time-only values keep their parts
  // The low 24 bits of Innards[1] are the Julian day and Innards[0] the hundredths within it.
  int64_t instant = int64_t(m_t.Innards[1] & 0xFFFFFF) * core::kDay + m_t.Innards[0];
  bool inDst = false;
  // The daylight bit needs three things: the caller asks for it, the zone is the layer's own, and
  // that zone is on daylight time at this instant.
  if (zone == core::LayerZone().standardMinutes && dst) {
    // 2440588 is the Julian day number of 1 January 1970, and the factor 10 turns hundredths of a
    // second into milliseconds.
    core::ZoneOffsetAt(double(instant - 2440588 * core::kDay) * 10.0, &inDst);
  }
  DWORD bits = 0;
  int a = zone < 0 ? -zone : zone;
  bits |= DWORD(a / 60 & 0xF) << 24;
  bits |= DWORD((a % 60) / 15 & 3) << 28;
  if (zone > 0) bits |= 1u << 30;
  if (inDst) bits |= 1u << 31;
  m_t.Innards[1] = (m_t.Innards[1] & 0xFFFFFF) | bits;
  return LNNOERROR;
}

LNSTATUS LNDatetime::AdjustTime(int hours, int minutes, int seconds, int hundredths) {
  STATUS s = TimeDateAdjust(&m_t, seconds, minutes, hours, 0, 0, 0);
  // TimeDateAdjust is given nothing finer than seconds, so hundredths are added to the instant
  // afterwards.
  if (!s && hundredths) {
    core::TimeParts p = core::PartsOf(m_t);
    if (p.hasDate && p.hasTime)
      m_t = core::FromInstant(int64_t(m_t.Innards[1] & 0xFFFFFF) * core::kDay + m_t.Innards[0] + hundredths);
  }
  return Result(s);
}

// Gives 32 hex digits, with Innards[1] ahead of Innards[0] in each half.
LNString LNUniversalID::GetText() const {
  char b[40];
  std::snprintf(b, sizeof b, "%08X%08X%08X%08X", m_unid.File.Innards[1], m_unid.File.Innards[0],
                m_unid.Note.Innards[1], m_unid.Note.Innards[0]);
  return b;
}

// ---- items

DWORD LNItem::GetType() const {
  // A single value and a list of the same kind report one type, so callers need not tell them
  // apart. Types not named here pass through as the core type.
  switch (m_type) {
    case TYPE_NUMBER: case TYPE_NUMBER_RANGE: return LNITEMTYPE_NUMBERS;
    case TYPE_TIME: case TYPE_TIME_RANGE: return LNITEMTYPE_DATETIMES;
    case TYPE_TEXT: case TYPE_TEXT_LIST: return LNITEMTYPE_TEXT;
    case TYPE_COMPOSITE: case 0x0700: return LNITEMTYPE_RICHTEXT;
    default: return m_type;
  }
}

// A list is a count word, one length word for each string, then the strings end to end. For the
// strings ab and c the lengths take bytes 2 to 5, so at starts at 6 and moves to 8 and 9. An item
// of another type leaves m_texts empty.
LNText::LNText(const LNItem& item) {
  const std::string& v = item.GetValue();
  if (item.GetCoreType() == TYPE_TEXT) {
    m_texts.push_back(FromStored(v));
  } else if (item.GetCoreType() == TYPE_TEXT_LIST && v.size() >= 2) {
    WORD n = core::GetW(v.data());
    size_t at = 2 + size_t(n) * 2;
    // Since at starts just past the length table, at <= v.size() also shows that the whole table
    // is present before a length is read. A string that would run past the end stops the loop, and
    // those before it are kept.
    for (WORD i = 0; i < n && at <= v.size(); ++i) {
      WORD len = core::GetW(v.data() + 2 + i * 2);
      if (at + len > v.size()) break;
      m_texts.push_back(FromStored(std::string_view(v).substr(at, len)));
      at += len;
    }
  }
}

LNSTATUS LNText::SetValue(const LNString& text) {
  m_texts = {text};
  return LNNOERROR;
}
LNSTATUS LNText::Append(const LNString& text) {
  m_texts.push_back(text);
  return LNNOERROR;
}
LNItem LNText::ToItem(const LNString& name, WORD flags) const {
  // One string is written as plain text; none or several make a list, so an empty object becomes a
  // list with count 0.
  if (m_texts.size() == 1) return LNItem(name, TYPE_TEXT, ToStored(m_texts[0]), flags);
  std::string v, body;
  core::PutW(v, WORD(m_texts.size()));
  for (const auto& t : m_texts) {
    std::string s = ToStored(t);
    // The length is taken after ToStored, since encoding can change the number of bytes.
    core::PutW(v, WORD(s.size()));
    body += s;
  }
  return LNItem(name, TYPE_TEXT_LIST, v + body, flags);
}

LNNumbers::LNNumbers(const LNItem& item) {
  const std::string& v = item.GetValue();
  if (item.GetCoreType() == TYPE_NUMBER && v.size() == 8) m_nums.push_back(core::GetDouble(v.data()));
  if (item.GetCoreType() == TYPE_NUMBER_RANGE && v.size() >= 4) {
    WORD n = core::GetW(v.data());
    // Values start after two header words, of which only the count is used. The size test drops
    // values that are cut off: a count of 3 in 20 bytes yields two numbers.
    for (WORD i = 0; i < n && 4 + size_t(i + 1) * 8 <= v.size(); ++i) m_nums.push_back(core::GetDouble(v.data() + 4 + i * 8));
  }
}
LNSTATUS LNNumbers::SetValue(double d) { m_nums = {d}; return LNNOERROR; }
LNSTATUS LNNumbers::Append(double d) { m_nums.push_back(d); return LNNOERROR; }
LNItem LNNumbers::ToItem(const LNString& name, WORD flags) const {
  std::string v;
  if (m_nums.size() == 1) {
    core::PutDouble(v, m_nums[0]);
    return LNItem(name, TYPE_NUMBER, v, flags);
  }
  // None or several values are written as the count, a zero word and the doubles, which then start
  // at offset 4 as the constructor expects.
  core::PutW(v, WORD(m_nums.size()));
  core::PutW(v, 0);
  for (double d : m_nums) core::PutDouble(v, d);
  return LNItem(name, TYPE_NUMBER_RANGE, v, flags);
}

// Reads the layout of LNNumbers with eight-byte time values in place of doubles, and stops at a
// short buffer in the same way.
LNDatetimes::LNDatetimes(const LNItem& item) {
  const std::string& v = item.GetValue();
  if (item.GetCoreType() == TYPE_TIME && v.size() == 8) m_times.emplace_back(core::TimeFromBytes(v.data()));
  if (item.GetCoreType() == TYPE_TIME_RANGE && v.size() >= 4) {
    WORD n = core::GetW(v.data());
    for (WORD i = 0; i < n && 4 + size_t(i + 1) * 8 <= v.size(); ++i)
      m_times.emplace_back(core::TimeFromBytes(v.data() + 4 + i * 8));
  }
}
LNSTATUS LNDatetimes::SetValue(const LNDatetime& d) { m_times = {d}; return LNNOERROR; }
LNSTATUS LNDatetimes::Append(const LNDatetime& d) { m_times.push_back(d); return LNNOERROR; }
LNItem LNDatetimes::ToItem(const LNString& name, WORD flags) const {
  if (m_times.size() == 1) return LNItem(name, TYPE_TIME, core::TimeBytes(m_times[0].GetTIMEDATE()), flags);
  std::string v;
  core::PutW(v, WORD(m_times.size()));
  core::PutW(v, 0);
  for (const auto& t : m_times) v += core::TimeBytes(t.GetTIMEDATE());
  return LNItem(name, TYPE_TIME_RANGE, v, flags);
}

LNSTATUS LNRichText::SetValue(const LNString& text, bool linesToParagraphs) {
  // With m_records empty, Append keeps the paragraph definition in what it writes.
  m_records.clear();
  return Append(text, linesToParagraphs);
}

// With linesToParagraphs each line becomes a paragraph and a CR before the LF is dropped;
// otherwise the text is one paragraph. Text ending in LF gives a last empty paragraph, and empty
// text gives one empty paragraph.
LNSTATUS LNRichText::Append(const LNString& text, bool linesToParagraphs) {
  std::vector<std::string> paragraphs;
  if (linesToParagraphs) {
    size_t start = 0;
    while (true) {
      size_t nl = text.find('\n', start);
      std::string p = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
      if (!p.empty() && p.back() == '\r') p.pop_back();
      paragraphs.push_back(p);
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
  } else {
    paragraphs.push_back(text);
  }
  std::string records = fx::RichText(paragraphs);
  if (!m_records.empty()) {
    // The paragraph definition is written once, at the start.
    WORD defLen = core::GetW(records.data() + 2);
    // The definition comes first, its length is the word at offset 2, and it is padded to an even
    // size: a length of 83 skips 84 bytes.
    records = records.substr(defLen + (defLen & 1));
  }
  m_records += records;
  return LNNOERROR;
}

LNSTATUS LNRichText::GetText(LNString* text) const {
  if (!text) return Result(ERR_INVALID_ARG);
  std::string v;
  // The block to convert has to start with the item's type word, which m_records does not hold.
  core::PutW(v, TYPE_COMPOSITE);
  v += m_records;
  DHANDLE block;
  {
    block = core::NewBlock(std::vector<char>(v.begin(), v.end()));
  }
  DHANDLE out;
  DWORD len;
  STATUS s = ConvertItemToText(BLOCKID{block, 0}, DWORD(v.size()), "\n", 0, &out, &len, FALSE);
  // Released before the status is looked at, so neither a return nor a throw leaves the block
  // behind.
  OSMemFree(block);
  if (s) return Result(s);
  *text = LmbcsToUtf8(std::string(static_cast<const char*>(OSLockObject(out)), len));
  OSMemFree(out);
  return LNNOERROR;
}

// ---- session and database

LNSTATUS LNNotesSession::Init(LNINT, int argc, char** argv) {
  if (m_init) return LNNOERROR;
  STATUS s = NotesInitExtended(argc, argv);
  // Set only on success, so Term calls NotesTerm only after an Init that worked, and a failed Init
  // can be tried again.
  m_init = s == NOERROR;
  return Result(s);
}

LNSTATUS LNNotesSession::Term(int) {
  if (m_init) NotesTerm();
  m_init = false;
  return LNNOERROR;
}

LNSTATUS LNNotesSession::InitThread() { return Result(NotesInitThread()); }
LNSTATUS LNNotesSession::TermThread() {
  NotesTermThread();
  return LNNOERROR;
}

// Only records where the database is; a wrong path shows up at LNDatabase::Open. A new state is
// made, so other copies of db keep the database they had. With a server the path takes the form
// server!!path.
LNSTATUS LNNotesSession::GetDatabase(const LNString& path, LNDatabase* db, const LNString& server) {
  if (!db) return Result(ERR_INVALID_ARG);
  db->m_state = std::make_shared<LNDbState>();
  db->m_state->path = server.empty() ? path : server + "!!" + path;
  return LNNOERROR;
}

LNSTATUS LNNotesSession::GetInternational(LNInternational* intl) {
  return Result(intl ? LNNOERROR : LNSTATUS(ERR_INVALID_ARG));
}

LNSTATUS LNDatabase::Open() {
  if (STATUS s = core::Enter("LNDatabase::Open")) return Result(s);
  if (!m_state) return Result(LNERR_NOT_OPEN);
  // The handle lives in the shared state, so opening one copy opens the others, and a second Open
  // changes nothing.
  if (m_state->h) return LNNOERROR;
  return Result(NSFDbOpen(L(m_state->path).c_str(), &m_state->h));
}

LNSTATUS LNDatabase::Close() {
  if (m_state && m_state->h) {
    NSFDbClose(m_state->h);
    // The zero makes IsOpen false for the other copies too, and keeps ~LNDbState from closing the
    // handle again.
    m_state->h = 0;
  }
  return LNNOERROR;
}

bool LNDatabase::IsOpen() const { return m_state && m_state->h; }
DBHANDLE LNDatabase::GetDatabaseHandle() const { return m_state ? m_state->h : 0; }

namespace {
// Gathers the IDs first, so callers build or open objects after the search has ended. The lambda
// captures nothing and so converts to a plain function pointer; ids reaches it through the context
// argument. Callers have to check *s before using the list.
std::vector<NOTEID> SearchIds(DBHANDLE db, FORMULAHANDLE f, WORD classes, STATUS* s, DWORD maxNotes = 0) {
  std::vector<NOTEID> ids;
  auto proc = [](void* c, const SEARCH_MATCH* m, const void*) -> STATUS {
    static_cast<std::vector<NOTEID>*>(c)->push_back(m->ID);
    return NOERROR;
  };
  *s = NSFSearchLimited(db, f, nullptr, 0, classes, nullptr, maxNotes, proc, &ids, nullptr);
  return ids;
}
}  // namespace

LNSTATUS LNDatabase::GetForms(LNFormArray* forms) const {
  if (!IsOpen()) return Result(LNERR_NOT_OPEN);
  if (!forms) return Result(ERR_INVALID_ARG);
  STATUS s;
  auto ids = SearchIds(m_state->h, 0, NOTE_CLASS_FORM, &s);
  if (s) return Result(s);
  // Cleared only after the search has succeeded, so a failure leaves the caller's array as it was.
  // The forms put in are closed and hold just the database state and an ID.
  forms->m_forms.clear();
  for (NOTEID id : ids) {
    LNForm f;
    f.m_doc.m_state->db = m_state;
    f.m_doc.m_state->id = id;
    forms->m_forms.push_back(f);
  }
  return LNNOERROR;
}

LNSTATUS LNDatabase::GetViewFolders(LNViewFolderArray* views) const {
  if (!IsOpen()) return Result(LNERR_NOT_OPEN);
  if (!views) return Result(ERR_INVALID_ARG);
  STATUS s;
  auto ids = SearchIds(m_state->h, 0, NOTE_CLASS_VIEW, &s);
  if (s) return Result(s);
  views->m_views.clear();
  for (NOTEID id : ids) {
    LNViewFolder v;
    v.m_db = m_state;
    v.m_id = id;
    NOTEHANDLE n;
    // The note is opened just to read the title. If that fails, the view is still listed, without
    // a name filled in.
    if (NSFNoteOpen(m_state->h, id, 0, &n) == NOERROR) {
      char title[256];
      NSFItemGetText(n, "$TITLE", title, sizeof title);
      v.m_name = LmbcsToUtf8(title);
      NSFNoteClose(n);
    }
    views->m_views.push_back(v);
  }
  return LNNOERROR;
}

LNSTATUS LNDatabase::GetViewFolder(const LNString& name, LNViewFolder* view) const {
  if (!IsOpen()) return Result(LNERR_NOT_OPEN);
  if (!view) return Result(ERR_INVALID_ARG);
  NOTEID id;
  if (STATUS s = NIFFindView(m_state->h, L(name).c_str(), &id)) return Result(s);
  view->m_db = m_state;
  view->m_id = id;
  // This is the name asked for, not one read from the view note. Dropping the old collection and
  // position means the folder has to be opened before it can be read.
  view->m_name = name;
  view->m_coll.reset();
  view->m_pos = {};
  return LNNOERROR;
}

// Fills notes with closed documents. Finding nothing leaves notes empty and gives ERR_NOT_FOUND,
// which throws in throw mode, so a caller that accepts an empty result has to handle that status.
LNSTATUS LNDatabase::Search(const LNFormula& formula, LNNoteArray* notes, const LNSearchOptions* options) const {
  if (STATUS s = core::Enter("LNDatabase::Search")) return Result(s);
  if (!IsOpen()) return Result(LNERR_NOT_OPEN);
  if (!notes) return Result(ERR_INVALID_ARG);
  std::string src = L(formula.GetText());
  FORMULAHANDLE f = 0;
  WORD len;
  // With an empty formula f stays 0 and the search goes by note class alone.
  if (!src.empty()) {
    if (STATUS s = NSFFormulaCompile(nullptr, 0, src.data(), WORD(src.size()), &f, &len, nullptr, nullptr, nullptr,
                                     nullptr, nullptr))
      return Result(s);
  }
  STATUS s;
  auto ids = SearchIds(m_state->h, f, options ? options->GetNoteType() : WORD(NOTE_CLASS_DOCUMENT), &s,
                       options ? options->GetMaxNotes() : 0);
  // Freed ahead of the status check, so the error path does not leak the compiled formula.
  if (f) OSMemFree(f);
  if (s) return Result(s);
  notes->Items().clear();
  for (NOTEID id : ids) {
    LNDocument d;
    d.m_state->db = m_state;
    d.m_state->id = id;
    notes->Items().push_back(d);
  }
  return Result(ids.empty() ? LNSTATUS(ERR_NOT_FOUND) : LNNOERROR);
}

LNSTATUS LNDatabase::CreateDocument(LNDocument* doc) const {
  if (!IsOpen()) return Result(LNERR_NOT_OPEN);
  if (!doc) return Result(ERR_INVALID_ARG);
  // A new state leaves other copies of doc on the note they had.
  doc->m_state = std::make_shared<LNDocument::State>();
  doc->m_state->db = m_state;
  return Result(NSFNoteCreate(m_state->h, &doc->m_state->note));
}

LNSTATUS LNDatabase::DeleteDocument(LNDocument& doc) const {
  if (!IsOpen()) return Result(LNERR_NOT_OPEN);
  NOTEID id = doc.GetNoteID();
  // An ID of 0 means there is no stored note to delete, as for a default-constructed document.
  if (!id) return Result(ERR_INVALID_NOTE);
  if (STATUS s = NSFNoteDelete(m_state->h, id, 0)) return Result(s);
  // Closing and the deleted flag act on the shared state, so copies of doc change with it.
  doc.Close();
  doc.m_state->deleted = true;
  return LNNOERROR;
}

// ---- documents

LNDocument::LNDocument() : m_state(std::make_shared<State>()) {}
LNDocument::~LNDocument() = default;
// A copy shares the State: opening, closing or saving through one shows in the other. The
// constructor sets m_state, and the methods below rely on it being non-null.
LNDocument::LNDocument(const LNDocument&) = default;
LNDocument& LNDocument::operator=(const LNDocument&) = default;

LNSTATUS LNDocument::Open(WORD flags) {
  if (STATUS s = core::Enter("LNDocument::Open")) return Result(s);
  // An open note is kept and flags is ignored; close it first to open it with other flags.
  if (m_state->note) return LNNOERROR;
  if (!m_state->db || !m_state->db->h) return Result(LNERR_NOT_OPEN);
  return Result(NSFNoteOpen(m_state->db->h, m_state->id, flags, &m_state->note));
}

LNSTATUS LNDocument::Close() {
  if (m_state->note) {
    // Read while the handle is still valid, so that the document can be opened again by its ID.
    NSFNoteGetInfo(m_state->note, _NOTE_ID, &m_state->id);
    NSFNoteClose(m_state->note);
  }
  m_state->note = 0;
  return LNNOERROR;
}

bool LNDocument::IsOpen() const { return m_state->note != 0; }
NOTEHANDLE LNDocument::GetNoteHandle() const { return m_state->note; }

// Prefers the ID held by the open note over the stored one, and updates the shared state although
// the method is const.
NOTEID LNDocument::GetNoteID() const {
  if (m_state->note) NSFNoteGetInfo(m_state->note, _NOTE_ID, &m_state->id);
  return m_state->id;
}

LNUniversalID LNDocument::GetUniversalID() const {
  ORIGINATORID oid{};
  if (m_state->note) NSFNoteGetInfo(m_state->note, _NOTE_OID, &oid);
  // The file and note parts of the originator ID form the universal ID. With the note closed, oid
  // is still zero and so is the result.
  UNID u{oid.File, oid.Note};
  return LNUniversalID(u);
}

bool LNDocument::IsDeleted() const { return m_state->deleted; }

bool LNDocument::IsEncrypted() const {
  BOOL sealed = FALSE;
  if (m_state->note) NSFNoteIsSignedOrSealed(m_state->note, nullptr, &sealed);
  return sealed;
}

LNSTATUS LNDocument::Decrypt() {
  if (!m_state->note) return Result(LNERR_NOT_OPEN);
  return Result(NSFNoteDecrypt(m_state->note, 0, nullptr));
}

bool LNDocument::HasItem(const LNString& name) const {
  return m_state->note && NSFItemIsPresent(m_state->note, L(name).c_str(), 0);
}

LNSTATUS LNDocument::GetItem(const LNString& name, LNItem* item) const {
  if (!m_state->note) return Result(LNERR_NOT_OPEN);
  if (!item) return Result(ERR_INVALID_ARG);
  std::string n = L(name);
  BLOCKID value;
  WORD type;
  DWORD len;
  if (STATUS s = NSFItemInfo(m_state->note, n.data(), WORD(n.size()), nullptr, &type, &value, &len)) return Result(s);
  const char* p = static_cast<const char*>(OSLockBlock(value));
  // The value block begins with a two-byte type word that len also counts, so both are adjusted;
  // LNItem carries the type separately.
  std::string v(p + 2, len - 2);
  OSUnlockBlock(value);
  WORD flags = 0;
  // The call above yields no flags, so the items are walked by index until a name key matches. The
  // first index that gives an error ends the walk, and flags then stays 0.
  for (WORD i = 0;; ++i) {
    char nm[256];
    WORD f;
    if (NSFItemByIndex(m_state->note, i, nm, sizeof nm, &f, nullptr, nullptr, nullptr, nullptr)) break;
    if (core::NameKey(nm) == core::NameKey(n)) { flags = f; break; }
  }
  *item = LNItem(name, type, v, flags);
  return LNNOERROR;
}

LNSTATUS LNDocument::CreateItem(const LNString& name, const LNItem& value, LNITEMFLAGS flags, int option) {
  if (!m_state->note) return Result(LNERR_NOT_OPEN);
  std::string n = L(name);
  // The status is not looked at, as the item need not exist yet. With another option, an item of
  // the same name stays and a second one is added.
  if (option == LNITEMOPTION_REPLACE) NSFItemDelete(m_state->note, n.data(), WORD(n.size()));
  return Result(NSFItemAppend(m_state->note, flags, n.data(), WORD(n.size()), value.GetCoreType(),
                              value.GetValue().data(), DWORD(value.GetValue().size())));
}

LNSTATUS LNDocument::CreateItem(const LNString& name, WORD type, const void* value, DWORD len, LNITEMFLAGS flags) {
  if (!m_state->note) return Result(LNERR_NOT_OPEN);
  std::string n = L(name);
  return Result(NSFItemAppend(m_state->note, flags, n.data(), WORD(n.size()), type, value, len));
}

LNSTATUS LNDocument::DeleteItem(const LNString& name) {
  if (!m_state->note) return Result(LNERR_NOT_OPEN);
  std::string n = L(name);
  return Result(NSFItemDelete(m_state->note, n.data(), WORD(n.size())));
}

LNSTATUS LNDocument::Save(WORD flags) {
  if (!m_state->note) return Result(LNERR_NOT_OPEN);
  if (STATUS s = core::Enter("LNDocument::Save")) return Result(s);
  STATUS s = NSFNoteUpdate(m_state->note, flags);
  // A new note gets its ID from the update, so it is read back here for all copies sharing the
  // state.
  if (!s) NSFNoteGetInfo(m_state->note, _NOTE_ID, &m_state->id);
  return Result(s);
}

// parent has to be open, since GetUniversalID gives zeros otherwise. The value is a count of 1 and
// the 16-byte universal ID, 18 bytes in all. The old $REF is removed first so that the new one
// takes its place.
LNSTATUS LNDocument::MakeResponse(const LNDocument& parent) {
  if (!m_state->note) return Result(LNERR_NOT_OPEN);
  UNID u = parent.GetUniversalID().GetUNID();
  std::string ref;
  core::PutW(ref, 1);
  ref.append(reinterpret_cast<const char*>(&u), 16);
  NSFItemDelete(m_state->note, "$REF", 4);
  return Result(NSFItemAppend(m_state->note, ITEM_SUMMARY, "$REF", 4, TYPE_NOTEREF_LIST, ref.data(), DWORD(ref.size())));
}

LNSTATUS LNDocument::SetForm(const LNString& form) {
  if (!m_state->note) return Result(LNERR_NOT_OPEN);
  std::string f = L(form);
  return Result(NSFItemSetText(m_state->note, "Form", f.data(), WORD(f.size())));
}

LNSTATUS LNDocument::GetLastModified(LNDatetime* t) const {
  if (!m_state->note) return Result(LNERR_NOT_OPEN);
  TIMEDATE td;
  NSFNoteGetInfo(m_state->note, _NOTE_MODIFIED, &td);
  if (t) t->SetTIMEDATE(td);
  return LNNOERROR;
}

LNSTATUS LNDocument::GetCreated(LNDatetime* t) const {
  if (!m_state->note) return Result(LNERR_NOT_OPEN);
  TIMEDATE td;
  NSFNoteGetInfo(m_state->note, _NOTE_ADDED_TO_FILE, &td);
  if (t) t->SetTIMEDATE(td);
  return LNNOERROR;
}

LNSTATUS LNDocument::CreateAttachment(const LNString& path, const LNString& name, bool compress) {
  if (!m_state->note) return Result(LNERR_NOT_OPEN);
  std::string n = L(name);
  return Result(NSFNoteAttachFile(m_state->note, "$FILE", 5, L(path).c_str(), n.empty() ? nullptr : n.c_str(),
                                  compress ? 0x000F : 0));
}

LNSTATUS LNDocument::DeleteAttachment(const LNString& name, bool all) {
  if (!m_state->note) return Result(LNERR_NOT_OPEN);
  bool found = false;
  // i moves on only past an attachment that is kept. Detaching one brings the next down to the
  // same index, so an increment there would skip it; with all set, i stays 0 until none is left.
  // If a detach fails, the earlier ones are already gone.
  for (WORD i = 0;;) {
    BLOCKID item;
    char nm[256];
    if (!MailGetMessageAttachmentInfo(m_state->note, i, &item, nm, nullptr, nullptr, nullptr, nullptr, nullptr)) break;
    if (LmbcsToUtf8(nm) == name || all) {
      if (STATUS s = NSFNoteDetachFile(m_state->note, item)) return Result(s);
      found = true;
      if (!all) break;
    } else {
      ++i;
    }
  }
  return Result(found ? LNNOERROR : LNSTATUS(ERR_ATTACH_NOT_FOUND));
}

// ---- view folders

LNViewFolder::LNViewFolder() = default;
LNViewFolder::~LNViewFolder() = default;
LNViewFolder::LNViewFolder(const LNViewFolder&) = default;
LNViewFolder& LNViewFolder::operator=(const LNViewFolder&) = default;

// Opens into a local Coll, so a failure leaves the previous collection and position in place.
// Success puts the position before the first entry, and Goto with LNVFNAVIGATION_NEXT then reaches
// entry 1.
LNSTATUS LNViewFolder::Open(WORD) {
  if (!m_db || !m_db->h) return Result(LNERR_NOT_OPEN);
  auto c = std::make_shared<Coll>();
  if (STATUS s = NIFOpenCollection(m_db->h, m_db->h, m_id, 0, 0, &c->h, nullptr, nullptr, nullptr, nullptr))
    return Result(s);
  NIFGetCollectionEntryCount(c->h, &c->count);
  m_coll = c;
  m_pos = {};
  return LNNOERROR;
}

LNSTATUS LNViewFolder::Close() {
  m_coll.reset();
  return LNNOERROR;
}

DWORD LNViewFolder::GetEntryCount() const { return m_coll ? m_coll->count : 0; }

namespace {
// Turns a 1-based top-level index into a note ID, or 0 when nothing could be read. The position
// starts one before the target and the skip of one lands on it: for index 1, Tumbler[0] goes from
// 0 to 1.
NOTEID IdAt(HCOLLECTION h, DWORD index) {
  COLLECTIONPOSITION pos{};
  pos.Tumbler[0] = index - 1;
  DHANDLE buf;
  WORD len;
  DWORD skipped, returned;
  if (NIFReadEntries(h, &pos, NAVIGATE_NEXT, 1, NAVIGATE_NEXT, 1, READ_MASK_NOTEID, &buf, &len, &skipped, &returned,
                     nullptr) || !returned)
    return 0;
  NOTEID id;
  // With READ_MASK_NOTEID as the only mask the buffer starts with the ID, which has to be copied
  // out before the block is freed.
  std::memcpy(&id, OSLockObject(buf), 4);
  OSMemFree(buf);
  return id;
}
}  // namespace

LNSTATUS LNViewFolder::GetEntry(LNVFEntry* entry) const {
  if (!m_coll) return Result(LNERR_NOT_OPEN);
  if (!entry) return Result(ERR_INVALID_ARG);
  // Index 0 means before the first entry, and count is the one taken at Open.
  if (m_pos.index == 0 || m_pos.index > m_coll->count) return Result(ERR_NOT_FOUND);
  entry->m_id = IdAt(m_coll->h, m_pos.index);
  entry->m_pos = m_pos;
  entry->m_db = m_db;
  return LNNOERROR;
}

LNSTATUS LNViewFolder::Goto(const LNVFPosition& pos) {
  if (!m_coll) return Result(LNERR_NOT_OPEN);
  // Index 0 is accepted and goes back before the first entry.
  if (pos.index > m_coll->count) return Result(ERR_NOT_FOUND);
  m_pos = pos;
  return LNNOERROR;
}

LNSTATUS LNViewFolder::Goto(LNVFNAVIGATION nav) {
  if (!m_coll) return Result(LNERR_NOT_OPEN);
  if (nav != LNVFNAVIGATION_NEXT) return Result(LNERR_NOT_SUPPORTED);
  // Tested before the step, so a failed move leaves the position on the last entry.
  if (m_pos.index >= m_coll->count) return Result(ERR_NOT_FOUND);
  ++m_pos.index;
  return LNNOERROR;
}

// Moves the position to the first match, so a following Goto continues from there; a failed search
// leaves it where it was. Without options the keys have to match in full.
LNSTATUS LNViewFolder::Find(const LNVFFindKeys& keys, LNVFEntry* entry, const LNVFFindOptions* options) {
  if (!m_coll) return Result(LNERR_NOT_OPEN);
  std::string buffer = keys.Buffer();
  COLLECTIONPOSITION pos;
  DWORD matches;
  WORD flags = options && !options->MatchWholeWord() ? FIND_PARTIAL : 0;
  if (STATUS s = NIFFindByKey(m_coll->h, buffer.data(), flags, &pos, &matches)) return Result(s);
  m_pos.index = pos.Tumbler[0];
  if (entry) {
    entry->m_id = IdAt(m_coll->h, m_pos.index);
    entry->m_pos = m_pos;
    entry->m_db = m_db;
  }
  return LNNOERROR;
}

// Gives a closed document that knows only its database and note ID. A fresh LNDocument is
// assigned, so copies of the old doc keep their state. A category row has no document behind it
// and is refused.
LNSTATUS LNVFEntry::GetDocument(LNDocument* doc) const {
  if (!doc) return Result(ERR_INVALID_ARG);
  if (IsCategory()) return Result(ERR_INVALID_NOTE);
  *doc = LNDocument();
  doc->m_state->db = m_db;
  doc->m_state->id = m_id;
  return LNNOERROR;
}

LNSTATUS LNVFFindKeys::Append(double d) {
  std::string v;
  core::PutDouble(v, d);
  m_keys.push_back({TYPE_NUMBER, v});
  return LNNOERROR;
}
LNSTATUS LNVFFindKeys::Append(const LNDatetime& t) {
  m_keys.push_back({TYPE_TIME, core::TimeBytes(t.GetTIMEDATE())});
  return LNNOERROR;
}
LNSTATUS LNVFFindKeys::Append(const LNString& text) {
  // Text keys go through ToStored as item text does, so both sides encode characters and line
  // breaks alike.
  m_keys.push_back({TYPE_TEXT, ToStored(text)});
  return LNNOERROR;
}

// Builds an item table: total size and key count, a pair of length words for each key, then the
// values in the same order. The name length is 0, and the value length includes the two-byte type.
// One text key abc gives 8 bytes of head and 5 of body, so 13 goes into the first word.
std::string LNVFFindKeys::Buffer() const {
  std::string head, body;
  core::PutW(head, 0);
  core::PutW(head, WORD(m_keys.size()));
  for (const auto& [type, bytes] : m_keys) {
    core::PutW(head, 0);
    core::PutW(head, WORD(bytes.size() + 2));
    core::PutW(body, type);
    body += bytes;
  }
  std::string out = head + body;
  // The total is known only now, so it replaces the 0 that held its place.
  core::SetW(out.data(), WORD(out.size()));
  return out;
}

LNSTATUS LNVFFindOptions::SetComparison(int comparison) {
  return Result(comparison == 0 ? LNNOERROR : LNSTATUS(LNERR_NOT_SUPPORTED));
}

}  // namespace tqnotes
