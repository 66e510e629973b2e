// The client library of the engine: plain functions over the engine
// interface for the design program, the server console and client programs.
//
// Bindings. RpcClientInit makes the process's current binding to the engine
// on a computer (see tqclientbinding.h for the order of protocol sequences)
// and RpcClientTerm frees it; RpcRemoveTask, RpcQueryTaskList,
// RpcQueryTaskDetails, RpcSetServerConfig, RpcPingConnection and CTQConfig
// call over it. The current binding is held under a lock: a call in flight
// keeps it alive, and RpcClientInit or RpcClientTerm on another thread wait
// for such calls, so no thread ever calls over a handle another has freed.
// The functions that name a computer bind for their one call with a binding
// of their own and leave the current binding as it was.
//
// Results. A call that does not complete answers the run time's status (1722
// when nothing answers, 5 when the engine refuses the caller); one that
// completes answers the operation's result. Input longer than the engine
// interface carries (names over 255 bytes, computer names over 127, times
// over 131, configuration texts over 1023) is refused with RPC_S_INVALID_ARG
// (RPC_S_INVALID_NET_ADDR for a computer name) before anything is sent.
// Reply texts are copied into the caller's buffer within its size, cut on a
// character boundary.
#pragma once
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/client/tqclientconfig.h"
#include "engine/client/tqclienttask.h"
#include "engine/rpc/tqengineif.h"

// The reply buffer that callers of RpcPingConnection and RpcGetLastRpcError
// hand in when they name no size.
inline constexpr std::size_t kRpcReplyBufferSize = 1024;

// Binds the current binding to the engine on server (the third argument);
// options are the string binding's network options, normally none. The
// other arguments are accepted and not used. RPC_S_OK when a binding was
// made, even when the engine did not answer its probe.
TQLong RpcClientInit(const char* reserved1, const char* protocol, const char* server, const char* reserved2,
                     const char* options, const char* reserved3);
// Frees the current binding; RPC_S_OK when there was none.
TQLong RpcClientTerm();

// Submits a copy of the task (its name, type and priority) from a worker
// thread of its own with a binding of its own, and returns 0 at once; the
// outcome is reported only through the run time's log. Callers ping first.
// RPC_S_INVALID_ARG or RPC_S_INVALID_NET_ADDR at once, with nothing
// started, for a name the interface cannot carry.
TQLong RpcSubmitTask(const char* server, const CTQClientTask& task);
// Submits the task over a binding of its own and waits for the engine's
// answer: 0 when the engine took the task, the engine's result when it
// refused it (-1009 while its task map is busy), or the run time's status
// when the call did not complete. For callers that show the outcome.
TQLong RpcSubmitTaskAndWait(const char* server, const CTQClientTask& task);
// Waits up to bound until every submission's worker has ended; false when
// some still run. For programs that end soon after submitting.
bool RpcWaitForSubmissions(std::chrono::milliseconds bound);

TQLong RpcKillTask(const char* server, const CTQClientTask& task);
TQLong RpcRemoveTask(const char* name, const char* startTime);
// Sends nothing; always 0.
TQLong RpcReconfigureTask(CTQClientTask& task);

// kind 1 running, 2 finished, 3 queued tasks, appended in the engine's order
// as new tasks whose status is 1. RPC_S_INVALID_ARG, with nothing appended
// and nothing sent, for another kind.
TQULong RpcQueryTaskList(int kind, TQLong reserved, std::vector<std::unique_ptr<CTQClientTask>>& tasks);
// Appends the task's messages from index first on; status and count are
// left as they were (the number of messages is the growth of messages).
TQLong RpcQueryTaskDetails(const char* name, const char* startTime, TQLong first, TQTaskStatus& status,
                           TQLong& count, std::vector<std::string>& messages);
TQLong RpcSetServerConfig(const TQServerConfigRecord* record);

// kEngineAnswered (-1007) when the engine on server answered, else the
// run time's status.
TQLong RpcTQServerPing(const char* server);
// Over the current binding: -1007 or -1008 with the engine's text in text
// (textSize bytes, terminating zero included), or the run time's status.
TQLong RpcPingConnection(const char* link, char* text, std::size_t textSize = kRpcReplyBufferSize);
// The same with a binding of its own to the engine on server, so that a
// caller that keeps no current binding disturbs no other user of one.
TQLong RpcPingServerConnection(const char* server, const char* link, char* text,
                               std::size_t textSize = kRpcReplyBufferSize);
// The engine's status code with its text (0 and "" on a healthy engine).
TQLong RpcGetLastRpcError(const char* server, char* text, std::size_t textSize = kRpcReplyBufferSize);
TQLong RpcGetTQServerOS(const char* server);
TQLong RpcIsService(const char* server);
// kStopDelivered (-1010) once the engine has taken the request.
TQLong RpcStopTQServer(const char* server);
// The catalog's job names and connection names, appended in the engine's
// order; count is set to the number received.
TQLong RpcQueryAvailableTaskList(const char* server, TQLong& count, std::vector<std::string>& names);
TQLong RpcQueryConnectionsList(const char* server, TQLong& count, std::vector<std::string>& names);

namespace tqclient {
// The protocol sequence of the current binding, "" when there is none.
std::string CurrentProtseq();
}  // namespace tqclient
