// The activity windows of one engine: its running tasks, its queued tasks,
// the runs its job log records, and the log lines of one task. Running and
// queued tasks and a running task's messages come from the engine over its
// client library; the history and a finished run's lines are read from the
// job log store that the engine's own configuration names.
#pragma once
#include <QPointer>
#include <QAbstractTableModel>
#include <memory>
#include <string>
#include <vector>

#include "console/logstore.h"
#include "engine/client/tqclienttask.h"
#include "platform/ui/mdi.h"

class QPrinter;
class QTimer;
class QTreeView;

namespace hostconsole {

enum TQActivityKind {
  kCurrentActivity = 1,
  kPendingJobs = 2,
  kActivityHistory = 3,
  kCurrentDetails = 4,
  kHistoryDetails = 5,
};

// The placement value and template of each kind.
const char* PlacementValueOf(int kind);
int TemplateOfKind(int kind);

class CServerActivityDoc : public tqui::Document {
  Q_OBJECT
 public:
  std::string itemText;    // the servers-tree text of the engine
  std::string serverName;  // the machine the calls go to
  std::string taskName, startTime;
  int kind = kCurrentActivity;

  std::vector<std::unique_ptr<CTQClientTask>> tasks;       // kinds 1 and 2
  std::vector<std::unique_ptr<CHistoryEntry>> history;     // kind 3
  std::vector<std::string> lines;                          // kinds 4 and 5
  CTQErrorInfo error;
  std::string logTable = "TQLog";

  // Refills the items by kind and sets the title; a failing engine call
  // leaves the list empty.
  bool RefreshActivity();
  // Asks the engine for its log settings and opens that store.
  long OpenLogStore(CLogStore& store);
  void ClearItems();

  int RowCount() const;
  int ColumnCount() const;
  // The text of a cell as the list shows it.
  std::string Cell(int row, int column) const;
};

// The list of a document, read straight from its items.
class ActivityModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit ActivityModel(QObject* parent) : QAbstractTableModel(parent) {}
  // The document shown; the model empties itself when the document goes
  // before the view does (the view's timers may still ask for headers).
  void SetDocument(CServerActivityDoc* doc);
  // Resets the model after the document's items changed.
  void Reload();
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  QPointer<CServerActivityDoc> doc_;
};

class CServerActivityView : public tqui::View {
  Q_OBJECT
 public:
  CServerActivityView();
  ~CServerActivityView() override;
  CServerActivityDoc* GetDocument() const { return static_cast<CServerActivityDoc*>(View::GetDocument()); }
  QTreeView* List() const { return list_; }
  // The selected row, -1 when none.
  int SelectedRow() const;
  void SelectRow(int row);

  void OnInitialUpdate() override;
  // Refresh: refill keeping the selected row's index.
  void Refresh();
  // Inserts one row per item (after the document refilled them).
  void FillList();
  // Prints the details to a printer that is set up already.
  void PrintTo(QPrinter& printer);
  // Pages the print takes: 65 lines each.
  int PageCount() const;

 private:
  void OnDoubleClick();
  void DeletePending();
  void KillRunning();
  void Print();
  void SetColumns();

  QTreeView* list_;
  ActivityModel* model_;
  QTimer* timer_;
};

class CServerActivityFrame : public tqui::ChildFrame {
  Q_OBJECT
 public:
  CServerActivityFrame() = default;
};

}  // namespace hostconsole
