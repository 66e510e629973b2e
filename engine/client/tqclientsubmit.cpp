// Submission: each on a worker thread of its own, with a binding of its own,
// so the caller goes on at once and no other thread's binding is touched.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/client/tqclientcall.h"
#include "engine/client/tqclientrpc.h"
#include "platform/rpc/rpclog.h"

namespace {

// The workers still running, so a program can wait for them before it ends.
struct Workers {
  std::mutex mutex;
  std::condition_variable done;
  int running = 0;
};
Workers& TheWorkers() {
  // Never destroyed: a worker may still end while the process exits.
  static Workers* w = new Workers;
  return *w;
}

void Submit(const std::string& computer, const TQTaskRecord& record) {
  TQLong result = 0;
  TQLong st = tqclient::OverOwnBinding(computer, [&](tqengine::EngineStub& stub) -> TQLong {
    return stub.EngSubmitTask(record, result);
  });
  if (st != RPC_S_OK)
    tqrpc::RpcLog("submission of task \"" + record.name + "\" to \"" + computer + "\" failed with status " +
                  std::to_string(st));
}

}  // namespace

TQLong RpcSubmitTask(const char* server, const CTQClientTask& task) {
  std::string computer;
  if (!tqclient::TakeArg(server, tqclient::kComputerNameMax, computer)) return RPC_S_INVALID_NET_ADDR;
  if (task.GetTaskName().size() > tqengine::kTaskNameMax) return RPC_S_INVALID_ARG;
  // The worker's own copy of the request: name, type and priority, queued.
  TQTaskRecord record{task.GetTaskName(), "", "", task.GetTaskType(), task.GetTaskPriority(), TQ_TASK_QUEUED};
  return tqclient::Guarded([&]() -> TQLong {
    Workers& w = TheWorkers();
    {
      std::lock_guard lock(w.mutex);
      ++w.running;
    }
    try {
      std::thread([computer, record] {
        Submit(computer, record);
        Workers& ww = TheWorkers();
        std::lock_guard lock(ww.mutex);
        --ww.running;
        ww.done.notify_all();
      }).detach();
    } catch (...) {
      std::lock_guard lock(w.mutex);
      --w.running;
      throw;
    }
    return 0;
  });
}

TQLong RpcSubmitTaskAndWait(const char* server, const CTQClientTask& task) {
  std::string computer;
  if (!tqclient::TakeArg(server, tqclient::kComputerNameMax, computer)) return RPC_S_INVALID_NET_ADDR;
  if (task.GetTaskName().size() > tqengine::kTaskNameMax) return RPC_S_INVALID_ARG;
  TQTaskRecord record{task.GetTaskName(), "", "", task.GetTaskType(), task.GetTaskPriority(), TQ_TASK_QUEUED};
  TQLong result = 0;
  TQLong st = tqclient::OverOwnBinding(computer, [&](tqengine::EngineStub& stub) -> TQLong {
    return stub.EngSubmitTask(record, result);
  });
  return st != RPC_S_OK ? st : result;
}

bool RpcWaitForSubmissions(std::chrono::milliseconds bound) {
  Workers& w = TheWorkers();
  std::unique_lock lock(w.mutex);
  return w.done.wait_for(lock, bound, [&] { return w.running == 0; });
}
