// The action module's message table and the script-literal quoting.
#include "kernel/actions/tqkactionmessages.h"

#include "kernel/errors/tqkmessages.h"

namespace {

// Maps message ids to fixed texts and turns plain text into VBScript source. The table is indexed
// directly by the TQKActionMessage values, so its order must follow the enum, and slot 0 stays
// null because the ids start at 1. The overload with arguments goes through the plain lookup, so
// an unknown id yields an empty format instead of a read outside the table.
const char* const kTexts[] = {
    nullptr,
    "Problem encountered during Script Interpretation for Subject Field",
    "Problem encountered during Script Interpretation for Body Field",
    "Problem encountered during Script Interpretation for To Field",
    "Problem encountered during Script Interpretation for bcc Field",
    "Problem encountered during Script Interpretation for cc Field",
    "Problem encountered during Mail Delivery",
    "Problem encountered during VB Script Engine Initialization",
    "Problem encountered during VB Script Variable Initialization",
    "Problem encountered during VB Script Evaluation",
    "Problem encountered during VB Script Variable Retrieval",
    "Mail delivered to: %s",
    "Error encountered on this Action: %s",
    "Applying Action: %s",
    "Syntax Error in Search Condition",
    "Problem encountered during Script Interpretation for File Attachment Path Field",
    "Problem encountered during Script Interpretation for File Attachment Name Field",
    "Problem encountered during File Attachment",
    "Problem encountered during Stored Procedure Execution: %s",
};

}  // namespace

std::string TQKActionText(unsigned id) {
  // The table has 19 slots, so ids 1 to 18 pass. Id 0 is turned away as well, because a
  // std::string cannot be built from its null entry.
  if (id == 0 || id >= sizeof kTexts / sizeof kTexts[0]) return "";
  return kTexts[id];
}

std::string TQKActionText(unsigned id, const std::vector<std::string>& args) {
  return TQKFormat(TQKActionText(id), args);
}

std::string TQKScriptLiteral(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\"\""; break;
      // Closes the literal, joins the constant and opens a new literal: a, carriage return, b
      // becomes "a" & vbCr & "b".
      case '\r': out += "\" & vbCr & \""; break;
      case '\n': out += "\" & vbLf & \""; break;
      default: out += c; break;
    }
  }
  out += '"';
  return out;
}
