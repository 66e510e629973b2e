// The script engine on arbitrary text, as a program and as an expression,
// under a short time limit and a small memory budget: every input runs or
// ends with a reported script error.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/vbscript/vbsengine.h"

namespace {

// Runs one input twice in a fresh VBScript engine, first as a program and then as an expression.
// The site gives the engine neutral answers and accepts error reports, so a script error is a
// normal outcome. The site and both limits are set before any text is parsed.
class QuietSite : public tqvbs::ActiveScriptSite {
 public:
  tqvbs::Status GetLCID(std::uint32_t&) override { return tqvbs::Status::NotImplemented; }
  tqvbs::Status GetItemInfo(std::string_view) override { return tqvbs::Status::NotImplemented; }
  tqvbs::Status GetDocVersionString(std::string&) override { return tqvbs::Status::NotImplemented; }
  tqvbs::Status OnScriptTerminate() override { return tqvbs::Status::Ok; }
  tqvbs::Status OnStateChange(tqvbs::ScriptState) override { return tqvbs::Status::Ok; }
  // Asks for both the exception details and the source line, so that the code producing them runs
  // for each reported error too.
  tqvbs::Status OnScriptError(const tqvbs::ScriptErrorReport& r) override {
    tqvbs::ExceptionInfo info;
    r.GetExceptionInfo(info);
    std::string line;
    r.GetSourceLineText(line);
    return tqvbs::Status::Ok;
  }
  tqvbs::Status OnEnterScript() override { return tqvbs::Status::Ok; }
  tqvbs::Status OnLeaveScript() override { return tqvbs::Status::Ok; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  // Declared before the engine, so it is destroyed after it; the engine is given a pointer to it.
  QuietSite site;
  auto engine = tqvbs::FindScriptEngineClass("VBScript")->create();
  engine->SetScriptSite(&site);
  engine->SetTimeLimit(std::chrono::milliseconds(100));
  // 32 << 20 is 33,554,432 bytes, or 32 MiB.
  engine->SetMemoryLimit(std::int64_t{32} << 20);
  tqvbs::ActiveScriptParse* parse = engine->QueryParse();
  parse->InitNew();
  engine->SetScriptState(tqvbs::ScriptState::Connected);
  parse->ParseScriptText(text, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
  tqvbs::Variant value;
  // Uses the same engine as the program run, this time with the expression flag and a place for
  // the result. Both returned statuses are ignored because refusal is allowed.
  parse->ParseScriptText(text, nullptr, nullptr, nullptr, 0, 0, tqvbs::kScriptTextIsExpression, &value, nullptr);
  engine->Close();
  return 0;
}
