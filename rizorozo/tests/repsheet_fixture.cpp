// The replication sheet's fixture: data sources, connections, stored jobs
// and the sheet run through the program's seam.
#include "rizorozo/tests/repsheet_fixture.h"

#include <QDialog>

#include "catalog/tqsysfield.h"
#include "catalog/tqsysincrcol.h"
#include "catalog/tqsysreplica.h"
#include "rizorozo/repsheet/repside.h"
#include "testsupport/tq_raw_odbc.h"
#include "testsupport/tq_test_env.h"

namespace riztest {

using namespace riz;

// The catalog, the data sources and both connections are set up before Start() brings the program
// up. A test's own SetUp step would have to come after this one.
void RepSheetTest::SetUp() {
  RizorozoTest::SetUp();
  ASSERT_TRUE(UseCatalog());
  // New data sources for every test (the driver manager keeps what it read
  // of a name for the life of the process).
  static int counter = 0;
  // The count goes up before the names are built, so the first test gets Shop1 and Vault1, the
  // second Shop2 and Vault2.
  ++counter;
  m_shopDsn = "Shop" + std::to_string(counter);
  m_vaultDsn = "Vault" + std::to_string(counter);
  tqtest::AddSqliteDataSource(m_shopDsn);
  tqtest::AddSqliteDataSource(m_vaultDsn);
  {
    // The raw sessions live only in this block, so they are gone before the program starts.
    tqtest::RawOdbc shop(m_shopDsn), vault(m_vaultDsn);
    ASSERT_TRUE(shop.Exec("CREATE TABLE customers (id integer, name varchar(40), changed varchar(20))"));
    ASSERT_TRUE(shop.Exec("CREATE TABLE orders (id integer, total integer)"));
    ASSERT_TRUE(vault.Exec("CREATE TABLE customers (id integer, name varchar(40), changed varchar(20))"));
  }
  // The connection names stay fixed while the data source names change, so tests can always pick
  // "Shop" or "Vault".
  AddLink("Shop", m_shopDsn);
  AddLink("Vault", m_vaultDsn);
  ASSERT_NE(Start(), nullptr);
}

void RepSheetTest::ExpectSheet(const std::string& caption, std::function<void(CRepPropSheet&)> drive) {
  m_drive = std::move(drive);
  m_visited.clear();
  // The handler is registered once per caption and looks up m_drive only when a sheet appears. A
  // second run with the same caption therefore just swaps the driving step and empties m_visited.
  if (m_registered.insert(caption).second) {
    ui().OnDialog(caption, [this](QDialog& d) {
      auto& sheet = static_cast<CRepPropSheet&>(d);
      // The first page is already active before the signal is connected, so it is noted by hand.
      if (sheet.GetActivePage()) m_visited.push_back(sheet.GetActivePage()->TemplateId());
      // The sheet is also the context object, so the connection ends with it.
      QObject::connect(&sheet, &tqui::PropertySheet::pageActivated, &sheet,
                       [this, &sheet](int i) { m_visited.push_back(sheet.GetPage(i)->TemplateId()); });
      if (m_drive) m_drive(sheet);
    });
  }
}

// The driving step must be in place before the sheet opens, and it is found by the request's
// caption.
SheetResult RepSheetTest::RunSheet(const SheetRequest& request, std::function<void(CRepPropSheet&)> drive) {
  ExpectSheet(request.caption, std::move(drive));
  return OpenReplicationSheet(nullptr, request);
}

void RepSheetTest::PickConnection(tqui::PropertyPage* page, const std::string& link) {
  auto* side = static_cast<CRepSidePage*>(page);
  QComboBox* list = side->ConnectionList();
  // An unknown name gives index -1, which leaves nothing selected. Setting the index from code
  // does not emit activated(), the signal of a user's choice, so the page's handler is called
  // directly.
  list->setCurrentIndex(list->findText(QString::fromStdString(link)));
  side->OnSelectConnection();
}

void RepSheetTest::SetTable(tqui::PropertyPage* page, const std::string& table) {
  static_cast<CRepSidePage*>(page)->TableBox()->setEditText(QString::fromStdString(table));
}

void RepSheetTest::MapColumns(CRepPropSheet& sheet) {
  for (const char* column : {"id", "name"}) {
    auto* f = new CTQSysField;
    f->FieldName = f->TargetFieldName = column;
    f->KeyPos = std::string(column) == "id" ? 1 : 0;
    // A key column is not updated: id gets KeyPos 1 and UpdateFlag 0, name gets 0 and 1.
    f->UpdateFlag = f->KeyPos ? 0 : 1;
    sheet.m_pFields->AddObject(f->GetKey().c_str(), f);
  }
}

void RepSheetTest::AddIncrCol(CRepPropSheet& sheet, const std::string& column, short side, const std::string& job) {
  auto* c = new CTQSysIncrCol;
  c->ReplicaName = job;
  c->IncrColName = column;
  c->IncrColType = side;
  c->ColPos = 1;
  // The key is taken only after the row's names are filled in.
  sheet.m_pIncrCols->AddObject(c->GetKey().c_str(), c);
}

void RepSheetTest::StoreJob(const std::string& name, int replicaType, const std::string& lastRefresh,
                            int incremental) {
  // The job is written past the program's own catalog session, so a test has to call
  // ReadReplications() when the program's job list should contain it.
  auto cats = OwnCatalog();
  ASSERT_TRUE(cats);
  CTQCollection fields{10}, incr{10};
  for (const char* column : {"id", "name"}) {
    auto* f = new CTQSysField;
    f->FieldName = f->TargetFieldName = column;
    f->KeyPos = std::string(column) == "id" ? 1 : 0;
    fields.AddObject(f->GetKey().c_str(), f);
  }
  if (incremental) {
    auto* c = new CTQSysIncrCol;
    c->ReplicaName = name;
    c->IncrColName = "changed";
    c->IncrColType = TQ_INCRCOL_SOURCE;
    incr.AddObject(c->GetKey().c_str(), c);
  }
  CTQSysReplica job;
  job.ReplicaName = name;
  job.SysCatType = TQ_SYSCAT_REPLICATION;
  job.SrcLinkName = "Shop";
  job.SrcRelation = "customers";
  job.ReplicaLinkName = "Vault";
  job.ReplicaTableName = "customers";
  job.ReplicaType = static_cast<short>(replicaType);
  job.ReplicaEvents = 7;
  job.IncrReplication = incremental;
  job.LastRefreshDate = lastRefresh;
  job.TQComments = "stored by the test";
  ASSERT_EQ(job.Insert(cats.get(), nullptr, nullptr, &fields, &incr, nullptr), 0) << cats->GetNativeErrorText();
  // The rows were allocated here and are only needed for the insert, so they are deleted once it
  // has succeeded.
  fields.DeleteMembers();
  incr.DeleteMembers();
}

}  // namespace riztest
