// CTQConfig: a client's copy of one engine's configuration, read and
// written over the current binding (RpcClientInit).
#pragma once
#include <string>

#include "engine/rpc/tqengineif.h"
#include "foundation/ctqutils/tqobject.h"
#include "foundation/dilcore/tqdiltypes.h"

class CTQConfig : public CTQObject {
 public:
  CTQConfig() = default;
  ~CTQConfig() override = default;

  // Reads the engine's configuration; on failure the members keep their
  // values. The run time's status, or RPC_S_OK.
  TQLong QueryConfigInfo();
  // Sends the members as the engine's new configuration. RPC_S_INVALID_ARG,
  // with nothing sent, when a text is longer than the engine can store
  // (tqengine::kConfigTextMax); otherwise the call's status or the
  // operation's result.
  TQLong SetConfigInfo();

  void GetCatalogInfo(std::string& session, std::string& root, std::string& path, std::string& dataSource,
                      std::string& login, std::string& password, TQConnectionType& type, TQODBCType& odbcType) const;
  void SetCatalogInfo(const std::string& session, const std::string& root, const std::string& path,
                      const std::string& dataSource, const std::string& login, const std::string& password,
                      TQConnectionType type, TQODBCType odbcType);
  void GetLogInfo(std::string& session, std::string& root, std::string& path, std::string& dataSource,
                  std::string& login, std::string& password, TQConnectionType& type, TQODBCType& odbcType) const;
  void SetLogInfo(const std::string& session, const std::string& root, const std::string& path,
                  const std::string& dataSource, const std::string& login, const std::string& password,
                  TQConnectionType type, TQODBCType odbcType);
  void GetMiscInfo(int& maximumThreads, int& pollInterval, int& performanceCounters) const;
  void SetMiscInfo(int maximumThreads, int pollInterval, int performanceCounters);
  int GetErrorCode() const { return m_errorCode; }

  // The record as sent, and the members from a record received.
  TQServerConfigRecord ToRecord() const;
  void FromRecord(const TQServerConfigRecord& r);

 private:
  struct Store {
    std::string session, root, path, dataSource, login, password;
    // The engine's own defaults for a store it has no values for.
    TQConnectionType type = TQ_CONN_EXCHANGE;
    TQODBCType odbcType = TQ_ODBC_NONE;
  };
  Store m_catalog, m_log;
  int m_maximumThreads = 0, m_pollInterval = 0, m_performanceCounters = 0;
  int m_errorCode = 0;
};
