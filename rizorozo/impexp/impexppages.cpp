// The import/export sheet's own pages: General, Source, Target, Column
// Mapping, Parameters and Name.
#include "rizorozo/impexp/impexppages.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QVBoxLayout>

#include "catalog/tqsyslink.h"
#include "catalog/tqsysreplica.h"
#include "foundation/ctqutils/tqcollection.h"
#include "foundation/dilcore/tqdatabase.h"
#include "foundation/dilcore/tqsession.h"
#include "foundation/dilcore/tqtable.h"
#include "platform/ui/dialog.h"
#include "platform/ui/stringtable.h"
#include "platform/ui/uiservices.h"
#include "rizorozo/app.h"
#include "rizorozo/connectiondlg.h"
#include "rizorozo/impexp/impexpids.h"
#include "rizorozo/impexp/impexpsheet.h"
#include "rizorozo/mapping/columnmappingdlg.h"
#include "rizorozo/mapping/fieldskeywordsdlg.h"
#include "rizorozo/mapping/mappingids.h"
#include "rizorozo/repsheet/repstrings.h"
#include "rizorozo/rizorozoids.h"
#include "rizorozo/rizorozoview.h"

namespace riz {

namespace {

// Qt reads the std::string as UTF-8, and toStdString writes UTF-8 back, so a name that goes from
// the job into a control and back again comes out unchanged.
QString Q(const std::string& s) { return QString::fromStdString(s); }
QString Text(int id) { return Q(tqui::LoadString(id)); }

// A sorted list: entries stay in alphabetical order as they are added.
void AddSorted(QComboBox* box, const QString& text) {
  // The scan stops at the first entry that does not sort before the text, ignoring case. Adding
  // "beta" to "Alpha", "Gamma" stops at i = 1 and goes between them. A duplicate is not rejected
  // here, so callers look for the text with findText first.
  int i = 0;
  while (i < box->count() && QString::compare(box->itemText(i), text, Qt::CaseInsensitive) < 0) ++i;
  box->insertItem(i, text);
}

// Qt applies the limit to typed text and also to text set by the program, so a longer stored value
// is cut when it is loaded.
QLineEdit* MakeEdit(QWidget* parent, int id, int limit) {
  auto* e = new QLineEdit(parent);
  tqui::SetControlId(e, id);
  e->setMaxLength(limit);
  return e;
}

// A multi-line edit with a character limit (Qt's has none of its own).
QPlainTextEdit* MakeText(QWidget* parent, int id, int limit) {
  auto* e = new QPlainTextEdit(parent);
  tqui::SetControlId(e, id);
  // A limit of 0 leaves the edit without one; the Name page uses this for its comments.
  if (limit > 0)
    QObject::connect(e, &QPlainTextEdit::textChanged, e, [e, limit] {
      // The signal also comes when the program sets the text, so loaded text is cut too. With a
      // limit of 1024, a paste that makes 1030 characters loses the last 6 of the whole text, even
      // when the paste went into the middle.
      QString t = e->toPlainText();
      if (t.size() <= limit) return;
      // setPlainText emits textChanged again; without the blocker the handler would call itself.
      // It also puts the cursor at the start, hence the move to the end, so that typing goes on
      // there.
      QSignalBlocker block(e);
      e->setPlainText(t.left(limit));
      e->moveCursor(QTextCursor::End);
    });
  return e;
}

// The label starts empty; the Source and Target pages give it a text in OnInitDialog, once the
// direction of the job matters.
QLabel* MakeHint(QWidget* parent, int id) {
  auto* l = new QLabel(parent);
  tqui::SetControlId(l, id);
  l->setWordWrap(true);
  return l;
}

// The connection types an import/export job may use; GroupWise is never offered.
bool IsOfferedType(long type) {
  return type == TQ_CONN_ODBC || type == TQ_CONN_EXCHANGE || type == TQ_CONN_NOTES || type == TQ_CONN_SAP;
}
// Both offer functions have the same signature so that FillConnections can take either one. This
// one ignores the source type.
bool OfferAll(long type, long) { return IsOfferedType(type); }
// The arguments change places here: the candidate link is the target of the pair, and the source
// type comes first in IsSupportedPair.
bool OfferPair(long type, long sourceType) { return IsOfferedType(type) && IsSupportedPair(sourceType, type); }

// Focus moves only after the message box is closed, so the user lands on the control to correct.
// The function returns nothing; callers write "return Refuse(...), false" to report and fail in
// one statement.
void Refuse(QWidget* focus, int messageId, QWidget* parent) {
  tqui::ShowMessage(messageId, tqui::MB_OK, parent);
  if (focus) focus->setFocus();
}

}  // namespace

// The table reads the same in both directions: a pair allowed from A to B is also allowed from B
// to A. ODBC and Exchange may go to their own type, Notes and SAP may not. ODBC with Notes and
// Exchange with SAP are refused. Keep both halves in step when a pair is added. An unknown source
// type supports no target.
bool IsSupportedPair(long sourceType, long targetType) {
  switch (sourceType) {
    case TQ_CONN_ODBC: return targetType == TQ_CONN_ODBC || targetType == TQ_CONN_EXCHANGE || targetType == TQ_CONN_SAP;
    case TQ_CONN_EXCHANGE:
      return targetType == TQ_CONN_ODBC || targetType == TQ_CONN_EXCHANGE || targetType == TQ_CONN_NOTES;
    case TQ_CONN_NOTES: return targetType == TQ_CONN_EXCHANGE || targetType == TQ_CONN_SAP;
    case TQ_CONN_SAP: return targetType == TQ_CONN_ODBC || targetType == TQ_CONN_NOTES;
    default: return false;
  }
}

// ---------------------------------------------------------------- base page

CImportExportPage::CImportExportPage(int templateId, const QString& caption, QString title)
    : PropertyPage(templateId, caption), title_(std::move(title)) {
  // The Source page, template 176, gets topic 65536 + 176 = 65712.
  SetHelpTopic(65536ul + static_cast<unsigned long>(templateId));
}

// The result is null when the page has no sheet or sits in a sheet of another class, so callers
// test it before they use the job.
CImportExportPropSheet* CImportExportPage::IeSheet() const { return dynamic_cast<CImportExportPropSheet*>(Sheet()); }

// The base class paints first, so the heading is drawn on top of its background. A page with an
// empty title_ draws none, and the layouts of titled pages keep kTitleHeight free at the top for
// it.
void CImportExportPage::paintEvent(QPaintEvent* event) {
  PropertyPage::paintEvent(event);
  if (title_.isEmpty()) return;
  QPainter painter(this);
  CImportExportPropSheet::DrawPageTitle(painter, *this, title_);
}

// ---------------------------------------------------------------- General

CImportExportGeneral::CImportExportGeneral() : CImportExportPage(IDD_IMPEXP_GENERAL, "General", "General") {}

void CImportExportGeneral::CreateControls() {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(12, kTitleHeight, 12, 12);
  name_ = MakeEdit(this, IDC_IE_NAME, 254);
  // The name is shown but cannot be changed here; OnApply does not write it back.
  name_->setReadOnly(true);
  comments_ = MakeText(this, IDC_IE_COMMENTS, 1024);
  comments_->setFixedHeight(72);
  lastRun_ = new QLabel(this);
  tqui::SetControlId(lastRun_, IDC_IE_LAST_RUN);
  grid->addWidget(new QLabel("Import/Export Name:", this), 0, 0);
  grid->addWidget(name_, 0, 1);
  grid->addWidget(new QLabel("Comments:", this), 1, 0, Qt::AlignTop);
  grid->addWidget(comments_, 1, 1);
  grid->addWidget(new QLabel("Last Successful Execution:", this), 2, 0);
  grid->addWidget(lastRun_, 2, 1);
  grid->setRowStretch(3, 1);
  grid->setColumnStretch(1, 1);
}

bool CImportExportGeneral::OnInitDialog() {
  CImportExportPropSheet* sheet = IeSheet();
  if (!sheet) return true;
  // m_pJob is used without a test, here and on the other pages, so the sheet must have its job
  // before a page is initialised.
  const CTQSysReplica& r = *sheet->m_pJob;
  name_->setText(Q(r.ReplicaName));
  comments_->setPlainText(Q(r.TQComments));
  lastRun_->setText(r.LastRefreshDate.empty() ? QString("(None)") : Q(r.LastRefreshDate));
  return true;
}

// Of the three fields only the comments go back into the job. This changes the job in memory; the
// page itself does not write to the catalog.
bool CImportExportGeneral::OnApply() {
  if (CImportExportPropSheet* sheet = IeSheet()) sheet->m_pJob->TQComments = comments_->toPlainText().toStdString();
  return CImportExportPage::OnApply();
}

// ---------------------------------------------------------------- Source and Target

CImportExportSidePage::CImportExportSidePage(int templateId, const QString& caption, bool target)
    : CImportExportPage(templateId, caption), target_(target) {}

void CImportExportSidePage::CreateControls() {
  // The heading says the direction, known only once the job is loaded.
  if (CImportExportPropSheet* sheet = IeSheet()) {
    bool import = sheet->m_nDirection == 1;
    title_ = target_ ? (import ? "Import Target" : "Export Target") : (import ? "Import Source" : "Export Source");
  }
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(12, kTitleHeight, 12, 12);
  connHint_ = MakeHint(this, IDC_IE_CONN_HINT);
  outer->addWidget(connHint_);
  connections_ = new QComboBox(this);
  tqui::SetControlId(connections_, IDC_IE_CONNECTION);
  outer->addWidget(connections_);
  auto* buttons = new QHBoxLayout;
  properties_ = new QPushButton(target_ ? "P&roperties..." : "&Properties...", this);
  create_ = new QPushButton("Create &New Connection...", this);
  tqui::SetControlId(properties_, IDC_IE_PROPERTIES);
  tqui::SetControlId(create_, IDC_IE_NEW_CONNECTION);
  buttons->addStretch(1);
  buttons->addWidget(properties_);
  buttons->addWidget(create_);
  outer->addLayout(buttons);
  tableGroup_ = new QGroupBox(this);
  tqui::SetControlId(tableGroup_, IDC_IE_TABLE_GROUP);
  auto* tl = new QVBoxLayout(tableGroup_);
  tableHint_ = MakeHint(tableGroup_, IDC_IE_TABLE_HINT);
  tl->addWidget(tableHint_);
  tables_ = new QComboBox(tableGroup_);
  // The box is editable so that the user can name a table that is not in the list. NoInsert keeps
  // Enter from adding the typed text as an entry; ResolveTable turns it into a table definition
  // later.
  tables_->setEditable(true);
  tables_->setInsertPolicy(QComboBox::NoInsert);
  tables_->lineEdit()->setMaxLength(254);
  tqui::SetControlId(tables_, IDC_IE_TABLE);
  tl->addWidget(tables_);
  outer->addWidget(tableGroup_);
  outer->addStretch(1);
  // Creating a connection works the same on both sides, so it is wired here. The Properties button
  // and the choice of a connection are wired in each page's OnInitDialog, since each side connects
  // in its own way.
  connect(create_, &QPushButton::clicked, this, [this] { OnCreateConnection(); });
}

// The offer function decides which links appear, given the link's type and the source type.
// Without an open catalog collection the list is left empty.
void CImportExportSidePage::FillConnections(bool (*offer)(long, long), long sourceType) {
  connections_->clear();
  CTQSysCats* cats = SysCats();
  if (!cats || !cats->m_links) return;
  POSITION pos = cats->m_links->GetStartObjectPosition();
  CTQObject* obj = nullptr;
  // The walk ends when the position becomes null or the call reports an error; what was listed up
  // to then stays.
  while (pos && cats->m_links->GetNextObject(pos, obj) == 0) {
    auto* link = dynamic_cast<CTQSysLink*>(obj);
    if (!link || !offer(link->ConnectionType, sourceType)) continue;
    QString name = Q(link->LinkName);
    if (connections_->findText(name, Qt::MatchExactly) < 0) AddSorted(connections_, name);
  }
  // Qt selects the first entry added to an empty box by itself. Clearing that makes the user
  // choose, and the save methods depend on it: they take index -1 as "no connection chosen".
  connections_->setCurrentIndex(-1);
}

// An empty string stands for no selection, and the connect and properties handlers then do
// nothing.
std::string CImportExportSidePage::SelectedConnection() const {
  return connections_->currentIndex() < 0 ? std::string() : connections_->currentText().toStdString();
}

void CImportExportSidePage::SetTableTexts(int hint, int group) {
  tableHint_->setText(Text(hint));
  tableGroup_->setTitle(Text(group));
}

void CImportExportSidePage::SetTableTextsFor(long connectionType) {
  // SAP has its own wording, the same on both sides. For the other types the explanation depends
  // on the side, while the group title is shared.
  if (connectionType == TQ_CONN_SAP) SetTableTexts(IDS_REP_SAP_TABLE_EXPLAIN, IDS_REP_SAP_TABLE_GROUP);
  else SetTableTexts(target_ ? IDS_REP_TGT_TABLE_EXPLAIN : IDS_REP_SRC_TABLE_EXPLAIN, IDS_REP_SRC_TABLE_GROUP);
}

void CImportExportSidePage::ListTables() {
  CImportExportPropSheet* sheet = IeSheet();
  // The database is the one the sheet holds open for this side; nothing is opened here. Entries
  // are added to those already in the box, so a caller that changes the connection must clear it
  // first.
  CTQDatabase* db = sheet ? (target_ ? sheet->m_pTgtDatabase : sheet->m_pSrcDatabase) : nullptr;
  if (!db) return;  // the side could not be opened: nothing to list
  POSITION pos = nullptr;
  if (db->GetStartTablePosition(pos) != 0) {
    // The session knows why the listing failed. Without a session the message box comes up with an
    // empty text.
    CTQSession* s = target_ ? sheet->m_pTgtSession : sheet->m_pSrcSession;
    tqui::Ui().MessageBox(this, s ? s->GetNativeErrorText() : std::string(), "Rizorozo", tqui::MB_OK);
    return;
  }
  CTQTable* t = nullptr;
  while (pos && db->GetNextTable(pos, t) == 0)
    if (t && tables_->findText(Q(t->GetTableName()), Qt::MatchExactly) < 0) AddSorted(tables_, Q(t->GetTableName()));
}

void CImportExportSidePage::Connect(const CTQSysLink& link) {
  CImportExportPropSheet* sheet = IeSheet();
  if (!sheet) return;
  // The tables are listed only when the side opened. After a failure the box stays as the caller
  // left it, which is empty after ConnectSource or ConnectTarget.
  if (sheet->OpenSide(link, target_, this)) {
    ListTables();
    if (tables_->count() > 0) tables_->setCurrentIndex(0);
  }
}

void CImportExportSidePage::OnCreateConnection() {
  CConnectionDlg dialog(nullptr);
  dialog.DoModal();
  // The name decides, not the result of DoModal: an empty one means there is no connection to add.
  std::string name = dialog.GetResultName();
  if (name.empty()) return;
  QString text = Q(name);
  // The selection is remembered by its text, because a sorted insertion shifts the indexes behind
  // it, and because Qt would select the new entry if the list had been empty.
  QString current = connections_->currentIndex() >= 0 ? connections_->currentText() : QString();
  if (connections_->findText(text, Qt::MatchExactly) < 0) AddSorted(connections_, text);
  // The new entry is not selected: the selection stays where it was.
  connections_->setCurrentIndex(current.isEmpty() ? -1 : connections_->findText(current, Qt::MatchExactly));
  if (CImportExportPropSheet* sheet = IeSheet()) sheet->m_bConnectionCreated = 1;
}

bool CImportExportSidePage::ResolveTable() {
  CImportExportPropSheet* sheet = IeSheet();
  CTQDatabase* db = target_ ? sheet->m_pTgtDatabase : sheet->m_pSrcDatabase;
  // This is a reference to the sheet's own pointer, so the assignments below change the sheet. The
  // sheet is not tested for null here; SaveSource and SaveTarget have done so before they call.
  CTQTable*& table = target_ ? sheet->m_pTgtTable : sheet->m_pSrcTable;
  // A side that could not be opened has no tables to look up; the names are
  // kept and OK tells that there is no connection.
  if (!db) {
    table = nullptr;
    return true;
  }
  std::string name = tables_->currentText().toStdString();
  CTQTable* found = nullptr;
  // A table the database knows is used as it is. For any other name a definition is created under
  // that name, which is how a typed table that does not exist yet gets one. If that fails too, the
  // method returns false and the sheet keeps its earlier table pointer.
  if (db->GetTableDef(name.c_str(), found) != 0 || !found) {
    found = nullptr;
    if (db->CreateTableDef(name.c_str(), name.c_str(), found) != 0 || !found) return false;
  }
  table = found;
  return true;
}

// ---------------------------------------------------------------- Source

CImportExportSource::CImportExportSource() : CImportExportSidePage(IDD_IMPEXP_SOURCE, "Source", false) {}

bool CImportExportSource::OnInitDialog() {
  connHint_->setText(Text(IDS_IE_SRC_CONN_HINT));
  SetTableTexts(IDS_IE_SRC_TABLE_HINT, IDS_REP_SRC_TABLE_GROUP);
  // Qt sends activated only when the user picks an entry, not on setCurrentIndex. Selecting the
  // saved connection below therefore does not reconnect or clear the table.
  connect(connections_, &QComboBox::activated, this, [this] { ConnectSource(); });
  connect(properties_, &QPushButton::clicked, this, [this] { OnProperties(); });
  FillConnections(OfferAll, 0);
  CImportExportPropSheet* sheet = IeSheet();
  // A new job has no name yet: it gets the list of connections with none selected, and its tables
  // are listed once the user picks one.
  if (!sheet || sheet->m_strJobName.empty()) return true;
  const CTQSysReplica& r = *sheet->m_pJob;
  // A saved connection that is no longer in the list gives -1, so none is selected and SaveSource
  // asks for one.
  connections_->setCurrentIndex(connections_->findText(Q(r.SrcLinkName), Qt::MatchExactly));
  ListTables();
  // The saved name is set after the listing, because filling the box would otherwise show its
  // first table. It is kept even when the database does not list it.
  tables_->setEditText(Q(r.SrcRelation));
  if (CTQSysLink* link = FindLink(r.SrcLinkName)) SetTableTextsFor(link->ConnectionType);
  return true;
}

void CImportExportSource::ConnectSource() {
  // The tables of the previous connection go first, so none of them stays in the box if the new
  // connection is missing or does not open.
  tables_->clear();
  std::string name = SelectedConnection();
  if (name.empty()) return;
  // A connection just made with the connection dialog is in the catalog's
  // collection only once the links were read again.
  if (CTQSysCats* cats = SysCats(); cats && cats->IsOpen() && !FindLink(name)) cats->ReadLinks();
  // The lookup is repeated because ReadLinks may just have brought the link in. The explanatory
  // texts follow the link's type even when opening it fails.
  CTQSysLink* link = FindLink(name);
  if (!link) return;
  Connect(*link);
  SetTableTextsFor(link->ConnectionType);
}

void CImportExportSource::OnProperties() {
  std::string name = SelectedConnection();
  if (name.empty()) return;
  CImportExportPropSheet* sheet = IeSheet();
  CConnectionDlg dialog(nullptr);
  // The source side hands over its open database, while the Target page passes null. After OK the
  // source is connected again, which refills the tables and goes back to the first one.
  dialog.SetLink(name, sheet ? sheet->m_pSrcDatabase : nullptr);
  if (dialog.DoModal() == tqui::IDOK) ConnectSource();
}

// The checks run from the connection to the table, and the job's fields are written last, so a
// refused page leaves the job's source names as they were. ResolveTable must succeed first, since
// the mapping and the filter dialog use the table it sets.
bool CImportExportSource::SaveSource() {
  CImportExportPropSheet* sheet = IeSheet();
  if (!sheet) return true;
  if (connections_->currentIndex() < 0) return Refuse(connections_, IDS_REP_NO_CONNECTION, this), false;
  if (tables_->currentText().isEmpty()) return Refuse(tables_, IDS_REP_NO_TABLE, this), false;
  if (!ResolveTable()) return false;
  sheet->m_pJob->SrcRelation = tables_->currentText().toStdString();
  sheet->m_pJob->SrcLinkName = connections_->currentText().toStdString();
  return true;
}

bool CImportExportSource::OnSetActive() {
  // This is the first page of the wizard, so there is no Back button.
  if (Sheet()) Sheet()->SetWizardButtons(tqui::PSWIZB_NEXT);
  return CImportExportPage::OnSetActive();
}
// In the wizard Next and Back store the page themselves (once, so a
// message shows once); the property sheet stores on every tab change.
bool CImportExportSource::OnKillActive() { return (Sheet() && Sheet()->IsWizard()) || SaveSource(); }
// Zero lets the wizard go on; -1 keeps it on this page after a refusal.
int CImportExportSource::OnWizardNext() { return SaveSource() ? 0 : -1; }
bool CImportExportSource::OnApply() { return SaveSource() && CImportExportPage::OnApply(); }

// ---------------------------------------------------------------- Target

CImportExportTarget::CImportExportTarget() : CImportExportSidePage(IDD_IMPEXP_TARGET, "Target", true) {}

bool CImportExportTarget::OnInitDialog() {
  // Only texts and handlers are set up here. The lists depend on the source chosen on the page
  // before, so OnSetActive fills them each time the page is shown.
  CImportExportPropSheet* sheet = IeSheet();
  if (sheet && sheet->m_nDirection == 2) {
    connHint_->setText(Text(IDS_IE_EXPORT_TGT_CONN_HINT));
    SetTableTexts(IDS_IE_EXPORT_TGT_TABLE_HINT, IDS_REP_SRC_TABLE_GROUP);
  } else {
    connHint_->setText(Text(IDS_IE_IMPORT_TGT_CONN_HINT));
    SetTableTexts(IDS_IE_IMPORT_TGT_TABLE_HINT, IDS_REP_TGT_TABLE_GROUP);
  }
  connect(connections_, &QComboBox::activated, this, [this] { ConnectTarget(); });
  connect(properties_, &QPushButton::clicked, this, [this] { OnProperties(); });
  return true;
}

void CImportExportTarget::FillTargetLists() {
  CImportExportPropSheet* sheet = IeSheet();
  if (!sheet) return;
  const CTQSysReplica& r = *sheet->m_pJob;
  CTQSysLink* source = FindLink(r.SrcLinkName);
  // A source link that is not in the catalog gives type 0, which then goes to OfferPair for a new
  // job.
  long sourceType = source ? source->ConnectionType : 0;
  // A job that already has a name is shown from its stored values on every visit, and its list
  // offers each usable type, not just the pairs that fit the source. Choices made earlier on this
  // page survive because ConnectTarget and SaveTarget write them into the job.
  if (!sheet->m_strJobName.empty()) {
    tables_->clear();
    FillConnections(OfferAll, 0);
    connections_->setCurrentIndex(connections_->findText(Q(r.ReplicaLinkName), Qt::MatchExactly));
    ListTables();
    tables_->setEditText(Q(r.ReplicaTableName));
    if (CTQSysLink* link = FindLink(r.ReplicaLinkName)) SetTableTextsFor(link->ConnectionType);
    return;
  }
  // A new job offers the targets a job from this source can go to, keeping
  // what the user chose when it is still offered.
  QString connection = connections_->currentIndex() >= 0 ? connections_->currentText() : QString();
  // The table text must be read before the box is cleared, since clearing an editable box also
  // empties its text.
  QString table = tables_->currentText();
  tables_->clear();
  FillConnections(OfferPair, sourceType);
  if (connection.isEmpty() || table.isEmpty()) return;
  // Suppose the source was Exchange and the target Notes, and the user went back and chose an ODBC
  // source. ODBC to Notes is not a supported pair, so the entry is gone, found is -1, and the user
  // has to choose a target again.
  int found = connections_->findText(connection, Qt::MatchExactly);
  if (found < 0) return;
  // Selecting by program does not run ConnectTarget, so the tables come from the target database
  // that the sheet already holds.
  connections_->setCurrentIndex(found);
  ListTables();
  int t = tables_->findText(table, Qt::MatchExactly);
  // A name typed for a table the target does not have yet stays as typed.
  if (t >= 0) tables_->setCurrentIndex(t);
  else tables_->setEditText(table);
}

void CImportExportTarget::ConnectTarget() {
  CImportExportPropSheet* sheet = IeSheet();
  std::string name = SelectedConnection();
  if (!sheet || name.empty()) return;
  if (CTQSysCats* cats = SysCats(); cats && cats->IsOpen() && !FindLink(name)) cats->ReadLinks();
  CTQSysLink* link = FindLink(name);
  if (!link) return;
  // The link name is stored as soon as it is chosen, before the connection is opened, so a named
  // job shows the same choice when FillTargetLists runs again, even if opening failed.
  sheet->m_pJob->ReplicaLinkName = name;
  tables_->clear();
  Connect(*link);
  SetTableTextsFor(link->ConnectionType);
}

void CImportExportTarget::OnProperties() {
  std::string name = SelectedConnection();
  if (name.empty()) return;
  CConnectionDlg dialog(nullptr);
  dialog.SetLink(name, nullptr);
  if (dialog.DoModal() == tqui::IDOK) ConnectTarget();
}

bool CImportExportTarget::SaveTarget() {
  CImportExportPropSheet* sheet = IeSheet();
  if (!sheet) return true;
  CTQSysReplica& r = *sheet->m_pJob;
  if (connections_->currentIndex() < 0) return Refuse(connections_, IDS_REP_NO_CONNECTION, this), false;
  std::string chosen = connections_->currentText().toStdString();
  // An entry in the box can name a link that the catalog collection does not hold, so the name is
  // looked up again before it is stored.
  if (!FindLink(chosen)) {
    tqui::ShowMessage("Target " + tqui::FormatText(kIeConnectionMissing, {chosen}), tqui::MB_OK, this);
    connections_->setFocus();
    return false;
  }
  if (!FindLink(r.SrcLinkName)) {
    if (r.SrcLinkName.empty()) tqui::ShowMessage(IDS_REP_NO_CONNECTION, tqui::MB_OK, this);
    else tqui::ShowMessage("Source " + tqui::FormatText(kIeConnectionMissing, {r.SrcLinkName}), tqui::MB_OK, this);
    return true;
  }
  if (tables_->currentText().isEmpty()) return Refuse(tables_, IDS_REP_NO_TABLE, this), false;
  if (!ResolveTable()) return false;
  r.ReplicaTableName = tables_->currentText().toStdString();
  r.ReplicaLinkName = chosen;
  // The test needs the table ResolveTable has just set, so it cannot come earlier. When the target
  // could not be opened that pointer is null and the test is passed over.
  if (sheet->m_pTgtTable && sheet->m_pTgtTable->IsReadOnly()) {
    tqui::ShowMessage(IDS_REP_TARGET_READ_ONLY, tqui::MB_OK, this);
    return false;
  }
  return true;
}

bool CImportExportTarget::OnSetActive() {
  // The lists are rebuilt before the page is shown, so a source changed in the meantime is taken
  // into account.
  FillTargetLists();
  if (Sheet()) Sheet()->SetWizardButtons(tqui::PSWIZB_BACK | tqui::PSWIZB_NEXT);
  return CImportExportPage::OnSetActive();
}
bool CImportExportTarget::OnKillActive() { return (Sheet() && Sheet()->IsWizard()) || SaveTarget(); }
int CImportExportTarget::OnWizardNext() { return SaveTarget() ? 0 : -1; }
// Back runs the same checks as Next, so an incomplete target holds the user here in both
// directions.
int CImportExportTarget::OnWizardBack() { return SaveTarget() ? 0 : -1; }
bool CImportExportTarget::OnApply() { return SaveTarget() && CImportExportPage::OnApply(); }

// ---------------------------------------------------------------- Column Mapping

CImportExportMapping::CImportExportMapping()
    : CImportExportPage(IDD_IMPEXP_MAPPING, "Column Mapping", "Column Mapping") {}

void CImportExportMapping::CreateControls() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(12, kTitleHeight, 12, 12);
  auto* text = new QLabel(
      "Specify which column of the source table goes into which column of the target table, and which "
      "columns are the keys that find a target record. Data transformations may change the values on their way.",
      this);
  text->setWordWrap(true);
  outer->addWidget(text);
  outer->addSpacing(16);
  auto* define = new QPushButton("&Define Column Mapping ...", this);
  tqui::SetControlId(define, IDC_IE_DEFINE_MAPPING);
  outer->addWidget(define, 0, Qt::AlignHCenter);
  outer->addStretch(1);
  connect(define, &QPushButton::clicked, this, [this] { OnDefineMapping(); });
}

void CImportExportMapping::OnDefineMapping() {
  // The page keeps no mapping of its own; the collection belongs to the sheet. The tables come
  // from ResolveTable, so the Source and Target pages must have been stored before the dialog can
  // open.
  CImportExportPropSheet* sheet = IeSheet();
  if (!sheet) return;
  // The dialog lists the columns of both tables: a side that could not be
  // opened is told, not handed over.
  if (!sheet->m_pSrcTable) return void(tqui::ShowMessage(IDS_REP_NO_SOURCE, tqui::MB_OK, this));
  if (!sheet->m_pTgtTable) return void(tqui::ShowMessage(IDS_REP_NO_TARGET, tqui::MB_OK, this));
  CColumnMappingDlg dialog(sheet->m_pSrcSession, sheet->m_pSrcDatabase, sheet->m_pSrcTable, sheet->m_pTgtSession,
                           sheet->m_pTgtDatabase, sheet->m_pTgtTable, sheet->m_pFields, false, kMapJobColumns,
                           nullptr);
  dialog.DoModal();
  // OK replaced the collection it was given (and deleted the old one);
  // Cancel hands back the same.
  sheet->m_pFields = dialog.GetFields();
}

// A missing sheet, a null collection and an empty one all count as no mapping and give the same
// message.
bool CImportExportMapping::CheckMappings() {
  CImportExportPropSheet* sheet = IeSheet();
  if (sheet && sheet->m_pFields && sheet->m_pFields->GetCount() > 0) return true;
  tqui::ShowMessage(IDS_REP_NO_MAPPING, tqui::MB_OK, this);
  return false;
}

bool CImportExportMapping::OnSetActive() {
  if (Sheet()) Sheet()->SetWizardButtons(tqui::PSWIZB_BACK | tqui::PSWIZB_NEXT);
  return CImportExportPage::OnSetActive();
}
int CImportExportMapping::OnWizardNext() { return CheckMappings() ? 0 : -1; }
bool CImportExportMapping::OnApply() { return CheckMappings() && CImportExportPage::OnApply(); }

// ---------------------------------------------------------------- Parameters

CImportExportParams::CImportExportParams() : CImportExportPage(IDD_IMPEXP_PARAMS, "Parameters", "Parameters") {}

void CImportExportParams::CreateControls() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(12, kTitleHeight, 12, 12);
  outer->addWidget(new QLabel("Filter condition on the Source (leave empty to transfer every record):", this));
  auto* filterRow = new QHBoxLayout;
  filter_ = MakeEdit(this, IDC_IE_FILTER, 1024);
  browse_ = new QPushButton("...", this);
  tqui::SetControlId(browse_, IDC_IE_FILTER_BROWSE);
  browse_->setFixedWidth(32);
  filterRow->addWidget(filter_, 1);
  filterRow->addWidget(browse_);
  outer->addLayout(filterRow);
  outer->addSpacing(8);
  deleteInsert_ = new QRadioButton("Delete data from Target and then Insert from Source", this);
  insertOnly_ = new QRadioButton("Insert data in Target without checking for duplicates", this);
  updateKeys_ = new QRadioButton("Update existing records in Target with same keys", this);
  tqui::SetControlId(deleteInsert_, IDC_IE_DELETE_INSERT);
  tqui::SetControlId(insertOnly_, IDC_IE_INSERT_ONLY);
  tqui::SetControlId(updateKeys_, IDC_IE_UPDATE_KEYS);
  for (QRadioButton* b : {deleteInsert_, insertOnly_, updateKeys_}) {
    outer->addWidget(b);
    // The clicked signal comes from the user only, not from setChecked, so OnInitDialog has to
    // show or hide the match group itself.
    connect(b, &QRadioButton::clicked, this, [this] { OnChoice(); });
  }
  matchGroup_ = new QGroupBox("If a key value in source matches multiple records in Target", this);
  tqui::SetControlId(matchGroup_, IDC_IE_MATCH_GROUP);
  auto* ml = new QVBoxLayout(matchGroup_);
  // Qt makes radio buttons with the same parent exclude each other. These two have the group box
  // as parent and the three above have the page, so each set keeps its own choice.
  matchFirst_ = new QRadioButton("Update First Match", matchGroup_);
  matchAll_ = new QRadioButton("Update All Matches", matchGroup_);
  tqui::SetControlId(matchFirst_, IDC_IE_MATCH_FIRST);
  tqui::SetControlId(matchAll_, IDC_IE_MATCH_ALL);
  ml->addWidget(matchFirst_);
  ml->addWidget(matchAll_);
  auto* indent = new QHBoxLayout;
  indent->addSpacing(24);
  indent->addWidget(matchGroup_, 1);
  outer->addLayout(indent);
  outer->addStretch(1);
  connect(browse_, &QPushButton::clicked, this, [this] { OnFieldsKeywords(); });
}

// Hiding the group does not uncheck its buttons, so a match choice survives a switch to another
// option and back.
void CImportExportParams::ShowMatchGroup(bool show) { matchGroup_->setVisible(show); }

bool CImportExportParams::OnInitDialog() {
  CImportExportPropSheet* sheet = IeSheet();
  if (!sheet || sheet->m_strJobName.empty()) {
    // A new job starts with delete and insert. Neither match button is checked yet, and SaveParams
    // stores that as 0, update the first match.
    deleteInsert_->setChecked(true);
    ShowMatchGroup(false);
    return true;
  }
  const CTQSysReplica& r = *sheet->m_pJob;
  filter_->setText(Q(r.SearchCondition));
  (r.MultKeyMatchOption != 0 ? matchAll_ : matchFirst_)->setChecked(true);
  // These numbers must agree with those in SaveParams. Any other value checks no button, and
  // SaveParams then leaves the stored value alone.
  switch (r.ImportOptions) {
    case 1: deleteInsert_->setChecked(true); break;
    case 2: insertOnly_->setChecked(true); break;
    case 3: updateKeys_->setChecked(true); break;
    default: break;
  }
  ShowMatchGroup(r.ImportOptions == 3);
  return true;
}

void CImportExportParams::OnChoice() {
  if (!updateKeys_->isChecked()) return ShowMatchGroup(false);
  ShowMatchGroup(true);
  // On the first switch to updating, no match button may be checked, so the first match becomes
  // the default. An earlier choice of all matches is kept.
  if (!matchAll_->isChecked()) matchFirst_->setChecked(true);
}

void CImportExportParams::OnFieldsKeywords() {
  CImportExportPropSheet* sheet = IeSheet();
  CFieldsKeywordsDlg dialog(sheet ? sheet->m_pSrcTable : nullptr, this);
  if (dialog.DoModal() != tqui::IDOK) return;
  // The result goes to the end of the filter, not to the cursor. The space after it separates it
  // from the next pick: choosing AND for a filter "A = 1 " gives "A = 1 AND ". Text beyond the
  // edit's 1024 characters is cut.
  filter_->setText(filter_->text() + Q(dialog.GetResult()) + " ");
}

void CImportExportParams::SaveParams() {
  CImportExportPropSheet* sheet = IeSheet();
  if (!sheet) return;
  CTQSysReplica& r = *sheet->m_pJob;
  r.SearchCondition = filter_->text().toStdString();
  // The match option is stored for each import option, also while its group is hidden. Updating
  // all matches gives ImportOptions 3 and MultKeyMatchOption 1.
  r.MultKeyMatchOption = matchAll_->isChecked() ? 1 : 0;
  if (deleteInsert_->isChecked()) r.ImportOptions = 1;
  else if (insertOnly_->isChecked()) r.ImportOptions = 2;
  else if (updateKeys_->isChecked()) r.ImportOptions = 3;
}

bool CImportExportParams::OnSetActive() {
  if (Sheet()) Sheet()->SetWizardButtons(tqui::PSWIZB_BACK | tqui::PSWIZB_NEXT);
  return CImportExportPage::OnSetActive();
}
int CImportExportParams::OnWizardNext() {
  // Nothing on this page is checked, so storing cannot fail and Next goes on. The filter is stored
  // as typed.
  SaveParams();
  return 0;
}
bool CImportExportParams::OnApply() {
  SaveParams();
  return CImportExportPage::OnApply();
}
void CImportExportParams::OnOK() { CImportExportPage::OnOK(); }

// ---------------------------------------------------------------- Name

CImportExportName::CImportExportName() : CImportExportPage(IDD_IMPEXP_NAME, "Import/Export Name") {}

void CImportExportName::CreateControls() {
  auto* grid = new QGridLayout(this);
  // The page passes no title to its base class, so the top margin is small instead of
  // kTitleHeight.
  grid->setContentsMargins(12, 16, 12, 12);
  auto* text = new QLabel(
      "Enter a name for this Import/Export job and, if you like, a comment on what it does. Click Finish to save "
      "the job in the system catalog.",
      this);
  text->setWordWrap(true);
  grid->addWidget(text, 0, 0, 1, 2);
  name_ = MakeEdit(this, IDC_IE_WIZ_NAME, 32767);
  comments_ = MakeText(this, IDC_IE_WIZ_COMMENTS, 0);
  comments_->setFixedHeight(72);
  grid->addWidget(new QLabel("Import/Export Name:", this), 1, 0);
  grid->addWidget(name_, 1, 1);
  grid->addWidget(new QLabel("Comments:", this), 2, 0, Qt::AlignTop);
  grid->addWidget(comments_, 2, 1);
  grid->setRowStretch(3, 1);
  grid->setColumnStretch(1, 1);
}

bool CImportExportName::OnSetActive() {
  if (Sheet()) Sheet()->SetWizardButtons(tqui::PSWIZB_BACK | tqui::PSWIZB_FINISH);
  return CImportExportPage::OnSetActive();
}

bool CImportExportName::OnWizardFinish() {
  CImportExportPropSheet* sheet = IeSheet();
  if (!sheet) return false;
  // Once the row is written, another Finish succeeds at once. Without this test the job would meet
  // its own name in the duplicate check and be refused.
  if (inserted_) return true;
  std::string name = name_->text().toStdString();
  if (name.empty()) return Refuse(name_, IDS_NO_NAME, this), false;
  // Letters, digits, space and underscore are allowed: "Import 1" passes and "Import-1" is
  // refused. The search goes byte by byte through UTF-8, so accented letters are refused as well.
  static const std::string allowed = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 _";
  if (name.find_first_not_of(allowed) != std::string::npos) return Refuse(name_, IDS_REP_BAD_NAME, this), false;
  // The name is compared with the existing jobs before anything is put into the job, so a refused
  // name leaves the job unchanged.
  if (FindJob(name)) return Refuse(name_, IDS_IMPORT_EXPORT_EXISTS, this), false;
  CTQSysReplica& r = *sheet->m_pJob;
  r.ReplicaName = name;
  sheet->m_strJobName = name;
  r.TQComments = comments_->toPlainText().toStdString();
  sheet->ResetReplicationValues();
  // The direction is set after ResetReplicationValues, so the reset cannot overwrite it.
  r.ImpExpType = sheet->m_nDirection;
  CTQSysCats* cats = SysCats();
  tqui::WaitCursor wait;
  // Without a catalog the code is -1, which leads into the same failure path as a failed insert,
  // with a message of its own.
  TQLong rc = cats ? r.Insert(cats, sheet->m_pSrcTable, sheet->m_pTgtTable, sheet->m_pFields, nullptr, nullptr) : -1;
  // The normal cursor comes back before a message box can open, so the user does not answer it
  // under a wait cursor.
  wait.Restore();
  if (rc != 0) {
    // Nothing was saved: the wizard stays here with what was entered.
    sheet->m_strJobName.clear();
    tqui::Ui().MessageBox(this, cats ? cats->GetNativeErrorText() : std::string("The system catalog is not open."),
                          "Rizorozo", tqui::MB_OK);
    name_->setFocus();
    return false;
  }
  inserted_ = true;
  return true;
}

}  // namespace riz
