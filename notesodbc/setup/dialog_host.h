// What a dialog of the setup library needs from the process: a widget
// application (made for the dialog's life when the caller has none, as the
// installer's command line and plain C programs have not) and the caller's
// window as its owner when that window is one of the application's widgets.
// Where no dialog can be shown (no display to reach, an application without
// widgets, another thread) the host says so and nothing is shown: no crash
// and no modal loop nobody can answer.
#pragma once
#include <memory>

class QApplication;
class QWidget;

namespace tqnsqlsetup {

class DialogHost {
 public:
  explicit DialogHost(void* window);
  ~DialogHost();
  DialogHost(const DialogHost&) = delete;
  DialogHost& operator=(const DialogHost&) = delete;

  bool Ready() const { return ready_; }
  // The caller's window when it is a widget of this process, else null.
  QWidget* Owner() const { return owner_; }

 private:
  bool ready_ = false;
  QWidget* owner_ = nullptr;
  std::unique_ptr<QApplication> app_;
  int argc_ = 0;
  char* argv_[4] = {nullptr, nullptr, nullptr, nullptr};
};

}  // namespace tqnsqlsetup
