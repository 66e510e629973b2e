// The object tree against a real catalog: its shape, and each command's
// effect on the catalog, the tree and the messages.
#include <QMenu>
#include <QtTest/QTest>
#include <QTreeWidget>
#include <QLineEdit>

#include "catalog/tqsysaction.h"
#include "catalog/tqsyslink.h"
#include "catalog/tqsysmapping.h"
#include "catalog/tqsysreplica.h"
#include "platform/registry/registry.h"
#include "platform/ui/dialog.h"
#include "platform/ui/stringtable.h"
#include "rizorozo/editors.h"
#include "rizorozo/linksview.h"
#include "rizorozo/mainframe.h"
#include "rizorozo/rizorozoids.h"
#include "rizorozo/rizorozoview.h"
#include "rizorozo/smalldialogs.h"
#include "rizorozo/tests/rizorozo_fixture.h"
#include "rizorozo/webaddresses.h"
#include "testsupport/tq_test_env.h"

namespace riztest {
namespace {

using namespace riz;

// Drives the object tree of the running program against a catalog of links, jobs, actions and
// mappings, once on Sqlite and once on Postgres. SetUp writes the rows and then starts the
// program, so a test begins with a tree read from known data. A test sets the replies that dialogs
// and message boxes will need, selects an item, runs a view method or a frame command, and then
// compares the tree, the catalog in memory and the recorded user interface calls. Where the stored
// rows matter, OwnCatalog supplies a second catalog object that does its own read.
class TreeTest : public RizorozoTest, public ::testing::WithParamInterface<Backend> {
 protected:
  void SetUp() override {
    RizorozoTest::SetUp();
    // GTEST_SKIP returns from SetUp, so without a cluster no rows are written, the program is not
    // started and the test body does not run.
    if (!UseCatalog(GetParam())) GTEST_SKIP() << "no PostgreSQL test cluster runs";
    AddLink("Orders");
    AddLink("Archive");
    AddJob("Nightly", TQ_SYSCAT_REPLICATION, "Orders", "Archive");
    AddJob("Load", TQ_SYSCAT_IMPORT_EXPORT, "Orders", "Archive");
    // Passing 9 instead of one of the two named kinds gives the shape test a job that must still
    // land under Import/Export.
    AddJob("Odd kind", 9, "Orders", "Archive");
    // No link named Gone is added, so this job has a source but no target; the open and copy tests
    // use it to reach their missing link messages.
    AddJob("Broken", TQ_SYSCAT_REPLICATION, "Orders", "Gone");
    AddAction("Notify", 1);
    AddAction("Nightly", 0);  // an action may share a job's name
    AddMapping("Codes", TQ_MAPPING_TABLE, 1);
    AddMapping("Upper", TQ_MAPPING_SCRIPT, 0);
    // Start comes last so that the first read of the catalog finds these rows. A link added later,
    // as in the refresh test, stays out of the tree until a refresh.
    ASSERT_NE(Start(), nullptr);
  }
  // A message box is answered inside the command that raises it, so the reply has to be set before
  // that command runs.
  void Answer(int button) { ui().AnswerMessage(button); }
  // The name the next New Copy dialog is given.
  void CopyAs(const std::string& name) {
    // The handler is registered once and reads copyName_ through this when the dialog opens, so
    // later calls only change the name. CopyAs("Archive") followed by CopyAs("Notify") uses one
    // handler, which enters Archive for the first copy and Notify for the second.
    copyName_ = name;
    if (copyHandler_) return;
    copyHandler_ = true;
    ui().OnDialog(std::to_string(IDD_NEW_COPY), [this](QDialog& d) {
      d.findChild<QLineEdit*>(QString::number(IDC_NEWCOPY_NAME))->setText(QString::fromStdString(copyName_));
      static_cast<tqui::Dialog&>(d).OnCommand(tqui::IDOK);
    });
  }
  std::string copyName_;
  bool copyHandler_ = false;
  // Returns the command ids, as decimal text, of the context menu for one item, or an empty list
  // if no menu appeared. It asks for the menu at the centre of the item's row, and clears the
  // recorded calls first so that menus[0] belongs to this request and not to an earlier one.
  std::vector<std::string> MenuOf(unsigned kind, const std::string& name) {
    EXPECT_TRUE(view()->Select(kind, name));
    QTreeWidget* tree = view()->Tree();
    QRect r = tree->visualItemRect(view()->FindItem(kind, name));
    ui().ClearCalls();
    view()->ShowContextMenu(r.center());
    auto menus = ui().CallsOf(tqui::Interaction::TrackPopupMenu);
    if (menus.empty()) return {};
    return menus[0].items;
  }
};

TEST_P(TreeTest, ShapeKindsImagesAndOrder) {
  QTreeWidget* tree = view()->Tree();
  ASSERT_EQ(tree->topLevelItemCount(), 2);
  EXPECT_EQ(tree->topLevelItem(0)->text(0), "Veltrane Jobs");
  EXPECT_EQ(tree->topLevelItem(0)->data(0, kKindRole).toUInt(), 0x10001u);
  EXPECT_TRUE(tree->topLevelItem(0)->font(0).bold());
  EXPECT_EQ(tree->topLevelItem(0)->child(0)->text(0), "Import/Export");
  EXPECT_EQ(tree->topLevelItem(0)->child(1)->text(0), "Replications");
  EXPECT_EQ(tree->topLevelItem(1)->text(0), "Veltrane Component Objects");
  EXPECT_EQ(tree->topLevelItem(1)->child(2)->data(0, kKindRole).toUInt(), 0x10006u);
  // SetUp adds Nightly before Broken, so this order shows that the items are sorted by name and
  // not listed as they were added.
  EXPECT_EQ(Children(kKindReplication), (std::vector<std::string>{"Broken", "Nightly"}));
  // Every job that is not a replication is listed under Import/Export.
  EXPECT_EQ(Children(kKindImportExport), (std::vector<std::string>{"Load", "Odd kind"}));
  EXPECT_EQ(Children(kKindConnection), (std::vector<std::string>{"Archive", "Orders"}));
  EXPECT_EQ(Children(kKindAction), (std::vector<std::string>{"Nightly", "Notify"}));
  QTreeWidgetItem* off = view()->FindItem(kKindAction, "Nightly");
  EXPECT_EQ(off->data(0, kImageRole).toInt(), kImageDisabled);
  // The selected image of a disabled item depends on its kind: the action gets
  // kImageDisabledActionSelected, while the transformation Upper below gets plain kImageDisabled.
  EXPECT_EQ(off->data(0, kSelectedImageRole).toInt(), kImageDisabledActionSelected);
  QTreeWidgetItem* upper = view()->FindItem(kKindTransformation, "Upper");
  EXPECT_EQ(upper->data(0, kSelectedImageRole).toInt(), kImageDisabled);
  EXPECT_EQ(view()->FindItem(kKindReplication, "Nightly")->data(0, kKindRole).toUInt(), 5u);
  EXPECT_TRUE(tree->topLevelItem(0)->isExpanded());
  ASSERT_TRUE(tqui::ExecuteCommand(*app().Frame(), ID_VIEW_COLLAPSE_ALL));
  EXPECT_FALSE(view()->Tree()->topLevelItem(0)->isExpanded());
}

TEST_P(TreeTest, DeleteAsksAndDeletesOnlyTheKindsObject) {
  ASSERT_TRUE(view()->Select(kKindAction, "Nightly"));
  // Answering No first proves that the question alone deletes nothing; the same item is then
  // deleted with Yes, this time through the frame's command instead of a direct call.
  Answer(tqui::IDNO);
  view()->DeleteSelected();
  EXPECT_EQ(ui().Messages().back(), "Are you sure you want to delete this item - Nightly ?");
  EXPECT_NE(FindAction("Nightly"), nullptr);
  Answer(tqui::IDYES);
  ASSERT_TRUE(tqui::ExecuteCommand(*app().Frame(), ID_EDIT_DELETE));
  EXPECT_EQ(FindAction("Nightly"), nullptr);
  EXPECT_NE(FindJob("Nightly"), nullptr);  // the job of that name stays
  EXPECT_EQ(Children(kKindAction), std::vector<std::string>{"Notify"});
  // A separate catalog object reads the actions for itself, so these checks cover the stored rows
  // and not just the program's own list.
  auto cats = OwnCatalog();
  ASSERT_EQ(cats->ReadActions(), 0);
  EXPECT_EQ(cats->m_actions->Find<CTQSysAction>("Nightly"), nullptr);
  EXPECT_NE(cats->m_actions->Find<CTQSysAction>("Notify"), nullptr);
  // A job no longer in memory: nothing is deleted.
  ASSERT_TRUE(view()->Select(kKindImportExport, "Load"));
  // Only the list in memory loses Load. Its tree item stays selected, which leaves DeleteSelected
  // with a name that finds no object, and the unchanged children below show that the item is kept
  // too.
  app().Catalog()->m_replications->RemoveObject("Load");
  Answer(tqui::IDYES);
  view()->DeleteSelected();
  EXPECT_EQ(Children(kKindImportExport), (std::vector<std::string>{"Load", "Odd kind"}));
}

TEST_P(TreeTest, CopyChecksTheNameWithinItsKindAndStopsOnAMissingLink) {
  // A connection may take an action's name, not another connection's.
  ASSERT_TRUE(view()->Select(kKindConnection, "Orders"));
  CopyAs("Archive");
  view()->CopySelected();
  EXPECT_EQ(ui().Messages().back(), tqui::LoadString(IDS_CONNECTION_EXISTS));
  CopyAs("Notify");
  view()->CopySelected();
  EXPECT_EQ(Children(kKindConnection), (std::vector<std::string>{"Archive", "Notify", "Orders"}));
  ASSERT_NE(FindLink("Notify"), nullptr);
  // The dialog supplied only a name, so this value has to come from the copied connection.
  EXPECT_EQ(FindLink("Notify")->DataSourceName, "Nowhere");
  // A replication copy carries its dependants; a missing link stops it.
  ASSERT_TRUE(view()->Select(kKindReplication, "Nightly"));
  CopyAs("Nightly 2");
  view()->CopySelected();
  EXPECT_EQ(Children(kKindReplication), (std::vector<std::string>{"Broken", "Nightly", "Nightly 2"}));
  ASSERT_TRUE(view()->Select(kKindReplication, "Broken"));
  CopyAs("Broken 2");
  view()->CopySelected();
  // Copying stops at the missing target and says so in a second line. Opening the same job reports
  // the first line alone and still goes on to the sheet, as the open test shows.
  EXPECT_EQ(ui().Messages().back(), "Target Connection <Gone> is not defined.\nCopy will not continue");
  EXPECT_EQ(FindJob("Broken 2"), nullptr);
  // Messages for the other kinds' taken names.
  ASSERT_TRUE(view()->Select(kKindTransformation, "Codes"));
  CopyAs("Upper");
  view()->CopySelected();
  EXPECT_EQ(ui().Messages().back(), tqui::LoadString(IDS_TRANSFORMATION_EXISTS));
  ASSERT_TRUE(view()->Select(kKindImportExport, "Load"));
  // Nightly is a replication, yet it blocks an import/export copy: jobs of both folders live in
  // m_replications and so share one set of names. The message follows the kind being copied.
  CopyAs("Nightly");
  view()->CopySelected();
  EXPECT_EQ(ui().Messages().back(), tqui::LoadString(IDS_IMPORT_EXPORT_EXISTS));
}

TEST_P(TreeTest, ClearHistoryEmptiesTheLastRefreshDate) {
  ASSERT_TRUE(view()->Select(kKindReplication, "Nightly"));
  ASSERT_TRUE(tqui::ExecuteCommand(*app().Frame(), ID_EDIT_CLEAR_HISTORY));
  ASSERT_FALSE(ui().CallsOf(tqui::Interaction::MessageBox).empty());
  auto last = ui().CallsOf(tqui::Interaction::MessageBox).back();
  EXPECT_EQ(last.text, "Replication History has been successfully cleared");
  // The mask keeps only the icon bits, so the check does not depend on which buttons the style
  // also carries.
  EXPECT_EQ(last.style & tqui::MB_ICONMASK, tqui::MB_ICONINFORMATION);
  auto cats = OwnCatalog();
  ASSERT_EQ(cats->ReadReplications(), 0);
  EXPECT_EQ(cats->m_replications->Find<CTQSysReplica>("Nightly")->LastRefreshDate, "");
  // Broken keeps its date, which shows that only the selected replication is cleared.
  EXPECT_EQ(cats->m_replications->Find<CTQSysReplica>("Broken")->LastRefreshDate, "2026-01-01 00:00:00");
  // Import/export items do nothing.
  ui().ClearCalls();
  ASSERT_TRUE(view()->Select(kKindImportExport, "Load"));
  // The calls were cleared above, so an empty message list means that this call reported neither
  // success nor failure.
  view()->ClearHistory();
  EXPECT_TRUE(ui().Messages().empty());
}

TEST_P(TreeTest, DisableWritesTheFlagAndShowsTheNewImage) {
  ASSERT_TRUE(view()->Select(kKindAction, "Notify"));
  view()->DisableSelected();
  EXPECT_EQ(ui().Messages().back(), "Selected Action is now Disabled");
  EXPECT_EQ(view()->FindItem(kKindAction, "Notify")->data(0, kImageRole).toInt(), kImageDisabled);
  auto cats = OwnCatalog();
  ASSERT_EQ(cats->ReadActions(), 0);
  // The flag is read back through a second catalog, so a change made only in memory would fail
  // here.
  EXPECT_EQ(cats->m_actions->Find<CTQSysAction>("Notify")->Enabled, 0);
  // The next full rebuild shows image 5 with selected image 3.
  view()->RebuildTree();
  EXPECT_EQ(view()->FindItem(kKindAction, "Notify")->data(0, kSelectedImageRole).toInt(),
            kImageDisabledActionSelected);
  // Upper starts with its flag at 0, which makes it the item to enable; the message names the kind
  // of object as well as the new state.
  ASSERT_TRUE(view()->Select(kKindTransformation, "Upper"));
  view()->EnableSelected();
  EXPECT_EQ(ui().Messages().back(), "Selected Data Transformation is now Enabled");
  EXPECT_EQ(FindMapping("Upper")->Enabled, 1);
}

TEST_P(TreeTest, AFailedWriteRestoresTheFlagAndTheIconThenSaysSo) {
  // With updates to the action table blocked, the disable command gets as far as the write and has
  // to undo what it already changed.
  BlockWrites(kSysActionTable, "UPDATE");
  ASSERT_TRUE(view()->Select(kKindAction, "Notify"));
  view()->DisableSelected();
  std::vector<std::string> m = ui().Messages();
  // At least one other message comes before the closing one, so the test fixes only the last text
  // and not the exact number.
  ASSERT_GE(m.size(), 2u);
  EXPECT_EQ(m.back(), "Unable to Disable the selected Action");
  // Notify started enabled, so 1 here and the two normal object images below are the state from
  // before the command.
  EXPECT_EQ(FindAction("Notify")->Enabled, 1);
  QTreeWidgetItem* item = view()->FindItem(kKindAction, "Notify");
  EXPECT_EQ(item->data(0, kImageRole).toInt(), kImageObject);
  EXPECT_EQ(item->data(0, kSelectedImageRole).toInt(), kImageObjectSelected);
}

TEST_P(TreeTest, ContextMenusCarryTheirTextsAndCommands) {
  // The lists are compared in order, so moving a menu entry fails the test just as adding or
  // removing one does.
  EXPECT_EQ(MenuOf(kKindReplication, "Nightly"),
            (std::vector<std::string>{"32785", "32794", "32795", "57634", "32786", "103"}));
  EXPECT_EQ(MenuOf(kKindImportExport, "Load"), (std::vector<std::string>{"32785", "32795", "57634", "32786", "103"}));
  EXPECT_EQ(MenuOf(kKindAction, "Notify"), (std::vector<std::string>{"32785", "32804", "57634", "32786", "103"}));
  // Notify is enabled and offers 32804, while the disabled Nightly offers 32803 in the same place.
  // The transformations Codes and Upper differ in the same way.
  EXPECT_EQ(MenuOf(kKindAction, "Nightly"), (std::vector<std::string>{"32785", "32803", "57634", "32786", "103"}));
  EXPECT_EQ(MenuOf(kKindTransformation, "Codes"),
            (std::vector<std::string>{"32785", "32804", "32802", "57634", "32786", "103"}));
  EXPECT_EQ(MenuOf(kKindTransformation, "Upper"), (std::vector<std::string>{"32785", "32803", "57634", "32786", "103"}));
  EXPECT_EQ(MenuOf(kKindConnection, "Orders"), (std::vector<std::string>{"32785", "57634", "32786", "103"}));
  // A folder offers its create command; a root and empty space nothing.
  QTreeWidget* tree = view()->Tree();
  QTreeWidgetItem* folder = view()->Folder(kKindTransformation);
  ui().ClearCalls();
  view()->ShowContextMenu(tree->visualItemRect(folder).center());
  ASSERT_EQ(ui().CallsOf(tqui::Interaction::TrackPopupMenu).size(), 1u);
  EXPECT_EQ(ui().CallsOf(tqui::Interaction::TrackPopupMenu)[0].items, std::vector<std::string>{"32784"});
  ui().ClearCalls();
  view()->ShowContextMenu(tree->visualItemRect(tree->topLevelItem(0)).center());
  EXPECT_TRUE(ui().CallsOf(tqui::Interaction::TrackPopupMenu).empty());
  view()->BuildTree(2);  // two rows only: below them is empty space
  // An item is made current first, so that the empty selection checked below proves that the
  // request over empty space cleared it.
  tree->setCurrentItem(tree->topLevelItem(0));
  // The point lies 6 pixels below the bottom edge of the second and last row, so no item is found
  // there.
  view()->ShowContextMenu(QPoint(5, tree->visualItemRect(tree->topLevelItem(1)).bottom() + 6));
  EXPECT_TRUE(tree->selectedItems().isEmpty());
  EXPECT_TRUE(ui().CallsOf(tqui::Interaction::TrackPopupMenu).empty());
}

TEST_P(TreeTest, OpenReportsMissingLinksAndReachesTheSheetSeam) {
  ASSERT_TRUE(view()->Select(kKindReplication, "Broken"));
  std::vector<std::string> captions;
  // The opener captures the local captions by reference, so it has to be removed before the test
  // ends; a later call would otherwise write to a vector that no longer exists.
  SetSheetOpener(SheetKind::Replication, [&](QWidget*, const SheetRequest& r) {
    captions.push_back(r.caption);
    return SheetResult{tqui::IDCANCEL, {}, false};
  });
  ASSERT_TRUE(tqui::ExecuteCommand(*app().Frame(), ID_FILE_PROPERTIES));
  EXPECT_EQ(ui().Messages().back(), "Target Connection <Gone> is not defined.");
  EXPECT_EQ(captions, std::vector<std::string>{"Replication Properties for - Broken"});
  SetSheetOpener(SheetKind::Replication, nullptr);
  // Without a stand-in the tree opens the action's own sheet.
  ASSERT_TRUE(view()->Select(kKindAction, "Notify"));
  view()->OpenSelected();
  ASSERT_FALSE(ui().CallsOf(tqui::Interaction::RunModal).empty());
  EXPECT_EQ(ui().CallsOf(tqui::Interaction::RunModal).back().text, "Action Properties for - Notify");
  // A sheet that saved a new object adds its item; a connection made inside rebuilds.
  SetSheetOpener(SheetKind::Action, [](QWidget*, const SheetRequest& r) {
    EXPECT_EQ(r.caption, "Action");
    // No action named Archive mail is written to the catalog, so the item that appears comes from
    // the name in this result. It is placed in name order, ahead of Nightly.
    return SheetResult{tqui::IDOK, "Archive mail", false};
  });
  ASSERT_TRUE(tqui::ExecuteCommand(*app().Frame(), ID_CREATE_ACTION));
  EXPECT_EQ(Children(kKindAction), (std::vector<std::string>{"Archive mail", "Nightly", "Notify"}));
  SetSheetOpener(SheetKind::Action, nullptr);
  // The choice and the dialog's answer are both set up before the create command, because the
  // command runs through them before it returns.
  ui().AnswerChoice(0);
  ui().OnDialog(std::to_string(IDD_NEW_REPLICATION), [](QDialog& d) { static_cast<tqui::Dialog&>(d).OnCommand(1); });
  SetSheetOpener(SheetKind::Replication, [](QWidget*, const SheetRequest& r) {
    EXPECT_TRUE(r.wizard);
    EXPECT_EQ(r.caption, "Replication Wizard");
    // ID_WIZFINISH counts as a save, as IDOK does for the action sheet above, so Weekly joins the
    // tree.
    return SheetResult{tqui::ID_WIZFINISH, "Weekly", false};
  });
  ASSERT_TRUE(tqui::ExecuteCommand(*app().Frame(), ID_CREATE_REPLICATION));
  EXPECT_EQ(Children(kKindReplication), (std::vector<std::string>{"Broken", "Nightly", "Weekly"}));
  SetSheetOpener(SheetKind::Replication, nullptr);
}

TEST_P(TreeTest, WebLinksGoThroughTheUiServices) {
  ASSERT_TRUE(tqui::ExecuteCommand(*app().Frame(), ID_WEB_HOME_PAGE));
  ASSERT_TRUE(tqui::ExecuteCommand(*app().Frame(), ID_WEB_SUPPORT));
  ASSERT_TRUE(tqui::ExecuteCommand(*app().Frame(), ID_WEB_MAIL_VENDOR));
  auto urls = ui().CallsOf(tqui::Interaction::OpenUrl);
  // The count is asserted first because the lines below index the list, and the calls are expected
  // in the order the commands ran.
  ASSERT_EQ(urls.size(), 3u);
  EXPECT_EQ(urls[0].text, kHomePageAddress);
  EXPECT_EQ(urls[1].text, kSupportAddress);
  EXPECT_EQ(urls[2].text, kMailVendorAddress);
}

TEST_P(TreeTest, AFailedRefreshLeavesAnEmptyTreeAndCommandsDoNothing) {
  // The program has already started with a good source, so only the refresh below meets this name
  // and fails.
  tqreg::WriteString(HKEY_LOCAL_MACHINE, tqreg::kRizorozoKey, kSysCatDataSourceValue, "NoSuchSource");
  ASSERT_TRUE(tqui::ExecuteCommand(*app().Frame(), ID_VIEW_REFRESH));
  EXPECT_EQ(view()->Tree()->topLevelItemCount(), 0);
  EXPECT_EQ(ui().Messages().back(), tqui::LoadString(IDS_CATALOG_UNREADABLE));
  view()->DeleteSelected();
  view()->CopySelected();
  // The failed refresh leaves no jobs from the earlier read behind, so the delete and copy
  // commands above had neither an item nor an object to work on.
  EXPECT_EQ(FindJob("Nightly"), nullptr);
}

TEST_P(TreeTest, RefreshReadsWhatOthersWroteAndExpandCollapseRebuildWithoutReading) {
  AddLink("Written elsewhere");
  ASSERT_TRUE(tqui::ExecuteCommand(*app().Frame(), ID_VIEW_EXPAND_ALL));
  // The new link is already stored but missing here, which shows that expanding works from the
  // catalog in memory.
  EXPECT_EQ(Children(kKindConnection), (std::vector<std::string>{"Archive", "Orders"}));
  // This pointer is kept only to compare addresses. The refresh replaces the object, so it must
  // not be dereferenced afterwards.
  CTQSysCats* before = app().Catalog();
  ASSERT_TRUE(tqui::ExecuteCommand(*app().Frame(), ID_VIEW_REFRESH));
  EXPECT_NE(app().Catalog(), before);  // a new catalog object
  EXPECT_EQ(Children(kKindConnection), (std::vector<std::string>{"Archive", "Orders", "Written elsewhere"}));
  EXPECT_TRUE(view()->Folder(kKindConnection)->isExpanded());
}

TEST_P(TreeTest, TheLinksViewsPopupAndItsCommands) {
  tqui::Document* doc = app().Templates()[1]->OpenNewDocument(*app().Frame());
  ASSERT_NE(doc, nullptr);
  auto* links = dynamic_cast<CLinksView*>(doc->Views().at(0));
  ASSERT_NE(links, nullptr);
  ASSERT_EQ(links->List()->topLevelItemCount(), 7);
  // Rows count from 0 and the names from 1, so the row at index 6 is Data Source 7.
  EXPECT_EQ(links->List()->topLevelItem(6)->text(1), "Data Source 7");
  EXPECT_EQ(links->List()->headerItem()->text(0), "Link Name");
  ui().AnswerMenu(ID_LINKS_OPEN);
  // Qt item views take mouse events on their viewport, so the release is sent there. The menu
  // answer is set beforehand because the popup runs inside this event.
  QTest::mouseRelease(links->List()->viewport(), Qt::RightButton, {}, QPoint(10, 10));
  auto boxes = ui().CallsOf(tqui::Interaction::MessageBox);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Open");
  EXPECT_EQ(boxes[0].caption, "Popup Menu Alert");
  EXPECT_EQ(ui().CallsOf(tqui::Interaction::TrackPopupMenu)[0].items,
            (std::vector<std::string>{"101", "102", "103"}));
  // With the links view active, Create Replication (also 102) does nothing.
  ui().ClearCalls();
  ASSERT_TRUE(tqui::ExecuteCommand(*app().Frame(), ID_LINKS_DELETE));
  EXPECT_TRUE(ui().CallsOf(tqui::Interaction::RunModal).empty());
}

// The lambda gives each run a readable suffix, so a failure names its backend instead of an index.
INSTANTIATE_TEST_SUITE_P(Backends, TreeTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return info.param == Backend::Sqlite ? "Sqlite" : "Postgres"; });

}  // namespace
}  // namespace riztest
