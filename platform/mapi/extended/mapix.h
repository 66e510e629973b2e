// The extended messaging layer: base types, property types and tags, result
// codes, flags, the memory rules and the entry points. Text in LPSTR is UTF-8,
// LPWSTR is UTF-16 (char16_t). The interfaces are in mapixif.h.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tqmapix {

using ULONG = std::uint32_t;
using LONG = std::int32_t;
using HRESULT = std::int32_t;
using SCODE = std::int32_t;
using BOOL = std::int32_t;
using BYTE = std::uint8_t;
using DWORD = std::uint32_t;
using LPSTR = char*;
using LPWSTR = char16_t*;
using ULONG_PTR = std::uintptr_t;

// A 64-bit count in two halves. The struct is aligned to 4 bytes, not 8, so convert with
// FileTimeTicks and TicksFileTime instead of casting a pointer to a 64-bit integer.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2, Data3;
  std::uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
// Sixteen bytes like a GUID but with byte alignment, so it may sit at any address; casting its
// pointer to GUID* could give a misaligned one.
struct MAPIUID {
  BYTE ab[16];
};
// C++ gives a plain struct no equality of its own; QueryInterface and the Accepts methods compare
// interface ids through this.
bool operator==(const GUID& a, const GUID& b);

// Head of a block of variable length: ab runs on past its one declared byte. The length travels
// beside the pointer in a separate count, so sizeof(ENTRYID) is not the size of an entry id.
struct ENTRYID {
  BYTE abFlags[4];
  BYTE ab[1];
};
// The bytes may hold zeros and carry no terminator; cb alone tells where they end.
struct SBinary {
  ULONG cb;
  BYTE* lpb;
};
struct SBinaryArray {
  ULONG cValues;
  SBinary* lpbin;
};
using ENTRYLIST = SBinaryArray;
struct SLargeInteger {
  std::int64_t QuadPart;
};
// A fixed-point amount scaled by 10,000: 12.5 is held as 125000.
struct CURRENCY {
  std::int64_t int64;
};

// The one shape shared by the multi-valued members of PropValueUnion: a count and a pointer to
// that many elements. For strings and binaries the elements are themselves pointers or pointer
// holders, so copying the array does not copy the data.
template <class T>
struct SMVArray {
  ULONG cValues;
  T* lp;
};

// Nothing in the union tells which member is set; the type in the low half of ulPropTag does. Read
// a member only after checking that type, because a PT_ERROR value holds a code in err where the
// caller may have expected a pointer.
union PropValueUnion {
  std::int16_t i;
  LONG l;
  ULONG ul;
  float flt;
  double dbl;
  // Sixteen bits wide, unlike the 32-bit BOOL, so store a boolean through this member and not
  // through l.
  std::uint16_t b;
  CURRENCY cur;
  double at;
  FILETIME ft;
  LPSTR lpszA;
  LPWSTR lpszW;
  SBinary bin;
  GUID* lpguid;
  SLargeInteger li;
  SCODE err;
  LONG x;
  SMVArray<std::int16_t> MVi;
  SMVArray<LONG> MVl;
  SMVArray<float> MVflt;
  SMVArray<double> MVdbl;
  SMVArray<CURRENCY> MVcur;
  SMVArray<double> MVat;
  SMVArray<FILETIME> MVft;
  SMVArray<SBinary> MVbin;
  SMVArray<LPSTR> MVszA;
  SMVArray<LPWSTR> MVszW;
  SMVArray<GUID> MVguid;
  SMVArray<SLargeInteger> MVli;
};

// The tag and the pad fill the first 8 bytes, so Value begins at offset 8, where its 64-bit
// members are aligned.
struct SPropValue {
  ULONG ulPropTag;
  ULONG dwAlignPad;
  PropValueUnion Value;
};

// Declares one tag but is allocated for cValues of them. CbNewSPropTagArray gives the size: 3 tags
// take 4 * (1 + 3) = 16 bytes, and 0 tags still take 8, the size of the declared struct.
struct SPropTagArray {
  ULONG cValues;
  ULONG aulPropTag[1];
};
// Size of an SPropTagArray of n tags.
constexpr std::size_t CbNewSPropTagArray(ULONG n) { return sizeof(ULONG) * (1 + (n ? n : 1)); }

// A tag array of a fixed size written in code: SizedSPropTagArray<3> t = {3, {...}}.
template <ULONG N>
struct SizedSPropTagArray {
  // Must come first and be followed directly by the tags, as in SPropTagArray, or get() would hand
  // out a wrong layout. It is written by hand and not checked against N: a smaller count passes a
  // shorter list, a larger one makes readers run past the array.
  ULONG cValues;
  ULONG aulPropTag[N];
  // Returns a view of this object, not a copy, so the pointer is valid only while the array itself
  // lives.
  const SPropTagArray* get() const { return reinterpret_cast<const SPropTagArray*>(this); }
};

// One property that failed inside a call that otherwise went through; ulIndex is its position in
// the array the caller passed.
struct SPropProblem {
  ULONG ulIndex;
  ULONG ulPropTag;
  SCODE scode;
};
// A variable-length array like SPropTagArray: cProblem entries follow, though one is declared.
struct SPropProblemArray {
  ULONG cProblem;
  SPropProblem aProblem[1];
};

// lpProps points to cValues values held outside the row, so copying an SRow makes two rows that
// share the same values.
struct SRow {
  ULONG ulAdrEntryPad;
  ULONG cValues;
  SPropValue* lpProps;
};
// The rows follow the count in the same block, while the values of each row are a separate
// allocation. FreeProws deals with both; MAPIFreeBuffer on the set would leave the rows' values
// behind.
struct SRowSet {
  ULONG cRows;
  SRow aRow[1];
};
using ADRENTRY = SRow;
using ADRLIST = SRowSet;
// Starts from the offset of aRow because padding may follow cRows. With 8-byte pointers aRow
// starts at 8 and a row takes 16, so 2 rows need 40 bytes; 0 rows are given room for one, 24
// bytes.
constexpr std::size_t CbNewSRowSet(ULONG n) { return offsetof(SRowSet, aRow) + sizeof(SRow) * (n ? n : 1); }

struct SSortOrder {
  ULONG ulPropTag;
  ULONG ulOrder;
};
// The order of aSort is the order of precedence: a later key decides only between rows that are
// equal under the earlier ones.
struct SSortOrderSet {
  ULONG cSorts;
  ULONG cCategories;
  ULONG cExpanded;
  SSortOrder aSort[1];
};
// The same scheme as SizedSPropTagArray: the three counts and the array must keep the layout of
// SSortOrderSet, and cSorts must not exceed N.
template <ULONG N>
struct SizedSSortOrderSet {
  ULONG cSorts, cCategories, cExpanded;
  SSortOrder aSort[N];
  const SSortOrderSet* get() const { return reinterpret_cast<const SSortOrderSet*>(this); }
};
inline constexpr ULONG TABLE_SORT_ASCEND = 0;
inline constexpr ULONG TABLE_SORT_DESCEND = 1;

// Declared ahead because the AND, OR and NOT nodes point to restrictions, while SRestriction holds
// those nodes by value and so needs them complete.
struct SRestriction;
// Serves OR as well. lpRes is one contiguous array of cRes restrictions, not an array of pointers.
struct SAndRestriction {
  ULONG cRes;
  SRestriction* lpRes;
};
struct SNotRestriction {
  ULONG ulReserved;
  SRestriction* lpRes;
};
// The tag stands twice, here and inside lpProp: ulPropTag names the property to test, and lpProp
// carries the value to test it against.
struct SPropertyRestriction {
  ULONG relop;
  ULONG ulPropTag;
  SPropValue* lpProp;
};
struct SExistRestriction {
  ULONG ulReserved1;
  ULONG ulPropTag;
  ULONG ulReserved2;
};
// A node of the restriction tree; rt selects the member of res. The union has members just for
// AND, OR, NOT, property and exist nodes, so the other RES_ kinds have no data here to fill in.
struct SRestriction {
  ULONG rt;
  union {
    SAndRestriction resAnd;
    SAndRestriction resOr;
    SNotRestriction resNot;
    SPropertyRestriction resProperty;
    SExistRestriction resExist;
  } res;
};
inline constexpr ULONG RES_AND = 0, RES_OR = 1, RES_NOT = 2, RES_CONTENT = 3, RES_PROPERTY = 4,
                       RES_COMPAREPROPS = 5, RES_BITMASK = 6, RES_SIZE = 7, RES_EXIST = 8,
                       RES_SUBRESTRICTION = 9, RES_COMMENT = 10;
inline constexpr ULONG RELOP_LT = 0, RELOP_LE = 1, RELOP_GT = 2, RELOP_GE = 3, RELOP_EQ = 4,
                       RELOP_NE = 5, RELOP_RE = 6;

inline constexpr ULONG MNID_ID = 0, MNID_STRING = 1;
// ulKind selects the member of Kind: lID for MNID_ID, lpwstrName for MNID_STRING. A name is unique
// only together with its property set, so compare lpguid's GUID as well.
struct MAPINAMEID {
  GUID* lpguid;
  ULONG ulKind;
  union {
    LONG lID;
    LPWSTR lpwstrName;
  } Kind;
};

struct MAPIERROR {
  ULONG ulVersion;
  LPSTR lpszError;
  LPSTR lpszComponent;
  ULONG ulLowLevelError;
  ULONG ulContext;
};

struct MAPIINIT_0 {
  ULONG ulVersion;
  ULONG ulFlags;
};

// Property types and tags.
inline constexpr ULONG PT_UNSPECIFIED = 0x0000, PT_NULL = 0x0001, PT_I2 = 0x0002, PT_LONG = 0x0003,
                       PT_R4 = 0x0004, PT_DOUBLE = 0x0005, PT_CURRENCY = 0x0006, PT_APPTIME = 0x0007,
                       PT_ERROR = 0x000A, PT_BOOLEAN = 0x000B, PT_OBJECT = 0x000D, PT_I8 = 0x0014,
                       PT_STRING8 = 0x001E, PT_UNICODE = 0x001F, PT_SYSTIME = 0x0040,
                       PT_CLSID = 0x0048, PT_BINARY = 0x0102, MV_FLAG = 0x1000;
// Puts the id in the high half and the type in the low half: type 0x001E with id 0x3001 gives
// 0x3001001E, PR_DISPLAY_NAME. The type must fit in 16 bits, or it would spill into the id.
constexpr ULONG PROP_TAG(ULONG type, ULONG id) { return id << 16 | type; }
// Keeps MV_FLAG: a multi-valued string gives 0x101E, which is not equal to PT_STRING8. Mask the
// flag off to get the base type.
constexpr ULONG PROP_TYPE(ULONG tag) { return tag & 0xFFFF; }
constexpr ULONG PROP_ID(ULONG tag) { return tag >> 16; }
// Asks for the same property in another form: PR_SUBJECT, 0x0037001E, with PT_UNICODE becomes
// 0x0037001F.
constexpr ULONG CHANGE_PROP_TYPE(ULONG tag, ULONG type) { return (tag & 0xFFFF0000u) | type; }
inline constexpr ULONG PR_NULL = 0x00000001;

inline constexpr ULONG PR_ENTRYID = 0x0FFF0102, PR_PARENT_ENTRYID = 0x0E090102, PR_STORE_ENTRYID = 0x0FFB0102,
                       PR_INSTANCE_KEY = 0x0FF60102, PR_RECORD_KEY = 0x0FF90102, PR_OBJECT_TYPE = 0x0FFE0003,
                       PR_DISPLAY_NAME = 0x3001001E, PR_COMMENT = 0x3004001E;
// The text tags are declared with PT_STRING8, so they stand for UTF-8 text; use CHANGE_PROP_TYPE
// with PT_UNICODE where UTF-16 is wanted.
inline constexpr ULONG PR_MESSAGE_CLASS = 0x001A001E, PR_SUBJECT = 0x0037001E, PR_BODY = 0x1000001E,
                       PR_RTF_COMPRESSED = 0x10090102, PR_RTF_IN_SYNC = 0x0E1F000B,
                       PR_RTF_SYNC_BODY_CRC = 0x10060003, PR_RTF_SYNC_BODY_COUNT = 0x10070003,
                       PR_RTF_SYNC_BODY_TAG = 0x1008001E, PR_RTF_SYNC_PREFIX_COUNT = 0x10100003,
                       PR_RTF_SYNC_TRAILING_COUNT = 0x10110003, PR_CONVERSATION_TOPIC = 0x0070001E,
                       PR_CONVERSATION_INDEX = 0x00710102, PR_MESSAGE_FLAGS = 0x0E070003,
                       PR_IMPORTANCE = 0x00170003, PR_PRIORITY = 0x00260003, PR_SENSITIVITY = 0x00360003,
                       PR_HASATTACH = 0x0E1B000B, PR_MESSAGE_SIZE = 0x0E080003,
                       PR_CREATION_TIME = 0x30070040, PR_LAST_MODIFICATION_TIME = 0x30080040;
inline constexpr ULONG PR_SENDER_NAME = 0x0C1A001E, PR_SENDER_EMAIL_ADDRESS = 0x0C1F001E,
                       PR_SENT_REPRESENTING_NAME = 0x0042001E, PR_DELIVER_TIME = 0x00100040,
                       PR_CLIENT_SUBMIT_TIME = 0x00390040, PR_MESSAGE_DELIVERY_TIME = 0x0E060040,
                       PR_DISPLAY_TO = 0x0E04001E, PR_DISPLAY_CC = 0x0E03001E, PR_DISPLAY_BCC = 0x0E02001E,
                       PR_INTERNET_MESSAGE_ID = 0x1035001E;
inline constexpr ULONG PR_RECIPIENT_TYPE = 0x0C150003, PR_ROWID = 0x30000003, PR_EMAIL_ADDRESS = 0x3003001E,
                       PR_ADDRTYPE = 0x3002001E, PR_DISPLAY_TYPE = 0x39000003, PR_SMTP_ADDRESS = 0x39FE001E;
inline constexpr ULONG MAPI_ORIG = 0, MAPI_TO = 1, MAPI_CC = 2, MAPI_BCC = 3;
inline constexpr ULONG PR_FOLDER_TYPE = 0x36010003, PR_SUBFOLDERS = 0x360A000B, PR_CONTENT_COUNT = 0x36020003,
                       PR_ASSOC_CONTENT_COUNT = 0x36170003, PR_CONTAINER_CLASS = 0x3613001E,
                       PR_DEPTH = 0x30050003;
inline constexpr ULONG PR_DEFAULT_STORE = 0x3400000B, PR_MDB_PROVIDER = 0x34140102,
                       PR_RESOURCE_FLAGS = 0x30090003, PR_DEFAULT_PROFILE = 0x3D04000B;
inline constexpr ULONG PR_IPM_SUBTREE_ENTRYID = 0x35E00102, PR_IPM_OUTBOX_ENTRYID = 0x35E20102,
                       PR_IPM_WASTEBASKET_ENTRYID = 0x35E30102, PR_IPM_SENTMAIL_ENTRYID = 0x35E40102,
                       PR_VIEWS_ENTRYID = 0x35E50102, PR_COMMON_VIEWS_ENTRYID = 0x35E60102,
                       PR_FINDER_ENTRYID = 0x35E70102, PR_IPM_PUBLIC_FOLDERS_ENTRYID = 0x66310102,
                       PR_NON_IPM_SUBTREE_ENTRYID = 0x66200102, PR_IPM_FAVORITES_ENTRYID = 0x66300102;
// PR_ATTACH_DATA_BIN and PR_ATTACH_DATA_OBJ share the id 0x3701 and differ in type alone. Code
// that looks properties up by id finds the same entry for both and has to check the type.
inline constexpr ULONG PR_ATTACH_NUM = 0x0E210003, PR_ATTACH_METHOD = 0x37050003,
                       PR_ATTACH_FILENAME = 0x3704001E, PR_ATTACH_LONG_FILENAME = 0x3707001E,
                       PR_ATTACH_DATA_BIN = 0x37010102, PR_ATTACH_DATA_OBJ = 0x3701000D,
                       PR_ATTACH_SIZE = 0x0E200003, PR_RENDERING_POSITION = 0x370B0003,
                       PR_ATTACH_MIME_TAG = 0x370E001E;
inline constexpr ULONG NO_ATTACHMENT = 0, ATTACH_BY_VALUE = 1, ATTACH_EMBEDDED_MSG = 5, ATTACH_OLE = 6;
inline constexpr ULONG PR_AB_PROVIDER_ID = 0x36150102, PR_EMS_AB_HOME_MTA = 0x8007001E,
                       PR_AB_CONTAINER_FLAGS = 0xFFFD0003, PR_FORM_MESSAGE_CLASS = 0x6800001E;
inline constexpr ULONG DT_MAILUSER = 0, DT_GLOBAL = 0x00020000, DT_NOT_SPECIFIC = 0x00050000,
                       DT_FOLDER = 0x01000000;

// Object types.
inline constexpr ULONG MAPI_STORE = 1, MAPI_ADDRBOOK = 2, MAPI_FOLDER = 3, MAPI_ABCONT = 4, MAPI_MESSAGE = 5,
                       MAPI_MAILUSER = 6, MAPI_ATTACH = 7;
inline constexpr ULONG FOLDER_ROOT = 0, FOLDER_GENERIC = 1, FOLDER_SEARCH = 2;
// Bits, not alternatives: a message that is both read and unsent has the flags 9.
inline constexpr ULONG MSGFLAG_READ = 1, MSGFLAG_UNSENT = 8;

// Flags.
inline constexpr ULONG MAPI_MULTITHREAD_NOTIFICATIONS = 1, MAPI_NT_SERVICE = 0x10000;
// Flag values are reused from one group to the next: 0x20 is MAPI_EXTENDED at logon, MDB_TEMPORARY
// for a store and MAPIFORM_EXACTMATCH for forms. A flag passed to the wrong call compiles and
// takes on another meaning.
inline constexpr ULONG MAPI_LOGON_UI = 1, MAPI_NEW_SESSION = 2, MAPI_ALLOW_OTHERS = 8,
                       MAPI_EXPLICIT_PROFILE = 0x10, MAPI_EXTENDED = 0x20, MAPI_USE_DEFAULT = 0x40,
                       MAPI_NO_MAIL = 0x8000, MAPI_PASSWORD_UI = 0x20000;
inline constexpr ULONG MDB_NO_DIALOG = 1, MDB_WRITE = 4, MDB_TEMPORARY = 0x20, MDB_NO_MAIL = 0x80;
inline constexpr ULONG MAPI_MODIFY = 1, MAPI_CREATE = 2, MAPI_DEFERRED_ERRORS = 8, MAPI_BEST_ACCESS = 0x10,
                       MAPI_ASSOCIATED = 0x40, AB_NO_DIALOG = 1;
inline constexpr ULONG CONVENIENT_DEPTH = 1, TBL_BATCH = 2;
inline constexpr ULONG OPEN_IF_EXISTS = 1, DEL_MESSAGES = 8, DEL_FOLDERS = 4;
inline constexpr ULONG KEEP_OPEN_READONLY = 1, KEEP_OPEN_READWRITE = 2, FORCE_SAVE = 4;
inline constexpr ULONG MODRECIP_REMOVE = 1, MODRECIP_ADD = 2, MODRECIP_MODIFY = 4;
inline constexpr ULONG LOGOFF_NO_WAIT = 1, LOGOFF_ORDERLY = 2;
inline constexpr ULONG OPENSTORE_USE_ADMIN_PRIVILEGE = 1, OPENSTORE_HOME_LOGON = 2, OPENSTORE_TAKE_OWNERSHIP = 8;
inline constexpr ULONG MAPIFORM_EXACTMATCH = 0x20;
// These are distinct values, not bits to combine. The form manager's OpenFormContainer accepts
// HFRMREG_FOLDER and answers MAPI_E_NO_SUPPORT for the others, HFRMREG_DEFAULT included.
inline constexpr ULONG HFRMREG_DEFAULT = 0, HFRMREG_LOCAL = 1, HFRMREG_PERSONAL = 2, HFRMREG_FOLDER = 3,
                       HFRMREG_ENTERPRISE = 4;
inline constexpr ULONG BOOKMARK_BEGINNING = 0, BOOKMARK_CURRENT = 1, BOOKMARK_END = 2;
inline constexpr ULONG STGM_READ = 0, STGM_WRITE = 1, STGM_READWRITE = 2, STGM_SHARE_EXCLUSIVE = 0x10,
                       STGM_CREATE = 0x1000;
inline constexpr ULONG STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2;
inline constexpr ULONG STGC_DEFAULT = 0, STGC_OVERWRITE = 1, STATFLAG_NONAME = 1;

// Result codes.
constexpr HRESULT Code(std::uint32_t bits) { return static_cast<HRESULT>(bits); }
inline constexpr HRESULT S_OK = 0, S_FALSE = 1;
// The two MAPI_W_ codes have the top bit clear and so are positive; the E_ codes have it set and
// turn negative as a 32-bit signed HRESULT.
inline constexpr HRESULT MAPI_W_ERRORS_RETURNED = Code(0x00040380), MAPI_W_PARTIAL_COMPLETION = Code(0x00040680),
                         E_NOTIMPL = Code(0x80004001), E_NOINTERFACE = Code(0x80004002), E_ABORT = Code(0x80004004),
                         E_FAIL = Code(0x80004005), E_UNEXPECTED = Code(0x8000FFFF),
                         STG_E_INVALIDFUNCTION = Code(0x80030001), STG_E_ACCESSDENIED = Code(0x80030005),
                         E_ACCESSDENIED = Code(0x80070005), E_OUTOFMEMORY = Code(0x8007000E),
                         E_INVALIDARG = Code(0x80070057), MAPI_E_NO_SUPPORT = Code(0x80040102),
                         MAPI_E_INVALID_ENTRYID = Code(0x80040107), MAPI_E_INVALID_OBJECT = Code(0x80040108),
                         MAPI_E_NOT_ENOUGH_DISK = Code(0x8004010D), MAPI_E_NOT_FOUND = Code(0x8004010F),
                         MAPI_E_LOGON_FAILED = Code(0x80040111), MAPI_E_USER_CANCEL = Code(0x80040113),
                         MAPI_E_TOO_COMPLEX = Code(0x80040117), MAPI_E_COMPUTED = Code(0x8004011A),
                         MAPI_E_CORRUPT_DATA = Code(0x8004011B), MAPI_E_INVALID_TYPE = Code(0x80040302),
                         MAPI_E_TOO_BIG = Code(0x80040305), MAPI_E_TABLE_TOO_BIG = Code(0x80040403),
                         MAPI_E_COLLISION = Code(0x80040604), MAPI_E_NOT_INITIALIZED = Code(0x80040605),
                         MAPI_E_HAS_FOLDERS = Code(0x80040609), MAPI_E_HAS_MESSAGES = Code(0x8004060A),
                         MAPI_E_AMBIGUOUS_RECIP = Code(0x80040700);
// Tests the sign alone, so S_FALSE and the MAPI_W_ warnings do not count as failures. A caller
// that must notice partial results has to compare with S_OK or with the warning itself.
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }

// Published interface ids, and the layer's own for the rest.
extern const IID IID_IUnknown, IID_IStream, IID_IStreamDocfile, IID_IMAPIProp, IID_IMAPIContainer,
    IID_IMAPIFolder, IID_IMessage, IID_IAttachment, IID_IMsgStore, IID_IMAPITable, IID_IMAPISession,
    IID_IAddrBook, IID_IABContainer, IID_IMailUser, IID_IProfAdmin, IID_IExchangeManageStore,
    IID_IMAPIFormMgr, IID_IMAPIFormInfo, IID_IMAPIFormContainer;
// Property sets of named properties.
extern const GUID PS_PUBLIC_STRINGS, PSETID_Address, PSETID_Task, PSETID_Appointment, PS_MAPI;

// Pointers are all the declarations below need, so this header gets by without the interface
// definitions.
class IUnknown;
class IMAPISession;
class IProfAdmin;
class IMAPIFormMgr;
class IMAPITable;
class IMAPIProp;

// Memory: one root with chained children, freed together.
SCODE MAPIAllocateBuffer(ULONG size, void** buffer);
// root must be a block from MAPIAllocateBuffer. The new block is freed with it and must not be
// passed to MAPIFreeBuffer on its own.
SCODE MAPIAllocateMore(ULONG size, void* root, void** buffer);
ULONG MAPIFreeBuffer(void* buffer);
// For row sets whose rows own their values; rows taken out of the set by the caller must be
// cleared there first, or their values are freed too.
void FreeProws(SRowSet* rows);
void FreePadrlist(ADRLIST* list);

// Entry points.
HRESULT MAPIInitialize(void* init);
void MAPIUninitialize();
HRESULT MAPILogonEx(ULONG_PTR ui, LPSTR profile, LPSTR password, ULONG flags, IMAPISession** session);
HRESULT MAPIAdminProfiles(ULONG flags, IProfAdmin** admin);
HRESULT MAPIOpenFormMgr(IMAPISession* session, IMAPIFormMgr** manager);

// Helpers.
HRESULT HrGetOneProp(IMAPIProp* object, ULONG tag, SPropValue** value);
HRESULT HrQueryAllRows(IMAPITable* table, const SPropTagArray* tags, const SRestriction* restriction,
                       const SSortOrderSet* sort, LONG maxRows, SRowSet** rows);
SCODE ScCountProps(int count, const SPropValue* values, ULONG* bytes);
// Works as a pair with ScCountProps: count first, allocate that many bytes, then copy. target must
// hold the values together with the strings and binaries they point to.
SCODE ScCopyProps(int count, const SPropValue* values, void* target, ULONG* bytes);
// Data the value points to is allocated under root, so the copy in target is valid only until root
// is freed.
SCODE PropCopyMore(SPropValue* target, const SPropValue* source, void* root);
SCODE ScCreateConversationIndex(ULONG cbParent, const BYTE* parent, ULONG* cb, BYTE** index);

// This layer's own: a folder of a store keeps value keys of the property
// from its next write on (built then for the messages it holds), so that a
// restriction comparing the property with a value reads only the messages
// the keys name. MAPI_E_NO_SUPPORT for a folder of no store.
class IMAPIFolder;
HRESULT HrKeyFolderProperty(IMAPIFolder* folder, ULONG tag);

// The value of that tag in values, or null.
const SPropValue* PpropFindProp(const SPropValue* values, ULONG count, ULONG tag);

// FILETIME <-> 100 ns units since 1601.
inline std::uint64_t FileTimeTicks(FILETIME ft) {
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // High 1 and low 5 give 4294967301.
  return (std::uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
// The inverse of FileTimeTicks: the first conversion drops the upper 32 bits, the second takes
// just those.
inline FILETIME TicksFileTime(std::uint64_t t) { return FILETIME{DWORD(t), DWORD(t >> 32)}; }

}  // namespace tqmapix
