// The exported functions of the client library, apart from submission.
#include "engine/client/tqclientrpc.h"

#include <mutex>

#include "engine/client/tqclientcall.h"
#include "foundation/ctqutils/tqutf8.h"

using tqclient::OverCurrent;
using tqclient::OverOwnBinding;
using tqclient::TakeArg;
using tqengine::EngineStub;

namespace tqclient {

// Carries requests to an engine by one pattern: check the caller's arguments, run a lambda with an
// EngineStub, and turn the outcome into one number. OverCurrent uses the process-wide binding held
// here, under a shared lock that lasts for the whole remote call; OverOwnBinding makes a binding
// for that call and drops it afterwards. RpcClientInit must come before the functions that use
// OverCurrent, which otherwise return RPC_S_INVALID_BINDING. A remote call yields the run time's
// status and the engine's result, and the status is tested first because the result has meaning
// only when the call completed.
CurrentBinding& Current() {
  // Never destroyed: a thread may still call while the process exits.
  static CurrentBinding* current = new CurrentBinding;
  return *current;
}

std::string CurrentProtseq() {
  std::shared_lock lock(Current().mutex);
  // The returned string is a copy finished before the lock is released, so a later RpcClientInit
  // cannot change it.
  return Current().binding.Protseq();
}

}  // namespace tqclient

namespace {

// Copies a reply text into the caller's buffer of size bytes.
void CopyReply(const std::string& reply, char* buffer, std::size_t size) {
  // Without a buffer the reply is dropped, and the caller still gets the call's result.
  if (buffer && size > 0) tqutf8::CopyToBuffer(reply, buffer, size);
}

// A computer name the library can bind to, or the status that refuses it.
RPC_STATUS TakeComputer(const char* server, std::string& out) {
  return TakeArg(server, tqclient::kComputerNameMax, out) ? RPC_S_OK : RPC_S_INVALID_NET_ADDR;
}

// An operation that answers kind-style values in a preset cell.
template <class Call>
TQLong PresetCell(const char* server, TQLong preset, Call call) {
  std::string computer;
  if (RPC_STATUS st = TakeComputer(server, computer); st != RPC_S_OK) return st;
  return OverOwnBinding(computer, [&](EngineStub& stub) -> TQLong {
    // The cell starts at preset, so a completed call that leaves it unwritten returns preset. What
    // the caller receives is the cell, not result.
    TQLong cell = preset, result = 0;
    RPC_STATUS st = call(stub, cell, result);
    return st == RPC_S_OK ? cell : st;
  });
}

template <class Call>
TQLong NameList(const char* server, TQLong& count, std::vector<std::string>& names, Call call) {
  std::string computer;
  if (RPC_STATUS st = TakeComputer(server, computer); st != RPC_S_OK) return st;
  return OverOwnBinding(computer, [&](EngineStub& stub) -> TQLong {
    std::vector<TQStringItem> items;
    TQLong result = 0;
    if (RPC_STATUS st = call(stub, items, result); st != RPC_S_OK) return st;
    for (TQStringItem& item : items) names.push_back(std::move(item.text));
    // Moving the texts out does not shorten items, so its size is still the number received. Three
    // names added to a list that already had two give count 3 and five entries in names. A failed
    // call returns earlier, with count and names untouched.
    count = static_cast<TQLong>(items.size());
    return result;
  });
}

}  // namespace

TQLong RpcClientInit(const char*, const char*, const char* server, const char*, const char* options, const char*) {
  std::string computer, opts;
  if (RPC_STATUS st = TakeComputer(server, computer); st != RPC_S_OK) return st;
  // Null options mean none and leave opts empty; only a text that is too long is refused.
  if (options && !TakeArg(options, tqrpc::kMaxTextBytes, opts)) return RPC_S_INVALID_ARG;
  return tqclient::Guarded([&]() -> TQLong {
    // Bind and probe outside the lock; only the swap waits for calls in flight.
    tqclient::EngineBinding made;
    RPC_STATUS st = tqclient::BindToEngine(computer, opts, made);
    tqclient::EngineBinding old;
    {
      std::unique_lock lock(tqclient::Current().mutex);
      // Emptying the current binding into old leaves the next assignment no handle to free under
      // the lock; old is declared outside this block, so its handle is freed after the lock is
      // released. When binding failed, made is empty and still replaces the former binding, so
      // later calls over the current binding return RPC_S_INVALID_BINDING instead of reaching the
      // former engine.
      old = std::move(tqclient::Current().binding);
      tqclient::Current().binding = std::move(made);
    }
    return st;
  });
}

TQLong RpcClientTerm() {
  std::unique_lock lock(tqclient::Current().mutex);
  // Runs under the exclusive lock, so no call is using the handle while it is freed; the next call
  // finds none.
  return tqclient::Current().binding.Reset();
}

TQLong RpcKillTask(const char* server, const CTQClientTask& task) {
  std::string computer;
  if (RPC_STATUS st = TakeComputer(server, computer); st != RPC_S_OK) return st;
  if (task.GetTaskName().size() > tqengine::kTaskNameMax) return RPC_S_INVALID_ARG;
  TQTaskRecord record{task.GetTaskName(), "", "", task.GetTaskType(), task.GetTaskPriority(), task.GetTaskStatus()};
  return OverOwnBinding(computer, [&](EngineStub& stub) -> TQLong {
    TQLong result = 0;
    RPC_STATUS st = stub.EngKillTask(record, result);
    return st == RPC_S_OK ? result : st;
  });
}

TQLong RpcRemoveTask(const char* name, const char* startTime) {
  std::string n, t;
  // Both texts are required: null is refused, while an empty string passes.
  if (!TakeArg(name, tqengine::kTaskNameMax, n) || !TakeArg(startTime, tqengine::kTaskTimeMax, t))
    return RPC_S_INVALID_ARG;
  return OverCurrent([&](EngineStub& stub) -> TQLong {
    TQLong result = 0;
    RPC_STATUS st = stub.EngRemoveTask(n, t, result);
    return st == RPC_S_OK ? result : st;
  });
}

TQLong RpcReconfigureTask(CTQClientTask&) { return 0; }

TQULong RpcQueryTaskList(int kind, TQLong, std::vector<std::unique_ptr<CTQClientTask>>& tasks) {
  if (kind < 1 || kind > 3) return static_cast<TQULong>(RPC_S_INVALID_ARG);
  // Errors also travel through the unsigned return type, so a negative result looks like a large
  // positive number until the caller converts it back to TQLong.
  return static_cast<TQULong>(OverCurrent([&](EngineStub& stub) -> TQLong {
    std::vector<TQTaskRecord> got;
    TQLong result = 0;
    // Kinds 1 and 2 are tested and the rest falls to pending jobs, which the range check above
    // limits to 3. A new kind needs both places changed.
    RPC_STATUS st = kind == 1   ? stub.EngQueryCurrentActivity(got, result)
                    : kind == 2 ? stub.EngQueryActivityHistory(got, result)
                                : stub.EngQueryPendingJobs(got, result);
    if (st != RPC_S_OK) return st;
    for (const TQTaskRecord& r : got)
      tasks.push_back(std::make_unique<CTQClientTask>(r.name, r.startTime, r.endTime, r.type, r.priority));
    return result;
  }));
}

TQLong RpcQueryTaskDetails(const char* name, const char* startTime, TQLong first, TQTaskStatus&, TQLong&,
                           std::vector<std::string>& messages) {
  std::string n, t;
  if (!TakeArg(name, tqengine::kTaskNameMax, n) || !TakeArg(startTime, tqengine::kTaskTimeMax, t))
    return RPC_S_INVALID_ARG;
  return OverCurrent([&](EngineStub& stub) -> TQLong {
    TQTaskStatus status = TQ_TASK_NONE;
    std::vector<TQStringItem> got;
    TQLong result = 0;
    if (RPC_STATUS st = stub.EngQueryTaskDetails(n, t, first, status, got, result); st != RPC_S_OK) return st;
    for (TQStringItem& m : got) messages.push_back(std::move(m.text));
    return result;
  });
}

TQLong RpcSetServerConfig(const TQServerConfigRecord* record) {
  if (!record) return RPC_S_INVALID_ARG;
  return OverCurrent([&](EngineStub& stub) -> TQLong {
    TQLong result = 0;
    RPC_STATUS st = stub.EngSetServerConfig(*record, result);
    return st == RPC_S_OK ? result : st;
  });
}

TQLong RpcTQServerPing(const char* server) {
  return PresetCell(server, tqengine::kDataSourceFailed,
                    [](EngineStub& s, TQLong& cell, TQLong& result) { return s.EngPing(cell, result); });
}

namespace {

// Shared by the two link pings, which differ in whose binding they use. When the call fails, the
// function returns before CopyReply, so text keeps its old contents.
TQLong PingConnectionWith(EngineStub& stub, const std::string& link, char* text, std::size_t textSize) {
  std::string reply;  // the engine does not read what is sent
  TQLong result = 0;
  if (RPC_STATUS st = stub.EngPingConnection(link, reply, result); st != RPC_S_OK) return st;
  CopyReply(reply, text, textSize);
  return result;
}

}  // namespace

TQLong RpcPingConnection(const char* link, char* text, std::size_t textSize) {
  std::string l;
  if (!TakeArg(link, tqengine::kLinkNameMax, l)) return RPC_S_INVALID_ARG;
  return OverCurrent([&](EngineStub& stub) { return PingConnectionWith(stub, l, text, textSize); });
}

TQLong RpcPingServerConnection(const char* server, const char* link, char* text, std::size_t textSize) {
  std::string computer, l;
  if (RPC_STATUS st = TakeComputer(server, computer); st != RPC_S_OK) return st;
  if (!TakeArg(link, tqengine::kLinkNameMax, l)) return RPC_S_INVALID_ARG;
  return OverOwnBinding(computer, [&](EngineStub& stub) { return PingConnectionWith(stub, l, text, textSize); });
}

TQLong RpcGetLastRpcError(const char* server, char* text, std::size_t textSize) {
  std::string computer;
  if (RPC_STATUS st = TakeComputer(server, computer); st != RPC_S_OK) return st;
  return OverOwnBinding(computer, [&](EngineStub& stub) -> TQLong {
    std::string reply;
    TQLong result = 0;
    if (RPC_STATUS st = stub.EngGetLastError(reply, result); st != RPC_S_OK) return st;
    CopyReply(reply, text, textSize);
    return result;
  });
}

TQLong RpcGetTQServerOS(const char* server) {
  return PresetCell(server, tqengine::kNoAnswer,
                    [](EngineStub& s, TQLong& cell, TQLong& result) { return s.EngGetServerOS(cell, result); });
}

TQLong RpcIsService(const char* server) {
  return PresetCell(server, tqengine::kNoAnswer,
                    [](EngineStub& s, TQLong& cell, TQLong& result) { return s.EngIsService(cell, result); });
}

TQLong RpcStopTQServer(const char* server) {
  std::string computer;
  if (RPC_STATUS st = TakeComputer(server, computer); st != RPC_S_OK) return st;
  return OverOwnBinding(computer, [&](EngineStub& stub) -> TQLong {
    TQLong result = 0;
    RPC_STATUS st = stub.EngStopServer(result);
    // The operation's own result is not passed on: a completed call reports kStopDelivered
    // whatever result holds.
    return st == RPC_S_OK ? tqengine::kStopDelivered : st;
  });
}

TQLong RpcQueryAvailableTaskList(const char* server, TQLong& count, std::vector<std::string>& names) {
  return NameList(server, count, names, [](EngineStub& s, std::vector<TQStringItem>& items, TQLong& result) {
    return s.EngQueryAvailableTasks(items, result);
  });
}

TQLong RpcQueryConnectionsList(const char* server, TQLong& count, std::vector<std::string>& names) {
  return NameList(server, count, names, [](EngineStub& s, std::vector<TQStringItem>& items, TQLong& result) {
    return s.EngQueryConnections(items, result);
  });
}
