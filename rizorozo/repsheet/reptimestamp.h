// The Timestamp page: the job's timestamp columns (an ordered list of
// source columns and, for a two-way job, of target columns) which make the
// job incremental, and whether a record counts as changed only when all of
// them changed. It keeps the sheet's timestamp-column collection in step
// with its lists at every store.
#pragma once
#include <string>
#include <vector>

#include "rizorozo/repsheet/reppage.h"

class QCheckBox;
class QListWidget;
class QPushButton;

namespace riz {

class CRepTimestamp : public CRepPage {
  Q_OBJECT
 public:
  CRepTimestamp();
  // Reads the timestamp column lists again (after the sides reconnect).
  void ReloadLists();

  void CreateControls() override;
  bool OnInitDialog() override;
  bool OnSetActive() override;
  bool OnApply() override;
  bool OnKillActive() override;
  int OnWizardNext() override;
  int OnWizardBack() override;
  bool SaveToReplica();

  void OnAdd(bool source);
  void OnRemove(bool source);
  void OnMove(bool source, int step);

  // The entries of a list, in their order.
  std::vector<std::string> Entries(bool source) const;

 private:
  struct Side {
    QListWidget* list = nullptr;
    QPushButton *add = nullptr, *remove = nullptr, *up = nullptr, *down = nullptr;
  };
  void FillLists();
  void UpdateButtons(bool source);
  void UpdateCompositeBox();
  bool Holds(bool source, const std::string& name) const;
  Side& side(bool source) { return source ? source_ : target_; }
  const Side& side(bool source) const { return source ? source_ : target_; }

  Side source_, target_;
  QCheckBox* composite_ = nullptr;
};

}  // namespace riz
