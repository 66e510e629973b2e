// Test helper: converts a mail file into a mailbox and kills its own process
// while the nth message is being written (before it is saved), as a power
// cut or an operator's kill would end a conversion half way.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "migration/mailboxporter/exwriter.h"
#include "migration/mailboxporter/tqmbox.h"
#include "platform/host/host.h"
#include "platform/notes/notesapi.h"
#include "platform/notes/testing.h"

namespace {
int g_killAt = 0, g_seen = 0;
void BeforeSave(mboxporter::CTQMessage*) {
  if (++g_seen == g_killAt) ::raise(SIGKILL);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: mailboxporter_killrun MAILFILE SERVERDN MAILBOXDN N\n");
    return 2;
  }
  setenv("TZ", "America/New_York", 1);
  tzset();
  tqnotes::test::SetTimeZone("America/New_York", true);
  if (tqnotes::NotesInit() != 0) return 3;
  std::string work = tqhost::StatePath("work/killrun");
  std::filesystem::create_directories(work);
  if (chdir(work.c_str()) != 0) return 4;
  g_killAt = std::atoi(argv[4]);
  mboxporter::SetBeforeSaveHook(BeforeSave);
  mboxporter::CTQMBox box("", argv[1], "Office", "", argv[2], argv[3], nullptr, nullptr);
  long n = box.ConvertNotes2Exchange();
  std::printf("converted %ld\n", n);
  return 0;
}
