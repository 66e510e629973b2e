// tqreg as a setup script or an administrator uses it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/protect/protect.h"
#include "platform/registry/registry.h"
#include "testsupport/tq_test_env.h"

namespace {

// Runs tqreg with a command line tail; standard error goes to out too.
tqtest::ToolResult Tqreg(const std::string& args, const std::string& input = "") {
  return tqtest::RunTool("tqreg", args, input);
}

// The key as the tool's command line spells it. The single quotes keep the spaces, the comma and
// the backslashes together as one argument. It has to name the same key as tqreg::kServerKey under
// HKEY_LOCAL_MACHINE, because the tests write through one spelling and read through the other.
const std::string kServer = "'HKLM\\Software\\Tormex Technology, Inc.\\Veltrane\\Server'";

// The tool runs as its own process, while the tqreg:: calls run inside the test. Both work on the
// same state home, so either side sees what the other stored.
class TqregTool : public ::testing::Test {
 protected:
  // Each test starts without a Software tree. Several tests assert that a key is absent or list
  // exact value names, and leftovers from an earlier test would break them. The result is ignored,
  // as there may be nothing to delete yet.
  void SetUp() override { RegDeleteTree(HKEY_LOCAL_MACHINE, "Software"); }
};

}  // namespace

// Writes with the tool and reads back with the library's typed readers, which checks the stored
// type and byte layout as well as the exit status.
TEST_F(TqregTool, AddWritesWhatTheEngineReads) {
  ASSERT_EQ(Tqreg("add " + kServer + " /v 'System Catalog Data Source' /d 'TQ Access'").status, 0);
  ASSERT_EQ(Tqreg("add " + kServer + " /v SchedulerPollinterval /t REG_DWORD /d 30").status, 0);
  // The type name is given in lower case and the number in hexadecimal. The number is parsed with
  // base 0, so the 0x prefix selects base 16 and 0x8 is stored as 8.
  ASSERT_EQ(Tqreg("add " + kServer + " /v 'Log ODBC Type' /t reg_dword /d 0x8").status, 0);
  std::string s;
  ASSERT_TRUE(tqreg::ReadString(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "System Catalog Data Source", s));
  EXPECT_EQ(s, "TQ Access");
  DWORD v = 0;
  ASSERT_TRUE(tqreg::ReadNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "SchedulerPollinterval", v));
  EXPECT_EQ(v, 30u);
  ASSERT_TRUE(tqreg::ReadNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "Log ODBC Type", v));
  EXPECT_EQ(v, 8u);
}

TEST_F(TqregTool, QueryListsValuesAndSubkeys) {
  ASSERT_TRUE(tqreg::WriteString(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "System Catalog Root", "root"));
  ASSERT_TRUE(tqreg::WriteNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "MaximumThreads", 20));
  ASSERT_TRUE(tqreg::CreateKey(HKEY_LOCAL_MACHINE, tqreg::kNotesOptionsKey));
  tqtest::ToolResult r = Tqreg("query " + kServer);
  ASSERT_EQ(r.status, 0) << r.out;
  // The command line said HKLM, but the heading carries the long root name, because ParseKey
  // rebuilds the printed name from the root handle.
  EXPECT_NE(r.out.find("HKEY_LOCAL_MACHINE\\Software\\Tormex Technology, Inc.\\Veltrane\\Server\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("    System Catalog Root    REG_SZ    root\n"), std::string::npos) << r.out;
  // query shows numbers in hexadecimal, so the 20 written above appears as 0x14.
  EXPECT_NE(r.out.find("    MaximumThreads    REG_DWORD    0x14\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Server\\NotesOptions\n"), std::string::npos) << r.out;
  // Value names match without regard to case. With /v the other values are filtered out, which the
  // missing System Catalog Root proves.
  r = Tqreg("query " + kServer + " /v maximumthreads");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find("System Catalog Root"), std::string::npos);
  // Two different failures: here the key exists but the value does not, and on the next line the
  // key itself is missing.
  EXPECT_NE(Tqreg("query " + kServer + " /v Missing").status, 0);
  EXPECT_NE(Tqreg("query 'HKLM\\Software\\Nowhere'").status, 0);
}

TEST_F(TqregTool, GetPrintsTheDataAlone) {
  ASSERT_TRUE(tqreg::WriteString(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "Log Path", "C:\\log.mdb"));
  ASSERT_TRUE(tqreg::WriteNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "MaximumThreads", 20));
  // The whole output is compared, and it includes standard error, so a stray message or a heading
  // would fail the test too.
  EXPECT_EQ(Tqreg("get " + kServer + " /v 'Log Path'").out, "C:\\log.mdb\n");
  // get prints a number in decimal, unlike query, which would show 0x14 for the same value.
  EXPECT_EQ(Tqreg("get " + kServer + " /v MaximumThreads").out, "20\n");
  EXPECT_NE(Tqreg("get " + kServer + " /v Nothing").status, 0);
}

TEST_F(TqregTool, ProtectedPasswordsAreStoredProtected) {
  // The password comes from standard input, never from the command line
  // where the process list shows it.
  EXPECT_NE(Tqreg("add " + kServer + " /v 'Log Password' /d 'pa ss' /protect").status, 0);
  // The refusal comes before any write, so not even the key may have been created.
  EXPECT_FALSE(tqreg::KeyExists(HKEY_LOCAL_MACHINE, tqreg::kServerKey));
  ASSERT_EQ(Tqreg("add " + kServer + " /v 'Log Password' /protect", "pa ss\n").status, 0);
  std::string stored;
  ASSERT_TRUE(tqreg::ReadString(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "Log Password", stored));
  // The raw stored text must be in protected form. Unprotect then has to give back the exact
  // password, its inner space included and without the newline that ended the input line.
  EXPECT_TRUE(tqprotect::IsProtected(stored));
  std::string clear, error;
  ASSERT_TRUE(tqprotect::Unprotect(stored, clear, error)) << error;
  EXPECT_EQ(clear, "pa ss");
  EXPECT_EQ(Tqreg("get " + kServer + " /v 'Log Password' /clear").out, "pa ss\n");
  // /protect applies to string types only, so the number type is refused even though a line is
  // waiting on standard input.
  EXPECT_NE(Tqreg("add " + kServer + " /v N /t REG_DWORD /protect", "1\n").status, 0);
  EXPECT_NE(Tqreg("add " + kServer + " /v Empty /protect", "").status, 0);  // nothing on standard input
}

TEST_F(TqregTool, BinaryAndMultiStringData) {
  // Hex digits are taken in pairs without separators: 0aff10 becomes the bytes 0a, ff and 10.
  ASSERT_EQ(Tqreg("add 'HKLM\\Software\\T' /v Bin /t REG_BINARY /d 0aff10").status, 0);
  // The tool receives a backslash followed by the digit 0, not a zero byte. That two-character
  // text is the default separator, so the list is "a" and "b c".
  ASSERT_EQ(Tqreg("add 'HKLM\\Software\\T' /v M /t REG_MULTI_SZ /d 'a\\0b c'").status, 0);
  ASSERT_EQ(Tqreg("add 'HKLM\\Software\\T' /v M2 /t REG_MULTI_SZ /s , /d x,y,z").status, 0);
  std::vector<unsigned char> bin;
  ASSERT_TRUE(tqreg::ReadBinary(HKEY_LOCAL_MACHINE, "Software\\T", "Bin", bin));
  EXPECT_EQ(bin, (std::vector<unsigned char>{0x0a, 0xff, 0x10}));
  std::vector<std::string> list;
  ASSERT_TRUE(tqreg::ReadMultiString(HKEY_LOCAL_MACHINE, "Software\\T", "M", list));
  EXPECT_EQ(list, (std::vector<std::string>{"a", "b c"}));
  ASSERT_TRUE(tqreg::ReadMultiString(HKEY_LOCAL_MACHINE, "Software\\T", "M2", list));
  EXPECT_EQ(list, (std::vector<std::string>{"x", "y", "z"}));
  // Data that does not fit the type is an error: x is no hex digit, and "many" on the next line is
  // no number.
  EXPECT_NE(Tqreg("add 'HKLM\\Software\\T' /v B /t REG_BINARY /d xyz").status, 0);
  EXPECT_NE(Tqreg("add 'HKLM\\Software\\T' /v D /t REG_DWORD /d many").status, 0);
}

TEST_F(TqregTool, DeleteValueAllValuesAndKey) {
  // The subkey is there to show that /va removes values only, while deleting the key takes the
  // whole tree below it.
  ASSERT_TRUE(tqreg::WriteString(HKEY_LOCAL_MACHINE, "Software\\T\\Sub", "a", "1"));
  ASSERT_TRUE(tqreg::WriteString(HKEY_LOCAL_MACHINE, "Software\\T", "a", "1"));
  ASSERT_TRUE(tqreg::WriteString(HKEY_LOCAL_MACHINE, "Software\\T", "b", "2"));
  ASSERT_EQ(Tqreg("delete 'HKLM\\Software\\T' /v a /f").status, 0);
  EXPECT_EQ(tqreg::ValueNames(HKEY_LOCAL_MACHINE, "Software\\T"), (std::vector<std::string>{"b"}));
  // The value went with the first delete, so repeating the command must fail rather than pass
  // quietly.
  EXPECT_NE(Tqreg("delete 'HKLM\\Software\\T' /v a").status, 0);
  ASSERT_EQ(Tqreg("delete 'HKLM\\Software\\T' /va").status, 0);
  EXPECT_TRUE(tqreg::ValueNames(HKEY_LOCAL_MACHINE, "Software\\T").empty());
  EXPECT_TRUE(tqreg::KeyExists(HKEY_LOCAL_MACHINE, "Software\\T\\Sub"));
  ASSERT_EQ(Tqreg("delete 'HKLM\\Software\\T' /f").status, 0);
  EXPECT_FALSE(tqreg::KeyExists(HKEY_LOCAL_MACHINE, "Software\\T"));
  EXPECT_NE(Tqreg("delete 'HKLM\\Software\\T'").status, 0);
}

TEST_F(TqregTool, ExportThenImportRestoresTheTree) {
  ASSERT_TRUE(tqreg::WriteString(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "System Catalog Root", "C:\\a \"quoted\" path"));
  // The top bit is set, so this number would not survive a path that squeezed it into a signed
  // 32-bit integer.
  ASSERT_TRUE(tqreg::WriteNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "SchedulerPollinterval", 0xDEADBEEF));
  // The empty name is the key's default value, which the exported text writes as @ instead of a
  // quoted name.
  ASSERT_TRUE(tqreg::WriteString(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "", "default"));
  std::vector<unsigned char> big(100);
  for (int i = 0; i < 100; ++i) big[i] = static_cast<unsigned char>(i);
  ASSERT_TRUE(tqreg::WriteBinary(HKEY_LOCAL_MACHINE, tqreg::kHostConsoleKey, "MainWindowPlacement", big));
  ASSERT_TRUE(tqreg::WriteMultiString(HKEY_LOCAL_MACHINE, tqreg::kHostConsoleKey, "Multi", {"x", "y"}));
  // Seven bytes without a closing zero must be accepted. The value sits directly under the root,
  // outside the Software tree that SetUp clears, so it is deleted again below.
  ASSERT_TRUE(RegSetValueEx(HKEY_LOCAL_MACHINE, "Odd", 0, REG_SZ, reinterpret_cast<const BYTE*>("no zero"), 7) ==
              ERROR_SUCCESS);
  ASSERT_TRUE(tqreg::CreateKey(HKEY_LOCAL_MACHINE, std::string(tqreg::kHostConsoleKey) + "\\Servers"));
  RegDeleteValue(HKEY_LOCAL_MACHINE, "Odd");
  ASSERT_TRUE(RegSetValueEx(nullptr, "x", 0, REG_SZ, nullptr, 0) == ERROR_INVALID_HANDLE);
  // A string stored without its terminator. The round trip must keep exactly two bytes, so the
  // export cannot simply treat it like an ordinary string.
  ASSERT_TRUE(tqreg::WriteValue(HKEY_LOCAL_MACHINE, tqreg::kHostConsoleKey, "NoZero", REG_SZ, {'a', 'b'}));

  std::string file = tqtest::HomePath("veltrane.reg");
  tqtest::ToolResult r = Tqreg("export 'HKLM\\Software\\Tormex Technology, Inc.' '" + file + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Searching backwards from position 0 can only match at the start, so this checks that the text
  // begins with the header.
  EXPECT_EQ(text.rfind("REGEDIT4\n\n", 0), 0u);
  EXPECT_NE(text.find("\"System Catalog Root\"=\"C:\\\\a \\\"quoted\\\" path\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"SchedulerPollinterval\"=dword:deadbeef\n"), std::string::npos) << text;
  EXPECT_NE(text.find("@=\"default\"\n"), std::string::npos) << text;

  // Everything is removed first, so whatever is read afterwards can only have come from the file.
  ASSERT_TRUE(tqreg::DeleteKey(HKEY_LOCAL_MACHINE, "Software"));
  r = Tqreg("import '" + file + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  std::string s;
  ASSERT_TRUE(tqreg::ReadString(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "System Catalog Root", s));
  EXPECT_EQ(s, "C:\\a \"quoted\" path");
  ASSERT_TRUE(tqreg::ReadString(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "", s));
  EXPECT_EQ(s, "default");
  DWORD v = 0;
  ASSERT_TRUE(tqreg::ReadNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "SchedulerPollinterval", v));
  EXPECT_EQ(v, 0xDEADBEEFu);
  std::vector<unsigned char> back;
  ASSERT_TRUE(tqreg::ReadBinary(HKEY_LOCAL_MACHINE, tqreg::kHostConsoleKey, "MainWindowPlacement", back));
  EXPECT_EQ(back, big);
  std::vector<std::string> list;
  ASSERT_TRUE(tqreg::ReadMultiString(HKEY_LOCAL_MACHINE, tqreg::kHostConsoleKey, "Multi", list));
  EXPECT_EQ(list, (std::vector<std::string>{"x", "y"}));
  DWORD type = 0;
  // ReadValue gives the type and raw bytes, so a zero added on the way would show up as a third
  // byte.
  ASSERT_TRUE(tqreg::ReadValue(HKEY_LOCAL_MACHINE, tqreg::kHostConsoleKey, "NoZero", type, back));
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(back, (std::vector<unsigned char>{'a', 'b'}));
  // The key Servers holds no values, yet it has to come back as well.
  EXPECT_TRUE(tqreg::KeyExists(HKEY_LOCAL_MACHINE, std::string(tqreg::kHostConsoleKey) + "\\Servers"));
}

TEST_F(TqregTool, ImportFromStandardInputWithDeletions) {
  ASSERT_TRUE(tqreg::WriteString(HKEY_LOCAL_MACHINE, "Software\\Old", "x", "1"));
  ASSERT_TRUE(tqreg::WriteString(HKEY_LOCAL_MACHINE, "Software\\Keep", "gone", "1"));
  // One text covers CRLF line ends, a comment line, a number, a string, a deleted key, the short
  // root name and a deleted value.
  std::string reg =
      "REGEDIT4\r\n\r\n"
      "; the engine's settings\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Tormex Technology, Inc.\\Veltrane\\Server]\r\n"
      "\"System Catalog Connection Type\"=dword:00000001\r\n"
      "\"System Catalog Data Source\"=\"TQ Access\"\r\n"
      "\r\n"
      "[-HKEY_LOCAL_MACHINE\\Software\\Old]\r\n"
      "[HKLM\\Software\\Keep]\r\n"
      "\"gone\"=-\r\n";
  tqtest::ToolResult r = Tqreg("import -", reg);
  ASSERT_EQ(r.status, 0) << r.out;
  DWORD v = 0;
  ASSERT_TRUE(tqreg::ReadNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "System Catalog Connection Type", v));
  EXPECT_EQ(v, 1u);
  EXPECT_FALSE(tqreg::KeyExists(HKEY_LOCAL_MACHINE, "Software\\Old"));
  EXPECT_TRUE(tqreg::ValueNames(HKEY_LOCAL_MACHINE, "Software\\Keep").empty());
  // Bad lines are reported with their number and fail the import.
  r = Tqreg("import -", "REGEDIT4\n[HKLM\\Software\\X]\nnoquote=1\n");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("line 3"), std::string::npos) << r.out;
  // A line the parser cannot read ends the tool with its error, not an abort,
  // and the lines before it are not applied.
  r = Tqreg("import -", "REGEDIT4\n[HKLM\\Software\\X]\n\"a\"=\"1\"\n@=hex(g):\n");
  // Exactly 1 is expected, the tool's own failure status, since a process ended by an abort would
  // also give a nonzero one. The g in the fourth line is not a hex digit.
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("line 4"), std::string::npos) << r.out;
  EXPECT_FALSE(tqreg::KeyExists(HKEY_LOCAL_MACHINE, "Software\\X"));
}

TEST_F(TqregTool, HomeOptionAndUsage) {
  std::string other = tqtest::HomePath("other-home");
  ASSERT_EQ(Tqreg("--home '" + other + "' add 'HKLM\\Software\\Elsewhere' /v a /d b").status, 0);
  // --home changes only the tool's process. The test still looks at its own home, where the key
  // must not appear.
  EXPECT_FALSE(tqreg::KeyExists(HKEY_LOCAL_MACHINE, "Software\\Elsewhere"));
  EXPECT_EQ(Tqreg("--home '" + other + "' get 'HKLM\\Software\\Elsewhere' /v a").out, "b\n");
  EXPECT_NE(Tqreg("").status, 0);
  EXPECT_EQ(Tqreg("--help").status, 0);
  EXPECT_NE(Tqreg("query 'HKXX\\Software'").status, 0);
  EXPECT_NE(Tqreg("frobnicate 'HKLM\\Software'").status, 0);
}
