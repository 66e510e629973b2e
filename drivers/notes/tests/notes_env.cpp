// The shared set-up of the Notes driver's tests.
#include "platform/notes/notesapi.h"

#include "drivers/notes/tests/notes_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "drivers/notes/nsfoptions.h"
#include "foundation/ctqutils/tqresult.h"
#include "platform/registry/registry.h"
#include "testsupport/tq_test_env.h"

namespace nsftest {

// Prepares the process and hands out the objects a test works with. FreshDatabase and the Open
// constructor both call EnsureSetUp first, so a test may start with either; a static flag makes
// later calls return at once. Bound then supplies the buffers that fields read from or write to.
// TQ_BUILD_DIR must be set, because the path of the driver library is built from it.
void EnsureSetUp() {
  static bool done = false;
  if (done) return;
  // Set ahead of the work, so a set-up that fails is not tried again by the next test.
  done = true;
  std::ofstream inst(tqtest::HomePath("odbc/odbcinst.ini"), std::ios::app);
  std::string lib = std::string(getenv("TQ_BUILD_DIR")) + "/lib/libtqnsqln4.so";
  inst << "\n[TQ Lotus Notes Driver]\nDescription=Notes databases as SQL tables\nDriver=" << lib << "\nSetup=" << lib
       << "\n";
  inst.close();
  tqtest::AddDataSource("TQ Lotus Notes", "TQ Lotus Notes Driver", {});
  ASSERT_EQ(tqnotes::NotesInit(), tqnotes::NOERROR);
}

void FreshDatabase(const std::string& path, void (*fill)(tqnotes::DBHANDLE db)) {
  EnsureSetUp();
  tqnotes::DBHANDLE db = tqnotes::fx::Database(path, path);
  ASSERT_NE(db, 0u);
  if (fill) fill(db);
  tqnotes::NSFDbClose(db);
}

Open::Open(const std::string& path) {
  EnsureSetUp();
  session = std::make_unique<CTQSessionNotes>(TQ_CONN_NOTES, "test", "", "");
  EXPECT_EQ(session->Open(), TQ_SUCCESS);
  db = std::make_unique<CTQDatabaseNotes>(session.get(), "", "", path.c_str());
  EXPECT_EQ(db->Open(), TQ_SUCCESS) << session->GetNativeErrorText();
}

Open::~Open() {
  // The database was built on the raw session pointer, so it goes first.
  db.reset();
  session.reset();
}

CTQTableNotes* Open::Table(const std::string& name) {
  CTQTable* t = nullptr;
  db->GetTableDef(name.c_str(), t);
  return dynamic_cast<CTQTableNotes*>(t);
}

void SetOption(const char* name, long value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, nsfdil::kNotesOptionsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                           nullptr),
            ERROR_SUCCESS);
  if (value < 0) {
    RegDeleteValue(key, name);
  } else {
    DWORD v = DWORD(value);
    RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
  }
  RegCloseKey(key);
}

// The field gets the addresses of buffer and indicator, so the object must stay where it is and
// buffer must not grow.
Bound::Bound(CTQTable* table, const std::string& name, short cType, short sqlType, TQInOut inOut, size_t size)
    : buffer(size, '\0') {
  tagTQFieldInfo info;
  info.name = name;
  info.cType = cType;
  info.sqlType = sqlType;
  info.inOut = inOut;
  info.bufferLength = TQLong(size);
  info.value = buffer.data();
  info.indicator = &indicator;
  field = std::make_unique<CTQField>(table, info);
}

void Bound::SetText(const std::string& text) {
  std::memset(buffer.data(), 0, buffer.size());
  // One byte stays free for the closing zero, so the buffer needs at least one byte. The indicator
  // still gets the full length: 300 characters in 256 bytes store 255 and report 300.
  std::memcpy(buffer.data(), text.data(), std::min(text.size(), buffer.size() - 1));
  indicator = TQLen(text.size());
}

void Bound::SetNull() { indicator = TQ_NULL_DATA; }

std::string Bound::Text() const {
  // c_str() ends the text at the first zero byte, whatever the indicator says.
  if (indicator == TQ_NULL_DATA) return "<null>";
  return std::string(buffer.c_str());
}

}  // namespace nsftest
