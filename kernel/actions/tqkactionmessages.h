// The action module's own messages, its fixed texts, and the quoting of a
// plain text as a VBScript string literal for callers that build mail
// expressions from job names and record values.
#pragma once
#include <string>
#include <vector>

// Ids of the module's message table.
enum TQKActionMessage : unsigned {
  TQKA_MSG_SUBJECT_SCRIPT = 1,
  TQKA_MSG_BODY_SCRIPT = 2,
  TQKA_MSG_TO_SCRIPT = 3,
  TQKA_MSG_BCC_SCRIPT = 4,
  TQKA_MSG_CC_SCRIPT = 5,
  TQKA_MSG_MAIL_DELIVERY = 6,
  TQKA_MSG_ENGINE_INIT = 7,
  TQKA_MSG_VARIABLE_INIT = 8,
  TQKA_MSG_EVALUATION = 9,
  TQKA_MSG_VARIABLE_RETRIEVAL = 10,
  TQKA_MSG_MAIL_DELIVERED = 11,
  TQKA_MSG_ACTION_ERROR = 12,
  TQKA_MSG_APPLYING = 13,
  TQKA_MSG_CONDITION_SYNTAX = 14,
  TQKA_MSG_ATTACH_PATH_SCRIPT = 15,
  TQKA_MSG_ATTACH_NAME_SCRIPT = 16,
  TQKA_MSG_ATTACHMENT = 17,
  TQKA_MSG_PROCEDURE = 18,
};

inline constexpr const char* TQKA_INTERNAL_BEFORE = "Action module: Internal Error 0100";
inline constexpr const char* TQKA_INTERNAL_AFTER = "Action module: Internal Error 0200";
inline constexpr const char* TQKA_NO_MAIL_PROFILE = "Unable to open the Mail Profile";
inline constexpr const char* TQKA_NO_DESTINATION = "Cannot connect to the Destination Data Source";
inline constexpr const char* TQKA_NO_ACCESS_PLAN = "Cannot create an Access Plan";

// The text of a module message; "" for an id without one.
std::string TQKActionText(unsigned id);
// The message filled with argument texts (never reads past them).
std::string TQKActionText(unsigned id, const std::vector<std::string>& args);

// text as a VBScript string expression that evaluates to exactly text:
// quotes doubled, and line breaks joined in as vbCr / vbLf, which a literal
// cannot hold. Whatever text holds, the expression does nothing else.
std::string TQKScriptLiteral(const std::string& text);
