// Protected secrets: round trip, marker, shared key, failures that never show the secret.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>

#include "platform/protect/protect.h"
#include "testsupport/tq_test_env.h"

namespace fs = std::filesystem;

namespace {

using tqtest::ScopedEnv;

// Exercises the protection functions through their public interface, with real key files. The
// tests either pair Protect with Unprotect and compare the result, or spoil one ingredient, the
// text or the key file, and expect a failure. TQ_PROTECT_KEY_FILE is set through ScopedEnv where a
// test needs a key of its own. Forked children stand for other programs and report through their
// exit status. Printable accepts the bytes 0x21 to 0x7E, so a blank or a line end fails it.
bool Printable(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x21 || c > 0x7E) return false;
  return true;
}

}  // namespace

TEST(Protect, RoundTripCarriesTheMarkerAndHidesTheText) {
  const std::string secret = "s3cret-Pa55word";
  std::string p = tqprotect::Protect(secret);
  EXPECT_TRUE(tqprotect::IsProtected(p));
  EXPECT_EQ(p.rfind(std::string(tqprotect::kMarker), 0), 0u);
  EXPECT_TRUE(Printable(p)) << p;
  EXPECT_EQ(p.find(secret), std::string::npos);
  std::string clear, error;
  ASSERT_TRUE(tqprotect::Unprotect(p, clear, error)) << error;
  EXPECT_EQ(clear, secret);
  EXPECT_TRUE(error.empty());
}

TEST(Protect, EveryProtectionDiffersButAllReadBack) {
  std::set<std::string> seen;
  // Twenty calls on one text must give twenty different results, since each draws its own nonce; a
  // set drops duplicates, so its size would show a repeat.
  for (int i = 0; i < 20; ++i) seen.insert(tqprotect::Protect("same"));
  EXPECT_EQ(seen.size(), 20u);
  for (const auto& p : seen) {
    std::string clear, error;
    ASSERT_TRUE(tqprotect::Unprotect(p, clear, error));
    EXPECT_EQ(clear, "same");
  }
}

TEST(Protect, EmptyAndBinaryAndUtf8Texts) {
  // The length 3 is given so that the zero inside the text is kept; it shows that lengths and not
  // terminators decide where a text ends.
  for (std::string s : {std::string(), std::string("\xC3\xA9t\xC3\xA9"), std::string("a\0b", 3), std::string(300, 'z')}) {
    std::string p = tqprotect::Protect(s);
    EXPECT_TRUE(tqprotect::IsProtected(p));
    std::string clear, error;
    ASSERT_TRUE(tqprotect::Unprotect(p, clear, error)) << error;
    EXPECT_EQ(clear, s);
  }
}

// 158 is the limit: (28 + 158) / 3 is 62 groups, and 62 * 4 + 5 = 253 characters leave one byte of
// 254 for a terminator. 159 would need 63 groups and 257 characters.
TEST(Protect, AProtectedCatalogPasswordFitsItsBuffer) {
  // The catalog reads LoginPassword into 254 bytes.
  EXPECT_LE(tqprotect::Protect(std::string(158, 'p')).size(), 253u);
}

TEST(Protect, UnmarkedTextIsClearTextAsItIs) {
  std::string clear = "x", error = "old";
  EXPECT_FALSE(tqprotect::IsProtected("password"));
  ASSERT_TRUE(tqprotect::Unprotect("password", clear, error));
  EXPECT_EQ(clear, "password");
  EXPECT_TRUE(error.empty());
  ASSERT_TRUE(tqprotect::Unprotect("", clear, error));
  EXPECT_EQ(clear, "");
  EXPECT_FALSE(tqprotect::IsProtected("TQP1"));
}

TEST(Protect, AlteredOrMalformedTextFailsWithoutTheSecret) {
  const std::string secret = "hunter2hunter2";
  std::string p = tqprotect::Protect(secret);
  std::string clear, error;
  std::string altered = p;
  // Picks a character that surely differs from the present one. For this secret it lies in the
  // cipher text, so decoding succeeds and it is the tag that refuses.
  altered[altered.size() / 2] = altered[altered.size() / 2] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(tqprotect::Unprotect(altered, clear, error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(error.find(secret), std::string::npos);
  EXPECT_TRUE(clear.empty());

  // In order: no payload, characters outside base64, a payload of 3 bytes where 28 is the least,
  // and a text cut by four characters, which still decodes but no longer ends in its whole tag.
  for (std::string bad : {std::string(tqprotect::kMarker), std::string(tqprotect::kMarker) + "@@@@",
                          std::string(tqprotect::kMarker) + "QUJD", p.substr(0, p.size() - 4)}) {
    clear = "left";
    EXPECT_FALSE(tqprotect::Unprotect(bad, clear, error)) << bad;
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(clear.empty());
  }
}

TEST(Protect, KeyFileIsPrivateAndSharedByEveryProgram) {
  std::string p = tqprotect::Protect("shared");
  std::string key = tqprotect::KeyPath();
  EXPECT_EQ(key, tqtest::HomePath("protect.key"));
  struct stat st {};
  ASSERT_EQ(::stat(key.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Another process of the installation reads it back.
  pid_t pid = fork();
  if (pid == 0) {
    std::string clear, error;
    // _exit ends the child here, without the remaining tests and without the exit handlers it
    // inherited.
    _exit(tqprotect::Unprotect(p, clear, error) && clear == "shared" ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(Protect, AnotherInstallationsKeyCannotReadIt) {
  std::string p = tqprotect::Protect("mine");
  ScopedEnv env("TQ_PROTECT_KEY_FILE", tqtest::HomePath("other/protect.key").c_str());
  // Needed also so that the failure below comes from a wrong key and not from a missing one.
  std::string other = tqprotect::Protect("theirs");  // makes the other key
  std::string clear, error;
  EXPECT_FALSE(tqprotect::Unprotect(p, clear, error));
  EXPECT_NE(error.find("key"), std::string::npos) << error;
  ASSERT_TRUE(tqprotect::Unprotect(other, clear, error));
  EXPECT_EQ(clear, "theirs");
}

TEST(Protect, MissingKeyOnReadIsAFailureNotACreation) {
  std::string p = tqprotect::Protect("x");
  std::string path = tqtest::HomePath("nokey/protect.key");
  ScopedEnv env("TQ_PROTECT_KEY_FILE", path.c_str());
  std::string clear, error;
  EXPECT_FALSE(tqprotect::Unprotect(p, clear, error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(fs::exists(path));
}

TEST(Protect, UnreadableKeyThrowsOnProtect) {
  std::string path = tqtest::HomePath("badkey/protect.key");
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << "not a key\n";
  ScopedEnv env("TQ_PROTECT_KEY_FILE", path.c_str());
  EXPECT_THROW(tqprotect::Protect("x"), std::runtime_error);
  std::string clear, error;
  EXPECT_FALSE(tqprotect::Unprotect(std::string(tqprotect::kMarker) + "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo=", clear,
                                    error));
}

// Eight processes start without a key file, so several may go through the creation path together.
// The parent can read all eight texts only if they were made with the one key left on disk.
TEST(Protect, RacingCreatorsAgreeOnOneKey) {
  std::string path = tqtest::HomePath("race/protect.key");
  ScopedEnv env("TQ_PROTECT_KEY_FILE", path.c_str());
  // Each child protects its own number; afterwards this process must read all.
  constexpr int kChildren = 8;
  std::string dir = tqtest::HomePath("race-out");
  fs::create_directories(dir);
  std::vector<pid_t> pids;
  for (int i = 0; i < kChildren; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      try {
        // The stream is a temporary, closed and flushed at the end of this statement; _exit would
        // not flush it.
        std::ofstream(dir + "/" + std::to_string(i)) << tqprotect::Protect(std::to_string(i));
        _exit(0);
      } catch (...) {
        _exit(1);
      }
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int i = 0; i < kChildren; ++i) {
    std::string p;
    std::ifstream(dir + "/" + std::to_string(i)) >> p;
    std::string clear, error;
    ASSERT_TRUE(tqprotect::Unprotect(p, clear, error)) << i << ": " << error;
    EXPECT_EQ(clear, std::to_string(i));
  }
  // No temporary files are left next to the key.
  int files = 0;
  for (auto& e : fs::directory_iterator(fs::path(path).parent_path())) ++files, (void)e;
  EXPECT_EQ(files, 1);
}
