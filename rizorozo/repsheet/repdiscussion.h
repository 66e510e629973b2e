// The Discussion page: how a job carries response hierarchies (discussion
// threads). It sets whether records are replicated as child discussion
// documents, edits the job's discussion key columns (the child reference
// keys of each side and the lookups of a child's parent among the records
// another job wrote) and names the jobs that replicate the parents.
#pragma once
#include <string>

#include "rizorozo/repsheet/reppage.h"

class QCheckBox;
class QComboBox;
class QPushButton;

namespace riz {

class CRepDiscussion : public CRepPage {
  Q_OBJECT
 public:
  CRepDiscussion();

  void CreateControls() override;
  bool OnInitDialog() override;
  bool OnSetActive() override;
  bool OnApply() override;
  int OnWizardNext() override;

  void UpdateControls();
  void OnChildDiscussion();
  void OnSourceReferenceKey() { EditReferenceKeys(4); }
  void OnTargetReferenceKey() { EditReferenceKeys(5); }
  void OnSourceParentLookup() { EditParentLookup(6); }
  void OnTargetParentLookup() { EditParentLookup(7); }
  bool SaveToReplica();

 private:
  void EditReferenceKeys(int fieldClass);
  void EditParentLookup(int fieldClass);

  QCheckBox* child_ = nullptr;
  QPushButton *sourceReference_ = nullptr, *targetReference_ = nullptr;
  QPushButton *sourceLookup_ = nullptr, *targetLookup_ = nullptr;
  QComboBox *sourceParent_ = nullptr, *targetParent_ = nullptr;
};

}  // namespace riz
