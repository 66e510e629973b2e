// TLS contexts, channels and the making of the installation's credentials.
#include "platform/rpc/rpctls.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace tqrpc {
namespace {

// Reading the errors also removes them from this thread's OpenSSL queue, so they do not turn up in
// a later message. Each one is appended after "; ".
std::string OpenSslError(const std::string& what) {
  std::string out = what;
  unsigned long e;
  while ((e = ERR_get_error()) != 0) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    out += "; ";
    out += buf;
  }
  return out;
}

// Frees the key on every way out of the function that holds it; a null pointer is allowed.
struct Pkey {
  EVP_PKEY* p = nullptr;
  ~Pkey() { EVP_PKEY_free(p); }
};
struct Cert {
  X509* c = nullptr;
  ~Cert() { X509_free(c); }
};

// The context tells OpenSSL which certificates to derive values from: "hash" uses the subject's
// key, "keyid" the issuer's key identifier. cert must therefore have its public key set before
// this is called for those extensions.
bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  // X509_add_ext stores a copy, so the extension made here is still ours to free.
  X509_EXTENSION_free(ext);
  return ok;
}

// A certificate for key, named commonName, signed by issuerKey (itself when
// issuer is null), valid for ten years.
X509* MakeCert(EVP_PKEY* key, const std::string& commonName, X509* issuer, EVP_PKEY* issuerKey,
               const std::string& kind, const std::string& altNames) {
  // Each later step runs only while ok is true, so the first failure skips the rest and reaches
  // the single cleanup at the end. On success the caller owns the certificate.
  X509* cert = X509_new();
  if (!cert) return nullptr;
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit keeps the 16-byte serial number within 127 bits, so its encoding needs no
  // extra leading zero byte.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  // The version field counts from zero: 2 means X.509 version 3, the one that allows extensions.
  bool ok = X509_set_version(cert, 2) == 1 && bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
  BN_free(bn);
  // The start lies one hour in the past so that a computer whose clock is slightly behind does not
  // reject a new certificate. The end is 3650 days ahead, with leap days not added.
  ok = ok && X509_gmtime_adj(X509_getm_notBefore(cert), -3600) &&
       X509_gmtime_adj(X509_getm_notAfter(cert), 10L * 365 * 24 * 3600) &&
       X509_set_pubkey(cert, key) == 1;
  X509_NAME* name = X509_get_subject_name(cert);
  ok = ok && X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                                        reinterpret_cast<const unsigned char*>("Veltrane installation"), -1, -1, 0) &&
       X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                  reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  // For the authority the signer is the certificate itself, so its subject name has to be complete
  // before it is copied as the issuer name.
  X509* signer = issuer ? issuer : cert;
  ok = ok && X509_set_issuer_name(cert, X509_get_subject_name(signer)) == 1;
  // pathlen:0 lets the authority sign the server and client certificates but no further authority
  // below it.
  if (kind == "ca") {
    ok = ok && AddExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0") &&
         AddExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    // The extended usage ties a certificate to one side of a connection. NewContext sets the
    // matching purpose check, so a client certificate is not accepted as a server's, or the
    // reverse.
    ok = ok && AddExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE") &&
         AddExtension(cert, signer, NID_key_usage, "critical,digitalSignature") &&
         AddExtension(cert, signer, NID_ext_key_usage, kind == "server" ? "serverAuth" : "clientAuth");
    if (!altNames.empty()) ok = ok && AddExtension(cert, signer, NID_subject_alt_name, altNames.c_str());
  }
  // The authority gets its subject key identifier here, and the certificates it signs later refer
  // to it through "keyid:always", so the authority must be made first. Signing comes last because
  // the signature covers everything set before it.
  ok = ok && AddExtension(cert, signer, NID_subject_key_identifier, "hash") &&
       (kind == "ca" || AddExtension(cert, signer, NID_authority_key_identifier, "keyid:always")) &&
       X509_sign(cert, issuerKey, EVP_sha256()) > 0;
  if (!ok) {
    X509_free(cert);
    return nullptr;
  }
  return cert;
}

// Writes a PEM file with the given mode; the file is made new so a
// pre-existing file's wider mode cannot leak a key.
bool WritePem(const std::string& path, mode_t mode, EVP_PKEY* key, X509* cert) {
  std::string tmp = path + ".new";
  ::unlink(tmp.c_str());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return false;
  FILE* f = ::fdopen(fd, "w");
  if (!f) {
    ::close(fd);
    return false;
  }
  bool ok = key ? PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1
                : PEM_write_X509(f, cert) == 1;
  // The call stands before "&& ok" so that it runs even after a failed write. Data must reach the
  // disk before the rename, or a crash could leave path naming an incomplete file.
  ok = (std::fflush(f) == 0) && ok;
  ok = (::fsync(fd) == 0) && ok;
  // Closing the stream also closes fd, which it took over at fdopen.
  std::fclose(f);
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace

CredentialFiles CredentialFiles::In(const std::string& dir) {
  // The values are matched to the fields by position, so this order must follow the declaration of
  // CredentialFiles.
  return {dir + "/ca.pem", dir + "/ca.key", dir + "/server.pem", dir + "/server.key",
          dir + "/client.pem", dir + "/client.key"};
}

bool CreateInstallationCredentials(const std::string& dir, const std::string& hostName, bool replace,
                                   std::string& err) {
  CredentialFiles f = CredentialFiles::In(dir);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  ::chmod(dir.c_str(), 0700);
  if (!replace && std::filesystem::exists(f.authority) && std::filesystem::exists(f.serverKey) &&
      std::filesystem::exists(f.clientKey))
    return true;
  // All keys and certificates are made in memory before the first file is written, so a failure in
  // generating them leaves existing files unchanged. A replacement makes a new authority key,
  // after which certificates signed by the former one no longer verify.
  Pkey caKey, serverKey, clientKey;
  caKey.p = EVP_EC_gen("P-256");
  serverKey.p = EVP_EC_gen("P-256");
  clientKey.p = EVP_EC_gen("P-256");
  if (!caKey.p || !serverKey.p || !clientKey.p) {
    err = OpenSslError("key generation failed");
    return false;
  }
  std::string host = hostName.empty() ? "localhost" : hostName;
  Cert ca, server, client;
  ca.c = MakeCert(caKey.p, "Veltrane installation authority", nullptr, caKey.p, "ca", "");
  // MakeCert takes a null issuer to mean a self-issued certificate, so the other two must not be
  // attempted without the authority.
  if (ca.c) {
    server.c = MakeCert(serverKey.p, host, ca.c, caKey.p, "server",
                        "DNS:" + host + ",DNS:localhost,IP:127.0.0.1");
    client.c = MakeCert(clientKey.p, "Veltrane client", ca.c, caKey.p, "client", "");
  }
  if (!ca.c || !server.c || !client.c) {
    err = OpenSslError("certificate creation failed");
    return false;
  }
  // Keys before certificates: a directory with certificates has its keys.
  if (!WritePem(f.authorityKey, 0600, caKey.p, nullptr) || !WritePem(f.serverKey, 0600, serverKey.p, nullptr) ||
      !WritePem(f.clientKey, 0600, clientKey.p, nullptr) || !WritePem(f.authority, 0644, nullptr, ca.c) ||
      !WritePem(f.serverCert, 0644, nullptr, server.c) || !WritePem(f.clientCert, 0644, nullptr, client.c)) {
    err = "cannot write the credentials in " + dir;
    return false;
  }
  return true;
}

void TlsContextDeleter::operator()(SSL_CTX* c) const { SSL_CTX_free(c); }

namespace {

SSL_CTX* NewContext(bool server) {
  SSL_CTX* ctx = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
  if (!ctx) return nullptr;
  // Equal lower and upper bounds leave TLS 1.3 as the one version that can be negotiated.
  SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
  SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION);
  // The peer must hold a certificate made for its side.
  SSL_CTX_set_purpose(ctx, server ? X509_PURPOSE_SSL_CLIENT : X509_PURPOSE_SSL_SERVER);
  return ctx;
}

}  // namespace

TlsContext MakeServerContext(const CredentialFiles& files, std::string& err) {
  TlsContext ctx(NewContext(true));
  // The certificate is loaded before the key, and the check then confirms that the two belong
  // together, so a mixed-up pair is reported here and not at the first connection.
  if (!ctx || SSL_CTX_use_certificate_file(ctx.get(), files.serverCert.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx.get(), files.serverKey.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(ctx.get()) != 1 ||
      SSL_CTX_load_verify_locations(ctx.get(), files.authority.c_str(), nullptr) != 1) {
    err = OpenSslError("server credentials unusable");
    return nullptr;
  }
  // Without the second flag a client that sends no certificate would still complete the handshake.
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  return ctx;
}

TlsContext MakeClientContext(const CredentialFiles& files, bool withClientCert, std::string& err) {
  TlsContext ctx(NewContext(false));
  if (!ctx || SSL_CTX_load_verify_locations(ctx.get(), files.authority.c_str(), nullptr) != 1) {
    err = OpenSslError("installation authority unusable");
    return nullptr;
  }
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  // An absent certificate file is no error: the context is made without one, and a server that
  // requires a certificate will refuse the connection. A file that exists but cannot be used does
  // fail.
  if (withClientCert && std::filesystem::exists(files.clientCert)) {
    if (SSL_CTX_use_certificate_file(ctx.get(), files.clientCert.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx.get(), files.clientKey.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ctx.get()) != 1) {
      err = OpenSslError("client credentials unusable");
      return nullptr;
    }
  }
  return ctx;
}

// The channel owns fd from here on even if the handshake fails, and its destructor closes it. The
// handshake runs to its end within the constructor, so fd should be blocking, with any timeout set
// beforehand.
TlsChannel::TlsChannel(SSL_CTX* ctx, int fd, bool server) : fd_(fd) {
  // SSL_get_error also looks at this thread's error queue, so an entry left by earlier work could
  // make a failure look like a different kind.
  ERR_clear_error();
  ssl_ = SSL_new(ctx);
  if (!ssl_ || SSL_set_fd(ssl_, fd) != 1) {
    error_ = OpenSslError("TLS session not created");
    return;
  }
  int rc = server ? SSL_accept(ssl_) : SSL_connect(ssl_);
  if (rc != 1) {
    NoteFailure(rc);
    return;
  }
  ready_ = true;
}

// Takes ownership of both session and socket. A socket used without blocking during TlsHandshake
// must be set back to blocking first, since Read and Write treat "try again" as a failure. A null
// session gives a channel that is not ready.
TlsChannel::TlsChannel(SSL* established, int fd) : ssl_(established), fd_(fd), ready_(established != nullptr) {}

// A failure here is not thrown: ssl_ stays null, Error() holds the reason and the first Step
// returns Failed.
TlsHandshake::TlsHandshake(SSL_CTX* ctx, int fd) {
  ERR_clear_error();
  ssl_ = SSL_new(ctx);
  if (ssl_ && SSL_set_fd(ssl_, fd) != 1) {
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
  // The server role is set now because SSL_do_handshake in Step does not choose one itself.
  if (!ssl_) error_ = OpenSslError("TLS session not created");
  else SSL_set_accept_state(ssl_);
}

TlsHandshake::~TlsHandshake() {
  if (ssl_) SSL_free(ssl_);
}

// Call again once the socket is readable after WantRead, or writable after WantWrite. Done leads
// to Take; Failed is final.
TlsHandshake::State TlsHandshake::Step() {
  if (!ssl_) return State::Failed;
  ERR_clear_error();
  int rc = SSL_do_handshake(ssl_);
  if (rc == 1) return State::Done;
  int kind = SSL_get_error(ssl_, rc);
  if (kind == SSL_ERROR_WANT_READ) return State::WantRead;
  if (kind == SSL_ERROR_WANT_WRITE) return State::WantWrite;
  error_ = OpenSslError(kind == SSL_ERROR_SSL ? "TLS refused" : "TLS connection lost");
  // When certificate checking caused the failure, this adds the specific reason, such as an
  // expired certificate.
  long verify = SSL_get_verify_result(ssl_);
  if (verify != X509_V_OK) error_ += std::string("; ") + X509_verify_cert_error_string(verify);
  return State::Failed;
}

// Clearing ssl_ passes ownership to the caller: the destructor then frees nothing, and a second
// call returns null.
SSL* TlsHandshake::Take() {
  SSL* s = ssl_;
  ssl_ = nullptr;
  return s;
}

TlsChannel::~TlsChannel() {
  if (ssl_) {
    // The closing notice is sent only on a session that was established, as OpenSSL does not allow
    // a shutdown during a handshake. The peer's own notice is not awaited.
    if (ready_) SSL_shutdown(ssl_);
    SSL_free(ssl_);
  }
  // SSL_set_fd does not hand the descriptor to the session, so freeing the session leaves it open
  // and it is closed here.
  if (fd_ >= 0) ::close(fd_);
}

// Must follow the failed call directly, as SSL_get_error depends on the state that call left
// behind. Under TLS 1.3 a client can finish its handshake before the server rejects its
// certificate, so a refusal may be noted only at a later Read.
void TlsChannel::NoteFailure(int rc) {
  int kind = SSL_get_error(ssl_, rc);
  // A protocol failure is a refused or unverifiable peer; anything else is
  // the connection breaking.
  if (kind == SSL_ERROR_SSL) authFailed_ = true;
  error_ = OpenSslError(kind == SSL_ERROR_SSL ? "TLS refused" : "TLS connection lost");
  long verify = SSL_get_verify_result(ssl_);
  if (verify != X509_V_OK) error_ += std::string("; ") + X509_verify_cert_error_string(verify);
}

// For the client certificate made above the result is "/O=Veltrane installation/CN=Veltrane
// client". Longer subjects are cut to fit the buffer.
std::string TlsChannel::PeerSubject() const {
  if (!ssl_) return "";
  X509* peer = SSL_get1_peer_certificate(ssl_);
  if (!peer) return "";
  char buf[256];
  X509_NAME_oneline(X509_get_subject_name(peer), buf, sizeof buf);
  // The get1 call returned a counted reference, which has to be released.
  X509_free(peer);
  return buf;
}

bool TlsChannel::Read(void* buf, size_t n) {
  if (!ready_) return false;
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    size_t got = 0;
    // One call returns at most the rest of a single TLS record, so a longer message takes several
    // rounds.
    int rc = SSL_read_ex(ssl_, p, n, &got);
    if (rc != 1) {
      NoteFailure(rc);
      return false;
    }
    p += got;
    n -= got;
  }
  return true;
}

bool TlsChannel::Write(const void* buf, size_t n) {
  if (!ready_) return false;
  size_t put = 0;
  // No loop is needed: partial writes are not enabled on the context, so success means that all n
  // bytes were taken.
  int rc = SSL_write_ex(ssl_, buf, n, &put);
  if (rc != 1) {
    NoteFailure(rc);
    return false;
  }
  return true;
}

}  // namespace tqrpc
