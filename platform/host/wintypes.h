// The Win32 base types, handle types and general error codes that the
// platform layer's Win32-shaped calls (registry, event log, ...) use.
//
// Every platform header that offers Win32-shaped calls includes this one
// instead of declaring these names itself, so the names are declared once.
// The type aliases match the ones unixODBC's sqltypes.h declares (DWORD,
// WORD, BYTE, LPDWORD, LPCSTR, LPSTR), so both headers can be included in
// either order. BOOL is left alone: sqltypes.h defines it as a macro.
#pragma once
#include <cstdint>

using DWORD = std::uint32_t;
using LONG = std::int32_t;
using WORD = unsigned short;
using BYTE = unsigned char;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using LPCSTR = const char*;
using LPSTR = char*;
using HANDLE = void*;
using PSID = void*;
using REGSAM = DWORD;

// 100-nanosecond intervals since 1601-01-01 (UTC), split in two halves.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

// General error codes (the values of winerror.h).
inline constexpr LONG ERROR_SUCCESS = 0;
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;
inline constexpr LONG ERROR_PATH_NOT_FOUND = 3;
inline constexpr LONG ERROR_ACCESS_DENIED = 5;
inline constexpr LONG ERROR_INVALID_HANDLE = 6;
inline constexpr LONG ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr LONG ERROR_OUTOFMEMORY = 14;
inline constexpr LONG ERROR_WRITE_FAULT = 29;
inline constexpr LONG ERROR_READ_FAULT = 30;
inline constexpr LONG ERROR_INVALID_DATA = 13;
inline constexpr LONG ERROR_NOT_SUPPORTED = 50;
inline constexpr LONG ERROR_INVALID_PARAMETER = 87;
inline constexpr LONG ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr LONG ERROR_INVALID_NAME = 123;
inline constexpr LONG ERROR_BAD_PATHNAME = 161;
inline constexpr LONG ERROR_ALREADY_EXISTS = 183;
inline constexpr LONG ERROR_MORE_DATA = 234;
inline constexpr LONG ERROR_NO_MORE_ITEMS = 259;
inline constexpr LONG ERROR_BADDB = 1009;
inline constexpr LONG ERROR_BADKEY = 1010;
inline constexpr LONG ERROR_CANTOPEN = 1011;
inline constexpr LONG ERROR_CANTREAD = 1012;
inline constexpr LONG ERROR_CANTWRITE = 1013;
inline constexpr LONG ERROR_REGISTRY_IO_FAILED = 1016;
inline constexpr LONG ERROR_KEY_DELETED = 1018;
inline constexpr LONG ERROR_SERVICE_SPECIFIC_ERROR = 1066;
inline constexpr LONG ERROR_INVALID_COMPUTERNAME = 1210;
// No server answers (the RPC run time, and services asked for another computer).
inline constexpr LONG RPC_S_SERVER_UNAVAILABLE = 1722;

// The calling thread's last error code, as Win32's GetLastError and
// SetLastError keep it (thread-local; 0 at thread start). The platform's
// calls that answer a handle or a flag set it when they fail.
DWORD GetLastError();
void SetLastError(DWORD code);
