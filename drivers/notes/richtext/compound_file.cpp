// Compound-file reading: header, DIFAT and FAT, directory tree, mini stream;
// the CompObj ProgID and the OLE 1 embedded-object bytes.
#include "drivers/notes/richtext/compound_file.h"

#include <cstring>

namespace nsfrtf {

namespace {
// Opens a compound file held in memory and serves its streams by directory index. Open checks the
// header, gathers the FAT, loads the directory, rebuilds each storage's child list and finally
// extracts the mini FAT and mini stream. ReadStream and FindChild rely on those members, so they
// are meaningful only after Open has returned kOk. Chain is the shared step that turns a start
// sector into a list of sectors, for both sector sizes. ProgIdOf is built on the public lookups,
// while Ole1EmbeddedObject only assembles bytes.
constexpr uint32_t kFree = 0xFFFFFFFF, kEnd = 0xFFFFFFFE, kFatSect = 0xFFFFFFFD, kDifSect = 0xFFFFFFFC;
constexpr uint32_t kNoStream = 0xFFFFFFFF;
constexpr size_t kMaxFile = size_t(2) << 30;

// No bounds check here or in W: callers first prove that the sector or header holding the field
// lies inside the buffer.
uint32_t D(const std::string& b, size_t off) {
  const auto* p = reinterpret_cast<const uint8_t*>(b.data() + off);
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t W(const std::string& b, size_t off) {
  const auto* p = reinterpret_cast<const uint8_t*>(b.data() + off);
  return uint16_t(p[0] | p[1] << 8);
}
void PutD(std::string& s, uint32_t v) {
  for (int k = 0; k < 4; ++k) s.push_back(char(v >> (8 * k) & 0xFF));
}
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }
}  // namespace

bool CfbEntry::ClsidIsNull() const {
  for (uint8_t b : clsid)
    if (b) return false;
  return true;
}

// Follows links from start until kEnd. With fat {2, kEnd, 1} and start 0 the result is 0, 2, 1. A
// start of kEnd gives an empty list and kOk, so callers compare the chain length with the size
// they need. The seen flags stop a cycle, and a free or special marker fails because it is beyond
// the table.
CfbError CfbFile::Chain(uint32_t start, const std::vector<uint32_t>& fat, size_t limit,
                        std::vector<uint32_t>* out) const {
  out->clear();
  std::vector<bool> seen(fat.size());
  for (uint32_t s = start; s != kEnd;) {
    if (s >= fat.size() || s >= limit || seen[s]) return CfbError::kBadChain;
    seen[s] = true;
    out->push_back(s);
    s = fat[s];
  }
  return CfbError::kOk;
}

CfbError CfbFile::Open(std::string bytes) {
  bytes_ = std::move(bytes);
  entries_.clear();
  if (bytes_.size() > kMaxFile) return CfbError::kTooLarge;
  static const unsigned char kSig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  if (bytes_.size() < 512 || std::memcmp(bytes_.data(), kSig, 8) != 0) return CfbError::kBadHeader;
  uint16_t major = W(bytes_, 0x1A), order = W(bytes_, 0x1C), shift = W(bytes_, 0x1E), miniShift = W(bytes_, 0x20);
  if (order != 0xFFFE || miniShift != 6 || !((major == 3 && shift == 9) || (major == 4 && shift == 12)))
    return CfbError::kBadHeader;
  // ReadStream has the same 4096 cutoff built in, so another value would send streams to the wrong
  // table.
  if (D(bytes_, 0x38) != 4096) return CfbError::kBadHeader;
  sectorSize_ = 1u << shift;
  if (bytes_.size() < sectorSize_) return CfbError::kBadHeader;
  // Rounds up, so a cut-off last sector still counts: 1124 bytes with 512-byte sectors leave 612
  // after the header, which is 2 sectors.
  sectorCount_ = uint32_t((bytes_.size() - sectorSize_ + sectorSize_ - 1) / sectorSize_);
  // The header takes up the first sector's space, so sector 0 starts one sector into the file.
  auto sectorAt = [&](uint32_t s) { return size_t(s + 1) * sectorSize_; };
  // A sector is usable only when it lies wholly inside the file.
  auto whole = [&](uint32_t s) { return s < sectorCount_ && sectorAt(s) + sectorSize_ <= bytes_.size(); };

  // DIFAT: 109 header entries, then the DIFAT chain.
  uint32_t fatSectors = D(bytes_, 0x2C);
  if (fatSectors > sectorCount_) return CfbError::kBadChain;
  std::vector<uint32_t> fatList;
  for (int k = 0; k < 109 && fatList.size() < fatSectors; ++k) fatList.push_back(D(bytes_, 0x4C + 4 * size_t(k)));
  uint32_t dif = D(bytes_, 0x44);
  std::vector<bool> difSeen(sectorCount_);
  // Each DIFAT sector holds FAT sector numbers and, in its last four bytes, the next DIFAT sector.
  // With 512-byte sectors that is 127 numbers and one link. difSeen refuses a chain that returns
  // to itself.
  while (fatList.size() < fatSectors) {
    if (!whole(dif) || difSeen[dif]) return CfbError::kBadChain;
    difSeen[dif] = true;
    size_t base = sectorAt(dif);
    for (uint32_t k = 0; k + 1 < sectorSize_ / 4 && fatList.size() < fatSectors; ++k) fatList.push_back(D(bytes_, base + 4 * k));
    dif = D(bytes_, base + sectorSize_ - 4);
  }
  fat_.clear();
  for (uint32_t s : fatList) {
    if (!whole(s)) return CfbError::kBadChain;
    size_t base = sectorAt(s);
    // Entries are appended in list order, so fat_[s] is the successor of sector s.
    for (uint32_t k = 0; k < sectorSize_ / 4; ++k) fat_.push_back(D(bytes_, base + 4 * k));
  }

  // Directory.
  std::vector<uint32_t> chain;
  if (CfbError e = Chain(D(bytes_, 0x30), fat_, sectorCount_, &chain); e != CfbError::kOk) return CfbError::kBadDirectory;
  for (uint32_t s : chain) {
    if (!whole(s)) return CfbError::kBadDirectory;
    for (uint32_t off = 0; off < sectorSize_; off += 128) {
      size_t e = sectorAt(s) + off;
      CfbEntry entry;
      uint16_t nameLen = W(bytes_, e + 0x40);
      entry.type = uint8_t(bytes_[e + 0x42]);
      // An unused entry may hold a meaningless length, so it is kept with an empty name; its slot
      // must stay because tree links are entry indexes.
      if (nameLen > 64 || (nameLen & 1)) {
        if (entry.type != 0) return CfbError::kBadDirectory;
        nameLen = 0;
      }
      for (uint16_t k = 0; k + 2 <= nameLen; k += 2) {
        char16_t c = char16_t(W(bytes_, e + k));
        if (c == 0) break;
        entry.name.push_back(c);
      }
      std::memcpy(entry.clsid, bytes_.data() + e + 0x50, 16);
      entry.start = D(bytes_, e + 0x74);
      entry.size = D(bytes_, e + 0x78);
      // Only version 4 uses the high half of the size; for version 3 it is ignored.
      if (major == 4) entry.size |= uint64_t(D(bytes_, e + 0x7C)) << 32;
      // Tree links are kept in children temporarily: left, right, child.
      entry.children = {int(D(bytes_, e + 0x44)), int(D(bytes_, e + 0x48)), int(D(bytes_, e + 0x4C))};
      entries_.push_back(std::move(entry));
    }
  }
  if (entries_.empty() || entries_[0].type != 5) return CfbError::kBadDirectory;
  // The links move out first because children is about to be refilled with the real child lists.
  std::vector<std::vector<int>> links(entries_.size());
  for (size_t i = 0; i < entries_.size(); ++i) {
    links[i] = entries_[i].children;
    entries_[i].children.clear();
  }
  // Children of every storage: an in-order walk of its red-black tree, with
  // every entry allowed in one tree only (cycles and sharing are refused).
  std::vector<bool> placed(entries_.size());
  // The root counts as placed from the start, so no tree can list it as a child.
  placed[0] = true;
  std::vector<int> storages = {0};
  // storages grows while it is walked, so nested storages are handled without recursion.
  for (size_t si = 0; si < storages.size(); ++si) {
    int parent = storages[si];
    std::vector<int> stack;
    int cur = links[size_t(parent)][2];
    size_t steps = 0;
    while (cur != int(kNoStream) || !stack.empty()) {
      // Each entry is pushed and popped at most once, so a valid tree stays well under this limit.
      if (++steps > 4 * entries_.size() + 8) return CfbError::kBadDirectory;
      if (cur != int(kNoStream)) {
        if (cur < 0 || size_t(cur) >= entries_.size() || placed[size_t(cur)]) return CfbError::kBadDirectory;
        placed[size_t(cur)] = true;
        stack.push_back(cur);
        cur = links[size_t(cur)][0];
        continue;
      }
      // The left side is done, so the node is emitted before its right side. A top node 3 with
      // left 1 and right 4 yields 1, 3, 4.
      int node = stack.back();
      stack.pop_back();
      const CfbEntry& child = entries_[size_t(node)];
      if (child.type != 1 && child.type != 2) return CfbError::kBadDirectory;
      entries_[size_t(parent)].children.push_back(node);
      if (child.type == 1) storages.push_back(node);
      cur = links[size_t(node)][1];
    }
  }

  // Mini FAT and mini stream.
  miniFat_.clear();
  miniStream_.clear();
  uint32_t miniFatStart = D(bytes_, 0x3C);
  if (miniFatStart != kEnd && miniFatStart != kFree) {
    if (Chain(miniFatStart, fat_, sectorCount_, &chain) != CfbError::kOk) return CfbError::kBadChain;
    for (uint32_t s : chain) {
      if (!whole(s)) return CfbError::kBadChain;
      for (uint32_t k = 0; k < sectorSize_ / 4; ++k) miniFat_.push_back(D(bytes_, sectorAt(s) + 4 * k));
    }
  }
  const CfbEntry& root = entries_[0];
  // The root entry's own stream is the mini stream, and it is stored in ordinary sectors through
  // the main FAT whatever its size.
  if (root.size > 0) {
    if (root.size > bytes_.size()) return CfbError::kBadChain;
    if (Chain(root.start, fat_, sectorCount_, &chain) != CfbError::kOk) return CfbError::kBadChain;
    if (uint64_t(chain.size()) * sectorSize_ < root.size) return CfbError::kBadChain;
    for (uint32_t s : chain) {
      if (!whole(s)) return CfbError::kBadChain;
      miniStream_.append(bytes_, sectorAt(s), sectorSize_);
    }
    miniStream_.resize(size_t(root.size));
  }
  (void)kFatSect;
  (void)kDifSect;
  return CfbError::kOk;
}

// Index 0 is the root and is refused. An empty stream succeeds without its start sector being
// looked at.
CfbError CfbFile::ReadStream(int index, std::string* out) const {
  out->clear();
  if (index <= 0 || size_t(index) >= entries_.size() || entries_[size_t(index)].type != 2)
    return CfbError::kBadDirectory;
  const CfbEntry& e = entries_[size_t(index)];
  if (e.size == 0) return CfbError::kOk;
  if (e.size > bytes_.size()) return CfbError::kBadChain;
  std::vector<uint32_t> chain;
  if (e.size < 4096) {
    // The limit counts whole mini sectors only, so each append below gets a full 64 bytes. A
    // 100-byte stream needs two of them, and the final resize trims 128 to 100.
    if (Chain(e.start, miniFat_, miniStream_.size() / 64, &chain) != CfbError::kOk) return CfbError::kBadChain;
    if (uint64_t(chain.size()) * 64 < e.size) return CfbError::kBadChain;
    for (uint32_t s : chain) out->append(miniStream_, size_t(s) * 64, 64);
  } else {
    if (Chain(e.start, fat_, sectorCount_, &chain) != CfbError::kOk) return CfbError::kBadChain;
    if (uint64_t(chain.size()) * sectorSize_ < e.size) return CfbError::kBadChain;
    for (uint32_t s : chain) {
      size_t at = size_t(s + 1) * sectorSize_;
      if (at + sectorSize_ > bytes_.size()) {
        // The last sector of a file may be cut short; only the bytes the size needs must be there.
        if (at >= bytes_.size()) return CfbError::kBadChain;
        out->append(bytes_, at, bytes_.size() - at);
      } else {
        out->append(bytes_, at, sectorSize_);
      }
    }
    // A shortened last sector may have supplied fewer bytes than the chain length promised, so the
    // real total is checked again.
    if (out->size() < e.size) return CfbError::kBadChain;
  }
  out->resize(size_t(e.size));
  return CfbError::kOk;
}

// Looks at direct children only. A bad index, or a stream, which has no children, gives -1.
int CfbFile::FindChild(int storage, const std::u16string& name) const {
  if (storage < 0 || size_t(storage) >= entries_.size()) return -1;
  for (int c : entries_[size_t(storage)].children) {
    const std::u16string& n = entries_[size_t(c)].name;
    if (n.size() != name.size()) continue;
    bool same = true;
    for (size_t k = 0; k < n.size() && same; ++k) same = Upper(n[k]) == Upper(name[k]);
    if (same) return c;
  }
  return -1;
}

// Prefers the ProgID but falls back to the user type string when the data end early or the ProgID
// is empty. An absent or unreadable stream gives an empty string.
std::string ProgIdOf(const CfbFile& file, int storage) {
  int s = file.FindChild(storage, u"\x01" u"CompObj");
  std::string data;
  if (s < 0 || file.ReadStream(s, &data) != CfbError::kOk) return {};
  size_t at = 28;
  auto lengthPrefixed = [&](std::string* out) {
    if (at + 4 > data.size()) return false;
    uint32_t n = D(data, at);
    at += 4;
    if (n > data.size() - at) return false;
    // The stored length includes the terminating null, which is dropped: length 5 for "Word" plus
    // null gives four characters.
    if (out) *out = std::string(data, at, n ? n - 1 : 0);
    at += n;
    return true;
  };
  std::string userType, progId;
  if (!lengthPrefixed(&userType)) return {};
  if (at + 4 > data.size()) return userType;
  // This value says how the clipboard format is given: 0 for none, the two top values for a
  // four-byte id that follows, anything else the length of a name. In the last case at stays put,
  // so lengthPrefixed reads the same value as its length.
  uint32_t mark = D(data, at);
  if (mark == 0) {
    at += 4;
  } else if (mark == 0xFFFFFFFF || mark == 0xFFFFFFFE) {
    at += 8;
  } else if (!lengthPrefixed(nullptr)) {
    return userType;
  }
  if (at + 4 <= data.size() && lengthPrefixed(&progId) && !progId.empty()) return progId;
  return userType;
}

// The class name length counts its null, so "Package" is written with length 8.
std::string Ole1EmbeddedObject(const std::string& className, const std::string& nativeData) {
  std::string out;
  PutD(out, 0x00000501);
  PutD(out, 2);
  PutD(out, uint32_t(className.size() + 1));
  out += className;
  out.push_back('\0');
  PutD(out, 0);  // topic name
  PutD(out, 0);  // item name
  PutD(out, uint32_t(nativeData.size()));
  out += nativeData;
  return out;
}

}  // namespace nsfrtf
