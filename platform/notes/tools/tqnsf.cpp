// tqnsf: the administrator's tool for the system's Notes databases (there is
// no Notes client on Linux). Creates databases, lists a server's databases,
// shows design and ACL, lists and dumps documents, adds forms and views from
// a short description, imports and exports documents as JSON lines and sets
// ACL entries. Plain, scriptable output.
#include <nlohmann/json.hpp>

#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/toolsupport.h"
#include "platform/notes/fixtures.h"
#include "platform/notes/lmbcs.h"
#include "platform/notes/notesapi.h"

namespace {

using namespace tqnotes;
using json = nlohmann::ordered_json;

// Printed to standard error after a bad command line and to standard output for help. The command
// names, field types, column options and level names listed here are matched as literal strings by
// main, AddForm, AddView and Acl, so a change in one place needs the same change in the other.
const char* kUsage =
    "usage: tqnsf COMMAND [ARGS]\n"
    "Databases are local paths (relative to the data directory) or SERVER!!PATH.\n"
    "  create DB [TITLE]                 create a database (fails when it exists)\n"
    "  dbs [SERVER]                      list the databases below a server's (or the local) directory\n"
    "  design DB                         list forms, views and the ACL\n"
    "  docs DB                           list documents: note id, UNID, form\n"
    "  dump DB NOTEID                    print a note's items: name, type, flags, value\n"
    "  add-form DB NAME FIELD:TYPE...    add a form; TYPE is text, number, time (date and time), date, richtext, names, authors, readers\n"
    "  add-view DB TITLE SELECTION COLUMN...\n"
    "                                    add a flat view; COLUMN is ITEM[:sorted][:descending][:categorized]\n"
    "  import DB                         read documents from standard input, one JSON object a line\n"
    "  export DB                         write every document as one JSON object a line\n"
    "  acl DB NAME LEVEL                 set an ACL entry; LEVEL is noaccess, depositor, reader, author,\n"
    "                                    editor, designer or manager\n"
    "JSON values: a string is a text, a number a number, an array of strings or of numbers a list,\n"
    "{\"time\": \"MM/DD/YYYY HH:MM:SS\"} a time and an array of such objects a time list.\n";

// Whole numbers print without a fraction, so an import exports as it was read.
json NumberJson(double d) {
  // The library writes a double 42.0 as 42.0 but an integer as 42, so whole values go out as
  // integers: 42.0 becomes 42 while 2.5 stays a double. The bound is 2 to the 53rd, past which a
  // double no longer holds every whole number, so larger values keep their floating form.
  if (d == double(int64_t(d)) && d > -9007199254740992.0 && d < 9007199254740992.0) return json(int64_t(d));
  return json(d);
}

// The index is the access level itself: Design looks up the level read from an ACL entry and Acl
// stores the matching index, so the order must stay as it is.
const char* kLevels[] = {"noaccess", "depositor", "reader", "author", "editor", "designer", "manager"};

// OSLoadString fills the buffer in LMBCS, so the message is converted before it reaches the UTF-8
// output.
std::string Text(STATUS s) {
  char buf[256];
  OSLoadString(0, s, buf, sizeof buf);
  return LmbcsToUtf8(buf);
}

// Messages go to standard error, which leaves standard output to the tab-separated lines or JSON
// that scripts read. The exit code is returned so that a command can end with return Fail(...).
int Fail(const std::string& what, STATUS s) {
  std::cerr << "tqnsf: " << what << ": " << Text(s) << " (" << s << ")\n";
  return tqtool::kExitFailed;
}

// A command line the command cannot take.
int Usage(const std::string& what) {
  std::cerr << "tqnsf: " << what << "\n" << kUsage;
  return tqtool::kExitUsage;
}

// Folds byte by byte. The cast to unsigned char is needed because tolower is undefined for
// negative values, which the bytes of non-ASCII UTF-8 characters have where char is signed.
std::string Fold(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Owns one database handle and closes it on every return path; 0 means nothing is open. Pass it by
// pointer or reference, since a copy would close the same handle a second time.
struct Db {
  DBHANDLE h = 0;
  ~Db() { if (h) NSFDbClose(h); }
};

// Commands that only show a database open it for reading: nothing is
// written to a file they are given, one of ours or not.
STATUS OpenDb(const std::string& path, Db* db, bool toRead = false) {
  return NSFDbOpenExtended(Utf8ToLmbcs(path).c_str(), toRead ? DBOPEN_READ_ONLY : 0, 0, nullptr, &db->h, nullptr,
                           nullptr);
}

// Fixes the date order to month, day, year and the clock to 24 hours whatever the system settings
// say, so the text matches what ParseTime expects. A value that cannot be converted gives an empty
// string.
std::string TimeText(const TIMEDATE& t) {
  char buf[80];
  WORD len = 0;
  BYTE intl[139];
  OSGetIntlSettings(intl, sizeof intl);
  // The day-first and year-first bits are cleared before the month-first bit is set, so that only
  // one date order is in force; the other settings stay as the system gives them.
  intl[0] = BYTE((intl[0] & ~(DATE_DMY | DATE_YMD)) | DATE_MDY | CLOCK_24_HOUR);
  if (ConvertTIMEDATEToText(intl, nullptr, &t, buf, sizeof buf, &len)) return "";
  return LmbcsToUtf8(std::string(buf, len));
}

// The counterpart of TimeText, with the same forced date order and clock, so that an exported time
// can be read again by import.
bool ParseTime(const std::string& text, TIMEDATE* t) {
  BYTE intl[139];
  OSGetIntlSettings(intl, sizeof intl);
  intl[0] = BYTE((intl[0] & ~(DATE_DMY | DATE_YMD)) | DATE_MDY | CLOCK_24_HOUR);
  std::string l = Utf8ToLmbcs(text);
  char* p = l.data();
  TFMT fmt{0, 0, 0, 2};
  // The conversion moves p past what it understood. Requiring p to stand at the end rejects text
  // with something left over, such as a valid date followed by stray words.
  return ConvertTextToTIMEDATE(intl, &fmt, &p, WORD(l.size()), t) == NOERROR && p == l.data() + l.size();
}

// Stored text marks a line break with a NUL byte; it becomes a newline here so that JSON output
// shows a break instead of an escaped zero character.
std::string FromStored(const std::string& lmbcs) {
  std::string u = LmbcsToUtf8(lmbcs);
  for (auto& c : u)
    if (c == '\0') c = '\n';
  return u;
}

// Reads a stored text list: a count word, one length word per entry, then the texts back to back
// without terminators. For the entries "ab" and "c" the words are 2, 2, 1, the texts start at 2 +
// 2 * 2 = 6, and the second one is found at 8.
std::vector<std::string> TextList(const char* v, size_t len) {
  std::vector<std::string> out;
  if (len < 2) return out;
  // The words are put together from single bytes, low byte first, because the value need not be
  // aligned for a WORD.
  WORD n = WORD(BYTE(v[0]) | BYTE(v[1]) << 8);
  size_t at = 2 + size_t(n) * 2;
  // The texts begin after the whole length table, so at <= len also proves that the length word
  // about to be read lies inside the value.
  for (WORD i = 0; i < n && at <= len; ++i) {
    WORD l = WORD(BYTE(v[2 + i * 2]) | BYTE(v[3 + i * 2]) << 8);
    // An entry that runs past the end stops the reading; the entries found before it are still
    // returned.
    if (at + l > len) break;
    out.push_back(FromStored(std::string(v + at, l)));
    at += l;
  }
  return out;
}

// An item as JSON; false for types that have no JSON form here.
bool ItemJson(WORD type, const char* v, size_t len, json* out) {
  switch (type) {
    case TYPE_TEXT: *out = FromStored(std::string(v, len)); return true;
    case TYPE_TEXT_LIST: *out = TextList(v, len); return true;
    case TYPE_NUMBER: {
      // The size is checked before the eight bytes are copied, and memcpy is used because the
      // value need not be aligned for a double.
      if (len != 8) return false;
      double d;
      std::memcpy(&d, v, 8);
      *out = NumberJson(d);
      return true;
    }
    case TYPE_TIME: {
      if (len != 8) return false;
      TIMEDATE t;
      std::memcpy(&t, v, 8);
      *out = json{{"time", TimeText(t)}};
      return true;
    }
    case TYPE_NUMBER_RANGE:
    case TYPE_TIME_RANGE: {
      if (len < 4) return false;
      // A range value starts with four bytes, of which the first word is the number of list
      // entries; the entries of eight bytes each follow. Three entries therefore need at least 4 +
      // 3 * 8 = 28 bytes, and a shorter value is refused before any entry is read.
      WORD n = WORD(BYTE(v[0]) | BYTE(v[1]) << 8);
      if (4 + size_t(n) * 8 > len) return false;
      json arr = json::array();
      for (WORD i = 0; i < n; ++i) {
        if (type == TYPE_NUMBER_RANGE) {
          double d;
          std::memcpy(&d, v + 4 + i * 8, 8);
          arr.push_back(NumberJson(d));
        } else {
          TIMEDATE t;
          std::memcpy(&t, v + 4 + i * 8, 8);
          arr.push_back(json{{"time", TimeText(t)}});
        }
      }
      *out = arr;
      return true;
    }
    // Rich text and other types end here. Dump then shows them in its own way, and Export leaves
    // them out.
    default: return false;
  }
}

// Calls fn for every item of an open note.
template <typename Fn>
void EachItem(NOTEHANDLE note, Fn fn) {
  for (WORD i = 0;; ++i) {
    char name[256];
    WORD flags, type;
    BLOCKID value;
    DWORD len;
    // There is no count to ask for: the index rises until the call reports an error, which is
    // taken as the end of the items.
    if (NSFItemByIndex(note, i, name, sizeof name, &flags, nullptr, &type, &value, &len)) break;
    const char* p = static_cast<const char*>(OSLockBlock(value));
    // The stored value begins with its two-byte type word, which len includes, so fn gets the data
    // after it and a length two shorter. The pointer holds only until the block is unlocked below,
    // so fn must copy whatever it wants to keep.
    fn(LmbcsToUtf8(name), type, flags, p + 2, size_t(len - 2));
    OSUnlockBlock(value);
  }
}

// The notes of a class; a search that fails (a directory named instead of a
// database) is the command's failure, never an empty list.
STATUS NotesOf(DBHANDLE db, WORD cls, std::vector<NOTEID>* ids) {
  ids->clear();
  // The lambda captures nothing so that it can serve as a plain callback; the vector travels
  // through the search's context argument and comes back as c.
  auto proc = [](void* c, const SEARCH_MATCH* m, const void*) -> STATUS {
    static_cast<std::vector<NOTEID>*>(c)->push_back(m->ID);
    return NOERROR;
  };
  return NSFSearch(db, 0, nullptr, 0, cls, nullptr, proc, ids, nullptr);
}

// The values of a list are joined with '|', the same sign that separates a form's name from its
// aliases, so AddForm can split either form of title in one way. The text is limited by the
// 512-byte buffer.
std::string FirstText(NOTEHANDLE note, const char* item) {
  char buf[512];
  NSFItemConvertToText(note, item, buf, sizeof buf, '|');
  return LmbcsToUtf8(buf);
}

int Create(const std::vector<std::string>& a) {
  if (a.size() < 1 || a.size() > 2) return Usage("create needs a database (and a title)");
  STATUS s = NSFDbCreate(Utf8ToLmbcs(a[0]).c_str(), 0xFF01, FALSE);
  if (s) return Fail(a[0], s);
  // The title is a second step, on a database that already exists by then: it is opened for
  // writing, the title is placed in an otherwise empty info buffer, and that buffer is stored.
  if (a.size() > 1) {
    Db db;
    if ((s = OpenDb(a[0], &db))) return Fail(a[0], s);
    char info[NSF_INFO_SIZE] = {};
    NSFDbInfoModify(info, INFOPARSE_TITLE, Utf8ToLmbcs(a[1]).c_str());
    if ((s = NSFDbInfoSet(db.h, info))) return Fail(a[0], s);
  }
  std::cout << "created " << a[0] << "\n";
  return 0;
}

int ListDbs(const std::vector<std::string>& a) {
  Db dir;
  // "SERVER!!" with nothing after it names the server's own data directory, and an empty path the
  // local one. Opening a directory instead of a database is what lets the search below return
  // files.
  std::string path = a.empty() ? "" : a[0] + "!!";
  if (STATUS s = OpenDb(path, &dir, true)) return Fail(path.empty() ? "local directory" : path, s);
  auto proc = [](void*, const SEARCH_MATCH*, const void* summary) -> STATUS {
    const BYTE* v;
    WORD len, type;
    std::string p, t;
    // The summary values are counted, not terminated, so they are copied by length. A missing
    // value leaves its string empty but the tab is still printed, which keeps the columns in
    // place.
    if (NSFLocateSummaryValuePtr(summary, "$Path", &v, &len, &type)) p.assign(reinterpret_cast<const char*>(v), len);
    if (NSFLocateSummaryValuePtr(summary, "$TITLE", &v, &len, &type)) t.assign(reinterpret_cast<const char*>(v), len);
    std::cout << LmbcsToUtf8(p) << "\t" << LmbcsToUtf8(t) << "\n";
    return NOERROR;
  };
  if (STATUS s = NSFSearch(dir.h, 0, nullptr, SEARCH_FILETYPE | SEARCH_SUMMARY, 0x6004, nullptr, proc, nullptr, nullptr))
    return Fail("search", s);
  return 0;
}

int Design(const std::vector<std::string>& a) {
  if (a.size() != 1) return Usage("design needs a database");
  Db db;
  if (STATUS s = OpenDb(a[0], &db, true)) return Fail(a[0], s);
  // Forms are listed before views, each with its own search, and the ACL comes last; the first
  // word of a line tells a script which of the three it has.
  for (auto [cls, label] : {std::pair{NOTE_CLASS_FORM, "form"}, std::pair{NOTE_CLASS_VIEW, "view"}}) {
    std::vector<NOTEID> ids;
    if (STATUS s = NotesOf(db.h, cls, &ids)) return Fail(a[0], s);
    for (NOTEID id : ids) {
      NOTEHANDLE n;
      // A note that cannot be opened is passed over and the listing goes on; Export treats the
      // same case as a failure.
      if (NSFNoteOpen(db.h, id, 0, &n)) continue;
      std::cout << label << "\t" << id << "\t" << FirstText(n, "$TITLE") << "\n";
      NSFNoteClose(n);
    }
  }
  // The ACL arrives as a memory handle that belongs to this function, so it must be freed after
  // the last entry is read.
  DHANDLE acl;
  if (STATUS s = NSFDbReadACL(db.h, &acl)) return Fail("ACL", s);
  for (WORD i = 0;; ++i) {
    char name[256];
    WORD level, flags;
    if (ACLGetEntry(acl, i, name, sizeof name, &level, &flags)) break;
    // A level outside the table is shown as noaccess rather than indexing past its end.
    std::cout << "acl\t" << LmbcsToUtf8(name) << "\t" << kLevels[level <= 6 ? level : 0] << "\n";
  }
  OSMemFree(acl);
  return 0;
}

int Docs(const std::vector<std::string>& a) {
  if (a.size() != 1) return Usage("docs needs a database");
  Db db;
  if (STATUS s = OpenDb(a[0], &db, true)) return Fail(a[0], s);
  std::vector<NOTEID> ids;
  if (STATUS s = NotesOf(db.h, NOTE_CLASS_DOCUMENT, &ids)) return Fail(a[0], s);
  for (NOTEID id : ids) {
    NOTEHANDLE n;
    if (NSFNoteOpen(db.h, id, 0, &n)) continue;
    ORIGINATORID oid;
    NSFNoteGetInfo(n, _NOTE_OID, &oid);
    char unid[40];
    // The UNID is written as 32 hexadecimal digits, the high word of each half first, as Notes
    // shows it; with the terminator that takes 33 of the 40 bytes.
    std::snprintf(unid, sizeof unid, "%08X%08X%08X%08X", oid.File.Innards[1], oid.File.Innards[0],
                  oid.Note.Innards[1], oid.Note.Innards[0]);
    std::cout << id << "\t" << unid << "\t" << FirstText(n, "Form") << "\n";
    NSFNoteClose(n);
  }
  return 0;
}

int Dump(const std::vector<std::string>& a) {
  if (a.size() != 2) return Usage("dump needs a database and a note id");
  Db db;
  if (STATUS s = OpenDb(a[0], &db, true)) return Fail(a[0], s);
  NOTEHANDLE n;
  // Base 0 takes the decimal ids that docs prints as well as hexadecimal with 0x; a leading zero
  // alone means octal. Text without a number gives 0.
  NOTEID id = NOTEID(std::strtoul(a[1].c_str(), nullptr, 0));
  if (STATUS s = NSFNoteOpen(db.h, id, 0, &n)) return Fail(a[1], s);
  EachItem(n, [&](const std::string& name, WORD type, WORD flags, const char* v, size_t len) {
    json j;
    std::string shown;
    if (ItemJson(type, v, len, &j)) shown = j.dump();
    else if (type == TYPE_COMPOSITE) {
      char buf[4096];
      // Rich text has no JSON form here, so its plain text is shown instead, up to the size of the
      // buffer. The name was converted to UTF-8 by EachItem and has to go back to LMBCS for the
      // lookup.
      NSFItemConvertToText(n, Utf8ToLmbcs(name).c_str(), buf, sizeof buf, ' ');
      shown = "rich text: " + json(LmbcsToUtf8(buf)).dump();
    } else {
      // For any other type only the size is shown, counted without the type word that EachItem has
      // already removed.
      shown = std::to_string(len) + " bytes";
    }
    char head[64];
    std::snprintf(head, sizeof head, "\t0x%04X\t0x%04X\t", type, flags);
    std::cout << name << head << shown << "\n";
  });
  NSFNoteClose(n);
  return 0;
}

int AddForm(const std::vector<std::string>& a) {
  if (a.size() < 2) return Usage("add-form needs a database and a name");
  Db db;
  if (STATUS s = OpenDb(a[0], &db)) return Fail(a[0], s);
  // A form's name and its aliases ("Order|Orders") name it alone; so do the
  // names of its fields (names are compared without regard to case).
  auto namesOf = [](const std::string& title) {
    // Splits a title at '|' into folded names and drops empty parts: "Order|Orders" gives "order"
    // and "orders".
    std::vector<std::string> out;
    std::stringstream ss(title);
    for (std::string part; std::getline(ss, part, '|');)
      if (!part.empty()) out.push_back(Fold(part));
    return out;
  };
  std::vector<NOTEID> forms;
  if (STATUS s = NotesOf(db.h, NOTE_CLASS_FORM, &forms)) return Fail(a[0], s);
  // Every name of every existing form is compared with every name of the new one, so a new
  // "Purchase|ORDERS" is refused when "Order|Orders" is there, since both contain "orders". The
  // note is closed before the comparison because only its title is needed.
  for (NOTEID fid : forms) {
    NOTEHANDLE n;
    if (NSFNoteOpen(db.h, fid, 0, &n)) continue;
    std::string title = FirstText(n, "$TITLE");
    NSFNoteClose(n);
    for (const auto& have : namesOf(title))
      for (const auto& want : namesOf(a[1]))
        if (have == want) {
          std::cerr << "tqnsf: " << a[0] << " already has a form named " << title << "\n";
          return tqtool::kExitFailed;
        }
  }
  // Field records name their data type by the item type the field holds
  // (0x0500 text, 0x0300 number, 0x0400 time), as the ODBC driver and the
  // data drivers read them; names kinds are texts with their flag. Rich text
  // keeps the field kind 3, which compute with form leaves alone.
  // A time field holds a date and a time of day; a date field a date only.
  static const std::map<std::string, std::pair<WORD, WORD>> kinds = {
      {"text", {0x0500, 0x2}}, {"number", {0x0300, 0x2}}, {"time", {0x0400, 0x2}}, {"date", {0x0400, 0x2}},
      {"richtext", {3, 0x2}},
      {"names", {0x0500, 0x2 | 0x4}}, {"authors", {0x0500, 0x2 | 0x1}}, {"readers", {0x0500, 0x2 | 0x10}}};
  // The fields are collected and checked in full before the form is written, so a bad argument
  // leaves the database as it was.
  std::vector<fx::FormField> fields;
  for (size_t i = 2; i < a.size(); ++i) {
    size_t colon = a[i].find(':');
    // Without a colon the whole argument is the name and the type is text. Only the first colon
    // separates, so in "A:b:c" the type is "b:c", which is not in the table and is refused.
    std::string name = a[i].substr(0, colon), kind = colon == std::string::npos ? "text" : a[i].substr(colon + 1);
    auto it = kinds.find(kind);
    if (name.empty() || it == kinds.end()) return Fail("field " + a[i], ERR_INVALID_ARG);
    for (const auto& earlier : fields)
      if (Fold(earlier.name) == Fold(name)) {
        std::cerr << "tqnsf: the field " << name << " is named twice\n";
        return tqtool::kExitFailed;
      }
    fx::FormField f;
    f.name = name;
    f.type = it->second.first;
    f.flags = it->second.second;
    // "time" and "date" share one data type in the table; this setting is what tells them apart,
    // and a date field keeps the default.
    if (kind == "time") f.timeStructure = 2;
    fields.push_back(f);
  }
  STATUS s = 0;
  NOTEID id = fx::Form(db.h, a[1], fields, "", &s);
  // A zero id marks failure, and s then holds the reason.
  if (!id) return Fail("form " + a[1], s);
  std::cout << "form\t" << id << "\t" << a[1] << "\n";
  return 0;
}

int AddView(const std::vector<std::string>& a) {
  if (a.size() < 3) return Usage("add-view needs a database, a title and a selection");
  Db db;
  if (STATUS s = OpenDb(a[0], &db)) return Fail(a[0], s);
  std::vector<fx::Column> columns;
  std::vector<fx::SortKey> keys;
  for (size_t i = 3; i < a.size(); ++i) {
    // The part before the first colon is the item and the options follow in any order.
    // "Amount:descending" ends with the flags 0x4 | 0x1 = 0x5 and a descending key;
    // "Region:categorized" ends with 0x2 | 0x1 = 0x3 and an ascending one.
    std::stringstream ss(a[i]);
    std::string item, opt;
    std::getline(ss, item, ':');
    fx::Column c{item, item, "", 0};
    bool sorted = false, desc = false;
    while (std::getline(ss, opt, ':')) {
      if (opt == "sorted") sorted = true;
      else if (opt == "descending") { sorted = desc = true; c.flags |= 0x4; }
      else if (opt == "categorized") { sorted = true; c.flags |= 0x2; }
      else return Fail("column " + a[i], ERR_INVALID_ARG);
    }
    if (item.empty()) return Fail("column " + a[i], ERR_INVALID_ARG);
    // Descending and categorized both set sorted, so such a column always gets its key as well.
    // Keys are added in column order, which makes the leftmost sorted column the first sort key.
    if (sorted) {
      c.flags |= 0x1;
      keys.push_back({item, desc, 0});
    }
    columns.push_back(c);
  }
  STATUS s = 0;
  NOTEID id = fx::View(db.h, a[1], a[2], columns, keys, 0x0002, &s);
  if (!id) return Fail("view " + a[1], s);
  std::cout << "view\t" << id << "\t" << a[1] << "\n";
  return 0;
}

int Import(const std::vector<std::string>& a) {
  if (a.size() != 1) return Usage("import needs a database");
  Db db;
  if (STATUS s = OpenDb(a[0], &db)) return Fail(a[0], s);
  std::string line;
  int lineNo = 0, count = 0;
  // Holds all documents in memory until the input has ended, so that a bad line can still stop the
  // import before anything is written.
  std::vector<std::vector<fx::Field>> parsed;
  while (std::getline(std::cin, line)) {
    ++lineNo;
    // Blank lines are skipped but have been counted, so the line number in an error matches the
    // input.
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    // With exceptions turned off the parser returns a discarded value for bad input, which is
    // reported with its line number.
    json doc = json::parse(line, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return Fail("line " + std::to_string(lineNo) + " is not a JSON object", ERR_INVALID_ARG);
    std::vector<fx::Field> fields;
    for (auto& [key, v] : doc.items()) {
      fx::Field f;
      f.name = key;
      // True only for an object whose "time" is a string that ParseTime accepts in full; the value
      // is then left in t. It serves single times and the entries of a time list alike.
      auto timeOf = [&](const json& o, TIMEDATE* t) {
        return o.is_object() && o.contains("time") && o["time"].is_string() && ParseTime(o["time"].get<std::string>(), t);
      };
      TIMEDATE t;
      // The order of the tests decides the stored type. A list takes its type from its first
      // element, and each later element must agree: ["a", 1] is refused as mixed. Booleans become
      // the numbers 1 and 0.
      if (v.is_string()) f.value = v.get<std::string>();
      else if (v.is_number()) f.value = v.get<double>();
      else if (v.is_boolean()) f.value = v.get<bool>() ? 1.0 : 0.0;
      else if (timeOf(v, &t)) f.value = t;
      else if (v.is_array() && !v.empty() && v[0].is_string()) {
        std::vector<std::string> list;
        for (auto& e : v) {
          if (!e.is_string()) return Fail("line " + std::to_string(lineNo) + ": mixed list " + key, ERR_INVALID_ARG);
          list.push_back(e.get<std::string>());
        }
        f.value = list;
      } else if (v.is_array() && !v.empty() && v[0].is_number()) {
        std::vector<double> list;
        for (auto& e : v) {
          if (!e.is_number()) return Fail("line " + std::to_string(lineNo) + ": mixed list " + key, ERR_INVALID_ARG);
          list.push_back(e.get<double>());
        }
        f.value = list;
      } else if (v.is_array() && !v.empty() && v[0].is_object()) {
        std::vector<TIMEDATE> list;
        for (auto& e : v) {
          if (!timeOf(e, &t)) return Fail("line " + std::to_string(lineNo) + ": bad time in " + key, ERR_TD_TEXT);
          list.push_back(t);
        }
        f.value = list;
      } else {
        // Null, an empty array, nested arrays and objects that are not a valid time end here and
        // stop the whole import, because no item type can be chosen for them.
        return Fail("line " + std::to_string(lineNo) + ": unsupported value of " + key, ERR_INVALID_ARG);
      }
      fields.push_back(std::move(f));
    }
    parsed.push_back(std::move(fields));
  }
  // Every line is read before the first document is written, so bad input adds nothing.
  tqtool::Progress progress("imported", parsed.size());
  for (const auto& fields : parsed) {
    STATUS s = 0;
    // Documents are written one at a time, so a failure here leaves the earlier ones in the
    // database. The number reported counts documents, not input lines, and differs from the line
    // number when there were blank lines.
    if (!fx::Document(db.h, fields, &s)) {
      progress.Finish();
      return Fail("document " + std::to_string(count + 1), s);
    }
    ++count;
    progress.Step();
  }
  progress.Finish();
  std::cout << "imported " << count << "\n";
  return 0;
}

int Export(const std::vector<std::string>& a) {
  if (a.size() != 1) return Usage("export needs a database");
  Db db;
  if (STATUS s = OpenDb(a[0], &db, true)) return Fail(a[0], s);
  std::vector<NOTEID> ids;
  if (STATUS s = NotesOf(db.h, NOTE_CLASS_DOCUMENT, &ids)) return Fail(a[0], s);
  tqtool::Progress progress("exported", ids.size());
  for (NOTEID id : ids) {
    NOTEHANDLE n;
    // An unreadable note ends the export with an error, so a result that lacks a document does not
    // pass for a complete one.
    if (STATUS s = NSFNoteOpen(db.h, id, 0, &n)) return Fail(std::to_string(id), s);
    json doc = json::object();
    EachItem(n, [&](const std::string& name, WORD type, WORD, const char* v, size_t len) {
      json j;
      // A note can hold several items of the same name, but a JSON object has one value per key:
      // the first item that has a JSON form wins. Items without one are left out.
      if (ItemJson(type, v, len, &j) && !doc.contains(name)) doc[name] = j;
    });
    NSFNoteClose(n);
    // An indent of -1 keeps the document on one line, as import needs. Bytes that are not valid
    // UTF-8 are replaced, since the default handling would throw and end the program.
    std::cout << doc.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
    progress.Step();
  }
  // Output may still sit in the buffer, so it is flushed before the stream is tested; otherwise a
  // full disk could go unnoticed and the command would report success.
  std::cout.flush();
  if (!std::cout) return Fail("export", ERR_INVALID_ARG);
  return 0;
}

int Acl(const std::vector<std::string>& a) {
  if (a.size() != 3) return Usage("acl needs a database, a name and a level");
  int level = -1;
  // The level name is checked before the database is opened, and must match the table exactly, in
  // lower case.
  for (int i = 0; i < 7; ++i)
    if (a[2] == kLevels[i]) level = i;
  if (level < 0) return Fail("level " + a[2], ERR_INVALID_ARG);
  Db db;
  if (STATUS s = OpenDb(a[0], &db)) return Fail(a[0], s);
  DHANDLE acl;
  if (STATUS s = NSFDbReadACL(db.h, &acl)) return Fail("ACL", s);
  // The entry is added to the ACL in memory, and takes effect only when the ACL is stored back.
  // The handle is freed before the status is tested, so both outcomes release it.
  STATUS s = ACLAddEntry(acl, Utf8ToLmbcs(a[1]).c_str(), WORD(level), nullptr, 0);
  if (!s) s = NSFDbStoreACL(db.h, acl, 0, 0);
  OSMemFree(acl);
  if (s) return Fail("ACL", s);
  std::cout << "acl\t" << a[1] << "\t" << a[2] << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Help that was asked for goes to standard output and counts as done; a call without arguments
  // prints the same text to standard error and counts as a usage error.
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    (args.empty() ? std::cerr : std::cout) << kUsage;
    return args.empty() ? tqtool::kExitUsage : tqtool::kExitDone;
  }
  // All commands share one signature: they take the arguments after the command name and return
  // the exit code. A new command needs an entry here, a line in the usage text and, if it only
  // reads, a place in the test below.
  static const std::map<std::string, int (*)(const std::vector<std::string>&)> commands = {
      {"create", Create}, {"dbs", ListDbs}, {"design", Design}, {"docs", Docs}, {"dump", Dump},
      {"add-form", AddForm}, {"add-view", AddView}, {"import", Import}, {"export", Export}, {"acl", Acl}};
  auto it = commands.find(args[0]);
  if (it == commands.end()) {
    std::cerr << "tqnsf: unknown command " << args[0] << "\n" << kUsage;
    return tqtool::kExitUsage;
  }
  // Reading and listing never make a state home; the other commands set one up.
  const bool reads = args[0] == "dbs" || args[0] == "design" || args[0] == "docs" || args[0] == "dump" ||
                     args[0] == "export";
  // This check comes before the runtime starts, so a problem is reported before any Notes call is
  // made.
  if (std::string why = tqtool::StateHomeProblem(reads ? tqtool::HomeUse::Read : tqtool::HomeUse::Write);
      !why.empty()) {
    std::cerr << "tqnsf: " << why << "\n";
    return tqtool::kExitFailed;
  }
  if (STATUS s = NotesInit()) return Fail("Notes runtime", s);
  // Each command closes its databases as its Db object goes out of scope, so no such handle is
  // open when NotesTerm runs. The exit code is kept in rc to let the shutdown happen after
  // failures too.
  int rc = it->second(std::vector<std::string>(args.begin() + 1, args.end()));
  NotesTerm();
  return rc;
}
