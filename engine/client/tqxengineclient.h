// The engine client control for client programs: ping an engine, ping one
// of its catalog connections and submit a job, each a thin wrapper over the
// client library with the same results. Each method binds for its own call,
// so it never disturbs another user of the library in the process.
#pragma once
#include <string>

#include "foundation/ctqutils/tqtypes.h"

class CTQXEngineClientCtrl {
 public:
  // The longest names the methods take; a longer one (or one holding a zero
  // byte) is refused with RPC_S_INVALID_NET_ADDR for a computer name and
  // RPC_S_INVALID_ARG otherwise, and nothing is sent.
  static constexpr std::size_t kMachineNameMax = 127;
  static constexpr std::size_t kConnectionNameMax = 127;
  static constexpr std::size_t kTaskNameMax = 131;

  // -1007 when the connection's data source opened (returnMessage then holds
  // the engine's text), -1008 when it did not (returnMessage left as it
  // was), or the run time's status.
  TQLong TQPingConnection(const std::string& machineName, const std::string& connectionName,
                          std::string& returnMessage);
  // 0 once the submission has started on the library's own thread.
  TQLong TQSubmitTask(const std::string& machineName, const std::string& taskName);
  // -1007 when the engine answered, or the run time's status.
  TQLong TQPingServer(const std::string& machineName);
};
