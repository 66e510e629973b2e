// The shared part of the replication sheet's pages.
#include "rizorozo/repsheet/reppage.h"

#include <QPainter>

#include "rizorozo/repsheet/repsheet.h"

namespace riz {

CRepPage::CRepPage(int templateId, const QString& caption, QString title)
    : PropertyPage(templateId, caption), title_(std::move(title)) {}

CRepPropSheet* CRepPage::RepSheet() const { return dynamic_cast<CRepPropSheet*>(Sheet()); }

void CRepPage::paintEvent(QPaintEvent* event) {
  PropertyPage::paintEvent(event);
  if (title_.isEmpty()) return;
  QPainter painter(this);
  CRepPropSheet::DrawPageTitle(painter, *this, title_);
}

}  // namespace riz
