// Typed marshalling on top of Reader and Writer, so operations are declared
// by the types of their arguments.
//
// Marshal<T> reads and writes one T; a record type gets its own
// specialisation (fields in order, texts with their bound):
//   template <> struct tqrpc::Marshal<TaskRecord> {
//     static constexpr std::size_t kMinBytes = 4 + 4;
//     static void Put(Writer& w, const TaskRecord& t) { w.PutString(t.name).PutLong(t.status); }
//     static TaskRecord Get(Reader& r) { TaskRecord t; t.name = r.GetString(255); t.status = r.GetLong(); return t; }
//   };
// Lists (std::vector<T>) travel counted, bounded by kMaxListItems and by the
// bytes that remain.
//
// Operation<Args...>(name, fn) makes a table entry whose request is Args...
// in order: the run time reads them all, refuses trailing bytes, then calls
// fn(args..., Writer& reply, const CallContext&), so a handler never runs
// on a request that did not read whole.
#pragma once
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/rpc/rpcinterface.h"
#include "platform/rpc/rpcwire.h"

namespace tqrpc {

template <class T>
struct Marshal;

template <>
struct Marshal<TQLong> {
  static constexpr std::size_t kMinBytes = 4;
  static void Put(Writer& w, TQLong v) { w.PutLong(v); }
  static TQLong Get(Reader& r) { return r.GetLong(); }
};

template <>
struct Marshal<TQULong> {
  static constexpr std::size_t kMinBytes = 4;
  static void Put(Writer& w, TQULong v) { w.PutULong(v); }
  static TQULong Get(Reader& r) { return r.GetULong(); }
};

template <>
struct Marshal<std::int16_t> {
  static constexpr std::size_t kMinBytes = 2;
  static void Put(Writer& w, std::int16_t v) { w.PutShort(v); }
  static std::int16_t Get(Reader& r) { return r.GetShort(); }
};

template <>
struct Marshal<std::string> {
  static constexpr std::size_t kMinBytes = 4;
  static void Put(Writer& w, const std::string& v) { w.PutString(v); }
  static std::string Get(Reader& r) { return r.GetString(); }
};

template <class T>
struct Marshal<std::vector<T>> {
  static constexpr std::size_t kMinBytes = 4;
  static void Put(Writer& w, const std::vector<T>& v) {
    w.PutList(v, [](Writer& ww, const T& item) { Marshal<T>::Put(ww, item); });
  }
  static std::vector<T> Get(Reader& r) {
    return r.GetList<T>(kMaxListItems, Marshal<T>::kMinBytes, [](Reader& rr) { return Marshal<T>::Get(rr); });
  }
};

template <class... T>
void PutAll(Writer& w, const T&... values) {
  (Marshal<T>::Put(w, values), ...);
}

template <class... T>
void GetAll(Reader& r, T&... values) {
  ((values = Marshal<T>::Get(r)), ...);
}

template <class... Args, class Fn>
RpcOperation Operation(std::string name, Fn fn) {
  return {std::move(name), [fn](Reader& in, Writer& out, const CallContext& caller) {
            // A braced list reads its elements in order.
            std::tuple<Args...> args{Marshal<Args>::Get(in)...};
            in.End();
            std::apply([&](Args&... a) { fn(a..., out, caller); }, args);
          }};
}

}  // namespace tqrpc
