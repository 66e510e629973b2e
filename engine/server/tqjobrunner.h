// How a task's job is run: one call per run, on the task's own thread. The
// engine runs jobs through the replication kernel; tests put a runner of
// their own in its place.
#pragma once
#include <functional>
#include <string>

#include "foundation/ctqutils/tqtypes.h"
#include "foundation/dilcore/tqdiltypes.h"

class CTQLog;

namespace tqengine {

class CTaskRun;

struct JobRunContext {
  std::string jobName;
  CTQLog* log = nullptr;  // the task's job log, bound to the log store
  CTaskRun* run = nullptr;  // register the run's cancel here; it may be asked to stop at any time
  TQConnectionType catalogType = TQ_CONN_NONE;
};

// 0 for a clean run, anything else for a failed one.
using JobRunner = std::function<TQLong(const JobRunContext&)>;

// A fresh replication kernel per run for the catalog's connection type; a
// cancel request becomes the kernel's own cancel. In a build without the
// kernel every run fails with a message in the job log.
JobRunner KernelJobRunner();

}  // namespace tqengine
