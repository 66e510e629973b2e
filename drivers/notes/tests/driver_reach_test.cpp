// How the Notes data driver reaches the Notes ODBC driver: through the data
// source "TQ Lotus Notes" when one is set up, otherwise through the driver
// registered by scripts/register-notes-driver, otherwise through the driver
// library installed beside it; when it cannot, the driver manager's and the
// driver's own texts are what the caller sees.
#include "platform/notes/notesapi.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "drivers/notes/nsfcolumns.h"
#include "drivers/notes/tests/notes_env.h"
#include "testsupport/tq_test_env.h"

using namespace tqnotes;

namespace {

void OneForm(DBHANDLE db) {
  fx::FormField f;
  f.name = "Customer";
  f.type = 0x0500;
  f.flags = 0x2;
  fx::Form(db, "Order", {f});
}

// The test's ini files without the data source, and with or without the
// registered driver, while it lives. The files are rewritten in place: the
// driver manager keeps the ini folder it first read for the whole process.
class WithoutDataSource {
 public:
  explicit WithoutDataSource(bool registered)
      : m_ini(std::getenv("ODBCINI")), m_inst(std::string(std::getenv("ODBCSYSINI")) + "/odbcinst.ini"),
        m_savedIni(tqtest::ReadFile(m_ini)), m_savedInst(tqtest::ReadFile(m_inst)) {
    std::ofstream(m_ini, std::ios::trunc) << "[Other]\nDriver=SQLite3\n";
    std::ofstream inst(m_inst, std::ios::trunc);
    inst << "[SQLite3]\nDriver=libsqlite3odbc.so\n";
    if (registered) {
      std::string lib = std::string(std::getenv("TQ_BUILD_DIR")) + "/lib/libtqnsqln4.so";
      inst << "[TQ Lotus Notes Driver]\nDriver=" << lib << "\nSetup=" << lib << "\n";
    }
  }
  ~WithoutDataSource() {
    std::ofstream(m_ini, std::ios::trunc) << m_savedIni;
    std::ofstream(m_inst, std::ios::trunc) << m_savedInst;
  }

 private:
  std::string m_ini, m_inst, m_savedIni, m_savedInst;
};

TEST(NotesDriverReach, ColumnsAreReadWithoutAHandMadeDataSource) {
  nsftest::FreshDatabase("reach.nsf", OneForm);
  for (bool registered : {true, false}) {
    SCOPED_TRACE(registered ? "registered driver" : "library beside the data driver");
    WithoutDataSource ini(registered);
    std::vector<nsfdil::CatalogColumn> columns;
    nsfdil::CatalogError error;
    ASSERT_TRUE(nsfdil::ReadCatalogColumns("", "reach.nsf", "Order", columns, error)) << error.text;
    ASSERT_FALSE(columns.empty());
    EXPECT_EQ(columns[0].name, "Customer");
  }
}

TEST(NotesDriverReach, AFailureCarriesTheDriverManagersOwnText) {
  nsftest::FreshDatabase("reach2.nsf", OneForm);
  std::vector<nsfdil::CatalogColumn> columns;
  nsfdil::CatalogError error;
  EXPECT_FALSE(nsfdil::ReadCatalogColumns("", "no-such-database.nsf", "Order", columns, error));
  // The driver manager's text of the data source, then the driver's own.
  EXPECT_EQ(error.text.find("The Notes ODBC driver could not be reached (DSN=TQ Lotus Notes: ["), 0u) << error.text;

  // A data source whose driver library is missing: the driver manager's
  // text, then the next way.
  tqtest::AddDataSource("TQ Lotus Notes", "Broken Notes Driver", {});
  std::ofstream(tqtest::HomePath("odbc/odbcinst.ini"), std::ios::app)
      << "\n[Broken Notes Driver]\nDriver=/nonexistent/libtqnsqln4.so\n";
  EXPECT_TRUE(nsfdil::ReadCatalogColumns("", "reach2.nsf", "Order", columns, error)) << error.text;
  tqtest::AddDataSource("TQ Lotus Notes", "TQ Lotus Notes Driver", {});
}

}  // namespace
