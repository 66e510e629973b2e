// Start-up thread, RPC server and stop of an engine program.
#include "engine/server/tqenginehost.h"

#include <pthread.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <cstdio>

#include "engine/server/tqengineevents.h"
#include "platform/eventlog/eventlog.h"
#include "platform/host/host.h"

namespace tqengine {

// Runs an engine process around its task manager: a thread of its own initialises the engine while
// the caller sets up the RPC server and waits for the listening to end. StopEngine arrives on
// another thread, from a signal, a service control or the RPC stop routine, and ending the
// listening is what releases WaitRpcServer. Finish then joins the helper threads before it shuts
// the manager down, since they still use it. The destructor calls Finish too, so an early return
// of the caller leaves no thread running on a dead host.
CEngineHost::CEngineHost(bool isService, EngineOptions options)
    : m_isService(isService),
      m_manager(std::make_shared<CTaskManager>(std::move(options))),
      m_server(std::make_unique<tqrpc::RpcServer>(tqrpc::LoadSettings())) {
  HostHooks hooks;
  hooks.isService = isService;
  // A stop asked for over RPC is reported under event id 0, while the signal thread passes
  // kEvServiceStopped. The captured this stays valid because Finish joins the stop threads before
  // the members go.
  hooks.stopEngine = [this] { StopEngine(0); };
  m_routines = std::make_unique<CEngineRoutines>(m_manager, std::move(hooks));
  // The run time's refusals become engine events, at most one of a kind a
  // minute with a count of the rest, so a flood of hostile callers neither
  // goes unseen nor fills the log.
  tqrpc::SetRpcLogSink([](const std::string& line) {
    // The kind is the first two words, so "refused caller 1000" is limited as "rpc refused
    // caller". With fewer than two spaces the search yields npos and the whole line is the kind.
    std::string kind = line.substr(0, line.find(' ', line.find(' ') + 1));
    tqevent::LimitDecision d = tqevent::Limit(kEventSource, "rpc " + kind, line);
    if (!d.summary.empty()) ReportEngineEvent(kEventError, kCategoryError, kEvCallerRefused, d.summary);
    if (d.write) ReportEngineEvent(kEventError, kCategoryError, kEvCallerRefused, line);
    // Standard error gets each line, also those the limit keeps out of the events.
    std::fprintf(stderr, "rpc: %s\n", tqhost::EscapeControls(line).c_str());
  });
}

CEngineHost::~CEngineHost() {
  Finish();
  tqrpc::SetRpcLogSink(nullptr);
}

TQLong CEngineHost::StartEngine() {
  try {
    m_startup = std::thread([this] {
      if (m_manager->Initialize(0) != 0) {
        m_initFailed.store(true);
        ReportEngineEvent(kEventError, kCategoryError, kEvInitFailed, "TQEngine Initialization failed");
      }
    });
  } catch (const std::system_error&) {
    // std::thread throws system_error when no thread can be created; callers get -1 instead of an
    // exception.
    return -1;
  }
  return 0;
}

bool CEngineHost::WaitInitialized() {
  // The join comes before the flag is read, so the outcome is final. Without a started thread
  // there is nothing to join and the answer is true.
  if (m_startup.joinable()) m_startup.join();
  return !m_initFailed.load();
}

std::string CEngineHost::InitializeFailure() const {
  std::string why = m_manager->GetStatusMessage();
  std::string native = m_manager->GetErrorInfo().GetNativeErrorText();
  if (!native.empty()) why += (why.empty() ? "" : " - ") + native;
  return why.empty() ? "TQEngine Initialization failed" : "TQEngine Initialization failed: " + why;
}

RPC_STATUS CEngineHost::StartRpcServer(const std::function<void()>& pending) {
  // The console build reports every step; both report a protocol sequence
  // that could not be used, as the engine goes on without it.
  auto step = [this](DWORD type, const std::string& text) {
    // Errors are reported in both builds, information only in the console build.
    if (!m_isService || type == kEventError)
      ReportEngineEvent(type, type == kEventError ? kCategoryError : kCategoryInformation, kEvRpcProtocol, text);
  };
  auto failed = [&](const char* call, RPC_STATUS st) {
    m_rpcFailure = std::string(call) + " : " + std::to_string(st) + " failed";
    step(kEventError, m_rpcFailure);
    return st;
  };
  RPC_STATUS last = RPC_S_PROTSEQ_NOT_SUPPORTED;
  bool any = false;
  // One usable protocol sequence is enough. If ncalrpc works and the other two fail, the start
  // goes on and m_rpcFailure keeps the text of the last failure; only when all three fail is the
  // last status returned.
  for (const char* protseq : {"ncalrpc", "ncacn_ip_tcp", "ncacn_np"}) {
    RPC_STATUS st = m_server->UseProtseq(protseq, 20);
    if (st == RPC_S_OK) {
      any = true;
      step(kEventInformation, std::string("Protocol Initialization Success : ") + protseq);
    } else {
      last = st;
      m_rpcFailure = std::string("Protocol Initialization failed : ") + protseq + " (" + std::to_string(st) + ")";
      ReportEngineEvent(kEventError, kCategoryError, kEvRpcProtocol, m_rpcFailure);
    }
  }
  if (!any) {
    m_rpcFailure = "Initiaization failed with all the supported protocols. " + m_rpcFailure;
    step(kEventError, "Initiaization failed with all the supported protocols.");
    return last;
  }
  if (pending) pending();
  if (RPC_STATUS st = m_server->RegisterIf(MakeInterface(*m_routines)); st != RPC_S_OK)
    return failed("RpcServerRegisterIf", st);
  if (pending) pending();
  std::vector<std::string> inUse;
  if (RPC_STATUS st = m_server->InqBindings(inUse); st != RPC_S_OK) {
    // From here on each failure undoes what the earlier steps registered: first the interface
    // alone, and after RpcEpRegister the endpoints as well, through UnregisterServer.
    m_server->UnregisterIf(InterfaceId());
    return failed("RpcServerInqBindings", st);
  }
  if (RPC_STATUS st = RpcEpRegister(InterfaceId(), inUse); st != RPC_S_OK) {
    m_server->UnregisterIf(InterfaceId());
    return failed("RpcEpRegister", st);
  }
  // Kept only once the endpoints are registered, because UnregisterServer needs the same bindings
  // to take them back.
  m_bindings = std::move(inUse);
  if (pending) pending();
  if (RPC_STATUS st = m_server->RegisterAuthInfo("", RPC_C_AUTHN_WINNT); st != RPC_S_OK) {
    UnregisterServer(*m_server, m_bindings);
    return failed("RpcServerRegisterAuthInfo", st);
  }
  if (pending) pending();
  if (RPC_STATUS st = m_server->Listen(20, RPC_C_LISTEN_MAX_CALLS_DEFAULT, true); st != RPC_S_OK) {
    UnregisterServer(*m_server, m_bindings);
    return failed("RpcServerListen", st);
  }
  m_listening = true;
  if (!m_isService) ReportEngineEvent(kEventError, kCategoryError, 4, "Veltrane Engine Started\n");
  return RPC_S_OK;
}

void CEngineHost::WaitRpcServer() {
  // Nothing to wait for or unregister when the server never listened or a former call has already
  // cleaned up.
  if (!m_listening) return;
  m_server->WaitListen();
  UnregisterServer(*m_server, m_bindings);
  m_listening = false;
}

void CEngineHost::StopEngine(DWORD eventId) {
  ReportEngineEvent(kEventInformation, kCategoryInformation, eventId, "Veltrane Engine Stopped");
  // The manager hears of the stop first and gets the stop delay while RPC calls are still served.
  // The listening ends last, because that lets the waiting thread go on to Finish. This call
  // blocks for the whole delay.
  m_manager->SignalStop();
  std::this_thread::sleep_for(std::chrono::milliseconds(m_manager->GetTimings().stopDelayMs));
  m_server->StopListening();
}

bool CEngineHost::Finish() {
  // A second call, such as the destructor's, returns true whatever the first one returned, so the
  // real result must be taken from the first call.
  if (m_finished) return true;
  m_finished = true;
  if (m_startup.joinable()) m_startup.join();
  m_routines->JoinStop();
  // Reached with the server still listening when the caller never waited for it, as after a failed
  // initialisation in RunEngineInConsole.
  if (m_listening) {
    m_server->StopListening();
    WaitRpcServer();
  }
  return m_manager->Shutdown();
}

int RunEngineInConsole(CEngineHost& host, const char* rpcFailureText) {
  // The RPC server listens while the engine initialises; the console waits
  // for the outcome, so a start that fails does not leave a process that
  // looks like a running engine.
  int rc = kExitDone;
  if (host.StartEngine() != 0) {
    ReportEngineEvent(kEventError, kCategoryError, kEvInitFailed, "TQEngine Initialization failed");
    std::fprintf(stderr, "TQEngine Initialization failed: the start-up thread could not be started\n");
    rc = kExitFailed;
  } else if (RPC_STATUS st = host.StartRpcServer(); st != RPC_S_OK) {
    ReportEngineEvent(kEventError, kCategoryError, kEvRpcProtocol, rpcFailureText);
    std::fprintf(stderr, "%s (%ld): %s\n", rpcFailureText, static_cast<long>(st),
                 tqhost::EscapeControls(host.RpcFailure()).c_str());
    rc = kExitFailed;
  } else if (!host.WaitInitialized()) {
    std::fprintf(stderr, "%s\n", tqhost::EscapeControls(host.InitializeFailure()).c_str());
    rc = kExitFailed;
  } else {
    host.WaitRpcServer();
  }
  // A failed start has not passed through StopEngine, so the stop is signalled here before Finish
  // joins and shuts down.
  host.Manager()->SignalStop();
  // Runs that outlast the stop bound turn a good exit code into a failure; an earlier failure code
  // stays.
  if (!host.Finish() && rc == kExitDone) rc = kExitFailed;
  return rc;
}

// Under umask 027 a file asked for with mode 0666 gets 0640 and a directory asked for with 0777
// gets 0750. It must run before the engine creates anything. A failed share only prints a message,
// and the start goes on.
void ShareStateWithAdministrators() {
  ::umask(027);
  std::string why;
  if (!tqhost::ShareWithGroup(tqrpc::LoadSettings().adminGroup, why))
    std::fprintf(stderr,
                 "the state home is not shared with the administrators: %s (set the group as admin_group=GROUP in "
                 "%s/rpc.conf)\n",
                 why.c_str(), tqrpc::RpcDir().c_str());
}

bool IsHelpSwitch(const char* arg) {
  std::string a = arg ? arg : "";
  // The cast to unsigned char is needed because tolower is undefined for negative char values.
  for (char& c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return a == "--help" || a == "-help" || a == "/help" || a == "-?" || a == "/?";
}

sigset_t BlockStopSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGQUIT, SIGTERM}) sigaddset(&set, s);
  // sigwait needs these signals blocked in all threads, or one could be delivered elsewhere and
  // end the process. New threads inherit the mask, and blocking twice does no harm.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  return set;
}

CStopSignals::CStopSignals(CEngineHost& host, bool announce) {
  m_set = BlockStopSignals();
  // The thread takes one signal, stops the engine and ends. It holds the host by reference, so the
  // host must outlive this object.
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
  // The flag is set before the signal goes out, so the thread woken by the destructor's own
  // SIGTERM sees it and leaves without calling StopEngine.
  m_done.store(true);
  pthread_kill(m_thread.native_handle(), SIGTERM);
  m_thread.join();
}

}  // namespace tqengine
