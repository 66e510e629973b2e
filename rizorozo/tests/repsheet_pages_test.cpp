// The check-and-store routines of the Schedule, Execution Control,
// Notifications and Conflicts pages on a sheet's working record (the
// catalog on SQLite behind the job lists), and the same pages on another
// job's sheet through the record hook.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>
#include <optional>

#include "catalog/tqsysincrcol.h"
#include "catalog/tqsysreplica.h"
#include "platform/mapi/mapi.h"
#include "platform/mapi/profiles.h"
#include "rizorozo/repsheet/repaddressbook.h"
#include "rizorozo/repsheet/repconflict.h"
#include "rizorozo/repsheet/repexeccontrol.h"
#include "rizorozo/repsheet/repnotifications.h"
#include "rizorozo/repsheet/repschedule.h"
#include "rizorozo/tests/repsheet_fixture.h"

namespace riztest {
namespace {

using namespace riz;

// The tests compare these texts whole, so line breaks and double spaces count too.
constexpr const char* kBadStart =
    "Start Execution time for Daily Schedule contains invalid value.\nFormat must be in either hh:mm AM or PM  or 24 "
    "hours format.";
// One text serves two refusals: an end that is not a time, such as 9:75, and an end that is not
// later than the start, such as 1:00 PM to 1:00 PM.
constexpr const char* kBadEnd =
    "End Execution time for Daily Schedule contains invalid value.\nFormat must be in either hh:mm AM or PM  or 24 "
    "hours format.\nEnd time also must be greater or later than the start time.";
constexpr const char* kBadRepeat = "Value for Repeat Interval must be between 1 to 32000";
constexpr const char* kBadExecuteAt = "Execute At entry contains invalid value";
constexpr const char* kNoDays = "You did not select any Days of Week for execution";
constexpr const char* kBadDay = "Value for Schedule Day of Month  must be between 1 and 31";

// A property sheet with the page shown, on a fresh working record.
struct PageOn {
  // The record is copied in and before() runs ahead of the page's activation, because the page
  // fills its controls from the sheet when it is shown. Changes made to the sheet later need an
  // explicit refresh of the page.
  explicit PageOn(tqui::PropertyPage* (*pick)(CRepPropSheet&), const CTQSysReplica& record = {},
                  const std::function<void(CRepPropSheet&)>& before = {})
      : sheet("Replication Property Sheet", false) {
    *sheet.m_pReplica = record;
    if (before) before(sheet);
    page = pick(sheet);
    sheet.SetActivePage(page);
  }
  template <class T>
  T* Get(int id) const {
    return page->Item<T>(id);
  }
  // This is the sheet's working copy, where SaveToReplica() leaves its results. The record passed
  // to the constructor stays unchanged.
  CTQSysReplica& r() { return *sheet.m_pReplica; }
  CRepPropSheet sheet;
  tqui::PropertyPage* page;
};

// The pages exist only once the sheet is built, so a test hands PageOn one of these functions
// instead of a page.
tqui::PropertyPage* Schedule(CRepPropSheet& s) { return s.m_pageSchedule; }
tqui::PropertyPage* Exec(CRepPropSheet& s) { return s.m_pageExecControl; }
tqui::PropertyPage* Notify(CRepPropSheet& s) { return s.m_pageNotifications; }
tqui::PropertyPage* Conflict(CRepPropSheet& s) { return s.m_pageConflict; }

TEST_F(RepSheetTest, ScheduleChecksAndStoresEachKindOfSchedule) {
  // A new job: Never, the details hidden, and the defaults stored.
  {
    PageOn p(Schedule);
    EXPECT_TRUE(p.Get<QRadioButton>(IDC_SCHED_NEVER)->isChecked());
    // isHidden() reports the control's own state, whereas isVisible() would also depend on the
    // window being shown.
    EXPECT_TRUE(p.Get<QComboBox>(IDC_SCHED_EXEC_TIME)->isHidden());
    // An untouched page of a new job already counts as modified, although nobody has typed
    // anything.
    EXPECT_TRUE(p.page->IsModified());
    ASSERT_TRUE(static_cast<CRepSchedule*>(p.page)->SaveToReplica());
    EXPECT_EQ(p.r().ScheduleType, 1);
    EXPECT_EQ(p.r().DayOfMonth, 1);
    EXPECT_EQ(p.r().DaysOfWeek, 0);
    EXPECT_EQ(p.r().ExecTime, "12:00 AM");
    EXPECT_EQ(p.r().ScheduleFlag, 0);
    EXPECT_EQ(p.r().StartExecTime, "");
    EXPECT_EQ(p.r().RepeatInterval, 0);
  }
  // An empty start, end, AM/PM or interval leaves the page's own value in place. execTime and day
  // are always written, so an empty execTime means an emptied box. The stored times are compared
  // for daily schedules only.
  struct Case {
    const char* what;
    int kind;  // the schedule radio button
    bool repeat;
    const char *start, *startAmPm, *end, *endAmPm, *interval, *execTime, *day;
    bool monday;
    const char* message;  // null: stored
    const char *storedStart, *storedEnd;
  } cases[] = {
      {"whole day", IDC_SCHED_DAILY, true, "12:00", "AM", "12:00", "AM", "60", "", "1", true, nullptr, "00:00", "24:00"},
      {"empty window", IDC_SCHED_DAILY, true, "1:00", "PM", "1:00", "PM", "60", "", "1", true, kBadEnd, nullptr, nullptr},
      {"late window", IDC_SCHED_DAILY, true, "11:30", "PM", "12:00", "AM", "60", "", "1", true, nullptr, "23:30", "24:00"},
      {"13 with AM", IDC_SCHED_DAILY, true, "13:00", "AM", "2:00", "PM", "60", "", "1", true, kBadStart, nullptr, nullptr},
      {"no minutes", IDC_SCHED_DAILY, true, "9", "AM", "2:00", "PM", "60", "", "1", true, kBadStart, nullptr, nullptr},
      {"bad end", IDC_SCHED_DAILY, true, "9:00", "AM", "9:75", "PM", "60", "", "1", true, kBadEnd, nullptr, nullptr},
      {"largest interval", IDC_SCHED_DAILY, true, "9:00", "AM", "5:00", "PM", "32000", "", "1", true, nullptr, "09:00", "17:00"},
      {"no interval", IDC_SCHED_DAILY, true, "9:00", "AM", "5:00", "PM", "0", "", "1", true, kBadRepeat, nullptr, nullptr},
      {"interval too big", IDC_SCHED_DAILY, true, "9:00", "AM", "5:00", "PM", "32001", "", "1", true, kBadRepeat, nullptr, nullptr},
      {"interval far too big", IDC_SCHED_DAILY, true, "9:00", "AM", "5:00", "PM", "99999", "", "1", true, kBadRepeat, nullptr, nullptr},
      {"daily without days", IDC_SCHED_DAILY, false, "", "", "", "", "60", "1:30 PM", "1", false, kNoDays, nullptr, nullptr},
      {"daily at a time", IDC_SCHED_DAILY, false, "12:00", "AM", "12:00", "AM", "60", "7:15 am", "1", true, nullptr, "00:00", "24:00"},
      {"weekly without a day", IDC_SCHED_WEEKLY, false, "", "", "", "", "", "1:30 PM", "1", false, kNoDays, nullptr, nullptr},
      {"weekly, empty time", IDC_SCHED_WEEKLY, false, "", "", "", "", "", "", "1", true, kBadExecuteAt, nullptr, nullptr},
      {"weekly, no such hour", IDC_SCHED_WEEKLY, false, "", "", "", "", "", "25:00", "1", true, kBadExecuteAt, nullptr, nullptr},
      {"weekly, not a time", IDC_SCHED_WEEKLY, false, "", "", "", "", "", "half past", "1", true, kBadExecuteAt, nullptr, nullptr},
      {"weekly, midnight ending the day", IDC_SCHED_WEEKLY, false, "", "", "", "", "", "24:00", "1", true, kBadExecuteAt, nullptr, nullptr},
      {"weekly", IDC_SCHED_WEEKLY, false, "", "", "", "", "", "1:30 PM", "1", true, nullptr, nullptr, nullptr},
      {"monthly on day 0", IDC_SCHED_MONTHLY, false, "", "", "", "", "", "1:30 PM", "0", false, kBadDay, nullptr, nullptr},
      {"never, day 0 typed before", IDC_SCHED_NEVER, false, "", "", "", "", "", "", "0", false, kBadDay, nullptr, nullptr},
      {"monthly on day 32", IDC_SCHED_MONTHLY, false, "", "", "", "", "", "1:30 PM", "32", false, kBadDay, nullptr, nullptr},
      {"monthly, not a time", IDC_SCHED_MONTHLY, false, "", "", "", "", "", "noon", "15", false, kBadExecuteAt, nullptr, nullptr},
      {"monthly", IDC_SCHED_MONTHLY, false, "", "", "", "", "", "10:00 PM", "31", false, nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own sheet, so no value or refusal carries over to the next one.
    PageOn p(Schedule);
    auto* page = static_cast<CRepSchedule*>(p.page);
    // The kind is clicked first because changing it can clear the day buttons; a Monday checked
    // earlier could be lost.
    p.Get<QRadioButton>(c.kind)->click();
    if (c.kind == IDC_SCHED_DAILY) {
      p.Get<QRadioButton>(c.repeat ? IDC_SCHED_REPEAT_EVERY : IDC_SCHED_EXECUTE_AT)->click();
      // The start box belongs to the repeating schedule and is hidden when the job runs once at a
      // fixed time.
      EXPECT_EQ(p.Get<QComboBox>(IDC_SCHED_START)->isHidden(), !c.repeat);
    }
    if (*c.start) p.Get<QComboBox>(IDC_SCHED_START)->setEditText(c.start);
    if (*c.startAmPm) p.Get<QComboBox>(IDC_SCHED_START_AMPM)->setCurrentText(c.startAmPm);
    if (*c.end) p.Get<QComboBox>(IDC_SCHED_END)->setEditText(c.end);
    if (*c.endAmPm) p.Get<QComboBox>(IDC_SCHED_END_AMPM)->setCurrentText(c.endAmPm);
    if (*c.interval) p.Get<QLineEdit>(IDC_SCHED_REPEAT)->setText(c.interval);
    p.Get<QComboBox>(IDC_SCHED_EXEC_TIME)->setEditText(c.execTime);
    p.Get<QLineEdit>(IDC_SCHED_DAY)->setText(c.day);
    if (c.monday) p.Get<QAbstractButton>(IDC_SCHED_MON)->setChecked(true);
    // Messages are cleared just before the store, so the list compared below holds only what this
    // check raised.
    ui().ClearCalls();
    bool stored = page->SaveToReplica();
    if (c.message) {
      EXPECT_FALSE(stored);
      // A refusal must give exactly one message: checking stops at the first bad entry. What the
      // record holds afterwards is not compared.
      EXPECT_EQ(ui().Messages(), std::vector<std::string>{c.message});
      continue;
    }
    ASSERT_TRUE(stored) << (ui().Messages().empty() ? "" : ui().Messages()[0]);
    // Stored kinds are 1 for Never, 2 for Daily, 3 for Weekly and 4 for Monthly.
    int type = c.kind == IDC_SCHED_DAILY ? 2 : c.kind == IDC_SCHED_WEEKLY ? 3 : c.kind == IDC_SCHED_MONTHLY ? 4 : 1;
    EXPECT_EQ(p.r().ScheduleType, type);
    // The execution time is kept as typed, so "7:15 am" stays "7:15 am". Only the start and end of
    // the window are turned into 24 hour form.
    EXPECT_EQ(p.r().ExecTime, c.execTime);
    if (c.kind == IDC_SCHED_DAILY) {
      EXPECT_EQ(p.r().ScheduleFlag, c.repeat ? 2 : 1);
      // 11:30 PM is stored as 23:30. 12:00 AM becomes 00:00 as a start but 24:00 as an end, which
      // is why a window from 12:00 AM to 12:00 AM passes as the whole day while 1:00 PM to 1:00 PM
      // is refused as empty.
      EXPECT_EQ(p.r().StartExecTime, c.storedStart);
      EXPECT_EQ(p.r().EndExecTime, c.storedEnd);
      EXPECT_EQ(p.r().RepeatInterval, std::atoi(c.interval));
      // Monday is the second bit, after Sunday's 1, so Monday alone gives 2.
      EXPECT_EQ(p.r().DaysOfWeek, 2);
    } else {
      EXPECT_EQ(p.r().ScheduleFlag, 0);  // left as it was
      EXPECT_EQ(p.r().StartExecTime, "");
    }
    // Only a monthly job has its day compared here, though the range check also applies to other
    // kinds: a 0 left in the box stops even a Never schedule.
    if (c.kind == IDC_SCHED_MONTHLY) {
      EXPECT_EQ(p.r().DayOfMonth, std::atoi(c.day));
    }
  }
}

TEST_F(RepSheetTest, ScheduleShowsTheStoredScheduleAndTheDayButtonsFollowTheKind) {
  CTQSysReplica stored;
  stored.ScheduleType = 2;
  stored.ScheduleFlag = 2;
  stored.StartExecTime = "13:15";
  stored.EndExecTime = "24:00";
  stored.RepeatInterval = 45;
  // The sum is 67; the bits start with Sunday as 1 and end with Saturday as 64.
  stored.DaysOfWeek = 1 | 2 | 64;  // Sunday, Monday, Saturday
  PageOn p(Schedule, stored);
  EXPECT_TRUE(p.Get<QRadioButton>(IDC_SCHED_REPEAT_EVERY)->isChecked());
  // 13:15 is split into a twelve hour time with a leading zero and the PM box.
  EXPECT_EQ(p.Get<QComboBox>(IDC_SCHED_START)->currentText(), "01:15");
  EXPECT_EQ(p.Get<QComboBox>(IDC_SCHED_START_AMPM)->currentText(), "PM");
  // The end of the day, 24:00, shows as 12:00 AM, and the store below must turn it back into 24:00
  // and not 00:00.
  EXPECT_EQ(p.Get<QComboBox>(IDC_SCHED_END)->currentText(), "12:00");
  EXPECT_EQ(p.Get<QComboBox>(IDC_SCHED_END_AMPM)->currentText(), "AM");
  EXPECT_EQ(p.Get<QLineEdit>(IDC_SCHED_REPEAT)->text(), "45");
  std::vector<bool> checked;
  // The button ids follow each other from Monday to Sunday, while the bits start with Sunday. So
  // 67 checks the first button (Monday), the sixth (Saturday) and the last (Sunday).
  for (int i = 0; i < 7; ++i) checked.push_back(p.Get<QAbstractButton>(IDC_SCHED_MON + i)->isChecked());
  EXPECT_EQ(checked, (std::vector<bool>{true, false, false, false, false, true, true}));
  // Storing without an edit must give back the same times, so showing and storing are each other's
  // inverse.
  ASSERT_TRUE(static_cast<CRepSchedule*>(p.page)->SaveToReplica());
  EXPECT_EQ(p.r().StartExecTime, "13:15");
  EXPECT_EQ(p.r().EndExecTime, "24:00");

  CTQSysReplica morning;
  morning.ScheduleType = 2;
  morning.ScheduleFlag = 2;
  // A morning hour keeps its digits and only gains AM.
  morning.StartExecTime = "09:30";
  PageOn q(Schedule, morning);
  EXPECT_EQ(q.Get<QComboBox>(IDC_SCHED_START)->currentText(), "09:30");
  EXPECT_EQ(q.Get<QComboBox>(IDC_SCHED_START_AMPM)->currentText(), "AM");

  // Weekly: one day at most; Daily: any days, all cleared first.
  q.Get<QRadioButton>(IDC_SCHED_WEEKLY)->click();
  auto* mon = q.Get<QAbstractButton>(IDC_SCHED_MON);
  auto* tue = q.Get<QAbstractButton>(IDC_SCHED_MON + 1);
  // In a weekly schedule the second click moves the choice from Monday to Tuesday; in a daily one,
  // below, the same two clicks leave both days checked.
  mon->click();
  tue->click();
  EXPECT_FALSE(mon->isChecked());
  EXPECT_TRUE(tue->isChecked());
  q.Get<QRadioButton>(IDC_SCHED_DAILY)->click();
  EXPECT_FALSE(tue->isChecked());
  mon->click();
  tue->click();
  EXPECT_TRUE(mon->isChecked() && tue->isChecked());
}

TEST_F(RepSheetTest, ExecutionControlChecksItsNumbersAndTheNextJob) {
  StoreJob("Nightly");
  // StoreJob() wrote through a session of its own, so the program's list is read again before a
  // page offers the jobs.
  app().Catalog()->ReadReplications();
  // Retries are read from the leading number: " 12abc" gives 12 and an empty box gives 0, but
  // "abc" has no number and is refused. Both limits include 0 and 32000. storedRetries is compared
  // only when the store succeeds.
  struct Case {
    const char *retries, *errors;
    const char* message;
    short storedRetries;
  } cases[] = {
      {"0", "10", nullptr, 0},
      {"", "10", nullptr, 0},
      {" 12abc", "10", nullptr, 12},
      {"-1", "10", "Value for Maximun Retries must be between 0 and 32000", 0},
      {"32001", "10", "Value for Maximun Retries must be between 0 and 32000", 0},
      {"abc", "10", "Value for Maximun Retries must be between 0 and 32000", 0},
      {"3", "32001", "Value for Maximun Error must be between 0 and 32000", 0},
      {"3", "32000", nullptr, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.retries) + "/" + c.errors);
    PageOn p(Exec);
    p.Get<QLineEdit>(IDC_EXEC_RETRIES)->setText(c.retries);
    p.Get<QLineEdit>(IDC_EXEC_MAX_ERRORS)->setText(c.errors);
    ui().ClearCalls();
    bool stored = static_cast<CRepExecControl*>(p.page)->SaveToReplica();
    if (c.message) {
      EXPECT_FALSE(stored);
      EXPECT_EQ(ui().Messages(), std::vector<std::string>{c.message});
    } else {
      EXPECT_TRUE(stored);
      EXPECT_EQ(p.r().MaxRetries, c.storedRetries);
    }
  }
  // Zeros show the defaults; the next job is found whatever its case; a
  // name no job has is not shown, so the next store clears it.
  CTQSysReplica stored;
  // The job was stored as "Nightly"; the page must find it from the capitals and show the
  // catalog's spelling.
  stored.NextJobName = "NIGHTLY";
  stored.NextJobFlags = 2;
  stored.TQServers = "engine-7";
  PageOn p(Exec, stored);
  // The record's counts were never set, and the page shows 5 and 50 in their place.
  EXPECT_EQ(p.Get<QLineEdit>(IDC_EXEC_RETRIES)->text(), "5");
  EXPECT_EQ(p.Get<QLineEdit>(IDC_EXEC_MAX_ERRORS)->text(), "50");
  EXPECT_EQ(p.Get<QComboBox>(IDC_EXEC_NEXT_JOB)->currentText(), "Nightly");
  EXPECT_TRUE(p.Get<QRadioButton>(IDC_EXEC_ON_ERROR)->isChecked());
  EXPECT_EQ(p.Get<QLineEdit>(IDC_EXEC_SERVER)->text(), "engine-7");
  // The store takes a typed name without looking it up, so "Nobody" reaches the record and keeps
  // its flag of 2.
  p.Get<QComboBox>(IDC_EXEC_NEXT_JOB)->setEditText("Nobody");
  ASSERT_TRUE(static_cast<CRepExecControl*>(p.page)->SaveToReplica());
  EXPECT_EQ(p.r().NextJobName, "Nobody");
  EXPECT_EQ(p.r().NextJobFlags, 2);
  // A second sheet starts from the first one's result. Its list has no "Nobody", so the box comes
  // up empty, and storing that empty box resets the flags and the type along with the name.
  PageOn again(Exec, p.r());
  EXPECT_EQ(again.Get<QComboBox>(IDC_EXEC_NEXT_JOB)->currentText(), "");
  ASSERT_TRUE(static_cast<CRepExecControl*>(again.page)->SaveToReplica());
  EXPECT_EQ(again.r().NextJobName, "");
  EXPECT_EQ(again.r().NextJobFlags, 0);
  EXPECT_EQ(again.r().NextJobType, 0);
}

// The result is the text of an expression: the picked names are joined with semicolons inside one
// pair of quotes, and a quote within a name is doubled. Text already there is kept and joined with
// & ";" &, and an empty pick leaves it unchanged.
TEST(RecipientsText, PickedNamesAreOneLiteralAndASecondListIsJoinedAsAnExpression) {
  struct Case {
    const char* current;
    std::vector<std::string> names;
    const char* expected;
  } cases[] = {
      {"", {"Ann Lee", "Bob Roe"}, "\"Ann Lee;Bob Roe\""},
      {"\"Ann Lee\"", {"Bob Roe", "Carl Poe"}, "\"Ann Lee\" & \";\" & \"Bob Roe;Carl Poe\""},
      {"", {"Dan \"the man\" Wu"}, "\"Dan \"\"the man\"\" Wu\""},
      {"\"Ann Lee\"", {}, "\"Ann Lee\""},
  };
  for (const Case& c : cases) EXPECT_EQ(AppendRecipients(c.current, c.names), c.expected) << c.current;
}

// A default mail profile whose address book the program's dialog shows.
void WriteDefaultProfile() {
  // UpdateProfiles() fills this on failure, and it is printed with the failed assertion.
  std::string error;
  ASSERT_TRUE(tqmapi::UpdateProfiles(
      [](std::vector<tqmapi::Profile>& all, std::string&) {
        tqmapi::Profile office;
        office.name = "Office";
        office.isDefault = true;
        office.addressBook = {{"Ann Lee", "ann@example.com"}, {"Bob Roe", "bob@example.com"},
                              {"Carl Poe", "carl@example.com"}};
        // The whole list is replaced, so Office is the only profile whatever an earlier step left
        // behind.
        all = {office};
        return true;
      },
      error))
      << error;
}

TEST_F(RepSheetTest, NotificationsNeedRecipientsAndTheAddressBookAppendsThem) {
  PageOn p(Notify);
  auto* page = static_cast<CRepNotifications*>(p.page);
  auto* recipients = p.Get<QLineEdit>(IDC_NOTIFY_RECIPIENTS);
  EXPECT_TRUE(page->SaveToReplica());  // nothing to mail, nobody needed
  p.Get<QCheckBox>(IDC_NOTIFY_ERROR)->setChecked(true);
  ui().ClearCalls();
  // Asking for mail on errors makes recipients compulsory; with no box checked, the same empty
  // field was accepted above.
  EXPECT_FALSE(page->SaveToReplica());
  EXPECT_EQ(ui().Messages(), std::vector<std::string>{"You did not specify any recipients for Mail Notification"});

  // No mail profile: the mail library's text.
  std::filesystem::remove(tqmapi::ProfilesPath());
  ui().ClearCalls();
  p.Get<QPushButton>(IDC_NOTIFY_ADDRESS_BOOK)->click();
  ASSERT_EQ(ui().Messages().size(), 1u);
  // Only a part of the text is compared, since the message may carry more than this sentence.
  EXPECT_NE(ui().Messages()[0].find("Failed to login to the MAPI Profile"), std::string::npos);

  WriteDefaultProfile();
  // The answers are queued and used in order, one for each click below. The first fills the empty
  // box, the second changes nothing, and the third is appended as a second quoted list.
  ui().AnswerAddresses(std::vector<std::string>{"Ann Lee", "Bob Roe"});
  ui().AnswerAddresses(std::nullopt);  // closed without a choice
  ui().AnswerAddresses(std::vector<std::string>{"Carl Poe"});
  for (int i = 0; i < 3; ++i) p.Get<QPushButton>(IDC_NOTIFY_ADDRESS_BOOK)->click();
  EXPECT_EQ(recipients->text().toStdString(), "\"Ann Lee;Bob Roe\" & \";\" & \"Carl Poe\"");
  ASSERT_TRUE(page->SaveToReplica());
  EXPECT_EQ(p.r().NotifyError, 1);
  EXPECT_EQ(p.r().NotifyComp, 0);
  EXPECT_EQ(p.r().MailRecp, "\"Ann Lee;Bob Roe\" & \";\" & \"Carl Poe\"");
}

TEST_F(RepSheetTest, ConflictControlsNeedTheJobsTimestampColumns) {
  CTQSysReplica stored;
  // The page matches this name against the job name in each timestamp column row, so the two
  // blocks below differ only in whose column the sheet holds.
  stored.ReplicaName = "Two way";
  stored.ReplConflMailPerDoc = 1;
  stored.ReplConflMailRecpPerDoc = "\"Ann Lee\"";
  stored.ReplConflictOverwrite = 1;
  {
    // A column of another job does not count: disabled, cleared, stored empty.
    PageOn p(Conflict, stored);
    AddIncrCol(p.sheet, "changed", TQ_INCRCOL_SOURCE, "Other job");
    // The row was added after the page was shown, so the controls have to be brought up to date by
    // hand.
    static_cast<CRepConflict*>(p.page)->UpdateControls();
    EXPECT_FALSE(p.Get<QCheckBox>(IDC_CONFL_OVERWRITE)->isEnabled());
    EXPECT_FALSE(p.Get<QLineEdit>(IDC_CONFL_PER_DOC_RECP)->isEnabled());
    ASSERT_TRUE(static_cast<CRepConflict*>(p.page)->SaveToReplica());
    // The mail settings were set in the record handed in; storing the disabled controls wipes
    // them.
    EXPECT_EQ(p.r().ReplConflMailPerDoc, 0);
    EXPECT_EQ(p.r().ReplConflMailRecpPerDoc, "");
    EXPECT_EQ(p.r().ReplConflMailAdmin, 0);
    EXPECT_EQ(p.r().ReplConflictOverwrite, 2);  // never 0
  }
  // Here the row is in the sheet before the page is shown, so the controls come up enabled without
  // a call to UpdateControls().
  PageOn p(Conflict, stored, [](CRepPropSheet& s) { AddIncrCol(s, "changed", TQ_INCRCOL_SOURCE, "Two way"); });
  EXPECT_TRUE(p.Get<QCheckBox>(IDC_CONFL_OVERWRITE)->isEnabled());
  EXPECT_TRUE(p.Get<QCheckBox>(IDC_CONFL_OVERWRITE)->isChecked());
  EXPECT_EQ(p.Get<QLineEdit>(IDC_CONFL_PER_DOC_RECP)->text(), "\"Ann Lee\"");
  // The administrator's mail has its own recipients, which are still empty; those for the document
  // do not count for it.
  p.Get<QCheckBox>(IDC_CONFL_ADMIN)->setChecked(true);
  ui().ClearCalls();
  EXPECT_FALSE(static_cast<CRepConflict*>(p.page)->SaveToReplica());
  EXPECT_EQ(ui().Messages(),
            std::vector<std::string>{"You did not specify any recipients for Mail Notification for replication conflict"});
  EXPECT_EQ(p.r().ReplConflMailPerDoc, 1);  // the steps before the refusal stay stored
  WriteDefaultProfile();
  ui().AnswerAddresses(std::vector<std::string>{"Bob Roe"});
  // This button fills only the administrator's field, after which the same store goes through.
  p.Get<QPushButton>(IDC_CONFL_ADMIN_BOOK)->click();
  ASSERT_TRUE(static_cast<CRepConflict*>(p.page)->SaveToReplica());
  EXPECT_EQ(p.r().ReplConflMailAdmin, 1);
  EXPECT_EQ(p.r().ReplConflMailRecpAdmin, "\"Bob Roe\"");
  // A checked overwrite box is stored as 1, an unchecked or disabled one as 2.
  EXPECT_EQ(p.r().ReplConflictOverwrite, 1);
}

TEST_F(RepSheetTest, BorrowedPagesEditTheRecordAnotherSheetHandsThem) {
  CTQSysReplica record;
  record.MaxRetries = 9;
  record.MailRecp = "\"Ann Lee\"";
  // The hook gives the pages this local record in place of a replication sheet's working record.
  // It is set before the pages are activated, since they load their controls from it.
  CRepPage::SetJobRecordHook([&](tqui::PropertySheet*) { return &record; });
  tqui::PropertySheet other("Import/Export Properties", nullptr);
  auto* exec = new CRepExecControl;
  auto* schedule = new CRepSchedule;
  auto* notify = new CRepNotifications;
  other.AddPage(exec);
  other.AddPage(schedule);
  other.AddPage(notify);
  ASSERT_TRUE(other.SetActivePage(exec));
  // The 9 comes from the hook's record, which shows that the page needs no CRepPropSheet around
  // it.
  EXPECT_EQ(exec->Item<QLineEdit>(IDC_EXEC_RETRIES)->text(), "9");
  // Back never asks for this sheet's Timestamp page.
  EXPECT_EQ(exec->OnWizardBack(), 0);
  ASSERT_TRUE(other.SetActivePage(schedule));
  schedule->Item<QRadioButton>(IDC_SCHED_MONTHLY)->click();
  schedule->Item<QLineEdit>(IDC_SCHED_DAY)->setText("15");
  ASSERT_TRUE(schedule->SaveToReplica());
  // The store writes straight into the local record, with no copy in between.
  EXPECT_EQ(record.ScheduleType, 4);
  EXPECT_EQ(record.DayOfMonth, 15);
  ASSERT_TRUE(other.SetActivePage(notify));
  EXPECT_EQ(notify->Item<QLineEdit>(IDC_NOTIFY_RECIPIENTS)->text(), "\"Ann Lee\"");
  // The hook is static and refers to a local variable, so it is cleared before the record goes out
  // of scope; later tests would otherwise be handed a dead record.
  CRepPage::SetJobRecordHook({});
}

}  // namespace
}  // namespace riztest
