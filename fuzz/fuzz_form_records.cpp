// Form designs as a database file holds them: any bytes read as the CD
// records of a form's $Body by the form conversion's reader, then laid out
// and written as the Visual Basic main form (in memory).
#include <cstdint>
#include <string>

#include "migration/formconv/formreader.h"
#include "migration/formconv/vbwriter.h"
#include "platform/notes/notesapi.h"

namespace {
using namespace tqnotes;
STATUS OnRecord(const BYTE* record, WORD signature, DWORD length, void* ctx) {
  auto* c = static_cast<std::pair<formgen::FormBodyParser*, formgen::CTQFormGen*>*>(ctx);
  return c->first->OnFormRecord(record, signature, length, c->second);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 16384) return 0;
  // A copy of exactly the input's size, so a read past it is caught.
  std::string bytes(reinterpret_cast<const char*>(data), size);
  formgen::FormBodyParser parser;
  formgen::CTQFormGen gen;
  std::pair<formgen::FormBodyParser*, formgen::CTQFormGen*> ctx{&parser, &gen};
  EnumCompositeRecords(reinterpret_cast<const BYTE*>(bytes.data()), DWORD(bytes.size()), OnRecord, &ctx);
  gen.SetStringUuid("00000000-0000-4000-8000-000000000000");
  formgen::CTQVBCodeNFrms code(&gen);
  std::string text = code.MainFormText(size % 2 == 1);
  return text.empty() ? -1 : 0;
}
