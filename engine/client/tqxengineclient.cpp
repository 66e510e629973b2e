// The control's methods over the client library.
#include "engine/client/tqxengineclient.h"

#include "engine/client/tqclientrpc.h"

namespace {

// The limit counts bytes, so a name with multi-byte characters reaches it sooner. The zero-byte
// test is needed because callers pass the name on as c_str(): "ab\0cd" would arrive as "ab". An
// empty name passes.
bool Fits(const std::string& s, std::size_t maxBytes) {
  return s.size() <= maxBytes && s.find('\0') == std::string::npos;
}

}  // namespace

TQLong CTQXEngineClientCtrl::TQPingConnection(const std::string& machineName, const std::string& connectionName,
                                              std::string& returnMessage) {
  if (!Fits(machineName, kMachineNameMax)) return RPC_S_INVALID_NET_ADDR;
  if (!Fits(connectionName, kConnectionNameMax)) return RPC_S_INVALID_ARG;
  char text[kRpcReplyBufferSize] = {};
  TQLong rc = RpcPingServerConnection(machineName.c_str(), connectionName.c_str(), text, sizeof text);
  if (rc == tqengine::kEngineAnswered) returnMessage = text;
  return rc;
}

TQLong CTQXEngineClientCtrl::TQSubmitTask(const std::string& machineName, const std::string& taskName) {
  if (!Fits(machineName, kMachineNameMax)) return RPC_S_INVALID_NET_ADDR;
  if (!Fits(taskName, kTaskNameMax)) return RPC_S_INVALID_ARG;
  // The temporary task is gone when this statement ends, perhaps before the worker has run. That
  // is fine because RpcSubmitTask copies name, type and priority into its own record before it
  // starts the thread.
  return RpcSubmitTask(machineName.c_str(), CTQClientTask(taskName, TQ_TASK_TYPE_JOB, TQ_TASK_PRIORITY_NORMAL));
}

TQLong CTQXEngineClientCtrl::TQPingServer(const std::string& machineName) {
  if (!Fits(machineName, kMachineNameMax)) return RPC_S_INVALID_NET_ADDR;
  return RpcTQServerPing(machineName.c_str());
}
