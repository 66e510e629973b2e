// Trimming and list walking.
#include <cstring>

#include "foundation/tqserverutil/tqvalue.h"

void TrimValue(char* text, TQLen* length) {
  if (!text) return;
  std::size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == ' ') --n;
  text[n] = '\0';
  if (length) *length = static_cast<TQLen>(n);
}

bool GetNextElement(std::string_view list, std::size_t& pos, std::string& element, char separator) {
  // pos == size() after a separator that ended the list: no trailing element.
  if (pos >= list.size()) return false;
  std::size_t sep = list.find(separator, pos);
  if (sep == std::string_view::npos) sep = list.size();
  element.assign(list.substr(pos, sep - pos));
  pos = sep == list.size() ? list.size() : sep + 1;
  return true;
}
