// CTQSession: one connection to one kind of data source; holds the error
// record that every object of the session shares.
#pragma once
#include <string>

#include "foundation/ctqutils/tqobject.h"
#include "foundation/dilcore/tqdiltypes.h"

class CTQSession : public CTQObject {
 public:
  CTQSession(TQConnectionType type, const char* sessionName, const char* userId, const char* password);
  CTQSession(const CTQSession&) = default;
  CTQSession& operator=(const CTQSession&) = default;
  ~CTQSession() override;

  virtual TQLong Open() = 0;
  virtual TQLong Close() = 0;
  virtual TQLong CreateDatabase(const char* name, const char* path);
  // Drivers override this to prefix their texts; the base stores the text.
  virtual void SetNativeErrorText(const char* text);

  TQConnectionType GetTQConnectionType() const { return m_type; }
  const std::string& GetSessionName() const { return m_sessionName; }
  const std::string& GetUserID() const { return m_userId; }
  const std::string& GetPassword() const { return m_password; }

  CTQErrorInfo& GetErrorInfo() { return m_error; }
  const CTQErrorInfo& GetErrorInfo() const { return m_error; }
  void SetNativeErrorCode(TQLong code) { m_error.SetNativeErrorCode(code); }
  void SetDILErrorCode(TQLong code) { m_error.SetDILErrorCode(code); }
  TQLong GetNativeErrorCode() const { return m_error.GetNativeErrorCode(); }
  const std::string& GetNativeErrorText() const { return m_error.GetNativeErrorText(); }
  TQLong GetDILErrorCode() const { return m_error.GetDILErrorCode(); }

 private:
  TQConnectionType m_type;
  std::string m_sessionName;
  std::string m_userId;
  std::string m_password;  // kept in memory only
  CTQErrorInfo m_error;
};
