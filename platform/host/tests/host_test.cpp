// State directory, computer name, time texts and last error as callers see them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>

#include "platform/host/host.h"
#include "platform/host/toolsupport.h"
#include "platform/host/wintypes.h"
#include "testsupport/tq_test_env.h"

namespace fs = std::filesystem;

namespace {

using tqtest::ScopedEnv;

unsigned ModeOf(const std::string& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

// A fixed instant: 1998-06-30 14:05:09 UTC.
constexpr std::time_t kInstant = 899215509;

}  // namespace

TEST(Host, StateHomeIsTqHome) {
  EXPECT_EQ(tqhost::StateHome(), tqtest::Home());
  EXPECT_EQ(tqhost::StatePath("registry.db"), tqtest::Home() + "/registry.db");
  EXPECT_EQ(tqhost::StatePath(""), tqtest::Home());
}

TEST(Host, StateHomeIsCreatedPrivateOnDemand) {
  std::string home = tqtest::HomePath("nested/home/");
  ScopedEnv env("TQ_HOME", home.c_str());
  EXPECT_FALSE(fs::exists(tqtest::HomePath("nested")));
  EXPECT_EQ(tqhost::StateHome(), tqtest::HomePath("nested/home"));
  EXPECT_TRUE(fs::is_directory(tqtest::HomePath("nested/home")));
  EXPECT_EQ(ModeOf(tqtest::HomePath("nested/home")), 0750u);  // the administrators' group may enter
}

TEST(Host, StatePathMakesParentDirectoriesOnly) {
  std::string p = tqhost::StatePath("spool/mail/message.txt");
  EXPECT_EQ(p, tqtest::Home() + "/spool/mail/message.txt");
  EXPECT_TRUE(fs::is_directory(tqtest::HomePath("spool/mail")));
  EXPECT_FALSE(fs::exists(p));
  EXPECT_EQ(ModeOf(tqtest::HomePath("spool")), 0750u);
  // A leading slash does not escape the state home.
  EXPECT_EQ(tqhost::StatePath("/x"), tqtest::Home() + "/x");
}

TEST(Host, EmptyTqHomeMeansTheDefault) {
  ScopedEnv env("TQ_HOME", "");
  // The default directory may not be creatable here; its path is still given.
  EXPECT_EQ(tqhost::StateHome(), "/var/lib/veltrane");
}

TEST(Host, ComputerNameFollowsTheOverrideAndIsNeverEmpty) {
  {
    ScopedEnv env("TQ_COMPUTER_NAME", "ENGINE-B");
    EXPECT_EQ(tqhost::ComputerName(), "ENGINE-B");
  }
  {
    ScopedEnv env("TQ_COMPUTER_NAME", std::string(200, 'x').c_str());
    EXPECT_EQ(tqhost::ComputerName().size(), 127u);
  }
  ScopedEnv env("TQ_COMPUTER_NAME", nullptr);
  std::string name = tqhost::ComputerName();
  EXPECT_FALSE(name.empty());
  EXPECT_EQ(name.find('.'), std::string::npos);
  EXPECT_FALSE(tqhost::HostName().empty());
  EXPECT_TRUE(tqhost::IsNtHost());
}

TEST(Host, TimeTextsInLocalTime) {
  ScopedEnv tz("TZ", "UTC");
  tzset();
  EXPECT_EQ(tqhost::FormatTimeShort(kInstant), "06/30/98 14:05:09");
  EXPECT_EQ(tqhost::FormatTimeRefresh(kInstant), "06/30/1998 02:05:09PM");
  EXPECT_EQ(tqhost::FormatTimeRefresh(kInstant - 14 * 3600), "06/30/1998 12:05:09AM");
  EXPECT_EQ(tqhost::FormatTimeRefresh(kInstant - 2 * 3600), "06/30/1998 12:05:09PM");
  EXPECT_EQ(tqhost::FormatTimeRefresh(kInstant - 5 * 3600), "06/30/1998 09:05:09AM");
  EXPECT_EQ(tqhost::FormatTime("%Y-%m-%d", kInstant), "1998-06-30");
  {
    ScopedEnv tz2("TZ", "EST5");
    tzset();
    EXPECT_EQ(tqhost::FormatTimeShort(kInstant), "06/30/98 09:05:09");
  }
  tzset();
  // Years 2000 and later keep two digits in the short form.
  EXPECT_EQ(tqhost::FormatTimeShort(946684800), "01/01/00 00:00:00");
}

TEST(Host, LastErrorIsPerThread) {
  SetLastError(5);
  EXPECT_EQ(GetLastError(), 5u);
  DWORD other = 99;
  std::thread([&] { other = GetLastError(); }).join();
  EXPECT_EQ(other, 0u);
  EXPECT_EQ(GetLastError(), 5u);
  SetLastError(0);
}

// The progress line of long work: count, rate and time left; nothing is
// drawn when standard error is not a terminal (as under ctest).
TEST(ToolProgress, TheLineShowsCountRateAndTimeLeftAndIsQuietWhenPiped) {
  EXPECT_EQ(tqtool::Progress::Line("imported", 250, 1000, 10.0), "imported 250 of 1000 (25/s, about 30s left)");
  EXPECT_EQ(tqtool::Progress::Line("imported", 3000, 9000, 30.0), "imported 3000 of 9000 (100/s, about 1m00s left)");
  EXPECT_EQ(tqtool::Progress::Line("exported", 40, 0, 2.0), "exported 40 (20/s)");
  EXPECT_EQ(tqtool::Progress::Line("exported", 0, 5, 0.0), "exported 0 of 5");
  if (::isatty(STDERR_FILENO)) GTEST_SKIP() << "standard error is a terminal here";
  tqtool::Progress quiet("imported", 10);
  EXPECT_FALSE(quiet.Shown());
}
