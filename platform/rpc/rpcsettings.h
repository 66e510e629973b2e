// Settings of the RPC run time and where it keeps its state under TQ_HOME.
//
// The settings file is TQ_HOME/rpc/rpc.conf, lines of key=value ('#' starts a
// comment); a missing file or key keeps the default shown below.
//   admin_group            group whose members may call locally (veltrane-admins)
//   allow_root             1: root may call locally whatever its groups (1)
//   tcp_address            address the TCP endpoints listen on (127.0.0.1: this
//                          computer only, until the administrator names another)
//   endpoint_mapper_port   TCP port of the endpoint mapper service (7135)
//   max_message_bytes      largest request or reply accepted (16777216)
//   read_timeout_seconds   how long a server waits for a caller's bytes (30)
//   handshake_seconds      total time a caller not yet authenticated has for
//                          its handshake, or a refused one to take its refusal (10)
//   pending_per_peer       such callers waiting at once from one address or user (64)
//   pending_total          such callers waiting at once in all (512)
#pragma once
#include <cstddef>
#include <string>

namespace tqrpc {

struct Settings {
  std::string adminGroup = "veltrane-admins";
  bool allowRoot = true;
  std::string tcpAddress = "127.0.0.1";
  int endpointMapperPort = 7135;
  std::size_t maxMessageBytes = 16u << 20;
  int readTimeoutSeconds = 30;
  int handshakeSeconds = 10;
  std::size_t pendingPerPeer = 64;
  std::size_t pendingTotal = 512;
};

// TQ_HOME, or /var/lib/veltrane when it is not set.
std::string HomeDir();
// TQ_HOME/rpc, created on first use.
std::string RpcDir();
// Directory of the installation's TLS credentials: TQ_HOME/rpc/tls.
std::string CredentialDir();

// Reads TQ_HOME/rpc/rpc.conf over the defaults; unknown keys and unreadable
// values are reported on std::clog and leave the default.
Settings LoadSettings();

}  // namespace tqrpc
