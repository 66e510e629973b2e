// The design program's fixture: catalog stores, registry values, raw
// statements and the application started on them.
#include "rizorozo/tests/rizorozo_fixture.h"

#include <QApplication>
#include <QTreeWidget>

#include "catalog/tqsysaction.h"
#include "catalog/tqsysfield.h"
#include "catalog/tqsysincrcol.h"
#include "catalog/tqsyslink.h"
#include "catalog/tqsysmapping.h"
#include "catalog/tqsysrelation.h"
#include "catalog/tqsysreplica.h"
#include "catalog/tqsysthreadcol.h"
#include "foundation/dilcore/tqaccessdef.h"
#include "foundation/dilcore/tqtable.h"
#include "platform/registry/registry.h"
#include "platform/ui/splashwindow.h"
#include "rizorozo/mainframe.h"
#include "rizorozo/rizorozoview.h"
#include "rizorozo/strings.h"
#include "testsupport/tq_test_env.h"

namespace riztest {

// Puts one test's surroundings in place through process-wide state: scripted UI services, a
// registry key naming a catalog data source, and the application started on them. UseCatalog has
// to write that key before OwnCatalog or Start, since neither is handed a data source. The helpers
// that store rows, and BlockWrites, open a catalog session for the one call and let it go on
// return, so they work before the application exists as well as beside it. TearDown takes the
// application down before the services it talks to.
void EnsureApplication() {
  // QApplication keeps references to argc and argv for its whole life, so all three are static
  // rather than locals.
  static int argc = 1;
  static char name[] = "rizorozo_tests";
  static char* argv[] = {name, nullptr};
  // The static initializer runs once per process, and an application object made elsewhere is left
  // in use.
  static QApplication* app = qApp ? nullptr : new QApplication(argc, argv);
  (void)app;
}

namespace {

// Every value is written on each call, so nothing an earlier test left under these names stays in
// force.
void WriteKey(const std::string& dsn) {
  const char* key = tqreg::kRizorozoKey;
  tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatRootValue, "");
  tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatPathValue, "");
  tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatSessionValue, "");
  tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatDataSourceValue, dsn);
  tqreg::WriteNumber(HKEY_LOCAL_MACHINE, key, kSysCatConnectionTypeValue, TQ_CONN_ODBC);
  tqreg::WriteNumber(HKEY_LOCAL_MACHINE, key, kSysCatODBCTypeValue, TQ_ODBC_DSN);
}

// Returns 0 on success, -1 when no access definition could be made, otherwise the code of the step
// that failed: execution is skipped after a failed prepare.
TQLong Raw(CTQSysCats& cats, const std::string& sql) {
  CTQDatabase* db = cats.GetDILDatabaseLink();
  CTQTable* table = nullptr;
  // An access definition is created on a table, so a placeholder definition stands in whatever
  // table the statement names. It is looked up first so that later calls on the same session reuse
  // it.
  if (db->GetTableDef("tq_raw", table) != 0 || !table) db->CreateTableDef("tq_raw", "tq_raw", table);
  CTQAccessDef* def = nullptr;
  cats.GetDILFactory()->CreateTQAccessDef(table, TQ_ACCESSDEF_STATEMENT, TQ_ACCESS_DELETE, sql.c_str(), def);
  if (!def) return -1;
  TQLong rc = def->PrepareSQL();
  if (rc == 0) rc = def->ExecuteSQL();
  cats.GetDILFactory()->ReleaseTQAccessDef(def);
  return rc;
}

}  // namespace

void RizorozoTest::SetUp() {
  EnsureApplication();
  riz::RegisterStrings();
  auto services = std::make_unique<tqui::ScriptedUiServices>();
  // The raw pointer is taken before ownership moves to InstallUi. It stays usable until TearDown
  // installs null.
  ui_ = services.get();
  tqui::InstallUi(std::move(services));
  tqui::CSplashWindow::EnableSplash(false);
}

void RizorozoTest::TearDown() {
  if (app_) {
    app_->ExitInstance();
    // The frame is reached through the application object, so it is deleted before that object is
    // reset.
    delete app_->MainFrame();
    app_.reset();
  }
  // Events still queued are delivered while the scripted services are installed.
  QApplication::processEvents();
  tqui::InstallUi(nullptr);
  ui_ = nullptr;
}

// SQLite isolates tests by name: the counter lasts for the process, giving RizorozoSqlite1, then
// RizorozoSqlite2. PostgreSQL has one shared store, which is emptied instead.
bool RizorozoTest::UseCatalog(Backend backend) {
  static int counter = 0;
  m_postgres = backend == Backend::Postgres;
  if (m_postgres) {
    if (!tqtest::AddPostgresDataSource("RizorozoPg")) return false;
    m_dsn = "RizorozoPg";
    WriteKey(m_dsn);
    auto cats = OwnCatalog();
    if (!cats) return false;
    CTQSysLink().DeleteAll(cats.get());
    CTQSysReplica().DeleteAll(cats.get());
    CTQSysRelation().DeleteAll(cats.get());
    CTQSysField().DeleteAll(cats.get());
    CTQSysMapping().DeleteAll(cats.get());
    CTQSysAction().DeleteAll(cats.get());
    CTQSysIncrCol().DeleteAll(cats.get());
    CTQSysThreadCol().DeleteAll(cats.get());
    // Triggers made by BlockWrites outlive their test in the shared database and would make later
    // writes fail.
    for (const char* t : {kSysLinkTable, kSysActionTable, kSysMappingTable, kSysReplicationTable})
      Raw(*cats, std::string("DROP TRIGGER IF EXISTS tq_block ON \"") + t + "\"");
    return true;
  }
  m_dsn = "RizorozoSqlite" + std::to_string(++counter);
  tqtest::AddSqliteDataSource(m_dsn);
  WriteKey(m_dsn);
  return true;
}

// Returns null when InitInstance refuses. The application object is kept even then, so TearDown
// still shuts it down.
riz::CRizorozoView* RizorozoTest::Start(const std::string& commandLine) {
  app_ = std::make_unique<riz::CRizorozoApp>();
  tqui::CSplashWindow::EnableSplash(false);
  if (!app_->InitInstance(commandLine, "/opt/Veltrane/bin/rizorozo")) return nullptr;
  return view();
}

riz::CRizorozoView* RizorozoTest::view() const { return riz::CRizorozoView::Latest(); }

// A failed open records a test failure and returns null without ending the test, so callers check
// the pointer.
std::unique_ptr<CTQSysCats> RizorozoTest::OwnCatalog() {
  auto cats = std::make_unique<CTQSysCats>();
  if (cats->Open(TQ_CONN_EXCHANGE, TQ_SYSCAT_PROGRAM_DESIGN) != 0) {
    ADD_FAILURE() << "catalog does not open: " << cats->GetNativeErrorText();
    return nullptr;
  }
  return cats;
}

bool RizorozoTest::RunSql(CTQSysCats& cats, const std::string& sql) { return Raw(cats, sql) == 0; }

// The operation is pasted into the SQL, so it must be a trigger event such as INSERT. PostgreSQL
// trigger names are unique per table, so a table takes one blocked operation there. SQLite names
// are unique per database and carry the operation, so each operation can be blocked on one table.
void RizorozoTest::BlockWrites(const std::string& table, const char* operation) {
  auto cats = OwnCatalog();
  ASSERT_TRUE(cats);
  if (m_postgres) {
    ASSERT_TRUE(RunSql(*cats, "CREATE OR REPLACE FUNCTION tq_block() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION "
                              "'blocked'; END $$ LANGUAGE plpgsql"));
    ASSERT_TRUE(RunSql(*cats, std::string("CREATE TRIGGER tq_block BEFORE ") + operation + " ON \"" + table +
                                  "\" FOR EACH ROW EXECUTE FUNCTION tq_block()"));
  } else {
    ASSERT_TRUE(RunSql(*cats, std::string("CREATE TRIGGER tq_block_") + operation + " BEFORE " + operation +
                                  " ON \"" + table + "\" BEGIN SELECT RAISE(ABORT, 'blocked'); END"));
  }
}

// A failed ASSERT leaves only this helper; the calling test carries on with the failure recorded.
void RizorozoTest::AddLink(const std::string& name, const std::string& dsn) {
  auto cats = OwnCatalog();
  ASSERT_TRUE(cats);
  CTQSysLink link;
  link.LinkName = name;
  link.ConnectionType = TQ_CONN_ODBC;
  link.ODBCType = TQ_ODBC_DSN;
  link.DataSourceName = dsn;
  ASSERT_EQ(link.Insert(cats.get()), 0) << cats->GetNativeErrorText();
}

// The connection names are stored as given, with no check here that such links exist.
void RizorozoTest::AddJob(const std::string& name, int sysCatType, const std::string& src, const std::string& dst,
                          const std::string& servers) {
  auto cats = OwnCatalog();
  ASSERT_TRUE(cats);
  CTQSysReplica job;
  job.ReplicaName = name;
  job.SysCatType = sysCatType;
  job.SrcLinkName = src;
  job.ReplicaLinkName = dst;
  job.SrcRelation = "orders";
  job.ReplicaTableName = "orders";
  job.ReplicaType = 1;
  job.ReplicaEvents = 7;
  job.TQServers = servers;
  job.LastRefreshDate = "2026-01-01 00:00:00";
  ASSERT_EQ(job.Insert(cats.get()), 0) << cats->GetNativeErrorText();
}

void RizorozoTest::AddAction(const std::string& name, int enabled) {
  auto cats = OwnCatalog();
  ASSERT_TRUE(cats);
  CTQSysAction action;
  action.ActionName = name;
  action.ActionType = 1;
  action.Enabled = enabled;
  ASSERT_EQ(action.Insert(cats.get()), 0) << cats->GetNativeErrorText();
}

void RizorozoTest::AddMapping(const std::string& name, int type, int enabled) {
  auto cats = OwnCatalog();
  ASSERT_TRUE(cats);
  CTQSysMapping mapping;
  mapping.MappingName = name;
  mapping.MappingType = static_cast<short>(type);
  mapping.Enabled = enabled;
  ASSERT_EQ(mapping.Insert(cats.get()), 0) << cats->GetNativeErrorText();
}

// An empty result means no view, no such folder or a folder without children. Only direct children
// are listed, in tree order.
std::vector<std::string> RizorozoTest::Children(unsigned kind) const {
  std::vector<std::string> names;
  QTreeWidgetItem* folder = view() ? view()->Folder(kind) : nullptr;
  if (!folder) return names;
  for (int i = 0; i < folder->childCount(); ++i) names.push_back(folder->child(i)->text(0).toStdString());
  return names;
}

}  // namespace riztest
