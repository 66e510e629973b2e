// The registry: Win32-shaped calls over one SQLite file (TQ_HOME/registry.db),
// and a small C++ convenience layer on top.
//
// The calls behave as Win32's do for the uses the system makes of them:
// - Key and value names are compared without regard to ASCII case and keep
//   the case they were created with. A key path is a list of names separated
//   by backslashes; empty components (a leading, doubled or trailing
//   backslash) are skipped. A key name holds at most 255 bytes.
// - A NULL or empty value name is the key's default value.
// - A handle carries the access it was opened with: reading values needs
//   KEY_QUERY_VALUE, writing and deleting values KEY_SET_VALUE, creating
//   subkeys KEY_CREATE_SUB_KEY, enumerating subkeys KEY_ENUMERATE_SUB_KEYS;
//   a call without the right answers ERROR_ACCESS_DENIED.
// - RegQueryValueEx and RegEnumValue answer ERROR_MORE_DATA with the size
//   needed in *lpcbData when the caller's buffer is too small, and the size
//   alone when the data pointer is NULL. Data is stored and returned as the
//   writer gave it (a REG_SZ counts its terminating zero when the writer
//   counted it); when a string value lacks its zero and the buffer has room,
//   a zero is added after the data without being counted.
// - RegDeleteKey refuses a key that has subkeys (ERROR_ACCESS_DENIED), as
//   Windows NT does; RegDeleteTree removes a whole tree. A handle on a key
//   that was deleted answers ERROR_KEY_DELETED.
// - RegEnumKeyEx lists subkeys in case-insensitive name order, RegEnumValue
//   lists values in the order they were first written.
// - The predefined keys need no opening and closing; HKEY_CURRENT_USER is
//   one user's tree like the others (this system runs as one account).
//
// Every process sharing one TQ_HOME shares one registry: the file is opened
// in WAL mode with a busy timeout, every change runs in one transaction.
// The handles of one process may be used from several threads.
// Which file a predefined key reaches is decided at each call from TQ_HOME;
// a handle opened on it keeps its file.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/wintypes.h"

using HKEY = struct TQRegKey*;
using PHKEY = HKEY*;

// Predefined keys (the Win32 values).
inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000000u));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u));
inline HKEY const HKEY_USERS = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000003u));

// Access rights.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_EXECUTE = 0x20019;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_DWORD_LITTLE_ENDIAN = 4;
inline constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
inline constexpr DWORD REG_LINK = 6;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

// Options and dispositions of RegCreateKeyEx.
inline constexpr DWORD REG_OPTION_RESERVED = 0;
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_OPTION_VOLATILE = 1;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

LONG RegOpenKeyEx(HKEY hKey, const char* lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
// lpClass, dwOptions and lpSecurityAttributes are accepted and not kept.
LONG RegCreateKeyEx(HKEY hKey, const char* lpSubKey, DWORD Reserved, const char* lpClass, DWORD dwOptions,
                    REGSAM samDesired, void* lpSecurityAttributes, PHKEY phkResult, LPDWORD lpdwDisposition);
// The old forms: open or create with KEY_ALL_ACCESS.
LONG RegOpenKey(HKEY hKey, const char* lpSubKey, PHKEY phkResult);
LONG RegCreateKey(HKEY hKey, const char* lpSubKey, PHKEY phkResult);
LONG RegCloseKey(HKEY hKey);
LONG RegFlushKey(HKEY hKey);

LONG RegQueryValueEx(HKEY hKey, const char* lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                     LPDWORD lpcbData);
LONG RegSetValueEx(HKEY hKey, const char* lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                   DWORD cbData);
LONG RegDeleteValue(HKEY hKey, const char* lpValueName);

// Deletes the subkey lpSubKey of hKey (hKey itself when lpSubKey is empty),
// with its values; a key with subkeys is refused.
LONG RegDeleteKey(HKEY hKey, const char* lpSubKey);
// Deletes the subkey lpSubKey of hKey with everything below it; with an
// empty lpSubKey, everything below hKey (hKey itself stays).
LONG RegDeleteTree(HKEY hKey, const char* lpSubKey);

// lpcchName: in, the buffer's size in characters with the zero; out, the
// name's length without it. lpClass/lpcchClass give an empty class.
LONG RegEnumKeyEx(HKEY hKey, DWORD dwIndex, char* lpName, LPDWORD lpcchName, LPDWORD lpReserved, char* lpClass,
                  LPDWORD lpcchClass, FILETIME* lpftLastWriteTime);
LONG RegEnumKey(HKEY hKey, DWORD dwIndex, char* lpName, DWORD cchName);
LONG RegEnumValue(HKEY hKey, DWORD dwIndex, char* lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                  LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
// Counts and largest sizes of a key (names in characters without the zero,
// data in bytes); every out pointer may be NULL. The class is empty and the
// security descriptor size 0.
LONG RegQueryInfoKey(HKEY hKey, char* lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                     LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                     LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                     FILETIME* lpftLastWriteTime);

// The C++ convenience layer. path is a key path below root (see above); an
// empty value name is the default value. Every call opens and closes its
// own handle. error, when given, receives the Win32 code of the failure
// (ERROR_SUCCESS on success).
namespace tqreg {

// The registry keys the system shares (under HKEY_LOCAL_MACHINE).
inline constexpr const char* kProductKey = "Software\\Tormex Technology, Inc.\\Veltrane";
inline constexpr const char* kServerKey = "Software\\Tormex Technology, Inc.\\Veltrane\\Server";
inline constexpr const char* kRizorozoKey = "Software\\Tormex Technology, Inc.\\Veltrane\\Rizorozo";
inline constexpr const char* kHostConsoleKey = "Software\\Tormex Technology, Inc.\\Veltrane\\HostConsole";
inline constexpr const char* kNotesOptionsKey = "Software\\Tormex Technology, Inc.\\Veltrane\\Server\\NotesOptions";
inline constexpr const char* kPerformanceKey = "SYSTEM\\CurrentControlSet\\Services\\VeltraneEngine\\Performance";
inline constexpr const char* kPerflibKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Perflib";

// A string value (REG_SZ, REG_EXPAND_SZ, or REG_MULTI_SZ's first string),
// up to its first zero. False when the key or value is missing or the value
// is of another type.
bool ReadString(HKEY root, const std::string& path, const std::string& value, std::string& out,
                LONG* error = nullptr);
// A number: a REG_DWORD (or any non-string value of at least 4 bytes: its
// first 4 bytes, little-endian, as the system's readers take them), or a
// string value holding a decimal number. False when missing or not a number.
bool ReadNumber(HKEY root, const std::string& path, const std::string& value, DWORD& out, LONG* error = nullptr);
bool ReadNumber(HKEY root, const std::string& path, const std::string& value, int& out, LONG* error = nullptr);
bool ReadNumber(HKEY root, const std::string& path, const std::string& value, long& out, LONG* error = nullptr);
// The raw data and type of any value.
bool ReadValue(HKEY root, const std::string& path, const std::string& value, DWORD& type,
               std::vector<unsigned char>& data, LONG* error = nullptr);
bool ReadBinary(HKEY root, const std::string& path, const std::string& value, std::vector<unsigned char>& out,
                LONG* error = nullptr);
bool ReadMultiString(HKEY root, const std::string& path, const std::string& value, std::vector<std::string>& out,
                     LONG* error = nullptr);

// Writers create the key (and its parents) when missing. A string is
// written as REG_SZ with its terminating zero counted, a number as a 4-byte
// REG_DWORD, a list as REG_MULTI_SZ (each string and a final zero).
bool WriteString(HKEY root, const std::string& path, const std::string& value, const std::string& text,
                 LONG* error = nullptr);
bool WriteNumber(HKEY root, const std::string& path, const std::string& value, DWORD number, LONG* error = nullptr);
bool WriteBinary(HKEY root, const std::string& path, const std::string& value, const std::vector<unsigned char>& data,
                 LONG* error = nullptr);
bool WriteMultiString(HKEY root, const std::string& path, const std::string& value,
                      const std::vector<std::string>& list, LONG* error = nullptr);
bool WriteValue(HKEY root, const std::string& path, const std::string& value, DWORD type,
                const std::vector<unsigned char>& data, LONG* error = nullptr);

// True when the value existed and was deleted.
bool DeleteValue(HKEY root, const std::string& path, const std::string& value, LONG* error = nullptr);
// Deletes the key with everything below it; true when it existed.
bool DeleteKey(HKEY root, const std::string& path, LONG* error = nullptr);
bool KeyExists(HKEY root, const std::string& path);
bool CreateKey(HKEY root, const std::string& path, LONG* error = nullptr);
// Subkey names (in RegEnumKeyEx order) and value names (in RegEnumValue
// order) of a key; empty when the key is missing.
std::vector<std::string> SubKeys(HKEY root, const std::string& path);
std::vector<std::string> ValueNames(HKEY root, const std::string& path);

// Root names as tools write them: "HKEY_LOCAL_MACHINE" or "HKLM" (any case)
// and the three others; nullptr when the text names none.
HKEY RootFromName(const std::string& name);
const char* RootName(HKEY root);
// The type's name ("REG_SZ") and back (0xFFFFFFFF when unknown).
std::string TypeName(DWORD type);
DWORD TypeFromName(const std::string& name);
// The file the predefined keys reach now.
std::string StorePath();

// Makes every change this thread makes through the registry until Commit
// one transaction of the current store: all of them or, when the
// transaction ends without Commit, none. Other threads and processes wait
// for it. Not Active() when the store cannot be opened or a transaction of
// this thread is already open.
class Transaction {
 public:
  Transaction();
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  bool Active() const { return store_ != nullptr && !done_; }
  bool Commit();

 private:
  std::shared_ptr<void> store_;
  bool done_ = false;
};

}  // namespace tqreg
