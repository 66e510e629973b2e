// String bindings, protocol sequence names and local endpoint names.
#include <gtest/gtest.h>

#include "platform/rpc/rpcbinding.h"
#include "platform/rpc/rpcserver.h"
#include "platform/rpc/rpcsocket.h"

namespace {

// Checks the text forms a caller uses to name a server. Bindings are composed from parts and
// parsed back, malformed ones must be refused with a status, and local endpoint names must map to
// a path only when they have the form their protocol sequence expects. No calls are made here.
const char kUuid[] = "185b1f60-0bf8-11d0-8475-0020aff3065b";

TEST(RpcBinding, ComposesAndParsesStringBindings) {
  struct Case {
    const char *uuid, *protseq, *addr, *endpoint, *options, *text;
  };
  // Empty parts drop their punctuation, except that options keep their comma without an endpoint:
  // host with Security=x gives host[,Security=x].
  const Case cases[] = {
      {kUuid, "ncalrpc", "host1", "", "", "185b1f60-0bf8-11d0-8475-0020aff3065b@ncalrpc:host1"},
      {"", "ncacn_ip_tcp", "10.1.2.3", "4711", "", "ncacn_ip_tcp:10.1.2.3[4711]"},
      {"", "ncacn_np", "", "\\pipe\\tq-1", "", "ncacn_np:[\\pipe\\tq-1]"},
      {"", "ncacn_ip_tcp", "host", "", "Security=x", "ncacn_ip_tcp:host[,Security=x]"},
  };
  for (const Case& c : cases) {
    std::string s;
    ASSERT_EQ(RpcStringBindingCompose(c.uuid, c.protseq, c.addr, c.endpoint, c.options, &s), RPC_S_OK) << c.text;
    EXPECT_EQ(s, c.text);
    std::string uuid, protseq, addr, endpoint, options;
    ASSERT_EQ(RpcStringBindingParse(s, &uuid, &protseq, &addr, &endpoint, &options), RPC_S_OK) << c.text;
    EXPECT_EQ(uuid, c.uuid);
    EXPECT_EQ(protseq, c.protseq);
    EXPECT_EQ(addr, c.addr);
    EXPECT_EQ(endpoint, c.endpoint);
    EXPECT_EQ(options, c.options);
  }
}

TEST(RpcBinding, RefusesMalformedBindings) {
  std::string s;
  EXPECT_EQ(RpcStringBindingCompose("not-a-uuid", "ncalrpc", "h", "", "", &s), RPC_S_INVALID_STRING_UUID);
  EXPECT_EQ(RpcStringBindingCompose("", "ncalrpc", "h[x]", "", "", &s), RPC_S_INVALID_STRING_BINDING);
  EXPECT_EQ(RpcStringBindingCompose("", "", "h", "", "", &s), RPC_S_INVALID_STRING_BINDING);
  // In order: no colon, no protocol sequence, an unclosed bracket, text after the bracket, a bad
  // identifier, nested brackets.
  for (const char* text : {"ncalrpc", ":host", "ncalrpc:h[ep", "ncalrpc:h[ep]x", "xyz@ncalrpc:h", "ncalrpc:h[a[b]]"})
    EXPECT_NE(RpcStringBindingParse(text, nullptr, nullptr, nullptr, nullptr, nullptr), RPC_S_OK) << text;

  // This text is well formed, so the refusal comes from the protocol sequence. The handle stays
  // null, which RpcBindingFree then reports as invalid.
  RPC_BINDING_HANDLE h = nullptr;
  EXPECT_EQ(RpcBindingFromStringBinding("ncadg_ip_udp:host", &h), RPC_S_PROTSEQ_NOT_SUPPORTED);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(RpcBindingFree(&h), RPC_S_INVALID_BINDING);
  tqrpc::RpcServer server;
  EXPECT_EQ(server.UseProtseq("ncadg_ip_udp", 20), RPC_S_PROTSEQ_NOT_SUPPORTED);
}

TEST(RpcBinding, LocalEndpointNamesStayInsideTheirFolder) {
  using tqrpc::Protseq;
  EXPECT_NE(tqrpc::LocalEndpointPath(Protseq::Lrpc, "engine-1"), "");
  EXPECT_NE(tqrpc::LocalEndpointPath(Protseq::NamedPipe, "\\pipe\\engine-1"), "");
  // An empty string means the name was refused. Lrpc names are bare, so even a pipe prefix is
  // rejected.
  for (const char* bad : {"", "..", "../x", "a/b", ".hidden", "a b", "\\pipe\\x"})
    EXPECT_EQ(tqrpc::LocalEndpointPath(Protseq::Lrpc, bad), "") << bad;
  for (const char* bad : {"engine", "\\pipe\\", "\\pipe\\../x", "\\pipe\\a/b"})
    EXPECT_EQ(tqrpc::LocalEndpointPath(Protseq::NamedPipe, bad), "") << bad;
}

}  // namespace
