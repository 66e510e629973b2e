// The C++ convenience layer: one call per value, as most callers need.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry/registry.h"

namespace {

// Round trips through the tqreg helpers, with checks on the raw bytes and error codes behind them.
// Each test writes with one helper and reads back with another, so the stored form is checked as
// well as the value. The fixture empties the Software tree under HKEY_LOCAL_MACHINE before each
// test, because all of them work on the same store and share key names. Failure cases look at the
// returned bool, at the Win32 code where one is asked for, and in places at whether the output
// argument was left alone.
class Convenience : public ::testing::Test {
 protected:
  // The result is not checked, so a run in which Software does not exist yet starts just as well.
  void SetUp() override { RegDeleteTree(HKEY_LOCAL_MACHINE, "Software"); }
};

}  // namespace

TEST_F(Convenience, StringsAndNumbersRoundTrip) {
  ASSERT_TRUE(tqreg::WriteString(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "System Catalog Data Source", "TQ Access"));
  ASSERT_TRUE(tqreg::WriteNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "System Catalog Connection Type", 1));
  std::string s;
  // The name differs from the written one only in case, so this read succeeds only if the lookup
  // ignores case.
  ASSERT_TRUE(tqreg::ReadString(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "system catalog data source", s));
  EXPECT_EQ(s, "TQ Access");
  DWORD d = 0;
  int i = 0;
  long l = 0;
  // The three reads pick the DWORD, int and long overloads by the type of the last argument; all
  // must give the same number from one stored value.
  ASSERT_TRUE(tqreg::ReadNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "System Catalog Connection Type", d));
  ASSERT_TRUE(tqreg::ReadNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "System Catalog Connection Type", i));
  ASSERT_TRUE(tqreg::ReadNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "System Catalog Connection Type", l));
  EXPECT_EQ(d, 1u);
  EXPECT_EQ(i, 1);
  EXPECT_EQ(l, 1);
  // Written the Win32 way: REG_SZ counting its zero, REG_DWORD of four bytes.
  DWORD type = 0;
  std::vector<unsigned char> raw;
  ASSERT_TRUE(tqreg::ReadValue(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "System Catalog Data Source", type, raw));
  EXPECT_EQ(type, REG_SZ);
  // "TQ Access" has nine characters, and the counted zero makes ten bytes.
  EXPECT_EQ(raw.size(), 10u);
  EXPECT_EQ(raw.back(), 0);
  ASSERT_TRUE(tqreg::ReadValue(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "System Catalog Connection Type", type, raw));
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(raw.size(), 4u);
}

TEST_F(Convenience, NegativeNumbersKeepTheirBits) {
  // The cast turns -5 into 0xFFFFFFFB, the four bytes that are stored; the value itself carries no
  // sign.
  ASSERT_TRUE(tqreg::WriteNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "N", static_cast<DWORD>(-5)));
  int i = 0;
  long l = 0;
  DWORD d = 0;
  ASSERT_TRUE(tqreg::ReadNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "N", i));
  ASSERT_TRUE(tqreg::ReadNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "N", l));
  ASSERT_TRUE(tqreg::ReadNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "N", d));
  EXPECT_EQ(i, -5);
  // Where long has 64 bits, the stored bits must be widened as a signed 32-bit number. Plain zero
  // extension would give 4294967291 here.
  EXPECT_EQ(l, -5);
  EXPECT_EQ(d, 0xFFFFFFFBu);
}

TEST_F(Convenience, MissingKeyOrValueReadsFalseWithTheCode) {
  std::string s = "untouched";
  LONG err = 0;
  // Here the whole key is missing. The output string must keep its old text, so a caller can
  // preload a default and ignore the result.
  EXPECT_FALSE(tqreg::ReadString(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "x", s, &err));
  EXPECT_EQ(err, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(s, "untouched");
  ASSERT_TRUE(tqreg::CreateKey(HKEY_LOCAL_MACHINE, tqreg::kServerKey));
  // Now the key exists and only the value is missing. The code is the same as before, so it cannot
  // tell a caller which of the two was absent.
  EXPECT_FALSE(tqreg::ReadString(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "x", s, &err));
  EXPECT_EQ(err, ERROR_FILE_NOT_FOUND);
  DWORD d = 7;
  EXPECT_FALSE(tqreg::ReadNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "x", d));
  EXPECT_EQ(d, 7u);
}

TEST_F(Convenience, NumbersFromOtherShapes) {
  // A number stored as text, as setup scripts may write it.
  ASSERT_TRUE(tqreg::WriteString(HKEY_LOCAL_MACHINE, tqreg::kNotesOptionsKey, "NotesComputeWithForm", "1"));
  DWORD d = 0;
  ASSERT_TRUE(tqreg::ReadNumber(HKEY_LOCAL_MACHINE, tqreg::kNotesOptionsKey, "NotesComputeWithForm", d));
  EXPECT_EQ(d, 1u);
  ASSERT_TRUE(tqreg::WriteString(HKEY_LOCAL_MACHINE, tqreg::kNotesOptionsKey, "Bad", "yes"));
  LONG err = 0;
  // "yes" is present but holds no decimal number, which gives a different code from a missing
  // value.
  EXPECT_FALSE(tqreg::ReadNumber(HKEY_LOCAL_MACHINE, tqreg::kNotesOptionsKey, "Bad", d, &err));
  EXPECT_EQ(err, ERROR_INVALID_PARAMETER);
  // A binary of eight bytes: the first four count.
  ASSERT_TRUE(tqreg::WriteBinary(HKEY_LOCAL_MACHINE, tqreg::kNotesOptionsKey, "Bin", {9, 0, 0, 0, 1, 2, 3, 4}));
  // The bytes 09 00 00 00 read little-endian make 9; the trailing 1, 2, 3, 4 must not affect the
  // result.
  ASSERT_TRUE(tqreg::ReadNumber(HKEY_LOCAL_MACHINE, tqreg::kNotesOptionsKey, "Bin", d));
  EXPECT_EQ(d, 9u);
  ASSERT_TRUE(tqreg::WriteBinary(HKEY_LOCAL_MACHINE, tqreg::kNotesOptionsKey, "Short", {1, 2}));
  // Two bytes are fewer than the four a number needs, so the read fails instead of filling up the
  // rest.
  EXPECT_FALSE(tqreg::ReadNumber(HKEY_LOCAL_MACHINE, tqreg::kNotesOptionsKey, "Short", d));
  // A number is not a string.
  ASSERT_TRUE(tqreg::WriteNumber(HKEY_LOCAL_MACHINE, tqreg::kNotesOptionsKey, "Num", 3));
  std::string s;
  // ReadString does not convert: a REG_DWORD of 3 is refused, not returned as "3".
  EXPECT_FALSE(tqreg::ReadString(HKEY_LOCAL_MACHINE, tqreg::kNotesOptionsKey, "Num", s));
}

TEST_F(Convenience, BinaryMultiStringAndDeletes) {
  std::vector<unsigned char> placement(44, 0xAB);
  ASSERT_TRUE(tqreg::WriteBinary(HKEY_LOCAL_MACHINE, tqreg::kHostConsoleKey, "MainWindowPlacement", placement));
  std::vector<unsigned char> back;
  ASSERT_TRUE(tqreg::ReadBinary(HKEY_LOCAL_MACHINE, tqreg::kHostConsoleKey, "MainWindowPlacement", back));
  EXPECT_EQ(back, placement);
  // As a REG_MULTI_SZ this is a, bc and def, each with its zero, and one final zero: 2 + 3 + 4 + 1
  // = 10 bytes.
  ASSERT_TRUE(tqreg::WriteMultiString(HKEY_LOCAL_MACHINE, tqreg::kHostConsoleKey, "L", {"a", "bc", "def"}));
  std::vector<std::string> list;
  ASSERT_TRUE(tqreg::ReadMultiString(HKEY_LOCAL_MACHINE, tqreg::kHostConsoleKey, "L", list));
  EXPECT_EQ(list, (std::vector<std::string>{"a", "bc", "def"}));
  std::string first;
  // Reading the same list as a string stops at the first zero, which leaves "a".
  ASSERT_TRUE(tqreg::ReadString(HKEY_LOCAL_MACHINE, tqreg::kHostConsoleKey, "L", first));
  EXPECT_EQ(first, "a");
  ASSERT_TRUE(tqreg::WriteMultiString(HKEY_LOCAL_MACHINE, tqreg::kHostConsoleKey, "Empty", {}));
  // The vector still holds three strings from the read above, so it ends up empty only if the read
  // replaces its contents.
  ASSERT_TRUE(tqreg::ReadMultiString(HKEY_LOCAL_MACHINE, tqreg::kHostConsoleKey, "Empty", list));
  EXPECT_TRUE(list.empty());

  EXPECT_TRUE(tqreg::DeleteValue(HKEY_LOCAL_MACHINE, tqreg::kHostConsoleKey, "L"));
  LONG err = 0;
  EXPECT_FALSE(tqreg::DeleteValue(HKEY_LOCAL_MACHINE, tqreg::kHostConsoleKey, "L", &err));
  EXPECT_EQ(err, ERROR_FILE_NOT_FOUND);
  // L was written between these two; removing it leaves the others in the order they were first
  // written.
  EXPECT_EQ(tqreg::ValueNames(HKEY_LOCAL_MACHINE, tqreg::kHostConsoleKey),
            (std::vector<std::string>{"MainWindowPlacement", "Empty"}));
  ASSERT_TRUE(tqreg::CreateKey(HKEY_LOCAL_MACHINE, std::string(tqreg::kHostConsoleKey) + "\\Servers"));
  EXPECT_EQ(tqreg::SubKeys(HKEY_LOCAL_MACHINE, tqreg::kHostConsoleKey), (std::vector<std::string>{"Servers"}));
  // The key has the subkey Servers at this point, so this also shows that DeleteKey takes the
  // whole tree, where RegDeleteKey would refuse.
  EXPECT_TRUE(tqreg::DeleteKey(HKEY_LOCAL_MACHINE, tqreg::kHostConsoleKey));
  EXPECT_FALSE(tqreg::KeyExists(HKEY_LOCAL_MACHINE, tqreg::kHostConsoleKey));
  EXPECT_FALSE(tqreg::DeleteKey(HKEY_LOCAL_MACHINE, tqreg::kHostConsoleKey, &err));
  EXPECT_EQ(err, ERROR_FILE_NOT_FOUND);
  // Deleting HostConsole must leave its parent in place, although that parent was only created on
  // the way to it.
  EXPECT_TRUE(tqreg::KeyExists(HKEY_LOCAL_MACHINE, tqreg::kProductKey));
  // A root itself is not deleted.
  EXPECT_FALSE(tqreg::DeleteKey(HKEY_LOCAL_MACHINE, ""));
  // A missing key gives an empty list and no error, the same answer as a key without subkeys;
  // KeyExists tells the two apart.
  EXPECT_TRUE(tqreg::SubKeys(HKEY_LOCAL_MACHINE, "Software\\Missing").empty());
}

TEST_F(Convenience, RootAndTypeNames) {
  EXPECT_EQ(tqreg::RootFromName("HKLM"), HKEY_LOCAL_MACHINE);
  EXPECT_EQ(tqreg::RootFromName("hkey_local_machine"), HKEY_LOCAL_MACHINE);
  EXPECT_EQ(tqreg::RootFromName("HKCU"), HKEY_CURRENT_USER);
  EXPECT_EQ(tqreg::RootFromName("HKCR"), HKEY_CLASSES_ROOT);
  EXPECT_EQ(tqreg::RootFromName("HKU"), HKEY_USERS);
  EXPECT_EQ(tqreg::RootFromName("HKXX"), nullptr);
  EXPECT_STREQ(tqreg::RootName(HKEY_LOCAL_MACHINE), "HKEY_LOCAL_MACHINE");
  // Compared as a pointer, since a handle that is no root gives a null name and not an empty
  // string.
  EXPECT_EQ(tqreg::RootName(nullptr), nullptr);
  EXPECT_EQ(tqreg::TypeName(REG_MULTI_SZ), "REG_MULTI_SZ");
  EXPECT_EQ(tqreg::TypeFromName("reg_dword"), REG_DWORD);
  // The unknown marker cannot be 0, because 0 is REG_NONE, a valid type.
  EXPECT_EQ(tqreg::TypeFromName("REG_WHAT"), 0xFFFFFFFFu);
}
