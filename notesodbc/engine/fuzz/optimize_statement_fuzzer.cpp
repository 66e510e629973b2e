// Fuzz target: a statement text through parse, name checks and the optimizer
// over a small catalog with indexes, parent and response forms and a view.
// Whatever the text, planning ends in a plan or a message, never beyond the
// limits of the statement, and the rewritten tree keeps consistent links.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "notesodbc/engine/constrainer.h"
#include "notesodbc/engine/optimizer.h"
#include "notesodbc/engine/parser.h"
#include "notesodbc/engine/fixture/sample_catalog.h"

namespace {

using namespace tqnsql;

Catalog FuzzCatalog() {
  Catalog cat;
  auto relation = [&](const char* name, char type, uint8_t kind) { fixture::AddRelation(cat, name, type, kind); };
  auto fields = [&](const char* rel, std::vector<const char*> names) {
    for (const char* n : names) fixture::AddField(cat, rel, n, 12);
  };
  relation("t", 'F', 0);
  relation("u", 'F', 1);
  relation("w", 'F', 2);
  relation("v", 'V', 0);
  fields("t", {"a", "b", "c"});
  fields("u", {"a", "d"});
  fields("w", {"b", "e"});
  fields("v", {"a"});
  for (int i = 0; i < 4; ++i) cat.Renumber(i);
  cat.views.push_back({' ', "v", "", "", 1, false, false, 'F'});
  cat.indexes.push_back({' ', "ta", "t", 1, 'D', 0});
  cat.keys.push_back({' ', "ta", "a", 1, 'A'});
  cat.indexes.push_back({' ', "tbc", "t", 2, 'D', 0});
  cat.keys.push_back({' ', "tbc", "b", 1, 'A'});
  cat.keys.push_back({' ', "tbc", "c", 2, 'D'});
  cat.indexes.push_back({' ', "ua", "u", 1, 'D', 0});
  cat.keys.push_back({' ', "ua", "a", 1, 'A'});
  cat.indexes.push_back({' ', "v", "v", 1, 'V', 0});
  cat.keys.push_back({' ', "v", "a", 1, 'A'});
  for (const char* n : {"NoteID", "$REF", "Form"}) cat.intFields.push_back({n, 12, 32, 0});
  return cat;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Catalog catalog = FuzzCatalog();
  // The length picks the limits and the design access, so every input is a
  // plain statement text.
  std::string text(reinterpret_cast<const char*>(data), size);
  ParseLimits limits;
  limits.maxStmtLen = 32767;
  ParseTree tree;
  ParseOutcome parsed = ParseStatement(tree, text, limits);
  if (!parsed.ok()) return 0;
  ConstrainContext cc(tree, catalog);
  cc.maxRels = uint16_t(2 + size % 7);
  if (!ConstrainStatement(cc, parsed.root).ok()) return 0;
  StatementPlan plan;
  OptimizeContext c(tree, catalog, plan);
  c.maxRels = cc.maxRels;
  c.maxSubquery = uint16_t(1 + size % 4);
  c.lacksDesignAccess = size % 2;
  OptimizeOutcome out = OptimizeStatement(c, parsed.root);
  if (plan.headers.size() > c.maxRels || plan.blocks.size() > c.maxSubquery) abort();
  if (!fixture::TreeLinksHold(tree, parsed.root)) abort();
  if (out.ok()) {
    std::string printed = PrintPlan(c);
    if (plan.plans.size() != plan.headers.size()) abort();
    (void)printed;
  }
  return 0;
}
