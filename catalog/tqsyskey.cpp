// Length-prefixed joining of key parts.
#include "catalog/tqsyskey.h"

// An empty part still adds "0:", so the number of parts shows in the key.
std::string TQSysJoinKey(std::initializer_list<std::string_view> parts) {
  std::string key;
  for (std::string_view part : parts) {
    key += std::to_string(part.size());
    key += ':';
    key.append(part);
  }
  return key;
}
