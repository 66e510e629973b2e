// The kernel's entry: the context of one kernel (catalog, class factory,
// counters, cancel flag) and Execute, which runs one job through CTQKJob.
#include "kernel/tqkernel.h"

#include "kernel/tqkjob.h"

CTqKernel::CTqKernel(TQConnectionType catalogType) : m_catalogType(catalogType), m_context(new TQKContext) {
  m_context->catalog = std::make_unique<CTQSysCats>();
  m_context->factory = std::make_unique<CTQClassFactory>();
  m_context->catalogLock = &m_catalogLock;
  m_counters.StartPerfCounterGen();
  m_context->counters = &m_counters;
  m_context->cancel = &m_cancel;
}

CTqKernel::~CTqKernel() {
  m_counters.StopPerfCounterGen();
  if (m_context->catalog && m_context->catalog->IsOpen()) m_context->catalog->Close();
}

TQLong CTqKernel::Execute(const std::string& jobName, short mode, CTQLog* log) {
  if (mode != 1) return 0;
  TQKStmtHandle call;
  call.context = m_context.get();
  call.catalogType = m_catalogType;
  call.log = log;
  call.jobName = jobName;
  TQLong result;
  {
    CTQKJob job(&call);
    result = job.RunJob();
    // The job's messages stay readable on the kernel after the run.
    SetError(job.m_errors.GetText(), job.m_errors.GetLevel());
  }
  return result;
}
