// Reading the driver's registry values.
#include "drivers/notes/nsfoptions.h"

#include "platform/registry/registry.h"

namespace nsfdil {

namespace {
// Succeeds only for a REG_DWORD of exactly the size of value. out is written on success alone, so
// a missing or mistyped entry leaves the caller's variable as it was.
bool ReadNumber(HKEY key, const char* name, DWORD& out) {
  DWORD type = 0, value = 0, size = sizeof value;
  if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) != ERROR_SUCCESS)
    return false;
  if (type != REG_DWORD || size != sizeof value) return false;
  out = value;
  return true;
}
}  // namespace

unsigned long ReadNotesFieldLength() {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kNotesOptionsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return kDefaultFieldLength;
  DWORD value = 0;
  bool ok = ReadNumber(key, "NotesFieldLength", value);
  // Closed before the result is chosen, so a good read and a failed one both release the key.
  RegCloseKey(key);
  return ok && value > 0 ? value : kDefaultFieldLength;
}

ComputeOptions ReadComputeOptions() {
  ComputeOptions options;
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kNotesOptionsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return options;
  DWORD value = 0;
  // Each option keeps its default unless its own read succeeds, so one absent entry does not
  // disturb the other.
  if (ReadNumber(key, "NotesComputeWithForm", value)) options.computeWithForm = value != 0;
  value = 0;
  if (ReadNumber(key, "NotesComputeWithFormIgnoreErrors", value)) options.ignoreErrors = value != 0;
  RegCloseKey(key);
  return options;
}

}  // namespace nsfdil
