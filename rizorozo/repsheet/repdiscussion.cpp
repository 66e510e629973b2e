// The Discussion page: which controls apply, the key-column buttons (each
// edits one class of the sheet's discussion key columns through the column
// mapping dialog) and the check that a child discussion has its keys.
#include "rizorozo/repsheet/repdiscussion.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "catalog/tqsyscats.h"
#include "catalog/tqsyslink.h"
#include "catalog/tqsysreplica.h"
#include "catalog/tqsysthreadcol.h"
#include "foundation/ctqutils/tqcollection.h"
#include "foundation/dilcore/tqdatabase.h"
#include "foundation/dilcore/tqsession.h"
#include "foundation/dilmaker/tqclassfactory.h"
#include "platform/ui/stringtable.h"
#include "platform/ui/uiservices.h"
#include "rizorozo/app.h"
#include "rizorozo/mapping/columnmappingdlg.h"
#include "rizorozo/repsheet/repids.h"
#include "rizorozo/repsheet/repmessages.h"
#include "rizorozo/repsheet/reppagectrls.h"
#include "rizorozo/repsheet/repsheet.h"

namespace riz {

namespace {

// Rows of m_pThreadCols per class.
int CountClass(CTQCollection* rows, TQLong fieldClass) {
  int n = 0;
  // A missing collection counts as having no rows, so SaveToReplica can pass the sheet's pointer
  // unchecked.
  if (!rows) return 0;
  CTQObject* obj = nullptr;
  // Ends at a null position or at the first nonzero result of GetNextObject; objects of another
  // class are passed over.
  for (POSITION pos = rows->GetStartObjectPosition(); pos && rows->GetNextObject(pos, obj) == 0;)
    if (auto* t = dynamic_cast<CTQSysThreadCol*>(obj); t && t->FieldClass == fieldClass) ++n;
  return n;
}

// Frees the member objects and then the collection, through which they are reached; null is
// accepted.
void DeleteCollection(CTQCollection* c) {
  if (!c) return;
  c->DeleteMembers();
  delete c;
}

CTQClassFactory* Factory(CTQSysCats* cats) {
  // The catalog's own factory comes first, the application's is the fallback. The result is null
  // when neither exists, and EditParentLookup then ends with its table-not-found message.
  if (cats && cats->GetDILFactory()) return cats->GetDILFactory();
  if (CRizorozoApp* app = CRizorozoApp::Current()) return &app->Factory();
  return nullptr;
}

}  // namespace

CRepDiscussion::CRepDiscussion() : CRepPage(IDD_REP_DISCUSSION, "Discussion Parameters", "Discussion Parameters") {
  SetHelpTopic(kDiscussionPageHelpTopic);
  // Done in the constructor, before any method of the page can show one of the repmsg texts.
  repmsg::RegisterStrings();
}

void CRepDiscussion::CreateControls() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(12, 52, 12, 12);
  child_ = new QCheckBox("Replicate as &Child Discussion (Response)", this);
  tqui::SetControlId(child_, IDC_DISC_CHILD);
  outer->addWidget(child_);
  auto* hint = new QLabel(
      "Select Next if you are NOT replicating the current messages or documents as a Child Discussion thread "
      "(Response)",
      this);
  hint->setWordWrap(true);
  outer->addWidget(hint);

  auto* group = new QGroupBox(" Define How to Match to a Parent Discussion Document (Main Topic)", this);
  auto* grid = new QGridLayout(group);
  auto button = [group](const char* text, int id) {
    auto* b = new QPushButton(text, group);
    tqui::SetControlId(b, id);
    return b;
  };
  auto box = [group](int id) {
    auto* c = new QComboBox(group);
    tqui::SetControlId(c, id);
    // Editable, so the text may name no job at all; EditParentLookup looks the name up in the
    // catalog before using it.
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->setMinimumWidth(160);
    return c;
  };
  sourceReference_ = button("Source Reference Key...", IDC_DISC_SOURCE_REFERENCE);
  targetReference_ = button("Target Reference Key...", IDC_DISC_TARGET_REFERENCE);
  sourceParent_ = box(IDC_DISC_SOURCE_PARENT);
  targetParent_ = box(IDC_DISC_TARGET_PARENT);
  sourceLookup_ = button("Source Parent Lookup...", IDC_DISC_SOURCE_LOOKUP);
  targetLookup_ = button("Target Parent Lookup...", IDC_DISC_TARGET_LOOKUP);
  grid->addWidget(sourceReference_, 0, 0);
  grid->addWidget(targetReference_, 0, 1);
  grid->addWidget(new QLabel("Source Parent Replication:", group), 1, 0);
  grid->addWidget(new QLabel("Target Parent Replication:", group), 1, 1);
  grid->addWidget(sourceParent_, 2, 0);
  grid->addWidget(targetParent_, 2, 1);
  grid->addWidget(sourceLookup_, 3, 0);
  grid->addWidget(targetLookup_, 3, 1);
  outer->addWidget(group);
  outer->addStretch();

  // clicked fires for the user's action but not for setChecked, so UpdateControls can set the box
  // without writing RespHier back to the job.
  connect(child_, &QCheckBox::clicked, this, [this] { OnChildDiscussion(); });
  connect(sourceReference_, &QPushButton::clicked, this, [this] { OnSourceReferenceKey(); });
  connect(targetReference_, &QPushButton::clicked, this, [this] { OnTargetReferenceKey(); });
  connect(sourceLookup_, &QPushButton::clicked, this, [this] { OnSourceParentLookup(); });
  connect(targetLookup_, &QPushButton::clicked, this, [this] { OnTargetParentLookup(); });
}

bool CRepDiscussion::OnInitDialog() {
  CRepPropSheet* sheet = RepSheet();
  CTQSysCats* cats = SysCats();
  // Holds every other job of the catalog. The job being edited is left out, so it is not offered
  // as its own parent.
  std::vector<QString> names;
  if (sheet && cats && cats->m_replications) {
    CTQObject* obj = nullptr;
    for (POSITION pos = cats->m_replications->GetStartObjectPosition();
         pos && cats->m_replications->GetNextObject(pos, obj) == 0;)
      if (auto* job = dynamic_cast<CTQSysReplica*>(obj); job && job->ReplicaName != sheet->m_pReplica->ReplicaName)
        names.push_back(QString::fromStdString(job->ReplicaName));
  }
  // Sorted boxes: a list box's order, ignoring case.
  std::sort(names.begin(), names.end(),
            [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  for (QComboBox* box : {sourceParent_, targetParent_}) {
    for (const QString& n : names) box->addItem(n);
    // Filling an empty combo box can select its first entry; this clears it, and UpdateControls
    // then selects the stored parent.
    box->setCurrentIndex(-1);
  }
  UpdateControls();
  return true;
}

void CRepDiscussion::UpdateControls() {
  CRepPropSheet* sheet = RepSheet();
  if (!sheet || !child_) return;
  const CTQSysReplica& job = *sheet->m_pReplica;
  // All six start disabled, so the early returns below leave them that way and only an active side
  // is enabled again.
  for (QWidget* w : std::initializer_list<QWidget*>{sourceReference_, targetReference_, sourceParent_, targetParent_,
                                                    sourceLookup_, targetLookup_})
    w->setEnabled(false);
  // Without a response hierarchy the box is cleared and locked. Only the control changes here, not
  // the job's RespHier.
  if (!sheet->m_bResponseHierarchy) {
    child_->setChecked(false);
    child_->setEnabled(false);
    return;
  }
  // When locked, the box still shows the stored choice, but neither it nor the key controls can be
  // changed.
  if (sheet->m_bHistoryLocked) {
    child_->setChecked((job.RespHier & 4) != 0);
    child_->setEnabled(false);
    return;
  }
  child_->setEnabled(true);
  bool sourceActive = false, targetActive = false;
  if (job.RespHier & 4) {
    child_->setChecked(true);
    // ReplicaType 1 uses the source side, 2 the target side and 3 both. A child job of type 2, for
    // example, gets only the target buttons and the target parent box.
    sourceActive = job.ReplicaType == 1 || job.ReplicaType == 3;
    targetActive = job.ReplicaType == 2 || job.ReplicaType == 3;
  }
  // Sets up one side. An inactive side loses its selected parent and stays disabled; an active one
  // is enabled and shows the job's stored parent if the list has it.
  auto side = [](bool active, QPushButton* reference, QPushButton* lookup, QComboBox* box, const std::string& name,
                 bool clearWhenAbsent) {
    if (!active) {
      box->setCurrentIndex(-1);
      if (clearWhenAbsent) box->setEditText({});
      return;
    }
    reference->setEnabled(true);
    lookup->setEnabled(true);
    box->setEnabled(true);
    // MatchFixedString compares the whole text and ignores case, so a stored name that differs
    // only in case is still found.
    const int at = box->findText(QString::fromStdString(name), Qt::MatchFixedString);
    if (at >= 0) box->setCurrentIndex(at);
  };
  side(sourceActive, sourceReference_, sourceLookup_, sourceParent_, job.ExtParentReplicaName, true);
  side(targetActive, targetReference_, targetLookup_, targetParent_, job.IntParentReplicaName, false);
}

void CRepDiscussion::OnChildDiscussion() {
  CRepPropSheet* sheet = RepSheet();
  if (!sheet) return;
  // Has to come before UpdateControls, which reads RespHier from the job and not from the box. 4
  // marks a child discussion, 2 one that is not.
  sheet->m_pReplica->RespHier = child_->isChecked() ? 4 : 2;
  UpdateControls();
}

void CRepDiscussion::EditReferenceKeys(int fieldClass) {
  CRepPropSheet* sheet = RepSheet();
  if (!sheet) return;
  auto* keys = new CTQCollection(10);
  // The dialog works on a collection filled for this one class, so the other classes of key
  // columns are not touched.
  sheet->GetThreadCols(fieldClass, keys);
  // Class 4 holds the source reference keys and puts the source table first in the dialog; with
  // class 5 the target table comes first.
  const bool sourceFirst = fieldClass == 4;
  CColumnMappingDlg dialog(sourceFirst ? sheet->m_pSrcSession : sheet->m_pTgtSession,
                           sourceFirst ? sheet->m_pSrcDatabase : sheet->m_pTgtDatabase,
                           sourceFirst ? sheet->m_pSrcTable : sheet->m_pTgtTable,
                           sourceFirst ? sheet->m_pTgtSession : sheet->m_pSrcSession,
                           sourceFirst ? sheet->m_pTgtDatabase : sheet->m_pSrcDatabase,
                           sourceFirst ? sheet->m_pTgtTable : sheet->m_pSrcTable, keys, false, fieldClass, nullptr);
  dialog.DoModal();
  // The pointer is taken back from the dialog, so what is stored and then freed is the collection
  // the dialog ended with.
  keys = dialog.GetFields();
  // Reference keys link the job's own two tables, so parent job and parent table are empty here;
  // EditParentLookup passes both.
  sheet->SetThreadCols(fieldClass, keys, "", "");
  DeleteCollection(keys);
}

void CRepDiscussion::EditParentLookup(int fieldClass) {
  CRepPropSheet* sheet = RepSheet();
  if (!sheet) return;
  // Class 6 is the lookup of the source parent, class 7 that of the target parent.
  QComboBox* box = fieldClass == 6 ? sourceParent_ : targetParent_;
  const std::string parentName = box->currentText().toStdString();
  CTQSysCats* cats = SysCats();
  // An empty box, or one naming no job of the catalog (the box is
  // editable), or a job whose connection is gone: nothing to look in.
  const CTQSysReplica* parent =
      cats && cats->m_replications && !parentName.empty()
          ? cats->m_replications->Find<CTQSysReplica>(parentName.c_str())
          : nullptr;
  // Class 6 looks in the parent's ReplicaTableName through its ReplicaLinkName, class 7 in its
  // SrcRelation through its SrcLinkName. Without a parent both names are empty and link stays
  // null.
  const std::string tableName = parent ? (fieldClass == 6 ? parent->ReplicaTableName : parent->SrcRelation) : "";
  const std::string linkName = parent ? (fieldClass == 6 ? parent->ReplicaLinkName : parent->SrcLinkName) : "";
  const CTQSysLink* link = parent && cats->m_links ? cats->m_links->Find<CTQSysLink>(linkName.c_str()) : nullptr;
  if (!link) {
    tqui::ShowMessage(repmsg::kSelectParentJob, tqui::MB_OK, this);
    return;
  }

  CTQClassFactory* factory = Factory(cats);
  CTQSession* session = nullptr;
  CTQDatabase* database = nullptr;
  CTQTable* table = nullptr;
  // Remembers whether Open succeeded, because a session can exist without being open: the cleanup
  // releases it either way but closes it only when it was opened.
  bool sessionOpen = false;
  if (factory) {
    // The wait cursor lasts for this block only and is gone before a message or the dialog
    // appears.
    tqui::WaitCursor wait;
    factory->CreateTQSession(static_cast<TQConnectionType>(link->ConnectionType), link->SessionName.c_str(),
                             link->LoginName.c_str(), link->LoginPassword.c_str(), session);
    sessionOpen = session && session->Open() == 0;
    if (sessionOpen) {
      factory->CreateTQDatabase(session, static_cast<TQODBCType>(link->ODBCType), link->ServerName.c_str(),
                                link->DataSourceName.c_str(), link->DatabaseName.c_str(), database);
      if (database && database->Open() == 0) {
        if (database->GetTableDef(tableName.c_str(), table) != 0) table = nullptr;
      } else if (database) {
        // A database that did not open is released at once. Setting the pointer to null keeps the
        // cleanup below from closing it or releasing it a second time.
        factory->ReleaseTQDatabase(database);
        database = nullptr;
      }
    }
  }
  // One message covers each way of getting no table: no factory, a session or database that did
  // not open, or a table that was not found.
  if (!table) {
    tqui::ShowMessage(tqui::FormatText(repmsg::kParentTableNotFound, {tableName, linkName}), tqui::MB_OK, this);
  } else {
    auto* keys = new CTQCollection(10);
    sheet->GetThreadCols(fieldClass, keys);
    // The job's table on the side opposite the parent box comes first: the target table for class
    // 6, the source table for class 7. The parent's table is the second one.
    const bool targetFirst = fieldClass == 6;
    // The dialog gets the session, database and table opened above, so these are closed only after
    // it has finished.
    CColumnMappingDlg dialog(targetFirst ? sheet->m_pTgtSession : sheet->m_pSrcSession,
                             targetFirst ? sheet->m_pTgtDatabase : sheet->m_pSrcDatabase,
                             targetFirst ? sheet->m_pTgtTable : sheet->m_pSrcTable, session, database, table, keys,
                             false, fieldClass, nullptr);
    dialog.DoModal();
    keys = dialog.GetFields();
    // Parent job and table are stored with the keys, using the name that was in the box when the
    // lookup began.
    sheet->SetThreadCols(fieldClass, keys, parentName, tableName);
    DeleteCollection(keys);
  }
  // The database goes before the session it was created on. A pointer that is still set here means
  // it was opened.
  if (database) {
    database->Close();
    factory->ReleaseTQDatabase(database);
  }
  if (session) {
    if (sessionOpen) session->Close();
    factory->ReleaseTQSession(session);
  }
}

bool CRepDiscussion::SaveToReplica() {
  CRepPropSheet* sheet = RepSheet();
  // A page whose window was never created has nothing to save, so the job stays as it is and the
  // caller may go on.
  if (!sheet || !HasWindow()) return true;
  CTQSysReplica& job = *sheet->m_pReplica;
  // Written only when the user could change the box. Otherwise the stored RespHier stands and
  // decides which checks follow.
  if (sheet->m_bResponseHierarchy && !sheet->m_bHistoryLocked) job.RespHier = child_->isChecked() ? 4 : 2;
  if (job.RespHier == 2) {
    // A job that is no child needs no parent keys, so classes 2 to 7 are all removed.
    for (int c = 2; c <= 7; ++c) sheet->RemoveThreadCols(c);
  } else if (job.RespHier == 4) {
    // Classes 4 and 5 are the reference keys of source and target, 6 and 7 the parent lookups of
    // source and target.
    const int n4 = CountClass(sheet->m_pThreadCols, 4), n5 = CountClass(sheet->m_pThreadCols, 5);
    const int n6 = CountClass(sheet->m_pThreadCols, 6), n7 = CountClass(sheet->m_pThreadCols, 7);
    bool referenceMissing = false, lookupMissing = false;
    std::vector<int> drop;
    // Each type requires the keys of its active sides and drops those of the unused one. Type 1
    // with rows in classes 4, 5 and 6 passes and loses class 5; with class 4 alone it stops at the
    // missing lookup. Type 3 needs all four classes and drops none.
    switch (job.ReplicaType) {
      case 1: referenceMissing = n4 == 0; lookupMissing = n6 == 0; drop = {5, 7}; break;
      case 2: referenceMissing = n5 == 0; lookupMissing = n7 == 0; drop = {4, 6}; break;
      case 3: referenceMissing = n4 == 0 || n5 == 0; lookupMissing = n6 == 0 || n7 == 0; break;
      default: break;
    }
    // Both checks come before any row is removed, so a refused save leaves the key columns intact.
    if (referenceMissing) {
      tqui::ShowMessage(repmsg::kNeedReferenceKeys, tqui::MB_OK, this);
      return false;
    }
    if (lookupMissing) {
      tqui::ShowMessage(repmsg::kNeedLookupKeys, tqui::MB_OK, this);
      return false;
    }
    for (int c : drop) sheet->RemoveThreadCols(c);
  }
  // Takes the text of the boxes and not the selected entry, so a typed name is stored as it
  // stands.
  job.ExtParentReplicaName = sourceParent_->currentText().toStdString();
  job.IntParentReplicaName = targetParent_->currentText().toStdString();
  return true;
}

bool CRepDiscussion::OnSetActive() {
  const bool ok = CRepPage::OnSetActive();
  // Runs on each activation, since job type, hierarchy and lock belong to the sheet and may have
  // changed while another page was showing.
  UpdateControls();
  if (Sheet()) Sheet()->SetWizardButtons(tqui::PSWIZB_BACK | tqui::PSWIZB_NEXT);
  return ok;
}

bool CRepDiscussion::OnApply() { return SaveToReplica() && CRepPage::OnApply(); }

// 0 lets the wizard move on; -1 keeps this page open after a refused save.
int CRepDiscussion::OnWizardNext() { return SaveToReplica() ? 0 : -1; }

}  // namespace riz
