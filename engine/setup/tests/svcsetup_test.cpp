// Installing, removing and extending the engine's service against a
// manager of the test's own.
#include <cstddef>
#include <cstring>
#include <vector>
#include <pwd.h>

#include "engine/setup/svcsetup.h"
#include "platform/service/tests/scm_fixture.h"

namespace {

// Drives InstallTQService the way a setup program would, then checks what the service manager
// really holds. Call makes the request and gives back its code and error text; Installed opens
// handles of its own and copies the service's configuration into plain strings. Within a test the
// calls build on one another, so their order matters. The last test does without the fixture and
// therefore finds no manager.
class SvcSetup : public scmtest::Scm {
 protected:
  struct Outcome {
    LONG code;
    std::string text;
  };
  static Outcome Call(const char* action, const char* arg, const char* account = "NULL",
                      const char* password = "NULL") {
    char buffer[256];
    // The filler makes a failure that wrote no text show up as a row of '#', and the zero in the
    // last byte keeps reading it as a string inside the buffer.
    std::memset(buffer, '#', sizeof buffer);
    buffer[sizeof buffer - 1] = '\0';
    LONG code = InstallTQService(action, arg, account, password, buffer, sizeof buffer);
    // After a success the buffer still holds the filler, so the text is given as empty.
    return {code, code == 0 ? std::string() : std::string(buffer)};
  }

  // The installed service's configuration, or nothing when there is none.
  struct Config {
    bool exists = false;
    std::string binary, display, account;
    std::vector<std::string> dependencies;
    DWORD type = 0, start = 0, errorControl = 0;
  };
  Config Installed() {
    Config c;
    SC_HANDLE m = Manager();
    SC_HANDLE s = OpenService(m, tqsetup::kServiceName, SERVICE_QUERY_CONFIG);
    // No handle means no such service: the result keeps exists = false and its empty fields.
    if (s) {
      std::vector<std::max_align_t> buf(4096 / sizeof(std::max_align_t));
      auto* q = reinterpret_cast<QUERY_SERVICE_CONFIG*>(buf.data());
      DWORD need = 0;
      EXPECT_TRUE(QueryServiceConfig(s, q, 4096, &need)) << GetLastError();
      // The strings are copied here because the record's pointers lead into buf, which ends with
      // this block.
      c = {true, q->lpBinaryPathName, q->lpDisplayName, q->lpServiceStartName, {}, q->dwServiceType,
           q->dwStartType, q->dwErrorControl};
      for (const char* p = q->lpDependencies; *p; p += std::strlen(p) + 1) c.dependencies.push_back(p);
      CloseServiceHandle(s);
    }
    CloseServiceHandle(m);
    return c;
  }
};

TEST_F(SvcSetup, InstallsRemovesAndReinstalls) {
  // The trailing slash must not be doubled in the stored command line.
  EXPECT_EQ(Call("Install", "/opt/veltrane/bin/").code, 0);
  Config c = Installed();
  ASSERT_TRUE(c.exists);
  EXPECT_EQ(c.binary, "\"/opt/veltrane/bin/tqengine\"");
  EXPECT_EQ(c.display, "Veltrane Engine");
  EXPECT_EQ(c.account, "LocalSystem");
  EXPECT_EQ(c.type, SERVICE_WIN32_OWN_PROCESS);
  EXPECT_EQ(c.start, SERVICE_DEMAND_START);
  EXPECT_EQ(c.errorControl, SERVICE_ERROR_NORMAL);
  EXPECT_TRUE(c.dependencies.empty());

  // The rows run in order against one service, so each starts from the state the row before it
  // left. A row that fails or does nothing repeats the earlier binaryAfter, which proves that the
  // service was not touched.
  const struct {
    const char* action;
    const char* folder;
    LONG code;
    const char* text;
    const char* binaryAfter;  // nullptr: no service afterwards
  } steps[] = {
      {"Install", "/opt/other", 1073, "This service already exists.", "\"/opt/veltrane/bin/tqengine\""},
      {"both", "/opt/with blanks", 0, "", "\"/opt/with blanks/tqengine\""},
      {"REMOVE", nullptr, 0, "", nullptr},
      {"Remove", nullptr, 1060, "Internal Error.", nullptr},
      {"Both", "/opt/again", 0, "", "\"/opt/again/tqengine\""},  // nothing to remove: installs only
      {"Install", "relative/path", 87, "A parameter that was specified is invalid.", "\"/opt/again/tqengine\""},
      {"Repair", "/opt/x", 0, "", "\"/opt/again/tqengine\""},  // unknown actions do nothing
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(std::string(s.action) + " " + (s.folder ? s.folder : "-"));
    Outcome o = Call(s.action, s.folder);
    EXPECT_EQ(o.code, s.code);
    EXPECT_EQ(o.text, s.text);
    Config after = Installed();
    EXPECT_EQ(after.exists, s.binaryAfter != nullptr);
    if (s.binaryAfter) {
      EXPECT_EQ(after.binary, s.binaryAfter);
    }
  }
}

// A folder is placed into the service's command line; anything that line
// would read as its own syntax is refused rather than run.
TEST_F(SvcSetup, RefusesFoldersThatWouldChangeTheCommandLine) {
  // In turn: a quote that would end the quoted program path, a percent sign, an empty folder and a
  // relative one.
  for (const char* folder : {"/opt/x\" --evil \"", "/opt/%HOME%", "", "opt"}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(Call("Install", folder).code, ERROR_INVALID_PARAMETER);
  }
  EXPECT_EQ(Call("Install", nullptr).code, ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(Installed().exists);
}

TEST_F(SvcSetup, RunsAsTheGivenAccount) {
  // The user running the test is an account sure to exist on this computer, so the first
  // installation can succeed under it.
  struct passwd* me = ::getpwuid(::getuid());
  ASSERT_NE(me, nullptr);
  EXPECT_EQ(Call("Install", "/opt/v", me->pw_name, "secret").code, 0);
  EXPECT_EQ(Installed().account, me->pw_name);
  EXPECT_EQ(Call("Remove", nullptr).code, 0);
  Outcome o = Call("Install", "/opt/v", "no-such-user-of-this-computer", "x");
  EXPECT_EQ(o.code, 1057);
  EXPECT_EQ(o.text, "The user account name specified in the lpServiceStartName parameter does not exist.");
}

TEST_F(SvcSetup, AddsDependenciesAndTheStartupParameters) {
  // With no service installed yet, the dependency has nothing to be added to.
  EXPECT_EQ(Call("AddDependency", "tqscm").code, ERROR_SERVICE_DOES_NOT_EXIST);
  ASSERT_EQ(Call("Install", "/opt/v").code, 0);
  EXPECT_EQ(Call("adddependency", "Alpha").code, 0);
  EXPECT_EQ(Call("AddDependency", "Beta").code, 0);
  EXPECT_EQ(Call("AddDependency", "Alpha").code, 0);  // not looked for: added again
  Config c = Installed();
  EXPECT_EQ(c.dependencies, (std::vector<std::string>{"Alpha", "Beta", "Alpha"}));
  EXPECT_EQ(c.binary, "\"/opt/v/tqengine\"");  // nothing else changed
  DWORD type = 0;
  std::vector<unsigned char> raw;
  // Registry key names ignore letter case, so this path reaches the key that the installer opens
  // as "System".
  ASSERT_TRUE(tqreg::ReadValue(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\VeltraneEngine",
                               "StartupParameters", type, raw));
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(raw, (std::vector<unsigned char>{'/', 'W', '5', '0', 0}));

  // A list that would pass its bound is refused and the old one kept.
  std::string longName(250, 'd');
  // The three names already present take 6 + 5 + 6 = 17 bytes and each long one 251, so four more
  // make 1021, and 1022 with the closing zero. A fifth would make 1273, past the bound of 1024.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Call("AddDependency", longName.c_str()).code, 0);  // 1022 bytes
  EXPECT_EQ(Call("AddDependency", longName.c_str()).code, ERROR_INSUFFICIENT_BUFFER);
  // Three short names and the four long ones that were accepted.
  EXPECT_EQ(Installed().dependencies.size(), 7u);
}

TEST_F(SvcSetup, ErrorTextsFitTheCallersBuffer) {
  // With the service in place, each Install below fails with 1073, whose text is known.
  ASSERT_EQ(Call("Install", "/opt/v").code, 0);
  const struct {
    unsigned length;
    const char* expected;  // nullptr: the buffer is not touched
  } cases[] = {{5, "This"}, {1, ""}, {0, nullptr}, {0x10000u, nullptr}, {0x10005u, "This"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    char buffer[64];
    std::memset(buffer, '#', sizeof buffer);
    buffer[sizeof buffer - 1] = '\0';
    EXPECT_EQ(InstallTQService("Install", "/opt/v", "NULL", "NULL", buffer, c.length), 1073);
    if (c.expected) {
      EXPECT_STREQ(buffer, c.expected);
    } else {
      EXPECT_EQ(buffer[0], '#');
    }
  }
  // With no buffer the text is dropped, but the code still comes back.
  EXPECT_EQ(InstallTQService("Install", "/opt/v", "NULL", "NULL", nullptr, 64), 1073);
}

TEST(SvcSetupNoManager, AnswersTheManagersUnavailability) {
  char buffer[64] = "";
  // This code has no text of its own, so the default one is expected.
  EXPECT_EQ(InstallTQService("Install", "/opt/v", "NULL", "NULL", buffer, sizeof buffer), tqsvc::kServerUnavailable);
  EXPECT_STREQ(buffer, "Internal Error.");
}

}  // namespace
