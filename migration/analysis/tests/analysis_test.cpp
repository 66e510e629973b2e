// The database analysis: feature classification of CD records and design
// notes, the counts, percentages and complexity of a database, usage from a
// database's own activity and from a server's log, priorities, and the
// statistics table written through ODBC and read back with sqlite3.
#include <gtest/gtest.h>

#include <QApplication>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "migration/analysis/dbanalyzer.h"
#include "migration/analysis/statstable.h"
#include "migration/analysis/tests/design_fixture.h"
#include "platform/host/host.h"
#include "platform/notes/fixtures.h"
#include "platform/notes/testing.h"
#include "platform/ui/scripteduiservices.h"
#include "testsupport/tq_test_env.h"

using namespace dbanalysis;
using namespace tqnotes;
using antest::D;
using antest::Record;
using antest::W;

namespace {

// QApplication keeps references to argc and argv, so they are static and outlive the call. A
// process can have one application object: an existing qApp is used as it is, and one made here is
// never deleted.
void EnsureApplication() {
  static int argc = 1;
  static char name[] = "dbanalysis_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = qApp ? nullptr : new QApplication(argc, argv);
  (void)app;
}

// Gives each test a fresh scripted user interface and the default work estimates. ServerRun
// inherits from it and is a suite of its own, so SetUpTestSuite runs again there;
// EnsureApplication stands that because its static is initialised once.
class Analysis : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    EnsureApplication();
    ASSERT_EQ(NotesInit(), NOERROR);
  }
  void SetUp() override {
    auto services = std::make_unique<tqui::ScriptedUiServices>();
    // The raw pointer is taken before ownership moves to InstallUi. Tests use it to queue answers
    // and read calls, and it must not be used after TearDown.
    ui = services.get();
    tqui::InstallUi(std::move(services));
    // The estimates are shared by the whole process, and the expected hours and costs depend on
    // them, so a change made by one test must not reach the next.
    WorkEstimates() = DefaultWorkEstimates();
  }
  void TearDown() override { tqui::InstallUi(nullptr); }

  // One database analysed alone, as the run does for a single path.
  static CNotesDBStatsRow AnalyseOne(const std::string& path, const AnalysisOptions& options = {}) {
    // Returns a copy, since the rows belong to the analyzer that ends here. Without a row the
    // result is an empty one whose number getters give 0, so an expected 0 alone does not show
    // that a row was made.
    CNotesDBAnalyzer analyzer(nullptr, options);
    analyzer.SetCurrentPath(path);
    analyzer.AnalyseDatabase();
    return analyzer.Rows().empty() ? CNotesDBStatsRow{} : *analyzer.Rows().front();
  }
  static std::string StatsFile() { return StatsDatabaseFile(); }

  tqui::ScriptedUiServices* ui = nullptr;
};

// ---- records of a form's body

struct RecordCase {
  const char* what;
  // Passed to the classifier beside the bytes; its high byte also tells the test how the record's
  // length is stored.
  WORD signature;
  std::string bytes;
  uint32_t gaps, manual, automatic;
  double manualHours;
};

// Runs one record at a time through the classifier with new counters, so a case shows what that
// record adds and nothing else. A new rule needs a row here with its expected gaps, manual and
// automatic counts and manual hours.
TEST_F(Analysis, BodyRecordsAreClassifiedBySignatureAndFields) {
  auto field = antest::FieldRecord;
  // Builds a hotspot from its type, its flags and a zero word. In the cases below, flag 16 goes
  // with formula code and 256 with script code.
  auto hotspot = [](WORD type, DWORD flags) { return Record(0xFFAD, W(type) + D(flags) + W(0)); };
  // The field cases show that flag combinations matter: 0x1000 and 0x2000 alone are gaps, while
  // 0x1002 and 0x3000 convert automatically. One record can also count several times: the field
  // with formula lengths 4, 6 and 2 is one automatic feature plus three manual ones of 0.1, 0.25
  // and 0.1 hours, 0.45 in all.
  const RecordCase cases[] = {
      {"editable text field", 0xFF8A, field(0x0002, 8, 0, 0, 0), 0, 0, 1, 0},
      {"signed field", 0xFF8A, field(0x1000, 8, 0, 0, 0), 1, 0, 0, 0},
      {"sealed field", 0xFF8A, field(0x2000, 8, 0, 0, 0), 1, 0, 0, 0},
      {"signed editable field", 0xFF8A, field(0x1002, 8, 0, 0, 0), 0, 0, 1, 0},
      {"signed and sealed field", 0xFF8A, field(0x3000, 8, 0, 0, 0), 0, 0, 1, 0},
      {"authors field", 0xFF8A, field(0x0002, 4, 0, 0, 0), 1, 0, 0, 0},
      {"readers field", 0xFF8A, field(0x0002, 5, 0, 0, 0), 1, 0, 0, 0},
      {"names field", 0xFF8A, field(0x0002, 6, 0, 0, 0), 1, 0, 0, 0},
      {"section field", 0xFF8A, field(0x0002, 9, 0, 0, 0), 1, 0, 0, 0},
      {"field with three formulas", 0xFF8A, field(0x0002, 8, 4, 6, 2), 0, 3, 1, 0.1 + 0.25 + 0.1},
      {"old field layout", 0xFF84, Record(0xFF84, W(0x0002) + W(8) + std::string(26, '\0')), 0, 0, 1, 0},
      {"formula button hotspot", 0xFFAD, hotspot(1, 16), 1, 1, 0, 0.05},
      {"script hotspot of a plain type", 0xFFAD, hotspot(4, 256), 0, 1, 0, 0.5},
      {"hotspot of type 13 without code", 0xFFAD, hotspot(13, 0), 1, 0, 0, 0},
      {"formula action", 0xFFBE, Record(0xFFBE, W(0) + W(1)), 0, 1, 0, 0.05},
      {"script action", 0xFFBE, Record(0xFFBE, W(0) + W(2)), 0, 1, 0, 0.5},
      {"table", 0x00A3, Record(0xA3, ""), 0, 1, 0, 0.25},
      {"paragraph style", 0x00A6, Record(0xA6, std::string(4, '\0')), 0, 1, 0, 0.01},
      {"bitmap", 0x0095, Record(0x0095, std::string(32, '\0'), true), 0, 1, 0, 0.05},
      {"metafile", 0x009F, Record(0x009F, std::string(16, '\0'), true), 0, 1, 0, 0.25},
      {"OLE object", 0xFFA7, Record(0xFFA7, std::string(14, '\0')), 0, 1, 0, 0.05},
      {"hide formula", 0xFFBB, Record(0xFFBB, W(0)), 0, 1, 0, 0.01},
      {"font table", 0xFF8B, Record(0xFF8B, W(0)), 1, 0, 0, 0},
      {"link", 0xFF91, Record(0xFF91, W(0)), 1, 0, 0, 0},
      {"text", 0xFF85, Record(0xFF85, D(0) + "abc"), 0, 0, 0, 0},
      {"record 0xFF8F", 0xFF8F, Record(0xFF8F, W(0)), 0, 0, 0, 0},
      // Records too short for the fields the rule reads count only what they hold.
      {"field cut after its flags", 0xFF8A, Record(0xFF8A, W(0x1000)), 0, 0, 0, 0},
      {"field cut before its translation length", 0xFF8A,
       Record(0xFF8A, W(0x0002) + W(8) + std::string(14, '\0') + W(3)), 0, 1, 1, 0.1},
      {"hotspot cut after its type", 0xFFAD, Record(0xFFAD, W(1)), 1, 0, 0, 0},
      {"action cut before its kind", 0xFFBE, Record(0xFFBE, W(0)), 0, 0, 0, 0},
      {"bare header", 0xFF8A, Record(0xFF8A, ""), 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The record alone on the heap, so a read past its end is a sanitizer error.
    auto bytes = std::make_unique<BYTE[]>(c.bytes.size());
    std::memcpy(bytes.get(), c.bytes.data(), c.bytes.size());
    // The length has three forms. With a high signature byte of 0xFF it is the 16-bit word at
    // bytes 2 and 3, low byte first: 0x02, 0x01 gives 258. Otherwise, a zero in byte 1 means a
    // long length starting at byte 2, of which the low three bytes are enough here. In the
    // remaining case byte 1 is the length itself. The size check comes first so that a short
    // record is not read past its end.
    DWORD length = (c.signature & 0xFF00) == 0xFF00 ? DWORD(bytes[2] | bytes[3] << 8)
                   : c.bytes.size() >= 6 && bytes[1] == 0 ? DWORD(bytes[2] | bytes[3] << 8 | bytes[4] << 16)
                                                          : DWORD(bytes[1]);
    CNotesDBAnalyzer::Counters counters;
    EXPECT_EQ(CNotesDBAnalyzer::ClassifyFormRecord(bytes.get(), c.signature, length, &counters), NOERROR);
    EXPECT_EQ(counters.gaps, c.gaps);
    EXPECT_EQ(counters.manual, c.manual);
    EXPECT_EQ(counters.automatic, c.automatic);
    // Sums such as 0.1 + 0.25 + 0.1 are not exact in binary, hence the tolerance.
    EXPECT_NEAR(counters.manualHours, c.manualHours, 1e-9);
  }
}

// ---- whole designs

TEST_F(Analysis, FormsCountFieldsInfoFlagsAndAccessItems) {
  DBHANDLE db = fx::Database("forms.nsf", "Forms");
  ASSERT_TRUE(db);
  fx::Form(db, "Order", {antest::Field("Customer"), antest::Field("Amount", 0x0300), antest::Field("Due", 0x0400)});
  // This form has no fields. Its flags and its access item supply the one gap and the one manual
  // feature expected below, while the three fields of "Order" are the automatic ones.
  antest::FormNote(db, "Launcher", 0x0100, 0, "", {{"$FormUsers", TYPE_TEXT, "CN=Ann"}});
  NSFDbClose(db);
  CNotesDBStatsRow row = AnalyseOne("forms.nsf");
  EXPECT_EQ(row.Text(colNotesDBName), "Forms");
  EXPECT_EQ(row.ULong(colNumDesignElements), 2u);
  EXPECT_EQ(row.ULong(colNumFeaturesUnavailable), 1u);
  EXPECT_EQ(row.ULong(colNumFeaturesManualConvert), 1u);
  EXPECT_EQ(row.ULong(colNumFeaturesAutoConvert), 3u);
  // There are 1 + 1 + 3 = 5 features, so one is 20 percent and three are 60.
  EXPECT_DOUBLE_EQ(row.Double(colPercentFeaturesUnavailable), 20);
  EXPECT_DOUBLE_EQ(row.Double(colPercentFeaturesManualConvert), 20);
  EXPECT_DOUBLE_EQ(row.Double(colPercentFeaturesAutoConvert), 60);
  EXPECT_DOUBLE_EQ(row.Double(colWeightedComplexity), 100);  // 1 x 20 + 2 x 20 + 1 x (100 - 60)
  EXPECT_NEAR(row.Double(colManualHours), 2.0, 1e-9);
  EXPECT_NEAR(row.Double(colAutoHours), 3 * 0.005, 1e-9);
  // Manual and automatic hours are added and charged at 60 an hour: 2.015 hours cost 120.9.
  EXPECT_NEAR(row.Double(colTotalCost), (2.0 + 0.015) * 60, 1e-9);

  AnalysisOptions noForms;
  noForms.forms = false;
  row = AnalyseOne("forms.nsf", noForms);
  EXPECT_EQ(row.ULong(colNumDesignElements), 2u);  // still counted as entries
  EXPECT_EQ(row.ULong(colNumFeaturesAutoConvert) + row.ULong(colNumFeaturesManualConvert) +
                row.ULong(colNumFeaturesUnavailable),
            0u);
}

// A damaged body is all or nothing: the good record ahead of the bad one must not be counted
// either.
TEST_F(Analysis, AFormBodyThatDoesNotWalkAddsNothingFromTheBody) {
  DBHANDLE db = fx::Database("badbody.nsf");
  // A field record, then a record whose length runs past the item.
  std::string body = antest::FieldRecord(0x0002, 8) + W(0xFF8A) + W(400) + W(0);
  antest::FormNote(db, "Broken", 0, 0x0080, body);
  NSFDbClose(db);
  CNotesDBStatsRow row = AnalyseOne("badbody.nsf");
  EXPECT_EQ(row.ULong(colNumFeaturesUnavailable), 1u);  // from $Info only
  EXPECT_EQ(row.ULong(colNumFeaturesAutoConvert), 0u);
}

// Views and navigators are both view notes, told apart by their items, and each has its own
// option. The two option runs check that switching one off leaves the other's features in place.
TEST_F(Analysis, ViewsCountColumnsSelectionAndNavigators) {
  DBHANDLE db = fx::Database("views.nsf");
  fx::View(db, "Orders", "Form = \"Order\"",
           {antest::Column("Customer"), antest::Column("Amount"), antest::Column("Due"), antest::Column("Key", 0x8)}, {{"Customer"}});
  antest::DesignNote(db, NOTE_CLASS_VIEW, {{"$TITLE", TYPE_TEXT, "Map"}, {"$ViewMapLayout", TYPE_COMPOSITE, "xx"}});
  // A view format that declares more columns than it holds counts nothing.
  std::string format = std::string{1, 0} + W(5) + W(0) + W(2) + W(0) + std::string(64, '\0');
  antest::DesignNote(db, NOTE_CLASS_VIEW, {{"$TITLE", TYPE_TEXT, "Short"}, {"$ViewFormat", TYPE_VIEW_FORMAT, format}});
  NSFDbClose(db);
  CNotesDBStatsRow row = AnalyseOne("views.nsf");
  EXPECT_EQ(row.ULong(colNumFeaturesUnavailable), 2u);  // the hidden column and the navigator
  EXPECT_EQ(row.ULong(colNumFeaturesManualConvert), 4u);  // three columns and the selection
  EXPECT_NEAR(row.Double(colManualHours), 0.2, 1e-9);

  AnalysisOptions noNavigators;
  noNavigators.navigators = false;
  // The hidden column remains.
  EXPECT_EQ(AnalyseOne("views.nsf", noNavigators).ULong(colNumFeaturesUnavailable), 1u);
  AnalysisOptions navigatorsOnly;
  navigatorsOnly.views = false;
  row = AnalyseOne("views.nsf", navigatorsOnly);
  // Now the navigator remains. The gap count is 1 as in the run before, so the manual count is
  // what tells the two apart: 0 here, because the columns and the selection went with the views.
  EXPECT_EQ(row.ULong(colNumFeaturesUnavailable), 1u);
  EXPECT_EQ(row.ULong(colNumFeaturesManualConvert), 0u);
}

// Reading the design collection can take several calls when its entries do not fit one buffer. An
// analyzer that stopped after the first would find two forms instead of five.
TEST_F(Analysis, EveryPassOfTheDesignCollectionCounts) {
  DBHANDLE db = fx::Database("passes.nsf");
  for (int i = 0; i < 5; ++i) fx::Form(db, "Form" + std::to_string(i), {antest::Field("Customer")});
  NSFDbClose(db);
  // An entry is a 4-byte id and a 2-byte class, so 13 bytes hold two whole entries with one byte
  // over. Five forms then take passes of 2, 2 and 1.
  test::SetReadBufferLimit(13);  // two entries of id and class a pass
  // The call counter runs on across tests, so the check uses the difference.
  auto reads = test::CallCount("NIFReadEntries");
  CNotesDBStatsRow row = AnalyseOne("passes.nsf");
  // The limit is not part of the fixture and TearDown does not reset it, so it is put back before
  // the checks.
  test::SetReadBufferLimit(0);
  EXPECT_EQ(test::CallCount("NIFReadEntries") - reads, 3u);
  EXPECT_EQ(row.ULong(colNumDesignElements), 5u);
  EXPECT_EQ(row.ULong(colNumFeaturesAutoConvert), 5u);
}

// Covers the kind of code an agent holds and the two options that govern agents and libraries. A
// note flagged "s" follows the library option and the others follow the agent option. Where manual
// work is expected, 2 hours at 60 an hour make the cost of 120.
TEST_F(Analysis, AgentsAndScriptLibraries) {
  struct Case {
    const char* flags;
    const char* formula;
    bool agents, libraries;
    uint32_t gaps, manual;
    double hours, cost;
  } cases[] = {
      {"L", "", true, true, 0, 1, 2.0, 120.0},
      {"J", "", true, true, 1, 0, 0, 0},
      {"", "Form = \"Order\"", true, true, 0, 1, 2.0, 120.0},
      {"L", "", false, true, 0, 0, 0, 0},
      {"s", "", true, true, 1, 0, 0, 0},
      {"s", "", true, false, 0, 0, 0, 0},
      {"sL", "", true, true, 1, 0, 0, 0},  // a library's flags name no agent
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.flags) + " / " + c.formula);
    // The same name is used in each round, and the expected counts rely on the database holding
    // just that round's note.
    DBHANDLE db = fx::Database("agents.nsf");
    antest::FilterNote(db, "Agent", c.flags, c.formula);
    NSFDbClose(db);
    AnalysisOptions options;
    options.agents = c.agents;
    options.scriptLibraries = c.libraries;
    CNotesDBStatsRow row = AnalyseOne("agents.nsf", options);
    EXPECT_EQ(row.ULong(colNumFeaturesUnavailable), c.gaps);
    EXPECT_EQ(row.ULong(colNumFeaturesManualConvert), c.manual);
    EXPECT_NEAR(row.Double(colManualHours), c.hours, 1e-9);
    EXPECT_NEAR(row.Double(colTotalCost), c.cost, 1e-9);
  }
}

// Separates a value of 0 from an empty slot, which is written to the table as NULL. The counts are
// known to be 0 here, but a percentage of no features has no value.
TEST_F(Analysis, NoCountedFeatureLeavesPercentagesAndComplexityEmpty) {
  DBHANDLE db = fx::Database("library.nsf");
  antest::FilterNote(db, "Library", "s");
  NSFDbClose(db);
  AnalysisOptions options;
  // The library is still a design element, but with its option off it adds no feature, so the
  // total to divide by is 0.
  options.scriptLibraries = false;
  CNotesDBStatsRow row = AnalyseOne("library.nsf", options);
  EXPECT_EQ(row.ULong(colNumDesignElements), 1u);
  ASSERT_TRUE(row.Has(colNumFeaturesAutoConvert));
  EXPECT_EQ(row.ULong(colNumFeaturesAutoConvert), 0u);
  for (int c : {colPercentFeaturesUnavailable, colPercentFeaturesManualConvert, colPercentFeaturesAutoConvert,
                colWeightedComplexity})
    EXPECT_FALSE(row.Has(c)) << StatsColumns()[c].name;
  EXPECT_TRUE(row.Has(colTotalCost));
  EXPECT_EQ(row.Double(colTotalCost), 0.0);

  // No design at all: the design columns stay empty.
  db = fx::Database("plain.nsf");
  fx::Document(db, {{"Form", std::string("Order")}});
  NSFDbClose(db);
  row = AnalyseOne("plain.nsf");
  EXPECT_EQ(row.ULong(colNumberDocs), 1u);
  // Walks the enum from the first design column to the last, so it depends on the enum's order.
  // The database's name lies within that range but comes from the title, not the design, and is
  // skipped.
  for (int c = colNumDesignElements; c <= colTotalCost; ++c)
    if (c != colNotesDBName) {
      EXPECT_FALSE(row.Has(c)) << StatsColumns()[c].name;
    }
}

TEST_F(Analysis, ALocalDatabaseTakesItsUsageFromItsOwnActivity) {
  DBHANDLE db = fx::Database("busy.nsf", "Busy");
  for (int i = 0; i < 3; ++i) fx::Document(db, {{"Form", std::string("Order")}});
  // The numbers are an age in days, then uses, reads and writes. Day 3 falls in both the week and
  // the month, day 12 in the month alone and day 40 in neither, so the month's uses are 5 + 2 = 7,
  // its reads 6 + 3 = 9 and its writes 7 + 4 = 11.
  fx::Activity(db, {{3, 5, 6, 7}, {12, 2, 3, 4}, {40, 100, 100, 100}});
  NSFDbClose(db);
  AnalysisOptions options;
  options.server = "Local";
  CNotesDBStatsRow row = AnalyseOne("busy.nsf", options);
  EXPECT_EQ(row.Text(colNotesServer), "Local");
  EXPECT_EQ(row.Text(colNotesDB), "busy.nsf");
  EXPECT_EQ(row.ULong(colPrevWeekUses), 5u);
  EXPECT_EQ(row.ULong(colPrevWeekReads), 6u);
  EXPECT_EQ(row.ULong(colPrevWeekWrites), 7u);
  EXPECT_EQ(row.ULong(colPrevMonthUses), 7u);
  EXPECT_EQ(row.ULong(colPrevMonthReads), 9u);
  EXPECT_EQ(row.ULong(colPrevMonthWrites), 11u);
  EXPECT_EQ(row.ULong(colNumberDocs), 3u);
  EXPECT_GT(row.ULong(colDBSize), 0u);
}

TEST_F(Analysis, ALongTitleIsCutAt128Characters) {
  DBHANDLE db = fx::Database("titled.nsf");
  char info[NSF_INFO_SIZE] = {};
  std::string title(40, 'x');
  for (int i = 0; i < 20; ++i) title += "\xc3\xa9";  // two bytes each
  NSFDbInfoModify(info, INFOPARSE_TITLE, Utf8ToLmbcs(title).c_str());
  NSFDbInfoSet(db, info);
  NSFDbClose(db);
  std::string stored = AnalyseOne("titled.nsf").Text(colNotesDBName);
  // A UTF-8 character takes up to four bytes, so 128 characters can fill 512.
  EXPECT_LE(stored.size(), 128u * 4);
  EXPECT_EQ(stored.substr(0, 40), std::string(40, 'x'));
  // Decoding replaces a broken UTF-8 sequence with another character, so a title cut inside a
  // character would not come back the same.
  EXPECT_EQ(QString::fromStdString(stored).toStdString(), stored);  // whole characters
}

// ---- a server's run into the table

class ServerRun : public Analysis {
 protected:
  // The server Srv1: a.nsf and b.nsf with 10 and 30 uses in its log, c.nsf not in the log.
  static void MakeServer(const std::string& server) {
    // After the path come the week's uses, reads and writes, then the month's. All the values
    // differ within an entry, so swapped columns would show.
    ASSERT_EQ(fx::UsageLog(server, {{"apps/a.nsf", 1, 2, 3, 10, 20, 30}, {"apps/b.nsf", 4, 5, 6, 30, 40, 50}}),
              NOERROR);
    ASSERT_EQ(fx::UsageDatabase(), NOERROR);
    const char* titles[] = {"Alpha", "Beta", "Gamma"};
    const char* names[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) {
      DBHANDLE db = fx::Database(server + "!!apps/" + names[i] + ".nsf", titles[i]);
      ASSERT_TRUE(db);
      fx::Form(db, "Order", {antest::Field("Customer"), antest::Field("Amount", 0x0300)});
      // Adds one document to the first database, two to the second and three to the third, so a
      // row matched to the wrong database shows in its document count.
      for (int d = 0; d <= i; ++d) fx::Document(db, {{"Form", std::string("Order")}});
      NSFDbClose(db);
    }
  }
  int Run(const std::string& server) {
    AnalysisOptions options;
    options.server = server;
    CNotesDBAnalyzer analyzer(nullptr, options);
    return analyzer.RunAnalysis();
  }
};

TEST_F(ServerRun, EveryDatabaseOfAServerGoesIntoTheTable) {
  MakeServer("Srv1");
  // Answers have to be queued before the run, which asks its question while it is still going.
  ui->AnswerMessage(tqui::IDNO);
  EXPECT_EQ(Run("Srv1"), 1);
  ASSERT_EQ(ui->Messages().size(), 1u);
  EXPECT_NE(ui->Messages()[0].find("has been written"), std::string::npos) << ui->Messages()[0];
  std::string file = StatsFile();
  ASSERT_FALSE(file.empty());
  // Reads the column names from the database itself, which checks both the names and their order
  // as created.
  auto columns = antest::SqliteRows(file, "SELECT group_concat(name, ',') FROM pragma_table_info('TQNotesDBStats')");
  ASSERT_EQ(columns.size(), 1u);
  EXPECT_EQ(columns[0],
            "NotesServer,NotesDB,PrevWeekUses,PrevWeekReads,PrevWeekWrites,PrevMonthUses,PrevMonthReads,"
            "PrevMonthWrites,NumberDocs,DBSize,NumDesignElements,NumFeaturesUnavailable,NumFeaturesManualConvert,"
            "NumFeaturesAutoConvert,PercentFeaturesUnavailable,PercentFeaturesManualConvert,"
            "PercentFeaturesAutoConvert,NotesDBName,WeightedComplexity,Priority,ManualHours,AutoHours,TotalCost");
  // The exact file size is not fixed, so the query asks whether it is above 0. Sorting by NotesDB
  // puts the three "apps/" rows ahead of the log's.
  auto rows = antest::SqliteRows(
      file,
      "SELECT NotesServer, NotesDB, PrevWeekUses, PrevWeekReads, PrevWeekWrites, PrevMonthUses, PrevMonthReads, "
      "PrevMonthWrites, NumberDocs, DBSize > 0, NumDesignElements, NumFeaturesUnavailable, NumFeaturesManualConvert, "
      "NumFeaturesAutoConvert, PercentFeaturesUnavailable, PercentFeaturesManualConvert, PercentFeaturesAutoConvert, "
      "NotesDBName, WeightedComplexity, Priority, ManualHours, AutoHours, TotalCost FROM TQNotesDBStats "
      "ORDER BY NotesDB");
  // Three databases and the usage log itself, which is a database on the server too.
  ASSERT_EQ(rows.size(), 4u);
  // 10 and 30 uses average 20: the simple database below it gets 2, the one at or above it 1;
  // c.nsf is not in the log, so its usage and priority stay empty.
  EXPECT_EQ(rows[0], "Srv1|apps/a.nsf|1|2|3|10|20|30|1|1|1|0|0|2|0.0|0.0|100.0|Alpha|0.0|2|0.0|0.01|0.6");
  EXPECT_EQ(rows[1], "Srv1|apps/b.nsf|4|5|6|30|40|50|2|1|1|0|0|2|0.0|0.0|100.0|Beta|0.0|1|0.0|0.01|0.6");
  EXPECT_EQ(rows[2],
            "Srv1|apps/c.nsf|NULL|NULL|NULL|NULL|NULL|NULL|3|1|1|0|0|2|0.0|0.0|100.0|Gamma|0.0|NULL|0.0|0.01|0.6");
  // The log itself has no design: its design columns are empty.
  EXPECT_EQ(rows[3].substr(0, 13), "Srv1|log.nsf|");
  // Seven design columns are NULL before the name and five after it: complexity, priority, both
  // hours and the cost.
  EXPECT_NE(rows[3].find("|NULL|NULL|NULL|NULL|NULL|NULL|NULL|Log|NULL|NULL|NULL|NULL|NULL"), std::string::npos)
      << rows[3];
}

// Runs one good analysis, makes the data source refuse a row, and runs again. By then the second
// run has already deleted the old rows, so finding them unchanged shows that the delete was rolled
// back along with the inserts.
TEST_F(ServerRun, ARefusedRowLeavesThePreviousAnalysisWhole) {
  MakeServer("Srv2");
  ui->AnswerMessage(tqui::IDNO);
  ASSERT_EQ(Run("Srv2"), 1);
  std::string file = StatsFile();
  auto before = antest::SqliteRows(file, "SELECT NotesDB, NumberDocs FROM TQNotesDBStats ORDER BY NotesDB");
  ASSERT_EQ(before.size(), 4u);
  // The data source refuses any row of a database named broken.
  antest::SqliteRows(file,
                     "CREATE TRIGGER refuse BEFORE INSERT ON TQNotesDBStats WHEN NEW.NotesDB LIKE '%broken%' "
                     "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // Its name matches the trigger's pattern, so its row is the one refused.
  DBHANDLE db = fx::Database("Srv2!!apps/broken.nsf", "Broken");
  NSFDbClose(db);
  db = 0;
  NSFDbOpen("Srv2!!apps/a.nsf", &db);
  // Raises the document count of a.nsf from 1 to 2. Without this change, a second run that did
  // replace its row would leave the same values, and the comparison with the earlier rows would
  // prove less.
  fx::Document(db, {{"Form", std::string("Order")}});
  NSFDbClose(db);
  // Forgets the first run's message, so the count below covers the second run alone.
  ui->ClearCalls();
  Run("Srv2");
  auto messages = ui->Messages();
  // The data source's own text comes first, shown by the writer, and the analyzer's general
  // message follows.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[0].find("refused"), std::string::npos) << messages[0];
  EXPECT_EQ(messages[1], "Error encountered while writing data to Microsoft Access Database");
  EXPECT_EQ(antest::SqliteRows(file, "SELECT NotesDB, NumberDocs FROM TQNotesDBStats ORDER BY NotesDB"), before);
  // The trigger is stored in the statistics file, so leaving it would affect later tests that
  // write to the same file.
  antest::SqliteRows(file, "DROP TRIGGER refuse");
}

// A path of more than 256 characters is analysed under its whole name; cut,
// it would name no database (or another one).
TEST_F(ServerRun, ADatabaseWithALongPathIsAnalysedUnderItsWholePath) {
  ASSERT_EQ(fx::UsageLog("Srv3", {}), NOERROR);
  ASSERT_EQ(fx::UsageDatabase(), NOERROR);
  std::string path = "apps";
  // Three folders of 95 characters with their slashes bring the path to 292, and the file name to
  // 301. Each part alone stays within the usual 255-character limit for a name.
  for (char c : {'a', 'b', 'c'}) path += "/" + std::string(95, c);
  path += "/long.nsf";
  ASSERT_GT(path.size(), 256u);
  DBHANDLE db = fx::Database("Srv3!!" + path, "Long way down");
  ASSERT_TRUE(db);
  fx::Document(db, {{"Form", std::string("Order")}});
  NSFDbClose(db);
  ui->AnswerMessage(tqui::IDNO);
  ASSERT_EQ(Run("Srv3"), 1);
  // The filter leaves out the usage log's row, so exactly one row is expected.
  auto rows = antest::SqliteRows(StatsFile(), "SELECT NotesDB, NumberDocs, NotesDBName FROM TQNotesDBStats "
                                              "WHERE NotesDB LIKE 'apps/%'");
  EXPECT_EQ(rows, std::vector<std::string>{path + "|1|Long way down"});
}

// In silent mode the errors go to a log file, and the single message offers to open it. Answering
// yes is what leads to the OpenUrl call checked below.
TEST_F(ServerRun, SilentModeLogsErrorsAndOffersTheLog) {
  AnalysisOptions options;
  options.database = "missing/none.nsf";
  options.silent = true;
  ui->AnswerMessage(tqui::IDYES);
  {
    // The inner block ends the analyzer before the messages and the log are read, so whatever its
    // destructor does is included.
    CNotesDBAnalyzer analyzer(nullptr, options);
    analyzer.RunAnalysis();
  }
  auto messages = ui->Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("Do you want to view the error log?"), std::string::npos);
  auto urls = ui->CallsOf(tqui::Interaction::OpenUrl);
  ASSERT_EQ(urls.size(), 1u);
  EXPECT_EQ(urls[0].text, "file://" + tqhost::StatePath(kAnalysisLogFile));
  std::string log = tqtest::ReadFile(tqhost::StatePath(kAnalysisLogFile));
  EXPECT_NE(log.find("[Notes Error] "), std::string::npos) << log;
  // The log uses carriage return and line feed, and the line names the database as it was given in
  // the options.
  EXPECT_NE(log.find("Error opening Notes Database - missing/none.nsf\r\n"), std::string::npos) << log;
}

}  // namespace
