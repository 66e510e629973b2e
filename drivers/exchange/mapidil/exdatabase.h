// CTQDatabaseEx: one message store of a logon and one folder of it, named by
// a folder path. Its tables are the message classes used in the folder.
#pragma once
#include <string>
#include "foundation/dilcore/tqdatabase.h"
#include "platform/mapi/extended/mapixif.h"

class CTQSessionEx;

class CTQDatabaseEx : public CTQDatabase {
 public:
  // server: the store's display name (empty: the default store);
  // database: the folder path, kept below the IPM subtree.
  CTQDatabaseEx(CTQSession* session, const char* server, const char* dataSource, const char* database);
  CTQDatabaseEx(const CTQDatabaseEx&) = delete;
  CTQDatabaseEx& operator=(const CTQDatabaseEx&) = delete;
  ~CTQDatabaseEx() override;
  TQLong Open() override;
  TQLong Close() override;
  TQLong BuildTableCollection() override;
  TQLong CreateTQTableObject(const char* name, const char* includeName) override;
  void SetNativeErrorText(const char* text) override;
  using CTQDILObject::SetNativeErrorText;

  tqmapix::IMsgStore* GetMAPIStore() const { return m_store; }
  tqmapix::IMAPIFolder* GetMAPIFolder() const { return m_folder; }
  tqmapix::IMAPISession* GetMAPISession() const;
  CTQSessionEx* GetSessionEx() const { return m_session; }
  char GetSeparator() const { return m_separator; }
  // Codes and text of a failure, in the session's record.
  void Fail(TQLong native, TQLong dil, const std::string& text);

 private:
  void ReleaseHandles(bool logoff);
  tqmapix::IMsgStore* m_store = nullptr;
  char m_separator = '\\';
  tqmapix::IMAPIFolder* m_folder = nullptr;
  CTQSessionEx* m_session;
  bool m_tableListBuilt = false;
};
