// Fuzz target: a statement text through the parse and constrain phases over
// a small catalog. Whatever the text, the check ends in success or a message
// (never a crash), and the rewritten tree's links stay consistent.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "notesodbc/engine/constrainer.h"
#include "notesodbc/engine/parser.h"

namespace {

using namespace tqnsql;

Catalog MakeCatalog() {
  Catalog cat;
  auto relation = [&](const char* name, char type) {
    SysRelation r;
    r.name = name;
    r.relType = type;
    r.fieldsLoaded = true;
    cat.relations.push_back(r);
  };
  auto field = [&](const char* rel, const char* name, int16_t type, bool computed = false) {
    SysField f;
    f.relName = rel;
    f.fieldName = name;
    f.type = type;
    f.len = 20;
    f.update = true;
    f.computed = computed;
    cat.fields.push_back(f);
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

void CheckLinks(const ParseTree& t, NodeId root) {
  std::vector<NodeId> stack{root};
  size_t seen = 0;
  while (!stack.empty()) {
    NodeId n = stack.back();
    stack.pop_back();
    if (++seen > t.nodes.size()) abort();  // a cycle
    const ParseNode& node = t.at(n);
    int count = 0;
    for (NodeId k = node.kidCount ? node.first : kNone; k != kNone; k = t.at(k).next) {
      if (!t.valid(k) || t.at(k).parent != n || ++count > node.kidCount) abort();
      stack.push_back(k);
    }
    if (count != node.kidCount) abort();
  }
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
  CheckLinks(tree, parsed.root);
  if (parsed.statementKind == NK_SELECT && c.selectItemCount > c.results.size()) abort();
  return 0;
}
