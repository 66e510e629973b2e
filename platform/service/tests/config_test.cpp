// The service database through the client calls: create, query, change and
// delete, the refusals of each, handle access and deletion while in use.
#include <cstring>
#include <vector>

#include "platform/service/tests/scm_fixture.h"

namespace {

using scmtest::Scm;

// Exercises the service database from the client side and checks each refusal by its exact error
// code. The tests share one pattern: the Scm fixture starts a private manager, Manager and Create
// hand out handles, and the expectations follow the calls in order, since later steps build on the
// services left by earlier ones. QueryConfig returns its answer in a Config, which owns one block
// holding both the structure and the texts it points to. Some results are also read straight from
// the registry, so the stored form is tested as well as the calls. Handles are closed in a
// deliberate order wherever a deletion depends on the last one going.
struct Config {
  std::vector<char> buf;
  QUERY_SERVICE_CONFIG* operator->() { return reinterpret_cast<QUERY_SERVICE_CONFIG*>(buf.data()); }
};

// Runs the size protocol in three steps: no buffer, one byte too few, then the exact size. Both
// short calls must fail with the same error, and the second writes need again, which the last call
// then uses.
Config QueryConfig(SC_HANDLE s) {
  DWORD need = 0;
  EXPECT_FALSE(QueryServiceConfig(s, nullptr, 0, &need));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  Config c;
  c.buf.resize(need);
  EXPECT_FALSE(QueryServiceConfig(s, reinterpret_cast<QUERY_SERVICE_CONFIG*>(c.buf.data()), need - 1, &need));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_TRUE(QueryServiceConfig(s, c.operator->(), need, &need)) << GetLastError();
  // The texts point into buf's own heap block, so they stay valid only because the vector is moved
  // out or built in place. A copy would leave them pointing into the old block.
  return c;
}

}  // namespace

TEST_F(Scm, CreateQueryChangeDelete) {
  SC_HANDLE m = Manager();
  SC_HANDLE a = Create(m, "Alpha", "/bin/true");
  ASSERT_NE(a, nullptr) << GetLastError();
  // The dependency list is a run of terminated names closed by an empty one. It travels as const
  // char* all the way, because a std::string built from it would stop after the first name.
  SC_HANDLE b = Create(m, "Beta", "\"/opt/x y/prog\" -v", SERVICE_DEMAND_START, "Alpha\0\0", "Beta Service");
  ASSERT_NE(b, nullptr) << GetLastError();

  Config c = QueryConfig(b);
  EXPECT_EQ(c->dwServiceType, SERVICE_WIN32_OWN_PROCESS);
  EXPECT_EQ(c->dwStartType, SERVICE_DEMAND_START);
  EXPECT_EQ(c->dwErrorControl, SERVICE_ERROR_NORMAL);
  EXPECT_STREQ(c->lpBinaryPathName, "\"/opt/x y/prog\" -v");
  EXPECT_STREQ(c->lpDisplayName, "Beta Service");
  EXPECT_STREQ(c->lpServiceStartName, "LocalSystem");
  EXPECT_STREQ(c->lpDependencies, "Alpha");
  // In "Alpha\0\0" the name fills indexes 0 to 4 and its terminator is at 5, so index 6 is where
  // the next name would begin. The string comparison above stops at 5 and can't see this.
  EXPECT_EQ(c->lpDependencies[6], '\0');  // the list's closing empty entry
  // Every text lies inside the caller's buffer.
  for (const char* p : {c->lpBinaryPathName, c->lpLoadOrderGroup, c->lpDependencies, c->lpDisplayName})
    EXPECT_TRUE(p >= c.buf.data() && p < c.buf.data() + c.buf.size());

  // The database is the registry's Services key, as other tools read it.
  std::string key = std::string(tqsvc::kServicesKey) + "\\Beta";
  DWORD type = 0, start = 0;
  std::vector<unsigned char> raw;
  std::vector<std::string> deps;
  ASSERT_TRUE(tqreg::ReadValue(HKEY_LOCAL_MACHINE, key, "ImagePath", type, raw));
  // The program path is stored as an expandable string, so the type matters to other readers as
  // well as the bytes.
  EXPECT_EQ(type, REG_EXPAND_SZ);
  ASSERT_TRUE(tqreg::ReadNumber(HKEY_LOCAL_MACHINE, key, "Start", start));
  EXPECT_EQ(start, SERVICE_DEMAND_START);
  ASSERT_TRUE(tqreg::ReadMultiString(HKEY_LOCAL_MACHINE, key, "DependOnService", deps));
  EXPECT_EQ(deps, std::vector<std::string>{"Alpha"});

  // Numbers left at SERVICE_NO_CHANGE and NULL texts keep their values.
  ASSERT_TRUE(ChangeServiceConfig(b, SERVICE_NO_CHANGE, SERVICE_AUTO_START, SERVICE_NO_CHANGE, nullptr, nullptr,
                                  nullptr, "\0", nullptr, nullptr, "Beta Renamed"))
      << GetLastError();
  // A Config is a snapshot, so the change shows only after a new query. The assignment replaces
  // the buffer, and pointers taken from the earlier answer must not be used past here.
  c = QueryConfig(b);
  EXPECT_EQ(c->dwStartType, SERVICE_AUTO_START);
  EXPECT_EQ(c->dwErrorControl, SERVICE_ERROR_NORMAL);
  EXPECT_STREQ(c->lpBinaryPathName, "\"/opt/x y/prog\" -v");
  EXPECT_STREQ(c->lpDisplayName, "Beta Renamed");
  // An empty list, passed as "\0", clears the dependencies, while a null pointer would have kept
  // "Alpha".
  EXPECT_STREQ(c->lpDependencies, "");

  // Names are found without regard to case; a new service starts stopped.
  SC_HANDLE again = OpenService(m, "BETA", SERVICE_QUERY_STATUS);
  ASSERT_NE(again, nullptr);
  SERVICE_STATUS st = Status(again);
  EXPECT_EQ(st.dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(st.dwServiceType, SERVICE_WIN32_OWN_PROCESS);
  EXPECT_TRUE(CloseServiceHandle(again));

  // The handle named again was closed above, which leaves b as the last one on Beta. Closing it
  // next is what removes the key; with another handle open, the key check would come too early.
  ASSERT_TRUE(DeleteService(b));
  EXPECT_TRUE(CloseServiceHandle(b));
  EXPECT_FALSE(tqreg::KeyExists(HKEY_LOCAL_MACHINE, key));
  EXPECT_EQ(OpenService(m, "Beta", SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
  EXPECT_TRUE(CloseServiceHandle(a));
  EXPECT_TRUE(CloseServiceHandle(m));
}

// Sets up Alpha with its own display name and Beta depending on Alpha, then sends requests that
// each must fail. Service names and display names share one space without regard to case, so a
// clash is tested in both directions.
TEST_F(Scm, CreateRefusals) {
  SC_HANDLE m = Manager();
  SC_HANDLE first = Create(m, "Alpha", "/bin/true", SERVICE_DEMAND_START, nullptr, "Alpha Display");
  ASSERT_NE(first, nullptr);
  SC_HANDLE second = Create(m, "Beta", "/bin/true", SERVICE_DEMAND_START, "Alpha\0\0");
  ASSERT_NE(second, nullptr);
  // One refused creation: what labels the row in a failure message, and the other fields are
  // passed to CreateService as they stand, with null meaning the default.
  struct Case {
    const char* what;
    const char* name;
    const char* display;
    DWORD type, start;
    const char* path;
    const char* deps;
    const char* account;
    LONG error;
  };
  const DWORD own = SERVICE_WIN32_OWN_PROCESS, demand = SERVICE_DEMAND_START;
  // Each row departs from a valid request in one respect, so the expected error can come only from
  // that. Gamma is used wherever the name itself is not at fault, which lets a single lookup at
  // the end prove that none of those rows left a service behind.
  const Case cases[] = {
      {"same name", "Alpha", nullptr, own, demand, "/bin/true", nullptr, nullptr, ERROR_SERVICE_EXISTS},
      {"same name in other case", "ALPHA", nullptr, own, demand, "/bin/true", nullptr, nullptr, ERROR_SERVICE_EXISTS},
      {"display name in use", "Gamma", "alpha display", own, demand, "/bin/true", nullptr, nullptr, ERROR_DUP_NAME},
      {"display name is a name", "Gamma", "Alpha", own, demand, "/bin/true", nullptr, nullptr, ERROR_DUP_NAME},
      {"name is a display name", "Alpha Display", nullptr, own, demand, "/bin/true", nullptr, nullptr, ERROR_DUP_NAME},
      {"slash in name", "a/b", nullptr, own, demand, "/bin/true", nullptr, nullptr, ERROR_INVALID_NAME},
      {"backslash in name", "a\\b", nullptr, own, demand, "/bin/true", nullptr, nullptr, ERROR_INVALID_NAME},
      {"empty name", "", nullptr, own, demand, "/bin/true", nullptr, nullptr, ERROR_INVALID_NAME},
      {"start type", "Gamma", nullptr, own, 7, "/bin/true", nullptr, nullptr, ERROR_INVALID_PARAMETER},
      {"boot start", "Gamma", nullptr, own, SERVICE_BOOT_START, "/bin/true", nullptr, nullptr, ERROR_INVALID_PARAMETER},
      {"driver", "Gamma", nullptr, SERVICE_KERNEL_DRIVER, demand, "/bin/true", nullptr, nullptr, ERROR_INVALID_PARAMETER},
      {"empty program", "Gamma", nullptr, own, demand, "", nullptr, nullptr, ERROR_INVALID_PARAMETER},
      {"unknown account", "Gamma", nullptr, own, demand, "/bin/true", nullptr, "no-such-user-here", ERROR_INVALID_SERVICE_ACCOUNT},
      {"depends on itself", "Gamma", nullptr, own, demand, "/bin/true", "Gamma\0\0", nullptr, ERROR_CIRCULAR_DEPENDENCY},
  };
  for (const Case& c : cases) {
    // Calls CreateService directly because the fixture's Create fixes the service type and
    // account, which some rows vary.
    SC_HANDLE h = CreateService(m, c.name, c.display, SERVICE_ALL_ACCESS, c.type, c.start, SERVICE_ERROR_NORMAL, c.path,
                                nullptr, nullptr, c.deps, c.account, nullptr);
    EXPECT_EQ(h, nullptr) << c.what;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.error)) << c.what;
  }
  // A cycle through another service is refused when the change closes it.
  EXPECT_FALSE(ChangeServiceConfig(first, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, nullptr, nullptr,
                                   nullptr, "Beta\0\0", nullptr, nullptr, nullptr));
  // Beta already depends on Alpha, so letting Alpha depend on Beta would close the loop Alpha,
  // Beta, Alpha.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CIRCULAR_DEPENDENCY));
  EXPECT_FALSE(ChangeServiceConfig(second, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, "Alpha Display"));
  // The display name belongs to Alpha, so a change is held to the same uniqueness rule as a
  // creation.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DUP_NAME));

  // Creating needs the right on the manager.
  SC_HANDLE reader = Manager(SC_MANAGER_CONNECT);
  EXPECT_EQ(Create(reader, "Gamma", "/bin/true"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // Nothing of the refused services reached the database.
  EXPECT_EQ(OpenService(m, "Gamma", SERVICE_QUERY_STATUS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
  for (SC_HANDLE h : {first, second, reader, m}) CloseServiceHandle(h);
}

TEST_F(Scm, HandlesCarryTheirAccess) {
  SC_HANDLE m = Manager();
  // The creating handle has full access and is closed at once, leaving the narrow handle below to
  // be judged alone. A failed Create is caught too, since closing a null handle returns false.
  ASSERT_TRUE(CloseServiceHandle(Create(m, "Alpha", scmtest::TestService())));
  SC_HANDLE q = OpenService(m, "Alpha", SERVICE_QUERY_STATUS);
  ASSERT_NE(q, nullptr);
  SERVICE_STATUS st{};
  DWORD need = 0;
  // The lambdas capture nothing, so they convert to one plain function pointer type and the loop
  // can pass the same three arguments to each, used or not.
  struct Call {
    const char* what;
    bool (*call)(SC_HANDLE, SERVICE_STATUS*, DWORD*);
  };
  const Call calls[] = {
      {"start", [](SC_HANDLE h, SERVICE_STATUS*, DWORD*) { return StartService(h, 0, nullptr); }},
      {"stop", [](SC_HANDLE h, SERVICE_STATUS* s, DWORD*) { return ControlService(h, SERVICE_CONTROL_STOP, s); }},
      {"pause", [](SC_HANDLE h, SERVICE_STATUS* s, DWORD*) { return ControlService(h, SERVICE_CONTROL_PAUSE, s); }},
      {"config", [](SC_HANDLE h, SERVICE_STATUS*, DWORD* n) { return QueryServiceConfig(h, nullptr, 0, n); }},
      {"change", [](SC_HANDLE h, SERVICE_STATUS*, DWORD*) {
         return ChangeServiceConfig(h, SERVICE_NO_CHANGE, SERVICE_DISABLED, SERVICE_NO_CHANGE, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, nullptr);
       }},
      {"delete", [](SC_HANDLE h, SERVICE_STATUS*, DWORD*) { return DeleteService(h); }},
  };
  for (const Call& c : calls) {
    EXPECT_FALSE(c.call(q, &st, &need)) << c.what;
    // The rights must be checked before anything else. Alpha is stopped, so stop and pause would
    // otherwise report an inactive service, and the config row would report a short buffer.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << c.what;
  }
  // Generic read maps onto the query rights.
  SC_HANDLE g = OpenService(m, "Alpha", GENERIC_READ);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(Status(g).dwCurrentState, SERVICE_STOPPED);
  EXPECT_FALSE(StartService(g, 0, nullptr));
  // Generic read lets the status query through but does not include the right to start.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  // Handles that are not what the call needs, and names that cannot be.
  EXPECT_FALSE(QueryServiceStatus(m, &st));
  // A valid handle of the wrong kind is refused like an invalid one: here a manager handle where a
  // service is needed, next a service handle where a manager is needed.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(OpenService(q, "Alpha", SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(CloseServiceHandle(nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(OpenService(m, "No Such", SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
  EXPECT_EQ(OpenService(m, "a\\b", SERVICE_ALL_ACCESS), nullptr);
  // A malformed name is told apart from one that is merely absent, as "No Such" was just above.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
  EXPECT_EQ(OpenSCManager(nullptr, "OtherDatabase", SC_MANAGER_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DATABASE_DOES_NOT_EXIST));
  // A key below Services that holds no service is not one.
  ASSERT_TRUE(tqreg::WriteNumber(HKEY_LOCAL_MACHINE, std::string(tqsvc::kServicesKey) + "\\Other\\Performance",
                                 "First Counter", 1));
  // Writing the value below Other\Performance makes the key Other exist without any service
  // settings in it, so the mere presence of a key must not count as a service.
  EXPECT_EQ(OpenService(m, "Other", SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
  for (SC_HANDLE h : {q, g, m}) CloseServiceHandle(h);
}

// Deletion only marks a service while handles to it are open. The marked service can still be
// opened and queried, but it can't be started, changed or deleted again, and its name stays taken
// until the last handle closes.
TEST_F(Scm, DeletedServiceStaysUntilLastHandleCloses) {
  SC_HANDLE m = Manager();
  SC_HANDLE a = Create(m, "Alpha", scmtest::TestService());
  ASSERT_NE(a, nullptr);
  SC_HANDLE other = OpenService(m, "Alpha", SERVICE_ALL_ACCESS);
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(DeleteService(a));
  // The handle that asked for the deletion goes first; other still holds the service, so the mark
  // must outlive its requester.
  EXPECT_TRUE(CloseServiceHandle(a));

  EXPECT_FALSE(DeleteService(other));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_MARKED_FOR_DELETE));
  EXPECT_FALSE(StartService(other, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_MARKED_FOR_DELETE));
  EXPECT_FALSE(ChangeServiceConfig(other, SERVICE_NO_CHANGE, SERVICE_DISABLED, SERVICE_NO_CHANGE, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_MARKED_FOR_DELETE));
  EXPECT_EQ(Create(m, "Alpha", "/bin/true"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_MARKED_FOR_DELETE));
  // Opening a marked service succeeds and adds a further handle, which now also delays the
  // removal.
  SC_HANDLE third = OpenService(m, "Alpha", SERVICE_QUERY_STATUS);
  ASSERT_NE(third, nullptr);

  EXPECT_TRUE(CloseServiceHandle(other));
  EXPECT_TRUE(CloseServiceHandle(third));
  // Both remaining handles are closed, so the name is unknown again and free for the new service
  // created next.
  EXPECT_EQ(OpenService(m, "Alpha", SERVICE_QUERY_STATUS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
  SC_HANDLE fresh = Create(m, "Alpha", "/bin/true");
  EXPECT_NE(fresh, nullptr) << GetLastError();
  // Closing this handle does not remove the new Alpha, since it was never marked; the next part
  // opens it again.
  CloseServiceHandle(fresh);

  // A service handle outlives the manager handle it was opened through.
  SC_HANDLE m2 = Manager();
  SC_HANDLE held = OpenService(m2, "Alpha", SERVICE_ALL_ACCESS);
  ASSERT_NE(held, nullptr);
  EXPECT_TRUE(CloseServiceHandle(m2));
  ASSERT_TRUE(DeleteService(held));
  SC_HANDLE peek = OpenService(m, "Alpha", SERVICE_QUERY_STATUS);
  EXPECT_NE(peek, nullptr);
  // Closed before held, so that held is the last handle and its closing is what ends the service.
  CloseServiceHandle(peek);
  EXPECT_TRUE(CloseServiceHandle(held));
  EXPECT_EQ(OpenService(m, "Alpha", SERVICE_QUERY_STATUS), nullptr);
  CloseServiceHandle(m);
}
