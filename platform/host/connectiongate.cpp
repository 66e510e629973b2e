// The connection gate's thread: one poll over every waiting connection, the
// deadlines and the bounds per peer and in all.
#include "platform/host/connectiongate.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace tqhost {

using Clock = std::chrono::steady_clock;

// Drives each waiting connection as a small state machine on a single thread. Add queues an entry
// in arrivals_ and writes to the wake pipe; Loop takes the queue over, steps each newcomer once,
// drops expired slots, then polls and steps the sockets that became ready. The slot list is local
// to Loop, so only the gate's thread touches an entry once taken over, while mu_ guards arrivals_,
// waiting_ and stop_. RefusalEntry is one such machine, keeping its progress in members between
// steps.
struct ConnectionGate::Slot {
  std::string peer;
  std::unique_ptr<GateEntry> entry;
  Clock::time_point deadline;
  short events = 0;
};

// Changes only O_NONBLOCK and keeps the other status flags; if they cannot be read, fd is left as
// it was.
void SetNonBlocking(int fd, bool on) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return;
  ::fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

ConnectionGate::ConnectionGate(GateLimits limits) : limits_(limits) {
  // Zero limits are raised to 1; with a deadline of 0 seconds an arrival would expire in the very
  // pass that took it in.
  limits_.perPeer = std::max<std::size_t>(1, limits_.perPeer);
  limits_.total = std::max<std::size_t>(1, limits_.total);
  limits_.deadlineSeconds = std::max(1, limits_.deadlineSeconds);
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
  // Started last, because Loop uses limits_ and wake_ at once.
  thread_ = std::thread([this] { Loop(); });
}

ConnectionGate::~ConnectionGate() {
  {
    // With stop_ set under the lock, a concurrent Add either sees it or has already queued its
    // entry. The join must come before arrivals_ is read unlocked and the pipe is closed.
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  Wake();
  thread_.join();
  for (auto& a : arrivals_) a.second->Abandon("the server stops");
  if (wake_[0] >= 0) ::close(wake_[0]);
  if (wake_[1] >= 0) ::close(wake_[1]);
}

void ConnectionGate::Wake() {
  // The result is ignored: a full pipe already holds bytes that will wake the poll.
  if (wake_[1] >= 0) (void)!::write(wake_[1], "w", 1);
}

void ConnectionGate::Add(const std::string& peer, std::unique_ptr<GateEntry> entry) {
  {
    std::lock_guard lock(mu_);
    if (stop_) {
      entry->Abandon("the server stops");
      return;
    }
    arrivals_.emplace_back(peer, std::move(entry));
  }
  Wake();
}

// waiting_ is the count from the last pass, so entries just taken over by Loop are briefly missing
// from the sum.
std::size_t ConnectionGate::Waiting() const {
  std::lock_guard lock(mu_);
  return waiting_ + arrivals_.size();
}

void ConnectionGate::Loop() {
  std::list<Slot> slots;  // oldest first
  // Runs one step and records what to poll for next. False means Done, and the caller must then
  // let the slot go.
  auto advance = [](Slot& s) {
    GateEntry::Next next = s.entry->Step();
    s.events = next == GateEntry::Next::Read ? POLLIN : next == GateEntry::Next::Write ? POLLOUT : 0;
    return next != GateEntry::Next::Done;
  };
  // Slots stand in order of arrival, so the first match is the oldest; a null peer matches any
  // slot.
  auto dropOldest = [&](const std::string* peer, const char* why) {
    auto it = std::find_if(slots.begin(), slots.end(), [&](const Slot& s) { return !peer || s.peer == *peer; });
    if (it == slots.end()) return;
    it->entry->Abandon(why);
    slots.erase(it);
  };
  for (;;) {
    std::vector<std::pair<std::string, std::unique_ptr<GateEntry>>> arrived;
    {
      std::lock_guard lock(mu_);
      if (stop_) break;
      arrived.swap(arrivals_);
    }
    for (auto& arrival : arrived) {
      auto& peer = arrival.first;  // named, not a structured binding: clang 14 cannot capture those in a lambda
      auto& entry = arrival.second;
      std::size_t ofPeer = std::count_if(slots.begin(), slots.end(), [&](const Slot& s) { return s.peer == peer; });
      if (ofPeer >= limits_.perPeer) dropOldest(&peer, "too many connections of one peer waiting");
      // The size is read after the per-peer drop, so a newcomer that replaced its own peer's slot
      // does not also push out another peer's.
      if (slots.size() >= limits_.total) dropOldest(nullptr, "too many connections waiting");
      Slot s{peer, std::move(entry), Clock::now() + std::chrono::seconds(limits_.deadlineSeconds), 0};
      if (advance(s)) slots.push_back(std::move(s));
    }
    auto now = Clock::now();
    for (auto it = slots.begin(); it != slots.end();) {
      if (it->deadline <= now) {
        it->entry->Abandon("no complete request within " + std::to_string(limits_.deadlineSeconds) + " s");
        it = slots.erase(it);
      } else {
        ++it;
      }
    }
    {
      std::lock_guard lock(mu_);
      waiting_ = slots.size();
    }
    // fds[0] is the pipe and fds[k] the k-th slot, so the list must not change until the results
    // are walked.
    std::vector<pollfd> fds;
    fds.push_back({wake_[0], POLLIN, 0});
    int timeoutMs = -1;
    for (const Slot& s : slots) {
      fds.push_back({s.entry->Fd(), s.events, 0});
      // The cast rounds down, so 2.7 ms becomes 2; adding 1 keeps poll from waking just short of
      // the deadline and spinning.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(s.deadline - now).count() + 1;
      if (timeoutMs < 0 || left < timeoutMs) timeoutMs = static_cast<int>(left);
    }
    int n = ::poll(fds.data(), fds.size(), timeoutMs);
    if (n < 0 && errno != EINTR) break;
    if (fds[0].revents) {
      char buf[64];
      // Emptied completely, or the next poll would return at once; several wakes thus cost one
      // pass.
      while (::read(wake_[0], buf, sizeof buf) > 0) {
      }
    }
    std::size_t i = 1;
    // i advances even when a slot is erased, which keeps it in step with fds.
    for (auto it = slots.begin(); it != slots.end(); ++i) {
      if (fds[i].revents && !advance(*it)) it = slots.erase(it);
      else ++it;
    }
  }
  for (Slot& s : slots) s.entry->Abandon("the server stops");
  std::lock_guard lock(mu_);
  waiting_ = 0;
}

RefusalEntry::RefusalEntry(int fd, std::string reply, std::size_t discardLimit)
    : fd_(fd), reply_(std::move(reply)), limit_(discardLimit) {
  SetNonBlocking(fd_, true);
}

RefusalEntry::~RefusalEntry() {
  if (fd_ >= 0) ::close(fd_);
}

// Returns Write while part of the reply is unsent, then Read until the peer closes. sent_, shut_
// and discarded_ let each call resume where the last one stopped.
GateEntry::Next RefusalEntry::Step() {
  while (sent_ < reply_.size()) {
    // MSG_NOSIGNAL turns a vanished peer into an error result instead of a SIGPIPE that could end
    // the process.
    ssize_t put = ::send(fd_, reply_.data() + sent_, reply_.size() - sent_, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The peer may be blocked writing to us: read what it sends meanwhile.
      char buf[4096];
      ssize_t got = ::recv(fd_, buf, sizeof buf, 0);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return Next::Done;
      // Both phases add to the same discarded_, so the limit covers the whole connection.
      if (got > 0 && (discarded_ += static_cast<std::size_t>(got)) > limit_) return Next::Done;
      return Next::Write;
    }
    if (put <= 0) return Next::Done;
    sent_ += static_cast<std::size_t>(put);
  }
  if (!shut_) {
    ::shutdown(fd_, SHUT_WR);
    shut_ = true;
  }
  char buf[4096];
  for (;;) {
    ssize_t got = ::recv(fd_, buf, sizeof buf, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Next::Read;
    if (got <= 0) return Next::Done;
    discarded_ += static_cast<std::size_t>(got);
    if (discarded_ > limit_) return Next::Done;
  }
}

}  // namespace tqhost
