// RawOdbc: a plain ODBC connection to a test data source, with which tests
// set up and check tables beside the code under test.
#pragma once
#include <string>
#include <vector>

namespace tqtest {

class RawOdbc {
 public:
  explicit RawOdbc(const std::string& dsn);
  ~RawOdbc();
  RawOdbc(const RawOdbc&) = delete;
  RawOdbc& operator=(const RawOdbc&) = delete;

  bool ok() const { return m_dbc != nullptr; }
  // Runs one statement; on failure the data source's diagnostics go to *error.
  bool Exec(const std::string& sql, std::string* error = nullptr);
  // Each row's columns as whole texts ("<null>" for NULL); a statement that
  // fails gives one row "<error> " followed by the diagnostics.
  std::vector<std::vector<std::string>> Rows(const std::string& sql);

 private:
  void* m_env = nullptr;
  void* m_dbc = nullptr;
};

}  // namespace tqtest
