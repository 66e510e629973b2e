// The process Notes session and the thread table: every thread that works
// with Notes registers itself here when it opens a driver session; the Notes
// run time of a thread (other than the first) is started when its first
// session opens and ended when its last one closes.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/notes/lnnotes.h"

namespace nsfdil {

struct ThreadRecord {
  std::thread::id threadId;
  std::uint16_t useCount = 0;
  // The session object through which the thread opens databases. Record 0
  // points to the process session; the others own theirs, so a record never
  // outlives the object it points to.
  tqnotes::LNNotesSession* session = nullptr;
  std::unique_ptr<tqnotes::LNNotesSession> own;
};

class NotesRuntime {
 public:
  // The one runtime of the process, started on first use by the calling
  // thread (which becomes record 0).
  static NotesRuntime& Instance();
  ~NotesRuntime();
  NotesRuntime(const NotesRuntime&) = delete;
  NotesRuntime& operator=(const NotesRuntime&) = delete;

  // Registers the calling thread; the record's index, or -1 when the table
  // lock could not be taken or the thread's run time would not start.
  int Register();
  // Lowers the use count of record `index`; false when the lock could not be taken.
  bool Unregister(int index);

  tqnotes::LNNotesSession* SessionOf(int index);
  std::uint16_t UseCount(int index);
  size_t RecordCount();
  bool Started() const { return m_started; }

  // Tries of the table lock: 100 waits of at most 150 ms.
  static constexpr int kLockTries = 100;

 private:
  NotesRuntime();
  bool Lock();

  tqnotes::LNNotesSession m_process;
  bool m_started = false;
  std::timed_mutex m_lock;
  std::vector<std::unique_ptr<ThreadRecord>> m_records;
};

}  // namespace nsfdil
