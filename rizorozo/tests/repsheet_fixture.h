// The replication sheet's test fixture: the program started on a SQLite
// catalog with two SQLite data sources ("Shop" with the table customers,
// "Vault" with an empty customers table) and their connections, and the
// sheet run through the program's seam with a test's own driving step.
#pragma once
#include <QComboBox>
#include <functional>
#include <set>
#include <string>

#include "rizorozo/editors.h"
#include "rizorozo/repsheet/repcontrols.h"
#include "rizorozo/repsheet/repsheet.h"
#include "rizorozo/tests/rizorozo_fixture.h"

namespace riztest {

class RepSheetTest : public RizorozoTest {
 protected:
  void SetUp() override;

  // The next sheet of this caption is driven by drive while it is shown.
  void ExpectSheet(const std::string& caption, std::function<void(riz::CRepPropSheet&)> drive);
  // Runs the sheet of the request; drive works on it while it is shown.
  riz::SheetResult RunSheet(const riz::SheetRequest& request, std::function<void(riz::CRepPropSheet&)> drive);
  riz::SheetResult RunWizard(std::function<void(riz::CRepPropSheet&)> drive) {
    return RunSheet({"", "Replication Wizard", true}, std::move(drive));
  }
  riz::SheetResult RunNewSheet(std::function<void(riz::CRepPropSheet&)> drive) {
    return RunSheet({"", "Replication Property Sheet", false}, std::move(drive));
  }
  riz::SheetResult RunExisting(const std::string& name, std::function<void(riz::CRepPropSheet&)> drive) {
    return RunSheet({name, "Replication Properties for - " + name, false}, std::move(drive));
  }

  // Picks a connection on the Source or Target page as the user does.
  static void PickConnection(tqui::PropertyPage* page, const std::string& link);
  static void SetTable(tqui::PropertyPage* page, const std::string& table);
  // Two mapped columns (id as key, name) in the sheet's working collection.
  static void MapColumns(riz::CRepPropSheet& sheet);
  // Adds a timestamp column row to the sheet's working collection.
  static void AddIncrCol(riz::CRepPropSheet& sheet, const std::string& column, short side,
                         const std::string& job = "");
  // A job with mappings, stored by a catalog session of the test's own.
  void StoreJob(const std::string& name, int replicaType = 1, const std::string& lastRefresh = "",
                int incremental = 0);
  // Template ids of the pages activated since the sheet was shown.
  std::vector<int> m_visited;
  std::string m_shopDsn, m_vaultDsn;

 private:
  std::set<std::string> m_registered;
  std::function<void(riz::CRepPropSheet&)> m_drive;
};

template <class T>
T* Control(tqui::PropertyPage* page, int id) {
  return page->Item<T>(id);
}

}  // namespace riztest
