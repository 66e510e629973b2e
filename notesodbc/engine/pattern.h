// Search patterns of LIKE and of the catalog functions.
#pragma once
#include <string>

namespace tqnsql {

// '%' any run, '_' one character, the escape character (0: none) makes the
// next one literal; byte-wise and case-sensitive. Only the first n characters
// of the value take part. A null pattern matches everything, a null value nothing.
bool MatchPattern(const char* value, const char* pattern, size_t n, char escape);

}  // namespace tqnsql
