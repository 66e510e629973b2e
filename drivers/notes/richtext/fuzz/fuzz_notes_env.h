// The Notes runtime of the converter's fuzz targets: in-memory databases
// under a private TQ_HOME, initialised once per process.
#pragma once
#include <stdlib.h>

#include <string>

#include "platform/notes/fixtures.h"
#include "platform/notes/notesapi.h"
#include "platform/notes/testing.h"

namespace rtffuzz {

inline tqnotes::DBHANDLE FuzzDatabase() {
  static tqnotes::DBHANDLE db = [] {
    char home[] = "/tmp/nsrfuzzXXXXXX";
    if (!mkdtemp(home)) abort();
    setenv("TQ_HOME", home, 1);
    tqnotes::test::UseMemoryBackend(true);
    if (tqnotes::NotesInit()) abort();
    // Conversions stop short of saving, so the database does not grow.
    tqnotes::test::FailCall("NSFNoteUpdate", 1, tqnotes::ERR_INJECTED);
    return tqnotes::fx::Database("fuzz.nsf");
  }();
  return db;
}

}  // namespace rtffuzz
