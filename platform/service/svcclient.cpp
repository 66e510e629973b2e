// The client calls: handles, the local transport over the manager's socket,
// the hook for a remote transport, and the Win32-shaped calls on top.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "platform/host/host.h"
#include "platform/service/service.h"
#include "platform/service/svcwire.h"

using tqsvc::wire::Reader;
using tqsvc::wire::Writer;

namespace tqsvc {

std::string ManagerSocketPath() { return tqhost::StatePath("scm/tqscm.sock"); }

// Decides between the local socket and the remote factory. A null name, an empty one, "." and a
// bare "\\" all mean this machine; otherwise the name, without its leading backslashes, must equal
// localhost, the computer name or the host name, so "\\LOCALHOST" becomes "localhost" and matches.
bool IsLocalMachine(const char* machine) {
  if (!machine) return true;
  std::string m(machine);
  if (m.rfind("\\\\", 0) == 0) m.erase(0, 2);
  if (m.empty() || m == ".") return true;
  // Folds only A to Z, so the comparison does not depend on the process locale.
  auto fold = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
  };
  m = fold(m);
  return m == "localhost" || m == fold(tqhost::ComputerName()) || m == fold(tqhost::HostName());
}

namespace {

std::mutex g_factoryMu;
// Guarded by g_factoryMu; while it is empty, opening another machine fails with
// kServerUnavailable.
TransportFactory g_remoteFactory;

// Owns the connected descriptor and closes it on destruction, which ends the conversation with the
// manager.
class LocalTransport : public Transport {
 public:
  explicit LocalTransport(int fd) : fd_(fd) {}
  ~LocalTransport() override { ::close(fd_); }
  LONG Exchange(const std::string& request, std::string& reply) override {
    // One request frame out, then one reply frame in. A request over kMaxFrame fails here with the
    // same code as a manager that has gone.
    if (!wire::WriteFrame(fd_, request) || !wire::ReadFrame(fd_, reply)) return kServerUnavailable;
    return ERROR_SUCCESS;
  }

 private:
  int fd_;
};

std::unique_ptr<Transport> ConnectLocal(LONG& error) {
  std::string path = ManagerSocketPath();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // An equal size is refused too, because the terminating zero copied below needs the last byte of
  // sun_path.
  if (path.size() >= sizeof addr.sun_path) {
    error = ERROR_BAD_PATHNAME;
    return nullptr;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // Close-on-exec keeps programs started by the caller from inheriting the conversation and
  // holding it open.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = ERROR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  int rc;
  // A signal that interrupts connect is not a failure, so the call is repeated.
  do rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    ::close(fd);
    // Whatever errno connect left, the caller sees one code: a missing socket and a denied one
    // look alike.
    error = kServerUnavailable;
    return nullptr;
  }
  return std::make_unique<LocalTransport>(fd);
}

}  // namespace

void SetRemoteTransportFactory(TransportFactory factory) {
  std::lock_guard<std::mutex> lock(g_factoryMu);
  g_remoteFactory = std::move(factory);
}

}  // namespace tqsvc

// One conversation with one manager, shared by the manager handle and the
// service handles opened through it; calls on it are made one at a time.
struct TQScConnection {
  // Held across a whole exchange, since replies carry no sequence number and are matched to
  // requests only by order.
  std::mutex mu;
  std::unique_ptr<tqsvc::Transport> transport;
};

// What an SC_HANDLE points to. The shared connection lives until the last handle using it is
// closed, so a service handle keeps working after its manager handle is closed.
struct TQScHandle {
  bool isManager = false;
  std::shared_ptr<TQScConnection> conn;
  std::uint32_t id = 0;  // the manager's number for a service handle
};

namespace {

std::mutex g_handlesMu;
// The handles given out and not yet closed. Membership is what makes a pointer from the caller a
// valid handle.
std::unordered_set<TQScHandle*> g_handles;

// Sets the thread's last error and returns false, so a failing call can end in one return
// statement; FailHandle does the same for calls that return a handle.
bool Fail(LONG code) {
  SetLastError(static_cast<DWORD>(code));
  return false;
}

SC_HANDLE FailHandle(LONG code) {
  SetLastError(static_cast<DWORD>(code));
  return nullptr;
}

// The handle as a live object of the wanted kind, or nullptr.
TQScHandle* Live(SC_HANDLE h, bool manager) {
  std::lock_guard<std::mutex> lock(g_handlesMu);
  // The set is searched before the pointer is followed, so a closed or made-up handle is rejected
  // without reading the memory it names.
  if (!h || !g_handles.count(h) || h->isManager != manager) return nullptr;
  return h;
}

SC_HANDLE Register(std::unique_ptr<TQScHandle> h) {
  std::lock_guard<std::mutex> lock(g_handlesMu);
  // Inserted before release, so the unique_ptr still frees the object if the insertion throws.
  g_handles.insert(h.get());
  return h.release();
}

// Sends the request; on success the reader stands after the reply's code and
// the code is returned (ERROR_SUCCESS or the manager's refusal).
LONG Call(TQScConnection& conn, const Writer& request, std::string& reply, Reader& reader) {
  std::lock_guard<std::mutex> lock(conn.mu);
  LONG err = conn.transport->Exchange(request.Bytes(), reply);
  // The reader is left as the caller made it, empty, so later reads from it fail instead of seeing
  // old data.
  if (err != ERROR_SUCCESS) return err;
  // The reader only views the reply's bytes: the caller's string must outlive it and stay
  // unchanged while fields are read.
  reader = Reader(reply);
  std::uint32_t code = 0;
  if (!reader.U32(code)) return ERROR_INVALID_DATA;
  return static_cast<LONG>(code);
}

// A service call with no result beyond its code.
bool SimpleServiceCall(SC_HANDLE h, std::uint32_t op, const std::function<void(Writer&)>& fill = {}) {
  // Builds the request as operation, handle number, then whatever fill appends; DeleteService
  // passes no fill because the number is all it sends.
  TQScHandle* s = Live(h, false);
  if (!s) return Fail(ERROR_INVALID_HANDLE);
  Writer w(op);
  w.U32(s->id);
  if (fill) fill(w);
  std::string reply;
  Reader r("");
  LONG code = Call(*s->conn, w, reply, r);
  return code == ERROR_SUCCESS ? true : Fail(code);
}

// Shared end of CreateServiceA and OpenServiceA: sends the request over the manager's connection
// and wraps the number in the reply in a new handle on that same connection.
SC_HANDLE ServiceHandleFrom(TQScHandle* manager, const Writer& request) {
  std::string reply;
  Reader r("");
  LONG code = Call(*manager->conn, request, reply, r);
  if (code != ERROR_SUCCESS) return FailHandle(code);
  std::uint32_t id = 0;
  if (!r.U32(id)) return FailHandle(ERROR_INVALID_DATA);
  auto h = std::make_unique<TQScHandle>();
  h->conn = manager->conn;
  h->id = id;
  return Register(std::move(h));
}

// Number of bytes a NULL-or-text argument needs in a multi-string.
bool ValidDependencies(const char* list) {
  if (!list) return true;
  std::size_t total = 0;
  for (const char* p = list; *p; p += std::strlen(p) + 1) {
    total += std::strlen(p) + 1;
    if (total > tqsvc::wire::kMaxFrame / 2) return false;
  }
  return true;
}

void PutDependencies(Writer& w, const char* list) {
  // The flag keeps a null list apart from an empty one: null is sent as 0 alone, an empty list as
  // 1 followed by a count of 0.
  w.U32(list ? 1 : 0);
  if (list) w.List(tqsvc::wire::SplitMultiString(list));
}

}  // namespace

SC_HANDLE OpenSCManagerA(LPCSTR lpMachineName, LPCSTR lpDatabaseName, DWORD dwDesiredAccess) {
  LONG error = ERROR_SUCCESS;
  std::unique_ptr<tqsvc::Transport> transport;
  if (tqsvc::IsLocalMachine(lpMachineName)) {
    transport = tqsvc::ConnectLocal(error);
  } else {
    tqsvc::TransportFactory factory;
    {
      std::lock_guard<std::mutex> lock(tqsvc::g_factoryMu);
      // Copied under the lock but called outside it, so a slow connection does not block
      // SetRemoteTransportFactory.
      factory = tqsvc::g_remoteFactory;
    }
    // Set beforehand, so a factory that returns null without choosing an error still reports one.
    error = tqsvc::kServerUnavailable;
    // The factory gets the name as the caller wrote it, leading backslashes included.
    if (factory) transport = factory(lpMachineName, error);
  }
  if (!transport) return FailHandle(error == ERROR_SUCCESS ? tqsvc::kServerUnavailable : error);
  auto h = std::make_unique<TQScHandle>();
  h->isManager = true;
  h->conn = std::make_shared<TQScConnection>();
  h->conn->transport = std::move(transport);
  Writer w(tqsvc::wire::kOpenManager);
  w.U32(dwDesiredAccess).OptStr(lpDatabaseName);
  std::string reply;
  Reader r("");
  // The first request on the new connection. The handle is registered only once the manager
  // accepts; on a refusal it is destroyed here and the transport goes with it.
  LONG code = Call(*h->conn, w, reply, r);
  if (code != ERROR_SUCCESS) return FailHandle(code);
  return Register(std::move(h));
}

SC_HANDLE CreateServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, LPCSTR lpDisplayName, DWORD dwDesiredAccess,
                         DWORD dwServiceType, DWORD dwStartType, DWORD dwErrorControl, LPCSTR lpBinaryPathName,
                         LPCSTR lpLoadOrderGroup, LPDWORD lpdwTagId, LPCSTR lpDependencies,
                         LPCSTR lpServiceStartName, LPCSTR /*lpPassword: never stored, see service.h*/) {
  TQScHandle* m = Live(hSCManager, true);
  if (!m) return FailHandle(ERROR_INVALID_HANDLE);
  // A tag request is refused outright: no field of the create request could carry it.
  if (!lpServiceName || !lpBinaryPathName || lpdwTagId || !ValidDependencies(lpDependencies))
    return FailHandle(ERROR_INVALID_PARAMETER);
  Writer w(tqsvc::wire::kCreate);
  w.Str(lpServiceName).OptStr(lpDisplayName).U32(dwDesiredAccess).U32(dwServiceType).U32(dwStartType);
  w.U32(dwErrorControl).Str(lpBinaryPathName).OptStr(lpLoadOrderGroup);
  PutDependencies(w, lpDependencies);
  w.OptStr(lpServiceStartName);
  return ServiceHandleFrom(m, w);
}

SC_HANDLE OpenServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, DWORD dwDesiredAccess) {
  TQScHandle* m = Live(hSCManager, true);
  if (!m) return FailHandle(ERROR_INVALID_HANDLE);
  if (!lpServiceName) return FailHandle(ERROR_INVALID_PARAMETER);
  Writer w(tqsvc::wire::kOpen);
  w.Str(lpServiceName).U32(dwDesiredAccess);
  return ServiceHandleFrom(m, w);
}

bool DeleteService(SC_HANDLE hService) { return SimpleServiceCall(hService, tqsvc::wire::kDelete); }

bool StartServiceA(SC_HANDLE hService, DWORD dwNumServiceArgs, LPCSTR* lpServiceArgVectors) {
  if (dwNumServiceArgs > 0 && !lpServiceArgVectors) return Fail(ERROR_INVALID_PARAMETER);
  std::vector<std::string> args;
  std::size_t total = 0;
  for (DWORD i = 0; i < dwNumServiceArgs; ++i) {
    if (!lpServiceArgVectors[i]) return Fail(ERROR_INVALID_PARAMETER);
    args.emplace_back(lpServiceArgVectors[i]);
    // Counts what each argument takes on the wire, its bytes plus a 4-byte length: "-v" counts 6.
    total += args.back().size() + 4;
    if (total > tqsvc::wire::kMaxFrame / 2) return Fail(ERROR_INVALID_PARAMETER);
  }
  return SimpleServiceCall(hService, tqsvc::wire::kStart, [&](Writer& w) { w.List(args); });
}

namespace {

// Shared by ControlService and QueryServiceStatus; only the control request carries the control
// code, so the query's 0 is never sent.
bool StatusCall(SC_HANDLE hService, std::uint32_t op, DWORD control, LPSERVICE_STATUS out) {
  TQScHandle* s = Live(hService, false);
  if (!s) return Fail(ERROR_INVALID_HANDLE);
  if (!out) return Fail(ERROR_INVALID_PARAMETER);
  Writer w(op);
  w.U32(s->id);
  if (op == tqsvc::wire::kControl) w.U32(control);
  std::string reply;
  Reader r("");
  LONG code = Call(*s->conn, w, reply, r);
  // The manager sends the status along with the refusals where Win32 fills
  // it in too (a control the service cannot take now).
  SERVICE_STATUS st{};
  std::uint32_t has = 0;
  // Decoded into a local first, so a status cut short leaves the caller's structure untouched.
  // This runs for refusals as well, so the structure can be filled although the call returns
  // false.
  if (r.U32(has) && has == 1 && r.Status(st)) *out = st;
  return code == ERROR_SUCCESS ? true : Fail(code);
}

}  // namespace

bool ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus) {
  return StatusCall(hService, tqsvc::wire::kControl, dwControl, lpServiceStatus);
}

bool QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus) {
  return StatusCall(hService, tqsvc::wire::kQueryStatus, 0, lpServiceStatus);
}

bool QueryServiceConfigA(SC_HANDLE hService, LPQUERY_SERVICE_CONFIGA lpServiceConfig, DWORD cbBufSize,
                         LPDWORD pcbBytesNeeded) {
  TQScHandle* s = Live(hService, false);
  if (!s) return Fail(ERROR_INVALID_HANDLE);
  if (!pcbBytesNeeded) return Fail(ERROR_INVALID_PARAMETER);
  Writer w(tqsvc::wire::kQueryConfig);
  w.U32(s->id);
  std::string reply;
  Reader r("");
  LONG code = Call(*s->conn, w, reply, r);
  if (code != ERROR_SUCCESS) return Fail(code);
  QUERY_SERVICE_CONFIGA c{};
  std::string binary, group, startName, display;
  std::vector<std::string> deps;
  // Fields are read in the order they were sent; one missing field rejects the whole reply.
  if (!r.U32(c.dwServiceType) || !r.U32(c.dwStartType) || !r.U32(c.dwErrorControl) || !r.Str(binary) ||
      !r.Str(group) || !r.U32(c.dwTagId) || !r.List(deps) || !r.Str(startName) || !r.Str(display))
    return Fail(ERROR_INVALID_DATA);
  std::string depList = tqsvc::wire::JoinMultiString(deps);
  // Size of the structure with its texts behind it. For "/bin/true", display name "Alpha" and the
  // rest empty, the texts take 10 + 1 + 1 + 1 + 6 = 19 bytes. depList gets no extra byte because
  // it already contains its closing zero.
  std::size_t need = sizeof(QUERY_SERVICE_CONFIGA) + binary.size() + 1 + group.size() + 1 + depList.size() +
                     startName.size() + 1 + display.size() + 1;
  if (need > 0xFFFFFFFFu) return Fail(ERROR_INVALID_DATA);
  *pcbBytesNeeded = static_cast<DWORD>(need);
  // The needed size is stored by now, so a caller can ask with a null buffer, allocate and call
  // again.
  if (!lpServiceConfig || cbBufSize < need) return Fail(ERROR_INSUFFICIENT_BUFFER);
  // The texts sit directly behind the structure and its pointers lead into the caller's buffer, so
  // they are valid only as long as that buffer.
  char* p = reinterpret_cast<char*>(lpServiceConfig) + sizeof(QUERY_SERVICE_CONFIGA);
  auto put = [&p](const std::string& text, std::size_t n) {
    char* at = p;
    std::memcpy(p, text.data(), n);
    p += n;
    return at;
  };
  c.lpBinaryPathName = put(binary, binary.size() + 1);
  c.lpLoadOrderGroup = put(group, group.size() + 1);
  c.lpDependencies = put(depList, depList.size());
  c.lpServiceStartName = put(startName, startName.size() + 1);
  c.lpDisplayName = put(display, display.size() + 1);
  *lpServiceConfig = c;
  return true;
}

bool ChangeServiceConfigA(SC_HANDLE hService, DWORD dwServiceType, DWORD dwStartType, DWORD dwErrorControl,
                          LPCSTR lpBinaryPathName, LPCSTR lpLoadOrderGroup, LPDWORD lpdwTagId,
                          LPCSTR lpDependencies, LPCSTR lpServiceStartName, LPCSTR /*lpPassword*/,
                          LPCSTR lpDisplayName) {
  // Checked ahead of the parameters so that a bad handle is the error reported when both are
  // wrong.
  if (!Live(hService, false)) return Fail(ERROR_INVALID_HANDLE);
  if (lpdwTagId || !ValidDependencies(lpDependencies)) return Fail(ERROR_INVALID_PARAMETER);
  return SimpleServiceCall(hService, tqsvc::wire::kChange, [&](Writer& w) {
    // Null texts travel as a flag of 0, which the manager can tell from an empty text.
    w.U32(dwServiceType).U32(dwStartType).U32(dwErrorControl).OptStr(lpBinaryPathName).OptStr(lpLoadOrderGroup);
    PutDependencies(w, lpDependencies);
    w.OptStr(lpServiceStartName).OptStr(lpDisplayName);
  });
}

bool CloseServiceHandle(SC_HANDLE hSCObject) {
  TQScHandle* h = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_handlesMu);
    if (!hSCObject || !g_handles.count(hSCObject)) return Fail(ERROR_INVALID_HANDLE);
    // Removed under the lock, so of two closes of one handle only the first succeeds; the other
    // gets ERROR_INVALID_HANDLE.
    g_handles.erase(hSCObject);
    h = hSCObject;
  }
  // Frees the handle on return, after the close request below has used it, and drops its share of
  // the connection.
  std::unique_ptr<TQScHandle> owned(h);
  // A manager handle has no number to give back, so closing it sends nothing.
  if (!h->isManager) {
    // The manager forgets the handle with the connection in any case; a
    // failed close here only means the manager is gone.
    Writer w(tqsvc::wire::kClose);
    w.U32(h->id);
    std::string reply;
    Reader r("");
    Call(*h->conn, w, reply, r);
  }
  return true;
}
