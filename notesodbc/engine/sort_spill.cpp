// Sorted runs in a temporary file and their merge (sort_spill.h).
#include "notesodbc/engine/sort_spill.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "notesodbc/engine/engine_error.h"
#include "notesodbc/engine/values.h"

namespace tqnsql {

namespace {

constexpr unsigned kMsgNotesApi = 61669;
// What one held row costs beyond its bytes.
constexpr size_t kRowOverhead = 64;
// Bytes gathered before they are written, and the bounds of a reader's chunk.
constexpr size_t kWriteBytes = size_t(1) << 20;
// With 32 runs merged at once, a run size of 8 MiB gives each reader a chunk of 256 KiB; below 2
// MiB the lower bound takes over, above 32 MiB the upper one.
constexpr size_t kChunkMin = size_t(64) << 10, kChunkMax = size_t(1) << 20;
// A record: the key's and the row's lengths, then their bytes.
constexpr size_t kHeader = 8;

void PutU32(std::string& out, uint32_t v) {
  char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
  out.append(b, 4);
}

// The bytes are read as unsigned, since a plain char of 0x80 or more could be sign-extended and
// spoil the higher bytes.
uint32_t GetU32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24;
}

}  // namespace

void AppendSortKey(std::string& out, const EvalValue& v, bool descending) {
  size_t start = out.size();
  if (v.null) {
    // The leading byte 01, 02 or 03 ranks NULL before numbers before texts, whatever follows it.
    out.push_back('\x01');
  } else if (v.numeric()) {
    // The double's bits, made to order as unsigned numbers: a negative one
    // has all bits flipped, any other its sign bit set.
    double d = v.number == 0 ? 0.0 : v.number;
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    // 1.0 goes from 3FF0... to BFF0..., and -1.0 from BFF0... to 400FFF..., so -1.0 orders first.
    // The high byte is written first below, because the keys are compared from their first byte
    // on.
    bits = bits >> 63 ? ~bits : bits | uint64_t(1) << 63;
    out.push_back('\x02');
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(char((bits >> shift) & 0xFF));
  } else {
    // Each zero byte of the text becomes 00 FF and the text ends with 00 00,
    // so a text orders before every longer text it begins.
    out.push_back('\x03');
    for (char c : v.text) {
      out.push_back(c);
      if (c == '\0') out.push_back('\xFF');
    }
    // "a" becomes 61 00 00 and "a" with a zero byte behind it 61 00 FF 00 00; they part at the
    // third byte, 00 against FF, and the shorter comes first.
    out.append(2, '\0');
  }
  // Only the bytes from start on are inverted, as out may already hold earlier keys of the row.
  // The leading byte is inverted too, so NULL comes last in a descending key.
  if (descending)
    for (size_t i = start; i < out.size(); ++i) out[i] = char(~static_cast<unsigned char>(out[i]));
}

SortSpill::SortSpill(std::string directory, std::vector<bool> descending, size_t runBytes)
    : directory_(std::move(directory)),
      descending_(std::move(descending)),
      runBytes_(runBytes),
      chunk_(std::clamp(runBytes / kFanIn, kChunkMin, kChunkMax)) {}

void SortSpill::Failure(const char* what) {
  // Saved before the string work below, which may change errno. Callers without a system error set
  // errno to 0 first, and the message then ends after what.
  int error = errno;
  std::string name = path_.substr(path_.rfind('/') == std::string::npos ? 0 : path_.rfind('/') + 1);
  std::string text = "sort file " + name + " " + what;
  if (error) text += std::string(": ") + std::strerror(error);
  RaisePhaseFailure(kMsgNotesApi, text);
}

void SortSpill::Open() {
  std::string path = (directory_.empty() ? std::string(".") : directory_) + "/" + MakeTempName(32) + ".srt";
  // Made afresh (never an existing file or link) and readable by its owner only.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    int error = errno;
    RaisePhaseFailure(kMsgNotesApi, "sort file " + path.substr(path.rfind('/') + 1) +
                                        " cannot be made: " + std::strerror(error));
  }
  // Set only once the file is made, so Drop never unlinks a file this object did not create.
  path_ = path;
}

void SortSpill::Add(const std::vector<EvalValue>& keys, const std::string& row) {
  Held h;
  for (size_t i = 0; i < keys.size() && i < descending_.size(); ++i) AppendSortKey(h.key, keys[i], descending_[i]);
  h.row = row;
  heldBytes_ += kRowOverhead + h.key.size() + h.row.size();
  held_.push_back(std::move(h));
  // Checked after the row is held, so a run has at least one row even if that row alone exceeds
  // runBytes_.
  if (heldBytes_ >= runBytes_) WriteRun();
}

void SortSpill::Append(const std::string& key, const std::string& row) {
  if (key.size() > UINT32_MAX || row.size() > UINT32_MAX) {
    errno = 0;
    Failure("cannot hold a row this long");
  }
  PutU32(out_, uint32_t(key.size()));
  PutU32(out_, uint32_t(row.size()));
  out_ += key;
  out_ += row;
  // Counts the bytes while they are still in out_, so WriteRun and Finish can take run offsets
  // from written_ without flushing first.
  written_ += kHeader + key.size() + row.size();
  if (out_.size() >= kWriteBytes) FlushWrites();
}

void SortSpill::FlushWrites() {
  size_t done = 0;
  while (done < out_.size()) {
    ssize_t n = ::write(fd_, out_.data() + done, out_.size() - done);
    // An interrupted write is retried, and a partial one goes on from done.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      Failure("cannot be written");
    }
    done += size_t(n);
  }
  out_.clear();
}

void SortSpill::WriteRun() {
  if (held_.empty()) return;
  if (fd_ < 0) Open();
  // Stable, so rows with equal keys stay in arrival order within the run. The string comparison
  // takes bytes as unsigned, as the key encoding requires.
  std::stable_sort(held_.begin(), held_.end(), [](const Held& a, const Held& b) { return a.key < b.key; });
  Run run;
  run.begin = written_;
  for (const Held& h : held_) Append(h.key, h.row);
  run.end = written_;
  runs_.push_back(run);
  held_.clear();
  heldBytes_ = 0;
}

// The next record of the run into r.key and r.row; false at its end.
bool SortSpill::Load(Reader& r) {
  // Makes n unread bytes lie together from r.used on, moving the unread rest to the front before
  // reading more. This may reallocate the buffer, so pointers into it do not outlive a call.
  auto need = [&](size_t n) {
    if (r.buffer.size() - r.used >= n) return;
    r.buffer.erase(0, r.used);
    r.used = 0;
    uint64_t left = r.run.end - r.at;
    if (r.buffer.size() + left < n) {
      errno = 0;
      Failure("holds a record cut short");
    }
    // Reads a whole chunk, or more if the record needs it, but never past the run's end, where
    // another run's bytes may follow.
    size_t want = size_t(std::min<uint64_t>(std::max(n - r.buffer.size(), chunk_), left));
    size_t old = r.buffer.size();
    r.buffer.resize(old + want);
    size_t got = 0;
    while (got < want) {
      // pread leaves the file position alone, so the writes of a merge pass still go to the end of
      // the file while older runs are read.
      ssize_t k = ::pread(fd_, r.buffer.data() + old + got, want - got, off_t(r.at + got));
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) {
        if (k == 0) errno = EIO;
        Failure("cannot be read");
      }
      got += size_t(k);
    }
    r.at += want;
  };
  if (r.used == r.buffer.size() && r.at == r.run.end) return false;
  need(kHeader);
  uint32_t keyLength = GetU32(r.buffer.data() + r.used), rowLength = GetU32(r.buffer.data() + r.used + 4);
  need(kHeader + size_t(keyLength) + rowLength);
  const char* p = r.buffer.data() + r.used + kHeader;
  r.key.assign(p, keyLength);
  r.row.assign(p + keyLength, rowLength);
  r.used += kHeader + size_t(keyLength) + rowLength;
  return true;
}

bool SortSpill::Before(const Reader& a, const Reader& b) const {
  int c = a.key.compare(b.key);
  return c != 0 ? c < 0 : a.index < b.index;
}

void SortSpill::StartMerge(size_t first, size_t count) {
  readers_.clear();
  heap_.clear();
  readers_.resize(count);
  for (size_t i = 0; i < count; ++i) {
    Reader& r = readers_[i];
    r.run = runs_[first + i];
    r.at = r.run.begin;
    r.index = i;
    if (Load(r)) heap_.push_back(i);
  }
  // The standard heap keeps its greatest element in front; with the arguments swapped that is the
  // earliest record. Finish and Next must use this same order on heap_.
  auto later = [this](size_t x, size_t y) { return Before(readers_[y], readers_[x]); };
  std::make_heap(heap_.begin(), heap_.end(), later);
}

void SortSpill::Finish() {
  if (finished_) return;
  finished_ = true;
  WriteRun();
  if (runs_.empty()) return;
  // Load reads only from the file, so bytes still in out_ must be written before a merge starts.
  FlushWrites();
  auto later = [this](size_t x, size_t y) { return Before(readers_[y], readers_[x]); };
  // Too many runs to read at once: groups of them become one run each,
  // in the order they came, until few enough remain.
  while (runs_.size() > kFanIn) {
    std::vector<Run> merged;
    // 70 runs become three, from groups of 32, 32 and 6; with 33, the last is carried over
    // uncopied. Groups are neighbouring runs and keep their order, so a tie still goes to the
    // earlier rows.
    for (size_t i = 0; i < runs_.size(); i += kFanIn) {
      size_t n = std::min(kFanIn, runs_.size() - i);
      if (n == 1) {
        merged.push_back(runs_[i]);
        continue;
      }
      StartMerge(i, n);
      Run out;
      out.begin = written_;
      while (!heap_.empty()) {
        std::pop_heap(heap_.begin(), heap_.end(), later);
        Reader& r = readers_[heap_.back()];
        Append(r.key, r.row);
        // pop_heap has moved the reader's index to the back. If it has another record the index is
        // sifted in again, otherwise it is removed.
        if (Load(r)) std::push_heap(heap_.begin(), heap_.end(), later);
        else heap_.pop_back();
      }
      FlushWrites();
      out.end = written_;
      merged.push_back(out);
    }
    runs_ = std::move(merged);
  }
  StartMerge(0, runs_.size());
}

bool SortSpill::Next(std::string* row) {
  if (!finished_) Finish();
  if (heap_.empty()) return false;
  auto later = [this](size_t x, size_t y) { return Before(readers_[y], readers_[x]); };
  std::pop_heap(heap_.begin(), heap_.end(), later);
  Reader& r = readers_[heap_.back()];
  *row = std::move(r.row);
  // The row has been moved out by now, so Load may overwrite the reader's record.
  if (Load(r)) std::push_heap(heap_.begin(), heap_.end(), later);
  else heap_.pop_back();
  return true;
}

void SortSpill::Drop() {
  held_.clear();
  heldBytes_ = 0;
  readers_.clear();
  heap_.clear();
  runs_.clear();
  out_.clear();
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  // An empty path_ means no file was made, which also lets Drop run again from the destructor.
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
  written_ = 0;
}

}  // namespace tqnsql
