// The reader's text against an independent RTF reader: for each file of the
// corpus, `unrtf --text` and our reader give the same lines once both are
// normalised (unrtf's banner left out, line ends and trailing blanks evened).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "drivers/exchange/rtftext/tests/reader_test_util.h"

namespace fs = std::filesystem;

namespace {

std::string Normalise(const std::string& text, bool fromUnrtf) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  std::string line;
  bool inBody = !fromUnrtf;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!inBody) {
      inBody = line == "-----------------";
      continue;
    }
    if (fromUnrtf && line.rfind("###", 0) == 0) continue;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    lines.push_back(line);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

std::string Unrtf(const fs::path& file) {
  std::string command = "unrtf --text '" + file.string() + "' 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return {};
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

TEST(RtfReaderAgainstUnrtf, CorpusTextsAgree) {
  if (std::system("unrtf --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "unrtf is not installed";
  const char* source = std::getenv("TQ_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  fs::path corpus = fs::path(source) / "drivers/exchange/rtftext/tests/corpus";
  int files = 0;
  for (const auto& entry : fs::directory_iterator(corpus)) {
    if (entry.path().extension() != ".rtf") continue;
    ++files;
    std::ifstream f(entry.path(), std::ios::binary);
    std::string rtf((std::istreambuf_iterator<char>(f)), {});
    // unrtf writes Latin-1 text; ours is asked for the same code page.
    auto ours = rtftest::ReadRtf(rtf, 28591);
    EXPECT_EQ(ours.read, tqlzfu::kOk) << entry.path();
    std::string expected = Normalise(Unrtf(entry.path()), true);
    EXPECT_FALSE(expected.empty()) << entry.path();
    EXPECT_EQ(Normalise(ours.text, false), expected) << entry.path();
  }
  EXPECT_GE(files, 5);
}

}  // namespace
