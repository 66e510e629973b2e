// The RTF text of one rich-text column: the first 1 MB in memory, the rest in
// an overflow file (".rtf", made uniquely with mkstemps in the first writable
// temporary directory), plus the files the conversion extracted. It is the
// context of the converter's callbacks: WriteRTF collects GetRTFData's output
// and ReadRTF feeds SetRTFData. The Notes data driver holds one per
// rich-text column of a record set.
#pragma once
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "drivers/notes/richtext/nsfrtf.h"

namespace nsfrtf {

class RichTextBuffer {
 public:
  static constexpr size_t kMemorySize = 1048576;
  static constexpr long kNoMoreData = 769;

  explicit RichTextBuffer(std::string name);
  ~RichTextBuffer();
  RichTextBuffer(const RichTextBuffer&) = delete;
  RichTextBuffer& operator=(const RichTextBuffer&) = delete;

  const std::string& GetName() const { return name_; }
  bool AllocateMemory();
  // Copies the next piece (at most max bytes); kNoMoreData once the end was
  // reached, -1 without memory.
  long ReadPiece(char* out, size_t max, size_t* copied);
  // Appends a piece of a new value; -1 without memory, after a completed
  // read, or when the overflow file cannot be made or written.
  long AppendPiece(const char* data, size_t len);
  void ResetPositions();
  void CloseOverflowFile();

  // Fills the buffer from a note's item (GetRTFData); attachments go to
  // directory. 0, or the converter's status with ErrorText() set.
  int Fetch(RTFNOTEHANDLE note, const std::string& directory);
  // Writes the buffer's text into the note's item (SetRTFData).
  int Store(RTFNOTEHANDLE note);

  const std::vector<std::string>& Attachments() const { return attachments_; }
  void ForgetAttachments() { attachments_.clear(); }
  const std::string& ErrorText() const { return errorText_; }
  int ErrorStatus() const { return errorStatus_; }
  size_t Size() const { return written_ + overflowBytes_; }
  bool Overflowed() const { return overflow_ != nullptr; }
  const std::string& OverflowPath() const { return overflowPath_; }

  static RTFWORD WriteRTF(const char* data, RTFWORD length, RTFWORD* accepted, void* self);
  static RTFWORD ReadRTF(char* buffer, RTFWORD wanted, RTFWORD* delivered, void* self);

 private:
  bool Write(const char* data, size_t len);
  bool OpenOverflow();
  bool RewindOverflow();

  std::string name_;
  std::unique_ptr<char[]> memory_;
  size_t read_ = 0, written_ = 0, overflowBytes_ = 0;
  bool endOfData_ = false;
  FILE* overflow_ = nullptr;
  std::string overflowPath_;
  std::vector<std::string> attachments_;
  std::string errorText_;
  int errorStatus_ = 0;
};

}  // namespace nsfrtf
