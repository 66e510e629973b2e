// Named shared memory blocks (the system's file mappings, such as the
// performance counters' "TQS_PERF_COUNTERS") over POSIX shared memory.
//
// The POSIX object's name is made from the block name and the state home
// (TQ_HOME), so processes of one state home share a block and test homes
// never collide: see PosixName.
//
// Lifetime as the platform's paging-file mappings have it: a block exists
// while at least one read-write holder has it open. The first holder creates
// it (zero-filled, then the caller's initialiser runs), later holders open
// it, the last holder to close removes it. A block left behind by a holder
// that died is found stale by the next creator and made anew. Two processes
// that create one block at the same moment cannot both initialise it: the
// decision is taken under an exclusive lock on TQ_HOME/shm/<name>.lock, and
// a holder shows itself by a shared lock on TQ_HOME/shm/<name>.holders.
//
// 32-bit words at 4-byte aligned offsets are changed and read atomically
// (std::atomic<std::int32_t> in the shared memory, lock-free).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tqshm {

class SharedBlock {
 public:
  // Runs once, in the creator only, before any other holder sees the block.
  using Initialiser = std::function<void(SharedBlock&)>;

  // Creates the block of size bytes or opens it when it exists. nullptr on
  // failure (error says why), also when an existing block is smaller than
  // size.
  static std::unique_ptr<SharedBlock> CreateOrOpen(const std::string& name, std::size_t size,
                                                   const Initialiser& init = {}, std::string* error = nullptr);

  // Opens an existing block for reading only, without holding it (a reader
  // does not keep the block alive). nullptr when no holder has it (a stale
  // block counts as missing) or it is smaller than size.
  static std::unique_ptr<SharedBlock> OpenReadOnly(const std::string& name, std::size_t size,
                                                   std::string* error = nullptr);

  // Removes the POSIX object whatever holders there are (tests, clean-up).
  static bool Remove(const std::string& name);

  // "/tq-<16 hex digits of a hash of the state home>-<name>", the name's
  // characters other than letters, digits, '_', '-' and '.' turned into '_'
  // and the whole cut to 255 characters.
  static std::string PosixName(const std::string& name);

  // Unmaps; the last read-write holder removes the block. In a child of
  // fork() that inherited the object, it only unmaps (the holder is the
  // parent).
  ~SharedBlock();
  SharedBlock(const SharedBlock&) = delete;
  SharedBlock& operator=(const SharedBlock&) = delete;

  const std::string& Name() const { return name_; }
  std::size_t Size() const { return size_; }
  bool ReadOnly() const { return readOnly_; }
  // True in the holder that created (and initialised) the block.
  bool Created() const { return created_; }

  void* Data() { return readOnly_ ? nullptr : data_; }
  const void* Data() const { return data_; }

  // Atomic operations on the 32-bit word at offset (a multiple of 4, with
  // offset + 4 <= Size(); otherwise std::out_of_range). The writers throw
  // std::logic_error on a read-only block. Increment and Add answer the
  // new value; arithmetic wraps around.
  std::int32_t Increment(std::size_t offset) { return Add(offset, 1); }
  std::int32_t Add(std::size_t offset, std::int32_t delta);
  std::int32_t Load(std::size_t offset) const;
  void Store(std::size_t offset, std::int32_t value);
  std::uint32_t LoadU32(std::size_t offset) const { return static_cast<std::uint32_t>(Load(offset)); }

 private:
  SharedBlock() = default;
  void* Word(std::size_t offset) const;

  std::string name_;
  std::string posixName_;
  std::string holdersPath_;
  std::string lockPath_;
  void* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mapped_ = 0;
  bool readOnly_ = false;
  bool created_ = false;
  int holdersFd_ = -1;
  long ownerPid_ = 0;  // a child of fork() that inherited the block only unmaps it
};

}  // namespace tqshm
