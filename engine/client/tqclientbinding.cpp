// Binding to an engine: order of protocol sequences, authentication, probe.
#include "engine/client/tqclientbinding.h"

#include <arpa/inet.h>
#include <netdb.h>

#include "engine/rpc/tqenginestub.h"
#include "platform/rpc/rpcepmap.h"

namespace tqclient {

// Turns a computer name into one authenticated binding handle that has a single owner.
// BindingOrder lists the protocol and address pairs, BindToEngine walks that list, and
// EngineBinding carries the handle with the texts it was made from. Ownership moves and is not
// shared: move assignment frees the held handle through Reset and leaves the source without one,
// so the source's destructor has nothing to free.
EngineBinding& EngineBinding::operator=(EngineBinding&& other) noexcept {
  if (this != &other) {
    Reset();
    handle_ = other.handle_;
    protseq_ = std::move(other.protseq_);
    stringBinding_ = std::move(other.stringBinding_);
    answered_ = other.answered_;
    other.handle_ = nullptr;
    other.answered_ = false;
  }
  return *this;
}

RPC_STATUS EngineBinding::Reset() {
  RPC_STATUS st = RPC_S_OK;
  if (handle_) st = RpcBindingFree(&handle_);
  handle_ = nullptr;
  protseq_.clear();
  stringBinding_.clear();
  answered_ = false;
  return st;
}

namespace {

std::string FirstIpv4Address(const std::string& name) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (name.empty() || ::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) return name;
  char text[INET_ADDRSTRLEN] = {};
  const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  // The address becomes a string before freeaddrinfo runs, because in points into the memory that
  // found owns.
  std::string address = ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) ? text : name;
  ::freeaddrinfo(found);
  return address;
}

}  // namespace

std::vector<BindingTry> BindingOrder(const std::string& computer) {
  std::vector<BindingTry> order;
  if (tqrpc::IsLocalComputer(computer)) order.push_back({"ncalrpc", computer});
  order.push_back({"ncacn_ip_tcp", FirstIpv4Address(computer)});
  order.push_back({"ncacn_np", computer});
  return order;
}

RPC_STATUS BindToEngine(const std::string& computer, const std::string& options, EngineBinding& out) {
  out.Reset();
  if (computer.size() > kComputerNameMax) return RPC_S_INVALID_NET_ADDR;
  RPC_STATUS last = RPC_S_NO_PROTSEQS;
  for (const BindingTry& t : BindingOrder(computer)) {
    std::string text;
    last = RpcStringBindingCompose(tqengine::kInterfaceUuid, t.protseq, t.networkAddress, "", options, &text);
    if (last != RPC_S_OK) continue;
    EngineBinding made;
    last = RpcBindingFromStringBinding(text, &made.handle_);
    if (last != RPC_S_OK) continue;
    made.protseq_ = t.protseq;
    made.stringBinding_ = text;
    // The engine accepts only authenticated callers.
    last = RpcBindingSetAuthInfo(made.handle_, "", RPC_C_AUTHN_LEVEL_PKT_PRIVACY, RPC_C_AUTHN_WINNT, nullptr, 0);
    // Leaving the iteration destroys made, so a handle that could not be authenticated is freed
    // before the next try.
    if (last != RPC_S_OK) continue;
    TQLong answer = tqengine::kDataSourceFailed, result = 0;
    made.answered_ = tqengine::EngineStub(made.handle_).EngPing(answer, result) == RPC_S_OK;
    // Frees the binding of an earlier try that did not answer. If TCP was bound without an answer
    // and composing ncacn_np then fails, out still holds the TCP binding and the function returns
    // RPC_S_OK.
    out = std::move(made);
    if (out.answered_) break;
  }
  return out ? RPC_S_OK : last;
}

}  // namespace tqclient
