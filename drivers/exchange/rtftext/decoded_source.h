// The bytes of a compressed RTF stream for the lexer, from the pull decoder,
// or the bytes of RTF held in memory as written. When they are used up (at
// the end marker, or where the data stops) the lexer gets one carriage
// return and then MAPI_E_CORRUPT_DATA: a document ends with its outermost
// group, not with its data.
#pragma once

#include <algorithm>
#include <string_view>

#include "drivers/exchange/lzfu/pull_decoder.h"
#include "drivers/exchange/rtftext/rtf_lexer.h"

namespace tqrtf {

class DecodedSource : public ByteSource {
 public:
  explicit DecodedSource(tqlzfu::PullDecoder& d) : d_(d) {}
  int Get() override {
    if (state_ == 0) {
      int c = d_.Get();
      if (c >= 0) return c;
      if (c == tqlzfu::PullDecoder::kError) {
        error_ = d_.error();
        state_ = 2;
        return kError;
      }
      state_ = 1;
      return '\r';
    }
    if (state_ == 1) {
      error_ = tqlzfu::kCorruptData;
      state_ = 2;
    }
    return kError;
  }
  tqlzfu::Result error() const override { return error_; }

 private:
  tqlzfu::PullDecoder& d_;
  int state_ = 0;
  tqlzfu::Result error_ = tqlzfu::kOk;
};

// The same ending after RTF that is not compressed.
class PlainSource : public ByteSource {
 public:
  explicit PlainSource(std::string_view bytes) : bytes_(bytes) {}
  int Get() override {
    if (pos_ < bytes_.size()) return static_cast<unsigned char>(bytes_[pos_++]);
    if (state_ == 0) {
      state_ = 1;
      return '\r';
    }
    if (state_ == 1) {
      error_ = tqlzfu::kCorruptData;
      state_ = 2;
    }
    return kError;
  }
  tqlzfu::Result error() const override { return error_; }
  std::string_view Ahead() const override { return bytes_.substr(pos_); }
  void Skip(std::size_t n) override { pos_ += std::min(n, bytes_.size() - pos_); }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
  int state_ = 0;
  tqlzfu::Result error_ = tqlzfu::kOk;
};

}  // namespace tqrtf
