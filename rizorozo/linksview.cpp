// The links view: seven sample rows, its popup menu and the double click.
#include "rizorozo/linksview.h"

#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/ui/command.h"
#include "platform/ui/uiservices.h"
#include "rizorozo/connectiondlg.h"
#include "rizorozo/rizorozoids.h"

namespace riz {

namespace {

// Shows a flat two-column list inside a document view and turns mouse input on it into commands.
// The list keeps a pointer to its view, so a popup choice goes to the handlers that the view's
// constructor registers. Headings and rows come later, in OnInitialUpdate, which fills the list
// once.
class LinksList : public QTreeWidget {
 public:
  explicit LinksList(CLinksView* view) : QTreeWidget(view), view_(view) {}

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::RightButton) {
      QMenu menu(this);
      menu.addAction(tqui::MakeCommandAction(&menu, *view_, ID_LINKS_OPEN, "Open"));
      menu.addAction(tqui::MakeCommandAction(&menu, *view_, ID_LINKS_DELETE, "Delete"));
      menu.addAction(tqui::MakeCommandAction(&menu, *view_, ID_LINKS_PROPERTIES, "Properties"));
      tqui::TrackPopupMenu(*view_, menu, event->globalPosition().toPoint());
      // The base class does not see a right button release; the popup has already dealt with it.
      return;
    }
    QTreeWidget::mouseReleaseEvent(event);
  }
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    CConnectionDlg dialog(nullptr);
    dialog.DoModal();
    // The base class gets the double click only after the modal dialog has closed.
    QTreeWidget::mouseDoubleClickEvent(event);
  }

 private:
  CLinksView* view_;
};

}  // namespace

CLinksView::CLinksView() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  list_ = new LinksList(this);
  list_->setObjectName("linkslist");
  list_->setRootIsDecorated(false);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  layout->addWidget(list_);
  setWindowTitle("Links");
  OnCommand(ID_LINKS_OPEN, [this] { tqui::Ui().MessageBox(this, "Open", "Popup Menu Alert", tqui::MB_OK); });
  OnCommand(ID_LINKS_DELETE, [] {});
  OnCommand(ID_LINKS_PROPERTIES, [] {});
}

void CLinksView::OnInitialUpdate() {
  // A second call would append Link 1 to Link 7 again, since the loop below adds rows without
  // clearing the list.
  if (filled_) return;
  filled_ = true;
  list_->setHeaderLabels({"Link Name", "Data Source"});
  list_->header()->setDefaultAlignment(Qt::AlignLeft);
  list_->setColumnWidth(0, 100);
  list_->setColumnWidth(1, 100);
  for (int i = 1; i <= 7; ++i)
    list_->addTopLevelItem(new QTreeWidgetItem(
        QStringList{QString("Link %1").arg(i), QString("Data Source %1").arg(i)}));
  setWindowTitle("Links");
  if (tqui::ChildFrame* frame = GetParentFrame()) frame->setWindowTitle("Links");
}

}  // namespace riz
