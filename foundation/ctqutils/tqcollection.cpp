// Owning name-keyed collection with the fixed 17-bucket hash order.
#include "foundation/ctqutils/tqcollection.h"

#include <cstring>
#include <strings.h>
#include <vector>

#include "foundation/ctqutils/tqresult.h"

namespace {
// Stands before the first member; never a real entry address.
POSITION const kBeforeStart = reinterpret_cast<POSITION>(static_cast<std::intptr_t>(-1));
}  // namespace

CTQCollection::CTQCollection(int blockSize) : m_blockSize(blockSize > 0 ? blockSize : 10) {}

CTQCollection::~CTQCollection() { DeleteMembers(); }

// Name must not be null; FindEntry and AddObject see to that before calling. The arithmetic is
// unsigned and wraps. "AB" gives 65 * 33 + 66 = 2211, and 2211 % 17 puts it in bucket 1.
TQULong CTQCollection::HashName(const char* name) {
  TQULong h = 0;
  for (const char* p = name; *p; ++p) {
    h = h * 33u + static_cast<TQULong>(static_cast<std::int32_t>(static_cast<signed char>(*p)));
  }
  return h;
}

TQLong CTQCollection::GetCollectionSize(int& n) const {
  n = m_count;
  return TQ_SUCCESS;
}

POSITION CTQCollection::GetStartObjectPosition() const {
  // The marker is resolved to an entry only by the first GetNextObject, so a member added in
  // between into an earlier bucket is still visited.
  return m_count == 0 ? nullptr : kBeforeStart;
}

// Returns the newest entry of the first bucket in use at or after the given one. Passing
// kBucketCount is valid and gives null, which is how Successor ends the walk.
CTQCollection::Entry* CTQCollection::FirstFrom(int bucket) const {
  if (!m_buckets) return nullptr;
  for (int b = bucket; b < kBucketCount; ++b) {
    if (m_buckets[b]) return m_buckets[b];
  }
  return nullptr;
}

CTQCollection::Entry* CTQCollection::Successor(const Entry* e) const {
  return e->next ? e->next : FirstFrom(e->bucket + 1);
}

// Compares addresses and never reads through target, so it can be asked about a pointer that is no
// entry. The cost is a walk over the collection.
bool CTQCollection::Owns(const Entry* target) const {
  if (!m_buckets) return false;
  for (int b = 0; b < kBucketCount; ++b) {
    for (Entry* e = m_buckets[b]; e; e = e->next) {
      if (e == target) return true;
    }
  }
  return false;
}

// On success pos already refers to the following entry, or is null after the last. The member just
// returned may be removed during a walk, but the following one must stay, because pos is not
// checked against the table.
TQLong CTQCollection::GetNextObject(POSITION& pos, CTQObject*& obj) const {
  if (!pos) return TQ_END_OF_COLLECTION;
  Entry* e = pos == kBeforeStart ? FirstFrom(0) : reinterpret_cast<Entry*>(pos);
  if (!e) {
    pos = nullptr;
    return TQ_END_OF_COLLECTION;
  }
  obj = e->value;
  pos = reinterpret_cast<POSITION>(Successor(e));
  return TQ_SUCCESS;
}

// Reads the member at pos without moving pos. On failure obj keeps its value, unlike in the lookup
// by name.
TQLong CTQCollection::GetObjectA(POSITION& pos, CTQObject*& obj) const {
  Entry* e = nullptr;
  if (pos == kBeforeStart) {
    e = FirstFrom(0);
  } else if (pos && Owns(reinterpret_cast<Entry*>(pos))) {
    e = reinterpret_cast<Entry*>(pos);
  }
  if (!e) return TQ_NAME_NOT_FOUND;
  obj = e->value;
  return TQ_SUCCESS;
}

CTQCollection::Entry* CTQCollection::FindEntry(const char* name, Entry*** link) const {
  if (!m_buckets || !name) return nullptr;
  Entry** l = &m_buckets[HashName(name) % kBucketCount];
  for (; *l; l = &(*l)->next) {
    if ((*l)->key == name) {
      // Link receives the address of the pointer that leads to the entry, either the bucket head
      // or the previous entry's next. RemoveObject can then unlink without tracking a predecessor.
      if (link) *link = l;
      return *l;
    }
  }
  return nullptr;
}

TQLong CTQCollection::GetObjectA(const char* name, CTQObject*& obj) const {
  obj = nullptr;
  Entry* e = FindEntry(name);
  if (!e) return TQ_NAME_NOT_FOUND;
  obj = e->value;
  return TQ_SUCCESS;
}

TQLong CTQCollection::AddObject(const char* name, CTQObject* obj) {
  if (!name) name = "";
  // A refusal happens before anything changes, and obj remains the caller's to delete.
  if (FindEntry(name)) return TQ_NAME_ALREADY_PRESENT;
  if (!m_buckets) m_buckets = new Entry*[kBucketCount]();
  int bucket = static_cast<int>(HashName(name) % kBucketCount);
  // The old head becomes the next of the new entry, which gives newest first within a bucket.
  m_buckets[bucket] = new Entry{m_buckets[bucket], name, obj, bucket};
  ++m_count;
  return TQ_SUCCESS;
}

TQLong CTQCollection::AddObject(const char* name, CTQObject* obj, POSITION& pos) {
  TQLong rc = AddObject(name, obj);
  if (rc != TQ_SUCCESS) return rc;
  pos = nullptr;
  for (Entry* e = FirstFrom(0); e; e = Successor(e)) {
    // The first match in iteration order wins, ignoring case, so pos may denote an older member:
    // adding "d" (bucket 15) when "D" (bucket 0) is present yields the position of "D".
    if (strcasecmp(e->key.c_str(), name ? name : "") == 0) {
      pos = reinterpret_cast<POSITION>(e);
      break;
    }
  }
  return TQ_SUCCESS;
}

TQLong CTQCollection::RemoveObject(const char* name) {
  Entry** link = nullptr;
  Entry* e = FindEntry(name, &link);
  // Removing an absent name counts as success.
  if (!e) return TQ_SUCCESS;
  *link = e->next;
  CTQObject* member = e->value;
  delete e;
  // The entry is unlinked and the count updated before the member is deleted, so a destructor that
  // looks at the collection finds it consistent and without the member.
  if (--m_count == 0) ReleaseTable();
  delete member;
  return TQ_SUCCESS;
}

TQLong CTQCollection::ClearCollection() {
  // Frees the entries but not the objects; from here on the caller must delete them.
  ReleaseTable();
  return TQ_SUCCESS;
}

void CTQCollection::DeleteMembers() {
  // The members are gathered first because the walk needs live entries. Deletion comes after the
  // table is gone, so member destructors see an empty collection.
  std::vector<CTQObject*> members;
  for (POSITION pos = GetStartObjectPosition(); pos;) {
    CTQObject* obj = nullptr;
    if (GetNextObject(pos, obj) != TQ_SUCCESS) break;
    members.push_back(obj);
  }
  ReleaseTable();
  for (CTQObject* obj : members) delete obj;
}

void CTQCollection::ReleaseTable() {
  if (m_buckets) {
    for (int b = 0; b < kBucketCount; ++b) {
      for (Entry* e = m_buckets[b]; e;) {
        // The link must be read before its entry is deleted.
        Entry* next = e->next;
        delete e;
        e = next;
      }
    }
    delete[] m_buckets;
  }
  m_buckets = nullptr;
  m_count = 0;
}
