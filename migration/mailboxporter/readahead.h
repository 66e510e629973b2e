// Reading a mail file ahead of the thread that writes its messages: worker
// threads take the notes in the mail file's order (one read at a time, so
// the Notes calls come in the same order as on one thread), and each then
// prepares its message's body (compression, plain body, sync record) on its
// own. The writer takes the messages back in the mail file's order. At most
// a fixed number of messages are in flight, so memory does not grow with
// the mail file; bodies and attachments too large for memory are in files
// as they are without the read-ahead.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "migration/mailboxporter/exwriter.h"
#include "migration/mailboxporter/lnstore.h"

namespace mboxporter {

// The number of threads a conversion uses: the threads the process may run
// on, at most 4; a conversion's own setting (CTQMBox::SetThreads) or the
// environment's TQ_MAILBOX_THREADS (1 forces the conversion on one thread)
// comes first.
unsigned ConversionThreads(unsigned requested);

class ReadAhead {
 public:
  struct Item {
    std::unique_ptr<CTQLNMessage> message;  // ReadFailed(): not to be written
    PreparedBody body;
  };
  // Starts the workers over an open store; the store is theirs until the
  // read-ahead is destroyed.
  ReadAhead(CTQLNStore& store, unsigned workers, unsigned inFlight);
  ~ReadAhead();  // stops the workers; messages not taken are deleted
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // False when not one worker could be started (the system has no thread
  // to give): the caller then reads on its own thread.
  bool Started() const { return !m_workers.empty(); }
  // The next message in the mail file's order; false after the last.
  bool Next(Item* out);
  // A written message's body buffer, for a later read to fill.
  void Recycle(std::string&& buffer);

 private:
  void Work();

  CTQLNStore& m_store;
  const unsigned m_limit;
  std::mutex m_readLock;  // one note read at a time, in order
  std::mutex m_lock;      // the fields below
  std::condition_variable m_room, m_ready;
  std::map<std::uint64_t, Item> m_done;  // prepared, by position in the mail file
  std::vector<std::string> m_buffers;    // spare body buffers
  std::uint64_t m_taken = 0;             // positions handed out to workers
  std::uint64_t m_next = 0;              // the position the writer takes next
  std::uint64_t m_end = UINT64_MAX;      // the number of notes, once the end is read
  unsigned m_inFlight = 0;               // taken by a worker, not yet by the writer
  unsigned m_running = 0;                // workers still working
  bool m_stop = false;
  std::exception_ptr m_failure;          // what a read threw, at m_end
  std::vector<std::thread> m_workers;
};

}  // namespace mboxporter
