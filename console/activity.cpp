// The activity documents, their list view, refresh timers, removal and
// termination of tasks, and printing.
#include "console/activity.h"

#include <QHeaderView>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "console/consoleids.h"
#include "console/mainframe.h"
#include "engine/client/tqclientrpc.h"
#include "platform/ui/stringtable.h"
#include "platform/ui/uiservices.h"

namespace hostconsole {

// The two detail kinds keep separate placements although TemplateOfKind gives them the same
// template. A kind outside the enumeration falls to the history details value.
const char* PlacementValueOf(int kind) {
  switch (kind) {
    case kCurrentActivity: return "CurrActivityWindowPlacement";
    case kPendingJobs: return "PendingJobsWindowPlacement";
    case kActivityHistory: return "ActivityHistoryWindowPlacement";
    case kCurrentDetails: return "CurrActivityDetailsWindowPlacement";
    default: return "ActivityHistoryDetailsWindowPlacement";
  }
}

int TemplateOfKind(int kind) {
  switch (kind) {
    case kCurrentActivity: return IDR_CURRENT_ACTIVITY;
    case kPendingJobs: return IDR_PENDING_JOBS;
    case kActivityHistory: return IDR_ACTIVITY_HISTORY;
    default: return IDR_ACTIVITY_DETAILS;
  }
}

namespace {

// Binds the client library to the server over named pipes. Callers end the binding with
// RpcClientTerm, also after a failed attempt.
bool Connect(const std::string& server) {
  return RpcClientInit(nullptr, "ncacn_np", server.c_str(), nullptr, nullptr, nullptr) == 0;
}

std::string PriorityText(TQTaskPriority p) {
  // Compared as plain numbers, so a value outside 1 to 3 still gets a text, "None".
  switch (static_cast<int>(p)) {
    case 1: return "High";
    case 2: return "Medium";
    case 3: return "Low";
    default: return "None";
  }
}

}  // namespace

// ---- document ----

void CServerActivityDoc::ClearItems() {
  // Empties all three lists whatever the kind. A model showing this document must be reset
  // afterwards, as its row count is read straight from them.
  tasks.clear();
  history.clear();
  lines.clear();
}

// Works in two stages: the log settings are fetched from the engine, then the store is opened
// directly with them. On -1 the store is not open, so callers read and close it only after 0.
long CServerActivityDoc::OpenLogStore(CLogStore& store) {
  if (!Connect(serverName)) {
    tqui::ShowMessage(IDS_NO_CONFIG_QUERY);
    RpcClientTerm();
    return -1;
  }
  CTQConfig config;
  config.QueryConfigInfo();
  // The engine connection ends before the result is examined, so both outcomes release it, and it
  // is not held while the store opens.
  RpcClientTerm();
  if (config.GetErrorCode() != 0) {
    tqui::ShowMessage(IDS_REGISTRY_ACCESS);
    return -1;
  }
  LogStoreSettings s;
  config.GetLogInfo(s.session, s.root, s.path, s.dataSource, s.login, s.password, s.type, s.odbcType);
  if (store.Open(s) != 0) {
    // A store failure is kept in the document rather than shown here; the two failures above show
    // their own message and leave the error empty.
    error.SetNativeErrorCode(store.Error().GetNativeErrorCode());
    error.SetNativeErrorText(store.Error().GetNativeErrorText());
    return -1;
  }
  logTable = store.TableName();
  return 0;
}

bool CServerActivityDoc::RefreshActivity() {
  std::string title;
  // Cleared first, or a text left from an earlier refresh would be shown again by the history
  // case.
  error = CTQErrorInfo();
  switch (kind) {
    case kCurrentActivity:
    case kPendingJobs: {
      ClearItems();
      title = (kind == kCurrentActivity ? "Current Activity for Server - " : "Pending Jobs for Server - ") + itemText;
      Connect(serverName);
      // The query number is not the kind: pending jobs are kind 2 but are asked for with 3.
      RpcQueryTaskList(kind == kCurrentActivity ? 1 : 3, 0, tasks);
      RpcClientTerm();
      break;
    }
    case kActivityHistory: {
      ClearItems();
      title = "Activity History for Server - " + itemText;
      CLogStore store;
      if (OpenLogStore(store) == 0) {
        if (store.ReadHistory(history) != 0) error = store.Error();
        store.Close();
      }
      // Shown after the store is closed, and for store errors that carry a text. Failures that
      // OpenLogStore already announced leave the text empty, so the user sees one message, not
      // two.
      if (!error.GetNativeErrorText().empty()) tqui::ShowMessage(error.GetNativeErrorText());
      break;
    }
    case kCurrentDetails: {
      title = "Current Activity details for " + taskName + " at " + startTime + " on " + itemText;
      ClearItems();
      if (Connect(serverName)) {
        // Required by the call but not used afterwards; the list needs just the message lines.
        TQTaskStatus status{};
        TQLong count = 0;
        RpcQueryTaskDetails(taskName.c_str(), startTime.c_str(), 0, status, count, lines);
      }
      RpcClientTerm();
      break;
    }
    default: {
      title = "Activity History details for " + taskName + " at " + startTime + " on " + itemText;
      ClearItems();
      CLogStore store;
      if (OpenLogStore(store) == 0) {
        store.ReadLogText(taskName, startTime, lines);
        store.Close();
      }
      break;
    }
  }
  SetTitle(title);
  return true;
}

// Must pick the same list as Cell for each kind, since Cell checks its row against this count
// before indexing.
int CServerActivityDoc::RowCount() const {
  switch (kind) {
    case kCurrentActivity:
    case kPendingJobs: return static_cast<int>(tasks.size());
    case kActivityHistory: return static_cast<int>(history.size());
    default: return static_cast<int>(lines.size());
  }
}

int CServerActivityDoc::ColumnCount() const {
  switch (kind) {
    case kCurrentActivity:
    case kActivityHistory: return 2;
    case kPendingJobs: return 3;
    default: return 1;
  }
}

std::string CServerActivityDoc::Cell(int row, int column) const {
  // A row outside the current items gives an empty text, which also covers a request that arrives
  // after the list has shrunk.
  if (row < 0 || row >= RowCount()) return {};
  switch (kind) {
    case kCurrentActivity:
    case kPendingJobs: {
      const CTQClientTask& t = *tasks[static_cast<std::size_t>(row)];
      if (column == 0) return t.GetStartTime();
      if (column == 1) return t.GetTaskName();
      // Reached for column 2, which ColumnCount offers for pending jobs and not for running tasks.
      return PriorityText(t.GetTaskPriority());
    }
    case kActivityHistory: {
      const CHistoryEntry& e = *history[static_cast<std::size_t>(row)];
      return column == 0 ? e.startTime : e.taskName;
    }
    case kCurrentDetails: {
      // A message carries its time line first: the list shows what follows.
      const std::string& m = lines[static_cast<std::size_t>(row)];
      // For example "10:15:00\r\nCopy started" shows as "Copy started": the search stops at the
      // first break and the 2 skips its two characters. A message without a break is shown whole.
      std::size_t at = m.find("\r\n");
      return at == std::string::npos ? m : m.substr(at + 2);
    }
    default: return lines[static_cast<std::size_t>(row)];
  }
}

// ---- model ----

void ActivityModel::Reload() {
  // The items have already changed by now, so the reset has nothing between its two calls; it
  // makes the view drop its indexes and read again. The selection is lost with them, which is why
  // Refresh saves it.
  beginResetModel();
  endResetModel();
}

void ActivityModel::SetDocument(CServerActivityDoc* doc) {
  beginResetModel();
  // Without this, the end of the former document would still run the handler below and detach the
  // new one.
  if (doc_) disconnect(doc_, nullptr, this, nullptr);
  doc_ = doc;
  if (doc)
    connect(doc, &QObject::destroyed, this, [this] {
      // Runs while the document is being destroyed, so it touches the pointer and not the
      // document. After the reset the view finds no rows or columns.
      beginResetModel();
      doc_ = nullptr;
      endResetModel();
    });
  endResetModel();
}

int ActivityModel::rowCount(const QModelIndex& parent) const {
  // Items have no children: answering the document's count for a valid parent would make the tree
  // view nest the list inside itself.
  return parent.isValid() || !doc_ ? 0 : doc_->RowCount();
}

int ActivityModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() || !doc_ ? 0 : doc_->ColumnCount();
}

QVariant ActivityModel::data(const QModelIndex& index, int role) const {
  if (!doc_ || role != Qt::DisplayRole) return {};
  return QString::fromStdString(doc_->Cell(index.row(), index.column()));
}

QVariant ActivityModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (!doc_ || orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (doc_->kind) {
    case kCurrentActivity:
    case kActivityHistory: return section == 0 ? "Start Time" : "Task";
    case kPendingJobs: return section == 0 ? "StartTime" : section == 1 ? "Task" : "Priority";
    default: return "Activity Details";
  }
}

// ---- view ----

CServerActivityView::CServerActivityView() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  list_ = new QTreeView(this);
  list_->setObjectName("activitylist");
  list_->setRootIsDecorated(false);
  // Lets the tree view measure one row instead of all of them, which matters for long logs.
  list_->setUniformRowHeights(true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setAllColumnsShowFocus(true);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  model_ = new ActivityModel(this);
  list_->setModel(model_);
  layout->addWidget(list_);
  // Created here but started in OnInitialUpdate, because the interval depends on the document's
  // kind.
  timer_ = new QTimer(this);
  connect(timer_, &QTimer::timeout, this, [this] { Refresh(); });
  connect(list_, &QTreeView::doubleClicked, this, [this] { OnDoubleClick(); });

  OnCommand(ID_REFRESH, [this] { Refresh(); });
  OnCommand(ID_TASK_DELETE, [this] { DeletePending(); });
  // The same conditions are tested again in DeletePending, so the command does nothing if it
  // arrives while disabled.
  OnUpdateCommand(ID_TASK_DELETE, [this](tqui::CmdUI& ui) {
    ui.Enable(GetDocument() && GetDocument()->kind == kPendingJobs && SelectedRow() >= 0);
  });
  OnCommand(ID_TASK_KILL, [this] { KillRunning(); });
  OnCommand(tqui::ID_FILE_PRINT, [this] { Print(); });
}

// Stopped before the child widgets are torn down, so no refresh can reach a half-destroyed view.
CServerActivityView::~CServerActivityView() { timer_->stop(); }

void CServerActivityView::SetColumns() {
  CServerActivityDoc* doc = GetDocument();
  if (!doc) return;
  QHeaderView* header = list_->header();
  header->setStretchLastSection(true);
  switch (doc->kind) {
    // The last column takes the rest of the window, so no scroll bar shows
    // for empty room; the start times get the room they need (a narrower
    // pending-jobs column would cut them).
    case kCurrentActivity:
    case kActivityHistory: list_->setColumnWidth(0, 200); break;
    case kPendingJobs:
      list_->setColumnWidth(0, 200);
      list_->setColumnWidth(1, 300);
      break;
    default: break;
  }
}

void CServerActivityView::OnInitialUpdate() {
  CServerActivityDoc* doc = GetDocument();
  // The model needs the document before FillList, which takes both rows and column widths from it.
  model_->SetDocument(doc);
  FillList();
  if (!doc) return;
  // Running tasks and their details refresh every 30 seconds, pending jobs every 60. The two
  // history kinds start no timer and change on the refresh command.
  if (doc->kind == kCurrentActivity || doc->kind == kCurrentDetails)
    timer_->start(30000);
  else if (doc->kind == kPendingJobs)
    timer_->start(60000);
}

void CServerActivityView::FillList() {
  model_->Reload();
  SetColumns();
}

int CServerActivityView::SelectedRow() const {
  const QModelIndexList rows = list_->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

void CServerActivityView::SelectRow(int row) {
  // After a refresh the list may be shorter: a saved row 7 in a list of five selects nothing. The
  // -1 for no selection ends here too.
  if (row < 0 || row >= model_->rowCount()) return;
  list_->selectionModel()->select(model_->index(row, 0),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  list_->setCurrentIndex(model_->index(row, 0));
}

void CServerActivityView::Refresh() {
  CServerActivityDoc* doc = GetDocument();
  if (!doc) return;
  // Read before the reset below clears the selection. It is a position, not a task: if an entry
  // above has gone, the next task is selected afterwards.
  const int selected = SelectedRow();
  // The list is emptied and the model reset before the refill, which may open a message box; a
  // repaint during that time then finds no rows rather than indexes to items that are gone.
  doc->ClearItems();
  model_->Reload();
  doc->RefreshActivity();
  FillList();
  SelectRow(selected);
}

void CServerActivityView::OnDoubleClick() {
  CServerActivityDoc* doc = GetDocument();
  const int row = SelectedRow();
  if (!doc || row < 0 || (doc->kind != kCurrentActivity && doc->kind != kActivityHistory)) return;
  // The chosen task is recorded in this document before the window is opened, as the call below
  // passes just a template and a kind.
  doc->startTime = doc->Cell(row, 0);
  doc->taskName = doc->Cell(row, 1);
  if (CHostConsoleApp* app = ConsoleApp(); app && app->Frame())
    app->Frame()->OpenActivityWindow(IDR_ACTIVITY_DETAILS,
                                     doc->kind == kCurrentActivity ? kCurrentDetails : kHistoryDetails);
}

void CServerActivityView::DeletePending() {
  CServerActivityDoc* doc = GetDocument();
  const int row = SelectedRow();
  if (!doc || doc->kind != kPendingJobs || row < 0) return;
  // Both texts come from the cells, so the engine is asked for exactly the start time and name the
  // user sees.
  const std::string start = doc->Cell(row, 0), name = doc->Cell(row, 1);
  if (!Connect(doc->serverName)) {
    RpcClientTerm();
    tqui::ShowMessage(IDS_NO_CONNECT);
    return;
  }
  const TQLong rc = RpcRemoveTask(name.c_str(), start.c_str());
  RpcClientTerm();
  if (rc == 0) {
    // Model rows and tasks share their index, so the row can be erased directly and the list
    // redrawn without another query. On a refusal the row stays.
    doc->tasks.erase(doc->tasks.begin() + row);
    FillList();
  }
}

void CServerActivityView::KillRunning() {
  CServerActivityDoc* doc = GetDocument();
  const int row = SelectedRow();
  if (!doc || doc->kind != kCurrentActivity || row < 0) return;
  if (tqui::ShowMessage(kKillAskText, tqui::MB_YESNO | tqui::MB_ICONQUESTION, this) != tqui::IDYES) return;
  CTQClientTask task(doc->Cell(row, 1), TQ_TASK_TYPE_JOB, static_cast<TQTaskPriority>(1));
  // This call takes the server name itself, so there is no Connect and RpcClientTerm around it as
  // in DeletePending.
  if (RpcKillTask(doc->serverName.c_str(), task) != 0) {
    // Zeroed so the message is a valid empty text if the call writes nothing.
    char text[kRpcReplyBufferSize] = {};
    RpcGetLastRpcError(doc->serverName.c_str(), text, sizeof text);
    tqui::ShowMessage(text);
    return;
  }
  doc->tasks.erase(doc->tasks.begin() + row);
  FillList();
}

int CServerActivityView::PageCount() const {
  CServerActivityDoc* doc = GetDocument();
  const int items = doc ? doc->RowCount() : 0;
  // Rounds up: 130 items take 2 pages, 131 take 3. An empty list still counts as one page, so the
  // heading is printed.
  return std::max(1, items / 65 + (items % 65 ? 1 : 0));
}

void CServerActivityView::Print() {
  QPrinter printer(QPrinter::HighResolution);
  QPrintDialog dialog(&printer, this);
  dialog.setObjectName("Print");
  // Cancelling the dialog leaves without starting a print job.
  if (tqui::Ui().RunModal(dialog) != tqui::IDOK) return;
  PrintTo(printer);
}

void CServerActivityView::PrintTo(QPrinter& printer) {
  CServerActivityDoc* doc = GetDocument();
  if (!doc) return;
  QPainter painter;
  if (!painter.begin(&printer)) return;
  // The page is laid out in tenths of a millimetre, as the heading and line
  // positions are given.
  const QRectF page = printer.pageRect(QPrinter::Millimeter);
  // Pixels per tenth of a millimetre: a printable width of 210 mm is 2100 units, so a device 4200
  // pixels wide gives a scale of 2.
  const double scale = painter.device()->width() / (page.width() * 10.0);
  painter.scale(scale, scale);
  QFont heading("Sans Serif");
  // Sizes are in the scaled units, so 100 means 10 mm on any printer resolution; a point size
  // would be scaled a second time.
  heading.setPixelSize(100);
  heading.setWeight(QFont::Bold);
  QFont body("Sans Serif");
  body.setPixelSize(75);
  const int pages = PageCount();
  for (int n = 1; n <= pages; ++n) {
    // The painter already stands on the first page, so a new one is begun from the second on.
    if (n > 1) printer.newPage();
    if (n == 1) {
      painter.setFont(heading);
      painter.drawText(QPointF(350, 400), QString::fromStdString(doc->taskName + " at " + doc->startTime));
    }
    // Log lines are printed for a finished run; the other kinds get just the heading.
    if (doc->kind != kHistoryDetails) continue;
    painter.setFont(body);
    int y = 525;
    // With 70 lines, page 1 takes indexes 0 to 64 and page 2 takes 65 to 69; the smaller bound
    // stops the last page at the end of the list.
    for (int i = (n - 1) * 65; i < std::min(n * 65, doc->RowCount()); ++i, y += 80)
      painter.drawText(QPointF(350, y), QString::fromStdString(doc->Cell(i, 0)));
  }
  painter.end();
}

}  // namespace hostconsole
