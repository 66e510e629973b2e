// A reader of OLE compound files (structured storage, versions 3 and 4) over
// bytes in memory, a writer of version 3 ones, and the OLE 1 embedded-object form the RTF \objdata of an
// object carries. All input is untrusted: every sector number, chain,
// directory id and stream size is checked, and anything inconsistent is an
// error, never an over-read or a loop.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace nsfrtf {

enum class CfbError { kOk, kBadHeader, kBadChain, kBadDirectory, kTooLarge };

struct CfbEntry {
  std::u16string name;
  int type = 0;  // 1 storage, 2 stream, 5 root
  uint8_t clsid[16] = {};
  uint32_t start = 0;
  uint64_t size = 0;
  std::vector<int> children;  // entry indexes, in directory-tree order
  bool ClsidIsNull() const;
};

class CfbFile {
 public:
  CfbError Open(std::string bytes);
  const std::vector<CfbEntry>& Entries() const { return entries_; }
  const CfbEntry& Root() const { return entries_[0]; }
  // The stream's bytes; kBadChain when its chain is shorter than its size.
  CfbError ReadStream(int index, std::string* out) const;
  // The child of a storage with this name (ignoring ASCII case), or -1.
  int FindChild(int storage, const std::u16string& name) const;
  const std::string& Bytes() const { return bytes_; }

 private:
  CfbError Chain(uint32_t start, const std::vector<uint32_t>& fat, size_t limit, std::vector<uint32_t>* out) const;
  CfbError CollectChildren(int parent);

  std::string bytes_;
  uint32_t sectorSize_ = 512;
  uint32_t sectorCount_ = 0;
  std::vector<uint32_t> fat_, miniFat_;
  std::string miniStream_;
  std::vector<CfbEntry> entries_;
};

// A storage or stream as a tree, for writing a compound file.
struct CfbNode {
  std::u16string name;  // at most 31 characters; the root's is not written
  bool storage = false;
  uint8_t clsid[16] = {};
  std::string data;  // of a stream
  std::vector<CfbNode> children;
};
// A version 3 compound file whose root is this storage (its CLSID kept);
// false for a tree it cannot hold (names too long or repeated, too deep,
// too many entries, more than about 7 MB).
bool WriteCompoundFile(const CfbNode& root, std::string* out);
// A storage of a file (its streams read whole) as a tree.
CfbError StorageTree(const CfbFile& file, int storage, CfbNode* out, int depth = 0);

// The ProgID named by a storage's "\1CompObj" stream, else "" .
std::string ProgIdOf(const CfbFile& file, int storage);
// OLE 1 embedded object: version 0x0501, format 2, class name, empty topic
// and item, then the native data.
std::string Ole1EmbeddedObject(const std::string& className, const std::string& nativeData);

}  // namespace nsfrtf
