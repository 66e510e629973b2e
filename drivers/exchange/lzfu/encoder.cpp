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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tqlzfu {

Encoder::Encoder() {
  d_.Reset();
  for (std::size_t i = 0; i < kSlots; ++i) parent_[i] = child_[i][0] = child_[i][1] = link_[i][0] = link_[i][1] = kNone;
  for (Node& n : recent_) n = kNone;
}

namespace {

// a when c holds, else b, without a branch: where each way is as likely as
// the other a branch would be mispredicted about half the time. (In the
// width of an index, so that the result indexes the link arrays as it is,
// and with the condition's byte tested as it stands.)
inline std::size_t Select(bool c, std::size_t a, std::size_t b) {
#if defined(__x86_64__)
  asm("test %2, %2\n\tcmovnz %1, %0" : "+r"(b) : "r"(a), "q"(c) : "cc");
  return b;
#else
  return c ? a : b;
#endif
}

inline std::size_t SelectLength(bool c, std::size_t a, std::size_t b) { return Select(c, a, b); }

}  // namespace

// How a key stands to another: the length of their common prefix (17 when
// they are the same) and whether the key sorts above the other.
struct Encoder::Order {
  std::size_t common;
  bool above;
};

#if defined(__SSE2__)

// The key being placed, read once: its first 16 bytes in one register.
struct Encoder::Key {
  const std::uint8_t* bytes;
  __m128i head;
  explicit Key(const std::uint8_t* p) : bytes(p), head(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) {}
};

namespace {

// One bit for each of the first 16 bytes where a and b are the same.
inline unsigned SameBytes(__m128i a, __m128i b) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
}

}  // namespace

// The first len bytes (at most 16) alike, in one comparison.
inline bool Encoder::SharesPrefix(const Key& key, const std::uint8_t* other, std::size_t len) {
  unsigned need = (1u << len) - 1;
  return (SameBytes(key.head, _mm_loadu_si128(reinterpret_cast<const __m128i*>(other))) & need) == need;
}

// The first differing byte decides both answers; all of the first 16 are
// compared at once, and which of them is the key's greater is known for each
// (where the larger of the two is not the other's).
inline Encoder::Order Encoder::Compare(const Key& key, const std::uint8_t* other) {
  __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(other));
  unsigned differ = SameBytes(key.head, head) ^ 0xFFFF;
  unsigned greater = ~SameBytes(_mm_max_epu8(key.head, head), head);
  if (differ == 0) {
    std::uint8_t a = key.bytes[16], b = other[16];
    return {a == b ? kMaxMatch : 16, a > b};
  }
  unsigned at = static_cast<unsigned>(__builtin_ctz(differ));
  return {at, ((greater >> at) & 1) != 0};
}

#else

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

inline bool Encoder::SharesPrefix(const Key& key, const std::uint8_t* other, std::size_t len) {
  return std::memcmp(key.bytes, other, len) == 0;
}

inline Encoder::Order Encoder::Compare(const Key& key, const std::uint8_t* other) {
  unsigned __int128 head = Head(other);
  unsigned __int128 diff = key.head ^ head;
  if (diff == 0) {
    std::uint8_t a = key.bytes[16], b = other[16];
    return {a == b ? kMaxMatch : 16, a > b};
  }
  auto hi = static_cast<std::uint64_t>(diff >> 64), lo = static_cast<std::uint64_t>(diff);
  int zeros = hi ? __builtin_clzll(hi) : 64 + __builtin_clzll(lo);
  return {static_cast<std::size_t>(zeros) / 8, key.head > head};
}

#endif

// The first three bytes, one read and a multiplication.
inline std::size_t Encoder::HashOf(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  v = std::endian::native == std::endian::little ? v & 0xFFFFFF : v >> 8;
  return (v * 0x9E3779B1u) >> 20;  // 12 bits: kDictSize entries
}

void Encoder::InsertNode(Cursor& c, Node r, bool needMatch, Match& m) {
  const std::uint8_t* bytes = d_.bytes + r;
  std::size_t bucket = HashOf(bytes);
  Node recent = recent_[bucket];
  recent_[bucket] = r;
  const Key key(bytes);
  // Inside a repeat the position after the last key's nearest neighbour
  // often holds the same 17 bytes. The tree holds at most one node of a key,
  // and the walk from the root would end at it and replace it: the same tree
  // and the same match, without the walk. (r itself is never in the tree
  // yet: it left it when its byte was taken in.)
  auto x = static_cast<Node>((c.near + 1) & (kDictSize - 1));
  Order atX{0, false};
  bool xIn = parent_[x] != kNone;
  if (xIn) {
    if (c.sameAsNear) {
      // The last key was near's, so this one and x's share their first 16
      // bytes (the byte written since lies in neither): only the last tells.
      std::uint8_t a = bytes[16], b = d_.bytes[x + 16];
      atX = {a == b ? kMaxMatch : 16, a > b};
    } else {
      atX = Compare(key, d_.bytes + x);
    }
    if (atX.common == kMaxMatch) {
      m.pos = x;
      m.len = kMaxMatch;
      c.near = x;
      c.sameAsNear = true;
      ReplaceNode(x, r);
      return;
    }
  }
  Neighbours nb;
  if (!FindNeighbours(m, key, r, recent, xIn ? x : kNone, atX, &nb)) {
    c.near = static_cast<Node>(m.pos);  // placed, the match found on the way
    c.sameAsNear = m.len == kMaxMatch;
    return;
  }
  c.sameAsNear = false;
  if (parent_[r] == kNone) {
    // Of two neighbours in the key order one stands below the other, on the
    // side where r goes, and has that side free. (The walk started from a
    // node of the tree, so there is at least one.)
    bool underLow = (nb.low != kNone) & (child_[nb.low][1] == kNone);
    Attach(r, static_cast<Node>(Select(underLow, nb.low, nb.high)), underLow, nb.low, nb.high);
  }
  // The longest common prefix is a neighbour's; the walk from the root meets
  // the highest node that has it first.
  // (A branch too: the next search starts from here, and the processor's
  // guess lets it start before this one's comparisons are done.)
  bool lowBetter = nb.lowLen >= nb.highLen;
  if (__builtin_expect(lowBetter, 1))
    c.near = nb.low;
  else
    c.near = nb.high;
  if (needMatch) {
    m.len = SelectLength(lowBetter, nb.lowLen, nb.highLen);
    m.pos = c.near;
    if (m.len >= kMinMatch) ClimbForMatch(m, key, r);
  }
}

// Steps along the key order before the search goes down the tree instead:
// a step is one comparison whose way the processor mostly guesses, the way
// down has branches it cannot, so the walk may go on for a while.
constexpr int kLongestWalk = 12;

// Finds r's neighbours in key order along the order from a node near r's
// key: x, the position after the last key's nearest neighbour (kNone when it
// is not in the tree; atX is how r's key stands to it), or the last position
// placed with the same first bytes when that shares more. Answers false when
// r has been placed and the match set on the way: in place of a node of the
// same key, or by a walk from the root.
bool Encoder::FindNeighbours(Match& m, const Key& key, Node r, Node recent, Node x, Order atX, Neighbours* nb) {
  Order o = atX;
  if (x == kNone) {
    if (recent == kNone || parent_[recent] == kNone) {
      m.len = 0;
      Descend(m, key, r, kRoot, true);
      return false;
    }
    x = recent;
    o = Compare(key, d_.bytes + x);
  } else if (o.common < 3 && recent != kNone && recent != x && parent_[recent] != kNone) {
    Order other = Compare(key, d_.bytes + recent);
    if (other.common > o.common) x = recent, o = other;
  }
  for (int step = 0;; ++step) {
    if (o.common == kMaxMatch) {
      // The tree holds at most one node of a key, and the walk from the root
      // would end at it and replace it: the same tree and the same match.
      m.pos = x;
      m.len = kMaxMatch;
      ReplaceNode(x, r);
      return false;
    }
    // Along the order towards r's key: x and the next node are r's
    // neighbours when that next node sorts on r's other side. (Which way the
    // order goes is a branch, not a select: it is mostly the way the last
    // key's search went, a shifted key keeps its order, so the processor
    // guesses it and reads the next key before the comparison is done. The
    // next position's search waits for this one's answer.)
    Node n;
    if (__builtin_expect(o.above, 1))
      n = link_[x][1];
    else
      n = link_[x][0];
    std::size_t nLen = 0;
    bool last = n == kNone;
    if (!last) {
      Order on = Compare(key, d_.bytes + n);
      last = on.common != kMaxMatch && on.above != o.above;
      if (!last) {
        x = n;
        o = on;
        if (step == kLongestWalk && on.common != kMaxMatch) {
          // Far along the order: down from where x's and r's walks part.
          InsertNear(m, key, r, x, o);
          if (m.len == kMaxMatch) return false;
          nb->low = link_[r][0];
          nb->high = link_[r][1];
          nb->lowLen = nb->low == kNone ? 0 : Compare(key, d_.bytes + nb->low).common;
          nb->highLen = nb->high == kNone ? 0 : Compare(key, d_.bytes + nb->high).common;
          return true;
        }
        continue;
      }
      nLen = on.common;
    }
    if (__builtin_expect(o.above, 1)) {
      nb->low = x, nb->high = n, nb->lowLen = o.common, nb->highLen = nLen;
    } else {
      nb->low = n, nb->high = x, nb->lowLen = nLen, nb->highLen = o.common;
    }
    return true;
  }
}

// Hangs r below p on the given side, between its neighbours in key order.
void Encoder::Attach(Node r, Node p, bool above, Node low, Node high) {
  child_[p][above] = r;
  child_[r][0] = child_[r][1] = kNone;
  parent_[r] = p;
  link_[r][0] = low;
  link_[r][1] = high;
  link_[low][1] = r;
  link_[high][0] = r;
}

// The nodes on the walk from the root to r are r's ancestors; those that
// sort below r's key have shorter or equal common prefixes the higher they
// stand, and so have those that sort above. The match is the highest with
// the longest common prefix (m.len); once a node of either side falls
// short of it, no higher node of that side reaches it.
void Encoder::ClimbForMatch(Match& m, const Key& key, Node r) {
  std::size_t bestPos = m.pos;
  bool belowDone = false, aboveDone = false;
  // (Without branches: each of these goes either way as often as not. Which
  // side of y r's key lies on is the side of y that the climb came from.)
  for (Node from = r, y = parent_[r]; y != kRoot; from = y, y = parent_[y]) {
    bool reaches = SharesPrefix(key, d_.bytes + y, m.len);
    bool rAbove = child_[y][1] == from;
    bestPos = reaches ? y : bestPos;
    belowDone |= !reaches & rAbove;  // y sorts below r's key
    aboveDone |= !reaches & !rAbove;
    if (belowDone & aboveDone) break;
  }
  m.pos = bestPos;
}

// The walk from p down to r's place; the first node of the longest common
// prefix (beyond m.len) becomes the match. A node of the same key is
// replaced by r.
void Encoder::Descend(Match& m, const Key& key, Node r, Node p, bool above) {
  std::size_t bestLen = m.len, bestPos = m.pos;
  for (;;) {
    Node next = child_[p][above];
    if (next == kNone) {
      // Below p on the higher side: p and the node after it in key order.
      if (p == kRoot)
        Attach(r, p, above, kNone, kNone);
      else if (above)
        Attach(r, p, true, p, link_[p][1]);
      else
        Attach(r, p, false, link_[p][0], p);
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
  m.len = bestLen;
  m.pos = bestPos;
}

// Places r starting from a node x of the tree. The walks to x and to r's
// place share their path down to the highest node z on x's path whose key
// lies between x's and r's (x itself at the least): above z, x and r go the
// same way at every node. Climbing from x, a node on r's side of x either
// lies between (z moves up to it) or beyond r's key, and then no node above
// lies between, so the climb stops there. From z the ordinary walk goes down.
void Encoder::InsertNear(Match& m, const Key& key, Node r, Node x, Order atX) {
  const bool above = atX.above;  // r's key above x's
  Node z = x;
  std::size_t zLen = atX.common;
  for (Node from = x, y = parent_[x]; y != kRoot; from = y, y = parent_[y]) {
    if ((child_[y][0] == from) != above) continue;  // y lies on the far side of x from r
    Order o = Compare(key, d_.bytes + y);
    if (o.common == kMaxMatch) {  // the same key: the walk from the root would end here
      m.pos = y;
      m.len = kMaxMatch;
      ReplaceNode(y, r);
      return;
    }
    if (o.above != above) break;  // beyond r's key
    z = y;
    zLen = o.common;
  }
  // z sorts on the same side of r's key as x.
  m.pos = z;
  m.len = zLen;
  Descend(m, key, r, z, above);
}

// Same 17 bytes: the new position r takes the old node p's place.
void Encoder::ReplaceNode(Node p, Node r) {
  Node up = parent_[p], lo = child_[p][0], hi = child_[p][1], before = link_[p][0], after = link_[p][1];
  parent_[r] = up;
  child_[r][0] = lo;
  child_[r][1] = hi;
  link_[r][0] = before;
  link_[r][1] = after;
  parent_[lo] = r;
  parent_[hi] = r;
  link_[before][1] = r;
  link_[after][0] = r;
  child_[up][child_[up][1] == p] = r;
  parent_[p] = kNone;
}

// Takes p out of the tree (when it is in it). Which case applies is as
// likely as not, so no case is chosen by a branch: a link that a case would
// not change is written where it does no harm instead, to the slot of no
// node, to p's own slots (p leaves the tree: nothing reads them until it is
// placed again), or to a node whose parent is set again further down.
void Encoder::DeleteNode(Node p) {
  Node up = parent_[p];
  if (up == kNone) return;
  Node lo = child_[p][0], hi = child_[p][1], before = link_[p][0], after = link_[p][1];
  link_[before][1] = after;
  link_[after][0] = before;
  bool hasLo = lo != kNone, hasHi = hi != kNone, two = hasLo & hasHi;
  // q takes p's place: with two children the lowest node of the higher
  // subtree, p's successor in key order, which (unless it is hi itself)
  // first leaves its own place to its higher subtree; else p's one child,
  // or no node.
  auto q = static_cast<Node>(Select(two, after, Select(hasHi, hi, lo)));
  bool moves = two & (q != hi);
  parent_[kNone] = p;  // so that "no node" as q has p as its parent
  Node qUp = parent_[q], qHi = child_[q][1];
  child_[qUp][0] = qHi;  // unless q moves, qUp is p
  parent_[Select(moves, qHi, kNone)] = qUp;
  child_[Select(moves, q, kNone)][1] = hi;
  parent_[hi] = q;  // unless q moves, hi is q or no node
  child_[Select(two, q, kNone)][0] = lo;
  parent_[lo] = q;  // without two children, lo is q or no node
  parent_[q] = up;
  child_[up][child_[up][1] == p] = q;
  parent_[p] = kNone;
}

void Encoder::StartFill(Cursor& c, Match& m) {
  initialFill_ = false;
  // The initial text's positions go in first so that it can be matched; the
  // last insertion, of the write position, gives the first match.
  for (std::size_t i = 0; i <= kInitialLength; ++i) InsertNode(c, static_cast<Node>(i), true, m);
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

void Encoder::ChooseToken(Cursor& c, Match m, std::vector<std::uint8_t>* out) {
  if (m.len > c.look) m.len = c.look;
  if (m.len < kMinMatch) {
    m.len = 1;
    AddToken(false, d_.bytes[c.wp], out);
  } else {
    AddToken(true, static_cast<std::uint16_t>((m.pos << 4) | (m.len - kMinMatch)), out);
  }
  c.toFeed = m.len;
}

// One byte of the current token is covered: the position 17 ahead leaves the
// tree and takes the next input byte (when there is one), and the write
// position moves on.
void Encoder::Advance(Cursor& c, bool haveByte, std::uint8_t b, Match& m) {
  std::size_t s = (c.wp + kMaxMatch) & (kDictSize - 1);
  DeleteNode(static_cast<Node>(s));
  if (haveByte)
    d_.Put(s, b);
  else
    --c.look;
  c.wp = (c.wp + 1) & (kDictSize - 1);
  if (c.look) InsertNode(c, static_cast<Node>(c.wp), c.toFeed == 1, m);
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
    Match m;
    StartFill(c, m);
    ChooseToken(c, m, out);
  }
  // Past the first look-ahead every byte taken in keeps it full: Advance
  // without its tests for the end of the input.
  for (const std::uint8_t *q = p + i, *end = p + n; q != end; ++q) {
    std::size_t s = (c.wp + kMaxMatch) & (kDictSize - 1);
    DeleteNode(static_cast<Node>(s));
    d_.Put(s, *q);
    c.wp = (c.wp + 1) & (kDictSize - 1);
    Match m;
    InsertNode(c, static_cast<Node>(c.wp), c.toFeed == 1, m);
    if (--c.toFeed == 0) ChooseToken(c, m, out);
  }
  Store(c);
}

void Encoder::Finish(std::vector<std::uint8_t>* out) {
  Cursor c = Load();
  if (initialFill_) {
    if (c.look) {
      Match m;
      StartFill(c, m);
      ChooseToken(c, m, out);
    } else {
      initialFill_ = false;
    }
  }
  while (c.look) {
    Match m;
    Advance(c, false, 0, m);
    if (c.toFeed == 0 && c.look) ChooseToken(c, m, out);
  }
  AddToken(true, static_cast<std::uint16_t>(c.wp << 4), out);
  out->insert(out->end(), run_, run_ + runLen_);
  runLen_ = 1;
  tokens_ = 0;
  Store(c);
}

}  // namespace tqlzfu
