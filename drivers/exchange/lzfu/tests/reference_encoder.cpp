// The reference compressor's tree and token loop (see reference_encoder.h).
//
// The look-ahead (up to 17 bytes) sits in the dictionary at the write
// position. A node is taken out of the tree just before its position is
// overwritten, so the positions inside the look-ahead are never matched and
// every match reads what the decoder will hold at that moment; a match that
// runs into the look-ahead repeats bytes the reference itself produces.
#include "drivers/exchange/lzfu/tests/reference_encoder.h"

#include <bit>
#include <cstring>

namespace lzfutest {

ReferenceEncoder::ReferenceEncoder() {
  d_.Reset();
  for (std::size_t i = 0; i <= kDictSize; ++i) parent_[i] = lower_[i] = higher_[i] = kNone;
}

namespace {

// Length of the common prefix of two 17-byte keys, eight bytes at a time.
inline std::size_t CommonPrefix(const std::uint8_t* a, const std::uint8_t* b) {
  for (std::size_t i = 0; i < 16; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) {
      std::uint64_t diff = x ^ y;
      if constexpr (std::endian::native == std::endian::little)
        return i + static_cast<std::size_t>(std::countr_zero(diff)) / 8;
      else
        return i + static_cast<std::size_t>(std::countl_zero(diff)) / 8;
    }
  }
  return a[16] == b[16] ? 17 : 16;
}

}  // namespace

void ReferenceEncoder::InsertNode(std::int32_t r) {
  const std::uint8_t* key = d_.bytes + r;
  lower_[r] = higher_[r] = kNone;
  matchLen_ = 0;
  std::int32_t p = kRoot;
  // Inside a repeat the position after the last match's source often holds
  // the same 17 bytes. The tree holds at most one node of a key, and the walk
  // would end at that node and replace it, so it is replaced at once: the
  // same tree and the same match, without the walk.
  std::int32_t next = static_cast<std::int32_t>((matchPos_ + 1) & (kDictSize - 1));
  if (next != r && parent_[next] != kNone && std::memcmp(d_.bytes + next, key, kMaxMatch) == 0) {
    p = next;
    matchPos_ = static_cast<std::size_t>(p);
    matchLen_ = kMaxMatch;
    ReplaceNode(p, r);
    return;
  }
  int cmp = 1;
  for (;;) {
    if (cmp >= 0) {
      if (higher_[p] != kNone) {
        p = higher_[p];
      } else {
        higher_[p] = r;
        parent_[r] = p;
        return;
      }
    } else {
      if (lower_[p] != kNone) {
        p = lower_[p];
      } else {
        lower_[p] = r;
        parent_[r] = p;
        return;
      }
    }
    const std::uint8_t* other = d_.bytes + p;
    std::size_t i = CommonPrefix(key, other);
    cmp = i < kMaxMatch ? static_cast<int>(key[i]) - static_cast<int>(other[i]) : 0;
    if (i > matchLen_) {
      matchPos_ = static_cast<std::size_t>(p);
      matchLen_ = i;
      if (i >= kMaxMatch) break;
    }
  }
  ReplaceNode(p, r);
}

// Same 17 bytes: the new position r takes the old node p's place.
void ReferenceEncoder::ReplaceNode(std::int32_t p, std::int32_t r) {
  parent_[r] = parent_[p];
  lower_[r] = lower_[p];
  higher_[r] = higher_[p];
  if (lower_[p] != kNone) parent_[lower_[p]] = r;
  if (higher_[p] != kNone) parent_[higher_[p]] = r;
  if (higher_[parent_[p]] == p)
    higher_[parent_[p]] = r;
  else
    lower_[parent_[p]] = r;
  parent_[p] = kNone;
}

void ReferenceEncoder::DeleteNode(std::int32_t p) {
  if (parent_[p] == kNone) return;
  std::int32_t q;
  if (higher_[p] == kNone) {
    q = lower_[p];
  } else if (lower_[p] == kNone) {
    q = higher_[p];
  } else {
    // Two children: the lowest node of the higher subtree takes p's place.
    q = higher_[p];
    if (lower_[q] != kNone) {
      do q = lower_[q];
      while (lower_[q] != kNone);
      lower_[parent_[q]] = higher_[q];
      if (higher_[q] != kNone) parent_[higher_[q]] = parent_[q];
      higher_[q] = higher_[p];
      parent_[higher_[p]] = q;
    }
    lower_[q] = lower_[p];
    parent_[lower_[p]] = q;
  }
  if (q != kNone) parent_[q] = parent_[p];
  if (higher_[parent_[p]] == p)
    higher_[parent_[p]] = q;
  else
    lower_[parent_[p]] = q;
  parent_[p] = kNone;
}

void ReferenceEncoder::StartFill() {
  initialFill_ = false;
  // The initial text's positions go in first so that it can be matched; the
  // last insertion, of the write position, gives the first match.
  for (std::size_t i = 0; i <= kInitialLength; ++i) InsertNode(static_cast<std::int32_t>(i));
}

void ReferenceEncoder::AddToken(bool reference, std::uint16_t value, std::vector<std::uint8_t>* out) {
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

void ReferenceEncoder::ChooseToken(std::vector<std::uint8_t>* out) {
  if (matchLen_ > look_) matchLen_ = look_;
  if (matchLen_ < kMinMatch) {
    matchLen_ = 1;
    AddToken(false, d_.bytes[wp_], out);
  } else {
    AddToken(true, static_cast<std::uint16_t>((matchPos_ << 4) | (matchLen_ - kMinMatch)), out);
  }
  toFeed_ = matchLen_;
}

// One byte of the current token is covered: the position 17 ahead leaves the
// tree and takes the next input byte (when there is one), and the write
// position moves on.
void ReferenceEncoder::Advance(bool haveByte, std::uint8_t c) {
  std::size_t s = (wp_ + kMaxMatch) & (kDictSize - 1);
  DeleteNode(static_cast<std::int32_t>(s));
  if (haveByte)
    d_.Put(s, c);
  else
    --look_;
  wp_ = (wp_ + 1) & (kDictSize - 1);
  if (look_) InsertNode(static_cast<std::int32_t>(wp_));
  --toFeed_;
}

void ReferenceEncoder::Feed(const std::uint8_t* p, std::size_t n, std::vector<std::uint8_t>* out) {
  std::size_t i = 0;
  if (initialFill_) {
    while (look_ < kMaxMatch && i < n) d_.Put(wp_ + look_++, p[i++]);
    if (look_ < kMaxMatch) return;
    StartFill();
    ChooseToken(out);
  }
  while (i < n) {
    Advance(true, p[i++]);
    if (toFeed_ == 0) ChooseToken(out);
  }
}

void ReferenceEncoder::Finish(std::vector<std::uint8_t>* out) {
  if (initialFill_) {
    if (look_) {
      StartFill();
      ChooseToken(out);
    } else {
      initialFill_ = false;
    }
  }
  while (look_) {
    Advance(false, 0);
    if (toFeed_ == 0 && look_) ChooseToken(out);
  }
  AddToken(true, static_cast<std::uint16_t>(wp_ << 4), out);
  out->insert(out->end(), run_, run_ + runLen_);
  runLen_ = 1;
  tokens_ = 0;
}

}  // namespace lzfutest
