// Statement execution and expression evaluation over the syntax tree.
#include "platform/vbscript/vbsinterpreter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#include "platform/vbscript/vbsbuiltins.h"
#include "platform/vbscript/vbscoerce.h"
#include "platform/vbscript/vbsoperators.h"
#include "platform/vbscript/vbsparser.h"
#include "platform/vbscript/vbsstack.h"
#include "platform/vbscript/vbstext.h"

namespace tqvbs {
namespace {

// Deep enough for real scripts, shallow enough for the thread's stack.
constexpr int kMaxCallDepth = 400;

// Restores a value when a scope is left, also by an error.
template <typename T>
class Restore {
 public:
  // slot_ is declared before saved_, and both are initialised before the body runs, so the old
  // value is copied before the new one overwrites it. The class keeps a reference, so the slot
  // must outlive the guard.
  Restore(T& slot, T value) : slot_(slot), saved_(slot) { slot_ = value; }
  ~Restore() { slot_ = saved_; }

 private:
  T& slot_;
  T saved_;
};

// Whole seconds are shown as seconds and anything else in milliseconds: 2000 gives "2 s", 1500
// gives "1500 ms".
std::string TimeLimitText(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
  return std::to_string(limit.count()) + " ms";
}

}  // namespace

void ErrObject::Set(const ScriptError& e) {
  number = e.Number();
  description = e.Description();
  source = e.Source().empty() ? kRuntimeErrorSource : e.Source();
}

// Names are matched exactly against lower-case text, so callers must pass them lowered. An empty
// name stands for the default member, Number. False means an unknown member, which EvalMember
// turns into an error.
bool ErrObject::Get(Interpreter& interp, std::string_view name, std::vector<Variant>& args, Variant& out) {
  if (name.empty() || name == "number") {
    if (!args.empty()) ThrowRuntime(kErrWrongArgs, "Number");
    out = Variant::Long(number);
  } else if (name == "description") {
    out = Variant::String(description);
  } else if (name == "source") {
    out = Variant::String(source);
  } else if (name == "helpfile") {
    out = Variant::String("");
  } else if (name == "helpcontext") {
    out = Variant::Long(0);
  } else if (name == "clear") {
    Clear();
    out = Variant();
  } else if (name == "raise") {
    if (args.empty() || args.size() > 5) ThrowRuntime(kErrWrongArgs, "Raise");
    std::int32_t n = ToLong(args[0]);
    if (n == 0) ThrowRuntime(kErrInvalidCall, "Raise");
    // The arguments are number, source, description, in that order. A missing or Empty description
    // falls back to the standard text for the number.
    std::string desc = args.size() > 2 && !args[2].IsEmpty() ? ToString(args[2]) : std::string(ErrorDescription(n));
    ScriptError e(ScriptError::Kind::Runtime, n, desc);
    if (args.size() > 1 && !args[1].IsEmpty()) e.SetSource(ToString(args[1]));
    // Raise does not write the fields itself. The exception reaches ExecStmt, which copies it into
    // this object through Set only when Resume Next is on in the frame that handles it.
    throw e;
  } else {
    return false;
  }
  return true;
}

// The two help members accept a write and drop the value, which matches Get returning fixed values
// for them.
bool ErrObject::Put(Interpreter& interp, std::string_view name, std::vector<Variant>& args, const Variant& value) {
  if (name.empty() || name == "number") number = ToLong(value);
  else if (name == "description") description = ToString(value);
  else if (name == "source") source = ToString(value);
  else if (name == "helpfile" || name == "helpcontext") return true;
  else return false;
  return true;
}

// Class instances and procedure references receive this shared link instead of a bare interpreter
// pointer. The destructor clears the pointer inside it, so they can tell that the interpreter is
// gone.
Interpreter::Interpreter() : link_(std::make_shared<InterpreterLink>()), err_(std::make_shared<ErrObject>()) {
  link_->interp = this;
}

Interpreter::~Interpreter() {
  // Objects that outlive the interpreter run no script code, and the cycles
  // among the script's objects are broken so they are freed.
  link_->interp = nullptr;
  for (auto& weak : containers_)
    if (auto o = weak.lock()) o->Release();
}

// outer_ is read from running_ before running_ is set, so only the first scope on the stack sets
// up the limits and tears them down. A scope opened by Terminate in the middle of a run changes
// nothing.
Interpreter::RunScope::RunScope(Interpreter& in) : in_(in), outer_(!in.running_) {
  if (!outer_) return;
  in_.running_ = true;
  if (in_.timeLimit_.count() > 0) {
    in_.deadline_ = std::chrono::steady_clock::now() + in_.timeLimit_;
    in_.hasDeadline_ = true;
  }
  in_.held_ = &HeldBytes();
  // The base is shifted back by what earlier runs left behind, so that this counts against the
  // limit again. With 1000 bytes held and 300 retained the base is 700; 200 more bytes then count
  // as 1200 - 700 = 500.
  in_.heldBase_ = *in_.held_ - in_.retained_;
  // A state already over the budget (the last run ended with Out of memory)
  // may still be freed, but not grow.
  in_.memoryAllowed_ = std::max(in_.memoryLimit_, in_.retained_);
}

Interpreter::RunScope::~RunScope() {
  if (!outer_) return;
  in_.running_ = false;
  in_.hasDeadline_ = false;
  // The counter can end below the base when values from before the run are freed during it, so the
  // result is kept from going negative.
  in_.retained_ = std::max<std::int64_t>(0, *in_.held_ - in_.heldBase_);
}

// Marked uncatchable, so On Error Resume Next cannot swallow it and let the script go on
// allocating.
void Interpreter::OutOfMemory() {
  ScriptError e(ScriptError::Kind::Runtime, kErrOutOfMemory, std::string(ErrorDescription(kErrOutOfMemory)));
  e.SetUncatchable();
  throw e;
}

void Interpreter::Adopt(const std::shared_ptr<Object>& container) {
  // Expired entries are swept only when the list reaches a threshold, which is then set to twice
  // the survivors and at least 64. If 50 of 64 entries survive, the next sweep comes at 100, so
  // the cost per Adopt stays small on average.
  if (containers_.size() >= containersPruneAt_) {
    std::erase_if(containers_, [](const std::weak_ptr<Object>& w) { return w.expired(); });
    containersPruneAt_ = std::max<std::size_t>(64, containers_.size() * 2);
  }
  containers_.push_back(container);
}

// Memory is checked on every tick, but the clock is read only on every 256th, because a clock read
// costs more than a counter. A run can therefore pass its deadline by up to 255 ticks plus
// whatever a single long step takes.
void Interpreter::Tick() {
  CheckMemory();
  if ((++ticks_ & 255) != 0 || !hasDeadline_) return;
  if (std::chrono::steady_clock::now() > deadline_) {
    ScriptError e(ScriptError::Kind::Runtime, kErrTimeLimit,
                  "The script ran longer than its time limit of " + TimeLimitText(timeLimit_) + " and was stopped");
    e.SetUncatchable();
    throw e;
  }
}

// A procedure follows the Option Explicit of the text that defined it, not of the text that calls
// it. With no program set, as between runs, undeclared names are allowed.
bool Interpreter::Explicit() const {
  const Program* p = current_->proc ? current_->proc->program : current_->program;
  return p && p->optionExplicit;
}

// The search goes from the procedure's own variables to the fields of the instance it runs on,
// then to the globals, so a local hides a field and a field hides a global. Null means undeclared,
// and each caller decides whether that is an error.
Variable* Interpreter::Lookup(const std::string& name) {
  if (current_ != &global_) {
    auto it = current_->vars.find(name);
    if (it != current_->vars.end()) return it->second;
    if (current_->me)
      if (Variable* field = current_->me->Field(name)) return field;
  }
  auto it = global_.vars.find(name);
  return it == global_.vars.end() ? nullptr : it->second;
}

Variable& Interpreter::Declare(Frame& frame, const std::string& name) {
  auto it = frame.vars.find(name);
  if (it != frame.vars.end()) return *it->second;
  // The maps, ByRef parameters and globalsById_ hold raw pointers to variables. A deque does not
  // move its elements when it grows at the end, so those pointers stay valid.
  Variable& v = frame.storage.emplace_back();
  frame.vars.emplace(name, &v);
  if (&frame == &global_) {
    globalsById_.push_back(&v);
    // The size is taken after the push, so the first global gets identifier 1 and 0 is left to
    // mean "not found" in FindGlobalId.
    globalIds_.emplace(name, static_cast<std::int32_t>(globalsById_.size()));
  }
  return v;
}

void Interpreter::DeclareAll(Frame& frame, const std::vector<const DimItem*>& items) {
  for (const DimItem* item : items) {
    bool existed = frame.vars.count(item->name) != 0;
    Variable& v = Declare(frame, item->name);
    // Declaring a plain name again keeps its value, so a Dim that repeats a parameter does not
    // wipe the argument. An array declaration goes on and installs a new array.
    if (existed && !item->isArray) continue;
    if (item->isArray) {
      std::vector<std::int32_t> upper;
      for (const auto& b : item->bounds) upper.push_back(ToLong(b->literal));
      v.value = Variant::Array(ArrayData::Make(std::move(upper)));
      // Dim a(3) makes a fixed array that ReDim refuses to resize; Dim a() has no bounds and stays
      // dynamic.
      v.fixedArray = !item->bounds.empty();
    }
  }
}

std::int32_t Interpreter::FindGlobalId(std::string_view lowerName) const {
  auto it = globalIds_.find(std::string(lowerName));
  return it == globalIds_.end() ? 0 : it->second;
}

Variable* Interpreter::GlobalById(std::int32_t id) {
  // The test for values below 1 must come first, since a negative id would turn into a huge number
  // in the unsigned comparison. Id 1 is element 0.
  if (id < 1 || static_cast<std::size_t>(id) > globalsById_.size()) return nullptr;
  return globalsById_[static_cast<std::size_t>(id) - 1];
}

// A later definition under the same name replaces the earlier one, so running a new text can
// redefine procedures and classes.
void Interpreter::RegisterProcedures(const Program& program) {
  for (const auto& p : program.procedures) procedures_[p->name] = p.get();
  for (const auto& c : program.classes) classes_[c->name] = c.get();
}

void Interpreter::Run(std::shared_ptr<Program> program) {
  // Only procedures and classes outlive their text; a text without any is
  // dropped after its run.
  if (!program->procedures.empty() || !program->classes.empty()) programs_.push_back(program);
  RegisterProcedures(*program);
  // Opened before the declarations are made, so the arrays they allocate count toward the memory
  // limit. Being the first guard here, it is also destroyed after the others.
  RunScope scope(*this);
  DeclareAll(global_, program->declarations);
  Restore<const Program*> prog(global_.program, program.get());
  Restore<const std::shared_ptr<const SourceText>*> src(global_.source, &program->source);
  Restore<Frame*> frame(current_, &global_);
  // The global frame lives across runs, so an On Error Resume Next left by an earlier text has to
  // be switched off here.
  global_.resumeNext = false;
  ExecBlock(program->body);
  // The last statement's values count too.
  CheckMemory();
}

Variant Interpreter::EvaluateExpression(const std::string& text) {
  RunScope scope(*this);
  Variant v = EvalText(text);
  CheckMemory();
  return v;
}

// The first result other than Normal stops the block and is handed up until a loop or procedure
// consumes it.
Interpreter::Flow Interpreter::ExecBlock(const Block& block) {
  for (const auto& s : block) {
    Flow f = ExecStmt(*s);
    if (f != Flow::Normal) return f;
  }
  return Flow::Normal;
}

Interpreter::Flow Interpreter::ExecStmt(const Stmt& s) {
  Tick();
  try {
    if (StackIsLow()) ThrowRuntime(kErrOutOfStack);
    return ExecStmtBody(s);
  } catch (ScriptError& e) {
    // The innermost statement sets the position first and the outer ones leave it alone, so an
    // error in a called procedure keeps the place where it arose.
    if (!e.HasPosition() && current_->source) e.SetPosition(s.pos.line, s.pos.column, *current_->source);
    // By the time an error from a called procedure arrives here, current_ is back on this frame,
    // so this frame's own setting decides. If a procedure without Resume Next fails under a caller
    // that has it, the rest of the procedure is skipped and the caller goes on after its call.
    if (e.Uncatchable() || !current_->resumeNext) throw;
    err_->Set(e);
    return Flow::Normal;
  }
}

bool Interpreter::Condition(const Expr& e) {
  Variant v = Eval(e);
  // Null counts as false, so an If skips its branch, a While stops and a Do Until keeps going.
  if (v.IsNull()) return false;
  return ToBool(v);
}

Interpreter::Flow Interpreter::ExecStmtBody(const Stmt& s) {
  switch (s.kind) {
    // Nothing is left to do: DeclareAll created the variables before the first statement of the
    // body ran, so a name is known even above its Dim.
    case StmtKind::Dim:
      return Flow::Normal;
    case StmtKind::Const:
      for (const DimItem& item : s.items) {
        // For a constant, bounds[0] holds the value expression. It is evaluated before the name is
        // declared, so a failure leaves no constant behind.
        Variant value = Eval(*item.bounds[0]);
        Variable& v = Declare(*current_, item.name);
        v.value = std::move(value);
        v.isConst = true;
      }
      return Flow::Normal;
    case StmtKind::ReDim:
      ExecReDim(s);
      return Flow::Normal;
    case StmtKind::Erase:
      ExecErase(s);
      return Flow::Normal;
    case StmtKind::Assign:
      // The right side is evaluated before Assign looks at the target, so in a(i) = f() the call
      // to f runs before i is read.
      Assign(*s.target, Eval(*s.value), false);
      return Flow::Normal;
    case StmtKind::Set:
      Assign(*s.target, Eval(*s.value), true);
      return Flow::Normal;
    case StmtKind::Call: {
      const Expr& t = *s.target;
      if (t.kind == ExprKind::Name) EvalName(t);
      else EvalMember(t);
      return Flow::Normal;
    }
    case StmtKind::If: {
      for (const IfArm& arm : s.arms) {
        bool holds;
        try {
          holds = Condition(*arm.condition);
        } catch (ScriptError& e) {
          // Under Resume Next a failing condition goes on with the statement
          // after it, which is the first one of its branch.
          if (e.Uncatchable() || !current_->resumeNext) throw;
          if (!e.HasPosition() && current_->source) e.SetPosition(s.pos.line, s.pos.column, *current_->source);
          err_->Set(e);
          holds = true;
        }
        // The branch runs outside the try above, so an error inside it is not mistaken for a
        // failing condition.
        if (holds) return ExecBlock(arm.body);
      }
      if (s.hasElse) return ExecBlock(s.elseBody);
      return Flow::Normal;
    }
    case StmtKind::Select: {
      // The subject is evaluated once, while case values are evaluated one at a time up to the
      // first match. Later values are not touched, which matters when they call functions.
      Variant subject = Eval(*s.value);
      for (const CaseArm& arm : s.cases) {
        for (const auto& value : arm.values) {
          Variant v = Eval(*value);
          if (Compare(subject, v, false, value->kind == ExprKind::Literal) == 0)
            return ExecBlock(arm.body);
        }
      }
      if (s.hasElse) return ExecBlock(s.elseBody);
      return Flow::Normal;
    }
    case StmtKind::For:
      return ExecFor(s);
    case StmtKind::ForEach:
      return ExecForEach(s);
    case StmtKind::Do:
      return ExecDo(s);
    case StmtKind::While:
      while (Condition(*s.value)) {
        // Without a tick per round, a loop with an empty body would not reach the time limit
        // check.
        Tick();
        Flow f = ExecBlock(s.body);
        if (f == Flow::ExitProc) return f;
        // While has no Exit statement of its own, so Exit Do and Exit For inside it end the loop
        // and travel on to the enclosing Do or For.
        if (f == Flow::ExitDo || f == Flow::ExitFor) return f;
      }
      return Flow::Normal;
    case StmtKind::Exit:
      switch (s.exitKind) {
        case ExitKind::Do: return Flow::ExitDo;
        case ExitKind::For: return Flow::ExitFor;
        default: return Flow::ExitProc;
      }
    case StmtKind::OnErrorResumeNext:
      current_->resumeNext = true;
      err_->Clear();
      return Flow::Normal;
    case StmtKind::OnErrorGoto0:
      current_->resumeNext = false;
      err_->Clear();
      return Flow::Normal;
    case StmtKind::Randomize:
      if (s.value) Randomize(ToDouble(Eval(*s.value)), true);
      else Randomize(0, false);
      return Flow::Normal;
    case StmtKind::With: {
      Variant subject = Eval(*s.value);
      if (!subject.IsObject()) ThrowRuntime(kErrObjectRequired);
      if (!subject.Obj()) ThrowRuntime(kErrObjectVarNotSet);
      // The pop below runs however the block ends, by its last statement, an Exit or an error, so
      // the stack matches the nesting again for whatever runs next.
      current_->with.push_back(std::move(subject));
      struct Pop {
        std::vector<Variant>& stack;
        ~Pop() { stack.pop_back(); }
      } pop{current_->with};
      return ExecBlock(s.body);
    }
  }
  return Flow::Normal;
}

Interpreter::Flow Interpreter::ExecFor(const Stmt& s) {
  Variant from = Eval(*s.from);
  Variant to = Eval(*s.to);
  Variant step = s.step ? Eval(*s.step) : Variant::Integer(1);
  // The bounds are numbers from here on.
  ToDouble(from);
  ToDouble(to);
  bool down = ToDouble(step) < 0;
  Variable* var = Lookup(s.var);
  if (!var) {
    if (Explicit()) ThrowRuntime(kErrUndefined, s.varDisplay);
    var = &Declare(*current_, s.var);
  }
  if (var->isConst) ThrowRuntime(kErrIllegalAssign, s.varDisplay);
  // Adding zero makes the counter a number even when the start value is a numeric string. The
  // limit and step were evaluated once above, so changing their variables in the body has no
  // effect.
  var->value = Add(Variant::Integer(0), from);
  for (;;) {
    Tick();
    int c = Compare(var->value, to);
    // The test comes before the body, so For i = 5 To 1 runs no round. For i = 1 To 5 Step 2 runs
    // with 1, 3 and 5 and leaves i at 7. A zero step counts as upward.
    if (down ? c < 0 : c > 0) break;
    Flow f = ExecBlock(s.body);
    if (f == Flow::ExitFor) break;
    if (f != Flow::Normal) return f;
    var->value = Add(var->value, step);
  }
  return Flow::Normal;
}

Interpreter::Flow Interpreter::ExecForEach(const Stmt& s) {
  Variant group = Eval(*s.value);
  std::vector<Variant> members;
  // A collection is copied into members here, while an array is read through group, which holds
  // its own value for the whole loop.
  if (group.IsObject()) {
    if (!group.Obj() || !group.Obj()->Enumerate(members)) ThrowRuntime(kErrNotCollection);
  } else if (!group.IsArray()) {
    ThrowRuntime(kErrTypeMismatch);
  }
  Variable* var = Lookup(s.var);
  if (!var) {
    if (Explicit()) ThrowRuntime(kErrUndefined, s.varDisplay);
    var = &Declare(*current_, s.var);
  }
  // The loop walks the array or collection as it was when the loop began.
  const std::vector<Variant>& items = group.IsArray() ? group.Arr().elements : members;
  for (const Variant& item : items) {
    Tick();
    var->value = item;
    Flow f = ExecBlock(s.body);
    if (f == Flow::ExitFor) break;
    if (f != Flow::Normal) return f;
  }
  return Flow::Normal;
}

Interpreter::Flow Interpreter::ExecDo(const Stmt& s) {
  for (;;) {
    Tick();
    // Comparing with until serves both forms: While ends when the condition is false, Until when
    // it is true. A loop without a condition ends only by Exit or an error.
    if (s.value && s.conditionAtTop && Condition(*s.value) == s.until) break;
    Flow f = ExecBlock(s.body);
    if (f == Flow::ExitDo) break;
    if (f != Flow::Normal) return f;
    if (s.value && !s.conditionAtTop && Condition(*s.value) == s.until) break;
  }
  return Flow::Normal;
}

void Interpreter::ExecReDim(const Stmt& s) {
  for (const DimItem& item : s.items) {
    Variable* var = Lookup(item.name);
    // ReDim may introduce the name itself, so Explicit() is not asked here.
    if (!var) var = &Declare(*current_, item.name);
    if (var->fixedArray) ThrowRuntime(kErrFixedArray);
    if (var->isConst) ThrowRuntime(kErrIllegalAssign, item.display);
    std::vector<std::int32_t> upper;
    for (const auto& b : item.bounds) upper.push_back(ToLong(Eval(*b)));
    auto fresh = ArrayData::Make(upper);
    if (s.preserve && var->value.IsArray() && var->value.Arr().Dimensions() > 0) {
      const ArrayData& old = var->value.Arr();
      // These checks throw before the variable is touched, so a refused ReDim Preserve leaves the
      // old array as it was.
      if (old.Dimensions() != upper.size()) ThrowRuntime(kErrSubscript);
      for (std::size_t d = 0; d + 1 < upper.size(); ++d)
        if (old.upper[d] != upper[d]) ThrowRuntime(kErrSubscript);
      // Only the last dimension may change, so the leading elements keep their places.
      std::size_t n = std::min(old.elements.size(), fresh->elements.size());
      for (std::size_t i = 0; i < n; ++i) fresh->elements[i] = old.elements[i];
    }
    var->value = Variant::Array(std::move(fresh));
  }
}

void Interpreter::ExecErase(const Stmt& s) {
  for (const DimItem& item : s.items) {
    Variable* var = Lookup(item.name);
    if (!var) {
      if (Explicit()) ThrowRuntime(kErrUndefined, item.display);
      ThrowRuntime(kErrTypeMismatch, item.display);
    }
    if (!var->value.IsArray()) ThrowRuntime(kErrTypeMismatch, item.display);
    // A fixed array keeps its bounds and gets empty elements. A dynamic one loses its dimensions,
    // so any index fails until the next ReDim.
    if (var->fixedArray) {
      for (Variant& v : var->value.MutableArr().elements) v = Variant();
    } else {
      var->value = Variant::Array(ArrayData::Make({}));
    }
  }
}

std::size_t FlatIndex(const ArrayData& a, const std::vector<Variant>& indices) {
  if (indices.size() != a.Dimensions() || a.Dimensions() == 0) ThrowRuntime(kErrSubscript);
  std::size_t flat = 0, stride = 1;
  for (std::size_t d = 0; d < indices.size(); ++d) {
    std::int32_t i = ToLong(indices[d]);
    if (i < 0 || i > a.upper[d]) ThrowRuntime(kErrSubscript);
    // The first index varies fastest. With upper bounds 2 and 3, the element (1, 2) sits at 1 + 2
    // * 3 = 7 of 12. The last bound does not enter any stride, which is what ReDim Preserve relies
    // on.
    flat += static_cast<std::size_t>(i) * stride;
    stride *= static_cast<std::size_t>(a.upper[d]) + 1;
  }
  return flat;
}

void Interpreter::Assign(const Expr& target, Variant value, bool isSet) {
  if (isSet) {
    if (!value.IsObject()) ThrowRuntime(kErrObjectRequired);
  } else if (value.IsObject()) {
    value = ValueOf(value);
  }
  if (target.kind == ExprKind::Name) {
    Variable* var = Lookup(target.name);
    if (!target.hasArgs) {
      if (!var) {
        if (Explicit()) ThrowRuntime(kErrUndefined, target.display);
        var = &Declare(*current_, target.name);
      }
      // A fixed array cannot be replaced as a whole; only its elements can be assigned.
      if (var->isConst || var->fixedArray) ThrowRuntime(kErrIllegalAssign, target.display);
      var->value = std::move(value);
      return;
    }
    if (!var) {
      if (Explicit()) ThrowRuntime(kErrUndefined, target.display);
      ThrowRuntime(kErrTypeMismatch, target.display);
    }
    // The indices are evaluated before the array is looked at, because a function called in an
    // index may ReDim or replace this very variable.
    std::vector<Variant> indices = EvalArgs(target.args);
    if (var->value.IsArray()) {
      ArrayData& a = var->value.MutableArr();
      a.elements[FlatIndex(a, indices)] = std::move(value);
      return;
    }
    if (var->value.IsObject() && var->value.Obj()) {
      // An object followed by arguments takes the write through its default member, which the
      // empty name stands for.
      if (!var->value.Obj()->Put(*this, "", indices, value)) ThrowRuntime(kErrNoMember, target.display);
      return;
    }
    ThrowRuntime(kErrTypeMismatch, target.display);
  }
  if (target.kind == ExprKind::Member) {
    Variant obj = Eval(*target.object);
    if (!obj.IsObject() || !obj.Obj()) ThrowRuntime(kErrObjectRequired);
    std::vector<Variant> args = EvalArgs(target.args);
    if (!obj.Obj()->Put(*this, target.name, args, value)) ThrowRuntime(kErrNoMember, target.display);
    return;
  }
  ThrowRuntime(kErrIllegalAssign);
}

std::vector<Variant> Interpreter::EvalArgs(const std::vector<ExprPtr>& args) {
  std::vector<Variant> out;
  out.reserve(args.size());
  for (const auto& a : args) out.push_back(Eval(*a));
  return out;
}

Variant Interpreter::Eval(const Expr& e) {
  // Literals need no recursion, so they skip the stack and memory checks that guard every other
  // node.
  if (e.kind != ExprKind::Literal) {
    if (StackIsLow()) ThrowRuntime(kErrOutOfStack);
    CheckMemory();
  }
  switch (e.kind) {
    case ExprKind::Literal:
      return e.literal;
    case ExprKind::Unary: {
      Variant v = Eval(*e.lhs);
      return e.negate ? Negate(v) : LogicalNot(v);
    }
    case ExprKind::Binary: {
      Variant a = Eval(*e.lhs);
      // Both sides are evaluated for every operator. And and Or do not stop early, so a call on
      // the right runs whatever the left gives.
      Variant b = Eval(*e.rhs);
      return Apply(e.op, a, b, e.lhs->kind == ExprKind::Literal, e.rhs->kind == ExprKind::Literal);
    }
    case ExprKind::Name:
      return EvalName(e);
    case ExprKind::Member:
      return EvalMember(e);
    case ExprKind::New:
      return NewObject(e);
    case ExprKind::WithObject:
      // Only the current frame's With stack counts, so a procedure called from inside a With block
      // does not see its caller's subject.
      if (current_->with.empty()) ThrowRuntime(kErrObjectRequired);
      return current_->with.back();
  }
  return Variant();
}

Variant Interpreter::NewObject(const Expr& e) {
  // Script classes are looked up first, so a script that defines its own RegExp class gets that
  // one.
  auto cls = classes_.find(e.name);
  if (cls == classes_.end()) {
    if (e.name == "regexp") return Variant::Object(NewRegExp());
    ThrowRuntime(kErrClassNotDefined, e.display);
  }
  auto instance = std::make_shared<ClassInstance>(*cls->second, link_);
  // Tracked before Class_Initialize runs, since that code may already link the object into a
  // cycle. The initialized flag below is set only once it has returned without an error.
  Adopt(instance);
  if (const Procedure* init = cls->second->Method("class_initialize", false)) {
    std::vector<Variant> none;
    CallWithValues(*init, instance.get(), none);
  }
  instance->initialized = true;
  return Variant::Object(std::move(instance));
}

Variant Interpreter::ProcedureReference(const std::string& name) {
  auto proc = procedures_.find(LowerAscii(name));
  if (proc == procedures_.end()) ThrowRuntime(kErrInvalidCall);
  return Variant::Object(std::make_shared<ProcedureRef>(*proc->second, link_));
}

void Interpreter::Terminate(ClassInstance& instance) noexcept {
  const Procedure* term = instance.Def().Method("class_terminate", false);
  if (!term) return;
  try {
    // Inside a running script this shares the current limits; when the host drops the last
    // reference between runs, it opens a run with limits of its own.
    RunScope scope(*this);
    std::vector<Variant> none;
    CallWithValues(*term, &instance, none);
  } catch (...) {
    // An error in Class_Terminate has no statement left to report it to.
  }
}

Variant Interpreter::Index(const Variant& arrayValue, const std::vector<Variant>& indices, const std::string& display) {
  const ArrayData& a = arrayValue.Arr();
  return a.elements[FlatIndex(a, indices)];
}

// Names resolve in order: Me, variables, methods of the current class, procedures, Err, constants,
// built-ins. Whatever the script defines therefore hides a constant or built-in of the same name.
Variant Interpreter::EvalName(const Expr& e) {
  if (e.name == "me" && current_->me && !current_->vars.count("me")) {
    // Me must share ownership with existing references. If none is left, lock() gives null and an
    // error is raised instead of handing out an object about to go away.
    std::shared_ptr<ClassInstance> self = current_->me->weak_from_this().lock();
    if (!self) ThrowRuntime(kErrObjectVarNotSet, e.display);
    return Variant::Object(std::move(self));
  }
  Variable* var = Lookup(e.name);
  // Inside a function its name with arguments is a call, not its result.
  if (var && e.hasArgs && current_->proc && current_->proc->isFunction && current_->proc->name == e.name &&
      !var->value.IsArray())
    var = nullptr;
  // In a function f, a plain f reads the result so far and f(2) calls f again, unless the result
  // already holds an array, in which case f(2) reads an element.
  if (var) {
    if (!e.hasArgs) return var->value;
    if (var->value.IsArray()) return Index(var->value, EvalArgs(e.args), e.display);
    if (var->value.IsObject() && var->value.Obj()) {
      std::vector<Variant> args = EvalArgs(e.args);
      Variant out;
      if (!var->value.Obj()->Get(*this, "", args, out)) ThrowRuntime(kErrNoMember, e.display);
      return out;
    }
    if (e.args.empty()) return var->value;
    ThrowRuntime(kErrTypeMismatch, e.display);
  }
  if (current_->me)
    if (const Procedure* m = current_->me->Def().Method(e.name, false)) return CallProcedure(*m, e, current_->me);
  auto proc = procedures_.find(e.name);
  if (proc != procedures_.end()) return CallProcedure(*proc->second, e, nullptr);
  if (e.name == "err") {
    Variant errObj = Variant::Object(err_);
    if (!e.hasArgs) return errObj;
    std::vector<Variant> args = EvalArgs(e.args);
    Variant out;
    err_->Get(*this, "", args, out);
    return out;
  }
  Variant constant;
  if (!e.hasArgs && FindConstant(e.name, constant)) return constant;
  if (const Builtin* b = FindBuiltin(e.name)) return CallBuiltin(*b, e);
  // An unknown name is an error under Option Explicit. Otherwise it reads as Empty, except with
  // arguments, where there is nothing to call or index.
  if (Explicit()) ThrowRuntime(kErrUndefined, e.display);
  if (e.hasArgs) ThrowRuntime(kErrTypeMismatch, e.display);
  return Variant();
}

Variant Interpreter::EvalMember(const Expr& e) {
  Variant base = Eval(*e.object);
  std::vector<Variant> args = EvalArgs(e.args);
  // An empty name means arguments applied to the result of another expression, as in f(1)(2): an
  // array is indexed, an object is asked for its default member.
  if (e.name.empty()) {
    if (base.IsArray()) return Index(base, args, e.display);
    if (!base.IsObject() || !base.Obj()) ThrowRuntime(kErrTypeMismatch);
  }
  if (!base.IsObject() || !base.Obj()) ThrowRuntime(kErrObjectRequired, e.object->display);
  Variant out;
  if (!base.Obj()->Get(*this, e.name, args, out)) ThrowRuntime(kErrNoMember, e.object->display + "." + e.display);
  return out;
}

Variant Interpreter::CallProcedure(const Procedure& proc, const Expr& call, ClassInstance* me) {
  if (call.args.size() != proc.params.size()) ThrowRuntime(kErrWrongArgs, proc.display);
  if (callDepth_ >= kMaxCallDepth || StackIsLow()) ThrowRuntime(kErrOutOfStack);
  Frame frame;
  frame.proc = &proc;
  frame.program = proc.program;
  frame.source = &proc.program->source;
  frame.me = me;
  for (std::size_t i = 0; i < proc.params.size(); ++i) {
    const Param& p = proc.params[i];
    const Expr& arg = *call.args[i];
    // Only a bare variable name can be passed by reference; then the parameter name points at the
    // caller's own Variable and writes show there. An argument in parentheses, as in f((x)), goes
    // into fresh storage.
    if (p.byRef && arg.kind == ExprKind::Name && !arg.hasArgs && !arg.parenthesized) {
      if (Variable* var = Lookup(arg.name)) {
        frame.vars[p.name] = var;
        continue;
      }
    }
    Variable& v = frame.storage.emplace_back();
    // current_ is still the caller's frame here, so arguments are resolved with the caller's
    // names. RunProcedure switches frames afterwards.
    v.value = Eval(arg);
    frame.vars[p.name] = &v;
  }
  return RunProcedure(proc, frame);
}

Variant Interpreter::CallWithValues(const Procedure& proc, ClassInstance* me, std::vector<Variant>& args,
                                    const Variant* assigned) {
  std::size_t given = args.size() + (assigned ? 1 : 0);
  if (given != proc.params.size()) ThrowRuntime(kErrWrongArgs, proc.display);
  if (callDepth_ >= kMaxCallDepth || StackIsLow()) ThrowRuntime(kErrOutOfStack);
  Frame frame;
  frame.proc = &proc;
  frame.program = proc.program;
  frame.source = &proc.program->source;
  frame.me = me;
  for (std::size_t i = 0; i < proc.params.size(); ++i) {
    Variable& v = frame.storage.emplace_back();
    // The count check above ensures that an index past args occurs only for the last parameter and
    // only when assigned is not null.
    v.value = i < args.size() ? args[i] : *assigned;
    frame.vars[proc.params[i].name] = &v;
  }
  return RunProcedure(proc, frame);
}

Variant Interpreter::RunProcedure(const Procedure& proc, Frame& frame) {
  Variable* result = nullptr;
  // The function's name becomes a local variable, so assigning to it sets the return value; a
  // function that does not assign it returns Empty.
  if (proc.isFunction) result = &Declare(frame, proc.name);
  DeclareAll(frame, proc.declarations);
  Restore<Frame*> scope(current_, &frame);
  Restore<int> depth(callDepth_, callDepth_ + 1);
  // The returned flow is dropped, which is where Exit Sub and Exit Function end. The frame belongs
  // to the calling method and is destroyed after current_ has been set back.
  ExecBlock(proc.body);
  if (!result) return Variant();
  return std::move(result->value);
}

Variant Interpreter::CallBuiltin(const Builtin& b, const Expr& call) {
  int n = static_cast<int>(call.args.size());
  if (n < b.minArgs || n > b.maxArgs) ThrowRuntime(kErrWrongArgs, call.display);
  std::vector<Variant> args = EvalArgs(call.args);
  return b.fn(*this, args);
}

Variant Interpreter::EvalText(const std::string& text) {
  auto source = std::make_shared<SourceText>();
  source->text = text;
  ParsedExpression parsed = ParseExpressionText(source);
  return Eval(*parsed.expr);
}

void Interpreter::ExecuteText(const std::string& text, bool globalScope) {
  auto source = std::make_shared<SourceText>();
  source->text = text;
  std::shared_ptr<Program> program = ParseProgram(source);
  if (!program->procedures.empty()) programs_.push_back(program);
  RegisterProcedures(*program);
  // Local text runs directly in the caller's frame, so it reads and declares the caller's
  // variables; global text sees only globals.
  Frame& frame = globalScope ? global_ : *current_;
  DeclareAll(frame, program->declarations);
  Restore<Frame*> scope(current_, &frame);
  Restore<const std::shared_ptr<const SourceText>*> src(frame.source, &program->source);
  Restore<const Program*> prog(frame.program, frame.proc ? frame.program : program.get());
  bool savedResume = frame.resumeNext;
  // The text starts with error handling off, and an On Error inside it does not leak out. The old
  // setting must be back before the rethrow, because the calling statement's handler reads it to
  // decide whether to go on.
  frame.resumeNext = false;
  try {
    ExecBlock(program->body);
  } catch (...) {
    frame.resumeNext = savedResume;
    throw;
  }
  frame.resumeNext = savedResume;
}

void Interpreter::Randomize(double seed, bool hasSeed) {
  if (!hasSeed) seed = static_cast<double>(std::time(nullptr)) + static_cast<double>(std::clock());
  std::uint64_t bits;
  double s = seed;
  static_assert(sizeof bits == sizeof s);
  std::memcpy(&bits, &s, sizeof bits);
  // The bit pattern of the seed is folded to 24 bits by XOR, so equal seeds give equal sequences.
  // A seed of 1 has the bits 0x3FF0000000000000 and gives the state 0x3FF0.
  rndState_ = static_cast<std::uint32_t>((bits ^ (bits >> 24) ^ (bits >> 48)) & 0xFFFFFF);
}

float Interpreter::NextRandom(double arg, bool hasArg) {
  // A 24-bit linear congruential sequence: Rnd(negative) restarts it from
  // the argument, Rnd(0) repeats the last value.
  if (hasArg && arg == 0) return lastRnd_;
  if (hasArg && arg < 0) {
    std::uint64_t bits;
    float f = static_cast<float>(arg);
    std::uint32_t fb;
    std::memcpy(&fb, &f, sizeof fb);
    bits = fb;
    // Rnd(-1) has the float bits 0xBF800000; adding the top byte 0xBF and masking gives 0x8000BF,
    // so the same negative argument restarts the same sequence.
    rndState_ = static_cast<std::uint32_t>((bits + (bits >> 24)) & 0xFFFFFF);
  }
  // Unsigned overflow does no harm, as only the low 24 bits are kept. The initial state 0x50000
  // becomes 0xB49EC3, and dividing by 2^24 gives about 0.7055. A 24-bit integer fits a float
  // exactly, so the result stays below 1.
  rndState_ = (rndState_ * 1140671485u + 12820163u) & 0xFFFFFF;
  lastRnd_ = static_cast<float>(rndState_) / 16777216.0f;
  return lastRnd_;
}

}  // namespace tqvbs
