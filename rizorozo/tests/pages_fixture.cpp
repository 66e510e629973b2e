// The pages' fixture: tables and connections in the catalog's store, and
// sides opened through the program's class factory.
#include "rizorozo/tests/pages_fixture.h"

#include <QListWidget>

#include "catalog/tqsyslink.h"
#include "foundation/dilcore/tqdatabase.h"
#include "foundation/dilcore/tqsession.h"
#include "foundation/dilcore/tqtable.h"
#include "foundation/dilmaker/tqclassfactory.h"
#include "platform/ui/dialog.h"
#include "rizorozo/mapping/mappinggrid.h"
#include "rizorozo/repsheet/repsheet.h"

namespace riztest {

// Prepares the ground for the page and dialog tests: a store that holds the catalog and the tables
// src and tgt, two links to it, and the started program. Open builds a session, a database on it
// and a table; Close releases the database before its session. Connect lends two such sides to a
// sheet and records them in opened_, which Disconnect and TearDown empty, while a side taken from
// Open alone is the caller's to close. Dialog handlers are kept by id and can be replaced between
// runs.
void PagesTest::SetUp() {
  RizorozoTest::SetUp();
  ASSERT_TRUE(UseCatalog());
  {
    auto cats = OwnCatalog();
    ASSERT_TRUE(cats);
    ASSERT_TRUE(RunSql(*cats, "CREATE TABLE src (ID INTEGER, Name VARCHAR(40), Note VARCHAR(80), Changed TIMESTAMP, "
                              "Stamp2 TIMESTAMP)"));
    ASSERT_TRUE(RunSql(*cats, "CREATE TABLE tgt (id INTEGER, name VARCHAR(40), Extra VARCHAR(10), Modified TIMESTAMP, "
                              "Touched TIMESTAMP)"));
  }
  AddLink("SrcLink", m_dsn);
  AddLink("TgtLink", m_dsn);
  ASSERT_NE(Start(), nullptr);
}

void PagesTest::TearDown() {
  for (Side& s : opened_) Close(s);
  opened_.clear();
  RizorozoTest::TearDown();
}

void PagesTest::AddTypedLink(const std::string& name, int connectionType) {
  auto cats = OwnCatalog();
  ASSERT_TRUE(cats);
  CTQSysLink link;
  link.LinkName = name;
  link.ConnectionType = connectionType;
  link.ODBCType = TQ_ODBC_DSN;
  link.DataSourceName = m_dsn;
  ASSERT_EQ(link.Insert(cats.get()), 0) << cats->GetNativeErrorText();
  // The program's catalog learns of it too.
  riz::SysCats()->ReadLinks();
}

PagesTest::Side PagesTest::Open(const std::string& table) {
  Side s;
  CTQClassFactory& factory = app().Factory();
  factory.CreateTQSession(TQ_CONN_ODBC, "", "", "", s.session);
  EXPECT_TRUE(s.session);
  // EXPECT does not stop the function, so a failed step returns the side as far as it got; Close
  // skips the parts that are null.
  if (!s.session) return s;
  EXPECT_EQ(s.session->Open(), 0) << s.session->GetNativeErrorText();
  factory.CreateTQDatabase(s.session, TQ_ODBC_DSN, "", m_dsn.c_str(), "", s.database);
  EXPECT_TRUE(s.database);
  if (!s.database) return s;
  EXPECT_EQ(s.database->Open(), 0) << s.session->GetNativeErrorText();
  // Falls back to a new definition both when the lookup fails and when it succeeds without giving
  // a table.
  if (s.database->GetTableDef(table.c_str(), s.table) != 0 || !s.table)
    s.database->CreateTableDef(table.c_str(), table.c_str(), s.table);
  return s;
}

void PagesTest::Close(Side& s) {
  CTQClassFactory& factory = app().Factory();
  if (s.database) {
    s.database->Close();
    factory.ReleaseTQDatabase(s.database);
  }
  if (s.session) {
    s.session->Close();
    factory.ReleaseTQSession(s.session);
  }
  // Clears the caller's pointers, so a second Close on the same side finds nothing to release.
  s = Side();
}

void PagesTest::Connect(riz::CRepPropSheet& sheet, const std::string& source, const std::string& target) {
  Side src = Open(source), tgt = Open(target);
  sheet.m_pSrcSession = src.session;
  sheet.m_pSrcDatabase = src.database;
  sheet.m_pSrcTable = src.table;
  sheet.m_pTgtSession = tgt.session;
  sheet.m_pTgtDatabase = tgt.database;
  sheet.m_pTgtTable = tgt.table;
  opened_.push_back(src);
  opened_.push_back(tgt);
}

void PagesTest::Disconnect(riz::CRepPropSheet& sheet) {
  // The sheet lets go of its pointers before the objects behind them are released. The loop then
  // closes whatever opened_ holds, not just this sheet's two sides.
  sheet.m_pSrcSession = sheet.m_pTgtSession = nullptr;
  sheet.m_pSrcDatabase = sheet.m_pTgtDatabase = nullptr;
  sheet.m_pSrcTable = sheet.m_pTgtTable = nullptr;
  for (Side& s : opened_) Close(s);
  opened_.clear();
}

void PagesTest::Handle(int dialogId, std::function<void(QDialog&)> handler) {
  // The scripted service is given one lambda per dialog id. Later calls only swap the map entry,
  // which the lambda looks up when the dialog runs, so the newest handler takes effect.
  const bool known = handlers_.count(dialogId) != 0;
  handlers_[dialogId] = std::move(handler);
  if (known) return;
  ui().OnDialog(std::to_string(dialogId), [this, dialogId](QDialog& d) {
    if (handlers_[dialogId]) handlers_[dialogId](d);
  });
}

void Press(QDialog& d, int id) { static_cast<tqui::Dialog&>(d).OnCommand(id); }

// Needs the whole text, trailing blanks included, and returns false if the list or the entry is
// missing.
bool SelectInList(QDialog& d, int listId, const std::string& text) {
  auto* list = Item<QListWidget>(d, listId);
  if (!list) return false;
  auto found = list->findItems(QString::fromStdString(text), Qt::MatchExactly);
  if (found.isEmpty()) return false;
  list->setCurrentItem(found.first());
  return true;
}

std::vector<std::string> Column(riz::CMappingGrid& grid, int col) {
  std::vector<std::string> out;
  for (SheetRow r = 0; r < grid.GetRowCount(); ++r) out.push_back(grid.CellText(col, r));
  return out;
}

}  // namespace riztest
