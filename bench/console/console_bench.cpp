// Times the console's activity windows against a real engine on this
// computer with its job log on SQLite:
// - history: the history window filled from a job log of N runs (the
//   engine asked for its log settings, the store opened, every run's task
//   name and start time read through the data interface into the window's
//   list, the list painted), beside the peer: the same rows read through the
//   data interface alone and put into a plain QListWidget, painted;
// - current: the current-activity window's refresh with T tasks running.
// Prints the best time of each over the rounds and the history's ratio to
// its peer (below 2 is the goal), and the refresh in milliseconds (below 100).
#include <QApplication>
#include <QListWidget>
#include <QTreeView>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "console/activity.h"
#include "console/logstore.h"
#include "console/serverlist.h"
#include "console/tests/console_engine.h"
#include "engine/client/tqclientrpc.h"
#include "foundation/dilcore/tqaccessdef.h"
#include "foundation/dilcore/tqdatabase.h"
#include "foundation/dilcore/tqfield.h"
#include "foundation/dilcore/tqrecordset.h"
#include "foundation/dilcore/tqsession.h"
#include "foundation/dilcore/tqtable.h"
#include "foundation/dilmaker/tqclassfactory.h"
#include "platform/registry/registry.h"
#include "testsupport/tq_raw_odbc.h"
#include "testsupport/tq_test_env.h"

namespace {

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

void Paint(QWidget& w) {
  w.repaint();
  QApplication::processEvents();
}

// The peer: the two columns of every run read through the data interface,
// straight into a plain list widget.
double PeerFill(const std::string& dsn, int expected) {
  auto t0 = Clock::now();
  CTQClassFactory factory;
  CTQSession* session = nullptr;
  CTQDatabase* db = nullptr;
  factory.CreateTQSession(TQ_CONN_ODBC, "", "", "", session);
  session->Open();
  factory.CreateTQDatabase(session, TQ_ODBC_DSN, "", dsn.c_str(), "", db);
  db->Open();
  CTQTable* table = nullptr;
  db->GetTableDef("TQLog", table);
  CTQAccessDef* def = nullptr;
  factory.CreateTQAccessDef(table, TQ_ACCESSDEF_STATEMENT, TQ_ACCESS_SELECT, nullptr, def);
  char task[1024] = {}, start[1024] = {};
  TQLen taskLen = 0, startLen = 0;
  auto field = [&](const char* name, char* buf, TQLen* len) {
    tagTQFieldInfo info;
    info.name = name;
    info.cType = 1;
    info.sqlType = 1;
    info.inOut = TQ_INOUT_OUT;
    info.length = info.precision = 254;
    info.bufferLength = 1024;
    info.value = buf;
    info.indicator = len;
    return std::make_unique<CTQField>(table, info);
  };
  auto f1 = field("LogTaskName", task, &taskLen);
  auto f2 = field("LogStartTime", start, &startLen);
  def->AddToFields(f1.get());
  def->AddToFields(f2.get());
  def->PrepareSQL();
  CTQRecordSet* rs = nullptr;
  def->ExecuteSQL(rs);
  QStringList texts;
  int n = 0;
  while (rs && rs->FetchNextRecord() == 0) {
    texts.append(QString::fromUtf8(start) + "\t" + QString::fromUtf8(task));
    ++n;
  }
  QListWidget list;
  list.setUniformItemSizes(true);
  list.resize(1000, 600);
  list.show();
  list.addItems(texts);
  def->CloseRecordSet();
  factory.ReleaseTQAccessDef(def);
  db->Close();
  factory.ReleaseTQDatabase(db);
  session->Close();
  factory.ReleaseTQSession(session);
  Paint(list);
  double t = Since(t0);
  if (n != expected) std::fprintf(stderr, "peer read %d rows of %d\n", n, expected);
  return t;
}

double WindowFill(hostconsole::CServerActivityView& view, int expected) {
  auto t0 = Clock::now();
  view.Refresh();
  Paint(view);
  double t = Since(t0);
  if (view.GetDocument()->RowCount() != expected)
    std::fprintf(stderr, "window shows %d rows of %d\n", view.GetDocument()->RowCount(), expected);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  int rows = 100000, tasks = 200, rounds = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--rows")) rows = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--tasks")) tasks = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--rounds")) rounds = std::atoi(argv[i + 1]);
  }
  tqtest::InitEnvironment();
  QApplication app(argc, argv);
  int status = 0;
  {
    consoletest::ConsoleEngine engine;
    tqreg::WriteNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "MaximumThreads", static_cast<DWORD>(tasks + 8));
    {
      tqtest::RawOdbc log(engine.LogDsn());
      log.Exec("CREATE TABLE TQLog (LogTaskName varchar(254), LogStartTime varchar(254), LogEndTime varchar(254), "
               "PR_BODY text)");
      std::string error;
      if (!log.Exec("INSERT INTO TQLog WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " +
                        std::to_string(rows) +
                        ") SELECT 'Replication job ' || (x % 97), printf('%02d/%02d/26 %02d:%02d:%02d', 1 + x % 12, "
                        "1 + x % 28, x % 24, x % 60, (x / 60) % 60), '', char(13) || char(10) || 'run ' || x FROM n",
                    &error)) {
        std::fprintf(stderr, "bench_console: %s\n", error.c_str());
        return 1;
      }
    }
    std::string error;
    if (!engine.Start(error)) {
      std::fprintf(stderr, "bench_console: %s\n", error.c_str());
      return 1;
    }
    const std::string server = hostconsole::LocalHostName();

    auto makeView = [&](int kind) {
      auto* doc = new hostconsole::CServerActivityDoc;
      doc->kind = kind;
      doc->serverName = server;
      doc->itemText = server + " : " + server;
      auto* view = new hostconsole::CServerActivityView;
      doc->AddView(view);
      view->OnInitialUpdate();
      view->resize(1000, 600);
      view->show();
      return std::pair(std::unique_ptr<hostconsole::CServerActivityDoc>(doc),
                       std::unique_ptr<hostconsole::CServerActivityView>(view));
    };

    double window = 1e30, peer = 1e30;
    {
      auto [doc, view] = makeView(hostconsole::kActivityHistory);
      for (int r = 0; r < rounds; ++r) {
        peer = std::min(peer, PeerFill(engine.LogDsn(), rows));
        window = std::min(window, WindowFill(*view, rows));
      }
      doc->RemoveView(view.get());
    }
    std::printf("history of %d runs: window %.3f s, data interface + plain list %.3f s, ratio %.2f (goal < 2)\n", rows,
                window, peer, window / peer);

    for (int i = 0; i < tasks; ++i) {
      const std::string job = "Running job " + std::to_string(i);
      engine.AddJob(job, consoletest::ConsoleEngine::Outcome::Block, 1);
      RpcSubmitTask(server.c_str(), CTQClientTask(job, TQ_TASK_TYPE_JOB, TQ_TASK_PRIORITY_NORMAL));
    }
    for (int i = 0; i < tasks; ++i) engine.WaitStarted("Running job " + std::to_string(i), 1);
    double refresh = 1e30;
    int shown = 0;
    {
      auto [doc, view] = makeView(hostconsole::kCurrentActivity);
      for (int r = 0; r < std::max(rounds, 5); ++r) {
        auto t0 = Clock::now();
        view->Refresh();
        Paint(*view);
        refresh = std::min(refresh, Since(t0));
      }
      // The engine interface carries at most kTaskListMax tasks in one list.
      const int listed = std::min<int>(tasks, static_cast<int>(tqengine::kTaskListMax));
      if (doc->RowCount() != listed) {
        std::fprintf(stderr, "current activity shows %d of %d tasks\n", doc->RowCount(), listed);
        status = 1;
      }
      shown = doc->RowCount();
      doc->RemoveView(view.get());
    }
    std::printf("current-tasks refresh of %d running tasks (%d listed): %.1f ms (goal < 100)\n", tasks, shown,
                refresh * 1000);
    RpcClientTerm();
    RpcWaitForSubmissions(std::chrono::seconds(60));
    engine.Stop();
  }
  tqtest::CleanupEnvironment();
  return status;
}
