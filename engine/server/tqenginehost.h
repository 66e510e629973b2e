// The process around the task manager, shared by both engine programs: the
// start-up thread that initialises the engine, the RPC server that serves
// the engine interface, and the stop.
//
// Order of a run: StartEngine (initialisation on its own thread), then
// StartRpcServer and WaitRpcServer, which returns once StopEngine has ended
// the listening; Finish then cancels what still runs and waits for it with
// the stop bound, before the caller lets the host go.
#pragma once
#include <signal.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/server/tqengineroutines.h"
#include "engine/server/tqtaskmanager.h"
#include "platform/rpc/tqrpc.h"

namespace tqengine {

class CEngineHost {
 public:
  // isService: the service build (tqengine) or the console build (tqengine95).
  explicit CEngineHost(bool isService, EngineOptions options = {});
  CEngineHost(const CEngineHost&) = delete;
  CEngineHost& operator=(const CEngineHost&) = delete;
  ~CEngineHost();

  const std::shared_ptr<CTaskManager>& Manager() const { return m_manager; }
  CEngineRoutines& Routines() { return *m_routines; }
  tqrpc::RpcServer& Server() { return *m_server; }
  const std::vector<std::string>& Bindings() const { return m_bindings; }
  bool IsService() const { return m_isService; }

  // Starts the start-up thread; 0, or -1 when it cannot be started.
  TQLong StartEngine();
  // Waits until the start-up thread has initialised the engine; false when
  // the initialisation failed (InitializeFailure then tells why).
  bool WaitInitialized();
  std::string InitializeFailure() const;
  // Registers the interface on its endpoints and listens without waiting.
  // pending is called before each step (the service reports start-pending).
  RPC_STATUS StartRpcServer(const std::function<void()>& pending = {});
  // The step of StartRpcServer that failed last, as its event says it.
  const std::string& RpcFailure() const { return m_rpcFailure; }
  // Waits until the listening has stopped, then unregisters.
  void WaitRpcServer();
  // Reports the stop (eventId, "Veltrane Engine Stopped"), sets the stop
  // event, waits the stop delay and ends the listening.
  void StopEngine(DWORD eventId);
  // Joins the start-up thread and a stop in progress, then stops the task
  // manager; false when runs did not end within the bound.
  bool Finish();

 private:
  bool m_isService;
  std::shared_ptr<CTaskManager> m_manager;
  std::unique_ptr<CEngineRoutines> m_routines;
  std::unique_ptr<tqrpc::RpcServer> m_server;
  std::vector<std::string> m_bindings;
  std::thread m_startup;
  std::atomic<bool> m_initFailed{false};
  std::string m_rpcFailure;
  bool m_listening = false;
  bool m_finished = false;
};

// Blocks the signals that stop an engine (SIGINT, SIGQUIT, SIGTERM) in the
// calling thread and the threads it starts later; call it first in main.
sigset_t BlockStopSignals();

// Makes what the engine creates from now on its administrators' and nobody
// else's (umask 027) and gives the state home to the RPC run time's
// administrators group (rpc.conf admin_group), whose members may then reach
// the engine's sockets; a group that does not exist is reported on stderr.
void ShareStateWithAdministrators();

// "--help", "-help", "/help", "-?" or "/?": the engines' request for their usage.
bool IsHelpSwitch(const char* arg);

// Exit codes of the engine programs, as of every tool: 0 done, 1 failed,
// 2 wrong usage.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// A console run of the engine (tqengine95, tqengine -debug): the engine
// started, its RPC server listening, until a stop; a start that fails ends
// it with its reason on standard error. rpcFailureText is the program's own
// text for an RPC server that does not start. Returns the exit code.
int RunEngineInConsole(CEngineHost& host, const char* rpcFailureText);

// While it lives, one of those signals stops the engine in an orderly way
// (announce prints "Stopping Veltrane Engine.").
class CStopSignals {
 public:
  CStopSignals(CEngineHost& host, bool announce);
  CStopSignals(const CStopSignals&) = delete;
  CStopSignals& operator=(const CStopSignals&) = delete;
  ~CStopSignals();

 private:
  sigset_t m_set;
  std::atomic<bool> m_done{false};
  std::thread m_thread;
};

}  // namespace tqengine
