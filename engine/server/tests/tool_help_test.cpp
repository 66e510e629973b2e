// Every program of the system prints its usage for --help and exits 0
// without touching state: the state home it would use is never created.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testsupport/tq_test_env.h"

TEST(ToolHelp, EveryToolPrintsItsUsageWithoutTouchingState) {
  namespace fs = std::filesystem;
  const char* tools[] = {"tqengine", "tqengine95", "tqscm", "tqsvc", "tqrpc-credentials", "tqreg", "tqevents",
                         "tqmapiprofile", "tqperf", "tqdemo", "tqenginedemo-setup"};
  std::string home = tqtest::HomePath("never-made");
  for (const char* tool : tools) {
    SCOPED_TRACE(tool);
    ::setenv("TQ_HOME", home.c_str(), 1);  // a home of its own, to be left alone
    tqtest::ToolResult r = tqtest::RunTool(tool, "--help");
    ::setenv("TQ_HOME", tqtest::Home().c_str(), 1);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("sage"), std::string::npos) << r.out;  // "usage" or "Usage"
    EXPECT_FALSE(fs::exists(home)) << "the state home was created";
  }
}
