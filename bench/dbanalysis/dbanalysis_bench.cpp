// Database analysis throughput: a server of N databases (1,000 documents,
// two forms, two views and an agent each) analysed whole into the
// statistics table, usage from the server's log included; beside it the
// Notes layer alone opening each database and reading its design
// collection (the limit here). Prints databases per second of both and the
// ratio of their times (the goal: at most 2).
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "migration/analysis/dbanalyzer.h"
#include "platform/notes/fixtures.h"
#include "platform/notes/note_batch.h"
#include "platform/notes/notesapi.h"
#include "platform/ui/scripteduiservices.h"

using Clock = std::chrono::steady_clock;
using namespace tqnotes;

namespace {

// The same name is the "Srv1!!" prefix of the paths opened, the owner of the usage log, the
// directory under notes/servers that the copies go to and the server the analyzer is pointed at,
// so these have to stay in step.
constexpr const char* kServer = "Srv1";

double Seconds(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

fx::FormField Field(const char* name, WORD type, WORD flags, const char* dv = "") {
  fx::FormField f;
  f.name = name;
  f.type = type;
  f.flags = flags;
  f.defaultFormula = dv;
  return f;
}
fx::Column Column(const char* item, WORD flags = 0) {
  fx::Column c;
  c.itemName = c.title = item;
  c.flags = flags;
  return c;
}

// The first database: its design and its documents, saved in batches.
bool BuildTemplate(const std::string& path, int documents) {
  // The design comes first, then the documents. A failure to open, create or save gives false,
  // which ends the run in main.
  DBHANDLE db = fx::Database(path, "Orders");
  if (!db) return false;
  fx::Form(db, "Order",
           {Field("Customer", 8, 2), Field("Amount", 0x0300, 2, "0"), Field("Due", 0x0400, 2), Field("Owner", 4, 2),
            Field("Status", 8, 2, "\"Open\""), Field("Notes", 1, 2), Field("Total", 0x0300, 0), Field("Code", 8, 0x1000)});
  fx::Form(db, "Customer", {Field("Name", 8, 2), Field("City", 8, 2), Field("Readers", 5, 2)});
  fx::View(db, "Orders", "Form = \"Order\"",
           {Column("Customer", 1), Column("Amount"), Column("Due"), Column("Status"), Column("Code", 8)},
           {{"Customer"}});
  fx::View(db, "Customers", "Form = \"Customer\"", {Column("Name", 1), Column("City")}, {{"Name"}});
  NOTEHANDLE agent = 0;
  NSFNoteCreate(db, &agent);
  // NSFNoteSetInfo takes the address of the value, so the class has to sit in a variable of its
  // own.
  WORD cls = NOTE_CLASS_FILTER;
  NSFNoteSetInfo(agent, _NOTE_CLASS, &cls);
  NSFItemSetText(agent, "$TITLE", "Archive", 7);
  NSFItemSetText(agent, "$Flags", "L", 1);
  NSFNoteUpdate(agent, 0);
  NSFNoteClose(agent);
  // Notes stay open while they wait here, since the batch update works on handles; they are closed
  // once it has returned. A batch goes out at 500 notes or at the last document, so 1,200
  // documents are written at k = 499, 999 and 1199. With no documents the loop never runs and
  // nothing is left over.
  std::vector<NOTEHANDLE> batch;
  for (int k = 0; k < documents; ++k) {
    NOTEHANDLE note = 0;
    if (NSFNoteCreate(db, &note) != NOERROR) return false;
    std::string customer = "Customer " + std::to_string(k % 97), form = "Order";
    NUMBER amount = k * 1.5;
    NSFItemSetText(note, "Form", form.c_str(), WORD(form.size()));
    NSFItemSetText(note, "Customer", customer.c_str(), WORD(customer.size()));
    NSFItemSetNumber(note, "Amount", &amount);
    batch.push_back(note);
    if (batch.size() == 500 || k + 1 == documents) {
      if (NSFNoteUpdateBatch(batch.data(), DWORD(batch.size())) != NOERROR) return false;
      for (NOTEHANDLE h : batch) NSFNoteClose(h);
      batch.clear();
    }
  }
  // Closed before returning because main goes on to copy this database's file.
  NSFDbClose(db);
  return true;
}

// The Notes layer alone: open each database and read its whole design collection.
double OpenAndReadDesign(const std::vector<std::string>& paths) {
  // Gives the seconds taken, or -1 as soon as a call fails. A steady clock never yields a negative
  // time, so the caller can test for less than zero.
  auto t = Clock::now();
  for (const auto& p : paths) {
    std::string full = std::string(kServer) + "!!" + p;
    DBHANDLE db = 0;
    if (NSFDbOpen(full.c_str(), &db) != NOERROR) return -1;
    HCOLLECTION coll = 0;
    // NOTE_ID_SPECIAL with the design class stands in for a view's note ID and selects the design
    // collection.
    if (NIFOpenCollection(db, db, NOTE_ID_SPECIAL | NOTE_CLASS_DESIGN, 0, 0, &coll, nullptr, nullptr, nullptr,
                          nullptr) != NOERROR)
      return -1;
    // A zeroed position lies before the first entry, so skipping one entry lands on the first.
    // NIFReadEntries moves pos along, and the same skip of one continues after the last entry read
    // when SIGNAL_MORE_TO_DO asks for another pass.
    COLLECTIONPOSITION pos{};
    WORD signal = 0;
    do {
      DHANDLE buf = 0;
      WORD len = 0;
      DWORD skipped = 0, returned = 0;
      if (NIFReadEntries(coll, &pos, NAVIGATE_NEXT, 1, NAVIGATE_NEXT, 0xFFFFFFFF,
                         READ_MASK_NOTEID | READ_MASK_NOTECLASS, &buf, &len, &skipped, &returned, &signal) != NOERROR)
        return -1;
      // The caller owns the returned buffer. The entries are fetched but not looked into, so the
      // time is that of the Notes layer alone.
      if (buf) OSMemFree(buf);
    } while (signal & SIGNAL_MORE_TO_DO);
    NIFCloseCollection(coll);
    NSFDbClose(db);
  }
  return Seconds(t);
}

}  // namespace

int main(int argc, char** argv) {
  int databases = 200, documents = 1000, rounds = 3;
  for (int i = 1; i + 1 < argc; ++i) {
    if (!std::strcmp(argv[i], "--databases")) databases = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--documents")) documents = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--rounds")) rounds = std::atoi(argv[i + 1]);
  }
  // atoi turns a word that is no number into 0, which is refused here for databases and rounds.
  // Both must be positive: paths[0] is the template, and without a round the best times would keep
  // their starting values. Zero documents are allowed.
  if (databases <= 0 || documents < 0 || rounds <= 0) return 2;
  // A state directory of its own, with private ODBC ini files, removed at the end.
  char home[] = "/tmp/bench-dbanalysis-XXXXXX";
  // mkdtemp writes the final name over the X's, hence a writable array.
  if (!mkdtemp(home)) return 1;
  // These variables are set before NotesInit and the first ODBC use, so that both see the private
  // directory.
  setenv("TQ_HOME", home, 1);
  std::string odbc = std::string(home) + "/odbc";
  std::filesystem::create_directories(odbc);
  setenv("ODBCSYSINI", odbc.c_str(), 1);
  setenv("ODBCINI", (odbc + "/odbc.ini").c_str(), 1);
  if (NotesInit() != NOERROR) return 1;
  tqui::InstallUi(std::make_unique<tqui::ScriptedUiServices>());

  // One database built, the others copies of its file: the build stays cheap.
  auto build = Clock::now();
  std::vector<fx::Usage> usage;
  std::vector<std::string> paths;
  for (int i = 0; i < databases; ++i) {
    char name[32];
    // The name is at most 21 characters even for a ten-digit number, so it fits. Past 999 the
    // number just grows wider and names stay distinct.
    std::snprintf(name, sizeof name, "apps/db%03d.nsf", i);
    paths.push_back(name);
    usage.push_back({name, double(i % 7), double(i % 11), 1, double(i % 50), double(i % 13), 2});
  }
  if (fx::UsageLog(kServer, usage) != NOERROR || fx::UsageDatabase() != NOERROR ||
      !BuildTemplate(std::string(kServer) + "!!" + paths[0], documents)) {
    std::fprintf(stderr, "bench_dbanalysis: the fixture was not built\n");
    return 1;
  }
  std::string dir = std::string(home) + "/notes/servers/" + kServer + "/";
  // Copying starts at 1 because paths[0] is the template itself. copy_file throws if a copy fails
  // or its target exists.
  for (int i = 1; i < databases; ++i) std::filesystem::copy_file(dir + paths[0], dir + paths[i]);
  double buildSeconds = Seconds(build);

  double bestPeer = 1e9, bestRun = 1e9;
  size_t rows = 0;
  for (int r = 0; r < rounds; ++r) {
    double peer = OpenAndReadDesign(paths);
    if (peer < 0) {
      std::fprintf(stderr, "bench_dbanalysis: the design collection was not read\n");
      return 1;
    }
    bestPeer = std::min(bestPeer, peer);
    dbanalysis::AnalysisOptions options;
    options.server = kServer;
    // A new analyzer per round, constructed before the clock starts, so the time covers
    // RunAnalysis alone. rows keeps the count of the last round.
    dbanalysis::CNotesDBAnalyzer analyzer(nullptr, options);
    auto t = Clock::now();
    analyzer.RunAnalysis();
    bestRun = std::min(bestRun, Seconds(t));
    rows = analyzer.Rows().size();
  }
  std::printf("server of %d databases of %d documents (built in %.1f s), %zu rows written\n", databases, documents,
              buildSeconds, rows);
  std::printf("%-44s %8.1f databases/s (%.3f s)\n", "Notes layer: open + read design collection", databases / bestPeer,
              bestPeer);
  // The ratio is analysis time over peer time: with 200 databases, 0.5 s for the peer and 0.8 s
  // for the analysis print 400 and 250 databases/s and a ratio of 1.60. The ratio does not affect
  // the exit status; the row count does, 201 rows being expected for 200 databases.
  std::printf("%-44s %8.1f databases/s (%.3f s)   ratio %.2f\n", "analysis into TQNotesDBStats", databases / bestRun,
              bestRun, bestRun / bestPeer);
  std::filesystem::remove_all(home);
  // Every database and the server's log give a row.
  return rows == size_t(databases) + 1 ? 0 : 1;
}
