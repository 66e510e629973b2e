// CTQKError: the message holder of the kernel and of every kernel module.
// It accumulates message texts, one per line, and remembers the highest
// severity raised since it was last emptied.
#pragma once
#include <string>

#include "foundation/ctqutils/tqtypes.h"

// Severity of a message: 0 information, 1 a failed action, 2 a failed mail
// or transformation, 4 an error of the run.
using ERRORLEVEL = TQLong;
inline constexpr ERRORLEVEL TQK_LEVEL_INFO = 0;
inline constexpr ERRORLEVEL TQK_LEVEL_ACTION = 1;
inline constexpr ERRORLEVEL TQK_LEVEL_WARNING = 2;
inline constexpr ERRORLEVEL TQK_LEVEL_ERROR = 4;

// Separator of accumulated texts.
inline constexpr const char* TQK_LINE_BREAK = "\r\n";

class CTQKError {
 public:
  CTQKError() = default;
  CTQKError(const CTQKError&) = default;
  CTQKError& operator=(const CTQKError&) = default;
  virtual ~CTQKError() = default;

  // A message of the kernel's table; an id without text still adds the
  // line break. All three answer 0.
  virtual TQLong SetError(unsigned messageId, ERRORLEVEL level);
  // A text; an empty one adds only the line break (when text is held).
  virtual TQLong SetError(const char* text, ERRORLEVEL level);
  virtual TQLong SetError(const std::string& text, ERRORLEVEL level);
  // Hands over and empties the accumulated text and level: 0; 100 (text
  // set to "", level untouched) when nothing is held.
  virtual TQLong GetError(std::string& text, ERRORLEVEL& level);
  virtual void ClearError();

  // Read access for callers that only look.
  const std::string& GetText() const { return m_text; }
  ERRORLEVEL GetLevel() const { return m_level; }

 protected:
  void RaiseLevel(ERRORLEVEL level) {
    if (level > m_level) m_level = level;
  }
  // Adds a line: the break first when text is held.
  void AppendLine(const std::string& text);

 private:
  std::string m_text;
  ERRORLEVEL m_level = TQK_LEVEL_INFO;
};
