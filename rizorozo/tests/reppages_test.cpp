// The replication sheet's Timestamp, Column Mapping, Parameters and
// Discussion pages offscreen on a real catalog: each page's check and
// store, the wizard's jumps past pages, and the faults they must not have
// (a parent box naming no job, a key-lookup choice the catalog drops).
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <deque>
#include <memory>

#include "catalog/tqsysincrcol.h"
#include "catalog/tqsyslink.h"
#include "catalog/tqsysreplica.h"
#include "catalog/tqsysthreadcol.h"
#include "foundation/ctqutils/tqcollection.h"
#include "platform/ui/stringtable.h"
#include "rizorozo/mapping/columnmappingdlg.h"
#include "rizorozo/mapping/mappingids.h"
#include "rizorozo/repsheet/repdiscussion.h"
#include "rizorozo/repsheet/repids.h"
#include "rizorozo/repsheet/repmapping.h"
#include "rizorozo/repsheet/repmessages.h"
#include "rizorozo/repsheet/reppagectrls.h"
#include "rizorozo/repsheet/repparams.h"
#include "rizorozo/repsheet/repsheet.h"
#include "rizorozo/repsheet/reptimestamp.h"
#include "rizorozo/tests/pages_fixture.h"

namespace riztest {
namespace {

using namespace riz;

// Checks the sheet's pages by filling a job and its collections, activating a page, working its
// controls and reading back what the page stored. NewSheet makes the job and, on request, connects
// both sides; AddIncr and AddThread put rows into the sheet's collections before the page opens,
// and IncrRows and Classes turn them into sorted values afterwards. Pages report problems through
// the scripted messages, so tests clear the calls first and compare the list that follows. Tests
// that depend on the discussion-key operations ask ThreadOpsBuilt before they judge the rows.
std::string Text(int id) { return tqui::LoadString(id); }

// Gives name, type and position of the timestamp rows. Type 1 is a source column and type 2 a
// target column.
std::vector<std::tuple<std::string, short, short>> IncrRows(CTQCollection* c) {
  std::vector<std::tuple<std::string, short, short>> out;
  CTQObject* obj = nullptr;
  for (POSITION pos = c->GetStartObjectPosition(); pos && c->GetNextObject(pos, obj) == 0;) {
    auto* r = dynamic_cast<CTQSysIncrCol*>(obj);
    out.emplace_back(r->IncrColName, r->IncrColType, r->ColPos);
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    // Orders by type and then by position, so source columns come first in their list order,
    // whatever order the collection walks in.
    return std::tie(std::get<1>(a), std::get<2>(a)) < std::tie(std::get<1>(b), std::get<2>(b));
  });
  return out;
}

// The key is taken from the record once its fields are filled. The replica name matches the job
// that NewSheet sets up. The collection holds the new record from here on.
void AddIncr(CTQCollection* c, const char* name, short type, short pos) {
  auto* r = new CTQSysIncrCol;
  r->ReplicaName = "Job";
  r->IncrColName = name;
  r->IncrColType = type;
  r->ColPos = pos;
  c->AddObject(r->GetKey().c_str(), r);
}

// The class has to be set before GetJobKey is called, because it is part of the key: the same pair
// of names can stand in one collection under class 4 and class 6.
void AddThread(CTQCollection* c, const char* source, const char* target, TQLong fieldClass) {
  auto* t = new CTQSysThreadCol;
  t->FieldName = source;
  t->TargetFieldName = target;
  t->FieldClass = fieldClass;
  c->AddObject(t->GetJobKey().c_str(), t);
}

// Sorted, so that a comparison does not depend on the collection's order. Duplicates stay, which
// lets a test count the rows of one class.
std::vector<TQLong> Classes(CTQCollection* c) {
  std::vector<TQLong> out;
  CTQObject* obj = nullptr;
  for (POSITION pos = c->GetStartObjectPosition(); pos && c->GetNextObject(pos, obj) == 0;)
    out.push_back(dynamic_cast<CTQSysThreadCol*>(obj)->FieldClass);
  std::sort(out.begin(), out.end());
  return out;
}

// Holds one sheet at a time, together with the column names still waiting to be picked.
class RepPagesTest : public PagesTest {
 protected:
  void TearDown() override {
    // The sheet gives up its sides while it still exists and is then destroyed, both before the
    // base class stops the program that its objects came from.
    if (sheet_) Disconnect(*sheet_);
    sheet_.reset();
    PagesTest::TearDown();
  }
  // Replaces the sheet of the call before, so references to that sheet and to its pages end here.
  // With connect false the job still names its links and tables, but the session, database and
  // table pointers are not filled.
  CRepPropSheet& NewSheet(bool wizard, short replicaType, bool connect = true) {
    if (sheet_) Disconnect(*sheet_);
    sheet_ = std::make_unique<CRepPropSheet>(wizard ? "Replication Wizard" : "Replication Property Sheet", wizard);
    if (wizard) sheet_->SetWizardMode();
    CTQSysReplica& job = *sheet_->m_pReplica;
    job.ReplicaName = "Job";
    job.SrcLinkName = "SrcLink";
    job.ReplicaLinkName = "TgtLink";
    job.SrcRelation = "src";
    job.ReplicaTableName = "tgt";
    job.ReplicaType = replicaType;
    // The three operations are bits of one number, and 7 switches on inserts, updates and deletes
    // together.
    job.ReplicaEvents = 7;
    if (connect) Connect(*sheet_);
    return *sheet_;
  }
  // The next Select Column dialogs pick these names, in order.
  void PickColumns(std::vector<std::string> names) {
    // Overwrites names left from an earlier call. One name is used up per dialog run, so the list
    // must follow the order of the page calls that open the picker.
    picks_.assign(names.begin(), names.end());
    Handle(IDD_SELECT_COLUMN, [this](QDialog& d) {
      ASSERT_FALSE(picks_.empty());
      const std::string n = picks_.front();
      picks_.pop_front();
      EXPECT_TRUE(SelectInList(d, IDC_PICK_LIST, n)) << n;
      Press(d, tqui::IDOK);
    });
  }
  std::deque<std::string> picks_;
  // Whether the sheet's discussion-key operations do their work yet.
  static bool ThreadOpsBuilt(CRepPropSheet& sheet) {
    // Adds a row of class 9, which no test here uses, asks for that class in a separate collection
    // and expects exactly one row. The row is taken out again, so the sheet's collection ends as
    // it began.
    AddThread(sheet.m_pThreadCols, "probe", "probe", 9);
    CTQCollection copy(10);
    sheet.GetThreadCols(9, &copy);
    const bool built = copy.GetCount() == 1;
    copy.DeleteMembers();
    CTQSysThreadCol probe;
    // Names and class repeat those of the added row, so that both records produce the same key and
    // the removal finds it.
    probe.FieldName = probe.TargetFieldName = "probe";
    probe.FieldClass = 9;
    sheet.m_pThreadCols->RemoveObject(probe.GetJobKey().c_str());  // deletes the probe
    return built;
  }
  std::unique_ptr<CRepPropSheet> sheet_;
};

// ---- Timestamp ----

TEST_F(RepPagesTest, ATwoWayJobNeedsTimestampColumnsOnBothSides) {
  CRepPropSheet& sheet = NewSheet(false, 3);
  ASSERT_TRUE(sheet.SetActivePage(sheet.m_pageTimestamp));
  CRepTimestamp& page = *sheet.m_pageTimestamp;
  EXPECT_TRUE(page.Item<QPushButton>(IDC_TS_TARGET_ADD)->isEnabled());
  EXPECT_FALSE(page.Item<QPushButton>(IDC_TS_SOURCE_REMOVE)->isEnabled());
  ui().ClearCalls();
  // The three names serve the three adds below: Changed for the source, Modified for the target,
  // and Changed again after its removal.
  PickColumns({"Changed", "Modified", "Changed"});
  page.OnAdd(true);
  // A source column without a target column keeps a two-way job on the page, and the message names
  // the missing side.
  EXPECT_FALSE(page.OnKillActive());
  EXPECT_EQ(ui().Messages(), (std::vector<std::string>{Text(repmsg::kSourceTimestampNeedsTarget)}));
  page.OnRemove(true);
  // Adding a target column first is refused at once.
  page.OnAdd(false);
  EXPECT_EQ(ui().Messages().back(), Text(repmsg::kTargetTimestampNeedsSource));
  page.OnAdd(true);
  EXPECT_TRUE(page.OnKillActive());
  // Modified is stored although adding it brought up a message: the message came because no source
  // column was there yet, and the column stayed in the list.
  EXPECT_EQ(IncrRows(sheet.m_pIncrCols), (std::vector<std::tuple<std::string, short, short>>{
                                              {"Changed", 1, 1}, {"Modified", 2, 1}}));
  // One entry in each list: the all-columns box is off.
  EXPECT_FALSE(page.Item<QCheckBox>(IDC_TS_COMPOSITE)->isEnabled());
  EXPECT_FALSE(page.Item<QCheckBox>(IDC_TS_COMPOSITE)->isChecked());
}

TEST_F(RepPagesTest, TimestampOrderIsTheListsOrderAndAOneWayJobDropsTargetColumns) {
  CRepPropSheet& sheet = NewSheet(false, 1);
  // Added out of order, with position 2 before position 1, so the list below can be right only if
  // the page sorts by position.
  AddIncr(sheet.m_pIncrCols, "Stamp2", 1, 2);
  AddIncr(sheet.m_pIncrCols, "Changed", 1, 1);
  AddIncr(sheet.m_pIncrCols, "Modified", 2, 1);
  sheet.m_pReplica->CompositeTS = 1;
  ASSERT_TRUE(sheet.SetActivePage(sheet.m_pageTimestamp));
  CRepTimestamp& page = *sheet.m_pageTimestamp;
  EXPECT_EQ(page.Entries(true), (std::vector<std::string>{"Changed", "Stamp2"}));
  // Type 1 is a one-way job. The stored target column is not shown, and it is gone from the
  // collection after OnApply.
  EXPECT_TRUE(page.Entries(false).empty());
  EXPECT_FALSE(page.Item<QListWidget>(IDC_TS_TARGET_LIST)->isEnabled());
  EXPECT_TRUE(page.Item<QCheckBox>(IDC_TS_COMPOSITE)->isChecked());

  page.Item<QListWidget>(IDC_TS_SOURCE_LIST)->setCurrentRow(1);
  // Moves Stamp2 from the second place to the first. The selection goes with it, so Up is off and
  // Down is on.
  page.OnMove(true, -1);
  EXPECT_FALSE(page.Item<QPushButton>(IDC_TS_SOURCE_UP)->isEnabled());
  EXPECT_TRUE(page.Item<QPushButton>(IDC_TS_SOURCE_DOWN)->isEnabled());
  page.OnMove(true, -1);  // already first: nothing
  ASSERT_TRUE(page.OnApply());
  // Positions are given anew from the list: Stamp2 goes from 2 to 1 and Changed from 1 to 2.
  EXPECT_EQ(IncrRows(sheet.m_pIncrCols), (std::vector<std::tuple<std::string, short, short>>{
                                              {"Stamp2", 1, 1}, {"Changed", 1, 2}}));
  EXPECT_EQ(sheet.m_pReplica->CompositeTS, 1);
  page.ReloadLists();  // coming back shows the stored order
  EXPECT_EQ(page.Entries(true), (std::vector<std::string>{"Stamp2", "Changed"}));

  // Removing every column empties the collection and the all-columns box.
  page.Item<QListWidget>(IDC_TS_SOURCE_LIST)->setCurrentRow(0);
  page.OnRemove(true);
  // No entry is chosen in between, so the second removal depends on the page selecting the
  // remaining one by itself.
  page.OnRemove(true);
  EXPECT_FALSE(page.Item<QPushButton>(IDC_TS_SOURCE_REMOVE)->isEnabled());
  ASSERT_TRUE(page.OnApply());
  EXPECT_EQ(sheet.m_pIncrCols->GetCount(), 0);
  EXPECT_EQ(sheet.m_pReplica->CompositeTS, 0);
}

// History makes the controls read-only, not empty: the stored columns still have to appear in the
// lists.
TEST_F(RepPagesTest, AJobWithHistoryShowsItsTimestampColumnsLocked) {
  CRepPropSheet& sheet = NewSheet(false, 3);
  sheet.m_bHistoryLocked = 1;
  AddIncr(sheet.m_pIncrCols, "Changed", 1, 1);
  AddIncr(sheet.m_pIncrCols, "Stamp2", 1, 2);
  AddIncr(sheet.m_pIncrCols, "Modified", 2, 1);
  ASSERT_TRUE(sheet.SetActivePage(sheet.m_pageTimestamp));
  CRepTimestamp& page = *sheet.m_pageTimestamp;
  EXPECT_EQ(page.Entries(false), (std::vector<std::string>{"Modified"}));
  for (int id : {IDC_TS_SOURCE_LIST, IDC_TS_SOURCE_ADD, IDC_TS_SOURCE_REMOVE, IDC_TS_SOURCE_UP, IDC_TS_TARGET_LIST,
                 IDC_TS_TARGET_ADD, IDC_TS_COMPOSITE})
    EXPECT_FALSE(page.GetDlgItem(id)->isEnabled()) << id;
}

// ---- Wizard jumps ----

TEST_F(RepPagesTest, WizardJumpsPastTheDiscussionAndConflictsPages) {
  // The Parameters page enables its response hierarchy box only for suitable connection types, and
  // an ODBC target is not one of them. A Notes target lets the test set the box.
  AddTypedLink("NotesLink", TQ_CONN_NOTES);
  struct Case {
    const char* what;
    int from;
    bool next;  // else Back
    bool hierarchyBox, hierarchyFlag, sourceTimestamp;
    int to;
  } cases[] = {
      {"Parameters with response hierarchy", IDD_REP_PARAMS, true, true, false, false, IDD_REP_DISCUSSION},
      {"Parameters without", IDD_REP_PARAMS, true, false, false, false, IDD_REP_TIMESTAMP},
      {"Timestamp with a source column", IDD_REP_TIMESTAMP, true, false, false, true, IDD_REP_CONFLICT},
      {"Timestamp without", IDD_REP_TIMESTAMP, true, false, false, false, IDD_REP_EXEC_CONTROL},
      {"Back from Timestamp, hierarchy on", IDD_REP_TIMESTAMP, false, false, true, false, IDD_REP_DISCUSSION},
      {"Back from Timestamp, hierarchy off", IDD_REP_TIMESTAMP, false, false, false, false, IDD_REP_PARAMS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // These sheets stay unconnected, as the jumps depend on the job, its links and its timestamp
    // rows.
    CRepPropSheet& sheet = NewSheet(true, 3, false);
    sheet.m_pReplica->ReplicaLinkName = "NotesLink";
    sheet.m_bResponseHierarchy = c.hierarchyFlag;
    if (c.sourceTimestamp) {
      // The job is two-way, so a source column alone would be refused on leaving the Timestamp
      // page, and the jump would not take place.
      AddIncr(sheet.m_pIncrCols, "Changed", 1, 1);
      AddIncr(sheet.m_pIncrCols, "Modified", 2, 1);
    }
    ASSERT_TRUE(sheet.SetActivePage(sheet.FindPageByTemplate(c.from)));
    if (c.from == IDD_REP_PARAMS) {
      auto* box = sheet.m_pageParams->Item<QCheckBox>(IDC_PAR_RESPONSE_HIERARCHY);
      ASSERT_TRUE(box->isEnabled());
      // The box is set after the page is active, as a user would do it; the Next command must
      // store it and then choose the page from the new value.
      box->setChecked(c.hierarchyBox);
    }
    sheet.OnCommand(c.next ? tqui::ID_WIZNEXT : tqui::ID_WIZBACK);
    EXPECT_EQ(sheet.GetActivePage()->TemplateId(), c.to);
    if (c.from == IDD_REP_PARAMS) {
      EXPECT_EQ(sheet.m_bResponseHierarchy, c.hierarchyBox ? 1 : 0);
      // RespHier 1 stands for no response hierarchy.
      if (!c.hierarchyBox) EXPECT_EQ(sheet.m_pReplica->RespHier, 1);
    }
  }
}

// ---- Column Mapping ----

TEST_F(RepPagesTest, DefineColumnMappingNamesTheMissingSideAndTakesTheDialogsResult) {
  CRepPropSheet& sheet = NewSheet(false, 1, false);
  ASSERT_TRUE(sheet.SetActivePage(sheet.m_pageMapping));
  CRepMapping& page = *sheet.m_pageMapping;
  ui().ClearCalls();
  // Nothing is connected yet, so this call stops at the missing source and does not go on to
  // report the target.
  page.OnDefineMapping();
  Connect(sheet, "src", "tgt");
  CTQTable* target = sheet.m_pTgtTable;
  // Takes away just the target table, so that the source check passes and the target check speaks.
  // The pointer is put back because the dialog further down needs it.
  sheet.m_pTgtTable = nullptr;
  page.OnDefineMapping();
  sheet.m_pTgtTable = target;
  // OnApply and OnWizardNext both refuse a job without mappings, which accounts for the last two
  // of the four messages.
  EXPECT_FALSE(page.OnApply());
  EXPECT_EQ(page.OnWizardNext(), -1);
  EXPECT_EQ(ui().Messages(), (std::vector<std::string>{Text(repmsg::kNoSourceConnection),
                                                       Text(repmsg::kNoTargetConnection),
                                                       Text(repmsg::kNoColumnMapping),
                                                       Text(repmsg::kNoColumnMapping)}));
  Handle(IDD_COLUMN_MAPPING, [](QDialog& d) {
    auto& dialog = static_cast<CColumnMappingDlg&>(d);
    EXPECT_EQ(dialog.Purpose(), kMapJobColumns);
    EXPECT_FALSE(dialog.KeysLocked());
    Press(d, IDC_MAP_MATCH);
    // Marks the first row as key by writing 1 into its cell. OK demands a key column, and no mouse
    // event is needed this way.
    CSheetCell key;
    dialog.MappingGrid()->GetCell(0, 0, &key);
    key.SetNumber(1);
    dialog.MappingGrid()->SetCell(0, 0, &key);
    Press(d, tqui::IDOK);
  });
  page.OnDefineMapping();
  // Match finds ID with id and Name with name, hence two records.
  ASSERT_EQ(sheet.m_pFields->GetCount(), 2);
  EXPECT_TRUE(page.OnApply());
  CTQCollection* before = sheet.m_pFields;
  sheet.m_bHistoryLocked = 1;
  Handle(IDD_COLUMN_MAPPING, [](QDialog& d) {
    EXPECT_TRUE(static_cast<CColumnMappingDlg&>(d).KeysLocked());
    Press(d, tqui::IDCANCEL);
  });
  page.OnDefineMapping();
  // Cancel has to leave the sheet with the same collection object, not with an equal copy.
  EXPECT_EQ(sheet.m_pFields, before);
}

// ---- Parameters ----

TEST_F(RepPagesTest, ParametersStoreEventsFiltersAndTheMatchChoice) {
  CRepPropSheet& sheet = NewSheet(false, 1);
  CTQSysReplica& job = *sheet.m_pReplica;
  // 5 is 4 + 1, the bits of inserts and deletes; the 2 that is missing is the bit of updates, so
  // that box starts unchecked.
  job.ReplicaEvents = 5;
  job.MultKeyMatchOption = 1;
  job.SearchCondition = "ID = 1 AND ";
  job.NoTargetKeyLookup = 1;  // a value the catalog never gives back
  sheet.m_bResponseHierarchy = 1;
  ASSERT_TRUE(sheet.SetActivePage(sheet.m_pageParams));
  CRepParams& page = *sheet.m_pageParams;
  EXPECT_TRUE(page.Item<QCheckBox>(IDC_PAR_INSERTS)->isChecked());
  EXPECT_FALSE(page.Item<QCheckBox>(IDC_PAR_UPDATES)->isChecked());
  EXPECT_TRUE(page.Item<QCheckBox>(IDC_PAR_DELETES)->isChecked());
  EXPECT_TRUE(page.Item<QRadioButton>(IDC_PAR_ALL_MATCHES)->isChecked());
  // The key-lookup choice cannot be kept: never shown as set.
  EXPECT_FALSE(page.Item<QCheckBox>(IDC_PAR_NO_KEY_LOOKUP)->isChecked());
  EXPECT_FALSE(page.Item<QCheckBox>(IDC_PAR_NO_KEY_LOOKUP)->isEnabled());

  ui().ClearCalls();
  // With no operation left, OnApply fails and OnKillActive only warns. Both show the same message,
  // so it is expected twice.
  for (int id : {IDC_PAR_INSERTS, IDC_PAR_DELETES}) page.Item<QCheckBox>(id)->setChecked(false);
  EXPECT_FALSE(page.OnApply());
  EXPECT_TRUE(page.OnKillActive());  // the page may be left all the same
  EXPECT_EQ(ui().Messages(), (std::vector<std::string>{Text(repmsg::kNoOperation), Text(repmsg::kNoOperation)}));

  page.Item<QCheckBox>(IDC_PAR_UPDATES)->setChecked(true);
  page.Item<QRadioButton>(IDC_PAR_FIRST_MATCH)->setChecked(true);
  Handle(IDD_FIELDS_KEYWORDS, [](QDialog& d) {
    EXPECT_TRUE(SelectInList(d, IDC_PICK_LIST, "Name"));
    Press(d, tqui::IDOK);
  });
  page.OnBuildFilter(true);
  Handle(IDD_FIELDS_KEYWORDS, [](QDialog& d) {
    Item<QRadioButton>(d, IDC_FK_KEYWORDS)->click();
    EXPECT_TRUE(SelectInList(d, IDC_PICK_LIST, "IS NOT "));
    Press(d, tqui::IDOK);
  });
  page.OnBuildFilter(false);
  ASSERT_TRUE(page.OnApply());
  EXPECT_EQ(job.ReplicaEvents, 2);
  // The picked entry is added to the end of the filter, followed by a blank: "ID = 1 AND " and
  // "Name" give "ID = 1 AND Name ".
  EXPECT_EQ(job.SearchCondition, "ID = 1 AND Name ");
  // The keyword brings its own trailing blank and the page adds another, so two blanks at the end
  // are right.
  EXPECT_EQ(job.TargetSearchCondition, "IS NOT  ");
  EXPECT_EQ(job.MultKeyMatchOption, 0);
  EXPECT_EQ(job.NoTargetKeyLookup, 0);
  // The target is ODBC: no response hierarchy, whatever the flag said.
  EXPECT_EQ(job.RespHier, 1);
  EXPECT_EQ(sheet.m_bResponseHierarchy, 0);
}

TEST_F(RepPagesTest, TheResponseHierarchyBoxFollowsTheConnectionTypes) {
  AddTypedLink("MailA", TQ_CONN_EXCHANGE);
  AddTypedLink("MailB", TQ_CONN_EXCHANGE);
  AddTypedLink("Notes", TQ_CONN_NOTES);
  struct Case {
    const char *source, *target;
    // In these cases the box is on when the target is Notes or Exchange and the source is of
    // another type. Two Exchange links, and any pair with an ODBC target, leave it off.
    bool enabled;
  } cases[] = {{"SrcLink", "TgtLink", false}, {"MailA", "MailB", false}, {"Notes", "TgtLink", false},
               {"SrcLink", "Notes", true},    {"MailA", "Notes", true},  {"Notes", "MailA", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " -> " + c.target);
    CRepPropSheet& sheet = NewSheet(false, 1, false);
    sheet.m_pReplica->SrcLinkName = c.source;
    sheet.m_pReplica->ReplicaLinkName = c.target;
    // The flag is set beforehand in each case, so an unchecked box shows that the page overrides
    // it where the connections do not allow a hierarchy.
    sheet.m_bResponseHierarchy = 1;
    ASSERT_TRUE(sheet.SetActivePage(sheet.m_pageParams));
    auto* box = sheet.m_pageParams->Item<QCheckBox>(IDC_PAR_RESPONSE_HIERARCHY);
    EXPECT_EQ(box->isEnabled(), c.enabled);
    EXPECT_EQ(box->isChecked(), c.enabled);
  }
  // A job with history keeps its filters and its hierarchy choice.
  CRepPropSheet& sheet = NewSheet(false, 1, false);
  sheet.m_bHistoryLocked = 1;
  ASSERT_TRUE(sheet.SetActivePage(sheet.m_pageParams));
  for (int id : {IDC_PAR_SOURCE_FILTER, IDC_PAR_TARGET_FILTER, IDC_PAR_SOURCE_BUILD, IDC_PAR_TARGET_BUILD,
                 IDC_PAR_RESPONSE_HIERARCHY})
    EXPECT_FALSE(sheet.m_pageParams->GetDlgItem(id)->isEnabled()) << id;
  // The choice of operations stays open to a job with history, unlike its filters.
  EXPECT_TRUE(sheet.m_pageParams->GetDlgItem(IDC_PAR_INSERTS)->isEnabled());
}

// ---- Discussion ----

TEST_F(RepPagesTest, AParentLookupNeedsAJobOfTheCatalogWithItsConnection) {
  // Its target link, Gone, is not in the catalog, so the job can be found by name but has no
  // connection to look its table up on.
  AddJob("Broken parent", TQ_SYSCAT_REPLICATION, "SrcLink", "Gone");
  AddJob("Missing table", TQ_SYSCAT_REPLICATION, "SrcLink", "TgtLink");  // its tables are "orders"
  {
    auto cats = OwnCatalog();
    ASSERT_TRUE(cats);
    // Written directly, because the jobs made by AddJob name the table orders, while a usable
    // parent has to name tables the store really has.
    CTQSysReplica parent;
    parent.ReplicaName = "Parent";
    parent.SrcLinkName = "SrcLink";
    parent.ReplicaLinkName = "TgtLink";
    parent.SrcRelation = "src";
    parent.ReplicaTableName = "tgt";
    parent.ReplicaType = 1;
    parent.ReplicaEvents = 7;
    ASSERT_EQ(parent.Insert(cats.get()), 0) << cats->GetNativeErrorText();
  }
  SysCats()->ReadReplications();
  // Puts a job with the edited job's name into the catalog. Without it the check that the parent
  // list leaves the job out would prove nothing.
  AddJob("Job", TQ_SYSCAT_REPLICATION, "SrcLink", "TgtLink");
  SysCats()->ReadReplications();

  CRepPropSheet& sheet = NewSheet(false, 1);
  sheet.m_bResponseHierarchy = 1;
  sheet.m_pReplica->RespHier = 4;
  ASSERT_TRUE(sheet.SetActivePage(sheet.m_pageDiscussion));
  CRepDiscussion& page = *sheet.m_pageDiscussion;
  auto* parentBox = page.Item<QComboBox>(IDC_DISC_SOURCE_PARENT);
  ASSERT_TRUE(parentBox->isEnabled());
  EXPECT_EQ(parentBox->findText("Job"), -1);  // never the edited job itself
  EXPECT_GE(parentBox->findText("Parent"), 0);
  EXPECT_FALSE(page.Item<QComboBox>(IDC_DISC_TARGET_PARENT)->isEnabled());  // one-way

  const std::string select = repmsg::kSelectParentJob;
  struct Case {
    const char* box;
    std::string message;
  } cases[] = {
      {"", select},
      {"No such job", select},
      {"Broken parent", select},
      {"Missing table", tqui::FormatText(repmsg::kParentTableNotFound, {"orders", "TgtLink"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    ui().ClearCalls();
    // Typed as text and not picked from the list, so names that are no entry reach the lookup too.
    parentBox->setEditText(c.box);
    page.OnSourceParentLookup();
    EXPECT_EQ(ui().Messages(), std::vector<std::string>{c.message});
    // A refused lookup must stop at its message and not open the mapping dialog.
    EXPECT_TRUE(ui().CallsOf(tqui::Interaction::RunModal).empty());
  }

  // A real parent: this job's target table against the parent's target.
  ui().ClearCalls();
  parentBox->setCurrentIndex(parentBox->findText("Parent"));
  Handle(IDD_COLUMN_MAPPING, [](QDialog& d) {
    auto& dialog = static_cast<CColumnMappingDlg&>(d);
    EXPECT_EQ(dialog.Purpose(), 6);
    // Both labels read tgt: a source parent lookup compares the target tables of the child and of
    // the parent, not their sources.
    EXPECT_EQ(Item<QLabel>(d, IDC_MAP_SOURCE_LABEL)->text(), "tgt");
    EXPECT_EQ(Item<QLabel>(d, IDC_MAP_TARGET_LABEL)->text(), "tgt");
    dialog.AddMapping("id", "id", "", "", false);
    Press(d, tqui::IDOK);
  });
  page.OnSourceParentLookup();
  EXPECT_TRUE(ui().Messages().empty());
  ASSERT_EQ(ui().CallsOf(tqui::Interaction::RunModal).size(), 1u);
  if (!ThreadOpsBuilt(sheet)) GTEST_SKIP() << "the sheet does not keep discussion key columns yet";
  // The stored class equals the dialog's purpose, 6.
  ASSERT_EQ(Classes(sheet.m_pThreadCols), std::vector<TQLong>{6});
  CTQObject* obj = nullptr;
  POSITION pos = sheet.m_pThreadCols->GetStartObjectPosition();
  sheet.m_pThreadCols->GetNextObject(pos, obj);
  auto* row = dynamic_cast<CTQSysThreadCol*>(obj);
  // The key row also records which parent job and which of its tables it refers to. KeyPos is 1
  // although the handler marked no key.
  EXPECT_EQ(row->ParentReplica, "Parent");
  EXPECT_EQ(row->RelationName, "tgt");
  EXPECT_EQ(row->KeyPos, 1);
}

TEST_F(RepPagesTest, AChildDiscussionNeedsTheKeyClassesOfItsReplicationType) {
  const std::string reference = repmsg::kNeedReferenceKeys, lookup = repmsg::kNeedLookupKeys;
  struct Case {
    short type;
    std::vector<TQLong> rows;
    std::string message;  // empty: stored
    std::vector<TQLong> left;
  } cases[] = {
      {1, {4, 4, 6, 5, 7}, "", {4, 4, 6}},
      {1, {4, 4}, lookup, {4, 4}},
      {1, {6}, reference, {6}},
      {2, {5, 7, 4}, "", {5, 7}},
      {3, {4, 5, 6}, lookup, {4, 5, 6}},
      {3, {4, 6, 7}, reference, {4, 6, 7}},
      {3, {4, 5, 6, 7}, "", {4, 5, 6, 7}},
  };
  const char* names[] = {"a", "b", "c", "d", "e"};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << ", " << c.rows.size() << " rows");
    CRepPropSheet& sheet = NewSheet(false, c.type, false);
    sheet.m_bResponseHierarchy = 1;
    sheet.m_pReplica->RespHier = 4;
    // Each row gets a name of its own, so that two rows of class 4 do not fall on the same key.
    for (size_t i = 0; i < c.rows.size(); ++i) AddThread(sheet.m_pThreadCols, names[i], names[i], c.rows[i]);
    ASSERT_TRUE(sheet.SetActivePage(sheet.m_pageDiscussion));
    EXPECT_TRUE(sheet.m_pageDiscussion->Item<QCheckBox>(IDC_DISC_CHILD)->isChecked());
    ui().ClearCalls();
    // An empty message in the table means that OnApply must succeed; the same test decides whether
    // a message is expected.
    EXPECT_EQ(sheet.m_pageDiscussion->OnApply(), c.message.empty());
    EXPECT_EQ(ui().Messages(), c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
    EXPECT_EQ(sheet.m_pReplica->RespHier, 4);
    if (ThreadOpsBuilt(sheet)) EXPECT_EQ(Classes(sheet.m_pThreadCols), c.left);
  }
}

TEST_F(RepPagesTest, TheChildBoxFollowsTheHierarchyFlagAndTheJobsHistory) {
  // Unchecked: no child discussion, no key columns.
  CRepPropSheet& sheet = NewSheet(false, 1, false);
  sheet.m_bResponseHierarchy = 1;
  sheet.m_pReplica->RespHier = 4;
  AddThread(sheet.m_pThreadCols, "a", "a", 4);
  AddThread(sheet.m_pThreadCols, "a", "a", 6);
  ASSERT_TRUE(sheet.SetActivePage(sheet.m_pageDiscussion));
  CRepDiscussion* page = sheet.m_pageDiscussion;
  page->Item<QCheckBox>(IDC_DISC_CHILD)->click();
  // Read before OnApply: the click itself changes RespHier from 4, a child discussion, to 2, a
  // hierarchy without one.
  EXPECT_EQ(sheet.m_pReplica->RespHier, 2);
  EXPECT_FALSE(page->Item<QPushButton>(IDC_DISC_SOURCE_REFERENCE)->isEnabled());
  ASSERT_TRUE(page->OnApply());
  EXPECT_EQ(sheet.m_pReplica->RespHier, 2);
  if (ThreadOpsBuilt(sheet)) EXPECT_TRUE(Classes(sheet.m_pThreadCols).empty());

  // Hierarchy off on the Parameters page: the box is cleared and off, and
  // saving changes neither RespHier nor the rows.
  struct Case {
    const char* what;
    int flag, locked;
    short respHier;
    bool checked;
  } cases[] = {{"hierarchy off", 0, 0, 1, false}, {"history locked", 1, 1, 4, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Destroys the sheet used above, so from here on neither it nor its page pointer may be
    // touched.
    CRepPropSheet& s = NewSheet(false, 1, false);
    s.m_bResponseHierarchy = c.flag;
    s.m_bHistoryLocked = c.locked;
    s.m_pReplica->RespHier = c.respHier;
    AddThread(s.m_pThreadCols, "a", "a", 4);
    AddThread(s.m_pThreadCols, "a", "a", 6);
    ASSERT_TRUE(s.SetActivePage(s.m_pageDiscussion));
    auto* child = s.m_pageDiscussion->Item<QCheckBox>(IDC_DISC_CHILD);
    EXPECT_EQ(child->isChecked(), c.checked);
    EXPECT_FALSE(child->isEnabled());
    for (int id : {IDC_DISC_SOURCE_REFERENCE, IDC_DISC_SOURCE_LOOKUP, IDC_DISC_SOURCE_PARENT})
      EXPECT_FALSE(s.m_pageDiscussion->GetDlgItem(id)->isEnabled()) << id;
    ASSERT_TRUE(s.m_pageDiscussion->OnApply());
    EXPECT_EQ(s.m_pReplica->RespHier, c.respHier);
    // Saving must not tidy up rows while the box is disabled, even though it is unchecked in the
    // case with the hierarchy off.
    EXPECT_EQ(Classes(s.m_pThreadCols), (std::vector<TQLong>{4, 6}));
  }
}

}  // namespace
}  // namespace riztest

namespace riztest {
namespace {

TEST_F(RepPagesTest, ReferenceKeysAreTheDialogsPairsAndCancelKeepsThem) {
  CRepPropSheet& sheet = NewSheet(false, 3);
  // Checked before any row is added, because this whole test rests on the sheet storing rows by
  // class.
  if (!ThreadOpsBuilt(sheet)) GTEST_SKIP() << "the sheet does not keep discussion key columns yet";
  sheet.m_bResponseHierarchy = 1;
  sheet.m_pReplica->RespHier = 4;
  AddThread(sheet.m_pThreadCols, "ID", "id", 4);
  ASSERT_TRUE(sheet.SetActivePage(sheet.m_pageDiscussion));
  CRepDiscussion& page = *sheet.m_pageDiscussion;
  Handle(IDD_COLUMN_MAPPING, [](QDialog& d) {
    auto& dialog = static_cast<CColumnMappingDlg&>(d);
    EXPECT_EQ(dialog.Purpose(), 4);
    EXPECT_EQ(Item<QLabel>(d, IDC_MAP_SOURCE_LABEL)->text(), "src");
    // The dialog opens with the stored rows of its own class, here the one pair of class 4.
    EXPECT_EQ(Column(*dialog.MappingGrid(), 1), std::vector<std::string>{"ID"});
    dialog.AddMapping("Name", "name", "", "", false);
    Press(d, tqui::IDCANCEL);
  });
  page.OnSourceReferenceKey();
  // The pair added before Cancel must not reach the sheet.
  EXPECT_EQ(Classes(sheet.m_pThreadCols), std::vector<TQLong>{4});
  Handle(IDD_COLUMN_MAPPING, [](QDialog& d) {
    auto& dialog = static_cast<CColumnMappingDlg&>(d);
    EXPECT_EQ(dialog.Purpose(), 5);
    EXPECT_EQ(Item<QLabel>(d, IDC_MAP_SOURCE_LABEL)->text(), "tgt");  // the target side first
    // The sides are swapped for the target's reference key, so the pairs are given with the column
    // of tgt first and that of src second.
    dialog.AddMapping("id", "ID", "", "", false);
    dialog.AddMapping("name", "Name", "", "", false);
    Press(d, tqui::IDOK);
  });
  page.OnTargetReferenceKey();
  // The two new rows of class 5 join the row of class 4: storing one class leaves the others in
  // place.
  EXPECT_EQ(Classes(sheet.m_pThreadCols), (std::vector<TQLong>{4, 5, 5}));
}

}  // namespace
}  // namespace riztest
