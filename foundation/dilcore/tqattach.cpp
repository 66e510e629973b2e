// Attachment checksums through zlib's CRC-32 (the IEEE 802.3 polynomial).
#include "foundation/dilcore/tqattach.h"

#include <zlib.h>

#include <cstdio>
#include <memory>

void CTQAttach::PutAttachPath(const std::string& path) {
  m_changed = path != m_path ? 1 : 0;
  m_path = path;
}

TQLong CTQAttach::GetCRC(unsigned long& crc, unsigned long& size) {
  if (!m_changed) {
    crc = m_crc;
    size = m_size;
    return 0;
  }
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(m_path.c_str(), "rb"), &std::fclose);
  if (!file) return -1;
  uLong sum = crc32(0L, Z_NULL, 0);
  unsigned long total = 0;
  unsigned char block[16384];
  for (;;) {
    size_t n = std::fread(block, 1, sizeof block, file.get());
    if (n > 0) {
      sum = crc32(sum, block, static_cast<uInt>(n));
      total += n;
    }
    if (n < sizeof block) {
      if (std::ferror(file.get())) return -1;
      break;
    }
  }
  // The flag stays set: the file is read again until the same path is put back.
  m_crc = sum;
  m_size = total;
  crc = m_crc;
  size = m_size;
  return 0;
}
