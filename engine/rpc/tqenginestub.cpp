// Client stubs of the engine interface, made from the same request and reply
// declarations as the server's table.
#include "engine/rpc/tqenginestub.h"

#include "engine/rpc/tqengineops.h"

namespace tqengine {

namespace {

// Sends O's request and, when the call completed, reads its reply.
template <class O>
RPC_STATUS CallOp(RPC_BINDING_HANDLE h, const typename O::Request& request, typename O::Reply& reply) {
  // The reply is decoded into a local, so a call that does not succeed leaves the caller's reply
  // untouched.
  typename O::Reply got{};
  // O::kNum selects the server's table entry by position. The request is written and the reply
  // read by the same tuple functions the server uses, so bounds are checked on this side too.
  RPC_STATUS st = tqrpc::Call(
      h, InterfaceId(), O::kNum, [&](tqrpc::Writer& w) { PutTuple(w, request); },
      [&](tqrpc::Reader& r) { got = GetTuple<typename O::Reply>(r); });
  if (st == RPC_S_OK) reply = std::move(got);
  // This status tells only whether the call completed. The engine's own verdict is the first
  // element of the reply, so callers need to look at both.
  return st;
}

// Operations that answer only their result.
template <class O, class... In>
RPC_STATUS CallForResult(RPC_BINDING_HANDLE h, TQLong& result, In&&... in) {
  Result reply{};
  // The arguments fill the request tuple in the order given, so they must follow the order in O's
  // declaration.
  RPC_STATUS st = CallOp<O>(h, typename O::Request{std::forward<In>(in)...}, reply);
  if (st == RPC_S_OK) result = std::get<0>(reply);
  return st;
}

// Operations that answer a result and one value of the same type they sent.
template <class O, class V>
RPC_STATUS CallInOut(RPC_BINDING_HANDLE h, V& value, TQLong& result) {
  typename O::Reply reply{};
  RPC_STATUS st = CallOp<O>(h, typename O::Request{value}, reply);
  // On a failed call value keeps what the caller put in it. A client that presets answer to
  // kDataSourceFailed (-1008) before EngPing therefore still reads -1008 when no server replies.
  if (st == RPC_S_OK) {
    result = std::get<0>(reply);
    value = std::get<1>(reply);
  }
  return st;
}

// Operations with an empty request that answer a result and one list. A completed call replaces
// the contents of items rather than adding to them, and a failed one leaves them alone.
template <class O, class T>
RPC_STATUS CallForList(RPC_BINDING_HANDLE h, std::vector<T>& items, TQLong& result) {
  typename O::Reply reply{};
  RPC_STATUS st = CallOp<O>(h, typename O::Request{}, reply);
  if (st == RPC_S_OK) {
    result = std::get<0>(reply);
    items = std::move(std::get<1>(reply).items);
  }
  return st;
}

// In/out texts travel as ReplyText; the caller's text is sent only when it fits.
template <class O, class... Before>
RPC_STATUS CallWithText(RPC_BINDING_HANDLE h, std::string& text, TQLong& result, Before&&... before) {
  typename O::Reply reply{};
  // The text goes last, after any other inputs, as both requests that use this helper declare it.
  // A text over 1023 bytes breaks ReplyText's bound and makes PutBounded throw while the request
  // is written.
  RPC_STATUS st = CallOp<O>(h, typename O::Request{std::forward<Before>(before)..., ReplyText{text}}, reply);
  if (st == RPC_S_OK) {
    result = std::get<0>(reply);
    text = std::move(std::get<1>(reply).value);
  }
  return st;
}

}  // namespace

// The link name is passed last here but travels first, ahead of the text.
RPC_STATUS EngineStub::EngPingConnection(const std::string& linkName, std::string& text, TQLong& result) {
  return CallWithText<PingConnectionOp>(binding_, text, result, LinkName{linkName});
}
RPC_STATUS EngineStub::EngSubmitTask(const TQTaskRecord& task, TQLong& result) {
  return CallForResult<SubmitTaskOp>(binding_, result, task);
}
RPC_STATUS EngineStub::EngKillTask(const TQTaskRecord& task, TQLong& result) {
  return CallForResult<KillTaskOp>(binding_, result, task);
}
RPC_STATUS EngineStub::EngRemoveTask(const std::string& taskName, const std::string& startTime, TQLong& result) {
  return CallForResult<RemoveTaskOp>(binding_, result, TaskName{taskName}, TaskTime{startTime});
}
RPC_STATUS EngineStub::EngReconfigureTask(const TQTaskRecord& task, TQLong& result) {
  return CallForResult<ReconfigureTaskOp>(binding_, result, task);
}
// taskKey is the start time directly followed by the name, with no separator, and may hold 131 +
// 255 = 386 bytes. The request has two elements and only the status comes back, so CallInOut does
// not fit.
RPC_STATUS EngineStub::EngQueryTaskStatus(const std::string& taskKey, TQTaskStatus& status, TQLong& result) {
  QueryTaskStatusOp::Reply reply{};
  RPC_STATUS st = CallOp<QueryTaskStatusOp>(binding_, {TaskKey{taskKey}, status}, reply);
  if (st == RPC_S_OK) std::tie(result, status) = reply;
  return st;
}
RPC_STATUS EngineStub::EngQueryTaskCount(TQLong& count, TQLong& result) {
  return CallInOut<QueryTaskCountOp>(binding_, count, result);
}
// The server sends at most 100 tasks, so a list of exactly 100 may be incomplete.
RPC_STATUS EngineStub::EngQueryCurrentActivity(std::vector<TQTaskRecord>& tasks, TQLong& result) {
  return CallForList<QueryCurrentActivityOp>(binding_, tasks, result);
}
RPC_STATUS EngineStub::EngQueryActivityHistory(std::vector<TQTaskRecord>& tasks, TQLong& result) {
  return CallForList<QueryActivityHistoryOp>(binding_, tasks, result);
}
RPC_STATUS EngineStub::EngQueryPendingJobs(std::vector<TQTaskRecord>& tasks, TQLong& result) {
  return CallForList<QueryPendingJobsOp>(binding_, tasks, result);
}
// Passing firstMessage = 3 asks for the messages from index 3 on. Each completed call replaces
// messages, so a caller that follows a log in steps must collect the pieces itself.
RPC_STATUS EngineStub::EngQueryTaskDetails(const std::string& taskName, const std::string& startTime,
                                           TQLong firstMessage, TQTaskStatus& status,
                                           std::vector<TQStringItem>& messages, TQLong& result) {
  QueryTaskDetailsOp::Reply reply{};
  RPC_STATUS st =
      CallOp<QueryTaskDetailsOp>(binding_, {TaskName{taskName}, TaskTime{startTime}, firstMessage}, reply);
  if (st == RPC_S_OK) {
    result = std::get<0>(reply);
    status = std::get<1>(reply);
    messages = std::move(std::get<2>(reply).items);
  }
  return st;
}
// Comes back as a list although the engine normally answers one record, so check that records is
// not empty before using the first.
RPC_STATUS EngineStub::EngQueryServerConfig(std::vector<TQServerConfigRecord>& records, TQLong& result) {
  return CallForList<QueryServerConfigOp>(binding_, records, result);
}
// Each text of the record may hold at most 1023 bytes, which is checked as the request is written.
RPC_STATUS EngineStub::EngSetServerConfig(const TQServerConfigRecord& record, TQLong& result) {
  return CallForResult<SetServerConfigOp>(binding_, result, record);
}
RPC_STATUS EngineStub::EngPing(TQLong& answer, TQLong& result) { return CallInOut<PingOp>(binding_, answer, result); }
RPC_STATUS EngineStub::EngGetLastError(std::string& text, TQLong& result) {
  return CallWithText<GetLastErrorOp>(binding_, text, result);
}
// Preset kind before the call, since neither a failed call nor a routine that sets nothing will
// change it. The same goes for EngIsService.
RPC_STATUS EngineStub::EngGetServerOS(TQLong& kind, TQLong& result) {
  return CallInOut<GetServerOSOp>(binding_, kind, result);
}
RPC_STATUS EngineStub::EngIsService(TQLong& kind, TQLong& result) {
  return CallInOut<IsServiceOp>(binding_, kind, result);
}
RPC_STATUS EngineStub::EngStopServer(TQLong& result) { return CallForResult<StopServerOp>(binding_, result); }
// Names arrive as TQStringItem, the same list type that carries task messages, with the same limit
// of 65536 items.
RPC_STATUS EngineStub::EngQueryAvailableTasks(std::vector<TQStringItem>& jobNames, TQLong& result) {
  return CallForList<QueryAvailableTasksOp>(binding_, jobNames, result);
}
RPC_STATUS EngineStub::EngQueryConnections(std::vector<TQStringItem>& linkNames, TQLong& result) {
  return CallForList<QueryConnectionsOp>(binding_, linkNames, result);
}

}  // namespace tqengine
