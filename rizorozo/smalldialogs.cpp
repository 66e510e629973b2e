// About, New Copy, New Import/Export and New Replication.
#include "rizorozo/smalldialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ui/stringtable.h"
#include "platform/ui/uiservices.h"
#include "rizorozo/rizorozoids.h"

namespace riz {

namespace {
// Builds the program's small modal dialogs in code and hands their result back through getters.
// The constructors lay out the controls, OnInitDialog fills them from what the caller has set, and
// OnOK stores the answer in a member before it ends the dialog, so the getters are meant to be
// read after OK. This helper gives the dialogs the same right-aligned button row, with OK as the
// default button; About leaves out Cancel.
QHBoxLayout* OkCancel(tqui::Dialog* dialog, bool cancel = true) {
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(dialog->AddButton(tqui::IDOK, "OK", true));
  if (cancel) buttons->addWidget(dialog->AddButton(tqui::IDCANCEL, "Cancel"));
  return buttons;
}
}  // namespace

CRizorozoAboutDlg::CRizorozoAboutDlg(QWidget* parent) : tqui::Dialog(IDD_ABOUTBOX, parent) {
  setWindowTitle("About Veltrane Rizorozo");
  auto* outer = new QHBoxLayout(this);
  auto* icon = new QLabel(this);
  icon->setPixmap(QPixmap(":/rizorozo/icons/128.png").scaled(32, 32));
  icon->setAlignment(Qt::AlignTop);
  outer->addWidget(icon);
  auto* right = new QVBoxLayout;
  right->addWidget(new QLabel("Veltrane Rizorozo Version 1.0", this));
  right->addWidget(new QLabel("The design program of the Veltrane replication system", this));
  right->addWidget(new QLabel("Copyright (C) Tormex Technology, Inc.", this));
  right->addSpacing(8);
  right->addLayout(OkCancel(this, false));
  outer->addLayout(right);
}

CNewCopyDlg::CNewCopyDlg(QWidget* parent) : tqui::Dialog(IDD_NEW_COPY, parent) {
  setWindowTitle("New Copy");
  auto* outer = new QVBoxLayout(this);
  auto* line = new QHBoxLayout;
  line->setSpacing(0);  // the text's own trailing blank separates it from the kind
  line->addWidget(new QLabel("Enter a unique name for new ", this));
  // A provisional text: OnInitDialog replaces it when the kind is one it knows.
  label_ = new QLabel("Replication", this);
  tqui::SetControlId(label_, IDC_NEWCOPY_LABEL);
  line->addWidget(label_);
  line->addStretch();
  outer->addLayout(line);
  edit_ = new QLineEdit(this);
  tqui::SetControlId(edit_, IDC_NEWCOPY_NAME);
  edit_->setMinimumWidth(300);
  outer->addWidget(edit_);
  outer->addLayout(OkCancel(this));
}

// SetKind must be called before the dialog runs, because the kind is read here.
bool CNewCopyDlg::OnInitDialog() {
  edit_->setMaxLength(254);
  static const char* const kNames[] = {"Connection", "Action", "Replication", "Data Transformation", "Import/Export"};
  // The kind constants must follow one another in the order of kNames: kKindConnection gives index
  // 0, "Connection". A kind outside the range, such as the initial one if it is not covered, keeps
  // the label's first text.
  if (kind_ >= kKindConnection && kind_ <= kKindImportExport) label_->setText(kNames[kind_ - kKindConnection]);
  return true;
}

// Refuses only an empty name and then stays open. The text is taken as typed, and whether the name
// is unique is left to the caller.
void CNewCopyDlg::OnOK() {
  name_ = edit_->text().toStdString();
  if (name_.empty()) {
    tqui::ShowMessage(IDS_NO_NAME, tqui::MB_OK, this);
    edit_->setFocus();
    return;
  }
  EndDialog(tqui::IDOK);
}

// first and second are string ids, turned into texts only in OnInitDialog. An empty prompt adds no
// label, and a double click runs the same OnOK as the button.
CChoiceDlg::CChoiceDlg(int templateId, int listId, const char* caption, const char* prompt, int first, int second,
                       QWidget* parent)
    : tqui::Dialog(templateId, parent), first_(first), second_(second) {
  setWindowTitle(caption);
  auto* outer = new QVBoxLayout(this);
  if (*prompt) outer->addWidget(new QLabel(prompt, this));
  list_ = new QListWidget(this);
  tqui::SetControlId(list_, listId);
  list_->setFixedHeight(60);
  outer->addWidget(list_);
  outer->addLayout(OkCancel(this));
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] { OnOK(); });
}

bool CChoiceDlg::OnInitDialog() {
  list_->addItem(QString::fromStdString(tqui::LoadString(first_)));
  list_->addItem(QString::fromStdString(tqui::LoadString(second_)));
  list_->setCurrentRow(0);
  return true;
}

void CChoiceDlg::OnOK() {
  // The row is the answer: 0 for the first way, 1 for the second. Before OK the choice is -1.
  choice_ = list_->currentRow();
  EndDialog(tqui::IDOK);
}

// Choice 0 is the import wizard and 1 the export wizard, by the order of the two ids.
CNewImportExportDlg::CNewImportExportDlg(QWidget* parent)
    : CChoiceDlg(IDD_NEW_IMPORT_EXPORT, IDC_NEWIMPEXP_LIST, "New Import/Export", "",
                 IDS_IMPORT_WIZARD, IDS_EXPORT_WIZARD, parent) {}

// Choice 0 is the wizard and 1 the sheet; swapping the ids would change what callers read from
// GetChoice.
CNewReplicationDlg::CNewReplicationDlg(QWidget* parent)
    : CChoiceDlg(IDD_NEW_REPLICATION, IDC_NEWREPL_LIST, "New Replication", "Define the new Replication using:",
                 IDS_REPLICATION_WIZARD, IDS_REPLICATION_SHEET, parent) {
  SetHelpTopic(kHelpTopicBase + IDD_NEW_REPLICATION);
}

}  // namespace riz
