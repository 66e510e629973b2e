// Socket set-up for the protocol sequences, and the plain byte channel.
#include "platform/rpc/rpcsocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <strings.h>
#include <filesystem>
#include <mutex>
#include <random>

#include "platform/rpc/rpcsettings.h"

namespace tqrpc {

bool ProtseqFromName(const std::string& name, Protseq& out) {
  // out is left untouched when the name is unknown, so callers must test the result before using
  // it. The comparison is case-sensitive.
  if (name == "ncalrpc") out = Protseq::Lrpc;
  else if (name == "ncacn_np") out = Protseq::NamedPipe;
  else if (name == "ncacn_ip_tcp") out = Protseq::Tcp;
  else return false;
  return true;
}

const char* ProtseqName(Protseq p) {
  switch (p) {
    case Protseq::Lrpc: return "ncalrpc";
    case Protseq::NamedPipe: return "ncacn_np";
    case Protseq::Tcp: return "ncacn_ip_tcp";
  }
  return "";
}

std::string LocalEndpointPath(Protseq p, const std::string& endpoint) {
  std::string name = endpoint;
  if (p == Protseq::NamedPipe) {
    static const char kPrefix[] = "\\pipe\\";
    // The prefix is six characters long and matches in any letter case. A name needs at least one
    // character after it: "\pipe\" alone is refused, "\PIPE\jobs" gives "jobs".
    if (name.size() <= 6 || strncasecmp(name.c_str(), kPrefix, 6) != 0) return "";
    name = name.substr(6);
  } else if (p != Protseq::Lrpc) {
    return "";
  }
  // Refusing a leading dot rules out "." and "..", which the character check below would let
  // through. That check in turn keeps out '/', so the name stays a single path component.
  if (name.empty() || name.size() > 64 || name[0] == '.') return "";
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == '-';
    if (!ok) return "";
  }
  // The two local kinds get separate folders, so the same name can be used once under each without
  // a clash.
  std::string dir = RpcDir() + (p == Protseq::Lrpc ? "/lrpc" : "/pipe");
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir + "/" + name;
}

// The result has the form LocalEndpointPath accepts for the same kind: the prefix and 16 hex
// digits, well under 64 characters. The name is not checked against existing endpoints; ListenUnix
// reports one that is in use.
std::string NewLocalEndpoint(Protseq p) {
  static std::mutex m;
  static std::mt19937_64 gen{std::random_device{}()};
  char buf[40];
  {
    // The generator is shared by all threads and changes its state on each call, so drawing a
    // number needs the lock.
    std::lock_guard lock(m);
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(gen()));
  }
  return p == Protseq::NamedPipe ? std::string("\\pipe\\tq-") + buf : std::string("lrpc-") + buf;
}

int ListenUnix(const std::string& path, std::string& err) {
  sockaddr_un addr{};
  // The path must leave room in sun_path for its terminating zero, which the memcpy below copies
  // along. On Linux, where the field has 108 bytes, 107 is the longest usable path.
  if (path.empty() || path.size() >= sizeof addr.sun_path) {
    err = "endpoint path unusable: " + path;
    return -1;
  }
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // A socket file left by a process that ended is replaced; one that still
  // answers belongs to a live server and is kept.
  if (int probe = ConnectUnix(path); probe >= 0) {
    ::close(probe);
    err = "endpoint in use: " + path;
    return -1;
  }
  ::unlink(path.c_str());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    err = std::strerror(errno);
    return -1;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0) {
    err = path + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  // The administrators' group may connect (the state home is theirs); the
  // caller's credentials then decide whether it is served.
  ::chmod(path.c_str(), 0660);
  return fd;
}

// With port 0 the system picks a free port, and boundPort tells the caller which one. On failure
// boundPort is not written.
int ListenTcp(const std::string& address, int port, int& boundPort, std::string& err) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  // Only a numeric IPv4 address is accepted; a host name such as "localhost" is refused, as
  // nothing is resolved here.
  if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
    err = "not an IPv4 address: " + address;
    return -1;
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    err = std::strerror(errno);
    return -1;
  }
  // Address reuse lets a restarted server bind its port while connections of the previous run are
  // still in TIME_WAIT.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0) {
    err = address + ":" + std::to_string(port) + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  // The bound address is read back because addr still holds the requested port, which may be 0.
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  boundPort = ntohs(addr.sin_port);
  return fd;
}

int ConnectUnix(const std::string& path) {
  sockaddr_un addr{};
  if (path.empty() || path.size() >= sizeof addr.sun_path) return -1;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The host may be a name or an address, IPv4 or IPv6. Its addresses are tried in the order the
// resolver gives them, and the first that connects is returned; the caller then owns that socket.
int ConnectTcp(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      ::close(fd);
      // Resetting fd keeps the loop going to the next address and makes the function return -1 if
      // this was the last one.
      fd = -1;
    }
  }
  freeaddrinfo(found);
  return fd;
}

// The limit covers sending as well as receiving. It applies to each system call, not to a whole
// message, so a peer that keeps delivering a few bytes can take longer in total. Zero seconds
// means no limit.
void SetReadTimeout(int fd, int seconds) {
  timeval tv{seconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// The kernel supplies these values for a connected Unix-domain socket, so they do not depend on
// anything the peer sends. They describe the peer as it was when the connection was made. The
// outputs are written only on success.
bool PeerCredentials(int fd, uid_t& uid, gid_t& gid, pid_t& pid) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
  uid = cred.uid;
  gid = cred.gid;
  pid = cred.pid;
  return true;
}

std::string PeerAddress(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return "";
  char host[NI_MAXHOST], serv[NI_MAXSERV];
  if (getnameinfo(reinterpret_cast<sockaddr*>(&ss), len, host, sizeof host, serv, sizeof serv,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return "";
  return std::string(host) + ":" + serv;
}

// SocketChannel::Write suppresses the signal itself with MSG_NOSIGNAL, but writes made through a
// TLS session pass no such flag and depend on this setting. It holds for the whole process.
void IgnoreBrokenPipes() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Only a process that kept the default disposition is changed; one that
    // installed its own handler keeps it.
    struct sigaction old{};
    if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);
  });
}

// The channel owns the descriptor it was given, so nobody else may close it.
SocketChannel::~SocketChannel() {
  if (fd_ >= 0) ::close(fd_);
}

// A stream may deliver a message in pieces: 10 bytes can arrive as 4 and then 6, and the loop
// joins them. After a failure part of buf may be filled and those bytes are gone from the stream,
// so the connection cannot be resumed at a message boundary.
bool SocketChannel::Read(void* buf, size_t n) {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    ssize_t got = ::recv(fd_, p, n, 0);
    if (got < 0 && errno == EINTR) continue;
    // Zero means the peer closed its side; a negative result here includes an expired read
    // timeout.
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool SocketChannel::Write(const void* buf, size_t n) {
  auto* p = static_cast<const char*>(buf);
  while (n > 0) {
    // send may accept fewer bytes than asked, so the rest is offered again until all are taken.
    ssize_t put = ::send(fd_, p, n, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

}  // namespace tqrpc
