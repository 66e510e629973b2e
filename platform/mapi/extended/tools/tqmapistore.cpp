// tqmapistore: administers the message stores of the mail profiles through
// the extended layer: creates a profile's stores, lists stores, folders and
// messages, dumps a message, imports and exports Internet messages, and sets
// the organisation's address list. A profile password is read from standard
// input only, never from the command line, and never shown.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "platform/host/host.h"
#include "platform/host/toolsupport.h"
#include "platform/mapi/extended/internal.h"
#include "platform/mapi/extended/mapix.h"
#include "platform/mapi/extended/mapixif.h"
#include "platform/mapi/extended/tools/eml.h"
#include "drivers/exchange/tables/code_table_data.h"
#include "drivers/exchange/tables/code_tables.h"

namespace {

using namespace tqmapix;
using impl::Ref;

// Properties of Internet messages the store keeps beside the layer's own.
constexpr ULONG kHtml = 0x10130102;               // PR_HTML: the HTML body
// The low half of a tag is its type: 0x3FDE0003 is property 0x3FDE of type 0x0003, PT_LONG, so
// ImportOne and Export use Value.l for it.
constexpr ULONG kInternetCodePage = 0x3FDE0003;   // PR_INTERNET_CPID: its code page
constexpr ULONG kInReplyToId = 0x1042001E;        // PR_IN_REPLY_TO_ID
constexpr ULONG kInternetReferences = 0x1039001E; // PR_INTERNET_REFERENCES

// A raw string, so the backslashes and quotes in the text need no escapes; the first closing
// parenthesis followed directly by a quote ends it, so the text must not contain that pair. The
// argument counts shown here are enforced separately by kArity and the gal and columns checks in
// main, and have to be changed together with them.
constexpr const char* kUsage = R"(Usage: tqmapistore [--password-stdin] [--store NAME] COMMAND [ARGUMENTS]

Administers the message stores of the mail profiles under $TQ_HOME/mapi.

Commands:
  create-store PROFILE              create the store files of the profile
  stores PROFILE                    list the stores (name, kind, default)
  folders PROFILE                   list the folder tree (path and message count)
  create-folder PROFILE PATH        create a folder (and its missing parents)
  messages PROFILE PATH [TAGS]      list the messages of a folder: entry id, then
                                    the properties of TAGS (hexadecimal tags
                                    separated by commas; default subject and class)
  dump PROFILE ENTRYID              show a message: properties, recipients, attachments
  import PROFILE PATH FILE...       import Internet messages (.eml) into a folder;
                                    a file that is no message is reported and
                                    the others are still imported (exit 1 with
                                    the counts when any failed)
  export PROFILE ENTRYID FILE       export a message as an Internet message
  gal-add NAME ADDRESS [TYPE [SMTP]]
                                    add an entry to the organisation's address list
  gal-list                          list the organisation's address list
  address-book PROFILE              list the profile's personal address book

  columns CLASS                     list the columns a link maps for a message class
                                    (name, type, property tag or named id)

Folder paths are written as links take them: below the top of the information
store, parts separated by '\' ("Inbox", "Orders\2026"); a path that begins with
the top's own name is taken too. import writes into an existing folder only.

Options:
  --password-stdin                  read the profile password from the first line
                                    of standard input
  --store NAME                      work on that store of the profile (default:
                                    the profile's default store)
  --charset NAME                    export: write the text in that charset (for
                                    example ISO-8859-1; default UTF-8); a message
                                    with text the charset cannot hold is refused.
                                    Imported messages are read in the charsets
                                    they name.
  --help                            show this text

Imported messages keep their subject, sender, To and Cc, date, Message-ID,
In-Reply-To and References, the plain body and the first HTML body (a
message with only HTML gets its text as the plain body too), and every other
part as an attachment (file names also in the RFC 2231 form). Not kept: the
other headers (Reply-To, Bcc, Received, X- headers ...), further HTML or
plain parts beyond the first (they become attachments), and the links from
an HTML body to its inline images (the images become attachments).
)";

// Returns the exit code besides printing the reason, so a command can end with "return Fail(...)"
// and main passes the value on as the result of the process.
int Fail(const std::string& what) {
  std::cerr << "tqmapistore: " << what << "\n";
  return tqtool::kExitFailed;
}

// Entry ids are printed in this form and come back through FromHex, so the two must stay inverse:
// byte 0x4F gives "4F", high half first. No bytes give an empty string.
std::string HexOf(const void* data, std::size_t n) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string out;
  const auto* b = static_cast<const unsigned char*>(data);
  for (std::size_t k = 0; k < n; ++k) {
    out += kDigits[b[k] >> 4];
    out += kDigits[b[k] & 15];
  }
  return out;
}

bool FromHex(const std::string& hex, std::string& out) {
  out.clear();
  if (hex.size() % 2) return false;
  for (std::size_t k = 0; k < hex.size(); k += 2) {
    unsigned v = 0;
    // sscanf alone is too lenient: "%2x" also takes " 1", "+1" or a single digit followed by
    // something else. Checking both characters as hex digits refuses those, while "4F" passes and
    // gives the byte 0x4F.
    if (std::sscanf(hex.substr(k, 2).c_str(), "%2x", &v) != 1 || !std::isxdigit(hex[k]) || !std::isxdigit(hex[k + 1]))
      return false;
    out += static_cast<char>(v);
  }
  return true;
}

// Output is one record per line with tabs between the fields, so a line break or tab inside a
// value would split it. The backslash is doubled as well, which keeps a literal backslash followed
// by n apart from an escaped line feed.
std::string Escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out;
}

std::string TimeText(FILETIME ft) {
  std::uint64_t t = FileTimeTicks(ft);
  // FILETIME counts 100 ns ticks from 1601, and 11644473600 is the number of seconds from there to
  // 1970. A value of 116444736000000000 ticks gives 11644473600 seconds, less the offset 0, and
  // prints as 1970-01-01T00:00:00Z. ImportOne and Export use the same two constants and must agree
  // with this.
  std::time_t secs = static_cast<std::time_t>(t / 10000000 - 11644473600ull);
  char buf[32];
  struct tm tm {};
  gmtime_r(&secs, &tm);
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// Picks the union member by the type half of the tag, since reading another member would misread
// the value. Binary values and GUIDs come out as hex, multi-valued ones joined with "; ", and a
// type without a case here is named by its number instead of being guessed at.
std::string ValueText(const SPropValue& v) {
  ULONG type = PROP_TYPE(v.ulPropTag);
  switch (type) {
    case PT_I2: return std::to_string(v.Value.i);
    case PT_LONG: return std::to_string(v.Value.l);
    case PT_BOOLEAN: return v.Value.b ? "true" : "false";
    case PT_I8: return std::to_string(v.Value.li.QuadPart);
    // The raw 64-bit integer is printed, which in MAPI is the amount times 10000: an amount of 1.5
    // shows as 15000.
    case PT_CURRENCY: return std::to_string(v.Value.cur.int64);
    case PT_R4: return std::to_string(v.Value.flt);
    case PT_DOUBLE:
    case PT_APPTIME: return std::to_string(v.Value.dbl);
    case PT_SYSTIME: return TimeText(v.Value.ft);
    case PT_STRING8: return Escaped(v.Value.lpszA ? v.Value.lpszA : "");
    case PT_BINARY: return HexOf(v.Value.bin.lpb, v.Value.bin.cb);
    case PT_CLSID: return HexOf(v.Value.lpguid, sizeof(GUID));
    // A column a row has no value for arrives with this type. Messages prints it as text, so the
    // tab-separated columns stay aligned from row to row.
    case PT_ERROR: return "error " + impl::Hex(static_cast<ULONG>(v.Value.err));
    case PT_STRING8 | MV_FLAG: {
      std::string out;
      for (ULONG k = 0; k < v.Value.MVszA.cValues; ++k) out += (k ? "; " : "") + Escaped(v.Value.MVszA.lp[k]);
      return out;
    }
    case PT_LONG | MV_FLAG: {
      std::string out;
      for (ULONG k = 0; k < v.Value.MVl.cValues; ++k) out += (k ? "; " : "") + std::to_string(v.Value.MVl.lp[k]);
      return out;
    }
  }
  return "(type " + impl::Hex(type) + ")";
}

// Holds one logged-on session and the store the command works on. Logon must come first, then
// OpenStore for the commands that go through folders; the methods use session and store without
// checking them. Methods that return int have already reported their failure and give the exit
// code, while those that return HRESULT leave the report to their caller.
struct Tool {
  std::string password;
  bool havePassword = false;
  // Empty means the profile's default store; OpenStore then selects by the default flag instead of
  // by name.
  std::string storeName;
  std::string charset = "UTF-8";  // of exported text
  Ref<IMAPISession> session;
  // Set by OpenStore alone. Dump, Export, Stores and AddressBook work through the session and
  // leave it unused.
  Ref<IMsgStore> store;

  int Logon(const std::string& profile) {
    // The logon call takes non-const character pointers, hence the copies. Without
    // --password-stdin a null password is passed, which is distinct from an empty one read from
    // the input.
    std::string name = profile, pw = password;
    HRESULT hr = MAPILogonEx(0, name.data(), havePassword ? pw.data() : nullptr, MAPI_EXTENDED | MAPI_NO_MAIL,
                             session.put());
    // Both copies are overwritten whether or not the logon succeeded. The string keeps its length
    // but now holds zeros, so Logon cannot be called a second time with the same password.
    std::fill(pw.begin(), pw.end(), '\0');
    std::fill(password.begin(), password.end(), '\0');
    if (FAILED(hr)) return Fail("cannot log on to profile \"" + profile + "\" (" + impl::Hex(static_cast<ULONG>(hr)) + ")");
    return 0;
  }

  int OpenStore() {
    Ref<IMAPITable> table;
    SRowSet* rows = nullptr;
    HRESULT hr = session->GetMsgStoresTable(0, table.put());
    if (SUCCEEDED(hr)) hr = HrQueryAllRows(table.get(), nullptr, nullptr, nullptr, 0, &rows);
    if (FAILED(hr)) return Fail("cannot list the stores: " + LastError(session.get(), hr));
    int found = -1;
    for (ULONG k = 0; k < rows->cRows; ++k) {
      const SPropValue* p = rows->aRow[k].lpProps;
      // The table is read with its default columns, by position: 0 is the entry id, 1 the display
      // name, 2 the default flag. A change in the provider's column order would have to be
      // followed here and in Stores.
      bool match = storeName.empty() ? p[2].Value.b != 0 : impl::CompareText(p[1].Value.lpszA, storeName) == 0;
      // The first match wins, so with two stores of the same name the one listed earlier is
      // opened.
      if (match && found < 0) found = static_cast<int>(k);
    }
    if (found < 0) {
      FreeProws(rows);
      return Fail(storeName.empty() ? "the profile has no default store" : "no store \"" + storeName + "\"");
    }
    // This refers to memory inside rows, so the rows may be freed only after OpenMsgStore has used
    // the entry id.
    const SBinary& eid = rows->aRow[found].lpProps[0].Value.bin;
    hr = session->OpenMsgStore(0, eid.cb, reinterpret_cast<ENTRYID*>(eid.lpb), nullptr, MDB_WRITE, store.put());
    FreeProws(rows);
    if (FAILED(hr)) {
      // A store that cannot make its journal beside it reads as damaged.
      std::string why = tqtool::UnwritableDirectoryProblem(tqtool::StateHomePath() + "/mapi/stores/x");
      return Fail("cannot open the store: " + (why.empty() ? LastError(session.get(), hr) : why));
    }
    return 0;
  }

  template <class T>
  static std::string LastError(T* obj, HRESULT hr) {
    // The error object is optional even when the call succeeds, so the hex code is prepared first
    // and remains the whole text if there is no description. The object came from the MAPI
    // allocator and is released with MAPIFreeBuffer.
    MAPIERROR* e = nullptr;
    std::string text = impl::Hex(static_cast<ULONG>(hr));
    if (obj->GetLastError(hr, 0, &e) == S_OK && e) {
      text = std::string(e->lpszError) + " (" + text + ")";
      MAPIFreeBuffer(e);
    }
    return text;
  }

  // Folder paths are written as links take them: below the store's top of
  // the information store ("Inbox", "Orders\2026"). A path that begins with
  // that folder's own name, or that names a folder outside it from the root,
  // is taken too.
  HRESULT OpenFolderById(const std::string& eid, IMAPIFolder** out) {
    // The returned type is not examined before the cast to IMAPIFolder, so the entry id has to be
    // a folder's. The callers keep to that: Subtree passes the id of the top folder, Child an id
    // from a hierarchy table. The caller owns the reference put in out.
    ULONG type = 0;
    IUnknown* obj = nullptr;
    HRESULT hr = store->OpenEntry(static_cast<ULONG>(eid.size()), reinterpret_cast<const ENTRYID*>(eid.data()),
                                  nullptr, MAPI_MODIFY, &type, &obj);
    if (SUCCEEDED(hr)) *out = static_cast<IMAPIFolder*>(obj);
    return hr;
  }

  // The top of the information store and its name; false when the store has none.
  bool Subtree(IMAPIFolder** out, std::string* name) {
    SPropValue* v = nullptr;
    if (FAILED(HrGetOneProp(store.get(), PR_IPM_SUBTREE_ENTRYID, &v))) return false;
    // The id is copied out before the buffer is freed, because the folder is opened after that.
    std::string eid(reinterpret_cast<char*>(v->Value.bin.lpb), v->Value.bin.cb);
    MAPIFreeBuffer(v);
    Ref<IMAPIFolder> top;
    if (FAILED(OpenFolderById(eid, top.put()))) return false;
    v = nullptr;
    // A top folder without a readable name still counts as found; name then stays as the caller
    // had it, which is empty in ResolveFolder and Folders.
    if (SUCCEEDED(HrGetOneProp(top.get(), PR_DISPLAY_NAME, &v)) && v->Value.lpszA) *name = v->Value.lpszA;
    MAPIFreeBuffer(v);
    *out = top.detach();
    return true;
  }

  // Empty parts are dropped, so leading, doubled and trailing separators do no harm: \Orders\\2026
  // gives "Orders" and "2026". An empty path gives no parts, and Walk then returns the folder it
  // started from.
  static std::vector<std::string> Parts(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
      if (c == '\\') {
        if (!part.empty()) parts.push_back(part);
        part.clear();
      } else {
        part += c;
      }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
  }

  // The child folder of that name (MAPI_E_NOT_FOUND when there is none).
  HRESULT Child(IMAPIFolder* at, const std::string& name, IMAPIFolder** out) {
    Ref<IMAPITable> table;
    SRowSet* rows = nullptr;
    HRESULT hr;
    if (FAILED(hr = at->GetHierarchyTable(0, table.put())) ||
        FAILED(hr = HrQueryAllRows(table.get(), nullptr, nullptr, nullptr, 0, &rows)))
      return hr;
    std::string eid;
    // Reads the default columns of the hierarchy table, 0 for the entry id and 1 for the name. The
    // loop stops at the first match because eid is no longer empty; an empty eid afterwards
    // therefore means that no child has the name.
    for (ULONG k = 0; k < rows->cRows && eid.empty(); ++k)
      if (impl::CompareText(rows->aRow[k].lpProps[1].Value.lpszA, name) == 0)
        eid.assign(reinterpret_cast<char*>(rows->aRow[k].lpProps[0].Value.bin.lpb), rows->aRow[k].lpProps[0].Value.bin.cb);
    FreeProws(rows);
    if (eid.empty()) return MAPI_E_NOT_FOUND;
    return OpenFolderById(eid, out);
  }

  // Walks the parts from a folder; create makes the missing ones. missing
  // names the first part not found and the path above it.
  HRESULT Walk(IMAPIFolder* from, const std::vector<std::string>& parts, bool create, IMAPIFolder** out,
               std::string* missing) {
    // Ref takes over a reference without adding one, while the caller keeps its own to from. The
    // AddRef pays for the one that at releases, or hands out when there are no parts to walk.
    Ref<IMAPIFolder> at(from);
    from->AddRef();
    std::string walked;
    for (const std::string& name : parts) {
      Ref<IMAPIFolder> next;
      HRESULT hr;
      // OPEN_IF_EXISTS makes the create branch open a folder that is already there, so a path
      // whose first parts exist is simply extended. The name is copied because CreateFolder takes
      // a non-const pointer.
      if (create) {
        std::string copy = name;
        hr = at->CreateFolder(FOLDER_GENERIC, copy.data(), nullptr, nullptr, OPEN_IF_EXISTS, next.put());
      } else {
        hr = Child(at.get(), name, next.put());
      }
      if (FAILED(hr)) {
        // For Orders\2026\May with no 2026 below Orders, walked is "Orders" at this point and the
        // text becomes "2026" in "Orders", each in quotes. If the first part is the one not found,
        // the "in" half is left out.
        if (missing) *missing = "\"" + name + "\"" + (walked.empty() ? "" : " in \"" + walked + "\"");
        return hr;
      }
      walked += (walked.empty() ? "" : "\\") + name;
      at.reset();
      *at.put() = next.detach();
    }
    *out = at.detach();
    return S_OK;
  }

  HRESULT Root(IMAPIFolder** out) {
    ULONG type = 0;
    IUnknown* obj = nullptr;
    // An entry id of length zero stands for the store's root folder in MAPI.
    HRESULT hr = store->OpenEntry(0, nullptr, nullptr, MAPI_MODIFY, &type, &obj);
    if (SUCCEEDED(hr)) *out = static_cast<IMAPIFolder*>(obj);
    return hr;
  }

  // The folder of a path; create (create-folder) makes it with its missing
  // parents below the top of the information store.
  HRESULT ResolveFolder(const std::string& path, bool create, IMAPIFolder** out, std::string* missing) {
    // The order of the attempts decides which folder a path means. A store without a top folder is
    // walked from its root; a path starting with the top's own name continues below the top;
    // otherwise the path is tried below the top and then from the root. Creating comes last, so an
    // existing folder is found before a new one is made.
    std::vector<std::string> parts = Parts(path);
    Ref<IMAPIFolder> top, root;
    std::string topName;
    HRESULT hr = Root(root.put());
    if (FAILED(hr)) return hr;
    if (!Subtree(top.put(), &topName)) return Walk(root.get(), parts, create, out, missing);
    if (!parts.empty() && impl::CompareText(parts[0], topName) == 0)
      return Walk(top.get(), std::vector<std::string>(parts.begin() + 1, parts.end()), create, out, missing);
    // Walks without creating even when create is set: a path that exists from the root would
    // otherwise get a second folder of the same name below the top. Success and errors other than
    // "not found" return at once.
    hr = Walk(top.get(), parts, false, out, missing);
    if (hr != MAPI_E_NOT_FOUND) return hr;
    // A folder outside the top of the information store, from the root.
    std::string below = *missing;
    // This walk gets no missing, so the message keeps naming the part absent below the top, where
    // the user normally means the path. To create Orders\2026 with Orders present, the first walk
    // misses 2026, this one fails too, and the last one opens Orders and makes 2026 in it.
    if (SUCCEEDED(Walk(root.get(), parts, false, out, nullptr))) return S_OK;
    *missing = below;
    return create ? Walk(top.get(), parts, true, out, missing) : hr;
  }

  HRESULT FindFolder(const std::string& path, IMAPIFolder** out, std::string* missing) {
    return ResolveFolder(path, false, out, missing);
  }

  HRESULT OpenMessage(const std::string& hex, IMessage** out) {
    std::string eid;
    if (!FromHex(hex, eid)) return MAPI_E_INVALID_ENTRYID;
    ULONG type = 0;
    IUnknown* obj = nullptr;
    // Opened through the session rather than the store, so the entry id itself determines the
    // store and --store plays no part for dump and export. MAPI_BEST_ACCESS takes whatever access
    // the message allows, and naming IID_IMessage is what the cast below relies on.
    HRESULT hr = session->OpenEntry(static_cast<ULONG>(eid.size()), reinterpret_cast<const ENTRYID*>(eid.data()),
                                    &IID_IMessage, MAPI_BEST_ACCESS, &type, &obj);
    if (FAILED(hr)) return hr;
    *out = static_cast<IMessage*>(obj);
    return S_OK;
  }

  int Stores() {
    Ref<IMAPITable> table;
    SRowSet* rows = nullptr;
    HRESULT hr = session->GetMsgStoresTable(0, table.put());
    if (SUCCEEDED(hr)) hr = HrQueryAllRows(table.get(), nullptr, nullptr, nullptr, 0, &rows);
    if (FAILED(hr)) return Fail("cannot list the stores: " + LastError(session.get(), hr));
    for (ULONG k = 0; k < rows->cRows; ++k) {
      const SPropValue* p = rows->aRow[k].lpProps;
      const char* kind = "personal";
      static const BYTE kPrivate[4] = {0x54, 0x94, 0xA1, 0xC0};
      static const BYTE kPublic[16] = {0x61, 0x4A, 0x9E, 0x5C, 0x3D, 0x7B, 0x1A, 0x4F,
                                       0x9E, 0x7C, 0x2A, 0x1B, 0x3C, 0x4D, 0x5E, 0x60};
      // Column 3 holds the store provider's id. The private kind is recognised by the first 4
      // bytes, the public one by all 16, and an id that matches neither keeps "personal".
      if (std::memcmp(p[3].Value.bin.lpb, kPrivate, 4) == 0) kind = "private";
      else if (std::memcmp(p[3].Value.bin.lpb, kPublic, 16) == 0) kind = "public";
      std::cout << p[1].Value.lpszA << "\t" << kind << "\t" << (p[2].Value.b ? "default" : "") << "\n";
    }
    FreeProws(rows);
    return 0;
  }

  int Folders() {
    Ref<IMAPIFolder> from;
    std::string topName;
    HRESULT hr;
    // The listing starts below the top of the information store, so its paths can be given back to
    // the other commands as they are. The root is used when the store has no such top.
    if (!Subtree(from.put(), &topName) && FAILED(hr = Root(from.put()))) return Fail("cannot open the root folder");
    Ref<IMAPITable> table;
    SRowSet* rows = nullptr;
    if (FAILED(hr = from->GetHierarchyTable(CONVENIENT_DEPTH, table.put())) ||
        FAILED(hr = HrQueryAllRows(table.get(), nullptr, nullptr, nullptr, 0, &rows)))
      return Fail("cannot list the folders: " + impl::Hex(static_cast<ULONG>(hr)));
    std::vector<std::string> path;
    for (ULONG k = 0; k < rows->cRows; ++k) {
      const SPropValue* p = rows->aRow[k].lpProps;
      std::size_t depth = static_cast<std::size_t>(p[5].Value.l);
      // The table lists a folder's descendants right after it, with depth 1 for the direct
      // children, so path can be kept as a stack. After Inbox (1) and Orders (1), the row 2026 (2)
      // cuts path to one part, "Orders", and adds its own: Orders\2026. Rows in another order, or
      // a depth of 0, would break this.
      path.resize(depth - 1);
      path.push_back(p[1].Value.lpszA);
      std::string text;
      for (const std::string& part : path) text += (text.empty() ? "" : "\\") + part;
      std::cout << text << "\t" << p[4].Value.l << "\n";
    }
    FreeProws(rows);
    return 0;
  }

  int CreateFolder(const std::string& path) {
    Ref<IMAPIFolder> f;
    std::string missing;
    HRESULT hr = ResolveFolder(path, true, f.put(), &missing);
    if (FAILED(hr))
      return Fail("cannot create \"" + path + "\": " + missing + " (" + impl::Hex(static_cast<ULONG>(hr)) + ")");
    std::cout << path << "\n";
    return 0;
  }

  int Messages(const std::string& path, const std::string& tagList) {
    Ref<IMAPIFolder> f;
    std::string missing;
    HRESULT hr = FindFolder(path, f.put(), &missing);
    if (FAILED(hr)) return Fail("no folder " + missing + " (of the path \"" + path + "\")");
    // The entry id comes first whatever tags are asked for, so a line can always be picked up for
    // dump or export.
    std::vector<ULONG> tags = {PR_ENTRYID};
    if (tagList.empty()) {
      tags.push_back(PR_SUBJECT);
      tags.push_back(PR_MESSAGE_CLASS);
    }
    // An empty list yields no items here, which leaves just the default columns chosen above.
    std::stringstream in(tagList);
    std::string one;
    while (std::getline(in, one, ',')) {
      char* end = nullptr;
      unsigned long tag = std::strtoul(one.c_str(), &end, 16);
      // end must have reached the end of the item, so "0037001Ex" is refused as a whole, and so is
      // an empty item between two commas. The range check matters where unsigned long is wider
      // than the 32 bits of a tag.
      if (one.empty() || *end || tag > 0xFFFFFFFFul) return Fail("not a property tag: " + one);
      tags.push_back(static_cast<ULONG>(tag));
    }
    void* p = nullptr;
    MAPIAllocateBuffer(static_cast<ULONG>(CbNewSPropTagArray(static_cast<ULONG>(tags.size()))), &p);
    auto* cols = static_cast<SPropTagArray*>(p);
    // cValues has to match the space allocated for the array above, and the order of the tags is
    // the order in which the values are printed.
    cols->cValues = static_cast<ULONG>(tags.size());
    std::copy(tags.begin(), tags.end(), cols->aulPropTag);
    Ref<IMAPITable> table;
    SRowSet* rows = nullptr;
    if (SUCCEEDED(hr = f->GetContentsTable(0, table.put()))) hr = HrQueryAllRows(table.get(), cols, nullptr, nullptr, 0, &rows);
    MAPIFreeBuffer(cols);
    if (FAILED(hr)) return Fail("cannot list the messages (" + impl::Hex(static_cast<ULONG>(hr)) + ")");
    for (ULONG k = 0; k < rows->cRows; ++k) {
      for (ULONG j = 0; j < rows->aRow[k].cValues; ++j)
        std::cout << (j ? "\t" : "") << ValueText(rows->aRow[k].lpProps[j]);
      std::cout << "\n";
    }
    FreeProws(rows);
    return 0;
  }

  static void Rows(IMAPITable* table, const char* title) {
    SRowSet* rows = nullptr;
    if (FAILED(HrQueryAllRows(table, nullptr, nullptr, nullptr, 0, &rows))) return;
    for (ULONG k = 0; k < rows->cRows; ++k) {
      std::cout << title << " " << k << "\n";
      for (ULONG j = 0; j < rows->aRow[k].cValues; ++j) {
        const SPropValue& v = rows->aRow[k].lpProps[j];
        // Columns without a value in this row are left out, which suits a listing that names the
        // tag on every line; Messages, whose columns are known by position alone, prints them.
        if (PROP_TYPE(v.ulPropTag) == PT_ERROR) continue;
        std::cout << "  " << impl::Hex(v.ulPropTag) << "\t" << ValueText(v) << "\n";
      }
    }
    FreeProws(rows);
  }

  int Dump(const std::string& hex) {
    Ref<IMessage> m;
    HRESULT hr = OpenMessage(hex, m.put());
    if (FAILED(hr)) return Fail("cannot open message " + hex + " (" + impl::Hex(static_cast<ULONG>(hr)) + ")");
    ULONG count = 0;
    SPropValue* values = nullptr;
    hr = m->GetProps(nullptr, 0, &count, &values);
    if (FAILED(hr)) return Fail("cannot read the message");
    for (ULONG k = 0; k < count; ++k) std::cout << impl::Hex(values[k].ulPropTag) << "\t" << ValueText(values[k]) << "\n";
    MAPIFreeBuffer(values);
    Ref<IMAPITable> recips, attachments;
    if (SUCCEEDED(m->GetRecipientTable(0, recips.put()))) Rows(recips.get(), "recipient");
    if (SUCCEEDED(m->GetAttachmentTable(0, attachments.put()))) Rows(attachments.get(), "attachment");
    return 0;
  }

  // Writes a value through a stream, so bodies and attachments of any size need not go through
  // SetProps. The create flags replace an earlier value, and empty bytes still produce an empty
  // property. The object must be saved afterwards by the caller for the value to last.
  static HRESULT PutBinary(IMAPIProp* obj, ULONG tag, const std::string& bytes) {
    IUnknown* s = nullptr;
    HRESULT hr = obj->OpenProperty(tag, &IID_IStream, STGM_CREATE | STGM_WRITE, MAPI_CREATE | MAPI_MODIFY, &s);
    if (FAILED(hr)) return hr;
    Ref<IStream> stream(static_cast<IStream*>(s));
    for (std::size_t at = 0; at < bytes.size();) {
      // Pieces are at most 1 MiB: 2.5 MiB go out as 1, 1 and 0.5 MiB. The position moves by what
      // was really written, so a short write continues with the remaining bytes.
      ULONG n = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - at, 1 << 20)), written = 0;
      if (FAILED(hr = stream->Write(bytes.data() + at, n, &written))) return hr;
      at += written;
    }
    return stream->Commit(0);
  }

  // A property that cannot be opened gives an empty string, the same as an empty one. Export
  // depends on that: a message without HTML ends up with an empty html, which means no
  // alternative.
  static std::string ReadAll(IMAPIProp* obj, ULONG tag) {
    IUnknown* s = nullptr;
    if (FAILED(obj->OpenProperty(tag, &IID_IStream, 0, 0, &s))) return "";
    Ref<IStream> stream(static_cast<IStream*>(s));
    std::string out;
    char buf[65536];
    ULONG n = 0;
    while (SUCCEEDED(stream->Read(buf, sizeof buf, &n)) && n) out.append(buf, n);
    return out;
  }

  // Imports every file; one that cannot be imported is reported and the rest
  // are still imported. Non-zero when any failed, with the counts.
  int Import(const std::string& path, const std::vector<std::string>& files) {
    Ref<IMAPIFolder> f;
    std::string missing;
    HRESULT hr = FindFolder(path, f.put(), &missing);
    if (FAILED(hr))
      return Fail("no folder " + missing + " (of the path \"" + path + "\"); make it with create-folder");
    tqtool::Progress progress("imported", files.size());
    std::size_t failed = 0;
    for (const std::string& file : files) {
      // The declaration order matters: eid is constructed first and is then filled by the call
      // that initialises error. An empty error means the message was saved.
      std::string eid, error = ImportOne(f.get(), file, eid);
      if (!error.empty()) {
        ++failed;
        std::cerr << "tqmapistore: " << file << ": " << error << "\n";
        progress.Step();
        continue;
      }
      std::cout << eid << "\t" << file << "\n";
      progress.Step();
    }
    if (failed == 0) return 0;
    // Flushed so that the lines for the imported files come out before the summary when both
    // streams go to the same place.
    std::cout.flush();
    std::cerr << "tqmapistore: imported " << files.size() - failed << " of " << files.size() << " files, " << failed
              << " failed\n";
    return 1;
  }

  // One Internet message into the folder: its entry id in hex, or the reason
  // it was not imported (nothing of it is saved then).
  std::string ImportOne(IMAPIFolder* f, const std::string& file, std::string& eid) {
    HRESULT hr = S_OK;
    std::error_code ec;
    // Opening a directory as a stream can succeed on Linux and then read nothing, which would end
    // in a misleading reason. With ec the test does not throw; a path that does not exist gives
    // false here and is reported by the open below.
    if (std::filesystem::is_directory(file, ec)) return "it is a directory, not a message file";
    std::ifstream in(file, std::ios::binary);
    if (!in) return "cannot read the file";
    std::stringstream text;
    text << in.rdbuf();
    tqmapistore::EmlMessage eml;
    std::string error;
    if (!tqmapistore::ParseEml(text.str(), eml, error)) return error;
    // The message exists only in memory until SaveChanges near the end, so each early return drops
    // it together with the recipients and attachments set so far.
    Ref<IMessage> m;
    if (FAILED(hr = f->CreateMessage(nullptr, 0, m.put()))) return "cannot create a message";
    std::vector<SPropValue> props;
    // Stores the pointer, not a copy. The strings passed in must therefore live until SetProps,
    // which is why the class name has a variable of its own; a temporary would leave a dangling
    // pointer in props.
    auto str = [&](ULONG tag, const std::string& v) {
      SPropValue p{};
      p.ulPropTag = tag;
      p.Value.lpszA = const_cast<char*>(v.c_str());
      props.push_back(p);
    };
    std::string cls = "IPM.Note";
    str(PR_MESSAGE_CLASS, cls);
    str(PR_SUBJECT, eml.subject);
    if (!eml.from.address.empty()) {
      str(PR_SENDER_NAME, eml.from.name);
      str(PR_SENDER_EMAIL_ADDRESS, eml.from.address);
    }
    if (!eml.messageId.empty()) str(PR_INTERNET_MESSAGE_ID, eml.messageId);
    if (!eml.inReplyTo.empty()) str(kInReplyToId, eml.inReplyTo);
    if (!eml.references.empty()) str(kInternetReferences, eml.references);
    if (eml.date) {
      SPropValue p{};
      p.ulPropTag = PR_CLIENT_SUBMIT_TIME;
      // The reverse of the conversion in TimeText: a date of 1 becomes (1 + 11644473600) *
      // 10000000 = 116444736010000000 ticks. The same value serves as submit and delivery time. A
      // date of 0 stands for no Date header and sets neither.
      p.Value.ft = TicksFileTime((static_cast<std::uint64_t>(eml.date) + 11644473600ull) * 10000000ull);
      props.push_back(p);
      p.ulPropTag = PR_MESSAGE_DELIVERY_TIME;
      props.push_back(p);
    }
    SPropValue flags{};
    flags.ulPropTag = PR_MESSAGE_FLAGS;
    // The flags go in with the first set of properties because MAPI lets a client set them only
    // until the message is first saved. Imported mail thus appears as read.
    flags.Value.l = MSGFLAG_READ;
    props.push_back(flags);
    if (!eml.html.empty()) {
      SPropValue cpid{};
      cpid.ulPropTag = kInternetCodePage;
      cpid.Value.l = 65001;  // the HTML is kept in UTF-8
      props.push_back(cpid);
    }
    if (FAILED(hr = m->SetProps(static_cast<ULONG>(props.size()), props.data(), nullptr)) ||
        FAILED(hr = PutBinary(m.get(), PR_BODY, eml.body)) ||
        (!eml.html.empty() && FAILED(hr = PutBinary(m.get(), kHtml, eml.html))))
      return "cannot set the properties";
    // Recipients.
    std::vector<std::vector<SPropValue>> rows;
    // One string shared by every recipient row; like the names and addresses in eml it is only
    // pointed to, so it must outlive ModifyRecipients.
    std::string smtp = "SMTP";
    for (auto [list, type] : {std::pair{&eml.to, MAPI_TO}, std::pair{&eml.cc, MAPI_CC}})
      for (const tqmapistore::EmlAddress& a : *list) {
        std::vector<SPropValue> row(4);
        row[0].ulPropTag = PR_RECIPIENT_TYPE;
        row[0].Value.l = static_cast<LONG>(type);
        row[1].ulPropTag = PR_DISPLAY_NAME;
        // A recipient without a name is shown under the address. Export undoes this by clearing a
        // name that equals the address.
        row[1].Value.lpszA = const_cast<char*>(a.name.empty() ? a.address.c_str() : a.name.c_str());
        row[2].ulPropTag = PR_EMAIL_ADDRESS;
        row[2].Value.lpszA = const_cast<char*>(a.address.c_str());
        row[3].ulPropTag = PR_ADDRTYPE;
        row[3].Value.lpszA = smtp.data();
        rows.push_back(std::move(row));
      }
    if (!rows.empty()) {
      void* p = nullptr;
      MAPIAllocateBuffer(static_cast<ULONG>(CbNewSRowSet(static_cast<ULONG>(rows.size()))), &p);
      auto* list = static_cast<ADRLIST*>(p);
      list->cRows = static_cast<ULONG>(rows.size());
      // The entries borrow the value arrays in rows, and the 4 must equal the size each row was
      // built with. Freeing list afterwards releases the list alone; the arrays go with the
      // vector.
      for (std::size_t k = 0; k < rows.size(); ++k) list->aRow[k] = {0, 4, rows[k].data()};
      hr = m->ModifyRecipients(0, list);
      MAPIFreeBuffer(list);
      if (FAILED(hr)) return "cannot set the recipients";
    }
    for (const tqmapistore::EmlAttachment& a : eml.attachments) {
      Ref<IAttach> at;
      ULONG num = 0;
      if (FAILED(hr = m->CreateAttach(nullptr, 0, &num, at.put()))) return "cannot add an attachment";
      // The size here and the count given to SetProps below belong together. The attachment needs
      // its own SaveChanges before the message is saved, otherwise it would not become part of it.
      std::vector<SPropValue> ap(4);
      ap[0].ulPropTag = PR_ATTACH_METHOD;
      ap[0].Value.l = ATTACH_BY_VALUE;
      ap[1].ulPropTag = PR_ATTACH_LONG_FILENAME;
      ap[1].Value.lpszA = const_cast<char*>(a.filename.c_str());
      ap[2].ulPropTag = PR_ATTACH_FILENAME;
      ap[2].Value.lpszA = const_cast<char*>(a.filename.c_str());
      ap[3].ulPropTag = PR_ATTACH_MIME_TAG;
      ap[3].Value.lpszA = const_cast<char*>(a.mimeType.c_str());
      if (FAILED(hr = at->SetProps(4, ap.data(), nullptr)) || FAILED(hr = PutBinary(at.get(), PR_ATTACH_DATA_BIN, a.data)) ||
          FAILED(hr = at->SaveChanges(0)))
        return "cannot store an attachment";
    }
    // KEEP_OPEN_READONLY leaves the message usable after the save, which the read of its entry id
    // just below needs.
    if (FAILED(hr = m->SaveChanges(KEEP_OPEN_READONLY))) return "cannot save: " + LastError(m.get(), hr);
    SPropValue* v = nullptr;
    if (SUCCEEDED(HrGetOneProp(m.get(), PR_ENTRYID, &v))) {
      eid = HexOf(v->Value.bin.lpb, v->Value.bin.cb);
      MAPIFreeBuffer(v);
    }
    return "";
  }

  int Export(const std::string& hex, const std::string& file) {
    Ref<IMessage> m;
    HRESULT hr = OpenMessage(hex, m.put());
    if (FAILED(hr)) return Fail("cannot open message " + hex);
    tqmapistore::EmlMessage eml;
    // A missing property gives an empty string, which the fields of EmlMessage take as absent. v
    // starts as null so that freeing it is harmless when nothing was returned.
    auto text = [&](ULONG tag) {
      SPropValue* v = nullptr;
      std::string out;
      if (SUCCEEDED(HrGetOneProp(m.get(), tag, &v)) && v->Value.lpszA) out = v->Value.lpszA;
      MAPIFreeBuffer(v);
      return out;
    };
    eml.subject = text(PR_SUBJECT);
    eml.from = {text(PR_SENDER_NAME), text(PR_SENDER_EMAIL_ADDRESS)};
    eml.messageId = text(PR_INTERNET_MESSAGE_ID);
    eml.inReplyTo = text(kInReplyToId);
    eml.references = text(kInternetReferences);
    eml.body = ReadAll(m.get(), PR_BODY);
    eml.html = ReadAll(m.get(), kHtml);
    SPropValue* cpid = nullptr;
    // Imported HTML is marked 65001 and passes unchanged, as does HTML with no code page property.
    // Any other number is turned into a charset name, 1252 into "CP1252", and converted, because
    // EmlMessage holds its text in UTF-8. A failed conversion ends the export before the file is
    // touched.
    if (!eml.html.empty() && SUCCEEDED(HrGetOneProp(m.get(), kInternetCodePage, &cpid)) && cpid->Value.l != 65001) {
      // HTML another program stored in its own code page.
      std::string utf8;
      if (!tqmapistore::ToUtf8("CP" + std::to_string(cpid->Value.l), eml.html, utf8)) {
        MAPIFreeBuffer(cpid);
        return Fail("the HTML body is not text in code page " + std::to_string(cpid->Value.l));
      }
      eml.html = utf8;
    }
    MAPIFreeBuffer(cpid);
    SPropValue* when = nullptr;
    if (SUCCEEDED(HrGetOneProp(m.get(), PR_CLIENT_SUBMIT_TIME, &when))) {
      eml.date = static_cast<std::time_t>(FileTimeTicks(when->Value.ft) / 10000000ull - 11644473600ull);
      MAPIFreeBuffer(when);
    }
    Ref<IMAPITable> recips;
    SRowSet* rows = nullptr;
    // The column set fixes the positions used below: type, name, address. A row without an address
    // is passed over, since its value has the error type and no string to read.
    SizedSPropTagArray<3> rcols = {3, {PR_RECIPIENT_TYPE, PR_DISPLAY_NAME, PR_EMAIL_ADDRESS}};
    if (SUCCEEDED(m->GetRecipientTable(0, recips.put())) &&
        SUCCEEDED(HrQueryAllRows(recips.get(), rcols.get(), nullptr, nullptr, 0, &rows))) {
      for (ULONG k = 0; k < rows->cRows; ++k) {
        const SPropValue* p = rows->aRow[k].lpProps;
        if (PROP_TYPE(p[2].ulPropTag) != PT_STRING8) continue;
        tqmapistore::EmlAddress a{PROP_TYPE(p[1].ulPropTag) == PT_STRING8 ? p[1].Value.lpszA : "", p[2].Value.lpszA};
        // Import uses the address as display name when there was none; clearing it here brings the
        // recipient back to an address alone.
        if (a.name == a.address) a.name.clear();
        (p[0].Value.l == static_cast<LONG>(MAPI_CC) ? eml.cc : eml.to).push_back(a);
      }
      FreeProws(rows);
    }
    Ref<IMAPITable> attachments;
    SizedSPropTagArray<1> acols = {1, {PR_ATTACH_NUM}};
    if (SUCCEEDED(m->GetAttachmentTable(0, attachments.put())) &&
        SUCCEEDED(HrQueryAllRows(attachments.get(), acols.get(), nullptr, nullptr, 0, &rows))) {
      for (ULONG k = 0; k < rows->cRows; ++k) {
        Ref<IAttach> a;
        if (FAILED(m->OpenAttach(rows->aRow[k].lpProps[0].Value.ul, nullptr, 0, a.put()))) continue;
        tqmapistore::EmlAttachment out;
        SPropValue* v = nullptr;
        if (SUCCEEDED(HrGetOneProp(a.get(), PR_ATTACH_LONG_FILENAME, &v))) out.filename = v->Value.lpszA;
        MAPIFreeBuffer(v);
        // v still points to the buffer just freed. Without the reset a second read that fails
        // without setting it would lead to freeing the same buffer twice.
        v = nullptr;
        if (SUCCEEDED(HrGetOneProp(a.get(), PR_ATTACH_MIME_TAG, &v))) out.mimeType = v->Value.lpszA;
        MAPIFreeBuffer(v);
        out.data = ReadAll(a.get(), PR_ATTACH_DATA_BIN);
        eml.attachments.push_back(std::move(out));
      }
      FreeProws(rows);
    }
    std::string formatted, error;
    // Formatted completely before the file is opened, so a charset that cannot hold the text
    // leaves an existing file of that name as it was.
    if (!tqmapistore::FormatEml(eml, charset, formatted, error)) return Fail(error);
    std::ofstream outFile(file, std::ios::binary);
    outFile << formatted;
    // The flush brings out errors the stream's buffer would hide until it is closed; a file that
    // could not be opened also fails here, because its stream is already in a failed state.
    if (!outFile.flush()) return Fail("cannot write " + file);
    return 0;
  }

  int AddressBook() {
    Ref<IAddrBook> book;
    ULONG cb = 0, type = 0;
    ENTRYID* eid = nullptr;
    IUnknown* obj = nullptr;
    if (FAILED(session->OpenAddressBook(0, nullptr, AB_NO_DIALOG, book.put())) || FAILED(book->GetPAB(&cb, &eid)))
      return Fail("cannot open the address book");
    // The entry id from GetPAB is needed until the container is open and is released straight
    // after, on success and failure alike. The listing then reads the first two default columns of
    // the contents table.
    HRESULT hr = book->OpenEntry(cb, eid, nullptr, 0, &type, &obj);
    MAPIFreeBuffer(eid);
    if (FAILED(hr)) return Fail("cannot open the personal address book");
    Ref<IABContainer> pab(static_cast<IABContainer*>(obj));
    Ref<IMAPITable> table;
    SRowSet* rows = nullptr;
    if (FAILED(pab->GetContentsTable(0, table.put())) ||
        FAILED(HrQueryAllRows(table.get(), nullptr, nullptr, nullptr, 0, &rows)))
      return Fail("cannot list the personal address book");
    for (ULONG k = 0; k < rows->cRows; ++k)
      std::cout << rows->aRow[k].lpProps[0].Value.lpszA << "\t" << rows->aRow[k].lpProps[1].Value.lpszA << "\n";
    FreeProws(rows);
    return 0;
  }
};

sqlite3* Directory() {
  sqlite3* db = nullptr;
  std::string path = tqhost::StatePath("mapi/directory.db");
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails, and it has to be closed all the
    // same. On success the caller owns the handle and closes it.
    sqlite3_close(db);
    return nullptr;
  }
  // Waits up to 15 seconds for another process holding a lock, instead of failing at once. It is
  // set before the tables are made, so that step waits too.
  sqlite3_busy_timeout(db, 15000);
  sqlite3_exec(db,
               "CREATE TABLE IF NOT EXISTS gal(id INTEGER PRIMARY KEY, display_name TEXT, email_address TEXT, "
               "addrtype TEXT, smtp_address TEXT);"
               "CREATE TABLE IF NOT EXISTS mailboxes(server_dn TEXT, mailbox_dn TEXT, store_file TEXT, "
               "PRIMARY KEY(server_dn, mailbox_dn));",
               nullptr, nullptr, nullptr);
  return db;
}

int GalAdd(const std::vector<std::string>& a) {
  // gal-list prints one entry per line with tabs between the fields, so a tab or line break in an
  // entry would distort it. The cast to unsigned keeps bytes of UTF-8 text, 0x80 and above, from
  // counting as negative and being refused.
  for (const std::string& s : a)
    for (char c : s)
      if (static_cast<unsigned char>(c) < 0x20) return Fail("entries may not hold control characters");
  sqlite3* db = Directory();
  if (!db) return Fail("cannot open the directory");
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO gal(display_name, email_address, addrtype, smtp_address) VALUES(?, ?, ?, ?)", -1,
                     &st, nullptr);
  sqlite3_bind_text(st, 1, a[0].c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 2, a[1].c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 3, a.size() > 2 ? a[2].c_str() : "SMTP", -1, SQLITE_TRANSIENT);
  // The fourth argument wins if given. Without it the SMTP address is the plain address when the
  // type is SMTP or left out, and empty for another type: with NAME ADDRESS EX the address is not
  // in SMTP form and is not recorded as such.
  sqlite3_bind_text(st, 4, a.size() > 3 ? a[3].c_str() : (a.size() > 2 && a[2] != "SMTP" ? "" : a[1].c_str()), -1,
                    SQLITE_TRANSIENT);
  // Also catches a failed prepare: st is null then, the binds do nothing, and the step returns an
  // error instead of SQLITE_DONE.
  bool ok = sqlite3_step(st) == SQLITE_DONE;
  sqlite3_finalize(st);
  sqlite3_close(db);
  return ok ? 0 : Fail("cannot add the entry");
}

int GalList() {
  sqlite3* db = Directory();
  if (!db) return Fail("cannot open the directory");
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT display_name, email_address, addrtype, smtp_address FROM gal ORDER BY id", -1, &st,
                     nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) {
    for (int c = 0; c < 4; ++c) {
      // A NULL column comes back as a null pointer, which must not be streamed; it is printed as
      // an empty field so the line keeps its four columns.
      const unsigned char* t = sqlite3_column_text(st, c);
      std::cout << (c ? "\t" : "") << (t ? reinterpret_cast<const char*>(t) : "");
    }
    std::cout << "\n";
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return 0;
}

// The columns a link maps for a message class: the fields of the form table
// the Exchange driver gives the class, then the internal fields every class has.
int Columns(const std::string& messageClass) {
  std::string form(tqexchange::BuiltInFormClass(messageClass));
  // A class without a built-in form gets 0 rows, which skips the first loop. The internal fields
  // are still listed, and the note on standard error keeps standard output to the columns alone;
  // the exit code stays 0.
  std::size_t rows = tqexchange::HasBuiltInFormFields(messageClass) ? tqexchange::GetCodeTableSize(form) : 0;
  // The lookup either returns the type's name or leaves a text for the unknown number in text, so
  // the column is filled in both cases.
  auto typeName = [](std::uint16_t type) {
    std::string text;
    const char* known = tqexchange::LookupCodeText("PropType", type, &text);
    return known ? std::string(known) : text;
  };
  for (std::size_t k = 0; k < rows; ++k) {
    const tqexchange::FormFieldRow* row = tqexchange::GetFormField(form, k);
    if (!row) continue;
    std::cout << row->name << "\t" << typeName(row->type) << "\t"
              << (row->named ? "named " + impl::Hex(row->identifier) : impl::Hex(row->identifier)) << "\n";
  }
  // The type is normally the low 16 bits of the code, so 0x0037001E gives 0x001E. A code of 1
  // carries no such type and is listed as PT_BINARY.
  for (const tqexchange::CodeRow& row : tqexchange::kInternalIds)
    std::cout << row.text << "\t" << typeName(row.code == 1 ? PT_BINARY : static_cast<std::uint16_t>(PROP_TYPE(row.code)))
              << "\t" << impl::Hex(row.code) << "\n";
  if (rows == 0)
    std::cerr << "tqmapistore: " << messageClass
              << " has no built-in form table; its other columns are the fields of the form registered for it\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  Tool tool;
  std::size_t at = 0;
  // Options must come before the command: the first argument without leading dashes ends the loop.
  // An option that takes a value uses it up by moving at forward, and one standing last without
  // its value falls through to the unknown-option message.
  for (; at < args.size() && args[at].rfind("--", 0) == 0; ++at) {
    if (args[at] == "--help") {
      std::cout << kUsage;
      return 0;
    }
    if (args[at] == "--password-stdin") {
      std::getline(std::cin, tool.password);
      // getline removes the line feed but not the carriage return of input with CRLF line ends,
      // which would otherwise become part of the password.
      if (!tool.password.empty() && tool.password.back() == '\r') tool.password.pop_back();
      tool.havePassword = true;
    } else if (args[at] == "--store" && at + 1 < args.size()) {
      tool.storeName = args[++at];
    } else if (args[at] == "--charset" && at + 1 < args.size()) {
      tool.charset = args[++at];
    } else {
      std::cerr << "tqmapistore: unknown option " << args[at] << "\n(see tqmapistore --help)\n";
      return 2;
    }
  }
  if (at >= args.size()) {
    std::cerr << "tqmapistore: no command\n(see tqmapistore --help)\n";
    return 2;
  }
  std::string command = args[at++];
  std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(at), args.end());
  auto usage = [&]() {
    std::cerr << "tqmapistore: wrong arguments for " << command << "\n(see tqmapistore --help)\n";
    return 2;
  };
  // Handled ahead of the state home check and the logon, as it reads nothing but the built-in
  // tables.
  if (command == "columns") return rest.size() == 1 ? Columns(rest[0]) : usage();
  // Reading and listing never make a state home; the other commands set one up.
  const bool reads = command == "stores" || command == "folders" || command == "messages" || command == "dump" ||
                     command == "export" || command == "gal-list" || command == "address-book";
  if (std::string why = tqtool::StateHomeProblem(reads ? tqtool::HomeUse::Read : tqtool::HomeUse::Write);
      !why.empty())
    return Fail(why);
  // The address list lives in its own database, so the gal commands finish here without a profile
  // or a session, and have no entry in kArity.
  if (command == "gal-add") return rest.size() >= 2 && rest.size() <= 4 ? GalAdd(rest) : usage();
  if (command == "gal-list") return rest.empty() ? GalList() : usage();
  // Least and greatest number of arguments, the profile included: messages takes PROFILE PATH and
  // perhaps TAGS, hence 2 to 3. The checks against it are what allow rest to be indexed without
  // further tests below.
  static const std::map<std::string, std::pair<std::size_t, std::size_t>> kArity = {
      {"create-store", {1, 1}}, {"stores", {1, 1}}, {"folders", {1, 1}}, {"create-folder", {2, 2}},
      {"messages", {2, 3}},     {"dump", {2, 2}},   {"import", {3, 1000000}}, {"export", {3, 3}},
      {"address-book", {1, 1}}};
  auto arity = kArity.find(command);
  if (arity == kArity.end()) {
    std::cerr << "tqmapistore: unknown command " << command << "\n(see tqmapistore --help)\n";
    return 2;
  }
  if (rest.size() < arity->second.first || rest.size() > arity->second.second) return usage();
  if (MAPIInitialize(nullptr) != S_OK) return Fail("cannot initialise the messaging layer");
  int rc = tool.Logon(rest[0]);
  if (rc == 0) {
    // dump and export reach their message through the session by entry id, stores and address-book
    // read session tables; the remaining commands, create-store among them, need the opened store.
    bool needsStore = command != "stores" && command != "dump" && command != "export" && command != "address-book";
    if (needsStore) rc = tool.OpenStore();
  }
  if (rc == 0) {
    if (command == "create-store") {
      // Opening each store creates its file with the folders it starts with.
      rc = tool.Stores();
    } else if (command == "stores") {
      rc = tool.Stores();
    } else if (command == "folders") {
      rc = tool.Folders();
    } else if (command == "create-folder") {
      rc = tool.CreateFolder(rest[1]);
    } else if (command == "messages") {
      rc = tool.Messages(rest[1], rest.size() > 2 ? rest[2] : "");
    } else if (command == "dump") {
      rc = tool.Dump(rest[1]);
    } else if (command == "import") {
      rc = tool.Import(rest[1], std::vector<std::string>(rest.begin() + 2, rest.end()));
    } else if (command == "export") {
      rc = tool.Export(rest[1], rest[2]);
    } else if (command == "address-book") {
      rc = tool.AddressBook();
    }
  }
  // The order matters: the store is released while its session is still logged on, the session
  // after its logoff, and the layer is shut down last. Resetting both here also leaves nothing for
  // the destructor of tool to release after MAPIUninitialize. After a failed logon there is no
  // session, hence the test.
  tool.store.reset();
  if (tool.session.get()) tool.session->Logoff(0, 0, 0);
  tool.session.reset();
  MAPIUninitialize();
  return rc;
}
