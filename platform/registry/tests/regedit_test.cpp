// REGEDIT4 text: every value survives export and import, and an import with
// a bad line changes nothing.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "platform/registry/regedit.h"
#include "platform/registry/registry.h"

namespace {

using Values = std::map<std::string, std::pair<DWORD, std::vector<unsigned char>>>;

// Takes a snapshot of one key's values, name to type and data, so that two states can be compared.
// The map sorts by name, so the order in which values were written is not part of the comparison.
// Subkeys are not visited. The check inside is an EXPECT because gtest's ASSERT macros need a
// function returning void; after a failed read the entry is still recorded with whatever type and
// data then hold.
Values ReadAll(const std::string& path) {
  Values out;
  for (const std::string& name : tqreg::ValueNames(HKEY_LOCAL_MACHINE, path)) {
    DWORD type = 0;
    std::vector<unsigned char> data;
    EXPECT_TRUE(tqreg::ReadValue(HKEY_LOCAL_MACHINE, path, name, type, data)) << name;
    out[name] = {type, data};
  }
  return out;
}

class Regedit : public ::testing::Test {
 protected:
  // Both import tests judge success by which keys exist afterwards, so leftovers of an earlier
  // test under Software would spoil them.
  void SetUp() override { RegDeleteTree(HKEY_LOCAL_MACHINE, "Software"); }
};

}  // namespace

// Random names and data of every type, line ends, quotes, backslashes and
// zeros among them, come back exactly as they were.
TEST_F(Regedit, EveryValueRoundTrips) {
  // The fixed seed makes each run produce the same 300 values, so a failure can be repeated.
  std::mt19937 rng(1306);
  const std::string path = "Software\\Round\\Trip";
  // REG_SZ is listed twice to be drawn twice as often as each other type. 0x1234 matches none of
  // the named types, so the text form must carry a bare type number too.
  const DWORD types[] = {REG_SZ, REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_BINARY, REG_NONE, 0x1234};
  // The characters are those with a meaning in the text format, plus a control byte and two bytes
  // above 0x7F. Bytes are drawn singly, so those last two can also appear apart, as invalid UTF-8.
  // There are no digits, which keeps the number in each value name distinct.
  const std::string alphabet = std::string("ab \"\\\r\n\t=[];@,") + '\x01' + "\xc3\xa4";
  auto randomText = [&](bool zeros) {
    std::string t;
    int n = static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) {
      // Zeros are put into data only. The Win32-shaped calls take a name as zero-terminated text,
      // so a name cannot contain one.
      if (zeros && rng() % 10 == 0) t += '\0';
      else t += alphabet[rng() % alphabet.size()];
    }
    return t;
  };
  for (int i = 0; i < 300; ++i) {
    // The first value has the empty name, the key's default value, so that form is always covered.
    // The others carry their index, so no two names collide and none overwrites another.
    std::string name = i == 0 ? "" : "v" + std::to_string(i) + randomText(false);
    DWORD type = types[rng() % std::size(types)];
    std::vector<unsigned char> data;
    if (type == REG_DWORD) {
      DWORD v = rng();
      // Low byte first, as a REG_DWORD is stored: 0x12345678 becomes 78 56 34 12.
      data = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v >> 16),
              static_cast<unsigned char>(v >> 24)};
    } else {
      std::string t = randomText(true);
      data.assign(t.begin(), t.end());
      // About three in four of the non-binary values get a closing zero and the rest do not. Both
      // must come back as they were, so neither export nor import may add or drop one.
      if (type != REG_BINARY && rng() % 4) data.push_back(0);
    }
    ASSERT_TRUE(tqreg::WriteValue(HKEY_LOCAL_MACHINE, path, name, type, data)) << i;
  }
  Values before = ReadAll(path);
  // The export names the parent while the values sit in Trip below it, so the text is complete
  // only if export descends into subkeys.
  std::string text = tqreg::ExportRegedit(HKEY_LOCAL_MACHINE, "Software\\Round");
  // With the tree gone, whatever is read afterwards can only have come from the imported text.
  ASSERT_TRUE(tqreg::DeleteKey(HKEY_LOCAL_MACHINE, "Software\\Round"));
  std::string error;
  ASSERT_TRUE(tqreg::ImportRegedit(text, error)) << error;
  Values after = ReadAll(path);
  // Equal sizes together with every old name being found mean that no value was lost and none was
  // added.
  ASSERT_EQ(after.size(), before.size());
  for (const auto& [name, value] : before) {
    auto it = after.find(name);
    ASSERT_NE(it, after.end()) << name;
    EXPECT_EQ(it->second, value) << name;
  }
}

// Each bad line fails the whole import, names its line, and leaves the
// registry as it was, changes on the lines before it included.
TEST_F(Regedit, ABadLineChangesNothing) {
  ASSERT_TRUE(tqreg::WriteString(HKEY_LOCAL_MACHINE, "Software\\Kept", "old", "1"));
  const std::string head =
      "REGEDIT4\n\n[-HKEY_LOCAL_MACHINE\\Software\\Kept]\n[HKLM\\Software\\New]\n\"a\"=\"written\"\n";
  const std::tuple<const char*, std::string, int> cases[] = {
      {"hex type not a number", "@=hex(g):", 6},
      {"dword too long", "\"d\"=dword:123456789", 6},
      {"hex byte of one digit", "\"h\"=hex:1,02", 6},
      {"hex digit wrong", "\"h\"=hex:zz", 6},
      {"unterminated text", "\"s\"=\"open", 6},
      {"text after the quote", "\"s\"=\"x\" y", 6},
      {"unknown form", "\"s\"=frobnicate", 6},
      {"unquoted name", "name=\"x\"", 6},
      {"no equals sign", "\"s\"", 6},
      {"unknown root", "[HKXX\\Software]", 6},
      {"no closing bracket", "[HKLM\\Software", 6},
      {"hex continued into a bad line", "\"h\"=hex:01,\\\n  02,zz", 6},
  };
  // The "hex continued" case spreads over two lines and its fault is on the second, yet 6 is
  // expected: a continued entry is reported by the line it starts on.
  for (const auto& [what, line, number] : cases) {
    SCOPED_TRACE(what);
    std::string error;
    // A good line follows the bad one, so the bad line is not also the end of the text.
    EXPECT_FALSE(tqreg::ImportRegedit(head + line + "\n\"b\"=\"after\"\n", error));
    EXPECT_EQ(error.rfind("line " + std::to_string(number) + ":", 0), 0u) << error;
    EXPECT_TRUE(tqreg::KeyExists(HKEY_LOCAL_MACHINE, "Software\\Kept"));
    EXPECT_FALSE(tqreg::KeyExists(HKEY_LOCAL_MACHINE, "Software\\New"));
  }
  std::string error;
  EXPECT_FALSE(tqreg::ImportRegedit("\"a\"=\"1\"\n", error));  // a value before any key
  // The same head without a bad line imports and makes its changes, which shows that the failures
  // above came from the appended line alone.
  EXPECT_TRUE(tqreg::ImportRegedit(head, error)) << error;
  EXPECT_FALSE(tqreg::KeyExists(HKEY_LOCAL_MACHINE, "Software\\Kept"));
  std::string a;
  EXPECT_TRUE(tqreg::ReadString(HKEY_LOCAL_MACHINE, "Software\\New", "a", a));
  EXPECT_EQ(a, "written");
}

// A transaction ended without its commit takes back what was written in it;
// other writers of the same process wait for it.
TEST_F(Regedit, TransactionsCommitWholeOrNotAtAll) {
  {
    tqreg::Transaction t;
    ASSERT_TRUE(t.Active());
    ASSERT_TRUE(tqreg::WriteString(HKEY_LOCAL_MACHINE, "Software\\T", "x", "1"));
    // A second transaction on the same thread does not join the first; it is simply not active.
    // Locals are destroyed in reverse order, so nested ends before t.
    tqreg::Transaction nested;
    EXPECT_FALSE(nested.Active());
  }
  // Checked after the block, because the uncommitted write is taken back when t is destroyed.
  EXPECT_FALSE(tqreg::KeyExists(HKEY_LOCAL_MACHINE, "Software\\T"));
  {
    tqreg::Transaction t;
    ASSERT_TRUE(tqreg::WriteString(HKEY_LOCAL_MACHINE, "Software\\T", "x", "1"));
    // The failed delete must neither undo the write before it nor keep the commit below from
    // succeeding.
    EXPECT_FALSE(tqreg::DeleteValue(HKEY_LOCAL_MACHINE, "Software\\T", "missing"));  // a failed call inside
    ASSERT_TRUE(t.Commit());
  }
  std::string x;
  EXPECT_TRUE(tqreg::ReadString(HKEY_LOCAL_MACHINE, "Software\\T", "x", x));
}
