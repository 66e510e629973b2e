// Fixture forms for the form conversion's tests and pictures: CD records
// of static texts, fields, buttons, tables and paragraph styles, and form
// notes saved with them through ordinary Notes calls.
#pragma once
#include <string>
#include <vector>

#include "platform/notes/notesapi.h"

namespace formfx {

// One record each, in the stored layout (text arguments are UTF-8).
std::string Paragraph();
std::string PabReference(tqnotes::WORD id);
std::string PabDefinition(tqnotes::WORD id, tqnotes::WORD leftMargin, const std::vector<short>& tabs = {});
std::string Text(const std::string& text, tqnotes::DWORD fontId = 0x0A000001);
// type: the Notes data type (0x0500 text, 0x0300 number, 0x0400 time, 0x0001 rich text);
// flags: 0x0200 keywords, 0x4000 check boxes, 0x8000 option buttons.
std::string Field(const std::string& name, tqnotes::WORD type = 0x0500, tqnotes::WORD flags = 0x0002,
                  const std::vector<std::string>& keywords = {}, const std::string& description = "",
                  tqnotes::DWORD fontId = 0x0A000001);
std::string Button(const std::string& caption, tqnotes::WORD width, tqnotes::DWORD fontId = 0x0A000001);
std::string TableBegin();
std::string TableCell(unsigned char row, unsigned char column);
std::string TableEnd();

struct Form {
  std::vector<std::string> title;  // one entry: a text; more: a text list
  std::vector<std::string> body;   // each a $Body item of records
  tqnotes::WORD paperColour = 1, paperColourExt = 0;
};
// Saves a form note; its note id, 0 on failure.
tqnotes::NOTEID SaveForm(tqnotes::DBHANDLE db, const Form& form);

// The form most tests convert: labels, a text, a number and a time field,
// option buttons, check boxes, a keyword list, a rich-text field, a button,
// a table and text with accented letters.
Form InvoiceForm();

}  // namespace formfx
