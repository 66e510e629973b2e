// The run's message holder: accumulate, write to the log, report errors.
#include "kernel/errors/tqklogerror.h"

#include "kernel/errors/tqkmessages.h"
#include "kernel/log/tqeventreport.h"
#include "kernel/log/tqlog.h"

// Each message passes through Raise, which raises the level, accumulates the text, logs it and
// gathers error-level lines in m_summary. The destructor sends that summary as a single report.
// The log is used but not owned, so it must outlive the calls that write to it.
CTQKLogError::~CTQKLogError() {
  if (!m_summary.empty()) TQEventLog(m_summary.c_str());
}

void CTQKLogError::Raise(const std::string& text, ERRORLEVEL level) {
  RaiseLevel(level);
  if (text.empty()) return;
  AppendLine(text);
  if (!m_log) return;
  if (level == TQK_LEVEL_INFO) {
    m_log->LogAMessage(TQLOG_INFORMATION, text);
    return;
  }
  std::string line = std::string(TQK_KERNEL_PREFIX) + text;
  m_log->LogAMessage(TQLOG_KERNEL, line);
  if (level == TQK_LEVEL_ERROR) {
    if (!m_summary.empty()) m_summary += ".";
    m_summary += line;
  }
}

TQLong CTQKLogError::SetError(unsigned messageId, ERRORLEVEL level) {
  Raise(TQKLoadMessage(messageId), level);
  return 0;
}

TQLong CTQKLogError::SetError(const char* text, ERRORLEVEL level) {
  Raise(text ? text : "", level);
  return 0;
}

TQLong CTQKLogError::SetError(const std::string& text, ERRORLEVEL level) {
  Raise(text, level);
  return 0;
}

TQLong CTQKLogError::SetErrorArgs(unsigned messageId, const std::vector<std::string>& arguments, ERRORLEVEL level) {
  // Raised before the lookup, because an id without text returns without reaching Raise.
  RaiseLevel(level);
  const std::string tmpl = TQKLoadMessage(messageId);
  if (tmpl.empty()) return 0;
  Raise(TQKFormat(tmpl, arguments), level);
  return 0;
}
