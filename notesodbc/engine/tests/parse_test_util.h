// Helpers of the parse tests: a statement text as its printed tree or as the
// id of the message its parse fails with, and a text as its list of tokens.
#pragma once
#include <string>

#include "notesodbc/engine/engine_error.h"
#include "notesodbc/engine/parser.h"

namespace parsetest {

// The printed tree, or "E<id>" for a failed parse.
inline std::string Parse(const std::string& text, tqnsql::ParseLimits limits = {}) {
  tqnsql::ParseTree tree;
  tqnsql::ParseOutcome out = tqnsql::ParseStatement(tree, text, limits);
  if (!out.ok()) return "E" + std::to_string(out.messageId);
  return tqnsql::PrintTree(tree, out.root);
}

// The tokens of text (with the terminator appended) as NAME or CLASS[text],
// separated by blanks; a lexical failure ends the list with E<id>.
inline std::string Tokens(const std::string& text, uint32_t maxLongVarcharLen = 512) {
  tqnsql::StatementPool pool;
  tqnsql::Scanner scanner(text + ";", pool, maxLongVarcharLen);
  std::string out;
  try {
    for (;;) {
      const tqnsql::Token& t = scanner.ScanToken();
      if (t.code == tqnsql::TK_SEMICOLON || t.code == tqnsql::TK_END) break;
      if (!out.empty()) out += " ";
      out += tqnsql::TokenName(t.code);
      if (t.code >= tqnsql::TK_C_ID && t.code <= tqnsql::TK_C_VARBIN) out += "[" + *pool.Get(t.value) + "]";
    }
  } catch (const tqnsql::PhaseFailure& f) {
    if (!out.empty()) out += " ";
    out += "E" + std::to_string(f.messageId);
  }
  return out;
}

}  // namespace parsetest
