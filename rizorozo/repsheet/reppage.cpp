// The shared part of the replication sheet's pages.
#include "rizorozo/repsheet/reppage.h"

#include <QPainter>

#include "rizorozo/repsheet/repsheet.h"

namespace riz {

namespace {
// Gives the pages their sheet, their job record and their painted title. One hook, kept in a
// function's static variable, serves all pages, so setting it again replaces the former one.
CRepPage::JobRecordHook& Hook() {
  static CRepPage::JobRecordHook hook;
  return hook;
}
}  // namespace

CRepPage::CRepPage(int templateId, const QString& caption, QString title)
    : PropertyPage(templateId, caption), title_(std::move(title)) {}

CRepPropSheet* CRepPage::RepSheet() const { return dynamic_cast<CRepPropSheet*>(Sheet()); }

CTQSysReplica* CRepPage::JobRecord() const {
  if (CRepPropSheet* sheet = RepSheet()) return sheet->m_pReplica;
  // The hook is asked only when the sheet is not a replication sheet. Without a hook or a sheet
  // the answer is null, which callers must test.
  if (Hook() && Sheet()) return Hook()(Sheet());
  return nullptr;
}

void CRepPage::SetJobRecordHook(JobRecordHook hook) { Hook() = std::move(hook); }

void CRepPage::SetWizardButtons(unsigned flags) {
  if (Sheet()) Sheet()->SetWizardButtons(flags);
}

void CRepPage::paintEvent(QPaintEvent* event) {
  // The base paints first so that the title lands on top.
  PropertyPage::paintEvent(event);
  if (title_.isEmpty()) return;
  QPainter painter(this);
  CRepPropSheet::DrawPageTitle(painter, *this, title_);
}

}  // namespace riz
