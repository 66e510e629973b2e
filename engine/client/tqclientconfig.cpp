// CTQConfig: the members and their record, read and written over the
// current binding.
#include "engine/client/tqclientconfig.h"

#include "engine/client/tqclientcall.h"
#include "engine/client/tqclientrpc.h"

// Keeps an editable copy of an engine's settings: two stores of connection details and three
// numbers. QueryConfigInfo fills it through FromRecord and SetConfigInfo sends all of it through
// ToRecord, while the getters and setters touch only the members. Since a whole record is sent
// each time, query first and then change single values; a freshly constructed object would send
// empty texts and zero for the three numbers. A successful query that brings a record overwrites
// changes not yet sent.
TQLong CTQConfig::QueryConfigInfo() {
  return tqclient::OverCurrent([&](tqengine::EngineStub& stub) -> TQLong {
    std::vector<TQServerConfigRecord> records;
    TQLong result = 0;
    if (RPC_STATUS st = stub.EngQueryServerConfig(records, result); st != RPC_S_OK) return st;
    // Only the first record is used. An empty reply leaves the members as they were and still
    // returns RPC_S_OK.
    if (!records.empty()) FromRecord(records.front());
    return RPC_S_OK;
  });
}

TQLong CTQConfig::SetConfigInfo() {
  // Twelve texts are checked, six in each store, by size in bytes and not in characters. A text of
  // exactly kConfigTextMax bytes is sent; one byte more refuses the whole configuration.
  for (const Store* s : {&m_catalog, &m_log})
    for (const std::string* t : {&s->session, &s->root, &s->path, &s->dataSource, &s->login, &s->password})
      if (t->size() > tqengine::kConfigTextMax) return RPC_S_INVALID_ARG;
  TQServerConfigRecord record = ToRecord();
  // The call has finished by the time this returns, so a pointer to the local record lives long
  // enough.
  return RpcSetServerConfig(&record);
}

TQServerConfigRecord CTQConfig::ToRecord() const {
  TQServerConfigRecord r;
  r.catalogSession = m_catalog.session;
  r.catalogRoot = m_catalog.root;
  r.catalogPath = m_catalog.path;
  r.catalogDataSource = m_catalog.dataSource;
  r.catalogConnectionType = m_catalog.type;
  r.catalogOdbcType = m_catalog.odbcType;
  r.catalogLogin = m_catalog.login;
  r.catalogPassword = m_catalog.password;
  r.logSession = m_log.session;
  r.logRoot = m_log.root;
  r.logPath = m_log.path;
  r.logDataSource = m_log.dataSource;
  r.logConnectionType = m_log.type;
  r.logOdbcType = m_log.odbcType;
  r.logLogin = m_log.login;
  r.logPassword = m_log.password;
  r.maximumThreads = m_maximumThreads;
  r.schedulerPollInterval = m_pollInterval;
  r.generatePerformanceCounters = m_performanceCounters;
  r.errorCode = 0;  // not sent: the engine ignores it in requests
  return r;
}

void CTQConfig::FromRecord(const TQServerConfigRecord& r) {
  // Store is filled by position, and its first six members are all strings. Swapping two here,
  // such as login and password, would still compile and put the values in the wrong fields, so the
  // order must follow the struct's declaration.
  m_catalog = {r.catalogSession, r.catalogRoot, r.catalogPath, r.catalogDataSource, r.catalogLogin,
               r.catalogPassword, static_cast<TQConnectionType>(r.catalogConnectionType),
               static_cast<TQODBCType>(r.catalogOdbcType)};
  m_log = {r.logSession, r.logRoot, r.logPath, r.logDataSource, r.logLogin, r.logPassword,
           static_cast<TQConnectionType>(r.logConnectionType), static_cast<TQODBCType>(r.logOdbcType)};
  m_maximumThreads = r.maximumThreads;
  m_pollInterval = r.schedulerPollInterval;
  m_performanceCounters = r.generatePerformanceCounters;
  // The one place where m_errorCode changes, so GetErrorCode reports what the last record read
  // here carried, or 0 before any.
  m_errorCode = r.errorCode;
}

void CTQConfig::GetCatalogInfo(std::string& session, std::string& root, std::string& path, std::string& dataSource,
                               std::string& login, std::string& password, TQConnectionType& type,
                               TQODBCType& odbcType) const {
  session = m_catalog.session, root = m_catalog.root, path = m_catalog.path, dataSource = m_catalog.dataSource;
  login = m_catalog.login, password = m_catalog.password, type = m_catalog.type, odbcType = m_catalog.odbcType;
}

void CTQConfig::SetCatalogInfo(const std::string& session, const std::string& root, const std::string& path,
                               const std::string& dataSource, const std::string& login, const std::string& password,
                               TQConnectionType type, TQODBCType odbcType) {
  // Replaces the whole store: a caller that changes one text must pass the other seven values
  // again, for instance from GetCatalogInfo.
  m_catalog = {session, root, path, dataSource, login, password, type, odbcType};
}

void CTQConfig::GetLogInfo(std::string& session, std::string& root, std::string& path, std::string& dataSource,
                           std::string& login, std::string& password, TQConnectionType& type,
                           TQODBCType& odbcType) const {
  session = m_log.session, root = m_log.root, path = m_log.path, dataSource = m_log.dataSource;
  login = m_log.login, password = m_log.password, type = m_log.type, odbcType = m_log.odbcType;
}

void CTQConfig::SetLogInfo(const std::string& session, const std::string& root, const std::string& path,
                           const std::string& dataSource, const std::string& login, const std::string& password,
                           TQConnectionType type, TQODBCType odbcType) {
  m_log = {session, root, path, dataSource, login, password, type, odbcType};
}

void CTQConfig::GetMiscInfo(int& maximumThreads, int& pollInterval, int& performanceCounters) const {
  maximumThreads = m_maximumThreads, pollInterval = m_pollInterval, performanceCounters = m_performanceCounters;
}

void CTQConfig::SetMiscInfo(int maximumThreads, int pollInterval, int performanceCounters) {
  m_maximumThreads = maximumThreads, m_pollInterval = pollInterval, m_performanceCounters = performanceCounters;
}
