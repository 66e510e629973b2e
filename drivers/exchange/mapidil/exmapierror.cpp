// Names of result codes and wide-text copies for named properties.
#include "drivers/exchange/mapidil/exmapierror.h"

#include <cstdio>

#include "drivers/exchange/tables/code_tables.h"
#include "platform/mapi/extended/internal.h"

namespace tqexchange {

std::string MapiErrorName(tqmapix::HRESULT hr) {
  std::string text;
  LookupCodeText("MAPIErrors", static_cast<std::uint32_t>(hr), &text);
  return text;
}

std::u16string AnsiToWide(const std::string& text) { return tqmapix::impl::Utf8ToUtf16(text); }

}  // namespace tqexchange
