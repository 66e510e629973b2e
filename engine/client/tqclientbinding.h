// Finding an engine on a named computer: the protocol sequences tried in
// order, each binding authenticated and probed with a ping, and the first
// binding that answers kept.
#pragma once
#include <string>
#include <vector>

#include "platform/rpc/tqrpc.h"

namespace tqclient {

// Owns one binding handle; freed when replaced or destroyed.
class EngineBinding {
 public:
  EngineBinding() = default;
  ~EngineBinding() { Reset(); }
  EngineBinding(EngineBinding&& other) noexcept { *this = std::move(other); }
  EngineBinding& operator=(EngineBinding&& other) noexcept;
  EngineBinding(const EngineBinding&) = delete;
  EngineBinding& operator=(const EngineBinding&) = delete;

  RPC_BINDING_HANDLE Handle() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  const std::string& Protseq() const { return protseq_; }
  const std::string& StringBinding() const { return stringBinding_; }
  bool Answered() const { return answered_; }
  // Frees the handle; the status of freeing it (RPC_S_OK when there was none).
  RPC_STATUS Reset();

 private:
  friend RPC_STATUS BindToEngine(const std::string&, const std::string&, EngineBinding&);
  RPC_BINDING_HANDLE handle_ = nullptr;
  std::string protseq_;
  std::string stringBinding_;
  bool answered_ = false;
};

// The longest computer name accepted (it is also the network address).
inline constexpr std::size_t kComputerNameMax = 127;

struct BindingTry {
  std::string protseq;
  std::string networkAddress;
};

// What BindToEngine tries for a computer, in order: ncalrpc only when the
// computer is this one; ncacn_ip_tcp at the name's first IPv4 address (the
// name itself when it does not resolve); ncacn_np.
std::vector<BindingTry> BindingOrder(const std::string& computer);

// Makes, authenticates and probes (EngPing) a binding for each try in turn
// and keeps the first whose probe completes; when none does, the last
// binding made stays, so a later call fails with the run time's status.
// Answers RPC_S_OK when a binding was made (whether or not it answered),
// else the status of the last try; RPC_S_INVALID_NET_ADDR for a computer
// name longer than kComputerNameMax.
RPC_STATUS BindToEngine(const std::string& computer, const std::string& options, EngineBinding& out);

}  // namespace tqclient
