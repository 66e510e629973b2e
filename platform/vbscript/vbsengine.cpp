// The VBScript engine behind the host interfaces: state handling, running
// parsed text on the interpreter, the global dispatch and error reports.
#include "platform/vbscript/vbsengine.h"

#include <cstdlib>
#include <new>
#include <stdexcept>

#include "platform/vbscript/vbsinterpreter.h"
#include "platform/vbscript/vbsparser.h"
#include "platform/vbscript/vbstext.h"

namespace tqvbs {
namespace {

// The line of text (0-based), without its line end.
bool LineOf(const std::string& text, std::uint32_t line, std::string& out) {
  std::size_t pos = 0;
  for (std::uint32_t i = 0; i < line; ++i) {
    std::size_t nl = text.find_first_of("\r\n", pos);
    if (nl == std::string::npos) return false;
    pos = nl + ((text[nl] == '\r' && nl + 1 < text.size() && text[nl + 1] == '\n') ? 2 : 1);
  }
  std::size_t end = text.find_first_of("\r\n", pos);
  out = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
  return true;
}

// One object stands behind all three interfaces, so the pointers from QueryParse and
// GetScriptDispatch are the engine itself and must not outlive it. state_ decides which calls are
// accepted and whether a text runs or waits in pending_.
class VBScriptEngine final : public ActiveScript, public ActiveScriptParse, public ScriptDispatch {
 public:
  VBScriptEngine() {
    interp_.SetTimeLimit(DefaultScriptTimeLimit());
    interp_.SetMemoryLimit(DefaultScriptMemoryLimit());
  }

  Status SetScriptSite(ActiveScriptSite* site) override {
    if (state_ == ScriptState::Closed) return Status::Unexpected;
    if (!site) return Status::InvalidArg;
    // Only Close clears site_, and a closed engine refuses a new site, so an engine has at most
    // one site in its life.
    if (site_) return Status::Unexpected;
    site_ = site;
    // Either this call or InitNew leaves Uninitialized, whichever comes first. site_ is set before
    // the change so that the new site hears of it; after an earlier InitNew there is no change
    // left to report.
    if (state_ == ScriptState::Uninitialized) ChangeState(ScriptState::Initialized);
    return Status::Ok;
  }

  Status InitNew() override {
    if (state_ == ScriptState::Closed) return Status::Unexpected;
    if (state_ == ScriptState::Uninitialized) ChangeState(ScriptState::Initialized);
    return Status::Ok;
  }

  Status SetScriptState(ScriptState state) override {
    if (state_ == ScriptState::Closed || state_ == ScriptState::Uninitialized) return Status::Unexpected;
    switch (state) {
      case ScriptState::Started:
      case ScriptState::Connected:
      case ScriptState::Disconnected: {
        ChangeState(state);
        // Text given before the engine was started runs now.
        std::vector<std::shared_ptr<Program>> queued;
        // The queue is emptied before anything runs, so a site callback that sets the state again
        // cannot run the same texts twice or disturb this loop. The first text that fails ends the
        // loop and drops those after it, yet the call returns Ok: the host learns of the error
        // through its site.
        queued.swap(pending_);
        for (auto& p : queued)
          if (!Succeeded(Execute(p, nullptr))) break;
        return Status::Ok;
      }
      case ScriptState::Initialized:
        // From here on, new texts are queued again until the next running state. Variables and
        // queued texts are left as they are.
        ChangeState(state);
        return Status::Ok;
      case ScriptState::Closed:
        return Close();
      default:
        return Status::InvalidArg;
    }
  }

  Status GetScriptState(ScriptState& state) override {
    state = state_;
    return Status::Ok;
  }

  Status Close() override {
    // A second Close is harmless: False still counts as success in Succeeded.
    if (state_ == ScriptState::Closed) return Status::False;
    pending_.clear();
    // The site is told of Closed before the pointer to it is dropped; the other order would lose
    // that last notice.
    ChangeState(ScriptState::Closed);
    site_ = nullptr;
    return Status::Ok;
  }

  Status GetScriptDispatch(const char* itemName, ScriptDispatch*& dispatch) override {
    dispatch = nullptr;
    if (state_ == ScriptState::Closed || state_ == ScriptState::Uninitialized) return Status::Unexpected;
    if (itemName && *itemName) return Status::InvalidArg;
    dispatch = this;
    return Status::Ok;
  }

  ActiveScriptParse* QueryParse() override { return this; }

  void SetTimeLimit(std::chrono::milliseconds limit) override { interp_.SetTimeLimit(limit); }
  void SetMemoryLimit(std::int64_t bytes) override { interp_.SetMemoryLimit(bytes); }

  Status ParseScriptText(std::string_view code, const char* itemName, void* context, const char* delimiter,
                         std::uint64_t sourceCookie, std::uint32_t startingLine, std::uint32_t flags,
                         Variant* result, ExceptionInfo* exception) override {
    if (state_ == ScriptState::Closed || state_ == ScriptState::Uninitialized) return Status::Unexpected;
    if (itemName && *itemName) return Status::InvalidArg;
    // The text is copied and shared, so an error raised long after this call can still quote its
    // line when the caller's buffer is gone.
    auto source = std::make_shared<SourceText>();
    source->text.assign(code.data(), code.size());
    source->firstLine = startingLine;
    bool running = state_ == ScriptState::Started || state_ == ScriptState::Connected ||
                   state_ == ScriptState::Disconnected;
    if (flags & kScriptTextIsExpression) {
      // An expression's value is wanted at once, so it cannot be queued like other text. It runs
      // without the OnEnterScript and OnLeaveScript pair, and result is written only when the
      // evaluation succeeds.
      if (!running) return Status::Unexpected;
      return Guarded(source, exception, [&] {
        Variant v = interp_.EvaluateExpression(source->text);
        if (result) *result = std::move(v);
      });
    }
    std::shared_ptr<Program> program;
    // Parsing happens even when the text must wait, so syntax errors reach the caller now and
    // pending_ holds only programs that parsed.
    Status st = Guarded(source, exception, [&] { program = ParseProgram(source); });
    if (!Succeeded(st)) return st;
    if (!running) {
      pending_.push_back(std::move(program));
      return Status::Ok;
    }
    return Execute(program, exception);
  }

  Status GetIDsOfNames(std::string_view name, std::uint32_t, DispId& id) override {
    id = interp_.FindGlobalId(LowerAscii(name));
    return id == 0 ? Status::UnknownName : Status::Ok;
  }

  Status Invoke(DispId id, std::uint32_t, InvokeKind kind, std::vector<Variant>& args, Variant* result) override {
    Variable* var = interp_.GlobalById(id);
    if (!var) return Status::MemberNotFound;
    if (kind == InvokeKind::PropertyGet) {
      if (!args.empty()) return Status::BadParamCount;
      if (result) *result = var->value;
      return Status::Ok;
    }
    // Any kind other than PropertyGet is a write and takes exactly one argument, the new value.
    // Constants can be read but not written.
    if (args.size() != 1) return Status::BadParamCount;
    if (var->isConst) return Status::Fail;
    var->value = args[0];
    return Status::Ok;
  }

 private:
  void ChangeState(ScriptState s) {
    // The state is stored first, so a site that asks for it inside OnStateChange sees the new one.
    state_ = s;
    if (site_) site_->OnStateChange(s);
  }

  Status Execute(const std::shared_ptr<Program>& program, ExceptionInfo* exception) {
    if (site_) site_->OnEnterScript();
    // Guarded turns exceptions into a status, so OnLeaveScript follows a failed run too. The site
    // gets OnScriptError between the enter and leave calls.
    Status st = Guarded(program->source, exception, [&] { interp_.Run(program); });
    if (site_) site_->OnLeaveScript();
    return st;
  }

  template <typename F>
  Status Guarded(const std::shared_ptr<const SourceText>& source, ExceptionInfo* exception, F&& body) {
    // The order of the handlers matters: ScriptError and the two library exceptions all derive
    // from std::exception, so the general handler must come last or every failure would be
    // reported as an internal error.
    try {
      body();
      return Status::Ok;
    } catch (const ScriptError& e) {
      return Report(e, source, exception);
    } catch (const std::bad_alloc&) {
      return Report(ScriptError(ScriptError::Kind::Runtime, kErrOutOfMemory, std::string(ErrorDescription(kErrOutOfMemory))),
                    source, exception);
    } catch (const std::length_error&) {
      return Report(ScriptError(ScriptError::Kind::Runtime, kErrOutOfStringSpace, std::string(ErrorDescription(kErrOutOfStringSpace))),
                    source, exception);
    } catch (const std::exception&) {
      return Report(ScriptError(ScriptError::Kind::Runtime, kErrInternal, std::string(ErrorDescription(kErrInternal))),
                    source, exception);
    }
  }

  Status Report(const ScriptError& e, const std::shared_ptr<const SourceText>& fallback, ExceptionInfo* exception) {
    ExceptionInfo info;
    info.code = static_cast<std::uint16_t>(e.Number() & 0xFFFF);
    // A plain number gets the high half 0x800A: 13 becomes 0x800A000D. A number that already has
    // high bits is kept whole, and code takes its low half, so 0x800A01A8 gives code 424.
    info.scode = (e.Number() & 0xFFFF0000) ? e.Number() : static_cast<std::int32_t>(0x800A0000u | static_cast<std::uint32_t>(e.Number()));
    info.description = e.Description();
    if (!e.Source().empty()) info.source = e.Source();
    else info.source = e.GetKind() == ScriptError::Kind::Compile ? kCompileErrorSource : kRuntimeErrorSource;
    if (exception) *exception = info;
    // The error's own text wins over the one being run, since a line number only means something
    // in the text it was taken from.
    const std::shared_ptr<const SourceText>& text = e.Text() ? e.Text() : fallback;
    std::uint32_t line = e.HasPosition() ? e.Line() : 0;
    std::string lineText;
    bool hasLine = text && LineOf(text->text, line, lineText);
    ScriptErrorReport report(info, e.HasPosition(), line + (text ? text->firstLine : 0),
                             static_cast<std::int32_t>(e.Column()), hasLine, lineText);
    // Fail tells the caller that nobody was told, ErrorReported that the site was. Neither passes
    // Succeeded, so both stop the queue.
    if (!site_) return Status::Fail;
    site_->OnScriptError(report);
    return Status::ErrorReported;
  }

  ScriptState state_ = ScriptState::Uninitialized;
  // Not owned. Null until SetScriptSite and again after Close, hence the checks before each use.
  ActiveScriptSite* site_ = nullptr;
  Interpreter interp_;
  // Parsed programs in the order given, waiting for a running state.
  std::vector<std::shared_ptr<Program>> pending_;
};

std::unique_ptr<ActiveScript> CreateVBScript() { return std::make_unique<VBScriptEngine>(); }

// Names must be lower case here, because the lookup lowers the name it is given before comparing.
const ScriptEngineClass kClasses[] = {{"vbscript", CreateVBScript}};

}  // namespace

const ScriptEngineClass* FindScriptEngineClass(std::string_view name) {
  std::string lower = LowerAscii(name);
  for (const auto& c : kClasses)
    if (lower == c.name) return &c;
  return nullptr;
}

std::chrono::milliseconds DefaultScriptTimeLimit() {
  // The environment is read once, at the first call; later changes to the setting have no effect
  // in this process.
  static const std::chrono::milliseconds limit = [] {
    const char* s = std::getenv("TQ_SCRIPT_TIME_LIMIT");
    if (s && *s) {
      char* end = nullptr;
      double secs = std::strtod(s, &end);
      // The whole setting must be a number: "1.5" gives 1500 ms, "30s" falls back to the default.
      // The upper bound of a year keeps the conversion to an integer in range.
      if (end && *end == '\0' && secs > 0 && secs < 86400.0 * 365)
        return std::chrono::milliseconds(static_cast<long long>(secs * 1000));
    }
    return std::chrono::milliseconds(60000);
  }();
  return limit;
}

std::int64_t DefaultScriptMemoryLimit() {
  static const std::int64_t limit = [] {
    const char* s = std::getenv("TQ_SCRIPT_MEMORY_LIMIT");
    if (s && *s) {
      char* end = nullptr;
      double mb = std::strtod(s, &end);
      // Values from 1048576 MB up are refused and take the default. "0.5" gives 524288 bytes.
      if (end && *end == '\0' && mb > 0 && mb < 1024.0 * 1024)
        return static_cast<std::int64_t>(mb * 1024 * 1024);
    }
    return std::int64_t{256} << 20;
  }();
  return limit;
}

}  // namespace tqvbs
