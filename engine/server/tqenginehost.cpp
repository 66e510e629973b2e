// Start-up thread, RPC server and stop of an engine program.
#include "engine/server/tqenginehost.h"

#include <pthread.h>

#include <chrono>
#include <cstdio>

#include "engine/server/tqengineevents.h"

namespace tqengine {

CEngineHost::CEngineHost(bool isService, EngineOptions options)
    : m_isService(isService),
      m_manager(std::make_shared<CTaskManager>(std::move(options))),
      m_server(std::make_unique<tqrpc::RpcServer>(tqrpc::LoadSettings())) {
  HostHooks hooks;
  hooks.isService = isService;
  hooks.stopEngine = [this] { StopEngine(0); };
  m_routines = std::make_unique<CEngineRoutines>(m_manager, std::move(hooks));
}

CEngineHost::~CEngineHost() { Finish(); }

TQLong CEngineHost::StartEngine() {
  try {
    m_startup = std::thread([this] {
      if (m_manager->Initialize(0) != 0)
        ReportEngineEvent(kEventError, kCategoryError, kEvInitFailed, "TQEngine Initialization failed");
    });
  } catch (const std::system_error&) {
    return -1;
  }
  return 0;
}

RPC_STATUS CEngineHost::StartRpcServer(const std::function<void()>& pending) {
  if (pending) pending();
  RPC_STATUS st = RegisterServer(*m_server, *m_routines, 20, &m_bindings);
  if (st != RPC_S_OK) {
    if (!m_isService)
      ReportEngineEvent(kEventError, kCategoryError, kEvRpcProtocol,
                        "Initiaization failed with all the supported protocols. (" + std::to_string(st) + ")");
    return st;
  }
  if (!m_isService)
    for (const std::string& b : m_bindings)
      ReportEngineEvent(kEventInformation, kCategoryInformation, kEvRpcProtocol,
                        "Protocol Initialization Success : " + b);
  if (pending) pending();
  st = m_server->Listen(20, RPC_C_LISTEN_MAX_CALLS_DEFAULT, true);
  if (st != RPC_S_OK) {
    if (!m_isService)
      ReportEngineEvent(kEventError, kCategoryError, kEvRpcProtocol, "RpcServerListen : " + std::to_string(st) + " failed");
    UnregisterServer(*m_server, m_bindings);
    return st;
  }
  m_listening = true;
  if (!m_isService) ReportEngineEvent(kEventError, kCategoryError, 4, "Veltrane Engine Started\n");
  return RPC_S_OK;
}

void CEngineHost::WaitRpcServer() {
  if (!m_listening) return;
  m_server->WaitListen();
  UnregisterServer(*m_server, m_bindings);
  m_listening = false;
}

void CEngineHost::StopEngine(DWORD eventId) {
  ReportEngineEvent(kEventInformation, kCategoryInformation, eventId, "Veltrane Engine Stopped");
  m_manager->SignalStop();
  std::this_thread::sleep_for(std::chrono::milliseconds(m_manager->GetTimings().stopDelayMs));
  m_server->StopListening();
}

bool CEngineHost::Finish() {
  if (m_finished) return true;
  m_finished = true;
  if (m_startup.joinable()) m_startup.join();
  m_routines->JoinStop();
  if (m_listening) {
    m_server->StopListening();
    WaitRpcServer();
  }
  return m_manager->Shutdown();
}

sigset_t BlockStopSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGQUIT, SIGTERM}) sigaddset(&set, s);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  return set;
}

CStopSignals::CStopSignals(CEngineHost& host, bool announce) {
  m_set = BlockStopSignals();
  m_thread = std::thread([this, &host, announce] {
    int sig = 0;
    sigwait(&m_set, &sig);
    if (m_done.load()) return;
    if (announce) std::printf("Stopping Veltrane Engine.\n");
    std::fflush(stdout);
    host.StopEngine(kEvServiceStopped);
  });
}

CStopSignals::~CStopSignals() {
  m_done.store(true);
  pthread_kill(m_thread.native_handle(), SIGTERM);
  m_thread.join();
}

}  // namespace tqengine
