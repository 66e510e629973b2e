// The kernel as the engine's job runner.
#include "engine/server/tqjobrunner.h"

#include "engine/server/tqtask.h"
#include "kernel/log/tqlog.h"
#ifdef TQ_ENGINE_WITH_KERNEL
#include "kernel/tqkernel.h"
#endif

namespace tqengine {

JobRunner KernelJobRunner() {
  return [](const JobRunContext& ctx) -> TQLong {
#ifdef TQ_ENGINE_WITH_KERNEL
    CTqKernel kernel(ctx.catalogType);
    if (ctx.run) ctx.run->SetCanceller([&kernel] { kernel.RequestCancel(); });
    TQLong rc = kernel.Execute(ctx.jobName, 1, ctx.log);
    // The kernel goes away with this call: no later cancel may reach it.
    if (ctx.run) ctx.run->SetCanceller({});
    return rc;
#else
    if (ctx.log) ctx.log->LogAMessage(TQLOG_CRITICAL, "This engine was built without the replication kernel");
    return -1;
#endif
  };
}

}  // namespace tqengine
