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
            DocumentUniqueID, Created, Modified, UserName, Name, If, V2If, Subset, Implode } fn = All;
  Value value;       // Const
  std::string name;  // ItemRef (LMBCS), KeywordArg (upper case)
  std::string op;    // Binary, Negate
  std::vector<std::shared_ptr<Node>> kids;
};

// The item node under an expression that reads one item as a single value:
// @Subset(item; 1), its first element, or @Implode(item; separator), its
// texts joined (*joined set; *separator the constant separator). Any other
// node is returned as it is, an item reference among them.
inline const Node* ItemRead(const Node* n, bool* joined = nullptr, std::string* separator = nullptr) {
  if (joined) *joined = false;
  if (n->kind != Node::Call || n->kids.empty() || n->kids[0]->kind != Node::ItemRef) return n;
  if (n->fn == Node::Subset && n->kids.size() == 2 && n->kids[1]->kind == Node::Const &&
      n->kids[1]->value.kind == Value::Number && n->kids[1]->value.nums.size() == 1 && n->kids[1]->value.nums[0] == 1)
    return n->kids[0].get();
  if (n->fn == Node::Implode && n->kids.size() == 2 && n->kids[1]->kind == Node::Const &&
      n->kids[1]->value.kind == Value::Text && n->kids[1]->value.texts.size() == 1) {
    if (joined) *joined = true;
    if (separator) *separator = n->kids[1]->value.texts[0];
    return n->kids[0].get();
  }
  return n;
}

// Compiled bytes of a source stored for display only.
std::string CompileSourceOnlyBytes(std::string_view source);

}  // namespace tqnotes::core
