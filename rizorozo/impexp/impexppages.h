// The import/export sheet's own pages: General (property sheet only),
// Source, Target, Column Mapping, Parameters and Name (wizard only). Each
// finds its sheet as its parent and has one check-and-store routine that
// OnApply and OnWizardNext share.
#pragma once
#include <string>

#include "platform/ui/propertysheet.h"

class CTQSysLink;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPaintEvent;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace riz {

class CImportExportPropSheet;

class CImportExportPage : public tqui::PropertyPage {
  Q_OBJECT
 public:
  // title: the heading painted at the top; empty paints none.
  CImportExportPage(int templateId, const QString& caption, QString title = {});
  CImportExportPropSheet* IeSheet() const;
  // The room the painted heading takes at the top of the page.
  static constexpr int kTitleHeight = 46;

 protected:
  void paintEvent(QPaintEvent* event) override;
  QString title_;
};

class CImportExportGeneral : public CImportExportPage {
  Q_OBJECT
 public:
  CImportExportGeneral();
  void CreateControls() override;
  bool OnInitDialog() override;
  bool OnApply() override;

 private:
  QLineEdit* name_ = nullptr;
  QPlainTextEdit* comments_ = nullptr;
  QLabel* lastRun_ = nullptr;
};

// What the Source and Target pages share: the connection list with its two
// buttons and the table box of the chosen connection.
class CImportExportSidePage : public CImportExportPage {
  Q_OBJECT
 public:
  CImportExportSidePage(int templateId, const QString& caption, bool target);
  void CreateControls() override;
  QComboBox* ConnectionList() const { return connections_; }
  QComboBox* TableBox() const { return tables_; }
  void OnCreateConnection();

 protected:
  // Fills the list with the connections of the types given by the filter
  // (GroupWise connections never), each once.
  void FillConnections(bool (*offer)(long type, long sourceType), long sourceType);
  // Opens the chosen connection into the side and lists its tables.
  void Connect(const CTQSysLink& link);
  void ListTables();
  void SetTableTexts(int hint, int group);
  void SetTableTextsFor(long connectionType);
  std::string SelectedConnection() const;
  // The side's table by the box's text, a new table object when the
  // database does not list it; false when not even that can be made.
  bool ResolveTable();

  bool target_;
  QLabel* connHint_ = nullptr;
  QComboBox* connections_ = nullptr;
  QPushButton *properties_ = nullptr, *create_ = nullptr;
  QGroupBox* tableGroup_ = nullptr;
  QLabel* tableHint_ = nullptr;
  QComboBox* tables_ = nullptr;
};

class CImportExportSource : public CImportExportSidePage {
  Q_OBJECT
 public:
  CImportExportSource();
  bool OnInitDialog() override;
  bool OnSetActive() override;
  bool OnKillActive() override;
  int OnWizardNext() override;
  bool OnApply() override;
  void ConnectSource();
  void OnProperties();
  bool SaveSource();
};

class CImportExportTarget : public CImportExportSidePage {
  Q_OBJECT
 public:
  CImportExportTarget();
  bool OnInitDialog() override;
  bool OnSetActive() override;
  bool OnKillActive() override;
  int OnWizardNext() override;
  int OnWizardBack() override;
  bool OnApply() override;
  void FillTargetLists();
  void ConnectTarget();
  void OnProperties();
  bool SaveTarget();
};

// Whether a new job may copy from a connection of the source type into one
// of the target type (the wizard offers only these targets).
bool IsSupportedPair(long sourceType, long targetType);

class CImportExportMapping : public CImportExportPage {
  Q_OBJECT
 public:
  CImportExportMapping();
  void CreateControls() override;
  bool OnSetActive() override;
  int OnWizardNext() override;
  bool OnApply() override;
  void OnDefineMapping();
  // The mapping collection is not empty; else the message.
  bool CheckMappings();
};

class CImportExportParams : public CImportExportPage {
  Q_OBJECT
 public:
  CImportExportParams();
  void CreateControls() override;
  bool OnInitDialog() override;
  bool OnSetActive() override;
  int OnWizardNext() override;
  bool OnApply() override;
  void OnOK() override;
  void SaveParams();
  void OnChoice();
  void OnFieldsKeywords();

 private:
  void ShowMatchGroup(bool show);
  QLineEdit* filter_ = nullptr;
  QPushButton* browse_ = nullptr;
  QRadioButton *deleteInsert_ = nullptr, *insertOnly_ = nullptr, *updateKeys_ = nullptr;
  QGroupBox* matchGroup_ = nullptr;
  QRadioButton *matchFirst_ = nullptr, *matchAll_ = nullptr;
};

class CImportExportName : public CImportExportPage {
  Q_OBJECT
 public:
  CImportExportName();
  void CreateControls() override;
  bool OnSetActive() override;
  bool OnWizardFinish() override;

 private:
  QLineEdit* name_ = nullptr;
  QPlainTextEdit* comments_ = nullptr;
  // Set once the job was inserted: Finish never inserts it twice.
  bool inserted_ = false;
};

}  // namespace riz
