// Client stubs of the engine interface: one call per operation over a
// binding handle the caller owns.
//
// Each stub returns the run time's status (RPC_S_OK when the call completed)
// and, when it completed, the operation's result in result and its
// out-parameters. A request that breaks a bound of the interface is refused
// before anything is sent (RPC_X_BAD_STUB_DATA), and so is a reply that
// breaks one. In/out parameters are sent as they are and replaced only when
// the call completed.
#pragma once
#include <string>
#include <vector>

#include "engine/rpc/tqengineif.h"

namespace tqengine {

class EngineStub {
 public:
  explicit EngineStub(RPC_BINDING_HANDLE binding) : binding_(binding) {}

  RPC_STATUS EngPingConnection(const std::string& linkName, std::string& text, TQLong& result);
  RPC_STATUS EngSubmitTask(const TQTaskRecord& task, TQLong& result);
  RPC_STATUS EngKillTask(const TQTaskRecord& task, TQLong& result);
  RPC_STATUS EngRemoveTask(const std::string& taskName, const std::string& startTime, TQLong& result);
  RPC_STATUS EngReconfigureTask(const TQTaskRecord& task, TQLong& result);
  RPC_STATUS EngQueryTaskStatus(const std::string& taskKey, TQTaskStatus& status, TQLong& result);
  RPC_STATUS EngQueryTaskCount(TQLong& count, TQLong& result);
  RPC_STATUS EngQueryCurrentActivity(std::vector<TQTaskRecord>& tasks, TQLong& result);
  RPC_STATUS EngQueryActivityHistory(std::vector<TQTaskRecord>& tasks, TQLong& result);
  RPC_STATUS EngQueryPendingJobs(std::vector<TQTaskRecord>& tasks, TQLong& result);
  RPC_STATUS EngQueryTaskDetails(const std::string& taskName, const std::string& startTime, TQLong firstMessage,
                                 TQTaskStatus& status, std::vector<TQStringItem>& messages, TQLong& result);
  RPC_STATUS EngQueryServerConfig(std::vector<TQServerConfigRecord>& records, TQLong& result);
  RPC_STATUS EngSetServerConfig(const TQServerConfigRecord& record, TQLong& result);
  RPC_STATUS EngPing(TQLong& answer, TQLong& result);
  RPC_STATUS EngGetLastError(std::string& text, TQLong& result);
  RPC_STATUS EngGetServerOS(TQLong& kind, TQLong& result);
  RPC_STATUS EngIsService(TQLong& kind, TQLong& result);
  RPC_STATUS EngStopServer(TQLong& result);
  RPC_STATUS EngQueryAvailableTasks(std::vector<TQStringItem>& jobNames, TQLong& result);
  RPC_STATUS EngQueryConnections(std::vector<TQStringItem>& linkNames, TQLong& result);

 private:
  RPC_BINDING_HANDLE binding_;
};

}  // namespace tqengine
