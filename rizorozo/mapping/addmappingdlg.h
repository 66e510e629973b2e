// CAddMappingDlg: "Mapping -- Add With Data Transformation" chooses the
// input transformation (for data written to the column) and the output
// transformation (for data read from it) of a new column mapping, from the
// data transformations of the catalog.
#pragma once
#include <functional>
#include <string>

#include "platform/ui/dialog.h"

class QComboBox;
class QLabel;

namespace riz {

// Opens the data transformation editor: on the transformation of that name
// (empty: a new one) with that title; true when it ended with OK. Until the
// program registers one, the Properties and Create New buttons are
// disabled.
using TransformationEditor = std::function<bool(QWidget* parent, const std::string& name, const std::string& title)>;
void SetTransformationEditor(TransformationEditor editor);
const TransformationEditor& GetTransformationEditor();

class CAddMappingDlg : public tqui::Dialog {
  Q_OBJECT
 public:
  CAddMappingDlg(const std::string& tableName, const std::string& columnName, QWidget* parent = nullptr);

  const std::string& InputTransformation() const { return input_; }
  const std::string& OutputTransformation() const { return output_; }

  bool OnInitDialog() override;
  bool OnCommand(int id) override;
  void OnOK() override;

 private:
  void FillBoxes();
  void OnProperties(QComboBox* box);
  void OnCreateNew();

  std::string tableName_, columnName_;
  std::string input_, output_;
  QLabel *inputLabel_, *outputLabel_;
  QComboBox *inputBox_, *outputBox_;
};

}  // namespace riz
