// The request and reply of every engine operation, declared once as tuples
// of bounded wire types. The server table (tqengineif.cpp) and the client
// stubs (tqenginestub.cpp) are both made from these declarations, so the two
// sides always agree on a format.
#pragma once
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/rpc/tqenginemarshal.h"

namespace tqengine {

// A text of at most N bytes on the wire.
template <std::size_t N>
struct Text {
  std::string value;
};
// A counted list of at most N items.
template <class T, std::size_t N>
struct List {
  std::vector<T> items;
};

using TaskName = Text<kTaskNameMax>;
using TaskTime = Text<kTaskTimeMax>;
using TaskKey = Text<kTaskKeyMax>;
using LinkName = Text<kLinkNameMax>;
using ReplyText = Text<kReplyTextMax>;
using TaskList = List<TQTaskRecord, kTaskListMax>;
using ItemList = List<TQStringItem, kItemListMax>;
// The engine answers one record; a few more are tolerated.
using ConfigList = List<TQServerConfigRecord, 16>;

template <class Tuple>
void PutTuple(tqrpc::Writer& w, const Tuple& t) {
  std::apply([&](const auto&... v) { (tqrpc::Marshal<std::decay_t<decltype(v)>>::Put(w, v), ...); }, t);
}
template <class Tuple, std::size_t... I>
Tuple GetTupleIn(tqrpc::Reader& r, std::index_sequence<I...>) {
  // A braced list reads its elements in order.
  return Tuple{tqrpc::Marshal<std::tuple_element_t<I, Tuple>>::Get(r)...};
}
template <class Tuple>
Tuple GetTuple(tqrpc::Reader& r) {
  return GetTupleIn<Tuple>(r, std::make_index_sequence<std::tuple_size_v<Tuple>>{});
}

// Each operation: its number, its request and its reply (the result first).
template <Opnum N, class Req, class Rep>
struct Op {
  static constexpr Opnum kNum = N;
  using Request = Req;
  using Reply = Rep;
};
using Result = std::tuple<TQLong>;

using PingConnectionOp = Op<kOpPingConnection, std::tuple<LinkName, ReplyText>, std::tuple<TQLong, ReplyText>>;
using SubmitTaskOp = Op<kOpSubmitTask, std::tuple<TQTaskRecord>, Result>;
using KillTaskOp = Op<kOpKillTask, std::tuple<TQTaskRecord>, Result>;
using RemoveTaskOp = Op<kOpRemoveTask, std::tuple<TaskName, TaskTime>, Result>;
using ReconfigureTaskOp = Op<kOpReconfigureTask, std::tuple<TQTaskRecord>, Result>;
using QueryTaskStatusOp = Op<kOpQueryTaskStatus, std::tuple<TaskKey, TQTaskStatus>, std::tuple<TQLong, TQTaskStatus>>;
using QueryTaskCountOp = Op<kOpQueryTaskCount, std::tuple<TQLong>, std::tuple<TQLong, TQLong>>;
using QueryCurrentActivityOp = Op<kOpQueryCurrentActivity, std::tuple<>, std::tuple<TQLong, TaskList>>;
using QueryActivityHistoryOp = Op<kOpQueryActivityHistory, std::tuple<>, std::tuple<TQLong, TaskList>>;
using QueryPendingJobsOp = Op<kOpQueryPendingJobs, std::tuple<>, std::tuple<TQLong, TaskList>>;
using QueryTaskDetailsOp = Op<kOpQueryTaskDetails, std::tuple<TaskName, TaskTime, TQLong>,
                              std::tuple<TQLong, TQTaskStatus, ItemList>>;
using QueryServerConfigOp = Op<kOpQueryServerConfig, std::tuple<>, std::tuple<TQLong, ConfigList>>;
using SetServerConfigOp = Op<kOpSetServerConfig, std::tuple<TQServerConfigRecord>, Result>;
using PingOp = Op<kOpPing, std::tuple<TQLong>, std::tuple<TQLong, TQLong>>;
using GetLastErrorOp = Op<kOpGetLastError, std::tuple<ReplyText>, std::tuple<TQLong, ReplyText>>;
using GetServerOSOp = Op<kOpGetServerOS, std::tuple<TQLong>, std::tuple<TQLong, TQLong>>;
using IsServiceOp = Op<kOpIsService, std::tuple<TQLong>, std::tuple<TQLong, TQLong>>;
using StopServerOp = Op<kOpStopServer, std::tuple<>, Result>;
using QueryAvailableTasksOp = Op<kOpQueryAvailableTasks, std::tuple<>, std::tuple<TQLong, ItemList>>;
using QueryConnectionsOp = Op<kOpQueryConnections, std::tuple<>, std::tuple<TQLong, ItemList>>;

}  // namespace tqengine

namespace tqrpc {

template <std::size_t N>
struct Marshal<tqengine::Text<N>> {
  static constexpr std::size_t kMinBytes = 4;
  static void Put(Writer& w, const tqengine::Text<N>& t) { tqengine::PutBounded(w, t.value, N); }
  static tqengine::Text<N> Get(Reader& r) { return {r.GetString(N)}; }
};

template <class T, std::size_t N>
struct Marshal<tqengine::List<T, N>> {
  static constexpr std::size_t kMinBytes = 4;
  static void Put(Writer& w, const tqengine::List<T, N>& l) { tqengine::PutBoundedList(w, l.items, N); }
  static tqengine::List<T, N> Get(Reader& r) { return {tqengine::GetBoundedList<T>(r, N)}; }
};

}  // namespace tqrpc
