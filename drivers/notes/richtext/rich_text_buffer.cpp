// The rich-text buffer: memory part, overflow file and the converter calls.
#include "drivers/notes/richtext/rich_text_buffer.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "drivers/notes/richtext/work_files.h"

namespace nsfrtf {

RichTextBuffer::RichTextBuffer(std::string name) : name_(std::move(name)) {}

RichTextBuffer::~RichTextBuffer() {
  if (overflow_) std::fclose(overflow_);
  if (!overflowPath_.empty()) ::unlink(overflowPath_.c_str());
}

// The block is not cleared; written_ tells how much of it holds text. Calling again keeps the
// block and its contents.
bool RichTextBuffer::AllocateMemory() {
  if (memory_) return true;
  memory_.reset(new (std::nothrow) char[kMemorySize]);
  return memory_ != nullptr;
}

// Clearing endOfData_ is what lets AppendPiece accept text again after a completed read. The
// overflow file, if there is one, stays open.
void RichTextBuffer::ResetPositions() {
  read_ = written_ = overflowBytes_ = 0;
  endOfData_ = false;
}

void RichTextBuffer::CloseOverflowFile() {
  if (overflow_) std::fclose(overflow_);
  overflow_ = nullptr;
  if (!overflowPath_.empty()) ::unlink(overflowPath_.c_str());
  overflowPath_.clear();
  overflowBytes_ = 0;
}

// The directories of TEMP (';'-separated) in order, then the system one;
// the file is created uniquely and exclusively in the first that takes it.
bool RichTextBuffer::OpenOverflow() {
  std::vector<std::string> dirs;
  if (const char* t = std::getenv("TEMP")) {
    std::string all = t;
    // Empty entries are skipped: "/a;;/b" gives /a and /b. After the last entry p is one past the
    // size, which ends the loop.
    for (size_t p = 0; p <= all.size();) {
      size_t q = all.find(';', p);
      if (q == std::string::npos) q = all.size();
      if (q > p) dirs.push_back(all.substr(p, q - p));
      p = q + 1;
    }
  }
  dirs.push_back(SystemTempDir());
  std::string stem;
  // Replacing everything but letters and digits keeps a slash in the item name from changing the
  // directory.
  for (char c : name_) stem.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
  if (stem.size() > 64) stem.resize(64);
  for (const auto& d : dirs) {
    std::string templ = d + "/" + stem + "XXXXXX.rtf";
    // The 4 is the length of ".rtf", which follows the X's. mkstemps writes the real name into
    // templ, so that is the path to keep for unlinking.
    int fd = ::mkstemps(templ.data(), 4);
    if (fd < 0) continue;
    overflow_ = ::fdopen(fd, "w+b");
    if (!overflow_) {
      ::close(fd);
      ::unlink(templ.c_str());
      continue;
    }
    overflowPath_ = templ;
    return true;
  }
  return false;
}

// Fills memory first and splits the piece that crosses its end: with 1048570 bytes written, a
// 10-byte piece puts 6 in memory and 4 in the file. From then on overflowBytes_ is above 0 and
// later pieces go wholly to the file, which keeps the text in order.
bool RichTextBuffer::Write(const char* data, size_t len) {
  if (!memory_) return false;
  size_t room = kMemorySize - written_;
  if (overflowBytes_ == 0 && len <= room) {
    std::memcpy(memory_.get() + written_, data, len);
    written_ += len;
    return true;
  }
  if (!overflow_ && !OpenOverflow()) return false;
  if (overflowBytes_ == 0 && (std::fseek(overflow_, 0, SEEK_SET) != 0 || ::ftruncate(::fileno(overflow_), 0) != 0))
    return false;  // a file left from an earlier value starts again empty
  size_t first = overflowBytes_ == 0 ? room : 0;
  std::memcpy(memory_.get() + written_, data, first);
  if (std::fwrite(data + first, 1, len - first, overflow_) != len - first) return false;
  // The counts move only after the file write succeeded, so Size() doesn't include a piece that
  // failed.
  written_ += first;
  overflowBytes_ += len - first;
  return true;
}

// Failure is reported through accepted, not the return value: taking 0 bytes of a piece makes the
// converter stop with status 100.
RTFWORD RichTextBuffer::WriteRTF(const char* data, RTFWORD length, RTFWORD* accepted, void* self) {
  auto* b = static_cast<RichTextBuffer*>(self);
  *accepted = b->Write(data, length) ? length : 0;
  return 0;
}

long RichTextBuffer::AppendPiece(const char* data, size_t len) {
  if (!AllocateMemory() || endOfData_) return -1;
  return Write(data, len) ? 0 : -1;
}

// Stdio needs a flush or a seek between writing and reading the same stream; the seek also brings
// ReadPiece back to the first overflow byte.
bool RichTextBuffer::RewindOverflow() {
  if (!overflow_) return true;
  return std::fflush(overflow_) == 0 && std::fseek(overflow_, 0, SEEK_SET) == 0;
}

RTFWORD RichTextBuffer::ReadRTF(char* buffer, RTFWORD wanted, RTFWORD* delivered, void* self) {
  auto* b = static_cast<RichTextBuffer*>(self);
  size_t got = 0;
  // The result can be ignored because got stays 0 both at the end and without memory, and 0
  // delivered bytes end the converter's input.
  b->ReadPiece(buffer, wanted, &got);
  *delivered = RTFWORD(got);
  return 0;
}

long RichTextBuffer::ReadPiece(char* out, size_t max, size_t* copied) {
  *copied = 0;
  if (!memory_) return -1;
  if (endOfData_) return kNoMoreData;
  // One call never joins memory and file: with 6 bytes left in memory and max 100 it returns 6,
  // and the next call starts on the file. A short piece therefore doesn't mean the end.
  if (read_ < written_) {
    size_t n = std::min(max, written_ - read_);
    std::memcpy(out, memory_.get() + read_, n);
    read_ += n;
    *copied = n;
    return 0;
  }
  if (overflow_) {
    size_t n = std::fread(out, 1, max, overflow_);
    if (n > 0) {
      *copied = n;
      return 0;
    }
  }
  endOfData_ = true;
  return kNoMoreData;
}

int RichTextBuffer::Fetch(RTFNOTEHANDLE note, const std::string& directory) {
  errorText_.clear();
  errorStatus_ = 0;
  attachments_.clear();
  ResetPositions();
  CloseOverflowFile();
  if (!AllocateMemory()) {
    errorText_ = "Unable to allocate memory for RTF field";
    return RTF_ERR_MEMORY;
  }
  RTFPathTable table{};
  RTFWORD count = 0;
  RTFErrorRecord error{};
  RTFWORD s = GetRTFData(note, name_.data(), RTFWORD(name_.size()), WriteRTF, directory.c_str(), &table, &count,
                         this, &error);
  // The paths are copied before the status is looked at, so files extracted ahead of a failure
  // still appear in Attachments().
  for (uint32_t k = 0; k < table.count; ++k) attachments_.push_back(table.paths[k]);
  RTFFreePathTable(&table);
  if (s) {
    // 9999 stands in when the converter failed without filling in a status of its own.
    errorStatus_ = error.status ? error.status : 9999;
    errorText_ = error.status ? error.text : "Failed to fetch Rich Text data.";
    return s;
  }
  // Writing left the file position at the end, so it is rewound for the ReadPiece calls that
  // follow.
  return RewindOverflow() ? 0 : RTF_ERR_FILE;
}

int RichTextBuffer::Store(RTFNOTEHANDLE note) {
  errorText_.clear();
  errorStatus_ = 0;
  // Reading restarts from the first byte, so a value that was already read through can still be
  // stored.
  read_ = 0;
  endOfData_ = false;
  if (!AllocateMemory() || !RewindOverflow()) {
    errorText_ = "Failed in retrieving Rich Text data from field.";
    errorStatus_ = 9999;
    return RTF_ERR_FILE;
  }
  RTFErrorRecord error{};
  RTFWORD s = SetRTFData(note, name_.data(), RTFWORD(name_.size()), ReadRTF, this, &error);
  if (s) {
    // The converter's own text and status are not kept here; its status reaches the caller only as
    // the return value.
    errorStatus_ = 9999;
    errorText_ = "Failed in retrieving Rich Text data from field.";
  }
  return s;
}

}  // namespace nsfrtf
