// The tree-walking interpreter: global and procedure scopes, statements and
// expressions, procedure calls with ByVal/ByRef, On Error Resume Next with
// the Err object, classes with their instances, With, and the time limit and
// memory budget that stop a runaway script.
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
#include "platform/vbscript/vbsobjects.h"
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

// Position of an element in an array's store; "Subscript out of range"
// when the indices do not fit.
std::size_t FlatIndex(const ArrayData& a, const std::vector<Variant>& indices);

inline constexpr const char* kRuntimeErrorSource = "VBScript runtime error";
inline constexpr const char* kCompileErrorSource = "VBScript compilation error";

class Interpreter {
 public:
  Interpreter();
  ~Interpreter();
  Interpreter(const Interpreter&) = delete;
  Interpreter& operator=(const Interpreter&) = delete;

  // Runs a parsed program in the global scope; its procedures stay defined.
  // A run-time error leaves as a ScriptError with its position.
  void Run(std::shared_ptr<Program> program);

  // The time limit of each Run; zero means none.
  void SetTimeLimit(std::chrono::milliseconds limit) { timeLimit_ = limit; }
  std::chrono::milliseconds TimeLimit() const { return timeLimit_; }
  // Bytes the script's values may hold in all (strings, arrays, objects),
  // counted across runs; zero means no budget. Beyond it the script ends
  // with "Out of memory".
  void SetMemoryLimit(std::int64_t bytes) { memoryLimit_ = bytes; }

  // An expression text evaluated for the host, under the same limits as Run.
  Variant EvaluateExpression(const std::string& text);

  // Global variables by identifier (1-based; 0 is never valid).
  std::int32_t FindGlobalId(std::string_view lowerName) const;
  Variable* GlobalById(std::int32_t id);

  // Services for the built-in functions.
  Variant EvalText(const std::string& text);
  void ExecuteText(const std::string& text, bool globalScope);
  float NextRandom(double arg, bool hasArg);
  void Randomize(double seed, bool hasSeed);
  ErrObject& Err() { return *err_; }

  // Calls a procedure or method with values (ByVal); a property write gets
  // the assigned value as its last argument.
  Variant CallWithValues(const Procedure& proc, ClassInstance* me, std::vector<Variant>& args,
                         const Variant* assigned = nullptr);
  // Runs Class_Terminate of an instance whose last reference went away.
  void Terminate(ClassInstance& instance) noexcept;
  // The object GetRef gives for a procedure name; error 5 when there is none.
  Variant ProcedureReference(const std::string& name);
  // Keeps track of an object that can hold other values, so the cycles it
  // may be part of are broken when the interpreter ends.
  void Adopt(const std::shared_ptr<Object>& container);
  std::uint32_t Locale() const { return locale_; }
  void SetLocaleId(std::uint32_t lcid) { locale_ = lcid; }

 private:
  enum class Flow { Normal, ExitDo, ExitFor, ExitProc };

  struct Frame {
    const Procedure* proc = nullptr;
    const Program* program = nullptr;
    const std::shared_ptr<const SourceText>* source = nullptr;
    std::unordered_map<std::string, Variable*> vars;
    std::deque<Variable> storage;
    bool resumeNext = false;
    ClassInstance* me = nullptr;  // the instance a method runs on
    std::vector<Variant> with;    // subjects of the enclosing With statements
  };

  // The outermost Run (or host evaluation) sets the deadline and the base of
  // the memory count; nested ones share them.
  class RunScope {
   public:
    explicit RunScope(Interpreter& in);
    ~RunScope();

   private:
    Interpreter& in_;
    bool outer_;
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
  Variant CallProcedure(const Procedure& proc, const Expr& call, ClassInstance* me);
  Variant NewObject(const Expr& e);
  Variant RunProcedure(const Procedure& proc, Frame& frame);
  Variant CallBuiltin(const struct Builtin& b, const Expr& call);
  bool Condition(const Expr& e);

  void RegisterProcedures(const Program& program);
  void Tick();
  void CheckMemory() {
    if (running_ && memoryLimit_ > 0 && *held_ - heldBase_ > memoryAllowed_) OutOfMemory();
  }
  [[noreturn]] void OutOfMemory();

  std::vector<std::shared_ptr<Program>> programs_;
  std::unordered_map<std::string, const Procedure*> procedures_;
  std::unordered_map<std::string, const ClassDef*> classes_;
  std::shared_ptr<InterpreterLink> link_;
  std::vector<std::weak_ptr<Object>> containers_;
  std::size_t containersPruneAt_ = 64;
  std::uint32_t locale_ = 1033;
  Frame global_;
  std::vector<Variable*> globalsById_;
  std::unordered_map<std::string, std::int32_t> globalIds_;
  Frame* current_ = &global_;
  std::shared_ptr<ErrObject> err_;
  int callDepth_ = 0;

  std::chrono::milliseconds timeLimit_{0};
  std::chrono::steady_clock::time_point deadline_{};
  bool hasDeadline_ = false;
  bool running_ = false;
  std::int64_t memoryLimit_ = 0;
  std::int64_t memoryAllowed_ = 0;
  std::int64_t* held_ = nullptr;
  std::int64_t heldBase_ = 0;
  std::int64_t retained_ = 0;  // held by the script's state when the last run ended
  std::uint32_t ticks_ = 0;

  std::uint32_t rndState_ = 0x50000;
  float lastRnd_ = 0;
};

}  // namespace tqvbs
