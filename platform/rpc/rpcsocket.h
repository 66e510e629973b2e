// Sockets of the three protocol sequences and the byte channels over them.
//
//   ncalrpc        Unix-domain socket TQ_HOME/rpc/lrpc/<endpoint>  (this computer only)
//   ncacn_np       Unix-domain socket TQ_HOME/rpc/pipe/<name> for the endpoint
//                  "\pipe\<name>"                                   (this computer only)
//   ncacn_ip_tcp   TCP port <endpoint>, carried inside TLS 1.3
#pragma once
#include <sys/socket.h>
#include <sys/types.h>

#include <memory>
#include <string>

namespace tqrpc {

enum class Protseq { Lrpc, NamedPipe, Tcp };

// Maps a protocol sequence name to its kind; false for any other name.
bool ProtseqFromName(const std::string& name, Protseq& out);
const char* ProtseqName(Protseq p);

// The socket path of a local endpoint, or "" when the endpoint's name is not
// a plain name of letters, digits, '.', '_' and '-' (at most 64 characters),
// so a caller's endpoint text can never reach outside the run time's folders.
std::string LocalEndpointPath(Protseq p, const std::string& endpoint);

// A new endpoint name for a dynamic endpoint of a local protocol sequence.
std::string NewLocalEndpoint(Protseq p);

// Listening sockets; -1 with a reason in err on failure.
int ListenUnix(const std::string& path, std::string& err);
int ListenTcp(const std::string& address, int port, int& boundPort, std::string& err);

// Connected sockets; -1 when nothing answers.
int ConnectUnix(const std::string& path);
int ConnectTcp(const std::string& host, int port);

void SetReadTimeout(int fd, int seconds);
bool PeerCredentials(int fd, uid_t& uid, gid_t& gid, pid_t& pid);
std::string PeerAddress(int fd);

// Writes to a socket whose peer has gone must fail, not end the process.
void IgnoreBrokenPipes();

// Exact-length reads and writes over a plain socket or a TLS session.
class Channel {
 public:
  virtual ~Channel() = default;
  virtual bool Read(void* buf, size_t n) = 0;
  virtual bool Write(const void* buf, size_t n) = 0;
  // True when the last failure was the peer refusing our credentials (or we
  // refusing its), as opposed to a broken connection.
  virtual bool AuthFailed() const { return false; }
};

class SocketChannel : public Channel {
 public:
  explicit SocketChannel(int fd) : fd_(fd) {}
  ~SocketChannel() override;
  bool Read(void* buf, size_t n) override;
  bool Write(const void* buf, size_t n) override;
  int Fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace tqrpc
