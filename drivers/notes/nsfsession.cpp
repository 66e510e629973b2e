// The driver's session: registration of the thread with the Notes runtime.
#include "drivers/notes/nsfsession.h"

#include "drivers/notes/nsfruntime.h"
#include "foundation/ctqutils/tqresult.h"

// A session is open while it holds one use of its thread's record in the process runtime: Open
// takes the use and keeps the record's index, Close gives it back, and GetNotesSession looks up
// the session object through that index.
CTQSessionNotes::CTQSessionNotes(TQConnectionType type, const char* sessionName, const char* userId,
                                 const char* password)
    : CTQSession(type, sessionName, userId, password) {}

CTQSessionNotes::~CTQSessionNotes() {
  if (m_opened) Close();
}

TQLong CTQSessionNotes::Open() {
  if (m_opened) return TQ_SUCCESS;
  nsfdil::NotesRuntime& runtime = nsfdil::NotesRuntime::Instance();
  if (!runtime.Started()) {
    SetNativeErrorText("[Lotus Notes, Session] The Notes run time could not be started");
    SetDILErrorCode(TQ_DRIVER_MARKER);
    return TQ_FAILURE;
  }
  int index = runtime.Register();
  if (index < 0) return TQ_FAILURE;
  m_threadIndex = index;
  m_opened = 1;
  return TQ_SUCCESS;
}

TQLong CTQSessionNotes::Close() {
  if (!m_opened) return TQ_SUCCESS;
  // m_opened stays set when the table lock could not be taken, so a later Close or the destructor
  // tries again.
  if (!nsfdil::NotesRuntime::Instance().Unregister(m_threadIndex)) return TQ_FAILURE;
  m_opened = 0;
  return TQ_SUCCESS;
}

tqnotes::LNNotesSession* CTQSessionNotes::GetNotesSession() const {
  return m_opened ? nsfdil::NotesRuntime::Instance().SessionOf(m_threadIndex) : nullptr;
}
