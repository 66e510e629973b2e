// CTQSessionNotes: the driver's session. Notes works with the identity of
// the installed client, so the user id and password are kept but not used;
// opening registers the calling thread with the process Notes runtime.
#pragma once
#include "foundation/dilcore/tqsession.h"

namespace tqnotes {
class LNNotesSession;
}

class CTQSessionNotes : public CTQSession {
 public:
  CTQSessionNotes(TQConnectionType type, const char* sessionName, const char* userId, const char* password);
  CTQSessionNotes(const CTQSessionNotes&) = delete;
  CTQSessionNotes& operator=(const CTQSessionNotes&) = delete;
  ~CTQSessionNotes() override;

  TQLong Open() override;
  TQLong Close() override;

  bool IsInitialized() const { return m_opened != 0; }
  int GetThreadIndex() const { return m_threadIndex; }
  // The Notes session of this session's thread record (null when not open).
  tqnotes::LNNotesSession* GetNotesSession() const;

 private:
  TQLong m_opened = 0;
  int m_threadIndex = -1;
};
