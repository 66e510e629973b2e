// Script errors: the numbers and descriptions a script writer sees, and the
// exception that carries one from where it happens to the engine's caller.
#pragma once
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

namespace tqvbs {

// Run-time and compilation error numbers (the language's own).
enum ErrNo : std::int32_t {
  kErrInvalidCall = 5,
  kErrOverflow = 6,
  kErrOutOfMemory = 7,
  kErrSubscript = 9,
  kErrFixedArray = 10,
  kErrDivByZero = 11,
  kErrTypeMismatch = 13,
  kErrOutOfStringSpace = 14,
  kErrOutOfStack = 28,
  kErrTimeLimit = 18,
  kErrProcNotDefined = 35,
  kErrInternal = 51,
  kErrPermissionDenied = 70,
  kErrForNotInit = 92,
  kErrInvalidNull = 94,
  kErrObjectRequired = 424,
  kErrCannotCreate = 429,
  kErrNoMember = 438,
  kErrWrongArgs = 450,
  kErrNotCollection = 451,
  kErrUndefined = 500,
  kErrIllegalAssign = 501,
  kErrClassNotDefined = 506,
  kErrKeyExists = 457,
  kErrElementNotFound = 32811,
  kErrRegExpSyntax = 5017,
  kErrObjectVarNotSet = 91,
  kErrSyntax = 1002,
  kErrExpColon = 1003,
  kErrExpLParen = 1005,
  kErrExpRParen = 1006,
  kErrExpIdent = 1010,
  kErrExpEquals = 1011,
  kErrExpIf = 1012,
  kErrExpTo = 1013,
  kErrExpEnd = 1014,
  kErrExpFunction = 1015,
  kErrExpSub = 1016,
  kErrExpThen = 1017,
  kErrExpWend = 1018,
  kErrExpLoop = 1019,
  kErrExpNext = 1020,
  kErrExpCase = 1021,
  kErrExpSelect = 1022,
  kErrExpExpression = 1023,
  kErrExpStatement = 1024,
  kErrExpEndOfStatement = 1025,
  kErrExpInteger = 1026,
  kErrExpWhileUntil = 1027,
  kErrInvalidChar = 1032,
  kErrUnterminatedString = 1033,
  kErrInvalidExit = 1039,
  kErrInvalidForVar = 1040,
  kErrNameRedefined = 1041,
  kErrParensOnSub = 1044,
  kErrExpLiteral = 1045,
  kErrExpIn = 1046,
  kErrExpProperty = 1050,
  kErrExpWith = 1053,
};

// Longest string a script may build; beyond it "Out of string space", so a
// runaway concatenation fails the script instead of exhausting memory.
inline constexpr std::size_t kMaxStringBytes = std::size_t{16} << 20;

// The standard description of an error number; "Unknown runtime error" for
// numbers the language does not define.
std::string_view ErrorDescription(std::int32_t number);

// The text of one parsed script, kept so an error can show its line.
struct SourceText {
  std::string text;
  std::uint32_t firstLine = 0;  // line number the caller gave the text's first line
};

class ScriptError : public std::exception {
 public:
  enum class Kind { Compile, Runtime };

  ScriptError(Kind kind, std::int32_t number, std::string description)
      : kind_(kind), number_(number), description_(std::move(description)) {}

  const char* what() const noexcept override { return description_.c_str(); }
  Kind GetKind() const { return kind_; }
  std::int32_t Number() const { return number_; }
  const std::string& Description() const { return description_; }
  const std::string& Source() const { return source_; }
  void SetSource(std::string s) { source_ = std::move(s); }

  bool HasPosition() const { return hasPosition_; }
  std::uint32_t Line() const { return line_; }      // 0-based, within the text
  std::uint32_t Column() const { return column_; }  // 0-based, in characters
  const std::shared_ptr<const SourceText>& Text() const { return text_; }
  void SetPosition(std::uint32_t line, std::uint32_t column, std::shared_ptr<const SourceText> text) {
    hasPosition_ = true;
    line_ = line;
    column_ = column;
    text_ = std::move(text);
  }

  // A stop that On Error Resume Next must not swallow (the time limit).
  bool Uncatchable() const { return uncatchable_; }
  void SetUncatchable() { uncatchable_ = true; }

 private:
  Kind kind_;
  std::int32_t number_;
  std::string description_;
  std::string source_;
  bool hasPosition_ = false;
  std::uint32_t line_ = 0;
  std::uint32_t column_ = 0;
  std::shared_ptr<const SourceText> text_;
  bool uncatchable_ = false;
};

// Throws a run-time error with the standard description, followed by
// ": 'detail'" when a detail (a name) is given.
[[noreturn]] void ThrowRuntime(std::int32_t number, std::string_view detail = {});
[[noreturn]] void ThrowCompile(std::int32_t number, std::uint32_t line, std::uint32_t column,
                               const std::shared_ptr<const SourceText>& text);

}  // namespace tqvbs
