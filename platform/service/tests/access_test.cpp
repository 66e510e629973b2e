// Who may use the manager, the transport behind the client calls, bounded
// decoding of the protocol, and the service calls outside a managed program.
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <filesystem>

#include "platform/eventlog/eventlog.h"
#include "platform/host/host.h"
#include "platform/service/svcwire.h"
#include "platform/service/tests/scm_fixture.h"
#include "testsupport/hostile_peers.h"

namespace {

using scmtest::Scm;
using tqsvc::wire::Reader;
using tqsvc::wire::Writer;

int ConnectManager() {
  std::string path = tqsvc::ManagerSocketPath();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Carries the requests over a socket of its own, as a remote transport would.
class ForwardingTransport : public tqsvc::Transport {
 public:
  explicit ForwardingTransport(int fd) : fd_(fd) {}
  ~ForwardingTransport() override { ::close(fd_); }
  LONG Exchange(const std::string& request, std::string& reply) override {
    ++calls;
    return tqsvc::wire::WriteFrame(fd_, request) && tqsvc::wire::ReadFrame(fd_, reply) ? ERROR_SUCCESS
                                                                                        : tqsvc::kServerUnavailable;
  }
  static inline int calls = 0;

 private:
  int fd_;
};

}  // namespace

TEST_F(Scm, CallerOutsideTheAdministratorsIsRefused) {
  SC_HANDLE before = Manager();
  ASSERT_NE(before, nullptr);
  std::int64_t lastEvent = tqevent::LastRecordNumber();
  ASSERT_TRUE(tqreg::WriteString(HKEY_LOCAL_MACHINE, tqsvc::kSettingsKey, "AdministratorsGroup", "tq-no-such-group"));
  ASSERT_TRUE(tqreg::WriteNumber(HKEY_LOCAL_MACHINE, tqsvc::kSettingsKey, "AllowRoot", 0));

  EXPECT_EQ(OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // A refused caller gets no answer to anything but its refusal.
  int fd = ConnectManager();
  ASSERT_GE(fd, 0);
  std::string reply;
  ASSERT_TRUE(tqsvc::wire::WriteFrame(fd, Writer(tqsvc::wire::kOpen).Str("Alpha").U32(SERVICE_ALL_ACCESS).Bytes()));
  ASSERT_TRUE(tqsvc::wire::ReadFrame(fd, reply));
  std::uint32_t code = 0;
  ASSERT_TRUE(Reader(reply).U32(code));
  EXPECT_EQ(code, static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(tqsvc::wire::ReadFrame(fd, reply));  // and then the manager hangs up
  ::close(fd);

  // The refusal is logged.
  tqevent::EventFilter filter;
  filter.source = "ServiceControl";
  filter.afterRecord = lastEvent;
  auto events = tqevent::ReadEvents(filter);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().type, EVENTLOG_AUDIT_FAILURE);

  // A conversation opened before the change keeps its handle; the setting
  // decides at each new connection.
  SC_HANDLE s = Create(before, "Alpha", "/bin/true");
  EXPECT_NE(s, nullptr);
  CloseServiceHandle(s);
  struct group* g = ::getgrgid(::getgid());
  ASSERT_NE(g, nullptr);
  ASSERT_TRUE(tqreg::WriteString(HKEY_LOCAL_MACHINE, tqsvc::kSettingsKey, "AdministratorsGroup", g->gr_name));
  SC_HANDLE after = OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT);
  EXPECT_NE(after, nullptr) << GetLastError();
  CloseServiceHandle(after);
  CloseServiceHandle(before);
}

TEST_F(Scm, OtherComputersGoThroughTheRemoteTransport) {
  EXPECT_EQ(OpenSCManager("\\\\far-away-box", nullptr, SC_MANAGER_CONNECT), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(tqsvc::kServerUnavailable));
  for (const char* local : {"", ".", "localhost", "\\\\localhost"}) {
    SC_HANDLE h = OpenSCManager(local, nullptr, SC_MANAGER_CONNECT);
    EXPECT_NE(h, nullptr) << local;
    CloseServiceHandle(h);
  }

  std::string asked;
  tqsvc::SetRemoteTransportFactory([&asked](const std::string& machine, LONG& error) {
    asked = machine;
    int fd = ConnectManager();
    if (fd < 0) error = tqsvc::kServerUnavailable;
    return fd < 0 ? nullptr : std::make_unique<ForwardingTransport>(fd);
  });
  SC_HANDLE m = OpenSCManager("\\\\far-away-box", nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(m, nullptr) << GetLastError();
  EXPECT_EQ(asked, "\\\\far-away-box");
  SC_HANDLE s = Create(m, "Alpha", "/bin/true");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Status(s).dwCurrentState, SERVICE_STOPPED);
  EXPECT_GE(ForwardingTransport::calls, 3);
  CloseServiceHandle(s);
  CloseServiceHandle(m);
  tqsvc::SetRemoteTransportFactory(nullptr);
}

TEST_F(Scm, MalformedRequestsCloseOnlyTheirConversation) {
  SC_HANDLE m = Manager();
  const std::string garbage[] = {
      std::string("\xff\xff\xff\x7f", 4),                                   // a frame far beyond the limit
      std::string("\x02\x00\x00\x00\x01\x00", 6),                           // a frame shorter than it says
      std::string("\x08\x00\x00\x00\x03\x00\x00\x00\xff\xff\xff\x00", 12),  // a name longer than the frame
  };
  for (const std::string& g : garbage) {
    int fd = ConnectManager();
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, g.data(), g.size(), MSG_NOSIGNAL), static_cast<ssize_t>(g.size()));
    ::shutdown(fd, SHUT_WR);
    std::string reply;
    while (tqsvc::wire::ReadFrame(fd, reply)) {
    }
    ::close(fd);
  }
  // The manager and the conversation opened before still serve.
  SC_HANDLE s = Create(m, "Alpha", "/bin/true");
  EXPECT_NE(s, nullptr) << GetLastError();
  SC_HANDLE m2 = Manager();
  EXPECT_NE(m2, nullptr);
  for (SC_HANDLE h : {s, m2, m}) CloseServiceHandle(h);
}

TEST(ServiceWire, ReaderRefusesWhatRunsPastTheData) {
  const std::string full = Writer(7).Str("name").List({"a", "bc"}).OptStr(nullptr).OptStr("x").Bytes();
  {
    Reader r(full);
    std::uint32_t op = 0;
    std::string s;
    std::vector<std::string> l;
    bool present = true;
    ASSERT_TRUE(r.U32(op) && r.Str(s) && r.List(l) && r.OptStr(present, s));
    EXPECT_FALSE(present);
    ASSERT_TRUE(r.OptStr(present, s));
    EXPECT_TRUE(present && s == "x" && r.AtEnd());
    EXPECT_EQ(l, (std::vector<std::string>{"a", "bc"}));
  }
  // Every cut of the message fails somewhere, never reads past its end.
  for (std::size_t cut = 0; cut < full.size(); ++cut) {
    Reader r(std::string_view(full).substr(0, cut));
    std::uint32_t op = 0;
    std::string s;
    std::vector<std::string> l;
    bool present = false;
    bool all = r.U32(op) && r.Str(s) && r.List(l) && r.OptStr(present, s) && r.OptStr(present, s);
    EXPECT_FALSE(all) << cut;
  }
  struct Case {
    const char* what;
    std::string data;
  };
  const Case hostile[] = {
      {"list count beyond the data", Writer(0x7FFFFFFF).Bytes()},
      {"string length beyond the data", Writer(0xFFFFFFFF).Bytes() + "abc"},
  };
  for (const Case& c : hostile) {
    std::vector<std::string> l;
    std::string s;
    EXPECT_FALSE(Reader(c.data).List(l)) << c.what;
    EXPECT_FALSE(Reader(c.data).Str(s)) << c.what;
  }
  bool present = false;
  std::string s;
  EXPECT_FALSE(Reader(Writer(2).Bytes()).OptStr(present, s));  // a flag that is neither 0 nor 1
}

TEST(ServiceProgram, CallsOutsideAManagedProgramFail) {
  char name[] = "Lonely";
  SERVICE_TABLE_ENTRY table[] = {{name, [](DWORD, LPSTR*) {}}, {nullptr, nullptr}};
  EXPECT_FALSE(StartServiceCtrlDispatcher(table));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT));
  ::setenv(tqsvc::kControlFdVariable, "1", 1);  // not a socket of a manager
  EXPECT_FALSE(StartServiceCtrlDispatcher(table));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT));
  ::unsetenv(tqsvc::kControlFdVariable);
  SERVICE_TABLE_ENTRY empty[] = {{nullptr, nullptr}};
  EXPECT_FALSE(StartServiceCtrlDispatcher(empty));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(RegisterServiceCtrlHandler("Lonely", [](DWORD) {}), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_NOT_IN_EXE));
  SERVICE_STATUS st{SERVICE_WIN32_OWN_PROCESS, SERVICE_RUNNING, 0, 0, 0, 0, 0};
  EXPECT_FALSE(SetServiceStatus(nullptr, &st));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// A refused caller that holds hundreds of connections, each trickling a
// frame byte by byte, neither keeps an administrator out nor floods the
// event log: its refusals cost one event (and a count later).
TEST_F(Scm, RefusedCallersHoldingConnectionsLockNoAdministratorOut) {
  if (::getuid() != 0) GTEST_SKIP() << "plays an administrator by its primary group, which needs root";
  struct group* g = ::getgrnam("nogroup");
  if (!g) GTEST_SKIP() << "no group \"nogroup\" to make the administrators";
  gid_t admins = g->gr_gid;
  ASSERT_TRUE(tqreg::WriteString(HKEY_LOCAL_MACHINE, tqsvc::kSettingsKey, "AdministratorsGroup", "nogroup"));
  ASSERT_TRUE(tqreg::WriteNumber(HKEY_LOCAL_MACHINE, tqsvc::kSettingsKey, "AllowRoot", 0));
  std::int64_t lastEvent = tqevent::LastRecordNumber();

  // This process (root, primary group root) is refused now.
  tqtest::Tricklers hold;
  hold.SetPrefix(std::string("\x00\x00\x08\x00", 4));  // a frame of 512 KiB, never finished
  for (int i = 0; i < 300; ++i) hold.Add(ConnectManager());
  hold.Start(std::chrono::milliseconds(100), std::chrono::seconds(8));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  // An administrator: a process whose primary group is the administrators'.
  for (int attempt = 0; attempt < 3; ++attempt) {
    pid_t pid = ::fork();
    if (pid == 0) {
      if (::setgid(admins) != 0) _exit(3);
      int fd = ConnectManager();
      if (fd < 0) _exit(2);
      timeval tv{10, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      std::string reply;
      std::uint32_t code = 1;
      bool ok = tqsvc::wire::WriteFrame(fd, Writer(tqsvc::wire::kOpenManager).U32(SC_MANAGER_CONNECT).OptStr(nullptr).Bytes()) &&
                tqsvc::wire::ReadFrame(fd, reply) && Reader(reply).U32(code);
      _exit(ok && code == ERROR_SUCCESS ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "attempt " << attempt << " status " << status;
  }
  hold.Stop();

  tqevent::EventFilter filter;
  filter.source = "ServiceControl";
  filter.afterRecord = lastEvent;
  int refusals = 0;
  for (const auto& e : tqevent::ReadEvents(filter))
    refusals += !e.strings.empty() && e.strings[0].find("refused a caller") != std::string::npos;
  EXPECT_EQ(refusals, 1);
}

// The state home is the administrators' group's: its members reach the
// manager's socket and read the stores, and nothing in it is open to every
// user.
TEST_F(Scm, StateHomeBelongsToTheAdministratorsAndNoOneElse) {
  if (::getuid() != 0) GTEST_SKIP() << "changes the group of the state home, which needs root";
  struct group* g = ::getgrnam("nogroup");
  if (!g) GTEST_SKIP() << "no group \"nogroup\" to make the administrators";
  gid_t admins = g->gr_gid;
  ASSERT_TRUE(tqreg::WriteString(HKEY_LOCAL_MACHINE, tqsvc::kSettingsKey, "AdministratorsGroup", "nogroup"));
  ASSERT_TRUE(tqevent::Report("Test", EVENTLOG_INFORMATION_TYPE, 0, 1, {"made before the sharing"}));
  StopManager();
  StartManager();
  ASSERT_TRUE(tqhost::EnsureDirectory(home_ + "/spool/made-later"));  // a folder made after the sharing

  auto statOf = [](const std::string& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st;
  };
  struct stat home = statOf(home_);
  EXPECT_EQ(home.st_gid, admins);
  EXPECT_EQ(home.st_mode & 07777, 02750u);
  for (const std::string& rel : {"scm/tqscm.sock", "registry.db", "eventlog.db", "spool/made-later"}) {
    SCOPED_TRACE(rel);
    struct stat st = statOf(home_ + "/" + rel);
    EXPECT_EQ(st.st_gid, admins);
    if (S_ISSOCK(st.st_mode)) EXPECT_EQ(st.st_mode & 0777, 0660u);
    if (S_ISREG(st.st_mode)) EXPECT_EQ(st.st_mode & 0777, 0640u);
    if (S_ISDIR(st.st_mode)) EXPECT_EQ(st.st_mode & 0777, 0750u);
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home_)) {
    if (entry.is_symlink()) continue;
    EXPECT_EQ(statOf(entry.path().string()).st_mode & 0007, 0u) << entry.path() << " is open to every user";
  }
}
