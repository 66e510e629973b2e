// tqmapiprofile as an administrator runs it: create, change, list, show and
// delete profiles and address book entries; the password never shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/wait.h>

#include "platform/mapi/profiles.h"
#include "testsupport/tq_test_env.h"

namespace {

// Runs the tool with a fixed argument text (the tests' own, no outside input).
tqtest::ToolResult Tool(const std::string& arguments, const std::string& input = "") {
  return tqtest::RunTool("tqmapiprofile", arguments, input);
}

TEST(ProfileTool, SetsUpProfilesAndAddressBooks) {
  // The steps assume an empty start. The result is ignored because the file may not exist.
  std::remove(tqmapi::ProfilesPath().c_str());
  // The steps build on each other and must stay in order. Office, created first, becomes the
  // default; the star moves to Backup with --default, and once Backup is deleted no profile is
  // marked, so the last list shows "  Office" without a star.
  struct Step {
    std::string args;
    std::string input;
    int status;
    std::string expectedOutput;  // a part of the output
  } steps[] = {
      {"--help", "", 0, "Usage: tqmapiprofile"},
      {"create Office --sender-name Ops --sender-address ops@example.com --password-stdin", "pw-9876\n", 0, ""},
      {"create Backup --outbox /tmp/tq-backup-outbox --command /usr/sbin/sendmail", "", 0, ""},
      {"create office", "", 1, "exists already"},
      {"set Backup --password-stdin", "\n", 1, "no password read"},
      {"list", "", 0, "* Office\n  Backup\n"},
      {"set Backup --default", "", 0, ""},
      {"list", "", 0, "  Office\n* Backup\n"},
      {"add-entry Office 'Ann Lee' ann@example.com", "", 0, ""},
      {"add-entry Office Bad 'bad address'", "", 1, "invalid address"},
      {"set Office --sender-address 'x@example.com\nBcc: y@example.com'", "", 2, "invalid sender address"},
      {"set Office --command sendmail", "", 2, "absolute path"},
      {"show Office", "", 0, "password: set\nsender: Ops <ops@example.com>\n"},
      {"show Office", "", 0, "entry: Ann Lee <ann@example.com>"},
      {"show Backup", "", 0, "command: /usr/sbin/sendmail -t -i\n"},
      {"remove-entry Office ann@example.com", "", 0, ""},
      {"remove-entry Office ann@example.com", "", 1, "no entry"},
      {"delete Backup", "", 0, ""},
      {"delete Backup", "", 1, "no profile named"},
      {"list", "", 0, "  Office\n"},
      {"frobnicate", "", 2, "unknown command"},
  };
  for (const Step& s : steps) {
    tqtest::ToolResult r = Tool(s.args, s.input);
    // A mismatch does not stop the loop, so the first failure reported is the one to look at;
    // later ones may just follow from it.
    EXPECT_EQ(r.status, s.status) << s.args << "\n" << r.out;
    // An empty expected text is found in any output, so for those steps the status alone counts.
    EXPECT_NE(r.out.find(s.expectedOutput), std::string::npos) << s.args << "\n" << r.out;
    // The password must not appear in any step's output, including "show", which only says that
    // one is set.
    EXPECT_EQ(r.out.find("pw-9876"), std::string::npos) << s.args;
  }
  std::vector<tqmapi::Profile> profiles;
  std::string error;
  ASSERT_TRUE(tqmapi::LoadProfiles(profiles, error)) << error;
  ASSERT_EQ(profiles.size(), 1u);
  // The password was piped in with a line break, which must not have become part of it.
  EXPECT_TRUE(tqmapi::CheckPassword(profiles[0], "pw-9876"));
  // A password that is merely the beginning of the right one must fail.
  EXPECT_FALSE(tqmapi::CheckPassword(profiles[0], "pw-987"));
  std::ifstream in(tqmapi::ProfilesPath());
  // The file is read raw, blanks included, to search what is really stored. The extra parentheses
  // keep the line from being parsed as a function declaration.
  std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(file.find("pw-9876"), std::string::npos);
}

}  // namespace
