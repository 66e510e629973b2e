// Fuzz target: a statement text through the parse phase. Whatever the text,
// the parse ends in a tree or a message; a tree's links are consistent, and
// stay so through copying and negating its predicates.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "notesodbc/engine/parser.h"
#include "notesodbc/engine/fixture/sample_catalog.h"

namespace {

using namespace tqnsql;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ParseLimits limits;
  limits.maxStmtLen = 32767;
  ParseTree tree;
  std::string text(reinterpret_cast<const char*>(data), size);
  ParseOutcome out = ParseStatement(tree, text, limits);
  if (!out.ok()) {
    if (out.messageId == 0 || out.root != kNone) abort();
    return 0;
  }
  if (!fixture::TreeLinksHold(tree, out.root)) abort();
  (void)PrintTree(tree, out.root);
  if (tree.nodes.size() * 2 > ParseTree::kMaxNodes) return 0;  // room for a copy
  NodeId copy = NodeCopyTree(tree, out.root);
  if (PrintTree(tree, copy) != PrintTree(tree, out.root)) abort();
  for (NodeId n = 0, end = NodeId(tree.nodes.size()); n < end && tree.nodes.size() < ParseTree::kMaxNodes; ++n)
    if (NodeContains(tree, copy, n) && (IsPredicateNode(tree, n) || IsLogicalNode(tree, n)))
      NegatePredicate(tree, n);
  if (!fixture::TreeLinksHold(tree, copy)) abort();
  return 0;
}
