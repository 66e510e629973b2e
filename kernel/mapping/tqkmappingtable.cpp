// Parsing and looking up a lookup transformation's table.
#include "kernel/mapping/tqkmappingtable.h"

#include <cstring>

void CTQKMappingTable::Parse(const std::string& when, const std::string& to) {
  const std::size_t sepLength = std::strlen(TQK_MAPPING_SEPARATOR);
  std::size_t w = 0, t = 0;
  for (;;) {
    std::size_t wEnd = when.find(TQK_MAPPING_SEPARATOR, w);
    if (wEnd == std::string::npos) break;
    std::string key = when.substr(w, wEnd - w);
    w = wEnd + sepLength;
    // As the design program shows it: past the end of the "to" list the
    // replacement is empty.
    std::size_t tEnd = t == std::string::npos ? std::string::npos : to.find(TQK_MAPPING_SEPARATOR, t);
    if (tEnd == std::string::npos) {
      t = std::string::npos;
      m_entries[key].clear();
      continue;
    }
    m_entries[key] = to.substr(t, tEnd - t);
    t = tEnd + sepLength;
  }
}

TQLong CTQKMappingTable::Lookup(const std::string& key, std::string& replacement) const {
  auto it = m_entries.find(key);
  if (it == m_entries.end()) return 100;
  replacement = it->second;
  return 0;
}

namespace {
// The next "@@"-terminated item of a list from pos; "" once the list has none left.
std::string NextItem(const std::string& list, std::size_t& pos) {
  if (pos == std::string::npos) return "";
  std::size_t end = list.find(TQK_MAPPING_SEPARATOR, pos);
  if (end == std::string::npos) {
    pos = std::string::npos;
    return "";
  }
  std::string item = list.substr(pos, end - pos);
  pos = end + std::strlen(TQK_MAPPING_SEPARATOR);
  return item;
}
}  // namespace

void TQKTransposeLists(const std::string& when, const std::string& to, std::string& newWhen, std::string& newTo) {
  newWhen.clear();
  newTo.clear();
  std::size_t first = 0, second = 0;
  for (;;) {
    bool more = first != std::string::npos && to.find(TQK_MAPPING_SEPARATOR, first) != std::string::npos;
    if (!more) break;
    std::string a = NextItem(to, first);
    std::string b = NextItem(when, second);
    if (a.empty() && b.empty()) break;
    newWhen += a + TQK_MAPPING_SEPARATOR;
    newTo += b + TQK_MAPPING_SEPARATOR;
  }
}
