// The Notes side of the form conversion: opens a Notes database, lists the
// forms of its design, keeps the forms chosen for conversion, and reads one
// form's design note (its $Info and the CD records of its $Body) into a
// form generator. Every record is read with its length checked against
// what it holds; a short or malformed record adds nothing.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "migration/formconv/formmodel.h"
#include "platform/notes/notesapi.h"

namespace formgen {

// One form of a database: its note id and title (at most 127 bytes of
// UTF-8, cut at a character boundary).
struct NotesFormEntry {
  uint32_t noteId = 0;
  char title[128] = {0};
};

// The parse state of the body reader. It lasts as long as the reader, so
// label numbers and rows keep rising over the forms of one run.
class FormBodyParser {
 public:
  // One CD record of a $Body; always 0 (go on).
  tqnotes::STATUS OnFormRecord(const uint8_t* record, tqnotes::WORD signature, tqnotes::DWORD length, CTQFormGen* gen);
  uint16_t ElementCounter() const { return elements_; }
  uint16_t RowCounter() const { return rows_; }

 private:
  void AddElement(std::unique_ptr<CTQFormGenField> f, CTQFormGen* gen);
  void ReadField(const uint8_t* r, tqnotes::DWORD length, bool old, CTQFormGen* gen);

  uint16_t elements_ = 0, rows_ = 0;
  bool newRow_ = false, inTable_ = false;
  uint16_t pabId_ = 0;
  int tableRow_ = -1;
  bool haveCell_ = false;
  TableCell cell_{};
};

// The Notes colour of a palette index as a colour literal "&H00BBGGRR&";
// an index outside the palette gives fallback.
std::string ColorTextFromIndex(unsigned index, const std::string& fallback);
// A font record from a FONTID (screen fonts at 96 pixels to the inch) and
// its colour as a colour literal.
tagTQFont FontFromFontId(uint32_t fontId, std::string* colour);

class CNotesFormReader {
 public:
  ~CNotesFormReader() { Close(); }
  void SetServer(const std::string& server) { server_ = server; }
  void SetDatabasePath(const std::string& path) { path_ = path; }
  const std::string& Server() const { return server_; }
  const std::string& DatabasePath() const { return path_; }

  // Closes what is open (the selection too), then opens the database and
  // its design collection.
  tqnotes::STATUS OpenDatabase();
  void Close();
  bool IsOpen() const { return db_ != 0; }

  // The forms of the open database that have a title, in design order.
  tqnotes::STATUS ListForms(std::vector<NotesFormEntry>* forms);
  // The title to list a form under; empty for a hidden form, one whose note
  // does not open, and one without a text $TITLE.
  std::string ReadFormTitle(tqnotes::NOTEID id, const void* summary);

  void AddSelectedForm(const NotesFormEntry& entry) { selection_.push_back(entry); }
  void ClearSelection() { selection_.clear(); }
  int GetSelectedForm(NotesFormEntry* entry, size_t index) const;
  size_t GetSelectedFormCount() const { return selection_.size(); }

  // Reads the selected form at index into gen; 546 once the body has been
  // read to its end, another status when the note or $Info cannot be read.
  tqnotes::STATUS ReadForm(CTQFormGen* gen, size_t index);
  FormBodyParser& Parser() { return parser_; }

 private:
  std::string server_, path_;
  tqnotes::DBHANDLE db_ = 0;
  tqnotes::HCOLLECTION design_ = 0;
  std::vector<NotesFormEntry> selection_;
  FormBodyParser parser_;
};

// A title cut to what a NotesFormEntry holds.
void SetEntryTitle(NotesFormEntry* entry, const std::string& title);

}  // namespace formgen
