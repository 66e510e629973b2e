// Reversible protection of secrets kept in the registry and the catalog (the
// login passwords of the catalog and log stores, LoginPassword of SysLink).
//
// A protected text is "TQP1:" followed by base64 of a 12-byte nonce, the
// AES-256-GCM cipher text and its 16-byte tag. The key is one per
// installation: 32 random bytes kept as 64 hex digits in the key file
// ($TQ_PROTECT_KEY_FILE when set, otherwise TQ_HOME/protect.key, mode 0600),
// made by the first Protect. Every program of the installation that shares
// the key file (the design program and the engines) can make the text clear
// again; copying the key file to another machine shares it there.
//
// A protected text is 5 + 4*ceil((28 + n)/3) bytes for a clear text of n
// bytes: a password of up to 158 bytes fits the catalog's 254-byte buffer.
#pragma once
#include <string>
#include <string_view>

namespace tqprotect {

// The marker every protected text starts with.
inline constexpr std::string_view kMarker = "TQP1:";

// The protected, printable form of clear (also of an empty clear text: a
// caller that stores an empty password as the empty text tests for it).
// Throws std::runtime_error only when the key cannot be created or read.
std::string Protect(std::string_view clear);

// True when stored carries the marker.
bool IsProtected(std::string_view stored);

// Makes a stored text clear. An unmarked text is taken as clear text as it
// is (true). A marked text that is malformed, was made with another key, or
// whose key cannot be read gives false and a text in error that never holds
// the secret; clear is then emptied.
bool Unprotect(std::string_view stored, std::string& clear, std::string& error);

// The key file in force.
std::string KeyPath();

}  // namespace tqprotect
