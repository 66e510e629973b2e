// The Schedule page: the radio handlers that show the details of each kind
// of schedule, reading the stored schedule into the controls and the
// checks and stores of Apply and Next. The "Execute at" text is checked
// with the parser the engine's scheduler reads it with, so a job is never
// stored with a time no engine can run it at.
#include "rizorozo/repsheet/repschedule.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "catalog/tqsysreplica.h"
#include "platform/schedule/schedtime.h"
#include "platform/ui/dialog.h"
#include "platform/ui/uiservices.h"
#include "rizorozo/repsheet/repcontrols.h"
#include "rizorozo/repsheet/repids.h"
#include "rizorozo/repsheet/repsheet.h"

namespace riz {

namespace {

// Shows, checks and stores when a job runs. CreateControls builds one set of detail controls that
// the kinds of schedule share, and the handlers of the radio buttons hide and show them to suit
// the chosen kind. OnInitDialog runs the handler of the stored kind first and fills in the values
// afterwards, since a handler may clear the day buttons. SaveToReplica goes the other way: it
// stops at the first value it refuses, with a message and the focus on that control, and sets the
// schedule type last. ReadWindowTime and IsValidExecuteAt hold the time rules it applies.
constexpr const char* kNoDays = "You did not select any Days of Week for execution";
constexpr const char* kBadDay = "Value for Schedule Day of Month  must be between 1 and 31";
constexpr const char* kBadStart =
    "Start Execution time for Daily Schedule contains invalid value.\nFormat must be in either hh:mm AM or PM  or 24 "
    "hours format.";
constexpr const char* kBadEnd =
    "End Execution time for Daily Schedule contains invalid value.\nFormat must be in either hh:mm AM or PM  or 24 "
    "hours format.\nEnd time also must be greater or later than the start time.";
constexpr const char* kBadRepeat = "Value for Repeat Interval must be between 1 to 32000";
constexpr const char* kBadExecuteAt = "Execute At entry contains invalid value";

// Day buttons in the page's order (Mon .. Sun) and their bits.
constexpr const char* kDayNames[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
// The order must match kDayNames and days_, as the three are indexed together. Sunday has the
// lowest bit although its button comes last: Monday and Wednesday give 2 + 8 = 10, Sunday alone
// gives 1.
constexpr short kDayBits[7] = {2, 4, 8, 16, 32, 64, 1};

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Strips spaces, not tabs. A text of nothing but spaces becomes empty.
std::string TrimLeft(const std::string& s) {
  size_t i = s.find_first_not_of(' ');
  return i == std::string::npos ? std::string() : s.substr(i);
}

bool EqualsNoCase(const std::string& a, const char* b) { return Upper(a) == Upper(b); }

// NoInsert keeps what the user types in an editable box out of its list; callers read the typed
// text through currentText.
QComboBox* TimeBox(QWidget* parent, int id, bool editable) {
  auto* box = new QComboBox(parent);
  box->setEditable(editable);
  if (editable) box->setInsertPolicy(QComboBox::NoInsert);
  tqui::SetControlId(box, id);
  return box;
}

}  // namespace

// Works in minutes of the day, so a start and an end can be compared as plain numbers. "1:15" with
// PM gives 13 * 60 + 15 = 795, and "12:00" with PM gives 720. Text after the minutes is ignored,
// because sscanf stops there.
int ReadWindowTime(const std::string& rawText, const std::string& amPm, bool end) {
  std::string text = TrimLeft(Upper(rawText));
  // 100 lies outside the ranges tested below, so a part that sscanf cannot read is refused by the
  // same tests as a wrong one. "9" without minutes leaves minute at 100 and returns -1.
  int hour = 100, minute = 100;
  int read = std::sscanf(text.c_str(), "%d:%d", &hour, &minute);
  if (read < 1) hour = 100;
  if (read < 2) minute = 100;
  if (minute < 0 || minute > 59) return -1;
  if (EqualsNoCase(amPm, "AM")) {
    if (hour < 0 || hour > 12) return -1;
    // 12 AM is midnight. As a start it is minute 0; as an end, exactly 12:00 means the close of
    // the day, 24 * 60 = 1440. An end of 12:30 AM is still minute 30.
    if (hour == 12) hour = end && minute == 0 ? 24 : 0;
  } else if (EqualsNoCase(amPm, "PM")) {
    if (hour < 0 || hour > 12) return -1;
    // 12 PM stays 12, which is noon; 1 to 11 move to 13 to 23.
    if (hour < 12) hour += 12;
  } else {
    // With neither AM nor PM the hour is read on the 24-hour clock, where 24 is refused even for
    // an end.
    if (hour < 0 || hour > 23) return -1;
  }
  return hour * 60 + minute;
}

// Text the parser cannot read is refused, and so is a parsed time that does not fall before the
// end of the day.
bool IsValidExecuteAt(const std::string& text) {
  auto t = tqsched::ParseScheduleTime(text);
  return t && t->secondOfDay < tqsched::kSecondsPerDay;
}

CRepSchedule::CRepSchedule() : CRepPage(IDD_REP_SCHEDULE, "Schedule", "Schedule") { SetHelpTopic(65684); }

void CRepSchedule::CreateControls() {
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(12, kTitleHeight, 12, 12);
  auto* kind = new QGroupBox("Schedule", this);
  auto* kl = new QVBoxLayout(kind);
  never_ = new QRadioButton("Never", kind);
  daily_ = new QRadioButton("Daily", kind);
  weekly_ = new QRadioButton("Weekly", kind);
  monthly_ = new QRadioButton("Monthly", kind);
  // The ids are handed out by counting up, so those of the four kinds must be consecutive, in the
  // order of the list below.
  int id = IDC_SCHED_NEVER;
  for (QRadioButton* b : {never_, daily_, weekly_, monthly_}) {
    tqui::SetControlId(b, id++);
    kl->addWidget(b);
  }
  kl->addStretch(1);
  outer->addWidget(kind, 0, Qt::AlignTop);

  auto* right = new QVBoxLayout;
  auto* details = new QGroupBox("Details", this);
  auto* dl = new QGridLayout(details);
  executeAt_ = new QRadioButton("Execute at", details);
  tqui::SetControlId(executeAt_, IDC_SCHED_EXECUTE_AT);
  execTime_ = TimeBox(details, IDC_SCHED_EXEC_TIME, true);
  // Fills 48 half hours. Half 0 is "12:00 AM", and half 27 has hour 13 % 12 = 1 and so reads "1:30
  // PM".
  for (int half = 0; half < 48; ++half) {
    int h = (half / 2) % 12;
    execTime_->addItem(QString("%1:%2 %3").arg(h == 0 ? 12 : h).arg(half % 2 ? "30" : "00").arg(half < 24 ? "AM" : "PM"));
  }
  on_ = new QLabel("on", details);
  tqui::SetControlId(on_, IDC_SCHED_ON);
  day_ = new QLineEdit(details);
  tqui::SetControlId(day_, IDC_SCHED_DAY);
  day_->setFixedWidth(36);
  // The up-down control beside the day edit.
  daySpin_ = new QWidget(details);
  tqui::SetControlId(daySpin_, IDC_SCHED_DAY_SPIN);
  auto* spin = new QVBoxLayout(daySpin_);
  spin->setContentsMargins(0, 0, 0, 0);
  spin->setSpacing(0);
  for (int delta : {1, -1}) {
    auto* arrow = new QToolButton(daySpin_);
    arrow->setArrowType(delta > 0 ? Qt::UpArrow : Qt::DownArrow);
    arrow->setFixedSize(16, 11);
    connect(arrow, &QToolButton::clicked, this, [this, delta] { StepDay(delta); });
    spin->addWidget(arrow);
  }
  dayOfMonth_ = new QLabel("day of the month", details);
  tqui::SetControlId(dayOfMonth_, IDC_SCHED_DAY_OF_MONTH);
  repeatEvery_ = new QRadioButton("Repeat Every", details);
  tqui::SetControlId(repeatEvery_, IDC_SCHED_REPEAT_EVERY);
  // The two detail buttons are checked and unchecked by the handlers.
  executeAt_->setAutoExclusive(false);
  // Qt does not let code uncheck the checked button of an auto-exclusive set, which OnExecuteAt
  // and OnRepeatEvery have to do. With the feature off, those two handlers keep the pair exclusive
  // themselves.
  repeatEvery_->setAutoExclusive(false);
  repeat_ = new QLineEdit(details);
  tqui::SetControlId(repeat_, IDC_SCHED_REPEAT);
  repeat_->setFixedWidth(56);
  mins_ = new QLabel("mins.", details);
  tqui::SetControlId(mins_, IDC_SCHED_MINS);
  between_ = new QLabel("Between", details);
  tqui::SetControlId(between_, IDC_SCHED_BETWEEN);
  and_ = new QLabel("and", details);
  tqui::SetControlId(and_, IDC_SCHED_AND);
  start_ = TimeBox(details, IDC_SCHED_START, true);
  end_ = TimeBox(details, IDC_SCHED_END, true);
  startAmPm_ = TimeBox(details, IDC_SCHED_START_AMPM, false);
  endAmPm_ = TimeBox(details, IDC_SCHED_END_AMPM, false);
  for (QComboBox* box : {start_, end_})
    for (int half = 0; half < 24; ++half)
      box->addItem(QString("%1:%2").arg(half / 2 == 0 ? 12 : half / 2).arg(half % 2 ? "30" : "00"));
  // The lists above cover twelve hours, 12:00 to 11:30, and these boxes pick the half of the day.
  // They are not editable, so their text is one of the two items.
  for (QComboBox* box : {startAmPm_, endAmPm_}) box->addItems({"AM", "PM"});

  auto* atRow = new QHBoxLayout;
  atRow->addWidget(executeAt_);
  atRow->addWidget(execTime_);
  atRow->addWidget(on_);
  atRow->addWidget(day_);
  atRow->addWidget(daySpin_);
  atRow->addWidget(dayOfMonth_);
  atRow->addStretch(1);
  dl->addLayout(atRow, 0, 0, 1, 6);
  auto* repeatRow = new QHBoxLayout;
  repeatRow->addWidget(repeatEvery_);
  repeatRow->addWidget(repeat_);
  repeatRow->addWidget(mins_);
  repeatRow->addStretch(1);
  dl->addLayout(repeatRow, 1, 0, 1, 6);
  auto* window = new QHBoxLayout;
  window->addSpacing(20);
  window->addWidget(between_);
  window->addWidget(start_);
  window->addWidget(startAmPm_);
  window->addWidget(and_);
  window->addWidget(end_);
  window->addWidget(endAmPm_);
  window->addStretch(1);
  dl->addLayout(window, 2, 0, 1, 6);
  details->setMinimumHeight(118);
  right->addWidget(details);

  daysGroup_ = new QGroupBox(" Days of Week ", this);
  tqui::SetControlId(daysGroup_, IDC_SCHED_DAYS_GROUP);
  auto* days = new QHBoxLayout(daysGroup_);
  dayGroup_ = new QButtonGroup(this);
  for (int i = 0; i < 7; ++i) {
    auto* b = new QCheckBox(kDayNames[i], daysGroup_);
    // The day ids must be consecutive from Monday, in the order of kDayNames.
    tqui::SetControlId(b, IDC_SCHED_MON + i);
    days_[static_cast<size_t>(i)] = b;
    dayGroup_->addButton(b);
    days->addWidget(b);
  }
  dayGroup_->setExclusive(false);
  right->addWidget(daysGroup_);
  right->addStretch(1);
  outer->addLayout(right, 1);

  connect(never_, &QRadioButton::clicked, this, [this] { OnNever(); });
  connect(daily_, &QRadioButton::clicked, this, [this] { OnDaily(); });
  connect(weekly_, &QRadioButton::clicked, this, [this] { OnWeekly(); });
  connect(monthly_, &QRadioButton::clicked, this, [this] { OnMonthly(); });
  connect(executeAt_, &QRadioButton::clicked, this, [this] {
    // Without auto-exclusion a click on a checked radio button unchecks it. Checking it again
    // keeps a second click from leaving neither detail chosen.
    executeAt_->setChecked(true);
    OnExecuteAt();
  });
  connect(repeatEvery_, &QRadioButton::clicked, this, [this] {
    repeatEvery_->setChecked(true);
    OnRepeatEvery();
  });
}

// Empty or unreadable text counts as 0, so either arrow then leads to 1. The steps stop at 1 and
// 31 and do not wrap round.
void CRepSchedule::StepDay(int delta) {
  int day = std::atoi(day_->text().toStdString().c_str()) + delta;
  if (day < 1) day = 1;
  if (day > 31) day = 31;
  day_->setText(QString::number(day));
}

// Sets defaults first, and stored values replace them only where the record has some. The defaults
// also have to pass SaveToReplica, which checks hidden fields too: 12:00 AM to 12:00 AM reads as 0
// to 1440, the whole day.
bool CRepSchedule::OnInitDialog() {
  for (QComboBox* box : {execTime_, start_, end_, startAmPm_, endAmPm_}) box->setCurrentIndex(0);
  repeat_->setText("60");
  day_->setText("1");
  CTQSysReplica* r = JobRecord();
  if (!r) {
    never_->setChecked(true);
    OnNever();
    return true;
  }
  // The kinds are stored as 2 daily, 3 weekly and 4 monthly; other values are shown as never.
  // SaveToReplica writes the same numbers. The handlers are called directly because setChecked
  // does not emit clicked.
  switch (r->ScheduleType) {
    case 2:
      daily_->setChecked(true);
      OnDaily();
      // OnDaily has just chosen "Execute at", so the repeat choice must be made after it.
      if (r->ScheduleFlag == 2) {
        repeatEvery_->setChecked(true);
        OnRepeatEvery();
      } else {
        executeAt_->setChecked(true);
        OnExecuteAt();
      }
      break;
    case 4: monthly_->setChecked(true); OnMonthly(); break;
    case 3: weekly_->setChecked(true); OnWeekly(); break;
    default: never_->setChecked(true); OnNever(); break;
  }
  // 0 stands for no stored day and leaves the default 1 in the box.
  if (r->DayOfMonth != 0) day_->setText(QString::number(r->DayOfMonth));
  // The reverse of ReadWindowTime: turns a stored 24-hour text into the twelve-hour text and its
  // AM/PM box. "13:30" becomes "01:30" with PM, "00:15" becomes "12:15" with AM. An empty text
  // keeps the default.
  auto showTime = [](const std::string& stored, QComboBox* box, QComboBox* amPm, bool end) {
    if (stored.empty()) return;
    int hour = 0, minute = 0;
    std::sscanf(stored.c_str(), "%d:%d", &hour, &minute);
    amPm->setCurrentIndex(0);
    // An end stored as "24:00" is the close of the day and is shown as 12:00 AM, the entry it was
    // read from.
    if (hour == 0 || (end && hour == 24)) {
      hour = 12;
    } else if (hour >= 12 && hour <= (end ? 23 : 99)) {
      amPm->setCurrentIndex(1);
      if (hour > 12) hour -= 12;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", hour, minute);
    box->setEditText(text);
  };
  showTime(r->StartExecTime, start_, startAmPm_, false);
  showTime(r->EndExecTime, end_, endAmPm_, true);
  if (r->RepeatInterval != 0) repeat_->setText(QString::number(r->RepeatInterval));
  if (!r->ExecTime.empty()) execTime_->setEditText(QString::fromStdString(r->ExecTime));
  // Has to follow the handlers above, since ShowDays unchecks the seven buttons.
  for (int i = 0; i < 7; ++i)
    if (r->DaysOfWeek & kDayBits[i]) days_[static_cast<size_t>(i)]->setChecked(true);
  // Five characters hold the largest interval, 32000, and two the largest day, 31.
  repeat_->setMaxLength(5);
  day_->setMaxLength(2);
  // Apply is usable as soon as the page was shown.
  SetModified(true);
  return true;
}

// The common start of the handlers for a kind: each hides everything here and then shows what it
// needs, so nothing of the former kind is left over. Values stay in the hidden controls.
void CRepSchedule::HideAllDetails() {
  for (QWidget* w : std::initializer_list<QWidget*>{on_, mins_, dayOfMonth_, between_, and_, executeAt_, repeatEvery_,
                                                    execTime_, start_, end_, startAmPm_, endAmPm_, day_, daySpin_,
                                                    repeat_, daysGroup_})
    w->hide();
  for (QAbstractButton* b : days_) b->hide();
}

// Exclusive lets the user pick a single day, as weekly does; daily allows several. Days picked
// earlier are lost whenever the kind is chosen again.
void CRepSchedule::ShowDays(bool exclusive) {
  // Unchecked first: an exclusive group would keep one checked.
  dayGroup_->setExclusive(false);
  for (QAbstractButton* b : days_) {
    b->setChecked(false);
    b->show();
  }
  dayGroup_->setExclusive(exclusive);
  daysGroup_->show();
}

void CRepSchedule::OnNever() { HideAllDetails(); }

// Shows both detail choices, then lets OnExecuteAt hide the repeat fields again. Daily therefore
// starts at "Execute at" until "Repeat Every" is clicked.
void CRepSchedule::OnDaily() {
  HideAllDetails();
  for (QWidget* w : std::initializer_list<QWidget*>{mins_, between_, and_, executeAt_, execTime_, repeatEvery_, start_,
                                                    end_, repeat_})
    w->show();
  executeAt_->setChecked(true);
  ShowDays(false);
  OnExecuteAt();
}

void CRepSchedule::OnWeekly() {
  HideAllDetails();
  executeAt_->show();
  execTime_->show();
  executeAt_->setChecked(true);
  repeatEvery_->setChecked(false);
  ShowDays(true);
}

// The day buttons stay hidden here and keep their state, as SaveToReplica requires a day of the
// week for daily and weekly only.
void CRepSchedule::OnMonthly() {
  HideAllDetails();
  for (QWidget* w : std::initializer_list<QWidget*>{on_, dayOfMonth_, executeAt_, execTime_, day_, daySpin_}) w->show();
  executeAt_->setChecked(true);
}

// The counterpart of OnRepeatEvery over the same eight widgets: a field added to the window row
// belongs in both lists and in HideAllDetails.
void CRepSchedule::OnExecuteAt() {
  execTime_->show();
  repeatEvery_->setChecked(false);
  for (QWidget* w : std::initializer_list<QWidget*>{start_, end_, between_, and_, repeat_, startAmPm_, endAmPm_, mins_})
    w->hide();
}

void CRepSchedule::OnRepeatEvery() {
  for (QWidget* w : std::initializer_list<QWidget*>{start_, end_, between_, and_, repeat_, startAmPm_, endAmPm_, mins_})
    w->show();
  executeAt_->setChecked(false);
  execTime_->hide();
}

// Returns true without touching the record when there is no record or the page was not yet shown.
// Several fields are stored before their check, but ScheduleType is set after the last one, so a
// refusal leaves the job's former kind in place.
bool CRepSchedule::SaveToReplica() {
  CTQSysReplica* r = JobRecord();
  if (!r || !HasWindow()) return true;
  auto refuse = [this](const char* text, QWidget* focus) {
    tqui::ShowMessage(text, tqui::MB_OK, this);
    focus->setFocus();
    return false;
  };
  bool anyDay = false;
  for (QAbstractButton* b : days_) anyDay = anyDay || b->isChecked();
  if ((daily_->isChecked() || weekly_->isChecked()) && !anyDay) return refuse(kNoDays, days_[0]);
  short bits = 0;
  for (int i = 0; i < 7; ++i)
    if (days_[static_cast<size_t>(i)]->isChecked()) bits = static_cast<short>(bits | kDayBits[i]);
  r->DaysOfWeek = bits;
  // Checked for each kind of schedule, though only monthly shows the box; its default of 1 lets
  // the others pass. Empty text reads as 0 and is refused.
  int day = std::atoi(day_->text().toStdString().c_str());
  r->DayOfMonth = static_cast<short>(day);
  if (day <= 0 || day > 31) return refuse(kBadDay, day_);
  if (daily_->isChecked()) {
    // The window and the interval are checked for a daily job even when "Execute at" is chosen and
    // hides them.
    int start = ReadWindowTime(start_->currentText().toStdString(), startAmPm_->currentText().toStdString(), false);
    if (start < 0) return refuse(kBadStart, start_);
    int end = ReadWindowTime(end_->currentText().toStdString(), endAmPm_->currentText().toStdString(), true);
    // The end must come later on the same day, so a window cannot cross midnight: 10:00 PM to 2:00
    // AM is 1320 to 120 and is refused.
    if (end < 0 || end <= start) return refuse(kBadEnd, end_);
    char text[16];
    // The record holds 24-hour text with two digits each. An end of 1440 minutes becomes "24:00",
    // which showTime in OnInitDialog understands.
    std::snprintf(text, sizeof text, "%02d:%02d", start / 60, start % 60);
    r->StartExecTime = text;
    std::snprintf(text, sizeof text, "%02d:%02d", end / 60, end % 60);
    r->EndExecTime = text;
    int repeat = std::atoi(repeat_->text().toStdString().c_str());
    // The field is a short, so a number beyond its range is stored as 0 instead of wrapping to
    // some other interval. The narrower limit of 1 to 32000 is applied on the next line.
    r->RepeatInterval = static_cast<short>(repeat < -32768 || repeat > 32767 ? 0 : repeat);
    if (repeat < 1 || repeat > 32000) return refuse(kBadRepeat, repeat_);
    r->ScheduleFlag = repeatEvery_->isChecked() ? 2 : 1;
  }
  std::string execTime = execTime_->currentText().toStdString();
  r->ExecTime = execTime;
  // Every schedule that runs at a time of day needs one the scheduler reads.
  bool atTime = weekly_->isChecked() || monthly_->isChecked() || (daily_->isChecked() && r->ScheduleFlag == 1);
  // A daily job that repeats in a window does not use this text, so it is stored but not checked.
  // The test reads ScheduleFlag and must stay after the daily block that sets it.
  if (atTime && !IsValidExecuteAt(execTime)) return refuse(kBadExecuteAt, execTime_);
  r->ScheduleType = never_->isChecked() ? 1 : daily_->isChecked() ? 2 : monthly_->isChecked() ? 4 : weekly_->isChecked() ? 3 : 0;
  return true;
}

bool CRepSchedule::OnApply() { return SaveToReplica() && CRepPage::OnApply(); }

bool CRepSchedule::OnSetActive() {
  if (!CRepPage::OnSetActive()) return false;
  SetWizardButtons(tqui::PSWIZB_BACK | tqui::PSWIZB_NEXT);
  return true;
}

// Returns -1, in place of a next page, when a value was refused; otherwise the base class picks
// the page.
int CRepSchedule::OnWizardNext() {
  if (!SaveToReplica()) return -1;
  return CRepPage::OnWizardNext();
}

}  // namespace riz
