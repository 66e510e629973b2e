// The report of a critical error of a run to the event log, under the
// engine's event source.
#pragma once

inline constexpr const char* TQ_ENGINE_EVENT_SOURCE = "VeltraneEngine";

// One error event (category 0, identifier 0) with two strings: "<source>
// Critical Error:" and the text. Nothing happens when the source cannot be
// registered; a null text is reported as "".
void TQEventLog(const char* text);
