// Fuzz target: a statement text through the parse and constrain phases over
// a small catalog. Whatever the text, the check ends in success or a message
// (never a crash), and the rewritten tree's links stay consistent.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "notesodbc/engine/constrainer.h"
#include "notesodbc/engine/parser.h"
#include "notesodbc/engine/fixture/sample_catalog.h"

namespace {

using namespace tqnsql;

Catalog MakeCatalog() {
  Catalog cat;
  auto relation = [&](const char* name, char type) { fixture::AddRelation(cat, name, type); };
  auto field = [&](const char* rel, const char* name, int16_t type, bool computed = false) {
    fixture::AddField(cat, rel, name, type, {20, true, computed});
  };
  relation("t", 'F');
  relation("u", 'F');
  relation("v", 'V');
  relation("db", 'U');
  field("t", "a", 12);
  field("t", "b", 8);
  field("t", "c", 9);
  field("t", "r", -1);
  field("u", "a", 12);
  field("u", "e", 4);
  field("v", "a", 12);
  field("v", "f", 12, true);
  for (int i = 0; i < 4; ++i) cat.Renumber(i);
  cat.views.push_back({' ', "v", "t", "", 1, false, false, 'F'});
  cat.synonyms.push_back({' ', "s", "t"});
  cat.indexes.push_back({' ', "v", "t", 1, 'D', 0});
  for (const char* n : {"NoteID", "$REF", "Form", "$Created"}) cat.intFields.push_back({n, 4, 32, 0});
  return cat;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Catalog cat = MakeCatalog();
  ParseLimits limits;
  limits.maxStmtLen = 32767;
  ParseTree tree;
  std::string text(reinterpret_cast<const char*>(data), size);
  ParseOutcome parsed = ParseStatement(tree, text, limits);
  if (!parsed.ok()) return 0;
  ConstrainContext c(tree, cat);
  DeclaredCursor cursor;
  cursor.name = "c1";
  cursor.table = "t";
  cursor.updatable = cursor.hasForUpdateOf = true;
  cursor.forUpdateColumns = {"a"};
  c.cursors.push_back(cursor);
  ConstrainOutcome out = ConstrainStatement(c, parsed.root);
  if (!out.ok()) {
    if (!c.results.empty()) abort();  // a refusal leaves no result columns
    return 0;
  }
  if (!fixture::TreeLinksHold(tree, parsed.root)) abort();
  if (parsed.statementKind == NK_SELECT && c.selectItemCount > c.results.size()) abort();
  return 0;
}
