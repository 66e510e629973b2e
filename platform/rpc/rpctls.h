// Network authentication: TLS 1.3 with the installation's own credentials.
//
// At install time CreateInstallationCredentials makes a private certificate
// authority and, signed by it, a server certificate (for serving) and a
// client certificate (for calling). Both ends of every TCP connection present
// their certificate and verify the other's against the installation's
// authority, so only holders of the installation's credentials reach a server
// routine and nothing crosses the network in clear. Private keys are written
// with mode 0600.
#pragma once
#include <memory>
#include <string>

#include "platform/rpc/rpcsocket.h"

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace tqrpc {

// The files of a credential directory.
struct CredentialFiles {
  std::string authority;   // ca.pem: the installation's authority certificate
  std::string authorityKey;  // ca.key
  std::string serverCert, serverKey;  // server.pem, server.key
  std::string clientCert, clientKey;  // client.pem, client.key
  static CredentialFiles In(const std::string& dir);
};

// Makes the authority and the two certificates in dir (created with mode
// 0700). Existing credentials are kept unless replace is set. hostName goes
// into the server certificate's names beside "localhost" and 127.0.0.1.
// False with a reason in err on failure.
bool CreateInstallationCredentials(const std::string& dir, const std::string& hostName,
                                   bool replace, std::string& err);

struct TlsContextDeleter {
  void operator()(SSL_CTX* c) const;
};
using TlsContext = std::unique_ptr<SSL_CTX, TlsContextDeleter>;

// A server context: TLS 1.3 only, our server certificate, client certificates
// required and verified against the authority.
TlsContext MakeServerContext(const CredentialFiles& files, std::string& err);
// A client context: TLS 1.3 only, the server verified against the authority;
// the client certificate is presented when withClientCert is set and its
// files exist.
TlsContext MakeClientContext(const CredentialFiles& files, bool withClientCert, std::string& err);

// A channel over an established TLS session; owns the socket.
class TlsChannel : public Channel {
 public:
  // Runs the handshake on fd as server or client; on failure the channel is
  // not Ready() and Error() tells why.
  TlsChannel(SSL_CTX* ctx, int fd, bool server);
  // Takes over a session whose handshake already succeeded (on fd).
  TlsChannel(SSL* established, int fd);
  ~TlsChannel() override;
  bool Ready() const { return ready_; }
  const std::string& Error() const { return error_; }
  std::string PeerSubject() const;
  bool Read(void* buf, size_t n) override;
  bool Write(const void* buf, size_t n) override;
  bool AuthFailed() const override { return authFailed_; }

 private:
  friend class TlsHandshake;
  void NoteFailure(int rc);
  SSL* ssl_ = nullptr;
  int fd_;
  bool ready_ = false;
  bool authFailed_ = false;
  std::string error_;
};

// A server-side handshake on a non-blocking socket, advanced step by step
// (the connection gate runs many at once on one thread).
class TlsHandshake {
 public:
  enum class State { WantRead, WantWrite, Done, Failed };
  TlsHandshake(SSL_CTX* ctx, int fd);
  ~TlsHandshake();  // frees a session not taken; never closes fd
  State Step();
  const std::string& Error() const { return error_; }
  // The established session, handed on (after Done).
  SSL* Take();

 private:
  SSL* ssl_ = nullptr;
  std::string error_;
};

}  // namespace tqrpc
