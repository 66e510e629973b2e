// The compressor's tree and token loop.
//
// The look-ahead (up to 17 bytes) sits in the dictionary at the write
// position. A node is taken out of the tree just before its position is
// overwritten, so the positions inside the look-ahead are never matched and
// every match reads what the decoder will hold at that moment; a match that
// runs into the look-ahead repeats bytes the reference itself produces.
//
// The match is the first node of the longest common prefix on the walk from
// the root to the new position's place, and the tree's shape decides which
// node that is when several share the prefix; the output bytes depend on it.
// So the tree is kept exactly as walks from the root would build it, but a
// position is placed from a node whose key is already near its own: the
// nodes are also threaded in key order, a new key's neighbours in that order
// are found a few steps from such a node, and a new node always hangs below
// one of its two neighbours. Only a token's first position needs the match;
// it is the highest node of the longest common prefix above the new node.
#include "drivers/exchange/lzfu/encoder.h"

#include <bit>
#include <cstring>

namespace tqlzfu {

Encoder::Encoder() {
  d_.Reset();
  for (std::size_t i = 0; i < kSlots; ++i) parent_[i] = child_[0][i] = child_[1][i] = next_[i] = prev_[i] = kNone;
  for (Node& n : recent_) n = kNone;
}

namespace {

// The first 16 bytes of a key as one number whose order is the bytes' order.
inline unsigned __int128 Head(const std::uint8_t* p) {
  std::uint64_t a, b;
  std::memcpy(&a, p, 8);
  std::memcpy(&b, p + 8, 8);
  if constexpr (std::endian::native == std::endian::little) {
    a = __builtin_bswap64(a);
    b = __builtin_bswap64(b);
  }
  return (static_cast<unsigned __int128>(a) << 64) | b;
}

}  // namespace

// The key being placed, read once.
struct Encoder::Key {
  const std::uint8_t* bytes;
  unsigned __int128 head;
  explicit Key(const std::uint8_t* p) : bytes(p), head(Head(p)) {}
};

// How a key stands to another: the length of their common prefix (17 when
// they are the same) and whether the key sorts above the other.
struct Encoder::Order {
  std::size_t common;
  bool above;
};

inline bool Encoder::SameKey(const std::uint8_t* a, const std::uint8_t* b) {
  std::uint64_t a0, a1, b0, b1;
  std::memcpy(&a0, a, 8);
  std::memcpy(&a1, a + 8, 8);
  std::memcpy(&b0, b, 8);
  std::memcpy(&b1, b + 8, 8);
  return ((a0 ^ b0) | (a1 ^ b1)) == 0 && a[16] == b[16];
}

inline Encoder::Order Encoder::Compare(const Key& key, const std::uint8_t* other) {
  unsigned __int128 head = Head(other);
  unsigned __int128 diff = key.head ^ head;
  if (diff == 0) {
    std::uint8_t a = key.bytes[16], b = other[16];
    return {a == b ? kMaxMatch : 16, a > b};
  }
  auto hi = static_cast<std::uint64_t>(diff >> 64), lo = static_cast<std::uint64_t>(diff);
  // (A low bit set keeps each count defined and changes none that is used.)
  // The choice is made with a mask: as a branch it would be mispredicted
  // about as often as not.
  std::uint64_t inLow = static_cast<std::uint64_t>(hi == 0) - 1;  // all ones when the high half differs
  std::uint64_t word = (hi & inLow) | (lo & ~inLow);
  int zeros = __builtin_clzll(word | 1) + static_cast<int>(~inLow & 64);
  return {static_cast<std::size_t>(zeros) / 8, key.head > head};
}

void Encoder::InsertNode(Cursor& c, Node r, bool needMatch) {
  const std::uint8_t* bytes = d_.bytes + r;
  child_[0][r] = child_[1][r] = kNone;
  std::size_t bucket = HashOf(bytes);
  Node recent = recent_[bucket];
  recent_[bucket] = r;
  // Inside a repeat the position after the last key's nearest neighbour
  // often holds the same 17 bytes. The tree holds at most one node of a key,
  // and the walk from the root would end at it and replace it: the same tree
  // and the same match, without the walk.
  auto x = static_cast<Node>((c.near + 1) & (kDictSize - 1));
  if (x != r && parent_[x] != kNone && SameKey(bytes, d_.bytes + x)) {
    c.matchPos = x;
    c.matchLen = kMaxMatch;
    c.near = x;
    ReplaceNode(x, r);
    return;
  }
  Node low = kNone, high = kNone;
  std::size_t lowLen = 0, highLen = 0;
  if (!FindNeighbours(c, Key(bytes), r, recent, &low, &high, &lowLen, &highLen)) {
    c.near = static_cast<Node>(c.matchPos);  // placed, the match found on the way
    return;
  }
  if (parent_[r] == kNone) {
    // Of two neighbours in the key order one stands below the other, on the
    // side where r goes, and has that side free.
    bool underLow = (low != kNone) & (child_[1][low] == kNone);
    Node p = underLow ? low : high;
    if (p == kNone) p = kRoot;  // (an empty tree: no neighbour at all)
    Attach(r, p, underLow || p == kRoot, low, high);
  }
  // The longest common prefix is a neighbour's; the walk from the root meets
  // the highest node that has it first.
  bool lowBetter = lowLen >= highLen;
  c.matchLen = lowBetter ? lowLen : highLen;
  c.matchPos = lowBetter ? low : high;
  c.near = static_cast<Node>(c.matchPos);
  if (needMatch && c.matchLen >= kMinMatch) ClimbForMatch(c, Key(bytes), r);
}

// Finds r's neighbours in key order along the order from a node near r's
// key: the position after the last key's nearest neighbour, or the last
// position placed with the same first bytes when that shares more. Answers
// false when r has been placed and the match set on the way: in place of a
// node of the same key, or by a walk from the root.
bool Encoder::FindNeighbours(Cursor& c, const Key& key, Node r, Node recent, Node* low, Node* high,
                             std::size_t* lowLen, std::size_t* highLen) {
  auto x = static_cast<Node>((c.near + 1) & (kDictSize - 1));
  if (x == r || parent_[x] == kNone) x = recent;
  if (x == kNone || x == r || parent_[x] == kNone) {
    c.matchLen = 0;
    Descend(c, key, r, kRoot, true);
    return false;
  }
  Order o = Compare(key, d_.bytes + x);
  if (o.common < 3 && recent != kNone && recent != r && recent != x && parent_[recent] != kNone) {
    Order other = Compare(key, d_.bytes + recent);
    if (other.common > o.common) x = recent, o = other;
  }
  for (int step = 0;; ++step) {
    if (o.common == kMaxMatch) {
      // The tree holds at most one node of a key, and the walk from the root
      // would end at it and replace it: the same tree and the same match.
      c.matchPos = x;
      c.matchLen = kMaxMatch;
      ReplaceNode(x, r);
      return false;
    }
    Node n = o.above ? next_[x] : prev_[x];
    if (n == kNone) {
      (o.above ? *low : *high) = x;
      (o.above ? *lowLen : *highLen) = o.common;
      return true;
    }
    Order on = Compare(key, d_.bytes + n);
    if (on.common != kMaxMatch && on.above != o.above) {
      if (o.above) {
        *low = x, *lowLen = o.common, *high = n, *highLen = on.common;
      } else {
        *low = n, *lowLen = on.common, *high = x, *highLen = o.common;
      }
      return true;
    }
    x = n;
    o = on;
    if (step == 8 && on.common != kMaxMatch) {
      // Far along the order: down from where x's and r's walks part.
      InsertNear(c, key, r, x, o);
      if (c.matchLen == kMaxMatch) return false;
      *low = prev_[r], *high = next_[r];
      *lowLen = *low == kNone ? 0 : Compare(key, d_.bytes + *low).common;
      *highLen = *high == kNone ? 0 : Compare(key, d_.bytes + *high).common;
      return true;
    }
  }
}

// Hangs r below p on the given side, between its neighbours in key order.
void Encoder::Attach(Node r, Node p, bool above, Node low, Node high) {
  child_[above][p] = r;
  parent_[r] = p;
  prev_[r] = low;
  next_[r] = high;
  next_[low] = r;
  prev_[high] = r;
}

// The nodes on the walk from the root to r are r's ancestors; those that
// sort below r's key have shorter or equal common prefixes the higher they
// stand, and so have those that sort above. The match is the highest with
// the longest common prefix (matchLen); once a node of either side falls
// short of it, no higher node of that side reaches it.
void Encoder::ClimbForMatch(Cursor& c, const Key& key, Node r) {
  std::size_t bestPos = c.matchPos;
  bool belowDone = false, aboveDone = false;
  for (Node y = parent_[r]; y != kRoot && !(belowDone && aboveDone); y = parent_[y]) {
    // (Without branches: each of these goes either way as often as not.)
    Order o = Compare(key, d_.bytes + y);
    bool reaches = o.common >= c.matchLen;
    bestPos = reaches ? y : bestPos;
    belowDone |= !reaches & o.above;  // y sorts below r's key
    aboveDone |= !reaches & !o.above;
  }
  c.matchPos = bestPos;
}

// The walk from p down to r's place; the first node of the longest common
// prefix (beyond matchLen) becomes the match. A node of the same key is
// replaced by r.
void Encoder::Descend(Cursor& c, const Key& key, Node r, Node p, bool above) {
  std::size_t bestLen = c.matchLen, bestPos = c.matchPos;
  for (;;) {
    Node next = child_[above][p];
    if (next == kNone) {
      // Below p on the higher side: p and the node after it in key order.
      if (p == kRoot)
        Attach(r, p, above, kNone, kNone);
      else if (above)
        Attach(r, p, true, p, next_[p]);
      else
        Attach(r, p, false, prev_[p], p);
      break;
    }
    p = next;
    Order o = Compare(key, d_.bytes + p);
    if (o.common == kMaxMatch) {
      bestPos = p;
      bestLen = kMaxMatch;
      ReplaceNode(p, r);
      break;
    }
    bool better = o.common > bestLen;
    bestLen = better ? o.common : bestLen;
    bestPos = better ? p : bestPos;
    above = o.above;
  }
  c.matchLen = bestLen;
  c.matchPos = bestPos;
}

// Places r starting from a node x of the tree. The walks to x and to r's
// place share their path down to the highest node z on x's path whose key
// lies between x's and r's (x itself at the least): above z, x and r go the
// same way at every node. Climbing from x, a node on r's side of x either
// lies between (z moves up to it) or beyond r's key, and then no node above
// lies between, so the climb stops there. From z the ordinary walk goes down.
void Encoder::InsertNear(Cursor& c, const Key& key, Node r, Node x, Order atX) {
  const bool above = atX.above;  // r's key above x's
  Node z = x;
  std::size_t zLen = atX.common;
  for (Node from = x, y = parent_[x]; y != kRoot; from = y, y = parent_[y]) {
    if ((child_[0][y] == from) != above) continue;  // y lies on the far side of x from r
    Order o = Compare(key, d_.bytes + y);
    if (o.common == kMaxMatch) {  // the same key: the walk from the root would end here
      c.matchPos = y;
      c.matchLen = kMaxMatch;
      ReplaceNode(y, r);
      return;
    }
    if (o.above != above) break;  // beyond r's key
    z = y;
    zLen = o.common;
  }
  // z sorts on the same side of r's key as x.
  c.matchPos = z;
  c.matchLen = zLen;
  Descend(c, key, r, z, above);
}

// Same 17 bytes: the new position r takes the old node p's place.
void Encoder::ReplaceNode(Node p, Node r) {
  Node up = parent_[p], lo = child_[0][p], hi = child_[1][p], before = prev_[p], after = next_[p];
  parent_[r] = up;
  child_[0][r] = lo;
  child_[1][r] = hi;
  prev_[r] = before;
  next_[r] = after;
  parent_[lo] = r;
  parent_[hi] = r;
  next_[before] = r;
  prev_[after] = r;
  child_[child_[1][up] == p][up] = r;
  parent_[p] = kNone;
}

void Encoder::DeleteNode(Node p) {
  Node up = parent_[p];
  if (up == kNone) return;
  Node lo = child_[0][p], hi = child_[1][p], before = prev_[p], after = next_[p], q;
  next_[before] = after;
  prev_[after] = before;
  if (hi == kNone) {
    q = lo;
  } else if (lo == kNone) {
    q = hi;
  } else {
    // Two children: the lowest node of the higher subtree, p's successor in
    // key order, takes p's place.
    q = after;
    if (q != hi) {
      Node qUp = parent_[q], qHi = child_[1][q];
      child_[0][qUp] = qHi;
      parent_[qHi] = qUp;
      child_[1][q] = hi;
      parent_[hi] = q;
    }
    child_[0][q] = lo;
    parent_[lo] = q;
  }
  parent_[q] = up;
  child_[child_[1][up] == p][up] = q;
  parent_[p] = kNone;
}

void Encoder::StartFill(Cursor& c) {
  initialFill_ = false;
  // The initial text's positions go in first so that it can be matched; the
  // last insertion, of the write position, gives the first match.
  for (std::size_t i = 0; i <= kInitialLength; ++i) InsertNode(c, static_cast<Node>(i), true);
}

void Encoder::AddToken(bool reference, std::uint16_t value, std::vector<std::uint8_t>* out) {
  if (tokens_ == 8) {
    out->insert(out->end(), run_, run_ + runLen_);
    runLen_ = 1;
    tokens_ = 0;
  }
  if (tokens_ == 0) run_[0] = 0;
  if (reference) {
    run_[0] |= static_cast<std::uint8_t>(1u << tokens_);
    run_[runLen_++] = static_cast<std::uint8_t>(value >> 8);
    run_[runLen_++] = static_cast<std::uint8_t>(value);
  } else {
    run_[runLen_++] = static_cast<std::uint8_t>(value);
  }
  ++tokens_;
}

void Encoder::ChooseToken(Cursor& c, std::vector<std::uint8_t>* out) {
  if (c.matchLen > c.look) c.matchLen = c.look;
  if (c.matchLen < kMinMatch) {
    c.matchLen = 1;
    AddToken(false, d_.bytes[c.wp], out);
  } else {
    AddToken(true, static_cast<std::uint16_t>((c.matchPos << 4) | (c.matchLen - kMinMatch)), out);
  }
  c.toFeed = c.matchLen;
}

// One byte of the current token is covered: the position 17 ahead leaves the
// tree and takes the next input byte (when there is one), and the write
// position moves on.
void Encoder::Advance(Cursor& c, bool haveByte, std::uint8_t b) {
  std::size_t s = (c.wp + kMaxMatch) & (kDictSize - 1);
  DeleteNode(static_cast<Node>(s));
  if (haveByte)
    d_.Put(s, b);
  else
    --c.look;
  c.wp = (c.wp + 1) & (kDictSize - 1);
  if (c.look) InsertNode(c, static_cast<Node>(c.wp), c.toFeed == 1);
  --c.toFeed;
}

__attribute__((flatten)) void Encoder::Feed(const std::uint8_t* p, std::size_t n, std::vector<std::uint8_t>* out) {
  std::size_t i = 0;
  Cursor c = Load();
  if (initialFill_) {
    while (c.look < kMaxMatch && i < n) d_.Put(c.wp + c.look++, p[i++]);
    if (c.look < kMaxMatch) {
      Store(c);
      return;
    }
    StartFill(c);
    ChooseToken(c, out);
  }
  while (i < n) {
    Advance(c, true, p[i++]);
    if (c.toFeed == 0) ChooseToken(c, out);
  }
  Store(c);
}

void Encoder::Finish(std::vector<std::uint8_t>* out) {
  Cursor c = Load();
  if (initialFill_) {
    if (c.look) {
      StartFill(c);
      ChooseToken(c, out);
    } else {
      initialFill_ = false;
    }
  }
  while (c.look) {
    Advance(c, false, 0);
    if (c.toFeed == 0 && c.look) ChooseToken(c, out);
  }
  AddToken(true, static_cast<std::uint16_t>(c.wp << 4), out);
  out->insert(out->end(), run_, run_ + runLen_);
  runLen_ = 1;
  tokens_ = 0;
  Store(c);
}

}  // namespace tqlzfu
