// The gate in front of a server's call threads: connections whose callers are
// not yet authenticated (a TLS handshake under way) or already refused (their
// refusal being delivered) wait here, on one thread, instead of on a call
// thread.
//
// Every connection at the gate has one total deadline, set when it arrives;
// bytes that trickle in do not extend it. The gate holds at most perPeer
// connections of one peer and total connections in all: a newcomer over
// either bound pushes out the oldest connection of that peer (or of all), so
// a peer that opens connections and lets them idle cannot keep a quick,
// genuine caller out.
#pragma once
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tqhost {

// One connection at the gate. Step is called on the gate's thread once when
// the connection arrives and again each time its socket is ready as asked.
class GateEntry {
 public:
  enum class Next { Read, Write, Done };
  virtual ~GateEntry() = default;
  virtual int Fd() const = 0;
  // Done: the entry leaves the gate and is destroyed (an entry that handed
  // its connection on has given up its socket by then).
  virtual Next Step() = 0;
  // The entry is dropped before it is done: its deadline passed, the gate was
  // over a bound, or the gate stops. why says which.
  virtual void Abandon(const std::string& why) { (void)why; }
};

struct GateLimits {
  std::size_t perPeer = 64;
  std::size_t total = 512;
  int deadlineSeconds = 10;
};

class ConnectionGate {
 public:
  explicit ConnectionGate(GateLimits limits);
  ~ConnectionGate();  // abandons what is still waiting
  ConnectionGate(const ConnectionGate&) = delete;
  ConnectionGate& operator=(const ConnectionGate&) = delete;

  // Takes the connection in; peer names whom it counts against (an address,
  // or a local user).
  void Add(const std::string& peer, std::unique_ptr<GateEntry> entry);
  std::size_t Waiting() const;

 private:
  struct Slot;
  void Loop();
  void Wake();

  GateLimits limits_;
  mutable std::mutex mu_;
  std::vector<std::pair<std::string, std::unique_ptr<GateEntry>>> arrivals_;
  std::size_t waiting_ = 0;
  bool stop_ = false;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

// An entry that delivers a refusal: it sends reply, closes its sending side
// and reads (and discards, into a fixed buffer) what the peer still sends, at
// most discardLimit bytes, so the peer reads the refusal rather than a reset
// connection. Owns and closes fd.
class RefusalEntry : public GateEntry {
 public:
  RefusalEntry(int fd, std::string reply, std::size_t discardLimit = 1u << 20);
  ~RefusalEntry() override;
  int Fd() const override { return fd_; }
  Next Step() override;

 private:
  int fd_;
  std::string reply_;
  std::size_t sent_ = 0;
  std::size_t discarded_ = 0;
  std::size_t limit_;
  bool shut_ = false;
};

// Sets or clears O_NONBLOCK on fd.
void SetNonBlocking(int fd, bool on);

}  // namespace tqhost
