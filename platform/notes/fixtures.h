// Fixture builders over the core: databases, documents, forms with field
// records, views with their format and collation, responses, rich text and
// attachments, written through ordinary core calls in the writers' layouts.
// Used by the tests, the benchmark and tqnsf.
#pragma once
#include <string>
#include <variant>
#include <vector>

#include "platform/notes/notesapi.h"

namespace tqnotes::fx {

// A value for a document item: text, number, time, or lists of them.
using Value = std::variant<std::string, double, TIMEDATE, std::vector<std::string>, std::vector<double>,
                           std::vector<TIMEDATE>>;

struct Field {
  std::string name;
  Value value;
  WORD flags = ITEM_SUMMARY;
};

// Creates (replacing) and opens a database; 0 on failure.
DBHANDLE Database(const std::string& path, const std::string& title = "");

// Saves a document with the given items; returns its note id (0 on failure).
NOTEID Document(DBHANDLE db, const std::vector<Field>& fields, STATUS* status = nullptr);
// A response to parent (its $REF names the parent's UNID).
NOTEID Response(DBHANDLE db, NOTEID parent, const std::vector<Field>& fields);

struct Column {
  std::string itemName;
  std::string title;
  std::string formula;  // empty: the item itself
  WORD flags = 0;       // sorted 1, categorised 2, descending 4, hidden 8, response only 0x10
};

struct SortKey {
  std::string name;
  bool descending = false;
  BYTE type = 0;  // 0 by column, 3 by note id, 7 category
};

// The $ViewFormat and $Collation bytes for a description.
std::string ViewFormatBytes(const std::vector<Column>& columns, WORD viewFlags);
std::string CollationBytes(const std::vector<SortKey>& keys);

// Saves a view note; selection is formula text ("" selects every document).
NOTEID View(DBHANDLE db, const std::string& title, const std::string& selection, const std::vector<Column>& columns,
            const std::vector<SortKey>& collation, WORD viewFlags = 0x0002, STATUS* status = nullptr);

struct FormField {
  std::string name;
  WORD type = 8;  // data type as the writers store it (1 number, 2 time, 3 rich text, 8 text ...)
  WORD flags = 0x2;  // CDFIELD flags: editable 0x2 ...
  std::string defaultFormula, translation, validation;
  std::vector<std::string> keywords;
};

// Saves a form note with $TITLE (name, and alias when given), $Info and a $Body of field records.
NOTEID Form(DBHANDLE db, const std::string& name, const std::vector<FormField>& fields, const std::string& alias = "",
            STATUS* status = nullptr);

// Rich text of paragraphs (CDPARAGRAPH, CDPABDEFINITION/REFERENCE, CDTEXT runs).
std::string RichText(const std::vector<std::string>& paragraphs);

struct AclEntry {
  std::string name;  // UTF-8
  WORD level = ACL_LEVEL_READER;
  WORD flags = 0;
};

// Adds (or replaces) entries in a database's ACL and stores it; the first failing status.
STATUS Acl(DBHANDLE db, const std::vector<AclEntry>& entries);

// Compiles formula text (UTF-8) into its stored bytes; empty with *status on error.
std::string Compile(const std::string& text, STATUS* status = nullptr);

}  // namespace tqnotes::fx
