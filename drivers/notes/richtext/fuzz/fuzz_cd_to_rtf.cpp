// Fuzz target: CD records as a rich-text item turned into RTF by GetRTFData.
#include <string>

#include "drivers/notes/richtext/fuzz/fuzz_notes_env.h"
#include "drivers/notes/richtext/nsfrtf.h"

namespace {
// Accepts each piece in full by reporting its whole length; a smaller count would make the writer
// treat the output as refused and end the conversion early.
RTFWORD Discard(const char*, RTFWORD len, RTFWORD* accepted, void*) {
  *accepted = len;
  return 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tqnotes::DBHANDLE db = rtffuzz::FuzzDatabase();
  if (size > 60000) return 0;
  tqnotes::NOTEHANDLE note = 0;
  if (tqnotes::NSFNoteCreate(db, &note)) return 0;
  tqnotes::NSFItemAppend(note, 0, "Body", 4, tqnotes::TYPE_COMPOSITE, data, tqnotes::DWORD(size));
  // FuzzDatabase() must have run by now, since it sets the TQ_HOME read here; the path is built
  // once and kept for later inputs.
  static std::string dir = std::string(getenv("TQ_HOME")) + "/extract";
  GetRTFData(note, "Body", 4, Discard, dir.c_str(), nullptr, nullptr, nullptr, nullptr);
  tqnotes::NSFNoteClose(note);
  return 0;
}
