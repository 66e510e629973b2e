// Small wrappers over SQLGetInfo for the text, 16-bit and 32-bit answers.
#pragma once
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "drivers/odbc/odbcapi.h"

// Text answer read into a buffer of bufferSize bytes (terminator included).
inline SQLRETURN GetInfoText(SQLHDBC hdbc, SQLUSMALLINT type, std::size_t bufferSize, std::string& out) {
  std::vector<char> buffer(bufferSize, '\0');
  SQLSMALLINT length = 0;
  SQLRETURN rc = SQLGetInfo(hdbc, type, buffer.data(), static_cast<SQLSMALLINT>(bufferSize), &length);
  out = OdbcOk(rc) ? std::string(buffer.data()) : std::string();
  return rc;
}

inline SQLRETURN GetInfoU16(SQLHDBC hdbc, SQLUSMALLINT type, SQLUSMALLINT& out) {
  out = 0;
  return SQLGetInfo(hdbc, type, &out, sizeof out, nullptr);
}

inline SQLRETURN GetInfoU32(SQLHDBC hdbc, SQLUSMALLINT type, SQLUINTEGER& out) {
  out = 0;
  return SQLGetInfo(hdbc, type, &out, sizeof out, nullptr);
}

inline std::string UpperAscii(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

inline bool EqualsIgnoreCase(const std::string& a, const std::string& b) { return UpperAscii(a) == UpperAscii(b); }
