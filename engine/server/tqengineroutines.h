// The engine's server routines: the twenty operations of the engine
// interface over the engine's one task manager, its registry key and its
// system catalog.
#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "engine/rpc/tqengineif.h"

namespace tqengine {

class CTaskManager;

inline constexpr const char* kPingSuccessText = "Ping on selected datasource was succesful";

// What the routines need of the program around them.
struct HostHooks {
  bool isService = true;  // fixed by the build: the service build answers so also when debugging
  // Stops the engine (report, stop event, delay, end of listening). Called on
  // a thread of its own, so the caller's reply goes out first.
  std::function<void()> stopEngine;
  // How long the catalog lists wait for a starting engine (101 tries of 100 ms).
  int engineWaitTries = 101;
};

class CEngineRoutines : public TQEngineServerRoutines {
 public:
  CEngineRoutines(std::shared_ptr<CTaskManager> manager, HostHooks hooks);
  ~CEngineRoutines() override;

  TQLong EngPingConnection(const std::string& linkName, std::string& text) override;
  TQLong EngSubmitTask(const TQTaskRecord& task) override;
  TQLong EngKillTask(const TQTaskRecord& task) override;
  TQLong EngRemoveTask(const std::string& taskName, const std::string& startTime) override;
  TQLong EngReconfigureTask(const TQTaskRecord& task) override;
  TQLong EngQueryTaskStatus(const std::string& taskKey, TQTaskStatus& status) override;
  TQLong EngQueryTaskCount(TQLong& count) override;
  TQLong EngQueryCurrentActivity(std::vector<TQTaskRecord>& tasks) override;
  TQLong EngQueryActivityHistory(std::vector<TQTaskRecord>& tasks) override;
  TQLong EngQueryPendingJobs(std::vector<TQTaskRecord>& tasks) override;
  TQLong EngQueryTaskDetails(const std::string& taskName, const std::string& startTime, TQLong firstMessage,
                             TQTaskStatus& status, std::vector<TQStringItem>& messages) override;
  TQLong EngQueryServerConfig(std::vector<TQServerConfigRecord>& records) override;
  TQLong EngSetServerConfig(const TQServerConfigRecord& record) override;
  TQLong EngPing(TQLong& answer) override;
  TQLong EngGetLastError(std::string& text) override;
  TQLong EngGetServerOS(TQLong& kind) override;
  TQLong EngIsService(TQLong& kind) override;
  TQLong EngStopServer() override;
  TQLong EngQueryAvailableTasks(std::vector<TQStringItem>& jobNames) override;
  TQLong EngQueryConnections(std::vector<TQStringItem>& linkNames) override;

  // Waits for a stop that EngStopServer started (the program's end).
  void JoinStop();

 private:
  TQLong ListTasks(std::vector<TQTaskRecord>& tasks, std::initializer_list<TQTaskStatus> wanted);
  TQLong ReadCatalogColumn(const char* table, const char* column, std::vector<TQStringItem>& out);

  std::shared_ptr<CTaskManager> m_manager;
  HostHooks m_hooks;
  std::mutex m_configLock;  // one configuration write or read at a time
  std::mutex m_stopLock;
  std::vector<std::thread> m_stops;
};

// Operations 11 and 12 on the Server key, also for tools and tests.
TQServerConfigRecord ReadServerConfig();
// 0, or the Win32 code of the first write that failed (the key missing, a
// value not written, a password that could not be protected).
TQLong WriteServerConfig(const TQServerConfigRecord& record);

}  // namespace tqengine
