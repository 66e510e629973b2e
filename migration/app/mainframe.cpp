// The main window, its commands and the About box.
#include "migration/app/mainframe.h"

#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "migration/analysis/analysiswizard.h"
#include "migration/app/bulkwizard.h"
#include "migration/app/migapp.h"
#include "migration/app/migids.h"
#include "migration/app/singlewizard.h"
#include "migration/formconv/formconvwizard.h"
#include "platform/ui/dialog.h"
#include "platform/ui/menus.h"
#include "platform/ui/splashwindow.h"
#include "platform/ui/stringtable.h"
#include "platform/ui/uiservices.h"

namespace migtools {

namespace {
// The toolbar's pictures, drawn: a letter, a stack of letters, a form, a
// magnifier over a page, and the program's sign.
QIcon ToolIcon(int id) {
  // The pixmap is cleared before anything is painted because a new QPixmap has undefined contents.
  // Without the fill, stray pixels would show around the shapes.
  QPixmap pm(24, 24);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  auto letter = [&](QRectF r) {
    p.setPen(QPen(QColor(18, 70, 92), 1.5));
    p.setBrush(Qt::white);
    p.drawRect(r);
    p.drawLine(r.topLeft(), r.center());
    p.drawLine(r.topRight(), r.center());
  };
  auto page = [&](QRectF r) {
    p.setPen(QPen(QColor(120, 100, 40), 1.2));
    p.setBrush(QColor(250, 236, 160));
    p.drawRect(r);
    // Three ruled lines at the quarters of the page's height, inset 3 from each side. For the
    // form's page, QRectF(4, 2, 16, 20), they lie at y = 7, 12 and 17 and run from x = 7 to x =
    // 17.
    for (int l = 1; l <= 3; ++l) p.drawLine(QPointF(r.left() + 3, r.top() + l * r.height() / 4),
                                            QPointF(r.right() - 3, r.top() + l * r.height() / 4));
  };
  switch (id) {
    case ID_TOOLS_SINGLEMAILBOX: letter(QRectF(3, 6, 18, 12)); break;
    case ID_TOOLS_ENTERPRISEMAILBOX:
      // Draw order matters. The two letters overlap between x 7 and 17 and y 11 and 13, and the
      // white fill of the second covers the first there, so the lower left letter appears to lie
      // on top.
      letter(QRectF(7, 3, 15, 10));
      letter(QRectF(2, 11, 15, 10));
      break;
    case ID_TOOLS_FORMCONVERSION: page(QRectF(4, 2, 16, 20)); break;
    case ID_TOOLS_DBANALYSIS:
      page(QRectF(2, 2, 14, 18));
      p.setPen(QPen(QColor(18, 70, 92), 2.2));
      // The page helper leaves its yellow brush set. Dropping the brush keeps the magnifier's ring
      // hollow, so the page still shows through the lens.
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QRectF(10, 10, 8, 8));
      p.drawLine(QPointF(17, 17), QPointF(22, 22));
      break;
    // Ids without a case of their own get the sign. Of the commands OnCreate puts on the toolbar,
    // that is only ID_APP_ABOUT.
    default:
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(18, 70, 92));
      p.drawEllipse(QRectF(3, 3, 18, 18));
      p.setPen(Qt::white);
      p.setFont(QFont("DejaVu Sans", 11, QFont::Bold));
      p.drawText(QRectF(3, 3, 18, 18), Qt::AlignCenter, "?");
  }
  return QIcon(pm);
}
}  // namespace

// Registers the command handlers but builds no menus or toolbar; OnCreate does that afterwards and
// passes this object as the command target. The lambdas capture the frame itself, so they must not
// be run after it is destroyed.
CMainFrame::CMainFrame() {
  setWindowTitle(kAppTitle);
  setCentralWidget(new QWidget(this));  // the view: it draws nothing
  resize(720, 480);
  OnCommand(ID_TOOLS_SINGLEMAILBOX, [this] { RunSingleMailboxWizard(this); });
  OnCommand(ID_TOOLS_ENTERPRISEMAILBOX, [this] { RunEnterpriseConversion(this); });
  OnCommand(ID_TOOLS_FORMCONVERSION, [this] { RunFormConversion(this); });
  OnCommand(ID_TOOLS_DBANALYSIS, [this] { dbanalysis::RunDatabaseAnalysisWizard(this); });
  OnCommand(tqui::ID_APP_EXIT, [this] { close(); });
  OnCommand(tqui::ID_APP_ABOUT, [this] { About(); });
  OnCommand(tqui::ID_HELP_FINDER, [this] { tqui::Ui().Help(this, "", 11 /*HELP_FINDER*/, 0); });
  // Flips each toolbar by its own state. The check mark below reads only the first one, which is
  // enough while OnCreate adds a single bar; with several bars in different states the mark would
  // describe just the first.
  OnCommand(tqui::ID_VIEW_TOOLBAR, [this] {
    for (auto* bar : findChildren<QToolBar*>()) bar->setVisible(!bar->isVisible());
  });
  OnUpdateCommand(tqui::ID_VIEW_TOOLBAR, [this](tqui::CmdUI& ui) {
    auto bars = findChildren<QToolBar*>();
    ui.Enable(true);
    // The isEmpty test must come first, since front() on an empty list is undefined.
    // isVisibleTo(this) tells whether the bar would show once the frame does, so the mark is right
    // even before the frame is shown, when isVisible() would still be false.
    ui.SetCheck(!bars.isEmpty() && bars.front()->isVisibleTo(this) ? 1 : 0);
  });
  OnCommand(tqui::ID_VIEW_STATUS_BAR, [this] { statusBar()->setVisible(!statusBar()->isVisible()); });
  OnUpdateCommand(tqui::ID_VIEW_STATUS_BAR, [this](tqui::CmdUI& ui) {
    ui.Enable(true);
    ui.SetCheck(statusBar()->isVisibleTo(this) ? 1 : 0);
  });
}

// Call once, after construction and before show(), as main does. A second call would add another
// toolbar and another set of indicators. The result is true on every path.
bool CMainFrame::OnCreate() {
  using tqui::MenuItem;
  tqui::MenuResource menu{
      IDR_MAINFRAME,
      {MenuItem::Popup("&Tools", {{"Notes Form Conversion...", ID_TOOLS_FORMCONVERSION, {}},
                                  MenuItem::Popup("Mailbox Conversion",
                                                  {{"&Single Mailbox Wizard...", ID_TOOLS_SINGLEMAILBOX, {}},
                                                   {"&Enterprise Mailbox Conversion...", ID_TOOLS_ENTERPRISEMAILBOX, {}}}),
                                  {"Notes Database Analysis...", ID_TOOLS_DBANALYSIS, {}},
                                  MenuItem::Separator(),
                                  {"E&xit", tqui::ID_APP_EXIT, {}}}),
       MenuItem::Popup("&View", {{"&Toolbar", tqui::ID_VIEW_TOOLBAR, {}}, {"&Status Bar", tqui::ID_VIEW_STATUS_BAR, {}}}),
       MenuItem::Popup("&Help", {{"&Help Topics", tqui::ID_HELP_FINDER, {}},
                                 MenuItem::Separator(),
                                 {"&About TQ.Quorvane Migration Tools...", tqui::ID_APP_ABOUT, {}}})}};
  tqui::BuildMenuBar(menuBar(), menu, *this);
  auto* toolbar = addToolBar("Standard");
  toolbar->setObjectName("59392");
  toolbar->setMovable(true);
  tqui::BuildToolBar(toolbar,
                     {ID_TOOLS_SINGLEMAILBOX, ID_TOOLS_ENTERPRISEMAILBOX, 0, ID_TOOLS_FORMCONVERSION,
                      ID_TOOLS_DBANALYSIS, 0, tqui::ID_APP_ABOUT},
                     *this);
  // Pictures on the buttons; the texts stay as their tool tips.
  toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  toolbar->setIconSize(QSize(24, 24));
  // Runs after BuildToolBar because it walks the actions that call created. Each action's data
  // holds its command id, which selects both the picture and the tip; an empty tip leaves the
  // action's existing one in place.
  for (QAction* a : toolbar->actions()) {
    if (a->isSeparator()) continue;
    a->setIcon(ToolIcon(a->data().toInt()));
    std::string tip = tqui::CommandTip(a->data().toInt());
    if (!tip.empty()) a->setToolTip(QString::fromStdString(tip).trimmed());
    tqui::UpdateAction(*this, a);
  }
  statusBar()->showMessage("Ready");
  // Permanent widgets sit at the right end and are not hidden by showMessage, whereas ordinary
  // status bar widgets would be covered by "Ready". The labels are disabled so that they are drawn
  // greyed.
  for (const char* indicator : {"CAP", "NUM", "SCRL"}) {
    auto* pane = new QLabel(indicator, this);
    pane->setEnabled(false);
    pane->setFrameShape(QFrame::Panel);
    pane->setFrameShadow(QFrame::Sunken);
    statusBar()->addPermanentWidget(pane);
  }
  tqui::CSplashWindow::ShowSplash(this);
  return true;
}

void CMainFrame::About() {
  // The dialog lives on the stack and is the parent of its labels and layout, so they are
  // destroyed with it when About returns, after DoModal has ended.
  tqui::Dialog about(IDD_ABOUTBOX, this);
  about.setWindowTitle("About TQ.Quorvane Migration Tools");
  auto* layout = new QVBoxLayout(&about);
  layout->addWidget(new QLabel("<b>TQ.Quorvane Migration and Co-existence Tools</b>", &about));
  layout->addWidget(new QLabel("Version 1.0", &about));
  layout->addWidget(about.AddButton(tqui::IDOK, "OK", true), 0, Qt::AlignRight);
  about.DoModal();
}

}  // namespace migtools
