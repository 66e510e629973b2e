// Rich text as plain text.
#include "drivers/notes/nsfrichtext.h"

#include "drivers/notes/nsfthrow.h"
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
  LNRichText rich;
  if (append && doc.HasItem(item)) {
    LNItem value;
    if (LNSTATUS s = doc.GetItem(item, &value)) return s;
    if (value.IsType(LNITEMTYPE_RICHTEXT)) rich = LNRichText(value);
    if (LNSTATUS s = rich.Append(text, true)) return s;
  } else {
    if (LNSTATUS s = rich.SetValue(text, true)) return s;
  }
  return doc.CreateItem(item, rich.ToItem(item), itemFlags, LNDocument::LNITEMOPTION_REPLACE);
}

}  // namespace nsfdil
