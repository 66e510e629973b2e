// The console against a real engine on this computer (catalog and job log on
// SQLite): the servers tree and its icons, the activity windows with their
// rows, removal and termination, the history from the job log with its
// lines, printing to PDF, the property sheet and the submit and ping dialogs.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QPrintDialog>
#include <QPrinter>
#include <QTreeView>
#include <QTreeWidget>

#include "console/consoleids.h"
#include "console/logstore.h"
#include "console/serverlist.h"
#include "console/serverprops.h"
#include "console/tests/console_fixture.h"
#include "engine/client/tqclientrpc.h"
#include "platform/registry/registry.h"
#include "platform/rpc/rpclog.h"
#include "platform/ui/command.h"
#include "platform/ui/stringtable.h"
#include "testsupport/tq_test_env.h"

namespace consoletest {
namespace {

using namespace hostconsole;
using tqui::Interaction;

// An address of this computer that is not a loopback one: it resolves, and
// no engine listens there (the test engine listens on 127.0.0.1 only), so a
// ping is refused at once. Empty when the computer has none.
std::string OtherAddress() {
  // Drives the console's commands and dialogs as a user would and compares the outcome with the
  // engine, the registry and what the scripted UI services recorded. Jobs come from ConsoleEngine,
  // whose Block outcome holds a run until it is released or killed, so that running and waiting
  // tasks can be inspected. Dialog handlers and queued answers must be in place before the command
  // that needs them, because the dialog is over when Run returns. Engine effects that arrive later
  // are polled with WaitFor. The first two cases need neither engine nor window.
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  std::string found;
  for (ifaddrs* a = list; a && found.empty(); a = a->ifa_next) {
    // An interface without an address has a null ifa_addr, and only IPv4 addresses are considered.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
    // rfind from position 0 can match only at the start, so this is a prefix test that passes over
    // the whole loopback block. The loop ends at the first other address.
    if (std::string(text).rfind("127.", 0) != 0) found = text;
  }
  freeifaddrs(list);
  return found;
}

void Submit(const std::string& job) {
  // A failing ASSERT_EQ leaves only this helper; the calling test goes on to its next step.
  ASSERT_EQ(RpcSubmitTask(ConsoleTest::Local().c_str(), CTQClientTask(job, TQ_TASK_TYPE_JOB, TQ_TASK_PRIORITY_NORMAL)),
            0);
}

TEST(ServerItemText, SplitsAtTheLastSeparator) {
  const std::pair<const char*, const char*> cases[] = {
      {"alpha : alpha", "alpha"},
      {"fe80::1 : fe80::1", "fe80::1"},           // an IPv6 address keeps its colons
      {"a : b : host", "a : b"},                   // the last separator splits
      {"no separator", ""},
      {"host:8080 : host:8080", "host:8080"},
  };
  // The part before the last " : " is the machine, so "a : b : host" gives "a : b". A colon
  // without spaces around it does not split, and a text without the separator gives an empty name.
  for (const auto& [text, machine] : cases) EXPECT_EQ(MachineOfItemText(text), machine) << text;
  EXPECT_EQ(ServerItemText(CServerEntry{"fe80::1", "fe80::1", 1}), "fe80::1 : fe80::1");
}

TEST(LogLines, SplitAtBreaksAndJoinAcrossPieces) {
  // A break at the front yields an empty first line, and a lone LF counts as a break just like
  // CR-LF.
  EXPECT_EQ(SplitLogText("\r\n06/30/98 14:05:09 Start\r\nnext\nlast"),
            (std::vector<std::string>{"", "06/30/98 14:05:09 Start", "next", "last"}));
  // The doubled break keeps an empty line, while the break at the end adds none: three lines, not
  // four.
  EXPECT_EQ(SplitLogText("a\r\n\r\nb\r\n"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_TRUE(SplitLogText("").empty());
  std::vector<std::string> lines;
  LogLineSplitter split(lines);
  // A null piece of length -1 contributes nothing to the lines expected below.
  split.Add(nullptr, -1);
  // The CR-LF gives "", then "first li" is held until "ne" completes it. The CR after "ne" and the
  // LF opening the next piece are one break, so no empty line comes between "first line" and
  // "second". Finish delivers "second", which has no break after it.
  split.Add("\r\nfirst li", 10);   // the line runs on into the next piece
  split.Add("ne\r", 3);            // and its CR-LF is cut between pieces
  split.Add("\nsecond", 7);
  split.Finish();
  EXPECT_EQ(lines, (std::vector<std::string>{"", "first line", "second"}));
  // An Exchange store keeps its log in its own message class.
  EXPECT_EQ(CLogStore::TableNameFor(TQ_CONN_EXCHANGE), "IPM.Post.LogTable");
  for (TQConnectionType t : {TQ_CONN_ODBC, TQ_CONN_NOTES}) EXPECT_EQ(CLogStore::TableNameFor(t), "TQLog");
}

TEST_F(ConsoleTest, FirstStartRegistersThisComputerAndIconsFollowThePing) {
  QTreeWidget* tree = servers().Tree();
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  QTreeWidgetItem* root = tree->topLevelItem(0);
  EXPECT_EQ(root->text(0), QString(kRootText));
  ASSERT_EQ(root->childCount(), 1);
  EXPECT_EQ(root->child(0)->text(0).toStdString(), Local() + " : " + Local());
  // SetUp started the engine before the application, so the ping at the console's first start
  // finds it.
  EXPECT_EQ(servers().ImageOf(Local()), kImageRunning);
  std::string value;
  EXPECT_TRUE(tqreg::ReadString(HKEY_LOCAL_MACHINE, kServersSubkey, Local(), value));
  EXPECT_TRUE(ui().Messages().empty());

  // A machine that resolves but runs no engine gets the stopped icon; one
  // that does not resolve is not registered; Cancel writes nothing.
  const std::string other = OtherAddress();
  // The checks above have run by now; the skip leaves out only the part that needs a second
  // address.
  if (other.empty()) GTEST_SKIP() << "this computer has no address but loopback ones";
  OnDialog("130", [&](QDialog& d) {
    d.findChild<QLineEdit*>("1001")->setText(QString::fromStdString(other));
    // Presses OK from within the handler, so the dialog is finished before Run returns.
    static_cast<tqui::Dialog&>(d).OnCommand(tqui::IDOK);
  });
  ASSERT_TRUE(Run(ID_REGISTER));
  EXPECT_EQ(servers().ImageOf(other), kImageStopped);
  OnDialog("130", [](QDialog& d) {
    d.findChild<QLineEdit*>("1001")->setText("no-such-host.invalid");
    static_cast<tqui::Dialog&>(d).OnCommand(tqui::IDOK);
  });
  // Run still answers true: the command was enabled and carried out, and the refusal shows only in
  // the message and the missing tree item.
  ASSERT_TRUE(Run(ID_REGISTER));
  EXPECT_EQ(ui().Messages().back(), tqui::LoadString(IDS_HOST_UNKNOWN));
  EXPECT_EQ(servers().ImageOf("no-such-host.invalid"), -1);
  OnDialog("130", [](QDialog& d) { static_cast<tqui::Dialog&>(d).OnCommand(tqui::IDCANCEL); });
  ASSERT_TRUE(Run(ID_REGISTER));
  // This computer and the other address; the unresolved name and the cancelled dialog added
  // nothing.
  EXPECT_EQ(tree->topLevelItem(0)->childCount(), 2);

  // The stopped engine's context menu offers Start only; the root shows none.
  ASSERT_TRUE(servers().SelectServer(other));
  QTreeWidgetItem* far = tree->currentItem();
  ui().AnswerMenu(0);
  servers().ContextMenuAt(tree->visualItemRect(far).center());
  auto menus = ui().CallsOf(Interaction::TrackPopupMenu);
  // Asserted rather than expected, since menus[0] is read next.
  ASSERT_EQ(menus.size(), 1u);
  const std::vector<std::string>& items = menus[0].items;
  // A recorded item is the command's number as text, with " (disabled)" appended when it is
  // greyed. Finding the plain number for Start therefore shows that it is enabled.
  auto has = [&](const std::string& s) { return std::find(items.begin(), items.end(), s) != items.end(); };
  EXPECT_TRUE(has(std::to_string(ID_SERVICE_START)));
  EXPECT_TRUE(has(std::to_string(ID_SERVICE_STOP) + " (disabled)"));
  EXPECT_TRUE(has(std::to_string(ID_SERVICE_PAUSE) + " (disabled)"));
  servers().ContextMenuAt(tree->visualItemRect(tree->topLevelItem(0)).center());
  // The count stays at the 1 left by the server's menu.
  EXPECT_EQ(ui().CallsOf(Interaction::TrackPopupMenu).size(), 1u);

  // Un-register asks first; Yes removes the value.
  ASSERT_TRUE(servers().SelectServer(other));
  ui().AnswerMessage(tqui::IDYES);
  ASSERT_TRUE(Run(ID_UNREGISTER));
  EXPECT_FALSE(tqreg::ReadString(HKEY_LOCAL_MACHINE, kServersSubkey, other, value));
  EXPECT_EQ(servers().ImageOf(other), -1);
}

TEST_F(ConsoleTest, RunningJobInCurrentActivityThenInHistoryWithItsMessages) {
  ASSERT_TRUE(engine_->AddJob("nightly", ConsoleEngine::Outcome::Block, 3));
  Submit("nightly");
  // Waits for the run itself, not just the submission, so the activity window opened next has one
  // row to show.
  ASSERT_TRUE(engine_->WaitStarted("nightly", 1));

  ASSERT_TRUE(RunOnLocal(ID_CURRENT_ACTIVITY));
  CServerActivityDoc* current = ActiveDoc();
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->GetTitle(), "Current Activity for Server - " + Local() + " : " + Local());
  ASSERT_EQ(current->RowCount(), 1);
  EXPECT_EQ(current->Cell(0, 1), "nightly");
  EXPECT_EQ(ActiveView()->List()->model()->headerData(0, Qt::Horizontal).toString(), "Start Time");
  // The same command again reuses the window.
  ASSERT_TRUE(RunOnLocal(ID_CURRENT_ACTIVITY));
  EXPECT_EQ(ActiveDoc(), current);

  // Details of the running task: its messages from the engine.
  frame().MdiArea()->setActiveSubWindow(ActiveView()->GetParentFrame());
  // The details command works on the selected row, so one is selected first.
  ActiveView()->SelectRow(0);
  ASSERT_TRUE(Run(ID_ACTIVITY_DETAILS));
  CServerActivityDoc* details = ActiveDoc();
  ASSERT_NE(details, nullptr);
  EXPECT_EQ(details->kind, kCurrentDetails);
  std::vector<std::string> shown;
  // The run logs its messages as it goes: refreshed until the last is there.
  EXPECT_TRUE(ConsoleEngine::WaitFor([&] {
    Run(ID_REFRESH);
    shown.clear();
    for (int i = 0; i < details->RowCount(); ++i) shown.push_back(details->Cell(i, 0));
    return std::find_if(shown.begin(), shown.end(), [](const std::string& s) {
             return s.find("step 3 of nightly") != std::string::npos;
           }) != shown.end();
  })) << ::testing::PrintToString(shown);

  // Finished: the history lists the run and its details show the log lines.
  engine_->Release("nightly");
  // The history is opened only after the engine has stopped listing the released run. Each round
  // opens and ends a client connection of its own.
  ASSERT_TRUE(ConsoleEngine::WaitFor([] {
    std::vector<std::unique_ptr<CTQClientTask>> tasks;
    RpcClientInit(nullptr, nullptr, ConsoleTest::Local().c_str(), nullptr, nullptr, nullptr);
    RpcQueryTaskList(1, 0, tasks);
    RpcClientTerm();
    return tasks.empty();
  }));
  ASSERT_TRUE(RunOnLocal(ID_ACTIVITY_HISTORY));
  CServerActivityDoc* history = ActiveDoc();
  ASSERT_NE(history, nullptr);
  ASSERT_EQ(history->kind, kActivityHistory);
  // Exactly one row, because this engine's log data source is its own and runs of earlier tests
  // are not in it.
  ASSERT_EQ(history->RowCount(), 1) << ::testing::PrintToString(ui().Messages());
  EXPECT_EQ(history->Cell(0, 1), "nightly");
  EXPECT_EQ(history->logTable, "TQLog");
  ActiveView()->SelectRow(0);
  ASSERT_TRUE(Run(ID_ACTIVITY_DETAILS));
  // The details window of the same task is reused and turns into history details.
  EXPECT_EQ(ActiveDoc(), details);
  EXPECT_EQ(details->kind, kHistoryDetails);
  // The leading empty line and the three step lines make at least four.
  ASSERT_GT(details->RowCount(), 3);
  EXPECT_EQ(details->Cell(0, 0), "");  // the text's leading CR-LF
  int steps = 0;
  // Counts only the runner's messages, "step 1 of nightly" to "step 3 of nightly"; other log lines
  // may stand around them.
  for (int i = 0; i < details->RowCount(); ++i)
    if (details->Cell(i, 0).find(" of nightly") != std::string::npos) ++steps;
  EXPECT_EQ(steps, 3);

  // Printing goes to a PDF through the print dialog.
  const std::string pdf = tqtest::HomePath("details.pdf");
  // The handler sets up the dialog's own printer and then accepts, so the console prints to the
  // file without a real printer.
  OnDialog("Print", [&](QDialog& d) {
    auto& dialog = static_cast<QPrintDialog&>(d);
    dialog.printer()->setOutputFormat(QPrinter::PdfFormat);
    dialog.printer()->setOutputFileName(QString::fromStdString(pdf));
    dialog.done(QDialog::Accepted);
  });
  ASSERT_TRUE(Run(tqui::ID_FILE_PRINT));
  QFile file(QString::fromStdString(pdf));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // A PDF begins with this signature, so the check shows that printing wrote content and did not
  // merely create the file.
  EXPECT_TRUE(file.read(5).startsWith("%PDF"));
  EXPECT_EQ(ActiveView()->PageCount(), 1);
  for (int n : {64, 65}) details->lines.push_back(std::string(1, 'x')), (void)n;
  details->lines.resize(65);
  EXPECT_EQ(ActiveView()->PageCount(), 1);
  // 65 lines fill one page exactly, and the 66th starts a second. The lines are changed directly
  // in the document, and PageCount must follow their number without a refresh.
  details->lines.resize(66);
  EXPECT_EQ(ActiveView()->PageCount(), 2);
}

TEST_F(ConsoleTest, PendingTaskRemovedAndRunningTaskKilled) {
  ASSERT_TRUE(engine_->AddJob("long", ConsoleEngine::Outcome::Block, 1));
  Submit("long");
  ASSERT_TRUE(engine_->WaitStarted("long", 1));
  Submit("long");  // one name never runs twice at once: this one waits
  // The second submission may take a moment to show as waiting, so this polls until exactly one
  // such task is listed.
  ASSERT_TRUE(ConsoleEngine::WaitFor([&] {
    std::vector<std::unique_ptr<CTQClientTask>> tasks;
    RpcClientInit(nullptr, nullptr, Local().c_str(), nullptr, nullptr, nullptr);
    RpcQueryTaskList(3, 0, tasks);
    RpcClientTerm();
    return tasks.size() == 1;
  }));

  ASSERT_TRUE(RunOnLocal(ID_PENDING_JOBS));
  CServerActivityDoc* pending = ActiveDoc();
  ASSERT_NE(pending, nullptr);
  ASSERT_EQ(pending->RowCount(), 1);
  EXPECT_EQ(pending->Cell(0, 2), "High");  // priority 1
  EXPECT_EQ(ActiveView()->List()->model()->headerData(0, Qt::Horizontal).toString(), "StartTime");
  EXPECT_FALSE(Run(ID_TASK_DELETE));  // no row selected
  ActiveView()->SelectRow(0);
  ASSERT_TRUE(Run(ID_TASK_DELETE));
  EXPECT_EQ(pending->RowCount(), 0);
  ASSERT_TRUE(Run(ID_REFRESH));
  // The count before this showed the window's own rows; after a refresh from the engine the task
  // must still be gone.
  EXPECT_EQ(pending->RowCount(), 0);

  // View > Servers: enabled in an activity window, brings the servers window forward.
  tqui::CmdUI viewServers(ID_VIEW_SERVERS);
  // UpdateCommand tells whether the command found a handler, and viewServers whether that handler
  // enabled it; both must hold.
  EXPECT_TRUE(tqui::UpdateCommand(frame(), ID_VIEW_SERVERS, viewServers) && viewServers.IsEnabled());
  ASSERT_TRUE(Run(ID_VIEW_SERVERS));
  EXPECT_EQ(frame().MDIGetActive(), servers().GetParentFrame());
  // A fresh object, so the enabled state of the first query cannot carry over.
  tqui::CmdUI again(ID_VIEW_SERVERS);
  tqui::UpdateCommand(frame(), ID_VIEW_SERVERS, again);
  EXPECT_FALSE(again.IsEnabled());
  // Closing the window keeps its placement.
  pending->Views().front()->GetParentFrame()->close();
  QApplication::processEvents();
  std::vector<unsigned char> placement;
  EXPECT_TRUE(tqreg::ReadBinary(HKEY_LOCAL_MACHINE, kConsoleKey, "PendingJobsWindowPlacement", placement));
  EXPECT_EQ(placement.size(), 44u);

  ASSERT_TRUE(RunOnLocal(ID_CURRENT_ACTIVITY));
  CServerActivityDoc* current = ActiveDoc();
  // Removing the waiting task has left the running one of the same name in place.
  ASSERT_EQ(current->RowCount(), 1);
  ActiveView()->SelectRow(0);
  ui().AnswerMessage(tqui::IDNO);  // asked first: No terminates nothing
  // True even though the answer is No: the command ran, and only the termination was declined.
  ASSERT_TRUE(Run(ID_TASK_KILL));
  EXPECT_EQ(current->RowCount(), 1);
  EXPECT_EQ(engine_->Cancelled("long"), 0);
  ui().AnswerMessage(tqui::IDYES);
  ASSERT_TRUE(Run(ID_TASK_KILL));
  EXPECT_EQ(ui().Messages().back(), kKillAskText);
  EXPECT_EQ(current->RowCount(), 0);
  // The row goes at once, but the run counts its cancellation only after the canceller has woken
  // it, hence the poll.
  EXPECT_TRUE(ConsoleEngine::WaitFor([&] { return engine_->Cancelled("long") == 1; }));
}

TEST_F(ConsoleTest, PropertiesReadCheckedWrittenAndRestartOffered) {
  const std::string secret = "s3cret-pw";
  {
    ASSERT_EQ(RpcClientInit(nullptr, nullptr, Local().c_str(), nullptr, nullptr, nullptr), 0);
    CTQConfig c;
    ASSERT_EQ(c.QueryConfigInfo(), 0);
    std::string s, r, p, d, l, pw;
    TQConnectionType t{};
    TQODBCType o{};
    // The whole log store setting is read first and written back with only login and password
    // changed, so this engine keeps its own data source.
    c.GetLogInfo(s, r, p, d, l, pw, t, o);
    c.SetLogInfo(s, r, p, d, "loguser", secret, t, o);
    ASSERT_EQ(c.SetConfigInfo(), 0);
    RpcClientTerm();
  }
  std::string rpcLog;
  // The sink writes into a local string, so it is removed again further down, before that string
  // goes out of scope.
  tqrpc::SetRpcLogSink([&](const std::string& line) { rpcLog += line + "\n"; });
  // With no pause, the restart answered with Yes at the end of the test goes on at once.
  SetRestartPause(std::chrono::milliseconds(0));

  bool sawSecret = false;
  std::vector<std::string> pageTexts;
  OnDialog("Server Properties", [&](QDialog& d) {
    auto& sheet = static_cast<CServerPropSheet&>(d);
    EXPECT_EQ(sheet.windowTitle().toStdString(), "Server Properties for " + Local());
    auto* threads = sheet.findChild<QLineEdit*>("1008");
    auto* poll = sheet.findChild<QLineEdit*>("1009");
    ASSERT_NE(threads, nullptr);
    EXPECT_EQ(threads->text(), "4");
    EXPECT_EQ(poll->text(), "60");
    EXPECT_TRUE(sheet.findChild<QLineEdit*>("1011")->isReadOnly());
    // Visit both store pages: an ODBC data source of no listed type keeps every field.
    sheet.ClickTab(1);
    sheet.ClickTab(2);
    EXPECT_EQ(sheet.Log()->TypeList()->currentIndex(), -1);
    EXPECT_EQ(sheet.findChild<QComboBox*>("1022")->currentText().toStdString(), engine_->LogDsn());
    // Searched after both store pages were shown, so a field filled only when its page is first
    // opened is covered as well.
    for (QLineEdit* e : sheet.findChildren<QLineEdit*>())
      if (e->text().toStdString().find(secret) != std::string::npos) sawSecret = true;
    sheet.ClickTab(0);
    // Each value is refused and leaves the sheet open: 1 is too low, 11 too high, and x is no
    // number. 10 then passes, since the next refusal is about the poll interval, where 29 is
    // refused and 30 accepted.
    for (const char* bad : {"1", "11", "x"}) {
      threads->setText(bad);
      sheet.OnCommand(tqui::IDOK);
      EXPECT_TRUE(sheet.isVisible()) << bad;
    }
    threads->setText("10");
    poll->setText("29");
    sheet.OnCommand(tqui::IDOK);
    EXPECT_TRUE(sheet.isVisible());
    poll->setText("30");
    threads->setText("5");
    sheet.OnCommand(tqui::IDOK);
  });
  // Answers are used in order: three thread refusals, one poll refusal, then No to the restart
  // question. That makes the five messages checked below.
  for (int i = 0; i < 4; ++i) ui().AnswerMessage(tqui::IDOK);  // the refusals
  ui().AnswerMessage(tqui::IDNO);
  ASSERT_TRUE(RunOnLocal(ID_SERVER_PROPERTIES));
  EXPECT_FALSE(sawSecret);
  const std::vector<std::string> messages = ui().Messages();
  ASSERT_EQ(messages.size(), 5u) << ::testing::PrintToString(messages);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(messages[i], tqui::LoadString(IDS_THREADS_RANGE));
  EXPECT_EQ(messages[3], tqui::LoadString(IDS_POLL_RANGE));
  EXPECT_EQ(messages[4], tqui::LoadString(IDS_RESTART_ASK));

  DWORD threads = 0, poll = 0;
  // Read from the registry rather than the dialog, to show that the accepted values were really
  // stored.
  EXPECT_TRUE(tqreg::ReadNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "MaximumThreads", threads));
  EXPECT_TRUE(tqreg::ReadNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "SchedulerPollinterval", poll));
  EXPECT_EQ(threads, 5u);
  EXPECT_EQ(poll, 30u);
  // The log login and password were sent back as they were read.
  ASSERT_EQ(RpcClientInit(nullptr, nullptr, Local().c_str(), nullptr, nullptr, nullptr), 0);
  CTQConfig c;
  ASSERT_EQ(c.QueryConfigInfo(), 0);
  RpcClientTerm();
  std::string s, r, p, d, l, pw;
  TQConnectionType t{};
  TQODBCType o{};
  c.GetLogInfo(s, r, p, d, l, pw, t, o);
  EXPECT_EQ(l, "loguser");
  // No line edit of the sheet showed the password, yet it must come through the OK unchanged.
  EXPECT_EQ(pw, secret);
  EXPECT_EQ(t, TQ_CONN_ODBC);
  EXPECT_EQ(o, TQ_ODBC_DSN);
  // Covers what was logged since the sink was set, including the query that has just returned the
  // password.
  EXPECT_EQ(rpcLog.find(secret), std::string::npos) << rpcLog;
  tqrpc::SetRpcLogSink(nullptr);

  // Yes restarts through the service manager, which reports its outcome
  // (this engine is no service of it).
  ui().ClearCalls();
  OnDialog("Server Properties", [](QDialog& d) { static_cast<CServerPropSheet&>(d).OnCommand(tqui::IDOK); });
  ui().AnswerMessage(tqui::IDYES);
  ASSERT_TRUE(RunOnLocal(ID_SERVER_PROPERTIES));
  ASSERT_EQ(ui().Messages().size(), 2u);
  // This is the wording that ReportServiceError puts between the operation's name and the error
  // code.
  EXPECT_NE(ui().Messages()[1].find("failed, Error = "), std::string::npos) << ui().Messages()[1];
}

TEST_F(ConsoleTest, StorePagesLayOutByTypeAndBrowse) {
  OnDialog("Server Properties", [&](QDialog& d) {
    auto& sheet = static_cast<CServerPropSheet&>(d);
    sheet.ClickTab(1);
    QComboBox* type = sheet.Catalog()->TypeList();
    EXPECT_EQ(type->itemText(0), "Access");  // the list is sorted
    auto* store = sheet.findChild<QLineEdit*>("1015");
    auto* folder = sheet.findChild<QLineEdit*>("1016");
    auto* browse = sheet.Catalog()->findChild<QPushButton*>("1013");
    type->setCurrentIndex(type->findText("Exchange"));
    // isVisibleTo asks whether the field is hidden relative to the sheet, so the answer does not
    // depend on the sheet itself being on screen.
    EXPECT_TRUE(store->isVisibleTo(&sheet));
    EXPECT_TRUE(store->isReadOnly());
    EXPECT_FALSE(sheet.findChild<QComboBox*>("1028")->isVisibleTo(&sheet));
    EXPECT_FALSE(sheet.findChild<QLineEdit*>("1035")->isVisibleTo(&sheet));
    sheet.findChild<QLineEdit*>("1014")->setText("Admin");
    // Queued before the click, since the click runs the browse at once. The first part of the
    // choice lands in the store field, the second in the folder field.
    ui().AnswerFolder(tqui::MessageFolderChoice{"Public Folders", "@PR_IPM_SUBTREE_ENTRYID\\Catalog"});
    browse->click();
    EXPECT_EQ(store->text(), "Public Folders");
    EXPECT_EQ(folder->text(), "@PR_IPM_SUBTREE_ENTRYID\\Catalog");
    // With this type the store field can be typed into, and the same button asks for a file, whose
    // path goes into the folder field.
    type->setCurrentIndex(type->findText("Lotus Notes"));
    EXPECT_FALSE(store->isReadOnly());
    ui().AnswerFile(std::string("/srv/notes/catalog.nsf"));
    browse->click();
    EXPECT_EQ(folder->text(), "/srv/notes/catalog.nsf");
    sheet.OnCommand(tqui::IDCANCEL);
  });
  ASSERT_TRUE(RunOnLocal(ID_SERVER_PROPERTIES));
  auto folders = ui().CallsOf(Interaction::BrowseMessageFolder);
  // One folder call here and one file call below: neither type opened the other's chooser.
  ASSERT_EQ(folders.size(), 1u);
  auto files = ui().CallsOf(Interaction::ChooseFile);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].extra, "Lotus Notes Databases (*.nsf)|*.nsf|");
  // Cancel sent nothing: no restart question.
  EXPECT_TRUE(ui().Messages().empty());
}

TEST_F(ConsoleTest, SubmitAndPingDialogs) {
  // Added out of alphabetical order, so the comparison below shows that the dialog sorts its list.
  for (const char* job : {"zeta", "alpha", "midway"}) ASSERT_TRUE(engine_->AddJob(job, ConsoleEngine::Outcome::Succeed));
  std::vector<std::string> listed;
  OnDialog("135", [&](QDialog& d) {
    auto* list = d.findChild<QListWidget*>("1006");
    for (int i = 0; i < list->count(); ++i) listed.push_back(list->item(i)->text().toStdString());
    static_cast<tqui::Dialog&>(d).OnCommand(tqui::IDCANCEL);
  });
  ASSERT_TRUE(RunOnLocal(ID_SUBMIT_TASK));
  EXPECT_EQ(listed, (std::vector<std::string>{"alpha", "midway", "zeta"}));
  OnDialog("135", [&](QDialog& d) {
    auto* list = d.findChild<QListWidget*>("1006");
    list->clearSelection();
    static_cast<tqui::Dialog&>(d).OnCommand(tqui::IDOK);  // nothing chosen: refused
    EXPECT_TRUE(d.isVisible());
    // Row 1 of the sorted list is "midway", the job whose start is awaited below.
    list->setCurrentRow(1);
    static_cast<tqui::Dialog&>(d).OnCommand(tqui::IDOK);
  });
  ASSERT_TRUE(RunOnLocal(ID_SUBMIT_TASK));
  EXPECT_EQ(ui().Messages().back(), kEnterTaskText);
  EXPECT_TRUE(engine_->WaitStarted("midway", 1));

  ASSERT_TRUE(engine_->AddConnection("good", engine_->LogDsn()));
  ASSERT_TRUE(engine_->AddConnection("broken", "NoSuchSource"));
  // Returns only the messages of this ping, since earlier calls are cleared first. The dialog
  // handler stays in its slot after the lambda returns and therefore holds name by copy.
  auto ping = [&](const char* name) {
    ui().ClearCalls();
    OnDialog("146", [name](QDialog& d) {
      auto* list = d.findChild<QListWidget*>("1019");
      auto found = list->findItems(name, Qt::MatchExactly);
      ASSERT_EQ(found.size(), 1);
      list->setCurrentItem(found[0]);
      static_cast<tqui::Dialog&>(d).OnCommand(tqui::IDOK);
    });
    // EXPECT is needed here, because a failing ASSERT returns without a value and this lambda has
    // to return the messages.
    EXPECT_TRUE(RunOnLocal(ID_PING_CONNECTION));
    return ui().Messages();
  };
  EXPECT_EQ(ping("good"), (std::vector<std::string>{tqui::LoadString(IDS_PING_OK)}));
  std::vector<std::string> failed = ping("broken");
  // A failed ping shows two messages, a reason and then the fixed failure text. The size is
  // asserted so that both indexes below exist.
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_FALSE(failed[0].empty());
  EXPECT_EQ(failed[1], tqui::LoadString(IDS_PING_FAILED));
}

class ConsoleNoEngineTest : public ConsoleTest {
 protected:
  void SetUp() override {
    // Set before the base SetUp, which reads it. The ConsoleEngine is still built, so its settings
    // are in the registry while no engine answers.
    startEngine_ = false;
    ConsoleTest::SetUp();
  }
};

TEST_F(ConsoleNoEngineTest, AnEngineThatDoesNotAnswerStopsEveryCommand) {
  EXPECT_EQ(servers().ImageOf(Local()), kImageStopped);
  for (int id : {ID_CURRENT_ACTIVITY, ID_SERVER_PROPERTIES, ID_SUBMIT_TASK, ID_PING_CONNECTION}) {
    ui().ClearCalls();
    // The commands stay enabled without an engine, so Run answers true, and each ends at the
    // single message about the connection.
    ASSERT_TRUE(RunOnLocal(id)) << id;
    EXPECT_EQ(ui().Messages(), (std::vector<std::string>{tqui::LoadString(IDS_NO_CONNECT)})) << id;
  }
  // None of the four commands left an activity window behind.
  EXPECT_EQ(ActiveDoc(), nullptr);
  // The path ending in .exe gives its folder in upper case with the help file's name; the one
  // without an extension gives the name alone.
  EXPECT_EQ(CHostConsoleApp::HelpFileFor("/opt/vel/HostConsole.exe"), "/OPT/VEL/TQSERVER.HLP");
  EXPECT_EQ(CHostConsoleApp::HelpFileFor("/opt/vel/hostconsole"), "TQSERVER.HLP");
}

}  // namespace
}  // namespace consoletest
