// Reading the run time's settings file.
#include "platform/rpc/rpcsettings.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace tqrpc {
namespace {

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  // An all-blank string ends here, because substr with b at npos would throw.
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// The whole text has to be one number in min..max. For "30s" stoll uses 2 of 3 characters, so the
// text is refused. out is written only on success.
bool ReadNumber(const std::string& text, long long min, long long max, long long& out) {
  try {
    size_t used = 0;
    long long v = std::stoll(text, &used);
    if (used != text.size() || v < min || v > max) return false;
    out = v;
    return true;
  } catch (const std::exception&) {
    // stoll throws on empty text and on values too large for long long; both count as unreadable.
    return false;
  }
}

}  // namespace

std::string HomeDir() {
  const char* h = std::getenv("TQ_HOME");
  return (h && *h) ? h : "/var/lib/veltrane";
}

std::string RpcDir() {
  std::string dir = HomeDir() + "/rpc";
  // A failure to create the directory is not reported here; it shows when a file under the
  // returned path cannot be opened.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir;
}

std::string CredentialDir() { return RpcDir() + "/tls"; }

Settings LoadSettings() {
  Settings s;
  std::ifstream in(RpcDir() + "/rpc.conf");
  std::string line;
  while (std::getline(in, line)) {
    // The cut is made at the first '#' wherever it stands, so a value cannot contain that
    // character.
    if (size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    line = Trim(line);
    if (line.empty()) continue;
    size_t eq = line.find('=');
    std::string key = Trim(line.substr(0, eq));
    // Without '=' the key is the whole line and the value is empty, which ReadNumber refuses for
    // the numeric keys.
    std::string value = eq == std::string::npos ? "" : Trim(line.substr(eq + 1));
    long long n = 0;
    bool ok = true;
    // A known key with a bad number sets ok to false inside its own condition and falls through
    // with the field unchanged. An unknown key reaches the last branch with ok still true and is
    // turned into a failure there, so both end in the same report.
    if (key == "admin_group") s.adminGroup = value;
    else if (key == "tcp_address") s.tcpAddress = value;
    else if (key == "allow_root" && (ok = ReadNumber(value, 0, 1, n))) s.allowRoot = n == 1;
    else if (key == "endpoint_mapper_port" && (ok = ReadNumber(value, 1, 65535, n))) s.endpointMapperPort = static_cast<int>(n);
    else if (key == "max_message_bytes" && (ok = ReadNumber(value, 1024, 1LL << 30, n))) s.maxMessageBytes = static_cast<size_t>(n);
    else if (key == "read_timeout_seconds" && (ok = ReadNumber(value, 1, 3600, n))) s.readTimeoutSeconds = static_cast<int>(n);
    else if (key == "handshake_seconds" && (ok = ReadNumber(value, 1, 3600, n))) s.handshakeSeconds = static_cast<int>(n);
    else if (key == "pending_per_peer" && (ok = ReadNumber(value, 1, 65536, n))) s.pendingPerPeer = static_cast<size_t>(n);
    else if (key == "pending_total" && (ok = ReadNumber(value, 1, 65536, n))) s.pendingTotal = static_cast<size_t>(n);
    else if (ok) ok = false;
    if (!ok) std::clog << "rpc.conf: ignored setting \"" << line << "\"\n";
  }
  return s;
}

}  // namespace tqrpc
