// Peers that misbehave on purpose, for the tests of a server's connection
// handling: connections that trickle one byte at a time, bounded in count
// and time, to loopback or local sockets only.
#pragma once
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tqtest {

// True once the peer of fd has closed its side (or the connection broke)
// within the wait.
inline bool WaitClosed(int fd, std::chrono::milliseconds wait) {
  auto until = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) {
      char buf[4096];
      ssize_t got = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return true;
    }
  }
  return false;
}

// The process's resident memory in bytes.
inline std::size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Connections that each send one byte every interval until stopped, closed
// by the peer, or the run's time is up. By default the bytes begin a TLS
// record of 512 bytes, so a TLS server waits for the rest instead of
// refusing at once; SetPrefix gives other first bytes (zeros follow).
class Tricklers {
 public:
  ~Tricklers() { Stop(); }
  void SetPrefix(std::string prefix) { prefix_ = std::move(prefix); }
  void Add(int fd) {
    if (fd >= 0) fds_.push_back(fd);
  }
  void Start(std::chrono::milliseconds interval, std::chrono::seconds atMost) {
    thread_ = std::thread([this, interval, atMost] {
      auto until = std::chrono::steady_clock::now() + atMost;
      while (!stop_ && std::chrono::steady_clock::now() < until) {
        std::unique_lock lock(mu_);
        for (size_t i = 0; i < fds_.size(); ++i) {
          if (closed_.size() < fds_.size()) closed_.resize(fds_.size(), false);
          if (closed_[i]) continue;
          char buf[4096];
          ssize_t got = ::recv(fds_[i], buf, sizeof buf, MSG_DONTWAIT);
          bool gone = got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
          char next = sent_ < prefix_.size() ? prefix_[sent_] : 0;
          if (gone || ::send(fds_[i], &next, 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0) closed_[i] = true;
        }
        ++sent_;
        lock.unlock();
        std::this_thread::sleep_for(interval);
      }
    });
  }
  bool WaitAllClosed(std::chrono::seconds wait) {
    auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
      {
        std::lock_guard lock(mu_);
        size_t n = 0;
        for (bool c : closed_) n += c;
        if (!fds_.empty() && n == fds_.size()) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // Stops trickling and closes the connections; answers how many were still open.
  size_t Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    size_t open = 0;
    for (size_t i = 0; i < fds_.size(); ++i) {
      if (i >= closed_.size() || !closed_[i]) ++open;
      ::close(fds_[i]);
    }
    fds_.clear();
    closed_.clear();
    return open;
  }

 private:
  std::vector<int> fds_;
  std::vector<bool> closed_;
  std::size_t sent_ = 0;
  std::string prefix_ = std::string("\x16\x03\x01\x02\x00\x01", 6);
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::thread thread_;
};

}  // namespace tqtest
