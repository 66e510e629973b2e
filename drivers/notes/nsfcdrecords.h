// The one writer of the rich-text (CD) records this driver stores: the
// records of a form's body and its document record, each in the published
// little-endian layout, appended at an even offset of a bounded buffer.
#pragma once
#include <cstdint>
#include <string>

namespace nsfdil {

struct FieldRecordLayout {
  std::uint16_t flags = 0x0002;  // editable
  std::uint16_t dataType = 0x0500;
  std::uint16_t listDelimiter = 0x3000;
  std::uint8_t numberFormat[4] = {0, 0, 0, 0};
  std::uint8_t timeFormat[4] = {0, 0, 0, 0};
  std::string name;  // LMBCS; written as the name and as the description
};

class CdWriter {
 public:
  // Records are refused once the buffer would exceed capacity bytes.
  explicit CdWriter(size_t capacity) : m_capacity(capacity) {}

  bool PabDefinition(std::uint16_t id, bool flag);
  bool Paragraph();
  bool PabReference(std::uint16_t id);
  bool Text(const std::string& lmbcs);
  bool Field(const FieldRecordLayout& field);

  const std::string& Bytes() const { return m_bytes; }

  // Fixed parts of the records, as the published layouts give them.
  static constexpr size_t kPabDefinitionSize = 70;
  static constexpr size_t kFieldFixedSize = 36;
  static constexpr size_t kDocumentSize = 24;

  // The form's document record: signature 0x86, length 24, paper colour 1.
  static std::string DocumentRecord();

 private:
  bool Room(size_t n) const { return m_bytes.size() + n <= m_capacity; }
  void Even();
  void W(std::uint16_t v);
  void D(std::uint32_t v);

  size_t m_capacity;
  std::string m_bytes;
};

}  // namespace nsfdil
