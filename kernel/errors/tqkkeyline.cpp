// Key lines of documents and kind names of data sources.
#include "kernel/errors/tqkkeyline.h"

#include <vector>

#include "foundation/dilcore/tqaccessdef.h"
#include "foundation/dilcore/tqfield.h"
#include "foundation/tqserverutil/tqvalue.h"
#include "kernel/errors/tqklogerror.h"
#include "kernel/errors/tqkmessages.h"

namespace {

// Builds the line that identifies a document by its key values, and names data sources.
// TQKBuildKeyLine chooses the opening message by kind, gets candidate fields from KeyFields and
// looks for key positions 1, 2, 3 and so on, formatting each name with its ValueText. The search
// ends at the first position not found, so keys after a gap are not shown.
constexpr short kCChar = 1;
constexpr std::size_t kValueTextSize = 64;

std::string ValueText(const tagTQFieldInfo& info) {
  if (!info.value || (info.indicator && *info.indicator == TQ_NULL_DATA)) return "Null";
  // Without an indicator the full buffer length is taken as the length of the value.
  TQLen length = info.indicator ? *info.indicator : info.bufferLength;
  char text[kValueTextSize] = {};
  ConvertFieldValue(info.value, info.cType, length, text, kCChar, sizeof text);
  // Guarantees a terminated string whatever the conversion wrote into the last byte.
  text[kValueTextSize - 1] = '\0';
  return text;
}

std::vector<const CTQField*> KeyFields(const CTQAccessDef& def) {
  std::vector<const CTQField*> search;
  bool searchHasKey = false;
  for (int i = 0; i < def.GetSearchFieldSize(); ++i) {
    const CTQField* f = def.GetFieldFromSearchFields(i);
    if (!f) continue;
    // Fields with position 0 are kept as well; the caller's search starts at 1 and passes over
    // them.
    search.push_back(f);
    if (f->Info().keyPosition != 0) searchHasKey = true;
  }
  if (searchHasKey) return search;
  std::vector<const CTQField*> columns;
  for (int i = 0; i < def.GetFieldSize(); ++i)
    if (const CTQField* f = def.GetFieldFromFields(i)) columns.push_back(f);
  return columns;
}

}  // namespace

unsigned TQKKeyLineMessage(int kind) {
  switch (kind) {
    case TQK_KEY_DELETED: return 3;
    case TQK_KEY_UPDATED: return 1;
    case TQK_KEY_INSERTED: return 2;
    case TQK_KEY_ERROR: return 80;
    case TQK_KEY_WARNING: return 96;
    case TQK_KEY_RETRIEVED_ERROR: return 97;
    default: return 0;
  }
}

std::string TQKBuildKeyLine(const CTQAccessDef& def, int kind) {
  unsigned first = TQKKeyLineMessage(kind);
  if (first == 0) return "";
  std::vector<const CTQField*> fields = KeyFields(def);
  std::string line;
  for (TQLong position = 1;; ++position) {
    const CTQField* found = nullptr;
    for (const CTQField* f : fields)
      if (f->Info().keyPosition == position) {
        found = f;
        // If two fields share a position, the first in the list is used.
        break;
      }
    if (!found) break;
    // Message 4 begins with a comma, which joins the second and later keys to the line.
    line += TQKFormatMessage(position == 1 ? first : 4, {found->GetName(), ValueText(found->Info())});
  }
  return line.empty() ? line : TQK_KERNEL_PREFIX + line;
}

std::string TQKKindName(TQConnectionType type, const std::string& dbmsName) {
  switch (type) {
    case TQ_CONN_ODBC: return dbmsName;
    case TQ_CONN_EXCHANGE: return "Exchange Message Store";
    case TQ_CONN_GROUPWISE: return "Groupwise Message Store";
    case TQ_CONN_NOTES: return "Lotus Notes NSF";
    case TQ_CONN_SAP: return "SAP R/3";
    default: return "External Data Source";
  }
}
