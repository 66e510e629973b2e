// Job submission: the Submit Job dialog that asks for the engine's computer
// when the job names none, and the hand-over of the job to that engine.
#pragma once
#include <string>

#include "platform/ui/dialog.h"

class QLineEdit;

namespace riz {

class CSubmitJobDlg : public tqui::Dialog {
  Q_OBJECT
 public:
  explicit CSubmitJobDlg(QWidget* parent);
  bool OnInitDialog() override;
  void OnOK() override;
  const std::string& ServerName() const { return server_; }

 private:
  QLineEdit* edit_;
  std::string server_;
};

// This computer's host name (at most 128 characters; empty when unknown).
std::string LocalHostName();
// Pings the engine on server and submits a task of the job's name to it
// (type 1, priority 1), telling the user the outcome: 61271 when the engine
// does not answer, 61273 when it took the task, 61272 when it did not.
void SubmitJobTo(const std::string& server, const std::string& jobName);

}  // namespace riz
