// The Notes form conversion of the migration tools: a two-page wizard (the
// Notes server, database and forms; the output folder and the Visual Basic
// version), then one project per chosen form under the progress dialog,
// with the support files beside it and, for Visual Basic 4 projects, the
// compiler that the settings name.
#pragma once
#include <QString>
#include <string>
#include <vector>

#include "migration/formconv/formreader.h"
#include "platform/ui/propertysheet.h"

class QButtonGroup;
class QComboBox;
class QLineEdit;
class QListWidget;
class QRadioButton;

namespace migtools {

// Dialogs and controls of the form conversion.
inline constexpr int IDD_FORMCONV_NOTESFORM = 132;
inline constexpr int IDD_FORMCONV_OPTIONS = 134;
inline constexpr int IDC_FC_SERVER = 1000;
inline constexpr int IDC_FC_DATABASE = 1001;
inline constexpr int IDC_FC_BROWSE = 1002;
inline constexpr int IDC_FC_FORMS = 1003;
inline constexpr int IDC_FC_DIRECTORY = 1004;
inline constexpr int IDC_FC_VB4 = 1008;
inline constexpr int IDC_FC_VB5 = 1009;
inline constexpr int IDC_FC_REFRESH = 1013;

// The program's one form reader (its selection fills on Next of the first page).
formgen::CNotesFormReader& FormReader();

// The settings of the form conversion in the program's profile
// (TQ_HOME/tqexmigtools.ini, section [Form Conversion]): Compiler, the
// Visual Basic compiler's program; empty when none is configured.
inline constexpr const char* kFormConvSection = "Form Conversion";
std::string CompilerSetting();

class CFormConvWizard;

class CFormConvNotesForm : public tqui::PropertyPage {
  Q_OBJECT
 public:
  explicit CFormConvNotesForm(CFormConvWizard* wizard);
  void CreateControls() override;
  bool OnInitDialog() override;
  bool OnSetActive() override;
  int OnWizardNext() override;
  void ServerChanged();
  void DatabaseChanged();
  void Refresh();
  void Browse();

 private:
  void OpenAndList(const std::string& database);
  CFormConvWizard* wizard_;
  QComboBox* server_ = nullptr;
  QComboBox* database_ = nullptr;
  QListWidget* forms_ = nullptr;
};

class CFormConvOptions : public tqui::PropertyPage {
  Q_OBJECT
 public:
  explicit CFormConvOptions(CFormConvWizard* wizard);
  void CreateControls() override;
  bool OnInitDialog() override;
  bool OnSetActive() override;
  bool OnWizardFinish() override;

 private:
  CFormConvWizard* wizard_;
  QLineEdit* directory_ = nullptr;
  QRadioButton *vb4_ = nullptr, *vb5_ = nullptr;
};

class CFormConvWizard : public tqui::PropertySheet {
  Q_OBJECT
 public:
  explicit CFormConvWizard(QWidget* parent = nullptr);
  std::string directory;
  int vbOption = 0;  // 0 Visual Basic 4, 1 Visual Basic 5
};

// The project name of a form title: Visual Basic 5 keeps the title; for
// Visual Basic 4 a title of more than 8 characters becomes its first 5 and
// a number, 8 at most, and blanks become "_". Either way the name is one
// path component.
std::string ProjectNameOf(const std::string& title, int vbOption);

// What became of one form.
struct FormConversionResult {
  std::string title, project, directory;
  bool written = false;   // every file of the project was written
  bool compiled = false;  // the compiler ran to its end
};

// Converts every form of the reader's selection into base (the program's
// folder when empty) and closes the reader at the end.
std::vector<FormConversionResult> ConvertSelectedForms(const std::string& base, int vbOption, QWidget* frame);

// The Tools command "Notes Form Conversion...".
void RunFormConversion(QWidget* frame);

}  // namespace migtools
