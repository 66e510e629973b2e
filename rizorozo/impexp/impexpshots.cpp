// Pictures of the import/export wizard and property sheet, page by page,
// over two SQLite data sources made for them.
#include "rizorozo/impexp/impexpshots.h"

#include <sql.h>
#include <sqlext.h>

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <cstdlib>
#include <iterator>
#include <fstream>
#include <string>

#include "catalog/tqsysfield.h"
#include "catalog/tqsysreplica.h"
#include "foundation/ctqutils/tqcollection.h"
#include "platform/ui/scripteduiservices.h"
#include "rizorozo/addressbook.h"
#include "rizorozo/app.h"
#include "rizorozo/editors.h"
#include "rizorozo/impexp/impexpids.h"
#include "rizorozo/impexp/impexppages.h"
#include "rizorozo/impexp/impexpsheet.h"
#include "rizorozo/rizorozoview.h"

namespace riz {

namespace {

// Runs statements on a data source; false when one fails.
bool Exec(const std::string& dsn, std::initializer_list<const char*> statements) {
  // Both handles start as null so that the cleanup frees only what was allocated, wherever the
  // chain of calls below stops.
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  bool ok = false;
  if (SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env) == SQL_SUCCESS &&
      SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0) == SQL_SUCCESS &&
      SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc) == SQL_SUCCESS) {
    std::string in = "DSN=" + dsn + ";";
    // No prompting: a data source that cannot connect fails here instead of opening a driver
    // dialog.
    SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(in.data()), SQL_NTS, nullptr, 0,
                                    nullptr, SQL_DRIVER_NOPROMPT);
    if (SQL_SUCCEEDED(rc)) {
      ok = true;
      for (const char* sql : statements) {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
        // Once a statement fails, ok short-circuits the rest: they are not executed, though each
        // still gets its handle allocated and freed.
        ok = ok && SQL_SUCCEEDED(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS));
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
      }
      SQLDisconnect(dbc);
    }
  }
  // ODBC wants the connection freed before its environment.
  if (dbc) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  if (env) SQLFreeHandle(SQL_HANDLE_ENV, env);
  return ok;
}

// Chooses a connection as a user would. Qt emits activated only for a user's choice, not for
// setCurrentIndex, so the signal is emitted by hand to make the page react. The page must already
// have filled its list.
void Pick(tqui::PropertyPage* page, const char* link) {
  auto* list = page->Item<QComboBox>(IDC_IE_CONNECTION);
  list->setCurrentIndex(list->findText(link));
  emit list->activated(list->currentIndex());
}

// Maps each column to one of the same name. The key column is not updated: id gets KeyPos 1 and
// UpdateFlag 0, while customer and amount get 0 and 1.
void MapOrders(CTQCollection* fields) {
  for (const char* column : {"id", "customer", "amount"}) {
    auto* f = new CTQSysField;
    f->FieldName = f->TargetFieldName = column;
    f->KeyPos = std::string(column) == "id" ? 1 : 0;
    f->UpdateFlag = f->KeyPos ? 0 : 1;
    // A nonzero result means the collection did not take the field, so it is deleted here;
    // otherwise it is freed with the collection's members.
    if (fields->AddObject(f->GetKey().c_str(), f) != 0) delete f;
  }
}

}  // namespace

// Can be run repeatedly: a section already in the ini file is not added again and existing tables
// are kept. An empty environment variable counts as unset. With none of the three set, the ini
// file is /tmp/odbc.ini and the databases are /tmp/Sales.db and /tmp/Archive.db.
void MakeImportExportSampleSources() {
  const char* home = std::getenv("TQ_HOME");
  std::string dir = home && *home ? home : "/tmp";
  const char* sys = std::getenv("ODBCSYSINI");
  const char* user = std::getenv("ODBCINI");
  std::string sysDir = sys && *sys ? sys : dir;
  std::string ini = user && *user ? user : sysDir + "/odbc.ini";
  std::ifstream existing(ini);
  // Read once before the loop. A missing file gives an empty text, so both sections are appended
  // and the file is created.
  std::string text((std::istreambuf_iterator<char>(existing)), std::istreambuf_iterator<char>());
  for (const char* dsn : {"Sales", "Archive"}) {
    // The sample may have made the data source already (an empty file).
    if (text.find(std::string("[") + dsn + "]") == std::string::npos)
      std::ofstream(ini, std::ios::app) << "[" << dsn << "]\nDriver=SQLite3\nDatabase=" << dir << "/" << dsn
                                        << ".db\nTimeout=5000\n\n";
    Exec(dsn, {"CREATE TABLE IF NOT EXISTS orders (id integer, customer varchar(40), amount integer)",
               "CREATE TABLE IF NOT EXISTS customers (id integer, name varchar(40))"});
  }
}

// Each handler is registered before its sheet is opened, because DoModal does not return until the
// sheet ends. Handlers are found by caption, so the caption given to OnDialog must equal the one
// in the request; the casts to the sheet class rely on that too.
void GrabImportExportSheets(tqui::ScriptedUiServices& ui, CRizorozoView& view,
                            const std::function<void(QWidget&, const char*)>& save) {
  ui.OnDialog("Import Wizard", [save](QDialog& d) {
    auto& s = static_cast<CImportExportPropSheet&>(d);
    // The source has to be chosen before the target page is reached, since the wizard offers only
    // targets that suit the source's type.
    Pick(s.m_pageSource, "Sales orders");
    save(s, "impexp-wizard-source");
    s.PressButton(tqui::ID_WIZNEXT);
    Pick(s.m_pageTarget, "Archive");
    save(s, "impexp-wizard-target");
    s.PressButton(tqui::ID_WIZNEXT);
    save(s, "impexp-wizard-column-mapping");
    // Fills the sheet's collection directly instead of going through the mapping dialog. It must
    // happen before Next, as the mapping page refuses an empty collection.
    MapOrders(s.m_pFields);
    s.PressButton(tqui::ID_WIZNEXT);
    s.m_pageParams->Item<QLineEdit>(IDC_IE_FILTER)->setText("amount > 100 ");
    // A click, unlike setChecked, also emits the clicked signal, as a user's choice would.
    s.m_pageParams->Item<QRadioButton>(IDC_IE_UPDATE_KEYS)->click();
    save(s, "impexp-wizard-parameters");
    s.PressButton(tqui::ID_WIZNEXT);
    save(s, "impexp-wizard-execution-control");
    s.PressButton(tqui::ID_WIZNEXT);
    save(s, "impexp-wizard-schedule");
    s.PressButton(tqui::ID_WIZNEXT);
    save(s, "impexp-wizard-notifications");
    s.PressButton(tqui::ID_WIZNEXT);
    s.m_pageName->Item<QLineEdit>(IDC_IE_WIZ_NAME)->setText("Nightly order import");
    s.m_pageName->Item<QPlainTextEdit>(IDC_IE_WIZ_COMMENTS)->setPlainText("Copies the day's orders to the archive.");
    // The handler stops at the last page without pressing Finish, so it saves no job; the property
    // sheet below gets a job of its own.
    save(s, "impexp-wizard-name");
  });
  // The empty name asks for a new job, and 1 makes it an import.
  ShowImportExportSheet(&view, {"", "Import Wizard", true, 1});

  // An existing export job between the two data sources.
  if (CTQSysCats* cats = SysCats()) {
    CTQCollection fields{10};
    MapOrders(&fields);
    CTQSysReplica job;
    job.ReplicaName = "Orders export";
    // The same value as kSysCatImportExport in the sheet's code; ImpExpType 2 is an export.
    job.SysCatType = 11;
    job.ImpExpType = 2;
    // LoadJob looks the connections up by these names, which are the connection names picked in
    // the wizard above, not the data source name "Sales".
    job.SrcLinkName = "Sales orders";
    job.SrcRelation = "orders";
    job.ReplicaLinkName = "Archive";
    job.ReplicaTableName = "orders";
    job.ImportOptions = 3;
    job.SearchCondition = "amount > 100";
    job.LastRefreshDate = "2026-12-17 22:00:00";
    job.TQComments = "Exports the large orders to the archive every night.";
    job.Insert(cats, nullptr, nullptr, &fields, nullptr, nullptr);
    // The local collection does not outlive this block, so its fields are freed once Insert has
    // used them.
    fields.DeleteMembers();
  }
  const std::string caption = "Import/Export Properties for - Orders export";
  ui.OnDialog(caption, [save](QDialog& d) {
    auto& s = static_cast<CImportExportPropSheet&>(d);
    // In the order the constructor adds the pages without the wizard: General first, no Name page,
    // eight in all. The loop's second bound keeps the index inside this array.
    const char* names[] = {"impexp-general",           "impexp-source",   "impexp-target",
                           "impexp-column-mapping",    "impexp-parameters", "impexp-execution-control",
                           "impexp-schedule",          "impexp-notifications"};
    for (int i = 0; i < s.GetPageCount() && i < 8; ++i) {
      s.ClickTab(i);
      save(s, names[i]);
    }
  });
  // No direction is given: for a named job the sheet starts with 0 and LoadJob takes the direction
  // from the row.
  ShowImportExportSheet(&view, {"Orders export", caption});

  // The address book of the Send Mail and Notifications pages.
  CAddressBookDlg book("Address Book", {"Ann Lee", "Bob Roe", "Sales Team", "Support Desk", "Carl Poe"}, &view);
  // Shown without a modal loop, so the code below can drive it directly and needs no dialog
  // handler.
  book.show();
  auto* entries = book.findChild<QListWidget*>(QString::number(IDC_BOOK_ENTRIES));
  for (const char* name : {"Ann Lee", "Sales Team"}) {
    // Clearing first makes each AddSelected add one name; otherwise the earlier entry could still
    // be selected and be added again.
    entries->clearSelection();
    entries->findItems(name, Qt::MatchExactly).value(0)->setSelected(true);
    book.AddSelected();
  }
  save(book, "address-book");
  book.hide();
}

}  // namespace riz
