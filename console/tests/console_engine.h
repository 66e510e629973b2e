// An engine for the console's tests and screenshots: the engine served over
// the RPC run time on this computer (local and loopback TCP endpoints), its
// catalog and job log on SQLite data sources of its own, and jobs whose runs
// log a number of messages and then end, fail or wait until released or
// killed. The caller's process has its own TQ_HOME and ODBC ini files.
#pragma once
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/server/tqenginehost.h"

namespace consoletest {

class ConsoleEngine {
 public:
  enum class Outcome { Succeed, Fail, Block };

  // Writes the RPC settings and credentials and the Server key's stores.
  ConsoleEngine();
  ~ConsoleEngine();

  // Starts the engine and its RPC server; false (with a reason) when either fails.
  bool Start(std::string& error);
  void Stop();
  tqengine::CEngineHost* Host() const { return host_.get(); }

  // A job row in the catalog and how its runs go.
  bool AddJob(const std::string& name, Outcome outcome, int messages = 0);
  // A connection of the catalog (to a SQLite data source, or a missing one).
  bool AddConnection(const std::string& name, const std::string& dataSource);
  void SetOutcome(const std::string& job, Outcome outcome, int messages = 0);
  void Release(const std::string& job);
  bool WaitStarted(const std::string& job, int runs);
  int Cancelled(const std::string& job);
  // Polls until done answers true, within a bound only a broken engine reaches.
  static bool WaitFor(const std::function<bool()>& done);

  const std::string& CatalogDsn() const { return catalogDsn_; }
  const std::string& LogDsn() const { return logDsn_; }

 private:
  struct Job {
    Outcome outcome = Outcome::Succeed;
    int messages = 0;
    int started = 0, cancelled = 0;
    bool released = false;
  };
  tqengine::JobRunner Runner();

  std::mutex lock_;
  std::condition_variable cv_;
  std::map<std::string, Job> jobs_;
  std::unique_ptr<tqengine::CEngineHost> host_;
  std::string catalogDsn_ = "ConsoleCatalog", logDsn_ = "ConsoleLog";
};

// The RPC settings (loopback TCP, the caller's group as administrators) and
// the installation credentials; once per process.
bool PrepareRpc(std::string& error);

}  // namespace consoletest
