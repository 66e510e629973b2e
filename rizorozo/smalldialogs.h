// The small dialogs: About, New Copy (the name of a copy), New Import/Export
// and New Replication (how a new job is to be defined).
#pragma once
#include <string>

#include "platform/ui/dialog.h"

class QLabel;
class QLineEdit;
class QListWidget;

namespace riz {

class CRizorozoAboutDlg : public tqui::Dialog {
  Q_OBJECT
 public:
  explicit CRizorozoAboutDlg(QWidget* parent);
};

class CNewCopyDlg : public tqui::Dialog {
  Q_OBJECT
 public:
  explicit CNewCopyDlg(QWidget* parent);
  void SetKind(short kind) { kind_ = kind; }
  const std::string& GetName() const { return name_; }
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  short kind_ = 0;
  std::string name_;
  QLabel* label_;
  QLineEdit* edit_;
};

// The list dialog of New Import/Export and New Replication: two ways, the
// first selected; OK or a double click takes the selection.
class CChoiceDlg : public tqui::Dialog {
  Q_OBJECT
 public:
  CChoiceDlg(int templateId, int listId, const char* caption, const char* prompt, int first, int second,
             QWidget* parent);
  int GetChoice() const { return choice_; }
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  QListWidget* list_;
  int first_, second_;
  int choice_ = -1;
};

class CNewImportExportDlg : public CChoiceDlg {
  Q_OBJECT
 public:
  explicit CNewImportExportDlg(QWidget* parent);
};

class CNewReplicationDlg : public CChoiceDlg {
  Q_OBJECT
 public:
  explicit CNewReplicationDlg(QWidget* parent);
};

}  // namespace riz
