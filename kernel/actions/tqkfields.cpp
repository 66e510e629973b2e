// Temporary character records of the action module.
#include "kernel/actions/tqkfields.h"

#include <cstring>

// Builds a character record whose descriptor points at the object's own buffer and indicator, so
// that what a script writes through Info can be read back with Text. Rename lets one buffer serve
// several variables in turn.
TQKTempField::TQKTempField(const std::string& name, TQInOut role) : m_buffer(kTextCapacity + 1, '\0') {
  m_info.cType = 1;
  m_info.sqlType = 12;
  m_info.inOut = role;
  m_info.length = static_cast<TQLong>(kTextCapacity);
  m_info.precision = static_cast<TQLong>(kTextCapacity);
  m_info.bufferLength = static_cast<TQLong>(m_buffer.size());
  m_info.value = m_buffer.data();
  m_info.indicator = &m_indicator;
  m_info.incrPosition = 0;
  Rename(name);
}

void TQKTempField::Rename(const std::string& name) {
  m_info.name = name;
  m_info.alias = name;
}

void TQKTempField::Clear() {
  std::memset(m_buffer.data(), 0, m_buffer.size());
  m_indicator = 0;
}

std::string TQKTempField::Text() const {
  std::size_t n = strnlen(m_buffer.data(), m_buffer.size());
  // The shorter bound wins: indicator 3 with 5 characters before the terminator gives 3. A
  // negative indicator is ignored.
  if (m_indicator >= 0 && static_cast<std::size_t>(m_indicator) < n) n = static_cast<std::size_t>(m_indicator);
  return std::string(m_buffer.data(), n);
}
