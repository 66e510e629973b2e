// Id tables: a memory block holding note ids in ascending order of their
// 32-bit values (so deletion stubs, with the top bit set, come last).
#include <algorithm>
#include <cstring>

#include "platform/notes/internal.h"

namespace tqnotes {
namespace {

using namespace core;

// IDScan takes this lock while it holds TableLock, so code that needs both must take TableLock
// first.
std::mutex g_scanLock;
std::map<DHANDLE, size_t> g_scan;  // next position of each table's scan

DWORD* Ids(Block* b) { return reinterpret_cast<DWORD*>(b->data.data()); }
size_t Count(Block* b) { return b->data.size() / sizeof(DWORD); }

}  // namespace

STATUS IDCreateTable(DWORD, DHANDLE* table) {
  if (!table) return ERR_INVALID_ARG;
  *table = NewBlock({});
  return NOERROR;
}

STATUS IDInsert(DHANDLE table, NOTEID id, BOOL* inserted) {
  std::lock_guard lock(TableLock());
  Block* b = FindBlock(table);
  if (!b) return ERR_INVALID_HANDLE;
  // A size that is no multiple of four cannot be a run of ids, so the handle is refused.
  if (b->data.size() % sizeof(DWORD)) return ERR_INVALID_HANDLE;
  DWORD* begin = Ids(b);
  size_t n = Count(b);
  // The index of the first id not below the new one: in {2, 5, 9}, id 5 gives 1 and is found
  // there, id 6 gives 2 and goes in before 9.
  size_t at = std::lower_bound(begin, begin + n, id) - begin;
  if (at < n && begin[at] == id) {
    if (inserted) *inserted = FALSE;
    return NOERROR;
  }
  // Checked only once the block has to change, since growing it can move its bytes under a locked
  // pointer. A duplicate therefore succeeds even on a locked table.
  if (b->locks) return ERR_MEM_LOCKED;
  b->data.insert(b->data.begin() + at * sizeof(DWORD), sizeof(DWORD), 0);
  std::memcpy(b->data.data() + at * sizeof(DWORD), &id, sizeof id);
  if (inserted) *inserted = TRUE;
  return NOERROR;
}

STATUS IDDelete(DHANDLE table, NOTEID id, BOOL* deleted) {
  std::lock_guard lock(TableLock());
  Block* b = FindBlock(table);
  if (!b || b->data.size() % sizeof(DWORD)) return ERR_INVALID_HANDLE;
  DWORD* begin = Ids(b);
  size_t n = Count(b);
  size_t at = std::lower_bound(begin, begin + n, id) - begin;
  if (at >= n || begin[at] != id) {
    if (deleted) *deleted = FALSE;
    return NOERROR;
  }
  if (b->locks) return ERR_MEM_LOCKED;
  b->data.erase(b->data.begin() + at * sizeof(DWORD), b->data.begin() + (at + 1) * sizeof(DWORD));
  if (deleted) *deleted = TRUE;
  return NOERROR;
}

DWORD IDEntries(DHANDLE table) {
  std::lock_guard lock(TableLock());
  Block* b = FindBlock(table);
  return b ? DWORD(Count(b)) : 0;
}

BOOL IDScan(DHANDLE table, BOOL first, NOTEID* id) {
  std::lock_guard lock(TableLock());
  Block* b = FindBlock(table);
  if (!b || !id) return FALSE;
  std::lock_guard scan(g_scanLock);
  size_t& pos = g_scan[table];
  if (first) pos = 0;
  // The position stays at the end, so further calls answer FALSE until first is set or the table
  // grows.
  if (pos >= Count(b)) return FALSE;
  *id = Ids(b)[pos++];
  return TRUE;
}

STATUS IDDestroyTable(DHANDLE table) {
  {
    // The position goes with its table, and the lock is released before OSMemFree to keep the lock
    // order of IDScan.
    std::lock_guard scan(g_scanLock);
    g_scan.erase(table);
  }
  return OSMemFree(table);
}

}  // namespace tqnotes
