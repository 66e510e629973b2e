// Form and view designs as a database file holds them: any bytes read as a
// view's $ViewFormat or $Collation, and as the CD records of a form's $Body
// that compute with form walks (field records, their formulas and keyword
// lists) against a document.
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz/notes_fuzz_env.h"
#include "platform/notes/view.h"

namespace {
using namespace tqnotes;
WORD Next(const BYTE*, WORD, STATUS, const char*, WORD, void*) { return 0; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  DBHANDLE db = notesfuzz::Database();
  if (size < 1 || size > 16384) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0: {
      core::ViewFormat format;
      core::ParseViewFormat(bytes, &format);
      break;
    }
    case 1: {
      std::vector<core::CollationKey> keys;
      core::ParseCollation(bytes, &keys);
      break;
    }
    case 2: {
      NOTEHANDLE form = 0, doc = 0;
      if (NSFNoteCreate(db, &form) || NSFNoteCreate(db, &doc)) abort();
      WORD formClass = NOTE_CLASS_FORM;
      NSFNoteSetInfo(form, _NOTE_CLASS, &formClass);
      NSFItemAppend(form, 0, "$Body", 5, TYPE_COMPOSITE, bytes.data(), DWORD(bytes.size()));
      NSFItemSetText(doc, "Form", "Fuzz", 4);
      NSFItemSetText(doc, "Subject", "text", 4);
      NSFNoteComputeWithForm(doc, form, CWF_CONTINUE_ON_ERROR, Next, nullptr);
      NSFNoteClose(doc);
      NSFNoteClose(form);
      break;
    }
  }
  return 0;
}
