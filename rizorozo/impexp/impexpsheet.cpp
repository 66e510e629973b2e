// The import/export sheet: its pages in order, the working record and the
// mapping collection, the two sides, loading a job and the save of OK.
#include "rizorozo/impexp/impexpsheet.h"

#include <QFont>
#include <QPainter>

#include "catalog/tqsyslink.h"
#include "catalog/tqsysreplica.h"
#include "foundation/ctqutils/tqcollection.h"
#include "foundation/dilcore/tqdatabase.h"
#include "foundation/dilcore/tqsession.h"
#include "foundation/dilcore/tqtable.h"
#include "platform/ui/stringtable.h"
#include "platform/ui/uiservices.h"
#include "rizorozo/app.h"
#include "rizorozo/editors.h"
#include "rizorozo/impexp/impexpids.h"
#include "rizorozo/impexp/impexppages.h"
#include "rizorozo/repsheet/repexeccontrol.h"
#include "rizorozo/repsheet/repnotifications.h"
#include "rizorozo/repsheet/repschedule.h"
#include "rizorozo/repsheet/repstrings.h"
#include "rizorozo/rizorozoview.h"

namespace riz {

namespace {

// Stamped on the record twice: by the constructor for a new job, and by ResetReplicationValues
// just before OK writes, because LoadJob copies a whole catalog row over the first stamp.
constexpr TQLong kSysCatImportExport = 11;

// Takes text the database or catalog produced at run time, which has no string table id and so
// cannot go through ShowMessage.
void ShowNative(const std::string& text, QWidget* parent) {
  tqui::Ui().MessageBox(parent, text, "Rizorozo", tqui::MB_OK);
}

// The borrowed pages ask for the record of the sheet they are on.
void InstallJobRecordHook() {
  // The hook is static on CRepPage and captures nothing, so one installation serves each later
  // sheet; the sheet is handed in at call time.
  static bool installed = false;
  if (installed) return;
  installed = true;
  CRepPage::SetJobRecordHook([](tqui::PropertySheet* sheet) -> CTQSysReplica* {
    // A sheet of another class fails the cast and gets null instead of a wrongly typed record.
    auto* ie = dynamic_cast<CImportExportPropSheet*>(sheet);
    return ie ? ie->m_pJob : nullptr;
  });
}

}  // namespace

// The order of the AddPage calls is the order of the tabs and of the wizard's steps. The pages are
// constructed before m_pJob and m_pFields exist, so a page constructor must not use the record or
// the mappings; that work belongs in the later page calls such as OnInitDialog. The wizard flag
// only chooses the pages here.
CImportExportPropSheet::CImportExportPropSheet(const QString& caption, short direction, bool wizard,
                                               QWidget* parent, int selectPage)
    : PropertySheet(caption, parent, selectPage), m_nDirection(direction), m_bWizard(wizard) {
  RegisterRepSheetStrings();
  RegisterImportExportStrings();
  InstallJobRecordHook();
  if (!wizard) AddPage(m_pageGeneral = new CImportExportGeneral);
  AddPage(m_pageSource = new CImportExportSource);
  AddPage(m_pageTarget = new CImportExportTarget);
  AddPage(m_pageMapping = new CImportExportMapping);
  AddPage(m_pageParams = new CImportExportParams);
  AddPage(m_pageExecControl = new CRepExecControl);
  AddPage(m_pageSchedule = new CRepSchedule);
  AddPage(m_pageNotifications = new CRepNotifications);
  if (wizard) AddPage(m_pageName = new CImportExportName);
  // Pages are built when first shown: the sheet starts at a size that holds
  // the largest, so it does not grow as the user moves through them.
  resize(660, 440);
  m_pJob = new CTQSysReplica;
  m_pJob->SysCatType = kSysCatImportExport;
  m_pFields = new CTQCollection(10);
}

CImportExportPropSheet::~CImportExportPropSheet() {
  // Databases before sessions.
  CTQClassFactory* factory = Factory();
  // The tables belong to their databases, so the pointers are dropped before the databases go and
  // are never deleted here.
  m_pSrcTable = m_pTgtTable = nullptr;
  for (CTQDatabase** db : {&m_pSrcDatabase, &m_pTgtDatabase}) {
    if (!*db) continue;
    (*db)->Close();
    if (factory) factory->ReleaseTQDatabase(*db);
    *db = nullptr;
  }
  for (CTQSession** s : {&m_pSrcSession, &m_pTgtSession}) {
    if (!*s) continue;
    (*s)->Close();
    if (factory) factory->ReleaseTQSession(*s);
    *s = nullptr;
  }
  delete m_pJob;
  if (m_pFields) {
    // The members go first, while the collection still lists them; the sheet owns both.
    m_pFields->DeleteMembers();
    delete m_pFields;
  }
}

// Prefers the running application's factory and falls back to the catalog's. Null when there is
// neither, so callers must test it; OpenSide then answers false without a message.
CTQClassFactory* CImportExportPropSheet::Factory() {
  if (CRizorozoApp* app = CRizorozoApp::Current()) return &app->Factory();
  CTQSysCats* cats = SysCats();
  return cats ? cats->GetDILFactory() : nullptr;
}

void CImportExportPropSheet::DrawPageTitle(QPainter& painter, const QWidget& page, const QString& title) {
  const QWidget* sheet = page.window();
  QFont font("Tms Rmn");
  font.setPointSize(18);
  painter.save();
  painter.setFont(font);
  // Measured on the whole sheet, not the page: at the initial width of 660 this is 660 * 25 / 78 =
  // 211.5, cut to 211.
  const int x = static_cast<int>(sheet->width() * (25.0 / 78.0));
  // drawText takes the baseline, so adding the ascent puts the top of the text line at y = 15.
  painter.drawText(x, 15 + painter.fontMetrics().ascent(), title);
  painter.restore();
}

// Empties one side in the order table, database, session, since the database was created on the
// session. The references alias the sheet's own members, so setting them to null clears the side
// itself, and a second call or a call on an empty side does nothing.
void CImportExportPropSheet::ReleaseSide(bool target) {
  CTQSession*& session = target ? m_pTgtSession : m_pSrcSession;
  CTQDatabase*& database = target ? m_pTgtDatabase : m_pSrcDatabase;
  (target ? m_pTgtTable : m_pSrcTable) = nullptr;  // the database owns it
  CTQClassFactory* factory = Factory();
  if (database) {
    database->Close();
    if (factory) factory->ReleaseTQDatabase(database);
    database = nullptr;
  }
  if (session) {
    session->Close();
    if (factory) factory->ReleaseTQSession(session);
    session = nullptr;
  }
}

// The old side is gone even when the new connection fails, so a false result leaves the side
// without table and database. The session may still be set then: it stays in the member until the
// next ReleaseSide or the destructor closes it. Test the result or the database pointer, not the
// session. On success the table is still null and the caller has to choose it.
bool CImportExportPropSheet::OpenSide(const CTQSysLink& link, bool target, QWidget* messageParent) {
  ReleaseSide(target);
  CTQClassFactory* factory = Factory();
  if (!factory) return false;
  CTQSession*& session = target ? m_pTgtSession : m_pSrcSession;
  CTQDatabase*& database = target ? m_pTgtDatabase : m_pSrcDatabase;
  tqui::WaitCursor wait;
  factory->CreateTQSession(static_cast<TQConnectionType>(link.ConnectionType), link.SessionName.c_str(),
                           link.LoginName.c_str(), link.LoginPassword.c_str(), session);
  if (!session) {
    // The wait cursor ends before the message box, which waits for the user.
    wait.Restore();
    tqui::ShowMessage(tqui::FormatText(kIeCannotOpenConnection, {link.LinkName}), tqui::MB_OK, messageParent);
    return false;
  }
  if (session->Open() != 0) {
    wait.Restore();
    ShowNative(session->GetNativeErrorText(), messageParent);
    return false;
  }
  factory->CreateTQDatabase(session, static_cast<TQODBCType>(link.ODBCType), link.ServerName.c_str(),
                            link.DataSourceName.c_str(), link.DatabaseName.c_str(), database);
  // A database that could not be created is null and must not be opened. The error text comes from
  // the session, which exists in both cases.
  if (!database || database->Open() != 0) {
    wait.Restore();
    ShowNative(session->GetNativeErrorText(), messageParent);
    // A database that did not open is of no use to the pages.
    if (database) {
      factory->ReleaseTQDatabase(database);
      database = nullptr;
    }
    return false;
  }
  return true;
}

// Answers false only when the job is not found. A missing connection or one that does not open is
// reported, its side stays empty and loading goes on, so the user can still repair the job in the
// sheet. An empty name means a new job and leaves the fresh record as it is.
bool CImportExportPropSheet::LoadJob(const std::string& name) {
  if (name.empty()) return true;
  CTQSysCats* cats = SysCats();
  tqui::WaitCursor wait;
  if (cats && cats->IsOpen()) cats->ReadReplications();
  // The job may have gone since the tree showed it; nothing is copied from
  // an object that is not there.
  CTQSysReplica* job = FindJob(name);
  if (!job) {
    wait.Restore();
    tqui::ShowMessage(kIeNoDefinition, tqui::MB_OK, this);
    return false;
  }
  *m_pJob = *job;
  m_strJobName = name;
  // Replaces the 0 that ShowImportExportSheet passes for an existing job.
  m_nDirection = m_pJob->ImpExpType;
  // Source first, then target; continue skips just the failed side, so one broken connection does
  // not keep the other from opening.
  for (bool target : {false, true}) {
    const std::string& linkName = target ? m_pJob->ReplicaLinkName : m_pJob->SrcLinkName;
    const std::string& tableName = target ? m_pJob->ReplicaTableName : m_pJob->SrcRelation;
    CTQSysLink* link = FindLink(linkName);
    if (!link) {
      wait.Restore();
      tqui::ShowMessage(tqui::FormatText(kIeConnectionMissing, {linkName}), tqui::MB_OK, this);
      continue;
    }
    if (!OpenSide(*link, target, this)) continue;
    CTQDatabase* db = target ? m_pTgtDatabase : m_pSrcDatabase;
    CTQTable*& table = target ? m_pTgtTable : m_pSrcTable;
    table = nullptr;
    // An error code and a null table both count as not found. With "orders" absent on both sides,
    // the target gets a new object named "orders", while the source stays null and OK later stops
    // with the no-source message.
    if (db->GetTableDef(tableName.c_str(), table) != 0 || !table) {
      table = nullptr;
      // A target the data source does not list yet is represented by a new
      // table object of that name; a missing source stays empty.
      if (target) db->CreateTableDef(tableName.c_str(), tableName.c_str(), table);
    }
  }
  if (cats) {
    // A failed read shows the catalog's text but does not stop the load; the mappings are still
    // requested.
    if (m_pJob->ReadDependencies(cats) != 0) ShowNative(cats->GetNativeErrorText(), this);
    m_pJob->GetSysFieldCollection(cats, m_pFields);
  }
  return true;
}

// Works on the record in memory only; OnCommand calls it after the last page has stored its values
// and before Update, so nothing a page or LoadJob put in these columns reaches the catalog.
void CImportExportPropSheet::ResetReplicationValues() {
  CTQSysReplica& r = *m_pJob;
  r.IncrReplication = 0;
  r.InitialReplicaCollapse = 0;
  r.KeyCols = 0;
  r.IncrCols = 0;
  r.SendCriterion = 0;
  r.CompletionStatus = 0;
  r.CompositeTS = 0;
  r.LastRefreshDate.clear();
  r.SysCatType = kSysCatImportExport;
}

// Handles OK of the property sheet; other commands, and the wizard's, go to the base class. The
// result is true on failure too, since it means the command was dealt with: only EndDialog closes
// the sheet.
bool CImportExportPropSheet::OnCommand(int id) {
  if (id != tqui::IDOK || IsWizard()) return PropertySheet::OnCommand(id);
  tqui::WaitCursor wait;
  // Common exit for a refused OK. Message id 0 means no further message, and a null page leaves
  // the active page as it is.
  auto stay = [&](int messageId, tqui::PropertyPage* page) {
    wait.Restore();
    if (messageId) tqui::ShowMessage(messageId, tqui::MB_OK, this);
    if (page) SetActivePage(page);
    return true;
  };
  // ApplyPage passes a page that was never shown and activates one that refuses.
  if (!ApplyPages({m_pageGeneral, m_pageSource, m_pageTarget})) return stay(0, nullptr);
  // Tested on the sheet because a page never shown passes unchecked, so a loaded job whose table
  // was not found would otherwise get through to Update.
  if (!m_pSrcTable) return stay(IDS_REP_NO_SOURCE, nullptr);
  if (!m_pTgtTable) return stay(IDS_REP_NO_TARGET, nullptr);
  // A mapping page that has been shown runs its own check. One never shown would pass, so the
  // collection is counted here instead: a loaded job with three mappings goes on, one with none
  // brings up the mapping page.
  if (m_pageMapping->HasWindow()) {
    if (!ApplyPage(m_pageMapping)) return stay(0, m_pageMapping);
  } else if (m_pFields->GetCount() == 0) {
    return stay(IDS_REP_NO_MAPPING, m_pageMapping);
  }
  if (!ApplyPages({m_pageParams, m_pageExecControl, m_pageSchedule, m_pageNotifications})) return stay(0, nullptr);
  ResetReplicationValues();
  CTQSysCats* cats = SysCats();
  // Without a catalog the result is -1, which takes the same failure path with a fixed text.
  TQLong rc = cats ? m_pJob->Update(cats, m_pSrcTable, m_pTgtTable, m_pFields, nullptr, nullptr) : -1;
  if (rc != 0) {
    // The sheet stays open with everything the user entered, so the job's
    // changes are not lost with the message.
    wait.Restore();
    ShowNative(cats ? cats->GetNativeErrorText() : std::string("The system catalog is not open."), this);
    return true;
  }
  wait.Restore();
  EndDialog(tqui::IDOK);
  return true;
}

// An existing job must be loaded before DoModal so that the pages find their values, and one that
// is gone ends as a cancel without a sheet. The saved name is filled only when a new job ends with
// Finish, whereas a created connection is reported however the sheet ended.
SheetResult ShowImportExportSheet(QWidget* parent, const SheetRequest& request) {
  CImportExportPropSheet sheet(QString::fromStdString(request.caption),
                               static_cast<short>(request.name.empty() ? request.direction : 0), request.wizard,
                               parent);
  if (!request.name.empty() && !sheet.LoadJob(request.name)) return SheetResult{tqui::IDCANCEL, {}, false};
  if (request.wizard) sheet.SetWizardMode();
  SheetResult result;
  result.result = sheet.DoModal();
  if (request.name.empty() && result.result == tqui::ID_WIZFINISH) result.savedName = sheet.m_strJobName;
  result.connectionCreated = sheet.m_bConnectionCreated != 0;
  return result;
}

}  // namespace riz
