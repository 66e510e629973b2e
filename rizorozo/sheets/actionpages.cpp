// The pages of the action sheet: General (name, context, events, condition
// and the kinds of work), Send Mail, Execute VBScript, Execute SQL (built,
// never shown), Stored Procedure with its argument list and value dialog,
// and File Attachment.
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "catalog/tqsyslink.h"
#include "catalog/tqsysreplica.h"
#include "foundation/dilcore/tqdatabase.h"
#include "foundation/dilcore/tqtable.h"
#include "kernel/mail/sendmail.h"
#include "platform/ui/uiservices.h"
#include "rizorozo/app.h"
#include "rizorozo/rizorozoids.h"
#include "rizorozo/rizorozoview.h"
#include "rizorozo/sheets/actionsheet.h"
#include "rizorozo/sheets/scriptcolumns.h"
#include "rizorozo/sheets/sheetids.h"

namespace riz {

namespace {

// These overloads read a control as UTF-8 bytes, the form the action record holds, and Q turns
// such bytes back into a QString for display.
std::string Text(const QLineEdit* e) { return e->text().toStdString(); }
std::string Text(const QPlainTextEdit* e) { return e->toPlainText().toStdString(); }
std::string Text(const QComboBox* c) { return c->currentText().toStdString(); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

// The limit counts UTF-16 units, not stored bytes. With a limit of 254, a text of 254 letters "é"
// fits the box and becomes 508 bytes once Text converts it.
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
  // The handler runs after each change, typed or set by code, so a stored text over the limit is
  // also shortened when a page loads it. The cut is taken from the end: with a limit of 1024, a
  // paste that brings the text to 1030 units drops the last 6, even if the paste went in at the
  // start.
  QObject::connect(e, &QPlainTextEdit::textChanged, e, [e, limit] {
    QString t = e->toPlainText();
    if (t.size() <= limit) return;
    // setPlainText would raise textChanged again from inside its own handler, so the edit's
    // signals are held back until the block leaves scope.
    QSignalBlocker block(e);
    e->setPlainText(t.left(limit));
    // setPlainText puts the cursor at the start of the text. Moving it to the end lets typing go
    // on where the text was cut.
    e->moveCursor(QTextCursor::End);
  });
  return e;
}

QPushButton* MakeButton(QWidget* parent, int id, const char* text, std::function<void()> onClick) {
  auto* b = new QPushButton(text, parent);
  tqui::SetControlId(b, id);
  // Without this, Enter pressed in an edit of a dialog could trigger one of these buttons as the
  // automatic default.
  b->setAutoDefault(false);
  // The parent is the context object of the connection, so the callback, which usually captures
  // the page, can't be called after that page is destroyed.
  QObject::connect(b, &QPushButton::clicked, parent, [onClick] { onClick(); });
  return b;
}

QComboBox* MakeList(QWidget* parent, int id) {
  auto* c = new QComboBox(parent);
  tqui::SetControlId(c, id);
  return c;
}

// A text that isn't in the list makes findText return -1, which leaves the box with nothing
// selected rather than keeping the earlier choice.
void SelectExact(QComboBox* c, const std::string& text) {
  c->setCurrentIndex(c->findText(Q(text), Qt::MatchExactly | Qt::MatchCaseSensitive));
}

// Appends text after one blank.
void AppendWithBlank(QLineEdit* e, const std::string& text) { e->setText(e->text() + " " + Q(text)); }
// The text goes to the end, not to the cursor, and the blank is added even to an empty box. Since
// setPlainText raises textChanged, a box from MakeText still enforces its limit on the joined
// text.
void AppendWithBlank(QPlainTextEdit* e, const std::string& text) {
  e->setPlainText(e->toPlainText() + " " + Q(text));
}

// The checks call this in a comma expression, "return Refuse(...), false", because it returns
// nothing itself. A null focus leaves the keyboard focus alone.
void Refuse(QWidget* page, int messageId, QWidget* focus) {
  tqui::ShowMessage(messageId, tqui::MB_OK, page);
  if (focus) focus->setFocus();
}

// The connection of a job that serves one of its tables: the source's when
// the table is the job's source table, else the target's.
CTQSysLink* LinkOfTable(const CTQSysReplica& job, const std::string& table) {
  // The source is tested first, so a table name that is the same on both sides is looked up
  // through the source link. An empty or unknown name ends up at the target link.
  return FindLink(table == job.SrcRelation ? job.SrcLinkName : job.ReplicaLinkName);
}

const ConnectionTexts kActionConnection{"Connection to <%s> not supported\n", "Rizorozo"};

}  // namespace

// Each item is closed by ";", the last one too. The items "a" and "b" give "a;b;", and an empty
// list gives an empty string. SplitArguments reads this form back.
std::string JoinArguments(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += item + ";";
  return out;
}

std::vector<std::string> SplitArguments(const std::string& text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  // Stopping at the end of the text keeps the closing ";" from producing an extra empty item. For
  // "a;b;" the loop takes "a" and sets start to 2, takes "b" and sets start to 4, which equals the
  // size. An empty item between two separators is kept, so "a;;b;" gives three items.
  while (start < text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string::npos) {
      items.push_back(text.substr(start));  // a rest without its ";"
      break;
    }
    items.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

// --- the page base ---------------------------------------------------------

CActionPage::CActionPage(CActionPropSheet& sheet, int templateId, const QString& caption)
    : tqui::PropertyPage(templateId, caption), sheet_(sheet) {
  SetHelpTopic(HelpTopicOf(templateId));
}

// The pages share one record, owned or reached through the sheet. What one page's save method
// writes here is what the others read afterwards.
CTQSysAction& CActionPage::Record() const { return sheet_.Record(); }

// Works from the record, not from the controls of the General page, so the job and table must
// already have been stored by SaveGeneral. OnKillActive does that when the user leaves General for
// another page.
void CActionPage::WithContextTable(const std::function<void(CTQTable&)>& use) {
  CTQSysReplica* job = FindJob(Record().ActivityName);
  if (!job) {
    tqui::ShowMessage(IDS_ACT_NO_CONTEXT, tqui::MB_OK, this);
    return;
  }
  const std::string relation = Record().RelationName;
  CTQSysLink* link = LinkOfTable(*job, relation);
  // Without a link there is nothing to connect to, and the method returns without calling use.
  // Callers must not count on the callback having run.
  if (!link) return;
  WithConnection(this, *link, kActionConnection, [&](CTQDatabase& db, CTQSession&) {
    CTQTable* table = nullptr;
    // The callback runs only when the lookup returns 0 and has also set the table, so use can take
    // a reference without testing it.
    if (db.GetTableDef(relation.c_str(), table) == 0 && table) use(*table);
  });
}

// --- General ---------------------------------------------------------------

CActionGeneral::CActionGeneral(CActionPropSheet& sheet) : CActionPage(sheet, IDD_ACTION_GENERAL, "General") {}

void CActionGeneral::CreateControls() {
  auto* grid = new QGridLayout(this);
  nameEdit_ = MakeEdit(this, IDC_ACT_NAME, 254);
  comments_ = MakeText(this, IDC_ACT_COMMENTS, 1024);
  comments_->setFixedHeight(48);
  context_ = MakeList(this, IDC_ACT_CONTEXT);
  table_ = MakeList(this, IDC_ACT_TABLE);
  condition_ = MakeEdit(this, IDC_ACT_CONDITION, 1024);
  grid->addWidget(new QLabel("Action Name:", this), 0, 0);
  grid->addWidget(nameEdit_, 0, 1, 1, 2);
  grid->addWidget(new QLabel("Comments:", this), 1, 0, Qt::AlignTop);
  grid->addWidget(comments_, 1, 1, 1, 2);
  grid->addWidget(new QLabel("Replication or Import/Export Context:", this), 2, 0, 1, 3);
  grid->addWidget(context_, 3, 0, 1, 3);

  auto* eventsRow = new QHBoxLayout;
  const char* eventTexts[] = {"Insert", "Update", "Delete"};
  const int eventIds[] = {IDC_ACT_INSERT, IDC_ACT_UPDATE, IDC_ACT_DELETE};
  for (int i = 0; i < 3; ++i) {
    // Position i stands for the same event in the captions, the control ids and the eventBits
    // arrays of OnInitDialog and SaveGeneral. A new order must be applied in all of these places,
    // or a box would store another event's bit.
    events_[i] = new QCheckBox(eventTexts[i], this);
    tqui::SetControlId(events_[i], eventIds[i]);
    eventsRow->addWidget(events_[i]);
  }
  eventsRow->addStretch(1);
  grid->addLayout(eventsRow, 4, 0, 1, 3);
  grid->addWidget(new QLabel("On this Table or Form:", this), 5, 0, 1, 3);
  grid->addWidget(table_, 6, 0, 1, 3);
  grid->addWidget(new QLabel("When this expression is true:", this), 7, 0, 1, 3);
  grid->addWidget(condition_, 8, 0, 1, 2);
  auto* browse = MakeButton(this, IDC_ACT_CONDITION_BROWSE, "...", [this] { OnConditionBrowse(); });
  browse->setFixedWidth(32);
  grid->addWidget(browse, 8, 2);

  auto* kindsBox = new QGroupBox("Action", this);
  auto* kindsRow = new QHBoxLayout(kindsBox);
  const char* kindTexts[] = {"Send Mail", "Execute VB Script", "Execute SQL", "Stored Procedure", "File Attachment"};
  const int kindIds[] = {IDC_ACT_DO_MAIL, IDC_ACT_DO_SCRIPT, IDC_ACT_DO_SQL, IDC_ACT_DO_PROC, IDC_ACT_DO_ATTACH};
  for (int i = 0; i < 5; ++i) {
    // The order of these boxes must match kindBits in both OnInitDialog and ActionBits, since only
    // the index ties a box to its bit.
    kinds_[i] = new QCheckBox(kindTexts[i], kindsBox);
    tqui::SetControlId(kinds_[i], kindIds[i]);
    kindsRow->addWidget(kinds_[i]);
  }
  kinds_[2]->hide();  // the SQL box is set from its bit and written back, never shown
  kindsRow->addStretch(1);
  grid->addWidget(kindsBox, 9, 0, 1, 3);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(10, 1);
  // The activated signal comes from a choice by the user, not from setCurrentIndex. Code that
  // selects a context itself therefore has to call OnContextChange.
  connect(context_, &QComboBox::activated, this, [this] { OnContextChange(); });
}

bool CActionGeneral::OnInitDialog() {
  std::vector<std::string> jobs;
  // With no catalog or no replication list the context box stays empty, and CheckGeneral then
  // refuses the page for want of a context.
  if (CTQSysCats* cats = SysCats(); cats && cats->m_replications) {
    POSITION pos = cats->m_replications->GetStartObjectPosition();
    CTQObject* obj = nullptr;
    while (pos && cats->m_replications->GetNextObject(pos, obj) == 0)
      if (auto* job = dynamic_cast<CTQSysReplica*>(obj)) jobs.push_back(job->ReplicaName);
  }
  std::sort(jobs.begin(), jobs.end());
  for (const std::string& job : jobs) context_->addItem(Q(job));
  // A combo box selects its first item as soon as one is added to an empty list. Clearing the
  // selection makes the user choose a context, which CheckGeneral detects by the index -1.
  context_->setCurrentIndex(-1);
  if (ActionSheet().IsNew()) return true;
  const CTQSysAction& a = Record();
  nameEdit_->setText(Q(a.ActionName));
  // An existing action keeps its name. That is why CheckGeneral tests for empty and duplicate
  // names only when the action is new.
  nameEdit_->setReadOnly(true);
  comments_->setPlainText(Q(a.TQComments));
  condition_->setText(Q(a.SearchCondition));
  SelectExact(context_, a.ActivityName);
  // The table list depends on the context, so it must be filled before the stored table can be
  // selected. OnContextChange preselects the first table, and the next statement replaces that
  // with the one from the record.
  if (context_->currentIndex() >= 0) OnContextChange();
  SelectExact(table_, a.RelationName);
  const short eventBits[] = {TQ_EVENT_INSERT, TQ_EVENT_UPDATE, TQ_EVENT_DELETE};
  for (int i = 0; i < 3; ++i) events_[i]->setChecked((a.ActionEvent & eventBits[i]) != 0);
  const short kindBits[] = {TQ_ACTION_MAIL, TQ_ACTION_SCRIPT, TQ_ACTION_SQL, TQ_ACTION_PROCEDURE, TQ_ACTION_ATTACH};
  for (int i = 0; i < 5; ++i) kinds_[i]->setChecked((a.ActionType & kindBits[i]) != 0);
  return true;
}

// Rebuilds the table list from the job named in the context box. The list is cleared first, so a
// job that can't be found leaves no tables of the previous context behind.
void CActionGeneral::OnContextChange() {
  table_->clear();
  CTQSysReplica* job = FindJob(Text(context_));
  if (!job) return;
  std::vector<std::string> tables;
  // Empty names are skipped and equal ones listed once. A job from "stock" to "orders" offers
  // "orders" and "stock" in sorted order with "orders" selected, while one from "orders" to
  // "orders" offers a single entry.
  for (const std::string& t : {job->SrcRelation, job->ReplicaTableName})
    if (!t.empty() && std::find(tables.begin(), tables.end(), t) == tables.end()) tables.push_back(t);
  std::sort(tables.begin(), tables.end());
  for (const std::string& t : tables) table_->addItem(Q(t));
  table_->setCurrentIndex(table_->count() > 0 ? 0 : -1);
}

// Combines the ticked kinds into one value: Send Mail together with File Attachment gives
// TQ_ACTION_MAIL | TQ_ACTION_ATTACH. A null box counts as not ticked. The hidden SQL box takes
// part, so an action loaded with that bit keeps it.
short CActionGeneral::ActionBits() const {
  const short kindBits[] = {TQ_ACTION_MAIL, TQ_ACTION_SCRIPT, TQ_ACTION_SQL, TQ_ACTION_PROCEDURE, TQ_ACTION_ATTACH};
  short bits = 0;
  for (int i = 0; i < 5; ++i)
    if (kinds_[i] && kinds_[i]->isChecked()) bits = static_cast<short>(bits | kindBits[i]);
  return bits;
}

// Stops at the first failing rule, shows its message and puts the focus on the control concerned.
// It only reads the controls, and the record stays unchanged until SaveGeneral.
bool CActionGeneral::CheckGeneral() {
  if (ActionSheet().IsNew()) {
    std::string name = Text(nameEdit_);
    if (name.empty()) return Refuse(this, IDS_NO_NAME, nameEdit_), false;
    if (FindAction(name)) return Refuse(this, IDS_ACTION_EXISTS, nameEdit_), false;
  }
  if (context_->currentIndex() < 0) return Refuse(this, IDS_ACT_NO_CONTEXT, context_), false;
  if (!events_[0]->isChecked() && !events_[1]->isChecked() && !events_[2]->isChecked())
    return Refuse(this, IDS_ACT_NO_EVENT, events_[0]), false;
  if (ActionBits() == 0) return Refuse(this, IDS_ACT_NO_KIND, kinds_[0]), false;
  return true;
}

// Copies the controls into the record without checking them. The event and kind values are rebuilt
// from zero, so a box that was cleared loses its bit and bits without a box are not carried over.
void CActionGeneral::SaveGeneral() {
  CTQSysAction& a = Record();
  name_ = Text(nameEdit_);
  a.ActionName = name_;
  a.TQComments = Text(comments_);
  a.SearchCondition = Text(condition_);
  a.ActivityName = Text(context_);
  a.RelationName = Text(table_);
  const short eventBits[] = {TQ_EVENT_INSERT, TQ_EVENT_UPDATE, TQ_EVENT_DELETE};
  short events = 0;
  for (int i = 0; i < 3; ++i)
    if (events_[i]->isChecked()) events = static_cast<short>(events | eventBits[i]);
  a.ActionEvent = events;
  a.ActionType = ActionBits();
}

bool CActionGeneral::OnKillActive() {
  // A sheet that is closing may leave this page with incomplete entries. They are neither checked
  // nor stored.
  if (ActionSheet().Closing()) return true;
  if (!CheckGeneral()) return false;
  SaveGeneral();
  return true;
}

void CActionGeneral::OnOK() {
  if (!ActionSheet().Closing()) SaveGeneral();
}

void CActionGeneral::OnConditionBrowse() {
  // Reads the controls rather than the record, because this page is still active and its latest
  // choices may not have been saved yet.
  CTQSysReplica* job = context_->currentIndex() >= 0 ? FindJob(Text(context_)) : nullptr;
  if (!job) {
    // With no selection the focus goes to the context box. If a context is selected but its job
    // can't be found, only the message appears.
    Refuse(this, IDS_ACT_NO_CONTEXT, context_->currentIndex() < 0 ? context_ : nullptr);
    return;
  }
  const std::string tableName = Text(table_);
  CTQSysLink* link = LinkOfTable(*job, tableName);
  if (!link) return;
  WithConnection(this, *link, kActionConnection, [&](CTQDatabase& db, CTQSession&) {
    CTQTable* table = nullptr;
    if (db.GetTableDef(tableName.c_str(), table) != 0 || !table) {
      tqui::ShowMessage(IDS_ACT_NO_COLUMNS, tqui::MB_OK, this);
      return;
    }
    // Fields & Keywords: the table's columns and the operators of a condition.
    std::vector<std::string> items = ColumnNames(*table);
    // The operators follow the columns in the same vector, so the index returned by the list
    // addresses either sort. With 4 columns, index 4 is "And" and index 12 is ">=".
    for (const char* k : {"And", "Or", "Not", "=", "<>", "<", ">", "<=", ">="}) items.push_back(k);
    int chosen = tqui::Ui().ChooseFromList(this, "Fields & Keywords", "Fields and keywords:", items);
    // A negative result means nothing was chosen. The upper test keeps the index inside the vector
    // before it is used.
    if (chosen < 0 || chosen >= static_cast<int>(items.size())) return;
    std::string text = ColumnScriptName(*table, items[static_cast<std::size_t>(chosen)]);
    // The trailing blank separates this piece from the next one picked, so a condition can be
    // built by repeated choices.
    condition_->setText(condition_->text() + Q(text) + " ");
  });
}

// --- Send Mail -------------------------------------------------------------

CActionSendMail::CActionSendMail(CActionPropSheet& sheet) : CActionPage(sheet, IDD_ACTION_SENDMAIL, "Send Mail") {}

void CActionSendMail::CreateControls() {
  auto* grid = new QGridLayout(this);
  to_ = MakeEdit(this, IDC_MAIL_TO, 32767);
  cc_ = MakeEdit(this, IDC_MAIL_CC, 32767);
  subject_ = MakeEdit(this, IDC_MAIL_SUBJECT, 32767);
  body_ = MakeText(this, IDC_MAIL_BODY, 32767);
  auto* book = MakeButton(this, IDC_MAIL_TO_BROWSE, "...", [this] { OnAddressBook(); });
  book->setFixedWidth(32);
  grid->addWidget(new QLabel("To:", this), 0, 0);
  grid->addWidget(to_, 0, 1);
  grid->addWidget(book, 0, 2);
  grid->addWidget(new QLabel("Cc:", this), 1, 0);
  grid->addWidget(cc_, 1, 1, 1, 2);
  grid->addWidget(new QLabel("Subject:", this), 2, 0);
  grid->addWidget(subject_, 2, 1, 1, 2);
  grid->addWidget(new QLabel("Body:", this), 3, 0, Qt::AlignTop);
  grid->addWidget(body_, 3, 1, 1, 2);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(MakeButton(this, IDC_MAIL_ADD_COLUMN, "&Add Column...", [this] { OnAddColumn(); }));
  grid->addLayout(row, 4, 0, 1, 3);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(3, 1);
  // Clicking Add Column can take the focus away from the box being edited. The filter lets the
  // page remember which of the four boxes last had it.
  for (QWidget* w : std::initializer_list<QWidget*>{to_, cc_, subject_, body_}) w->installEventFilter(this);
}

// Only takes note of the focus and passes the event on, so the boxes behave as usual. The numbers
// 1 to 4 are the cases that OnAddColumn switches on.
bool CActionSendMail::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn) {
    if (watched == to_) lastFocus_ = 1;
    else if (watched == cc_) lastFocus_ = 2;
    else if (watched == subject_) lastFocus_ = 3;
    else if (watched == body_) lastFocus_ = 4;
  }
  return CActionPage::eventFilter(watched, event);
}

bool CActionSendMail::OnInitDialog() {
  // A new action has no stored texts to show, so the boxes keep the empty state from
  // CreateControls.
  if (ActionSheet().IsNew()) return true;
  to_->setText(Q(Record().MailTo));
  cc_->setText(Q(Record().Mailcc));
  subject_->setText(Q(Record().MailSubject));
  body_->setPlainText(Q(Record().MailBody));
  return true;
}

void CActionSendMail::OnOK() {
  Record().MailTo = Text(to_);
  Record().Mailcc = Text(cc_);
  Record().MailSubject = Text(subject_);
  Record().MailBody = Text(body_);
}

// Only the recipient is required; copies, subject and body may be empty. The test is for an empty
// text, so a single blank passes.
bool CActionSendMail::CheckSendMail() {
  if (to_->text().isEmpty()) return Refuse(this, IDS_ACT_NO_TO, to_), false;
  return true;
}

void CActionSendMail::OnAddressBook() {
  CSendMail mail("", "");
  std::vector<std::string> to, cc, bcc;
  int rc = mail.AddressBook(to, cc, bcc, TQ_ADDRESS_TO_CC);
  // The messaging layer answers 0 with its text set when it offers no
  // address book at all: that is a failure too.
  if (rc == -1 || (rc == 0 && to.empty() && cc.empty() && !mail.GetLastError().empty())) {
    tqui::ShowMessage(mail.GetLastError(), tqui::MB_OK, this);
  } else if (rc == 0) {
    // The chosen names replace what both boxes held before. A return code other than 0 and -1
    // leaves the boxes as they were.
    to_->setText(Q(ScriptNameList(to)));
    cc_->setText(Q(ScriptNameList(cc)));  // the blind copies of the third class are not kept
  }
  // The focus goes to the Cc box whatever the outcome. The event filter then records that box, so
  // a following Add Column appends there until another box is entered.
  cc_->setFocus();
}

void CActionSendMail::OnAddColumn() {
  // The box to extend is decided by lastFocus_ after a column has been picked. An empty name from
  // PickColumn means there is nothing to add.
  WithContextTable([this](CTQTable& table) {
    std::string column = PickColumn(this, table);
    if (column.empty()) return;
    switch (lastFocus_) {
      case 1: AppendWithBlank(to_, column); break;
      case 2: AppendWithBlank(cc_, column); break;
      case 3: AppendWithBlank(subject_, column); break;
      case 4: AppendWithBlank(body_, column); break;
      default: break;  // no box had the focus yet
    }
  });
}

// --- Execute VBScript ------------------------------------------------------

CActionExecScript::CActionExecScript(CActionPropSheet& sheet)
    : CActionPage(sheet, IDD_ACTION_EXECSCRIPT, "Execute VBScript") {}

void CActionExecScript::CreateControls() {
  auto* layout = new QVBoxLayout(this);
  script_ = MakeText(this, IDC_SCRIPT_TEXT, 10240);
  // Long script lines stay on one visual line and scroll sideways, so the line breaks seen are
  // those of the script.
  script_->setLineWrapMode(QPlainTextEdit::NoWrap);
  layout->addWidget(script_, 1);
  auto* row = new QHBoxLayout;
  auto* check = MakeButton(this, IDC_SCRIPT_CHECK, "&Check Syntax", [] {});
  check->hide();  // the script is tested when the sheet is saved
  row->addWidget(check);
  row->addStretch(1);
  row->addWidget(MakeButton(this, IDC_SCRIPT_ADD_COLUMN, "&Add Column...", [this] {
    WithContextTable([this](CTQTable& table) {
      std::string column = PickColumn(this, table);
      if (!column.empty()) AppendWithBlank(script_, column);
    });
  }));
  layout->addLayout(row);
}

bool CActionExecScript::OnInitDialog() {
  if (!ActionSheet().IsNew()) script_->setPlainText(Q(Record().ActionScript));
  return true;
}

// Stores the script as it stands, even when empty. The test for an empty script is a separate step
// in CheckScript.
void CActionExecScript::OnOK() { Record().ActionScript = Text(script_); }

bool CActionExecScript::CheckScript() {
  if (script_->toPlainText().isEmpty()) return Refuse(this, IDS_ACT_NO_SCRIPT, script_), false;
  return true;
}

// --- Execute SQL (never added to the sheet) --------------------------------

CActionExecSQL::CActionExecSQL(CActionPropSheet& sheet) : CActionPage(sheet, IDD_ACTION_EXECSQL, "Execute SQL") {}

void CActionExecSQL::CreateControls() {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("SQL Statement to Execute:", this));
  sql_ = MakeText(this, IDC_SQL_TEXT, 10240);
  layout->addWidget(sql_, 1);
}

bool CActionExecSQL::OnInitDialog() {
  if (!ActionSheet().IsNew()) sql_->setPlainText(Q(Record().ActionSQL));
  return true;
}

// Writes the box back into the record, and for a new action the box starts empty. OnInitDialog
// must have loaded an existing statement first, or this would replace it with an empty text.
void CActionExecSQL::OnOK() { Record().ActionSQL = Text(sql_); }

bool CActionExecSQL::CheckSQL() {
  if (sql_->toPlainText().isEmpty()) return Refuse(this, IDS_ACT_NO_SQL, sql_), false;
  return true;
}

// --- Stored Procedure ------------------------------------------------------

CActionStoredProc::CActionStoredProc(CActionPropSheet& sheet)
    : CActionPage(sheet, IDD_ACTION_STOREDPROC, "Stored Procedure") {}

void CActionStoredProc::CreateControls() {
  auto* grid = new QGridLayout(this);
  link_ = MakeList(this, IDC_PROC_LINK);
  // The box must be editable before lineEdit() is called below, since a combo box that isn't
  // editable returns null there. Being editable also allows a connection name that isn't in the
  // list.
  link_->setEditable(true);
  // Pressing Enter on a typed name must not add it to the list, which holds the links of the
  // catalog.
  link_->setInsertPolicy(QComboBox::NoInsert);
  link_->lineEdit()->setMaxLength(254);
  procName_ = MakeEdit(this, IDC_PROC_NAME, 254);
  args_ = new QListWidget(this);
  tqui::SetControlId(args_, IDC_PROC_ARGS);
  grid->addWidget(new QLabel("Connection for Stored Procedure:", this), 0, 0, 1, 2);
  grid->addWidget(link_, 1, 0, 1, 2);
  grid->addWidget(new QLabel("Stored Procedure Name:", this), 2, 0, 1, 2);
  grid->addWidget(procName_, 3, 0, 1, 2);
  grid->addWidget(new QLabel("Call with Values/Columns:", this), 4, 0, 1, 2);
  grid->addWidget(args_, 5, 0);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(MakeButton(this, IDC_PROC_ADD_COLUMN, "Add Column...", [this] { OnAddColumn(); }));
  buttons->addWidget(MakeButton(this, IDC_PROC_ADD_VALUE, "Add Value...", [this] { OnAddValue(); }));
  remove_ = MakeButton(this, IDC_PROC_REMOVE, "&Remove", [this] { OnRemove(); });
  up_ = MakeButton(this, IDC_PROC_UP, "Move &Up", [this] { OnMove(-1); });
  down_ = MakeButton(this, IDC_PROC_DOWN, "Move &Down", [this] { OnMove(1); });
  buttons->addWidget(remove_);
  buttons->addWidget(up_);
  buttons->addWidget(down_);
  buttons->addStretch(1);
  grid->addLayout(buttons, 5, 1);
  grid->setColumnStretch(0, 1);
  grid->setRowStretch(5, 1);
}

bool CActionStoredProc::OnInitDialog() {
  std::vector<std::string> links;
  if (CTQSysCats* cats = SysCats(); cats && cats->m_links) {
    POSITION pos = cats->m_links->GetStartObjectPosition();
    CTQObject* obj = nullptr;
    while (pos && cats->m_links->GetNextObject(pos, obj) == 0)
      if (auto* link = dynamic_cast<CTQSysLink*>(obj)) links.push_back(link->LinkName);
  }
  std::sort(links.begin(), links.end());
  for (const std::string& l : links) link_->addItem(Q(l));
  link_->setCurrentIndex(-1);
  if (!ActionSheet().IsNew()) {
    // The stored name is set as text rather than selected, so a link that no longer appears in the
    // catalog is still shown and is written back unchanged by OnOK.
    link_->setEditText(Q(Record().StorProcLink));
    procName_->setText(Q(Record().StorProcName));
    for (const std::string& item : SplitArguments(Record().StorProcInCols)) args_->addItem(Q(item));
  }
  EnableEditing(true);
  return true;
}

void CActionStoredProc::OnOK() {
  Record().StorProcLink = Text(link_);
  Record().StorProcName = Text(procName_);
  // The list order is the argument order, so moves made with OnMove are stored here. The joined
  // form is the one OnInitDialog splits again.
  Record().StorProcInCols = JoinArguments(Arguments());
}

// The connection and the procedure name are required. An empty argument list passes, as a
// procedure may take none.
bool CActionStoredProc::CheckStoredProc() {
  if (link_->currentText().isEmpty()) return Refuse(this, IDS_ACT_NO_PROC_LINK, link_), false;
  if (procName_->text().isEmpty()) return Refuse(this, IDS_ACT_NO_PROC_NAME, procName_), false;
  return true;
}

std::vector<std::string> CActionStoredProc::Arguments() const {
  std::vector<std::string> items;
  for (int i = 0; i < args_->count(); ++i) items.push_back(args_->item(i)->text().toStdString());
  return items;
}

void CActionStoredProc::AddArgument(const std::string& text) {
  // An empty text covers both a column pick that gave no name and a value dialog confirmed with
  // nothing typed, so the two callers need no test of their own.
  if (text.empty()) return;
  QString wanted = Q(text);
  for (int i = 0; i < args_->count(); ++i)
    if (args_->item(i)->text().startsWith(wanted, Qt::CaseInsensitive)) return;
  args_->addItem(wanted);
  // The new item becomes the current one, so Remove and the Move buttons act on it at once.
  args_->setCurrentRow(args_->count() - 1);
  EnableEditing(true);
}

void CActionStoredProc::EnableEditing(bool on) {
  remove_->setEnabled(on);
  up_->setEnabled(on);
  down_->setEnabled(on);
}

void CActionStoredProc::OnAddColumn() {
  WithContextTable([this](CTQTable& table) { AddArgument(PickColumn(this, table)); });
}

void CActionStoredProc::OnAddValue() {
  CStoredProcValueDlg dialog(this);
  // The value is read only after OK. A cancelled dialog adds nothing.
  if (dialog.DoModal() == tqui::IDOK) AddArgument(dialog.GetValue());
}

void CActionStoredProc::OnRemove() {
  int row = args_->currentRow();
  if (row < 0) return;
  // takeItem detaches the item from the list and hands over its ownership, so it has to be deleted
  // here.
  delete args_->takeItem(row);
  // Removing the last argument turns the three editing buttons off. AddArgument turns them on
  // again with the next item.
  EnableEditing(args_->count() > 0);
}

void CActionStoredProc::OnMove(int step) {
  int row = args_->currentRow();
  int other = row + step;
  // Covers a list without a current row and moves past either end. With 3 items, row 2 and step 1
  // give 3, and row 0 and step -1 give -1; both are refused.
  if (row < 0 || other < 0 || other >= args_->count()) return;
  QListWidgetItem* item = args_->takeItem(row);
  // The target index needs no adjustment after the removal, because the step is a single row.
  // Moving A down in A, B, C takes it out, leaving B, C, and inserting at 1 gives B, A, C. The
  // insertion also gives the item back to the list.
  args_->insertItem(other, item);
  args_->setCurrentRow(other);
}

CStoredProcValueDlg::CStoredProcValueDlg(QWidget* parent) : tqui::Dialog(IDD_STOREDPROC_VALUE, parent) {
  setWindowTitle("Value");
  auto* layout = new QVBoxLayout(this);
  edit_ = MakeEdit(this, IDC_VALUE_TEXT, 254);
  edit_->setMinimumWidth(240);
  layout->addWidget(edit_);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(AddButton(tqui::IDOK, "OK", true));
  row->addWidget(AddButton(tqui::IDCANCEL, "Cancel"));
  layout->addLayout(row);
}

void CStoredProcValueDlg::OnOK() {
  // The text is copied before the dialog ends, so the caller can fetch it once DoModal has
  // returned.
  value_ = Text(edit_);
  EndDialog(tqui::IDOK);
}

// --- File Attachment -------------------------------------------------------

CActionFileAttach::CActionFileAttach(CActionPropSheet& sheet)
    : CActionPage(sheet, IDD_ACTION_FILEATTACH, "File Attachment") {}

void CActionFileAttach::CreateControls() {
  auto* grid = new QGridLayout(this);
  path_ = MakeEdit(this, IDC_ATTACH_PATH, 254);
  name_ = MakeEdit(this, IDC_ATTACH_NAME, 254);
  auto* browse = MakeButton(this, IDC_ATTACH_BROWSE, "...", [this] { OnBrowse(); });
  browse->setFixedWidth(32);
  grid->addWidget(new QLabel("Full Path of File to Attach:", this), 0, 0, 1, 2);
  grid->addWidget(path_, 1, 0);
  grid->addWidget(browse, 1, 1);
  grid->addWidget(new QLabel("Attachment Name as it should appear in the message:", this), 2, 0, 1, 2);
  grid->addWidget(name_, 3, 0, 1, 2);
  grid->setColumnStretch(0, 1);
  grid->setRowStretch(4, 1);
}

bool CActionFileAttach::OnInitDialog() {
  if (!ActionSheet().IsNew()) {
    path_->setText(Q(Record().FileAttachPath));
    name_->setText(Q(Record().FileAttachName));
  }
  return true;
}

void CActionFileAttach::OnOK() {
  Record().FileAttachPath = Text(path_);
  Record().FileAttachName = Text(name_);
}

// Only the path is required. The attachment name may be left empty.
bool CActionFileAttach::CheckFileAttach() {
  if (path_->text().isEmpty()) return Refuse(this, IDS_ACT_NO_ATTACH_PATH, path_), false;
  return true;
}

void CActionFileAttach::OnBrowse() {
  tqui::FileDialogRequest request;
  request.open = true;
  auto chosen = tqui::Ui().ChooseFile(this, request);
  // Without a chosen file both boxes keep their contents.
  if (!chosen) return;
  // Both boxes hold script expressions: the texts become string literals.
  std::string path = *chosen;
  std::string file = QFileInfo(Q(path)).fileName().toStdString();
  // Text typed by hand is stored as entered, so it must already be an expression. Only a browsed
  // path is quoted here.
  if (!path.empty()) path_->setText(Q(ScriptStringLiteral(path)));
  // The name is taken from the last part of the path: "C:/docs/report.txt" yields "report.txt". It
  // replaces a name entered earlier, so a different display name has to be typed after browsing.
  if (!file.empty()) name_->setText(Q(ScriptStringLiteral(file)));
}

}  // namespace riz
