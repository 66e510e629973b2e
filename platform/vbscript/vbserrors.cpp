// Error descriptions of the language, by number.
#include "platform/vbscript/vbserrors.h"

#include <unordered_map>

namespace tqvbs {

std::string_view ErrorDescription(std::int32_t number) {
  // Built at the first call and kept for the life of the process. The views point at string
  // literals, so a caller may hold a returned description for as long as it likes. The entry for
  // 53 is a bare number because ErrNo has no name for it.
  static const std::unordered_map<std::int32_t, std::string_view> kTexts = {
      {kErrInvalidCall, "Invalid procedure call or argument"},
      {kErrOverflow, "Overflow"},
      {kErrOutOfMemory, "Out of memory"},
      {kErrSubscript, "Subscript out of range"},
      {kErrFixedArray, "This array is fixed or temporarily locked"},
      {kErrDivByZero, "Division by zero"},
      {kErrTypeMismatch, "Type mismatch"},
      {kErrOutOfStringSpace, "Out of string space"},
      {kErrTimeLimit, "Script stopped: it ran longer than its time limit"},
      {kErrOutOfStack, "Out of stack space"},
      {kErrProcNotDefined, "Sub or Function not defined"},
      {kErrInternal, "Internal error"},
      {53, "File not found"},
      {kErrPermissionDenied, "Permission denied"},
      {kErrForNotInit, "For loop not initialized"},
      {kErrInvalidNull, "Invalid use of Null"},
      {kErrObjectRequired, "Object required"},
      {kErrCannotCreate, "ActiveX component can't create object"},
      {kErrNoMember, "Object doesn't support this property or method"},
      {kErrWrongArgs, "Wrong number of arguments or invalid property assignment"},
      {kErrNotCollection, "Object not a collection"},
      {kErrUndefined, "Variable is undefined"},
      {kErrIllegalAssign, "Illegal assignment"},
      {kErrSyntax, "Syntax error"},
      {kErrExpColon, "Expected ':'"},
      {kErrExpLParen, "Expected '('"},
      {kErrExpRParen, "Expected ')'"},
      {kErrExpIdent, "Expected identifier"},
      {kErrExpEquals, "Expected '='"},
      {kErrExpIf, "Expected 'If'"},
      {kErrExpTo, "Expected 'To'"},
      {kErrExpEnd, "Expected 'End'"},
      {kErrExpFunction, "Expected 'Function'"},
      {kErrExpSub, "Expected 'Sub'"},
      {kErrExpThen, "Expected 'Then'"},
      {kErrExpWend, "Expected 'Wend'"},
      {kErrExpLoop, "Expected 'Loop'"},
      {kErrExpNext, "Expected 'Next'"},
      {kErrExpCase, "Expected 'Case'"},
      {kErrExpSelect, "Expected 'Select'"},
      {kErrExpExpression, "Expected expression"},
      {kErrExpStatement, "Expected statement"},
      {kErrExpEndOfStatement, "Expected end of statement"},
      {kErrExpInteger, "Expected integer constant"},
      {kErrExpWhileUntil, "Expected 'While', 'Until' or end of statement"},
      {kErrInvalidChar, "Invalid character"},
      {kErrUnterminatedString, "Unterminated string constant"},
      {kErrInvalidExit, "Invalid 'exit' statement"},
      {kErrInvalidForVar, "Invalid 'for' loop control variable"},
      {kErrNameRedefined, "Name redefined"},
      {kErrParensOnSub, "Cannot use parentheses when calling a Sub"},
      {kErrExpLiteral, "Expected literal constant"},
      {kErrExpIn, "Expected 'In'"},
      {kErrExpProperty, "Expected 'Property'"},
      {kErrExpWith, "Expected 'With'"},
      {kErrClassNotDefined, "Class not defined"},
      {kErrKeyExists, "This key is already associated with an element of this collection"},
      {kErrElementNotFound, "Element not found"},
      {kErrRegExpSyntax, "Syntax error in regular expression"},
      {kErrObjectVarNotSet, "Object variable not set"},
  };
  // A lookup with find leaves the table unchanged for an unknown number, which gets the general
  // text instead of an empty one. Callers can therefore pass any number without checking it first.
  auto it = kTexts.find(number);
  return it == kTexts.end() ? std::string_view("Unknown runtime error") : it->second;
}

void ThrowRuntime(std::int32_t number, std::string_view detail) {
  // A copy is needed because the table's text is shared and the detail is appended to it. Number
  // 500 with the detail x gives "Variable is undefined: 'x'"; an empty detail leaves the standard
  // text as it is.
  std::string text(ErrorDescription(number));
  if (!detail.empty()) {
    text += ": '";
    text += detail;
    text += "'";
  }
  // The error leaves here without a position. Unless code on the way up calls SetPosition,
  // HasPosition stays false and the site's GetSourcePosition fails for this error.
  throw ScriptError(ScriptError::Kind::Runtime, number, std::move(text));
}

void ThrowCompile(std::int32_t number, std::uint32_t line, std::uint32_t column,
                  const std::shared_ptr<const SourceText>& text) {
  // The kind matters later: with no source set, the engine's Report picks the compilation source
  // name by it. The description is the standard text alone, as the position shows where the
  // trouble is.
  ScriptError e(ScriptError::Kind::Compile, number, std::string(ErrorDescription(number)));
  // The position goes in before the throw, together with a share of the text. That share keeps the
  // source alive while the stack unwinds, so the faulty line can still be quoted after the parser
  // is gone. Line and column count from 0 within the text; the caller's start line is added only
  // in the report.
  e.SetPosition(line, column, text);
  throw e;
}

}  // namespace tqvbs
