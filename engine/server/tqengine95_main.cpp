// tqengine95: the engine in its console, without the service host. It takes
// no switches; it stops through the engine's stop operation or a stop signal.
// Its events go to the console and to TQEvent.Log.
#include <chrono>
#include <thread>

#include "engine/server/tqengineevents.h"
#include "engine/server/tqenginehost.h"

int main(int, char**) {
  using namespace tqengine;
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
