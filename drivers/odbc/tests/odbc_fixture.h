// Shared set-up of the driver tests: a session and a database on SQLite or on
// the test PostgreSQL cluster, raw statements for preparing tables, and
// field descriptions with buffers of their own.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "drivers/odbc/odbcdriver.h"
#include "foundation/dilcore/tqfield.h"
#include "foundation/dilmaker/tqclassfactory.h"

namespace odbctest {

enum class Backend { kSqlite, kPostgres };
std::string BackendName(const testing::TestParamInfo<Backend>& info);

// Fields with their own value buffers and indicator cells.
class FieldSet {
 public:
  CTQField* Add(const std::string& name, TQInOut role, short cType, short sqlType, TQLong bufferLength,
                TQLong length = 0);
  CTQField* Text(const std::string& name, TQInOut role, TQLong bufferLength, short sqlType = 12) {
    return Add(name, role, 1, sqlType, bufferLength, bufferLength - 1);
  }
  CTQField* Int(const std::string& name, TQInOut role) { return Add(name, role, 4, 4, 4, 10); }
  CTQField* Double(const std::string& name, TQInOut role) { return Add(name, role, 8, 8, 8, 15); }
  CTQField* Stamp(const std::string& name, TQInOut role) { return Add(name, role, 11, 11, 16, 19); }

  static void SetText(CTQField* f, const std::string& text);
  static void SetNull(CTQField* f) { *f->Info().indicator = TQ_NULL_DATA; }
  static void SetInt(CTQField* f, int v);
  static void SetDouble(CTQField* f, double v);
  static std::string GetText(CTQField* f);
  static int GetInt(CTQField* f);
  static bool IsNull(CTQField* f) { return *f->Info().indicator == TQ_NULL_DATA; }

 private:
  std::deque<std::vector<char>> m_buffers;
  std::deque<TQLen> m_indicators;
  std::vector<std::unique_ptr<CTQField>> m_fields;
};

class OdbcTest : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override;
  void TearDown() override;

  bool IsPostgres() const { return GetParam() == Backend::kPostgres; }
  // Opens another database on the same data source.
  CTQDatabase* OpenDatabase(TQODBCType kind, const char* dataSource, const char* server = "",
                            const char* database = "");
  // Runs a statement directly on the test database; fails the test on error.
  void Exec(const std::string& sql);
  void ExecOn(CTQDatabase* db, const std::string& sql);
  // First column of the first row as text ("<null>" for NULL, "<none>" without a row).
  std::string Query(const std::string& sql);
  // A fresh table for this test: dropped first, then created from columns.
  std::string MakeTable(const std::string& base, const std::string& columns);
  // The table object as the driver keys it (owner-qualified on PostgreSQL).
  CTQTable* Table(const std::string& name);
  std::string Key(const std::string& name) const { return IsPostgres() ? "public." + name : name; }
  CTQAccessDef* Def(CTQTable* table, TQAccessType access, const char* sql = "");

  CTQClassFactory m_factory;
  CTQSession* m_session = nullptr;
  CTQDatabase* m_db = nullptr;
  std::string m_dsn;
  std::vector<CTQDatabase*> m_otherDbs;
  std::vector<CTQAccessDef*> m_defs;
  FieldSet m_fields;
};

}  // namespace odbctest
