// tqengine: the engine as the service "VeltraneEngine"; with -install,
// -remove or -debug it installs, removes or runs in the console.
#include "engine/server/tqengineservice.h"

int main(int argc, char** argv) { return tqengine::EngineServiceMain(argc, argv); }
