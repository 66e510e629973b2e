// CTQSysLink: one connection definition, a row of "SysLink". The login
// password is kept clear in memory and protected in the store.
#pragma once
#include <string>

#include "catalog/tqsyscatobject.h"

class CTQSysLink : public CTQSysCatObject {
 public:
  CTQSysLink() = default;
  CTQSysLink(const CTQSysLink&) = default;
  const CTQSysLink& operator=(const CTQSysLink& other);

  TQLong Insert(CTQSysCats* cats) override;
  TQLong Update(CTQSysCats* cats) override;
  TQLong Delete(CTQSysCats* cats) override;
  TQLong DeleteAll(CTQSysCats* cats);

  void DescribeColumns(CTQSysColumns& out) override;
  std::string GetKey() const override { return LinkName; }

  // Turns the stored password just read into the clear member. False, with
  // a text that never holds the secret, when it cannot be made clear.
  bool TakeStoredPassword(std::string& error);
  // Whether the stored password could not be made clear: the member is then
  // empty and a write keeps the stored text as it is.
  bool PasswordUnreadable() const { return m_passwordUnreadable; }

  std::string LinkName;
  std::string SessionName;
  std::string DataSourceName;
  std::string DatabaseName;
  std::string ServerName;
  std::string LoginName;
  std::string LoginPassword;  // clear text
  TQLong ConnectionType = 1;
  TQLong ODBCType = 1;
  std::string TQComments;

 private:
  TQLong PrepareStoredPassword(CTQSysCats* cats);

  std::string m_storedPassword;  // the column's value: protected, or legacy clear text
  bool m_passwordUnreadable = false;
};
