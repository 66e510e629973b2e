// The driver's seam to rich text: reading a rich-text item for a column and
// writing a column's value into one. Rich text travels as its plain text
// (paragraphs as line feeds) whatever the caller's C type; a converter to
// and from RTF plugs in here without the callers changing.
#pragma once
#include <string>

#include "foundation/ctqutils/tqtypes.h"
#include "platform/notes/lnnotes.h"

namespace nsfdil {

// The item's text; 0, or -1 when the item cannot be read. A missing item reads as "".
TQLong ReadRichText(tqnotes::LNDocument& doc, const std::string& item, short cType, std::string& text);

// Replaces the item's content with the text, or appends to it (append and
// the item present); line feeds become paragraphs.
tqnotes::LNSTATUS WriteRichText(tqnotes::LNDocument& doc, const std::string& item, const std::string& text,
                                bool append, tqnotes::WORD itemFlags);

}  // namespace nsfdil
