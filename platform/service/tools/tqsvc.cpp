// tqsvc: service control from the command line, through the client calls.
//
//   tqsvc [--machine NAME] create NAME PROGRAM-LINE [--display TEXT] [--start auto|demand|disabled]
//                                 [--depend NAME]... [--account USER]
//   tqsvc [--machine NAME] change NAME [--program PROGRAM-LINE] [--display TEXT] [--start ...]
//                                 [--depend NAME]... [--no-depend] [--account USER]
//   tqsvc [--machine NAME] start NAME [ARG]...
//   tqsvc [--machine NAME] stop|pause|continue|interrogate|query|config|delete NAME
//
// Prints the service's status after start, the controls and query, and its
// configuration for config. Exit status 0 on success, 1 when a call fails
// (its Win32 code is printed), 2 for a wrong command line.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "platform/host/toolsupport.h"
#include "platform/service/service.h"

namespace {

// Turns one command line into calls on the service manager. main takes the optional machine, the
// command and the service name, opens the manager, then either creates the service or opens it and
// picks the action by the command word. ParseOptions fills an Options for create and change, whose
// unset members stand for options not given. Failures of calls end in Failed, which relies on the
// last error still being that of the failed call, and Handle closes what was opened on every
// return.
int Usage(bool asked = false) {
  std::fprintf(asked ? stdout : stderr,
               "usage: tqsvc [--machine NAME] create NAME PROGRAM-LINE [--display TEXT] [--start auto|demand|disabled]\n"
               "                  [--depend NAME]... [--account USER]\n"
               "       tqsvc [--machine NAME] change NAME [--program LINE] [--display TEXT] [--start ...]\n"
               "                  [--depend NAME]... [--no-depend] [--account USER]\n"
               "       tqsvc [--machine NAME] start NAME [ARG]...\n"
               "       tqsvc [--machine NAME] stop|pause|continue|interrogate|query|config|delete NAME\n");
  return asked ? 0 : 2;
}

int Failed(const char* what) {
  // Read before anything else here can replace it. Callers write "return Failed(...)", so the code
  // is also taken before the Handle destructors run their own calls.
  unsigned long code = GetLastError();
  std::string text = tqhost::SystemErrorText(code);
  std::fprintf(stderr, "tqsvc: %s failed: error %lu%s%s\n", what, code, text.empty() ? "" : " - ", text.c_str());
  return 1;
}

const char* StateName(DWORD s) {
  // Indexed by the Win32 state number, so the order must stay that of the constants: 1 is STOPPED,
  // 4 is RUNNING, 7 is PAUSED.
  static const char* const names[] = {"?",       "STOPPED",          "START_PENDING", "STOP_PENDING",
                                      "RUNNING", "CONTINUE_PENDING", "PAUSE_PENDING", "PAUSED"};
  return s <= SERVICE_PAUSED ? names[s] : "?";
}

// Gives the same words that ParseOptions takes after --start; a start type that has no such word
// prints as "?".
const char* StartName(DWORD s) {
  switch (s) {
    case SERVICE_AUTO_START: return "auto";
    case SERVICE_DEMAND_START: return "demand";
    case SERVICE_DISABLED: return "disabled";
    default: return "?";
  }
}

void PrintStatus(const std::string& name, const SERVICE_STATUS& st) {
  std::printf("%s %s accepts 0x%lx exit %lu specific %lu\n", name.c_str(), StateName(st.dwCurrentState),
              static_cast<unsigned long>(st.dwControlsAccepted), static_cast<unsigned long>(st.dwWin32ExitCode),
              static_cast<unsigned long>(st.dwServiceSpecificExitCode));
}

// The options of create and change.
struct Options {
  const char* program = nullptr;
  const char* display = nullptr;
  const char* account = nullptr;
  // Stays so when --start is absent: change passes it on as it is, create replaces it with demand
  // start.
  DWORD start = SERVICE_NO_CHANGE;
  // Tells "dependencies not mentioned" (main passes null) from "set to this list", which may be
  // empty after --no-depend.
  bool depend = false;
  std::string depends;  // a multi-string
};

// Reads the options from argv[i] on. An unknown word, an option that belongs to change only, or an
// option with its value missing falls through to the last branch and gives false: a trailing
// "--display" has no value and so matches nothing. When an option is repeated the last value
// counts, except that each --depend adds a name.
bool ParseOptions(int argc, char** argv, int i, bool forChange, Options& o) {
  for (; i < argc; ++i) {
    std::string a = argv[i];
    bool hasValue = i + 1 < argc;
    if (a == "--display" && hasValue) {
      o.display = argv[++i];
    } else if (a == "--account" && hasValue) {
      o.account = argv[++i];
    } else if (a == "--program" && hasValue && forChange) {
      o.program = argv[++i];
    } else if (a == "--depend" && hasValue) {
      o.depend = true;
      o.depends += argv[++i];
      o.depends.push_back('\0');
    } else if (a == "--no-depend" && forChange) {
      o.depend = true;
    } else if (a == "--start" && hasValue) {
      std::string v = argv[++i];
      if (v == "auto") o.start = SERVICE_AUTO_START;
      else if (v == "demand") o.start = SERVICE_DEMAND_START;
      else if (v == "disabled") o.start = SERVICE_DISABLED;
      else return false;
    } else {
      return false;
    }
  }
  // The empty string that ends a multi-string: "--depend A --depend B" gives A\0B\0\0.
  o.depends.push_back('\0');
  return true;
}

// Closes the handle on every way out of main.
struct Handle {
  SC_HANDLE h;
  explicit Handle(SC_HANDLE handle) : h(handle) {}
  ~Handle() {
    // main wraps a handle before testing it, so a null one from a failed open gets here too.
    if (h) CloseServiceHandle(h);
  }
  // A copy would close the same handle a second time.
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) return Usage(true);
  int i = 1;
  const char* machine = nullptr;
  // Taken only as the first argument. A lone "--machine" is left as the command word and then
  // fails the check below for want of a name.
  if (i + 1 < argc && std::strcmp(argv[i], "--machine") == 0) {
    machine = argv[i + 1];
    i += 2;
  }
  if (i + 1 >= argc) return Usage();
  std::string command = argv[i], name = argv[i + 1];
  i += 2;

  // The manager runs in an existing state home; a mistyped one is not made.
  if (std::string why = tqtool::StateHomeProblem(tqtool::HomeUse::Read); !machine && !why.empty()) {
    // Reached only without --machine: for another machine the local state home does not matter.
    std::fprintf(stderr, "tqsvc: %s\n", why.c_str());
    return tqtool::kExitFailed;
  }
  Handle manager(OpenSCManager(machine, nullptr, SC_MANAGER_ALL_ACCESS));
  SC_HANDLE m = manager.h;
  if (!m) return Failed("opening the service manager");
  int rc = 0;
  if (command == "create") {
    if (i >= argc) return Usage();
    const char* program = argv[i++];
    Options o;
    if (!ParseOptions(argc, argv, i, false, o)) return Usage();
    SC_HANDLE s = CreateService(m, name.c_str(), o.display, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                o.start == SERVICE_NO_CHANGE ? SERVICE_DEMAND_START : o.start, SERVICE_ERROR_NORMAL,
                                program, nullptr, nullptr, o.depend ? o.depends.data() : nullptr, o.account, nullptr);
    if (!s) return Failed("create");
    Handle created(s);
    std::printf("%s created\n", name.c_str());
  } else {
    // The service is opened before the command word is looked at, so an unknown command on a
    // service that cannot be opened reports the failed open (status 1), not the usage (status 2).
    Handle service(OpenService(m, name.c_str(), SERVICE_ALL_ACCESS));
    SC_HANDLE s = service.h;
    if (!s) return Failed("opening the service");
    SERVICE_STATUS st{};
    struct Control {
      const char* word;
      DWORD code;
    };
    const Control controls[] = {{"stop", SERVICE_CONTROL_STOP},
                                {"pause", SERVICE_CONTROL_PAUSE},
                                {"continue", SERVICE_CONTROL_CONTINUE},
                                {"interrogate", SERVICE_CONTROL_INTERROGATE}};
    const Control* control = nullptr;
    for (const Control& c : controls)
      if (command == c.word) control = &c;
    if (control) {
      if (i != argc) return Usage();
      if (!ControlService(s, control->code, &st)) return Failed(control->word);
      PrintStatus(name, st);
    } else if (command == "start") {
      // What follows the name goes to the service as its start arguments: "start Alpha x" passes a
      // count of 1, "start Alpha" a count of 0.
      std::vector<LPCSTR> args(argv + i, argv + argc);
      if (!StartService(s, static_cast<DWORD>(args.size()), args.data())) return Failed("start");
      // StartService gives no status back, so it is asked for; the service may still be starting
      // when this is printed.
      if (!QueryServiceStatus(s, &st)) return Failed("query");
      PrintStatus(name, st);
    } else if (command == "query") {
      if (i != argc) return Usage();
      if (!QueryServiceStatus(s, &st)) return Failed("query");
      PrintStatus(name, st);
    } else if (command == "config") {
      if (i != argc) return Usage();
      DWORD need = 0;
      // This first call has no buffer and only asks for the size, so its result is not looked at.
      // If it leaves need at 0, the call below reports the error.
      QueryServiceConfig(s, nullptr, 0, &need);
      std::vector<char> buf(need ? need : 1);
      // The strings that c points to lie in buf too, so buf must outlive every use of c.
      auto* c = reinterpret_cast<QUERY_SERVICE_CONFIG*>(buf.data());
      if (!QueryServiceConfig(s, c, need, &need)) return Failed("config");
      std::printf("name %s\ndisplay %s\nprogram %s\nstart %s\naccount %s\n", name.c_str(), c->lpDisplayName,
                  c->lpBinaryPathName, StartName(c->dwStartType), c->lpServiceStartName);
      // Steps over each name and its terminator until the empty string that ends the list.
      for (const char* d = c->lpDependencies; *d; d += std::strlen(d) + 1) std::printf("depends %s\n", d);
    } else if (command == "change") {
      Options o;
      if (!ParseOptions(argc, argv, i, true, o)) return Usage();
      // SERVICE_NO_CHANGE and null stand for the settings the command line did not name.
      if (!ChangeServiceConfig(s, SERVICE_NO_CHANGE, o.start, SERVICE_NO_CHANGE, o.program, nullptr, nullptr,
                               o.depend ? o.depends.data() : nullptr, o.account, nullptr, o.display))
        return Failed("change");
      std::printf("%s changed\n", name.c_str());
    } else if (command == "delete") {
      if (i != argc) return Usage();
      if (!DeleteService(s)) return Failed("delete");
      // Only marked: this process still has the service open, and its handle closes on the way out
      // of main.
      std::printf("%s marked for deletion\n", name.c_str());
    } else {
      rc = Usage();
    }
  }
  return rc;
}
