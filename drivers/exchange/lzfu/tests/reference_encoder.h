// The compressor as it was before its search was made faster, kept unchanged
// as the tests' reference: every dictionary position in one binary tree, a
// full walk from the root for each position. Its output bytes are the ones
// stored messages hold, so the shipped compressor must give the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "drivers/exchange/lzfu/lzfu_format.h"

namespace lzfutest {

using namespace tqlzfu;

class ReferenceEncoder {
 public:
  ReferenceEncoder();
  // Codes the bytes; finished runs are appended to *out.
  void Feed(const std::uint8_t* p, std::size_t n, std::vector<std::uint8_t>* out);
  // Codes the look-ahead to its end and closes the last run with the end marker.
  void Finish(std::vector<std::uint8_t>* out);

 private:
  static constexpr std::int32_t kNone = -1;
  static constexpr std::int32_t kRoot = static_cast<std::int32_t>(kDictSize);

  void InsertNode(std::int32_t r);
  void ReplaceNode(std::int32_t p, std::int32_t r);
  void DeleteNode(std::int32_t p);
  void StartFill();  // the first look-ahead is in place: index the initial text
  void ChooseToken(std::vector<std::uint8_t>* out);
  void Advance(bool haveByte, std::uint8_t c);
  void AddToken(bool reference, std::uint16_t value, std::vector<std::uint8_t>* out);

  Dictionary d_;
  std::int32_t parent_[kDictSize + 1], lower_[kDictSize + 1], higher_[kDictSize + 1];
  std::size_t wp_ = kInitialLength;  // dictionary write position (start of the look-ahead)
  bool initialFill_ = true;
  std::size_t look_ = 0;  // look-ahead bytes held
  std::size_t matchPos_ = 0, matchLen_ = 0;
  std::size_t toFeed_ = 0;  // bytes of the current token still to be taken in
  std::uint8_t run_[1 + 2 * 8];
  std::size_t runLen_ = 1;
  unsigned tokens_ = 0;
};

}  // namespace lzfutest
