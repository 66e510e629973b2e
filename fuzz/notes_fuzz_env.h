// The Notes runtime of the layer's fuzz targets: in-memory databases under a
// private TQ_HOME, the zone pinned to UTC, initialised once per process, and
// one database whose notes the targets make and throw away (saves are
// refused, so it never grows).
#pragma once
#include <stdlib.h>

#include "platform/notes/fixtures.h"
#include "platform/notes/notesapi.h"
#include "platform/notes/testing.h"

namespace notesfuzz {

inline tqnotes::DBHANDLE Database() {
  static tqnotes::DBHANDLE db = [] {
    char home[] = "/tmp/notesfuzzXXXXXX";
    if (!mkdtemp(home)) abort();
    setenv("TQ_HOME", home, 1);
    tqnotes::test::UseMemoryBackend(true);
    tqnotes::test::SetTimeZone("UTC", false);
    if (tqnotes::NotesInit()) abort();
    tqnotes::DBHANDLE made = tqnotes::fx::Database("fuzz.nsf");
    if (!made) abort();
    tqnotes::test::FailCall("NSFNoteUpdate", 1, tqnotes::ERR_INJECTED);
    return made;
  }();
  return db;
}

}  // namespace notesfuzz
