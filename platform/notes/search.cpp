// Searches: notes of the asked classes changed since a time for which a
// compiled formula holds, in ascending note id order, with their summaries;
// and the database files below a directory handle.
#include <algorithm>
#include <deque>
#include <cstring>

#include "platform/notes/formula.h"
#include "platform/notes/formulatree.h"
#include "platform/notes/internal.h"
#include "platform/notes/lmbcs.h"
#include "platform/notes/search_index.h"
#include "platform/notes/store.h"
#include "platform/notes/timedate.h"

namespace tqnotes {
namespace core {
namespace {

STATUS SearchDirectory(Db& dir, WORD flags, const TIMEDATE*, SEARCHPROC proc, void* ctx, DWORD fileType) {
  bool recurse = fileType & FILE_RECURSE;
  std::string base = dir.server.empty() ? DataDirectory() : ServerDirectory(dir.server);
  for (const auto& file : ListDatabases(dir.dirPath, recurse, dir.server.empty() ? "" : base)) {
    std::string info;
    if (!ReadListingInfo(file, &info)) continue;  // not one of ours: skipped
    std::string title = info.substr(0, std::min(info.find('\n'), strnlen(info.data(), info.size())));
    std::string rel = file.compare(0, base.size() + 1, base + "/") == 0 ? file.substr(base.size() + 1) : file;
    std::vector<Item> items(2);
    items[0].name = "$Path";
    items[0].value = Utf8ToLmbcs(rel);
    items[1].name = "$TITLE";
    items[1].value = title;
    for (auto& i : items) {
      i.type = TYPE_TEXT;
      i.flags = ITEM_SUMMARY;
    }
    std::string summary = BuildSummary(items, nullptr);
    SEARCH_MATCH m{};
    m.SERetFlags = SE_FMATCH;
    if (STATUS s = proc(ctx, &m, (flags & SEARCH_SUMMARY) ? summary.data() : nullptr)) return s;
  }
  return NOERROR;
}

// A term naming more notes than this is no cheaper than reading them all.
constexpr size_t kCandidateLimit = 5000;

// Whether a formula reads the note's own header (UNID, created, modified).
bool NeedsHeader(const Node& n) {
  if (n.kind == Node::Call &&
      (n.fn == Node::DocumentUniqueID || n.fn == Node::Created || n.fn == Node::Modified))
    return true;
  for (const auto& k : n.kids)
    if (NeedsHeader(*k)) return true;
  return false;
}

}  // namespace
}  // namespace core

using namespace core;

STATUS NSFDbKeyItem(DBHANDLE h, const char* itemName) {
  if (STATUS s = Enter("NSFDbKeyItem")) return s;
  auto db = FindDb(h);
  if (!db) return ERR_INVALID_HANDLE;
  if (!itemName || !*itemName) return ERR_INVALID_ARG;
  if (db->directory) return ERR_IS_DIRECTORY;
  if (STATUS a = CheckAccess(*db, ACL_LEVEL_READER)) return a;
  std::lock_guard lock(db->m);
  return EnsureKeyed(*db, NameKey(itemName)) ? NOERROR : ERR_DB_IO;
}

STATUS NSFSearch(DBHANDLE h, FORMULAHANDLE formula, const char* viewTitle, WORD flags, WORD classMask,
                 const TIMEDATE* since, SEARCHPROC proc, void* ctx, TIMEDATE* until) {
  return NSFSearchLimited(h, formula, viewTitle, flags, classMask, since, 0, proc, ctx, until);
}

STATUS NSFSearchLimited(DBHANDLE h, FORMULAHANDLE formula, const char*, WORD flags, WORD classMask,
                        const TIMEDATE* since, DWORD maxMatches, SEARCHPROC proc, void* ctx, TIMEDATE* until) {
  if (STATUS s = Enter("NSFSearch")) return s;
  auto db = FindDb(h);
  if (!db) return ERR_INVALID_HANDLE;
  if (!proc) return ERR_INVALID_ARG;
  if (db->directory) {
    if (!(flags & SEARCH_FILETYPE)) return ERR_IS_DIRECTORY;
    // With SEARCH_FILETYPE the class argument carries the file type.
    return SearchDirectory(*db, flags, since, proc, ctx, classMask);
  }
  if (STATUS a = CheckAccess(*db, ACL_LEVEL_READER)) return a;
  Program program;
  bool haveFormula = formula != 0;
  if (haveFormula) {
    std::vector<char> bytes;
    {
      std::lock_guard lock(TableLock());
      Block* b = FindBlock(formula);
      if (!b) return ERR_INVALID_HANDLE;
      bytes = b->data;
    }
    if (STATUS s = LoadCompiled(bytes.data(), bytes.size(), &program, nullptr)) return s;
  }
  TIMEDATE started = Now();
  int64_t sinceKey = since && !IsZeroOrWildcard(*since) ? KeyOf(*since) : -1;
  // The formula's equality terms, number ranges and modification bound narrow
  // which notes are read; each one read is still evaluated against the whole
  // formula.
  SearchPlan plan;
  if (haveFormula) plan = PlanSearch(*program.root);
  sinceKey = std::max(sinceKey, plan.modifiedAfter);
  // Keys for a name are built the first time a search asks for them; a file
  // that cannot take them is searched in full.
  std::vector<KeyTerm> terms, numberTerms;
  std::vector<RangeTerm> ranges;
  {
    std::lock_guard lock(db->m);
    for (auto& term : plan.terms) {
      // Number keys answer equality with numbers of a name that has them
      // and no item keys (number ranges matter to searches of documents only).
      if ((classMask & NOTE_CLASS_DOCUMENT) && AnsweredByNumberKeys(*db, term)) {
        numberTerms.push_back(std::move(term));
        continue;
      }
      bool keyed = true;
      for (const auto& probe : term) keyed = keyed && EnsureKeyed(*db, probe.nameKey);
      if (keyed) terms.push_back(std::move(term));
    }
    // Number ranges matter to searches of documents only.
    if (classMask & NOTE_CLASS_DOCUMENT)
      for (auto& range : plan.ranges)
        if (EnsureRanged(*db, range.nameKey)) ranges.push_back(std::move(range));
  }
  // Matches are collected first, so the callback may use the database freely;
  // their summaries go one after another into chunks that never move.
  struct Match { SEARCH_MATCH m; size_t chunk = 0, offset = 0, size = 0; };
  std::deque<Match> matches;  // grows without moving what it holds
  std::vector<std::string> chunks;
  constexpr size_t kChunk = size_t(32) << 10;  // below the size malloc maps afresh, so chunks reuse freed memory
  {
    std::lock_guard lock(db->m);
    if (classMask & NOTE_CLASS_DOCUMENT) MapForScans(*db);
    if (!Exec(*db, "BEGIN")) return ERR_DB_IO;
    std::vector<int64_t> candidates;
    // A term naming few notes is looked for among both kinds first.
    bool byKey = false;
    for (size_t cap : {size_t(16), kCandidateLimit}) {
      byKey = !terms.empty() && Candidates(*db, terms, cap, &candidates);
      for (size_t i = 0; !byKey && i < numberTerms.size(); ++i)
        byKey = NumberEqualCandidates(*db, numberTerms[i], cap, &candidates);
      if (byKey) break;
    }
    for (size_t i = 0; !byKey && i < ranges.size(); ++i) byKey = RangeCandidates(*db, ranges[i], &candidates);
    const char* columns = "SELECT note_id, unid, class, created, modified, seq, seq_time, summary, summary_complete ";
    sqlite3_stmt* st;
    if (byKey) {
      st = Stmt(*db, (std::string(columns) + "FROM notes WHERE note_id = ?3 AND (flags & 4) = 0 AND (class & ?1) != 0 "
                                             "AND modified_key > ?2").c_str());
    } else if (sinceKey >= 0) {
      // Only what changed is read: the modification index finds it, then it is put in id order.
      st = Stmt(*db, (std::string(columns) + "FROM notes INDEXED BY notes_modified WHERE modified_key > ?2 "
                                             "AND (flags & 4) = 0 AND (class & ?1) != 0 ORDER BY note_id").c_str());
    } else if (!(classMask & NOTE_CLASS_DOCUMENT)) {
      // Design classes only: the design-note index passes over the documents.
      st = Stmt(*db, (std::string(columns) + "FROM notes WHERE class != 1 AND (flags & 4) = 0 AND (class & ?1) != 0 "
                                             "AND modified_key > ?2 ORDER BY note_id").c_str());
    } else {
      st = Stmt(*db, (std::string(columns) + "FROM notes WHERE (flags & 4) = 0 AND (class & ?1) != 0 "
                                             "AND modified_key > ?2 ORDER BY note_id").c_str());
    }
    if (!st) {
      Exec(*db, "COMMIT");
      return ERR_DB_IO;
    }
    sqlite3_bind_int(st, 1, classMask);
    sqlite3_bind_int64(st, 2, sinceKey);
    SummaryDoc doc;
    bool header = !haveFormula || NeedsHeader(*program.root);
    auto readHeader = [&]() {
      if (sqlite3_column_bytes(st, 1) != 16 || sqlite3_column_bytes(st, 3) != 8 || sqlite3_column_bytes(st, 4) != 8)
        return false;
      std::memcpy(&doc.unid, sqlite3_column_blob(st, 1), 16);
      doc.created = TimeFromBytes(sqlite3_column_blob(st, 3));
      doc.modified = TimeFromBytes(sqlite3_column_blob(st, 4));
      doc.saved = true;
      return true;
    };
    size_t next = 0;
    // The next row: of the scan, or of the next candidate that is live.
    auto step = [&]() {
      if (!byKey) return sqlite3_step(st) == SQLITE_ROW;
      while (next < candidates.size()) {
        sqlite3_reset(st);
        sqlite3_bind_int64(st, 3, candidates[next++]);
        if (sqlite3_step(st) == SQLITE_ROW) return true;
      }
      return false;
    };
    while (step()) {
      NOTEID id = NOTEID(sqlite3_column_int64(st, 0));
      const void* summary = sqlite3_column_blob(st, 7);
      size_t summaryLen = size_t(sqlite3_column_bytes(st, 7));
      bool complete = sqlite3_column_int(st, 8) != 0;
      // The header is read only when the formula asks for it, or for a match.
      if (header && !readHeader()) continue;
      if (haveFormula) {
        bool ok, hit = false;
        if (complete) {
          ok = doc.Load(summary, summaryLen) && EvaluateMatch(program, doc, &hit) == NOERROR;
        } else {
          // Values left out of the summary: evaluate on the whole note.
          Note n;
          ok = LoadNote(*db, id, n) == NOERROR;
          std::string all;
          if (ok) {
            std::vector<Item> items = n.items;
            for (auto& i : items) i.flags |= ITEM_SUMMARY;
            size_t total = 4;
            for (auto& i : items) total += 6 + i.name.size() + i.value.size();
            ok = total <= 0xFFFF;
            if (ok) {
              std::string table;
              PutW(table, WORD(total));
              PutW(table, WORD(items.size()));
              for (auto& i : items) { PutW(table, WORD(i.name.size())); PutW(table, WORD(i.value.size() + 2)); }
              for (auto& i : items) { table += i.name; PutW(table, i.type); table += i.value; }
              all = table;
              ok = doc.Load(all.data(), all.size()) && EvaluateMatch(program, doc, &hit) == NOERROR;
            }
          }
        }
        if (!ok || !hit) continue;  // a failing evaluation does not match
      }
      if (!header && !readHeader()) continue;
      Match m{};
      m.m.ID = id;
      m.m.OriginatorID.File = doc.unid.File;
      m.m.OriginatorID.Note = doc.unid.Note;
      m.m.OriginatorID.Sequence = DWORD(sqlite3_column_int64(st, 5));
      if (sqlite3_column_bytes(st, 6) == 8) m.m.OriginatorID.SequenceTime = TimeFromBytes(sqlite3_column_blob(st, 6));
      m.m.NoteClass = WORD(sqlite3_column_int(st, 2));
      m.m.SERetFlags = SE_FMATCH;
      if ((flags & SEARCH_SUMMARY) && summary && summaryLen) {
        if (chunks.empty() || chunks.back().capacity() - chunks.back().size() < summaryLen) {
          chunks.emplace_back();
          chunks.back().reserve(std::max(kChunk, summaryLen));
        }
        m.chunk = chunks.size() - 1;
        m.offset = chunks.back().size();
        m.size = summaryLen;
        chunks.back().append(static_cast<const char*>(summary), summaryLen);
      }
      matches.push_back(m);
      // The first matches answer the caller: the rest are never read.
      if (maxMatches && matches.size() >= maxMatches) break;
    }
    sqlite3_reset(st);
    Exec(*db, "COMMIT");
  }
  std::string empty(4, '\0');
  SetW(empty.data(), 4);
  for (const auto& m : matches) {
    const void* summary = nullptr;
    // A stored summary whose length word runs past its bytes is not handed
    // out: the callback reads it by that word.
    if (flags & SEARCH_SUMMARY) {
      const char* kept = m.size ? chunks[m.chunk].data() + m.offset : nullptr;
      summary = m.size >= 4 && GetW(kept) <= m.size ? kept : empty.data();
    }
    if (STATUS s = proc(ctx, &m.m, summary)) return s;
  }
  if (until) *until = started;
  return NOERROR;
}

STATUS NSFFormulaModifiedBound(FORMULAHANDLE formula, TIMEDATE* after, BOOL* bounded) {
  if (STATUS s = Enter("NSFFormulaModifiedBound")) return s;
  if (!after || !bounded) return ERR_INVALID_ARG;
  *bounded = FALSE;
  std::vector<char> bytes;
  {
    std::lock_guard lock(TableLock());
    Block* b = FindBlock(formula);
    if (!b) return ERR_INVALID_HANDLE;
    bytes = b->data;
  }
  Program program;
  if (STATUS s = LoadCompiled(bytes.data(), bytes.size(), &program, nullptr)) return s;
  int64_t bound = PlanSearch(*program.root).modifiedAfter;
  if (bound < 0) return NOERROR;
  *after = FromInstant(bound);
  *bounded = TRUE;
  return NOERROR;
}

}  // namespace tqnotes
