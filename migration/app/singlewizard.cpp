// The single mailbox wizard, its pages and the conversion of one mailbox.
#include "migration/app/singlewizard.h"

#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "migration/app/mapiidentity.h"
#include "migration/app/migapp.h"
#include "migration/app/migids.h"
#include "migration/app/notesdirectory.h"
#include "migration/app/progressdlg.h"
#include "platform/notes/notesapi.h"
#include "platform/ui/uiservices.h"

namespace migtools {

// Converts one Notes mail file into an Exchange mailbox and supplies the wizard that asks for the
// details. The two pages write into the wizard's results array: the first fills entries 0 and 1,
// the second entries 2 to 5. RunSingleMailboxWizard copies the array out, lets the wizard go and
// hands the strings to ConvertOneMailbox, which reports through the controls of a progress dialog.
// The layout helpers and the home server lookup are shared functions outside the pages.
mboxporter::MBoxCounts ConvertOneMailbox(std::string notesServer, std::string mailFile, std::string profile,
                                         std::string password, std::string exchangeServer, std::string mailbox,
                                         QProgressBar* progress, QLabel* status) {
  // The adapters live on this stack frame, which outlasts the conversion object declared after
  // them. The bar adapter is passed in every case, so progress must point to a bar, while a null
  // status leaves the conversion without a text control.
  BarAdapter bar(progress);
  LabelAdapter label(status);
  mboxporter::CTQMBox box(notesServer, mailFile, profile, password, exchangeServer, mailbox, &bar,
                          status ? &label : nullptr);
  long n = box.ConvertNotes2Exchange();
  std::string error;
  box.GetLastError(error);
  // A text alone is not enough to bother the user: it is shown when the run answered -1 or at
  // least one message failed.
  if (!error.empty() && (n == -1 || box.Counts().failed)) tqui::ShowMessage(error, tqui::MB_OK);
  return box.Counts();
}

QWidget* WizardPicture(QWidget* parent) {
  auto* picture = new QLabel(parent);
  picture->setPixmap(QPixmap(":/tqexmigtools/wizard.png"));
  picture->setAlignment(Qt::AlignTop);
  picture->setFixedWidth(150);
  return picture;
}

QLabel* WizardTitle(QWidget* parent, const QString& title) {
  auto* label = new QLabel(title, parent);
  QFont f("Times", 18);
  f.setStyleHint(QFont::Serif);
  label->setFont(f);
  return label;
}

// The new layout becomes the page's own, so the page must not have one yet. The stretch of 1 gives
// spare width to the column, while the picture keeps its fixed 150 pixels.
QVBoxLayout* WizardColumn(QWidget* page, const QString& title) {
  auto* outer = new QHBoxLayout(page);
  outer->addWidget(WizardPicture(page));
  auto* column = new QVBoxLayout;
  outer->addLayout(column, 1);
  if (!title.isEmpty()) column->addWidget(WizardTitle(page, title));
  return column;
}

// Setting a text leaves the cursor at its end, which would show the tail of a long name. The tool
// tip is a copy made now, so call this again after each change of the text.
void ShowFromStart(QLineEdit* edit) {
  edit->setCursorPosition(0);
  edit->setToolTip(edit->text());
}

// The built-in default stands unless there is a session, the read succeeds and it yields a name.
// The buffer is released after its text has been copied into the answer.
std::string HomeExchangeServer() {
  char* home = nullptr;
  std::string out = kDefaultExchangeServer;
  if (App().Session() && tqmapix::SUCCEEDED(ReadHomeServerName(App().Session(), &home)) && home)
    out = std::string(home) + kPrivateMdb;
  tqmapix::MAPIFreeBuffer(home);
  return out;
}

// ---- page 137

CMailConvertNotesDB::CMailConvertNotesDB(CMailConvertWizard* wizard)
    : tqui::PropertyPage(IDD_MAILCONVERT_NOTESDB, "Mailbox Conversion Wizard - Notes Mail File"), wizard_(wizard) {}

void CMailConvertNotesDB::CreateControls() {
  auto* column = WizardColumn(this, "Notes Mail File");
  auto* grid = new QGridLayout;
  column->addLayout(grid);
  column->addStretch(1);
  auto* serverLabel = new QLabel("&Notes Server:", this);
  server_ = new QComboBox(this);
  server_->setEditable(true);
  tqui::SetControlId(server_, IDC_SERVER);
  serverLabel->setBuddy(server_);
  auto* fileLabel = new QLabel("&Mail File:", this);
  mailFile_ = new QComboBox(this);
  mailFile_->setEditable(true);
  mailFile_->setInsertPolicy(QComboBox::InsertAlphabetically);
  tqui::SetControlId(mailFile_, IDC_MAILFILE);
  fileLabel->setBuddy(mailFile_);
  auto* browse = new QPushButton("...", this);
  tqui::SetControlId(browse, IDC_BROWSE);
  browse->setFixedWidth(32);
  grid->addWidget(serverLabel, 0, 0);
  grid->addWidget(server_, 0, 1, 1, 2);
  grid->addWidget(fileLabel, 1, 0);
  grid->addWidget(mailFile_, 1, 1);
  grid->addWidget(browse, 1, 2);
  grid->setColumnStretch(1, 1);
  // This signal reports a choice by the user and not a change made by code, which is why
  // OnInitDialog calls ServerChanged itself.
  connect(server_, &QComboBox::activated, this, [this] { ServerChanged(); });
  connect(browse, &QPushButton::clicked, this, [this] { OnCommandId(IDC_BROWSE); });
}

bool CMailConvertNotesDB::OnInitDialog() {
  CProgressDlg progress(this);
  progress.Create();
  progress.SetCaption("Mailbox Conversion Wizard");
  progress.SetPos(0);
  progress.SetStepText("Building List of Lotus Notes Servers...");
  // The servers must be listed and one made current before ServerChanged runs, because it reads
  // the server box to decide whose databases to list.
  ListNotesServers(server_);
  server_->setCurrentIndex(0);
  progress.SetPos(25);
  progress.SetStepText("Building List of Lotus Notes Databases...");
  ServerChanged();
  progress.SetPos(100);
  progress.close();
  char value[257] = {0};
  // The user's own Notes settings replace the first list entries. This has to follow
  // ServerChanged, which selects the first database and would overwrite the mail file set below.
  if (tqnotes::OSGetEnvironmentString("MailServer", value, 256)) {
    char abbreviated[257] = {0};
    tqnotes::WORD len = 0;
    // The canonical name is shortened for display, for example "CN=Srv1/O=Acme" to "Srv1/Acme". If
    // that fails, the box keeps the server chosen from the list.
    if (tqnotes::DNAbbreviate(0, nullptr, value, abbreviated, 256, &len) == 0)
      server_->setEditText(QString::fromStdString(tqnotes::LmbcsToUtf8(std::string_view(abbreviated, len))));
  }
  if (tqnotes::OSGetEnvironmentString("MailFile", value, 256))
    mailFile_->setEditText(QString::fromStdString(tqnotes::LmbcsToUtf8(value)));
  return true;
}

// Refills the mail file box for the server now shown and selects its first entry, if there is one.
// The file chooser picks from this machine's files, so its button is enabled just for "Local".
void CMailConvertNotesDB::ServerChanged() {
  tqui::WaitCursor wait;
  std::string server = server_->currentText().toStdString();
  ListNotesDatabases(server, mailFile_);
  if (mailFile_->count()) mailFile_->setCurrentIndex(0);
  if (auto* browse = GetDlgItem(IDC_BROWSE)) browse->setEnabled(server == "Local");
}

// Answers whether the id was handled. Cancelling the chooser leaves the mail file as it was but
// still counts as handled.
bool CMailConvertNotesDB::OnCommandId(int id) {
  if (id != IDC_BROWSE) return false;
  tqui::FileDialogRequest request;
  request.open = true;
  request.defaultExtension = "NSF";
  request.filter = "NSF Files (*.nsf)|*.nsf|All Files (*.*)|*.*||";
  request.overwritePrompt = true;
  if (auto path = tqui::Ui().ChooseFile(this, request)) mailFile_->setEditText(QString::fromStdString(*path));
  return true;
}

bool CMailConvertNotesDB::OnSetActive() {
  Sheet()->SetWizardButtons(tqui::PSWIZB_NEXT);
  return true;
}

// An empty mail file refuses the step with -1 after a message; the server text is stored without a
// check. Coming back and pressing Next again simply overwrites both entries.
int CMailConvertNotesDB::OnWizardNext() {
  wizard_->results[0] = server_->currentText().toStdString();
  wizard_->results[1] = mailFile_->currentText().toStdString();
  if (wizard_->results[1].empty()) {
    tqui::ShowMessage(IDS_NO_MAILFILE, tqui::MB_OK, this);
    return -1;
  }
  return 0;
}

// ---- page 138

CMailConvertExchangeMailbox::CMailConvertExchangeMailbox(CMailConvertWizard* wizard)
    : tqui::PropertyPage(IDD_MAILCONVERT_EXCHANGE, "Mailbox Conversion Wizard - Exchange Mailbox"), wizard_(wizard) {}

void CMailConvertExchangeMailbox::CreateControls() {
  auto* column = WizardColumn(this, "Exchange Mailbox");
  // Adds just the label to the column and leaves the edit box to the caller, because the mailbox
  // box shares a row with its browse button while the others stand alone.
  auto field = [&](const char* label, int id, QLineEdit** edit) {
    auto* l = new QLabel(label, this);
    *edit = new QLineEdit(this);
    tqui::SetControlId(*edit, id);
    l->setBuddy(*edit);
    column->addWidget(l);
    return l;
  };
  field("&Inbox Profile (leave blank to use Default Profile):", IDC_PROFILE, &profile_);
  column->addWidget(profile_);
  field("&Profile Password:", IDC_PASSWORD, &password_);
  password_->setEchoMode(QLineEdit::Password);
  column->addWidget(password_);
  field("Microsoft &Exchange Server (Canonical Name):", IDC_EXSERVER, &server_);
  column->addWidget(server_);
  field("&Mailbox:", IDC_MAILBOX, &mailbox_);
  auto* row = new QHBoxLayout;
  row->addWidget(mailbox_, 1);
  auto* browse = new QPushButton("...", this);
  browse->setFixedWidth(32);
  tqui::SetControlId(browse, IDC_BROWSE);
  row->addWidget(browse);
  column->addLayout(row);
  column->addStretch(1);
  connect(browse, &QPushButton::clicked, this, [this] { Browse(); });
}

bool CMailConvertExchangeMailbox::OnInitDialog() {
  server_->setText(QString::fromStdString(HomeExchangeServer()));
  ShowFromStart(server_);
  char* address = nullptr;
  // No session, a failed read and a null address all end in the default mailbox, so the box starts
  // with a text in each case.
  if (App().Session() && tqmapix::SUCCEEDED(ReadIdentityAddress(App().Session(), &address)) && address)
    mailbox_->setText(QString::fromUtf8(address));
  else
    mailbox_->setText(kDefaultMailbox);
  tqmapix::MAPIFreeBuffer(address);
  ShowFromStart(mailbox_);
  return true;
}

// Both boxes change together: the chosen store goes where the server name stands and the folder
// where the mailbox stands, so the conversion receives them as results 4 and 5. Cancelling changes
// neither.
void CMailConvertExchangeMailbox::Browse() {
  tqui::MessageFolderRequest request;  // the default profile
  if (auto choice = tqui::Ui().BrowseMessageFolder(nullptr, request)) {
    server_->setText(QString::fromStdString(choice->store));
    mailbox_->setText(QString::fromStdString(choice->folder));
    ShowFromStart(server_);
    ShowFromStart(mailbox_);
  }
}

bool CMailConvertExchangeMailbox::OnSetActive() {
  Sheet()->SetWizardButtons(tqui::PSWIZB_BACK | tqui::PSWIZB_FINISH);
  return true;
}

// Profile and password may stay empty, but the server and the mailbox may not. Entries are stored
// before they are checked, so a refused finish leaves some results already written; they count
// once the wizard ends with ID_WIZFINISH.
bool CMailConvertExchangeMailbox::OnWizardFinish() {
  wizard_->results[2] = profile_->text().toStdString();
  wizard_->results[3] = password_->text().toStdString();
  wizard_->results[4] = server_->text().toStdString();
  if (wizard_->results[4].empty()) {
    tqui::ShowMessage(IDS_NO_EXSERVER, tqui::MB_OK, this);
    return false;
  }
  wizard_->results[5] = mailbox_->text().toStdString();
  if (wizard_->results[5].empty()) {
    tqui::ShowMessage(IDS_NO_MAILBOX, tqui::MB_OK, this);
    return false;
  }
  return true;
}

// ---- the wizard and the command

CMailConvertWizard::CMailConvertWizard(QWidget* parent) : tqui::PropertySheet("Mailbox Conversion Wizard", parent) {
  SetWizardMode();
  setMinimumWidth(kWizardWidth);
  // The order of these calls is the order of the pages: the first offers Next, the second Back and
  // Finish. Both keep a pointer to this wizard and write into it.
  AddPage(new CMailConvertNotesDB(this));
  AddPage(new CMailConvertExchangeMailbox(this));
}

// Runs the whole command. Leaving the wizard by anything but Finish returns before a conversion
// starts.
void RunSingleMailboxWizard(QWidget* frame) {
  std::string r[6];
  {
    // The block ends the wizard's life before the progress dialog appears, so its results are
    // copied out first.
    CMailConvertWizard wizard;
    if (wizard.DoModal() != tqui::ID_WIZFINISH) return;
    for (int i = 0; i < 6; ++i) r[i] = wizard.results[i];
  }
  CProgressDlg progress(frame);
  progress.Create();
  progress.SetCaption(QString::fromStdString("Converting " + r[1] + " to Exchange"));
  progress.SetPos(0);
  mboxporter::MBoxCounts counts;
  {
    // The inner block takes the wait cursor away before the closing message asks for a click.
    tqui::WaitCursor wait;
    counts = ConvertOneMailbox(r[0], r[1], r[2], r[3], r[4], r[5], progress.Bar(), progress.StepText());
  }
  // The conversion can change the bar's range through its adapter, so the end is the bar's own
  // maximum and not a fixed 100.
  progress.Bar()->setValue(progress.Bar()->maximum());
  progress.close();
  std::string done = "Mailbox Conversion of " + r[1] + " Completed";
  // The second line appears when at least one message was read, for example "3 messages converted,
  // 1 already converted, 0 failed".
  if (counts.read)
    done += "\n" + std::to_string(counts.converted) + " messages converted, " + std::to_string(counts.skipped) +
            " already converted, " + std::to_string(counts.failed) + " failed";
  tqui::ShowMessage(done, tqui::MB_OK, frame);
}

}  // namespace migtools
