// Marshalling of operation payloads: 32-bit numbers, texts, byte blocks and
// counted lists, little-endian on the wire.
//
// Every length read from the wire is checked against the bytes that remain
// and against the caller's own bound before anything is allocated; a payload
// that does not fit throws RpcMarshalError, which the run time answers with
// RPC_X_BAD_STUB_DATA instead of running on with half-read values.
#pragma once
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/ctqutils/tqtypes.h"

namespace tqrpc {

using Bytes = std::vector<std::uint8_t>;

class RpcMarshalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Default bounds for one text and one list; callers pass tighter ones.
inline constexpr std::size_t kMaxTextBytes = 1 << 20;
inline constexpr std::size_t kMaxListItems = 1 << 16;

class Writer {
 public:
  Writer& PutULong(TQULong v);
  Writer& PutLong(TQLong v) { return PutULong(static_cast<TQULong>(v)); }
  Writer& PutShort(std::int16_t v);
  // A text: its byte count, then its bytes (no terminating zero).
  Writer& PutString(std::string_view s);
  Writer& PutBytes(const Bytes& b);
  // A counted list: the count, then each item as put by putItem.
  template <class List, class PutItem>
  Writer& PutList(const List& items, PutItem putItem) {
    PutULong(static_cast<TQULong>(items.size()));
    for (const auto& item : items) putItem(*this, item);
    return *this;
  }
  const Bytes& Data() const { return data_; }
  Bytes Take() { return std::move(data_); }

 private:
  Bytes data_;
};

class Reader {
 public:
  explicit Reader(const Bytes& data) : data_(data.data()), size_(data.size()) {}
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  TQULong GetULong();
  TQLong GetLong() { return static_cast<TQLong>(GetULong()); }
  std::int16_t GetShort();
  // A text of at most maxBytes bytes; texts carry no zero byte, so they stay
  // whole when handed on as C strings.
  std::string GetString(std::size_t maxBytes = kMaxTextBytes);
  Bytes GetBytes(std::size_t maxBytes);
  // A counted list of at most maxItems items, each at least minItemBytes on
  // the wire (so a count cannot promise more items than bytes remain).
  template <class T, class GetItem>
  std::vector<T> GetList(std::size_t maxItems, std::size_t minItemBytes, GetItem getItem) {
    std::size_t n = GetCount(maxItems, minItemBytes);
    std::vector<T> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back(getItem(*this));
    return out;
  }
  std::size_t GetCount(std::size_t maxItems, std::size_t minItemBytes);
  std::size_t Remaining() const { return size_ - pos_; }
  // Refuses bytes left over after the last field.
  void End() const;

 private:
  const std::uint8_t* Need(std::size_t n);
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace tqrpc
