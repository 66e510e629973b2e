// Where the run time reports refused callers and malformed requests.
//
// By default each line goes to std::clog; a host that keeps an event log
// installs its own sink. The sink is called from call threads and must be
// safe to call from several at once.
#pragma once
#include <functional>
#include <string>

namespace tqrpc {

using RpcLogSink = std::function<void(const std::string& line)>;

// Replaces the sink for the whole process; an empty function restores std::clog.
void SetRpcLogSink(RpcLogSink sink);
void RpcLog(const std::string& line);

}  // namespace tqrpc
