// tqengine95: the engine in its console, without the service host. It takes
// no arguments (but --help); it stops through the engine's stop operation or a stop signal.
// Its events go to the console and to TQEvent.Log.
#include <cstdio>

#include "engine/server/tqengineevents.h"
#include "engine/server/tqenginehost.h"

int main(int argc, char** argv) {
  using namespace tqengine;
  // Asking for help touches nothing.
  const char* usage =
      "usage: tqengine95\n"
      "Runs the engine in this console until it is stopped through its stop operation or a stop\n"
      "signal; its events go to the console and to TQEvent.Log in the state home. A start that\n"
      "fails ends it with exit code 1 and the reason on standard error.\n";
  if (argc > 1 && IsHelpSwitch(argv[1])) {
    std::printf("%s", usage);
    return kExitDone;
  }
  if (argc > 1) {
    std::fprintf(stderr, "tqengine95: unknown argument \"%s\" (it takes none)\n%s", argv[1], usage);
    return kExitUsage;
  }
  ShareStateWithAdministrators();
  BlockStopSignals();
  SetEventOutput(EventOutput::ConsoleFile);
  EngineOptions options;
  options.timings = ReadTimings();
  CEngineHost host(false, options);
  CStopSignals stopper(host, false);
  return RunEngineInConsole(host, "Error initializing RPC protocol");
}
