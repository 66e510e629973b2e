// The process Notes session and the thread table.
#include "drivers/notes/nsfruntime.h"

#include <chrono>

namespace nsfdil {

// Keeps one Notes session for the process and one for each further thread that registers, in a
// table addressed by index. Register finds or adds the calling thread's record and counts a use;
// Unregister counts down. Records stay until the runtime ends, so an index keeps its meaning, and
// m_lock guards the table in between.
NotesRuntime& NotesRuntime::Instance() {
  static NotesRuntime runtime;
  return runtime;
}

NotesRuntime::NotesRuntime() {
  m_started = m_process.Init(412, 0, nullptr) == tqnotes::LNNOERROR;
  auto first = std::make_unique<ThreadRecord>();
  first->threadId = std::this_thread::get_id();
  first->useCount = 0;
  first->session = &m_process;
  m_records.push_back(std::move(first));
}

// The threads' own sessions are destroyed before the process session is ended.
NotesRuntime::~NotesRuntime() {
  m_records.clear();
  if (m_started) m_process.Term(0);
}

bool NotesRuntime::Lock() {
  for (int i = 0; i < kLockTries; ++i) {
    if (m_lock.try_lock_for(std::chrono::milliseconds(150))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  return false;
}

int NotesRuntime::Register() {
  if (!Lock()) return -1;
  // Takes over the lock that Lock() already holds, so every return releases it.
  std::lock_guard<std::timed_mutex> held(m_lock, std::adopt_lock);
  const auto me = std::this_thread::get_id();
  for (size_t i = 0; i < m_records.size(); ++i) {
    ThreadRecord& r = *m_records[i];
    if (r.threadId != me) continue;
    // A thread whose count fell to 0 must be set up again. Record 0 uses the process session and
    // is left out.
    if (r.useCount == 0 && i > 0 && r.session->InitThread() != tqnotes::LNNOERROR) return -1;
    ++r.useCount;
    return int(i);
  }
  auto record = std::make_unique<ThreadRecord>();
  record->threadId = me;
  record->own = std::make_unique<tqnotes::LNNotesSession>();
  record->session = record->own.get();
  if (record->session->InitThread() != tqnotes::LNNOERROR) return -1;
  record->useCount = 1;
  m_records.push_back(std::move(record));
  return int(m_records.size() - 1);
}

bool NotesRuntime::Unregister(int index) {
  if (!Lock()) return false;
  std::lock_guard<std::timed_mutex> held(m_lock, std::adopt_lock);
  if (index < 0 || size_t(index) >= m_records.size()) return true;
  ThreadRecord& r = *m_records[size_t(index)];
  if (r.useCount == 0) return true;
  // Two Register calls need two of these: the count goes 2, 1, 0. TermThread acts on the calling
  // thread, so this must run on the thread that registered.
  if (--r.useCount == 0 && index > 0) r.session->TermThread();
  return true;
}

tqnotes::LNNotesSession* NotesRuntime::SessionOf(int index) {
  std::lock_guard<std::timed_mutex> held(m_lock);
  return index >= 0 && size_t(index) < m_records.size() ? m_records[size_t(index)]->session : nullptr;
}

std::uint16_t NotesRuntime::UseCount(int index) {
  std::lock_guard<std::timed_mutex> held(m_lock);
  return index >= 0 && size_t(index) < m_records.size() ? m_records[size_t(index)]->useCount : 0;
}

size_t NotesRuntime::RecordCount() {
  std::lock_guard<std::timed_mutex> held(m_lock);
  return m_records.size();
}

}  // namespace nsfdil
