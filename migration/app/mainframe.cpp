// The main window, its commands and the About box.
#include "migration/app/mainframe.h"

#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "migration/app/bulkwizard.h"
#include "migration/app/migapp.h"
#include "migration/app/migids.h"
#include "migration/app/singlewizard.h"
#include "platform/ui/dialog.h"
#include "platform/ui/menus.h"
#include "platform/ui/splashwindow.h"
#include "platform/ui/stringtable.h"
#include "platform/ui/uiservices.h"

namespace migtools {

CMainFrame::CMainFrame() {
  setWindowTitle(kAppTitle);
  setCentralWidget(new QWidget(this));  // the view: it draws nothing
  resize(720, 480);
  OnCommand(ID_TOOLS_SINGLEMAILBOX, [this] { RunSingleMailboxWizard(this); });
  OnCommand(ID_TOOLS_ENTERPRISEMAILBOX, [this] { RunEnterpriseConversion(this); });
  OnUpdateCommand(ID_TOOLS_FORMCONVERSION, [](tqui::CmdUI& ui) { ui.Enable(false); });
  OnUpdateCommand(ID_TOOLS_DBANALYSIS, [](tqui::CmdUI& ui) { ui.Enable(false); });
  OnCommand(tqui::ID_APP_EXIT, [this] { close(); });
  OnCommand(tqui::ID_APP_ABOUT, [this] { About(); });
  OnCommand(tqui::ID_HELP_FINDER, [this] { tqui::Ui().Help(this, "", 11 /*HELP_FINDER*/, 0); });
  OnCommand(tqui::ID_VIEW_TOOLBAR, [this] {
    for (auto* bar : findChildren<QToolBar*>()) bar->setVisible(!bar->isVisible());
  });
  OnUpdateCommand(tqui::ID_VIEW_TOOLBAR, [this](tqui::CmdUI& ui) {
    auto bars = findChildren<QToolBar*>();
    ui.Enable(true);
    ui.SetCheck(!bars.isEmpty() && bars.front()->isVisibleTo(this) ? 1 : 0);
  });
  OnCommand(tqui::ID_VIEW_STATUS_BAR, [this] { statusBar()->setVisible(!statusBar()->isVisible()); });
  OnUpdateCommand(tqui::ID_VIEW_STATUS_BAR, [this](tqui::CmdUI& ui) {
    ui.Enable(true);
    ui.SetCheck(statusBar()->isVisibleTo(this) ? 1 : 0);
  });
}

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
  for (QAction* a : toolbar->actions()) {
    if (a->isSeparator()) continue;
    std::string tip = tqui::CommandTip(a->data().toInt());
    if (!tip.empty()) a->setText(QString::fromStdString(tip).trimmed());
  }
  statusBar()->showMessage("Ready");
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
  tqui::Dialog about(IDD_ABOUTBOX, this);
  about.setWindowTitle("About TQ.Quorvane Migration Tools");
  auto* layout = new QVBoxLayout(&about);
  layout->addWidget(new QLabel("<b>TQ.Quorvane Migration and Co-existence Tools</b>", &about));
  layout->addWidget(new QLabel("Version 1.0", &about));
  layout->addWidget(about.AddButton(tqui::IDOK, "OK", true), 0, Qt::AlignRight);
  about.DoModal();
}

}  // namespace migtools
