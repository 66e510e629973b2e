// A writer of version 3 compound files (512-byte sectors, 64-byte mini
// sectors for streams below 4096 bytes), used to give a sub-storage of an
// OLE object a file of its own; and the copy of a stored storage as a tree.
#include <algorithm>
#include <cstring>

#include "drivers/notes/richtext/compound_file.h"

namespace nsfrtf {

namespace {

// Builds a compound file from a tree of storages and streams, and makes such a tree from an opened
// file. Add flattens the tree into flat_, where an entry's position is its directory id, and links
// siblings into search trees. Write then sizes every area, hands out sectors in a fixed order and
// appends the bytes in that same order, with Directory turning flat_ into entries. Add must run
// first and succeed. StorageTree goes the other way, so its result can be passed to
// WriteCompoundFile to give a sub-storage its own file.
constexpr uint32_t kSector = 512, kMini = 64, kCutoff = 4096;
constexpr uint32_t kFree = 0xFFFFFFFF, kEnd = 0xFFFFFFFE, kFatSect = 0xFFFFFFFD, kNone = 0xFFFFFFFF;
constexpr size_t kMaxEntries = 100000;
// Bounds the recursion in both Add and StorageTree, with the starting storage at depth 0.
constexpr int kMaxDepth = 32;

void SetW(std::string& s, size_t at, uint16_t v) {
  s[at] = char(v & 0xFF);
  s[at + 1] = char(v >> 8);
}
void SetD(std::string& s, size_t at, uint32_t v) {
  SetW(s, at, uint16_t(v & 0xFFFF));
  SetW(s, at + 2, uint16_t(v >> 16));
}

// One directory entry in the making. node points into the caller's tree, which must outlive the
// Writer and stay unchanged.
struct Flat {
  const CfbNode* node;
  int type;  // 5 root, 1 storage, 2 stream
  uint32_t left = kNone, right = kNone, child = kNone;
  uint32_t start = kEnd;
  uint64_t size = 0;
};

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }
// Siblings are ordered by name length, then by upper-cased name.
bool Before(const std::u16string& a, const std::u16string& b) {
  // Length decides before letters, so "Z" comes before "AA".
  if (a.size() != b.size()) return a.size() < b.size();
  for (size_t k = 0; k < a.size(); ++k)
    if (Upper(a[k]) != Upper(b[k])) return Upper(a[k]) < Upper(b[k]);
  return false;
}

class Writer {
 public:
  // Appends the node before its children, so the root gets entry 0, as the format requires. After
  // a false return flat_ is only partly built and the Writer is of no further use.
  bool Add(const CfbNode& node, int type, int depth, uint32_t* index) {
    if (depth > kMaxDepth || flat_.size() >= kMaxEntries || node.name.size() > 31) return false;
    *index = uint32_t(flat_.size());
    flat_.push_back({&node, type});
    if (type == 2) return true;
    std::vector<std::pair<const CfbNode*, uint32_t>> kids;
    for (const CfbNode& c : node.children) {
      uint32_t at = 0;
      if (!Add(c, c.storage ? 1 : 2, depth + 1, &at)) return false;
      kids.push_back({&c, at});
    }
    std::sort(kids.begin(), kids.end(), [](const auto& a, const auto& b) { return Before(a.first->name, b.first->name); });
    // Names are compared without ASCII case, so "Data" and "DATA" in one storage are refused.
    // After sorting, equal names are neighbours.
    for (size_t k = 1; k < kids.size(); ++k)
      if (!Before(kids[k - 1].first->name, kids[k].first->name)) return false;  // two children of one name
    // flat_ is indexed afresh because the recursive calls may have moved its storage.
    flat_[*index].child = Tree(kids, 0, kids.size());
    return true;
  }

  bool Write(std::string* out) {
    // Small streams into the mini stream, the others into sectors of their own.
    std::string mini;
    std::vector<uint32_t> miniFat;
    std::vector<std::pair<uint32_t, const std::string*>> big;  // entry, data
    for (uint32_t i = 0; i < flat_.size(); ++i) {
      Flat& f = flat_[i];
      if (f.type != 2) continue;
      const std::string& d = f.node->data;
      f.size = d.size();
      if (d.empty()) continue;
      if (d.size() < kCutoff) {
        // mini is padded to whole mini sectors after each stream, so its size gives the next free
        // one. A first stream of 100 bytes takes 0 and 1, adds the links 1 and kEnd, and the next
        // stream starts at 2.
        uint32_t first = uint32_t(mini.size() / kMini), n = uint32_t((d.size() + kMini - 1) / kMini);
        f.start = first;
        for (uint32_t k = 0; k < n; ++k) miniFat.push_back(k + 1 < n ? first + k + 1 : kEnd);
        mini += d;
        mini.resize(size_t(first + n) * kMini, '\0');
      } else {
        big.push_back({i, &d});
      }
    }
    auto sectors = [](uint64_t bytes) { return uint32_t((bytes + kSector - 1) / kSector); };
    uint64_t dataSectors = 0;
    for (const auto& b : big) dataSectors += sectors(b.second->size());
    const uint32_t miniSectors = sectors(mini.size());
    const uint32_t miniFatSectors = sectors(uint64_t(miniFat.size()) * 4);
    const uint32_t dirSectors = sectors(uint64_t(flat_.size()) * 128);
    const uint64_t used = dataSectors + miniSectors + miniFatSectors + dirSectors;
    // The FAT must also describe its own sectors, so the count grows until it covers both. With
    // 127 other sectors one FAT sector is enough (128 entries); with 128 it takes two.
    uint32_t fatSectors = 1;
    while (uint64_t(fatSectors) * (kSector / 4) < used + fatSectors) ++fatSectors;
    // 109 FAT sectors of 128 entries describe 13952 sectors, which sets the size limit of about 7
    // MB.
    if (fatSectors > 109) return false;  // beyond the header's own list of FAT sectors
    const uint32_t total = uint32_t(used + fatSectors);
    std::vector<uint32_t> fat(size_t(fatSectors) * (kSector / 4), kFree);
    uint32_t next = 0;
    // Reserves n consecutive sectors and links them, returning the first, or kEnd when n is 0. The
    // order of the calls fixes where each area lies in the file.
    auto chain = [&](uint32_t n) {
      uint32_t first = n ? next : kEnd;
      for (uint32_t k = 0; k < n; ++k, ++next) fat[next] = k + 1 < n ? next + 1 : kEnd;
      return first;
    };
    for (const auto& b : big) flat_[b.first].start = chain(sectors(b.second->size()));
    // The root entry's start and size describe the mini stream.
    flat_[0].start = chain(miniSectors);
    flat_[0].size = mini.size();
    const uint32_t miniFatStart = chain(miniFatSectors);
    const uint32_t dirStart = chain(dirSectors);
    const uint32_t fatStart = next;
    // FAT sectors are marked, not chained; the header finds them by number, and being consecutive
    // they are simply fatStart + k.
    for (uint32_t k = 0; k < fatSectors; ++k) fat[next++] = kFatSect;

    // Header fields that are not set below stay zero.
    std::string file(kSector, '\0');
    static const unsigned char kSig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(file.data(), kSig, 8);
    SetW(file, 0x18, 0x3E);
    SetW(file, 0x1A, 3);
    SetW(file, 0x1C, 0xFFFE);
    SetW(file, 0x1E, 9);
    SetW(file, 0x20, 6);
    SetD(file, 0x2C, fatSectors);
    SetD(file, 0x30, dirStart);
    SetD(file, 0x38, kCutoff);
    SetD(file, 0x3C, miniFatSectors ? miniFatStart : kEnd);
    SetD(file, 0x40, miniFatSectors);
    SetD(file, 0x44, kEnd);
    for (uint32_t k = 0; k < 109; ++k) SetD(file, 0x4C + 4 * k, k < fatSectors ? fatStart + k : kFree);
    file.reserve(size_t(total + 1) * kSector);
    auto append = [&](const std::string& bytes) {
      file += bytes;
      // The outer remainder keeps a full or empty block from gaining an extra sector: 600 bytes
      // get 424 of padding, 512 get none.
      file.resize(file.size() + (kSector - bytes.size() % kSector) % kSector, '\0');
    };
    // These appends must follow the order in which chain gave out sectors: large streams, mini
    // stream, mini FAT, directory, FAT. Otherwise the start sectors would point at the wrong data.
    for (const auto& b : big) append(*b.second);
    append(mini);
    std::string words;
    for (uint32_t v : miniFat) words.append(4, '\0'), SetD(words, words.size() - 4, v);
    append(words);
    append(Directory());
    words.clear();
    for (uint32_t v : fat) words.append(4, '\0'), SetD(words, words.size() - 4, v);
    append(words);
    // Catches a mismatch between the sectors reserved and the bytes written; out is assigned only
    // after this.
    if (file.size() != size_t(total + 1) * kSector) return false;
    *out = std::move(file);
    return true;
  }

 private:
  // A balanced tree of siblings, by their order.
  uint32_t Tree(const std::vector<std::pair<const CfbNode*, uint32_t>>& kids, size_t from, size_t to) {
    if (from >= to) return kNone;
    size_t mid = from + (to - from) / 2;
    uint32_t at = kids[mid].second;
    flat_[at].left = Tree(kids, from, mid);
    flat_[at].right = Tree(kids, mid + 1, to);
    return at;
  }

  std::string Directory() const {
    // Four 128-byte entries fill a sector, so five entries are rounded up to eight.
    size_t count = (flat_.size() + 3) / 4 * 4;
    std::string dir(count * 128, '\0');
    for (size_t i = 0; i < count; ++i) {
      size_t e = i * 128;
      if (i >= flat_.size()) {
        SetD(dir, e + 0x44, kNone);
        SetD(dir, e + 0x48, kNone);
        SetD(dir, e + 0x4C, kNone);
        continue;
      }
      const Flat& f = flat_[i];
      std::u16string name = f.type == 5 ? u"Root Entry" : f.node->name;
      for (size_t k = 0; k < name.size(); ++k) SetW(dir, e + 2 * k, uint16_t(name[k]));
      // The length is in bytes and includes the null: "Root Entry" gives 22. The 31-character
      // limit in Add keeps it within the 64-byte name field.
      SetW(dir, e + 0x40, uint16_t(2 * (name.size() + 1)));
      dir[e + 0x42] = char(f.type);
      dir[e + 0x43] = 1;  // black
      SetD(dir, e + 0x44, f.left);
      SetD(dir, e + 0x48, f.right);
      SetD(dir, e + 0x4C, f.child);
      if (f.type != 2) std::memcpy(dir.data() + e + 0x50, f.node->clsid, 16);
      SetD(dir, e + 0x74, f.type == 1 ? 0 : f.start);
      SetD(dir, e + 0x78, uint32_t(f.size));
    }
    return dir;
  }

  std::vector<Flat> flat_;
};

}  // namespace

bool WriteCompoundFile(const CfbNode& root, std::string* out) {
  if (!root.storage) return false;
  Writer w;
  uint32_t index = 0;
  if (!w.Add(root, 5, 0, &index)) return false;
  return w.Write(out);
}

// Copies the storage and everything below it, reading each stream whole. The first error ends the
// copy and is returned, leaving out incomplete.
CfbError StorageTree(const CfbFile& file, int storage, CfbNode* out, int depth) {
  if (depth > kMaxDepth || storage < 0 || size_t(storage) >= file.Entries().size()) return CfbError::kBadDirectory;
  const CfbEntry& e = file.Entries()[size_t(storage)];
  // The root is accepted as well as a plain storage, so a whole file can be copied too.
  if (e.type != 1 && e.type != 5) return CfbError::kBadDirectory;
  *out = CfbNode{};
  out->name = e.name;
  out->storage = true;
  std::memcpy(out->clsid, e.clsid, 16);
  for (int child : e.children) {
    const CfbEntry& c = file.Entries()[size_t(child)];
    CfbNode node;
    if (c.type == 1) {
      if (CfbError err = StorageTree(file, child, &node, depth + 1); err != CfbError::kOk) return err;
    } else if (c.type == 2) {
      node.name = c.name;
      if (CfbError err = file.ReadStream(child, &node.data); err != CfbError::kOk) return err;
    } else {
      continue;
    }
    out->children.push_back(std::move(node));
  }
  return CfbError::kOk;
}

}  // namespace nsfrtf
