// Named shared memory blocks over shm_open, with holder counting by flock.
#include "platform/shm/shm.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/host.h"

namespace tqshm {
namespace {

// Gives processes that share a state home named blocks of memory with atomic 32-bit counters in
// them. Two files per block steer its life: the lock file serialises decisions to create, join or
// remove, and a shared flock on the holders file marks each live holder, so an exclusive try on it
// tells whether there are others. CreateOrOpen makes or joins the block and becomes a holder, the
// destructor of the last holder removes it, and OpenReadOnly looks on without counting. Add, Load
// and Store all reach the memory through Word, which checks the offset.
static_assert(std::atomic<std::int32_t>::is_always_lock_free, "shared counters need lock-free 32-bit atomics");
static_assert(sizeof(std::atomic<std::int32_t>) == 4, "a shared counter is one 32-bit word");

// Makes a name usable as one path component and in a shared memory name: "a/b" becomes "a_b", and
// an empty name becomes "_". Names that come out alike mean the same block.
std::string Sanitise(const std::string& name) {
  std::string s;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
              c == '.';
    s += ok ? c : '_';
  }
  if (s.empty()) s = "_";
  return s;
}

// Shared memory names are common to the whole machine, so this hash of the state home keeps the
// blocks of different homes apart. The path is resolved first, so that a home reached through a
// symbolic link gives the same key; if that fails, the path is hashed as it stands.
std::string HomeKey() {
  std::string home = tqhost::StateHome();
  char resolved[PATH_MAX];
  if (::realpath(home.c_str(), resolved)) home = resolved;
  std::uint64_t h = 1469598103934665603ULL;  // FNV-1a
  for (unsigned char c : home) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

// A signal may interrupt a blocking flock; that is no failure, so the wait starts again.
int FlockRetry(int fd, int op) {
  int rc;
  do rc = ::flock(fd, op);
  while (rc != 0 && errno == EINTR);
  return rc;
}

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

// The exclusive (or shared) decision lock of one block, released at scope end.
class DecisionLock {
 public:
  DecisionLock(const std::string& path, bool create, bool exclusive) {
    // Without create, a missing lock file is an error and nothing is made. flock needs no write
    // access, so read-only is enough.
    fd_ = ::open(path.c_str(), create ? (O_RDWR | O_CREAT | O_CLOEXEC) : (O_RDONLY | O_CLOEXEC), 0600);
    if (fd_ >= 0 && FlockRetry(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~DecisionLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace

std::string SharedBlock::PosixName(const std::string& name) {
  std::string n = "/tq-" + HomeKey() + "-" + Sanitise(name);
  // The prefix takes 4 + 16 + 1 = 21 characters, so 234 remain for the name; the cut falls at the
  // end and never touches the home key.
  if (n.size() > 255) n.resize(255);
  return n;
}

std::unique_ptr<SharedBlock> SharedBlock::CreateOrOpen(const std::string& name, std::size_t size,
                                                       const Initialiser& init, std::string* error) {
  if (size == 0) {
    SetError(error, "a shared block needs a size");
    return nullptr;
  }
  std::unique_ptr<SharedBlock> b(new SharedBlock());
  b->name_ = name;
  b->posixName_ = PosixName(name);
  b->size_ = size;
  std::string base = tqhost::StatePath("shm/" + Sanitise(name));
  b->lockPath_ = base + ".lock";
  b->holdersPath_ = base + ".holders";

  // Declared after b, so on every return it is released before b can be destroyed. The destructor
  // takes this same lock through another open, and would wait forever if it were still held here.
  DecisionLock decision(b->lockPath_, true, true);
  if (!decision.ok()) {
    SetError(error, Errno("cannot lock " + b->lockPath_));
    return nullptr;
  }
  b->holdersFd_ = ::open(b->holdersPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (b->holdersFd_ < 0) {
    SetError(error, Errno("cannot open " + b->holdersPath_));
    return nullptr;
  }
  // Every holder has a shared lock, so the exclusive one is granted only when there is none. If
  // granted, it stays on this descriptor until it is turned into a shared one at the end.
  bool noHolders = ::flock(b->holdersFd_, LOCK_EX | LOCK_NB) == 0;
  int fd = -1;
  if (!noHolders) {
    fd = ::shm_open(b->posixName_.c_str(), O_RDWR, 0600);
    if (fd < 0 && errno != ENOENT) {
      SetError(error, Errno("cannot open shared memory " + b->posixName_));
      return nullptr;
    }
  }
  if (fd < 0) {
    // No holder (any object left is stale), or the object was removed under
    // its holders: make it anew.
    ::shm_unlink(b->posixName_.c_str());
    fd = ::shm_open(b->posixName_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
      SetError(error, Errno("cannot create shared memory " + b->posixName_));
      return nullptr;
    }
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
      SetError(error, Errno("cannot size shared memory " + b->posixName_));
      ::close(fd);
      ::shm_unlink(b->posixName_.c_str());
      return nullptr;
    }
    // From here on this call owns the set-up: it runs init, and removes the object again if the
    // mapping fails.
    b->created_ = true;
  } else {
    struct stat st {};
    // A larger object will do, and only the first size bytes are mapped. A smaller one is refused,
    // because touching pages past its end would raise SIGBUS.
    if (::fstat(fd, &st) != 0 || static_cast<std::size_t>(st.st_size) < size) {
      SetError(error, "shared memory " + b->posixName_ + " is smaller than " + std::to_string(size) + " bytes");
      ::close(fd);
      return nullptr;
    }
  }
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (p == MAP_FAILED) {
    SetError(error, Errno("cannot map shared memory " + b->posixName_));
    if (b->created_) ::shm_unlink(b->posixName_.c_str());
    return nullptr;
  }
  b->data_ = p;
  b->mapped_ = size;
  // Lets the destructor tell this process from a forked child that inherited the object.
  b->ownerPid_ = static_cast<long>(::getpid());
  // Runs after data_ is set, so init can use the block, and under the exclusive decision lock, so
  // no other opener sees it half filled.
  if (b->created_ && init) init(*b);
  // Become a holder. While the decision lock is held nobody else decides, so
  // turning an exclusive holders lock into a shared one races with no one.
  if (FlockRetry(b->holdersFd_, LOCK_SH) != 0) {
    SetError(error, Errno("cannot hold " + b->holdersPath_));
    return nullptr;  // the destructor unmaps
  }
  return b;
}

std::unique_ptr<SharedBlock> SharedBlock::OpenReadOnly(const std::string& name, std::size_t size,
                                                       std::string* error) {
  std::unique_ptr<SharedBlock> b(new SharedBlock());
  b->name_ = name;
  b->posixName_ = PosixName(name);
  b->size_ = size;
  b->readOnly_ = true;
  std::string base = tqhost::StatePath("shm/" + Sanitise(name));
  b->lockPath_ = base + ".lock";
  b->holdersPath_ = base + ".holders";

  // A shared lock: readers do not wait for each other, but they do wait for a creator still
  // initialising or a holder just leaving.
  DecisionLock decision(b->lockPath_, false, false);
  if (!decision.ok()) {
    SetError(error, "no shared block " + name);
    return nullptr;
  }
  int holders = ::open(b->holdersPath_.c_str(), O_RDONLY | O_CLOEXEC);
  if (holders < 0) {
    SetError(error, "no shared block " + name);
    return nullptr;
  }
  // Only a probe. The descriptor is closed at once, so a reader never counts as a holder: the last
  // holder may remove the name while the reader's mapping stays valid.
  bool noHolders = ::flock(holders, LOCK_EX | LOCK_NB) == 0;
  ::close(holders);
  if (noHolders) {
    SetError(error, "no holder has the shared block " + name);
    return nullptr;
  }
  int fd = ::shm_open(b->posixName_.c_str(), O_RDONLY, 0);
  if (fd < 0) {
    SetError(error, Errno("cannot open shared memory " + b->posixName_));
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || static_cast<std::size_t>(st.st_size) < size || size == 0) {
    SetError(error, "shared memory " + b->posixName_ + " is smaller than " + std::to_string(size) + " bytes");
    ::close(fd);
    return nullptr;
  }
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (p == MAP_FAILED) {
    SetError(error, Errno("cannot map shared memory " + b->posixName_));
    return nullptr;
  }
  b->data_ = p;
  b->mapped_ = size;
  return b;
}

// Removes the name only. Present holders keep their mapping, while the next CreateOrOpen finds no
// object and makes a new one.
bool SharedBlock::Remove(const std::string& name) { return ::shm_unlink(PosixName(name).c_str()) == 0; }

SharedBlock::~SharedBlock() {
  if (data_) ::munmap(data_, mapped_);
  // A block opened for reading has no hold to give up.
  if (holdersFd_ < 0) return;
  if (ownerPid_ != static_cast<long>(::getpid())) {
    // The holders lock belongs to the open file the parent shares with us:
    // unlocking it here would release the parent's hold.
    ::close(holdersFd_);
    return;
  }
  DecisionLock decision(lockPath_, true, true);
  // The own hold goes first, then the exclusive try succeeds only if nobody else holds the block.
  // Without the decision lock the object is left in place; a later CreateOrOpen that finds no
  // holders replaces it.
  FlockRetry(holdersFd_, LOCK_UN);
  if (decision.ok() && ::flock(holdersFd_, LOCK_EX | LOCK_NB) == 0) ::shm_unlink(posixName_.c_str());
  ::close(holdersFd_);
}

void* SharedBlock::Word(std::size_t offset) const {
  // The second test guards the subtraction in the third from wrapping. With size 10, offset 4
  // passes (6 bytes left) and offset 8 fails (2 left). A mapping starts on a page boundary, so a
  // multiple of 4 is aligned for the atomic.
  if (offset % 4 != 0 || offset > size_ || size_ - offset < 4)
    throw std::out_of_range("shared block " + name_ + ": no 32-bit word at offset " + std::to_string(offset));
  return static_cast<char*>(data_) + offset;
}

std::int32_t SharedBlock::Add(std::size_t offset, std::int32_t delta) {
  if (readOnly_) throw std::logic_error("shared block " + name_ + " is open for reading only");
  auto* w = static_cast<std::atomic<std::int32_t>*>(Word(offset));
  // fetch_add on a signed atomic wraps around (two's complement), no overflow UB.
  std::int32_t old = w->fetch_add(delta, std::memory_order_acq_rel);
  // Returns the new value, added as unsigned so that it wraps just as the stored one did:
  // 2147483647 plus 1 gives -2147483648.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(old) + static_cast<std::uint32_t>(delta));
}

std::int32_t SharedBlock::Load(std::size_t offset) const {
  // Pairs with the release in Store and Add: whoever reads a value also sees what its writer wrote
  // before it.
  return static_cast<const std::atomic<std::int32_t>*>(Word(offset))->load(std::memory_order_acquire);
}

void SharedBlock::Store(std::size_t offset, std::int32_t value) {
  // The pages are mapped without write access, so a store would end the process with a signal;
  // this makes it an exception.
  if (readOnly_) throw std::logic_error("shared block " + name_ + " is open for reading only");
  static_cast<std::atomic<std::int32_t>*>(Word(offset))->store(value, std::memory_order_release);
}

}  // namespace tqshm
