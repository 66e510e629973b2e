// CTQSessionODBC: the session of ODBC connections; owns one environment handle.
#pragma once
#include <string>

#include "drivers/odbc/odbcapi.h"
#include "foundation/dilcore/tqsession.h"

class CTQSessionODBC : public CTQSession {
 public:
  CTQSessionODBC(TQConnectionType type, const char* sessionName, const char* userId, const char* password);
  CTQSessionODBC(const CTQSessionODBC&) = delete;
  CTQSessionODBC& operator=(const CTQSessionODBC&) = delete;
  ~CTQSessionODBC() override;

  TQLong Open() override;
  TQLong Close() override;
  // Prefixes "[ODBC, Session]" and stores the text in the session's record.
  void SetNativeErrorText(const char* text) override;
  using CTQSession::SetNativeErrorText;

  SQLHENV Gethenv() const { return m_henv; }
  std::string GetLogin() const { return m_login; }
  std::string GetPassword() const { return m_password; }

 private:
  SQLHENV m_henv = SQL_NULL_HENV;
  std::string m_login;
  std::string m_password;
};
