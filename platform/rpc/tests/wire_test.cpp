// Marshalling: round trips of every field kind, and payloads that break a bound.
#include <gtest/gtest.h>

#include <functional>

#include "platform/rpc/rpcmarshal.h"

namespace {

using tqrpc::Bytes;
using tqrpc::Reader;
using tqrpc::RpcMarshalError;
using tqrpc::Writer;

// A small record with one text and one number, enough to send structs through the list
// marshalling.
struct Task {
  std::string name;
  TQLong status = 0;
};

}  // namespace

template <>
struct tqrpc::Marshal<Task> {
  // An empty name still takes its four-byte length and the status takes four more, so no encoded
  // Task is shorter than 8 bytes. A change to the fields in Put has to be matched here.
  static constexpr std::size_t kMinBytes = 8;
  static void Put(Writer& w, const Task& t) { w.PutString(t.name).PutLong(t.status); }
  // Reads in the order Put writes; the bytes carry no field names, so swapping the two reads would
  // take the status for a text length.
  static Task Get(Reader& r) {
    Task t;
    t.name = r.GetString(255);
    t.status = r.GetLong();
    return t;
  }
};

namespace {

TEST(RpcWire, RoundTripsNumbersTextsAndLists) {
  Writer w;
  std::vector<Task> tasks = {{"Orders", 2}, {"", 4}, {"Kunden \xc3\xa4", -1}};
  // The negative numbers and the value with its top bit set would come back changed if a sign or a
  // width were lost on the way.
  tqrpc::PutAll(w, TQLong{-1008}, TQULong{0x80000102u}, std::int16_t{-2}, std::string("x y"), tasks);
  Reader r(w.Data());
  TQLong a;
  TQULong b;
  std::int16_t c;
  std::string d;
  std::vector<Task> e;
  tqrpc::GetAll(r, a, b, c, d, e);
  // End throws when bytes remain, so this line shows that GetAll took exactly what PutAll wrote.
  r.End();
  EXPECT_EQ(a, -1008);
  EXPECT_EQ(b, 0x80000102u);
  EXPECT_EQ(c, -2);
  EXPECT_EQ(d, "x y");
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[2].name, "Kunden \xc3\xa4");
  EXPECT_EQ(e[2].status, -1);
}

// Builds the four bytes by shifts, lowest first, so the result does not depend on the host's byte
// order: 10 becomes 0a 00 00 00. Payloads made this way can carry lengths that a Writer would not
// produce.
Bytes Le32(TQULong v) { return {Bytes::value_type(v), Bytes::value_type(v >> 8), Bytes::value_type(v >> 16), Bytes::value_type(v >> 24)}; }

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(RpcWire, RefusesPayloadsThatBreakABound) {
  struct Case {
    const char* what;
    Bytes payload;
    std::function<void(Reader&)> read;
  };
  // The count of 1000000 would need at least 8000000 bytes at kMinBytes each, but four follow it.
  // The cut record leaves 6 bytes after its count, below the 8 of the shortest Task. In the last
  // case GetLong succeeds and End has to throw.
  const Case cases[] = {
      {"number cut short", {1, 2, 3}, [](Reader& r) { r.GetLong(); }},
      {"text longer than the payload", Cat({Le32(10), {'a', 'b'}}), [](Reader& r) { r.GetString(); }},
      {"text length near 4 GiB", Cat({Le32(0xfffffff0u), {'a'}}), [](Reader& r) { r.GetString(); }},
      {"text over its bound", Cat({Le32(5), {'a', 'b', 'c', 'd', 'e'}}), [](Reader& r) { r.GetString(4); }},
      {"text with a zero byte", Cat({Le32(3), {'a', 0, 'b'}}), [](Reader& r) { r.GetString(); }},
      {"list over its bound", Cat({Le32(3), Le32(1), Le32(2), Le32(3)}),
       [](Reader& r) { r.GetCount(2, 4); }},
      {"list count beyond the payload", Cat({Le32(1000000), Le32(1)}),
       [](Reader& r) { tqrpc::Marshal<std::vector<Task>>::Get(r); }},
      {"record cut inside a list", Cat({Le32(1), Le32(2), {'a', 'b'}}),
       [](Reader& r) { tqrpc::Marshal<std::vector<Task>>::Get(r); }},
      {"bytes after the last field", Cat({Le32(7), {9}}), [](Reader& r) { r.GetLong(); r.End(); }},
  };
  for (const Case& c : cases) {
    Reader r(c.payload);
    EXPECT_THROW(c.read(r), RpcMarshalError) << c.what;
  }
}

TEST(RpcWire, AnOperationRunsOnlyOnARequestThatReadsWhole) {
  int runs = 0;
  tqrpc::RpcOperation op = tqrpc::Operation<std::string, TQLong>(
      "Echo", [&](const std::string& s, TQLong n, Writer& out, const tqrpc::CallContext&) {
        ++runs;
        out.PutString(s).PutLong(n + 1);
      });
  Writer good;
  good.PutString("hi").PutLong(41);
  Writer out;
  Reader in(good.Data());
  op.handler(in, out, {});
  EXPECT_EQ(runs, 1);
  Reader back(out.Data());
  EXPECT_EQ(back.GetString(), "hi");
  EXPECT_EQ(back.GetLong(), 42);

  // One surplus byte after valid arguments: the unchanged run count shows that the request is
  // checked to its end before the function is called, and the empty output that no partial reply
  // is left.
  Bytes trailing = good.Data();
  trailing.push_back(0);
  Reader in2(trailing);
  Writer out2;
  EXPECT_THROW(op.handler(in2, out2, {}), RpcMarshalError);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(out2.Data().empty());
}

TEST(RpcWire, RefusesToSendATextThatCannotArriveWhole) {
  Writer w;
  // The explicit length 3 keeps the zero byte in the string; built from the literal alone it would
  // end after "a".
  EXPECT_THROW(w.PutString(std::string("a\0b", 3)), RpcMarshalError);
}

}  // namespace
