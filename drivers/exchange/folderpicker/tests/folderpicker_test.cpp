// The folder chooser as the programs reach it: the production UI services'
// BrowseMessageFolder with the chooser installed, the dialogs driven through
// the scripted services' dialog handlers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <filesystem>

#include "drivers/exchange/folderpicker/folderpicker.h"
#include "platform/host/host.h"
#include "platform/mapi/extended/fixtures.h"
#include "platform/mapi/extended/mapixif.h"
#include "platform/mapi/extended/mapixtest.h"
#include "platform/ui/qtuiservices.h"
#include "platform/ui/scripteduiservices.h"

using namespace tqmapix;
namespace fx = tqmapix::fx;

namespace {

// Serves both as the store's label in the tree and as the store name expected in answers.
constexpr const char* kJane = "Mailbox - Jane Doe";
// Heads the fixture's folder paths but appears in no answer, because Browse leaves top folder
// names out of the path.
constexpr const char* kTop = "Top of Information Store";

// One QApplication serves the whole test program. It keeps referring to argc and argv after
// construction, so these are static as well.
QApplication& App() {
  static int argc = 1;
  static char name[] = "folderpicker_tests";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

QTreeWidget* Tree(QDialog& d) { return d.findChild<QTreeWidget*>("3102"); }
// Controls carry their numeric id as object name: 1 is OK, 2 is Cancel and 3103 is New Folder.
QPushButton* Button(QDialog& d, int id) {
  return d.findChild<QPushButton*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

// Keeps the tree's order, so comparing the list checks sorting as well as content. It expands
// nothing: an item not yet read gives an empty list.
QStringList Children(QTreeWidgetItem* item) {
  QStringList names;
  for (int i = 0; i < item->childCount(); ++i) names << item->child(i)->text(0);
  return names;
}

QTreeWidgetItem* Child(QTreeWidgetItem* item, const QString& name) {
  for (int i = 0; i < item->childCount(); ++i)
    if (item->child(i)->text(0) == name) return item->child(i);
  return nullptr;
}

// Asks for the indicator policy, not the child count, since an unread item has no children yet but
// can still be expanded.
bool HasButton(QTreeWidgetItem* item) { return item->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator; }

// Expands along the names from the root item and selects the last one.
QTreeWidgetItem* Walk(QDialog& d, const QStringList& names) {
  QTreeWidgetItem* at = Tree(d)->topLevelItem(0);
  for (const QString& name : names) {
    // Expansion is what reads the children, so it comes before the lookup. The last item is
    // selected but not expanded: {kJane, "Projects"} expands the root and the mailbox only, and
    // tests that need the subfolders of Projects expand it themselves.
    at->setExpanded(true);
    at = Child(at, name);
    if (!at) {
      ADD_FAILURE() << "no item " << name.toStdString();
      return nullptr;
    }
  }
  Tree(d)->setCurrentItem(at);
  return at;
}

// Gives each test a fresh profile set-up and scripted dialogs. A test registers its handlers
// first, then calls Browse, which runs them while the dialogs are open; results that outlive a
// dialog are checked after Browse returns.
class FolderPickerTest : public testing::Test {
 protected:
  void SetUp() override {
    App();
    mapixtest::Reset();
    // Clears the stored MAPI state, so a folder created by one test, such as "Asia", does not turn
    // up in the next one's lists.
    std::filesystem::remove_all(tqhost::StatePath("mapi"));
    std::string error;
    // "Office" is also the profile that an empty profile name reaches. Its stores are deliberately
    // not in alphabetical order here, which lets the first test see the tree sort them.
    ASSERT_TRUE(fx::Profile("Office", "", true,
                            {{kJane, "private", "jane.db", true},
                             {"Public Folders", "public", "pub.db", false},
                             {"Archive", "personal", "archive.db", false}},
                            {"Jane Doe", "/o=Acme/ou=Site/cn=Recipients/cn=jdoe", "EX", ""}, {}, false, error))
        << error;
    ASSERT_TRUE(fx::Profile("Empty", "", false, {}, {"Nobody", "nobody@example.com", "SMTP", ""}, {}, false, error))
        << error;
    std::string top = kTop;
    // Projects has two subfolders and Clients none, which gives the tests one item with an expand
    // button and one without. Inbox, Outbox and the other standard folders are not listed but do
    // appear in the mailbox.
    ASSERT_TRUE(fx::Store("jane.db", "private",
                          {top + "\\Projects\\Alpha", top + "\\Projects\\Beta", top + "\\Clients"}, {}, {}, error))
        << error;
    ASSERT_TRUE(fx::Store("pub.db", "public", {"IPM_SUBTREE\\Help Desk"}, {}, {}, error)) << error;
    auto scripted = std::make_unique<tqui::ScriptedUiServices>();
    // A plain pointer kept before ownership moves to InstallUi; it is for use only until TearDown
    // takes the services out.
    ui_ = scripted.get();
    tqui::InstallUi(std::move(scripted));
    InstallFolderChooser();
  }
  void TearDown() override {
    // The provider is set for the whole process, so it is removed here and no later test inherits
    // it.
    tqui::SetMessageFolderProvider(nullptr);
    tqui::InstallUi(nullptr);
    // Holds every test to the reference rules of the chooser: folders, stores, tables and sessions
    // must be released on each way out, whether chosen, cancelled or failed.
    EXPECT_EQ(mapixtest::LiveObjects(), 0) << "objects left unreleased";
  }

  // The chooser as a program shows it.
  std::optional<tqui::MessageFolderChoice> Browse(const std::string& profile = "", const std::string& store = "",
                                                  const std::string& folder = "") {
    // The request goes through the production class, while the dialogs it leads to are run by the
    // scripted services installed in SetUp.
    tqui::QtUiServices production;
    return production.BrowseMessageFolder(nullptr, {profile, store, folder});
  }
  // Tests rely on handlers for the same dialog being used in the order they were registered, and
  // on the last one serving further runs: one handler covers all cases of the path test.
  void OnChooser(tqui::ScriptedUiServices::DialogHandler handler) { ui_->OnDialog("3101", std::move(handler)); }
  void OnNewFolder(tqui::ScriptedUiServices::DialogHandler handler) { ui_->OnDialog("3201", std::move(handler)); }
  int Runs(const std::string& name) const {
    int n = 0;
    // The comparison adds 1 for each modal run whose text is the dialog id, such as "3101".
    for (const tqui::UiCall& c : ui_->CallsOf(tqui::Interaction::RunModal)) n += c.text == name;
    return n;
  }

  tqui::ScriptedUiServices* ui_ = nullptr;
};

// The root is collapsed but already holds the stores, whereas each store shows a button and has no
// children until it is expanded.
TEST_F(FolderPickerTest, OpensWithTheStoresUnderTheRootNothingExpandedAndOkDisabled) {
  // Expectations inside a handler count only if it runs, so this flag proves that it did.
  bool ran = false;
  OnChooser([&](QDialog& d) {
    ran = true;
    EXPECT_EQ(d.windowTitle(), "Choose Folder");
    QTreeWidget* tree = Tree(d);
    // An ASSERT in a handler leaves only the handler; the test itself continues after Browse.
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* root = tree->topLevelItem(0);
    EXPECT_EQ(root->text(0), "All Message Stores");
    EXPECT_FALSE(root->isExpanded());
    EXPECT_EQ(Children(root), QStringList({"Archive", kJane, "Public Folders"}));
    for (int i = 0; i < root->childCount(); ++i) {
      EXPECT_TRUE(HasButton(root->child(i))) << "every store can be expanded";
      EXPECT_EQ(root->child(i)->childCount(), 0) << "no store is read before it is expanded";
    }
    EXPECT_EQ(tree->currentItem(), nullptr);
    EXPECT_FALSE(Button(d, 1)->isEnabled());
    EXPECT_FALSE(Button(d, 3103)->isEnabled());
    EXPECT_TRUE(Button(d, 2)->isEnabled());
    // Child 1 is Jane's mailbox in the sorted order checked above. A store enables both buttons,
    // while the root, being neither store nor folder, disables them again.
    tree->setCurrentItem(root->child(1));
    EXPECT_TRUE(Button(d, 1)->isEnabled());
    EXPECT_TRUE(Button(d, 3103)->isEnabled());
    tree->setCurrentItem(root);
    EXPECT_FALSE(Button(d, 1)->isEnabled());
    EXPECT_FALSE(Button(d, 3103)->isEnabled());
    Button(d, 2)->click();
  });
  EXPECT_EQ(Browse(), std::nullopt);  // the empty profile name is the default profile
  EXPECT_TRUE(ran);
  EXPECT_EQ(Runs("3101"), 1);
  // Cancelling is silent: no message box accompanies the empty answer.
  EXPECT_TRUE(ui_->Messages().empty());
}

TEST_F(FolderPickerTest, ExpandingReadsOneLevelSortedAndDropsButtonsOfItemsWithoutSubfolders) {
  OnChooser([&](QDialog& d) {
    QTreeWidgetItem* jane = Walk(d, {kJane});
    ASSERT_TRUE(jane);
    jane->setExpanded(true);
    // One sorted list holds the two folders made by the fixture and the four standard ones.
    EXPECT_EQ(Children(jane),
              QStringList({"Clients", "Deleted Items", "Inbox", "Outbox", "Projects", "Sent Items"}));
    QTreeWidgetItem* projects = Child(jane, "Projects");
    EXPECT_TRUE(HasButton(projects));
    EXPECT_EQ(projects->childCount(), 0) << "subfolders are read when their parent is expanded";
    // A folder's subfolder property is known once its parent has been read, so Clients has no
    // button from the start. A store keeps its button until its own expansion finds nothing, as
    // Archive shows below.
    EXPECT_FALSE(HasButton(Child(jane, "Clients")));
    projects->setExpanded(true);
    EXPECT_EQ(Children(projects), QStringList({"Alpha", "Beta"}));
    // A second expansion reads nothing again.
    projects->setExpanded(false);
    projects->setExpanded(true);
    EXPECT_EQ(projects->childCount(), 2);
    // The personal store's top folder has no subfolders: the store loses its button.
    QTreeWidgetItem* archive = Child(Tree(d)->topLevelItem(0), "Archive");
    EXPECT_TRUE(HasButton(archive));
    archive->setExpanded(true);
    EXPECT_EQ(archive->childCount(), 0);
    EXPECT_FALSE(HasButton(archive));
    Button(d, 2)->click();
  });
  EXPECT_EQ(Browse("Office"), std::nullopt);
}

// Browse starts from the chosen folder's name and puts each parent in front of it. For Beta the
// path grows from "Beta" to "Projects\Beta"; the top folder's name is then skipped, and the walk
// ends at the root folder.
TEST_F(FolderPickerTest, OkAnswersTheStoreAndThePathBelowTheTopFolder) {
  struct Case {
    QStringList select;
    std::optional<std::pair<std::string, std::string>> answer;
  } cases[] = {
      {{kJane, "Projects"}, {{kJane, "Projects"}}},
      {{kJane, "Projects", "Beta"}, {{kJane, "Projects\\Beta"}}},
      {{kJane, "Inbox"}, {{kJane, "Inbox"}}},
      // A store's own item is its top folder, which no path names.
      {{kJane}, std::nullopt},
      {{"Public Folders"}, std::nullopt},
      {{"Public Folders", "Help Desk"}, {{"Public Folders", "Help Desk"}}},
      {{"Archive"}, std::nullopt},
  };
  // The handler captures this pointer by reference, so one registration serves all cases as long
  // as the pointer is set before each Browse.
  const Case* current = nullptr;
  OnChooser([&](QDialog& d) {
    ASSERT_TRUE(Walk(d, current->select));
    Button(d, 1)->click();
  });
  for (const Case& c : cases) {
    // Names the selected path in any failure message, as the cases share the same lines.
    SCOPED_TRACE(c.select.join("/").toStdString());
    current = &c;
    auto choice = Browse("Office");
    if (!c.answer) {
      EXPECT_EQ(choice, std::nullopt);
      continue;
    }
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->store, c.answer->first);
    EXPECT_EQ(choice->folder, c.answer->second);
  }
}

// The start position is applied before the dialog is shown, so the handler finds Beta already
// selected and OK enabled without touching the tree.
TEST_F(FolderPickerTest, OpensAtTheRequestedStoreAndFolder) {
  OnChooser([&](QDialog& d) {
    QTreeWidgetItem* current = Tree(d)->currentItem();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->text(0), "Beta");
    EXPECT_EQ(current->parent()->text(0), "Projects");
    EXPECT_TRUE(Button(d, 1)->isEnabled());
    Button(d, 1)->click();
  });
  // The request is in lower case and is still found. The answer has the folders' own spelling,
  // because the path is built from the names read from the store, not from the request.
  auto choice = Browse("Office", "mailbox - jane doe", "projects\\beta");
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->folder, "Projects\\Beta");
}

TEST_F(FolderPickerTest, NewFolderUnderAnExpandedItemAppearsSortedAndCanBeChosen) {
  // This handler runs in the middle of the chooser's handler, during the click on 3103.
  OnNewFolder([&](QDialog& n) {
    EXPECT_EQ(n.windowTitle(), "New Folder");
    auto* edit = n.findChild<QLineEdit*>("3202");
    ASSERT_TRUE(edit);
    QPushButton* ok = Button(n, 1);
    EXPECT_FALSE(ok->isEnabled()) << "OK waits for a name";
    edit->setText("Asia");
    EXPECT_TRUE(ok->isEnabled());
    ok->click();
  });
  OnChooser([&](QDialog& d) {
    QTreeWidgetItem* projects = Walk(d, {kJane, "Projects"});
    ASSERT_TRUE(projects);
    // Walk leaves Projects collapsed. Expanding it first reads its children, so the new folder has
    // to be inserted into a list already shown, between Alpha and Beta.
    projects->setExpanded(true);
    Button(d, 3103)->click();
    EXPECT_TRUE(d.isVisible()) << "the chooser stays open";
    EXPECT_EQ(Children(projects), QStringList({"Alpha", "Asia", "Beta"}));
    Tree(d)->setCurrentItem(Child(projects, "Asia"));
    Button(d, 1)->click();
  });
  auto choice = Browse("Office");
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->store, kJane);
  EXPECT_EQ(choice->folder, "Projects\\Asia");
  EXPECT_EQ(Runs("3201"), 1);
}

TEST_F(FolderPickerTest, NewFolderWithATakenNameAsksAgainShowingThatName) {
  OnNewFolder([&](QDialog& n) {
    // Differs from the existing "Alpha" only in case and still counts as taken.
    n.findChild<QLineEdit*>("3202")->setText("alpha");
    Button(n, 1)->click();
  });
  // The second run of the dialog starts with the refused name filled in; cancelling it ends the
  // attempt.
  OnNewFolder([&](QDialog& n) {
    EXPECT_EQ(n.findChild<QLineEdit*>("3202")->text(), "alpha");
    Button(n, 2)->click();
  });
  OnChooser([&](QDialog& d) {
    QTreeWidgetItem* projects = Walk(d, {kJane, "Projects"});
    ASSERT_TRUE(projects);
    projects->setExpanded(true);
    Button(d, 3103)->click();
    EXPECT_TRUE(d.isVisible());
    // Nothing was created, and the selection is still on the parent.
    EXPECT_EQ(Children(projects), QStringList({"Alpha", "Beta"}));
    EXPECT_EQ(Tree(d)->currentItem(), projects);
    Button(d, 2)->click();
  });
  EXPECT_EQ(Browse("Office"), std::nullopt);
  EXPECT_EQ(Runs("3201"), 2);
  // The repeated dialog is the only sign of the clash; no message box is shown.
  EXPECT_TRUE(ui_->Messages().empty());
}

// Covers the parent whose children have not been read: creation adds no tree item, it only turns
// the expand button on, and the later expansion reads the new folder from the store.
TEST_F(FolderPickerTest, NewFolderUnderAChildlessItemGivesItAButtonAndAppearsOnExpansion) {
  OnNewFolder([&](QDialog& n) {
    n.findChild<QLineEdit*>("3202")->setText("Acme");
    Button(n, 1)->click();
  });
  OnChooser([&](QDialog& d) {
    QTreeWidgetItem* clients = Walk(d, {kJane, "Clients"});
    ASSERT_TRUE(clients);
    EXPECT_FALSE(HasButton(clients));
    Button(d, 3103)->click();
    EXPECT_TRUE(HasButton(clients));
    EXPECT_EQ(clients->childCount(), 0);
    clients->setExpanded(true);
    EXPECT_EQ(Children(clients), QStringList({"Acme"}));
    Tree(d)->setCurrentItem(clients->child(0));
    Button(d, 1)->click();
  });
  auto choice = Browse("Office");
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->folder, "Clients\\Acme");
}

TEST_F(FolderPickerTest, NewFolderNameHoldingABackslashIsRefused) {
  // The name dialog is gone by the time Browse returns, so its state after the refused OK is
  // recorded here.
  bool stayedOpen = false;
  OnNewFolder([&](QDialog& n) {
    // As part of a path this would read as a folder "Q1" inside a folder "2024".
    n.findChild<QLineEdit*>("3202")->setText("2024\\Q1");
    Button(n, 1)->click();
    stayedOpen = n.isVisible();
    // The same dialog accepts a corrected name, so a refusal does not end the attempt.
    n.findChild<QLineEdit*>("3202")->setText("2024 Q1");
    Button(n, 1)->click();
  });
  OnChooser([&](QDialog& d) {
    QTreeWidgetItem* projects = Walk(d, {kJane, "Projects"});
    ASSERT_TRUE(projects);
    projects->setExpanded(true);
    Button(d, 3103)->click();
    // Only the corrected name was created, and it sorts before the letters.
    EXPECT_EQ(Children(projects), QStringList({"2024 Q1", "Alpha", "Beta"}));
    Button(d, 2)->click();
  });
  EXPECT_EQ(Browse("Office"), std::nullopt);
  EXPECT_TRUE(stayedOpen);
  // Must hold before the message is indexed below. The text searched for there is a backslash in
  // double quotes.
  ASSERT_EQ(ui_->Messages().size(), 1u);
  EXPECT_NE(ui_->Messages()[0].find("\"\\\""), std::string::npos) << ui_->Messages()[0];
}

TEST_F(FolderPickerTest, FolderWhoseNameHoldsABackslashCannotBeChosen) {
  {
    // Another program made a folder "Q1\Q2" with a folder inside it.
    ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
    IMAPISession* session = nullptr;
    // A null name logs on to the default profile, the one Browse opens below as "Office".
    ASSERT_EQ(MAPILogonEx(0, nullptr, nullptr, 0x8042, &session), S_OK);
    IMAPITable* stores = nullptr;
    ASSERT_EQ(session->GetMsgStoresTable(0, &stores), S_OK);
    SRowSet* rows = nullptr;
    // The column order fixes the indexes used below: lpProps[0] is the entry id and lpProps[1] the
    // display name.
    constexpr SizedSPropTagArray<2> cols = {2, {PR_ENTRYID, PR_DISPLAY_NAME}};
    ASSERT_EQ(HrQueryAllRows(stores, cols.get(), nullptr, nullptr, 0, &rows), S_OK);
    IMsgStore* store = nullptr;
    for (ULONG i = 0; i < rows->cRows; ++i) {
      if (std::string(rows->aRow[i].lpProps[1].Value.lpszA) == kJane) {
        ASSERT_EQ(session->OpenMsgStore(0, rows->aRow[i].lpProps[0].Value.bin.cb,
                                        reinterpret_cast<const ENTRYID*>(rows->aRow[i].lpProps[0].Value.bin.lpb),
                                        nullptr, MAPI_BEST_ACCESS, &store),
                  S_OK);
      }
    }
    // The entry id passed to OpenMsgStore lies in these rows, so they are freed only after the
    // loop.
    FreeProws(rows);
    stores->Release();
    ASSERT_TRUE(store);
    SPropValue* top = nullptr;
    // New folders go under the store's top folder, which is found through this entry id on the
    // store.
    ASSERT_EQ(HrGetOneProp(store, PR_IPM_SUBTREE_ENTRYID, &top), S_OK);
    ULONG type = 0;
    IMAPIFolder* topFolder = nullptr;
    ASSERT_EQ(store->OpenEntry(top->Value.bin.cb, reinterpret_cast<const ENTRYID*>(top->Value.bin.lpb), nullptr,
                               MAPI_BEST_ACCESS, &type, reinterpret_cast<IUnknown**>(&topFolder)),
              S_OK);
    MAPIFreeBuffer(top);
    IMAPIFolder* odd = nullptr;
    IMAPIFolder* inner = nullptr;
    // CreateFolder takes its names as non-const pointers, so they are arrays and not literals.
    char oddName[] = "Q1\\Q2", innerName[] = "Inner";
    ASSERT_EQ(topFolder->CreateFolder(FOLDER_GENERIC, oddName, nullptr, nullptr, 0, &odd), S_OK);
    ASSERT_EQ(odd->CreateFolder(FOLDER_GENERIC, innerName, nullptr, nullptr, 0, &inner), S_OK);
    // Everything opened here is released before the session logs off, otherwise the live-object
    // check in TearDown would count it.
    inner->Release();
    odd->Release();
    topFolder->Release();
    store->Release();
    session->Logoff(0, 0, 0);
    session->Release();
    MAPIUninitialize();
  }
  OnChooser([&](QDialog& d) {
    ASSERT_TRUE(Walk(d, {kJane, "Q1\\Q2"}));
    Button(d, 1)->click();
    EXPECT_TRUE(d.isVisible()) << "the folder is refused and the chooser stays open";
    // Inner has an ordinary name but is refused because of its parent: "Q1\Q2\Inner" would read as
    // three folders instead of two.
    ASSERT_TRUE(Walk(d, {kJane, "Q1\\Q2", "Inner"}));
    Button(d, 1)->click();
    EXPECT_TRUE(d.isVisible());
    // A refusal leaves the chooser usable, so an ordinary folder can still be chosen in the same
    // run.
    ASSERT_TRUE(Walk(d, {kJane, "Projects"}));
    Button(d, 1)->click();
  });
  auto choice = Browse("Office");
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->folder, "Projects");
  // One message for each of the two refusals, the first naming the folder.
  ASSERT_EQ(ui_->Messages().size(), 2u);
  EXPECT_NE(ui_->Messages()[0].find("Q1\\Q2"), std::string::npos);
}

TEST_F(FolderPickerTest, AProfileWithoutStoresIsToldAndAnUnknownProfileAnswersNothing) {
  // The missing stores are reported during set-up, before the chooser would be shown, hence one
  // message box and no run of dialog 3101.
  EXPECT_EQ(Browse("Empty"), std::nullopt);
  auto boxes = ui_->CallsOf(tqui::Interaction::MessageBox);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "No message stores in the profile");
  EXPECT_EQ(boxes[0].caption, "Choose Folder Dialog");
  EXPECT_EQ(Runs("3101"), 0);
  // Clears the record so that the last check sees only what the unknown profile causes.
  ui_->ClearCalls();
  // The logon fails, so Browse skips the chooser and returns 0 without any call to the UI
  // services.
  EXPECT_EQ(Browse("No Such Profile"), std::nullopt);
  EXPECT_TRUE(ui_->Calls().empty());
}

TEST_F(FolderPickerTest, InstallingTheChooserMakesItTheUiServicesFolderChooser) {
  // Undoes the registration made in SetUp, so that the checks below depend on the call made here.
  tqui::SetMessageFolderProvider(nullptr);
  EXPECT_FALSE(tqui::GetMessageFolderProvider());
  InstallFolderChooser();
  EXPECT_TRUE(tqui::GetMessageFolderProvider());
  OnChooser([&](QDialog& d) { Button(d, 2)->click(); });
  EXPECT_EQ(Browse("Office"), std::nullopt);
  EXPECT_EQ(Runs("3101"), 1);
}

}  // namespace
