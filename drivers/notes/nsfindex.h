// CTQIndexNotes: a view that selects the documents of one form and sorts
// them by some of its items, recorded as an index of that form.
#pragma once
#include <string>
#include <vector>

#include "foundation/ctqutils/tqobject.h"

class CTQIndexNotes : public CTQObject {
 public:
  CTQIndexNotes(std::string viewName, std::string formName) : m_view(std::move(viewName)), m_form(std::move(formName)) {}
  CTQIndexNotes(std::string viewName, std::string formName, std::vector<std::string> keys)
      : m_view(std::move(viewName)), m_form(std::move(formName)), m_keys(std::move(keys)) {}

  void AddKeyName(const std::string& name) { m_keys.push_back(name); }
  // 0 and the name for 0 <= index < key count, else -1.
  TQLong GetKeyName(int index, std::string& name) const {
    if (index < 0 || index >= GetKeyCount()) return -1;
    name = m_keys[size_t(index)];
    return 0;
  }
  int GetKeyCount() const { return int(m_keys.size()); }
  const std::string& GetIndexViewName() const { return m_view; }
  const std::string& GetFormName() const { return m_form; }

 private:
  std::string m_view;
  std::string m_form;
  std::vector<std::string> m_keys;
};
