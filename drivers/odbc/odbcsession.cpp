// The ODBC session: environment handle and the outermost error prefix.
#include "drivers/odbc/odbcsession.h"

#include "foundation/ctqutils/tqresult.h"

CTQSessionODBC::CTQSessionODBC(TQConnectionType type, const char* sessionName, const char* userId,
                               const char* password)
    : CTQSession(type, sessionName, userId, password),
      m_login(userId ? userId : ""),
      m_password(password ? password : "") {}

CTQSessionODBC::~CTQSessionODBC() { Close(); }

TQLong CTQSessionODBC::Open() {
  if (m_henv) return TQ_SUCCESS;
  // An ODBC 2 environment: the type codes of catalog answers are 9, 10 and 11
  // for dates and times, as the field descriptions use them.
  SQLRETURN rc = SQLAllocEnv(&m_henv);
  if (rc != SQL_SUCCESS) {
    if (m_henv) SQLFreeEnv(m_henv);
    m_henv = SQL_NULL_HENV;
    return TQ_FAILURE;
  }
  return TQ_SUCCESS;
}

TQLong CTQSessionODBC::Close() {
  if (m_henv) {
    SQLFreeEnv(m_henv);
    m_henv = SQL_NULL_HENV;
  }
  return TQ_SUCCESS;
}

void CTQSessionODBC::SetNativeErrorText(const char* text) {
  std::string full = "[ODBC, Session]";
  full += text ? text : "";
  CTQSession::SetNativeErrorText(full.c_str());
}
