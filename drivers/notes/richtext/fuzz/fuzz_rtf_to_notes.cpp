// Fuzz target: RTF text into a note through SetRTFData.
#include <cstring>

#include "drivers/notes/richtext/fuzz/fuzz_notes_env.h"
#include "drivers/notes/richtext/nsfrtf.h"

namespace {
struct Input {
  const uint8_t* data;
  size_t size, at;
};
// Hands out the next piece of the input, at most the wanted length. Since at never passes size,
// the subtraction cannot wrap; once the input is used up, 0 bytes are delivered, which marks the
// end.
RTFWORD Feed(char* buf, RTFWORD wanted, RTFWORD* delivered, void* ctx) {
  auto* in = static_cast<Input*>(ctx);
  size_t n = in->size - in->at < wanted ? in->size - in->at : wanted;
  std::memcpy(buf, in->data + in->at, n);
  in->at += n;
  *delivered = RTFWORD(n);
  return 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tqnotes::DBHANDLE db = rtffuzz::FuzzDatabase();
  tqnotes::NOTEHANDLE note = 0;
  if (tqnotes::NSFNoteCreate(db, &note)) return 0;
  Input in{data, size, 0};
  SetRTFData(note, "Body", 4, Feed, &in, nullptr);
  tqnotes::NSFNoteClose(note);
  return 0;
}
