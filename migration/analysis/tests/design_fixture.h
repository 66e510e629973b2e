// Design notes for the analysis tests: CD records of any signature and
// length, forms with chosen $Info flags and extra items, views, navigators
// and agents, saved through ordinary Notes calls; and reading the
// statistics table back with the sqlite3 tool.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/notes/fixtures.h"
#include "platform/notes/notesapi.h"

namespace antest {

// One CD record: signature (0xFFnn word header, 0x00nn with a 6-byte long
// header when longHeader, else a byte header) and the bytes after its header.
std::string Record(tqnotes::WORD signature, const std::string& body, bool longHeader = false);
// A little-endian word and double word.
std::string W(tqnotes::WORD v);
std::string D(tqnotes::DWORD v);
// A field record (CDFIELD layout): flags, data type, and formula lengths.
std::string FieldRecord(tqnotes::WORD flags, tqnotes::WORD type, tqnotes::WORD dvLength = 0,
                        tqnotes::WORD itLength = 0, tqnotes::WORD ivLength = 0);

// A form field of a data type and a view column showing an item.
tqnotes::fx::FormField Field(const std::string& name, tqnotes::WORD type = 8);
tqnotes::fx::Column Column(const std::string& item, tqnotes::WORD flags = 0);

struct Item {
  std::string name;
  tqnotes::WORD type;
  std::string value;  // without the type word
};
// Saves a design note of that class with these items; its note id.
tqnotes::NOTEID DesignNote(tqnotes::DBHANDLE db, tqnotes::WORD noteClass, const std::vector<Item>& items);

// A form with $Info form flags and second flags, a $Body of these records and extra items.
tqnotes::NOTEID FormNote(tqnotes::DBHANDLE db, const std::string& name, tqnotes::WORD flags, tqnotes::WORD flags2,
                         const std::string& body, const std::vector<Item>& extra = {});
// An agent or script library with $Flags and, when given, a $Formula.
tqnotes::NOTEID FilterNote(tqnotes::DBHANDLE db, const std::string& name, const std::string& flags,
                           const std::string& formula = "");

// The rows of a query on an SQLite file through the sqlite3 tool, each row's
// values joined by '|', NULL as "NULL".
std::vector<std::string> SqliteRows(const std::string& file, const std::string& query);

}  // namespace antest
