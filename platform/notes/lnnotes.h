// The class-library facade over the core: sessions, databases, forms, view
// folders and their entries, documents and items, rich text, date-times with
// zones and DST, international settings, formulas and search options. Texts
// are UTF-8 (LMBCS at the core's boundary). Every method returns an LNSTATUS
// (0 success; values below 0x10000 are core statuses), or throws it while the
// calling thread's throw mode is on.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/notes/notesdefs.h"

namespace tqnotes {

using LNSTATUS = uint32_t;
using LNINT = int32_t;
using LNITEMFLAGS = WORD;
using LNString = std::string;  // UTF-8

constexpr LNSTATUS LNNOERROR = 0;
// The facade's own codes start above 0xFFFF, so one LNSTATUS can pass through both layers and its
// range still tells which of them failed.
constexpr LNSTATUS LNERR_NOT_SUPPORTED = 0x10001;
constexpr LNSTATUS LNERR_NOT_OPEN = 0x10002;
constexpr LNSTATUS LNERR_BAD_TYPE = 0x10003;
constexpr LNSTATUS LNERR_INDEX = 0x10004;

// The mode belongs to the calling thread, so each worker thread that wants exceptions has to
// switch it on for itself; turning it on here leaves the other threads returning statuses.
void LNSetThrowAllErrors(bool on);
bool LNGetThrowAllErrors();
void LNGetErrorMessage(LNSTATUS status, char* buf, WORD len);
// 0: exact bytes; 1: ignoring case. Gives <0, 0, >0.
int LNStringCompare(const LNString& a, const LNString& b, int options = 0);

class LNDatabase;
class LNDocument;
class LNItem;

// Has no fields, so an object filled by LNNotesSession::GetInternational carries no snapshot of
// its own and is free to copy.
class LNInternational {
 public:
  // A zone five and a half hours east gives 330, one five hours west gives -300. Daylight saving
  // is not in the figure; GetDSTObserved tells about that separately.
  int GetTimeZone() const;  // minutes east of UTC, standard time
  bool GetDSTObserved() const;
  LNString GetTodayString() const;
  int GetDateOrder() const;  // 0 MDY, 1 DMY, 2 YMD
  LNString GetDateSeparator() const;
  LNString GetTimeSeparator() const;
  LNString GetAMString() const;
  LNString GetPMString() const;
};

// Date and time live together in the single TIMEDATE, and either part may be absent, which is why
// HasDate and HasTime exist beside the getters.
class LNDatetime {
 public:
  LNDatetime();
  explicit LNDatetime(const TIMEDATE& t) : m_t(t) {}
  LNSTATUS SetDate(int month, int day, int year);
  LNSTATUS SetTime(int hour, int minute, int second, int hundredths = 0);
  LNSTATUS GetDate(int* month, int* day, int* year) const;
  LNSTATUS GetTime(int* hour, int* minute, int* second, int* hundredths = nullptr) const;
  bool HasDate() const;
  bool HasTime() const;
  LNSTATUS AdjustTimeZone(int zoneMinutes, bool dst);
  LNSTATUS AdjustTime(int hours, int minutes, int seconds, int hundredths = 0);
  bool IsDSTInEffect() const;
  TIMEDATE GetTIMEDATE() const { return m_t; }
  void SetTIMEDATE(const TIMEDATE& t) { m_t = t; }

 private:
  TIMEDATE m_t;
};

class LNUniversalID {
 public:
  // The braces zero the id, so a default object has a defined value instead of whatever was in
  // memory.
  LNUniversalID() : m_unid{} {}
  explicit LNUniversalID(const UNID& u) : m_unid(u) {}
  LNString GetText() const;
  // The reference points into this object. LNDocument::GetUniversalID returns a temporary, so copy
  // the UNID or keep the LNUniversalID in a variable before holding on to the reference.
  const UNID& GetUNID() const { return m_unid; }

 private:
  UNID m_unid;
};

// Item types of the facade: whole families of core types.
enum : DWORD { LNITEMTYPE_NUMBERS = 0x0301, LNITEMTYPE_DATETIMES = 0x80000401, LNITEMTYPE_TEXT = 0x0501,
               // The enum needs its unsigned 32-bit base: 0x80000401 is above 0x7FFFFFFF and would
               // not fit a signed int.
               LNITEMTYPE_RICHTEXT = 0x0001 };

// The common form in which values travel between documents and the typed classes: LNText,
// LNNumbers, LNDatetimes and LNRichText are each built from an LNItem and turn back into one with
// ToItem. It owns its bytes, so it does not depend on the note staying open.
class LNItem {
 public:
  LNItem() = default;
  LNItem(LNString name, WORD coreType, std::string value, WORD flags = ITEM_SUMMARY)
      : m_name(std::move(name)), m_type(coreType), m_value(std::move(value)), m_flags(flags) {}
  LNString GetName() const { return m_name; }
  DWORD GetType() const;
  // Compares for equality because the type values share bits. A mask test would take numbers for
  // rich text, since 0x0301 & 0x0001 is 1.
  bool IsType(DWORD type) const { return GetType() == type; }
  // Tells apart the core types that GetType folds into one family; use it when the layout of
  // GetValue matters.
  WORD GetCoreType() const { return m_type; }
  WORD GetFlags() const { return m_flags; }
  const std::string& GetValue() const { return m_value; }  // without the type word

 protected:
  LNString m_name;
  // A default item is thus an unnamed text item with no bytes, flagged as summary data.
  WORD m_type = TYPE_TEXT;
  std::string m_value;
  WORD m_flags = ITEM_SUMMARY;
};

class LNText {
 public:
  LNText() = default;
  explicit LNText(const LNItem& item);
  LNINT GetCount() const { return LNINT(m_texts.size()); }
  // A bad index throws std::out_of_range from at(), whatever the throw mode, and not LNERR_INDEX.
  // A negative index becomes a huge size_t and throws as well.
  const LNString& operator[](LNINT i) const { return m_texts.at(size_t(i)); }
  LNSTATUS SetValue(const LNString& text);
  LNSTATUS Append(const LNString& text);
  LNItem ToItem(const LNString& name, WORD flags = ITEM_SUMMARY) const;

 private:
  std::vector<LNString> m_texts;  // LF for each stored NUL
};

class LNNumbers {
 public:
  LNNumbers() = default;
  explicit LNNumbers(const LNItem& item);
  LNINT GetCount() const { return LNINT(m_nums.size()); }
  double operator[](LNINT i) const { return m_nums.at(size_t(i)); }
  LNSTATUS SetValue(double d);
  LNSTATUS Append(double d);
  LNItem ToItem(const LNString& name, WORD flags = ITEM_SUMMARY) const;

 private:
  std::vector<double> m_nums;
};

class LNDatetimes {
 public:
  LNDatetimes() = default;
  explicit LNDatetimes(const LNItem& item);
  LNINT GetCount() const { return LNINT(m_times.size()); }
  // Returns a copy, so changing the result leaves the list as it was; store the change with
  // SetValue or Append.
  LNDatetime operator[](LNINT i) const { return m_times.at(size_t(i)); }
  LNSTATUS SetValue(const LNDatetime& d);
  LNSTATUS Append(const LNDatetime& d);
  LNItem ToItem(const LNString& name, WORD flags = ITEM_SUMMARY) const;

 private:
  std::vector<LNDatetime> m_times;
};

class LNRichText {
 public:
  LNRichText() = default;
  // Copies the item's bytes without looking at its type, so the caller first makes sure that the
  // item is rich text.
  explicit LNRichText(const LNItem& item) : m_records(item.GetValue()) {}
  // A default paragraph definition and reference, text runs (face 1, 10 pt), a paragraph for each LF when asked.
  LNSTATUS SetValue(const LNString& text, bool linesToParagraphs = true);
  LNSTATUS Append(const LNString& text, bool linesToParagraphs = true);
  LNSTATUS GetText(LNString* text) const;  // paragraphs separated by LF
  // The 0 is passed on purpose: left out, the constructor's default would mark the records as
  // summary data, where rich text does not belong.
  LNItem ToItem(const LNString& name) const { return LNItem(name, TYPE_COMPOSITE, m_records, 0); }

 private:
  std::string m_records;
};

class LNFormula {
 public:
  LNFormula() = default;
  // Only stores the text, so a syntax error cannot show up before the formula is used.
  explicit LNFormula(LNString text) : m_text(std::move(text)) {}
  const LNString& GetText() const { return m_text; }

 private:
  LNString m_text;
};

class LNSearchOptions {
 public:
  // Replaces the mask instead of adding to it; to search several classes, combine their bits in
  // one call.
  void SetNoteType(WORD classMask) { m_classes = classMask; }
  WORD GetNoteType() const { return m_classes; }
  // At most this many documents are found, the first in note id order (0:
  // every one).
  void SetMaxNotes(DWORD n) { m_maxNotes = n; }
  DWORD GetMaxNotes() const { return m_maxNotes; }

 private:
  WORD m_classes = NOTE_CLASS_DOCUMENT;
  DWORD m_maxNotes = 0;
};

// Held through shared_ptr by databases, view folders and entries, so it stays allocated while one
// of them remains, even after the LNDatabase object is gone.
struct LNDbState;

class LNDocument {
 public:
  LNDocument();
  ~LNDocument();
  // Declaring the copy operations and the destructor suppresses the implicit moves, so std::move
  // on a document still copies.
  LNDocument(const LNDocument&);
  LNDocument& operator=(const LNDocument&);
  LNSTATUS Open(WORD flags = 0);
  LNSTATUS Close();
  bool IsOpen() const;
  NOTEID GetNoteID() const;
  LNUniversalID GetUniversalID() const;
  bool IsDeleted() const;
  bool IsEncrypted() const;
  LNSTATUS Decrypt();
  bool HasItem(const LNString& name) const;
  LNSTATUS GetItem(const LNString& name, LNItem* item) const;
  enum { LNITEMOPTION_REPLACE = 0, LNITEMOPTION_APPEND = 1 };
  LNSTATUS CreateItem(const LNString& name, const LNItem& value, LNITEMFLAGS flags = ITEM_SUMMARY,
                      int option = LNITEMOPTION_REPLACE);
  // Takes raw value bytes with their core type and length, for values that have no typed class. It
  // offers no replace or append option.
  LNSTATUS CreateItem(const LNString& name, WORD type, const void* value, DWORD len, LNITEMFLAGS flags);
  LNSTATUS DeleteItem(const LNString& name);
  LNSTATUS Save(WORD flags = 0);
  LNSTATUS MakeResponse(const LNDocument& parent);
  LNSTATUS SetForm(const LNString& form);
  LNSTATUS GetLastModified(LNDatetime* t) const;
  LNSTATUS GetCreated(LNDatetime* t) const;
  LNSTATUS CreateAttachment(const LNString& path, const LNString& name = "", bool compress = false);
  LNSTATUS DeleteAttachment(const LNString& name, bool all = false);
  NOTEHANDLE GetNoteHandle() const;

 private:
  // LNDatabase and LNVFEntry hand out documents through output parameters, and m_state has no
  // public setter.
  friend class LNDatabase;
  friend class LNViewFolder;
  friend class LNVFEntry;
  struct State;
  std::shared_ptr<State> m_state;
};
using LNNote = LNDocument;

class LNNoteArray {
 public:
  LNINT GetCount() const { return LNINT(m_docs.size()); }
  LNDocument& operator[](LNINT i) { return m_docs.at(size_t(i)); }
  // Gives the vector itself. Adding or removing elements can invalidate references obtained from
  // operator[].
  std::vector<LNDocument>& Items() { return m_docs; }

 private:
  std::vector<LNDocument> m_docs;
};

// A form is itself a note, so this wraps an LNDocument and passes on only the opening, closing and
// reading calls; changing items is not offered.
class LNForm {
 public:
  LNSTATUS Open() { return m_doc.Open(); }
  LNSTATUS Close() { return m_doc.Close(); }
  bool HasItem(const LNString& name) const { return m_doc.HasItem(name); }
  LNSTATUS GetItem(const LNString& name, LNItem* item) const { return m_doc.GetItem(name, item); }
  NOTEID GetNoteID() const { return m_doc.GetNoteID(); }

 private:
  friend class LNDatabase;
  LNDocument m_doc;
};

class LNFormArray {
 public:
  LNINT GetCount() const { return LNINT(m_forms.size()); }
  LNForm& operator[](LNINT i) { return m_forms.at(size_t(i)); }

 private:
  friend class LNDatabase;
  std::vector<LNForm> m_forms;
};

class LNVFPosition {
 public:
  DWORD index = 0;  // 1-based entry, 0 before the first
};

class LNVFEntry {
 public:
  // A category row is marked by a bit inside the id. GetNoteID returns that bit too, so test this
  // before using the id as a document's.
  bool IsCategory() const { return (m_id & NOTEID_CATEGORY) != 0; }
  LNVFPosition GetPosition() const { return m_pos; }
  NOTEID GetNoteID() const { return m_id; }
  LNSTATUS GetDocument(LNDocument* doc) const;

 private:
  friend class LNViewFolder;
  NOTEID m_id = 0;
  LNVFPosition m_pos;
  // Lets GetDocument reach the database without the view folder the entry came from.
  std::shared_ptr<LNDbState> m_db;
};

class LNVFFindKeys {
 public:
  LNSTATUS Append(double d);
  LNSTATUS Append(const LNDatetime& t);
  LNSTATUS Append(const LNString& text);
  std::string Buffer() const;  // ITEM_TABLE with empty names

 private:
  // Each key is a core type with its value bytes. The keys carry no names, so their order alone
  // tells which is which, and Append must be called in that order.
  std::vector<std::pair<WORD, std::string>> m_keys;
};

class LNVFFindOptions {
 public:
  void SetMatchWholeWord(bool whole) { m_whole = whole; }
  LNSTATUS SetComparison(int comparison);
  bool MatchWholeWord() const { return m_whole; }

 private:
  bool m_whole = true;
};

enum LNVFNAVIGATION { LNVFNAVIGATION_NEXT = 6 };

class LNViewFolder {
 public:
  LNViewFolder();
  ~LNViewFolder();
  LNViewFolder(const LNViewFolder&);
  LNViewFolder& operator=(const LNViewFolder&);
  LNSTATUS Open(WORD flags = 0);
  LNSTATUS Close();
  LNString GetName() const { return m_name; }
  NOTEID GetNoteID() const { return m_id; }
  DWORD GetEntryCount() const;
  // Being const, it leaves the position alone; a walk through the view alternates
  // Goto(LNVFNAVIGATION_NEXT) with GetEntry.
  LNSTATUS GetEntry(LNVFEntry* entry) const;  // the entry at the current position
  LNVFPosition GetPosition() const { return m_pos; }
  LNSTATUS Goto(const LNVFPosition& pos);
  LNSTATUS Goto(LNVFNAVIGATION nav);
  LNSTATUS Find(const LNVFFindKeys& keys, LNVFEntry* entry, const LNVFFindOptions* options = nullptr);

 private:
  friend class LNDatabase;
  struct Coll;
  std::shared_ptr<LNDbState> m_db;
  NOTEID m_id = 0;
  LNString m_name;
  // The cursor belongs to this object and is not part of the shared collection.
  LNVFPosition m_pos;
  std::shared_ptr<Coll> m_coll;
};

class LNViewFolderArray {
 public:
  LNINT GetCount() const { return LNINT(m_views.size()); }
  LNViewFolder& operator[](LNINT i) { return m_views.at(size_t(i)); }

 private:
  friend class LNDatabase;
  std::vector<LNViewFolder> m_views;
};

class LNDatabase {
 public:
  LNSTATUS Open();
  LNSTATUS Close();
  bool IsOpen() const;
  LNSTATUS GetForms(LNFormArray* forms) const;
  LNSTATUS GetViewFolders(LNViewFolderArray* views) const;
  LNSTATUS GetViewFolder(const LNString& name, LNViewFolder* view) const;
  // No match: ERR_NOT_FOUND.
  LNSTATUS Search(const LNFormula& formula, LNNoteArray* notes, const LNSearchOptions* options = nullptr) const;
  LNSTATUS CreateDocument(LNDocument* doc) const;
  LNSTATUS DeleteDocument(LNDocument& doc) const;
  DBHANDLE GetDatabaseHandle() const;

 private:
  friend class LNNotesSession;
  // Null in a default-constructed object; LNNotesSession::GetDatabase is the way to a usable one.
  // Copies of an LNDatabase share one state.
  std::shared_ptr<LNDbState> m_state;
};

class LNNotesSession {
 public:
  LNSTATUS Init(LNINT apiVersion = 412, int argc = 0, char** argv = nullptr);
  LNSTATUS Term(int = 0);
  // Pairs with TermThread, for threads other than the one that called Init.
  LNSTATUS InitThread();
  LNSTATUS TermThread();
  LNSTATUS GetDatabase(const LNString& path, LNDatabase* db, const LNString& server = "");
  LNSTATUS GetInternational(LNInternational* intl);

 private:
  bool m_init = false;
};

namespace test {
bool ThrowModeOn();
}  // namespace test

}  // namespace tqnotes
