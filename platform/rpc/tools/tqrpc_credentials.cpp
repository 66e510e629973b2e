// Makes the installation's network credentials: a private authority and the
// server and client certificates signed by it, under TQ_HOME/rpc/tls (or the
// folder given). Run once at install time; existing credentials are kept
// unless --replace is given.
//
//   tqrpc-credentials [--dir FOLDER] [--host NAME] [--replace]
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <string>

#include "platform/rpc/rpcsettings.h"
#include "platform/rpc/rpctls.h"

namespace {
const char kUsage[] =
    "usage: tqrpc-credentials [--dir FOLDER] [--host NAME] [--replace]\n"
    "Makes the installation's authority and its server and client certificates in FOLDER\n"
    "(TQ_HOME/rpc/tls by default); existing credentials are kept unless --replace is given.\n";
}  // namespace

int main(int argc, char** argv) {
  // The arguments first: a wrong or help request touches no folder.
  std::string dir;
  std::string host;
  bool replace = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--dir" && i + 1 < argc) dir = argv[++i];
    else if (a == "--host" && i + 1 < argc) host = argv[++i];
    else if (a == "--replace") replace = true;
    else if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    } else {
      std::cerr << kUsage;
      return 2;
    }
  }
  if (dir.empty()) dir = tqrpc::CredentialDir();
  if (host.empty()) {
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) == 0) host = buf;
  }
  std::string err;
  if (!tqrpc::CreateInstallationCredentials(dir, host, replace, err)) {
    std::cerr << "tqrpc-credentials: " << err << "\n";
    return 1;
  }
  std::cout << "credentials in " << dir << "\n";
  return 0;
}
