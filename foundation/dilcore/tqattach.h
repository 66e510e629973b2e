// CTQAttach: one file that travels with a row; its CRC-32 and size are
// computed on demand and kept until the path changes.
#pragma once
#include <string>
#include <vector>

#include "foundation/ctqutils/tqobject.h"
#include "foundation/dilcore/tqdiltypes.h"

class CTQAttach : public CTQObject {
 public:
  explicit CTQAttach(TQAttachType type = TQ_ATTACH_FILE) : m_type(type) {}
  CTQAttach(const CTQAttach&) = default;
  CTQAttach& operator=(const CTQAttach&) = default;

  // Marks the attachment changed when the path differs from the stored one.
  void PutAttachPath(const std::string& path);
  void PutAttachName(const std::string& name) { m_name = name; }
  const std::string& GetAttachPath() const { return m_path; }
  const std::string& GetAttachName() const { return m_name; }
  TQAttachType GetAttachType() const { return m_type; }
  bool IsChanged() const { return m_changed != 0; }

  // CRC-32 (IEEE 802.3) and byte count of the file. An unchanged attachment
  // answers the stored values without reading; -1 when the file cannot be read.
  TQLong GetCRC(unsigned long& crc, unsigned long& size);

 private:
  TQAttachType m_type;
  std::string m_name;
  std::string m_path;
  TQLong m_changed = 0;
  unsigned long m_crc = 0;
  unsigned long m_size = 0;
};

using TQAttachArray = std::vector<CTQAttach*>;
