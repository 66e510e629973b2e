// Design notes and the sqlite3 reader of the analysis tests.
#include "migration/analysis/tests/design_fixture.h"

#include <cstdio>
#include <cstring>

#include "platform/notes/fixtures.h"

using namespace tqnotes;

namespace antest {

// Builds CD records as byte strings and stores them in design notes, so that tests can feed the
// analysis exact layouts. Records are put together from little-endian words, W(0x1234) giving the
// bytes 34 12, and FormNote and FilterNote turn them into items that DesignNote saves. SqliteRows
// works at the other end and reads back what the analysis wrote.
std::string W(WORD v) { return std::string{char(v & 0xFF), char(v >> 8)}; }
// Low word first: D(0x00010002) gives 02 00 01 00.
std::string D(DWORD v) { return W(WORD(v & 0xFFFF)) + W(WORD(v >> 16)); }

// The stored length counts the header as well as the body. The $Info body of 22 bytes gets a byte
// header with length 24.
std::string Record(WORD signature, const std::string& body, bool longHeader) {
  std::string out;
  if ((signature & 0xFF00) == 0xFF00) {
    out = W(signature) + W(WORD(4 + body.size())) + body;
  } else if (longHeader) {
    out = W(signature) + D(DWORD(6 + body.size())) + body;
  } else {
    out = std::string{char(signature & 0xFF), char(2 + body.size())} + body;
  }
  // Records start on even offsets. The padding byte is not part of the stored length: a 3-byte
  // body under a word header stores 7 and takes 8 bytes.
  if (out.size() % 2) out += '\0';
  return out;
}

std::string FieldRecord(WORD flags, WORD type, WORD dv, WORD it, WORD iv) {
  // After the 4-byte header: 4 flags, 6 data type, 8..21, 22 DV, 24 IT, 26 tab order, 28 IV, 30..35.
  std::string body = W(flags) + W(type) + std::string(14, '\0') + W(dv) + W(it) + W(0) + W(iv) +
                     std::string(6, '\0');
  // The formulas are only filler of the right length. With lengths 3, 0 and 2 the record is 36 + 5
  // = 41 bytes, padded to 42.
  return Record(0xFF8A, body + std::string(dv + it + iv, 'x'));
}

fx::FormField Field(const std::string& name, WORD type) {
  fx::FormField f;
  f.name = name;
  f.type = type;
  return f;
}

fx::Column Column(const std::string& item, WORD flags) {
  fx::Column c;
  c.itemName = c.title = item;
  c.flags = flags;
  return c;
}

// Returns 0 when the note cannot be created or saved.
NOTEID DesignNote(DBHANDLE db, WORD noteClass, const std::vector<Item>& items) {
  NOTEHANDLE note = 0;
  if (NSFNoteCreate(db, &note) != NOERROR) return 0;
  NSFNoteSetInfo(note, _NOTE_CLASS, &noteClass);
  for (const auto& i : items)
    NSFItemAppend(note, ITEM_SUMMARY, i.name.c_str(), WORD(i.name.size()), i.type, i.value.data(),
                  DWORD(i.value.size()));
  NOTEID id = 0;
  // The id is read after the update, because a new note gets its id when it is saved.
  if (NSFNoteUpdate(note, 0) == NOERROR) NSFNoteGetInfo(note, _NOTE_ID, &id);
  NSFNoteClose(note);
  return id;
}

NOTEID FormNote(DBHANDLE db, const std::string& name, WORD flags, WORD flags2, const std::string& body,
                const std::vector<Item>& extra) {
  // CDDOCUMENT: 2 paper colour, 4 form flags, 6 privileges, 8 flags2, then 14 more bytes.
  std::string info = Record(0x86, W(0) + W(flags) + W(0) + W(flags2) + std::string(14, '\0'));
  std::vector<Item> items{{"$TITLE", TYPE_TEXT, name}, {"$Info", TYPE_COMPOSITE, info}};
  if (!body.empty()) items.push_back({"$Body", TYPE_COMPOSITE, body});
  items.insert(items.end(), extra.begin(), extra.end());
  return DesignNote(db, NOTE_CLASS_FORM, items);
}

NOTEID FilterNote(DBHANDLE db, const std::string& name, const std::string& flags, const std::string& formula) {
  std::vector<Item> items{{"$TITLE", TYPE_TEXT, name}, {"$Flags", TYPE_TEXT, flags}};
  if (!formula.empty()) items.push_back({"$Formula", TYPE_FORMULA, fx::Compile(formula)});
  return DesignNote(db, NOTE_CLASS_FILTER, items);
}

// The shell sees the query in double quotes, so it may hold single quotes but no double ones.
// Error output is merged in and comes back as rows, which makes a failed query visible in the
// comparison.
std::vector<std::string> SqliteRows(const std::string& file, const std::string& query) {
  std::string command = "sqlite3 -batch -separator '|' -nullvalue NULL '" + file + "' \"" + query + "\" 2>&1";
  std::vector<std::string> rows;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return rows;
  char line[4096];
  while (std::fgets(line, sizeof line, p)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    rows.push_back(s);
  }
  pclose(p);
  return rows;
}

}  // namespace antest
