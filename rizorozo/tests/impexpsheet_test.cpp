// The import/export sheet over a real catalog on SQLite: the target offer
// per source type, the wizard from Source to Finish (the borrowed pages
// writing into the same record, Finish inserting once under the name
// rules), loading and saving an existing job, OK's order and stopping rule,
// a failed write that keeps the sheet open, a job gone since the tree
// showed it, and a side whose connection cannot be opened.
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <functional>

#include "catalog/tqsysfield.h"
#include "catalog/tqsyslink.h"
#include "catalog/tqsysreplica.h"
#include "foundation/ctqutils/tqcollection.h"
#include "foundation/dilcore/tqtable.h"
#include "platform/ui/dialog.h"
#include "platform/ui/stringtable.h"
#include "rizorozo/editors.h"
#include "rizorozo/impexp/impexpids.h"
#include "rizorozo/impexp/impexppages.h"
#include "rizorozo/impexp/impexpsheet.h"
#include "grid/sheetcell.h"
#include "rizorozo/mapping/columnmappingdlg.h"
#include "rizorozo/mapping/mappingids.h"
#include "rizorozo/repsheet/repexeccontrol.h"
#include "rizorozo/repsheet/repschedule.h"
#include "rizorozo/repsheet/repstrings.h"
#include "rizorozo/rizorozoids.h"
#include "rizorozo/rizorozoview.h"
#include "rizorozo/tests/rizorozo_fixture.h"
#include "testsupport/tq_raw_odbc.h"
#include "testsupport/tq_test_env.h"

namespace riztest {
namespace {

using namespace riz;
using tqui::LoadString;
using Drive = std::function<void(CImportExportPropSheet&)>;

// Runs the import/export sheet on real SQLite databases, with a driver function acting as the user
// while the sheet is modal. StoreJob and AddTypedLink prepare the catalog through sessions of
// their own, RunSheet hooks the driver to the sheet's caption and opens it, and ReadBack and
// JobRows read the outcome from the database, not from the sheet's memory. Links and jobs are
// stored before Start so that the program loads them with its catalog. Recorded messages are
// cleared right before an action whose messages are compared, as they otherwise pile up.
template <class T>
T* Ctl(tqui::PropertyPage* page, int id) {
  return page->Item<T>(id);
}
// A driver marks a table read-only; the tests set the mark themselves.
struct TableAccess : CTQTable {
  // Naming SetReadOnly through the derived struct meets the access rule for a protected member.
  // The pointer it yields applies to a plain CTQTable, so t need not be a TableAccess and is never
  // cast to one.
  static void Mark(CTQTable* t, bool readOnly) {
    void (CTQTable::*set)(bool) = &TableAccess::SetReadOnly;
    (t->*set)(readOnly);
  }
};
void MarkReadOnly(CTQTable* t, bool readOnly) { TableAccess::Mark(t, readOnly); }

// Comparing template ids lets a test name the expected page by its resource constant, without a
// pointer to it.
int Active(const CImportExportPropSheet& s) { return s.GetActivePage()->TemplateId(); }

// Gives each test a catalog and two SQLite databases with the same empty customers table, reached
// through the links Shop and Vault. Start is left to the tests, because most must first store the
// jobs and links the program is to load.
class ImportExportSheetTest : public RizorozoTest {
 protected:
  void SetUp() override {
    RizorozoTest::SetUp();
    ASSERT_TRUE(UseCatalog());
    // Data sources of their own per test: the driver manager keeps what it
    // read of a name for the life of the process.
    static int counter = 0;
    // The counter lives as long as the process: the first test gets IeShop1 and IeVault1, the next
    // IeShop2 and IeVault2.
    ++counter;
    shop_ = "IeShop" + std::to_string(counter);
    vault_ = "IeVault" + std::to_string(counter);
    tqtest::AddSqliteDataSource(shop_);
    tqtest::AddSqliteDataSource(vault_);
    {
      // The inner block closes both raw connections before the links to these databases are added
      // and used.
      tqtest::RawOdbc shop(shop_), vault(vault_);
      ASSERT_TRUE(shop.Exec("CREATE TABLE customers (id integer, name varchar(40))"));
      ASSERT_TRUE(vault.Exec("CREATE TABLE customers (id integer, name varchar(40))"));
    }
    AddLink("Shop", shop_);
    AddLink("Vault", vault_);
  }

  // The link names a data source this fixture does not set up, so it is good for lists and type
  // checks but not for opening. A failed ASSERT here leaves only this helper; the calling test
  // goes on with the failure recorded.
  void AddTypedLink(const std::string& name, long type) {
    auto cats = OwnCatalog();
    ASSERT_TRUE(cats);
    CTQSysLink link;
    link.LinkName = name;
    link.ConnectionType = type;
    link.DataSourceName = "Nowhere";
    ASSERT_EQ(link.Insert(cats.get()), 0) << cats->GetNativeErrorText();
  }

  // An export job with two mapped columns (or none), stored by a catalog
  // session of the test's own.
  void StoreJob(const std::string& name, const std::string& src = "Shop", bool mapped = true) {
    auto cats = OwnCatalog();
    ASSERT_TRUE(cats);
    CTQCollection fields{10};
    if (mapped)
      for (const char* column : {"id", "name"}) {
        auto* f = new CTQSysField;
        f->FieldName = f->TargetFieldName = column;
        // id becomes the first key column and name gets 0, which means it is no key.
        f->KeyPos = std::string(column) == "id" ? 1 : 0;
        fields.AddObject(f->GetKey().c_str(), f);
      }
    CTQSysReplica job;
    job.ReplicaName = name;
    job.SysCatType = TQ_SYSCAT_IMPORT_EXPORT;
    job.SrcLinkName = src;
    job.SrcRelation = "customers";
    job.ReplicaLinkName = "Vault";
    job.ReplicaTableName = "customers";
    // The values are chosen to be recognised later: 2 is an export, option 2 shows as Insert Only
    // and match option 1 as Match All. MaxErrors is 7 because the Execution Control page's default
    // is 50, so a value replaced by the default would be noticed.
    job.ImpExpType = 2;
    job.ImportOptions = 2;
    job.MultKeyMatchOption = 1;
    job.SearchCondition = "id > 1";
    job.LastRefreshDate = "2026-11-30 08:15:00";
    job.TQComments = "stored by the test";
    job.MaxErrors = 7;
    ASSERT_EQ(job.Insert(cats.get(), nullptr, nullptr, &fields, nullptr, nullptr), 0) << cats->GetNativeErrorText();
    // Comes after Insert, which takes the mapping rows from these objects.
    fields.DeleteMembers();
  }

  // The job as the catalog holds it now, with its mapping count.
  CTQSysReplica ReadBack(const std::string& name, long* mappings = nullptr) {
    // A new session that reads the jobs again makes the result independent of what the sheet or
    // the program holds. Without a session or a job the caller gets a default record, and a
    // missing job is also reported as a failure.
    auto cats = OwnCatalog();
    CTQSysReplica out;
    if (!cats) return out;
    cats->ReadReplications();
    CTQSysReplica* job = cats->m_replications->Find<CTQSysReplica>(name.c_str());
    if (!job) {
      ADD_FAILURE() << "no job " << name;
      return out;
    }
    // job points into the collection of cats, which ends with this function, so the caller gets a
    // copy.
    out = *job;
    if (mappings) {
      // The job's dependencies are read first, then its fields are gathered and counted; a job
      // from StoreJob gives 2, for id and name.
      job->ReadDependencies(cats.get());
      CTQCollection fields{10};
      job->GetSysFieldCollection(cats.get(), &fields);
      *mappings = static_cast<long>(fields.GetCount());
      fields.DeleteMembers();
    }
    return out;
  }

  // Counts in the table itself, so a job inserted twice would show as 2. The -1 marks a query that
  // returned nothing and stays distinct from 0, no such job.
  int JobRows(const std::string& name) {
    auto rows = tqtest::RawOdbc(m_dsn).Rows("SELECT count(*) FROM SysReplication WHERE ReplicaName = '" + name + "'");
    return rows.empty() ? -1 : std::stoi(rows[0][0]);
  }

  // The caption is the key under which the handler is found, so it must be the title the sheet
  // will carry. The call returns after the sheet has closed, when the driver has already run; if
  // no sheet opens, the driver does not run at all.
  riz::SheetResult RunSheet(const SheetRequest& request, Drive drive) {
    ui().OnDialog(request.caption, [drive](QDialog& d) { drive(static_cast<CImportExportPropSheet&>(d)); });
    return OpenImportExportSheet(nullptr, request);
  }
  // Only name and caption are given, so the request is no wizard and names no direction; that has
  // to come from the stored job.
  riz::SheetResult RunExisting(const std::string& name, Drive drive) {
    return RunSheet({name, "Import/Export Properties for - " + name}, std::move(drive));
  }

  static void Pick(tqui::PropertyPage* page, const std::string& link) {
    QComboBox* list = Ctl<QComboBox>(page, IDC_IE_CONNECTION);
    list->setCurrentIndex(list->findText(QString::fromStdString(link)));
    // Qt sends activated for a user's choice but not for setCurrentIndex, so it is sent by hand to
    // make the page react as it would to a click.
    emit list->activated(list->currentIndex());
  }
  static void SetTable(tqui::PropertyPage* page, const std::string& table) {
    Ctl<QComboBox>(page, IDC_IE_TABLE)->setEditText(QString::fromStdString(table));
  }
  // Keeps the order of the list, so the comparisons also check the sorting.
  static std::vector<std::string> Listed(tqui::PropertyPage* page) {
    std::vector<std::string> out;
    QComboBox* list = Ctl<QComboBox>(page, IDC_IE_CONNECTION);
    for (int i = 0; i < list->count(); ++i) out.push_back(list->itemText(i).toStdString());
    return out;
  }
  // The mapping dialog, when it opens, maps id (as the key) and name.
  void MapOnDefine() {
    // This only registers the handler. It must be called before OnDefineMapping opens the dialog,
    // or nobody fills in the mapping.
    ui().OnDialog(std::to_string(IDD_COLUMN_MAPPING), [](QDialog& d) {
      auto& dialog = static_cast<CColumnMappingDlg&>(d);
      EXPECT_EQ(dialog.Purpose(), kMapJobColumns);
      dialog.AddMapping("id", "id", "", "", true);
      dialog.AddMapping("name", "name", "", "", true);
      CMappingGrid* grid = dialog.MappingGrid();
      for (SheetRow row = 0; row < grid->GetRowCount(); ++row)
        if (grid->CellText(1, row) == "id") {
          // The row is found by the field name in column 1, so the order of the rows does not
          // matter; the number 1 in column 0 makes id the first key.
          CSheetCell key;
          key.SetNumber(1);
          grid->SetCell(0, row, &key);
        }
      static_cast<tqui::Dialog&>(d).OnCommand(tqui::IDOK);
    });
  }

  std::string shop_, vault_;
};

TEST(ImportExportOffer, TargetTypesFollowTheSourceType) {
  // source type, then whether ODBC, Exchange, GroupWise, Notes, SAP targets are offered
  const struct {
    long source;
    bool offered[5];
  } cases[] = {{TQ_CONN_ODBC, {true, true, false, false, true}},
               {TQ_CONN_EXCHANGE, {true, true, false, true, false}},
               {TQ_CONN_NOTES, {false, true, false, false, true}},
               {TQ_CONN_SAP, {true, false, false, true, false}},
               {TQ_CONN_GROUPWISE, {false, false, false, false, false}},
               {0, {false, false, false, false, false}}};
  // The types are numbered 1 to 5 in the order of the columns, so t is looked up at t - 1: for
  // Notes as source and t = 5, SAP, offered[4] is true. Type 0 stands for no source chosen and
  // supports no target.
  for (const auto& c : cases)
    for (long t = 1; t <= 5; ++t) EXPECT_EQ(IsSupportedPair(c.source, t), c.offered[t - 1]) << c.source << "->" << t;
}

TEST_F(ImportExportSheetTest, TheWizardOffersTargetsForItsSourceTheSheetEveryConnection) {
  AddTypedLink("Mail", TQ_CONN_EXCHANGE);
  AddTypedLink("Group", TQ_CONN_GROUPWISE);
  AddTypedLink("Notes", TQ_CONN_NOTES);
  AddTypedLink("Erp", TQ_CONN_SAP);
  StoreJob("Existing");
  ASSERT_NE(Start(), nullptr);
  // Shop and Vault are ODBC links, so these lists follow from the pairs tested above. Notes, for
  // example, supports Exchange and SAP, which leaves Mail and Erp.
  const struct {
    const char* source;
    std::vector<std::string> offered;
  } cases[] = {{"Mail", {"Mail", "Notes", "Shop", "Vault"}},
               {"Notes", {"Erp", "Mail"}},
               {"Erp", {"Notes", "Shop", "Vault"}},
               {"Shop", {"Erp", "Mail", "Shop", "Vault"}}};
  for (const auto& c : cases) {
    RunSheet({"", "Import Wizard", true, 1}, [&](CImportExportPropSheet& s) {
      // Five of the six links are listed: the GroupWise link Group is not offered as a source.
      EXPECT_EQ(Listed(s.m_pageSource), (std::vector<std::string>{"Erp", "Mail", "Notes", "Shop", "Vault"}));
      s.m_pJob->SrcLinkName = c.source;  // as the Source page stores it
      // The page is set directly and not reached with Next, because the typed links have no data
      // source that the Source page could open.
      s.SetActivePage(s.m_pageTarget);
      EXPECT_EQ(Listed(s.m_pageTarget), c.offered) << c.source;
    });
  }
  // An existing job lists every connection but GroupWise, whatever its source.
  ui().ClearCalls();
  RunSheet({"Existing", "Import/Export Properties for - Existing"}, [&](CImportExportPropSheet& s) {
    // In the wizard this source would cut the targets down to Erp and Mail; the full list below
    // shows that the sheet does not filter.
    s.m_pJob->SrcLinkName = "Notes";
    s.SetActivePage(s.m_pageTarget);
    EXPECT_EQ(Listed(s.m_pageTarget), (std::vector<std::string>{"Erp", "Mail", "Notes", "Shop", "Vault"}));
    EXPECT_EQ(Ctl<QComboBox>(s.m_pageTarget, IDC_IE_CONNECTION)->currentText(), "Vault");
  });
}

TEST_F(ImportExportSheetTest, WizardChecksEachPageAndFinishInsertsTheJobOnce) {
  // Stored so that the Name page has an existing name to refuse at the end.
  StoreJob("Taken");
  ASSERT_NE(Start(), nullptr);
  MapOnDefine();
  riz::SheetResult r = RunSheet({"", "Import Wizard", true, 1}, [&](CImportExportPropSheet& s) {
    // Clearing before each press leaves in Messages only what that press caused.
    auto next = [&] {
      ui().ClearCalls();
      s.PressButton(tqui::ID_WIZNEXT);
    };
    ASSERT_EQ(Active(s), IDD_IMPEXP_SOURCE);
    EXPECT_EQ(s.WizardButtons(), tqui::PSWIZB_NEXT);
    next();
    EXPECT_EQ(ui().Messages(), std::vector<std::string>{LoadString(IDS_REP_NO_CONNECTION)});
    Pick(s.m_pageSource, "Shop");
    // Picking the connection has already filled in its table, so the field must be emptied to
    // reach the check for a missing one.
    EXPECT_EQ(Ctl<QComboBox>(s.m_pageSource, IDC_IE_TABLE)->currentText(), "customers");
    SetTable(s.m_pageSource, "");
    next();
    EXPECT_EQ(ui().Messages(), std::vector<std::string>{LoadString(IDS_REP_NO_TABLE)});
    SetTable(s.m_pageSource, "customers");
    next();
    ASSERT_EQ(Active(s), IDD_IMPEXP_TARGET);
    EXPECT_EQ(Ctl<QLabel>(s.m_pageTarget, IDC_IE_CONN_HINT)->text().toStdString(),
              LoadString(IDS_IE_IMPORT_TGT_CONN_HINT));
    // Back without a target connection is refused.
    ui().ClearCalls();
    s.PressButton(tqui::ID_WIZBACK);
    EXPECT_EQ(ui().Messages(), std::vector<std::string>{LoadString(IDS_REP_NO_CONNECTION)});
    EXPECT_EQ(Active(s), IDD_IMPEXP_TARGET);
    Pick(s.m_pageTarget, "Vault");
    // A table the target does not list yet is accepted under its new name.
    SetTable(s.m_pageTarget, "customers_copy");
    next();
    ASSERT_EQ(Active(s), IDD_IMPEXP_MAPPING);
    EXPECT_EQ(s.m_pJob->ReplicaTableName, "customers_copy");
    // Back on the Target page the typed name is still there; the mapping
    // needs a table with columns, so the job goes to the listed one.
    s.PressButton(tqui::ID_WIZBACK);
    ASSERT_EQ(Active(s), IDD_IMPEXP_TARGET);
    EXPECT_EQ(Ctl<QComboBox>(s.m_pageTarget, IDC_IE_TABLE)->currentText(), "customers_copy");
    SetTable(s.m_pageTarget, "customers");
    next();
    ASSERT_EQ(Active(s), IDD_IMPEXP_MAPPING);
    next();
    EXPECT_EQ(ui().Messages(), std::vector<std::string>{LoadString(IDS_REP_NO_MAPPING)});
    // Opens the mapping dialog that the handler from MapOnDefine fills in; before this, Next was
    // refused because the job had no columns.
    s.m_pageMapping->OnDefineMapping();
    EXPECT_EQ(s.m_pFields->GetCount(), 2u);
    next();
    ASSERT_EQ(Active(s), IDD_IMPEXP_PARAMS);
    auto* group = Ctl<QGroupBox>(s.m_pageParams, IDC_IE_MATCH_GROUP);
    EXPECT_TRUE(Ctl<QRadioButton>(s.m_pageParams, IDC_IE_DELETE_INSERT)->isChecked());
    EXPECT_TRUE(group->isHidden());
    // click() sends the same signals as the user's mouse, while setChecked would not send clicked.
    // The match group is shown for updating by key and hidden for the default, delete and insert.
    Ctl<QRadioButton>(s.m_pageParams, IDC_IE_UPDATE_KEYS)->click();
    EXPECT_FALSE(group->isHidden());
    EXPECT_TRUE(Ctl<QRadioButton>(s.m_pageParams, IDC_IE_MATCH_FIRST)->isChecked());
    Ctl<QLineEdit>(s.m_pageParams, IDC_IE_FILTER)->setText("id > 0");
    next();
    // The borrowed pages follow in their places and edit this sheet's record.
    EXPECT_EQ(Active(s), s.m_pageExecControl->TemplateId());
    next();
    EXPECT_EQ(s.GetActivePage(), static_cast<tqui::PropertyPage*>(s.m_pageSchedule));
    // It takes two presses to get from Schedule to the Name page, as another page lies between
    // them.
    next();
    next();
    ASSERT_EQ(Active(s), IDD_IMPEXP_NAME);
    EXPECT_EQ(s.WizardButtons(), tqui::PSWIZB_BACK | tqui::PSWIZB_FINISH);
    auto* name = Ctl<QLineEdit>(s.m_pageName, IDC_IE_WIZ_NAME);
    // The hyphen and the full stop are refused, while the space and underscore of "Nightly copy_2"
    // pass further down. "Taken" is well formed and fails only because a job of that name exists.
    const struct {
      const char* name;
      int message;
    } refused[] = {{"", IDS_NO_NAME}, {"Nightly-copy", IDS_REP_BAD_NAME}, {"copy.1", IDS_REP_BAD_NAME},
                   {"Taken", IDS_IMPORT_EXPORT_EXISTS}};
    for (const auto& c : refused) {
      name->setText(c.name);
      ui().ClearCalls();
      s.PressButton(tqui::ID_WIZFINISH);
      EXPECT_TRUE(s.isVisible()) << c.name;
      EXPECT_EQ(ui().Messages(), std::vector<std::string>{LoadString(c.message)}) << c.name;
    }
    name->setText("Nightly copy_2");
    Ctl<QPlainTextEdit>(s.m_pageName, IDC_IE_WIZ_COMMENTS)->setPlainText("made in the wizard");
    ui().ClearCalls();
    s.PressButton(tqui::ID_WIZFINISH);
    EXPECT_TRUE(ui().Messages().empty());
  });
  EXPECT_EQ(r.result, tqui::ID_WIZFINISH);
  EXPECT_EQ(r.savedName, "Nightly copy_2");
  EXPECT_EQ(JobRows("Nightly copy_2"), 1);
  long mappings = 0;
  CTQSysReplica job = ReadBack("Nightly copy_2", &mappings);
  EXPECT_EQ(job.SysCatType, TQ_SYSCAT_IMPORT_EXPORT);
  EXPECT_EQ(job.ImpExpType, 1);
  EXPECT_EQ(job.SrcLinkName, "Shop");
  EXPECT_EQ(job.SrcRelation, "customers");
  EXPECT_EQ(job.ReplicaLinkName, "Vault");
  EXPECT_EQ(job.ReplicaTableName, "customers");
  // 3 is the update by key clicked above, and 0 is Match First, which was already selected when
  // the group appeared.
  EXPECT_EQ(job.ImportOptions, 3);
  EXPECT_EQ(job.MultKeyMatchOption, 0);
  EXPECT_EQ(job.SearchCondition, "id > 0");
  EXPECT_EQ(job.TQComments, "made in the wizard");
  EXPECT_EQ(job.MaxErrors, 50);  // the Execution Control page's default, stored into this sheet's record
  EXPECT_EQ(mappings, 2);
  // The program's own collection holds the job once, under its name.
  EXPECT_NE(FindJob("Nightly copy_2"), nullptr);
}

TEST_F(ImportExportSheetTest, AnExistingJobLoadsIntoEveryPageAndOkStoresItBack) {
  StoreJob("Export customers");
  ASSERT_NE(Start(), nullptr);
  riz::SheetResult r = RunExisting("Export customers", [&](CImportExportPropSheet& s) {
    // The request gave no direction, so this 2 was read from the job's ImpExpType.
    EXPECT_EQ(s.m_nDirection, 2);
    ASSERT_NE(s.m_pSrcTable, nullptr);
    ASSERT_NE(s.m_pTgtTable, nullptr);
    EXPECT_EQ(s.m_pFields->GetCount(), 2u);
    ASSERT_EQ(Active(s), IDD_IMPEXP_GENERAL);
    EXPECT_TRUE(Ctl<QLineEdit>(s.m_pageGeneral, IDC_IE_NAME)->isReadOnly());
    EXPECT_EQ(Ctl<QLineEdit>(s.m_pageGeneral, IDC_IE_NAME)->text(), "Export customers");
    EXPECT_EQ(Ctl<QLabel>(s.m_pageGeneral, IDC_IE_LAST_RUN)->text(), "2026-11-30 08:15:00");
    Ctl<QPlainTextEdit>(s.m_pageGeneral, IDC_IE_COMMENTS)->setPlainText("edited");
    ASSERT_TRUE(s.ClickTab(s.GetPageIndex(s.m_pageSource)));
    EXPECT_EQ(Ctl<QComboBox>(s.m_pageSource, IDC_IE_CONNECTION)->currentText(), "Shop");
    EXPECT_EQ(Ctl<QComboBox>(s.m_pageSource, IDC_IE_TABLE)->currentText(), "customers");
    ASSERT_TRUE(s.ClickTab(s.GetPageIndex(s.m_pageParams)));
    EXPECT_EQ(Ctl<QLineEdit>(s.m_pageParams, IDC_IE_FILTER)->text(), "id > 1");
    EXPECT_TRUE(Ctl<QRadioButton>(s.m_pageParams, IDC_IE_INSERT_ONLY)->isChecked());
    EXPECT_TRUE(Ctl<QRadioButton>(s.m_pageParams, IDC_IE_MATCH_ALL)->isChecked());
    // Insert Only hides the match group, yet Match All stays checked inside it, and the stored
    // option must still be 1 after OK.
    EXPECT_TRUE(Ctl<QGroupBox>(s.m_pageParams, IDC_IE_MATCH_GROUP)->isHidden());
    // Visiting this page puts its values among those OK stores, so the 7 checked below must have
    // been loaded from the job and not replaced by the default of 50.
    ASSERT_TRUE(s.ClickTab(s.GetPageIndex(s.m_pageExecControl)));
    ui().ClearCalls();
    s.PressButton(tqui::IDOK);
    EXPECT_TRUE(ui().Messages().empty());
  });
  EXPECT_EQ(r.result, tqui::IDOK);
  EXPECT_TRUE(r.savedName.empty());  // the tree adds no item for an edit
  long mappings = 0;
  CTQSysReplica job = ReadBack("Export customers", &mappings);
  EXPECT_EQ(job.TQComments, "edited");
  EXPECT_EQ(job.SysCatType, TQ_SYSCAT_IMPORT_EXPORT);
  EXPECT_EQ(job.ImpExpType, 2);
  EXPECT_EQ(job.ImportOptions, 2);
  EXPECT_EQ(job.MultKeyMatchOption, 1);  // kept whatever the option
  EXPECT_EQ(job.MaxErrors, 7);
  EXPECT_EQ(mappings, 2);
  EXPECT_EQ(JobRows("Export customers"), 1);
}

TEST_F(ImportExportSheetTest, OkStopsAtTheFirstPageOrCheckThatRefuses) {
  // The three jobs each lack something else: the first has no mapping rows, the second names a
  // link that is not in the catalog, and the third has a link whose data source cannot be opened.
  StoreJob("No mapping", "Shop", false);
  StoreJob("Lost source", "Gone");
  AddLink("Broken", "NoSuchDataSource");
  StoreJob("Broken source", "Broken");
  ASSERT_NE(Start(), nullptr);
  // The Column Mapping tab was never opened: an empty mapping is refused all the same.
  RunExisting("No mapping", [&](CImportExportPropSheet& s) {
    ui().ClearCalls();
    s.PressButton(tqui::IDOK);
    EXPECT_EQ(ui().Messages(), std::vector<std::string>{LoadString(IDS_REP_NO_MAPPING)});
    // OK brings up the page that refused, even though the user never opened it.
    EXPECT_EQ(Active(s), IDD_IMPEXP_MAPPING);
    EXPECT_TRUE(s.isVisible());
  });
  // A source connection missing from the catalog: told at load, and OK finds no source table.
  ui().ClearCalls();
  RunExisting("Lost source", [&](CImportExportPropSheet& s) {
    EXPECT_EQ(ui().Messages(), std::vector<std::string>{"Connection object does not exist - Gone"});
    EXPECT_EQ(s.m_pSrcDatabase, nullptr);
    // The failed source does not keep the target side from being opened.
    EXPECT_NE(s.m_pTgtTable, nullptr);
    ui().ClearCalls();
    s.PressButton(tqui::IDOK);
    EXPECT_EQ(ui().Messages(), std::vector<std::string>{LoadString(IDS_REP_NO_SOURCE)});
    EXPECT_TRUE(s.isVisible());
  });
  // A source that does not open leaves no database: the Source page and OK
  // pass it by without touching it, and OK says there is no source.
  ui().ClearCalls();
  riz::SheetResult r = RunExisting("Broken source", [&](CImportExportPropSheet& s) {
    EXPECT_EQ(ui().Messages().size(), 1u);  // the driver's own text
    EXPECT_EQ(s.m_pSrcDatabase, nullptr);
    ASSERT_TRUE(s.ClickTab(s.GetPageIndex(s.m_pageSource)));
    EXPECT_EQ(Ctl<QComboBox>(s.m_pageSource, IDC_IE_TABLE)->count(), 0);
    ASSERT_TRUE(s.ClickTab(s.GetPageIndex(s.m_pageTarget)));
    // Leaving the Source page without a database must not lose the connection name in the record.
    EXPECT_EQ(s.m_pJob->SrcLinkName, "Broken");
    ui().ClearCalls();
    s.PressButton(tqui::IDOK);
    EXPECT_EQ(ui().Messages(), std::vector<std::string>{LoadString(IDS_REP_NO_SOURCE)});
    // The user picks a source that opens, and OK goes through.
    ASSERT_TRUE(s.ClickTab(s.GetPageIndex(s.m_pageSource)));
    // Replaces the side that failed to open, so the same sheet can be saved without being closed
    // first.
    Pick(s.m_pageSource, "Shop");
    SetTable(s.m_pageSource, "customers");
    ui().ClearCalls();
    s.PressButton(tqui::IDOK);
    EXPECT_TRUE(ui().Messages().empty());
  });
  EXPECT_EQ(r.result, tqui::IDOK);
  EXPECT_EQ(ReadBack("Broken source").SrcLinkName, "Shop");
}

TEST_F(ImportExportSheetTest, TargetPageRefusesAReadOnlyTableAndAConnectionNotInTheCatalog) {
  StoreJob("Export customers");
  ASSERT_NE(Start(), nullptr);
  RunExisting("Export customers", [&](CImportExportPropSheet& s) {
    ASSERT_TRUE(s.ClickTab(s.GetPageIndex(s.m_pageTarget)));
    auto* target = s.m_pageTarget;
    MarkReadOnly(s.m_pTgtTable, true);
    ui().ClearCalls();
    EXPECT_FALSE(target->SaveTarget());
    EXPECT_EQ(ui().Messages(), std::vector<std::string>{LoadString(IDS_REP_TARGET_READ_ONLY)});
    // Taken back so that the next refusal can only come from the connection.
    MarkReadOnly(s.m_pTgtTable, false);
    // A connection deleted by another program while the sheet is open.
    QComboBox* list = Ctl<QComboBox>(target, IDC_IE_CONNECTION);
    list->addItem("Vanished");
    // No activated signal is sent here, so the page has not reacted to the name before SaveTarget
    // looks it up.
    list->setCurrentIndex(list->findText("Vanished"));
    ui().ClearCalls();
    EXPECT_FALSE(target->SaveTarget());
    EXPECT_EQ(ui().Messages(), std::vector<std::string>{"Target Connection object does not exist - Vanished"});
    // A refusal must leave the page usable: with the valid connection back, the same call
    // succeeds.
    list->setCurrentIndex(list->findText("Vault"));
    ui().ClearCalls();
    EXPECT_TRUE(target->SaveTarget());
    EXPECT_TRUE(ui().Messages().empty());
  });
}

TEST_F(ImportExportSheetTest, AFailedWriteKeepsTheSheetOpenWithTheEdits) {
  StoreJob("Export customers");
  ASSERT_NE(Start(), nullptr);
  BlockWrites("SysReplication", "UPDATE");
  // A second session, opened beforehand, lets the driver lift the block while the sheet is still
  // open.
  auto cats = OwnCatalog();
  ASSERT_TRUE(cats);
  riz::SheetResult r = RunExisting("Export customers", [&](CImportExportPropSheet& s) {
    Ctl<QPlainTextEdit>(s.m_pageGeneral, IDC_IE_COMMENTS)->setPlainText("kept after a failure");
    ui().ClearCalls();
    s.PressButton(tqui::IDOK);
    // Only the number of boxes and the caption are compared, as the text is the database's own.
    ASSERT_EQ(ui().CallsOf(tqui::Interaction::MessageBox).size(), 1u);
    EXPECT_EQ(ui().CallsOf(tqui::Interaction::MessageBox)[0].caption, "Rizorozo");
    EXPECT_TRUE(s.isVisible());
    EXPECT_EQ(Ctl<QPlainTextEdit>(s.m_pageGeneral, IDC_IE_COMMENTS)->toPlainText(), "kept after a failure");
    // Once the store takes writes again, the same OK saves the edits.
    ASSERT_TRUE(RunSql(*cats, "DROP TRIGGER tq_block_UPDATE"));
    ui().ClearCalls();
    s.PressButton(tqui::IDOK);
    EXPECT_TRUE(ui().Messages().empty());
  });
  EXPECT_EQ(r.result, tqui::IDOK);
  long mappings = 0;
  EXPECT_EQ(ReadBack("Export customers", &mappings).TQComments, "kept after a failure");
  // Two saves were tried, and the mapping must be there just once: 2 rows, neither none nor 4.
  EXPECT_EQ(mappings, 2);
}

TEST_F(ImportExportSheetTest, AFailedInsertKeepsTheWizardOnTheNamePage) {
  ASSERT_NE(Start(), nullptr);
  BlockWrites("SysReplication", "INSERT");
  riz::SheetResult r = RunSheet({"", "Export Wizard", true, 2}, [&](CImportExportPropSheet& s) {
    // Picking a connection also fills in customers, the one table there, so no table has to be
    // typed on either page.
    Pick(s.m_pageSource, "Shop");
    s.PressButton(tqui::ID_WIZNEXT);
    Pick(s.m_pageTarget, "Vault");
    s.PressButton(tqui::ID_WIZNEXT);
    MapOnDefine();
    s.m_pageMapping->OnDefineMapping();
    // The limit of 8 presses ends the loop if a page refuses to be left; the check after it then
    // reports the wrong page.
    for (int i = 0; i < 8 && Active(s) != IDD_IMPEXP_NAME; ++i) s.PressButton(tqui::ID_WIZNEXT);
    ASSERT_EQ(Active(s), IDD_IMPEXP_NAME);
    Ctl<QLineEdit>(s.m_pageName, IDC_IE_WIZ_NAME)->setText("Blocked");
    ui().ClearCalls();
    s.PressButton(tqui::ID_WIZFINISH);
    ASSERT_EQ(ui().CallsOf(tqui::Interaction::MessageBox).size(), 1u);
    EXPECT_EQ(ui().CallsOf(tqui::Interaction::MessageBox)[0].caption, "Rizorozo");
    EXPECT_TRUE(s.isVisible());
    EXPECT_EQ(Active(s), IDD_IMPEXP_NAME);
    // The sheet takes on the new name only once the insert has succeeded, so it is still empty
    // here.
    EXPECT_TRUE(s.m_strJobName.empty());
  });
  // The driver ends with the wizard still open, which counts as cancelled and hands the tree no
  // name to add.
  EXPECT_EQ(r.result, tqui::IDCANCEL);
  EXPECT_TRUE(r.savedName.empty());
  // The job must be missing from both places, the table and the program's own collection.
  EXPECT_EQ(JobRows("Blocked"), 0);
  EXPECT_EQ(FindJob("Blocked"), nullptr);
}

TEST_F(ImportExportSheetTest, AJobGoneSinceTheTreeShowedItOpensNoSheet) {
  StoreJob("Short lived");
  ASSERT_NE(Start(), nullptr);
  // Shows that the program had loaded the job, so its later absence is due to the removal below.
  ASSERT_NE(FindJob("Short lived"), nullptr);
  auto cats = OwnCatalog();
  ASSERT_TRUE(cats);
  ASSERT_TRUE(RunSql(*cats, "DELETE FROM SysReplication WHERE ReplicaName = 'Short lived'"));
  app().Catalog()->m_replications->RemoveObject("Short lived");  // as a re-read that drops it leaves memory
  ui().ClearCalls();
  riz::SheetResult r = RunExisting("Short lived", [](CImportExportPropSheet&) { ADD_FAILURE() << "a sheet was shown"; });
  EXPECT_EQ(r.result, tqui::IDCANCEL);
  EXPECT_EQ(ui().Messages(), std::vector<std::string>{kIeNoDefinition});
  // Not even an empty sheet may be run; the message is all the user gets.
  EXPECT_TRUE(ui().CallsOf(tqui::Interaction::RunModal).empty());
}

TEST_F(ImportExportSheetTest, TheTreeOpensAnImportExportJobInTheSheet) {
  StoreJob("Export customers");
  ASSERT_NE(Start(), nullptr);
  bool shown = false;
  // The handler is tied to the full caption, so shown stays false if opening the item brings up
  // another dialog or none.
  ui().OnDialog("Import/Export Properties for - Export customers", [&](QDialog& d) {
    shown = true;
    EXPECT_EQ(static_cast<CImportExportPropSheet&>(d).m_strJobName, "Export customers");
  });
  ASSERT_TRUE(view()->Select(kKindImportExport, "Export customers"));
  view()->OpenSelected();
  EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace riztest
