// Data-source setup through the ODBC installer: SQLConfigDataSource loads the
// driver's setup entry, which writes or removes a section of the private
// odbc.ini; a call with a window where no dialog can be shown (this process
// has no widget application and only the offscreen platform) ends as a
// cancelled one.
#include <odbcinst.h>

#include <gtest/gtest.h>

#include <string>

#include "notesodbc/driver/tests/driver_env.h"
#include "testsupport/tq_test_env.h"

namespace {

TEST(SetupTest, ConfigDataSourceWritesAndRemovesTheSection) {
  drivertest::EnsureSetUp();
  std::string ini = getenv("ODBCINI");
  const char add[] = "DSN=cfg_notes\0Database=sales.nsf\0MaxRels=20\0Unknown=1\0\0";
  ASSERT_TRUE(SQLConfigDataSource(nullptr, ODBC_ADD_DSN, drivertest::kDriverName, add));
  std::string text = tqtest::ReadFile(ini);
  auto at = text.find("[cfg_notes]");
  ASSERT_NE(at, std::string::npos) << text;
  std::string section = text.substr(at, text.find("\n[", at + 1) - at);
  EXPECT_NE(section.find("Driver"), std::string::npos) << section;
  EXPECT_NE(section.find("Database"), std::string::npos) << section;
  EXPECT_NE(section.find("sales.nsf"), std::string::npos) << section;
  EXPECT_NE(section.find("MaxRels"), std::string::npos) << section;
  EXPECT_EQ(section.find("Unknown"), std::string::npos) << section;
  EXPECT_EQ(section.find("Description"), std::string::npos) << section;  // only the keys the list names

  // With a window the setup dialog would be shown; here it cannot be, so nothing is written.
  const char dialog[] = "DSN=cfg_dialog\0Database=sales.nsf\0\0";
  EXPECT_FALSE(SQLConfigDataSource(reinterpret_cast<HWND>(1), ODBC_ADD_DSN, drivertest::kDriverName, dialog));
  EXPECT_EQ(tqtest::ReadFile(ini).find("[cfg_dialog]"), std::string::npos);

  const char noName[] = "Database=x.nsf\0\0";
  EXPECT_FALSE(SQLConfigDataSource(nullptr, ODBC_ADD_DSN, drivertest::kDriverName, noName));
  const char remove[] = "DSN=cfg_notes\0\0";
  ASSERT_TRUE(SQLConfigDataSource(nullptr, ODBC_REMOVE_DSN, drivertest::kDriverName, remove));
  EXPECT_EQ(tqtest::ReadFile(ini).find("[cfg_notes]"), std::string::npos);
}

}  // namespace
