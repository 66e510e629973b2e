// CTipOfDayDlg: the "Tip of the Day" dialog. It reads one tip a time from
// "tips.txt" in the current directory and keeps, in the profile section
// "Tip", where it stopped ("FilePos"), the file's time then ("TimeStamp")
// and the "Show Tips on StartUp" box ("StartUp").
#pragma once
#include <cstdio>
#include <string>

#include "platform/ui/dialog.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace riz {

class CTipOfDayDlg : public tqui::Dialog {
  Q_OBJECT
 public:
  explicit CTipOfDayDlg(QWidget* parent);
  ~CTipOfDayDlg() override;

  bool OnInitDialog() override;
  void OnOK() override;
  bool OnCommand(int id) override;

  const std::string& TipText() const { return tipText_; }
  bool ShowAtStart() const { return showAtStart_; }
  // Reads the next tip into the text (wrapping at the end of the file once).
  void GetNextTipString();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool showAtStart_ = true;
  std::string tipText_;
  std::FILE* file_ = nullptr;
  QLabel* text_;
  QCheckBox* startUp_;
  QPushButton* next_;
  QWidget* frame_;
};

}  // namespace riz
