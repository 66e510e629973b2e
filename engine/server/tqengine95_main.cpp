// tqengine95: the engine in its console, without the service host. It takes
// no switches (but --help); it stops through the engine's stop operation or a stop signal.
// Its events go to the console and to TQEvent.Log.
#include <chrono>
#include <cstdio>
#include <thread>

#include "engine/server/tqengineevents.h"
#include "engine/server/tqenginehost.h"

int main(int argc, char** argv) {
  using namespace tqengine;
  // Other arguments are ignored; asking for help touches nothing.
  if (argc > 1 && IsHelpSwitch(argv[1])) {
    std::printf("usage: tqengine95\n"
                "Runs the engine in this console until it is stopped through its stop operation or a stop\n"
                "signal; its events go to the console and to TQEvent.Log in the state home.\n");
    return 0;
  }
  ShareStateWithAdministrators();
  BlockStopSignals();
  SetEventOutput(EventOutput::ConsoleFile);
  EngineOptions options;
  options.timings = ReadTimings();
  CEngineHost host(false, options);
  CStopSignals stopper(host, false);
  if (host.StartEngine() != 0) {
    ReportEngineEvent(kEventError, kCategoryError, kEvInitFailed, "TQEngine Initialization failed");
  } else if (host.StartRpcServer() != RPC_S_OK) {
    ReportEngineEvent(kEventError, kCategoryError, kEvRpcProtocol, "Error initializing RPC protocol");
  } else {
    host.WaitRpcServer();
  }
  host.Manager()->SignalStop();
  return host.Finish() ? 0 : 1;
}
