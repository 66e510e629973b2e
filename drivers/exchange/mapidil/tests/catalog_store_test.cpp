// The system catalog kept in a message store: one folder per catalog
// table below the catalog path, made on first use, written and read back.
#include "catalog/tqsyscats.h"
#include "catalog/tqsyslink.h"
#include "drivers/exchange/mapidil/tests/exchange_fixture.h"
#include "platform/registry/registry.h"

namespace extests {
namespace {

// Points the server's catalog settings in the registry at a mail store, then writes a link through
// one catalog object and reads it back through a second. The first object is closed and gone
// before the second opens, so the link must come from the store. SetUp makes just the Catalog
// folder; the Link folder opened at the end comes from the catalog's own work.
class CatalogStoreTest : public ExchangeTest {
 protected:
  void SetUp() override {
    // The base clears the messaging state and makes the profile and store, so the Catalog folder
    // has to be added after it.
    ExchangeTest::SetUp();
    const char* key = tqreg::kServerKey;
    tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatRootValue, "Mailbox - Jane Doe");
    tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatPathValue, "Catalog");
    tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatSessionValue, "Office");
    tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatDataSourceValue, "");
    tqreg::WriteNumber(HKEY_LOCAL_MACHINE, key, kSysCatConnectionTypeValue, TQ_CONN_EXCHANGE);
    tqreg::WriteNumber(HKEY_LOCAL_MACHINE, key, kSysCatODBCTypeValue, 0);
    std::string error;
    ASSERT_TRUE(fx::Store("jane.db", "private", {std::string(kTop) + "\\Catalog"}, {}, {}, error)) << error;
  }
};

TEST_F(CatalogStoreTest, LinksWrittenAndReadBack) {
  {
    CTQSysCats cats;
    ASSERT_EQ(cats.Open(TQ_CONN_EXCHANGE, TQ_SYSCAT_PROGRAM_SERVER), 0) << cats.GetNativeErrorText();
    EXPECT_TRUE(cats.IsStorePerTable());
    CTQSysLink link;
    link.LinkName = "Orders";
    link.SessionName = "Office";
    link.DatabaseName = "Projects";
    link.ConnectionType = TQ_CONN_EXCHANGE;
    ASSERT_EQ(link.Insert(&cats), 0) << cats.GetNativeErrorText();
    cats.Close();
  }
  CTQSysCats cats;
  ASSERT_EQ(cats.Open(TQ_CONN_EXCHANGE, TQ_SYSCAT_PROGRAM_SERVER), 0) << cats.GetNativeErrorText();
  ASSERT_EQ(cats.ReadLinks(), 0) << cats.GetNativeErrorText();
  // The entry found belongs to the list inside cats, so its fields are compared before Close.
  auto* link = cats.m_links->Find<CTQSysLink>("Orders");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->DatabaseName, "Projects");
  EXPECT_EQ(link->ConnectionType, TQ_CONN_EXCHANGE);
  cats.Close();
  // The catalog's tables are folders below its path.
  ASSERT_EQ(OpenDatabase("Catalog\\Link"), TQ_SUCCESS);
}

}  // namespace
}  // namespace extests
