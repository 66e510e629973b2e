// The Win32-shaped registry calls as the system's callers make them.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "testsupport/tq_test_env.h"

namespace {

// Exercises the handle-based registry calls directly: creating, opening, reading, writing,
// enumerating and deleting, with the exact codes and sizes they return. Most tests create the key
// named here with full access, hold it in a Key that closes it, and then use that handle. The
// Software tree under HKEY_LOCAL_MACHINE is cleared before each test. The last tests share one
// store between threads, between forked processes, and between two values of TQ_HOME. Sizes passed
// by pointer go in as capacity and come out as length, so they are set again before they are
// reused.
const char* const kServer = "Software\\Tormex Technology, Inc.\\Veltrane\\Server";

// A handle closed at scope end.
struct Key {
  // Passed as &k.h to the opening calls. It stays null until one succeeds, and null means there is
  // nothing to close.
  HKEY h = nullptr;
  // Runs on an early return too, so a failing ASSERT in the middle of a test does not leave the
  // handle open.
  ~Key() {
    if (h) RegCloseKey(h);
  }
};

// Counts the terminating zero that c_str() guarantees, as Win32 writers are expected to. "abcdef"
// is therefore stored as 7 bytes, and an empty text as one zero byte, not as no data.
LONG SetString(HKEY k, const char* name, const std::string& text) {
  return RegSetValueEx(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
}

// Stores the number's bytes as they lie in memory; on a little-endian machine 20 becomes 14 00 00
// 00.
LONG SetDword(HKEY k, const char* name, DWORD v) {
  return RegSetValueEx(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
}

// Each test starts with an empty Veltrane tree.
class Registry : public ::testing::Test {
 protected:
  // Clears HKEY_LOCAL_MACHINE only. A test that writes under another root has to remove its own
  // keys.
  void SetUp() override { RegDeleteTree(HKEY_LOCAL_MACHINE, "Software"); }
};

}  // namespace

TEST_F(Registry, StoreIsOneFileUnderTqHome) {
  Key k;
  // A key is created first, so the file must exist by the time it is looked for.
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kServer, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                           &k.h, nullptr),
            ERROR_SUCCESS);
  EXPECT_TRUE(std::filesystem::exists(tqtest::HomePath("registry.db")));
  EXPECT_EQ(tqreg::StorePath(), tqtest::HomePath("registry.db"));
}

TEST_F(Registry, OpenMissingKeyIsFileNotFound) {
  // A value that is neither null nor a real handle, so the check below can tell that the failed
  // open wrote null over it.
  HKEY h = reinterpret_cast<HKEY>(0x1234);
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kServer, 0, KEY_ALL_ACCESS, &h), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(h, nullptr);
}

TEST_F(Registry, CreateMakesParentsAndTellsTheDisposition) {
  Key a, b;
  DWORD disp = 0;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kServer, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &a.h, &disp),
            ERROR_SUCCESS);
  EXPECT_EQ(disp, REG_CREATED_NEW_KEY);
  // The second call passes an empty class where the first passed null; neither makes a difference.
  // The key exists by now, so it is opened and the disposition says so.
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kServer, 0, "", 0, KEY_ALL_ACCESS, nullptr, &b.h, &disp),
            ERROR_SUCCESS);
  EXPECT_EQ(disp, REG_OPENED_EXISTING_KEY);
  Key parent;
  // This level was never created by name; it exists only because creating the deeper key made it.
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Tormex Technology, Inc.", 0, KEY_READ, &parent.h),
            ERROR_SUCCESS);
}

TEST_F(Registry, StringValueRoundTripsWithItsZero) {
  Key k;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kServer, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k.h, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(SetString(k.h, "System Catalog Root", "C:\\catalog"), ERROR_SUCCESS);
  // The catalog's way: a 1024-byte buffer whose first byte is cleared.
  char buf[1024];
  buf[0] = '\0';
  // size goes in as the buffer's capacity, 1024, and comes out as the number of data bytes.
  DWORD size = sizeof buf, type = 0;
  ASSERT_EQ(RegQueryValueEx(k.h, "System Catalog Root", nullptr, &type, reinterpret_cast<LPBYTE>(buf), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 11u);  // ten characters and the zero
  EXPECT_STREQ(buf, "C:\\catalog");
}

TEST_F(Registry, NamesIgnoreCaseAndKeepTheirCase) {
  Key k;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Tormex Technology, Inc.\\Veltrane\\HostConsole\\Servers", 0,
                           nullptr, 0, KEY_ALL_ACCESS, nullptr, &k.h, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(SetString(k.h, "EngineOne", ""), ERROR_SUCCESS);
  // Upper case finds the value written the line before and overwrites it. The name keeps the case
  // of its first writing, which the enumeration below reads back as "EngineOne".
  ASSERT_EQ(SetString(k.h, "ENGINEONE", ""), ERROR_SUCCESS);  // the same value
  // Starts at a wrong number, so a count that is never written cannot pass as 1.
  DWORD count = 99;
  ASSERT_EQ(RegQueryInfoKey(k.h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr,
                            nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(count, 1u);
  char name[256];
  // In: the buffer's 256 characters, room for the zero included. Out: 9, the length of "EngineOne"
  // without it.
  DWORD cch = sizeof name;
  ASSERT_EQ(RegEnumValue(k.h, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_STREQ(name, "EngineOne");
  EXPECT_EQ(cch, 9u);
  Key again;
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\tormex technology, inc.\\VELTRANE\\hostconsole\\servers", 0,
                         KEY_READ, &again.h),
            ERROR_SUCCESS);
}

TEST_F(Registry, DwordIsFourBytes) {
  Key k;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kServer, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k.h, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(SetDword(k.h, "SchedulerPollinterval", 20), ERROR_SUCCESS);
  DWORD v = 0, size = sizeof v, type = 0;
  ASSERT_EQ(RegQueryValueEx(k.h, "SchedulerPollinterval", nullptr, &type, reinterpret_cast<LPBYTE>(&v), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(v, 20u);
  // Read into a large buffer, the first four bytes are the number (the catalog's way).
  unsigned char buf[1024] = {};
  // The read above left size at 4, so it has to be set to the new buffer's capacity again.
  size = sizeof buf;
  ASSERT_EQ(RegQueryValueEx(k.h, "SchedulerPollinterval", nullptr, nullptr, buf, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 4u);
  // The lowest byte comes first, so 20 sits in buf[0] alone.
  EXPECT_EQ(buf[0], 20);
}

TEST_F(Registry, SmallBufferIsMoreDataWithTheSizeNeeded) {
  Key k;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kServer, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k.h, nullptr),
            ERROR_SUCCESS);
  std::string big(2000, 'x');
  ASSERT_EQ(SetString(k.h, "Big", big), ERROR_SUCCESS);
  char buf[1024];
  DWORD size = sizeof buf;
  // 2000 characters and the zero need 2001 bytes and the buffer has 1024. The call fails, but size
  // still receives the full 2001, so a caller can allocate and try again.
  EXPECT_EQ(RegQueryValueEx(k.h, "Big", nullptr, nullptr, reinterpret_cast<LPBYTE>(buf), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 2001u);
  // With no buffer the size alone comes back.
  size = 0;
  DWORD type = 0;
  // A null data pointer asks for the size and type only. That is a success even though size went
  // in as 0.
  EXPECT_EQ(RegQueryValueEx(k.h, "Big", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 2001u);
  EXPECT_EQ(type, REG_SZ);
  // A missing value.
  size = sizeof buf;
  EXPECT_EQ(RegQueryValueEx(k.h, "Nothing", nullptr, nullptr, reinterpret_cast<LPBYTE>(buf), &size),
            ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, StringWithoutZeroGetsOneWhenThereIsRoom) {
  Key k;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kServer, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k.h, nullptr),
            ERROR_SUCCESS);
  // A length of 3 leaves the literal's own zero out of the stored data.
  ASSERT_EQ(RegSetValueEx(k.h, "NoZero", 0, REG_SZ, reinterpret_cast<const BYTE*>("abc"), 3), ERROR_SUCCESS);
  char buf[8];
  // Filled with a visible letter, so a zero at buf[3] can only have been put there by the read.
  std::memset(buf, 'Z', sizeof buf);
  DWORD size = sizeof buf;
  ASSERT_EQ(RegQueryValueEx(k.h, "NoZero", nullptr, nullptr, reinterpret_cast<LPBYTE>(buf), &size), ERROR_SUCCESS);
  // The added zero is a courtesy to the reader and is not counted: three bytes were stored and
  // three are reported.
  EXPECT_EQ(size, 3u);
  EXPECT_STREQ(buf, "abc");
  // The empty string written with length 0 (the console's server entries).
  ASSERT_EQ(RegSetValueEx(k.h, "Empty", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 0), ERROR_SUCCESS);
  size = sizeof buf;
  buf[0] = 'Z';
  // Nothing is stored, yet there is room for the zero, so buf[0] changes from 'Z' to a zero and
  // the caller still gets a valid empty string.
  ASSERT_EQ(RegQueryValueEx(k.h, "Empty", nullptr, nullptr, reinterpret_cast<LPBYTE>(buf), &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(buf[0], '\0');
}

TEST_F(Registry, DefaultValueByNullOrEmptyName) {
  Key k;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kServer, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k.h, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(SetString(k.h, nullptr, "default"), ERROR_SUCCESS);
  char buf[32];
  DWORD size = sizeof buf;
  // Written under a null name and read under an empty one: both mean the same default value.
  ASSERT_EQ(RegQueryValueEx(k.h, "", nullptr, nullptr, reinterpret_cast<LPBYTE>(buf), &size), ERROR_SUCCESS);
  EXPECT_STREQ(buf, "default");
  EXPECT_EQ(RegDeleteValue(k.h, nullptr), ERROR_SUCCESS);
  // The delete through the null name already took the value, so the same value under its other
  // spelling is gone as well.
  EXPECT_EQ(RegDeleteValue(k.h, ""), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, OverwriteChangesTypeAndKeepsThePlace) {
  Key k;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kServer, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k.h, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(SetString(k.h, "A", "1"), ERROR_SUCCESS);
  ASSERT_EQ(SetString(k.h, "B", "2"), ERROR_SUCCESS);
  // Lower-case "a" replaces the value A: the type turns from string to number, while the name's
  // case and its place before B stay as they were.
  ASSERT_EQ(SetDword(k.h, "a", 7), ERROR_SUCCESS);
  char name[16];
  DWORD cch = sizeof name, type = 0, v = 0, size = sizeof v;
  ASSERT_EQ(RegEnumValue(k.h, 0, name, &cch, nullptr, &type, reinterpret_cast<LPBYTE>(&v), &size), ERROR_SUCCESS);
  EXPECT_STREQ(name, "A");
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(v, 7u);
  // The call before wrote the name's length into cch; left at 1, it would leave no room for "B"
  // and its zero.
  cch = sizeof name;
  ASSERT_EQ(RegEnumValue(k.h, 1, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_STREQ(name, "B");
  cch = sizeof name;
  // Index 2 is one past the last value, which is how an enumeration learns that it is done.
  EXPECT_EQ(RegEnumValue(k.h, 2, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
}

TEST_F(Registry, EnumValueWithDataAndSmallBuffers) {
  Key k;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kServer, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k.h, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(SetString(k.h, "LongValueName", "some data"), ERROR_SUCCESS);
  char name[4];
  DWORD cch = sizeof name;
  // The 13 characters of the name and a zero do not fit into 4, so the name alone is enough to
  // fail the call.
  EXPECT_EQ(RegEnumValue(k.h, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  char big[255];
  unsigned char data[4];
  cch = sizeof big;
  DWORD size = sizeof data;
  // Now the name fits and the data does not: "some data" with its zero needs 10 bytes and the
  // buffer has 4.
  EXPECT_EQ(RegEnumValue(k.h, 0, big, &cch, nullptr, nullptr, data, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 10u);
  unsigned char data2[255];
  // Both sizes are set again, since the call before used them for its answers.
  cch = sizeof big;
  size = sizeof data2;
  ASSERT_EQ(RegEnumValue(k.h, 0, big, &cch, nullptr, nullptr, data2, &size), ERROR_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(data2), "some data");
}

TEST_F(Registry, EnumKeysInNameOrderIgnoringCase) {
  Key k;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kServer, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k.h, nullptr),
            ERROR_SUCCESS);
  // Created out of order on purpose. Each handle closes at the end of its turn, and the subkeys
  // remain.
  for (const char* n : {"zeta", "Alpha", "beta", "NotesOptions"}) {
    Key sub;
    ASSERT_EQ(RegCreateKeyEx(k.h, n, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub.h, nullptr), ERROR_SUCCESS);
  }
  std::vector<std::string> names;
  char name[256];
  // The loop has no bound of its own: it ends at ERROR_NO_MORE_ITEMS, and any other failure leaves
  // the test through the ASSERT.
  for (DWORD i = 0;; ++i) {
    DWORD cch = sizeof name;
    FILETIME ft{};
    LONG rc = RegEnumKeyEx(k.h, i, name, &cch, nullptr, nullptr, nullptr, &ft);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, ERROR_SUCCESS);
    EXPECT_EQ(cch, std::strlen(name));
    // A FILETIME counts steps of 100 nanoseconds from 1601, so its low half overflows after about
    // seven minutes. Any present-day time has a high half that is not zero.
    EXPECT_NE(ft.dwHighDateTime, 0u);
    names.push_back(name);
  }
  // Plain byte order would put "NotesOptions" before "beta", because capitals sort before small
  // letters. Only a comparison that ignores case gives this list.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "NotesOptions", "zeta"}));
  char small[3];
  DWORD cch = sizeof small;
  // "Alpha" and its zero need six characters and there are three.
  EXPECT_EQ(RegEnumKeyEx(k.h, 0, small, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  // The older form takes the buffer size by value, so there is no length to reset and none comes
  // back.
  EXPECT_EQ(RegEnumKey(k.h, 1, name, sizeof name), ERROR_SUCCESS);
  EXPECT_STREQ(name, "beta");
}

TEST_F(Registry, AccessRightsOfTheHandleAreEnforced) {
  Key w;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kServer, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &w.h, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(SetDword(w.h, "MaximumThreads", 4), ERROR_SUCCESS);
  Key r;
  // KEY_READ is 0x20019, which contains 0x1 for reading values and 0x8 for listing subkeys, but
  // neither 0x2 for writing values nor 0x4 for creating subkeys.
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kServer, 0, KEY_READ, &r.h), ERROR_SUCCESS);
  // The full-access handle w is open on the same key, but rights belong to the handle a call is
  // made with, so r is still refused.
  EXPECT_EQ(SetDword(r.h, "MaximumThreads", 5), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValue(r.h, "MaximumThreads"), ERROR_ACCESS_DENIED);
  Key sub;
  EXPECT_EQ(RegCreateKeyEx(r.h, "Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub.h, nullptr), ERROR_ACCESS_DENIED);
  DWORD v = 0, size = sizeof v;
  EXPECT_EQ(RegQueryValueEx(r.h, "MaximumThreads", nullptr, nullptr, reinterpret_cast<LPBYTE>(&v), &size),
            ERROR_SUCCESS);
  // Still 4, so the refused write and the refused delete changed nothing.
  EXPECT_EQ(v, 4u);
  Key wo;
  // KEY_WRITE is 0x20006: it has 0x2 and 0x4 but not 0x1 or 0x8. This handle may write values and
  // create subkeys, but it can neither read a value nor list subkeys.
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kServer, 0, KEY_WRITE, &wo.h), ERROR_SUCCESS);
  size = sizeof v;
  EXPECT_EQ(RegQueryValueEx(wo.h, "MaximumThreads", nullptr, nullptr, reinterpret_cast<LPBYTE>(&v), &size),
            ERROR_ACCESS_DENIED);
  char name[32];
  DWORD cch = sizeof name;
  EXPECT_EQ(RegEnumKeyEx(wo.h, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED);
  EXPECT_EQ(SetDword(wo.h, "MaximumThreads", 6), ERROR_SUCCESS);
}

TEST_F(Registry, DeleteKeyRefusesSubkeysAndDeleteTreeDoesNot) {
  Key k;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\T\\A\\B", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k.h,
                           nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(SetString(k.h, "v", "x"), ERROR_SUCCESS);
  // A still contains B here. The same call succeeds further down, once B has been deleted.
  EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "Software\\T\\A"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "Software\\T\\Missing"), ERROR_FILE_NOT_FOUND);
  // The key is deleted although k still has it open; an open handle does not hold a deletion back.
  EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "Software\\T\\A\\B"), ERROR_SUCCESS);
  // The open handle now names a deleted key.
  EXPECT_EQ(SetString(k.h, "v", "y"), ERROR_KEY_DELETED);
  DWORD size = 0;
  // Asking only for a size is refused as well, so reads and writes both notice the deletion.
  EXPECT_EQ(RegQueryValueEx(k.h, "v", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "Software\\T\\A"), ERROR_SUCCESS);
  Key t;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\T\\X\\Y\\Z", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &t.h,
                           nullptr),
            ERROR_SUCCESS);
  // Removes T with X, Y and Z below it in one call, while t is open on the deepest of them.
  EXPECT_EQ(RegDeleteTree(HKEY_LOCAL_MACHINE, "Software\\T"), ERROR_SUCCESS);
  Key gone;
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\T", 0, KEY_READ, &gone.h), ERROR_FILE_NOT_FOUND);
  // A recreated key of the same name is a new key: the old handle stays deleted.
  Key again;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\T\\X\\Y\\Z", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                           &again.h, nullptr),
            ERROR_SUCCESS);
  // A handle belongs to the key it was opened on and not to the path. The path exists again, yet t
  // does not come back to life; only a fresh handle reaches the new key.
  EXPECT_EQ(SetString(t.h, "v", "y"), ERROR_KEY_DELETED);
  EXPECT_EQ(SetString(again.h, "v", "y"), ERROR_SUCCESS);
}

TEST_F(Registry, PredefinedKeysCannotBeDeleted) {
  // An empty subkey names the handle's own key, which here is the root.
  EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, ""), ERROR_ACCESS_DENIED);
  // Closing a predefined key reports success and has no effect, so the root can still be used on
  // the next lines.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  Key k;
  // A null subkey path opens the key that was passed in, here the root itself.
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, nullptr, 0, KEY_READ, &k.h), ERROR_SUCCESS);
}

TEST_F(Registry, BadHandlesAreRefused) {
  EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
  // A bare HKEY and not a Key, because the test closes it itself and a destructor would close it
  // once more.
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kServer, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
  // A closed handle is recognised as closed: a second close and a later write both answer
  // ERROR_INVALID_HANDLE.
  EXPECT_EQ(RegCloseKey(h), ERROR_INVALID_HANDLE);
  EXPECT_EQ(SetString(h, "x", "y"), ERROR_INVALID_HANDLE);
  HKEY out = nullptr;
  EXPECT_EQ(RegOpenKeyEx(nullptr, "x", 0, KEY_READ, &out), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, PathsSkipEmptyComponentsAndLimitNames) {
  Key a;
  // A leading, a doubled and a trailing backslash in one path. The empty names are dropped, so the
  // key is the one opened below as Software\P\Q.
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "\\Software\\\\P\\Q\\", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &a.h,
                           nullptr),
            ERROR_SUCCESS);
  Key b;
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\P\\Q", 0, KEY_READ, &b.h), ERROR_SUCCESS);
  Key c;
  // One byte over the limit of 255. The limit applies to the single name, not to the length of the
  // whole path.
  std::string longName = "Software\\" + std::string(256, 'n');
  EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, longName.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &c.h,
                           nullptr),
            ERROR_INVALID_PARAMETER);
  // Relative opens below an opened key.
  Key d;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software", 0, KEY_ALL_ACCESS, &d.h), ERROR_SUCCESS);
  Key e;
  // The path is taken relative to the open Software handle, so it does not start again at the
  // root.
  EXPECT_EQ(RegOpenKeyEx(d.h, "P\\Q", 0, KEY_READ, &e.h), ERROR_SUCCESS);
}

TEST_F(Registry, RootsAreSeparateTrees) {
  Key a;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\OnlyUser", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &a.h,
                           nullptr),
            ERROR_SUCCESS);
  Key b;
  // The same path exists under HKEY_CURRENT_USER only, so finding it here would mean that the two
  // roots share a tree.
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\OnlyUser", 0, KEY_READ, &b.h), ERROR_FILE_NOT_FOUND);
  // The fixture does not clear this root, so the key is removed here to keep later tests
  // independent of it.
  EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "Software\\OnlyUser"), ERROR_SUCCESS);
}

TEST_F(Registry, BinaryAndMultiStringValues) {
  Key k;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Tormex Technology, Inc.\\Veltrane\\HostConsole", 0, nullptr,
                           0, KEY_ALL_ACCESS, nullptr, &k.h, nullptr),
            ERROR_SUCCESS);
  unsigned char placement[44];
  // Gives 44 different bytes from 0 to 215, so swapped or shifted bytes would show. The very first
  // is 0, which also shows that binary data is not cut at a zero.
  for (int i = 0; i < 44; ++i) placement[i] = static_cast<unsigned char>(i * 5);
  ASSERT_EQ(RegSetValueEx(k.h, "MainWindowPlacement", 0, REG_BINARY, placement, 44), ERROR_SUCCESS);
  unsigned char back[44] = {};
  DWORD size = sizeof back, type = 0;
  ASSERT_EQ(RegQueryValueEx(k.h, "MainWindowPlacement", nullptr, &type, back, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(size, 44u);
  EXPECT_EQ(std::memcmp(placement, back, 44), 0);
  // The literal writes a zero after each string, and the compiler's own closing zero serves as the
  // list's final one: 4 + 4 + 1 = 9 bytes.
  const char multi[] = "one\0two\0";
  ASSERT_EQ(RegSetValueEx(k.h, "List", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi), sizeof multi),
            ERROR_SUCCESS);
  char buf[32];
  size = sizeof buf;
  ASSERT_EQ(RegQueryValueEx(k.h, "List", nullptr, &type, reinterpret_cast<LPBYTE>(buf), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_MULTI_SZ);
  // All nine bytes come back; a read that treated this as a plain string would have stopped after
  // "one".
  EXPECT_EQ(size, sizeof multi);
  EXPECT_EQ(std::memcmp(buf, multi, sizeof multi), 0);
}

TEST_F(Registry, QueryInfoKeyCountsAndSizes) {
  Key k;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kServer, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k.h, nullptr),
            ERROR_SUCCESS);
  Key s1, s2;
  ASSERT_EQ(RegCreateKeyEx(k.h, "NotesOptions", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &s1.h, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(RegCreateKeyEx(k.h, "Job", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &s2.h, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(SetString(k.h, "System Catalog Path", "abcdef"), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(k.h, "MaximumThreads", 3), ERROR_SUCCESS);
  DWORD subkeys = 0, maxSub = 0, values = 0, maxName = 0, maxData = 0;
  FILETIME ft{};
  // The two maximum lengths can come from different values: 19 is the name "System Catalog Path",
  // and 7 is its text "abcdef" with the zero, against 4 for the number. The longest subkey name is
  // "NotesOptions" with 12.
  ASSERT_EQ(RegQueryInfoKey(k.h, nullptr, nullptr, nullptr, &subkeys, &maxSub, nullptr, &values, &maxName, &maxData,
                            nullptr, &ft),
            ERROR_SUCCESS);
  EXPECT_EQ(subkeys, 2u);
  EXPECT_EQ(maxSub, 12u);
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(maxName, 19u);
  EXPECT_EQ(maxData, 7u);
  EXPECT_NE(ft.dwHighDateTime, 0u);
}

TEST_F(Registry, OldFormsOpenAndCreateWithFullAccess) {
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, kServer, &h), ERROR_SUCCESS);
  EXPECT_EQ(SetDword(h, "x", 1), ERROR_SUCCESS);
  EXPECT_EQ(RegFlushKey(h), ERROR_SUCCESS);
  // Closed by hand, because the next open overwrites h and the first handle would then be out of
  // reach.
  RegCloseKey(h);
  ASSERT_EQ(RegOpenKey(HKEY_LOCAL_MACHINE, kServer, &h), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValue(h, "x"), ERROR_SUCCESS);
  RegCloseKey(h);
}

TEST_F(Registry, ThreadsShareHandlesAndTheStore) {
  Key k;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kServer, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k.h, nullptr),
            ERROR_SUCCESS);
  std::vector<std::thread> threads;
  // The threads only count failures, and the main thread does the checking, since an ASSERT in a
  // thread would end that thread's function and not the test.
  std::atomic<int> failures{0};
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run;
    // everything else is shared by reference.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        std::string name = "t" + std::to_string(t) + "_" + std::to_string(i);
        // All eight threads write through the one shared handle, under names that do not overlap,
        // for example t3_7.
        if (SetDword(k.h, name.c_str(), static_cast<DWORD>(i)) != ERROR_SUCCESS) ++failures;
        HKEY own = nullptr;
        // Reads back through a handle of its own, so a value written on one handle must be visible
        // at once on another.
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kServer, 0, KEY_READ, &own) != ERROR_SUCCESS) {
          ++failures;
          continue;
        }
        // 99 lies outside the written range 0 to 24, so a read that reports success without
        // filling v is noticed.
        DWORD v = 99, size = sizeof v;
        if (RegQueryValueEx(own, name.c_str(), nullptr, nullptr, reinterpret_cast<LPBYTE>(&v), &size) !=
                ERROR_SUCCESS ||
            v != static_cast<DWORD>(i))
          ++failures;
        RegCloseKey(own);
      }
    });
  }
  // All threads must be finished before the counter is read and before k closes the handle they
  // use.
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKey(k.h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                            nullptr, nullptr),
            ERROR_SUCCESS);
  // 8 threads with 25 values each; a smaller number would mean that concurrent writes were lost.
  EXPECT_EQ(values, 200u);
}

TEST_F(Registry, ProcessesShareOneStore) {
  // Engines and the console run as separate processes on one state home.
  constexpr int kChildren = 6, kEach = 30;
  std::vector<pid_t> pids;
  for (int c = 0; c < kChildren; ++c) {
    // Each child makes its own calls on the store that the parent has already used through SetUp.
    pid_t pid = fork();
    if (pid == 0) {
      int bad = 0;
      for (int i = 0; i < kEach; ++i) {
        HKEY h = nullptr;
        // Only five different keys for thirty rounds, so the children keep creating or opening the
        // same keys at the same time.
        std::string path = std::string(kServer) + "\\Job" + std::to_string(i % 5);
        if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr) !=
            ERROR_SUCCESS) {
          ++bad;
          continue;
        }
        // The child's number is part of the name, so the children share keys but never overwrite
        // each other's values.
        std::string name = "c" + std::to_string(c) + "_" + std::to_string(i);
        if (SetDword(h, name.c_str(), static_cast<DWORD>(c * 1000 + i)) != ERROR_SUCCESS) ++bad;
        RegCloseKey(h);
      }
      // Leaves at once, without the exit handlers and the rest of the test run, which belong to
      // the parent. The exit status is the only result the child hands back.
      _exit(bad ? 1 : 0);
    }
    pids.push_back(pid);
  }
  // Every child is waited for before the totals are taken, and one that was killed by a signal
  // counts as a failure too.
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  int total = 0;
  for (int j = 0; j < 5; ++j) {
    std::string path = std::string(kServer) + "\\Job" + std::to_string(j);
    // Each Job key gets 6 values from each of the 6 children, 36 in all, and five such keys make
    // 180.
    total += static_cast<int>(tqreg::ValueNames(HKEY_LOCAL_MACHINE, path).size());
  }
  EXPECT_EQ(total, kChildren * kEach);
  DWORD v = 0;
  // Child 4 wrote round 28 into Job3, since 28 % 5 is 3, with the value 4 * 1000 + 28.
  EXPECT_TRUE(tqreg::ReadNumber(HKEY_LOCAL_MACHINE, std::string(kServer) + "\\Job3", "c4_28", v));
  EXPECT_EQ(v, 4028u);
}

TEST_F(Registry, PredefinedKeysFollowTqHome) {
  ASSERT_TRUE(tqreg::WriteString(HKEY_LOCAL_MACHINE, kServer, "Where", "first"));
  Key held;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kServer, 0, KEY_READ, &held.h), ERROR_SUCCESS);
  // A copy of the current home, kept so that the variable can be set back at the end.
  std::string old = tqtest::Home();
  std::string other = tqtest::HomePath("second-home");
  // From here on the predefined keys lead to a different store, in a directory below the first
  // home.
  setenv("TQ_HOME", other.c_str(), 1);
  std::string text;
  // The same root and path as in the write above, but the second store has no such value.
  EXPECT_FALSE(tqreg::ReadString(HKEY_LOCAL_MACHINE, kServer, "Where", text));
  // A handle opened before keeps its file.
  char buf[16];
  DWORD size = sizeof buf;
  EXPECT_EQ(RegQueryValueEx(held.h, "Where", nullptr, nullptr, reinterpret_cast<LPBYTE>(buf), &size), ERROR_SUCCESS);
  EXPECT_STREQ(buf, "first");
  // Set back for the tests that follow. The checks since the switch are all EXPECTs, so a failing
  // one does not skip this line.
  setenv("TQ_HOME", old.c_str(), 1);
  EXPECT_TRUE(tqreg::ReadString(HKEY_LOCAL_MACHINE, kServer, "Where", text));
  EXPECT_EQ(text, "first");
}
