// Memory handed to callers: a buffer with further blocks chained to it, all
// freed together by one FreeBuffer on the first buffer.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/mapi/functions.h"

namespace tqmapi::impl {
namespace {

// Hands out zero-filled memory whose blocks carry a hidden header in front of the pointer the
// caller sees. AllocateMore finds the root through that header and links the new block into the
// root's list, so one FreeBuffer on the root releases the whole tree. The header is read in order
// to check its magic number, so callers must pass only pointers made here.
constexpr TQULong kMagic = 0x4D415049u;

// The alignment also rounds up sizeof(Block), so the data right behind the header is aligned for
// every standard scalar type.
struct alignas(std::max_align_t) Block {
  Block* nextMore;  // root: first chained block; chained: the next one
  Block* root;      // null for a root buffer
  TQULong magic;
};

Block* HeaderOf(void* p) { return reinterpret_cast<Block*>(static_cast<char*>(p) - sizeof(Block)); }
void* DataOf(Block* b) { return reinterpret_cast<char*>(b) + sizeof(Block); }

Block* NewBlock(TQULong size) {
  void* raw = std::calloc(1, sizeof(Block) + size);
  if (!raw) return nullptr;
  auto* b = new (raw) Block{nullptr, nullptr, kMagic};
  return b;
}

}  // namespace

Result AllocateBuffer(TQULong size, void** buffer) {
  if (!buffer) return Fail(kFailure, "no place for the buffer");
  *buffer = nullptr;
  Block* b = NewBlock(size);
  if (!b) return Fail(kInsufficientMemory, "out of memory");
  *buffer = DataOf(b);
  return kSuccess;
}

Result AllocateMore(TQULong size, void* object, void** buffer) {
  if (!buffer || !object) return Fail(kFailure, "no buffer to chain to");
  *buffer = nullptr;
  Block* owner = HeaderOf(object);
  if (owner->magic != kMagic) return Fail(kFailure, "not a buffer of this library");
  // object may itself be a chained block; going to its root keeps the list one level deep.
  Block* root = owner->root ? owner->root : owner;
  Block* b = NewBlock(size);
  if (!b) return Fail(kInsufficientMemory, "out of memory");
  b->root = root;
  // Inserts at the head: after A and then B the list runs root, B, A.
  b->nextMore = root->nextMore;
  root->nextMore = b;
  *buffer = DataOf(b);
  return kSuccess;
}

Result FreeBuffer(void* buffer) {
  if (!buffer) return kSuccess;
  Block* root = HeaderOf(buffer);
  // A chained block is refused, as freeing it alone would leave a dangling link in its root's
  // list.
  if (root->magic != kMagic || root->root) return Fail(kFailure, "not a buffer returned by AllocateBuffer");
  Block* b = root->nextMore;
  while (b) {
    Block* next = b->nextMore;
    b->magic = 0;
    std::free(b);
    b = next;
  }
  root->magic = 0;
  std::free(root);
  return kSuccess;
}

// The copy includes the terminating zero and belongs to root's tree, so it is not freed on its
// own.
Result CopyString(const std::string& text, void* root, char** out) {
  void* p = nullptr;
  Result rc = AllocateMore(static_cast<TQULong>(text.size() + 1), root, &p);
  if (rc != kSuccess) return rc;
  std::memcpy(p, text.c_str(), text.size() + 1);
  *out = static_cast<char*>(p);
  return kSuccess;
}

}  // namespace tqmapi::impl

namespace tqmapi {

void FreeProws(RowSet* rows) { impl::FreeBuffer(rows); }

}  // namespace tqmapi
