// Tip of the Day: reading tips, their profile values and the dialog's face.
#include "rizorozo/tipofday.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <ctime>
#include <sys/stat.h>

#include "platform/ui/profile.h"
#include "platform/ui/stringtable.h"
#include "platform/ui/uiservices.h"
#include "rizorozo/rizorozoids.h"

namespace riz {

namespace {

// Shows one tip at a time from a text file and remembers in the profile how far the reading got.
// The constructor seeks to the stored position and reads a tip before the label exists, so
// OnInitDialog puts that text on screen, while the Next button reads again and updates the label
// itself. The destructor stores the position reached, and OnOK stores the check box.
tqui::ProfileFile Profile() { return tqui::ProfileFile::ForProgram("rizorozo"); }

std::string FileTime(std::FILE* file) {
  struct stat st {};
  if (fstat(fileno(file), &st) != 0) return {};
  std::time_t t = st.st_mtime;
  std::string text = std::ctime(&t);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

// Blank lines, lines that start with a space or tab, and lines that start with a semicolon are not
// tips.
bool SkippedLine(const char* line) {
  return line[0] == ' ' || line[0] == '\t' || line[0] == '\n' || line[0] == ';';
}

}  // namespace

CTipOfDayDlg::CTipOfDayDlg(QWidget* parent) : tqui::Dialog(IDD_TIP_OF_THE_DAY, parent) {
  setWindowTitle("Tip of the Day");
  tqui::ProfileFile profile = Profile();
  // The stored value is inverted: 0 or a missing entry means show, and 1 means do not show, as
  // OnOK writes it.
  showAtStart_ = profile.GetInt("Tip", "StartUp", 0) == 0;
  long offset = profile.GetInt("Tip", "FilePos", 0);
  file_ = std::fopen("tips.txt", "r");
  if (file_) {
    std::string stamp = FileTime(file_);
    // A changed file time makes the old offset meaningless, since it could fall in the middle of a
    // line, so reading restarts at 0.
    if (stamp != profile.GetString("Tip", "TimeStamp", "")) {
      profile.WriteString("Tip", "TimeStamp", stamp);
      offset = 0;
    }
    if (std::fseek(file_, offset, SEEK_SET) != 0)
      tqui::ShowMessage(IDS_TIPS_TROUBLE);
    else
      GetNextTipString();
  } else {
    tipText_ = tqui::LoadString(IDS_NO_TIPS_FILE);
  }

  auto* outer = new QGridLayout(this);
  frame_ = new QWidget(this);
  tqui::SetControlId(frame_, IDC_TIP_FRAME);
  frame_->setMinimumSize(360, 150);
  auto* inner = new QVBoxLayout(frame_);
  // The left and top margins keep the label clear of the bulb and heading that paintEvent draws.
  inner->setContentsMargins(56, 48, 12, 12);
  text_ = new QLabel(frame_);
  tqui::SetControlId(text_, IDC_TIP_TEXT);
  text_->setWordWrap(true);
  text_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  text_->setStyleSheet("background: white; color: black;");
  inner->addWidget(text_, 1);
  outer->addWidget(frame_, 0, 0, 3, 1);
  next_ = AddButton(IDC_TIP_NEXT, "&Next Tip");
  outer->addWidget(next_, 0, 1, Qt::AlignTop);
  outer->addWidget(AddButton(tqui::IDOK, "&Close", true), 1, 1, Qt::AlignTop);
  startUp_ = new QCheckBox("&Show Tips on StartUp", this);
  tqui::SetControlId(startUp_, IDC_TIP_STARTUP);
  outer->addWidget(startUp_, 3, 0);
}

CTipOfDayDlg::~CTipOfDayDlg() {
  if (file_) {
    // The position is just past the last line read, so the next dialog goes on with the following
    // tip.
    Profile().WriteInt("Tip", "FilePos", static_cast<int>(std::ftell(file_)));
    std::fclose(file_);
  }
}

bool CTipOfDayDlg::OnInitDialog() {
  next_->setEnabled(file_ != nullptr);
  startUp_->setChecked(showAtStart_);
  text_->setText(QString::fromStdString(tipText_));
  return true;
}

void CTipOfDayDlg::GetNextTipString() {
  if (!file_) return;
  char line[1000];
  // One wrap at most: a file without any tip line ends the search.
  bool wrapped = false;
  for (;;) {
    if (!std::fgets(line, sizeof line, file_)) {
      if (wrapped) {
        tipText_.clear();
        return;
      }
      // The search may have begun near the end, so the first end of file restarts it at the top; a
      // second one means that no line qualifies.
      wrapped = true;
      if (std::fseek(file_, 0, SEEK_SET) != 0) {
        tqui::ShowMessage(IDS_TIPS_TROUBLE);
        return;
      }
      continue;
    }
    if (!SkippedLine(line)) {
      tipText_ = line;
      return;
    }
  }
}

bool CTipOfDayDlg::OnCommand(int id) {
  if (id == IDC_TIP_NEXT) {
    GetNextTipString();
    text_->setText(QString::fromStdString(tipText_));
    return true;
  }
  return tqui::Dialog::OnCommand(id);
}

void CTipOfDayDlg::OnOK() {
  showAtStart_ = startUp_->isChecked();
  EndDialog(tqui::IDOK);
  Profile().WriteInt("Tip", "StartUp", showAtStart_ ? 0 : 1);
}

void CTipOfDayDlg::paintEvent(QPaintEvent* event) {
  tqui::Dialog::paintEvent(event);
  QPainter p(this);
  QRect r = frame_->geometry();
  // The dialog paints beneath its child frame_, which fills no background of its own, so this
  // white area shows through.
  p.fillRect(r, Qt::white);
  QPixmap bulb(":/rizorozo/tip.png");
  p.drawPixmap(r.topLeft(), bulb);
  QFont f = font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.3);
  p.setFont(f);
  p.setPen(Qt::black);
  QRect textRect(r.left() + bulb.width() + 8, r.top(), r.width() - bulb.width() - 8, bulb.height());
  p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
             QString::fromStdString(tqui::LoadString(IDS_DID_YOU_KNOW)));
}

}  // namespace riz
