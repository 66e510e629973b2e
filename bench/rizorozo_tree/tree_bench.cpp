// The object tree of a large catalog, built and shown, beside a plain
// QTreeWidget filled with the same names (the peer), best of several rounds;
// with the resident memory each adds.
//   bench_rizorozo_tree [--jobs N] [--links N] [--actions N] [--rounds R]
// The catalog is an opened SQLite catalog in a temporary TQ_HOME whose
// collections are filled in memory, as a catalog read leaves them.
#include <QApplication>
#include <QTreeWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

#include "catalog/tqsysaction.h"
#include "catalog/tqsyslink.h"
#include "catalog/tqsysreplica.h"
#include "platform/ui/scripteduiservices.h"
#include "rizorozo/app.h"
#include "rizorozo/mainframe.h"
#include "rizorozo/rizorozoview.h"
#include "rizorozo/sample.h"

namespace {

// Builds the application's object tree and a plain QTreeWidget from the same names and prints the
// best time and the largest memory growth of both. The catalog's job, connection and action
// collections are filled directly, and every name is also kept in a vector for the plain widget. A
// round then builds, lays out and paints one tree after the other, between readings of the clock
// and of the resident memory. The application's view lives through all rounds, while the plain
// widget is made and deleted within a round.
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The second number in statm is the resident set in pages: with pages of 4096 bytes, 2500 pages
// give 2500 * 4 = 10000 KB. If the file cannot be read, the result is 0.
long RssKb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// 7919 shares no factor with 100000, so the numbers come out of order yet do not repeat within the
// first 100000 indexes: 1 gives 07919 and 13 gives 102947 % 100000 = 02947.
std::string Name(const char* prefix, int i) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s %05d", prefix, (i * 7919) % 100000);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  int jobs = 10000, links = 2000, actions = 1000, rounds = 9;
  for (int i = 1; i < argc; ++i) {
    // Moves i onto the option's value, so the loop's own step then passes over it. An option that
    // ends the command line gets 0.
    auto next = [&] { return i + 1 < argc ? std::atoi(argv[++i]) : 0; };
    if (!std::strcmp(argv[i], "--jobs")) jobs = next();
    else if (!std::strcmp(argv[i], "--links")) links = next();
    else if (!std::strcmp(argv[i], "--actions")) actions = next();
    else if (!std::strcmp(argv[i], "--rounds")) rounds = next();
    else {
      std::printf("usage: bench_rizorozo_tree [--jobs N] [--links N] [--actions N] [--rounds R]\n");
      return std::strcmp(argv[i], "--help") == 0 ? 0 : 2;
    }
  }
  // mkdtemp writes the real name over the X's, so this must be a writable array; the settings and
  // the final removal use the result.
  char home[] = "/tmp/bench-rizorozo.XXXXXX";
  if (!mkdtemp(home)) return 1;
  // unixODBC finds its configuration through the two ODBC variables, so they must point into the
  // temporary directory before the data source is made.
  setenv("TQ_HOME", home, 1);
  setenv("ODBCSYSINI", home, 1);
  setenv("ODBCINI", (std::string(home) + "/odbc.ini").c_str(), 1);
  QApplication qt(argc, argv);
  riz::MakeSqliteCatalogSource("BenchCatalog");
  tqui::InstallUi(std::make_unique<tqui::ScriptedUiServices>());
  riz::CRizorozoApp app;
  if (!app.InitInstance("", "/usr/bin/rizorozo")) {
    std::fprintf(stderr, "bench_rizorozo_tree: the catalog did not open\n");
    return 1;
  }
  CTQSysCats* cats = app.Catalog();
  std::vector<std::string> names;
  for (int i = 0; i < jobs; ++i) {
    auto* job = new CTQSysReplica;
    job->ReplicaName = Name("Job", i);
    // Jobs 0, 5, 10 and so on are import/export entries: of 10000 jobs, 2000, in the same
    // collection as the 8000 replications.
    job->SysCatType = i % 5 == 0 ? TQ_SYSCAT_IMPORT_EXPORT : TQ_SYSCAT_REPLICATION;
    cats->m_replications->AddObject(job->ReplicaName.c_str(), job);
    names.push_back(job->ReplicaName);
  }
  for (int i = 0; i < links; ++i) {
    auto* link = new CTQSysLink;
    link->LinkName = Name("Connection", i);
    cats->m_links->AddObject(link->LinkName.c_str(), link);
    names.push_back(link->LinkName);
  }
  for (int i = 0; i < actions; ++i) {
    auto* action = new CTQSysAction;
    action->ActionName = Name("Action", i);
    action->Enabled = i % 3 != 0;
    cats->m_actions->AddObject(action->ActionName.c_str(), action);
    names.push_back(action->ActionName);
  }
  riz::CRizorozoView* view = riz::CRizorozoView::Latest();
  app.Frame()->resize(900, 700);
  app.Frame()->show();
  QApplication::processEvents();

  double bestTree = 1e9, bestPeer = 1e9;
  long treeKb = 0, peerKb = 0;
  for (int r = 0; r < rounds; ++r) {
    // Emptying the tree before the readings keeps the removal of the last round's items out of the
    // measured time.
    view->Tree()->clear();
    QApplication::processEvents();
    long before = RssKb();
    double t0 = Now();
    view->BuildTree(1);
    QApplication::processEvents();  // shown: laid out and painted
    view->Tree()->repaint();
    double t1 = Now();
    bestTree = std::min(bestTree, t1 - t0);
    // The largest growth counts, because a later round may reuse memory the process still holds
    // and so show little.
    treeKb = std::max(treeKb, RssKb() - before);

    auto* peer = new QTreeWidget;
    peer->resize(900, 700);
    peer->show();
    QApplication::processEvents();
    before = RssKb();
    t0 = Now();
    auto* root = new QTreeWidgetItem(QStringList{"Objects"});
    peer->addTopLevelItem(root);
    for (const std::string& n : names) root->addChild(new QTreeWidgetItem(QStringList{QString::fromStdString(n)}));
    // Without this the names would stay hidden under the root and cost no layout or painting.
    root->setExpanded(true);
    QApplication::processEvents();
    peer->repaint();
    t1 = Now();
    bestPeer = std::min(bestPeer, t1 - t0);
    peerKb = std::max(peerKb, RssKb() - before);
    // Deleting the widget also frees the root and its children, after the time has been taken.
    delete peer;
    QApplication::processEvents();
  }
  std::printf("%d jobs, %d connections, %d actions; best of %d rounds\n", jobs, links, actions, rounds);
  std::printf("%-22s %10s %12s\n", "", "time (s)", "memory (KB)");
  std::printf("%-22s %10.4f %12ld\n", "object tree", bestTree, treeKb);
  std::printf("%-22s %10.4f %12ld\n", "plain QTreeWidget", bestPeer, peerKb);
  // Above 1 the object tree is slower: 0.030 s against 0.020 s prints 1.50.
  std::printf("ratio tree/peer %.2f\n", bestPeer > 0 ? bestTree / bestPeer : 0);
  app.ExitInstance();
  delete app.Frame();
  std::string cleanup = std::string("rm -rf ") + home;
  return std::system(cleanup.c_str()) == 0 ? 0 : 0;
}
