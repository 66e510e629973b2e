// Diagnostics reading and the driver's message table.
#include "drivers/odbc/odbcerror.h"

#include <cstring>

// Turns ODBC diagnostic records into one text, blanks a secret in such a text, and fills in the
// driver's own numbered messages. The functions share no state; a caller reads the records first
// and redacts the result before storing it.
TQOdbcDiagnostics ReadDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle, bool acceptInfo) {
  TQOdbcDiagnostics out;
  if (!handle) return out;
  for (SQLSMALLINT rec = 1;; ++rec) {
    SQLCHAR state[6] = {0};
    SQLCHAR message[512] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRec(handleType, handle, rec, state, &native, message, sizeof message, &length);
    // Ends at SQL_NO_DATA after the last record; without acceptInfo, a record cut to the buffer
    // ends the reading too.
    if (rc != SQL_SUCCESS && !(acceptInfo && rc == SQL_SUCCESS_WITH_INFO)) break;
    if (rec == 1) out.native = native;
    out.text += reinterpret_cast<const char*>(message);
  }
  return out;
}

std::string RedactSecret(std::string text, const std::string& secret) {
  // An empty secret would be found at every position.
  if (secret.empty()) return text;
  // Searching resumes behind the three stars, so a secret of "*" turns "a*b" into "a***b" and does
  // not match its own replacement.
  for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
    text.replace(at, secret.size(), "***");
  }
  return text;
}

const char* OdbcMessageText(int id) {
  switch (id) {
    case 1: return "Unable to allocate a Statement Handle";
    case 2: return "Result Set is still pending";
    case 3: return "Error on this Stored Procedure : %s";
    case 5: return "Function Sequence error";
    case 35: return "Invalid Data Type for Parameter Marker %d";
    case 36: return "Invalid SQL Data Type for Parameter Marker %d";
    case 37: return "\"Invalid Statement handle\"";
    case 38: return "Column %s is not found in table %s. ";
    case 39:
      return "\"Parameter value was returned out of sequence by driver.  This is not supported. "
             "Unable to set long data value in %s .\"";
    case 40: return "No columns specified for select statement";
    default: return "";
  }
}

std::string FormatOdbcMessage(int id, std::initializer_list<std::string> args) {
  std::string stored = OdbcMessageText(id);
  std::string out;
  auto next = args.begin();
  for (std::size_t i = 0; i < stored.size(); ++i) {
    // Message 35 with the argument "4" ends in "Marker 4". Inserted text is not scanned again.
    if (stored[i] == '%' && i + 1 < stored.size() && (stored[i + 1] == 's' || stored[i + 1] == 'd') &&
        next != args.end()) {
      out += *next++;
      ++i;
    } else {
      out += stored[i];
    }
  }
  return out;
}
