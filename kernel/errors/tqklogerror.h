// CTQKLogError: the message holder of a job run. Besides accumulating like
// CTQKError, it writes every message to the run's log (information as
// plain lines, every higher level as "[Kernel]" lines) and collects the
// error-level texts, which go to the event log as one report when the
// holder is destroyed.
#pragma once
#include <string>
#include <vector>

#include "kernel/errors/tqkerror.h"

class CTQLog;

inline constexpr const char* TQK_KERNEL_PREFIX = "[Kernel]";

class CTQKLogError : public CTQKError {
 public:
  explicit CTQKLogError(CTQLog* log = nullptr) : m_log(log) {}
  // One holder, one report: copies would report the run twice.
  CTQKLogError(const CTQKLogError&) = delete;
  CTQKLogError& operator=(const CTQKLogError&) = delete;
  ~CTQKLogError() override;

  // The log may be null: messages then only accumulate.
  void SetLog(CTQLog* log) { m_log = log; }
  CTQLog* GetLog() const { return m_log; }

  TQLong SetError(unsigned messageId, ERRORLEVEL level) override;
  TQLong SetError(const char* text, ERRORLEVEL level) override;
  TQLong SetError(const std::string& text, ERRORLEVEL level) override;
  // A message of the table filled with the argument texts (see TQKFormat:
  // placeholders without an argument stay empty, extra arguments are left
  // out).
  TQLong SetErrorArgs(unsigned messageId, const std::vector<std::string>& arguments, ERRORLEVEL level);

  // The error-level texts so far, joined by ".".
  const std::string& GetErrorSummary() const { return m_summary; }

 private:
  void Raise(const std::string& text, ERRORLEVEL level);

  CTQLog* m_log;
  std::string m_summary;
};
