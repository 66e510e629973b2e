// The process-wide sink of the run time's reports.
#include "platform/rpc/rpclog.h"

#include <iostream>
#include <mutex>

namespace tqrpc {
namespace {

std::mutex g_mutex;
RpcLogSink g_sink;

}  // namespace

void SetRpcLogSink(RpcLogSink sink) {
  std::lock_guard lock(g_mutex);
  g_sink = std::move(sink);
}

void RpcLog(const std::string& line) {
  RpcLogSink sink;
  {
    std::lock_guard lock(g_mutex);
    sink = g_sink;
  }
  if (sink) {
    sink(line);
  } else {
    std::lock_guard lock(g_mutex);
    std::clog << "rpc: " << line << std::endl;
  }
}

}  // namespace tqrpc
