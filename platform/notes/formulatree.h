// The parsed form of a formula: constants, item references, operators and
// calls of the supported @functions.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/notes/formula.h"

namespace tqnotes::core {

struct Node {
  enum Kind { Const, ItemRef, Negate, Not, Binary, Call, KeywordArg } kind = Const;
  // The order of the compiler's function table.
  enum Fn { All, Success, Failure, IsAvailable, IsResponseDoc, Member, Matches, Like, Text, TextToTime,
            DocumentUniqueID, Created, Modified, UserName, Name, If, V2If } fn = All;
  Value value;       // Const
  std::string name;  // ItemRef (LMBCS), KeywordArg (upper case)
  std::string op;    // Binary, Negate
  std::vector<std::shared_ptr<Node>> kids;
};

// Compiled bytes of a source stored for display only.
std::string CompileSourceOnlyBytes(std::string_view source);

}  // namespace tqnotes::core
