// Choosing the synchronisation's work and folding a new body into the old.
#include "drivers/exchange/rtfsync/body_fold.h"

#include <vector>

#include "drivers/exchange/lzfu/lzfu_format.h"
#include "drivers/exchange/rtftext/code_pages.h"

namespace tqrtf {

StoredSync StoredSync::Of(const SyncRecord& r) {
  StoredSync s;
  s.hasInSync = s.inSync = true;
  s.hasCrc = s.hasCount = s.hasTag = s.hasPrefix = s.hasTrailing = true;
  s.crc = r.crc;
  s.count = r.count;
  s.tag = r.tag;
  s.tagError = tqlzfu::kOk;
  s.prefixCount = r.prefixCount;
  s.trailingCount = r.trailingCount;
  return s;
}

SyncWork ChooseSyncWork(std::uint32_t flags, const StoredSync& stored) {
  bool rtf = flags & kSyncRtfChanged, body = flags & kSyncBodyChanged;
  if (!rtf && !body) return SyncWork::kNothing;
  if (!body) return SyncWork::kDeriveBody;
  if (!rtf) return SyncWork::kFoldBody;
  bool inSync = stored.InSync(), valid = stored.Valid();
  if (inSync == valid) return SyncWork::kRecompute;
  if (valid) return SyncWork::kFoldBody;                           // not in sync, valid
  return stored.hasTag ? SyncWork::kFoldBody : SyncWork::kRecompute;  // in sync, not valid
}

namespace {

// One character of a body: its bytes and class.
struct Char {
  std::size_t pos = 0, len = 0;
  CharClass cls = kNotCounted;
};

class Walker {
 public:
  Walker(std::string_view text, std::uint32_t cp) : t_(text), cp_(cp) {}
  bool At(std::size_t pos, Char* c) const {
    if (pos >= t_.size()) return false;
    auto b = static_cast<std::uint8_t>(t_[pos]);
    c->pos = pos;
    c->len = IsDbcsLeadByte(cp_, b) && pos + 1 < t_.size() ? 2 : 1;
    c->cls = ClassOf(b);
    return true;
  }
  // The character's bytes as the CRC and the tag hold them.
  std::string Value(const Char& c) const {
    std::string v(t_.substr(c.pos, c.len));
    v[0] = static_cast<char>(ClassValue(static_cast<std::uint8_t>(v[0])));
    return v;
  }
  std::size_t size() const { return t_.size(); }

 private:
  std::string_view t_;
  std::uint32_t cp_;
};

// Where the tag's characters follow one another as significant characters
// from a significant character at `start`; npos when they do not.
bool TagMatchesAt(const Walker& w, std::size_t start, std::string_view tag) {
  std::size_t pos = start, matched = 0;
  Char c;
  while (matched < tag.size()) {
    if (!w.At(pos, &c)) return false;
    pos += c.len;
    if (c.cls != kSignificant) continue;
    std::string v = w.Value(c);
    if (tag.compare(matched, v.size(), v) != 0) return false;
    matched += v.size();
  }
  return true;
}

}  // namespace

FoldResult FoldBody(std::string_view body, const StoredSync& stored, std::uint32_t cp) {
  FoldResult r;
  Walker w(body, cp);
  Char c;
  std::size_t start = std::string_view::npos;  // first byte of the old body's first significant character
  if (stored.tag.empty()) {
    SyncRecord all = SyncRecordOf(body, cp);
    if (all.count == 0 && all.trailingCount + all.prefixCount == stored.prefixCount) r.kind = FoldResult::kInSync;
    return r;  // else dropped: there is nothing to find the old body by
  }
  for (std::size_t pos = 0; w.At(pos, &c); pos += c.len) {
    if (c.cls == kSignificant && TagMatchesAt(w, pos, stored.tag)) {
      start = pos;
      break;
    }
  }
  if (start == std::string_view::npos) return r;

  // The old body begins before up to prefixCount white characters.
  std::size_t oldStart = start;
  {
    std::size_t whites = 0;
    std::size_t pos = 0;
    std::vector<Char> before;
    for (; pos < start && w.At(pos, &c); pos += c.len) before.push_back(c);
    for (auto it = before.rbegin(); it != before.rend() && whites < stored.prefixCount; ++it) {
      if (it->cls == kSignificant) break;
      if (it->cls == kWhite) ++whites;
      oldStart = it->pos;
    }
  }
  // Its significant characters must give the stored CRC.
  std::uint32_t crc = 0, count = 0;
  std::size_t pos = start;
  while (count < stored.count) {
    if (!w.At(pos, &c)) return r;
    pos += c.len;
    if (c.cls != kSignificant) continue;
    std::string v = w.Value(c);
    crc = tqlzfu::CrcUpdate(crc, v.data(), v.size());
    count += static_cast<std::uint32_t>(v.size());
  }
  if (count != stored.count || crc != stored.crc) return r;
  // Then up to trailingCount white characters (and control characters) belong to it.
  for (std::uint32_t whites = 0; w.At(pos, &c);) {
    if (c.cls == kSignificant || (c.cls == kWhite && whites == stored.trailingCount)) break;
    if (c.cls == kWhite) ++whites;
    pos += c.len;
  }
  r.front.assign(body.substr(0, oldStart));
  r.end.assign(body.substr(pos));
  if (r.front.empty() && r.end.empty()) {
    r.kind = FoldResult::kInSync;
    return r;
  }
  r.kind = FoldResult::kRewrite;
  SyncRecord all = SyncRecordOf(body, cp), front = SyncRecordOf(r.front, cp);
  r.record = all;
  r.record.tag = front.tag;
  for (std::size_t i = 0; i < stored.tag.size() && r.record.tag.size() < SyncRecord::kTagMax;) {
    std::size_t len = IsDbcsLeadByte(cp, static_cast<std::uint8_t>(stored.tag[i])) ? 2 : 1;
    if (r.record.tag.size() + len > SyncRecord::kTagMax) break;
    r.record.tag.append(stored.tag, i, len);
    i += len;
  }
  r.record.prefixCount = front.count ? front.prefixCount : front.prefixCount + stored.prefixCount;
  return r;
}

}  // namespace tqrtf
