// Wire form of the engine interface's records and enumerations, with the
// bounds of every text. Writing a value that breaks a bound throws
// RpcMarshalError just as reading one does, so neither side can send what
// the other would refuse.
#pragma once
#include <string>
#include <type_traits>
#include <vector>

#include "engine/rpc/tqengineif.h"
#include "platform/rpc/rpcmarshal.h"

namespace tqengine {

// A text of at most maxBytes bytes.
inline void PutBounded(tqrpc::Writer& w, const std::string& text, std::size_t maxBytes) {
  if (text.size() > maxBytes) throw tqrpc::RpcMarshalError("text longer than its bound");
  w.PutString(text);
}

// A counted list of at most maxItems items.
template <class T>
void PutBoundedList(tqrpc::Writer& w, const std::vector<T>& items, std::size_t maxItems) {
  if (items.size() > maxItems) throw tqrpc::RpcMarshalError("list longer than its bound");
  tqrpc::Marshal<std::vector<T>>::Put(w, items);
}
template <class T>
std::vector<T> GetBoundedList(tqrpc::Reader& r, std::size_t maxItems) {
  return r.GetList<T>(maxItems, tqrpc::Marshal<T>::kMinBytes, [](tqrpc::Reader& rr) { return tqrpc::Marshal<T>::Get(rr); });
}

}  // namespace tqengine

namespace tqrpc {

// The enumerations travel as 32-bit values; any value is carried as it is.
template <class E>
  requires(std::is_same_v<E, TQTaskType> || std::is_same_v<E, TQTaskPriority> || std::is_same_v<E, TQTaskStatus>)
struct Marshal<E> {
  static constexpr std::size_t kMinBytes = 4;
  static void Put(Writer& w, E v) { w.PutLong(static_cast<TQLong>(v)); }
  static E Get(Reader& r) { return static_cast<E>(r.GetLong()); }
};

template <>
struct Marshal<TQTaskRecord> {
  static constexpr std::size_t kMinBytes = 3 * 4 + 3 * 4;
  static void Put(Writer& w, const TQTaskRecord& t) {
    tqengine::PutBounded(w, t.name, tqengine::kTaskNameMax);
    tqengine::PutBounded(w, t.startTime, tqengine::kTaskTimeMax);
    tqengine::PutBounded(w, t.endTime, tqengine::kTaskTimeMax);
    PutAll(w, t.type, t.priority, t.status);
  }
  static TQTaskRecord Get(Reader& r) {
    TQTaskRecord t;
    t.name = r.GetString(tqengine::kTaskNameMax);
    t.startTime = r.GetString(tqengine::kTaskTimeMax);
    t.endTime = r.GetString(tqengine::kTaskTimeMax);
    GetAll(r, t.type, t.priority, t.status);
    return t;
  }
};

template <>
struct Marshal<TQStringItem> {
  static constexpr std::size_t kMinBytes = 4;
  static void Put(Writer& w, const TQStringItem& s) { tqengine::PutBounded(w, s.text, tqengine::kItemTextMax); }
  static TQStringItem Get(Reader& r) { return {r.GetString(tqengine::kItemTextMax)}; }
};

template <>
struct Marshal<TQServerConfigRecord> {
  static constexpr std::size_t kMinBytes = 20 * 4;

  // The cells in wire order, texts and numbers apart.
  template <class Rec, class Text, class Number>
  static void Cells(Rec& c, Text text, Number number) {
    text(c.catalogSession), text(c.catalogRoot), text(c.catalogPath), text(c.catalogDataSource);
    number(c.catalogConnectionType), number(c.catalogOdbcType);
    text(c.catalogLogin), text(c.catalogPassword);
    text(c.logSession), text(c.logRoot), text(c.logPath), text(c.logDataSource);
    number(c.logConnectionType), number(c.logOdbcType);
    text(c.logLogin), text(c.logPassword);
    number(c.maximumThreads), number(c.schedulerPollInterval), number(c.generatePerformanceCounters);
    number(c.errorCode);
  }
  static void Put(Writer& w, const TQServerConfigRecord& c) {
    Cells(c, [&](const std::string& s) { tqengine::PutBounded(w, s, tqengine::kConfigTextMax); },
          [&](TQLong v) { w.PutLong(v); });
  }
  static TQServerConfigRecord Get(Reader& r) {
    TQServerConfigRecord c;
    Cells(c, [&](std::string& s) { s = r.GetString(tqengine::kConfigTextMax); }, [&](TQLong& v) { v = r.GetLong(); });
    return c;
  }
};

}  // namespace tqrpc
