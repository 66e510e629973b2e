// The CD record writer.
#include "drivers/notes/nsfcdrecords.h"

namespace nsfdil {

namespace {
constexpr std::uint32_t kFont12 = 0x0C000001;  // face 1, 12 pt: bytes 1, 0, 0, 12
}

// Pads to an even offset counted from the start of the buffer. The pad byte is not part of the
// length a record states, so it is added only after the record is complete.
void CdWriter::Even() {
  if (m_bytes.size() % 2) m_bytes.push_back('\0');
}
void CdWriter::W(std::uint16_t v) {
  m_bytes.push_back(char(v & 0xFF));
  m_bytes.push_back(char(v >> 8));
}
// Low word first, each word low byte first: kFont12, 0x0C000001, is stored as 1, 0, 0, 12.
void CdWriter::D(std::uint32_t v) {
  W(std::uint16_t(v & 0xFFFF));
  W(std::uint16_t(v >> 16));
}

bool CdWriter::PabDefinition(std::uint16_t id, bool flag) {
  // Room is tested before the first byte goes in, so a refused record leaves the buffer as it was.
  if (!Room(kPabDefinitionSize)) return false;
  const size_t start = m_bytes.size();
  W(0xFF82);
  W(std::uint16_t(kPabDefinitionSize));
  W(id);
  W(0);     // justification
  W(0);     // line spacing
  W(0);     // before
  W(0);     // after
  W(1440);  // left margin
  W(0);     // right margin
  W(1440);  // first-line left margin
  W(0);     // tab count
  W(720);   // first tab
  for (int i = 1; i < 20; ++i) W(0);
  W(flag ? 0x0070 : 0);
  // The 32 words above take 64 bytes; the last 6 bytes of the 70 are filled with zeros.
  m_bytes.resize(start + kPabDefinitionSize, '\0');
  Even();
  return true;
}

bool CdWriter::Paragraph() {
  if (!Room(2)) return false;
  m_bytes.push_back(char(0x81));
  m_bytes.push_back(char(2));
  return true;
}

bool CdWriter::PabReference(std::uint16_t id) {
  if (!Room(4)) return false;
  m_bytes.push_back(char(0x83));
  m_bytes.push_back(char(4));
  W(id);
  return true;
}

bool CdWriter::Text(const std::string& lmbcs) {
  const size_t length = 8 + lmbcs.size();
  // The stated length leaves out the pad: three bytes of text give 11, stored in 12. The extra
  // byte asked of Room covers that pad, and a length over 0xFFFF would not fit its word.
  if (length > 0xFFFF || !Room(length + 1)) return false;
  W(0xFF85);
  W(std::uint16_t(length));
  D(kFont12);
  m_bytes += lmbcs;
  Even();
  return true;
}

bool CdWriter::Field(const FieldRecordLayout& f) {
  const size_t nameLength = f.name.size();
  // The name counts twice because it is stored as name and description: six bytes give 36 + 12 =
  // 48.
  size_t length = kFieldFixedSize + 2 * nameLength;
  length += length % 2;
  if (nameLength > 0xFFFF || length > 0xFFFF || !Room(length)) return false;
  const size_t start = m_bytes.size();
  W(0xFF8A);
  W(std::uint16_t(length));
  W(f.flags);
  W(f.dataType);
  W(f.listDelimiter);  // offset 8
  for (std::uint8_t b : f.numberFormat) m_bytes.push_back(char(b));
  for (std::uint8_t b : f.timeFormat) m_bytes.push_back(char(b));
  D(kFont12);                          // offset 18
  W(0);                                // default-value formula length
  W(0);                                // input-translation length
  W(0);                                // tab order
  W(0);                                // input-validation length
  W(std::uint16_t(nameLength));        // offset 30
  W(std::uint16_t(nameLength));        // description length
  W(0);                                // text-value (keyword list) length
  m_bytes += f.name;
  m_bytes += f.name;
  m_bytes.resize(start + length, '\0');
  return true;
}

std::string CdWriter::DocumentRecord() {
  // Built apart from the buffer; the bytes not set below stay zero.
  std::string r(kDocumentSize, '\0');
  r[0] = char(0x86);
  r[1] = char(kDocumentSize);
  r[2] = 1;  // paper colour
  return r;
}

}  // namespace nsfdil
