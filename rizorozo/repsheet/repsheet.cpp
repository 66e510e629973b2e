// The replication sheet: its pages in their order, the working record and
// its collections, the two connected sides, loading a job, OK and the
// discussion key columns.
#include "rizorozo/repsheet/repsheet.h"

#include <QFont>
#include <QPainter>
#include <QWidget>

#include "catalog/tqsysfield.h"
#include "catalog/tqsysincrcol.h"
#include "catalog/tqsyslink.h"
#include "catalog/tqsysreplica.h"
#include "catalog/tqsysthreadcol.h"
#include "foundation/ctqutils/tqcollection.h"
#include "foundation/dilcore/tqdatabase.h"
#include "foundation/dilcore/tqsession.h"
#include "foundation/dilcore/tqtable.h"
#include "platform/ui/stringtable.h"
#include "platform/ui/uiservices.h"
#include "rizorozo/app.h"
#include "rizorozo/rizorozoids.h"
#include "rizorozo/rizorozoview.h"
#include "rizorozo/repsheet/repconflict.h"
#include "rizorozo/repsheet/repdiscussion.h"
#include "rizorozo/repsheet/repexeccontrol.h"
#include "rizorozo/repsheet/repgeneral.h"
#include "rizorozo/repsheet/repmapping.h"
#include "rizorozo/repsheet/repnotifications.h"
#include "rizorozo/repsheet/repparams.h"
#include "rizorozo/repsheet/repschedule.h"
#include "rizorozo/repsheet/repsource.h"
#include "rizorozo/repsheet/repstrings.h"
#include "rizorozo/repsheet/reptarget.h"
#include "rizorozo/repsheet/reptimestamp.h"
#include "rizorozo/repsheet/reptype.h"
#include "rizorozo/repsheet/repwizname.h"

namespace riz {

namespace {

// Holds one job while its pages edit it, together with the connections to its source and target.
// LoadReplica copies the job out of the catalog and connects both sides; the pages then work on
// that copy and on the field, increment and thread column collections kept here. OK applies the
// pages, checks what they left in the record and stores the job through WriteJob. An empty
// m_strReplicaName marks a job the catalog does not hold yet, which decides between insert and
// update. The sheet owns the record and collections, while each table belongs to its database.
void ShowNative(const std::string& text, QWidget* parent) { tqui::ShowMessage(text, tqui::MB_OK, parent); }

// Rows of one collection, each as the given type.
template <class T, class F>
void ForEach(CTQCollection* c, F f) {
  // A null collection is simply empty, and rows of another type are skipped. The callback must not
  // remove rows, since pos points into the collection during the walk; RemoveThreadCols shows how
  // to do that.
  if (!c) return;
  POSITION pos = c->GetStartObjectPosition();
  CTQObject* obj = nullptr;
  while (pos && c->GetNextObject(pos, obj) == 0)
    if (T* t = dynamic_cast<T*>(obj)) f(*t);
}

}  // namespace

// Page order is the order of the AddPage calls. General is for the sheet alone, Type and the Name
// page for the wizard alone, so code that serves both has to test those pointers.
CRepPropSheet::CRepPropSheet(const QString& caption, bool wizard, QWidget* parent, int selectPage)
    : PropertySheet(caption, parent, selectPage), m_bWizard(wizard) {
  RegisterRepSheetStrings();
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

  // Pages are built when first shown: the sheet starts at a size that holds
  // the largest, so it does not grow as the user moves through them.
  resize(640, 500);
  m_pReplica = new CTQSysReplica;
  m_pReplica->SysCatType = 2;
  // A new job starts without response hierarchy: 1 has none of the bits in the mask 6 that
  // LoadReplica tests.
  m_pReplica->RespHier = 1;
  m_pFields = new CTQCollection(10);
  m_pIncrCols = new CTQCollection(10);
  m_pThreadCols = new CTQCollection(10);
}

// The sides are closed first. The collections do not free their rows by themselves here:
// DeleteMembers has to come before the delete.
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
  // The title starts at a fixed share of the whole window's width, not the page's: 640 * 0.3125 =
  // 200.
  const int x = static_cast<int>(sheet->width() * 0.3125);
  // drawText takes the baseline, so adding the ascent puts the top of the letters near y 15.
  painter.drawText(x, 15 + painter.fontMetrics().ascent(), title);
  painter.restore();
}

// The application's factory is preferred and the catalog's is the fallback. The result can be
// null, which callers check before use.
CTQClassFactory* CRepPropSheet::Factory() {
  if (CRizorozoApp* app = CRizorozoApp::Current()) return &app->Factory();
  CTQSysCats* cats = SysCats();
  return cats ? cats->GetDILFactory() : nullptr;
}

// Returns 1 to go on and 0 after a message that the job cannot be edited. An empty name means a
// new job, which keeps the constructor's defaults and is not connected here.
int CRepPropSheet::LoadReplica(const std::string& name) {
  if (name.empty()) return 1;
  CTQSysCats* cats = SysCats();
  tqui::WaitCursor wait;
  if (cats && cats->IsOpen()) cats->ReadReplications();
  // The job may have gone since the tree showed it (another program
  // deleted it, and the re-read dropped it).
  CTQSysReplica* job = FindJob(name);
  if (!job) {
    wait.Restore();
    tqui::ShowMessage(kRepNoDefinition, tqui::MB_OK, this);
    return 0;
  }
  *m_pReplica = *job;
  // From here on WriteJob updates this job instead of inserting a new one.
  m_strReplicaName = name;
  if (m_pReplica->JobPickedUp != 0) {
    wait.Restore();
    tqui::ShowMessage(kRepJobBeingRun, tqui::MB_OK, this);
    return 0;
  }
  // Needs the copied record, because the links and table names come from it. A side that fails to
  // connect has shown its own message and does not stop the load.
  ConnectSides();
  if (m_pReplica->ReadDependencies(cats) != 0) ShowNative(cats->GetNativeErrorText(), this);
  m_pReplica->GetSysFieldCollection(cats, m_pFields);
  m_pReplica->GetSysIncrColCollection(cats, m_pIncrCols);
  m_pReplica->GetSysThreadColCollection(cats, m_pThreadCols);
  // Locked means an incremental job that has a last refresh date. The Parameters page then
  // disables its filters and hierarchy box.
  m_bHistoryLocked = m_pReplica->IncrReplication != 0 && !m_pReplica->LastRefreshDate.empty();
  // Any of the bits 2 and 4 means hierarchy: RespHier 1 gives false, 2, 4 or 6 gives true.
  m_bResponseHierarchy = (m_pReplica->RespHier & 6) != 0;
  wait.Restore();
  if (m_bHistoryLocked) tqui::ShowMessage(IDS_REP_HISTORY_LOCKED, tqui::MB_OK, this);
  return 1;
}

// The three references stand for the members of the chosen side, so one body serves both and its
// results land in the sheet. Each failure shows a message or returns early and leaves the table
// null, which OK later reports as a missing source or target.
void CRepPropSheet::ConnectSide(bool target) {
  CTQSession*& session = target ? m_pTgtSession : m_pSrcSession;
  CTQDatabase*& database = target ? m_pTgtDatabase : m_pSrcDatabase;
  CTQTable*& table = target ? m_pTgtTable : m_pSrcTable;
  const std::string& linkName = target ? m_pReplica->ReplicaLinkName : m_pReplica->SrcLinkName;
  const std::string& tableName = target ? m_pReplica->ReplicaTableName : m_pReplica->SrcRelation;
  ReleaseSide(session, database, table);
  CTQSysLink* link = FindLink(linkName);
  if (!link) {
    tqui::ShowMessage(tqui::FormatString(IDS_REP_LINK_MISSING, {linkName}), tqui::MB_OK, this);
    return;
  }
  CTQClassFactory* factory = Factory();
  if (!factory) return;
  tqui::WaitCursor wait;
  factory->CreateTQSession(static_cast<TQConnectionType>(link->ConnectionType), link->SessionName.c_str(),
                           link->LoginName.c_str(), link->LoginPassword.c_str(), session);
  if (!session) {
    wait.Restore();
    tqui::ShowMessage(tqui::FormatText(kRepCannotOpenSide, {linkName}), tqui::MB_OK, this);
    return;
  }
  // The session object is kept even when it fails to open; the next ReleaseSide or ReleaseSides
  // disposes of it.
  if (session->Open() != 0) {
    wait.Restore();
    ShowNative(session->GetNativeErrorText(), this);
    return;
  }
  factory->CreateTQDatabase(session, static_cast<TQODBCType>(link->ODBCType), link->ServerName.c_str(),
                            link->DataSourceName.c_str(), link->DatabaseName.c_str(), database);
  if (!database || database->Open() != 0) {
    wait.Restore();
    ShowNative(session->GetNativeErrorText(), this);
    return;
  }
  // A job without a table name yet still gets an open session and database for the side.
  if (tableName.empty()) return;
  // A table the data source does not list is represented by a new table
  // object of that name.
  if (database->GetTableDef(tableName.c_str(), table) != 0 || !table) {
    table = nullptr;
    // This gives a target that does not exist yet a table object too, so OK's test for a null
    // table does not refuse it.
    database->CreateTableDef(tableName.c_str(), tableName.c_str(), table);
  }
}

void CRepPropSheet::ConnectSides() {
  ConnectSide(false);
  ConnectSide(true);
}

// Takes references so that the sheet's own pointers become null and a second call does nothing.
// The database goes before the session it was created on.
void CRepPropSheet::ReleaseSide(CTQSession*& session, CTQDatabase*& database, CTQTable*& table) {
  table = nullptr;  // the database owns it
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

void CRepPropSheet::ReleaseSides() {
  // Both databases before both sessions.
  CTQClassFactory* factory = Factory();
  m_pSrcTable = m_pTgtTable = nullptr;
  // Walks over the addresses of the members so that each can be set to null. Both ReconnectSides
  // and the destructor rely on a repeated release being harmless.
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
}

// Both sides are released before either is opened again. The Timestamp page is reloaded only once
// it has a window, since before that it has no lists to refresh.
void CRepPropSheet::ReconnectSides() {
  ReleaseSides();
  ConnectSides();
  if (m_pageTimestamp && m_pageTimestamp->HasWindow()) m_pageTimestamp->ReloadLists();
}

// Collects the keys first and removes afterwards, because a removal during the walk would disturb
// the position ForEach holds.
void CRepPropSheet::RemoveThreadCols(int fieldClass) {
  std::vector<std::string> keys;
  ForEach<CTQSysThreadCol>(m_pThreadCols, [&](CTQSysThreadCol& t) {
    if (t.FieldClass == fieldClass) keys.push_back(t.GetJobKey());
  });
  for (const std::string& key : keys) m_pThreadCols->RemoveObject(key.c_str());  // deletes the row
}

// Hands out copies, so the caller can change or drop them without touching the sheet's rows.
// Existing rows in the target collection stay.
void CRepPropSheet::GetThreadCols(int fieldClass, CTQCollection* into) {
  if (!into) return;
  ForEach<CTQSysThreadCol>(m_pThreadCols, [&](CTQSysThreadCol& t) {
    if (t.FieldClass != fieldClass) return;
    auto* copy = new CTQSysThreadCol;
    *copy = t;
    copy->InMapping = t.InMapping;
    copy->OutMapping = t.OutMapping;
    copy->UpdateFlag = t.UpdateFlag;
    copy->MultiValue = t.MultiValue;
    // Once added, the copy belongs to the collection; a copy it refuses has no owner and is
    // deleted here.
    if (into->AddObject(t.GetJobKey().c_str(), copy) != 0) delete copy;
  });
}

// Replaces the rows of one field class and leaves the other classes alone. A null collection
// changes nothing, while an empty one clears the class.
void CRepPropSheet::SetThreadCols(int fieldClass, CTQCollection* fields, const std::string& parentReplica,
                                  const std::string& relationName) {
  if (!fields) return;
  RemoveThreadCols(fieldClass);
  ForEach<CTQSysField>(fields, [&](CTQSysField& f) {
    auto* row = new CTQSysThreadCol(&f);
    row->MultiValue = f.MultiValue;
    row->FieldClass = fieldClass;
    row->ParentReplica = parentReplica;
    row->RelationName = relationName;
    // The key is asked for after the row is filled in. A refused row is deleted here, as nothing
    // else holds it.
    if (m_pThreadCols->AddObject(row->GetJobKey().c_str(), row) != 0) delete row;
  });
}

// Returns 0 for a usable name and otherwise the id of the message to show. "Orders 2" passes the
// character test, "Orders-2" fails it for the hyphen.
int CRepPropSheet::CheckNewJobName(const std::string& name) {
  if (name.empty()) return IDS_NO_NAME;
  static const std::string allowed =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 _";
  if (name.find_first_not_of(allowed) != std::string::npos) return IDS_REP_BAD_NAME;
  // Jobs other programs stored since the last read count too.
  CTQSysCats* cats = SysCats();
  if (cats && cats->IsOpen()) cats->ReadReplications();
  if (FindJob(name)) return IDS_REPLICATION_EXISTS;
  return 0;
}

// Returns 0 on success, -1 without a catalog and otherwise the result of the insert or update. The
// fields reset first are stored as 0 whatever the loaded job held.
long CRepPropSheet::WriteJob() {
  CTQSysCats* cats = SysCats();
  if (!cats) return -1;
  CTQSysReplica& r = *m_pReplica;
  r.InitialReplicaCollapse = 0;
  r.KeyCols = 0;
  r.IncrCols = 0;
  r.SendCriterion = 0;
  r.CompletionStatus = 0;
  // Derived from the increment columns at each write, not chosen directly: one column or more
  // makes the job incremental.
  r.IncrReplication = m_pIncrCols && m_pIncrCols->GetCount() > 0 ? 1 : 0;
  if (m_strReplicaName.empty()) {
    TQLong rc = r.Insert(cats, m_pSrcTable, m_pTgtTable, m_pFields, m_pIncrCols, m_pThreadCols);
    // Remembering the name makes any later write of this sheet an update of the row just inserted.
    if (rc == 0) m_strReplicaName = r.ReplicaName;
    return rc;
  }
  return r.Update(cats, m_pSrcTable, m_pTgtTable, m_pFields, m_pIncrCols, m_pThreadCols);
}

// Handles OK of the sheet; the wizard and other commands go to the base class. The checks run in
// page order, and the first failure keeps the sheet open.
bool CRepPropSheet::OnCommand(int id) {
  if (id != tqui::IDOK || IsWizard()) return PropertySheet::OnCommand(id);
  tqui::WaitCursor wait;
  auto refuse = [&](int messageId, tqui::PropertyPage* page) {
    wait.Restore();
    if (messageId) tqui::ShowMessage(messageId, tqui::MB_OK, this);
    if (page) SetActivePage(page);
    // True says that the command was dealt with, not that it succeeded. The sheet stays open
    // because EndDialog was not reached.
    return true;
  };
  // These pages come first because the two table tests below depend on the source and target they
  // settle.
  if (!ApplyPages({m_pageGeneral, m_pageSource, m_pageTarget})) return refuse(0, nullptr);
  if (!m_pSrcTable) return refuse(IDS_REP_NO_SOURCE, nullptr);
  if (!m_pTgtTable) return refuse(IDS_REP_NO_TARGET, nullptr);
  // A page the user never opened has no controls to apply, so the loaded data is judged instead. A
  // new job without field rows is sent to the Mapping page.
  if (m_pageMapping->HasWindow()) {
    if (!ApplyPage(m_pageMapping)) return refuse(0, nullptr);
  } else if (m_pFields->GetCount() == 0) {
    return refuse(IDS_REP_NO_MAPPING, m_pageMapping);
  }
  if (m_pageParams->HasWindow()) {
    if (!ApplyPage(m_pageParams)) return refuse(0, nullptr);
  } else if (m_pReplica->ReplicaEvents == 0) {
    // The same rule as for Mapping: for an unopened page the stored mask is tested, and 0 means no
    // operation was chosen.
    return refuse(IDS_REP_NO_EVENTS, m_pageParams);
  }
  if (!ApplyPages({m_pageDiscussion, m_pageTimestamp, m_pageConflict, m_pageExecControl, m_pageNotifications,
                   m_pageSchedule}))
    return refuse(0, nullptr);
  // A new job gets the rules the wizard's Name page gives a name: it never
  // becomes a second row of a name the catalog holds.
  if (m_strReplicaName.empty()) {
    if (int msg = CheckNewJobName(m_pReplica->ReplicaName)) {
      refuse(msg, m_pageGeneral);
      // Comes after refuse, which has made the General page the active one, so the name box can
      // take the focus.
      if (m_pageGeneral) m_pageGeneral->FocusName();
      return true;
    }
  }
  // A failed write shows the catalog's error and leaves the sheet open with the edited record, so
  // the user can change it and press OK again.
  if (WriteJob() != 0) {
    wait.Restore();
    CTQSysCats* cats = SysCats();
    tqui::ShowMessage(cats ? cats->GetNativeErrorText() : std::string(), tqui::MB_OK, this);
    return true;
  }
  wait.Restore();
  EndDialog(tqui::IDOK);
  return true;
}

}  // namespace riz
