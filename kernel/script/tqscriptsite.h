// The site the script host hands its engine: it turns a script error into
// the host's error text and offers no window.
#pragma once
#include <string>

#include "kernel/script/tqscript.h"
#include "platform/vbscript/vbsengine.h"

// The host's text of one script error: source, line and character (1-based),
// the error number and description, a marker line pointing at the
// character, and the source line.
std::string FormatScriptError(const tqvbs::ScriptErrorReport& report);

class CTQScript::Site : public tqvbs::ActiveScriptSite, public tqvbs::ActiveScriptSiteWindow {
 public:
  explicit Site(CTQErrorInfo& error) : m_error(error) {}

  tqvbs::Status GetLCID(std::uint32_t&) override { return tqvbs::Status::NotImplemented; }
  tqvbs::Status GetItemInfo(std::string_view) override { return tqvbs::Status::NotImplemented; }
  tqvbs::Status GetDocVersionString(std::string&) override { return tqvbs::Status::NotImplemented; }
  tqvbs::Status OnScriptTerminate() override { return tqvbs::Status::Ok; }
  tqvbs::Status OnStateChange(tqvbs::ScriptState) override { return tqvbs::Status::Ok; }
  tqvbs::Status OnEnterScript() override { return tqvbs::Status::Ok; }
  tqvbs::Status OnLeaveScript() override { return tqvbs::Status::Ok; }
  tqvbs::Status OnScriptError(const tqvbs::ScriptErrorReport& report) override {
    m_error.SetNativeErrorText(FormatScriptError(report));
    return tqvbs::Status::Ok;
  }

  tqvbs::Status GetWindow(void** window) override {
    if (!window) return tqvbs::Status::InvalidArg;
    *window = nullptr;
    return tqvbs::Status::Ok;
  }
  tqvbs::Status EnableModeless(bool) override { return tqvbs::Status::Ok; }

 private:
  CTQErrorInfo& m_error;
};
