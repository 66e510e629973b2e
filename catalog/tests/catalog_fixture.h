// The catalog test fixture: a catalog data source on SQLite (a fresh file per
// test) or on the test PostgreSQL cluster (one database, emptied per test),
// the registry values that point the catalog at it, and raw statements for
// the failures the tests provoke.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "catalog/tqsyscats.h"

enum class CatalogBackend { Sqlite, Postgres };

class CatalogTest : public ::testing::TestWithParam<CatalogBackend> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A catalog session opened from the registry (program 2: the server's key).
  std::unique_ptr<CTQSysCats> OpenCatalog(unsigned short program = TQ_SYSCAT_PROGRAM_SERVER);
  // Runs one statement of the data source's own dialect on the catalog's store.
  TQLong RunSql(CTQSysCats& cats, const std::string& sql);
  // From now on, inserting a row whose column holds value into table fails.
  void BlockInserts(CTQSysCats& cats, const std::string& table, const std::string& column, const std::string& value);

  bool IsPostgres() const { return GetParam() == CatalogBackend::Postgres; }

  std::string m_dsn;
};

std::string CatalogBackendName(const ::testing::TestParamInfo<CatalogBackend>& info);

#define CATALOG_BACKENDS                                                                                  \
  ::testing::Values(CatalogBackend::Sqlite, CatalogBackend::Postgres), CatalogBackendName
