// The driver's string table and the composition of its error messages.
#include "drivers/notes/nsferror.h"

#include <cstdarg>
#include <cstdio>

#include "foundation/ctqutils/tqresult.h"
#include "foundation/dilcore/tqdilobject.h"
#include "foundation/dilcore/tqsession.h"
#include "platform/notes/lmbcs.h"
#include "platform/notes/lnnotes.h"
#include "platform/notes/notesapi.h"

namespace nsfdil {

// Composes the driver's error messages from status codes, string ids and extra text.
// RecordNotesError and RecordCoreError build the text, store it on the object they are given and
// put the codes on the session that object finds. The lookup functions supply the fixed wording,
// and Format prepares details that callers pass as the extra text. Both recorders accept a null
// object and then just return the text.
const char* DriverString(int id) {
  switch (id) {
    case kRtfMemory: return "Unable to allocate memory for RTF field";
    case kFormDesign: return "Form design element cannot be retrieved";
    case kViewDesign: return "View design element cannot be retrieved";
    case kBadFieldName:
      return "Field name must begin with a letter or a symbol _ or $. The rest of the name may consist of letters, "
             "digits, symbol  _ and $ and .";
    case kWriteToView: return "Cannot insert or update to a View";
    case kFieldNotInForm: return "Specified field  not found in form design";
    default: return "";
  }
}

const char* KindName(long kind) {
  static const char* const names[] = {"Number",   "Time", "Rich Text", "Authors", "Readers",
                                      "Names",    "KeyWords", "Text",  "Section"};
  // Kinds count from 1, so kind 1 reads names[0], "Number", and kind 9 reads names[8], "Section".
  // 0 and 10 give "Unknown" without touching the array.
  return kind >= 1 && kind <= 9 ? names[kind - 1] : "Unknown";
}

const char* CTypeName(short cType) {
  switch (cType) {
    case 1: return "Character";
    case 2: return "Numeric";
    case 4: return "Long";
    case 5: return "Short";
    case 7: return "Float";
    case 8: return "Double";
    case 9: case 10: case 11: return "DateTime or Timestamp";
    case -7: return "Bit";
    case -2: return "Binary";
    default: return "Unknown";
  }
}

std::string Format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list copy;
  va_copy(copy, ap);
  // The first pass only measures, and it uses up copy, so ap is still fresh for the second pass. A
  // negative result, an encoding error, ends as an empty string.
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string out(n > 0 ? size_t(n) : 0, '\0');
  // The extra byte lets vsnprintf put its terminator where the string already keeps its own null.
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, ap);
  va_end(ap);
  return out;
}

std::string RecordNotesError(CTQDILObject* where, const char* tag, std::uint32_t status, int stringId,
                             const std::string& extra) {
  std::string text;
  CTQSession* session = where ? where->FindSession() : nullptr;
  if (status != 0) {
    char message[512] = {0};
    tqnotes::LNGetErrorMessage(status, message, sizeof message);
    text = std::string("[Lotus Notes, ") + tag + "][Lotus Notes] " + message;
    if (session) session->SetNativeErrorCode(TQLong(status));
  }
  if (stringId != kNoString) {
    if (!text.empty()) text += ";";
    else if (session) session->SetNativeErrorCode(TQ_DRIVER_MARKER);
    text += std::string("[Lotus Notes, ") + tag + "] " + DriverString(stringId);
  }
  if (!extra.empty()) {
    if (!text.empty()) text += ";";
    text += extra;
  }
  if (where) where->SetNativeErrorText(text);
  if (session) session->SetDILErrorCode(TQ_DRIVER_MARKER);
  return text;
}

std::string RecordCoreError(CTQDILObject* where, const char* tag, std::uint16_t status, const std::string& extra) {
  // Clears the top two bits, so 0x4123 becomes 0x0123; the string lookup and the session's native
  // code both use this value.
  std::uint16_t masked = std::uint16_t(status & 0x3FFF);
  char lmbcs[1024] = {0};
  tqnotes::WORD n = tqnotes::OSLoadString(0, masked, lmbcs, sizeof lmbcs - 1);
  // The length is clamped to the buffer before the LMBCS text is converted to UTF-8.
  std::string text = std::string("[Lotus Notes, ") + tag + "][Lotus Notes] " +
                     tqnotes::LmbcsToUtf8(std::string(lmbcs, n < sizeof lmbcs ? n : sizeof lmbcs - 1));
  if (!extra.empty()) text += ". " + extra;
  if (where) {
    where->SetNativeErrorText(text);
    if (CTQSession* session = where->FindSession()) session->SetNativeErrorCode(masked);
  }
  return text;
}

}  // namespace nsfdil
