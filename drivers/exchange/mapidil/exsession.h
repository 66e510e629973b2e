// CTQSessionEx: one logon to one messaging profile. The session name is the
// profile, the password the profile's password; every object of the driver
// writes its failures into this session's error record.
#pragma once
#include "foundation/dilcore/tqsession.h"
#include "platform/mapi/extended/mapixif.h"

class CTQSessionEx : public CTQSession {
 public:
  CTQSessionEx(TQConnectionType type, const char* sessionName, const char* userId, const char* password);
  CTQSessionEx(const CTQSessionEx&) = delete;
  CTQSessionEx& operator=(const CTQSessionEx&) = delete;
  // Logs off when still logged on, so the layer's initialisation stays balanced.
  ~CTQSessionEx() override;
  TQLong Open() override;
  TQLong Close() override;
  // Creates the last folder of path (below the top of the information store)
  // in the store of that display name; its parent must exist.
  TQLong CreateDatabase(const char* store, const char* path) override;
  // Prefixes "[Exchange Driver, Session] " and stores the text.
  void SetNativeErrorText(const char* text) override;
  using CTQSession::SetNativeErrorText;
  tqmapix::IMAPISession* GetMAPISession() const { return m_session; }
  TQLong GetState() const { return m_state; }
  TQLong GetInitResult() const { return m_initResult; }

 private:
  // Stores a session failure without the session's own prefix.
  void SetPlainError(TQLong native, TQLong dil, const std::string& text);
  TQLong m_initResult = 0;
  TQLong m_state;
  bool m_initialised = false;
  tqmapix::IMAPISession* m_session = nullptr;
};
