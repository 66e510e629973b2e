// The service host of the service build (tqengine): the service entry and
// its control handler, the status reports, the switches install, remove and
// debug, and the program's entry. The console build has none of this.
#pragma once
#include <string>

#include "engine/server/tqenginesettings.h"
#include "platform/host/wintypes.h"

namespace tqengine {

class CEngineHost;

inline constexpr const char* kServiceName = "VeltraneEngine";
inline constexpr const char* kServiceDisplayName = "Veltrane Engine";
inline constexpr const char* kRefusedStopText =
    "TQEngine : Can't Stop service when executing a job. However, the Scheduler is Stopped.";

// The program entry of tqengine: the first argument's switch, or the service.
int EngineServiceMain(int argc, char** argv);

// Creates the service for the program at programPath (running as
// LocalSystem, demand start) and the installation's network credentials when
// there are none; prints what happened. 0 or a Win32 error code.
DWORD InstallService(const std::string& programPath);
// Stops the service when it runs, then deletes it; prints what happened.
DWORD RemoveService();

// What the control handler does with one control, on the host given; the
// service entry passes its controls here. Reports the state it leaves.
void HandleServiceControl(CEngineHost& host, DWORD control);
// The state the handler last reported.
DWORD CurrentServiceState();

// Runs the engine until it is stopped (the service entry and debug mode).
DWORD RunEngine(CEngineHost& host);

}  // namespace tqengine
