// How a failing engine phase unwinds: the failure carries the message-table
// id (and the text for a "%s" in it) up to the phase's entry, which posts it
// as the statement's one error record and returns.
#pragma once
#include <exception>
#include <string>

namespace tqnsql {

struct PhaseFailure : std::exception {
  unsigned messageId;
  std::string argument;
  PhaseFailure(unsigned id, std::string arg = {}) : messageId(id), argument(std::move(arg)) {}
  const char* what() const noexcept override { return "engine phase failure"; }
};

[[noreturn]] inline void RaisePhaseFailure(unsigned messageId, std::string argument = {}) {
  throw PhaseFailure(messageId, std::move(argument));
}

// 61494 "Too many columns or expressions in this statement"
constexpr unsigned kMsgTooManyNodes = 61494;

}  // namespace tqnsql
