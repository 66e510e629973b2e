// The compressor: LZ77 over the format's 4096-byte dictionary with every
// dictionary position indexed in one binary tree (LZSS) that is also threaded
// in key order, greedy token choice, runs of eight tokens behind a control
// byte. Feed takes input in any pieces; a token cut by the end of a piece
// goes on with the next. docs/compressed-rtf-compressor.md tells how the
// search keeps the tree's choice of match.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "drivers/exchange/lzfu/lzfu_format.h"

namespace tqlzfu {

class Encoder {
 public:
  Encoder();
  // Codes the bytes; finished runs are appended to *out.
  void Feed(const std::uint8_t* p, std::size_t n, std::vector<std::uint8_t>* out);
  // Codes the look-ahead to its end and closes the last run with the end marker.
  void Finish(std::vector<std::uint8_t>* out);

 private:
  // A dictionary position or the root; 16 bits keep the link arrays and the
  // dictionary small enough for a processor's first-level cache.
  using Node = std::int16_t;
  static constexpr Node kNone = -1;
  static constexpr Node kRoot = static_cast<Node>(kDictSize);

  struct Key;
  struct Order;
  static Order Compare(const Key& key, const std::uint8_t* other);
  static bool SameKey(const std::uint8_t* a, const std::uint8_t* b);
  static std::size_t HashOf(const std::uint8_t* p) {
    return ((p[0] << 8) ^ (p[1] << 4) ^ p[2]) & (kDictSize - 1);
  }
  void InsertNode(Node r, bool needMatch);
  bool FindNeighbours(const Key& key, Node r, Node recent, Node* low, Node* high, std::size_t* lowLen,
                      std::size_t* highLen);
  void Attach(Node r, Node p, bool above, Node low, Node high);
  void ClimbForMatch(const Key& key, Node r);
  void Descend(const Key& key, Node r, Node p, bool above);
  void InsertNear(const Key& key, Node r, Node x, Order atX);
  void ReplaceNode(Node p, Node r);
  void DeleteNode(Node p);
  void StartFill();  // the first look-ahead is in place: index the initial text
  void ChooseToken(std::vector<std::uint8_t>* out);
  void Advance(bool haveByte, std::uint8_t c);
  void AddToken(bool reference, std::uint16_t value, std::vector<std::uint8_t>* out);

  Dictionary d_;
  Node parent_[kDictSize + 1];
  Node child_[2][kDictSize + 1];  // [0] the lower, [1] the higher subtree
  Node prev_[kDictSize + 1], next_[kDictSize + 1];  // the neighbours in key order
  Node recent_[kDictSize];  // by the first three bytes: the position placed last
  std::size_t wp_ = kInitialLength;  // dictionary write position (start of the look-ahead)
  bool initialFill_ = true;
  std::size_t look_ = 0;  // look-ahead bytes held
  std::size_t matchPos_ = 0, matchLen_ = 0;
  // The last placed key's neighbour in key order with the longer common
  // prefix (not the match, which may stand far from it): the node after it
  // is near the next key.
  Node near_ = 0;
  std::size_t toFeed_ = 0;  // bytes of the current token still to be taken in
  std::uint8_t run_[1 + 2 * 8];
  std::size_t runLen_ = 1;
  unsigned tokens_ = 0;
};

}  // namespace tqlzfu
