// Scanner of script text: identifiers, literals (numbers, strings, #dates#),
// operators and statement ends, with comments, line continuations and the
// line and character position of every token.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/vbscript/vbserrors.h"
#include "platform/vbscript/vbsvariant.h"

namespace tqvbs {

enum class TokKind { End, Newline, Colon, Ident, Number, String, Date, Op };

struct Token {
  TokKind kind = TokKind::End;
  std::string text;   // identifier as written, string contents, operator
  std::string lower;  // identifier in lower case
  Variant value;      // literal value
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

// Scans the whole text; a bad character or an unterminated string is a
// compilation error at its position.
std::vector<Token> Scan(const std::shared_ptr<const SourceText>& source);

}  // namespace tqvbs
