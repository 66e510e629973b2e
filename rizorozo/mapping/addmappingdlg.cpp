// Mapping -- Add With Data Transformation: the two transformation boxes
// filled from the catalog, their Properties buttons and Create New.
#include "rizorozo/mapping/addmappingdlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "catalog/tqsysmapping.h"
#include "catalog/tqsyscats.h"
#include "platform/ui/uiservices.h"
#include "rizorozo/app.h"
#include "rizorozo/mapping/mappingids.h"
#include "rizorozo/rizorozoview.h"

namespace riz {

namespace {
// Lets the user pick an existing data transformation for each direction of a column mapping, or
// open an editor to view or create one. The editor is a callback kept in one program-wide slot, so
// this dialog needs no link to the editor's code. OnInitDialog fills both boxes from the catalog
// and enables the editor buttons if the slot is set. OnOK copies the choices into the strings that
// the caller reads after DoModal returns.
TransformationEditor& Editor() {
  // A local static is built on first use, so the slot is ready however early an editor is
  // registered.
  static TransformationEditor editor;
  return editor;
}
}  // namespace

void SetTransformationEditor(TransformationEditor editor) { Editor() = std::move(editor); }
const TransformationEditor& GetTransformationEditor() { return Editor(); }

CAddMappingDlg::CAddMappingDlg(const std::string& tableName, const std::string& columnName, QWidget* parent)
    : tqui::Dialog(IDD_ADD_MAPPING, parent), tableName_(tableName), columnName_(columnName) {
  setWindowTitle("Mapping -- Add With Data Transformation");
  SetHelpTopic(kAddMappingHelpTopic);
  auto* outer = new QVBoxLayout(this);
  // Label and box are passed by reference to the pointer, so each call of this helper sets the
  // matching two members.
  auto group = [&](const char* title, int labelId, int boxId, int propertiesId, QLabel*& label, QComboBox*& box) {
    auto* g = new QGroupBox(title, this);
    auto* grid = new QGridLayout(g);
    label = new QLabel(g);
    tqui::SetControlId(label, labelId);
    box = new QComboBox(g);
    tqui::SetControlId(box, boxId);
    box->setMinimumWidth(220);
    QPushButton* properties = AddButton(propertiesId, "&Properties...");
    // AddButton makes the button on the dialog; it moves into the group box so that it is laid out
    // and shown there.
    properties->setParent(g);
    grid->addWidget(label, 0, 0, 1, 2);
    grid->addWidget(box, 1, 0);
    grid->addWidget(properties, 1, 1);
    grid->setColumnStretch(0, 1);
    outer->addWidget(g);
  };
  group("When data is written to", IDC_ADDMAP_INPUT_LABEL, IDC_ADDMAP_INPUT, IDC_ADDMAP_INPUT_PROPERTIES,
        inputLabel_, inputBox_);
  group("When data is read from", IDC_ADDMAP_OUTPUT_LABEL, IDC_ADDMAP_OUTPUT, IDC_ADDMAP_OUTPUT_PROPERTIES,
        outputLabel_, outputBox_);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(AddButton(IDC_ADDMAP_CREATE_NEW, "Create &New..."));
  buttons->addStretch();
  buttons->addWidget(AddButton(tqui::IDOK, "OK", true));
  buttons->addWidget(AddButton(tqui::IDCANCEL, "Cancel"));
  buttons->addWidget(AddButton(tqui::IDHELP, "&Help"));
  outer->addLayout(buttons);
}

bool CAddMappingDlg::OnInitDialog() {
  const QString where = QString::fromStdString("[" + tableName_ + "]." + columnName_);
  inputLabel_->setText(where);
  outputLabel_->setText(where);
  FillBoxes();
  // The check is made once, as the dialog opens; an editor registered later does not enable the
  // buttons of an open dialog.
  const bool editor = static_cast<bool>(GetTransformationEditor());
  for (int id : {IDC_ADDMAP_INPUT_PROPERTIES, IDC_ADDMAP_OUTPUT_PROPERTIES, IDC_ADDMAP_CREATE_NEW})
    if (QWidget* b = GetDlgItem(id)) b->setEnabled(editor);
  input_.clear();
  output_.clear();
  return true;
}

// Runs on opening and again after Create New. With no catalog or no mappings in it, both boxes
// simply stay empty.
void CAddMappingDlg::FillBoxes() {
  inputBox_->clear();
  outputBox_->clear();
  CTQSysCats* cats = SysCats();
  if (cats && cats->m_mappings) {
    CTQObject* obj = nullptr;
    for (POSITION pos = cats->m_mappings->GetStartObjectPosition();
         pos && cats->m_mappings->GetNextObject(pos, obj) == 0;) {
      auto* m = dynamic_cast<CTQSysMapping*>(obj);
      if (!m) continue;
      inputBox_->addItem(QString::fromStdString(m->MappingName));
      outputBox_->addItem(QString::fromStdString(m->MappingName));
    }
  }
  // An index of -1 means that nothing is chosen, which OnOK turns into an empty name. Without
  // this, Qt would select the first item added to an empty box.
  inputBox_->setCurrentIndex(-1);
  outputBox_->setCurrentIndex(-1);
}

void CAddMappingDlg::OnProperties(QComboBox* box) {
  // Properties needs a chosen name, because an empty name asks the editor for a new
  // transformation.
  if (box->currentIndex() < 0 || !GetTransformationEditor()) return;
  const std::string name = box->currentText().toStdString();
  GetTransformationEditor()(this, name, "Data Transformation Properties for - " + name);
}

void CAddMappingDlg::OnCreateNew() {
  if (!GetTransformationEditor()) return;
  // If the editor is left without OK, the boxes keep their contents and selections.
  if (!GetTransformationEditor()(this, "", "Data Transformation")) return;
  FillBoxes();
  if (CRizorozoView* view = CRizorozoView::Latest()) view->RefreshCatalog();
}

void CAddMappingDlg::OnOK() {
  // Each direction is optional: choosing only an input transformation gives its name in input_ and
  // an empty output_.
  input_ = inputBox_->currentIndex() >= 0 ? inputBox_->currentText().toStdString() : "";
  output_ = outputBox_->currentIndex() >= 0 ? outputBox_->currentText().toStdString() : "";
  EndDialog(tqui::IDOK);
}

bool CAddMappingDlg::OnCommand(int id) {
  switch (id) {
    case IDC_ADDMAP_INPUT_PROPERTIES: OnProperties(inputBox_); return true;
    case IDC_ADDMAP_OUTPUT_PROPERTIES: OnProperties(outputBox_); return true;
    case IDC_ADDMAP_CREATE_NEW: OnCreateNew(); return true;
    default: return tqui::Dialog::OnCommand(id);
  }
}

}  // namespace riz
