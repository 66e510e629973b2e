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
  WORD type = 8;  // data type: the item type (0x0500 text, 0x0300 number, 0x0400 time) or a field kind (1, 2, 3, 8 ...)
  WORD flags = 0x2;  // CDFIELD flags: editable 0x2 ...
  std::string defaultFormula, translation, validation;
  std::vector<std::string> keywords;
  BYTE timeStructure = 0;  // a time field's format: 0 date only, 1 time only, 2 date and time
};

// Saves a form note with $TITLE (name, and alias when given), $Info and a $Body of field records.
NOTEID Form(DBHANDLE db, const std::string& name, const std::vector<FormField>& fields, const std::string& alias = "",
            STATUS* status = nullptr);

// A shared field (class FIELD): $TITLE the field's name and a $Body of its one field record.
NOTEID SharedField(DBHANDLE db, const FormField& field, STATUS* status = nullptr);

// Rich text of paragraphs (CDPARAGRAPH, CDPABDEFINITION/REFERENCE, CDTEXT runs).
std::string RichText(const std::vector<std::string>& paragraphs);

struct AclEntry {
  std::string name;  // UTF-8
  WORD level = ACL_LEVEL_READER;
  WORD flags = 0;
};

// Adds (or replaces) entries in a database's ACL and stores it; the first failing status.
STATUS Acl(DBHANDLE db, const std::vector<AclEntry>& entries);

// Attaches bytes as a file named name (base name kept) to the saved note id
// and saves it; host is the attachment's host type (0 a file).
STATUS Attachment(DBHANDLE db, NOTEID note, const std::string& name, const std::string& bytes, WORD host = 0);

// A mail note: Memo or Reply form, or none ("") for a form-less note.
struct Mail {
  std::string form = "Memo";
  std::vector<std::string> sendTo, copyTo, blindCopyTo;
  std::string from, subject;
  TIMEDATE posted{}, delivered{};  // all zero: not written
  std::string deliveryPriority, importance;  // empty: not written
  std::vector<std::string> body;  // paragraphs of the rich-text Body; none: no Body
  std::vector<std::pair<std::string, std::string>> attachments;  // name, bytes
  bool sign = false, seal = false;
};
NOTEID MailNote(DBHANDLE db, const Mail& mail, STATUS* status = nullptr);

// The address book names.nsf of a server ("" local; an unknown server gets its
// directory): Server, Person and Group documents and the ($Servers) and
// $Users views.
struct ServerEntry {
  std::string name;  // canonical
  std::string hostName;
  double port = 80;
};
struct PersonEntry {
  std::vector<std::string> fullName;  // canonical name first
  std::string mailFile, mailServer;
};
struct GroupEntry {
  std::string name;
  std::vector<std::string> members;
};
STATUS AddressBook(const std::string& server, const std::vector<ServerEntry>& servers,
                   const std::vector<PersonEntry>& people, const std::vector<GroupEntry>& groups);

// Counts added to a database's activity, for the local day so many days before today.
struct ActivityDay {
  int daysAgo = 0;
  DWORD uses = 0, reads = 0, writes = 0;
};
STATUS Activity(DBHANDLE db, const std::vector<ActivityDay>& days);

// Usage of one database as a server's log.nsf records it.
struct Usage {
  std::string pathName;
  double weekUses = 0, weekReads = 0, weekWrites = 0, monthUses = 0, monthReads = 0, monthWrites = 0;
};
// The log.nsf of a server with one usage document per entry.
STATUS UsageLog(const std::string& server, const std::vector<Usage>& entries);
// The usage database (TQDBUSAG.NSF by default) holding the view Usage, sorted
// by PathName, with the six usage columns; it is opened over a log.nsf.
STATUS UsageDatabase(const std::string& path = "TQDBUSAG.NSF");

// Compiles formula text (UTF-8) into its stored bytes; empty with *status on error.
std::string Compile(const std::string& text, STATUS* status = nullptr);
// The text of compiled formula bytes; "<none>" when they do not decompile.
std::string Decompile(const std::string& compiled);

// Every item of that name on the note, in order, without its type word (the
// last item's type in *type); empty when the note does not open.
std::vector<std::string> ItemValues(DBHANDLE db, NOTEID id, const char* name, WORD* type = nullptr);

}  // namespace tqnotes::fx
