// The replication sheet: its pages in their order, the working record and
// its collections, the two connected sides, loading a job and OK.
#include "rizorozo/repsheet/repsheet.h"

#include <QFont>
#include <QPainter>

#include "catalog/tqsysreplica.h"
#include "foundation/ctqutils/tqcollection.h"
#include "rizorozo/repsheet/repconflict.h"
#include "rizorozo/repsheet/repdiscussion.h"
#include "rizorozo/repsheet/repexeccontrol.h"
#include "rizorozo/repsheet/repgeneral.h"
#include "rizorozo/repsheet/repmapping.h"
#include "rizorozo/repsheet/repnotifications.h"
#include "rizorozo/repsheet/repparams.h"
#include "rizorozo/repsheet/repschedule.h"
#include "rizorozo/repsheet/repsource.h"
#include "rizorozo/repsheet/reptarget.h"
#include "rizorozo/repsheet/reptimestamp.h"
#include "rizorozo/repsheet/reptype.h"
#include "rizorozo/repsheet/repwizname.h"

namespace riz {

CRepPropSheet::CRepPropSheet(const QString& caption, bool wizard, QWidget* parent, int selectPage)
    : PropertySheet(caption, parent, selectPage), m_bWizard(wizard) {
  if (!wizard) AddPage(m_pageGeneral = new CRepProp);
  AddPage(m_pageSource = new CRepSource);
  AddPage(m_pageTarget = new CRepTarget);
  if (wizard) AddPage(m_pageType = new CRepType);
  AddPage(m_pageMapping = new CRepMapping);
  AddPage(m_pageParams = new CRepParams);
  AddPage(m_pageDiscussion = new CRepDiscussion);
  AddPage(m_pageTimestamp = new CRepTimestamp);
  AddPage(m_pageConflict = new CRepConflict);
  AddPage(m_pageExecControl = new CRepExecControl);
  AddPage(m_pageSchedule = new CRepSchedule);
  AddPage(m_pageNotifications = new CRepNotifications);
  if (wizard) AddPage(m_pageWizName = new CRepWizName);

  m_pReplica = new CTQSysReplica;
  m_pReplica->SysCatType = 2;
  m_pReplica->RespHier = 1;
  m_pFields = new CTQCollection(10);
  m_pIncrCols = new CTQCollection(10);
  m_pThreadCols = new CTQCollection(10);
}

CRepPropSheet::~CRepPropSheet() {
  ReleaseSides();
  delete m_pReplica;
  for (CTQCollection* c : {m_pFields, m_pIncrCols, m_pThreadCols}) {
    if (!c) continue;
    c->DeleteMembers();
    delete c;
  }
}

void CRepPropSheet::DrawPageTitle(QPainter& painter, const QWidget& page, const QString& title) {
  const QWidget* sheet = page.window();
  QFont font("Tms Rmn");
  font.setPointSize(18);
  painter.save();
  painter.setFont(font);
  const int x = static_cast<int>(sheet->width() * 0.3125);
  painter.drawText(x, 15 + painter.fontMetrics().ascent(), title);
  painter.restore();
}

// Loading, connecting the sides, the thread-column operations and OK are
// filled in by the sheet's next change.
int CRepPropSheet::LoadReplica(const std::string& name) {
  m_strReplicaName = name;
  return 1;
}
void CRepPropSheet::ConnectSides() {}
void CRepPropSheet::ReleaseSides() {}
void CRepPropSheet::ReconnectSides() {
  ReleaseSides();
  ConnectSides();
  if (m_pageTimestamp && m_pageTimestamp->HasWindow()) m_pageTimestamp->ReloadLists();
}
void CRepPropSheet::GetThreadCols(int, CTQCollection*) {}
void CRepPropSheet::RemoveThreadCols(int) {}
void CRepPropSheet::SetThreadCols(int, CTQCollection*, const std::string&, const std::string&) {}
bool CRepPropSheet::OnCommand(int id) { return PropertySheet::OnCommand(id); }

}  // namespace riz
