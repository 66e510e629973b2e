// The data-source setup dialog (setup_dialog.h).
#include "notesodbc/setup/setup_dialog.h"

#include <odbcinst.h>

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ui/uiservices.h"

namespace tqnsqlsetup {

namespace {

// One labelled edit of the dialog, tied to the slot it fills. Two slots have no row in the table:
// the name, whose edit the constructor makes by itself, and kKeepTempIdx, which has no control and
// is set in OnOK.
struct Field {
  Slot slot;
  int id;
  const char* label;
  // Put in the edit when neither the caller nor the section has a value; OK then writes it like a
  // typed one.
  const char* shownWhenEmpty;
  // The most characters the edit takes; it must not exceed kValueMax, to which OnOK cuts.
  int limit;
  bool required;
};

// In the order the dialog shows them.
constexpr Field kFields[] = {
    {kDescription, kSetupDescription, "Description:", "", 255, true},
    {kServer, kSetupServer, "Notes &Server Name:", "", 64, true},
    {kDatabase, kSetupDatabase, "&Database Name:", "", 255, true},
    {kMaxVarcharLen, kSetupMaxVarcharLen, "Max Length of Text Fields:", "254", 5, false},
    {kMaxSubquery, kSetupMaxSubquery, "Max Number of Subqueries:", "10", 3, false},
    {kMaxStmtLen, kSetupMaxStmtLen, "SQL Statement Length:", "5120", 5, false},
    {kMaxRels, kSetupMaxRels, "Max Number of Tables:", "10", 3, false},
    {kMaxLongVarcharLen, kSetupMaxLongVarcharLen, "Max Length of Rich Text Fields:", "512", 5, false},
};

// A missing section, a missing key and an empty value all come back as "", which lets the caller
// put the default in for each of them. The buffer holds 255 characters and the closing zero, the
// same limit as for attribute values.
std::string ReadKey(const std::string& dsn, const char* key) {
  char buf[kValueMax + 1] = {0};
  int n = SQLGetPrivateProfileString(dsn.c_str(), key, "", buf, sizeof buf, "ODBC.INI");
  return n > 0 ? std::string(buf, strnlen(buf, kValueMax)) : std::string();
}

}  // namespace

// Only builds the controls; their values come in OnInitDialog. The record is kept by pointer and
// changed in place, so it must outlive the dialog.
SetupDialog::SetupDialog(SetupRecord* record, QWidget* parent)
    : tqui::Dialog(kSetupDialogId, parent), record_(record) {
  setWindowTitle(kSetupCaption);
  auto* top = new QVBoxLayout(this);
  auto* body = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  auto* intro = new QLabel("Change data source name, description, server or database name.  Then choose OK.", this);
  intro->setWordWrap(true);
  left->addWidget(intro);
  auto* required = new QGroupBox(" Required ", this);
  auto* requiredForm = new QFormLayout(required);
  auto* optional = new QGroupBox(" Optional ", this);
  auto* optionalForm = new QFormLayout(optional);
  auto* nameLabel = new QLabel("Data Source &Name:", required);
  tqui::SetControlId(nameLabel, kSetupNameLabel);
  // Made apart from the table because its length limit and enabled state depend on the record.
  edits_[kDsn] = new QLineEdit(required);
  tqui::SetControlId(edits_[kDsn], kSetupName);
  nameLabel->setBuddy(edits_[kDsn]);
  requiredForm->addRow(nameLabel, edits_[kDsn]);
  for (const Field& f : kFields) {
    QWidget* box = f.required ? required : optional;
    auto* label = new QLabel(f.label, box);
    auto* edit = new QLineEdit(box);
    tqui::SetControlId(edit, f.id);
    edit->setMaxLength(f.limit);
    // The buddy is what makes the label's & key move the focus to the edit.
    label->setBuddy(edit);
    if (!f.required) edit->setMaximumWidth(80);
    (f.required ? requiredForm : optionalForm)->addRow(label, edit);
    edits_[f.slot] = edit;
  }
  edits_[kDsn]->setMinimumWidth(260);
  left->addWidget(required);
  left->addWidget(optional);
  body->addLayout(left, 1);
  auto* buttons = new QVBoxLayout;
  ok_ = AddButton(tqui::IDOK, "&OK", true);
  buttons->addWidget(ok_);
  buttons->addWidget(AddButton(tqui::IDCANCEL, "&Cancel"));
  buttons->addStretch();
  body->addLayout(buttons);
  top->addLayout(body);
}

bool SetupDialog::OnInitDialog() {
  SetupRecord& r = *record_;
  edits_[kDsn]->setText(QString::fromStdString(r.value[kDsn]));
  // The section's values; a key the caller's attribute list named keeps the
  // caller's value, so an add with attributes shows (and writes) them.
  for (const Field& f : kFields) {
    // Read under the name the caller gave, before any rename: editing "old" into "new" starts from
    // the values of "old".
    if (!r.given[f.slot]) r.value[f.slot] = ReadKey(r.value[kDsn], kSlotNames[f.slot]);
    // This also covers a key given without a value: "MaxStmtLen=" shows 5120.
    if (r.value[f.slot].empty()) r.value[f.slot] = f.shownWhenEmpty;
    edits_[f.slot]->setText(QString::fromStdString(r.value[f.slot]));
  }
  if (r.defaultSource) {
    edits_[kDsn]->setEnabled(false);
    GetDlgItem(kSetupNameLabel)->setEnabled(false);
  } else {
    // Set after the text, so a longer name from the caller is cut to 32 characters here, before
    // OK's state is taken from it.
    edits_[kDsn]->setMaxLength(int(kDsnMax));
  }
  // OK needs a name from the start: an add without one would write nothing
  // and still be reported as done.
  ok_->setEnabled(!edits_[kDsn]->text().isEmpty());
  // The signal comes only with later changes, hence the direct call above for the first state.
  connect(edits_[kDsn], &QLineEdit::textChanged, this,
          [this](const QString& text) { ok_->setEnabled(!text.isEmpty()); });
  return true;
}

void SetupDialog::OnOK() {
  // Holds the rule of the disabled button here too, so an empty name is not written however this
  // is called.
  if (!ok_->isEnabled()) return;
  SetupRecord& r = *record_;
  // The default source keeps the name from the record, in the caller's spelling.
  if (!r.defaultSource) r.value[kDsn] = edits_[kDsn]->text().left(int(kValueMax)).toStdString();
  for (const Field& f : kFields) r.value[f.slot] = edits_[f.slot]->text().left(int(kValueMax)).toStdString();
  // Replaces even a value from the attribute list, as the dialog has no control to show it.
  r.value[kKeepTempIdx] = "0";
  // With true every key is written, so an edit the user emptied replaces its old value.
  written_ = WriteDsnSettings(true, r, [this](const std::string& dsn) {
    tqui::Ui().MessageBox(this, "The data source \"" + dsn + "\" could not be written to ODBC.INI.", kSetupCaption,
                          tqui::MB_OK | tqui::MB_ICONEXCLAMATION);
  });
  // The dialog closes after a failed write too; ConfigDSN tells the two apart by Written().
  EndDialog(tqui::IDOK);
}

}  // namespace tqnsqlsetup
