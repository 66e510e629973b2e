// The Schedule page: when the job runs (never, daily at a time or
// repeatedly within a window, weekly, monthly). The import/export sheet
// borrows it; it reaches its job record through JobRecord().
#pragma once
#include <array>

#include "rizorozo/repsheet/reppage.h"

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QToolButton;
class QWidget;

namespace riz {

class CRepSchedule : public CRepPage {
  Q_OBJECT
 public:
  CRepSchedule();

  void CreateControls() override;
  bool OnInitDialog() override;
  bool OnApply() override;
  bool OnSetActive() override;
  int OnWizardNext() override;
  // Checks the controls and stores them; false after a message.
  bool SaveToReplica();

  void OnNever();
  void OnDaily();
  void OnWeekly();
  void OnMonthly();
  void OnExecuteAt();
  void OnRepeatEvery();

 private:
  void HideAllDetails();
  void ShowDays(bool exclusive);
  void StepDay(int delta);

  QRadioButton *never_ = nullptr, *daily_ = nullptr, *weekly_ = nullptr, *monthly_ = nullptr;
  QRadioButton *executeAt_ = nullptr, *repeatEvery_ = nullptr;
  QComboBox *execTime_ = nullptr, *start_ = nullptr, *end_ = nullptr, *startAmPm_ = nullptr, *endAmPm_ = nullptr;
  QLabel *on_ = nullptr, *mins_ = nullptr, *dayOfMonth_ = nullptr, *between_ = nullptr, *and_ = nullptr;
  QLineEdit *day_ = nullptr, *repeat_ = nullptr;
  QWidget* daySpin_ = nullptr;
  QGroupBox* daysGroup_ = nullptr;
  // Mon, Tue, Wed, Thu, Fri, Sat, Sun.
  std::array<QAbstractButton*, 7> days_{};
  QButtonGroup* dayGroup_ = nullptr;
};

// The time checks of a daily window, for tests: a start or end text with its
// AM/PM text read into minutes of the day (an end's 12:00 AM is 1440); -1
// when the text is refused.
int ReadWindowTime(const std::string& text, const std::string& amPm, bool end);
// Whether the scheduler can run a job at this "Execute at" text.
bool IsValidExecuteAt(const std::string& text);

}  // namespace riz
