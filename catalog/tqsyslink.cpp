// Connection definitions and their protected passwords.
#include "catalog/tqsyslink.h"

#include <stdexcept>

#include "catalog/tqsysentity.h"
#include "platform/protect/protect.h"

namespace {
// The read buffer of LoginPassword: a longer protected text would come back cut.
constexpr std::size_t kStoredPasswordLimit = 254;
}  // namespace

// The stored password and its unreadable flag travel with the clear one, so a copy of an
// unreadable connection can still be written back unchanged.
const CTQSysLink& CTQSysLink::operator=(const CTQSysLink& other) {
  if (this == &other) return *this;
  LinkName = other.LinkName;
  SessionName = other.SessionName;
  DataSourceName = other.DataSourceName;
  DatabaseName = other.DatabaseName;
  ServerName = other.ServerName;
  LoginName = other.LoginName;
  LoginPassword = other.LoginPassword;
  ConnectionType = other.ConnectionType;
  ODBCType = other.ODBCType;
  TQComments = other.TQComments;
  m_storedPassword = other.m_storedPassword;
  m_passwordUnreadable = other.m_passwordUnreadable;
  return *this;
}

// The LoginPassword column is bound to m_storedPassword, not to the clear member. Readers must
// therefore call TakeStoredPassword after a read, and writers PrepareStoredPassword before a
// write.
void CTQSysLink::DescribeColumns(CTQSysColumns& out) {
  out = {SysText("LinkName", LinkName),
         SysInt("ConnectionType", ConnectionType),
         SysInt("ODBCType", ODBCType),
         SysText("SessionName", SessionName),
         SysText("DataSourceName", DataSourceName),
         SysText("DatabaseName", DatabaseName),
         SysText("ServerName", ServerName),
         SysText("LoginName", LoginName),
         SysText("LoginPassword", m_storedPassword),
         SysText("TQComments", TQComments, 1024)};
}

// On failure the clear password is emptied but m_storedPassword is kept, which is what
// PrepareStoredPassword relies on to write the old value back.
bool CTQSysLink::TakeStoredPassword(std::string& error) {
  std::string clear;
  if (tqprotect::Unprotect(m_storedPassword, clear, error)) {
    LoginPassword = clear;
    m_passwordUnreadable = false;
    return true;
  }
  LoginPassword.clear();
  m_passwordUnreadable = true;
  return false;
}

TQLong CTQSysLink::PrepareStoredPassword(CTQSysCats* cats) {
  // A password that could not be made clear is written back as it was read,
  // unless the caller has given a new one.
  if (m_passwordUnreadable && LoginPassword.empty()) return 0;
  try {
    // An empty password is stored as an empty text without being protected.
    std::string stored = LoginPassword.empty() ? std::string() : tqprotect::Protect(LoginPassword);
    // The limit applies to the protected text, not to the password typed: 254 characters pass, 255
    // are refused.
    if (stored.size() > kStoredPasswordLimit) {
      cats->SetNativeErrorText("The password of connection <" + LinkName + "> is too long to be stored");
      return -1;
    }
    // Assigned only after the length check, so a refused or failed password leaves the previous
    // stored text and flag in place.
    m_storedPassword = stored;
    m_passwordUnreadable = false;
    return 0;
  } catch (const std::exception& e) {
    cats->SetNativeErrorText(std::string("The password of connection <") + LinkName +
                             "> cannot be protected: " + e.what());
    return -1;
  }
}

// The session is tested first because PrepareStoredPassword uses cats to report errors. If
// preparation fails, no row is written and no copy is filed.
TQLong CTQSysLink::Insert(CTQSysCats* cats) {
  if (!cats || !cats->IsOpen() || PrepareStoredPassword(cats) != 0) return -1;
  return tqsysentity::Insert(cats, *this, kSysLinkTable, cats->m_links);
}

// Prepares the password again from the clear member, so a changed LoginPassword reaches the row.
TQLong CTQSysLink::Update(CTQSysCats* cats) {
  if (!cats || !cats->IsOpen() || PrepareStoredPassword(cats) != 0) return -1;
  return tqsysentity::Update(cats, *this, kSysLinkTable, {"LinkName"});
}

// No password preparation is needed, since only LinkName is used to find the row.
TQLong CTQSysLink::Delete(CTQSysCats* cats) {
  return tqsysentity::Delete(cats, *this, kSysLinkTable, {"LinkName"}, cats ? cats->m_links : nullptr);
}

// Empties m_links only after the table's rows have been deleted successfully.
TQLong CTQSysLink::DeleteAll(CTQSysCats* cats) {
  return tqsysentity::DeleteAll(cats, kSysLinkTable, cats ? cats->m_links : nullptr);
}
