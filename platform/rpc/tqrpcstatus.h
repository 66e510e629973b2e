// Status codes and constants of the RPC run time.
//
// The numbers are those that callers compare against (1722 when no server
// answers, 5 when the server refuses the caller), so a failure reads the same
// to every client whichever protocol sequence carried it.
#pragma once
#include "foundation/ctqutils/tqtypes.h"
#include "platform/host/wintypes.h"

using RPC_STATUS = TQLong;

inline constexpr RPC_STATUS RPC_S_OK = 0;
inline constexpr RPC_STATUS RPC_S_ACCESS_DENIED = 5;
inline constexpr RPC_STATUS RPC_S_OUT_OF_MEMORY = 14;
inline constexpr RPC_STATUS RPC_S_INVALID_ARG = 87;
inline constexpr RPC_STATUS RPC_S_INVALID_STRING_BINDING = 1700;
inline constexpr RPC_STATUS RPC_S_WRONG_KIND_OF_BINDING = 1701;
inline constexpr RPC_STATUS RPC_S_INVALID_BINDING = 1702;
inline constexpr RPC_STATUS RPC_S_PROTSEQ_NOT_SUPPORTED = 1703;
inline constexpr RPC_STATUS RPC_S_INVALID_RPC_PROTSEQ = 1704;
inline constexpr RPC_STATUS RPC_S_INVALID_STRING_UUID = 1705;
inline constexpr RPC_STATUS RPC_S_INVALID_ENDPOINT_FORMAT = 1706;
inline constexpr RPC_STATUS RPC_S_INVALID_NET_ADDR = 1707;
inline constexpr RPC_STATUS RPC_S_ALREADY_REGISTERED = 1711;
inline constexpr RPC_STATUS RPC_S_ALREADY_LISTENING = 1713;
inline constexpr RPC_STATUS RPC_S_NOT_LISTENING = 1715;
inline constexpr RPC_STATUS RPC_S_UNKNOWN_IF = 1717;
inline constexpr RPC_STATUS RPC_S_NO_BINDINGS = 1718;
inline constexpr RPC_STATUS RPC_S_NO_PROTSEQS = 1719;
inline constexpr RPC_STATUS RPC_S_CANT_CREATE_ENDPOINT = 1720;
inline constexpr RPC_STATUS RPC_S_OUT_OF_RESOURCES = 1721;
// RPC_S_SERVER_UNAVAILABLE (1722) comes from wintypes.h.
inline constexpr RPC_STATUS RPC_S_SERVER_TOO_BUSY = 1723;
inline constexpr RPC_STATUS RPC_S_CALL_FAILED = 1726;
inline constexpr RPC_STATUS RPC_S_PROTOCOL_ERROR = 1728;
inline constexpr RPC_STATUS RPC_S_UNKNOWN_AUTHN_SERVICE = 1747;
inline constexpr RPC_STATUS RPC_S_INVALID_AUTH_IDENTITY = 1749;
inline constexpr RPC_STATUS RPC_S_PROCNUM_OUT_OF_RANGE = 1745;
inline constexpr RPC_STATUS EPT_S_NOT_REGISTERED = 1753;
inline constexpr RPC_STATUS RPC_X_BAD_STUB_DATA = 1783;

// Authentication services and levels accepted by the registration calls.
// RPC_C_AUTHN_WINNT stands for the installation's own authentication: the
// peer's socket credentials locally, mutual TLS over the network.
inline constexpr unsigned RPC_C_AUTHN_NONE = 0;
inline constexpr unsigned RPC_C_AUTHN_WINNT = 10;
inline constexpr unsigned RPC_C_AUTHN_DEFAULT = 0xffffffffu;
inline constexpr unsigned RPC_C_AUTHN_LEVEL_DEFAULT = 0;
inline constexpr unsigned RPC_C_AUTHN_LEVEL_CONNECT = 2;
inline constexpr unsigned RPC_C_AUTHN_LEVEL_PKT_PRIVACY = 6;

inline constexpr unsigned RPC_C_PROTSEQ_MAX_REQS_DEFAULT = 10;
inline constexpr unsigned RPC_C_LISTEN_MAX_CALLS_DEFAULT = 1234;
