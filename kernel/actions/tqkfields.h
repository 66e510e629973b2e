// The fields array that the kernel hands to the action and transformation
// modules: the descriptions of one document's fields, whose value and
// length pointers are the live buffers of the access definition being
// written. TQKTempField is a record of the modules' own (a script variable
// such as TQMailTo) with a buffer of its own, appended to the array for one
// evaluation and always removed again.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "foundation/dilcore/tqfieldinfo.h"

using TQKFieldArray = std::vector<tagTQFieldInfo*>;

class TQKTempField {
 public:
  // 1024 characters and a terminator.
  static constexpr std::size_t kTextCapacity = 1024;

  // A character record (C type 1, SQL type 12) of the given role.
  TQKTempField(const std::string& name, TQInOut role);
  TQKTempField(const TQKTempField&) = delete;
  TQKTempField& operator=(const TQKTempField&) = delete;

  void Rename(const std::string& name);
  void Clear();
  // The text held (up to its length indicator and its terminator).
  std::string Text() const;
  tagTQFieldInfo* Info() { return &m_info; }

 private:
  tagTQFieldInfo m_info;
  std::vector<char> m_buffer;
  TQLen m_indicator = 0;
};

// Appends a record to a fields array and removes it again (with anything a
// caller appended after it) when the scope ends, on every path.
class TQKFieldAppend {
 public:
  TQKFieldAppend(TQKFieldArray& fields, tagTQFieldInfo* record) : m_fields(fields), m_size(fields.size()) {
    m_fields.push_back(record);
  }
  explicit TQKFieldAppend(TQKFieldArray& fields) : m_fields(fields), m_size(fields.size()) {}
  TQKFieldAppend(const TQKFieldAppend&) = delete;
  TQKFieldAppend& operator=(const TQKFieldAppend&) = delete;
  ~TQKFieldAppend() {
    if (m_fields.size() > m_size) m_fields.resize(m_size);
  }

 private:
  TQKFieldArray& m_fields;
  std::size_t m_size;
};
