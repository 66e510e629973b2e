// The two performance counters: the kernel's writer in the shared block,
// the provider's entry points as a monitor calls them (queries, buffer
// sizes, registry failures and their events, counted openings), and the
// counters raised by two processes at once and read by tqperf.
#include <gtest/gtest.h>

#include <filesystem>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/counters/perfcntgen.h"
#include "kernel/counters/perfdata.h"
#include "platform/eventlog/eventlog.h"
#include "platform/registry/registry.h"
#include "platform/shm/shm.h"

namespace {

// Paths are taken below TQ_BUILD_DIR, or below the current directory when it is unset, so
// "bin/tqperf" becomes "./bin/tqperf".
std::string BuildPath(const std::string& relative) {
  const char* dir = std::getenv("TQ_BUILD_DIR");
  return std::string(dir ? dir : ".") + "/" + relative;
}

struct Counts {
  std::uint32_t passes;
  std::uint32_t statements;
};

// Opens the block anew for each reading and lets go on return, so a check never holds on to the
// counters it observes. Zeros stand both for a missing block and for a block that has counted
// nothing yet. Passes lie at byte 0, statements at byte 4.
Counts ReadBlock() {
  auto b = tqshm::SharedBlock::OpenReadOnly(TQ_PERF_BLOCK_NAME, TQ_PERF_BLOCK_SIZE);
  if (!b) return {0, 0};
  return {b->LoadU32(0), b->LoadU32(4)};
}

// The provider loaded the way a monitor loads it.
struct Provider {
  // A failed load leaves all three entry points null; SetUp turns that into a test failure before
  // anything is called through them.
  Provider() {
    handle = dlopen(BuildPath("lib/libtqperfcnt.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return;
    open = reinterpret_cast<TQPerfOpenFn>(dlsym(handle, TQ_PERF_OPEN_ENTRY));
    collect = reinterpret_cast<TQPerfCollectFn>(dlsym(handle, TQ_PERF_COLLECT_ENTRY));
    close = reinterpret_cast<TQPerfCloseFn>(dlsym(handle, TQ_PERF_CLOSE_ENTRY));
  }
  void* handle = nullptr;
  TQPerfOpenFn open = nullptr;
  TQPerfCollectFn collect = nullptr;
  TQPerfCloseFn close = nullptr;
};

// Loaded on first use and kept for the whole process. The provider's state therefore outlives a
// single test, and an opening left over from one test would be seen by the next.
Provider& TheProvider() {
  static Provider p;
  return p;
}

// A failed ASSERT here returns from this helper alone; the calling test goes on and fails at its
// own Open.
void Register(DWORD firstCounter, DWORD firstHelp) {
  ASSERT_TRUE(tqreg::WriteNumber(HKEY_LOCAL_MACHINE, tqreg::kPerformanceKey, "First Counter", firstCounter));
  ASSERT_TRUE(tqreg::WriteNumber(HKEY_LOCAL_MACHINE, tqreg::kPerformanceKey, "First Help", firstHelp));
}

// Takes the provider's records that follow a given record number. Tests note the last number
// first, so that entries from earlier tests do not disturb the comparison.
std::vector<tqevent::EventRecord> ProviderEventsAfter(std::int64_t record) {
  return tqevent::ReadEvents({TQ_PERF_EVENT_SOURCE, 0, record, 0});
}

// Each test starts with the provider's indexes and event level removed, and ends with every
// successful opening closed again.
class ProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(TheProvider().handle, nullptr) << dlerror();
    ASSERT_TRUE(p.open && p.collect && p.close);
    // The results are ignored because the key or value may not exist yet. Without an EventLogLevel
    // the provider falls back to level 1, which reports errors but not openings and closings.
    tqreg::DeleteKey(HKEY_LOCAL_MACHINE, tqreg::kPerformanceKey);
    tqreg::DeleteValue(HKEY_LOCAL_MACHINE, tqreg::kPerflibKey, "EventLogLevel");
  }
  void TearDown() override {
    // An opening left behind would make the next test's Open merely raise the count and never read
    // the registry.
    for (int i = 0; i < opened; ++i) p.close();
  }
  std::uint32_t Open() {
    std::uint32_t rc = p.open(nullptr);
    // The provider does not count a failed opening, so closing for one would be out of balance.
    if (rc == 0) ++opened;
    return rc;
  }
  // One collection into a buffer of size bytes.
  std::uint32_t Collect(const char* value, std::uint32_t size, TQPerfDataBlock* out, std::uint32_t* bytes,
                        std::uint32_t* objects) {
    // The buffer has 16 bytes more than the size told to the provider. The filler is nonzero, so
    // zeros found in a copied block were written by the provider.
    std::vector<unsigned char> buffer(size + 16, 0xAB);
    void* data = buffer.data();
    *bytes = size;
    std::uint32_t rc = p.collect(value, &data, bytes, objects);
    // The provider moves the pointer past what it wrote: 156 bytes after an answer, 0 when it gave
    // none.
    advanced = static_cast<unsigned char*>(data) - buffer.data();
    // Copies from the start of the buffer, since data no longer points there. Without an answer,
    // out keeps what the caller put in it.
    if (out && *bytes >= sizeof *out) std::memcpy(out, buffer.data(), sizeof *out);
    return rc;
  }
  Provider& p = TheProvider();
  int opened = 0;
  std::ptrdiff_t advanced = 0;
};

}  // namespace

TEST(CounterWriter, RaisesOnlyItsTwoIdentifiersAndJoinsWithoutResetting) {
  CPerfCntGen idle;
  EXPECT_EQ(idle.IncrementPerfCounter(TQ_PERF_PASSES), 0);  // not started: counts nothing, no harm

  CPerfCntGen first;
  ASSERT_EQ(first.StartPerfCounterGen(), 0);
  EXPECT_EQ(ReadBlock().passes, 0u);
  // Three of the ten calls count. Only 4 is listed twice, which gives the two statements; one
  // other value gives the single pass. The rest, 0 and 65535 included, must change nothing.
  for (std::uint16_t id : {0, 1, 2, 3, 4, 4, 5, 6, 8, 65535}) first.IncrementPerfCounter(id);
  EXPECT_EQ(ReadBlock().passes, 1u);
  EXPECT_EQ(ReadBlock().statements, 2u);

  // A second job starting while the first runs keeps the first one's counts.
  CPerfCntGen second;
  ASSERT_EQ(second.StartPerfCounterGen(), 0);
  second.IncrementPerfCounter(TQ_PERF_STATEMENTS);
  EXPECT_EQ(ReadBlock().passes, 1u);
  EXPECT_EQ(ReadBlock().statements, 3u);

  CPerfCntGen copy = second;  // shares the holding
  second.StopPerfCounterGen();
  // The copy still counts after second has stopped. Once first stops too, the copy alone keeps the
  // block alive, so the two passes remain readable.
  copy.IncrementPerfCounter(TQ_PERF_PASSES);
  first.StopPerfCounterGen();
  EXPECT_EQ(ReadBlock().passes, 2u);
  copy.StopPerfCounterGen();
  EXPECT_EQ(ReadBlock().passes, 0u);  // the last holder took the block with it

  CPerfCntGen again;
  ASSERT_EQ(again.StartPerfCounterGen(), 0);
  EXPECT_EQ(ReadBlock().statements, 0u);  // a new block starts at zero
}

TEST_F(ProviderTest, RegistryFailuresAnswerTheErrorAndReportTheirEvent) {
  // Marks a case that writes no EventLogLevel, which leaves the provider at its default of 1.
  constexpr DWORD kMissing = 0xFFFFFFFF;
  // The flags say which registry entries exist before Open; events lists the expected identifiers
  // in order of reporting. At level 2 the opened event comes first even though the opening fails,
  // because it is reported before the registry is read.
  struct Case {
    const char* what;
    bool key;
    bool firstCounter;
    bool firstHelp;
    DWORD level;
    std::vector<std::uint32_t> events;
  } cases[] = {
      {"no key", false, false, false, kMissing, {TQ_PERF_EVENT_NO_KEY}},
      {"no First Counter", true, false, true, 1, {TQ_PERF_EVENT_NO_FIRST_COUNTER}},
      {"no First Help", true, true, false, 2, {TQ_PERF_EVENT_OPENED, TQ_PERF_EVENT_NO_FIRST_HELP}},
      {"events off", false, false, false, 0, {}},
  };
  for (const auto& c : cases) {
    // Called by hand so that each case begins with an empty registry and not with the previous
    // case's values.
    SetUp();
    if (c.key) {
      ASSERT_TRUE(tqreg::CreateKey(HKEY_LOCAL_MACHINE, tqreg::kPerformanceKey));
    }
    if (c.firstCounter) tqreg::WriteNumber(HKEY_LOCAL_MACHINE, tqreg::kPerformanceKey, "First Counter", 10);
    if (c.firstHelp) tqreg::WriteNumber(HKEY_LOCAL_MACHINE, tqreg::kPerformanceKey, "First Help", 11);
    if (c.level != kMissing) tqreg::WriteNumber(HKEY_LOCAL_MACHINE, tqreg::kPerflibKey, "EventLogLevel", c.level);
    std::int64_t before = tqevent::LastRecordNumber();

    // A missing key and a missing value give the same status; only the reported event tells them
    // apart.
    EXPECT_EQ(Open(), static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND)) << c.what;
    // objects starts at 99 so that the zero checked below must have been written by the provider.
    std::uint32_t bytes = 99, objects = 99;
    EXPECT_EQ(Collect("Global", 4096, nullptr, &bytes, &objects), 0u) << c.what;  // uninitialised: nothing
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(objects, 0u);

    std::vector<std::uint32_t> ids;
    for (const auto& e : ProviderEventsAfter(before)) {
      ids.push_back(e.eventId);
      if (e.type == EVENTLOG_ERROR_TYPE) {
        // An error event carries the registry's status as four raw bytes; the opened event carries
        // none.
        ASSERT_EQ(e.data.size(), 4u) << c.what;
        LONG code;
        std::memcpy(&code, e.data.data(), 4);
        EXPECT_EQ(code, ERROR_FILE_NOT_FOUND) << c.what;
      }
    }
    // Compares order as well as content. At level 0 even the error goes unreported, so the list
    // must be empty.
    EXPECT_EQ(ids, c.events) << c.what;
  }
}

TEST_F(ProviderTest, CollectAnswersTheBlockForItsQueriesAndBufferSizes) {
  Register(1000, 1001);
  tqreg::WriteNumber(HKEY_LOCAL_MACHINE, tqreg::kPerflibKey, "EventLogLevel", 2);
  std::int64_t before = tqevent::LastRecordNumber();
  ASSERT_EQ(Open(), 0u);
  ASSERT_EQ(Open(), 0u);  // counted

  CPerfCntGen writer;
  ASSERT_EQ(writer.StartPerfCounterGen(), 0);
  writer.IncrementPerfCounter(TQ_PERF_PASSES);
  for (int i = 0; i < 3; ++i) writer.IncrementPerfCounter(TQ_PERF_STATEMENTS);

  // In "12 1000 7" the middle entry matches the object's name index. In "1001 1000x 10000" nothing
  // does: 1001 is the help index, 1000x is not a number and 10000 is another index. A size of 156
  // fits exactly, while 155 is one byte short and answers 234.
  struct Case {
    const char* value;
    std::uint32_t size;
    std::uint32_t status;
    std::uint32_t bytes;
  } cases[] = {
      {"Global", 4096, 0, 156},   {"", 4096, 0, 156},          {nullptr, 4096, 0, 156},
      {"Costly", 4096, 0, 156},   {"Foreign", 4096, 0, 0},     {"12 1000 7", 4096, 0, 156},
      {"1000", 156, 0, 156},      {"1001 1000x 10000", 4096, 0, 0}, {"Global", 155, 234, 0},
  };
  for (const auto& c : cases) {
    TQPerfDataBlock block{};
    std::uint32_t bytes = 0, objects = 0;
    const char* name = c.value ? c.value : "(null)";
    EXPECT_EQ(Collect(c.value, c.size, &block, &bytes, &objects), c.status) << name;
    EXPECT_EQ(bytes, c.bytes) << name;
    EXPECT_EQ(objects, c.bytes ? 1u : 0u) << name;
    // The pointer must stay where it was when no block is delivered, including when the buffer is
    // too small.
    EXPECT_EQ(advanced, static_cast<std::ptrdiff_t>(c.bytes)) << name;
    if (c.bytes == 0) continue;
    EXPECT_EQ(block.object.TotalByteLength, 156u);
    EXPECT_EQ(block.object.DefinitionLength, 144u);
    EXPECT_EQ(block.object.HeaderLength, 64u);
    EXPECT_EQ(block.object.ObjectNameTitleIndex, 1000u);
    EXPECT_EQ(block.object.ObjectHelpTitleIndex, 1001u);
    EXPECT_EQ(block.object.DetailLevel, 100u);
    EXPECT_EQ(block.object.NumCounters, 2u);
    EXPECT_EQ(block.object.NumInstances, -1);
    for (int i = 0; i < 2; ++i) {
      const TQPerfCounterDefinition& d = block.counters[i];
      EXPECT_EQ(d.ByteLength, 40u);
      // The object itself takes the first pair, 1000 and 1001. The counters follow in steps of
      // two: names 1002 and 1004, helps 1003 and 1005.
      EXPECT_EQ(d.CounterNameTitleIndex, 1000u + 2 * (i + 1));
      EXPECT_EQ(d.CounterHelpTitleIndex, 1001u + 2 * (i + 1));
      EXPECT_EQ(d.DefaultScale, 1);
      EXPECT_EQ(d.CounterType, TQ_PERF_COUNTER_COUNTER);
      EXPECT_EQ(d.CounterSize, 4u);
      // Offsets count from the start of the counter block, whose own length takes the first four
      // bytes: 4 for passes, 8 for statements.
      EXPECT_EQ(d.CounterOffset, 4u * (i + 1));
    }
    EXPECT_EQ(block.counterBlock.ByteLength, 12u);
    EXPECT_EQ(block.values[0], 1u);
    EXPECT_EQ(block.values[1], 3u);
  }

  // The writer was the last holder, so its stop removes the block. The provider stays open and
  // still delivers a full 156 bytes.
  writer.StopPerfCounterGen();  // no engine: zeros
  TQPerfDataBlock block{};
  std::uint32_t bytes = 0, objects = 0;
  EXPECT_EQ(Collect("Global", 4096, &block, &bytes, &objects), 0u);
  EXPECT_EQ(bytes, 156u);
  EXPECT_EQ(block.values[0], 0u);
  EXPECT_EQ(block.values[1], 0u);

  // Closing one of two openings keeps the provider open; the last closes it.
  p.close();
  // The close went past the fixture, so its count is corrected here; otherwise TearDown would
  // close once too often.
  --opened;
  EXPECT_EQ(Collect("Global", 4096, nullptr, &bytes, &objects), 0u);
  EXPECT_EQ(bytes, 156u);
  p.close();
  --opened;
  EXPECT_EQ(Collect("Global", 4096, nullptr, &bytes, &objects), 0u);
  EXPECT_EQ(bytes, 0u);

  std::vector<std::uint32_t> ids;
  for (const auto& e : ProviderEventsAfter(before)) ids.push_back(e.eventId);
  // Two openings and two closings give one event each: only the first opening and the last closing
  // are reported.
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{TQ_PERF_EVENT_OPENED, TQ_PERF_EVENT_CLOSED}));
}

namespace {

// Runs a command and gives its standard output and exit status.
int RunTool(const std::string& command, std::string& output) {
  output.clear();
  // popen runs the command through the shell, which is why callers can append a redirection.
  // Standard error is not captured.
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buf[512];
  while (std::fgets(buf, sizeof buf, pipe)) output += buf;
  int status = pclose(pipe);
  // A tool ended by a signal gives -1, which no expected exit status equals.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A job of another process: joins the counters, waits for the start
// signal, raises them and leaves.
pid_t StartJobProcess(int startFd, int passes, int statements) {
  // The parent returns at once with the child's id. The child leaves through _exit on each path,
  // so it never runs the test framework's remaining code or flushes output buffers inherited from
  // the parent.
  pid_t pid = fork();
  if (pid != 0) return pid;
  CPerfCntGen gen;
  if (gen.StartPerfCounterGen() != 0) _exit(2);
  char go;
  // Both children read from the same pipe and take one byte each. Exit statuses 2 and 3 tell a
  // failed join from a failed wait.
  if (read(startFd, &go, 1) != 1) _exit(3);
  for (int i = 0; i < passes; ++i) gen.IncrementPerfCounter(TQ_PERF_PASSES);
  for (int i = 0; i < statements; ++i) gen.IncrementPerfCounter(TQ_PERF_STATEMENTS);
  gen.StopPerfCounterGen();
  _exit(0);
}

}  // namespace

TEST(CounterReader, TwoJobProcessesRaiseTheCountersAtOnceAndTqperfReadsThem) {
  std::string tqperf = BuildPath("bin/tqperf");
  std::string out;
  ASSERT_EQ(RunTool(tqperf + " --help", out), 0);
  EXPECT_NE(out.find("--interval"), std::string::npos);
  ASSERT_EQ(RunTool(tqperf + " --register --first-counter 2000 --first-help 2001", out), 0) << out;

  // Holds the block throughout, so the counts survive after both children have stopped and tqperf
  // can still read them.
  CPerfCntGen engine;  // the engine's own job, running before the others start
  ASSERT_EQ(engine.StartPerfCounterGen(), 0);
  engine.IncrementPerfCounter(TQ_PERF_PASSES);

  int start[2];
  ASSERT_EQ(pipe(start), 0);
  std::vector<pid_t> jobs = {StartJobProcess(start[0], 20000, 30000), StartJobProcess(start[0], 20000, 30000)};
  // One byte for each child; with fewer, a child would keep waiting and waitpid with it.
  ASSERT_EQ(write(start[1], "gg", 2), 2);
  for (pid_t pid : jobs) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  close(start[0]);
  close(start[1]);

  ASSERT_EQ(RunTool(tqperf, out), 0) << out;
  EXPECT_NE(out.find("object 2000: 1 object, 2 counters, 156 bytes"), std::string::npos) << out;
  // 1 pass from the engine plus 2 * 20000 from the children gives 40001, and 2 * 30000 statements
  // give 60000. An increment lost between the processes would make a total smaller.
  EXPECT_NE(out.find("counter 1 (2002, passes started): 40001"), std::string::npos) << out;
  EXPECT_NE(out.find("counter 2 (2004, statements executed): 60000"), std::string::npos) << out;

  // A query for foreign data is answered successfully with zero objects, so the tool prints "no
  // data" and still exits with 0.
  ASSERT_EQ(RunTool(tqperf + " --interval 1 --count 1 --value Foreign", out), 0) << out;
  EXPECT_NE(out.find("no data"), std::string::npos) << out;

  engine.StopPerfCounterGen();
  ASSERT_EQ(RunTool(tqperf, out), 0) << out;
  EXPECT_NE(out.find("counter 1 (2002, passes started): 0"), std::string::npos) << out;

  // A library that cannot be loaded ends with 1, a malformed command line with 2.
  EXPECT_EQ(RunTool(tqperf + " --library /nonexistent/libtqperfcnt.so 2>/dev/null", out), 1);
  EXPECT_EQ(RunTool(tqperf + " --interval x 2>/dev/null", out), 2);
}

namespace {

// Open descriptors of this process on the file.
int DescriptorsOn(const std::string& file) {
  int n = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code linkError;
    auto target = std::filesystem::read_symlink(entry.path(), linkError);
    if (!linkError && target.string() == file) ++n;
  }
  return n;
}

}  // namespace

// A monitor unloads the provider after its last close: nothing the provider
// opened, the event log's connection included, may stay behind, or every
// load and unload leaves it for good.
TEST_F(ProviderTest, LastCloseLeavesNoConnectionBehind) {
  Register(1000, 1001);
  tqreg::WriteNumber(HKEY_LOCAL_MACHINE, tqreg::kPerflibKey, "EventLogLevel", 2);  // open and close report events
  // The /proc links show resolved paths; an unresolved store path would match none of them, and
  // the count of 0 below would prove nothing.
  std::string log = std::filesystem::weakly_canonical(tqevent::StorePath()).string();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(Open(), 0u);
    ASSERT_EQ(Open(), 0u);
    // The opened event at level 2 has made the provider connect to the log. This shows that the
    // count can see the connection before its absence is checked.
    EXPECT_GE(DescriptorsOn(log), 1);
    p.close();
    p.close();
    opened -= 2;
    EXPECT_EQ(DescriptorsOn(log), 0);
  }
  EXPECT_FALSE(ProviderEventsAfter(0).empty());  // the log opens again for its readers
}
