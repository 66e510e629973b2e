// CTqKernel: the replication kernel's one exported entry. The engine makes
// one kernel per job run on the thread that runs the job, calls Execute once
// with the job's name, mode 1 and the run's log, and destroys the kernel.
// Another thread may ask a running kernel to stop with RequestCancel.
#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/dilcore/tqdiltypes.h"
#include "kernel/counters/perfcntgen.h"
#include "kernel/errors/tqkerror.h"

class CTQLog;
struct TQKContext;

class CTqKernel : public CTQKError {
 public:
  // The kind of store that holds the system catalog.
  explicit CTqKernel(TQConnectionType catalogType);
  CTqKernel(const CTqKernel&) = delete;
  CTqKernel& operator=(const CTqKernel&) = delete;
  ~CTqKernel() override;

  // Runs the job named jobName when mode is 1 (any other mode does nothing
  // and answers 0). 0 when the run was clean, -1 when it failed, was
  // cancelled or met more non-critical errors than the job tolerates. The
  // log may be null.
  TQLong Execute(const std::string& jobName, short mode, CTQLog* log);

  // Asks the running job to stop: it is checked between records, the pass
  // then ends as an error of the run, the connections are released and
  // Execute answers -1. Safe from any thread; a kernel once cancelled runs
  // no further job.
  void RequestCancel() { m_cancel.store(true); }
  bool CancelRequested() const { return m_cancel.load(); }

 private:
  TQConnectionType m_catalogType;
  std::mutex m_catalogLock;  // guards the first opening of the catalog
  CPerfCntGen m_counters;
  std::unique_ptr<TQKContext> m_context;
  std::atomic<bool> m_cancel{false};
};
