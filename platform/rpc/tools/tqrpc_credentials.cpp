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

int main(int argc, char** argv) {
  std::string dir = tqrpc::CredentialDir();
  std::string host;
  bool replace = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--dir" && i + 1 < argc) dir = argv[++i];
    else if (a == "--host" && i + 1 < argc) host = argv[++i];
    else if (a == "--replace") replace = true;
    else {
      std::cerr << "usage: tqrpc-credentials [--dir FOLDER] [--host NAME] [--replace]\n";
      return 2;
    }
  }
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
