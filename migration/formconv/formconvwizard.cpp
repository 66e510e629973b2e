// The form conversion wizard's pages and the conversion of the chosen forms.
#include "migration/formconv/formconvwizard.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

#include "migration/app/notesdirectory.h"
#include "migration/app/progressdlg.h"
#include "migration/app/singlewizard.h"
#include "migration/formconv/vbtext.h"
#include "platform/ui/profile.h"
#include "platform/ui/uiservices.h"

// Lets the user pick Notes forms and turns each into a folder with a Visual Basic project. The
// first page loads a database into the one shared form reader and leaves the selected forms there;
// the second supplies the output directory and the project version. After the wizard is gone,
// ConvertSelectedForms takes the forms from the reader by index, generates each project, adds the
// support files and, for version 4, starts the compiler. The resource initializer stands outside
// the namespace because Q_INIT_RESOURCE cannot be used inside one.
static void InitFormConvResources() { Q_INIT_RESOURCE(formconv); }

namespace migtools {

namespace {
constexpr const char* kCaption = "Form Conversion";
// Each list line carries its form's note id under this role, so a line leads back to its form
// whatever its position.
constexpr int kNoteIdRole = Qt::UserRole;

int Message(QWidget* parent, const std::string& text, unsigned style = tqui::MB_OK) {
  return tqui::Ui().MessageBox(parent, text, kCaption, style);
}
}  // namespace

// Created at the first call and kept until the program ends. Every caller gets the same object,
// which is how the selection made in the wizard reaches the conversion.
formgen::CNotesFormReader& FormReader() {
  static formgen::CNotesFormReader reader;
  return reader;
}

// An empty answer means that no compiler is set; Compile then leaves the project to the user.
std::string CompilerSetting() {
  return tqui::ProfileFile::ForProgram("tqexmigtools").GetString(kFormConvSection, "Compiler", "");
}

// ---- page 132

CFormConvNotesForm::CFormConvNotesForm(CFormConvWizard* wizard)
    : tqui::PropertyPage(IDD_FORMCONV_NOTESFORM, "Form Conversion Wizard - Notes Form"), wizard_(wizard) {}

void CFormConvNotesForm::CreateControls() {
  auto* column = WizardColumn(this, "Notes Form");
  auto* grid = new QGridLayout;
  column->addLayout(grid);
  auto* serverLabel = new QLabel("Notes &Server:", this);
  server_ = new QComboBox(this);
  server_->setEditable(true);
  tqui::SetControlId(server_, IDC_FC_SERVER);
  serverLabel->setBuddy(server_);
  auto* dbLabel = new QLabel("Notes &Database:", this);
  database_ = new QComboBox(this);
  database_->setEditable(true);
  database_->setInsertPolicy(QComboBox::InsertAlphabetically);
  tqui::SetControlId(database_, IDC_FC_DATABASE);
  dbLabel->setBuddy(database_);
  auto* browse = new QPushButton("...", this);
  browse->setFixedWidth(32);
  tqui::SetControlId(browse, IDC_FC_BROWSE);
  grid->addWidget(serverLabel, 0, 0);
  grid->addWidget(server_, 0, 1, 1, 2);
  grid->addWidget(dbLabel, 1, 0);
  grid->addWidget(database_, 1, 1);
  grid->addWidget(browse, 1, 2);
  grid->setColumnStretch(1, 1);
  auto* formsLabel = new QLabel("Select one or more Notes &Forms to Convert:", this);
  forms_ = new QListWidget(this);
  forms_->setSelectionMode(QAbstractItemView::MultiSelection);  // a click toggles a line
  // Lines are sorted as they are added, so a row number says nothing about the order in which the
  // reader listed the forms.
  forms_->setSortingEnabled(true);
  tqui::SetControlId(forms_, IDC_FC_FORMS);
  formsLabel->setBuddy(forms_);
  column->addWidget(formsLabel);
  auto* row = new QHBoxLayout;
  row->addWidget(forms_, 1);
  auto* refresh = new QPushButton("&Refresh", this);
  tqui::SetControlId(refresh, IDC_FC_REFRESH);
  row->addWidget(refresh, 0, Qt::AlignTop);
  column->addLayout(row, 1);
  // These two signals report the user's choices and not changes made by code. Code that changes a
  // box must therefore call the matching handler itself.
  connect(server_, &QComboBox::activated, this, [this] { ServerChanged(); });
  connect(database_, &QComboBox::activated, this, [this] { DatabaseChanged(); });
  connect(browse, &QPushButton::clicked, this, [this] { Browse(); });
  connect(refresh, &QPushButton::clicked, this, [this] { Refresh(); });
}

bool CFormConvNotesForm::OnInitDialog() {
  CProgressDlg progress(this);
  progress.Create();
  progress.SetCaption("Notes Form Conversion");
  progress.SetPos(0);
  progress.SetStepText("Building List of Lotus Notes Servers...");
  ListNotesServers(server_);
  server_->setCurrentIndex(0);
  progress.SetPos(25);
  progress.SetStepText("Building List of Lotus Notes Databases...");
  // Fills the databases and, through DatabaseChanged, the forms of the first database as well, so
  // the bar reaches 100 after both lists are done.
  ServerChanged();
  progress.SetPos(100);
  progress.close();
  return true;
}

// A new server changes everything below it: databases first, then the first database's forms. With
// no databases the box has no current line, and DatabaseChanged passes on an empty name, which
// opens nothing.
void CFormConvNotesForm::ServerChanged() {
  tqui::WaitCursor wait;
  std::string server = server_->currentText().toStdString();
  ListNotesDatabases(server, database_);
  if (database_->count()) database_->setCurrentIndex(0);
  DatabaseChanged();
  if (auto* browse = GetDlgItem(IDC_FC_BROWSE)) browse->setEnabled(server == "Local");
}

// Points the shared reader at the server and path before opening, since OpenDatabase takes no
// arguments. The old lines are cleared after a successful open and not before.
void CFormConvNotesForm::OpenAndList(const std::string& database) {
  tqui::WaitCursor wait;
  auto& reader = FormReader();
  reader.SetServer(server_->currentText().toStdString());
  reader.SetDatabasePath(database);
  if (database.empty() || reader.OpenDatabase() != 0) return;  // the list keeps its lines
  forms_->clear();
  std::vector<formgen::NotesFormEntry> forms;
  reader.ListForms(&forms);
  for (const auto& f : forms) {
    auto* item = new QListWidgetItem(QString::fromUtf8(f.title));
    // The id is stored as a quint32, and OnWizardNext reads it back as the same type.
    item->setData(kNoteIdRole, QVariant::fromValue<quint32>(f.noteId));
    forms_->addItem(item);
  }
  // Preselects the first line in sorted order, so Next finds a selection without a further click.
  if (forms_->count()) forms_->item(0)->setSelected(true);
}

// Takes the text of the chosen list line, whereas Refresh takes whatever stands in the edit field,
// such as a path that was typed or browsed.
void CFormConvNotesForm::DatabaseChanged() {
  OpenAndList(database_->currentIndex() >= 0 ? database_->itemText(database_->currentIndex()).toStdString()
                                             : std::string());
}

void CFormConvNotesForm::Refresh() { OpenAndList(database_->currentText().toStdString()); }

void CFormConvNotesForm::Browse() {
  tqui::FileDialogRequest request;
  request.open = true;
  request.defaultExtension = "NSF";
  request.filter = "NSF Files (*.nsf)|*.nsf|All Files (*.*)|*.*||";
  request.overwritePrompt = true;
  if (auto path = tqui::Ui().ChooseFile(this, request)) {
    database_->setEditText(QString::fromStdString(*path));
    // Setting the edit text sends no activated signal, so the forms of the chosen file are loaded
    // here.
    Refresh();
  }
}

bool CFormConvNotesForm::OnSetActive() {
  Sheet()->SetWizardButtons(tqui::PSWIZB_NEXT);
  return true;
}

// Checks that a form is selected and then that a database is named; either one missing refuses the
// step with -1. Then the reader's selection is rebuilt from the list.
int CFormConvNotesForm::OnWizardNext() {
  if (forms_->selectedItems().isEmpty()) {
    Message(this, "Please select a Notes form to convert");
    return -1;
  }
  if (database_->currentText().isEmpty()) {
    Message(this, "Please enter/select Notes database for form to convert");
    return -1;
  }
  // Going Back and Next again chooses anew; the selection is never doubled.
  auto& reader = FormReader();
  reader.ClearSelection();
  for (int i = 0; i < forms_->count(); ++i) {
    QListWidgetItem* item = forms_->item(i);
    if (!item->isSelected()) continue;
    formgen::NotesFormEntry e;
    // The note id goes along with the title, so two forms with the same title remain different
    // entries.
    e.noteId = item->data(kNoteIdRole).value<quint32>();
    formgen::SetEntryTitle(&e, item->text().toStdString());
    reader.AddSelectedForm(e);
  }
  return 0;
}

// ---- page 134

CFormConvOptions::CFormConvOptions(CFormConvWizard* wizard)
    : tqui::PropertyPage(IDD_FORMCONV_OPTIONS, "Form Conversion Wizard - Options"), wizard_(wizard) {}

void CFormConvOptions::CreateControls() {
  auto* column = WizardColumn(this, "Options");
  auto* label = new QLabel("&Directory Path for Generated Visual Basic Project:", this);
  directory_ = new QLineEdit(this);
  tqui::SetControlId(directory_, IDC_FC_DIRECTORY);
  label->setBuddy(directory_);
  column->addWidget(label);
  column->addWidget(directory_);
  auto* group = new QGroupBox("Compatibility", this);
  auto* radios = new QVBoxLayout(group);
  vb4_ = new QRadioButton("&Generate VB 4.0 (16-bit) Project", group);
  vb5_ = new QRadioButton("Generate VB 5.0 (32-bit) Project", group);
  tqui::SetControlId(vb4_, IDC_FC_VB4);
  tqui::SetControlId(vb5_, IDC_FC_VB5);
  radios->addWidget(vb4_);
  radios->addWidget(vb5_);
  column->addWidget(group);
  column->addStretch(1);
}

bool CFormConvOptions::OnInitDialog() {
  // A starting value the user can change: the system's temporary folder, cut to 256 characters.
  directory_->setText(QDir::toNativeSeparators(QDir::tempPath()).left(256));
  // Radio buttons under one parent exclude each other, so exactly one is on from here and
  // OnWizardFinish needs to ask just vb5_.
  vb4_->setChecked(true);
  return true;
}

bool CFormConvOptions::OnSetActive() {
  Sheet()->SetWizardButtons(tqui::PSWIZB_BACK | tqui::PSWIZB_FINISH);
  return true;
}

// Never refuses. An empty directory is accepted here, and ConvertSelectedForms puts the program's
// folder in its place.
bool CFormConvOptions::OnWizardFinish() {
  wizard_->directory = directory_->text().toStdString();
  wizard_->vbOption = vb5_->isChecked() ? 1 : 0;
  return true;
}

CFormConvWizard::CFormConvWizard(QWidget* parent) : tqui::PropertySheet("Form Conversion Wizard", parent) {
  SetWizardMode();
  setMinimumWidth(kWizardWidth);
  AddPage(new CFormConvNotesForm(this));
  AddPage(new CFormConvOptions(this));
}

// ---- the conversion

std::string ProjectNameOf(const std::string& title, int vbOption) {
  // A version 5 project keeps the whole title, apart from what PathComponent does to it.
  if (vbOption) return formgen::PathComponent(title);
  QString name = QString::fromStdString(title);
  // Titles of nine or more characters become their first five plus random digits, cut to eight:
  // "Purchase Order" with 4711 gives "Purch471". The digits help to keep apart titles that begin
  // alike. Shorter titles stay, and spaces become underscores, so "My Form" gives "My_Form".
  if (name.size() >= 9) name = (name.left(5) + QString::number(std::rand())).left(8);
  name.replace(' ', '_');
  return formgen::PathComponent(name.toStdString());
}

namespace {

// The project's folder below base: made when missing; an existing one must
// be a folder of its own (not a link to somewhere else).
bool MakeProjectDirectory(const std::string& dir) {
  // Makes one level and no parents, so base itself must already exist. A folder left from an
  // earlier run is accepted and reused.
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return false;
  struct stat st {};
  // lstat looks at the entry itself, where stat would follow a link and report the folder behind
  // it.
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The icons and the resource file beside the project: from the program's
// folder when it holds them, else the program's own copies.
void CopySupportFiles(const std::string& dir) {
  // Registers the built-in resources, which must happen before a path beginning with ":/" is
  // looked up below.
  InitFormConvResources();
  QString programDir = QCoreApplication::applicationDirPath();
  for (const char* name : {"dws25.ico", "dws27.ico", "invar.res"}) {
    QString target = QString::fromStdString(dir) + "/" + name;
    QString source = programDir + "/" + name;
    if (!QFileInfo::exists(source)) source = QString(":/tqexformgen/") + name;
    // QFile::copy does not replace an existing file, so a copy from an earlier run has to go
    // first.
    QFile::remove(target);
    QFile::copy(source, target);  // failures are ignored: the project is still whole
    // A file copied out of the resources is read-only; this gives its owner the right to write to
    // it.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
  }
}

// Visual Basic 4: the compiler of the settings, started with its arguments
// (no shell), waited for in passes of 22 seconds, at most 121 of them.
bool Compile(const std::string& dir, const std::string& name, CProgressDlg& progress, QWidget* frame) {
  std::string compiler = CompilerSetting();
  std::string vbp = dir + "/" + name + ".VBP";
  progress.SetPos(40);
  progress.SetStepText("Compiling Visual Basic Project");
  tqui::PaintPendingWindows();
  // A missing compiler is an ordinary outcome: the user is told which setting to fill in and where
  // the project lies, and the conversion goes on.
  if (compiler.empty()) {
    Message(frame, "No Visual Basic compiler is configured (Compiler in [" + std::string(kFormConvSection) + "] of " +
                       tqui::ProfileFile::ForProgram("tqexmigtools").Path() + "). The project " + vbp +
                       " is left for you to compile.",
            tqui::MB_OK | tqui::MB_ICONINFORMATION);
    return false;
  }
  QProcess process;
  process.setProgram(QString::fromStdString(compiler));
  // The arguments are passed as a list, so paths with spaces need no quotes.
  process.setArguments({"/make", QString::fromStdString(vbp), QString::fromStdString(dir + "/" + name + ".Exe")});
  process.setWorkingDirectory(QString::fromStdString(dir));
  process.setProcessChannelMode(QProcess::ForwardedChannels);
  process.start();
  if (!process.waitForStarted()) {
    Message(frame, "The Visual Basic compiler " + compiler + " could not be started (" +
                       process.errorString().toStdString() + "). The project " + vbp +
                       " is left for you to compile.",
            tqui::MB_OK | tqui::MB_ICONINFORMATION);
    return false;
  }
  // A pass that times out answers false and the next begins. All 121 passes together allow 2662
  // seconds, a little over 44 minutes, during which this thread is blocked.
  for (int pass = 0; pass <= 120; ++pass)
    if (process.waitForFinished(22000)) return true;
  // The short wait after the kill lets the process end before its QProcess object is destroyed.
  process.kill();
  process.waitForFinished(5000);
  return false;
}

}  // namespace

// Answers one result per selected form, in the order of selection. A form that fails is recorded
// too, and the loop goes on with the next.
std::vector<FormConversionResult> ConvertSelectedForms(const std::string& baseIn, int vbOption, QWidget* frame) {
  std::vector<FormConversionResult> results;
  // Trailing separators are removed below, so "/tmp/out//" becomes "/tmp/out", while a lone "/"
  // stays as it is.
  std::string base = baseIn.empty() ? QCoreApplication::applicationDirPath().toStdString() : baseIn;
  while (base.size() > 1 && (base.back() == '/' || base.back() == '\\')) base.pop_back();
  auto& reader = FormReader();
  for (size_t i = 0; i < reader.GetSelectedFormCount(); ++i) {
    // A new generator for each form, so that nothing read for one form is carried into the next.
    formgen::CTQFormGen gen;
    formgen::NotesFormEntry entry;
    reader.GetSelectedForm(&entry, i);
    FormConversionResult result;
    result.title = entry.title;
    CProgressDlg progress(frame);
    progress.Create();
    progress.SetCaption(QString::fromUtf8("Converting Notes Form - ") + QString::fromUtf8(entry.title));
    progress.SetPos(0);
    progress.SetStepText("Reading Notes Form Information");
    tqui::PaintPendingWindows();
    reader.ReadForm(&gen, i);  // an unreadable form still gives a (partial) project
    progress.SetPos(20);
    progress.SetStepText("Generating Visual Basic Project");
    tqui::PaintPendingWindows();
    // The name is worked out once and kept, because it can contain random digits: folder, form and
    // project must all use the same one.
    result.project = ProjectNameOf(entry.title, vbOption);
    result.directory = base + "/" + result.project;
    if (!MakeProjectDirectory(result.directory)) {
      // The progress dialog is closed before the message appears, here and on the other ways out
      // of the loop body.
      progress.close();
      Message(frame, "Incorrect Output Directory Path Specified!");
      results.push_back(result);
      continue;
    }
    gen.SetOutDirectory(result.directory);
    gen.SetNotesFormName(result.project);
    gen.SetProjectName(result.project);
    gen.SetVBCodeOption(vbOption);
    std::string error;
    if (gen.GenerateExchangeForm(&error) != 0) {
      progress.close();
      Message(frame, "Form Conversion of " + result.title + " failed: " + error, tqui::MB_OK | tqui::MB_ICONSTOP);
      results.push_back(result);
      continue;
    }
    // Set once the generator has answered 0; the early exits above leave it untouched.
    result.written = true;
    CopySupportFiles(result.directory);
    // Comes after the support files are copied, so they are in the folder when the compiler starts
    // there.
    if (vbOption == 0) result.compiled = Compile(result.directory, result.project, progress, frame);
    progress.SetStepText("Completing Form Conversion");
    progress.SetPos(80);
    progress.SetPos(100);
    progress.SetStepText("Completed");
    tqui::PaintPendingWindows();
    progress.close();
    if (vbOption)
      Message(frame,
              "Exchange Form Generation completed. Make manual changes to generate VB Executable for " + result.project,
              tqui::MB_OK | tqui::MB_ICONINFORMATION);
    else
      Message(frame,
              "Exchange Form Generation completed. Please Install the form " + result.project +
                  " in the required Exchange/Outlook folder",
              tqui::MB_OK | tqui::MB_ICONINFORMATION);
    results.push_back(result);
  }
  // The database stays open through the loop because ReadForm needs it for each form; it is closed
  // once, even if no form was selected.
  reader.Close();
  return results;
}

void RunFormConversion(QWidget* frame) {
  std::string directory;
  int option = 0;
  {
    // Directory and option are copied out before the block destroys the wizard. The chosen forms
    // need no copy, since they are held by FormReader.
    CFormConvWizard wizard;
    if (wizard.DoModal() != tqui::ID_WIZFINISH) return;
    directory = wizard.directory;
    option = wizard.vbOption;
  }
  ConvertSelectedForms(directory, option, frame);
}

}  // namespace migtools
