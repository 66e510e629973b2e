// Rich text as plain text.
#include "drivers/notes/nsfrichtext.h"

#include "drivers/notes/nsfthrow.h"
#include "platform/notes/notesapi.h"
#include "foundation/ctqutils/tqresult.h"

using namespace tqnotes;

namespace nsfdil {

TQLong ReadRichText(LNDocument& doc, const std::string& item, short, std::string& text) {
  text.clear();
  if (!doc.HasItem(item)) return TQ_SUCCESS;
  LNItem value;
  if (Quiet([&] { return doc.GetItem(item, &value); }) != LNNOERROR) return TQ_FAILURE;
  if (value.IsType(LNITEMTYPE_TEXT)) {
    LNText texts(value);
    for (LNINT i = 0; i < texts.GetCount(); ++i) text += (i ? "\n" : "") + texts[i];
    return TQ_SUCCESS;
  }
  LNRichText rich(value);
  return Quiet([&] { return rich.GetText(&text); }) == LNNOERROR ? TQ_SUCCESS : TQ_FAILURE;
}

LNSTATUS WriteRichText(LNDocument& doc, const std::string& item, const std::string& text, bool append,
                       WORD itemFlags) {
  // Appending continues the stored text where it ends: a new piece that
  // starts with a line end starts a paragraph, one that does not runs on.
  std::string whole = text;
  if (append && doc.HasItem(item)) {
    std::string before;
    if (ReadRichText(doc, item, 1, before) != TQ_SUCCESS) return ERR_INVALID_ITEM;
    whole = before + text;
  }
  LNRichText rich;
  if (LNSTATUS s = rich.SetValue(whole, true)) return s;
  return doc.CreateItem(item, rich.ToItem(item), itemFlags, LNDocument::LNITEMOPTION_REPLACE);
}

}  // namespace nsfdil
