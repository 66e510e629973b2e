// The abstract session.
#include "foundation/dilcore/tqsession.h"

#include "foundation/ctqutils/tqresult.h"

// Keeps the connection type and logon texts, with null texts stored as empty, and gives the base
// answers a driver may override: CreateDatabase is not supported, and native error texts go into
// the shared record.
CTQSession::CTQSession(TQConnectionType type, const char* sessionName, const char* userId,
                       const char* password)
    : m_type(type),
      m_sessionName(sessionName ? sessionName : ""),
      m_userId(userId ? userId : ""),
      m_password(password ? password : "") {}

CTQSession::~CTQSession() = default;

TQLong CTQSession::CreateDatabase(const char*, const char*) { return TQ_NOT_SUPPORTED; }

void CTQSession::SetNativeErrorText(const char* text) { m_error.SetNativeErrorText(text); }
