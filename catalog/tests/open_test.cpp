// Opening the catalog from the registry: which key, which values, which
// layout; closing and reopening.
#include <functional>

#include "catalog/tests/catalog_fixture.h"
#include "catalog/tqsyslink.h"
#include "platform/registry/registry.h"

// Opens catalogs against registry settings that a test may change first, for the backends in
// CATALOG_BACKENDS. The first test runs a table of registry states, the second drops the
// connection type and so reaches the store-per-table layout, and the third takes one CTQSysCats
// through open, write, close and reopen. The state left by a failed open is checked as well as the
// return value.
class CatalogOpenTest : public CatalogTest {};

TEST_P(CatalogOpenTest, RegistryValuesDecideWhereTheCatalogLives) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
    // A value other than TQ_SYSCAT_PROGRAM_SERVER, 0 included, selects the design key.
    unsigned short program;
    TQLong expected;
    const char* textPart;  // in the error text when the open fails
  } cases[] = {
      {"server key", [] {}, TQ_SYSCAT_PROGRAM_SERVER, 0, ""},
      {"design key for program 0", [] {}, 0, 0, ""},
      {"connection type as text",
       [] { tqreg::WriteString(HKEY_LOCAL_MACHINE, tqreg::kServerKey, kSysCatConnectionTypeValue, "1"); },
       TQ_SYSCAT_PROGRAM_SERVER, -1, "not a number"},
      {"server key names a missing data source",
       [] { tqreg::WriteString(HKEY_LOCAL_MACHINE, tqreg::kServerKey, kSysCatDataSourceValue, "NoSuchSource"); },
       TQ_SYSCAT_PROGRAM_SERVER, -1, ""},
      {"design key unaffected by the server key",
       [] { tqreg::WriteString(HKEY_LOCAL_MACHINE, tqreg::kServerKey, kSysCatDataSourceValue, "NoSuchSource"); },
       TQ_SYSCAT_PROGRAM_DESIGN, 0, ""},
      {"no key at all", [] { tqreg::DeleteKey(HKEY_LOCAL_MACHINE, tqreg::kServerKey); }, TQ_SYSCAT_PROGRAM_SERVER, -1,
       "Server"},
  };
  for (auto& c : cases) {
    // prepare can change or delete registry data, so the fixture is set up again before each case.
    SetUp();
    c.prepare();
    CTQSysCats cats;
    EXPECT_EQ(cats.Open(TQ_CONN_EXCHANGE, c.program), c.expected) << c.what << ": " << cats.GetNativeErrorText();
    EXPECT_EQ(cats.IsOpen(), c.expected == 0 ? 1 : 0) << c.what;
    if (c.expected != 0) {
      EXPECT_FALSE(cats.GetNativeErrorText().empty()) << c.what;
      // An empty textPart is found at position 0 of any text, so such a failing case only asks for
      // a non-empty error.
      EXPECT_NE(cats.GetNativeErrorText().find(c.textPart), std::string::npos)
          << c.what << ": " << cats.GetNativeErrorText();
      EXPECT_EQ(cats.m_links, nullptr) << c.what;
    }
  }
}

TEST_P(CatalogOpenTest, WithoutConnectionTypeTheCatalogIsOneStorePerTable) {
  // A missing value leaves RegistrySettings at its default, TQ_CONN_EXCHANGE, which is the layout
  // expected below.
  tqreg::DeleteValue(HKEY_LOCAL_MACHINE, tqreg::kServerKey, kSysCatConnectionTypeValue);
  CTQSysCats cats;
  // No message-store driver is built: the session cannot be made.
  EXPECT_EQ(cats.Open(TQ_CONN_EXCHANGE, TQ_SYSCAT_PROGRAM_SERVER), -1);
  // Open stores the layout before it tries to make a session, so it can be read after the failure.
  EXPECT_EQ(cats.GetConnectionType(), TQ_CONN_EXCHANGE);
  EXPECT_TRUE(cats.IsStorePerTable());
  EXPECT_EQ(cats.IsOpen(), 0);
}

TEST_P(CatalogOpenTest, OneSharedDatabaseClosedOnceAndReadAgainAfterReopen) {
  CTQSysCats cats;
  ASSERT_EQ(cats.Open(TQ_CONN_EXCHANGE, TQ_SYSCAT_PROGRAM_SERVER), 0) << cats.GetNativeErrorText();
  EXPECT_EQ(cats.GetDILDatabaseLink(), cats.GetDILDatabaseThreadCol());
  EXPECT_EQ(cats.GetDILDatabaseLink(), cats.GetDILDatabaseReplication());
  CTQSysLink link;
  link.LinkName = "L";
  ASSERT_EQ(link.Insert(&cats), 0) << cats.GetNativeErrorText();
  ASSERT_EQ(cats.ReadLinks(), 0);
  EXPECT_EQ(cats.Close(), 0);
  EXPECT_EQ(cats.IsOpen(), 0);
  EXPECT_EQ(cats.GetDILDatabaseLink(), nullptr);
  EXPECT_EQ(link.Insert(&cats), -1);  // a closed catalog writes nothing
  ASSERT_EQ(cats.Open(TQ_CONN_EXCHANGE, TQ_SYSCAT_PROGRAM_SERVER), 0);
  // Close deleted the collections, so "L" can be found below only if ReadLinks fetches it from the
  // store.
  ASSERT_EQ(cats.ReadLinks(), 0);
  EXPECT_TRUE(cats.m_links->Find<CTQSysLink>("L"));
  // Opening again an open session starts it afresh.
  ASSERT_EQ(cats.Open(TQ_CONN_EXCHANGE, TQ_SYSCAT_PROGRAM_SERVER), 0);
  // The row "L" was not deleted; the count is 0 because the reopen made a new collection and
  // ReadLinks has not run since.
  EXPECT_EQ(cats.m_links->GetCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, CatalogOpenTest, CATALOG_BACKENDS);
