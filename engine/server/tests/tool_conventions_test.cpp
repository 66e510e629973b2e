// What every tool does alike, as an administrator meets it: exit code 0
// done, 1 failed, 2 wrong usage; a read or list command never creates a
// state home; a state directory the tool cannot write is said to be so; a
// directory named where a file or database belongs is refused; a form or a
// field named twice is refused.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "testsupport/tq_test_env.h"

namespace {

namespace fs = std::filesystem;
using tqtest::RunTool;

// Runs a tool with TQ_HOME set to home.
tqtest::ToolResult RunIn(const std::string& home, const std::string& tool, const std::string& args,
                         const std::string& input = "") {
  // The tool is a child process that takes its environment from this one, so the variable has to
  // be in place while RunTool runs; env lives until the return value has been made.
  tqtest::ScopedEnv env("TQ_HOME", home.c_str());
  return RunTool(tool, args, input);
}

TEST(ToolConventions, ReadAndListCommandsNeverCreateAStateHome) {
  // Two levels are missing here, so the check on "mistyped" below also catches a tool that makes
  // just the parent.
  std::string home = tqtest::HomePath("mistyped/home");
  const std::pair<const char*, const char*> reads[] = {
      {"tqreg", "query HKLM\\\\Software"},  {"tqreg", "get HKLM\\\\Software /v X"},
      {"tqreg", "export HKLM\\\\Software"}, {"tqevents", "list"},
      {"tqevents", "count"},                {"tqnsf", "dbs"},
      {"tqnsf", "docs orders.nsf"},         {"tqnsf", "export orders.nsf"},
      {"tqmapiprofile", "list"},            {"tqmapistore", "--password-stdin folders Office"},
      {"tqsvc", "query VeltraneEngine"},    {"tqperf", ""},
  };
  for (auto [tool, args] : reads) {
    SCOPED_TRACE(std::string(tool) + " " + args);
    auto r = RunIn(home, tool, args);
    // These command lines are well formed, so the missing home counts as a failure (1) and not as
    // wrong usage (2).
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("the state directory " + home + " does not exist"), std::string::npos) << r.out;
    // Checked after each tool, so that the trace names the one that made the home and no later
    // tool finds a home left by an earlier one.
    EXPECT_FALSE(fs::exists(tqtest::HomePath("mistyped"))) << "the state home was made";
  }
  // A command that sets up a home makes it.
  auto made = RunIn(home, "tqreg", "add HKLM\\\\Software\\\\Veltrane /v Made /d yes");
  // This is the same path the reads refused, which shows that they failed because the home was
  // missing and not because it could not be made.
  EXPECT_EQ(made.status, 0) << made.out;
  EXPECT_TRUE(fs::exists(home + "/registry.db"));
}

TEST(ToolConventions, WrongUsageExitsWithTwo) {
  // The cases are a missing command, an unknown command, a command without its operand, an unknown
  // switch, and an argument to a program that takes none.
  const std::pair<const char*, const char*> usages[] = {
      {"tqreg", ""},          {"tqreg", "frobnicate HKLM\\\\Software"}, {"tqreg", "query"},
      {"tqreg", "import"},    {"tqevents", "frobnicate"},               {"tqevents", "list --bogus"},
      {"tqnsf", ""},          {"tqnsf", "frobnicate"},                  {"tqnsf", "docs"},
      {"tqmapistore", ""},    {"tqmapiprofile", ""},                    {"tqsvc", ""},
      {"tqperf", "--bogus"},  {"tqscm", "--bogus"},                     {"tqengine", "-bogus"},
      {"tqengine95", "x"},    {"tqrpc-credentials", "--bogus"},
  };
  for (auto [tool, args] : usages) {
    SCOPED_TRACE(std::string(tool) + " " + args);
    EXPECT_EQ(RunTool(tool, args).status, 2);
  }
  // A command that could be read but failed is 1.
  EXPECT_EQ(RunTool("tqreg", "query HKLM\\\\Software\\\\NoSuchKey").status, 1);
  // Compare "docs" without a file name in the table above: that exits with 2, while a named file
  // that is missing exits with 1.
  EXPECT_EQ(RunTool("tqnsf", "docs missing.nsf").status, 1);
}

TEST(ToolConventions, ADirectoryIsRefusedWhereAFileOrADatabaseBelongs) {
  // A missing home would also give exit code 1 and a text with the word "directory" in it.
  // Creating a database first makes sure the refusals below are about "archive" itself.
  ASSERT_EQ(RunTool("tqnsf", "create orders.nsf").status, 0);
  fs::create_directories(tqtest::HomePath("notes/data/archive"));
  for (const char* args : {"docs archive", "export archive", "design archive"}) {
    SCOPED_TRACE(args);
    auto r = RunTool("tqnsf", args);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("directory"), std::string::npos) << r.out;
  }
  fs::create_directories(tqtest::HomePath("exports"));
  // The single quotes keep the path one argument for the shell, whatever characters the test home
  // has in it.
  auto r = RunTool("tqreg", "import '" + tqtest::HomePath("exports") + "'");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("is a directory"), std::string::npos) << r.out;
}

TEST(ToolConventions, AFormOrAFieldNamedTwiceIsRefused) {
  ASSERT_EQ(RunTool("tqnsf", "create forms.nsf").status, 0);
  // The quotes keep the shell from taking the bar as a pipe. The form gets two names, "Order" and
  // "Orders", and either one must block a later form.
  ASSERT_EQ(RunTool("tqnsf", "add-form forms.nsf 'Order|Orders' Customer:text").status, 0);
  // The first case repeats the name, the second repeats "Orders" in another letter case, and the
  // third is a new form whose own two fields differ only in case.
  for (const char* args : {"add-form forms.nsf Order Amount:number", "add-form forms.nsf orders Amount:number",
                           "add-form forms.nsf Invoice Amount:number amount:text"}) {
    SCOPED_TRACE(args);
    auto r = RunTool("tqnsf", args);
    EXPECT_EQ(r.status, 1) << r.out;
  }
  auto design = RunTool("tqnsf", "design forms.nsf");
  // A refused form must leave nothing behind, not even its first, valid field.
  EXPECT_EQ(design.out.find("Invoice"), std::string::npos) << design.out;
  std::size_t forms = 0;
  // The step past each match keeps find from returning the same one again; with one form listed
  // the body runs once.
  for (std::size_t at = 0; (at = design.out.find("form\t", at)) != std::string::npos; ++at) ++forms;
  EXPECT_EQ(forms, 1u) << design.out;
}

// As root every directory can be written, so the tools run as "nobody" there.
TEST(ToolConventions, AStateDirectoryThatCannotBeWrittenIsSaidToBeSo) {
  // The process id keeps test runs that overlap from sharing this directory.
  std::string home = "/tmp/tq-readonly-" + std::to_string(::getpid());
  fs::remove_all(home);
  fs::create_directories(home);
  ::chmod(home.c_str(), 0755);
  // The home is filled while it can still be written, so the later failures cannot come from a
  // missing key or registry file.
  ASSERT_EQ(RunIn(home, "tqreg", "add HKLM\\\\Software\\\\Veltrane /v A /d b").status, 0);
  // Everyone may read the files, and the directory then loses its write permission, so writing is
  // the only thing denied to the tools.
  for (const auto& e : fs::directory_iterator(home)) ::chmod(e.path().c_str(), 0644);
  ::chmod(home.c_str(), 0555);
  std::string as = ::geteuid() == 0 ? "--reuid=65534 --regid=65534 --clear-groups " : "";
  // Does the work of RunTool for this home, with the option of changing the user first. Programs
  // are looked up beside the test's own executable.
  auto run = [&](const std::string& tool, const std::string& args) {
    std::string program = fs::read_symlink("/proc/self/exe").parent_path().string() + "/" + tool;
    // Standard error is joined to the output so that a message on either one is found, and an
    // empty standard input keeps a tool from waiting for text.
    std::string line = (as.empty() ? "" : "setpriv " + as) + "'" + program + "' " + args + " </dev/null 2>&1";
    tqtest::ScopedEnv env("TQ_HOME", home.c_str());
    tqtest::ToolResult r;
    FILE* p = ::popen(line.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
    int st = ::pclose(p);
    // An end without an exit code becomes -1, which matches none of the codes the tests expect.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
  };
  if (!as.empty()) {
    std::string program = fs::read_symlink("/proc/self/exe").parent_path().string() + "/tqreg";
    // The probe runs under the same user and groups as the tools will. It fails when setpriv is
    // missing and also when a directory above the program is closed to that user; both skip the
    // test instead of failing it.
    if (std::system(("setpriv " + as + "test -x '" + program + "' 2>/dev/null").c_str()) != 0) {
      ::chmod(home.c_str(), 0755);
      fs::remove_all(home);
      GTEST_SKIP() << "the programs cannot be run as nobody here (no setpriv, or the build tree is private)";
    }
  }
  // The source's four backslashes are two in the string, and the shell turns those into one, so
  // the tool receives HKLM\Software\Veltrane.
  for (auto [tool, args] : {std::pair{"tqreg", "query HKLM\\\\Software\\\\Veltrane"}, std::pair{"tqscm", ""},
                            std::pair{"tqreg", "add HKLM\\\\Software\\\\Veltrane /v B /d c"}}) {
    SCOPED_TRACE(std::string(tool) + " " + args);
    auto r = run(tool, args);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("the state directory " + home + " cannot be written"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("does not exist"), std::string::npos) << r.out;
    // Lack of permission must not be explained as a missing home or as another manager already
    // running.
    EXPECT_EQ(r.out.find("another manager"), std::string::npos) << r.out;
  }
  ::chmod(home.c_str(), 0755);
  // A user other than root can remove entries only from a writable directory, hence the mode is
  // put back first.
  fs::remove_all(home);
}

}  // namespace
