// Reading fonts, attachments and server documents of notes, and the error
// record's text.
#include "drivers/notes/richtext/note_access.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "drivers/notes/richtext/cd_bytes.h"
#include "platform/notes/lmbcs.h"

namespace nsfrtf {

using namespace tqnotes;

namespace {
// Record callback of ReadNoteFonts. The count stands at offset 4 and the faces follow from offset
// 6, 34 bytes each: id, family and a 32-byte name, so face 1 starts at 40. A record shorter than
// its count promises yields only its complete faces.
STATUS FindFontTable(const BYTE* rec, WORD sig, DWORD len, void* ctx) {
  if (sig != SIG_FONTTABLE) return NOERROR;
  auto* faces = static_cast<std::vector<NoteFace>*>(ctx);
  RecordView v{rec, len};
  WORD count = v.W(4);
  for (WORD k = 0; k < count; ++k) {
    size_t at = 6 + size_t(k) * 34;
    if (at + 34 > len) break;
    NoteFace f;
    f.id = v.B(at);
    f.family = v.B(at + 1);
    std::string raw = v.Bytes(at + 2, 32);
    f.name = LmbcsToUtf8(raw.substr(0, raw.find('\0')));
    faces->push_back(f);
  }
  return 1;  // the first font table is the note's
}

// Falls back to the name as given when it cannot be canonicalized, so callers still have something
// to compare. The reported length bounds the result, and a length of 0 means the whole buffer is
// searched for the end.
std::string Canonical(const std::string& name) {
  char out[256];
  WORD len = 0;
  std::string l = Utf8ToLmbcs(name);
  if (DNCanonicalize(0, nullptr, l.c_str(), out, sizeof out - 1, &len)) return name;
  return LmbcsToUtf8(std::string(out, strnlen(out, len ? len : sizeof out - 1)));
}

// The common name of a server name ("CN=Srv1/O=Acme" or "Srv1/Acme" -> "Srv1").
std::string CommonName(const std::string& name) {
  std::string n = name.substr(0, name.find('/'));
  if (n.size() > 3 && strncasecmp(n.c_str(), "CN=", 3) == 0) n = n.substr(3);
  return n;
}

// A server known only by its common name matches the document of that name.
bool SameServer(const std::string& a, const std::string& b) {
  // Compares the canonical forms first, without regard to case. Common names decide only when one
  // of the names as given has no slash: "Srv1" matches "Srv1/Acme", but "Srv1/Acme" does not match
  // "Srv1/Other".
  std::string ca = Canonical(a), cb = Canonical(b);
  if (strcasecmp(ca.c_str(), cb.c_str()) == 0) return true;
  bool flatA = a.find('/') == std::string::npos, flatB = b.find('/') == std::string::npos;
  return (flatA || flatB) && strcasecmp(CommonName(ca).c_str(), CommonName(cb).c_str()) == 0;
}

struct ServerDoc {
  std::string serverName, httpHost;
  long port = 0;
};

// Every server document of the local address book, in note order.
std::vector<ServerDoc> ServerDocuments() {
  std::vector<ServerDoc> docs;
  char books[1024];
  WORD count = 0;
  // A missing address book, or one that cannot be opened, gives an empty list and no error; both
  // lookups below then answer with an empty string.
  if (NAMEGetAddressBooks(nullptr, 0, &count, books, sizeof books) || count == 0) return docs;
  DBHANDLE db = 0;
  if (NSFDbOpen(books, &db)) return docs;
  struct Walk {
    DBHANDLE db;
    std::vector<ServerDoc>* docs;
  } walk{db, &docs};
  NSFSearch(
      db, 0, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr,
      [](void* c, const SEARCH_MATCH* m, const void*) -> STATUS {
        // Returns NOERROR even when a note cannot be opened, so that one bad document does not end
        // the search. Notes without a ServerName are left out.
        auto* w = static_cast<Walk*>(c);
        NOTEHANDLE note = 0;
        if (NSFNoteOpen(w->db, m->ID, 0, &note)) return NOERROR;
        char buf[512];
        WORD n = NSFItemGetText(note, "ServerName", buf, sizeof buf);
        if (n) {
          ServerDoc d;
          d.serverName = LmbcsToUtf8(std::string(buf, n));
          n = NSFItemGetText(note, "HTTP_HostName", buf, sizeof buf);
          d.httpHost = LmbcsToUtf8(std::string(buf, n));
          // The port is read by its item type: a number, or a text of digits.
          BLOCKID value{};
          WORD type = 0;
          DWORD len = 0;
          if (!NSFItemInfo(note, "HTTP_Port", 9, nullptr, &type, &value, &len)) {
            const BYTE* p = static_cast<const BYTE*>(OSLockBlock(value));
            // The value starts with a two-byte type word, so the number is the 8 bytes after it,
            // 10 in all. It is copied out because that address need not be aligned for a double.
            if (p && type == TYPE_NUMBER && len >= 10) {
              double v;
              std::memcpy(&v, p + 2, 8);
              if (v > 0 && v < 65536) d.port = long(v);
            } else if (p && type == TYPE_TEXT && len > 2 && len < 16) {
              std::string t(reinterpret_cast<const char*>(p + 2), len - 2);
              char* end = nullptr;
              long v = std::strtol(t.c_str(), &end, 10);
              // The whole text has to be a number from 1 to 65535: "8080" is taken, "8080x" leaves
              // the port at 0, which stands for none given.
              if (end && *end == 0 && v > 0 && v < 65536) d.port = v;
            }
            if (p) OSUnlockBlock(value);
          }
          w->docs->push_back(d);
        }
        NSFNoteClose(note);
        return NOERROR;
      },
      &walk, nullptr);
  NSFDbClose(db);
  return docs;
}
}  // namespace

bool ReadNoteFonts(NOTEHANDLE note, std::vector<NoteFace>* faces) {
  faces->clear();
  BLOCKID value{};
  DWORD len = 0;
  WORD type = 0;
  if (NSFItemInfo(note, "$Fonts", 6, nullptr, &type, &value, &len) || type != TYPE_COMPOSITE || len < 2)
    return false;
  // The value is locked only during the walk; the faces are copied out, so nothing points into it
  // afterwards. The 1 returned by FindFontTable tells a found table from a walk that ended without
  // one.
  const BYTE* p = static_cast<const BYTE*>(OSLockBlock(value));
  if (!p) return false;
  STATUS s = EnumCompositeRecords(p + 2, len - 2, FindFontTable, faces);
  OSUnlockBlock(value);
  return s == 1;
}

// Builds the layout that FindFontTable reads. A name is cut to 31 bytes and filled up to 32, so a
// terminating NUL remains even for the longest one.
std::string FontTableRecord(const std::vector<NoteFace>& faces) {
  std::string body;
  PutW(body, WORD(faces.size()));
  for (const auto& f : faces) {
    PutB(body, BYTE(f.id));
    PutB(body, BYTE(f.family));
    std::string n = Utf8ToLmbcs(f.name);
    n.resize(LmbcsCut(n, 31));
    n.resize(32, '\0');
    body += n;
  }
  return WordRecord(SIG_FONTTABLE, body);
}

std::vector<NoteAttachment> ListAttachments(NOTEHANDLE note) {
  std::vector<NoteAttachment> out;
  // Attachments are asked for by number from 0 until the call reports no more; the bound keeps the
  // WORD counter from wrapping round to 0.
  for (WORD n = 0; n < 0xFFFF; ++n) {
    NoteAttachment a;
    char name[256];
    if (!MailGetMessageAttachmentInfo(note, n, &a.item, name, nullptr, nullptr, &a.host, nullptr, nullptr)) break;
    a.name = LmbcsToUtf8(name);
    out.push_back(a);
  }
  return out;
}

// The first matching document decides, even if it names no host. Port 80 is left out as the
// default of http: port 8080 gives "host:8080", port 80 or none gives "host". The address book is
// searched anew on every call.
std::string HttpHostOfServer(const std::string& server) {
  for (const auto& d : ServerDocuments()) {
    if (!SameServer(d.serverName, server)) continue;
    if (d.httpHost.empty()) return {};
    std::string host = d.httpHost;
    if (d.port > 0 && d.port != 80) host += ":" + std::to_string(d.port);
    return host;
  }
  return {};
}

// The port is cut off before comparing, so "www:8080" finds the server whose host is "www",
// whatever port its document names.
std::string ServerOfHttpHost(const std::string& host) {
  std::string name = host.substr(0, host.find(':'));
  for (const auto& d : ServerDocuments())
    if (!d.httpHost.empty() && strcasecmp(d.httpHost.c_str(), name.c_str()) == 0) return d.serverName;
  return {};
}

// Does nothing without a record. The record is zeroed first and the message cut to one byte less
// than the field, so the text stays terminated.
void FillError(RTFErrorRecord* error, STATUS status) {
  if (!error) return;
  std::memset(error, 0, sizeof *error);
  char text[512];
  WORD n = OSLoadString(0, ERR(status), text, sizeof text - 1);
  std::string msg = "[Lotus Notes, RTF][Lotus Notes] " + LmbcsToUtf8(std::string(text, n));
  msg.resize(Utf8Cut(msg, sizeof error->text - 1));
  std::memcpy(error->text, msg.data(), msg.size());
  error->status = ERR(status);
}

// Writes 32 hex digits, the file half before the note half, and in each half Innards[1] before
// Innards[0]. ParseUnid reads the same order.
std::string UnidText(const UNID& u) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08X%08X%08X%08X", u.File.Innards[1], u.File.Innards[0], u.Note.Innards[1],
                u.Note.Innards[0]);
  return buf;
}

// Takes exactly 32 hex digits in either case, eight to a part: characters 8 to 15 become
// File.Innards[0]. The target is written only after all digits have been read, so a failed parse
// leaves it unchanged.
bool ParseUnid(const std::string& text, UNID* u) {
  if (text.size() != 32) return false;
  DWORD parts[4];
  for (int k = 0; k < 4; ++k) {
    DWORD v = 0;
    for (int j = 0; j < 8; ++j) {
      char c = text[size_t(k * 8 + j)];
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (d < 0) return false;
      v = v << 4 | DWORD(d);
    }
    parts[k] = v;
  }
  u->File.Innards[1] = parts[0];
  u->File.Innards[0] = parts[1];
  u->Note.Innards[1] = parts[2];
  u->Note.Innards[0] = parts[3];
  return true;
}

}  // namespace nsfrtf
