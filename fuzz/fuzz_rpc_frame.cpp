// The RPC server's handling of one request frame after authentication:
// frame decoding, interface and operation look-up and the unmarshalling of
// every operation of the engine interface and the endpoint mapper, through
// the server's own dispatch. The first input byte chooses between a raw
// frame (even) and a well-formed frame built around the rest of the input
// (odd: bit 1 picks the interface, the second byte the operation), so the
// operations' readers are reached at once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/rpc/tqengineif.h"
#include "platform/rpc/rpcepmap.h"
#include "platform/rpc/rpcframe.h"
#include "platform/rpc/rpcserver.h"

namespace {

// Reads from the fuzz input, keeps what is written.
class MemoryChannel : public tqrpc::Channel {
 public:
  MemoryChannel(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Read(void* buf, size_t n) override {
    if (n > size_ - pos_) return false;
    std::memcpy(buf, data_ + pos_, n);
    pos_ += n;
    return true;
  }
  bool Write(const void* buf, size_t n) override {
    const auto* b = static_cast<const std::uint8_t*>(buf);
    written.insert(written.end(), b, b + n);
    return true;
  }
  tqrpc::Bytes written;

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// An engine that answers every routine without doing anything.
class IdleEngine : public TQEngineServerRoutines {
 public:
  TQLong EngPingConnection(const std::string& link, std::string& text) override {
    text = link;
    return 0;
  }
  TQLong EngSubmitTask(const TQTaskRecord&) override { return 0; }
  TQLong EngKillTask(const TQTaskRecord&) override { return 0; }
  TQLong EngRemoveTask(const std::string&, const std::string&) override { return 0; }
  TQLong EngReconfigureTask(const TQTaskRecord&) override { return 0; }
  TQLong EngQueryTaskStatus(const std::string&, TQTaskStatus&) override { return 0; }
  TQLong EngQueryTaskCount(TQLong&) override { return 0; }
  TQLong EngQueryCurrentActivity(std::vector<TQTaskRecord>& tasks) override {
    tasks.resize(2);
    return 0;
  }
  TQLong EngQueryActivityHistory(std::vector<TQTaskRecord>&) override { return 0; }
  TQLong EngQueryPendingJobs(std::vector<TQTaskRecord>&) override { return 0; }
  TQLong EngQueryTaskDetails(const std::string&, const std::string&, TQLong, TQTaskStatus&,
                             std::vector<TQStringItem>& messages) override {
    messages.resize(2);
    return 0;
  }
  TQLong EngQueryServerConfig(std::vector<TQServerConfigRecord>& records) override {
    records.resize(1);
    return 0;
  }
  TQLong EngSetServerConfig(const TQServerConfigRecord&) override { return 0; }
  TQLong EngPing(TQLong&) override { return 0; }
  TQLong EngGetLastError(std::string& text) override {
    text = "idle";
    return 0;
  }
  TQLong EngGetServerOS(TQLong&) override { return 0; }
  TQLong EngIsService(TQLong&) override { return 0; }
  TQLong EngStopServer() override { return 0; }
  TQLong EngQueryAvailableTasks(std::vector<TQStringItem>&) override { return 0; }
  TQLong EngQueryConnections(std::vector<TQStringItem>&) override { return 0; }
};

tqrpc::RpcServer& Server() {
  static tqrpc::RpcServer* server = [] {
    char dir[] = "/tmp/tqfuzzrpc-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    setenv("TQ_HOME", dir, 1);
    tqrpc::Settings settings;
    settings.maxMessageBytes = 1u << 20;
    auto* s = new tqrpc::RpcServer(settings);
    static IdleEngine engine;
    s->RegisterIf(tqengine::MakeInterface(engine));
    s->RegisterIf(tqrpc::EndpointMapperInterface());
    return s;
  }();
  return *server;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tqrpc::RpcServer& server = Server();
  tqrpc::CallContext caller;
  caller.protseq = "ncalrpc";
  caller.uid = 0;
  caller.gid = 0;
  tqrpc::Bytes reply;
  if (size >= 2 && (data[0] & 1)) {
    tqrpc::RpcInterfaceId id = (data[0] & 2) ? tqengine::InterfaceId() : tqrpc::EndpointMapperId();
    MemoryChannel frame(nullptr, 0);
    tqrpc::WriteRequest(frame, id, data[1], tqrpc::Bytes(data + 2, data + size));
    server.HandleFrame(frame.written.data(), frame.written.size(), caller, reply);
  } else {
    server.HandleFrame(data, size, caller, reply);
  }
  return 0;
}
