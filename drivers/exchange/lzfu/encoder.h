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
  // A dictionary position, the root or none; 16 bits keep the link arrays
  // and the dictionary small enough for a processor's first-level cache.
  // "None" is a slot of its own: a link to no node is written there instead
  // of being tested first, and nothing reads what it holds (but a deletion,
  // which sets its parent just before).
  using Node = std::uint16_t;
  static constexpr Node kRoot = static_cast<Node>(kDictSize);
  static constexpr Node kNone = static_cast<Node>(kDictSize + 1);
  static constexpr std::size_t kSlots = kDictSize + 2;

  struct Key;
  struct Order;
  // The search's running state, copied out of the object for the length of
  // a Feed or Finish so that it stays in registers.
  struct Cursor {
    std::size_t wp, look, toFeed;
    Node near;
    bool sameAsNear;  // the last placed key is near's
  };
  // The longest match of a token's first position: found with it and taken
  // by the token at once, so it lives no longer than that.
  struct Match {
    std::size_t pos = 0, len = 0;
  };
  static Order Compare(const Key& key, const std::uint8_t* other);
  static bool SharesPrefix(const Key& key, const std::uint8_t* other, std::size_t len);
  static std::size_t HashOf(const std::uint8_t* p);
  Cursor Load() const { return {wp_, look_, toFeed_, near_, sameAsNear_}; }
  void Store(const Cursor& c) { wp_ = c.wp, look_ = c.look, toFeed_ = c.toFeed, near_ = c.near, sameAsNear_ = c.sameAsNear; }
  // Places r; when needMatch, m becomes its longest match.
  void InsertNode(Cursor& c, Node r, bool needMatch, Match& m);
  // A new key's neighbours in key order and their common prefixes with it.
  struct Neighbours {
    Node low = kNone, high = kNone;
    std::size_t lowLen = 0, highLen = 0;
  };
  bool FindNeighbours(Match& m, const Key& key, Node r, Node recent, Node x, Order atX, Neighbours* nb);
  void Attach(Node r, Node p, bool above, Node low, Node high);
  void ClimbForMatch(Match& m, const Key& key, Node r);
  void Descend(Match& m, const Key& key, Node r, Node p, bool above);
  void InsertNear(Match& m, const Key& key, Node r, Node x, Order atX);
  void ReplaceNode(Node p, Node r);
  void DeleteNode(Node p);
  void StartFill(Cursor& c, Match& m);  // the first look-ahead is in place: index the initial text
  void ChooseToken(Cursor& c, Match m, std::vector<std::uint8_t>* out);
  void Advance(Cursor& c, bool haveByte, std::uint8_t b, Match& m);
  void AddToken(bool reference, std::uint16_t value, std::vector<std::uint8_t>* out);

  Dictionary d_;
  Node parent_[kSlots];
  Node child_[kSlots][2];  // [0] the lower, [1] the higher subtree
  Node link_[kSlots][2];  // the neighbours in key order: [0] the lower, [1] the higher
  Node recent_[kDictSize];  // by the first three bytes: the position placed last
  std::size_t wp_ = kInitialLength;  // dictionary write position (start of the look-ahead)
  bool initialFill_ = true;
  std::size_t look_ = 0;  // look-ahead bytes held
  // The last placed key's neighbour in key order with the longer common
  // prefix (not the match, which may stand far from it): the node after it
  // is near the next key.
  Node near_ = 0;
  bool sameAsNear_ = false;  // the last placed key is near_'s
  std::size_t toFeed_ = 0;  // bytes of the current token still to be taken in
  std::uint8_t run_[1 + 2 * 8];
  std::size_t runLen_ = 1;
  unsigned tokens_ = 0;
};

}  // namespace tqlzfu
