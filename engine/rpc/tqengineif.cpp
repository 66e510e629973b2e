// The server side of the engine interface: the dispatch table that hands
// each decoded request to its routine, and the registration of the
// interface with the run time.
#include "engine/rpc/tqengineif.h"

#include "engine/rpc/tqengineops.h"
#include "foundation/ctqutils/tqutf8.h"

namespace tqengine {

// The UUID text is parsed once, on first use, and the static keeps the result for later calls. The
// text must stay one that Parse accepts, because its result is dereferenced directly. Server
// registration, endpoint mapping and the client stubs all take their identity from here, so a
// change to the UUID or to version 1.0 reaches both sides together.
tqrpc::RpcInterfaceId InterfaceId() {
  static const tqrpc::RpcInterfaceId id{*tqrpc::RpcUuid::Parse(kInterfaceUuid), 1, 0};
  return id;
}

namespace {

// A table entry for operation O: the request is read whole (trailing bytes
// refused) before fn runs; fn maps the request tuple to the reply tuple.
template <class O, class Fn>
tqrpc::RpcOperation Serve(const char* name, Fn fn) {
  // The entry carries a name and a handler but no operation number. fn is captured by copy, so the
  // handler still works after Serve has returned.
  return {name, [fn](tqrpc::Reader& in, tqrpc::Writer& out, const tqrpc::CallContext&) {
            // A text or list over its bound throws here, before the routine can have any effect.
            auto request = GetTuple<typename O::Request>(in);
            in.End();
            typename O::Reply reply = fn(request);
            // Bounds are checked again on writing, but by now the routine has already run. That is
            // why over-long reply texts and task lists are cut before they get this far.
            PutTuple(out, reply);
          }};
}

// The routine owns no more room for a reply text than the client holds.
ReplyText Reply(const std::string& text) { return {tqutf8::Truncate(text, kReplyTextMax)}; }

// A list routine's tasks, as many as one reply carries.
TaskList Tasks(std::vector<TQTaskRecord> tasks) {
  // With 130 tasks, the first 100 in the routine's order are sent and the other 30 are dropped,
  // while the result code stays as the routine gave it. Without the cut, PutBoundedList would
  // throw and the caller would get no list.
  if (tasks.size() > kTaskListMax) tasks.resize(kTaskListMax);
  return {std::move(tasks)};
}

}  // namespace

tqrpc::RpcInterface MakeInterface(TQEngineServerRoutines& r) {
  // Each handler captures this pointer by value, so the table can be moved and outlive this
  // function while still reaching the same routines object.
  TQEngineServerRoutines* e = &r;
  // The order of entries is the contract. Clients call by O::kNum and no entry holds its number,
  // so each one must stand at the position its Opnum value gives: EngPingConnection at 0,
  // EngSubmitTask at 1, EngQueryConnections at 19. A new operation needs its Opnum, its Op
  // declaration and its entry at the same position.
  std::vector<tqrpc::RpcOperation> ops = {
      Serve<PingConnectionOp>("EngPingConnection",
                              [e](auto& q) {
                                // The routine works on a copy of the client's text, which it may
                                // let grow past the wire bound. Reply then cuts it, so a 1500-byte
                                // message leaves with at most 1023 bytes.
                                std::string text = std::get<1>(q).value;
                                TQLong rc = e->EngPingConnection(std::get<0>(q).value, text);
                                return PingConnectionOp::Reply{rc, Reply(text)};
                              }),
      Serve<SubmitTaskOp>("EngSubmitTask", [e](auto& q) { return Result{e->EngSubmitTask(std::get<0>(q))}; }),
      Serve<KillTaskOp>("EngKillTask", [e](auto& q) { return Result{e->EngKillTask(std::get<0>(q))}; }),
      Serve<RemoveTaskOp>("EngRemoveTask",
                          [e](auto& q) { return Result{e->EngRemoveTask(std::get<0>(q).value, std::get<1>(q).value)}; }),
      Serve<ReconfigureTaskOp>("EngReconfigureTask",
                               [e](auto& q) { return Result{e->EngReconfigureTask(std::get<0>(q))}; }),
      Serve<QueryTaskStatusOp>("EngQueryTaskStatus",
                               [e](auto& q) {
                                 // Starts as the value the client sent, so a routine that leaves
                                 // it alone returns it unchanged.
                                 TQTaskStatus status = std::get<1>(q);
                                 TQLong rc = e->EngQueryTaskStatus(std::get<0>(q).value, status);
                                 return QueryTaskStatusOp::Reply{rc, status};
                               }),
      Serve<QueryTaskCountOp>("EngQueryTaskCount",
                              [e](auto& q) {
                                TQLong count = std::get<0>(q);
                                TQLong rc = e->EngQueryTaskCount(count);
                                return QueryTaskCountOp::Reply{rc, count};
                              }),
      Serve<QueryCurrentActivityOp>("EngQueryCurrentActivity",
                                    [e](auto&) {
                                      // The request is empty, so the list starts empty as well.
                                      // The two handlers after this one follow the same pattern.
                                      std::vector<TQTaskRecord> tasks;
                                      TQLong rc = e->EngQueryCurrentActivity(tasks);
                                      return QueryCurrentActivityOp::Reply{rc, Tasks(std::move(tasks))};
                                    }),
      Serve<QueryActivityHistoryOp>("EngQueryActivityHistory",
                                    [e](auto&) {
                                      std::vector<TQTaskRecord> tasks;
                                      TQLong rc = e->EngQueryActivityHistory(tasks);
                                      return QueryActivityHistoryOp::Reply{rc, Tasks(std::move(tasks))};
                                    }),
      Serve<QueryPendingJobsOp>("EngQueryPendingJobs",
                                [e](auto&) {
                                  std::vector<TQTaskRecord> tasks;
                                  TQLong rc = e->EngQueryPendingJobs(tasks);
                                  return QueryPendingJobsOp::Reply{rc, Tasks(std::move(tasks))};
                                }),
      Serve<QueryTaskDetailsOp>("EngQueryTaskDetails",
                                [e](auto& q) {
                                  // This request carries no status, unlike EngQueryTaskStatus, so
                                  // the reply needs a defined value for when the routine sets
                                  // none.
                                  TQTaskStatus status = TQ_TASK_NONE;
                                  std::vector<TQStringItem> messages;
                                  TQLong rc = e->EngQueryTaskDetails(std::get<0>(q).value, std::get<1>(q).value,
                                                                     std::get<2>(q), status, messages);
                                  // Messages are not shortened the way task lists are. More than
                                  // kItemListMax (65536) of them make the writing of the reply
                                  // throw.
                                  return QueryTaskDetailsOp::Reply{rc, status, ItemList{std::move(messages)}};
                                }),
      Serve<QueryServerConfigOp>("EngQueryServerConfig",
                                 [e](auto&) {
                                   // ConfigList bounds the reply at 16 records, and PutTuple
                                   // refuses a longer list.
                                   std::vector<TQServerConfigRecord> records;
                                   TQLong rc = e->EngQueryServerConfig(records);
                                   return QueryServerConfigOp::Reply{rc, ConfigList{std::move(records)}};
                                 }),
      Serve<SetServerConfigOp>("EngSetServerConfig",
                               [e](auto& q) { return Result{e->EngSetServerConfig(std::get<0>(q))}; }),
      Serve<PingOp>("EngPing",
                    [e](auto& q) {
                      TQLong answer = std::get<0>(q);
                      TQLong rc = e->EngPing(answer);
                      return PingOp::Reply{rc, answer};
                    }),
      Serve<GetLastErrorOp>("EngGetLastError",
                            [e](auto& q) {
                              std::string text = std::get<0>(q).value;
                              TQLong rc = e->EngGetLastError(text);
                              return GetLastErrorOp::Reply{rc, Reply(text)};
                            }),
      Serve<GetServerOSOp>("EngGetServerOS",
                           [e](auto& q) {
                             // A routine that does not touch kind sends the client's own preset
                             // back.
                             TQLong kind = std::get<0>(q);
                             TQLong rc = e->EngGetServerOS(kind);
                             return GetServerOSOp::Reply{rc, kind};
                           }),
      Serve<IsServiceOp>("EngIsService",
                         [e](auto& q) {
                           TQLong kind = std::get<0>(q);
                           TQLong rc = e->EngIsService(kind);
                           return IsServiceOp::Reply{rc, kind};
                         }),
      Serve<StopServerOp>("EngStopServer", [e](auto&) { return Result{e->EngStopServer()}; }),
      Serve<QueryAvailableTasksOp>("EngQueryAvailableTasks",
                                   [e](auto&) {
                                     std::vector<TQStringItem> names;
                                     TQLong rc = e->EngQueryAvailableTasks(names);
                                     return QueryAvailableTasksOp::Reply{rc, ItemList{std::move(names)}};
                                   }),
      Serve<QueryConnectionsOp>("EngQueryConnections",
                                [e](auto&) {
                                  std::vector<TQStringItem> names;
                                  TQLong rc = e->EngQueryConnections(names);
                                  return QueryConnectionsOp::Reply{rc, ItemList{std::move(names)}};
                                }),
  };
  return {InterfaceId(), std::move(ops)};
}

RPC_STATUS RegisterServer(tqrpc::RpcServer& server, TQEngineServerRoutines& routines, unsigned maxCalls,
                          std::vector<std::string>* bindings,
                          std::vector<std::pair<std::string, RPC_STATUS>>* protocols) {
  // Holds the latest failure and is returned only when no protocol sequence worked. If all three
  // fail, the caller gets the status of ncacn_np. If only ncacn_ip_tcp fails, its status shows up
  // in protocols alone and registration goes on.
  RPC_STATUS last = RPC_S_OK;
  bool any = false;
  for (const char* protseq : {"ncalrpc", "ncacn_ip_tcp", "ncacn_np"}) {
    RPC_STATUS st = server.UseProtseq(protseq, maxCalls);
    // Entries are appended without clearing the vector, and they are there even when a later step
    // fails.
    if (protocols) protocols->emplace_back(protseq, st);
    if (st == RPC_S_OK) any = true;
    else last = st;
  }
  if (!any) return last;
  if (RPC_STATUS st = server.RegisterIf(MakeInterface(routines)); st != RPC_S_OK) return st;
  // NTLM is registered before the endpoints are published below, so clients that find the server
  // through the mapper can already authenticate.
  if (RPC_STATUS st = server.RegisterAuthInfo("", RPC_C_AUTHN_WINNT); st != RPC_S_OK) return st;
  std::vector<std::string> inUse;
  // The endpoints are dynamic, so their addresses are known only after UseProtseq and have to be
  // asked of the server before the mapper can be told.
  if (RPC_STATUS st = server.InqBindings(inUse); st != RPC_S_OK) return st;
  if (RPC_STATUS st = RpcEpRegister(InterfaceId(), inUse); st != RPC_S_OK) return st;
  // Handed over last, since RpcEpRegister still needs the list. On any failure the caller's vector
  // is left as it was.
  if (bindings) *bindings = std::move(inUse);
  return RPC_S_OK;
}

RPC_STATUS RegisterServer(TQEngineServerRoutines& routines, unsigned maxCalls, std::vector<std::string>* bindings) {
  return RegisterServer(tqrpc::ProcessRpcServer(), routines, maxCalls, bindings);
}

RPC_STATUS UnregisterServer(tqrpc::RpcServer& server, const std::vector<std::string>& bindings) {
  // The mapper entries go first, so that new clients are not directed to an interface that is
  // already gone. The interface is removed even when this step fails, and of two failures the
  // first is reported.
  RPC_STATUS st = RpcEpUnregister(InterfaceId(), bindings);
  RPC_STATUS un = server.UnregisterIf(InterfaceId());
  return st != RPC_S_OK ? st : un;
}

RPC_STATUS UnregisterServer(const std::vector<std::string>& bindings) {
  return UnregisterServer(tqrpc::ProcessRpcServer(), bindings);
}

}  // namespace tqengine
