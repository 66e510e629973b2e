// folderpicker-screenshots DIR: sets up a profile with three stores in the
// TQ_HOME it is given, opens the folder chooser with a few folders expanded
// and its "New Folder" dialog, and writes a PNG of each into DIR.
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <cstdio>
#include <filesystem>

#include "drivers/exchange/folderpicker/folderpicker.h"
#include "platform/mapi/extended/fixtures.h"
#include "platform/ui/scripteduiservices.h"

namespace fx = tqmapix::fx;

namespace {

// Matches the shown text exactly, case included, one level down, and returns null when nothing
// matches. The names main passes must therefore equal those of the profile and stores it sets up.
QTreeWidgetItem* Child(QTreeWidgetItem* item, const QString& name) {
  for (int i = 0; i < item->childCount(); ++i)
    if (item->child(i)->text(0) == name) return item->child(i);
  return nullptr;
}

// Pending layout and paint events are handled before the grab, so the picture shows the widget's
// current state. Written paths go to stdout, failures to stderr.
bool Save(QWidget& widget, const std::string& dir, const std::string& name) {
  QApplication::processEvents();
  std::string path = dir + "/" + name + ".png";
  if (!widget.grab().save(QString::fromStdString(path))) {
    std::fprintf(stderr, "folderpicker-screenshots: cannot write %s\n", path.c_str());
    return false;
  }
  std::printf("%s\n", path.c_str());
  return true;
}

}  // namespace

// Both dialog handlers are registered before Browse, which then runs the chooser and returns once
// it is closed. The exit code is 2 for wrong usage, 1 for a failed set-up or picture, 0 otherwise.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: folderpicker-screenshots DIR\n");
    return 2;
  }
  QApplication app(argc, argv);
  std::string dir = argv[1];
  std::filesystem::create_directories(dir);
  std::string error;
  std::string top = "Top of Information Store";
  // The calls stop at the first failure, so error holds that call's text.
  if (!fx::Profile("Office", "", true,
                   {{"Mailbox - Jane Doe", "private", "jane.db", true},
                    {"Public Folders", "public", "public.db", false},
                    {"Personal Folders", "personal", "personal.db", false}},
                   {"Jane Doe", "/o=Acme/ou=Site/cn=Recipients/cn=jdoe", "EX", ""}, {}, false, error) ||
      !fx::Store("jane.db", "private",
                 {top + "\\Projects\\Harbour Bridge", top + "\\Projects\\Northern Line Extension",
                  top + "\\Projects\\Archive 2023", top + "\\Clients\\Acme Holdings", top + "\\Inbox\\Orders"},
                 {}, {}, error) ||
      !fx::Store("public.db", "public", {"IPM_SUBTREE\\Announcements", "IPM_SUBTREE\\Help Desk"}, {}, {}, error)) {
    std::fprintf(stderr, "folderpicker-screenshots: %s\n", error.c_str());
    return 1;
  }
  auto scripted = std::make_unique<tqui::ScriptedUiServices>();
  // Taken before the move, so handlers can still be added once the services are installed.
  tqui::ScriptedUiServices& ui = *scripted;
  tqui::InstallUi(std::move(scripted));
  bool ok = true;
  // Runs inside the click on 3103 below. Save stands left of && so that a picture is still
  // attempted after an earlier one failed.
  ui.OnDialog("3201", [&](QDialog& d) {
    d.findChild<QLineEdit*>("3202")->setText("Tenders");
    ok = Save(d, dir, "new-folder") && ok;
  });
  ui.OnDialog("3101", [&](QDialog& d) {
    auto* tree = d.findChild<QTreeWidget*>("3102");
    QTreeWidgetItem* root = tree->topLevelItem(0);
    ok = Save(d, dir, "choose-folder-opened") && ok;
    root->setExpanded(true);
    ok = Save(d, dir, "choose-folder-stores") && ok;
    QTreeWidgetItem* jane = Child(root, "Mailbox - Jane Doe");
    // A store's folders are read on expansion, so each parent is expanded before Child looks below
    // it.
    jane->setExpanded(true);
    QTreeWidgetItem* projects = Child(jane, "Projects");
    projects->setExpanded(true);
    Child(jane, "Inbox")->setExpanded(true);
    Child(root, "Public Folders")->setExpanded(true);
    tree->setCurrentItem(Child(projects, "Northern Line Extension"));
    ok = Save(d, dir, "choose-folder-expanded") && ok;
    // New Folder works on the current item, so the selection goes back to Projects first.
    tree->setCurrentItem(projects);
    d.findChild<QPushButton*>("3103", Qt::FindDirectChildrenOnly)->click();
    // Button 2 cancels the chooser, which is why the answer of Browse is ignored.
    d.findChild<QPushButton*>("2", Qt::FindDirectChildrenOnly)->click();
  });
  std::string store, path;
  CTQFolderPicker().Browse(nullptr, "Office", store, path);
  // The handlers refer to locals of main, so the services are removed while those still exist.
  tqui::InstallUi(nullptr);
  return ok ? 0 : 1;
}
