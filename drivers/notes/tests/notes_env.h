// Shared set-up of the Notes driver's tests: the Notes ODBC driver registered
// in the private ini files under the data source "TQ Lotus Notes", the Notes
// run time started once, fixture databases, and an open driver session and
// database on one of them.
#pragma once
#include <memory>
#include <string>

#include "drivers/notes/nsfdriver.h"
#include "platform/notes/fixtures.h"

namespace nsftest {

// Once per process.
void EnsureSetUp();

// A fresh database file (replacing one of that name); its handle is closed.
void FreshDatabase(const std::string& path, void (*fill)(tqnotes::DBHANDLE db));

// A driver session and an open database on path.
struct Open {
  explicit Open(const std::string& path);
  ~Open();
  CTQTableNotes* Table(const std::string& name);
  std::unique_ptr<CTQSessionNotes> session;
  std::unique_ptr<CTQDatabaseNotes> db;
};

// Sets or removes (value < 0) a NotesOptions registry number.
void SetOption(const char* name, long value);

// A field description bound to a caller buffer owned by the Bound object.
struct Bound {
  Bound(CTQTable* table, const std::string& name, short cType, short sqlType, TQInOut inOut, size_t size = 256);
  void SetText(const std::string& text);
  void SetNull();
  std::string Text() const;
  TQLen Indicator() const { return indicator; }
  std::unique_ptr<CTQField> field;
  std::string buffer;
  TQLen indicator = 0;
};

}  // namespace nsftest
