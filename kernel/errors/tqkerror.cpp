// The plain message holder.
#include "kernel/errors/tqkerror.h"

#include "kernel/errors/tqkmessages.h"

// Keeps one text and one level for the messages added since the last hand-over. The SetError
// overloads append their line, then raise the level, which falls back to information when GetError
// hands the text over or ClearError runs.
void CTQKError::AppendLine(const std::string& text) {
  if (!m_text.empty()) m_text += TQK_LINE_BREAK;
  m_text += text;
}

TQLong CTQKError::SetError(unsigned messageId, ERRORLEVEL level) {
  AppendLine(TQKLoadMessage(messageId));
  RaiseLevel(level);
  return 0;
}

TQLong CTQKError::SetError(const char* text, ERRORLEVEL level) {
  AppendLine(text ? text : "");
  RaiseLevel(level);
  return 0;
}

TQLong CTQKError::SetError(const std::string& text, ERRORLEVEL level) { return SetError(text.c_str(), level); }

TQLong CTQKError::GetError(std::string& text, ERRORLEVEL& level) {
  if (m_text.empty()) {
    text.clear();
    return 100;
  }
  text = std::move(m_text);
  // Moving from a string leaves its content unspecified, so it is emptied explicitly.
  m_text.clear();
  level = m_level;
  m_level = TQK_LEVEL_INFO;
  return 0;
}

void CTQKError::ClearError() {
  m_text.clear();
  m_level = TQK_LEVEL_INFO;
}
