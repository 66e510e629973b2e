// Scans: the row source of one relation. A view scan reads a Notes view's
// entries in view order (all of them, those matching a key, or the responses
// that follow a parent's entry); a formula search collects the ids of the
// documents of a form that a selection formula accepts. Every scan keeps its
// whole state in its ScanState.
// The Notes headers come first: the ODBC headers define BOOL as a macro.
#include "platform/notes/notesapi.h"
#include "platform/notes/timedate.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "notesodbc/driver/notes/notes_access.h"

namespace tqnsql {

using namespace tqnotes;

namespace {

constexpr DWORD kAll = 0xFFFFFFFF;
constexpr WORD kMaskIds = READ_MASK_NOTEID;
constexpr WORD kMaskLevelled = READ_MASK_NOTEID | READ_MASK_INDENTLEVELS | READ_MASK_SUMMARY;

// Category rows and other entries that are no documents.
bool NotADocument(uint32_t id) { return id & 0xC0000000u; }

std::string ToLmbcs(const std::string& native, size_t max) {
  std::string out(std::min<size_t>(native.size() * 3 + 4, 65535), '\0');
  WORD n = OSTranslate(OS_TRANSLATE_NATIVE_TO_LMBCS, native.data(), WORD(std::min<size_t>(native.size(), 65000)),
                       out.data(), WORD(out.size() - 1));
  out.resize(std::min<size_t>(strnlen(out.data(), n), max));
  return out;
}

std::string ToNative(const std::string& lmbcs) {
  std::string out(lmbcs.size() * 3 + 4, '\0');
  WORD n = OSTranslate(OS_TRANSLATE_LMBCS_TO_NATIVE, lmbcs.data(), WORD(lmbcs.size()), out.data(),
                       WORD(out.size() - 1));
  out.resize(strnlen(out.data(), n));
  return out;
}

int Record(IsamContext& ctx, STATUS s) {
  IsamNotesError(ctx, s);
  return -1;
}

int NoDatabase(IsamContext& ctx) {
  IsamDriverError(ctx, 61671);
  return -1;
}

COLLECTIONPOSITION* Position(ScanState& scan) { return reinterpret_cast<COLLECTIONPOSITION*>(scan.position.data()); }

void ClearPosition(ScanState& scan) { std::fill(scan.position.begin(), scan.position.end(), 0); }

// The "Form" item of a document, in the platform character set; false when
// the document cannot be opened.
bool DocumentForm(IsamContext& ctx, uint32_t id, size_t max, std::string* form, STATUS* status) {
  NOTEHANDLE note = 0;
  if ((*status = NSFNoteOpen(ctx.database, id, 0, &note)) != NOERROR) return false;
  char buf[258] = {0};
  WORD n = NSFItemGetText(note, "Form", buf, WORD(std::min<size_t>(max, 256) + 1));
  NSFNoteClose(note);
  *form = ToNative(std::string(buf, strnlen(buf, n)));
  return true;
}

// A document is a main document unless its form is one of the catalog's
// response forms; a document that cannot be read counts as none.
bool IsMainDocument(IsamContext& ctx, uint32_t id) {
  std::string form;
  STATUS s = 0;
  if (!DocumentForm(ctx, id, 65, &form, &s) || form.empty()) return false;
  if (!ctx.connection) return true;
  const Catalog& cat = ctx.connection->catalog;
  for (const SysRelation& r : cat.relations)
    if (r.live() && r.relType == 'F' && r.name == form) return r.formKind != 1 && r.formKind != 2;
  return true;
}

// Parses a read buffer into entries; false when its lengths overrun it.
bool ParseEntries(const BYTE* p, size_t size, DWORD returned, bool levelled, std::vector<ViewEntry>* out) {
  size_t at = 0;
  for (DWORD i = 0; i < returned; ++i) {
    ViewEntry e;
    if (at + 4 > size) return false;
    std::memcpy(&e.noteId, p + at, 4);
    at += 4;
    if (levelled) {
      if (at + 4 > size) return false;
      e.level = WORD(p[at] | p[at + 1] << 8);
      size_t len = WORD(p[at + 2] | p[at + 3] << 8);
      if (len < 2 || at + 2 + len > size) return false;
      e.summary.assign(reinterpret_cast<const char*>(p + at + 2), len);
      at += 2 + len;
    }
    out->push_back(std::move(e));
  }
  return true;
}

// One read from the scan's position, appended to its entries. The status of
// the read; a malformed buffer counts as a failure.
STATUS ReadBuffer(ScanState& scan, WORD skipNav, DWORD skip, WORD returnNav, DWORD count, DWORD* returned) {
  DHANDLE buf = 0;
  WORD len = 0, signal = 0;
  DWORD skipped = 0;
  *returned = 0;
  WORD mask = scan.levelled ? kMaskLevelled : kMaskIds;
  STATUS s = NIFReadEntries(scan.collection, Position(scan), skipNav, skip, returnNav, count, mask, &buf, &len,
                            &skipped, returned, &signal);
  if (s != NOERROR) return s;
  scan.signalFlags = signal;
  if (!buf) {
    *returned = 0;
    return NOERROR;
  }
  const BYTE* p = static_cast<const BYTE*>(OSLockObject(buf));
  bool ok = p && ParseEntries(p, len, *returned, scan.levelled, &scan.entries);
  OSUnlockObject(buf);
  OSMemFree(buf);
  return ok ? NOERROR : ERR_VIEW_FORMAT;
}

// Drops the leading entries that are no documents; the number dropped.
uint32_t DropLeadingNonDocuments(ScanState& scan) {
  size_t n = 0;
  while (n < scan.entries.size() && NotADocument(scan.entries[n].noteId)) ++n;
  scan.entries.erase(scan.entries.begin(), scan.entries.begin() + long(n));
  return uint32_t(n);
}

// The key buffer of a lookup: an item table without names, one value per key.
// 1 built, 0 the lookup cannot match (a key without value that may not be
// looked up as missing), -1 a key the buffer cannot hold.
int BuildKeyBuffer(IsamContext& ctx, const std::vector<const FieldInfo*>& keys, std::string* out) {
  std::string descriptors, values;
  uint16_t maxText = ctx.connection ? ctx.connection->limits.maxVarcharLen : 254;
  for (const FieldInfo* k : keys) {
    std::string v;
    WORD type = 0x0500;
    switch (k->dataType) {
      case SQL_DATE:
      case SQL_TIME:
      case SQL_TIMESTAMP: type = 0x0400; break;
      case SQL_CHAR:
      case SQL_VARCHAR:
      case SQL_LONGVARCHAR: type = 0x0500; break;
      default: type = 0x0300; break;
    }
    if (k->value.null && !k->nullable) return 0;
    if (!k->value.null) {
      if (type == 0x0400) {
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
        TIMEDATE t{};
        if (k->dataType == SQL_DATE && std::sscanf(k->value.text.c_str(), "%d-%d-%d", &y, &mo, &d) == 3)
          t = core::DateOnly(core::JdnFromCivil(y, mo, d));
        else if (k->dataType == SQL_TIME && std::sscanf(k->value.text.c_str(), "%d:%d:%d", &h, &mi, &sec) == 3)
          t = core::TimeOnly((int64_t(h) * 3600 + mi * 60 + sec) * 100);
        else if (k->dataType == SQL_TIMESTAMP &&
                 std::sscanf(k->value.text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &sec) == 6)
          t = core::FromLocal(core::JdnFromCivil(y, mo, d), (int64_t(h) * 3600 + mi * 60 + sec) * 100);
        else
          return 0;  // no document holds a time the text does not name
        v.assign(reinterpret_cast<const char*>(&t), sizeof t);
      } else if (type == 0x0500) {
        std::string text = ToLmbcs(k->value.text, maxText);
        for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos;) text.replace(at, 2, 1, '\0');
        v = text;
      } else {
        double n = k->value.number;
        v.assign(reinterpret_cast<const char*>(&n), sizeof n);
      }
    }
    WORD valueLen = WORD(v.size() + 2);
    descriptors.append(2, '\0');
    descriptors.push_back(char(valueLen & 0xFF));
    descriptors.push_back(char(valueLen >> 8));
    values.push_back(char(type & 0xFF));
    values.push_back(char(type >> 8));
    values += v;
  }
  size_t total = 4 + descriptors.size() + values.size();
  if (total > 0xFFFF) return -1;
  out->clear();
  out->push_back(char(total & 0xFF));
  out->push_back(char(total >> 8));
  out->push_back(char(keys.size() & 0xFF));
  out->push_back(char(keys.size() >> 8));
  *out += descriptors;
  *out += values;
  return 1;
}

// Positions the collection on the first entry matching the keys. 1 found
// (matches set), 0 no match, -1 failure recorded: a lookup that fails for any
// reason other than "not found" is a failure, never a match.
int FindByKey(IsamContext& ctx, ScanState& scan, const std::vector<const FieldInfo*>& keys) {
  std::string buffer;
  int built = BuildKeyBuffer(ctx, keys, &buffer);
  if (built < 0) return Record(ctx, ERR_INVALID_ARG);
  if (built == 0) return 0;
  DWORD matches = 0;
  STATUS s = NIFFindByKey(scan.collection, buffer.data(), 0, Position(scan), &matches);
  if (s == ERR_NOT_FOUND) return 0;
  if (s != NOERROR) return Record(ctx, s);
  scan.matches = matches;
  return 1;
}

// Reads the first buffer of a view scan: 1 entries read, 0 none, -1 failure.
// A descending scan reads every buffer at once, since it starts at the end.
int ReadViewEntries(IsamContext& ctx, const std::string& relation, const std::string& view, ScanState& scan,
                    const std::vector<const FieldInfo*>& keys, bool descending) {
  scan.matches = 0;
  scan.entries.clear();
  scan.haveEntries = false;
  scan.returned = scan.count = scan.cursor = 0;
  scan.keyed = !keys.empty();
  scan.delivered = 0;
  DWORD toRead = kAll;
  if (scan.keyed) {
    int found = FindByKey(ctx, scan, keys);
    if (found <= 0) return found;
    toRead = scan.matches;
  }
  scan.levelled = relation == view && !descending;
  DWORD returned = 0;
  if (STATUS s = ReadBuffer(scan, NAVIGATE_CURRENT, 0, scan.levelled ? NAVIGATE_NEXT_ANY : NAVIGATE_NEXT, toRead,
                            &returned))
    return Record(ctx, s);
  if (descending) {
    DWORD total = returned;
    while ((scan.signalFlags & SIGNAL_MORE_TO_DO) && returned && (!scan.keyed || total < scan.matches)) {
      if (STATUS s = ReadBuffer(scan, NAVIGATE_NEXT, 1, NAVIGATE_NEXT, scan.keyed ? scan.matches - total : kAll,
                                &returned))
        return Record(ctx, s);
      total += returned;
    }
    scan.signalFlags = 0;
  }
  if (scan.entries.empty()) return 0;
  if (scan.levelled) {
    // Leading categories are passed over, on into the next buffers when a
    // whole buffer holds nothing else.
    for (;;) {
      uint32_t dropped = DropLeadingNonDocuments(scan);
      if (scan.keyed) scan.matches = scan.matches > dropped ? scan.matches - dropped : 0;
      if (!scan.entries.empty()) break;
      if (!(scan.signalFlags & SIGNAL_MORE_TO_DO) || (scan.keyed && scan.matches == 0)) return 0;
      if (STATUS s = ReadBuffer(scan, NAVIGATE_NEXT, 1, NAVIGATE_NEXT_ANY, scan.keyed ? scan.matches : kAll,
                                &returned))
        return Record(ctx, s);
      if (scan.entries.empty()) return 0;
    }
  }
  scan.haveEntries = true;
  scan.returned = uint32_t(scan.entries.size());
  if (!scan.keyed) {
    scan.count = scan.returned;
    scan.matches = 0;
  } else {
    if (scan.matches < scan.returned && !scan.levelled) {
      scan.returned = scan.matches;
      scan.entries.resize(scan.returned);
    }
    scan.count = scan.matches;
  }
  return 1;
}

// The next entry at the scan's response level, when it directly follows the
// current one.
bool NextResponse(ScanState& scan) {
  if (scan.returned == 0 || scan.cursor >= scan.returned) return false;
  if (scan.entries[scan.cursor].level != scan.responseLevel) return false;
  ++scan.cursor;
  return true;
}

// 0 when the current entry's document is of the relation's form, 1 when it is
// not, -1 when it cannot be read.
int OfOtherForm(IsamContext& ctx, const std::string& relation, uint32_t id, size_t max) {
  std::string form;
  STATUS s = 0;
  if (!DocumentForm(ctx, id, max, &form, &s)) return Record(ctx, s);
  return form == relation ? 0 : 1;
}

// Reads the buffer after the one used up: 1 entries read, 0 none, -1 failure.
int ReadOn(IsamContext& ctx, ScanState& scan) {
  scan.delivered += scan.returned;
  DWORD toRead = kAll;
  if (scan.keyed) {
    if (scan.delivered >= scan.matches) return 0;
    toRead = scan.matches - scan.delivered;
  }
  scan.entries.clear();
  DWORD returned = 0;
  if (STATUS s = ReadBuffer(scan, NAVIGATE_NEXT, 1, NAVIGATE_NEXT, toRead, &returned)) return Record(ctx, s);
  scan.returned = scan.count = uint32_t(scan.entries.size());
  scan.cursor = 0;
  return scan.entries.empty() ? 0 : 1;
}

// Summaries kept by one search stay below this many bytes; the documents
// found after that are read from their notes.
constexpr size_t kSummaryBytesMax = size_t(64) << 20;
constexpr size_t kSummaryChunk = size_t(32) << 10;  // below the size malloc maps afresh

STATUS CollectNoteId(void* ctx, const SEARCH_MATCH* m, const void* summary) {
  if (!(m->SERetFlags & SE_FMATCH)) return NOERROR;
  auto* scan = static_cast<ScanState*>(ctx);
  scan->ids.push_back(m->ID);
  if (scan->keepSummaries) {
    uint64_t at = ScanState::kNoSummary;
    // A summary's first word is its whole length.
    size_t len = summary ? size_t(static_cast<const BYTE*>(summary)[0] | static_cast<const BYTE*>(summary)[1] << 8) : 0;
    if (len >= 4 && scan->summaryBytes + len <= kSummaryBytesMax) {
      auto& chunks = scan->summaryChunks;
      if (chunks.empty() || chunks.back().capacity() - chunks.back().size() < len) {
        chunks.emplace_back();
        chunks.back().reserve(std::max<size_t>(kSummaryChunk, len));
      }
      at = uint64_t(chunks.size() - 1) << 32 | chunks.back().size();
      chunks.back().append(static_cast<const char*>(summary), len);
      scan->summaryBytes += len;
    }
    scan->summaryAt.push_back(at);
  }
  ++scan->count, ++scan->matches, ++scan->returned;
  return NOERROR;
}

int OpenViewScan(IsamContext& ctx, const std::string& view, ScanState& scan) {
  scan = ScanState();
  scan.viewName = view.substr(0, 64);
  DBHANDLE viewDb = ctx.viewDatabase ? ctx.viewDatabase : ctx.database;
  std::string name = ToLmbcs(view, 256);
  NOTEID id = 0;
  if (STATUS s = NIFFindDesignNote(viewDb, name.c_str(), NOTE_CLASS_VIEW, &id)) return Record(ctx, s);
  scan.viewNoteId = id;
  HCOLLECTION coll = 0;
  if (STATUS s = NIFOpenCollection(viewDb, ctx.database, id, 0, 0, &coll, nullptr, nullptr, nullptr, nullptr)) {
    scan.collection = 0;
    return Record(ctx, s);
  }
  scan.collection = coll;
  // Skipping one entry from before the first tells whether there is one.
  DHANDLE buf = 0;
  WORD len = 0, signal = 0;
  DWORD skipped = 0, returned = 0;
  if (STATUS s = NIFReadEntries(coll, Position(scan), NAVIGATE_NEXT, 1, NAVIGATE_NEXT, 0, kMaskIds, &buf, &len,
                                &skipped, &returned, &signal))
    return Record(ctx, s);
  if (buf) OSMemFree(buf);
  ClearPosition(scan);
  if (skipped == 0) {
    NIFCloseCollection(coll);
    scan.collection = 0;
    return 100;
  }
  return 0;
}

int OpenFormulaSearch(IsamContext& ctx, const std::string& relation, const std::string& condition, ScanState& scan) {
  bool keepSummaries = scan.keepSummaries;
  scan = ScanState();
  scan.keepSummaries = keepSummaries;
  scan.haveIds = true;
  scan.ids.reserve(500);
  // No relation name: the universal relation, every document whatever its form.
  std::string text = relation.empty() ? "SELECT @All" : "SELECT Form = \"" + FormulaStringLiteral(relation) + "\"";
  if (!condition.empty()) text += " & (" + condition + ")";
  std::string lmbcs = ToLmbcs(text, 65535);
  // A selection longer than Notes takes is refused whole: a cut one would
  // select other documents.
  if (lmbcs.size() > 2048) {
    scan.haveIds = false;
    return Record(ctx, ERR_INVALID_ARG);
  }
  FORMULAHANDLE formula = 0;
  WORD len = 0, line = 0, col = 0, off = 0, errLen = 0;
  STATUS err = 0;
  if (STATUS s = NSFFormulaCompile(nullptr, 0, lmbcs.data(), WORD(lmbcs.size()), &formula, &len, &err, &line, &col,
                                   &off, &errLen)) {
    scan.haveIds = false;
    return Record(ctx, s);
  }
  STATUS s = NSFSearch(ctx.database, formula, nullptr, keepSummaries ? SEARCH_SUMMARY : 0, NOTE_CLASS_DOCUMENT, nullptr,
                       CollectNoteId, &scan, nullptr);
  OSMemFree(formula);
  if (s != NOERROR) {
    scan = ScanState();
    return Record(ctx, s);
  }
  if (scan.ids.empty()) {
    scan = ScanState();
    return 100;
  }
  return 0;
}

}  // namespace

int IsamOpenScan(IsamContext& ctx, const std::string& relation, const std::string& view,
                 const std::string& condition, ScanState& scan) {
  if (!ctx.database) return NoDatabase(ctx);
  if (!view.empty()) {
    // A scan copied from its parent's plan walks the parent's entries.
    if (scan.responseLevel) {
      scan.started = scan.ended = false;
      return 0;
    }
    return OpenViewScan(ctx, view, scan);
  }
  return OpenFormulaSearch(ctx, relation, condition, scan);
}

int IsamFetchNote(IsamContext& ctx, const std::string& relation, const std::string& view, ScanState& scan,
                  const std::vector<const FieldInfo*>& keys, uint32_t* noteId, bool descending) {
  if (!ctx.database) return NoDatabase(ctx);
  if (!scan.collection && !scan.haveIds) return 100;
  if (scan.viewName.empty()) {
    ClearPosition(scan);
    if (scan.ids.empty()) return 100;
    scan.cursor = 1;
    scan.descending = descending;
    *noteId = descending ? scan.ids.back() : scan.ids.front();
    return 0;
  }
  if (!scan.collection) return NoDatabase(ctx);
  if (scan.responseLevel) {
    if (!NextResponse(scan)) return 100;
    int other = OfOtherForm(ctx, relation, scan.entries[scan.cursor - 1].noteId, 256);
    if (other < 0) return -1;
    if (other == 0) {
      *noteId = scan.entries[scan.cursor - 1].noteId;
      return 0;
    }
    return IsamNextViewNote(ctx, relation, scan, noteId);
  }
  ClearPosition(scan);
  scan.descending = false;
  int read = ReadViewEntries(ctx, relation, view, scan, keys, descending);
  if (read < 0) return -1;
  if (read == 0) return 100;
  scan.descending = descending;
  // The first document from the chosen end; entries that are no documents
  // (categories) are passed over.
  for (scan.cursor = 1; scan.cursor <= scan.returned; ++scan.cursor) {
    const ViewEntry& e = scan.entries[descending ? scan.returned - scan.cursor : scan.cursor - 1];
    if (NotADocument(e.noteId)) continue;
    *noteId = e.noteId;
    return 0;
  }
  if (descending) return 100;
  return IsamNextViewNote(ctx, relation, scan, noteId);
}

int IsamNextViewNote(IsamContext& ctx, const std::string& relation, ScanState& scan, uint32_t* noteId) {
  if (!ctx.database) return NoDatabase(ctx);
  // The responses that follow a parent's entry, of the relation's form.
  if (scan.levelled && scan.responseLevel) {
    while (NextResponse(scan)) {
      int other = OfOtherForm(ctx, relation, scan.entries[scan.cursor - 1].noteId, 64);
      if (other < 0) return -1;
      if (other == 0) {
        *noteId = scan.entries[scan.cursor - 1].noteId;
        return 0;
      }
    }
    return 100;
  }
  // A scan that holds nothing (ended, closed or never opened) has nothing more.
  if (scan.viewName.empty()) {
    if (!scan.haveIds) return 100;
    while (scan.cursor < scan.ids.size()) {
      uint32_t id = scan.ids[scan.descending ? scan.ids.size() - 1 - scan.cursor : scan.cursor];
      ++scan.cursor;
      if (NotADocument(id)) continue;
      if (scan.descending && !IsMainDocument(ctx, id)) continue;
      *noteId = id;
      return 0;
    }
    return 100;
  }
  if (!scan.haveEntries) return 100;
  if (scan.descending) {
    // Every entry was read when the scan was positioned at the end.
    while (scan.cursor < scan.returned) {
      uint32_t id = scan.entries[scan.returned - 1 - scan.cursor].noteId;
      ++scan.cursor;
      if (NotADocument(id)) continue;
      *noteId = id;
      return 0;
    }
    return 100;
  }
  uint16_t level = scan.cursor >= 1 && scan.cursor <= scan.entries.size() ? scan.entries[scan.cursor - 1].level : 0;
  for (;;) {
    while (scan.cursor < scan.returned) {
      const ViewEntry& e = scan.entries[scan.cursor];
      ++scan.cursor;
      if (NotADocument(e.noteId) || (scan.levelled && e.level != level)) continue;
      *noteId = e.noteId;
      return 0;
    }
    if (!scan.collection || !(scan.signalFlags & SIGNAL_MORE_TO_DO)) {
      if (scan.levelled && !scan.responseLevel) {
        scan.entries.clear();
        scan.haveEntries = false;
        scan.returned = scan.count = scan.cursor = 0;
      }
      return 100;
    }
    int read = ReadOn(ctx, scan);
    if (read < 0) return -1;
    if (read == 0) return 100;
  }
}

int IsamNextBatch(IsamContext& ctx, const std::string& relation, const std::string& view, ScanState& scan,
                  const std::vector<const FieldInfo*>& keys, bool descending, size_t max, std::vector<uint32_t>* ids) {
  ids->clear();
  if (scan.ended) return 100;
  while (ids->size() < max) {
    uint32_t id = 0;
    int rc = scan.started ? IsamNextViewNote(ctx, relation, scan, &id)
                          : IsamFetchNote(ctx, relation, view, scan, keys, &id, descending);
    if (rc < 0) return -1;
    if (rc != 0) {
      scan.ended = true;
      break;
    }
    scan.started = true;
    ids->push_back(id);
  }
  return ids->empty() ? 100 : 0;
}

int IsamCountViewDocuments(IsamContext& ctx, const std::string& view, bool noCategories, uint32_t* count) {
  *count = 0;
  if (!ctx.database) return NoDatabase(ctx);
  ScanState scan;
  int rc = OpenViewScan(ctx, view, scan);
  if (rc != 0) return rc;
  if (noCategories) {
    // Every entry is a document, each once (a list collates as one value).
    DWORD entries = 0;
    STATUS s = NIFGetCollectionEntryCount(scan.collection, &entries);
    NIFCloseCollection(scan.collection);
    if (s != NOERROR) return Record(ctx, s);
    *count = entries;
    return 0;
  }
  // From before the first entry, then on from the last one read, as many
  // ids at a time as a buffer holds; categories carry a flag bit.
  std::vector<uint32_t> ids;
  STATUS s = NOERROR;
  for (DWORD skip = 0;; skip = 1) {
    DHANDLE buf = 0;
    WORD len = 0, signal = 0;
    DWORD skipped = 0, returned = 0;
    s = NIFReadEntries(scan.collection, Position(scan), skip ? NAVIGATE_NEXT : NAVIGATE_CURRENT, skip, NAVIGATE_NEXT,
                       kAll, kMaskIds, &buf, &len, &skipped, &returned, &signal);
    if (s != NOERROR) break;
    if (buf) {
      const BYTE* p = static_cast<const BYTE*>(OSLockObject(buf));
      if (!p || size_t(len) < size_t(returned) * 4) s = ERR_VIEW_FORMAT;
      for (DWORD i = 0; s == NOERROR && i < returned; ++i) {
        uint32_t id = uint32_t(p[4 * i]) | uint32_t(p[4 * i + 1]) << 8 | uint32_t(p[4 * i + 2]) << 16 |
                      uint32_t(p[4 * i + 3]) << 24;
        if (!NotADocument(id)) ids.push_back(id);
      }
      OSUnlockObject(buf);
      OSMemFree(buf);
    }
    if (s != NOERROR || returned == 0 || !(signal & SIGNAL_MORE_TO_DO)) break;
  }
  NIFCloseCollection(scan.collection);
  if (s != NOERROR) return Record(ctx, s);
  // A view sorted on a column of several values holds a document once per
  // value: each document counts once.
  uint32_t top = 0;
  for (uint32_t id : ids) top = std::max(top, id);
  if (top / 4 < (uint32_t(1) << 26)) {
    std::vector<bool> seen(size_t(top / 4) + 1, false);
    for (uint32_t id : ids)
      if (!seen[id / 4]) {
        seen[id / 4] = true;
        ++*count;
      }
  } else {
    std::sort(ids.begin(), ids.end());
    *count = uint32_t(std::unique(ids.begin(), ids.end()) - ids.begin());
  }
  return 0;
}

const ViewEntry* IsamCurrentEntry(const ScanState& scan) {
  if (!scan.levelled || scan.viewName.empty() || scan.cursor == 0 || scan.cursor > scan.entries.size()) return nullptr;
  return &scan.entries[scan.cursor - 1];
}

void IsamReleaseScan(ScanState& scan) {
  if (scan.collection) NIFCloseCollection(scan.collection);
  scan = ScanState();
}

int IsamChangeMark(IsamContext& ctx, uint64_t* mark) {
  if (!ctx.database) return NoDatabase(ctx);
  TIMEDATE t{};
  if (STATUS s = NSFDbModifiedTime(ctx.database, &t, nullptr)) return Record(ctx, s);
  *mark = uint64_t(t.Innards[1]) << 32 | t.Innards[0];
  return 0;
}

const void* IsamSearchSummary(const ScanState& scan, uint32_t id) {
  if (!scan.keepSummaries || !scan.viewName.empty() || !scan.haveIds || scan.cursor == 0 ||
      scan.cursor > scan.ids.size() || scan.summaryAt.size() != scan.ids.size())
    return nullptr;
  size_t at = scan.descending ? scan.ids.size() - scan.cursor : scan.cursor - 1;
  if (scan.ids[at] != id || scan.summaryAt[at] == ScanState::kNoSummary) return nullptr;
  size_t chunk = size_t(scan.summaryAt[at] >> 32), offset = size_t(scan.summaryAt[at] & 0xFFFFFFFFu);
  if (chunk >= scan.summaryChunks.size() || offset >= scan.summaryChunks[chunk].size()) return nullptr;
  return scan.summaryChunks[chunk].data() + offset;
}

int IsamCloseScan(IsamContext& ctx, ScanState& scan) {
  if (!ctx.database) return NoDatabase(ctx);
  if (scan.collection) NIFCloseCollection(scan.collection);
  scan = ScanState();
  ctx.currentScan = nullptr;
  return 0;
}

}  // namespace tqnsql
