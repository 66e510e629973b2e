// Parser of script text into the syntax tree: whole programs for
// ParseScriptText and Execute, single expressions for Eval.
#pragma once
#include <memory>

#include "platform/vbscript/vbsast.h"

namespace tqvbs {

// A syntax error is a compilation ScriptError at the offending token.
std::unique_ptr<Program> ParseProgram(std::shared_ptr<const SourceText> source);

struct ParsedExpression {
  std::shared_ptr<const SourceText> source;
  ExprPtr expr;
};
ParsedExpression ParseExpressionText(std::shared_ptr<const SourceText> source);

}  // namespace tqvbs
