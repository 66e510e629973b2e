// A small syntax check of generated Visual Basic: CR LF line ends, closed
// string literals, balanced form blocks (Begin/End, BeginProperty/
// EndProperty) and code blocks (Sub, Function, If, Select, For, Do, With,
// Type), control names that are identifiers and no procedure defined twice.
#pragma once
#include <string>
#include <vector>

namespace vbcheck {

// The problems found in one source file's bytes; empty when it is sound.
std::vector<std::string> Check(const std::string& bytes);

}  // namespace vbcheck
