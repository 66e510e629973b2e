// The Source and Target pages' shared part: filling the connection list,
// opening a chosen connection and listing its tables, Properties and
// Create New Connection through the connection dialog.
#include "rizorozo/repsheet/repside.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "catalog/tqsyslink.h"
#include "catalog/tqsysreplica.h"
#include "foundation/dilcore/tqdatabase.h"
#include "foundation/dilcore/tqsession.h"
#include "foundation/dilcore/tqtable.h"
#include "platform/ui/dialog.h"
#include "platform/ui/stringtable.h"
#include "platform/ui/uiservices.h"
#include "rizorozo/app.h"
#include "rizorozo/connectiondlg.h"
#include "rizorozo/rizorozoview.h"
#include "rizorozo/repsheet/repcontrols.h"
#include "rizorozo/repsheet/repsheet.h"
#include "rizorozo/repsheet/repstrings.h"

namespace riz {

namespace {

// A sorted list: the entries stay in alphabetical order as they are added.
void AddSorted(QComboBox* box, const QString& text) {
  int i = 0;
  while (i < box->count() && QString::compare(box->itemText(i), text, Qt::CaseInsensitive) < 0) ++i;
  box->insertItem(i, text);
}

}  // namespace

// The target flag picks the side for good: the accessors below turn it into the sheet's source or
// target pointers and record fields, so the rest of the page code serves both.
CRepSidePage::CRepSidePage(int templateId, const QString& caption, bool target)
    : CRepPage(templateId, caption, caption), target_(target) {}

// Returns a reference to the sheet's own pointer, so an assignment through it changes the sheet.
// The sheet is not tested here or in the next accessors; callers test it first.
CTQSession*& CRepSidePage::Session() const {
  CRepPropSheet* s = RepSheet();
  return target_ ? s->m_pTgtSession : s->m_pSrcSession;
}
CTQDatabase*& CRepSidePage::Database() const {
  CRepPropSheet* s = RepSheet();
  return target_ ? s->m_pTgtDatabase : s->m_pSrcDatabase;
}
CTQTable*& CRepSidePage::Table() const {
  CRepPropSheet* s = RepSheet();
  return target_ ? s->m_pTgtTable : s->m_pSrcTable;
}
// A reference into the sheet's working record: writing through it changes that copy, not the
// catalog. The record keeps the target side in its Replica fields.
std::string& CRepSidePage::RecordLink() const {
  CTQSysReplica* r = RepSheet()->m_pReplica;
  return target_ ? r->ReplicaLinkName : r->SrcLinkName;
}
std::string& CRepSidePage::RecordTable() const {
  CTQSysReplica* r = RepSheet()->m_pReplica;
  return target_ ? r->ReplicaTableName : r->SrcRelation;
}

void CRepSidePage::CreateControls() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(12, kTitleHeight, 12, 12);
  explanation_ = new QLabel(this);
  tqui::SetControlId(explanation_, IDC_SIDE_EXPLANATION);
  explanation_->setWordWrap(true);
  outer->addWidget(explanation_);
  connections_ = new QComboBox(this);
  tqui::SetControlId(connections_, IDC_SIDE_CONNECTION);
  outer->addWidget(connections_);
  auto* buttons = new QHBoxLayout;
  properties_ = new QPushButton(target_ ? "P&roperties..." : "&Properties...", this);
  create_ = new QPushButton("Create &New Connection...", this);
  tqui::SetControlId(properties_, IDC_SIDE_PROPERTIES);
  tqui::SetControlId(create_, IDC_SIDE_NEW_CONNECTION);
  buttons->addStretch(1);
  buttons->addWidget(properties_);
  buttons->addWidget(create_);
  outer->addLayout(buttons);
  tableGroup_ = new QGroupBox(this);
  tqui::SetControlId(tableGroup_, IDC_SIDE_TABLE_GROUP);
  auto* tl = new QVBoxLayout(tableGroup_);
  tableExplanation_ = new QLabel(tableGroup_);
  tqui::SetControlId(tableExplanation_, IDC_SIDE_TABLE_EXPLANATION);
  tableExplanation_->setWordWrap(true);
  tl->addWidget(tableExplanation_);
  tables_ = new QComboBox(tableGroup_);
  tables_->setEditable(true);
  // Typed text stays in the edit field and is not added to the list, so a table the database does
  // not list can still be named; ResolveTable reads that text.
  tables_->setInsertPolicy(QComboBox::NoInsert);
  tables_->lineEdit()->setMaxLength(254);
  tqui::SetControlId(tables_, IDC_SIDE_TABLE);
  tl->addWidget(tables_);
  outer->addWidget(tableGroup_);
  outer->addStretch(1);
  // activated fires for a user's choice only, so the setCurrentIndex calls in this file never open
  // a connection by themselves.
  connect(connections_, &QComboBox::activated, this, [this] { OnSelectConnection(); });
  connect(properties_, &QPushButton::clicked, this, [this] { OnProperties(); });
  connect(create_, &QPushButton::clicked, this, [this] { OnCreateConnection(); });
}

// Rebuilds the list from the catalog's links and leaves nothing selected; without a catalog or its
// links the list stays empty. Callers that want a selection back must restore it afterwards.
void CRepSidePage::FillConnections() {
  connections_->clear();
  CTQSysCats* cats = SysCats();
  if (!cats || !cats->m_links) return;
  POSITION pos = cats->m_links->GetStartObjectPosition();
  CTQObject* obj = nullptr;
  while (pos && cats->m_links->GetNextObject(pos, obj) == 0) {
    auto* link = dynamic_cast<CTQSysLink*>(obj);
    if (!link || link->ConnectionType == TQ_CONN_GROUPWISE) continue;
    AddSorted(connections_, QString::fromStdString(link->LinkName));
  }
  // Qt selects the first item put into an empty box, so the selection has to be removed after
  // filling.
  connections_->setCurrentIndex(-1);
}

std::string CRepSidePage::SelectedConnection() const {
  return connections_->currentIndex() < 0 ? std::string() : connections_->currentText().toStdString();
}

// Zero means that no connection is known yet, so callers holding a link whose own type is 0 pass 1
// instead: such a link gets the general texts, not those of a new job.
void CRepSidePage::SetTableTexts(long connectionType) {
  int explain, group;
  if (connectionType == 0) {
    explain = target_ ? IDS_REP_TGT_TABLE_EXPLAIN_NEW : IDS_REP_SRC_TABLE_EXPLAIN;
    group = target_ ? IDS_REP_TGT_TABLE_GROUP : IDS_REP_SRC_TABLE_GROUP;
  } else if (connectionType == TQ_CONN_SAP) {
    explain = IDS_REP_SAP_TABLE_EXPLAIN;
    group = IDS_REP_SAP_TABLE_GROUP;
  } else {
    explain = target_ ? IDS_REP_TGT_TABLE_EXPLAIN : IDS_REP_SRC_TABLE_EXPLAIN;
    group = IDS_REP_SRC_TABLE_GROUP;
  }
  tableExplanation_->setText(QString::fromStdString(tqui::LoadString(explain)));
  tableGroup_->setTitle(QString::fromStdString(tqui::LoadString(group)));
}

bool CRepSidePage::OnInitDialog() {
  CRepPropSheet* sheet = RepSheet();
  if (!sheet) return true;
  explanation_->setText(
      QString::fromStdString(tqui::LoadString(target_ ? IDS_REP_TGT_CONN_EXPLAIN : IDS_REP_SRC_CONN_EXPLAIN)));
  SetTableTexts(0);
  connections_->clear();
  if (sheet->m_strReplicaName.empty()) {
    // A new job: the Source page lists the connections now, the Target page
    // when it becomes active.
    if (!target_) FillConnections();
    return true;
  }
  FillConnections();
  // findText gives -1 when the record's link is no longer listed, which leaves the list without a
  // selection.
  connections_->setCurrentIndex(connections_->findText(QString::fromStdString(RecordLink()), Qt::MatchExactly));
  // A side that already has its database is used as it is; otherwise the selected connection is
  // opened now, which does nothing when none is selected.
  if (!Database()) OnSelectConnection();
  // OnSelectConnection may have filled the box just before, so it is emptied to keep tables from
  // being listed twice.
  tables_->clear();
  if (CTQDatabase* db = Database()) {
    POSITION pos = nullptr;
    if (db->GetStartTablePosition(pos) == 0) {
      CTQTable* t = nullptr;
      while (pos && db->GetNextTable(pos, t) == 0)
        if (t) AddSorted(tables_, QString::fromStdString(t->GetTableName()));
    }
  }
  // Set after the filling, which may have selected the first table; the record's table shows even
  // when the database does not list it.
  tables_->setEditText(QString::fromStdString(RecordTable()));
  if (CTQSysLink* link = FindLink(RecordLink())) SetTableTexts(link->ConnectionType ? link->ConnectionType : 1);
  if (sheet->m_bHistoryLocked) {
    connections_->setEnabled(false);
    tables_->setEnabled(false);
  }
  return true;
}

bool CRepSidePage::OnSetActive() {
  if (!CRepPage::OnSetActive()) return false;
  SetWizardButtons(target_ ? tqui::PSWIZB_BACK | tqui::PSWIZB_NEXT : tqui::PSWIZB_NEXT);
  CRepPropSheet* sheet = RepSheet();
  // The target list is refreshed only once the record names a source link that exists; until then
  // the page stays as it was.
  if (!target_ || !sheet || !FindLink(sheet->m_pReplica->SrcLinkName)) return true;
  // The Target page lists the connections again each time, keeping what
  // the user chose.
  QString connection = connections_->currentIndex() >= 0 ? connections_->currentText() : QString();
  // Both texts are read before FillConnections, which clears the list and its selection.
  QString table = tables_->currentText();
  FillConnections();
  int found = connection.isEmpty() ? -1 : connections_->findText(connection, Qt::MatchExactly);
  connections_->setCurrentIndex(found);
  if (found >= 0) {
    int t = tables_->findText(table, Qt::MatchExactly);
    if (t >= 0) tables_->setCurrentIndex(t);
    else tables_->setEditText(table);
  } else {
    // The chosen connection is gone from the catalog, so its tables must not remain on offer.
    tables_->clear();
  }
  return true;
}

// Opens the chosen connection and lists its tables: the old side is released, then session and
// database are created and opened in that order. Each failure shows one message and leaves the
// table box empty.
void CRepSidePage::OnSelectConnection() {
  CRepPropSheet* sheet = RepSheet();
  if (!sheet) return;
  if (!target_ && sheet->m_bHistoryLocked) return;
  if (connections_->currentIndex() < 0) return;
  // Emptied before the link is looked up, so an early return does not leave the tables of the
  // previous connection.
  tables_->clear();
  std::string name = connections_->currentText().toStdString();
  // A connection just made with the connection dialog is only in the
  // catalog's collection once the links were read again.
  CTQSysCats* cats = SysCats();
  if (cats && cats->IsOpen()) cats->ReadLinks();
  CTQSysLink* link = FindLink(name);
  if (!link) return;
  // The target's link name goes into the record at once, before the connection is opened; the
  // source's waits for SaveToReplica.
  if (target_) RecordLink() = name;
  // These must be references: ReleaseSide sets the sheet's pointers to null through them, and the
  // new objects are stored through them at the end.
  CTQSession*& session = Session();
  CTQDatabase*& database = Database();
  CTQTable*& table = Table();
  // From here until the new objects are stored the side counts as not connected, also when there
  // is no factory.
  CRepPropSheet::ReleaseSide(session, database, table);
  CTQClassFactory* factory = CRepPropSheet::Factory();
  if (!factory) return;
  {
    tqui::WaitCursor wait;
    CTQSession* s = nullptr;
    CTQDatabase* d = nullptr;
    factory->CreateTQSession(static_cast<TQConnectionType>(link->ConnectionType), link->SessionName.c_str(),
                             link->LoginName.c_str(), link->LoginPassword.c_str(), s);
    if (!s) {
      // The normal cursor returns before the message box opens, since the wait object lives on
      // until the block ends.
      wait.Restore();
      tqui::ShowMessage(tqui::FormatText(kRepCannotOpenLink, {link->LinkName}), tqui::MB_OK, this);
    } else if (s->Open() != 0) {
      wait.Restore();
      tqui::ShowMessage(s->GetNativeErrorText(), tqui::MB_OK, this);
    } else {
      factory->CreateTQDatabase(s, static_cast<TQODBCType>(link->ODBCType), link->ServerName.c_str(),
                                link->DataSourceName.c_str(), link->DatabaseName.c_str(), d);
      POSITION pos = nullptr;
      // The tests run left to right, so the database is opened only if it was made and its tables
      // are asked for only once it is open.
      if (!d || d->Open() != 0 || d->GetStartTablePosition(pos) != 0) {
        wait.Restore();
        tqui::ShowMessage(s->GetNativeErrorText(), tqui::MB_OK, this);
      } else {
        CTQTable* t = nullptr;
        while (pos && d->GetNextTable(pos, t) == 0)
          if (t) AddSorted(tables_, QString::fromStdString(t->GetTableName()));
        if (tables_->count() > 0) tables_->setCurrentIndex(0);
      }
    }
    // The side keeps what was made, opened or not; the sheet releases it.
    session = s;
    // The database is null when the session did not open, and may be there but unopened when its
    // own Open failed. A pointer that is not null therefore does not prove a connection.
    database = d;
  }
  SetTableTexts(link->ConnectionType ? link->ConnectionType : 1);
}

void CRepSidePage::OnProperties() {
  CRepPropSheet* sheet = RepSheet();
  if (!sheet) return;
  // The lock stops Properties on both pages, while OnSelectConnection tests it for the source
  // only.
  if (sheet->m_bHistoryLocked) {
    tqui::ShowMessage(kRepClearHistoryFirst, tqui::MB_OK, this);
    return;
  }
  std::string name = SelectedConnection();
  if (name.empty()) return;
  CConnectionDlg dialog(nullptr);
  // The Source page spares the dialog its test while its side is connected.
  dialog.SetLink(name, target_ ? nullptr : Database());
  // The link's settings may have changed, so OK opens the connection anew; this also fills the
  // table box again and selects its first table.
  if (dialog.DoModal() == tqui::IDOK) OnSelectConnection();
}

void CRepSidePage::OnCreateConnection() {
  CRepPropSheet* sheet = RepSheet();
  CConnectionDlg dialog(nullptr);
  dialog.DoModal();
  // The result name decides, not DoModal's return value: an empty name means there is nothing to
  // add.
  std::string name = dialog.GetResultName();
  if (name.empty()) return;
  QString text = QString::fromStdString(name);
  QString current = connections_->currentIndex() >= 0 ? connections_->currentText() : QString();
  if (connections_->findText(text, Qt::MatchExactly) < 0) AddSorted(connections_, text);
  // The new entry is not selected: the selection stays where it was.
  connections_->setCurrentIndex(current.isEmpty() ? -1 : connections_->findText(current, Qt::MatchExactly));
  if (sheet) sheet->SetLinksAdded();
}

// Stores the table object in the sheet's side and leaves the old pointer alone on failure. It
// looks for a listed table first and otherwise makes a definition under the typed name. The
// connection must have been opened before.
bool CRepSidePage::ResolveTable() {
  CTQDatabase* db = Database();
  if (!db) return false;
  std::string name = tables_->currentText().toStdString();
  CTQTable*& table = Table();
  CTQTable* found = nullptr;
  if (db->GetTableDef(name.c_str(), found) != 0 || !found) {
    // Cleared again because the failed lookup may have left something in it.
    found = nullptr;
    if (db->CreateTableDef(name.c_str(), name.c_str(), found) != 0 || !found) return false;
  }
  table = found;
  return true;
}

// The base class is asked only after the page was stored; a refused store ends the apply here.
bool CRepSidePage::OnApply() { return SaveToReplica() && CRepPage::OnApply(); }

int CRepSidePage::OnWizardNext() {
  if (!SaveToReplica()) return -1;
  return CRepPage::OnWizardNext();
}

bool CRepSidePage::OnKillActive() {
  // In the wizard Next stores the page itself (OnWizardNext), and Back
  // stores nothing; the property sheet stores on every tab change.
  CRepPropSheet* sheet = RepSheet();
  // The result is not used: a refused store shows its message, but the page may still be left.
  if (sheet && !sheet->IsWizard()) SaveToReplica();
  return true;
}

}  // namespace riz
