// The scripting engine as a host drives it: created by language name, given
// a site, initialised, moved through its states, fed script text (which runs
// at once in global scope), and reached through its global dispatch (script
// variables by case-insensitive name, read and written by identifier).
// Errors go to the site's OnScriptError with the error's exception
// information, its position and its source line.
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vbscript/vbsvariant.h"

namespace tqvbs {

enum class Status {
  Ok,
  False,             // success, nothing done
  Fail,
  NotImplemented,
  InvalidArg,
  Unexpected,        // call not valid in the engine's state
  UnknownName,       // GetIDsOfNames: no such name
  MemberNotFound,    // Invoke: no such identifier
  BadParamCount,
  ErrorReported,     // a script error was handed to the site
};

constexpr bool Succeeded(Status s) { return s == Status::Ok || s == Status::False; }

// Engine states by their numbers.
enum class ScriptState : int {
  Uninitialized = 0,
  Started = 1,
  Connected = 2,
  Disconnected = 3,
  Closed = 4,
  Initialized = 5,
};

// Identifier of a global script variable; 0 is never a valid one.
using DispId = std::int32_t;

enum class InvokeKind { PropertyGet, PropertyPut };

struct ExceptionInfo {
  std::uint16_t code = 0;   // the error number
  std::int32_t scode = 0;   // the error as a 32-bit status
  std::string source;       // "VBScript runtime error", "VBScript compilation error" or Err.Source
  std::string description;
};

// One script error as the site receives it.
class ScriptErrorReport {
 public:
  ScriptErrorReport(ExceptionInfo info, bool hasPosition, std::uint32_t line, std::int32_t column,
                    bool hasLineText, std::string lineText)
      : info_(std::move(info)), hasPosition_(hasPosition), line_(line), column_(column),
        hasLineText_(hasLineText), lineText_(std::move(lineText)) {}

  Status GetExceptionInfo(ExceptionInfo& out) const {
    out = info_;
    return Status::Ok;
  }
  // line 0-based (offset by the start line given with the text), character 0-based.
  Status GetSourcePosition(std::uint32_t& context, std::uint32_t& line, std::int32_t& character) const {
    if (!hasPosition_) return Status::Fail;
    context = 0;
    line = line_;
    character = column_;
    return Status::Ok;
  }
  Status GetSourceLineText(std::string& out) const {
    if (!hasLineText_) return Status::Fail;
    out = lineText_;
    return Status::Ok;
  }

 private:
  ExceptionInfo info_;
  bool hasPosition_;
  std::uint32_t line_;
  std::int32_t column_;
  bool hasLineText_;
  std::string lineText_;
};

// What the host gives the engine.
class ActiveScriptSite {
 public:
  virtual ~ActiveScriptSite() = default;
  virtual Status GetLCID(std::uint32_t& lcid) = 0;
  virtual Status GetItemInfo(std::string_view name) = 0;
  virtual Status GetDocVersionString(std::string& version) = 0;
  virtual Status OnScriptTerminate() = 0;
  virtual Status OnStateChange(ScriptState state) = 0;
  virtual Status OnScriptError(const ScriptErrorReport& error) = 0;
  virtual Status OnEnterScript() = 0;
  virtual Status OnLeaveScript() = 0;
};

// The window a host may offer for dialogs; this engine shows none.
class ActiveScriptSiteWindow {
 public:
  virtual ~ActiveScriptSiteWindow() = default;
  virtual Status GetWindow(void** window) = 0;
  virtual Status EnableModeless(bool enable) = 0;
};

// The global scope's variables.
class ScriptDispatch {
 public:
  virtual ~ScriptDispatch() = default;
  virtual Status GetIDsOfNames(std::string_view name, std::uint32_t lcid, DispId& id) = 0;
  virtual Status Invoke(DispId id, std::uint32_t lcid, InvokeKind kind, std::vector<Variant>& args, Variant* result) = 0;
};

// Flag of ParseScriptText: the text is an expression whose value is returned.
inline constexpr std::uint32_t kScriptTextIsExpression = 0x20;

class ActiveScriptParse {
 public:
  virtual ~ActiveScriptParse() = default;
  virtual Status InitNew() = 0;
  virtual Status ParseScriptText(std::string_view code, const char* itemName, void* context, const char* delimiter,
                                 std::uint64_t sourceCookie, std::uint32_t startingLine, std::uint32_t flags,
                                 Variant* result, ExceptionInfo* exception) = 0;
};

class ActiveScript {
 public:
  virtual ~ActiveScript() = default;
  virtual Status SetScriptSite(ActiveScriptSite* site) = 0;
  virtual Status SetScriptState(ScriptState state) = 0;
  virtual Status GetScriptState(ScriptState& state) = 0;
  virtual Status Close() = 0;
  // The dispatch of the global scope (item name null); owned by the engine.
  virtual Status GetScriptDispatch(const char* itemName, ScriptDispatch*& dispatch) = 0;
  // The parse interface of the same engine, or null when it has none.
  virtual ActiveScriptParse* QueryParse() = 0;
  // Longest time one ParseScriptText may run before it is stopped with a
  // run-time error; zero runs without a limit.
  virtual void SetTimeLimit(std::chrono::milliseconds limit) = 0;
  // Most bytes the script's values may hold in all (strings, arrays,
  // objects), over every text it is given; beyond it the script ends with
  // "Out of memory" (error 7). Zero means no budget.
  virtual void SetMemoryLimit(std::int64_t bytes) = 0;
};

// A registered engine class.
struct ScriptEngineClass {
  const char* name;
  std::unique_ptr<ActiveScript> (*create)();
};

// The engine class of a language name (case-insensitive; "VBScript"), or null.
const ScriptEngineClass* FindScriptEngineClass(std::string_view name);

// The time limit new engines start with: the setting TQ_SCRIPT_TIME_LIMIT
// (seconds) from the environment when it holds a positive number, else 60 s.
std::chrono::milliseconds DefaultScriptTimeLimit();

// The memory budget new engines start with: the setting
// TQ_SCRIPT_MEMORY_LIMIT (megabytes) from the environment when it holds a
// positive number, else 256 MB.
std::int64_t DefaultScriptMemoryLimit();

}  // namespace tqvbs
