// What both directions of the converter read from Notes: the note's font
// table ("$Fonts"), its file attachments, servers' HTTP addresses from the
// address book, and databases found by replica id; and the error record.
#pragma once
#include <string>
#include <vector>

#include "drivers/notes/richtext/nsfrtf.h"
#include "platform/notes/notesapi.h"

namespace nsfrtf {

struct NoteFace {
  int id = 0;
  int family = 0;    // family * 16 + pitch
  std::string name;  // UTF-8
};
// The faces of the note's "$Fonts" font table (empty without one).
bool ReadNoteFonts(tqnotes::NOTEHANDLE note, std::vector<NoteFace>* faces);
std::string FontTableRecord(const std::vector<NoteFace>& faces);

struct NoteAttachment {
  tqnotes::BLOCKID item{};
  std::string name;  // UTF-8, as stored
  tqnotes::WORD host = 0;
};
std::vector<NoteAttachment> ListAttachments(tqnotes::NOTEHANDLE note);

// The HTTP host of a server ("host" or "host:port") from the local address
// book's server document; empty when the book or the document is missing.
std::string HttpHostOfServer(const std::string& server);
// The server whose server document names this HTTP host; empty when none does.
std::string ServerOfHttpHost(const std::string& host);

// Fills the error record with the text of a Notes status.
void FillError(RTFErrorRecord* error, tqnotes::STATUS status);

std::string UnidText(const tqnotes::UNID& u);
bool ParseUnid(const std::string& text, tqnotes::UNID* u);

}  // namespace nsfrtf
