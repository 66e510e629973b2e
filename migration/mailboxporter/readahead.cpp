// The read-ahead of a conversion: workers reading notes in order and
// preparing their bodies, the writer taking them back in order.
#include "migration/mailboxporter/readahead.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <system_error>

#include "platform/notes/notesapi.h"

namespace mboxporter {

namespace {
constexpr unsigned kMostThreads = 4;       // when nothing is set
constexpr unsigned kMostRequested = 16;    // what a setting may ask for

unsigned UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}
}  // namespace

unsigned ConversionThreads(unsigned requested) {
  if (requested) return std::min(requested, kMostRequested);
  if (const char* env = std::getenv("TQ_MAILBOX_THREADS"); env && *env) {
    char* end = nullptr;
    unsigned long n = std::strtoul(env, &end, 10);
    if (end && !*end && n >= 1) return static_cast<unsigned>(std::min<unsigned long>(n, kMostRequested));
  }
  return std::min(UsableCores(), kMostThreads);
}

ReadAhead::ReadAhead(CTQLNStore& store, unsigned workers, unsigned inFlight)
    : m_store(store), m_limit(inFlight ? inFlight : 1) {
  if (!workers) workers = 1;
  m_running = workers;
  m_workers.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) {
    try {
      m_workers.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // No more threads to be had: those started do the work.
      std::lock_guard<std::mutex> lock(m_lock);
      m_running -= workers - i;
      break;
    }
  }
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_stop = true;
  }
  m_room.notify_all();
  for (std::thread& t : m_workers) t.join();
}

void ReadAhead::Work() {
  tqnotes::NotesInitThread();
  for (;;) {
    // One read at a time: the notes come in the mail file's order and the
    // reader's state (its scan of the note ids, its buffers) is not shared.
    std::unique_lock<std::mutex> read(m_readLock);
    std::uint64_t at = 0;
    std::string buffer;
    {
      std::unique_lock<std::mutex> lock(m_lock);
      m_room.wait(lock, [&] { return m_stop || m_taken >= m_end || m_inFlight < m_limit; });
      if (m_stop || m_taken >= m_end) break;
      at = m_taken++;
      ++m_inFlight;
      if (!m_buffers.empty()) {
        buffer = std::move(m_buffers.back());
        m_buffers.pop_back();
      }
    }
    Item item;
    bool more = false;
    std::exception_ptr failure;
    try {
      if (buffer.capacity()) m_store.GiveBackBody(std::move(buffer));
      more = m_store.GetNextMessage() == 0;
      if (more) {
        item.message = m_store.TakeMessage();
        if (item.message) item.message->CloseNote();
      }
    } catch (...) {
      failure = std::current_exception();
    }
    read.unlock();
    if (!more || failure) {
      std::lock_guard<std::mutex> lock(m_lock);
      m_end = at;
      m_failure = failure;
      --m_inFlight;
      m_ready.notify_all();
      m_room.notify_all();
      break;
    }
    // The work that needs neither the mail file nor the store, beside the
    // other workers'. A failure here leaves the body to the writer.
    if (item.message && !item.message->ReadFailed()) {
      try {
        PrepareBody(*item.message, &item.body);
      } catch (...) {
        item.body = PreparedBody{};
      }
    }
    std::lock_guard<std::mutex> lock(m_lock);
    m_done.emplace(at, std::move(item));
    m_ready.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(m_lock);
    --m_running;
    m_ready.notify_all();
  }
  tqnotes::NotesTermThread();
}

bool ReadAhead::Next(Item* out) {
  std::unique_lock<std::mutex> lock(m_lock);
  m_ready.wait(lock, [&] { return m_done.count(m_next) || m_next >= m_end || m_running == 0; });
  auto it = m_done.find(m_next);
  if (it == m_done.end()) {
    // A read that threw ends the messages where it stood, as it would on one thread.
    if (m_failure && m_next >= m_end) std::rethrow_exception(m_failure);
    return false;
  }
  *out = std::move(it->second);
  m_done.erase(it);
  ++m_next;
  --m_inFlight;
  m_room.notify_one();
  return true;
}

void ReadAhead::Recycle(std::string&& buffer) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_buffers.size() >= m_limit || !buffer.capacity()) return;
  buffer.clear();
  m_buffers.push_back(std::move(buffer));
}

}  // namespace mboxporter
