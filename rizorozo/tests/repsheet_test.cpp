// The replication sheet over a real catalog on SQLite: the wizard's path
// and the jumps of its pages, Finish inserting once under the name rules,
// OK's order and its stopping rule (a new job never becomes a second row of
// a taken name), loading an existing job (refused while it runs, gone since
// the tree showed it, locked by its history, a connection missing) and the
// Source and Target pages connecting what the user picks.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "catalog/tqsysfield.h"
#include "catalog/tqsysincrcol.h"
#include "catalog/tqsyslink.h"
#include "catalog/tqsysreplica.h"
#include "foundation/dilcore/tqdatabase.h"
#include "foundation/dilcore/tqtable.h"
#include "platform/ui/stringtable.h"
#include "rizorozo/mainframe.h"
#include "rizorozo/rizorozoids.h"
#include "rizorozo/rizorozoview.h"
#include "rizorozo/repsheet/repconflict.h"
#include "rizorozo/repsheet/repdiscussion.h"
#include "rizorozo/repsheet/repmapping.h"
#include "rizorozo/repsheet/repnotifications.h"
#include "rizorozo/repsheet/repparams.h"
#include "rizorozo/repsheet/repschedule.h"
#include "rizorozo/repsheet/reptimestamp.h"
#include "rizorozo/repsheet/reptype.h"
#include "rizorozo/repsheet/repwizname.h"
#include "rizorozo/repsheet/reppagectrls.h"
#include "rizorozo/mapping/mappingids.h"
#include <QListWidget>
#include "rizorozo/repsheet/repexeccontrol.h"
#include "rizorozo/repsheet/repgeneral.h"
#include "rizorozo/repsheet/repids.h"
#include "rizorozo/repsheet/repside.h"
#include "rizorozo/repsheet/repsource.h"
#include "rizorozo/repsheet/repstrings.h"
#include "rizorozo/repsheet/reptarget.h"
#include "rizorozo/tests/repsheet_fixture.h"
#include "testsupport/tq_raw_odbc.h"

namespace riztest {
namespace {

using namespace riz;
using tqui::LoadString;

int Active(const CRepPropSheet& s) { return s.GetActivePage()->TemplateId(); }

int JobRows(const std::string& dsn, const std::string& name) {
  auto rows = tqtest::RawOdbc(dsn).Rows("SELECT count(*) FROM SysReplication WHERE ReplicaName = '" + name + "'");
  return rows.empty() ? -1 : std::stoi(rows[0][0]);
}

TEST_F(RepSheetTest, WizardTravelsItsPagesWithTheJumpsItsPagesMake) {
  AddJob("Imports", TQ_SYSCAT_IMPORT_EXPORT, "Shop", "Vault");
  app().Catalog()->ReadReplications();
  SheetResult r = RunWizard([&](CRepPropSheet& s) {
    auto next = [&] { ui().ClearCalls(); EXPECT_TRUE(s.PressButton(tqui::ID_WIZNEXT)); };
    auto back = [&] { ui().ClearCalls(); EXPECT_TRUE(s.PressButton(tqui::ID_WIZBACK)); };
    ASSERT_EQ(Active(s), IDD_REP_SOURCE);
    EXPECT_EQ(s.WizardButtons(), tqui::PSWIZB_NEXT);
    next();  // nothing chosen yet
    EXPECT_EQ(ui().Messages(), std::vector<std::string>{LoadString(IDS_REP_NO_CONNECTION)});
    EXPECT_EQ(Active(s), IDD_REP_SOURCE);
    PickConnection(s.m_pageSource, "Shop");
    SetTable(s.m_pageSource, "customers");
    next();
    ASSERT_EQ(Active(s), IDD_REP_TARGET);
    EXPECT_EQ(s.WizardButtons(), tqui::PSWIZB_BACK | tqui::PSWIZB_NEXT);
    // The Target page lists the connections once the source is stored.
    EXPECT_GE(s.m_pageTarget->ConnectionList()->findText("Vault"), 0);
    PickConnection(s.m_pageTarget, "Vault");
    SetTable(s.m_pageTarget, "customers");
    back();
    EXPECT_EQ(Active(s), IDD_REP_SOURCE);
    next();
    // Going back and forth keeps the user's choice on the Target page.
    EXPECT_EQ(s.m_pageTarget->ConnectionList()->currentText(), "Vault");
    EXPECT_EQ(s.m_pageTarget->TableBox()->currentText(), "customers");
    next();
    ASSERT_EQ(Active(s), IDD_REP_TYPE);
    Control<QRadioButton>(s.m_pageType, IDC_TYPE_TWO_WAY)->click();
    EXPECT_EQ(Control<QLabel>(s.m_pageType, IDC_TYPE_DESCRIPTION)->text().toStdString(),
              "Perform two way Replication between <customers> connection and <customers>. In case of replication "
              "conflicts, data from <customers> connection will overwrite the target side.");
    next();
    EXPECT_EQ(Active(s), IDD_REP_MAPPING);
    EXPECT_EQ(s.m_pReplica->ReplicaType, 3);
    EXPECT_EQ(s.m_pSrcTable->GetTableName(), "customers");
    EXPECT_EQ(s.m_pTgtTable->GetTableName(), "customers");
    MapColumns(s);
    s.m_pReplica->ReplicaEvents = 7;

    // Back from Execution Control skips the Conflicts page unless the job
    // is two-way with a source timestamp column.
    struct BackCase {
      short type;
      short column;  // 0 none, else the side of the one timestamp column
      int expected;
    } cases[] = {{1, 0, IDD_REP_TIMESTAMP},
                 {3, 0, IDD_REP_TIMESTAMP},
                 {1, TQ_INCRCOL_SOURCE, IDD_REP_TIMESTAMP},
                 {3, TQ_INCRCOL_TARGET, IDD_REP_TIMESTAMP},
                 {3, TQ_INCRCOL_SOURCE, IDD_REP_CONFLICT}};
    for (const BackCase& c : cases) {
      s.m_pIncrCols->DeleteMembers();
      if (c.column) AddIncrCol(s, "changed", c.column);
      s.m_pReplica->ReplicaType = c.type;
      ASSERT_TRUE(s.SetActivePage(s.m_pageExecControl));
      back();
      EXPECT_EQ(Active(s), c.expected) << "type " << c.type << " column " << c.column;
    }
    s.m_pIncrCols->DeleteMembers();
    // The pages of the tail in order, each with Back and Next, then Name.
    ASSERT_TRUE(s.SetActivePage(s.m_pageConflict));
    for (int expected : {IDD_REP_EXEC_CONTROL, IDD_REP_SCHEDULE, IDD_REP_NOTIFICATIONS, IDD_REP_WIZ_NAME}) {
      next();
      EXPECT_EQ(Active(s), expected);
      EXPECT_TRUE(ui().Messages().empty()) << ui().Messages()[0];
    }
    EXPECT_EQ(s.WizardButtons(), tqui::PSWIZB_BACK | tqui::PSWIZB_FINISH);
    back();
    EXPECT_EQ(Active(s), IDD_REP_NOTIFICATIONS);
    next();

    // Finish: the name rules, then one insert.
    auto* name = Control<QLineEdit>(s.m_pageWizName, IDC_WIZNAME_NAME);
    auto finish = [&](const char* text) {
      name->setText(text);
      ui().ClearCalls();
      EXPECT_TRUE(s.PressButton(tqui::ID_WIZFINISH));
    };
    finish("");
    EXPECT_EQ(ui().Messages(), std::vector<std::string>{LoadString(IDS_NO_NAME)});
    finish("Nightly-run");
    EXPECT_EQ(ui().Messages(), std::vector<std::string>{LoadString(IDS_REP_BAD_NAME)});
    finish("Imports");  // an import/export job's name
    EXPECT_EQ(ui().Messages(), std::vector<std::string>{LoadString(IDS_REPLICATION_EXISTS)});
    EXPECT_TRUE(s.isVisible());
    Control<QPlainTextEdit>(s.m_pageWizName, IDC_WIZNAME_COMMENTS)->setPlainText("made by the wizard");
    finish("Nightly run_2");
    EXPECT_TRUE(ui().Messages().empty());
  });
  EXPECT_EQ(r.result, tqui::ID_WIZFINISH);
  EXPECT_EQ(r.savedName, "Nightly run_2");
  EXPECT_EQ(JobRows(m_dsn, "Nightly run_2"), 1);

  // Read back by another catalog session: what the pages stored.
  auto cats = OwnCatalog();
  ASSERT_TRUE(cats);
  ASSERT_EQ(cats->ReadReplications(), 0);
  auto* job = cats->m_replications->Find<CTQSysReplica>("Nightly run_2");
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->SrcLinkName, "Shop");
  EXPECT_EQ(job->ReplicaLinkName, "Vault");
  EXPECT_EQ(job->ReplicaType, 3);
  EXPECT_EQ(job->TQComments, "made by the wizard");
  EXPECT_EQ(job->ScheduleType, 1);
  EXPECT_EQ(job->ExecTime, "12:00 AM");
  EXPECT_EQ(job->DayOfMonth, 1);
  EXPECT_EQ(job->MaxErrors, 50);
  EXPECT_EQ(job->MaxRetries, 5);
  EXPECT_EQ(job->NextJobFlags, 0);
  EXPECT_EQ(job->ReplConflictOverwrite, 2);
  EXPECT_EQ(job->IncrReplication, 0);
  ASSERT_EQ(job->ReadDependencies(cats.get()), 0);
  CTQCollection fields{10};
  job->GetSysFieldCollection(cats.get(), &fields);
  EXPECT_EQ(fields.GetCount(), 2);
  fields.DeleteMembers();
}

// The jumps of the middle pages: Parameters goes on to Discussion only with
// response hierarchies, Timestamp to Conflicts only with a source timestamp
// column, and Back from Timestamp returns to Discussion only with response
// hierarchies.
TEST_F(RepSheetTest, WizardMiddlePagesJumpByTheirChoices) {
  ui().OnDialog(std::to_string(IDD_SELECT_COLUMN), [](QDialog& d) {
    auto* list = d.findChild<QListWidget*>(QString::number(IDC_PICK_LIST));
    auto found = list->findItems("changed", Qt::MatchExactly);
    if (!found.empty()) list->setCurrentItem(found[0]);
    static_cast<tqui::Dialog&>(d).OnCommand(tqui::IDOK);
  });
  RunWizard([&](CRepPropSheet& s) {
    PickConnection(s.m_pageSource, "Shop");
    SetTable(s.m_pageSource, "customers");
    ASSERT_TRUE(s.PressButton(tqui::ID_WIZNEXT));
    PickConnection(s.m_pageTarget, "Vault");
    SetTable(s.m_pageTarget, "customers");
    ASSERT_TRUE(s.PressButton(tqui::ID_WIZNEXT));
    ASSERT_TRUE(s.PressButton(tqui::ID_WIZNEXT));  // one way
    MapColumns(s);
    struct Case {
      bool hierarchy;
      int next;  // from Parameters
      int back;  // from Timestamp
    } cases[] = {{true, IDD_REP_DISCUSSION, IDD_REP_DISCUSSION}, {false, IDD_REP_TIMESTAMP, IDD_REP_PARAMS}};
    for (const Case& c : cases) {
      ASSERT_TRUE(s.SetActivePage(s.m_pageParams));
      Control<QCheckBox>(s.m_pageParams, IDC_PAR_INSERTS)->setChecked(true);
      auto* hierarchy = Control<QCheckBox>(s.m_pageParams, IDC_PAR_RESPONSE_HIERARCHY);
      ASSERT_NE(hierarchy, nullptr);
      hierarchy->setChecked(c.hierarchy);
      ASSERT_TRUE(s.PressButton(tqui::ID_WIZNEXT));
      EXPECT_EQ(Active(s), c.next) << c.hierarchy;
      s.m_bResponseHierarchy = c.hierarchy;
      ASSERT_TRUE(s.SetActivePage(s.m_pageTimestamp));
      ASSERT_TRUE(s.PressButton(tqui::ID_WIZBACK));
      EXPECT_EQ(Active(s), c.back) << c.hierarchy;
    }
    s.m_bResponseHierarchy = 0;
    ASSERT_TRUE(s.SetActivePage(s.m_pageTimestamp));
    ASSERT_TRUE(s.PressButton(tqui::ID_WIZNEXT));
    EXPECT_EQ(Active(s), IDD_REP_EXEC_CONTROL);
    ASSERT_TRUE(s.SetActivePage(s.m_pageTimestamp));
    Control<QPushButton>(s.m_pageTimestamp, IDC_TS_SOURCE_ADD)->click();
    ASSERT_TRUE(s.PressButton(tqui::ID_WIZNEXT));
    EXPECT_EQ(Active(s), IDD_REP_CONFLICT);
    EXPECT_EQ(s.m_pIncrCols->GetCount(), 1);
    // A one-way job with a timestamp column: Back from Execution Control
    // still skips the Conflicts page.
    ASSERT_TRUE(s.PressButton(tqui::ID_WIZNEXT));
    ASSERT_TRUE(s.PressButton(tqui::ID_WIZBACK));
    EXPECT_EQ(Active(s), IDD_REP_TIMESTAMP);
  });
}

TEST_F(RepSheetTest, OkChecksInOrderStopsAtTheFirstRefusalAndANewJobNeverTakesATakenName) {
  StoreJob("Existing");
  app().Catalog()->ReadReplications();
  SheetResult r = RunNewSheet([&](CRepPropSheet& s) {
    auto ok = [&] { ui().ClearCalls(); EXPECT_TRUE(s.PressButton(tqui::IDOK)); };
    ASSERT_EQ(Active(s), IDD_REP_GENERAL);
    // A new job shows two way checked and no last run.
    EXPECT_TRUE(Control<QRadioButton>(s.m_pageGeneral, IDC_GEN_TWO_WAY)->isChecked());
    EXPECT_EQ(Control<QLabel>(s.m_pageGeneral, IDC_GEN_LAST_RUN)->text(), "(None)");
    ok();
    EXPECT_EQ(ui().Messages(), std::vector<std::string>{LoadString(IDS_NO_NAME)});
    auto* name = Control<QLineEdit>(s.m_pageGeneral, IDC_GEN_NAME);
    name->setText("Orders copy");
    ok();
    EXPECT_EQ(ui().Messages(), std::vector<std::string>{LoadString(IDS_REP_NO_SOURCE)});
    ASSERT_TRUE(s.ClickTab(s.GetPageIndex(s.m_pageSource)));
    PickConnection(s.m_pageSource, "Shop");
    SetTable(s.m_pageSource, "customers");
    ok();
    EXPECT_EQ(ui().Messages(), std::vector<std::string>{LoadString(IDS_REP_NO_TARGET)});
    ASSERT_TRUE(s.ClickTab(s.GetPageIndex(s.m_pageTarget)));
    PickConnection(s.m_pageTarget, "Vault");
    SetTable(s.m_pageTarget, "customers");
    // Pages never opened are still checked: mappings, then the operations.
    ok();
    EXPECT_EQ(ui().Messages(), std::vector<std::string>{LoadString(IDS_REP_NO_MAPPING)});
    EXPECT_EQ(Active(s), IDD_REP_MAPPING);
    MapColumns(s);
    ok();
    EXPECT_EQ(ui().Messages(), std::vector<std::string>{LoadString(IDS_REP_NO_EVENTS)});
    EXPECT_EQ(Active(s), IDD_REP_PARAMS);
    s.m_pReplica->ReplicaEvents = 7;
    for (QCheckBox* box : s.m_pageParams->findChildren<QCheckBox*>())
      if (box->text() == "Inserts" || box->text() == "Updates") box->setChecked(true);
    // The name rules of the wizard's Name page hold here too.
    name->setText("Orders-copy");
    ok();
    EXPECT_EQ(ui().Messages(), std::vector<std::string>{LoadString(IDS_REP_BAD_NAME)});
    EXPECT_EQ(Active(s), IDD_REP_GENERAL);
    name->setText("Existing");
    ok();
    EXPECT_EQ(ui().Messages(), std::vector<std::string>{LoadString(IDS_REPLICATION_EXISTS)});
    EXPECT_EQ(JobRows(m_dsn, "Existing"), 1);
    name->setText("Orders copy");
    ok();
    EXPECT_TRUE(ui().Messages().empty()) << ui().Messages()[0];
  });
  EXPECT_EQ(r.result, tqui::IDOK);
  EXPECT_EQ(r.savedName, "Orders copy");
  EXPECT_EQ(JobRows(m_dsn, "Orders copy"), 1);
  EXPECT_EQ(JobRows(m_dsn, "Existing"), 1);
  auto* job = FindJob("Orders copy");
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->ReplicaType, 3);
}

TEST_F(RepSheetTest, ANewJobFromTheTreeIsAddedAndAConnectionMadeInsideRebuildsTheTree) {
  ui().OnDialog(std::to_string(IDD_NEW_REPLICATION), [](QDialog& d) {
    static_cast<tqui::Dialog&>(d).OnCommand(tqui::IDOK);  // the first choice: the wizard
  });
  ui().OnDialog(std::to_string(IDD_CONNECTION), [vaultDsn = m_vaultDsn](QDialog& d) {
    d.findChild<QLineEdit*>(QString::number(IDC_CONN_NAME))->setText("Depot");
    auto* type = d.findChild<QComboBox*>(QString::number(IDC_CONN_TYPE));
    type->setCurrentIndex(type->findText("Other ODBC"));
    d.findChild<QComboBox*>(QString::number(IDC_CONN_DATASOURCE))->setEditText(QString::fromStdString(vaultDsn));
    static_cast<tqui::Dialog&>(d).OnCommand(tqui::IDOK);
  });
  bool shown = false;
  ExpectSheet("Replication Wizard", [&](CRepPropSheet& s) {
    shown = true;
    Control<QPushButton>(s.m_pageSource, IDC_SIDE_NEW_CONNECTION)->click();
    QComboBox* list = s.m_pageSource->ConnectionList();
    EXPECT_GE(list->findText("Depot"), 0);
    EXPECT_EQ(list->currentIndex(), -1);  // added, not selected
    // The new connection is found and opened at once.
    PickConnection(s.m_pageSource, "Depot");
    EXPECT_GE(s.m_pageSource->TableBox()->findText("customers"), 0);
    EXPECT_NE(s.m_pSrcDatabase, nullptr);
  });
  // The sheet is cancelled, yet the tree shows the new connection.
  ASSERT_TRUE(tqui::ExecuteCommand(*app().Frame(), ID_CREATE_REPLICATION));
  EXPECT_TRUE(shown);
  auto links = Children(kKindConnection);
  EXPECT_NE(std::find(links.begin(), links.end(), "Depot"), links.end());
}

TEST_F(RepSheetTest, AnExistingJobLoadsUnlessItRunsOrIsGone) {
  StoreJob("Busy");
  StoreJob("Gone");
  StoreJob("Ran", 1, "2026-01-01 10:00:00", 1);
  StoreJob("Halfway");
  StoreJob("Existing", 3);
  auto cats = OwnCatalog();
  ASSERT_TRUE(cats);
  ASSERT_TRUE(RunSql(*cats, "UPDATE SysReplication SET JobPickedUp = 1 WHERE ReplicaName = 'Busy'"));
  CTQSysCats* mine = app().Catalog();
  ASSERT_EQ(mine->ReadReplications(), 0);

  auto noSheet = [&](const std::string& name, const std::string& message) {
    ui().ClearCalls();
    bool shown = false;
    SheetResult r = RunExisting(name, [&](CRepPropSheet&) { shown = true; });
    EXPECT_EQ(r.result, tqui::IDCANCEL) << name;
    EXPECT_FALSE(shown) << name;
    EXPECT_EQ(ui().Messages(), std::vector<std::string>{message}) << name;
  };
  noSheet("Busy", kRepJobBeingRun);
  // Gone since the tree listed it.
  ASSERT_TRUE(RunSql(*cats, "DELETE FROM SysReplication WHERE ReplicaName = 'Gone'"));
  mine->m_replications->RemoveObject("Gone");
  noSheet("Gone", kRepNoDefinition);

  // A job that has run is locked by its history: the message first, then
  // the sheet with what the history depends on disabled.
  ui().ClearCalls();
  RunExisting("Ran", [&](CRepPropSheet& s) {
    EXPECT_EQ(ui().Messages(), std::vector<std::string>{LoadString(IDS_REP_HISTORY_LOCKED)});
    EXPECT_TRUE(s.m_bHistoryLocked);
    EXPECT_FALSE(Control<QRadioButton>(s.m_pageGeneral, IDC_GEN_ONE_WAY)->isEnabled());
    EXPECT_EQ(Control<QLabel>(s.m_pageGeneral, IDC_GEN_LAST_RUN)->text(), "2026-01-01 10:00:00");
    EXPECT_EQ(s.m_pIncrCols->GetCount(), 1);
    ASSERT_TRUE(s.ClickTab(s.GetPageIndex(s.m_pageSource)));
    EXPECT_FALSE(s.m_pageSource->ConnectionList()->isEnabled());
    EXPECT_FALSE(s.m_pageSource->TableBox()->isEnabled());
    ui().ClearCalls();
    Control<QPushButton>(s.m_pageSource, IDC_SIDE_PROPERTIES)->click();
    EXPECT_EQ(ui().Messages(), std::vector<std::string>{kRepClearHistoryFirst});
  });

  // A side whose connection is gone is reported; the other side connects.
  ASSERT_TRUE(RunSql(*cats, "DELETE FROM SysLink WHERE LinkName = 'Vault'"));
  mine->m_links->RemoveObject("Vault");
  ui().ClearCalls();
  RunExisting("Halfway", [&](CRepPropSheet& s) {
    EXPECT_EQ(ui().Messages(), std::vector<std::string>{"Connection object does not exist - Vault"});
    EXPECT_NE(s.m_pSrcTable, nullptr);
    EXPECT_EQ(s.m_pTgtTable, nullptr);
    ui().ClearCalls();
    s.PressButton(tqui::IDOK);
    EXPECT_EQ(ui().Messages(), std::vector<std::string>{LoadString(IDS_REP_NO_TARGET)});
  });
  AddLink("Vault", m_vaultDsn);
  ASSERT_TRUE(app().ReopenCatalog());

  // Edited and saved: the row and its mappings as they were, the comments new.
  SheetResult r = RunExisting("Existing", [&](CRepPropSheet& s) {
    EXPECT_EQ(s.m_pFields->GetCount(), 2);
    EXPECT_TRUE(Control<QLineEdit>(s.m_pageGeneral, IDC_GEN_NAME)->isReadOnly());
    EXPECT_TRUE(Control<QRadioButton>(s.m_pageGeneral, IDC_GEN_TWO_WAY)->isChecked());
    Control<QPlainTextEdit>(s.m_pageGeneral, IDC_GEN_COMMENTS)->setPlainText("edited");
    ui().ClearCalls();
    EXPECT_TRUE(s.PressButton(tqui::IDOK));
    EXPECT_TRUE(ui().Messages().empty()) << ui().Messages()[0];
  });
  EXPECT_EQ(r.result, tqui::IDOK);
  EXPECT_EQ(JobRows(m_dsn, "Existing"), 1);
  auto again = OwnCatalog();
  ASSERT_TRUE(again && again->ReadReplications() == 0);
  auto* job = again->m_replications->Find<CTQSysReplica>("Existing");
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->TQComments, "edited");
  EXPECT_EQ(job->ReplicaType, 3);
  ASSERT_EQ(job->ReadDependencies(again.get()), 0);
  CTQCollection fields{10};
  job->GetSysFieldCollection(again.get(), &fields);
  EXPECT_EQ(fields.GetCount(), 2);
  fields.DeleteMembers();
}

TEST_F(RepSheetTest, SourceAndTargetPagesConnectWhatIsPickedAndCheckWhatIsStored) {
  {
    auto cats = OwnCatalog();
    ASSERT_TRUE(cats);
    for (auto [name, type] : {std::pair{"Sap", TQ_CONN_SAP}, std::pair{"Wise", TQ_CONN_GROUPWISE}}) {
      CTQSysLink link;
      link.LinkName = name;
      link.ConnectionType = type;
      link.ODBCType = 0;
      ASSERT_EQ(link.Insert(cats.get()), 0);
    }
  }
  app().Catalog()->ReadLinks();
  CRepPropSheet s("Replication Property Sheet", false);
  ASSERT_TRUE(s.SetActivePage(s.m_pageSource));
  CRepSource* source = s.m_pageSource;
  QComboBox* list = source->ConnectionList();
  EXPECT_EQ(list->findText("Wise"), -1);  // no GroupWise connection is offered
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->itemText(0), "Sap");
  EXPECT_EQ(Control<QGroupBox>(source, IDC_SIDE_TABLE_GROUP)->title().toStdString(),
            LoadString(IDS_REP_SRC_TABLE_GROUP));
  ui().ClearCalls();
  EXPECT_FALSE(source->SaveToReplica());
  EXPECT_EQ(ui().Messages(), std::vector<std::string>{LoadString(IDS_REP_NO_CONNECTION)});

  // A connection no driver serves: its own texts and the message.
  ui().ClearCalls();
  PickConnection(source, "Sap");
  EXPECT_EQ(ui().Messages(), std::vector<std::string>{"Could not open connection to Sap"});
  EXPECT_EQ(Control<QLabel>(source, IDC_SIDE_TABLE_EXPLANATION)->text().toStdString(),
            LoadString(IDS_REP_SAP_TABLE_EXPLAIN));
  ui().ClearCalls();
  EXPECT_FALSE(source->SaveToReplica());  // no table could be listed
  EXPECT_EQ(ui().Messages(), std::vector<std::string>{LoadString(IDS_REP_NO_TABLE)});

  PickConnection(source, "Shop");
  ASSERT_NE(s.m_pSrcDatabase, nullptr);
  QComboBox* tables = source->TableBox();
  EXPECT_GE(tables->findText("customers"), 0);
  EXPECT_GE(tables->findText("orders"), 0);
  // A table the data source does not list is taken as typed.
  SetTable(source, "archive");
  ui().ClearCalls();
  EXPECT_TRUE(source->SaveToReplica());
  EXPECT_TRUE(ui().Messages().empty());
  ASSERT_NE(s.m_pSrcTable, nullptr);
  EXPECT_EQ(s.m_pSrcTable->GetTableName(), "archive");
  EXPECT_EQ(s.m_pReplica->SrcRelation, "archive");
  EXPECT_EQ(s.m_pReplica->SrcLinkName, "Shop");

  ASSERT_TRUE(s.SetActivePage(s.m_pageTarget));
  CRepTarget* target = s.m_pageTarget;
  EXPECT_EQ(Control<QLabel>(target, IDC_SIDE_TABLE_EXPLANATION)->text().toStdString(),
            LoadString(IDS_REP_TGT_TABLE_EXPLAIN_NEW));
  PickConnection(target, "Vault");
  EXPECT_EQ(s.m_pReplica->ReplicaLinkName, "Vault");  // stored at once
  EXPECT_EQ(Control<QLabel>(target, IDC_SIDE_TABLE_EXPLANATION)->text().toStdString(),
            LoadString(IDS_REP_TGT_TABLE_EXPLAIN));
  SetTable(target, "");
  ui().ClearCalls();
  EXPECT_FALSE(target->SaveToReplica());
  EXPECT_EQ(ui().Messages(), std::vector<std::string>{LoadString(IDS_REP_NO_TABLE)});
  SetTable(target, "customers");
  EXPECT_TRUE(target->SaveToReplica());
  EXPECT_EQ(s.m_pTgtTable->GetTableName(), "customers");
  // The connection went away since the list was filled.
  app().Catalog()->m_links->RemoveObject("Vault");
  ui().ClearCalls();
  EXPECT_FALSE(target->SaveToReplica());
  EXPECT_EQ(ui().Messages(), std::vector<std::string>{"Connection object does not exist - Vault"});
}

// Properties edits the chosen connection and reconnects the side after OK;
// the Source page spares the dialog its test while its side is connected.
TEST_F(RepSheetTest, PropertiesEditsTheChosenConnectionAndReconnectsTheSide) {
  ui().OnDialog(std::to_string(IDD_CONNECTION), [&](QDialog& d) {
    EXPECT_TRUE(d.findChild<QLineEdit*>(QString::number(IDC_CONN_NAME))->isReadOnly());
    d.findChild<QLineEdit*>(QString::number(IDC_CONN_LOGIN))->setText("clerk");
    static_cast<tqui::Dialog&>(d).OnCommand(tqui::IDOK);
  });
  CRepPropSheet s("Replication Property Sheet", false);
  ASSERT_TRUE(s.SetActivePage(s.m_pageSource));
  PickConnection(s.m_pageSource, "Shop");
  CTQDatabase* before = s.m_pSrcDatabase;
  ASSERT_NE(before, nullptr);
  ui().ClearCalls();
  Control<QPushButton>(s.m_pageSource, IDC_SIDE_PROPERTIES)->click();
  EXPECT_EQ(ui().CallsOf(tqui::Interaction::RunModal).size(), 1u);
  EXPECT_TRUE(ui().Messages().empty());
  EXPECT_EQ(FindLink("Shop")->LoginName, "clerk");
  EXPECT_GE(s.m_pageSource->TableBox()->findText("customers"), 0);  // listed again
  // Nothing chosen: nothing opens.
  ASSERT_TRUE(s.SetActivePage(s.m_pageTarget));
  ui().ClearCalls();
  Control<QPushButton>(s.m_pageTarget, IDC_SIDE_PROPERTIES)->click();
  EXPECT_TRUE(ui().CallsOf(tqui::Interaction::RunModal).empty());
}

}  // namespace
}  // namespace riztest
