// Message stores and folders over their store file: store properties,
// special folders and receive folders, folder trees, contents and hierarchy
// tables, and the manage-store interface that finds other mailboxes.
#include <sqlite3.h>
#include <strings.h>

#include <algorithm>
#include <limits>
#include <cstring>
#include <iterator>

#include "platform/host/host.h"
#include "platform/mapi/extended/message.h"
#include "platform/mapi/extended/propobject.h"
#include "platform/mapi/extended/valueindex.h"

namespace tqmapix::impl {

// Only a bare name passes: "a.db" becomes mapi/stores/a.db under the state directory, while
// "x/a.db", ".." and an empty name are refused. A zero byte is refused because a C path ends
// there, so the file opened could differ from the name that was checked. On false, path is left as
// it was.
bool StoreFilePath(const std::string& file, std::string& path) {
  // Store files live in one directory: a name with a separator or a parent
  // step could reach any file the process may write.
  if (file.empty() || file.find('/') != std::string::npos || file == "." || file == ".." ||
      file.find('\0') != std::string::npos)
    return false;
  path = tqhost::StatePath("mapi/stores/" + file);
  return true;
}

// Makes a store known to the session and gives back its 16-byte uid. A file already in the list is
// answered from there, so the kind and display name of its first registration stay and the ones
// passed now are ignored. For a new file the store has to be opened, since the uid is read from
// the store itself.
HRESULT RegisterStore(SessionData& session, const std::string& file, StoreKind kind, const std::string& displayName,
                      std::string& uid, std::string& error) {
  {
    // This scope ends before the store is opened, so slow file work does not hold up other threads
    // that need the session's list. The lock taken further down covers only the append.
    std::lock_guard<std::mutex> g(session.lock);
    for (const KnownStore& k : session.known)
      if (k.file == file) {
        uid = k.uid;
        return S_OK;
      }
  }
  std::string path;
  if (!StoreFilePath(file, path)) {
    error = "Store file name \"" + file + "\" is not valid";
    return MAPI_E_INVALID_ENTRYID;
  }
  std::shared_ptr<StoreDb> db;
  HRESULT hr = StoreDb::Open(path, kind, displayName, db, error);
  if (FAILED(hr)) return hr;
  // The uid is raw bytes and may contain zeros, so its length is given instead of being found by a
  // terminator.
  uid.assign(reinterpret_cast<const char*>(db->uid()), 16);
  std::lock_guard<std::mutex> g(session.lock);
  session.known.push_back(KnownStore{uid, file, kind, displayName});
  return S_OK;
}

// The match is copied out while the lock is held, so the caller's copy stays valid when another
// thread appends to the list and moves its elements. On false, out is unchanged.
bool FindKnownStore(SessionData& session, const BYTE uid[16], KnownStore& out) {
  std::lock_guard<std::mutex> g(session.lock);
  for (const KnownStore& k : session.known)
    if (std::memcmp(k.uid.data(), uid, 16) == 0) {
      out = k;
      return true;
    }
  return false;
}

namespace {

const char* kStoreComponent = "Message store";

class StoreObject;

// Computed properties of a stored message, from its row and its child rows.
void MessageComputedFromDb(StoreDb& db, const MessageRow& m, const std::set<ULONG>& ids, PropMap& out) {
  // The comparison is by property id, which leaves out the type half of the tag, so a property
  // asked for with another type still matches.
  auto want = [&](ULONG tag) { return ids.count(PROP_ID(tag)) > 0; };
  for (ULONG tag : {PR_ENTRYID, PR_INSTANCE_KEY, PR_RECORD_KEY})
    if (want(tag)) out[PROP_ID(tag)] = Bin(db.EntryIdOf(Kind::Message, m.id));
  if (want(PR_PARENT_ENTRYID)) out[PROP_ID(PR_PARENT_ENTRYID)] = Bin(db.EntryIdOf(Kind::Folder, m.folder));
  if (want(PR_STORE_ENTRYID)) out[PROP_ID(PR_STORE_ENTRYID)] = Bin(db.EntryIdOf(Kind::Store, 0));
  if (want(PR_OBJECT_TYPE)) out[PROP_ID(PR_OBJECT_TYPE)] = Long(MAPI_MESSAGE);
  if (want(PR_CREATION_TIME)) out[PROP_ID(PR_CREATION_TIME)] = Time(static_cast<std::uint64_t>(m.created));
  if (want(PR_LAST_MODIFICATION_TIME))
    out[PROP_ID(PR_LAST_MODIFICATION_TIME)] = Time(static_cast<std::uint64_t>(m.modified));
  if (want(PR_HASATTACH)) {
    Stmt st(db, "SELECT count(*) FROM attachments WHERE message=?");
    st.Bind(1, m.id);
    out[PROP_ID(PR_HASATTACH)] = Bool(st.Step() == SQLITE_ROW && st.Int(0) > 0);
  }
  // These four share one branch so that the recipients are loaded once, however many of the three
  // display lists are wanted.
  if (want(PR_DISPLAY_TO) || want(PR_DISPLAY_CC) || want(PR_DISPLAY_BCC) || want(PR_MESSAGE_SIZE)) {
    std::vector<ChildRow> recips = db.LoadRecipients(m.id);
    for (auto [tag, type] : {std::pair{PR_DISPLAY_TO, MAPI_TO}, {PR_DISPLAY_CC, MAPI_CC}, {PR_DISPLAY_BCC, MAPI_BCC}})
      if (want(tag)) out[PROP_ID(tag)] = Text(DisplayList(recips, type));
    if (want(PR_MESSAGE_SIZE)) {
      // The size is the summed length of the message's own property values (kind 3) and of its
      // attachments' values (kind 4). The sum over no rows is null, which coalesce turns into 0:
      // values of 300 with attachments of 1000 and 500 give 1800, and without attachments 300. ?1
      // stands in both halves, so one Bind fills both.
      Stmt st(db,
              "SELECT coalesce((SELECT sum(length(value)) FROM props WHERE kind=3 AND object_id=?1), 0) + "
              "coalesce((SELECT sum(length(p.value)) FROM props p JOIN attachments a ON p.kind=4 AND "
              "p.object_id=a.object_id WHERE a.message=?1), 0)");
      st.Bind(1, m.id);
      out[PROP_ID(PR_MESSAGE_SIZE)] = Long(st.Step() == SQLITE_ROW ? st.Int(0) : 0);
    }
  }
}

// Contents table rows: the messages of one folder.
class ContentsSource : public TableSource {
 public:
  // KeysByIndex, FirstKeysPassing and KeysPassing are shortcuts that may decline: done left false
  // with S_OK means the route gave no answer, not that nothing matched. Keys followed by Fetch or
  // Filter needs no such condition.
  ContentsSource(std::shared_ptr<StoreDb> db, std::int64_t folder, bool associated)
      : m_db(std::move(db)), m_folder(folder), m_associated(associated) {}

  HRESULT Keys(std::vector<std::int64_t>& keys) override {
    StoreDb::ReadScope read(*m_db);
    keys = m_db->MessageIds(m_folder, m_associated);
    // Scan weighs the size of a later request against this count to choose between one pass and
    // single look-ups.
    m_count = keys.size();
    return S_OK;
  }

  // The read scope is handed out as an opaque pointer, so the snapshot lasts for as long as the
  // caller keeps it. The count cached for an earlier snapshot may no longer hold and is dropped.
  std::shared_ptr<void> Hold() override {
    m_counted = false;  // a new snapshot
    return std::make_shared<StoreDb::ReadScope>(*m_db);
  }

  // Judges the whole folder in one pass over its stored values. keys and values grow together, so
  // values[n] belongs to keys[n], and a row that fails the test is never copied.
  HRESULT KeysPassing(const std::set<ULONG>& ids, const std::function<bool(const PropMap&)>& keep,
                      std::vector<std::int64_t>& keys, std::vector<PropMap>& values, bool& done) override {
    done = false;
    // The pass yields stored values only. A computed property is not among them, so a restriction
    // on one would be judged as if the property were absent; such a request is declined.
    if (ids.empty() || std::any_of(ids.begin(), ids.end(), IsMessageComputed)) return S_OK;
    StoreDb::ReadScope read(*m_db);
    keys.clear();
    values.clear();
    std::size_t count = 0;
    HRESULT hr = m_db->ScanFolderValues(
        m_folder, m_associated, ids,
        [&](std::int64_t id, PropMap& row) {
          // Rows are counted before they are tested: 5000 messages read with 12 kept set m_count
          // to 5000, the size of the folder and not of the result.
          ++count;
          if (keep(row)) {
            keys.push_back(id);
            values.push_back(row);
          }
        },
        done);
    if (FAILED(hr)) return hr;
    // A pass that stopped early has seen only part of the folder, and its count would mislead
    // Scan.
    if (done) m_count = count;
    return S_OK;
  }

  // Works in two steps: value keys and ranges give a superset of the matching messages, then keep
  // decides on each of them. The superset may be too wide but must not lose a match, which is why
  // only conditions that the restriction requires are used to build it.
  HRESULT KeysByIndex(const Res& r, const std::set<ULONG>& ids, const std::function<bool(const PropMap&)>& keep,
                      std::vector<std::int64_t>& keys, std::vector<PropMap>& values, bool& done) override {
    done = false;
    if (ids.empty()) return S_OK;
    StoreDb::ReadScope read(*m_db);
    std::vector<std::int64_t> candidates;
    bool narrowed = false;
    HRESULT hr = EqualityCandidates(r, candidates, narrowed);
    if (FAILED(hr)) return hr;
    // A few messages named by an equality are enough; otherwise the ranges
    // narrow the candidates further (or alone).
    if (!narrowed || candidates.size() > kFew) {
      std::vector<std::int64_t> inRange;
      bool ranged = false;
      if (FAILED(hr = RangeCandidates(r, inRange, ranged))) return hr;
      // A matching message must be in both lists, so {3, 8, 20} and {8, 20, 41} leave {8, 20}.
      // set_intersection needs both in ascending order, as the two helpers deliver them.
      if (ranged && narrowed) {
        std::vector<std::int64_t> both;
        std::set_intersection(candidates.begin(), candidates.end(), inRange.begin(), inRange.end(),
                              std::back_inserter(both));
        candidates.swap(both);
      } else if (ranged) {
        candidates.swap(inRange);
        narrowed = true;
      }
    }
    // No condition ruled out enough messages, so done stays false and the caller has to take
    // another route.
    if (!narrowed) return S_OK;
    // Each candidate is judged by the whole restriction.
    keys.clear();
    values.clear();
    auto judge = [&](std::size_t k, PropMap& row) {
      if (keep(row)) {
        keys.push_back(candidates[k]);
        values.push_back(row);
      }
    };
    // A test on a computed property needs complete rows, which Fetch builds for all candidates
    // first. Without one, each row is judged as it is read and a rejected row costs no memory.
    if (std::any_of(ids.begin(), ids.end(), IsMessageComputed)) {
      std::vector<PropMap> rows;
      if (FAILED(hr = Fetch(candidates, ids, rows))) return hr;
      for (std::size_t k = 0; k < candidates.size(); ++k) judge(k, rows[k]);
    } else if (FAILED(hr = m_db->LoadMessageValues(candidates, ids, Scan(candidates.size()), judge))) {
      return hr;
    }
    // This holds for an empty candidate list too: it proves that nothing matches, which is a
    // complete answer.
    done = true;
    return S_OK;
  }

  // A look-up whose equality names a few messages judges those; any other
  // read of the first rows judges the folder's messages from its first, a
  // page at a time, until enough pass, and gives up past a bound (the
  // table is then read as a whole).
  HRESULT FirstKeysPassing(const Res& r, const std::set<ULONG>& ids, const std::function<bool(const PropMap&)>& keep,
                           std::size_t limit, std::vector<std::int64_t>& keys, bool& done, bool& whole) override {
    // done says that keys can be used; whole says in addition that they are all the matches.
    // Stopping early because enough passed sets done alone, so a caller must not take that list
    // for the full result.
    done = whole = false;
    // A request for no rows, or for more than 64, is declined here, since reading in small pages
    // pays off only for a few rows.
    if (limit == 0 || limit > kFew) return S_OK;
    StoreDb::ReadScope read(*m_db);
    keys.clear();
    // Appends the passing messages of one page to keys in page order. Calls therefore add up over
    // the pages, and keys has to be empty before the first one.
    auto judge = [&](const std::vector<std::int64_t>& page) -> HRESULT {
      if (std::any_of(ids.begin(), ids.end(), IsMessageComputed)) {
        std::vector<PropMap> rows;
        if (HRESULT hr = Fetch(page, ids, rows); FAILED(hr)) return hr;
        for (std::size_t k = 0; k < page.size(); ++k)
          if (keep(rows[k])) keys.push_back(page[k]);
        return S_OK;
      }
      return m_db->LoadMessageValues(page, ids, false, [&](std::size_t k, PropMap& row) {
        if (keep(row)) keys.push_back(page[k]);
      });
    };
    std::vector<IndexedEquality> equalities;
    RequiredEqualities(r, equalities);
    // The set of keyed properties is read from the store only when there is an equality to look
    // up.
    const std::set<ULONG> indexed = equalities.empty() ? std::set<ULONG>{} : m_db->IndexedProps(m_folder);
    std::vector<std::int64_t> page;
    for (const IndexedEquality& e : equalities) {
      if (IsMessageComputed(e.propId)) continue;
      if (!indexed.count(e.propId)) {
        // Keys come with the next write, as for any look-up by value.
        m_db->WantIndex(m_folder, e.propId);
        continue;
      }
      // A page that comes back longer than kFew marks a value too common to be worth judging here,
      // and the next equality is tried instead.
      HRESULT hr = m_db->MessagesWithKey(m_folder, m_associated, e.propId, e.key, kFew, page);
      if (FAILED(hr)) return hr;
      if (page.size() <= kFew) {
        // Each match must carry this value, so judging the few messages that have it finds them
        // all. One selective equality is enough, and the remaining ones are tested by keep.
        if (FAILED(hr = judge(page))) return hr;
        done = whole = true;
        return S_OK;
      }
    }
    // At most 16 full pages of 64 are judged. If fewer than limit messages have passed after 1024,
    // the matches are too sparse for this route.
    constexpr std::size_t kPage = 64, kMostRead = 1024;
    // The lowest possible value lies before the ids in use, so the first page starts at the
    // folder's first message.
    std::int64_t after = std::numeric_limits<std::int64_t>::min();
    for (std::size_t read = 0;;) {
      if (!m_db->MessageIdsAfter(m_folder, m_associated, after, kPage, page)) return E_FAIL;
      if (HRESULT hr = judge(page); FAILED(hr)) return hr;
      read += page.size();
      // A short page means the folder has ended. A folder of exactly 128 messages takes two full
      // pages and then an empty third one that ends the loop. This test comes before the limit
      // test so that a list completed on the last page is still reported as whole.
      if (page.size() < kPage) {
        done = whole = true;
        return S_OK;
      }
      // The page is judged to its end before this test, so keys can hold more than was asked for:
      // with a limit of 10 and 25 matches on the first page, all 25 are returned.
      if (keys.size() >= limit) {
        done = true;
        return S_OK;
      }
      if (read >= kMostRead) {
        // The matches found so far are dropped so that a caller does not mix a partial list with
        // its own full read; done is still false.
        keys.clear();
        return S_OK;
      }
      // The page is full at this point, so it has a last element. Its id is where the next page
      // continues.
      after = page.back();
    }
  }

  // kept receives positions within keys, not message ids, and values runs parallel to it. With
  // keys {10, 20, 30} and only message 30 passing, kept is {2}.
  HRESULT Filter(const std::vector<std::int64_t>& keys, const std::set<ULONG>& ids,
                 const std::function<bool(const PropMap&)>& keep, std::vector<std::size_t>& kept,
                 std::vector<PropMap>& values) override {
    bool computed = std::any_of(ids.begin(), ids.end(), IsMessageComputed);
    // The direct read needs ascending keys and stored properties. Anything else goes to the base
    // class, which does not have these conditions.
    if (computed || ids.empty() || !std::is_sorted(keys.begin(), keys.end()))
      return TableSource::Filter(keys, ids, keep, kept, values);
    // Each message's values are tested as they are read, and only the rows
    // kept are copied.
    StoreDb::ReadScope read(*m_db);
    kept.clear();
    values.clear();
    return m_db->LoadMessageValues(keys, ids, Scan(keys.size()), [&](std::size_t k, PropMap& row) {
      if (keep(row)) {
        kept.push_back(k);
        values.push_back(row);
      }
    });
  }

  // Gives one map per key, in the order of keys. A message that no longer exists leaves its map
  // without computed values instead of failing the call, so out always matches keys by position.
  HRESULT Fetch(const std::vector<std::int64_t>& keys, const std::set<ULONG>& ids, std::vector<PropMap>& out) override {
    StoreDb::ReadScope read(*m_db);
    out.assign(keys.size(), PropMap{});
    std::set<ULONG> stored;
    for (ULONG id : ids)
      if (!IsMessageComputed(id)) stored.insert(id);
    bool computed = stored.size() < ids.size();
    if (keys.empty() || (stored.empty() && !computed)) return S_OK;
    // The store reads in key order; each value goes back to its key's slot.
    std::vector<std::pair<std::int64_t, std::size_t>> sorted;
    sorted.reserve(keys.size());
    // Pairing each key with its position lets the results find their way back: keys {30, 10, 20}
    // sort to (10,1), (20,2), (30,0), so the first row read goes to out[1].
    for (std::size_t k = 0; k < keys.size(); ++k) sorted.emplace_back(keys[k], k);
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::int64_t> ordered;
    ordered.reserve(sorted.size());
    for (const auto& [key, slot] : sorted) ordered.push_back(key);
    bool scan = Scan(keys.size());
    // Stored values must come first: the callback replaces the whole map in the slot, while the
    // computed values below are added to it. In the other order the computed values would be lost.
    if (!stored.empty()) {
      HRESULT hr = m_db->LoadMessageValues(ordered, stored, scan, [&](std::size_t j, PropMap& row) {
        out[sorted[j].second] = std::move(row);
      });
      if (FAILED(hr)) return hr;
    }
    // Computed values come from the message rows (a message gone since the
    // snapshot has none).
    if (computed && !m_db->LoadMessageRows(ordered, scan, [&](std::size_t j, const MessageRow* row) {
          if (row) MessageComputedFromDb(*m_db, *row, ids, out[sorted[j].second]);
        }))
      return E_FAIL;
    return S_OK;
  }

 private:
  // Up to this many messages are judged one by one without looking for a better condition. It is
  // also the largest limit that FirstKeysPassing accepts.
  static constexpr std::size_t kFew = 64;

  // The candidates of r's equalities (ascending), narrowed set when they
  // name fewer messages than the folder holds; properties without value keys
  // are asked for them.
  HRESULT EqualityCandidates(const Res& r, std::vector<std::int64_t>& candidates, bool& narrowed) {
    narrowed = false;
    std::vector<IndexedEquality> equalities;
    RequiredEqualities(r, equalities);
    if (equalities.empty()) return S_OK;
    // Properties without keys yet get them with the next write; until then
    // this folder is read in full.
    std::set<ULONG> indexed = m_db->IndexedProps(m_folder);
    // The predicate has a side effect: a property without keys is dropped from this look-up and
    // asked for at the same time, so a later one can use it.
    std::erase_if(equalities, [&](const IndexedEquality& e) {
      if (IsMessageComputed(e.propId)) return true;  // no stored value, no keys
      if (indexed.count(e.propId)) return false;
      m_db->WantIndex(m_folder, e.propId);
      return true;
    });
    if (equalities.empty()) return S_OK;
    std::vector<std::int64_t> more, both;
    bool narrowing = false;
    // A key that names a few messages is enough: the restriction judges them.
    for (const IndexedEquality& e : equalities) {
      HRESULT hr = m_db->MessagesWithKey(m_folder, m_associated, e.propId, e.key, kFew, candidates);
      if (FAILED(hr)) return hr;
      if (candidates.size() <= kFew) {
        narrowed = true;
        break;
      }
    }
    // Otherwise the messages every narrowing key names. A key most of the
    // folder shares (a message class) narrows nothing: its candidates are not
    // read, and without a narrower one the folder is.
    std::size_t limit = 0;
    for (std::size_t k = 0; !narrowed && k < equalities.size(); ++k) {
      if (k == 0) {
        // The loop above leaves the result of its last probe here. It belongs to a value that was
        // too common and must not take part in the intersection.
        candidates.clear();
        // The limit is a sixteenth of the folder but at least 256: 10000 messages allow 625 per
        // key, while 2000 would allow 125 and are raised to 256.
        limit = std::max<std::size_t>(256, Count() / 16);
      }
      const IndexedEquality& e = equalities[k];
      HRESULT hr = m_db->MessagesWithKey(m_folder, m_associated, e.propId, e.key, limit, more);
      if (FAILED(hr)) return hr;
      // Skipping a common value loses nothing, because the restriction still tests it on each
      // candidate; the candidate list is only longer than it could be.
      if (more.size() > limit) continue;
      // The first selective key supplies the list and later ones can only shrink it. Intersecting
      // with the initial empty list would leave no candidates at all.
      if (!narrowing) {
        candidates.swap(more);
        narrowing = true;
      } else {
        both.clear();
        std::set_intersection(candidates.begin(), candidates.end(), more.begin(), more.end(), std::back_inserter(both));
        candidates.swap(both);
      }
      // Once the lists share no message nothing can match, and further keys need not be read. The
      // result is then narrowed with no candidates.
      if (candidates.empty()) break;
    }
    narrowed = narrowed || narrowing;
    return S_OK;
  }

  // The candidates of r's ranges (ascending), each range read through an
  // ordered index; narrowed set when one names at most a quarter of the
  // folder (the others then narrow it further when they are as selective).
  // Properties without ordered keys are asked for them.
  HRESULT RangeCandidates(const Res& r, std::vector<std::int64_t>& candidates, bool& narrowed) {
    narrowed = false;
    std::vector<IndexedRange> ranges;
    RequiredRanges(r, ranges);
    if (ranges.empty()) return S_OK;
    std::set<ULONG> ordered;
    bool orderedRead = false;
    // A range may name a quarter of the folder but at least 256 messages: 10000 messages allow
    // 2500, while 800 would allow 200 and are raised to 256.
    const std::size_t limit = std::max<std::size_t>(256, Count() / 4);
    std::vector<std::int64_t> more, both;
    for (const IndexedRange& range : ranges) {
      // These two times are computed, yet the message row holds them, so they can be searched by
      // range without ordered value keys. Other computed properties have nothing to search and are
      // skipped.
      bool computed = range.propId == PROP_ID(PR_LAST_MODIFICATION_TIME) || range.propId == PROP_ID(PR_CREATION_TIME);
      if (!computed && IsMessageComputed(range.propId)) continue;
      if (!computed) {
        // The set is read at most once, and not at all when the ranges are only on the two times.
        if (!orderedRead) {
          ordered = m_db->OrderedProps(m_folder);
          orderedRead = true;
        }
        if (!ordered.count(range.propId)) {
          // Keys come with the next write; until then this range reads in full.
          m_db->WantOrdered(m_folder, range.propId);
          continue;
        }
      }
      HRESULT hr = m_db->MessagesInRange(m_folder, m_associated, range.propId, range.lo, range.hi, limit, more);
      if (FAILED(hr)) return hr;
      // As with equalities, a range that is too wide is left to the final test by keep.
      if (more.size() > limit) continue;
      if (!narrowed) {
        candidates.swap(more);
        narrowed = true;
      } else {
        both.clear();
        std::set_intersection(candidates.begin(), candidates.end(), more.begin(), more.end(), std::back_inserter(both));
        candidates.swap(both);
      }
      if (candidates.empty()) break;
    }
    return S_OK;
  }

  // Many rows of the folder: one pass over its messages beats one look-up per row.
  bool Scan(std::size_t count) const { return count > 64 && count * 4 >= m_count; }
  // The folder's messages, counted once per snapshot.
  std::size_t Count() {
    if (!m_counted) {
      m_count = static_cast<std::size_t>(m_db->CountMessages(m_folder, m_associated));
      m_counted = true;
    }
    return m_count;
  }

  std::shared_ptr<StoreDb> m_db;
  std::int64_t m_folder;
  bool m_associated;
  std::size_t m_count = 0;  // messages in the snapshot
  bool m_counted = false;
};

// The counts of a folder's messages cost a read of its index: they are
// read only when asked for (counts false: not asked).
void FolderComputed(StoreDb& db, const FolderRow& f, PropMap& out, bool counts = true) {
  // Callers load the stored properties into out first, so the values set here win over stored ones
  // with the same id.
  std::string eid = db.EntryIdOf(Kind::Folder, f.id);
  out[PROP_ID(PR_ENTRYID)] = Bin(eid);
  out[PROP_ID(PR_INSTANCE_KEY)] = Bin(eid);
  out[PROP_ID(PR_RECORD_KEY)] = Bin(eid);
  out[PROP_ID(PR_PARENT_ENTRYID)] = Bin(db.EntryIdOf(Kind::Folder, f.parent));
  out[PROP_ID(PR_STORE_ENTRYID)] = Bin(db.EntryIdOf(Kind::Store, 0));
  out[PROP_ID(PR_OBJECT_TYPE)] = Long(MAPI_FOLDER);
  out[PROP_ID(PR_FOLDER_TYPE)] = Long(f.type);
  out[PROP_ID(PR_DISPLAY_NAME)] = Text(f.name);
  out[PROP_ID(PR_SUBFOLDERS)] = Bool(db.HasChildren(f.id));
  // The two counts are then absent from out, not zero.
  if (!counts) return;
  out[PROP_ID(PR_CONTENT_COUNT)] = Long(db.CountMessages(f.id, false));
  out[PROP_ID(PR_ASSOC_CONTENT_COUNT)] = Long(db.CountMessages(f.id, true));
}

// Whether a read of the ids (every one when empty) asks for a folder's counts.
bool AsksForCounts(const std::set<ULONG>& ids) {
  return ids.empty() || ids.count(PROP_ID(PR_CONTENT_COUNT)) || ids.count(PROP_ID(PR_ASSOC_CONTENT_COUNT));
}

// Serves FolderObject::Computed. PR_DISPLAY_NAME is missing on purpose: FolderComputed sets it
// from the row, but a client may change it through Put.
bool IsFolderComputed(ULONG id) {
  for (ULONG tag : {PR_ENTRYID, PR_INSTANCE_KEY, PR_RECORD_KEY, PR_PARENT_ENTRYID, PR_STORE_ENTRYID, PR_OBJECT_TYPE,
                    PR_FOLDER_TYPE, PR_SUBFOLDERS, PR_CONTENT_COUNT, PR_ASSOC_CONTENT_COUNT, PR_DEPTH})
    if (PROP_ID(tag) == id) return true;
  return false;
}

class HierarchySource : public TableSource {
 public:
  HierarchySource(std::shared_ptr<StoreDb> db, std::int64_t folder, bool deep)
      : m_db(std::move(db)), m_folder(folder), m_deep(deep) {}

  // Must run before Fetch, which takes each folder's depth from the map filled here. A key that
  // was not listed would be given depth 0.
  HRESULT Keys(std::vector<std::int64_t>& keys) override {
    keys.clear();
    m_depth.clear();
    // The starting folder itself is not listed and its children have depth 1. For children A and B
    // with A1 below A, a deep walk gives A, A1, B with depths 1, 2, 1, and a shallow one gives A,
    // B.
    Walk(m_folder, 1, keys);
    return S_OK;
  }

  // All stored properties of a folder are loaded whatever ids names; ids only decides whether the
  // message counts are worth reading. A folder deleted since Keys ran keeps an empty map, so
  // positions still match.
  HRESULT Fetch(const std::vector<std::int64_t>& keys, const std::set<ULONG>& ids, std::vector<PropMap>& out) override {
    StoreDb::ReadScope read(*m_db);
    out.assign(keys.size(), PropMap{});
    const bool counts = AsksForCounts(ids);
    for (std::size_t k = 0; k < keys.size(); ++k) {
      FolderRow f;
      if (!m_db->GetFolder(keys[k], f)) continue;
      HRESULT hr = m_db->LoadProps(kPropFolder, f.id, out[k]);
      if (FAILED(hr)) return hr;
      FolderComputed(*m_db, f, out[k], counts);
      out[k][PROP_ID(PR_DEPTH)] = Long(m_depth[keys[k]]);
    }
    return S_OK;
  }

 private:
  void Walk(std::int64_t parent, int depth, std::vector<std::int64_t>& keys) {
    for (const FolderRow& f : m_db->Children(parent)) {
      keys.push_back(f.id);
      m_depth[f.id] = depth;
      // The bound ends the recursion whatever the parent links in the store say.
      if (m_deep && depth < 256) Walk(f.id, depth + 1, keys);
    }
  }

  std::shared_ptr<StoreDb> m_db;
  std::int64_t m_folder;
  bool m_deep;
  std::map<std::int64_t, int> m_depth;
};

// ---- folders ----

class FolderObject : public PropObject<IMAPIFolder> {
 public:
  // The base class is initialised before the members, so session is still valid when its life is
  // read and is moved into m_session only afterwards.
  FolderObject(SessionRef session, IMsgStore* store, std::shared_ptr<StoreDb> db, FolderRow row, bool writable)
      : PropObject(session->life, std::move(db), kStoreComponent, "IMAPIFolder", writable),
        m_session(std::move(session)), m_store(store), m_row(std::move(row)) {
    // m_store is a plain pointer, and this reference keeps the store object alive while the folder
    // exists. The destructor gives it back.
    m_store->AddRef();
  }

  std::int64_t id() const { return m_row.id; }
  std::shared_ptr<StoreDb> db() const { return m_db; }

  // The flag picks between normal and associated messages, which are separate sets: one table
  // never shows both. Unknown flags are refused instead of ignored, so a client does not rely on
  // behaviour it will not get.
  HRESULT GetContentsTable(ULONG flags, IMAPITable** table) override {
    HRESULT hr = Check();
    if (FAILED(hr)) return hr;
    if (!table) return E_INVALIDARG;
    if (flags & ~(MAPI_ASSOCIATED | MAPI_DEFERRED_ERRORS)) return MAPI_E_NO_SUPPORT;
    if ((hr = Injected("IMAPIFolder::GetContentsTable")) != S_OK) return Fail(hr, "Opening the contents failed");
    return NewTable(m_life, std::make_unique<ContentsSource>(m_db, m_row.id, (flags & MAPI_ASSOCIATED) != 0),
                    {PR_ENTRYID, PR_MESSAGE_CLASS, PR_SUBJECT, PR_MESSAGE_FLAGS, PR_LAST_MODIFICATION_TIME,
                     PR_DISPLAY_NAME},
                    kStoreComponent, table);
  }

  HRESULT GetHierarchyTable(ULONG flags, IMAPITable** table) override {
    HRESULT hr = Check();
    if (FAILED(hr)) return hr;
    if (!table) return E_INVALIDARG;
    if (flags & ~(CONVENIENT_DEPTH | MAPI_DEFERRED_ERRORS)) return MAPI_E_NO_SUPPORT;
    if ((hr = Injected("IMAPIFolder::GetHierarchyTable")) != S_OK) return Fail(hr, "Opening the hierarchy failed");
    return NewTable(m_life, std::make_unique<HierarchySource>(m_db, m_row.id, (flags & CONVENIENT_DEPTH) != 0),
                    {PR_ENTRYID, PR_DISPLAY_NAME, PR_SUBFOLDERS, PR_FOLDER_TYPE, PR_CONTENT_COUNT, PR_DEPTH},
                    kStoreComponent, table);
  }

  HRESULT CreateMessage(const IID* iid, ULONG flags, IMessage** message) override {
    HRESULT hr = Check();
    if (FAILED(hr)) return hr;
    if (!message) return E_INVALIDARG;
    *message = nullptr;
    if (flags & ~(MAPI_ASSOCIATED | MAPI_DEFERRED_ERRORS)) return MAPI_E_NO_SUPPORT;
    if ((hr = Injected("IMAPIFolder::CreateMessage")) != S_OK) return Fail(hr, "Creating a message failed");
    if (Logging()) Log("IMAPIFolder::CreateMessage " + std::to_string(flags));
    IMessage* m = NewMessageObject(m_life, m_store, m_db, m_row.id, (flags & MAPI_ASSOCIATED) != 0);
    return Hand(m, iid, message);
  }

  // Works in two phases: entry ids are first resolved to message ids, then these are removed in
  // one transaction. Ids that do not resolve are skipped and reported by a warning, while a failed
  // removal undoes all of them. Of three ids with one from another folder, two messages go and the
  // result is MAPI_W_PARTIAL_COMPLETION.
  HRESULT DeleteMessages(const ENTRYLIST* list, ULONG_PTR, void*, ULONG flags) override {
    HRESULT hr = Check();
    if (FAILED(hr)) return hr;
    if (!list || (list->cValues && !list->lpbin)) return E_INVALIDARG;
    if ((hr = Injected("IMAPIFolder::DeleteMessages")) != S_OK) return Fail(hr, "Deleting messages failed");
    std::vector<std::int64_t> ids;
    bool missing = false;
    for (ULONG k = 0; k < list->cValues; ++k) {
      EntryId e;
      if (FAILED(ParseEntryId(list->lpbin[k].cb, list->lpbin[k].lpb, e)) || e.kind != Kind::Message ||
          std::memcmp(e.uid, m_db->uid(), 16) != 0) {
        missing = true;
        continue;
      }
      MessageRow row;
      // A message that exists but lies in another folder counts as missing, so a folder deletes
      // only its own messages.
      if (!m_db->GetMessage(static_cast<std::int64_t>(e.id), row) || row.folder != m_row.id) {
        missing = true;
        continue;
      }
      ids.push_back(row.id);
    }
    if (!m_db->Begin()) return Fail(E_FAIL, "The store is busy: " + m_db->lastError());
    for (std::int64_t id : ids)
      if (!m_db->RemoveMessage(id)) {
        m_db->Rollback();
        return Fail(E_FAIL, "Deleting messages failed: " + m_db->lastError());
      }
    if (!m_db->Commit()) return Fail(E_FAIL, "Deleting messages failed: " + m_db->lastError());
    return missing ? MAPI_W_PARTIAL_COMPLETION : S_OK;
  }

  HRESULT CreateFolder(ULONG type, LPSTR name, LPSTR comment, const IID* iid, ULONG flags,
                       IMAPIFolder** folder) override {
    HRESULT hr = Check();
    if (FAILED(hr)) return hr;
    if (!folder) return E_INVALIDARG;
    *folder = nullptr;
    if (type == FOLDER_SEARCH) return Fail(MAPI_E_NO_SUPPORT, "Search folders are not supported");
    if (type != FOLDER_GENERIC) return E_INVALIDARG;
    if (!name || !*name) return Fail(E_INVALIDARG, "A folder needs a name");
    // strlen counts bytes, and names are UTF-8, so a name with accented letters reaches the limit
    // with fewer than 1024 characters.
    if (std::strlen(name) > 1024) return Fail(E_INVALIDARG, "The folder name is too long");
    if (flags & ~(OPEN_IF_EXISTS | MAPI_DEFERRED_ERRORS | 0x80000000u /*unicode: names are UTF-8 here*/))
      return MAPI_E_NO_SUPPORT;
    if ((hr = Injected("IMAPIFolder::CreateFolder")) != S_OK) return Fail(hr, "Creating folder \"" + std::string(name) + "\" failed");
    if (Logging()) Log("IMAPIFolder::CreateFolder " + std::string(name));
    // The transaction starts before the name is looked up, so that the check for an existing
    // folder and the insert belong together.
    if (!m_db->Begin()) return Fail(E_FAIL, "The store is busy: " + m_db->lastError());
    FolderRow row;
    if (m_db->FindChild(m_row.id, name, row)) {
      // Nothing has been written yet, so the transaction is just ended. The row found stays
      // usable, and with OPEN_IF_EXISTS it is the folder returned.
      m_db->Rollback();
      if (!(flags & OPEN_IF_EXISTS)) return Fail(MAPI_E_COLLISION, "Folder \"" + std::string(name) + "\" already exists");
    } else {
      std::int64_t id = 0;
      if (!m_db->AddFolder(m_row.id, name, FOLDER_GENERIC, id) ||
          (comment && *comment && !m_db->PutProp(kPropFolder, id, PROP_ID(PR_COMMENT), Text(comment))) ||
          !m_db->Commit()) {
        // The error text is saved first because the rollback is itself a database call and may
        // replace it.
        std::string why = m_db->lastError();
        m_db->Rollback();
        return Fail(E_FAIL, "Creating folder \"" + std::string(name) + "\" failed: " + why);
      }
      // The row is read back so that the folder object starts with its fields as the store holds
      // them.
      m_db->GetFolder(id, row);
    }
    return Hand(new FolderObject(m_session, m_store, m_db, row, true), iid, folder);
  }

  // Deletes a direct subfolder only. The flags say what may go with it: subfolders need
  // DEL_FOLDERS, and messages anywhere in the tree need DEL_MESSAGES. Both are checked before the
  // transaction starts, subfolders first.
  HRESULT DeleteFolder(ULONG cb, const ENTRYID* eid, ULONG_PTR, void*, ULONG flags) override {
    HRESULT hr = Check();
    if (FAILED(hr)) return hr;
    EntryId e;
    if (FAILED(hr = ParseEntryId(cb, eid, e))) return Fail(hr, "The folder entry id is not valid");
    if (e.kind != Kind::Folder || std::memcmp(e.uid, m_db->uid(), 16) != 0)
      return Fail(MAPI_E_INVALID_ENTRYID, "The entry id is not a folder of this store");
    FolderRow child;
    // A row that names itself as its parent would pass the parent test, so the folder's own id is
    // refused separately.
    if (!m_db->GetFolder(static_cast<std::int64_t>(e.id), child) || child.parent != m_row.id || child.id == m_row.id)
      return Fail(MAPI_E_NOT_FOUND, "The folder is not a subfolder of \"" + m_row.name + "\"");
    if (!(flags & DEL_FOLDERS) && m_db->HasChildren(child.id))
      return Fail(MAPI_E_HAS_FOLDERS, "Folder \"" + child.name + "\" has subfolders");
    // With DEL_FOLDERS alone, an empty folder whose subfolder holds one message is still refused
    // here.
    if (!(flags & DEL_MESSAGES) && TreeHasMessages(child.id))
      return Fail(MAPI_E_HAS_MESSAGES, "Folder \"" + child.name + "\" has messages");
    if ((hr = Injected("IMAPIFolder::DeleteFolder")) != S_OK) return Fail(hr, "Deleting the folder failed");
    if (!m_db->Begin()) return Fail(E_FAIL, "The store is busy: " + m_db->lastError());
    if (!m_db->RemoveFolder(child.id) || !m_db->Commit()) {
      m_db->Rollback();
      return Fail(E_FAIL, "Deleting folder \"" + child.name + "\" failed");
    }
    return S_OK;
  }

 protected:
  ~FolderObject() override { m_store->Release(); }

  // Messages anywhere below a folder need DEL_MESSAGES to go with it.
  bool TreeHasMessages(std::int64_t id) {
    if (m_db->CountMessages(id, false) || m_db->CountMessages(id, true)) return true;
    for (const FolderRow& f : m_db->Children(id))
      if (TreeHasMessages(f.id)) return true;
    return false;
  }
  bool Accepts(const IID& iid) const override {
    return iid == IID_IMAPIFolder || iid == IID_IMAPIContainer || iid == IID_IMAPIProp;
  }

  HRESULT AllProps(PropMap& out) override {
    StoreDb::ReadScope read(*m_db);
    // The row is read afresh, so a rename made through another object shows up, and a folder
    // deleted meanwhile is reported as not found.
    if (!m_db->GetFolder(m_row.id, m_row)) return MAPI_E_NOT_FOUND;
    HRESULT hr = m_db->LoadProps(kPropFolder, m_row.id, out);
    if (FAILED(hr)) return hr;
    std::set<ULONG> asked;
    // Without a tag list asked stays empty, which AsksForCounts takes as a request for everything,
    // counts included.
    for (ULONG k = 0; m_askedTags && k < m_askedTags->cValues; ++k) asked.insert(PROP_ID(m_askedTags->aulPropTag[k]));
    FolderComputed(*m_db, m_row, out, AsksForCounts(asked));
    return S_OK;
  }
  bool Computed(ULONG id) const override { return IsFolderComputed(id); }

  // Setting the display name changes two places, the folder row and the stored property, and both
  // writes share one transaction. Each early return has to roll back, or the transaction would
  // stay open on the shared store.
  HRESULT Put(ULONG id, Value v) override {
    if (!m_db->Begin()) return E_FAIL;
    if (id == PROP_ID(PR_DISPLAY_NAME)) {
      if (v.type != PT_STRING8 && v.type != PT_UNICODE) {
        m_db->Rollback();
        return MAPI_E_INVALID_TYPE;
      }
      // Both string types carry UTF-8 text here, so one type is stored whichever the client used.
      v.type = PT_STRING8;
      FolderRow other;
      // A folder must have a name, and the root folder keeps the one it has.
      if (v.s.empty() || m_row.type == FOLDER_ROOT) {
        m_db->Rollback();
        return E_INVALIDARG;
      }
      // Finding this very folder is no collision, so setting the current name again succeeds.
      if (m_db->FindChild(m_row.parent, v.s, other) && other.id != m_row.id) {
        m_db->Rollback();
        return Fail(MAPI_E_COLLISION, "Folder \"" + v.s + "\" already exists");
      }
      if (!m_db->RenameFolder(m_row.id, v.s)) {
        m_db->Rollback();
        return E_FAIL;
      }
      m_row.name = v.s;
    }
    if (!m_db->PutProp(kPropFolder, m_row.id, id, v) || !m_db->Commit()) {
      m_db->Rollback();
      return E_FAIL;
    }
    return S_OK;
  }

  HRESULT Remove(ULONG id) override {
    // The name also lives in the folder row, where it cannot be absent, so it can be changed but
    // not removed.
    if (id == PROP_ID(PR_DISPLAY_NAME)) return MAPI_E_COMPUTED;
    return m_db->DeleteProp(kPropFolder, m_row.id, id) ? S_OK : E_FAIL;
  }

 private:
  SessionRef m_session;
  IMsgStore* m_store;
  FolderRow m_row;
};

// ---- the manage-store interface ----

class ManageStore : public Object<IExchangeManageStore> {
 public:
  ManageStore(SessionRef session, IMsgStore* store) : m_session(std::move(session)), m_store(store) {
    // Keeps the store object alive for as long as the interface is held, even if the client
    // releases the store first.
    m_store->AddRef();
  }
  HRESULT CreateStoreEntryID(LPSTR serverDN, LPSTR mailboxDN, ULONG flags, ULONG* cb, ENTRYID** eid) override;

 protected:
  ~ManageStore() override { m_store->Release(); }
  bool Accepts(const IID& iid) const override { return iid == IID_IExchangeManageStore; }

 private:
  SessionRef m_session;
  IMsgStore* m_store;
};

// ---- stores ----

class StoreObject : public PropObject<IMsgStore> {
 public:
  StoreObject(SessionRef session, std::shared_ptr<StoreDb> db, bool writable)
      : PropObject(session->life, std::move(db), kStoreComponent, "IMsgStore", writable),
        m_session(std::move(session)) {}

  // The manage-store interface is a separate object with its own reference count, made anew on
  // each request and offered by private stores only. Other interfaces are answered by the base
  // class.
  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (out && iid == IID_IExchangeManageStore) {
      *out = nullptr;
      if (m_db->kind() != StoreKind::Private) return E_NOINTERFACE;
      *out = static_cast<IExchangeManageStore*>(new ManageStore(m_session, this));
      return S_OK;
    }
    return PropObject::QueryInterface(iid, out);
  }

  HRESULT Advise(ULONG, const ENTRYID*, ULONG, void*, ULONG* connection) override {
    // The connection is cleared even though the call is refused, so a client does not keep an
    // undefined number.
    if (connection) *connection = 0;
    return MAPI_E_NO_SUPPORT;
  }

  HRESULT CompareEntryIDs(ULONG cb1, const ENTRYID* e1, ULONG cb2, const ENTRYID* e2, ULONG,
                          ULONG* equal) override {
    if (!equal) return E_INVALIDARG;
    EntryId a, b;
    if (FAILED(ParseEntryId(cb1, e1, a)) || FAILED(ParseEntryId(cb2, e2, b))) return MAPI_E_INVALID_ENTRYID;
    *equal = std::memcmp(e1, e2, cb1) == 0;
    return S_OK;
  }

  // An empty entry id stands for the root folder. Otherwise the id must carry this store's uid,
  // and its kind decides which object is made. Flags of zero give a folder or message that is
  // read-only. type is set only once the entry is known to exist.
  HRESULT OpenEntry(ULONG cb, const ENTRYID* eid, const IID* iid, ULONG flags, ULONG* type, IUnknown** out) override {
    HRESULT hr = Check();
    if (FAILED(hr)) return hr;
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    bool writable = flags != 0;
    if (cb == 0) {
      FolderRow root;
      if (!m_db->GetFolder(m_db->RootFolder(), root)) return Fail(MAPI_E_CORRUPT_DATA, "The store has no root folder");
      if (type) *type = MAPI_FOLDER;
      return Hand(new FolderObject(m_session, this, m_db, root, writable), iid, out);
    }
    EntryId e;
    if (FAILED(hr = ParseEntryId(cb, eid, e))) return Fail(hr, "The entry id is not valid");
    // Address book entries share the entry id format but do not belong to a store, so they are
    // refused along with ids of other stores.
    if (std::memcmp(e.uid, m_db->uid(), 16) != 0 || e.kind == Kind::AbContainer || e.kind == Kind::MailUser)
      return Fail(MAPI_E_INVALID_ENTRYID, "The entry id is not one of this store");
    if ((hr = Injected("IMsgStore::OpenEntry")) != S_OK) return Fail(hr, "Opening the entry failed");
    switch (e.kind) {
      case Kind::Store:
        if (e.id != 0) return Fail(MAPI_E_INVALID_ENTRYID, "The entry id is not valid");
        if (type) *type = MAPI_STORE;
        // Hand passes a reference on to the caller. A new object brings its own, but the store
        // already exists and needs one more.
        AddRef();
        return Hand(this, iid, out);
      case Kind::Folder: {
        FolderRow row;
        if (!m_db->GetFolder(static_cast<std::int64_t>(e.id), row)) return Fail(MAPI_E_NOT_FOUND, "The folder does not exist");
        if (type) *type = MAPI_FOLDER;
        return Hand(new FolderObject(m_session, this, m_db, row, writable), iid, out);
      }
      case Kind::Message: {
        IMessage* m = nullptr;
        if (FAILED(hr = OpenMessageObject(m_life, this, m_db, static_cast<std::int64_t>(e.id), writable, &m)))
          return Fail(hr, hr == MAPI_E_NOT_FOUND ? "The message does not exist" : "The message could not be read");
        if (type) *type = MAPI_MESSAGE;
        return Hand(m, iid, out);
      }
      default: return Fail(MAPI_E_INVALID_ENTRYID, "The entry id is not valid");
    }
  }

  HRESULT SetReceiveFolder(LPSTR messageClass, ULONG, ULONG cb, const ENTRYID* eid) override {
    HRESULT hr = Check();
    if (FAILED(hr)) return hr;
    // A null class is treated as the empty class, both here and in GetReceiveFolder.
    std::string cls = messageClass ? messageClass : "";
    EntryId e;
    if (FAILED(hr = ParseEntryId(cb, eid, e))) return Fail(hr, "The folder entry id is not valid");
    FolderRow row;
    if (e.kind != Kind::Folder || std::memcmp(e.uid, m_db->uid(), 16) != 0 ||
        !m_db->GetFolder(static_cast<std::int64_t>(e.id), row))
      return Fail(MAPI_E_INVALID_ENTRYID, "The entry id is not a folder of this store");
    if (!m_db->Begin()) return E_FAIL;
    if (!m_db->SetReceiveFolder(cls, row.id) || !m_db->Commit()) {
      m_db->Rollback();
      return E_FAIL;
    }
    return S_OK;
  }

  // Answers with the folder's entry id and, if wanted, the class whose registration was used,
  // which ReceiveFolder reports in found and which need not be the class asked for.
  HRESULT GetReceiveFolder(LPSTR messageClass, ULONG, ULONG* cb, ENTRYID** eid, LPSTR* explicitClass) override {
    HRESULT hr = Check();
    if (FAILED(hr)) return hr;
    if (!cb || !eid) return E_INVALIDARG;
    if (explicitClass) *explicitClass = nullptr;
    std::int64_t folder = 0;
    std::string found;
    if (!m_db->ReceiveFolder(messageClass ? messageClass : "", folder, found))
      return Fail(MAPI_E_NOT_FOUND, "No receive folder for that class");
    if (FAILED(hr = CopyEntryId(m_db->EntryIdOf(Kind::Folder, folder), cb, eid))) return hr;
    if (explicitClass) {
      void* p = nullptr;
      // One byte more than the text holds its terminator. The block comes from MAPIAllocateBuffer,
      // so the client frees it with MAPIFreeBuffer.
      if (MAPIAllocateBuffer(static_cast<ULONG>(found.size() + 1), &p) != S_OK) return E_OUTOFMEMORY;
      std::memcpy(p, found.c_str(), found.size() + 1);
      *explicitClass = static_cast<char*>(p);
    }
    return S_OK;
  }

  HRESULT StoreLogoff(ULONG* flags) override {
    HRESULT hr = Check();
    if (FAILED(hr)) return hr;
    if (!flags) return E_INVALIDARG;
    if (*flags & ~(LOGOFF_NO_WAIT | LOGOFF_ORDERLY)) return MAPI_E_NO_SUPPORT;
    return S_OK;
  }

 protected:
  bool Accepts(const IID& iid) const override { return iid == IID_IMsgStore || iid == IID_IMAPIProp; }

  HRESULT AllProps(PropMap& out) override {
    HRESULT hr = m_db->LoadProps(kPropStore, 0, out);
    if (FAILED(hr)) return hr;
    std::string eid = m_db->EntryIdOf(Kind::Store, 0);
    out[PROP_ID(PR_ENTRYID)] = Bin(eid);
    out[PROP_ID(PR_STORE_ENTRYID)] = Bin(eid);
    // The record key is the bare 16-byte uid, unlike the instance key, which is the full entry id.
    out[PROP_ID(PR_RECORD_KEY)] = Bin(std::string(reinterpret_cast<const char*>(m_db->uid()), 16));
    out[PROP_ID(PR_INSTANCE_KEY)] = Bin(eid);
    out[PROP_ID(PR_MDB_PROVIDER)] = Bin(std::string(reinterpret_cast<const char*>(ProviderUid(m_db->kind())), 16));
    out[PROP_ID(PR_OBJECT_TYPE)] = Long(MAPI_STORE);
    return S_OK;
  }
  bool Computed(ULONG id) const override {
    return id == PROP_ID(PR_ENTRYID) || id == PROP_ID(PR_STORE_ENTRYID) || id == PROP_ID(PR_MDB_PROVIDER) ||
           id == PROP_ID(PR_OBJECT_TYPE) || id == PROP_ID(PR_RECORD_KEY) || id == PROP_ID(PR_INSTANCE_KEY);
  }
  HRESULT Put(ULONG id, Value v) override {
    if (!m_db->Begin()) return E_FAIL;
    if (!m_db->PutProp(kPropStore, 0, id, v) || !m_db->Commit()) {
      m_db->Rollback();
      return E_FAIL;
    }
    return S_OK;
  }
  HRESULT Remove(ULONG id) override { return m_db->DeleteProp(kPropStore, 0, id) ? S_OK : E_FAIL; }

 private:
  SessionRef m_session;
};

bool SameNoCase(const std::string& a, const std::string& b) { return CompareText(a, b) == 0; }

// Turns a server and mailbox name into a store entry id in four steps: settle which mailbox is
// meant, check the right to it, find its file in the directory, and register that file to learn
// its uid. Both outputs are cleared early, so the later failures leave them empty.
HRESULT ManageStore::CreateStoreEntryID(LPSTR serverDN, LPSTR mailboxDN, ULONG flags, ULONG* cb, ENTRYID** eid) {
  if (InitCount() == 0) return MAPI_E_NOT_INITIALIZED;
  if (!m_session->life->alive) return MAPI_E_INVALID_OBJECT;
  if (!cb || !eid || !serverDN) return E_INVALIDARG;
  *cb = 0;
  *eid = nullptr;
  if (flags & ~(OPENSTORE_USE_ADMIN_PRIVILEGE | OPENSTORE_HOME_LOGON | OPENSTORE_TAKE_OWNERSHIP | 0x80u | 0x20u))
    return MAPI_E_NO_SUPPORT;
  HRESULT hr = Injected("IExchangeManageStore::CreateStoreEntryID");
  if (hr != S_OK) return hr;
  const tqmapi::Profile& p = m_session->profile;
  // The user's own mailbox is the identity address, or the sender address if the profile has no
  // identity.
  std::string own = p.identityAddress.empty() ? p.senderAddress : p.identityAddress;
  std::string mailbox = mailboxDN ? mailboxDN : "";
  if (mailbox.empty()) {
    // Leaving the mailbox out is allowed only for a home logon, where it can mean nothing but the
    // user's own.
    if (!(flags & OPENSTORE_HOME_LOGON)) return E_INVALIDARG;
    mailbox = own;
  }
  // Another user's mailbox needs the admin privilege asked for and granted;
  // this is checked before the directory is consulted, so a caller without
  // it learns nothing about which mailboxes exist.
  if (!SameNoCase(mailbox, own) && (!(flags & OPENSTORE_USE_ADMIN_PRIVILEGE) || !p.mailboxAdmin))
    return E_ACCESSDENIED;
  sqlite3* dir = nullptr;
  std::string dirPath = tqhost::StatePath("mapi/directory.db");
  if (sqlite3_open_v2(dirPath.c_str(), &dir, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // SQLite usually hands out a connection even when opening fails, and it has to be closed as
    // well. Closing a null one does nothing.
    sqlite3_close(dir);
    return MAPI_E_NOT_FOUND;
  }
  // If another connection has the directory locked, the read waits up to 15 seconds before it
  // fails.
  sqlite3_busy_timeout(dir, 15000);
  std::string file;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(dir, "SELECT server_dn, mailbox_dn, store_file FROM mailboxes", -1, &st, nullptr) == SQLITE_OK) {
    // Names are compared here and not in the query, so the directory follows the same rule for
    // upper and lower case as the check on the user's own mailbox.
    while (sqlite3_step(st) == SQLITE_ROW) {
      auto col = [&](int c) {
        const unsigned char* t = sqlite3_column_text(st, c);
        // A null column becomes an empty string, since std::string cannot be built from a null
        // pointer. The text is copied because SQLite's buffer does not outlive the next step.
        return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
      };
      if (SameNoCase(col(0), serverDN) && SameNoCase(col(1), mailbox)) {
        file = col(2);
        break;
      }
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(dir);
  // An empty file name covers a mailbox that is not listed, a row without a file and a query that
  // could not be prepared.
  if (file.empty()) return MAPI_E_NOT_FOUND;
  std::string uid, error;
  // Registration supplies the uid for the entry id and records which file it belongs to, so
  // FindKnownStore can later lead from the uid back to the store.
  if (FAILED(hr = RegisterStore(*m_session, file, StoreKind::Private, mailbox, uid, error))) return hr;
  return CopyEntryId(MakeEntryId(reinterpret_cast<const BYTE*>(uid.data()), Kind::Store, 0), cb, eid);
}

}  // namespace

// Opens the store without adding it to the session's list, which is the work of RegisterStore.
// error is filled for a bad name here, and out is written only on success.
HRESULT OpenStoreObject(SessionRef session, const std::string& file, StoreKind kind, const std::string& displayName,
                        bool writable, IMsgStore** out, std::string& error) {
  std::string path;
  if (!StoreFilePath(file, path)) {
    error = "Store file name \"" + file + "\" is not valid";
    return MAPI_E_INVALID_ENTRYID;
  }
  std::shared_ptr<StoreDb> db;
  HRESULT hr = StoreDb::Open(path, kind, displayName, db, error);
  if (FAILED(hr)) return hr;
  *out = new StoreObject(std::move(session), std::move(db), writable);
  return S_OK;
}

HRESULT OpenStoreEntry(IMsgStore* store, ULONG cb, const ENTRYID* eid, const IID* iid, ULONG flags, ULONG* type,
                       IUnknown** out) {
  return store->OpenEntry(cb, eid, iid, flags, type, out);
}

// The cast succeeds only for folders made in this program part. For any other implementation of
// IMAPIFolder the result is null and id is not touched.
std::shared_ptr<StoreDb> FolderStore(IMAPIFolder* folder, std::int64_t& id) {
  auto* f = dynamic_cast<FolderObject*>(folder);
  if (!f) return nullptr;
  id = f->id();
  return f->db();
}

}  // namespace tqmapix::impl

namespace tqmapix {

// Asks for value keys on one property of a folder, so that equality look-ups on it can avoid
// reading the whole folder. S_OK means that the keys exist or have been asked for, not that they
// are ready. A null folder or one of another implementation gives MAPI_E_NO_SUPPORT.
HRESULT HrKeyFolderProperty(IMAPIFolder* folder, ULONG tag) {
  std::int64_t id = 0;
  std::shared_ptr<impl::StoreDb> db = folder ? impl::FolderStore(folder, id) : nullptr;
  if (!db) return MAPI_E_NO_SUPPORT;
  if (!db->IndexedProps(id).count(PROP_ID(tag))) db->WantIndex(id, PROP_ID(tag));
  return S_OK;
}

}  // namespace tqmapix
