// The tree-walking interpreter: global and procedure scopes, statements and
// expressions, procedure calls with ByVal/ByRef, On Error Resume Next with
// the Err object, and the time limit that stops a runaway script.
#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/vbscript/vbsast.h"
#include "platform/vbscript/vbserrors.h"
#include "platform/vbscript/vbsvariant.h"

namespace tqvbs {

struct Variable {
  Variant value;
  bool isConst = false;
  bool fixedArray = false;
};

// The Err object: the last run-time error caught under On Error Resume Next.
class ErrObject : public Object {
 public:
  std::string TypeName() const override { return "ErrObject"; }
  bool Get(Interpreter& interp, std::string_view name, std::vector<Variant>& args, Variant& out) override;
  bool Put(Interpreter& interp, std::string_view name, std::vector<Variant>& args, const Variant& value) override;
  bool DefaultValue(Variant& out) const override {
    out = Variant::Long(number);
    return true;
  }
  void Clear() {
    number = 0;
    description.clear();
    source.clear();
  }
  void Set(const ScriptError& e);

  std::int32_t number = 0;
  std::string description;
  std::string source;
};

inline constexpr const char* kRuntimeErrorSource = "VBScript runtime error";
inline constexpr const char* kCompileErrorSource = "VBScript compilation error";

class Interpreter {
 public:
  Interpreter();
  Interpreter(const Interpreter&) = delete;
  Interpreter& operator=(const Interpreter&) = delete;

  // Runs a parsed program in the global scope; its procedures stay defined.
  // A run-time error leaves as a ScriptError with its position.
  void Run(std::shared_ptr<Program> program);

  // The time limit of each Run; zero means none.
  void SetTimeLimit(std::chrono::milliseconds limit) { timeLimit_ = limit; }
  std::chrono::milliseconds TimeLimit() const { return timeLimit_; }

  // Global variables by identifier (1-based; 0 is never valid).
  std::int32_t FindGlobalId(std::string_view lowerName) const;
  Variable* GlobalById(std::int32_t id);

  // Services for the built-in functions.
  Variant EvalText(const std::string& text);
  void ExecuteText(const std::string& text, bool globalScope);
  float NextRandom(double arg, bool hasArg);
  void Randomize(double seed, bool hasSeed);
  ErrObject& Err() { return *err_; }

 private:
  enum class Flow { Normal, ExitDo, ExitFor, ExitProc };

  struct Frame {
    const Procedure* proc = nullptr;
    const Program* program = nullptr;
    const std::shared_ptr<const SourceText>* source = nullptr;
    std::unordered_map<std::string, Variable*> vars;
    std::deque<Variable> storage;
    bool resumeNext = false;
  };

  Variable* Lookup(const std::string& name);
  Variable& Declare(Frame& frame, const std::string& name);
  void DeclareAll(Frame& frame, const std::vector<const DimItem*>& items);
  bool Explicit() const;

  Flow ExecBlock(const Block& block);
  Flow ExecStmt(const Stmt& s);
  Flow ExecStmtBody(const Stmt& s);
  Flow ExecFor(const Stmt& s);
  Flow ExecForEach(const Stmt& s);
  Flow ExecDo(const Stmt& s);
  void ExecReDim(const Stmt& s);
  void ExecErase(const Stmt& s);
  void Assign(const Expr& target, Variant value, bool isSet);

  Variant Eval(const Expr& e);
  Variant EvalName(const Expr& e);
  Variant EvalMember(const Expr& e);
  Variant Index(const Variant& arrayValue, const std::vector<Variant>& indices, const std::string& display);
  std::vector<Variant> EvalArgs(const std::vector<ExprPtr>& args);
  Variant CallProcedure(const Procedure& proc, const Expr& call);
  Variant CallBuiltin(const struct Builtin& b, const Expr& call);
  bool Condition(const Expr& e);

  void RegisterProcedures(const Program& program);
  void Tick();

  std::vector<std::shared_ptr<Program>> programs_;
  std::unordered_map<std::string, const Procedure*> procedures_;
  Frame global_;
  std::vector<Variable*> globalsById_;
  std::unordered_map<std::string, std::int32_t> globalIds_;
  Frame* current_ = &global_;
  std::shared_ptr<ErrObject> err_;
  int callDepth_ = 0;

  std::chrono::milliseconds timeLimit_{0};
  std::chrono::steady_clock::time_point deadline_{};
  bool hasDeadline_ = false;
  std::uint32_t ticks_ = 0;

  std::uint32_t rndState_ = 0x50000;
  float lastRnd_ = 0;
};

}  // namespace tqvbs
