// The Notes formula language: any text through compile, decompile (both
// modes) and evaluation against a note with items of every kind; and any
// bytes read as a compiled formula (what a database file holds in $Formula,
// field records and view columns) through decompile and evaluation. A
// formula that compiles decompiles to exactly its source.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/notes_fuzz_env.h"

namespace {

using namespace tqnotes;

NOTEHANDLE SampleNote() {
  static NOTEHANDLE note = [] {
    NOTEHANDLE n = 0;
    if (NSFNoteCreate(notesfuzz::Database(), &n)) abort();
    NSFItemSetText(n, "Form", "Order", 5);
    NSFItemSetText(n, "Customer", "Acme, Inc.", 10);
    NUMBER amount = 750.5;
    NSFItemSetNumber(n, "Amount", &amount);
    TIMEDATE t;
    OSCurrentTIMEDATE(&t);
    NSFItemSetTime(n, "Due", &t);
    NSFItemAppendTextList(n, "Tags", "a", 1, FALSE);
    NSFItemAppendTextList(n, "Tags", "b", 1, FALSE);
    return n;
  }();
  return note;
}

void Run(const void* compiled) {
  DHANDLE text = 0;
  WORD len = 0;
  for (BOOL selection : {FALSE, TRUE})
    if (NSFFormulaDecompile(compiled, selection, &text, &len) == NOERROR) OSMemFree(text);
  HCOMPUTE hc = 0;
  if (NSFComputeStart(0, compiled, &hc)) return;
  DHANDLE result = 0;
  BOOL matches = FALSE, shouldDelete = FALSE, modified = FALSE;
  if (NSFComputeEvaluate(hc, SampleNote(), &result, &len, &matches, &shouldDelete, &modified) == NOERROR)
    OSMemFree(result);
  NSFComputeStop(hc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  notesfuzz::Database();
  if (size < 1 || size > 4096) return 0;
  const char* body = reinterpret_cast<const char*>(data + 1);
  WORD bodyLen = WORD(size - 1);
  if (data[0] & 1) {
    // Compiled bytes: a reader trusts the buffer to be as long as the total
    // the header gives (at most 65,535), so the bytes sit in one that is.
    std::vector<char> compiled(65536 + 16, 0);
    std::memcpy(compiled.data(), body, bodyLen);
    Run(compiled.data());
    return 0;
  }
  FORMULAHANDLE f = 0;
  WORD flen = 0, line = 0, col = 0, offset = 0, errLen = 0;
  STATUS err = 0;
  STATUS s = NSFFormulaCompile(nullptr, 0, body, bodyLen, &f, &flen, &err, &line, &col, &offset, &errLen);
  if (s) {
    if (err != s || offset > bodyLen) __builtin_trap();
    return 0;
  }
  const void* compiled = OSLockObject(f);
  DHANDLE text = 0;
  WORD len = 0;
  BOOL selection = (data[0] & 2) != 0;
  if (NSFFormulaDecompile(compiled, selection, &text, &len) == NOERROR) {
    const char* back = static_cast<const char*>(OSLockObject(text));
    if (len != bodyLen || std::memcmp(back, body, len) != 0) __builtin_trap();
    OSUnlockObject(text);
    OSMemFree(text);
  }
  Run(compiled);
  OSUnlockObject(f);
  OSMemFree(f);
  return 0;
}
