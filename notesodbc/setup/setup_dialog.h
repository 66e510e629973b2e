// The data-source setup dialog 1001 "32-Bit Lotus Notes Interface setup":
// the name (400, label 401), description (404), Notes server (403) and
// database (402) under " Required ", the limits (405-408, 410) under
// " Optional ", and OK and Cancel. OK writes the section through the
// installer library.
#pragma once
#include <array>

#include "notesodbc/setup/dsn_settings.h"
#include "platform/ui/dialog.h"

class QLineEdit;
class QPushButton;

namespace tqnsqlsetup {

inline constexpr int kSetupDialogId = 1001;
inline constexpr int kSetupName = 400, kSetupNameLabel = 401, kSetupDatabase = 402, kSetupServer = 403,
                     kSetupDescription = 404, kSetupMaxVarcharLen = 405, kSetupMaxSubquery = 406,
                     kSetupMaxStmtLen = 407, kSetupMaxRels = 408, kSetupMaxLongVarcharLen = 410;

class SetupDialog : public tqui::Dialog {
  Q_OBJECT
 public:
  explicit SetupDialog(SetupRecord* record, QWidget* parent = nullptr);

  bool OnInitDialog() override;
  void OnOK() override;
  // Whether OK wrote the section.
  bool Written() const { return written_; }

 private:
  SetupRecord* record_;
  QPushButton* ok_ = nullptr;
  std::array<QLineEdit*, kSlotCount> edits_{};
  bool written_ = false;
};

// The caption of the dialog and of its warning box.
inline constexpr const char* kSetupCaption = "32-Bit Lotus Notes Interface setup";

}  // namespace tqnsqlsetup
