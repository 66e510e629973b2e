// tqperf: reads the engine's two performance counters the way a performance
// monitor does: it loads the counter provider, opens it, collects its data
// block once or every N seconds and closes it again.
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "kernel/counters/perfdata.h"
#include "platform/host/host.h"
#include "platform/host/toolsupport.h"
#include "platform/registry/registry.h"

#ifdef TQ_SANITIZER_PRELOAD
// Sanitised builds keep the provider mapped after dlclose, so a leak report
// can name the provider's code instead of an unloaded module.
#define RTLD_NODELETE_IF_SANITIZED RTLD_NODELETE
#else
// Adds no flag to the dlopen mode, so dlclose may unmap the provider.
#define RTLD_NODELETE_IF_SANITIZED 0
#endif

namespace {

// With these defaults the object's texts are 1000 and 1001, and the counters' names are 1002 and
// 1004.
constexpr DWORD kDefaultFirstCounter = 1000;
constexpr DWORD kDefaultFirstHelp = 1001;

// Goes to standard output when asked for with --help and to standard error after an unknown
// argument.
void Usage(FILE* out) {
  std::fprintf(out,
               "usage: tqperf [--library PATH] [--value NAME] [--interval SECONDS [--count N]]\n"
               "       tqperf --register [--first-counter N] [--first-help N] [--library PATH]\n"
               "\n"
               "Loads the counter provider (default: libtqperfcnt.so beside this program's lib\n"
               "directory), calls its Open, Collect and Close entry points and prints the two\n"
               "counters of the engine: passes started and statements executed.\n"
               "\n"
               "  --library PATH     the provider library to load\n"
               "  --value NAME       what to collect: Global (default), Costly, Foreign or a list\n"
               "                     of title indexes separated by blanks\n"
               "  --interval SECONDS collect again every SECONDS seconds (until interrupted)\n"
               "  --count N          with --interval: stop after N collections\n"
               "  --register         write the provider's Performance key (library, entry points,\n"
               "                     First Counter, First Help) as an installation would, then exit\n"
               "  --first-counter N  with --register: the First Counter index (default %u)\n"
               "  --first-help N     with --register: the First Help index (default %u)\n"
               "  --help             this text\n",
               static_cast<unsigned>(kDefaultFirstCounter), static_cast<unsigned>(kDefaultFirstHelp));
}

// Goes up two levels from the running program: /opt/x/bin/tqperf gives /opt/x/lib/libtqperfcnt.so.
// If the link cannot be read, the bare name leaves the search to dlopen.
std::string DefaultLibrary() {
  char self[4096];
  // readlink writes no terminating zero, so one byte is kept free for it.
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "libtqperfcnt.so";
  self[n] = '\0';
  std::string dir(self);
  dir = dir.substr(0, dir.rfind('/'));
  std::string parent = dir.substr(0, dir.rfind('/'));
  return parent + "/lib/libtqperfcnt.so";
}

// Accepts a decimal number only if it fills the whole text. Empty text is refused first, because
// strtoul would read it as 0 and stop at its end.
bool ParseNumber(const char* text, unsigned long& out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  out = std::strtoul(text, &end, 10);
  // strtoul would turn "-1" into a huge positive value, so any minus sign is refused.
  return *end == '\0' && std::strchr(text, '-') == nullptr;
}

// Writes stop at the first failure, and the values written before it remain. The provider's Open
// reads just the two indexes; the library and entry names are there for a monitor, and this tool
// takes its library from the command line or the default path.
int Register(const std::string& library, DWORD firstCounter, DWORD firstHelp) {
  const char* key = tqreg::kPerformanceKey;
  bool ok = tqreg::WriteString(HKEY_LOCAL_MACHINE, key, "Library", library) &&
            tqreg::WriteString(HKEY_LOCAL_MACHINE, key, "Open", TQ_PERF_OPEN_ENTRY) &&
            tqreg::WriteString(HKEY_LOCAL_MACHINE, key, "Collect", TQ_PERF_COLLECT_ENTRY) &&
            tqreg::WriteString(HKEY_LOCAL_MACHINE, key, "Close", TQ_PERF_CLOSE_ENTRY) &&
            tqreg::WriteNumber(HKEY_LOCAL_MACHINE, key, "First Counter", firstCounter) &&
            tqreg::WriteNumber(HKEY_LOCAL_MACHINE, key, "First Help", firstHelp);
  if (!ok) {
    std::fprintf(stderr, "tqperf: cannot write HKEY_LOCAL_MACHINE\\%s\n", key);
    return 1;
  }
  std::printf("registered %s (First Counter %u, First Help %u)\n", library.c_str(),
              static_cast<unsigned>(firstCounter), static_cast<unsigned>(firstHelp));
  return 0;
}

// One collection; 0 printed, 2 the provider answered nothing or an error.
int CollectOnce(TQPerfCollectFn collect, const std::string& value, bool stamp) {
  std::vector<unsigned char> buffer(4096);
  // A separate pointer, because collect moves it past the block; buffer.data() still gives the
  // start for the copy below.
  void* data = buffer.data();
  std::uint32_t bytes = static_cast<std::uint32_t>(buffer.size());
  std::uint32_t objects = 0;
  std::uint32_t status = collect(value.c_str(), &data, &bytes, &objects);
  if (status != 0) {
    std::fprintf(stderr, "tqperf: collect answered status %u\n", static_cast<unsigned>(status));
    return 1;
  }
  if (stamp) std::printf("%s\n", tqhost::FormatTimeShort(tqhost::Now()).c_str());
  // An empty answer is not a failure: returning 0 lets repeated collection go on.
  if (objects == 0 || bytes == 0) {
    std::printf("no data (the provider is not initialised or the query names no counter of it)\n");
    return 0;
  }
  TQPerfDataBlock block;
  // Checked before the copy, which reads a full 156 bytes. A longer answer passes, and its tail is
  // ignored.
  if (bytes < sizeof block) {
    std::fprintf(stderr, "tqperf: short data block (%u bytes)\n", static_cast<unsigned>(bytes));
    return 1;
  }
  std::memcpy(&block, buffer.data(), sizeof block);
  // These fixed values show that the answer has the expected layout before its indexes and counts
  // are printed.
  if (block.object.TotalByteLength != TQ_PERF_BLOCK_BYTES || block.object.NumCounters != 2 ||
      block.counterBlock.ByteLength != 12) {
    std::fprintf(stderr, "tqperf: the data block is not the engine's\n");
    return 1;
  }
  std::printf("object %u: 1 object, %u counters, %u bytes\n", static_cast<unsigned>(block.object.ObjectNameTitleIndex),
              static_cast<unsigned>(block.object.NumCounters), static_cast<unsigned>(bytes));
  // The block carries title indexes and no texts, so the names go by position and must keep the
  // order of the provider's values: passes first, then statements.
  const char* names[2] = {"passes started", "statements executed"};
  for (int i = 0; i < 2; ++i)
    std::printf("counter %d (%u, %s): %u\n", i + 1, static_cast<unsigned>(block.counters[i].CounterNameTitleIndex),
                names[i], static_cast<unsigned>(block.values[i]));
  // With repeated collection into a pipe or file, each reading becomes visible at once and does
  // not wait for the buffer to fill.
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string library;
  std::string value = "Global";
  unsigned long interval = 0;
  unsigned long count = 0;
  bool doRegister = false;
  unsigned long firstCounter = kDefaultFirstCounter;
  unsigned long firstHelp = kDefaultFirstHelp;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the following argument and moves i past it, so the loop does not read it as an option.
    // A missing value ends the program with 2.
    auto next = [&](const char* what) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "tqperf: %s needs a value\n", what);
        std::exit(2);
      }
      return argv[++i];
    };
    auto number = [&](const char* what, unsigned long& out) {
      if (!ParseNumber(next(what), out)) {
        std::fprintf(stderr, "tqperf: %s needs a number\n", what);
        std::exit(2);
      }
    };
    // Acts at once, so arguments after --help are never looked at.
    if (a == "--help" || a == "-h") {
      Usage(stdout);
      return 0;
    } else if (a == "--library") {
      library = next("--library");
    } else if (a == "--value") {
      value = next("--value");
    } else if (a == "--interval") {
      number("--interval", interval);
    } else if (a == "--count") {
      number("--count", count);
    } else if (a == "--register") {
      // Only noted here; the work waits until the loop ends, so the index options and --library
      // may come after it.
      doRegister = true;
    } else if (a == "--first-counter") {
      number("--first-counter", firstCounter);
    } else if (a == "--first-help") {
      number("--first-help", firstHelp);
    } else {
      std::fprintf(stderr, "tqperf: unknown argument %s\n", a.c_str());
      Usage(stderr);
      return 2;
    }
  }
  if (library.empty()) library = DefaultLibrary();
  // Registration happens before the state home check and without loading the library, so the path
  // is written without being tried.
  if (doRegister) return Register(library, static_cast<DWORD>(firstCounter), static_cast<DWORD>(firstHelp));
  // Reading the counters never makes a state home.
  if (std::string why = tqtool::StateHomeProblem(tqtool::HomeUse::Read); !why.empty()) {
    std::fprintf(stderr, "tqperf: %s\n", why.c_str());
    return 1;
  }

  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE_IF_SANITIZED);
  if (!handle) {
    std::fprintf(stderr, "tqperf: cannot load %s: %s\n", library.c_str(), ::dlerror());
    return 1;
  }
  auto open = reinterpret_cast<TQPerfOpenFn>(::dlsym(handle, TQ_PERF_OPEN_ENTRY));
  auto collect = reinterpret_cast<TQPerfCollectFn>(::dlsym(handle, TQ_PERF_COLLECT_ENTRY));
  auto close = reinterpret_cast<TQPerfCloseFn>(::dlsym(handle, TQ_PERF_CLOSE_ENTRY));
  // All three entry points are required before the first call, so a provider that was opened can
  // also be closed.
  if (!open || !collect || !close) {
    std::fprintf(stderr, "tqperf: %s lacks the provider's entry points\n", library.c_str());
    ::dlclose(handle);
    return 1;
  }
  // A failed opening does not end the run. The provider then answers no data, which is printed as
  // such, and the status is remembered for the exit code.
  std::uint32_t status = open(nullptr);
  if (status != 0)
    std::fprintf(stderr,
                 "tqperf: the provider did not open (status %u); is its Performance key registered "
                 "(tqperf --register)?\n",
                 static_cast<unsigned>(status));
  int rc = 0;
  // Without an interval, or with an interval of 0, there is one collection without a time stamp,
  // and --count has no effect.
  if (interval == 0) {
    rc = CollectOnce(collect, value, false);
  } else {
    // A count of 0 runs until interrupted. The pause comes before each collection except the
    // first, so --interval 5 --count 3 waits 10 seconds in all.
    for (unsigned long n = 0; count == 0 || n < count; ++n) {
      if (n > 0) std::this_thread::sleep_for(std::chrono::seconds(interval));
      rc = CollectOnce(collect, value, true);
      // Leaves the loop and not the program, so the provider is still closed and unloaded.
      if (rc != 0) break;
    }
  }
  // Must come before dlclose, since the function lies in the library. After a failed opening the
  // call is harmless: the provider counts no openings and returns at once.
  close();
  ::dlclose(handle);
  // A collection error keeps its own 1; 2 says that collecting went through but the provider had
  // not opened.
  if (rc == 0 && status != 0) rc = 2;
  return rc;
}
